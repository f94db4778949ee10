// The point-of-sale page on a catalogue of 50,000 active items (2,000 serial-tracked with
// 20,000 serials in stock) and 1,000,000 sales: the page's first load (categories, first
// cards, customers, sale number), one keystroke in the search box (the grid filtered and
// rebuilt), and the look-ups of Enter (item code, serial). Baselines from the same run:
// loading every item (getAllItems without a limit) and counting every sale.
// Run: QT_QPA_PLATFORM=offscreen ./bench_posgrid [items]

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/pos/poswidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLineEdit>

#include <cstdio>

using namespace Bench;

// Fills the shop, reads the baselines, then times the page and finally its queries alone, all on
// one database, so the ratios at the end compare figures from the same run. A missing branch, a
// failed fill or a missing search box returns 1 before any timing is printed.
int main(int argc, char** argv)
{
    // QApplication chooses its platform plugin while it is constructed, so this has to come first.
    // A value already set is kept, which lets the page be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 100);
    const int sales = 1000000;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    if (branch <= 0)
        return 1;
    QSqlDatabase db = dm.database();
    QElapsedTimer fill;
    fill.start();
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(20) + QStringLiteral(" INSERT INTO categories (name) SELECT 'Category ' || i FROM n"));
    // Every 25th item is serial-tracked, which gives 2,000 of 50,000. The grade runs from 0 to 16,
    // so "grade 7" belongs to about one item in 17 and gives the search below a common match.
    // Wholesale stays 2 below the sale price.
    ok = ok
      && exec(db, series(items)
                      + QStringLiteral(" INSERT INTO items (item_code, name, sku, barcode, category_id, sale_price, "
                                       "wholesale_price, is_active, track_serial, item_type) SELECT 'IC-' || i, "
                                       "'Item ' || i || ' grade ' || (i % 17), 'SKU-' || i, '89' || (1000000 + i), "
                                       "(SELECT MIN(id) FROM categories) + (i % 20), 10 + i % 90, "
                                       "8 + i % 90, 1, CASE WHEN i % 25 = 0 THEN 1 ELSE 0 END, 'Product' FROM n"));
    ok = ok
      && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price, wholesale_price) SELECT "
                                 "id, %1, sale_price, wholesale_price FROM items")
                      .arg(branch));
    // Stock runs from 0 to 12, so about one item in 13 has none: id 26 gets 0, id 27 gets 1.
    ok = ok
      && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
                                 "id % 13 FROM items")
                      .arg(branch));
    // Joining the tracked items with ten numbers gives each of them ten serials, such as SN-25-1
    // for item 25; 2,000 items make 20,000 serials.
    ok = ok
      && exec(db, series(10) + QStringLiteral(" INSERT INTO item_serials (item_id, serial_no, status, branch_id) "
                                              "SELECT it.id, 'SN-' || it.id || '-' || n.i, 'In Stock', %1 FROM items it, "
                                              "n WHERE it.track_serial=1")
                                   .arg(branch));
    // Only an id and a branch are stored, because these sales serve to be counted and not to be
    // read in detail.
    ok = ok
      && exec(db, series(sales) + QStringLiteral(" INSERT INTO sales (sale_id, branch_id) SELECT 'S-' || i, %1 FROM n")
                                      .arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && fillCustomers(db, 20000);
    if (!ok)
        return 1;
    std::printf("filled %d items, %d sales, 20000 customers in %.1f s\n", items, sales,
                double(fill.elapsed()) / 1000.0);

    // Baselines: what the page used to read.
    const double allItemsMs = timeMedian(3, [&] {
        dm.getAllItems(QString(), 0, 0, false, QString(), 0, 1, -1, 0, false);
    });
    const double countMs = timeMedian(3, [&] { dm.countSales(QString()); });

    PosWidget page;
    page.resize(1600, 900);
    QElapsedTimer t;
    t.start();
    page.show(); // the first show loads the page
    // The time is taken before events are processed, so it covers what show() does itself. The
    // cards are likewise counted before the event loop can add more.
    const double firstLoadMs = double(t.nsecsElapsed()) / 1e6;
    auto* grid = page.findChild<QGridLayout*>();
    const int firstCards = grid ? grid->count() : 0;
    app.processEvents();

    // A refresh with nothing changed skips its counts and customers; each timed one here
    // follows a change (untimed), so it reads them.
    std::vector<double> refreshes;
    for (int i = 0; i < 5; ++i) {
        // The filled items are already active, so this write changes no value; it only makes the
        // next refresh see a change.
        exec(db, QStringLiteral("UPDATE items SET is_active=1 WHERE id=1"));
        QElapsedTimer r;
        r.start();
        page.refreshData();
        // Unlike the first show, a refresh is timed together with the events it leaves behind.
        app.processEvents();
        refreshes.push_back(msSince(r));
    }
    const double refreshMs = percentile(refreshes, 0.5);

    QLineEdit* search = page.findChild<QLineEdit*>(QStringLiteral("posSearch"));
    if (!search)
        return 1;
    // Keystrokes building up three searches: a common word, a rare code, nothing found.
    const QStringList words = {QStringLiteral("grade 7"), QStringLiteral("SKU-4999"), QStringLiteral("zzq")};
    std::vector<double> keys;
    for (const QString& w : words) {
        // Each prefix counts as one keystroke: "g", "gr" and so on up to "grade 7", which makes 7
        // + 8 + 3 = 18 timings for the three searches. setText() emits textChanged directly, so
        // slots connected to it run inside the timing, while work left to the event loop falls
        // outside.
        for (int n = 1; n <= w.size(); ++n) {
            t.restart();
            search->setText(w.left(n));
            keys.push_back(double(t.nsecsElapsed()) / 1e6);
            app.processEvents();
        }
        // Each search starts again from an empty box; clearing it is not timed.
        search->clear();
        app.processEvents();
    }
    double worstKey = 0;
    for (double k : keys)
        worstKey = std::max(worstKey, k);

    // The code is in lower case although the fill stored "SKU-49975", so the look-up is tried with
    // differing case. The item exists only if the catalogue has at least 49,975 items.
    const double codeMs = timeMedian(9, [&] { dm.posItemByCode(QStringLiteral("sku-49975")); });
    const double missCodeMs = timeMedian(9, [&] { dm.posItemByCode(QStringLiteral("no-such-code")); });
    QString serialNo;
    // 49,975 is a multiple of 25, so this item is serial-tracked and was given serials 1 to 10.
    // The text received in serialNo is printed with the time, which shows what the look-up
    // returned.
    const double serialMs = timeMedian(9, [&] { dm.posItemBySerial(QStringLiteral("sn-49975-3"), &serialNo); });
    const double numberMs = timeMedian(9, [&] { dm.posSaleCount(); });

    // The parts of a refresh and of a keystroke, read alone.
    const double countsMs = timeMedian(5, [&] { dm.posCategoryCounts(); });
    // The same query without the page: what a refresh or keystroke takes beyond it is spent
    // outside this read.
    const double pageMs = timeMedian(5, [&] { dm.posItemsPage(0, QString(), 64, 0); });
    const double customersMs = timeMedian(3, [&] { dm.getAllCustomers(QString(), 50, 0); });
    std::printf("refresh parts: category counts %.1f ms, first page %.1f ms, customer list page %.1f ms\n", countsMs,
                pageMs, customersMs);
    for (const QString& w : words) {
        // One letter, three letters and the whole text show how the query's cost changes as the
        // search narrows. For "zzq" the last two are the same text, so it is printed twice.
        for (int n : {1, 3, int(w.size())}) {
            const QString text = w.left(n);
            const double ms = timeMedian(3, [&] { dm.posItemsPage(0, text, 64, 0); });
            std::printf("  page query for \"%s\": %.1f ms\n", qPrintable(text), ms);
        }
    }

    std::printf("baseline getAllItems (no limit): %.1f ms; countSales: %.1f ms\n", allItemsMs, countMs);
    std::printf("first show: %.1f ms (%d cards); refresh: %.1f ms\n", firstLoadMs, firstCards, refreshMs);
    std::printf("keystroke: median %.1f ms, worst %.1f ms over %zu keystrokes (goal < 50 ms)\n", median(keys),
                worstKey, keys.size());
    std::printf("Enter look-ups: code %.2f ms, unknown code %.2f ms, serial %.2f ms (%s)\n", codeMs, missCodeMs,
                serialMs, qPrintable(serialNo));
    std::printf("sale number counter: %.3f ms\n", numberMs);
    // A ratio below 1 means the page is cheaper than its baseline: a 20 ms refresh against 400 ms
    // for all items prints 0.05. The counter gets four decimals because its share can be far
    // smaller.
    std::printf("ratios: refresh / getAllItems %.2f; keystroke median / getAllItems %.2f; counter / countSales %.4f\n",
                ratio(refreshMs, allItemsMs), ratio(median(keys), allItemsMs), ratio(numberMs, countMs));
    return 0;
}
