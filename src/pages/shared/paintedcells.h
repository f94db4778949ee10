#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QMenu;
class QTableView;
class QTableWidget;
class QTableWidgetItem;

// The status pills and the "Actions  ▾" button of a register's rows, painted by the table
// rather than made as two widgets (and a menu) a row: a list of 200 rows built 600 widgets
// on every show, each styled on its own. A pill is the cell's text on its own colours; the
// row's menu is made when the user opens it, from the row's data as it is then.
namespace PaintedCells {

// The pill's colours, kept on the cell.
constexpr int PillBackgroundRole = Qt::UserRole + 60;
constexpr int PillForegroundRole = Qt::UserRole + 61;
// The word the pill shows for the stored word its cell holds, put in the machine's language
// when the cell is made (as every other cell of a list is).
constexpr int PillShownRole = Qt::UserRole + 63;

enum class PillShape {
    Word,     // a rounded word at the left of its cell (ListPageKit::pill's look)
    Centred,  // the same, centred
    Badge,    // a rounded badge, centred, in bold (the purchase orders' status badge)
    CellBadge // the same badge over the whole cell (the quotations' and sale orders')
};

// A cell shown as a pill of `text` in these colours (names or #rrggbb).
QTableWidgetItem* pillItem(const QString& text, const QString& background, const QString& foreground);

class PillDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit PillDelegate(PillShape shape, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The word a pill shows for the stored word it holds.
    static QString shownWord(const QModelIndex& index);

private:
    PillShape m_shape;
};

// Paints the "Actions  ▾" button in `column` of every row of `table` and opens the row's
// menu on a click in it (or Return on the cell), filled by `fill` at that moment. Installed
// as the column's delegate; the table owns it.
class RowActions : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using Fill = std::function<void(QMenu* menu, int row)>;

    // `buttonWidth` 0: the button takes the cell's width (less a small margin).
    static RowActions* install(QTableView* table, int column, Fill fill, int buttonWidth = 94);

    // The row's menu as it would open now, parented to the table; the caller deletes it. The
    // list's keyboard users and the tests open a row's actions through it. Nullptr for a
    // row without actions (the "nothing found" row).
    QMenu* menuFor(int row) const;
    // The delegate installed on that column of the table, nullptr when there is none.
    static RowActions* of(const QTableView* table, int column);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    RowActions(QTableView* table, Fill fill, int buttonWidth);
    QRect buttonRect(const QRect& cell) const;
    void popup(int row, const QRect& cell) const;

    QTableView* m_table;
    Fill m_fill;
    int m_buttonWidth;
};

} // namespace PaintedCells
