// Cost of the customer list, its count and a technician's figures on a large repair shop:
// 20,000 customers, each with a 12 KB photo and an opening balance row, and 50,000 repair
// jobs over 500 technicians.
//
// Times, as medians:
// - a page of 25 customers with their opening sums, a page searched with two letters (the
//   customers are walked) and with a name (the search index answers), the count of a search,
//   and every customer at once (the full list the sync passes read);
// - baseline from the same run: the one grouped query over every branch balance row that
//   gave the opening sums of every customer on each call;
// - the two-letter page again once the photos are gone, to show what the photo bytes cost;
// - a technician's figures, against the four queries without an index that gave them before.

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kCustomers = 20000;
constexpr int kJobs = 50000;
constexpr int kTechnicians = 500;

bool fill(QSqlDatabase db, int branchId)
{
    const QString b = QString::number(branchId);
    bool ok = exec(db, QStringLiteral("BEGIN")) && fillCustomers(db, kCustomers);
    ok = ok && exec(db, QStringLiteral("UPDATE customers SET photo=randomblob(12288)"));
    ok = ok && exec(db, series(kCustomers, 0) + QStringLiteral(
        "INSERT INTO customer_branch_balances (customer_id, branch_id, opening_balance, opening_balance_paid) "
        "SELECT 'C' || i, %1, 100, i % 50 FROM n").arg(b));
    ok = ok && exec(db, series(kJobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, technician_id, status, estimated_cost, branch_id) "
        "SELECT 'JS-' || i, 'C' || (i % %1), 'EMP-' || (i % %2), CASE WHEN i % 3 = 0 THEN 'Delivered' "
        "ELSE 'Ready' END, 100 + (i % 400), %3 FROM n").arg(kCustomers).arg(kTechnicians).arg(b));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 20, 3);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branchId <= 0 || !fill(db, branchId)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    // The search index fills itself from the rows already there when it is made at open;
    // these rows came after, through its triggers.
    const auto page = [&](const QString& search, int limit) {
        return [&dm, search, limit](int) {
            dm.getAllCustomers(search, limit, 0);
            return true;
        };
    };
    const double pageMs = median(timeRuns(repeats, page(QString(), 25)));
    const double twoLettersMs = median(timeRuns(repeats, page(QStringLiteral("zq"), 25)));
    const double nameMs = median(timeRuns(repeats, page(QStringLiteral("Customer 1999"), 25)));
    const double countMs = median(timeRuns(repeats, [&](int) { return dm.countCustomers(QStringLiteral("zq")) >= 0; }));
    const double everyMs = median(timeRuns(3, page(QString(), -1)));
    QSqlQuery formerSums(db);
    formerSums.prepare(QStringLiteral("SELECT ob.customer_id, SUM(ob.opening_balance), SUM(ob.opening_balance_paid), "
                                      "SUM(ob.advance_applied), MAX(ob.opening_balance_date) FROM customer_branch_balances ob "
                                      "WHERE 1=1") + dm.branchFilterSql(QStringLiteral("ob")) + QStringLiteral(" GROUP BY ob.customer_id"));
    const double formerSumsMs = median(timeRuns(repeats, [&](int) { return drainRows(formerSums); }));

    const QString someone = QStringLiteral("EMP-7");
    const double statsMs = median(timeRuns(repeats, [&](int) { return dm.getTechnicianStats(someone).value("assigned").toInt() > 0; }));
    QSqlQuery former(db);
    const double formerStatsMs = median(timeRuns(repeats, [&](int) {
        for (const char* sql : {"SELECT COUNT(*) FROM jobsheets NOT INDEXED WHERE technician_id=?",
                                "SELECT COUNT(*) FROM jobsheets NOT INDEXED WHERE technician_id=? AND status='Delivered'",
                                "SELECT COUNT(*) FROM jobsheets NOT INDEXED WHERE technician_id=? AND status<>'Delivered'",
                                "SELECT COALESCE(SUM(estimated_cost),0) FROM jobsheets NOT INDEXED WHERE technician_id=? "
                                "AND status='Delivered'"}) {
            former.prepare(QLatin1String(sql));
            former.addBindValue(someone);
            if (!drainRows(former))
                return false;
        }
        return true;
    }));

    if (!exec(db, QStringLiteral("UPDATE customers SET photo=NULL")))
        return 1;
    const double twoLettersNoPhotoMs = median(timeRuns(repeats, page(QStringLiteral("zq"), 25)));

    std::printf("%d customers with 12 KB photos, %d jobs over %d technicians\n", kCustomers, kJobs, kTechnicians);
    std::printf("page of 25 with opening sums:           %9.3f ms\n", pageMs);
    std::printf("two letters matching none (walks all):  %9.3f ms (%.3f ms without photos)\n", twoLettersMs,
                twoLettersNoPhotoMs);
    std::printf("page searched with a name:              %9.3f ms\n", nameMs);
    std::printf("count of that search:                   %9.3f ms\n", countMs);
    std::printf("every customer at once (limit -1):      %9.3f ms\n", everyMs);
    std::printf("former: opening sums of every customer: %9.3f ms\n", formerSumsMs);
    std::printf("technician figures:                     %9.3f ms\n", statsMs);
    std::printf("former: four unindexed queries:         %9.3f ms\n", formerStatsMs);
    std::printf("ratio page / former sums:               %9.3f\n", ratio(pageMs, formerSumsMs));
    std::printf("ratio figures / former:                 %9.3f\n", ratio(statsMs, formerStatsMs));
    return 0;
}
