#include "app/shellglyphs.h"

#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

// Resource initialisers live outside any namespace.
static void initShellFontResources()
{
    Q_INIT_RESOURCE(fonts);
}

namespace ShellGlyphs {

namespace {

const QString kIconFontFile = QStringLiteral(":/fonts/fontawesome-webfont.ttf");

struct GlyphMapping
{
    char16_t shell;
    char16_t font;
};

// Shell icon (Windows icon font code point) -> Font Awesome 4.7 character.
constexpr GlyphMapping kGlyphs[] = {
    {0xE700, 0xF0C9}, // menu: bars
    {0xE740, 0xF065}, // full screen: expand
    {0xE70D, 0xF078}, // chevron down
    {0xE76C, 0xF054}, // chevron right
    {0xE710, 0xF067}, // add: plus
    {0xE895, 0xF021}, // sync, replace: refresh
    {0xE80F, 0xF0E4}, // dashboard: tachometer
    {0xE716, 0xF0C0}, // customers: users
    {0xE77B, 0xF2B9}, // customer list: address book
    {0xE8F1, 0xF022}, // ledger: list
    {0xE90F, 0xF0AD}, // repair: wrench
    {0xE770, 0xF10B}, // device: mobile
    {0xE8C8, 0xF044}, // job sheet, sale order: pencil
    {0xE72E, 0xF132}, // warranty: shield
    {0xE71D, 0xF1B2}, // item: cube
    {0xE8A5, 0xF02C}, // label: tags
    {0xE8B5, 0xF1DE}, // adjustment: sliders
    {0xE8B4, 0xF1AD}, // warehouse: building
    {0xE8AB, 0xF0EC}, // transfer: exchange
    {0xE95E, 0xF252}, // expiry: hourglass
    {0xE000, 0xF071}, // alerts: warning
    {0xE719, 0xF07A}, // sales: cart
    {0xE8FD, 0xF0F5}, // restaurant: cutlery
    {0xE8CC, 0xF1EC}, // point of sale: calculator
    {0xE8A1, 0xF0F6}, // quotation: document
    {0xE72C, 0xF0E2}, // sale return: undo
    {0xE777, 0xF0EC}, // exchange
    {0xE8D4, 0xF073}, // installment: calendar
    {0xE896, 0xF019}, // purchase: download
    {0xE8C7, 0xF0EA}, // orders, expenses: clipboard
    {0xE74D, 0xF112}, // purchase return: reply
    {0xE7BE, 0xF085}, // manufacturing, employees: cogs
    {0xE7E3, 0xF0D1}, // suppliers: truck
    {0xE1D0, 0xF19C}, // accounts: bank
    {0xE825, 0xF0D6}, // loans: money
    {0xE8B7, 0xF0B1}, // fixed assets: briefcase
    {0xE9D2, 0xF080}, // reports: bar chart
    {0xE74C, 0xF1C0}, // backup: database
    {0xE713, 0xF013}, // settings: cog
};

// Loaded once; a font that cannot be loaded leaves its name, so the fault shows as missing
// icons and a warning rather than as another font's symbols.
const QString& embeddedIconFamily()
{
    static const QString family = [] {
        initShellFontResources();
        const int id = QFontDatabase::addApplicationFont(kIconFontFile);
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            qWarning() << "The built-in icon font could not be loaded:" << kIconFontFile;
            return QStringLiteral("FontAwesome");
        }
        return families.first();
    }();
    return family;
}

} // namespace

QString iconFontFamily()
{
    return embeddedIconFamily();
}

QString glyph(char16_t codePoint)
{
    for (const GlyphMapping& mapping : kGlyphs) {
        if (mapping.shell == codePoint)
            return QString(QChar(mapping.font));
    }
    return QString(QChar(codePoint));
}

QList<char16_t> knownIcons()
{
    QList<char16_t> icons;
    for (const GlyphMapping& mapping : kGlyphs)
        icons << mapping.shell;
    return icons;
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
