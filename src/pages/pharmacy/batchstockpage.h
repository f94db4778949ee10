#pragma once

#include "pages/pharmacy/pharmacybackgroundread.h"
#include "pages/shared/listpagekit.h"
#include "pharmacy/pharmacystockreads.h"

#include <QString>
#include <QVariantList>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QTableWidget;

namespace Pharmacy {

// The products page's "Batch Stock" tab: every batch of the medicines the branch stocks,
// with its buckets in the branch's main warehouse, its expiry state, cost and MRP. The
// figures count every batch the filter keeps; the table shows a page of them. Stock
// changes only through the batch actions, so the movement ledger records each one. The
// figures and the page go through every batch of the branch, so they are read off the
// interface thread and arrive after the tab shows.
class BatchStockPage : public QWidget
{
    Q_OBJECT

public:
    explicit BatchStockPage(QWidget* parent = nullptr);
    ~BatchStockPage() override;

    void reload();
    // Figures, counts or rows still on their way from the background.
    bool isReading() const { return m_read.isRunning(); }

private:
    void onSearch();
    // The figures (with `withStats`) and the page, read in the background; the rows on
    // show stay until they are in.
    void loadRows(bool withStats = true);
    void showRows(const QList<QVariantMap>& rows);
    void runAction(int kind);
    void onOpeningStock();
    void showHistoryQuery(const QString& title, const QString& sql, const QVariantList& binds);
    qint64 selectedBatchId() const;
    int selectedWarehouseId() const;
    double selectedGoodQty() const;
    QString selectedMedicineName() const;

    QLineEdit* m_search = nullptr;
    QComboBox* m_filter = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_stats = nullptr;
    ListPageKit::Pager m_pager;
    int m_branch = 0;
    int m_warehouse = 0;
    int m_warnDays = 90;
    StockReads::BranchBatchStats m_shownStats; // the figures of the last search
    bool m_counting = false;                   // the figures are being read again
    PharmacyBackgroundRead m_read{this};
};

} // namespace Pharmacy
