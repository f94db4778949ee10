#pragma once

#include <QList>
#include <QStyledItemDelegate>

class QAbstractItemView;
class QHeaderView;
class QTableView;

// How the lists share out their width. An amount, a number or a date is read whole, so
// those columns take the width their widest shown cell (and their caption) needs; the
// names, descriptions and notes share what is left, shortened in the middle ("Rahim …
// Store") so both ends stay recognisable. Where the table is too narrow for even that, the
// whole columns give way too, shortened the same way, rather than pushing the row's
// actions out of sight: a list never needs scrolling sideways to reach its buttons. Every
// shortened text shows whole as a tool tip.
namespace ColumnFit {

struct Columns
{
    // Read whole where there is room: sized to the widest cell of the rows in view and
    // their neighbours (60 rows at most are measured).
    QList<int> whole;
    // Left at the width the page gave them (buttons, pills, a column the user may widen).
    QList<int> fixed;
    // The row's buttons: kept in view whatever the width; moved to the front when even
    // the shortened columns leave it no room at the end. -1 for none.
    int action = -1;
    // Hidden, in this order, while the table is too narrow for the others to be read
    // (a phone number beside the customer's name, a progress bar beside the amounts).
    QList<int> optional;
    // Whether the whole columns may be shortened too when even the names' least room does
    // not leave enough; otherwise they stay whole and the table scrolls sideways, its
    // buttons brought to the front.
    bool shortenWhole = true;
};

// Sizes the columns as described, now and whenever the table's width or rows change.
// Safe to call again after the columns changed: the modes are set afresh.
void fit(QTableView* table, const Columns& columns);
// The same with the row's buttons in the last column, when that column is a fixed one.
void fit(QTableView* table, const QList<int>& wholeColumns, const QList<int>& fixedColumns = {});

// Sizes the columns of `table` again at once (they follow by themselves after the next
// turn of the event loop): for a caller that reads the widths straight after a reload.
void refit(QTableView* table);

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
