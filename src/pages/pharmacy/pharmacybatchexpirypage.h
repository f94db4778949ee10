#pragma once

#include "pages/shared/listpagekit.h"
#include "pharmacy/pharmacystockreads.h"

#include <QList>
#include <QVariantMap>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPoint;
class QTableWidget;
class QTimer;

// "Batch & Expiry": every batch with stock in a warehouse of the user's branch, with its
// expiry, buckets and branch value. The cards count the whole branch; the filters run in
// the database and the table shows one page of what they keep.
class PharmacyBatchExpiryPage : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyBatchExpiryPage(QWidget* parent = nullptr);
    ~PharmacyBatchExpiryPage() override;

    void refresh();
    // Every other filter cleared, then the search set.
    void setSearch(const QString& text);

private:
    void loadData();
    void applyFilters();
    // `recount`: the filters or the stock changed, so the number of rows is read again;
    // moving between pages keeps it.
    void loadPage(bool recount = true);
    void rebuildCards();
    void clearFilters(bool reload = true);
    Pharmacy::StockReads::BatchFilter currentFilter() const;
    qint64 selectedBatchId() const;
    int selectedWarehouse() const;
    double selectedSellable() const;
    void showActionMenu(const QPoint& at);
    void runAction(int k);
    void openingStock();

    QList<QVariantMap> m_rows; // the page shown
    Pharmacy::StockReads::BatchTotals m_totals;
    int m_filtered = 0;
    int m_warnDays = 90;
    bool m_loading = false;
    QGridLayout* m_cards = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_state = nullptr;
    QComboBox* m_status = nullptr;
    QComboBox* m_warehouse = nullptr;
    QComboBox* m_window = nullptr;
    QComboBox* m_stock = nullptr;
    QTableWidget* m_table = nullptr;
    QTimer* m_searchPause = nullptr;
    ListPageKit::Pager m_pager;
};
