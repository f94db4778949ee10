#pragma once

// What the data benchmarks share: a quiet data layer in a private environment, raw SQL
// for filling a large database fast, and timing with medians and ratios.

#include "data/branches/branchaccesspolicy.h"

#include <QDate>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <vector>

namespace Bench {

// The shop's owner: every branch may be used, no branch-users look-up.
class OwnerPolicy final : public BranchAccessPolicy
{
public:
    bool isAdminLike() const override { return true; }
    int roleBranchId() const override { return 0; }
    QStringList userIdentities() const override { return {QStringLiteral("owner")}; }
};

// Opens the data layer's database (in the caller's TestEnvironment) as the owner and
// loads the branch list; prints the error and returns false when the open fails.
bool openAsOwner();

// Copies the shop file `arg` (a command-line argument) to where the data layer opens its
// database in the caller's TestEnvironment; prints why and returns false when it cannot.
bool copyShopArgument(const char* arg);

// The first command-line argument as a count, at least minimum; fallback when absent.
int countArgument(int argc, char** argv, int fallback, int minimum);

// The second command-line argument as a number of runs, at least one; fallback when absent.
int repeatsArgument(int argc, char** argv, int fallback);

// Turns off the data layer's info and warning lines so they do not mix with the results.
void quietLogging();

// A shop file opened read-only as connection `name`, with a 64 MB page cache; false, with
// the reason on the standard error, when it cannot be opened.
bool openShopFileReadOnly(const QString& path, const QString& name);

// Runs one statement; prints the error and the statement on failure.
bool exec(QSqlDatabase db, const QString& sql);

// Writes a copy of the open database to `out` (a shop file for pictures of its screens),
// through a connection of its own: the data layer's kept statements would stop a vacuum on
// its connection. Prints why when it cannot.
bool writeShopCopy(QSqlDatabase db, const QString& out);

// Adds an active branch beside the main one (not the main branch) and returns its id; prints
// the error and returns 0 when the insert fails. The caller refreshes the branch list.
int addBranch(QSqlDatabase db, const QString& uuid, const QString& name, const QString& code);

// "WITH RECURSIVE n(i) ..." counting i from `from` through from + count - 1, to put in
// front of an INSERT ... SELECT ... FROM n.
QString series(int count, int from = 1);

// Runs a prepared query and reads every row; false when it fails.
bool drainRows(QSqlQuery& q);

// Inserts customers C0 .. C<count-1>, "Customer <i>", phone "017" and eight digits.
bool fillCustomers(QSqlDatabase db, int count);

// Sales "D-INV-1" .. "D-INV-<count>" of the customers C0 .. C<customers-1> in turn, four a
// minute from 2020-01-01, each of 10 + i % 500; every seventh still owing, the rest paid.
bool fillOwingSales(QSqlDatabase db, int count, int customers, int branchId);

// Milliseconds of each of `repeats` runs (run gets the run's index); empty as soon as a
// run reports failure.
std::vector<double> timeRuns(int repeats, const std::function<bool(int)>& run);

// Median of the runs of something that cannot fail.
double timeMedian(int repeats, const std::function<void()>& run);

// 0 for no values.
double median(std::vector<double> values);

// The value below which the share p (0..1) of the values lie, nearest rank; 0 for none.
double percentile(std::vector<double> values, double p);

// Milliseconds since the timer started.
double msSince(const QElapsedTimer& t);

// The open shop's log moved into its file, SQLite's own cache let go and the file's pages
// dropped from the page cache: the next reads go to the disk.
bool dropShopFilePages();

// The calling thread's CPU time and the monotonic clock, in milliseconds.
double threadMs();
double wallMs();

// a / b, 0 when b is not above zero.
double ratio(double a, double b);

// The longest gap between the ticks of a timer of `intervalMs` on the interface thread from
// its start to stop(): the longest the window stood still meanwhile.
class StallMeter
{
public:
    explicit StallMeter(int intervalMs = 1);
    double stop();

private:
    QTimer m_ticker;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

// The branch's staff: employees E00001 .. E<count>, "Employee <i>", each assigned to the
// branch on a salary of 10000 + i; 28 days of attendance from `attendanceFrom` (every
// thirteenth row absent), ten salary components of the branch and 200 advances applied in
// `advanceMonth` ("yyyy-MM"). Inside the caller's transaction, if it holds one.
bool fillStaff(QSqlDatabase db, int branch, int count, const QDate& attendanceFrom, const QString& advanceMonth);

// A product CSV in the import's own columns of `rows` new products numbered from `from`
// ("Import <i>, grade <g>", SKU IMP-<i>), each with a category, prices, opening stock and a
// location.
bool writeProductCsv(const QString& path, int rows, int from);

} // namespace Bench
