#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

// The pharmacy's twenty tabular reports over batch stock, medicine sales, purchases and
// returns: their catalogue, the filter a caller fills in, one page of a run with its totals
// over every row, and the CSV and printable HTML of a result. Every report reads the
// user's branches only (branchScope).
namespace Pharmacy {

enum class ReportId : int {
    MedicineStock = 1,
    BatchStock = 2,
    Expiry = 3,
    NearExpiry = 4,
    ExpiredMedicine = 5,
    GenericSales = 6,
    BrandSales = 7,
    ManufacturerSales = 8,
    MedicinePurchase = 9,
    MedicineSales = 10,
    MedicineProfit = 11,
    FastMoving = 12,
    SlowMoving = 13,
    DeadStock = 14,
    SupplierPurchase = 15,
    PurchaseReturn = 16,
    SalesReturn = 17,
    FreeMedicine = 18,
    StockValuation = 19,
    Reorder = 20,
};

// The branches a run reads. Taken from the session on the interface thread, where the
// session lives, and carried with the run, so a run on a worker thread never asks it.
struct ReportBranches
{
    bool all = false;  // every active, not deleted branch
    int branch = 0;    // else this branch alone; 0 or less matches nothing

    // The signed-in user's: All Branches for an owner or administrator in that mode, the
    // current branch when the user may use it, else none. Interface thread only.
    static ReportBranches current();
};

struct ReportFilter
{
    QDate from;             // null: open at the start
    QDate to;               // null: open at the end; inclusive
    int page = 1;           // from 1; below 1 counts as 1
    int pageSize = 50;      // 0 or less: every row on one page
    int warehouseId = 0;    // 0: every warehouse
    QString supplierId;     // empty: every supplier
    QString search;         // blank: no search
    int slowMaxQty = 10;
    int deadDays = 90;      // below 1 counts as 1
    int topN = 20;          // below 1 counts as 1
    // Unset: ReportBranches::current() on the thread that runs the report.
    std::optional<ReportBranches> branches;
};

struct ReportColumn
{
    QString key;
    QString label;
    bool numeric = false;
    bool total = false;
};

struct ReportResult
{
    ReportId id = ReportId::MedicineStock;
    QString title;
    QList<ReportColumn> columns;
    QList<QVariantMap> rows;  // the requested page, each row keyed by column key
    QVariantMap totals;       // per totalled column: the sum over every row of the report
    int totalRows = 0;
    int page = 1;
    int pageSize = 50;
    int pageCount = 1;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Report ids 1 to 20, in catalogue order.
QList<ReportId> allReports();
// The report's title; empty for an id outside the catalogue.
QString reportTitle(ReportId id);

// The branch condition on `alias`.branch_id: every active, not deleted branch for an
// owner or administrator in All Branches mode; else the current branch when the user may
// use it; else "0", which matches nothing.
QString branchScope(const QString& alias);
// The same condition for branches resolved earlier; touches no session state.
QString branchScope(const QString& alias, const ReportBranches& branches);
// The value of a stock row's batch at the column ("purchase_price" or "mrp") in the row's
// branch: the branch's own price row, else the batch's own price while no other branch
// prices or holds the batch, else NULL. Needs the aliases b (batch), s (stock row) and bp
// (the batch's price row of s.branch_id, left-joined).
QString branchValuation(const QString& column);

// One page of the report with its row count and totals. `todayIn` null: the current date.
// A failing statement is reported in `error`, never thrown. Reads `db` only, so a worker
// thread may run it on a connection of its own when `f.branches` is set.
ReportResult runReport(QSqlDatabase db, ReportId id, const ReportFilter& f, const QDate& todayIn = QDate());
// BOM, header line, rows, a TOTAL line when there are totals; LF line ends.
QString reportToCsv(const ReportResult& r);
// Whether a numeric column holds a quantity of goods or a count of days (shown as stored:
// up to three decimals, trailing zeros dropped) rather than money.
bool isQuantityColumn(const QString& key);
// A complete HTML document: heading, title, period, the table with its totals row and the
// record count of the whole report.
QString reportToHtml(const ReportResult& r, const QString& heading, const ReportFilter& f);

} // namespace Pharmacy
