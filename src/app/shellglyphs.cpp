#include "app/shellglyphs.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace ShellGlyphs {

namespace {

// The installed icon font, empty when there is none; the font database is asked once.
const QString& installedIconFont()
{
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const QString& name : {QStringLiteral("Segoe Fluent Icons"), QStringLiteral("Segoe MDL2 Assets")}) {
            if (families.contains(name))
                return name;
        }
        return QString();
    }();
    return family;
}

bool iconFontInstalled()
{
    return !installedIconFont().isEmpty();
}

// Where neither icon font exists (Linux, mostly) the private-use code points would draw
// as empty boxes; common symbols that the usual fonts carry stand in for them.
char16_t substitute(char16_t codePoint)
{
    switch (codePoint) {
    case 0xE700: return u'\u2630'; // menu
    case 0xE740: return u'\u2922'; // full screen
    case 0xE70D: return u'\u25BE'; // chevron down
    case 0xE76C: return u'\u25B8'; // chevron right
    case 0xE80F: return u'\u2302'; // dashboard
    case 0xE716:
    case 0xE77B: return u'\u263A'; // people
    case 0xE8F1: return u'\u25A4'; // ledger
    case 0xE90F: return u'\u2692'; // repair
    case 0xE770: return u'\u2328'; // device
    case 0xE8C8: return u'\u270E'; // job sheet, sale order
    case 0xE895: return u'\u27F3'; // replace
    case 0xE72E: return u'\u2713'; // warranty
    case 0xE71D: return u'\u25A6'; // item
    case 0xE8A5: return u'\u25A5'; // label
    case 0xE8B5: return u'\u00B1'; // adjustment
    case 0xE8B4: return u'\u25A3'; // warehouse
    case 0xE8AB: return u'\u21C4'; // transfer
    case 0xE95E: return u'\u231B'; // expiry
    case 0xE000: return u'\u26A0'; // alerts
    case 0xE719: return u'\u09F3'; // sales
    case 0xE8FD: return u'\u2615'; // restaurant
    case 0xE8CC: return u'\u25A3'; // point of sale
    case 0xE8A1: return u'\u270D'; // quotation
    case 0xE72C: return u'\u21A9'; // sale return
    case 0xE777: return u'\u21C6'; // exchange
    case 0xE8D4: return u'\u25D4'; // installment
    case 0xE896: return u'\u2193'; // purchase
    case 0xE8C7: return u'\u229F'; // orders, expenses
    case 0xE74D: return u'\u21AA'; // purchase return
    case 0xE7BE: return u'\u2699'; // manufacturing, employees
    case 0xE7E3: return u'\u2691'; // suppliers
    case 0xE1D0: return u'\u2211'; // accounts
    case 0xE825: return u'\u2696'; // loans
    case 0xE8B7: return u'\u25C8'; // fixed assets
    case 0xE9D2: return u'\u2637'; // reports
    case 0xE74C: return u'\u27F2'; // backup
    case 0xE713: return u'\u2731'; // settings
    default: return codePoint;
    }
}

} // namespace

QString iconFontFamily()
{
    return iconFontInstalled() ? installedIconFont() : QStringLiteral("Segoe MDL2 Assets");
}

QString glyph(char16_t codePoint)
{
    return QString(QChar(iconFontInstalled() ? codePoint : substitute(codePoint)));
}

QPixmap renderGlyph(const QString& glyph, const QColor& color, int size)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    const int side = int(size * dpr);
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(iconFontFamily());
    font.setPixelSize(qMax(1, size - 4));
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, glyph);
    return pixmap;
}

namespace {

QIcon iconOf(const QPixmap& normal, const QPixmap& selected)
{
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    icon.addPixmap(normal, QIcon::Active, QIcon::Off);
    icon.addPixmap(selected, QIcon::Selected, QIcon::Off);
    return icon;
}

} // namespace

QIcon makeGlyphIcon(const QString& glyph, int size)
{
    return iconOf(renderGlyph(glyph, QColor(QStringLiteral("#CBD5E1")), size),
                  renderGlyph(glyph, QColor(QStringLiteral("#FFFFFF")), size));
}

QIcon makeHeaderGlyphIcon(const QString& glyph, int size)
{
    const QPixmap black = renderGlyph(glyph, QColor(QStringLiteral("#000000")), size);
    return iconOf(black, black);
}

QString headerStyleSheet(bool dark)
{
    const QString background = dark ? QStringLiteral("#0F172A") : QStringLiteral("#FFFFFF");
    const QString border = dark ? QStringLiteral("#1E293B") : QStringLiteral("#E5E7EB");
    const QString title = dark ? QStringLiteral("#F8FAFC") : QStringLiteral("#0F172A");
    const QString crumb = dark ? QStringLiteral("#94A3B8") : QStringLiteral("#64748B");
    const QString glyphText = dark ? QStringLiteral("#CBD5E1") : QStringLiteral("#475569");
    const QString glyphHover = dark ? QStringLiteral("#1E293B") : QStringLiteral("#F1F5F9");
    const QString glyphPressed = dark ? QStringLiteral("#334155") : QStringLiteral("#E2E8F0");
    const QString font = iconFontFamily();
    return QStringLiteral(
               "QFrame#headerFrame { background: %1; border: none; border-bottom: 1px solid %2; }"
               "QLabel#pageTitle { color: %3; font-size: 20px; font-weight: 800; background: transparent; }"
               "QLabel#pageCrumb { color: %4; font-size: 12px; font-weight: 600; background: transparent; }"
               "QPushButton#toggleBtn, QPushButton#headerIconBtn { background: transparent; color: %5; border: none;"
               " border-radius: 10px; font-family: \"%8\"; font-size: 16px; }"
               "QPushButton#toggleBtn:hover, QPushButton#headerIconBtn:hover { background: %6; color: #2563EB; }"
               "QPushButton#toggleBtn:pressed, QPushButton#headerIconBtn:pressed { background: %7; }"
               "QLabel#headerAvatar { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 #3B82F6,"
               " stop:1 #6366F1); color: white; border-radius: 18px; font-size: 15px; font-weight: 800; }"
               "QLabel#headerUserName { color: %3; font-size: 13px; font-weight: 700; background: transparent; }"
               "QLabel#headerUserRole { color: %4; font-size: 11px; font-weight: 600; background: transparent; }"
               "QFrame#headerSep { background: %2; border: none; }")
        .arg(background, border, title, crumb, glyphText, glyphHover, glyphPressed, font);
}

} // namespace ShellGlyphs
