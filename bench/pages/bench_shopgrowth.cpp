// Everyday costs as a shop grows: each operation is timed on a small shop (10,000 sales,
// 1,000 items, 1,000 customers) and on a large one (1,000,000 sales, 50,000 items, 20,000
// customers), both built in this run, and printed side by side with their ratio. The files
// are as the program leaves them: filled through SQL with the program's own schema, its
// triggers and indexes, and no ANALYZE of their own.
//
// Each sale has a line, its stock movement, a cash posting with its payment link and a
// batch draw; every seventh is unpaid. Measured (median of the repeats unless "first"):
// - a purchase edit re-pointing the sales' draws of its batch (about 20 draws);
// - the first sale count and product page of the point of sale on the filled file;
// - a customer's due (a customer with 10 to 50 sales) and deleting one sale;
// - the first sale after a start, after deleting an earlier sale and after deleting the
//   newest one (which takes its number back);
// - the sales list count, its refresh (count and first page), the sales search of a short
//   and a long text, the sales page's and the print center's list refresh, and the global
//   search page on sales.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_shopgrowth [large sales, default 1000000]
// [repeats, default 7]. BENCH_GROWTH_PLANS=1 prints, per operation on the large shop, the
// statements that took longest with their query plans.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "pages/printing/printcenterwidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/search/searchwidget.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QLineEdit>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QTableWidget>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Bench;

namespace {

struct Shop
{
    const char* name;
    int sales;
    int items;
    int customers;
};

constexpr int kDrawsPerBatch = 20;

QString saleId(int i)
{
    return QStringLiteral("D-INV-%1").arg(i, 5, 10, QLatin1Char('0'));
}

bool fill(QSqlDatabase db, int branch, const Shop& shop)
{
    const QString id = QStringLiteral("'D-INV-' || printf('%05d', i)");
    const int batches = std::max(1, shop.sales / kDrawsPerBatch);
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(shop.items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10 + i % 90, "
        "20 + i % 90, 1, 0, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
        "SELECT id, %1, purchase_price, sale_price, 'app' FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral(
        "INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, 1000000 FROM items").arg(b));
    ok = ok && fillCustomers(db, shop.customers);
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                       "branch_id) VALUES ('Cash', 'Asset', 'AC-1', 0, 0, %1)").arg(b));
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, total, paid, branch_id, sale_date) "
        "SELECT %1, 'C' || (i % %2), 'Customer ' || (i % %2), '017' || printf('%08d', (i % %2) * 7919 % 100000000), "
        "100, CASE WHEN i % 7 = 0 THEN 0 ELSE 100 END, %3, datetime('2020-01-01', '+' || (i / 400) || ' hours') "
        "FROM n").arg(id).arg(shop.customers).arg(b));
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, unit_cost) "
        "SELECT %1, 1, 'Item 1', 1, 100, 100, 50 FROM n").arg(id));
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT 1, %1, -1, 50, 'OUT', %2 FROM n").arg(b, id));
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, type, description, payment_method, reference, debit, credit, "
        "added_by, branch_id, firestore_id) SELECT (SELECT MAX(id) FROM accounts), 'Sell', "
        "'Sale payment — Customer (' || %1 || ')', 'Cash', %1, 0, 100, 'Admin', %2, 'atx_' || i FROM n "
        "WHERE i % 7 <> 0").arg(id, b));
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO payment_links (pay_ref, invoice_ref, amount, pay_type, description, account_id, transaction_id) "
        "SELECT reference, reference, credit, 'Sell', description, account_id, id FROM account_transactions"));
    // Item 1 is sold from batches, each bought on its own purchase and drawn by 20 sales.
    ok = ok && exec(db, series(batches) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, total, paid, branch_id) "
        "SELECT 'P-' || i, 'Supplier', 100, 100, %1 FROM n").arg(b));
    ok = ok && exec(db, series(batches) + QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, line_total, batch_no, "
        "expiry_date) SELECT 'P-' || i, 1, 'Item 1', 100, 50, 5000, 'B' || i, '2030-01-01' FROM n"));
    ok = ok && exec(db, series(batches) + QStringLiteral(
        "INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, qty_remaining, source_type, "
        "source_ref) SELECT 1, %1, 'B' || i, '2030-01-01', 100, %2, 'purchase', 'P-' || i FROM n")
                            .arg(b).arg(100 - kDrawsPerBatch));
    ok = ok && exec(db, series(shop.sales) + QStringLiteral(
        "INSERT INTO item_batch_sales (sale_id, item_id, batch_id, qty, branch_id) "
        "SELECT %1, 1, (SELECT MIN(id) FROM item_batches) + (i - 1) / %2, 1, %3 FROM n WHERE (i - 1) / %2 < %4")
                            .arg(id).arg(kDrawsPerBatch).arg(b).arg(batches));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

