// The print center on a large shop: 1,000,000 sales with their lines, 2,000,000 stock
// movements, 50,000 items and 20,000 customers. Printed: the first page of the sales list
// as the page opens, and a search once typing pauses, each against raw SQL of the same rows
// in the same run, and against fetching the whole list as one query (what a list without
// paging would cost).
// Run by hand: ./bench_printcenter [sales, default 1000000] [repeats, default 15]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "pages/printing/printcenterwidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cstdio>
#include <functional>

using namespace Bench;

namespace {

bool fill(QSqlDatabase db, int branch, int sales)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && fillCustomers(db, 20000);
    ok = ok && exec(db, series(50000) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku) SELECT 'ITM-' || i, 'Item ' || i, 'SKU-' || i FROM n"));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, total, paid, branch_id, sale_date) "
        "SELECT 'D-INV-' || printf('%07d', i), 'C' || (i % 20000), 'Customer ' || (i % 20000), "
        "'017' || printf('%08d', i % 20000), 100, 100, %1, datetime('2024-01-01', '+' || (i / 1400) || ' hours') "
        "FROM n").arg(branch));
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) "
        "SELECT 'D-INV-' || printf('%07d', i), (SELECT MAX(id) FROM items), 'Item', 1, 100, 100 FROM n"));
    ok = ok && exec(db, series(2 * sales) + QStringLiteral(
        "INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note) "
        "SELECT (SELECT MAX(id) FROM items), %1, -1, 100, 'OUT', 'D-INV-' || printf('%07d', i) FROM n").arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

int rawRows(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return -1;
    int n = 0;
    while (q.next()) {
        for (int c = 0; c < q.record().count(); ++c)
            (void)q.value(c);
        ++n;
    }
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 100);
    const int repeats = repeatsArgument(argc, argv, 15);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    if (branch <= 0)
        return 1;
    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fill(dm.database(), branch, sales))
        return 1;
    std::printf("filled %d sales in %.1f s\n", sales, double(fillTimer.elapsed()) / 1000.0);

    const QString search = QStringLiteral("Customer 1234");
    const QString pattern = QStringLiteral("%Customer 1234%");

    // Baselines from the same run: the same page and count in raw SQL. Every measured
    // path runs once untimed first, so none of them pays for a cold page cache.
    const auto rawPageRun = [&] {
        rawRows(dm.database(), QStringLiteral("SELECT * FROM sales WHERE branch_id=? ORDER BY id DESC LIMIT 50"),
                {branch});
        rawRows(dm.database(), QStringLiteral("SELECT COUNT(*) FROM sales WHERE branch_id=?"), {branch});
    };
    const auto rawSearchRun = [&] {
        const QString like = QStringLiteral(" AND (sale_id LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' "
                                             "OR customer_phone LIKE ? ESCAPE '\\')");
        rawRows(dm.database(),
                QStringLiteral("SELECT * FROM sales WHERE branch_id=?") + like + QStringLiteral(" ORDER BY id DESC LIMIT 50"),
                {branch, pattern, pattern, pattern});
        rawRows(dm.database(), QStringLiteral("SELECT COUNT(*) FROM sales WHERE branch_id=?") + like,
                {branch, pattern, pattern, pattern});
    };
    // What the list cost when it fetched every row (once; it is slow).
    QElapsedTimer t;
    t.start();
    const qsizetype whole = dm.getAllSales(QString(), -1, 0, QStringLiteral("id"), false).size();
    const double wholeMs = double(t.nsecsElapsed()) / 1e6;

    // The page opening: construction loads the first page and the count.
    const auto openRun = [] { PrintCenterWidget opened; };
    PrintCenterWidget page;
    auto* edit = page.findChild<QLineEdit*>(QStringLiteral("printCenterSearch"));
    // The pause in typing has passed: the list is asked once for the whole text.
    const auto searchRun = [&] {
        edit->setText(search);
        QMetaObject::invokeMethod(&page, "refreshList");
        edit->blockSignals(true);
        edit->clear();
        edit->blockSignals(false);
    };
    for (const auto& warm : {std::function<void()>(rawPageRun), std::function<void()>(rawSearchRun),
                             std::function<void()>(openRun), std::function<void()>(searchRun)})
        warm();
    const double rawPage = timeMedian(repeats, rawPageRun);
    const double firstPage = timeMedian(repeats, openRun);
    const double rawSearch = timeMedian(repeats, rawSearchRun);
    const double searchMs = timeMedian(repeats, searchRun);

    std::printf("sales: %d (whole list fetched once: %lld rows in %.1f ms)\n", sales, static_cast<long long>(whole),
                wholeMs);
    std::printf("first page (page opens):  %8.2f ms   raw SQL page+count %8.2f ms   ratio %.2f\n", firstPage, rawPage,
                ratio(firstPage, rawPage));
    std::printf("search after the pause:   %8.2f ms   raw SQL page+count %8.2f ms   ratio %.2f\n", searchMs, rawSearch,
                ratio(searchMs, rawSearch));
    std::printf("first page vs whole list: ratio %.4f\n", ratio(firstPage, wholeMs));
    return 0;
}
