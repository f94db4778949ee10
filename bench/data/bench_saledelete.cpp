// Cost of deleting one sales invoice on a large shop: 50,000 items, 20,000 customers and a
// given number of earlier sales (default 1,000,000), each with a line, its "OUT" movement,
// a second movement, a cash posting and its payment link, so the ledger holds as many
// postings and the movements twice as many rows. Each deletion finds the invoice's
// postings, checks and removes them, gives the stock back and queues the outbox rows.
// Reported: p50 and p99 of deleteSale, against the same rows removed and written by raw
// prepared SQL in one transaction in the same run, and the ratio; beside it, what a look-up
// of the postings by a pattern over their descriptions would cost on this ledger.
// Run by hand: ./bench_saledelete [earlier sales, default 1000000] [deletions, default 300]
// BENCH_SALES_TRACE=1 prints the statements of one deletion.

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

constexpr int kItems = 50000;
constexpr int kCustomers = 20000;

QString saleId(int i)
{
    return QStringLiteral("D-INV-%1").arg(i, 7, 10, QLatin1Char('0'));
}

bool fill(QSqlDatabase db, int branch, int sales)
{
    const QString id = QStringLiteral("'D-INV-' || printf('%07d', i)");
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(kItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10 + i % 90, "
        "20 + i % 90, 1, 0, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, purchase_price, sale_price, 'app' FROM items").arg(branch));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 100000 FROM items")
                            .arg(branch));
    ok = ok && fillCustomers(db, kCustomers);
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                       "branch_id) VALUES ('Cash', 'Asset', 'AC-1', 0, 0, %1)").arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT %1, 'C' || (i % %2), 'Customer', 100, 100, %3, "
        "datetime('2020-01-01', '+' || (i / 400) || ' hours') FROM n").arg(id).arg(kCustomers).arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, unit_cost) "
        "SELECT %1, 1 + i % %2, 'Item', 1, 100, 100, 50 FROM n").arg(id).arg(kItems));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1 + i % %1, %2, -1, 100, 'OUT', %3 FROM n").arg(kItems).arg(branch).arg(id));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1 + i % %1, %2, 1, 50, 'IN', 'PUR-' || i FROM n").arg(kItems).arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, description, payment_method, reference, debit, credit, "
        "added_by, branch_id, firestore_id) SELECT (SELECT MAX(id) FROM accounts), 'Sell', "
        "'Sale payment — Customer (' || %1 || ')', 'Cash', %1, 0, 100, 'Admin', %2, 'atx_' || i FROM n")
                            .arg(id).arg(branch));
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, account_id, transaction_id) "
        "SELECT reference, reference, credit, 'Sell', description, account_id, id FROM account_transactions"));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// Prints each statement that starts while switched on, with the time since the one before
// (its predecessor's own time and whatever ran between them).
QElapsedTimer& traceClock()
{
    static QElapsedTimer clock;
    return clock;
}

int profile(unsigned type, void*, void*, void* text)
{
    if (type != SQLITE_TRACE_STMT || !text)
        return 0;
    const char* sql = static_cast<const char*>(text);
    if (sql[0] == '-' && sql[1] == '-')
        return 0;
    std::printf("%9.3f ms before  %.150s\n", double(traceClock().nsecsElapsed()) / 1e6, sql);
    traceClock().restart();
    return 0;
}

