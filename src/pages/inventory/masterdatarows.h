#pragma once

#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QMenu;

// The rows of the master data lists (the categories', brands' and units' side list, the
// warranties' table) drawn by the view: the row's text and its "⋮" button are painted, and
// the button's menu is made when the user opens it, from the row as it is then. Each row
// used to be a widget with a label, a button and a ready-made menu, styled on its own at
// every show of the tab. Installed as the view's delegate (a list) or as one column's (a
// table); the view owns it.
class MasterDataRows : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using Fill = std::function<void(QMenu* menu, int row)>;

    // The row's text in markup, as the page writes it (English); painted in the window's
    // language (MarkupShownRole). Rows without it (a table's action cell) paint only the button.
    static constexpr int MarkupRole = Qt::UserRole + 70;
    static constexpr int MarkupShownRole = Qt::UserRole + 71;

    enum class Layout {
        SideList, // text at the left, the button at the right of the row (8 / 4 px margins)
        Cell      // only the button, at the left of the cell (4 px margin)
    };

    static MasterDataRows* installOnList(QAbstractItemView* list, Fill fill, int buttonWidth);
    static MasterDataRows* installOnColumn(QAbstractItemView* table, int column, Fill fill, int buttonWidth);
    // The delegate drawing the list's rows, or that column of the table; nullptr when none.
    static MasterDataRows* of(const QAbstractItemView* view, int column = -1);

    // `markup` as the row shows it: in Bangla, each run of words between its tags in
    // Bengali where the phrase table has it, as the window's language pass wrote a row's
    // label; the tags and the figures stay.
    static QString shownMarkup(const QString& markup);

    // The row's menu as it would open now, parented to the view; the caller deletes it.
    QMenu* menuFor(int row) const;
    // Where the row's button is drawn, in the view's viewport.
    QRect buttonRect(const QRect& cell) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    MasterDataRows(QAbstractItemView* view, Layout layout, Fill fill, int buttonWidth);
    void popup(int row, const QRect& cell) const;

    QAbstractItemView* m_view;
    Layout m_layout;
    Fill m_fill;
    int m_buttonWidth;
};
