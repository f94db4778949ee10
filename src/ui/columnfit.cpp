#include "ui/columnfit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

namespace ColumnFit {

void fit(QTableView* table, const QList<int>& wholeColumns, const QList<int>& fixedColumns)
{
    if (!table || !table->model())
        return;
    QHeaderView* header = table->horizontalHeader();
    // Wrapped text grows rows instead of showing where it was cut; one line, shortened in
    // the middle, keeps the rows even and both ends of a name readable.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideMiddle);
    header->setStretchLastSection(false);
    const int columns = table->model()->columnCount();
    for (int c = 0; c < columns; ++c) {
        if (fixedColumns.contains(c))
            continue;
        header->setSectionResizeMode(c, wholeColumns.contains(c) ? QHeaderView::ResizeToContents
                                                                 : QHeaderView::Stretch);
    }
    // Only the plain delegate is replaced: a list that draws its own cells keeps its painter.
    QAbstractItemDelegate* current = table->itemDelegate();
    if (!current || current->metaObject() == &QStyledItemDelegate::staticMetaObject) {
        auto* tips = new ElidedTextTips(table);
        table->setItemDelegate(tips);
        if (current && current->parent() == table)
            current->deleteLater();
    }
}

QSize ElidedTextTips::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    if (const auto* table = qobject_cast<const QTableView*>(option.widget);
        table && table->columnSpan(index.row(), index.column()) > 1)
        hint.setWidth(0);
    return hint;
}

bool ElidedTextTips::isShortened(const QStyleOptionViewItem& option, const QString& text)
{
    if (text.isEmpty())
        return false;
    const QWidget* widget = option.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The room the style leaves for the text inside the cell (padding, icon, check box).
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
    const int room = textRect.isValid() ? textRect.width() : option.rect.width();
    return option.fontMetrics.horizontalAdvance(text) > room;
}

bool ElidedTextTips::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    if (!event || !view || event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    // A cell's own tool tip says more than its text: leave it to the default.
    if (!index.data(Qt::ToolTipRole).toString().isEmpty())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = index.data(Qt::DisplayRole).toString();
    if (isShortened(opt, text)) {
        QToolTip::showText(event->globalPos(), text, view);
        return true;
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

} // namespace ColumnFit
