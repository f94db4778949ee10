#pragma once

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
// changes only through the batch actions, so the movement ledger records each one.
class BatchStockPage : public QWidget
{
    Q_OBJECT

public:
    explicit BatchStockPage(QWidget* parent = nullptr);
    ~BatchStockPage() override;

    void reload();

private:
    void onSearch();
    void loadRows(bool withStats = true);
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
};

} // namespace Pharmacy
