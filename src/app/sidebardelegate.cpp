/*
 * Draws sidebar rows in two layers: the stock item painting first, then a group header's own marks
 * on top. The kind of an entry, read from its item data, picks the extras: 1 is a group header, 2
 * a page inside a group. The base paint calls back into initStyleOption, which shrinks the font to
 * the row it is handed, so an indent must be applied before that call. The list's dynamic
 * properties switch these steps off while it is collapsed or being resized. A separate helper
 * crops blank margins from a logo.
 */
#include "app/sidebardelegate.h"

#include "app/mainwindow.h"
#include "app/shellglyphs.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QStyle>

#include <algorithm>

SidebarDelegate::SidebarDelegate(QListWidget* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

SidebarDelegate::~SidebarDelegate() = default;

// Steps down one pixel at a time and stops at 12 even if the text is still too wide; a font
// already at 12 or below comes back unchanged. A name that fits keeps its font exactly, point size
// included.
QFont SidebarDelegate::fittingFont(const QFont& font, const QString& text, int room)
{
    QFont fitted = font;
    // A font given in points has no pixel size; start from the pixels it is drawn at.
    int size = fitted.pixelSize() > 0 ? fitted.pixelSize() : QFontInfo(fitted).pixelSize();
    while (size > 12 && QFontMetrics(fitted).horizontalAdvance(text) > room) {
        --size;
        fitted.setPixelSize(size);
    }
    return fitted;
}

void SidebarDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const bool collapsed = m_view && m_view->property("sidebarCollapsed").toBool();
    if (collapsed || option->text.isEmpty() || (m_view && m_view->property("sidebarResizing").toBool()))
        return;
    // The room is the one the style will draw the name in: the style sheet's padding and
    // border of an entry, its icon and the style's own text margins come off the row, and on
    // a group header so do the chevron and the dot. Measured any other way, a name that
    // seems to fit is cut with an ellipsis when drawn.
    const QStyle* style = m_view ? m_view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, option, m_view);
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, option, m_view) + 1;
    int right = textRect.right() - margin;
    // The dot drawn in paint reaches from 55 to 49 px left of the row's right edge, so a header's
    // name must end at 56.
    if (index.data(MainWindow::kKindRole).toInt() == 1)
        right = std::min(right, option->rect.right() - 56);
    // Both edges are inclusive, hence the + 1: text from 40 to 199 with a margin of 3 gives 196 -
    // 43 + 1 = 154.
    const int room = right - (textRect.left() + margin) + 1;
    option->font = fittingFont(option->font, option->text, room);
    option->fontMetrics = QFontMetrics(option->font);
}

void SidebarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const int kind = index.data(MainWindow::kKindRole).toInt();
    const bool collapsed = m_view && m_view->property("sidebarCollapsed").toBool();
    QStyleOptionViewItem adjusted(option);
    if (kind == 2 && !collapsed)
        adjusted.rect.setLeft(adjusted.rect.left() + 22);
    QStyledItemDelegate::paint(painter, adjusted, index);
    if (kind != 1 || collapsed)
        return;

    // The view paints its other rows with the same painter, so font, pen and brush are put back
    // afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    const bool expanded = index.data(MainWindow::kExpandedRole).toBool();
    const bool active = index.data(MainWindow::kActiveGroupRole).toBool();
    const QRect r = option.rect;
    QFont font(ShellGlyphs::iconFontFamily());
    font.setPixelSize(12);
    painter->setFont(font);
    painter->setPen(QColor(QStringLiteral("#CBD5E1")));
    painter->drawText(QRect(r.right() - 40, r.top(), 20, r.height()), Qt::AlignCenter,
                      ShellGlyphs::glyph(expanded ? ShellGlyphs::Icon::ChevronDown : ShellGlyphs::Icon::ChevronRight));
    if (active && !expanded) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(QStringLiteral("#60A5FA")));
        painter->drawEllipse(QPointF(r.right() - 52, r.center().y()), 3, 3);
    }
    painter->restore();
}

QPixmap trimLogoMargins(const QPixmap& src)
{
    if (src.isNull())
        return src;
    // Unpremultiplied 32-bit pixels let the scan read each one as a QRgb with its real colour,
    // even where it is half transparent.
    const QImage image = src.toImage().convertToFormat(QImage::Format_ARGB32);
    // The box starts inside out, so the first visible pixel sets all four edges; if none is found,
    // the maxima stay at -1.
    int minX = image.width();
    int minY = image.height();
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            const bool transparent = qAlpha(p) <= 15;
            const bool nearWhite = qRed(p) >= 246 && qGreen(p) >= 246 && qBlue(p) >= 246;
            if (transparent || nearWhite)
                continue;
            minX = qMin(minX, x);
            maxX = qMax(maxX, x);
            minY = qMin(minY, y);
            maxY = qMax(maxY, y);
        }
    }
    if (maxX < minX || maxY < minY)
        return src;
    return QPixmap::fromImage(image.copy(QRect(QPoint(minX, minY), QPoint(maxX, maxY))));
}