void traceStatements(const QSqlDatabase& db, bool on)
{
    const QVariant handle = db.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    traceClock().start();
    sqlite3_trace_v2(connection, on ? SQLITE_TRACE_STMT : 0, on ? &profile : nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 1000);
    const int deletions = argc > 2 ? std::max(10, atoi(argv[2])) : 300;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    QElapsedTimer timer;
    timer.start();
    if (branch <= 0 || !fill(db, branch, sales))
        return 1;
    std::printf("filled %d items, %d customers, %d sales (line, 2 movements, posting, link each) in %.1f s\n", kItems,
                kCustomers, sales, double(timer.elapsed()) / 1000.0);

    // Deletions spread over the whole range; every one must reconcile and succeed.
    std::vector<double> runs;
    int failed = 0;
    QString err;
    for (int run = 0; run < deletions; ++run) {
        const QString id = saleId(1 + int((qint64(run) * 7919 * 131) % sales));
        const bool trace = qEnvironmentVariableIsSet("BENCH_SALES_TRACE") && run == 5;
        if (trace)
            traceStatements(db, true);
        QElapsedTimer t;
        t.start();
        const bool ok = dm.deleteSale(id, &err);
        const double ms = double(t.nsecsElapsed()) / 1e6;
        if (trace) {
            traceStatements(db, false);
            std::printf("%9.3f ms after the last statement\n", double(traceClock().nsecsElapsed()) / 1e6);
        }
        if (!ok) {
            if (++failed == 1)
                std::fprintf(stderr, "deletion of %s failed: %s\n", qPrintable(id), qPrintable(err));
            continue;
        }
        runs.push_back(ms);
    }

    // The same rows by raw prepared SQL, one transaction per sale, on other sales.
    std::vector<double> raw;
    {
        QSqlQuery find(db), delTx(db), delLink(db), stock(db), mv(db), delLines(db), delSale(db), outbox(db);
        find.prepare(QStringLiteral("SELECT id FROM account_transactions WHERE branch_id=? AND reference=?"));
        delTx.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=?"));
        delLink.prepare(QStringLiteral("DELETE FROM payment_links WHERE invoice_ref=?"));
        stock.prepare(QStringLiteral("UPDATE item_branch_stock SET qty=qty+1 WHERE item_id=? AND branch_id=?"));
        mv.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                  "movement, note) VALUES (?,?,0,1,50,'IN',?)"));
        delLines.prepare(QStringLiteral("DELETE FROM sale_lines WHERE sale_id=?"));
        delSale.prepare(QStringLiteral("DELETE FROM sales WHERE sale_id=? AND branch_id=?"));
        outbox.prepare(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, "
                                      "business_id, device_id, payload, status) VALUES (?,?,?,'delete','b','d',?,"
                                      "'pending')"));
        for (int run = 0; run < deletions; ++run) {
            const int n = 1 + int((qint64(run) * 104729 + 17) % sales);
            const QString id = saleId(n);
            const int item = 1 + n % kItems;
            QElapsedTimer t;
            t.start();
            exec(db, QStringLiteral("BEGIN"));
            find.addBindValue(branch);
            find.addBindValue(id);
            find.exec();
            QList<qlonglong> ids;
            while (find.next())
                ids << find.value(0).toLongLong();
            for (qlonglong tx : ids) {
                delTx.addBindValue(tx);
                delTx.exec();
            }
            delLink.addBindValue(id);
            delLink.exec();
            stock.addBindValue(item);
            stock.addBindValue(branch);
            stock.exec();
            mv.addBindValue(item);
            mv.addBindValue(branch);
            mv.addBindValue(QStringLiteral("SALE_DELETE ") + id);
            mv.exec();
            delLines.addBindValue(id);
            delLines.exec();
            delSale.addBindValue(id);
            delSale.addBindValue(branch);
            delSale.exec();
            for (const char* type : {"account_transactions", "stock_movement", "product", "sale"}) {
                outbox.addBindValue(id + QLatin1Char('-') + QLatin1String(type));
                outbox.addBindValue(QLatin1String(type));
                outbox.addBindValue(id);
                outbox.addBindValue(QStringLiteral("{\"sale_id\":\"%1\"}").arg(id));
                outbox.exec();
            }
            exec(db, QStringLiteral("COMMIT"));
            raw.push_back(double(t.nsecsElapsed()) / 1e6);
        }
    }

    // What finding the postings by a pattern over descriptions costs on this ledger.
    const double patternMs = timeMedian(3, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM account_transactions WHERE branch_id=? AND description LIKE ?"));
        q.addBindValue(branch);
        q.addBindValue(QStringLiteral("%D-INV-0500000%"));
        q.exec();
        while (q.next()) {
        }
    });

    // The look-up the deletion makes instead: exact reference, its continuations, links.
    const double exactMs = timeMedian(51, [&] { dm.salePostings(saleId(500001 % sales + 1)); });
    // The re-application of the customer's advances that follows every deletion.
    const double advanceMs = timeMedian(51, [&] {
        QString e;
        dm.reconcileCustomerAdvances(&e, QStringLiteral("C77"));
    });

    const double p50 = percentile(runs, 0.5);
    const double p99 = percentile(runs, 0.99);
    const double rawP50 = percentile(raw, 0.5);
    std::printf("finding one sale's postings by reference and payment links: %.3f ms; by a description pattern: "
                "%.1f ms; re-applying one customer's advances after a deletion: %.3f ms\n",
                exactMs, patternMs, advanceMs);
    std::printf("deleting a sale (posting, link, stock, movement, outbox) among %d sales and postings: %zu deletions, "
                "%d failed; p50 %.3f ms, p99 %.3f ms; raw SQL of the same rows p50 %.3f ms; ratio p50 %.2f\n",
                sales, runs.size(), failed, p50, p99, rawP50, ratio(p50, rawP50));
    return failed ? 1 : 0;
}
