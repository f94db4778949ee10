#pragma once

#include <QList>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QHeaderView;
class QTableView;

// How the lists share out their width. An amount, a number or a date is read whole or not
// at all, so those columns take the width their text needs; the names, descriptions and
// notes share what is left, shortened in the middle ("Rahim … Store") so both ends stay
// recognisable, and show their whole text as a tool tip when they are shortened.
namespace ColumnFit {

// Sizes `wholeColumns` to their contents (header included) and lets every other column
// except `fixedColumns` (action buttons and the like, left as the caller set them) stretch
// over the rest; turns on middle elision and the tool tip of shortened text. Safe to call
// again after the columns changed: the modes are set afresh.
void fit(QTableView* table, const QList<int>& wholeColumns, const QList<int>& fixedColumns = {});

// A delegate that shows a cell's full text as its tool tip when the cell is too narrow for
// it (and no tool tip of the cell's own says otherwise). `fit` installs it on the view; other
// views may install it themselves.
class ElidedTextTips : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // A cell spanning several columns (the "nothing found" row) asks for no width of its
    // own, so a column sized to its contents is not widened by it.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // True when `text` does not fit the cell `option` describes.
    static bool isShortened(const QStyleOptionViewItem& option, const QString& text);
};

} // namespace ColumnFit
