#pragma once

#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>

class QTableView;

// One button a row ("View", say) painted by the table in a column of its own instead of
// made as a widget, a layout and a button per row, each styled on its own: a page of rows
// then costs its cells' texts. A click on the painted button runs the page's handler with
// the row; the "nothing found" row (spanning the table, disabled) has none.
class PaintedButton : public QStyledItemDelegate
{
    Q_OBJECT

public:
    struct Look
    {
        QString text;
        QColor background;
        QColor hover;
        QColor border;
        QColor foreground;
        int width = 64;
        int height = 28;
    };
    using Click = std::function<void(int row)>;

    // Installed as the column's delegate; the table owns it.
    static PaintedButton* install(QTableView* table, int column, const Look& look, Click click);
    // The delegate installed on that column of the table, nullptr when there is none.
    static PaintedButton* of(const QTableView* table, int column);

    // What a click on the row's button does (the keyboard and the tests reach it here);
    // false for a row without a button.
    bool click(int row) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    PaintedButton(QTableView* table, const Look& look, Click click);
    QRect buttonRect(const QRect& cell) const;
    bool hasButton(int row) const;

    QTableView* m_table;
    Look m_look;
    Click m_click;
};
