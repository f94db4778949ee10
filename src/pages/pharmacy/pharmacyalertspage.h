#pragma once

#include "pages/pharmacy/pharmacybackgroundread.h"
#include "pages/shared/listpagekit.h"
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
class QTableWidget;
class QTimer;

// "Medicine Alerts": batches of the user's branch that have expired or expire within the
// warning window, and medicines at or below their minimum stock there. Read only: an
// alert opens in Batch & Expiry to be acted on. The cards count every alert; the filters
// run in the database and the table shows one page. Every alert is worked out over the
// whole branch, so the cards, the page and its count are read off the interface thread and
// arrive after the page shows.
class PharmacyAlertsPage : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyAlertsPage(QWidget* parent = nullptr);
    ~PharmacyAlertsPage() override;

    void refresh();
    // Figures, counts or rows still on their way from the background.
    bool isReading() const { return m_totalsRead.isRunning() || m_pageRead.isRunning(); }
    // "Export CSV" still writing its file.
    bool isExporting() const;

signals:
    // The batch expiry page, searched for this medicine name.
    void openBatchesRequested(const QString& text);

private:
    void loadData();
    void applyFilters();
    // `recount`: the filters or the stock changed; moving between pages keeps the count.
    void loadPage(bool recount = true);
    void rebuildCards();
    void readTotals();
    void showCountLine();
    // The paging bar after a read: the pages known so far while the count is coming.
    void settlePager();
    Pharmacy::StockReads::AlertFilter currentFilter() const;
    void clearFilters();
    QString medicineAt(int row) const;

    QList<QVariantMap> m_alerts; // the page shown
    Pharmacy::StockReads::AlertTotals m_totals;
    int m_filtered = 0;
    bool m_totalsIn = false; // m_totals holds figures read (maybe from an earlier refresh)
    bool m_counting = false; // m_filtered is being read again
    bool m_reading = false;  // a page is on its way
    PharmacyBackgroundRead m_totalsRead{this};
    PharmacyBackgroundRead m_pageRead{this};
    int m_warnDays = 90;
    QGridLayout* m_cards = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_severity = nullptr;
    QTableWidget* m_table = nullptr;
    QTimer* m_searchPause = nullptr;
    ListPageKit::Pager m_pager;
    std::unique_ptr<PharmacyStockKit::StockExport> m_export;
};
