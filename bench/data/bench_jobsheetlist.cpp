// Cost of what the job sheet page reads on every show and every search on a large shop:
// N repair jobs (50,000 by default) of 20,000 customers in eight statuses.
//
// Times, as medians:
// - the summary cards: one grouped count per status;
// - baseline from the same run: every job of the branch read whole, as the cards were
//   counted before;
// - one page of 25 rows with its count, newest first, unfiltered and with a search text;
//   baseline: the unsearched count over the joined list;
// - the customers the job entry form reads when it opens: the walk-in customer and one
//   page of the picker; baseline: every customer read, as a full customer box would.

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/repairs/jobstatuscounts.h"
#include "support/testenvironment.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kDefaultJobs = 50000;
constexpr int kJobCustomers = 20000;
// Rows the customer picker of the forms reads at a time.
constexpr int kPickerRows = 50;

bool fillJobs(QSqlDatabase db, int jobs, int branchId)
{
    bool ok = exec(db, QStringLiteral("BEGIN")) && fillCustomers(db, kJobCustomers);
    ok = ok && exec(db, series(jobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, status, estimated_cost, advance, paid_amount, job_date, branch_id) "
        "SELECT 'JS-' || printf('%06d', i), 'C' || (i % %1), "
        "CASE i % 8 WHEN 0 THEN 'Received' WHEN 1 THEN 'Diagnosis' WHEN 2 THEN 'Waiting Approval' "
        "WHEN 3 THEN 'Waiting Parts' WHEN 4 THEN 'Repairing' WHEN 5 THEN 'Testing' WHEN 6 THEN 'Ready' "
        "ELSE 'Delivered' END, 500, 100, 0, '2024-01-01 10:00:00', %2 FROM n").arg(kJobCustomers).arg(branchId));
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int jobs = countArgument(argc, argv, kDefaultJobs, 100);
    const int repeats = 5;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branchId = dm.currentBranchId();
    if (branchId <= 0 || !fillJobs(dm.database(), jobs, branchId)) {
        std::fprintf(stderr, "fill failed\n");
        return 1;
    }
    const double cardsMs = median(timeRuns(repeats, [&](int) {
        return JobStatusCounts::summarize(JobStatusCounts::byStatus()).total == jobs;
    }));
    const double formerCardsMs = median(timeRuns(3, [&](int) {
        return dm.getAllJobs(QString(), QStringLiteral("All"), -1, 0).size() == jobs;
    }));
    // The page counts an unsearched list from the grouped count, as the cards do.
    const double pageMs = median(timeRuns(repeats, [&](int) {
        return JobStatusCounts::summarize(JobStatusCounts::byStatus()).total == jobs
            && dm.getAllJobs(QString(), QStringLiteral("All"), 25, 0).size() == 25;
    }));
    const double joinedCountMs = median(timeRuns(repeats, [&](int) {
        return dm.countJobs(QString(), QStringLiteral("All")) == jobs;
    }));
    const double rowsMs = median(timeRuns(repeats, [&](int) {
        return dm.getAllJobs(QString(), QStringLiteral("All"), 25, 0).size() == 25;
    }));
    const double searchMs = median(timeRuns(repeats, [&](int) {
        dm.countJobs(QStringLiteral("JS-0123"), QStringLiteral("All"));
        return !dm.getAllJobs(QStringLiteral("JS-0123"), QStringLiteral("All"), 25, 0).isEmpty();
    }));
    dm.ensureWalkingCustomer();
    const double formCustomersMs = median(timeRuns(repeats, [&](int) {
        return !dm.ensureWalkingCustomer().isEmpty()
            && dm.getAllCustomers(QString(), kPickerRows, 0).size() == kPickerRows;
    }));
    const double everyCustomerMs = median(timeRuns(3, [&](int) {
        return dm.getAllCustomers(QString(), -1, 0).size() > kJobCustomers;
    }));

    std::printf("%d jobs of %d customers\n", jobs, kJobCustomers);
    std::printf("summary cards (grouped count):          %10.3f ms\n", cardsMs);
    std::printf("former: every job read for the cards:  %10.3f ms\n", formerCardsMs);
    std::printf("first page of 25 with its count:        %10.3f ms\n", pageMs);
    std::printf("  of which the rows:                    %10.3f ms\n", rowsMs);
    std::printf("former: the joined list counted:        %10.3f ms\n", joinedCountMs);
    std::printf("searched page of 25 with its count:     %10.3f ms\n", searchMs);
    std::printf("job form opening, its customers:        %10.3f ms\n", formCustomersMs);
    std::printf("former: every customer read:            %10.3f ms\n", everyCustomerMs);
    std::printf("ratio form customers / every customer:  %10.5f\n", ratio(formCustomersMs, everyCustomerMs));
    std::printf("ratio cards / former:                   %10.5f\n", ratio(cardsMs, formerCardsMs));
    return 0;
}