// Time per statement text of one operation, with the plans of the slowest, for
// BENCH_GROWTH_PLANS.
class StatementProfile
{
public:
    explicit StatementProfile(QSqlDatabase db)
        : m_db(db)
    {
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") == 0)
            m_connection = *static_cast<sqlite3* const*>(handle.constData());
        if (m_connection)
            sqlite3_trace_v2(m_connection, SQLITE_TRACE_PROFILE, &StatementProfile::onProfile, this);
    }
    ~StatementProfile()
    {
        if (m_connection)
            sqlite3_trace_v2(m_connection, 0, nullptr, nullptr);
    }

    void print(const char* label)
    {
        if (m_connection)
            sqlite3_trace_v2(m_connection, 0, nullptr, nullptr);
        QList<QPair<qint64, QString>> rows;
        for (auto it = m_times.cbegin(); it != m_times.cend(); ++it)
            rows.append({it.value(), it.key()});
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::printf("  -- %s: the slowest statements\n", label);
        for (int i = 0; i < std::min<int>(4, int(rows.size())); ++i) {
            std::printf("  %9.3f ms  %s\n", double(rows[i].first) / 1e6, qPrintable(rows[i].second.simplified().left(160)));
            for (const QString& step :
                 StatementCounter::plan(m_db, rows[i].second).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                std::printf("               plan: %s\n", qPrintable(step));
        }
    }

private:
    static int onProfile(unsigned type, void* context, void* statement, void* elapsed)
    {
        if (type != SQLITE_TRACE_PROFILE || !context)
            return 0;
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementProfile*>(context)->m_times[QString::fromUtf8(sql ? sql : "?")] +=
            *static_cast<qint64*>(elapsed);
        return 0;
    }

    QSqlDatabase m_db;
    sqlite3* m_connection = nullptr;
    QHash<QString, qint64> m_times;
};

QVariantMap plainLine(int item)
{
    return {{QStringLiteral("item_id"), item}, {QStringLiteral("item_name"), QStringLiteral("Item %1").arg(item)},
            {QStringLiteral("qty"), 1}, {QStringLiteral("unit_price"), 50}, {QStringLiteral("line_total"), 50}};
}

struct Figure
{
    QByteArray label;
    double ms = -1;
};

class Run
{
public:
    Run(const Shop& shop, int repeats)
        : m_shop(shop)
        , m_repeats(repeats)
    {
    }

