// Cost of the customer page on a large file: 20,000 customers, 1,000,000 sales over them
// (every fiftieth still open), 100,000 repair jobs.
//
// Times, on the same file in the same run:
// - the page show (advance reconciliation, count, one page of 25 and each one's due);
// - a search (count and page of the matches, as the typing pause reloads them);
// - one customer's profile (record, job and money figures) with every index;
// - baseline: the same profile after the jobs' customer index is dropped, the shape before
//   it (the job figures then read every job sheet).
// Both profiles must show the same figures; the ratio baseline / indexed is printed last.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/parties/customerwidget.h"
#include "pages/shared/paintedcells.h"
#include "support/testenvironment.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlDatabase>
#include <QTableWidget>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kCustomers = 20000;
constexpr int kJobs = 100000;

bool fillCustomerBook(QSqlDatabase db, int branchId, int sales)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kCustomers, 0) + QStringLiteral(
        "INSERT INTO customers (customer_id, name, phone) SELECT printf('CUS%05d', i), 'Customer ' || i, "
        "printf('017%08d', i) FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
        "SELECT 'D-INV-' || i, printf('CUS%05d', i % %1), datetime('2020-01-01', '+' || i || ' minutes'), 100, "
        "CASE WHEN i % 50 = 0 THEN 0 ELSE 100 END, %2 FROM n")
                            .arg(kCustomers)
                            .arg(b));
    ok = ok && exec(db, series(kJobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, repair_type, status, estimated_cost, paid_amount, branch_id) "
        "SELECT 'J-' || i, printf('CUS%05d', i % %1), CASE WHEN i % 3 = 0 THEN 'Warranty' ELSE 'Non-Warranty' END, "
        "'Received', 500, 200, %2 FROM n")
                            .arg(kCustomers)
                            .arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

QAction* profileAction(const CustomerWidget& page)
{
    const auto* table = page.findChild<QTableWidget*>(QStringLiteral("customerTable"));
    const auto* actions = PaintedCells::RowActions::of(table, 9);
    QMenu* menu = actions ? actions->menuFor(0) : nullptr;
    if (!menu)
        return nullptr;
    for (QAction* a : menu->actions()) {
        if (a->text() == QLatin1String("Profile"))
            return a;
    }
    return nullptr;
}

QString shownFigures(const CustomerWidget& page)
{
    QStringList parts;
    for (const char* name : {"statTotalJobs", "statWarranty", "profileDueSummary", "profilePaidSummary"}) {
        auto* label = page.findChild<QLabel*>(QLatin1String(name));
        parts << (label ? label->text() : QString());
    }
    return parts.join(QStringLiteral(" / "));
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
    if (branchId <= 0 || !fillCustomerBook(db, branchId, sales) || !exec(db, QStringLiteral("ANALYZE"))) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    std::printf("filled %d customers, %d sales, %d repair jobs\n", kCustomers, sales, kJobs);

    CustomerWidget page;
    const double showMs = timeMedian(10, [&] { page.refreshList(); });
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("customerSearch"));
    int step = 0;
    const double searchMs = timeMedian(10, [&] {
        // A new text each time; the reload the typing pause would start runs at once.
        search->setText(QStringLiteral("Customer 1%1").arg(step++ % 10));
        page.refreshList();
    });
    search->clear();
    page.refreshList();
    // The reads of one show apart from building the rows.
    const double countMs = timeMedian(10, [&] { dm.countCustomers(QString()); });
    const QList<QVariantMap> firstPage = dm.getAllCustomers(QString(), 25, 0);
    const double pageMs = timeMedian(10, [&] { dm.getAllCustomers(QString(), 25, 0); });
    const double duesMs = timeMedian(10, [&] {
        for (const QVariantMap& row : firstPage)
            dm.getCustomerDue(row.value(QStringLiteral("customer_id")).toString());
    });
    const double reconcileMs = timeMedian(10, [&] { dm.reconcileCustomerAdvances(); });

    QAction* profile = profileAction(page);
    if (!profile) {
        std::fprintf(stderr, "no profile entry\n");
        return 1;
    }
    const double profileMs = timeMedian(20, [&] { profile->trigger(); });
    const QString indexedFigures = shownFigures(page);

    exec(db, QStringLiteral("DROP INDEX IF EXISTS idx_jobsheets_customer_branch"));
    exec(db, QStringLiteral("ANALYZE"));
    const double formerMs = timeMedian(5, [&] { profile->trigger(); });
    const QString formerFigures = shownFigures(page);
    if (formerFigures != indexedFigures) {
        std::fprintf(stderr, "figures differ: %s / %s\n", qPrintable(indexedFigures), qPrintable(formerFigures));
        return 1;
    }
    std::printf("profile figures %s\n", qPrintable(indexedFigures));
    std::printf("customer page show (median):                   %10.3f ms\n", showMs);
    std::printf("  of which count / page / 25 dues / advances:  %.3f / %.3f / %.3f / %.3f ms\n", countMs, pageMs,
                duesMs, reconcileMs);
    std::printf("search page (median):                          %10.3f ms\n", searchMs);
    std::printf("profile, indexed (median):                     %10.3f ms\n", profileMs);
    std::printf("baseline profile, no jobs' customer index:     %10.3f ms\n", formerMs);
    std::printf("ratio baseline / indexed:                      %10.1f\n", ratio(formerMs, profileMs));
    return 0;
}
