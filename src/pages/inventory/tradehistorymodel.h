#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QVariantMap>

#include <functional>

// A product's trades for the detail panel of the products page: the first page is read when
// the product is shown, the next ones as the view scrolls to the end (canFetchMore /
// fetchMore), so a product with thousands of sales costs one page at a time.
// Columns: TYPE, INVOICE, NAME, DATE, QTY, PRICE, STATUS, ACTION.
class TradeHistoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column { ColType, ColInvoice, ColName, ColDate, ColQty, ColPrice, ColStatus, ColAction, ColumnCount };
    // The stored trade record of a row (getItemTransactionHistory's keys).
    static constexpr int RecordRole = Qt::UserRole + 1;
    static constexpr int kPageRows = 50;

    explicit TradeHistoryModel(QObject* parent = nullptr);
    ~TradeHistoryModel() override;

    // Shows the product's first page; 0 empties the table. With `later` the table stays
    // empty until control is back in the event loop and the page is read then, so a page
    // being built is shown before its first product's trades are read.
    void setItem(int itemId, bool later = false);
    void clear() { setItem(0); }
    // A first page asked for later and not read yet.
    bool isPending() const { return m_pending; }
    int itemId() const { return m_itemId; }
    QVariantMap record(int row) const { return m_rows.value(row); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    QList<QVariantMap> readPage(int offset) const;
    void readPending();

    int m_itemId = 0;
    QList<QVariantMap> m_rows;
    bool m_more = false;
    bool m_pending = false;
    quint64 m_asked = 0;
};

// Paints the ACTION cell's glyph buttons (edit, collect or pay the due, view) and reports a
// click with the row's trade type, invoice number and action key ("edit", "due", "view").
class TradeActionDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QString& type, const QString& invoiceNo, const QString& action)>;

    TradeActionDelegate(QObject* parent, Handler onAction);

    struct Button
    {
        QString glyph;
        QString tip;
        QString key;
        const char* background;
        const char* hover;
    };
    // The buttons of a trade, left to right.
    static QList<Button> buttonsFor(const QVariantMap& trade);
    // Where button i of a cell sits.
    static QRect buttonRect(const QRect& cell, int i);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    Handler m_onAction;
    QPoint m_hover;
};
