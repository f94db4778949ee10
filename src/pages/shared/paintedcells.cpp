/*
 * Draws coloured pills and an actions button directly onto table cells. pillItem() stores a pill's
 * word and colours under item roles, and PillDelegate reads them back when it paints and measures.
 * RowActions uses one rectangle for drawing and for hit testing; a left release inside it goes
 * through popup() to menuFor(), which builds a new menu and has the callback fill it. Both
 * delegates first let the style draw the cell without its text, then paint over it.
 */
#include "pages/shared/paintedcells.h"

#include "pages/shared/listpagekit.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTableView>
#include <QTableWidget>

namespace PaintedCells {

namespace {

const char kRowActionsText[] = "Actions  \u25BE";
// Serves only as the width hint when the button is set to follow its cell (button width 0);
// otherwise the delegate's own width is used.
constexpr int kActionsWidth = 94;
constexpr int kActionsHeight = 30;

// Painting and sizeHint() both take their font from here, so a pill is measured with the same size
// and weight it is drawn in.
QFont pillFont(const QFont& base, PillShape shape)
{
    QFont f = base;
    f.setPixelSize(12);
    f.setWeight(shape == PillShape::Badge || shape == PillShape::CellBadge ? QFont::Bold : QFont::DemiBold);
    return f;
}

// The row's background and selection as the view draws them, without the cell's text
// (`base` is the cell's option, initialised by the delegate).
void paintCellBase(QPainter* painter, QStyleOptionViewItem base, const QStyleOptionViewItem& option)
{
    // The option is passed by value, so clearing it here leaves the caller's copy intact.
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
}

// A CellBadge follows its cell and ignores the text; the other shapes grow with the text, 10
// pixels of padding on each side. A word 48 pixels wide gives a pill of 68, which starts 26 pixels
// into a cell of 120 when centred, or 6 pixels in as a Word.
QRect pillRect(const QRect& cell, const QFontMetrics& fm, const QString& text, PillShape shape)
{
    if (shape == PillShape::CellBadge)
        return cell.adjusted(2, 3, -2, -3);
    const bool badge = shape == PillShape::Badge;
    const int width = fm.horizontalAdvance(text) + 20;
    const int height = fm.height() + (badge ? 8 : 6);
    const int x = shape == PillShape::Word ? cell.x() + 6 : cell.x() + (cell.width() - width) / 2;
    return QRect(x, cell.y() + (cell.height() - height) / 2, width, height);
}

} // namespace

// The item's own text stays the word as passed in, so code that reads the cell gets that and not
// the displayed form, which has its own role.
QTableWidgetItem* pillItem(const QString& text, const QString& background, const QString& foreground)
{
    auto* item = new QTableWidgetItem(text);
    item->setData(PillShownRole, Phrasebook::shownOnlyText(text));
    item->setData(PillBackgroundRole, background);
    item->setData(PillForegroundRole, foreground);
    item->setToolTip(text);
    return item;
}

// The pill holds the stored word (a status the list filters and the row's actions read);
// it is drawn as its cell was given it to show.
QString PillDelegate::shownWord(const QModelIndex& index)
{
    // Cells made without the shown role fall back to their display text. A role that holds an
    // empty string still counts as set, and then no pill is painted.
    const QVariant shown = index.data(PillShownRole);
    return shown.isValid() ? shown.toString() : index.data(Qt::DisplayRole).toString();
}

PillDelegate::PillDelegate(PillShape shape, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_shape(shape)
{
}

void PillDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    paintCellBase(painter, base, option);
    const QString text = shownWord(index);
    const QColor background(index.data(PillBackgroundRole).toString());
    // The cell's own text has already been left out, so a cell without a valid background colour
    // appears blank, not as plain text.
    if (text.isEmpty() || !background.isValid())
        return;
    const QFont font = pillFont(option.font, m_shape);
    const QFontMetrics fm(font);
    const QRect r = pillRect(option.rect, fm, text, m_shape);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    const qreal radius = m_shape == PillShape::Badge || m_shape == PillShape::CellBadge ? 8 : 10;
    path.addRoundedRect(QRectF(r), radius, radius);
    painter->fillPath(path, background);
    painter->setFont(font);
    painter->setPen(QColor(index.data(PillForegroundRole).toString()));
    // Only a CellBadge can be narrower than its word and end in an ellipsis; the other shapes are
    // always 20 pixels wider than the text.
    painter->drawText(r, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, r.width()));
    painter->restore();
}

QSize PillDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QFontMetrics fm(pillFont(option.font, m_shape));
    const QString text = shownWord(index);
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // The 20 is the padding from pillRect(), the 12 leaves 6 pixels on each side of the pill,
    // matching the left offset of a Word. A text of 48 pixels asks for at least 80.
    return QSize(std::max(base.width(), fm.horizontalAdvance(text) + 20 + 12), base.height());
}

