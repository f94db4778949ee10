/*
 * Paints one button per row into a table column and turns left clicks on it into calls of a
 * handler with the row number. install() creates the delegate, and the table then calls it for
 * painting, sizing and mouse events. Painting and hit testing share buttonRect(), so the clickable
 * area is the drawn one, and hasButton() decides for both whether the row has a button at all.
 */
#include "pages/shared/paintedbutton.h"

#include "ui/languagemanager.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QTableView>

PaintedButton::PaintedButton(QTableView* table, const Look& look, Click click)
    : QStyledItemDelegate(table)
    , m_table(table)
    , m_look(look)
    , m_click(std::move(click))
{
}

PaintedButton* PaintedButton::install(QTableView* table, int column, const Look& look, Click click)
{
    auto* delegate = new PaintedButton(table, look, std::move(click));
    table->setItemDelegateForColumn(column, delegate);
    // Without tracking, the viewport gets move events only while a mouse button is held, and the
    // hover look would not follow a free pointer.
    table->setMouseTracking(true);
    return delegate;
}

PaintedButton* PaintedButton::of(const QTableView* table, int column)
{
    // The cast also gives nullptr when the column has a delegate of another type.
    return table ? qobject_cast<PaintedButton*>(table->itemDelegateForColumn(column)) : nullptr;
}

// Centres the button and shrinks it when the cell is tight. A 64 by 28 look in a 100 by 46 cell
// sits 18 pixels in and 9 down; in a cell 60 wide it is cut to 52.
QRect PaintedButton::buttonRect(const QRect& cell) const
{
    const int width = std::min(m_look.width, cell.width() - 8);
    const int height = std::min(m_look.height, cell.height() - 4);
    return QRect(cell.x() + (cell.width() - width) / 2, cell.y() + (cell.height() - height) / 2, width, height);
}

// Judges the row by its first column: that cell must be enabled and must not span further columns.
// Row numbers outside the model are refused, so callers may pass any row.
bool PaintedButton::hasButton(int row) const
{
    const QAbstractItemModel* model = m_table->model();
    if (!model || row < 0 || row >= model->rowCount() || m_table->columnSpan(row, 0) > 1)
        return false;
    return model->flags(model->index(row, 0)) & Qt::ItemIsEnabled;
}

bool PaintedButton::click(int row) const
{
    // Calling an empty std::function would throw, so a missing handler counts as no button.
    if (!m_click || !hasButton(row))
        return false;
    m_click(row);
    return true;
}

void PaintedButton::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem base(option);
    initStyleOption(&base, index);
    // With text and icon removed, the style draws just the cell's background and selection, and
    // the button goes on top.
    base.text.clear();
    base.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
    if (!hasButton(index.row()))
        return;
    const QRect r = buttonRect(option.rect);
    // State_MouseOver speaks for the item, not the button, so the pointer is also tested against
    // the button. It is mapped to viewport coordinates because option.rect uses them.
    const bool hover = (option.state & QStyle::State_MouseOver)
                       && r.contains(m_table->viewport()->mapFromGlobal(QCursor::pos()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel outline on pixel centres, which keeps it sharp under
    // antialiasing.
    path.addRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter->fillPath(path, hover ? m_look.hover : m_look.background);
    painter->setPen(m_look.border);
    painter->drawPath(path);
    QFont font = option.font;
    font.setPixelSize(12);
    font.setWeight(QFont::DemiBold);
    painter->setFont(font);
    painter->setPen(m_look.foreground);
    // The caption in the window's language, as a button's own text would be shown.
    painter->drawText(r, Qt::AlignCenter, LanguageManager::currentText(m_look.text));
    painter->restore();
}

QSize PaintedButton::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    // The extra 12 and 8 pixels exceed the 8 and 4 that buttonRect() keeps free, so a cell of the
    // hinted size shows the button at full size: 76 by 36 for a 64 by 28 look.
    return QSize(std::max(base.width(), m_look.width + 12), std::max(base.height(), m_look.height + 8));
}

bool PaintedButton::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The order matters: click() runs the handler, so it comes last, after the mouse button
        // and position have matched. A row without a button makes it return false, and the event
        // goes on to the base class.
        if (mouse->button() == Qt::LeftButton && buttonRect(option.rect).contains(mouse->position().toPoint())
            && click(index.row()))
            return true;
    } else if (event->type() == QEvent::MouseMove) {
        // The hover look follows the pointer over the button.
        m_table->viewport()->update(option.rect);
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
