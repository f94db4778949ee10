/*
 * Gives the benchmarks a shop database to work on, bulk rows to fill it with and clocks to time
 * the work. A run opens the database through openAsOwner, then passes its connection to the fill
 * functions, which build rows inside SQLite from the counting table of series and report failure
 * as false. Timings flow from timeRuns into median or percentile, where a failed run shows as 0.
 * Other helpers copy shop files, empty the caches before a cold read and measure how long the
 * event loop was held up.
 */
#include "benchsupport.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/productcsv.h"
#include "data/databasemanager.h"
#include "modules/modules.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace Bench {

// The policy is static because BranchContext is handed its address and keeps it after this call,
// until a caller passes nullptr. The branches can be read only once the database is open.
bool openAsOwner()
{
    static OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);
    Modules::registerAll();
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return false;
    }
    BranchContext::instance().refreshBranches();
    return true;
}

// Has to run before the database is opened: QFile::copy refuses to overwrite, so a file already at
// the planned path makes it fail.
bool copyShopArgument(const char* arg)
{
    const QString path = DatabaseManager::instance().plannedDatabasePath();
    if (path.isEmpty() || !QFile::copy(QString::fromLocal8Bit(arg), path)) {
        std::fprintf(stderr, "could not copy %s\n", arg);
        return false;
    }
    return true;
}

// Text that is no number becomes 0 and is then raised to minimum, so "abc" with a minimum of 1
// gives 1. The fallback is returned as it is.
int countArgument(int argc, char** argv, int fallback, int minimum)
{
    return argc > 1 ? std::max(minimum, QByteArray(argv[1]).toInt()) : fallback;
}

int repeatsArgument(int argc, char** argv, int fallback)
{
    return argc > 2 ? std::max(1, atoi(argv[2])) : fallback;
}

void quietLogging()
{
    qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
}

bool exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (q.exec(sql))
        return true;
    std::fprintf(stderr, "failed: %s\n%s\n", qPrintable(q.lastError().text()), qPrintable(sql));
    return false;
}

bool writeShopCopy(QSqlDatabase db, const QString& out)
{
    const QString name = QStringLiteral("bench_shop_copy");
    bool written = false;
    {
        QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, name);
        if (copy.open()) {
            QSqlQuery q(copy);
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(out);
            written = q.exec();
            if (!written)
                std::fprintf(stderr, "could not write %s: %s\n", qPrintable(out), qPrintable(q.lastError().text()));
        }
        copy.close();
    }
    // copy and its query have to be gone before this call, hence the block above; Qt would
    // otherwise warn that the connection is still in use.
    QSqlDatabase::removeDatabase(name);
    return written;
}

int addBranch(QSqlDatabase db, const QString& uuid, const QString& name, const QString& code)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                             "VALUES ('default', ?, ?, ?, 'Active', 0)"));
    q.addBindValue(uuid);
    q.addBindValue(name);
    q.addBindValue(code);
    if (q.exec())
        return q.lastInsertId().toInt();
    std::fprintf(stderr, "branch %s not added: %s\n", qPrintable(code), qPrintable(q.lastError().text()));
    return 0;
}

// Both ends are included: series(3, 0) counts 0, 1, 2. The first row is selected without a test,
// so a count of 0 still yields one row.
QString series(int count, int from)
{
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT %1 UNION ALL SELECT i + 1 FROM n WHERE i < %2) ")
        .arg(from)
        .arg(from + count - 1);
}

// Fetches each row so that a timing covers the whole read and not just its start; the query has to
// be prepared.
bool drainRows(QSqlQuery& q)
{
    if (!q.exec())
        return false;
    while (q.next()) {
    }
    return true;
}

bool fillCustomers(QSqlDatabase db, int count)
{
    return exec(db, series(count, 0) + QStringLiteral("INSERT INTO customers (customer_id, name, phone) "
                                                      "SELECT 'C' || i, 'Customer ' || i, '017' || "
                                                      "printf('%08d', i) FROM n"));
}

// Every seventh sale is left unpaid: sale 7 has total 17 and paid 0, sale 8 has 18 and 18.
// Customer ids start at C0, as fillCustomers makes them, so both need the same count.
bool fillOwingSales(QSqlDatabase db, int count, int customers, int branchId)
{
    return exec(db, series(count) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, sale_date, total, paid, branch_id) "
        "SELECT 'D-INV-' || i, 'C' || (i % %1), datetime('2020-01-01', '+' || (i / 4) || ' minutes'), "
        "10 + (i % 500), CASE WHEN i % 7 = 0 THEN 0 ELSE 10 + (i % 500) END, %2 FROM n")
                        .arg(customers)
                        .arg(branchId));
}

std::vector<double> timeRuns(int repeats, const std::function<bool(int)>& run)
{
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer t;
        t.start();
        if (!run(i))
            return {};
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return ms;
}

double timeMedian(int repeats, const std::function<void()>& run)
{
    return median(timeRuns(repeats, [&](int) {
        run();
        return true;
    }));
}

// Sorts its own copy, so the caller's order is kept. With an even count the upper of the two
// middle values is returned: 1, 2, 3, 4 gives 3.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Rounds to the nearest position: ten values and p = 0.95 give 0.95 x 9 + 0.5 = 9.05, so index 9,
// the largest.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