// The table becomes the delegate's parent and deletes it, which also keeps m_table valid for as
// long as the view delivers events.
RowActions::RowActions(QTableView* table, Fill fill, int buttonWidth)
    : QStyledItemDelegate(table)
    , m_table(table)
    , m_fill(std::move(fill))
    , m_buttonWidth(buttonWidth)
{
}

RowActions* RowActions::install(QTableView* table, int column, Fill fill, int buttonWidth)
{
    auto* delegate = new RowActions(table, std::move(fill), buttonWidth);
    table->setItemDelegateForColumn(column, delegate);
    // Needed for the hover look: editorEvent() repaints on mouse moves, which arrive without a
    // pressed button only when tracking is on.
    table->setMouseTracking(true);
    return delegate;
}

RowActions* RowActions::of(const QTableView* table, int column)
{
    return table ? qobject_cast<RowActions*>(table->itemDelegateForColumn(column)) : nullptr;
}

// A positive width is a maximum: 94 in a cell of 120 leaves 13 pixels on each side, and a cell of
// 80 cuts it to 76. Width 0 takes the cell less 8 pixels, so 112 of 120. The height is 30, or less
// when the row is under 34 pixels high.
QRect RowActions::buttonRect(const QRect& cell) const
{
    const int width = m_buttonWidth > 0 ? std::min(m_buttonWidth, cell.width() - 4) : cell.width() - 8;
    const int height = std::min(kActionsHeight, cell.height() - 4);
    return QRect(cell.x() + (cell.width() - width) / 2, cell.y() + (cell.height() - height) / 2, width, height);
}

void RowActions::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    paintCellBase(painter, base, option);
    // The "nothing found" row spans the table and has no actions.
    if (m_table->columnSpan(index.row(), 0) > 1 || !(index.flags() & Qt::ItemIsEnabled))
        return;
    const QRect r = buttonRect(option.rect);
    const bool hover = (option.state & QStyle::State_MouseOver) && r.contains(m_table->viewport()->mapFromGlobal(QCursor::pos()));
    // The painter is shared with the cells drawn after this one, so pen, font and render hint are
    // put back at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 7, 7);
    painter->fillPath(path, QColor(hover ? "#DBEAFE" : "#EFF6FF"));
    painter->setPen(QColor(hover ? "#93C5FD" : "#BFDBFE"));
    painter->drawPath(path);
    QFont font = option.font;
    font.setPixelSize(12);
    font.setBold(true);
    painter->setFont(font);
    painter->setPen(QColor("#1D4ED8"));
    // In the window's language, as the button it stands for was.
    painter->drawText(r, Qt::AlignCenter, LanguageManager::currentText(QString::fromUtf8(kRowActionsText)));
    painter->restore();
}

QSize RowActions::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // For the default button this asks for at least 102 by 34, enough for buttonRect() to keep the
    // full 94 by 30.
    return QSize(std::max(base.width(), (m_buttonWidth > 0 ? m_buttonWidth : kActionsWidth) + 8),
                 std::max(base.height(), kActionsHeight + 4));
}

// Each call builds a separate menu. The checks come before the allocation, so a refused row leaves
// nothing behind on the table.
QMenu* RowActions::menuFor(int row) const
{
    if (!m_fill || row < 0 || row >= m_table->model()->rowCount() || m_table->columnSpan(row, 0) > 1)
        return nullptr;
    auto* menu = new QMenu(m_table);
    // The look every row menu has: greyed entries drawn greyed and saying why on hover.
    ListPageKit::styleMenu(menu);
    // The callback runs synchronously with the row number, so its entries reflect the table as it
    // is at this moment. Actions that run later should not assume that the row number still means
    // the same record after a reload.
    m_fill(menu, row);
    return menu;
}

void RowActions::popup(int row, const QRect& cell) const
{
    QMenu* menu = menuFor(row);
    if (!menu)
        return;
    // QMenu::popup() returns at once, so the menu cannot be deleted here. It deletes itself on
    // closing; otherwise every opening would leave another child on the table.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QRect button = buttonRect(cell);
    // The cell rectangle is in viewport coordinates while popup() expects global ones. The menu
    // opens at the button's lower left corner.
    menu->popup(m_table->viewport()->mapToGlobal(button.bottomLeft()));
}

bool RowActions::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                             const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())) {
            popup(index.row(), option.rect);
            // The release counts as handled even when popup() had no menu to show, so the base
            // class does not see it.
            return true;
        }
    } else if (event->type() == QEvent::MouseMove) {
        // The hover look follows the pointer over the button.
        m_table->viewport()->update(option.rect);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

} // namespace PaintedCells
