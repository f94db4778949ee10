// Time of a second open (close, then open) of a database that holds years of postings:
// 1,000,000 account transactions over 20 accounts, 200,000 sales of 5,000 customers, and
// 100,000 serials in stock over 2,000 items beside 20,000 sale order lines (a few of them
// naming serials).
// The baseline is a bare SQLite open of the same file with one COUNT(*) over the postings.

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int kAccounts = 20;
// The baseline compares its COUNT(*) with this number, so a posting added anywhere besides the
// fill would make that run fail.
constexpr int kTransactions = 1000000;
constexpr int kSales = 200000;
constexpr int kCustomers = 5000;
constexpr int kSerials = 100000;
constexpr int kSerialItems = 2000;
constexpr int kSaleOrders = 5000;
constexpr int kSaleOrderLines = 20000;

// Only inserts rows, so the tables must already exist in the file: main opens and closes the
// database once before calling it. The inner block ends the life of db before removeDatabase,
// which Qt requires, as a connection must not be removed while a handle to it is alive.
bool fill(const QString& path)
{
    const QString name = QStringLiteral("bench_fill");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open();
        ok = ok && exec(db, QStringLiteral("BEGIN"));
        // The ids are set by hand to 1 to 20 because the postings below compute theirs as (i % 20)
        // + 1.
        for (int a = 1; ok && a <= kAccounts; ++a)
            ok = exec(db, QStringLiteral("INSERT INTO accounts (id, name, account_type) VALUES (%1, 'Account %1', 'Asset')")
                              .arg(a));
        // Three postings share a minute, and the one with i divisible by 3 is the debit. Row 3 is
        // a Payment of 3.75 on account 4, row 4 a Receipt of 6.00 on account 5, both at minute 1.
        ok = ok && exec(db, series(kTransactions) + QStringLiteral(
            "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, "
            "reference, debit, credit) "
            "SELECT (i % %1) + 1, datetime('2023-01-01', '+' || (i / 3) || ' minutes'), "
            "CASE WHEN i % 3 = 0 THEN 'Payment' ELSE 'Receipt' END, 'Posting ' || i, 'Cash', 'SAL-' || (i % %2), "
            "CASE WHEN i % 3 = 0 THEN (i % 997) * 1.25 ELSE 0 END, "
            "CASE WHEN i % 3 = 0 THEN 0 ELSE (i % 991) * 1.5 END FROM n")
                                     .arg(kAccounts).arg(kSales));
        ok = ok && fillCustomers(db, kCustomers);
        // Id, name and phone come from the same remainder, so the 40 sales of a customer agree on
        // all three.
        ok = ok && exec(db, series(kSales) + QStringLiteral(
            "INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, sale_date, subtotal, total, "
            "paid, created_by) "
            "SELECT 'D-INV-' || printf('%06d', i), 'C' || (i % %1), 'Customer ' || (i % %1), "
            "'017' || printf('%08d', i % %1), datetime('2023-01-01', '+' || (i * 2) || ' minutes'), "
            "1 + i % 1000, 1 + i % 1000, 1 + i % 1000, 'Cashier' FROM n")
                                     .arg(kCustomers));
        ok = ok && exec(db, series(kSerials) + QStringLiteral(
            "INSERT INTO item_serials (item_id, serial_no) SELECT i % %1, 'SN' || i FROM n")
                                     .arg(kSerialItems));
        ok = ok && exec(db, series(kSaleOrders) + QStringLiteral(
            "INSERT INTO sale_orders (order_id, status) SELECT 'SO-' || i, "
            "CASE WHEN i % 2 = 0 THEN 'Converted' ELSE 'Draft' END FROM n"));
        // One line in a thousand names a serial of another item, so nothing gets reserved
        // and every open does the same work.
        ok = ok && exec(db, series(kSaleOrderLines) + QStringLiteral(
            "INSERT INTO sale_order_lines (order_id, item_id, qty, serial_no) "
            "SELECT 'SO-' || (1 + i % %1), i % %2, 1, CASE WHEN i % 1000 = 1 THEN 'SN' || (i + 1) ELSE '' END "
            "FROM n")
                                     .arg(kSaleOrders).arg(kSerialItems));
        ok = ok && exec(db, QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 7, 1);
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "first open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    const QString path = dm.databasePath();
    // Closed before the fill, which writes to the same file through a connection of its own.
    dm.close();

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fill(path))
        return 1;
    std::printf("filled %d account transactions and %d sales in %.1f s\n", kTransactions, kSales,
                double(fillTimer.elapsed()) / 1000.0);

    // One open outside the measurement: it creates the performance indexes over the new
    // rows, which happens once per file.
    if (!dm.open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    dm.close();

    // From the second run on, the close ends the open of the run before. The last run leaves the
    // database open, which the recalculation timed next depends on.
    const std::vector<double> openMs = timeRuns(repeats, [&](int) {
        dm.close();
        return dm.open();
    });
    if (openMs.empty()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    const std::vector<double> balanceMs = timeRuns(repeats, [&](int) {
        dm.recalculateAccountBalances();
        return true;
    });
    // The program's own connection is closed first, so the baseline opens the file with no other
    // connection of this process on it.
    dm.close();

    const QString baseName = QStringLiteral("bench_baseline");
    const std::vector<double> baseMs = timeRuns(repeats, [&](int) {
        bool ok = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), baseName);
            db.setDatabaseName(path);
            QSqlQuery q(db);
            // A run counts only if the file opens and holds the full number of postings, so an
            // empty or wrong file cannot pass as a fast baseline.
            ok = db.open() && q.exec(QStringLiteral("SELECT COUNT(*) FROM account_transactions")) && q.next()
                 && q.value(0).toInt() == kTransactions;
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(baseName);
        return ok;
    });

    const double open = median(openMs);
    const double base = median(baseMs);
    std::printf("second open (close + open), median of %d: %.1f ms\n", repeats, open);
    std::printf("  of which account balance recalculation alone: %.1f ms\n", median(balanceMs));
    std::printf("baseline (bare open + COUNT(*)), median of %d: %.1f ms\n", repeats, base);
    std::printf("ratio open / baseline: %.1f\n", ratio(open, base));
    // The goal is judged on close and open together and is only printed: the exit code is 0
    // whether it is met or not.
    std::printf("goal under 1000 ms: %s\n", open < 1000.0 ? "met" : "NOT met");
    return 0;
}