double msSince(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// The connection stays registered under name, by which the caller fetches it. The negative cache
// size is in KiB, here 64 MiB.
bool openShopFileReadOnly(const QString& path, const QString& name)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        std::fprintf(stderr, "could not open %s\n", qPrintable(path));
        return false;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    return true;
}

// Aims to make the next reads come from the disk. The checkpoint first moves the log into the main
// file, and shrink_memory frees memory held by SQLite's own page cache.
bool dropShopFilePages()
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
        return false;
    q.exec(QStringLiteral("PRAGMA shrink_memory"));
    q.finish();
    const QByteArray path = DatabaseManager::instance().databasePath().toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY);
    if (fd < 0)
        return false;
    ::fdatasync(fd);
    // The kernel does not drop pages still to be written, which is why the file is synced first.
    // Length 0 means up to the end of the file.
    const bool ok = ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return ok;
}

// Counts CPU time of the calling thread alone, so waiting for the disk is left out; wallMs
// includes it.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double wallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double ratio(double a, double b)
{
    return b > 0 ? a / b : 0.0;
}

// Needs a running event loop in this thread. While the loop is blocked no tick arrives, so the gap
// to the next one shows the stall; an idle loop reads about intervalMs.
StallMeter::StallMeter(int intervalMs)
{
    m_ticker.setInterval(intervalMs);
    m_ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_ticker, &QTimer::timeout, &m_ticker, [this] {
        m_longest = std::max(m_longest, msSince(m_sinceTick));
        m_sinceTick.restart();
    });
    m_ticker.start();
    m_sinceTick.start();
}

// Counts the gap still open, as a stall that lasts until now has had no tick to record it.
double StallMeter::stop()
{
    m_ticker.stop();
    return std::max(m_longest, msSince(m_sinceTick));
}

// The advances go to employees 4, 8 and so on up to 800, so count has to be at least 800 for each
// to have its employee.
bool fillStaff(QSqlDatabase db, int branch, int count, const QDate& attendanceFrom, const QString& advanceMonth)
{
    const QString b = QString::number(branch);
    bool ok = true;
    ok = ok && exec(db, series(count) + QStringLiteral(
        "INSERT INTO hr_employees (employee_id, name, phone, firestore_id) "
        "SELECT printf('E%05d', i), 'Employee ' || i, printf('017%08d', i), printf('E%05d', i) FROM n"));
    ok = ok && exec(db, series(count) + QStringLiteral(
        "INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, designation, "
        "joining_date, salary, status) SELECT 'as-' || i, printf('E%05d', i), %1, 'Sales', "
        "CASE WHEN i % 3 = 0 THEN 'Cashier' ELSE 'Clerk' END, '2020-01-01', 10000 + i, 'Active' FROM n").arg(b));
    // Writes 28 days, all employees of a day together: with count 100, row 101 is employee 1 on
    // the second day. %05 looks like place marker 5 to QString::arg and survives because just
    // three arguments are given.
    ok = ok && exec(db, series(count * 28) + QStringLiteral(
        "INSERT INTO hr_attendance (employee_id, employee_name, attendance_date, status, branch_id, firestore_id) "
        "SELECT printf('E%05d', 1 + (i - 1) % %1), 'Employee', date('%3', '+' || ((i - 1) / %1) || ' days'), "
        "CASE WHEN i % 13 = 0 THEN 'Absent' ELSE 'Present' END, %2, 'att_' || i FROM n").arg(count).arg(b, attendanceFrom.toString(Qt::ISODate)));
    ok = ok && exec(db, series(10) + QStringLiteral(
        "INSERT INTO hr_salary_components (name, component_type, calculation_type, value, scope_type, designation, "
        "is_active, branch_id, firestore_id) SELECT 'Component ' || i, CASE WHEN i % 4 = 0 THEN 'Deduction' "
        "WHEN i = 5 THEN 'Absent Deduction' ELSE 'Allowance' END, CASE WHEN i % 2 = 0 THEN 'Percent' ELSE 'Fixed' END, "
        "5 + i, CASE WHEN i % 3 = 0 THEN 'Designation' ELSE 'All' END, 'Cashier', 1, %1, 'cmp_' || i FROM n").arg(b));
    ok = ok && exec(db, series(200) + QStringLiteral(
        "INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, remaining_amount, "
        "installment_amount, recovered_amount, branch_id, firestore_id) SELECT printf('E%05d', i * 4), 3000, "
        "'%2', 'Pending', 3000, 1000, 0, %1, 'adv_' || i FROM n").arg(b, advanceMonth));
    return ok;
}

// The rows have to follow the column order of templateColumns. The name holds a comma, so it is
// quoted.
bool writeProductCsv(const QString& path, int rows, int from)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(ProductCsv::templateColumns().join(QLatin1Char(',')).toUtf8() + "\r\n");
    QByteArray chunk;
    for (int i = from; i < from + rows; ++i) {
        // Each .arg() fills the lowest marker left, so the calls follow the numbers: row 100 gets
        // 20.25, 30.50 and 25 for markers 3 to 5.
        chunk += QStringLiteral("\"Import %1, grade %2\",IMP-%1,M%2,Product,Cables,,,%3.25,%4.50,%5,%6,2,Shelf %2,"
                                "Yes,No,,,Imported\r\n")
                     .arg(i)
                     .arg(i % 17)
                     .arg(10 + i % 90)
                     .arg(20 + i % 90)
                     .arg(15 + i % 90)
                     .arg(1 + i % 7)
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    return f.write(chunk) == chunk.size() && f.flush();
}

} // namespace Bench
