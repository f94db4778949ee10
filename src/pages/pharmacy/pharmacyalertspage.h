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
class QTableWidget;
class QTimer;

// "Medicine Alerts": batches of the user's branch that have expired or expire within the
// warning window, and medicines at or below their minimum stock there. Read only: an
// alert opens in Batch & Expiry to be acted on. The cards count every alert; the filters
// run in the database and the table shows one page.
class PharmacyAlertsPage : public QWidget
{
    Q_OBJECT

public:
    explicit PharmacyAlertsPage(QWidget* parent = nullptr);
    ~PharmacyAlertsPage() override;

    void refresh();

signals:
    // The batch expiry page, searched for this medicine name.
    void openBatchesRequested(const QString& text);

private:
    void loadData();
    void applyFilters();
    void loadPage();
    void rebuildCards();
    void clearFilters();
    QString medicineAt(int row) const;

    QList<QVariantMap> m_alerts; // the page shown
    Pharmacy::StockReads::AlertTotals m_totals;
    int m_filtered = 0;
    int m_warnDays = 90;
    bool m_loading = false;
    QGridLayout* m_cards = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_count = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_type = nullptr;
    QComboBox* m_severity = nullptr;
    QTableWidget* m_table = nullptr;
    QTimer* m_searchPause = nullptr;
    ListPageKit::Pager m_pager;
};
