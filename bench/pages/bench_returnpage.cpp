// Cost of the everyday steps of the sale return page on a large file:
// - one quantity step in a form listing a party's 5,000 returnable lines (the total, the
//   refund and the per-invoice allocation follow every step), with 3 rows returned;
// - one show of the return history (count and one page of 25) among 200,000 returns, and
//   one search of it, beside 1,000,000 sales.
// The quantity step must not depend on how many lines the form lists: the ratio of a step
// at 5,000 lines to a step at 50 lines is printed last.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/shared/returnkit.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTableWidget>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kReturns = 200000;

// `lines` walk-in sales of one line each, newest last, under the sale ids W-<i>.
bool fillWalkInSales(QSqlDatabase db, int branchId, int lines)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO items (id, name, sku, item_code) VALUES (900001, 'Kettle', 'KET-1', 'KET-1')"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (900001, %1)")
                            .arg(b));
    ok = ok && exec(db, series(lines) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
        "SELECT 'W-' || i, '', datetime('2025-01-01', '+' || i || ' minutes'), 100, 100, %1 FROM n").arg(b));
    ok = ok && exec(db, series(lines) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price) "
        "SELECT 'W-' || i, 900001, 'Kettle', 1, 100 FROM n"));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

bool fillReturnsAndSales(QSqlDatabase db, int branchId, int sales)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kReturns) + QStringLiteral(
        "INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, customer_phone, return_date, "
        "total_amount, refund_amount, branch_id) SELECT 'D-SR-' || printf('%06d', i), 'D-INV-' || i, "
        "'Customer ' || (i % 20000), '017' || printf('%08d', i % 20000), '2025-06-01', 10, 10, %1 FROM n").arg(b));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, total, paid, branch_id) "
        "SELECT 'D-INV-' || i, 'C' || (i % 20000), 10, 10, %1 FROM n").arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

// Opens a new return on the walk-in sales and enters a quantity on three rows; then times
// one step of a fourth row's quantity.
double stepCost(SaleReturnWidget& page)
{
    page.findChild<QPushButton*>(QStringLiteral("btnPrimary"))->click();
    page.findChild<QComboBox*>(QStringLiteral("comboCustomer"))->setCurrentIndex(1);
    auto* table = page.findChild<QTableWidget*>(QStringLiteral("returnLines"));
    for (int r = 0; r < 3; ++r)
        ReturnKit::cellChild<QDoubleSpinBox>(table, r, 6)->setValue(1);
    QDoubleSpinBox* spin = ReturnKit::cellChild<QDoubleSpinBox>(table, 3, 6);
    int n = 0;
    return timeMedian(200, [&] { spin->setValue((++n) % 2); });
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
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                       QStringLiteral("B1"), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
    OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    BranchContext::instance().refreshBranches();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branchId <= 0 || !fillWalkInSales(db, branchId, 50)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    double smallStep = 0;
    {
        SaleReturnWidget page;
        smallStep = stepCost(page);
    }
    if (!exec(db, QStringLiteral("DELETE FROM sale_lines")) || !exec(db, QStringLiteral("DELETE FROM sales"))
        || !exec(db, QStringLiteral("DELETE FROM items WHERE id=900001"))
        || !exec(db, QStringLiteral("DELETE FROM item_branches WHERE item_id=900001"))
        || !fillWalkInSales(db, branchId, 5000) || !fillReturnsAndSales(db, branchId, sales)
        || !exec(db, QStringLiteral("ANALYZE"))) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d returns, %d sales, 5000 returnable lines\n", kReturns, sales);

    SaleReturnWidget page;
    const double largeStep = stepCost(page);
    page.findChild<QPushButton*>(QStringLiteral("btnBack"))->click();
    const double show = timeMedian(10, [&] { page.refreshHistory(); });
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("histSearch"));
    {
        const QSignalBlocker block(search);
        search->setText(QStringLiteral("01700001234"));
    }
    const double searched = timeMedian(10, [&] { page.refreshHistory(); });
    std::printf("history: %s\n", qPrintable(page.findChild<QLabel*>(QStringLiteral("histCount"))->text()));
    std::printf("quantity step, 50 lines listed (median):    %10.3f ms\n", smallStep);
    std::printf("quantity step, 5000 lines listed (median):  %10.3f ms\n", largeStep);
    std::printf("history show, 200k returns (median):        %10.3f ms\n", show);
    std::printf("history search, 200k returns (median):      %10.3f ms\n", searched);
    std::printf("ratio step 5000 / step 50:                  %10.1f\n", ratio(largeStep, smallStep));
    return 0;
}