    // False when the shop cannot be built or an operation fails.
    bool measure()
    {
        // The pages ask the role manager what the user may see: the shop's owner. The data
        // layer's branch access stays the benchmarks' owner policy.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);
        if (!openAsOwner())
            return false;
        DatabaseManager& dm = DatabaseManager::instance();
        const int branch = dm.currentBranchId();
        QElapsedTimer t;
        t.start();
        if (branch <= 0 || !fill(dm.database(), branch, m_shop))
            return false;
        std::printf("%s shop: %d sales, %d items, %d customers filled in %.1f s\n", m_shop.name, m_shop.sales,
                    m_shop.items, m_shop.customers, double(t.elapsed()) / 1000.0);
        if (m_plans) {
            QSqlQuery stats(dm.database());
            stats.exec(QStringLiteral("SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, idx"));
            while (stats.next())
                std::printf("  statistics: %s %s %s\n", qPrintable(stats.value(0).toString()),
                            qPrintable(stats.value(1).toString()), qPrintable(stats.value(2).toString()));
        }
        std::fflush(stdout);

        QSqlQuery acc(dm.database());
        acc.exec(QStringLiteral("SELECT MAX(id) FROM accounts"));
        m_account = acc.next() ? acc.value(0).toInt() : 0;
        acc.finish();

        // The point of sale's first reads on the file as filled.
        once("point of sale: first sale count", [&] { return dm.posSaleCount() == m_shop.sales; });
        once("point of sale: first product page", [&] { return dm.posItemsPage(0, QString(), 24, 0).size() == 24; });

        // A purchase edit re-points the draws of its batch to the batch it makes again.
        const QList<QVariantMap> purchaseLines{{{QStringLiteral("item_id"), 1}, {QStringLiteral("qty"), 100},
                                                {QStringLiteral("batch_no"), QStringLiteral("B7")},
                                                {QStringLiteral("expiry_date"), QStringLiteral("2030-01-01")}}};
        timed("purchase edit: batch draws re-pointed", [&] {
            dm.rebuildPurchaseBatches(QStringLiteral("P-7"), purchaseLines);
            return true;
        });

        // A customer with a due: the sales form's pick, invoice printing, the payments dialog.
        timed("customer due (one customer)", [&] { return dm.getCustomerDue(QStringLiteral("C7")) > 0; });

        // The sales list and its search.
        timed("sales list: count", [&] { return dm.countSales(QString()) >= m_shop.sales; });
        // After a sale the kept count is void: the next count reads the sales again.
        timedAfter("sales list: count after a sale", [&] { return !sell().isEmpty(); },
                   [&] { return dm.countSales(QString()) > m_shop.sales; });
        timed("sales list: count and first page", [&] {
            return dm.countSales(QString()) > 0
                && dm.getAllSales(QString(), 25, 0, QStringLiteral("id"), false).size() == 25;
        });
        for (const char* text : {"12", "C", "Customer 123", "zq"}) {
            const QString term = QString::fromLatin1(text);
            timedNamed(QStringLiteral("sales search \"%1\": count and page").arg(term), [&, term] {
                dm.countSales(term);
                dm.getAllSales(term, 25, 0, QStringLiteral("id"), false);
                return true;
            });
        }

        {
            SalesWidget sales;
            timed("sales page: list refresh", [&] { return QMetaObject::invokeMethod(&sales, "refreshList"); });
            PrintCenterWidget printCenter;
            timed("print center: list refresh",
                  [&] { return QMetaObject::invokeMethod(&printCenter, "refreshList"); });
            SearchWidget search;
            auto* edit = search.findChild<QLineEdit*>(QStringLiteral("searchEdit"));
            auto* filter = search.findChild<QComboBox*>(QStringLiteral("filterType"));
            if (!edit || !filter)
                return false;
            filter->setCurrentText(QStringLiteral("Sales"));
            for (const char* text : {"12", "zq", "Customer 123", "zzz"}) {
                const QString term = QString::fromLatin1(text);
                timedNamed(QStringLiteral("global search on sales \"%1\"").arg(term), [&, term] {
                    edit->blockSignals(true);
                    edit->setText(term);
                    edit->blockSignals(false);
                    QMetaObject::invokeMethod(&search, "onSearch");
                    return true;
                });
            }
        }

        // Deleting sales spread over the file.
        int next = 3;
        timed("delete one sale", [&] {
            QString err;
            next += m_shop.sales / (m_repeats + 3);
            const bool ok = dm.deleteSale(saleId(next), &err);
            if (!ok)
                std::fprintf(stderr, "deleting %s failed: %s\n", qPrintable(saleId(next)), qPrintable(err));
            return ok;
        });

        // Numbering: the first sale after a start, after deleting an earlier sale, and after
        // deleting the newest (which takes its number back); the start or the deletion
        // before each sale is not timed.
        QString last;
        const auto sale = [&] { return !(last = sell()).isEmpty(); };
        timedAfter("first sale after a start", [&] {
            // As a new run of the program: everything the last one kept in memory is gone.
            dm.close();
            TestHooks::resetAll();
            RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);
            return openAsOwner();
        }, sale);
        timed("a sale (after the first)", sale);
        int earlier = m_shop.sales / 2 + 7;
        timedAfter("first sale after deleting an earlier sale", [&] {
            QString err;
            earlier += 11;
            return dm.deleteSale(saleId(earlier), &err);
        }, sale);
        QString deleted;
        timedAfter("first sale after deleting the newest", [&] {
            QString err;
            deleted = last;
            return dm.deleteSale(deleted, &err);
        }, [&] { return sale() && last == deleted; });
        return m_failed.isEmpty();
    }

    std::vector<Figure> figures;

private:

