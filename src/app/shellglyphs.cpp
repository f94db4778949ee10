#include "app/shellglyphs.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>

namespace ShellGlyphs {

QString iconFontFamily()
{
    static const QString family = QFontDatabase::families().contains(QStringLiteral("Segoe Fluent Icons"))
                                      ? QStringLiteral("Segoe Fluent Icons")
                                      : QStringLiteral("Segoe MDL2 Assets");
    return family;
}

QString glyph(char16_t codePoint)
{
    return QString(QChar(codePoint));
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

QIcon makeGlyphIcon(const QString& glyph, int size)
{
    const QPixmap normal = renderGlyph(glyph, QColor(QStringLiteral("#CBD5E1")), size);
    const QPixmap selected = renderGlyph(glyph, QColor(QStringLiteral("#FFFFFF")), size);
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal, QIcon::Off);
    icon.addPixmap(normal, QIcon::Active, QIcon::Off);
    icon.addPixmap(selected, QIcon::Selected, QIcon::Off);
    return icon;
}

QIcon makeHeaderGlyphIcon(const QString& glyph, int size)
{
    const QPixmap black = renderGlyph(glyph, QColor(QStringLiteral("#000000")), size);
    QIcon icon;
    icon.addPixmap(black, QIcon::Normal, QIcon::Off);
    icon.addPixmap(black, QIcon::Active, QIcon::Off);
    icon.addPixmap(black, QIcon::Selected, QIcon::Off);
    return icon;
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
