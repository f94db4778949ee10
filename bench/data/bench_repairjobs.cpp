// Cost of the repair counter's reads on a large shop: the sold-product look-up behind the
// job form's warranty check over N sales of two lines each (1,000,000 by default), and a
// customer's profile figures over 50,000 jobs of 20,000 customers.
//
// Times, as medians:
// - the look-up of one whole serial and of one whole invoice number;
// - baseline from the same run: the pattern query over every line that answered both before;
// - a customer's figures, against the same queries with the job indexes left unused.

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kDefaultSales = 1000000;
// Customers are dealt out by i % this number, for sales and jobs alike, so it also sets how many
// jobs the customer measured below has.
constexpr int kRepairCustomers = 20000;
constexpr int kRepairJobs = 50000;

// Fills the shop in one transaction, which spares a commit per statement. Once a step fails the
// later inserts are skipped, but COMMIT still runs to close the transaction, and the result is
// false.
bool fillShop(QSqlDatabase db, int sales, int branchId)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN")) && fillCustomers(db, kRepairCustomers);
    // Sale 42 becomes INV-0000042 of customer C42, dated 2020-02-12; the dates start over after
    // 2,000 days. The two arg calls fill the lowest markers, %1 and %2, and so leave printf's %07d
    // for SQLite.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
        "SELECT 'INV-' || printf('%07d', i), 'C' || (i % %1), date('2020-01-01', '+' || (i % 2000) || ' days'), "
        "100, 100, %2 FROM n").arg(kRepairCustomers).arg(b));
    ok = ok && exec(db, series(sales * 2) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, serial_no, warranty_end) "
        "SELECT 'INV-' || printf('%07d', (i + 1) / 2), 1, 'Phone', 1, "
        "CASE WHEN i % 2 = 0 THEN 'SN' || printf('%08d', i) ELSE '' END, '2027-01-01' FROM n"));
    // Every fourth job is under warranty, and all are Ready, so the status<>'Cancelled' condition
    // in the baseline drops none of them.
    ok = ok && exec(db, series(kRepairJobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, device_id, repair_type, status, estimated_cost, paid_amount, "
        "branch_id) SELECT 'JS-' || i, 'C' || (i % %1), 'DV-' || i, CASE WHEN i % 4 = 0 THEN 'Warranty' "
        "ELSE 'Non-Warranty' END, 'Ready', 500, 200, %2 FROM n").arg(kRepairCustomers).arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = countArgument(argc, argv, kDefaultSales, 1000);
    const int repeats = 5;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    // The branch is tested first, so nothing is filled without a valid one.
    if (branchId <= 0 || !fillShop(db, sales, branchId)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    // Padded to eight digits as the fill pads it. The serial is that of line number `sales`, so
    // the sales count must be even for it to exist. At 1,000,000 it is SN01000000, on sale
    // INV-0500000, the invoice looked up next.
    const QString serial = QStringLiteral("SN%1").arg(sales, 8, 10, QLatin1Char('0'));
    const QString invoice = QStringLiteral("INV-%1").arg(sales / 2, 7, 10, QLatin1Char('0'));
    // Each run also checks its answer: a serial is on one line, while an invoice brings back both
    // of its lines.
    const double serialMs = median(timeRuns(repeats, [&](int) {
        return RepairJobs::findSoldProductByInvoiceOrSerial(serial).size() == 1;
    }));
    const double invoiceMs = median(timeRuns(repeats, [&](int) {
        return RepairJobs::findSoldProductByInvoiceOrSerial(invoice).size() == 2;
    }));
    QSqlQuery former(db);
    // Prepared once, outside the timed runs, with the values bound anew for each.
    former.prepare(QStringLiteral("SELECT sl.sale_id, sl.serial_no, s.sale_date FROM sale_lines sl JOIN sales s "
                                  "ON s.sale_id=sl.sale_id WHERE (sl.sale_id LIKE ? OR sl.serial_no LIKE ? "
                                  "OR s.sale_id LIKE ?) AND s.branch_id=? ORDER BY s.sale_date DESC LIMIT 50"));
    // With a leading % no index can narrow the search. Only one line matches, so LIMIT 50 never
    // ends it early either.
    const QString pattern = QLatin1Char('%') + serial + QLatin1Char('%');
    const double formerLookupMs = median(timeRuns(3, [&](int) {
        // Placeholders are filled in order: the pattern three times, then the branch.
        for (int i = 0; i < 3; ++i)
            former.addBindValue(pattern);
        former.addBindValue(branchId);
        return drainRows(former);
    }));

    // Jobs 777, 20777 and 40777 fall to this customer, so total_jobs has something to count.
    const QString customer = QStringLiteral("C777");
    const double figuresMs = median(timeRuns(repeats, [&](int) {
        return dm.getCustomerStats(customer).value(QStringLiteral("total_jobs")).toInt() > 0;
    }));
    QSqlQuery unindexed(db);
    const double formerFiguresMs = median(timeRuns(repeats, [&](int) {
        // NOT INDEXED bars SQLite from using an index on jobsheets; devices keeps its own. Each
        // statement takes the customer as its single value, which lets one loop bind them all.
        // Preparing is inside the timing here.
        for (const char* sql :
             {"SELECT COUNT(*) FROM jobsheets NOT INDEXED WHERE customer_id=?",
              "SELECT COUNT(*) FROM jobsheets NOT INDEXED WHERE customer_id=? AND repair_type LIKE '%warranty%'",
              "SELECT COUNT(*) FROM devices d WHERE d.customer_id=? AND EXISTS (SELECT 1 FROM jobsheets j NOT INDEXED "
              "WHERE j.device_id=d.device_id AND j.customer_id=d.customer_id)",
              "SELECT SUM(estimated_cost), SUM(paid_amount) FROM jobsheets NOT INDEXED WHERE customer_id=? "
              "AND status<>'Cancelled'"}) {
            unindexed.prepare(QLatin1String(sql));
            unindexed.addBindValue(customer);
            if (!drainRows(unindexed))
                return false;
        }
        return true;
    }));

    std::printf("%d sales of two lines, %d jobs of %d customers\n", sales, kRepairJobs, kRepairCustomers);
    std::printf("look-up of a whole serial:              %10.3f ms\n", serialMs);
    std::printf("look-up of a whole invoice:             %10.3f ms\n", invoiceMs);
    std::printf("former: pattern over every line:        %10.3f ms\n", formerLookupMs);
    std::printf("customer figures:                       %10.3f ms\n", figuresMs);
    std::printf("former: job queries without an index:   %10.3f ms\n", formerFiguresMs);
    // Below 1 the present read is the quicker: 0.1 ms against 500 ms prints 0.00020. Whole
    // invoices get no ratio, as the former query was timed with the serial alone.
    std::printf("ratio serial look-up / former:          %10.5f\n", ratio(serialMs, formerLookupMs));
    std::printf("ratio figures / former:                 %10.5f\n", ratio(figuresMs, formerFiguresMs));
    return 0;
}