    QString sell()
    {
        QString err;
        const QVariantMap header{{QStringLiteral("customer_id"), QStringLiteral("C3")},
                                 {QStringLiteral("customer_name"), QStringLiteral("Customer 3")},
                                 {QStringLiteral("sale_date"), QStringLiteral("2026-03-10 10:00:00")},
                                 {QStringLiteral("subtotal"), 50}, {QStringLiteral("total"), 50},
                                 {QStringLiteral("paid"), 50}, {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                                 {QStringLiteral("_cash_to_post"), 50}, {QStringLiteral("_cash_account_id"), m_account}};
        const QString id = DatabaseManager::instance().createSale(header, {plainLine(2 + (m_sold++ % 50))}, &err);
        if (id.isEmpty())
            std::fprintf(stderr, "sale failed: %s\n", qPrintable(err));
        return id;
    }

    void record(const QString& label, double ms, bool ok)
    {
        figures.push_back({label.toUtf8(), ok ? ms : -1});
        if (!ok)
            m_failed << label;
    }

    void once(const char* label, const std::function<bool()>& run)
    {
        std::unique_ptr<StatementProfile> profile;
        if (m_plans)
            profile = std::make_unique<StatementProfile>(DatabaseManager::instance().database());
        QElapsedTimer t;
        t.start();
        const bool ok = run();
        const double ms = msSince(t);
        if (profile)
            profile->print(label);
        record(QString::fromUtf8(label), ms, ok);
    }

    void timed(const char* label, const std::function<bool()>& run) { timedNamed(QString::fromUtf8(label), run); }

    // Each timed run follows an untimed `prepare`.
    void timedAfter(const char* label, const std::function<bool()>& prepare, const std::function<bool()>& run)
    {
        bool ok = prepare() && run();
        std::vector<double> ms;
        for (int i = 0; ok && i < m_repeats; ++i) {
            ok = prepare();
            // The first timed run's statements (a start opens the file again: its profile
            // ends with the run).
            std::unique_ptr<StatementProfile> profile;
            if (m_plans && i == 0)
                profile = std::make_unique<StatementProfile>(DatabaseManager::instance().database());
            QElapsedTimer t;
            t.start();
            ok = ok && run();
            ms.push_back(msSince(t));
            if (profile)
                profile->print(label);
        }
        record(QString::fromUtf8(label), median(ms), ok);
    }

    void timedNamed(const QString& label, const std::function<bool()>& run)
    {
        // One untimed run first, so that no figure pays for a cold page cache.
        bool ok = run();
        std::unique_ptr<StatementProfile> profile;
        if (m_plans)
            profile = std::make_unique<StatementProfile>(DatabaseManager::instance().database());
        const std::vector<double> ms = timeRuns(m_repeats, [&](int) { return run(); });
        if (profile)
            profile->print(qPrintable(label));
        ok = ok && !ms.empty();
        record(label, median(ms), ok);
    }

    Shop m_shop;
    int m_repeats;
    int m_account = 0;
    int m_sold = 0;
    bool m_plans = false;
    QStringList m_failed;

public:
    void showPlans(bool on) { m_plans = on; }
    QStringList failed() const { return m_failed; }
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    quietLogging();
    const int largeSales = countArgument(argc, argv, 1000000, 20000);
    const int repeats = argc > 2 ? std::max(3, atoi(argv[2])) : 7;
    const Shop shops[] = {{"small", 10000, 1000, 1000}, {"large", largeSales, 50000, 20000}};

    std::vector<std::vector<Figure>> results;
    for (const Shop& shop : shops) {
        auto env = std::make_unique<TestEnvironment>();
        Run run(shop, repeats);
        run.showPlans(qEnvironmentVariableIsSet("BENCH_GROWTH_PLANS") && &shop == &shops[1]);
        const bool ok = run.measure();
        if (!ok)
            std::fprintf(stderr, "%s shop: failed: %s\n", shop.name, qPrintable(run.failed().join(QStringLiteral(", "))));
        results.push_back(run.figures);
        DatabaseManager::instance().close();
    }

    std::printf("\n%-52s %12s %12s %8s\n", "operation (ms)", "small", "large", "ratio");
    const std::vector<Figure>& small = results[0];
    const std::vector<Figure>& large = results[1];
    for (size_t i = 0; i < std::min(small.size(), large.size()); ++i)
        std::printf("%-52s %12.3f %12.3f %8.2f\n", small[i].label.constData(), small[i].ms, large[i].ms,
                    ratio(large[i].ms, small[i].ms));
    return 0;
}
