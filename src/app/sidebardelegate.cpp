#include "app/sidebardelegate.h"

#include "app/mainwindow.h"
#include "app/shellglyphs.h"

#include <QFontMetrics>
#include <QImage>
#include <QListWidget>
#include <QPainter>

SidebarDelegate::SidebarDelegate(QListWidget* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

SidebarDelegate::~SidebarDelegate() = default;

QFont SidebarDelegate::fittingFont(const QFont& font, const QString& text, int room)
{
    QFont fitted = font;
    int size = fitted.pixelSize() > 0 ? fitted.pixelSize() : QFontMetrics(fitted).height();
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
    if (collapsed || option->text.isEmpty())
        return;
    // The room the style leaves the name: the row less its icon, the gaps around it and, on a
    // group header, the chevron and the dot.
    const int kind = index.data(MainWindow::kKindRole).toInt();
    const int reserved = option->decorationSize.width() + 16 + (kind == 1 ? 56 : 8);
    option->font = fittingFont(option->font, option->text, option->rect.width() - reserved);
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
    const QImage image = src.toImage().convertToFormat(QImage::Format_ARGB32);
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
