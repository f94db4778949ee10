#pragma once

#include "data/databasemanager.h"
#include "data/stock/stockreportreads.h"
#include "data/stock/stockvalue.h"

#include <QString>
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QTableWidget;
class QVBoxLayout;

// What one product's stock is worth and how it moved: a searchable list of the products
// stocked in the current branch on the left; value cards, quantity cards, model-wise,
// size and colour and branch-wise tables and the movement history of the selected product
// on the right. The quantity figures come from the movements and add up to the stock. It
// only reads, apart from bringing the stored average costs up to date on each refresh (a
// rebuild of many runs in the background; a notice says so until it is done).
class StockReportWidget : public QWidget
{
    Q_OBJECT

public:
    // The products page's filters, as the product list takes them.
    using Filters = DatabaseManager::ItemListFilter;

    explicit StockReportWidget(QWidget* parent = nullptr);

    void setFilters(const Filters& filters);
    void refreshStockReport();
    // Products shown in the list so far, and in all once a batch shorter than asked for has
    // told the list's end (until then the largest int); the list grows by a batch when it
    // is scrolled to its end.
    int loadedCount() const;
    int totalCount() const { return m_total; }
    void loadMoreStock();
    void fillStockDetailPanel(int itemId);
    int selectedItemId() const { return m_selectedStockId; }
    // For a report about to be shown for the first time: the selected product's figures
    // (rich-text cards and its movements) are filled in the turn after the report's first
    // paint, so the window answers in between.
    void holdDetailUntilPainted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onStockListSelected();
    QFrame* makeStatCard(const QString& title, QLabel** valueOut);
    QFrame* makeQtyCard(const QString& title, QLabel** bodyOut);
    void fillBranchCard(int itemId, bool service, const QVariantMap& item, const QHash<int, StockValue::Held>& held);
    void fillVariantCard(int itemId, const QList<QVariantMap>& variants, const std::function<QString(double)>& qty);
    void showCostsNotice(bool pending);

    Filters m_filters;
    QListWidget* stockList = nullptr;
    QLineEdit* stockSearch = nullptr;
    QLabel* stockValuePurchase = nullptr;
    QLabel* stockValueSale = nullptr;
    QLabel* stockPotentialProfit = nullptr;
    QLabel* stockQtyIn = nullptr;
    QLabel* stockQtyOut = nullptr;
    QLabel* stockTotals = nullptr;
    QLabel* costsNotice = nullptr;
    QTableWidget* stockHistoryTable = nullptr;
    // Most products need none of the model, size and colour, and branch cards: each is made
    // the first time a product needs it, in that order among them.
    void ensureModelCard();
    void ensureVariantCard();
    void ensureBranchCard();
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_extraCards = nullptr;
    QFrame* stockModelCard = nullptr;
    QTableWidget* stockModelTable = nullptr;
    QFrame* stockBranchCard = nullptr;
    QTableWidget* stockBranchTable = nullptr;
    QFrame* stockVariantCard = nullptr;
    QTableWidget* stockVariantTable = nullptr;
    int m_selectedStockId = 0;
    bool m_filling = false;
    bool m_detailHeld = false;
    int m_total = 0;
};
