// Cost of one show of the supplier page on a large file: 100,000 purchases over 2,000
// suppliers (every tenth still open), 5,000 purchase returns (half of them naming the
// supplier's invoice number), 1,000,000 sales beside them.
//
// Times, on the same file in the same run:
// - the page show (count, one page of 25 suppliers and each one's due) with every index;
// - baseline: the same show after the invoice-number index is dropped, the shape before it
//   (a return that names the supplier's invoice number then reads the purchase book).
// Both shows must give the same page; the ratio baseline / indexed is printed last.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/parties/supplierwidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QLabel>
#include <QSqlDatabase>
#include <QTableWidget>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kSuppliers = 2000;
constexpr int kPurchases = 100000;
constexpr int kReturns = 5000;

bool fillSupplierBook(QSqlDatabase db, int branchId, int sales)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kSuppliers, 0) + QStringLiteral(
        "INSERT INTO suppliers (supplier_id, name) SELECT 'SUP-' || i, 'Supplier ' || i FROM n"));
    ok = ok && exec(db, series(kPurchases) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, invoice_no, purchase_date, total, paid, branch_id) "
        "SELECT 'D-PO-' || i, 'SUP-' || (i % %1), 'INV-' || i, datetime('2020-01-01', '+' || i || ' minutes'), "
        "100 + (i % 900), CASE WHEN i % 10 = 0 THEN 0 ELSE 100 + (i % 900) END, %2 FROM n")
                            .arg(kSuppliers)
                            .arg(b));
    ok = ok && exec(db, series(kReturns) + QStringLiteral(
        "INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_id, total_amount, branch_id) "
        "SELECT 'D-PR-' || i, CASE WHEN i % 2 = 0 THEN 'D-PO-' ELSE 'INV-' END || (i * 20), "
        "'SUP-' || ((i * 20) % %1), 10, %2 FROM n")
                            .arg(kSuppliers)
                            .arg(b));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id) "
        "SELECT 'D-INV-' || i, 'C' || (i % 20000), 10, 10, %1 FROM n").arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// The dues the page shows, summed, so both shapes can be checked against each other.
double shownDues(const SupplierWidget& page)
{
    const QTableWidget* table = page.findChild<QTableWidget*>(QStringLiteral("supplierTable"));
    double sum = 0.0;
    for (int r = 0; table && r < table->rowCount(); ++r)
        sum += table->item(r, 7) ? table->item(r, 7)->data(Qt::UserRole).toDouble() : 0.0;
    return sum;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 0);
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    // The shop's owner is signed in, as the page is only ever shown to a signed-in user.
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                       QStringLiteral("B1"), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
    OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    BranchContext::instance().refreshBranches();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branchId <= 0 || !fillSupplierBook(db, branchId, sales) || !exec(db, QStringLiteral("ANALYZE"))) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d purchases, %d returns, %d suppliers, %d sales\n", kPurchases, kReturns, kSuppliers, sales);

    SupplierWidget page;
    const double indexedMs = timeMedian(10, [&] { page.refreshData(); });
    const double indexedDues = shownDues(page);

    exec(db, QStringLiteral("DROP INDEX IF EXISTS idx_purchases_invoice_no_branch"));
    exec(db, QStringLiteral("ANALYZE"));
    const double formerMs = timeMedian(3, [&] { page.refreshData(); });
    const double formerDues = shownDues(page);
    if (qAbs(formerDues - indexedDues) > 0.001) {
        std::fprintf(stderr, "dues differ: %.2f / %.2f\n", indexedDues, formerDues);
        return 1;
    }
    std::printf("page dues %.2f (%s)\n", indexedDues,
                qPrintable(page.findChild<QLabel*>(QStringLiteral("supplierCount"))->text()));
    std::printf("supplier page show, indexed (median):          %10.3f ms\n", indexedMs);
    std::printf("baseline page show, no invoice-number index:   %10.3f ms\n", formerMs);
    std::printf("ratio baseline / indexed:                      %10.1f\n", ratio(formerMs, indexedMs));
    return 0;
}
