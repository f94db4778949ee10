#pragma once

#include "pages/pharmacy/pharmacybackgroundread.h"
#include "pages/shared/listpagekit.h"
#include "pages/shared/shownstamp.h"
#include "pharmacy/pharmacystockreads.h"

#include <QList>
#include <QVariantMap>
#include <QWidget>

#include <memory>

namespace PharmacyStockKit {
class StockExport;
}

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPoint;
class QTableWidget;
class QTimer;

// "Batch & Expiry": every batch with stock in a warehouse of the user's branch, with its
// expiry, buckets and branch value. The cards count the whole branch; the filters run in
// the database and the table shows one page of what they keep. The page shows at once;
// the cards and the count, which add up the whole branch, are read off the interface
// thread and arrive after it.
class PharmacyBatchExpiryPage : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyBatchExpiryPage(QWidget* parent = nullptr);
    ~PharmacyBatchExpiryPage() override;

    void refresh();
    // Shown again: read again only when the file or the view changed since the last read.
    void refreshOnShow();
    // Figures, counts or rows still on their way from the background.
    bool isReading() const { return m_totalsRead.isRunning() || m_countRead.isRunning(); }
    // "Export CSV" still writing its file.
    bool isExporting() const;
    // Every other filter cleared, then the search set.
    void setSearch(const QString& text);

private:
    void loadData();
    void applyFilters();
    // `recount`: the filters or the stock changed, so the number of rows is read again;
    // moving between pages keeps it.
    void loadPage(bool recount = true);
    void rebuildCards();
    // The cards' figures and the number of rows the filters keep, read in the background.
    void readTotals();
    void readCount();
    void showCountLine();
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
    bool m_totalsIn = false;  // m_totals holds figures read (maybe from an earlier refresh)
    bool m_counting = false;  // m_filtered is being read again
    PharmacyBackgroundRead m_totalsRead{this};
    PharmacyBackgroundRead m_countRead{this};
    int m_warnDays = 90;
    ShownStamp m_shown;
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
    std::unique_ptr<PharmacyStockKit::StockExport> m_export;
};
