// The clothing shop's screens as they grow: the Collections page's first load, a reload and
// a keystroke in its search (a catalogue of a given number of products, default 50,000,
// every tenth kept by six size and colour variants), a change of the size
// picker's choice (a given number of options), and saving a new size by colour matrix of a
// given number of rows in the product form's card. Printed: median milliseconds of each and
// the matrix save per row.
// Run by hand: ./bench_apparel [products, default 50000] [matrix rows, default 400] [picker options, default 200]

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/inventory/collectionpage.h"
#include "pages/inventory/variantchippicker.h"
#include "pages/inventory/variantmatrixcard.h"
#include "variant/collectionreads.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableWidget>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Bench;

namespace {

bool fill(QSqlDatabase db, int branch, int items)
{
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', "
                                       "'Clothing')"));
    ok = ok && exec(db, series(items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, item_type, collection) "
        "SELECT 'ITM-' || printf('%06d', i), 'Shirt ' || printf('%06d', i), 'SH-' || i, 100, 150, 1, 'Product', "
        "CASE i % 4 WHEN 0 THEN 'Eid' WHEN 1 THEN 'Winter' WHEN 2 THEN 'Summer' ELSE '' END FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 100, 150 FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, 10 FROM items").arg(b));
    // Every tenth product is kept by size and colour: six variants with their stock.
    ok = ok && exec(db, QStringLiteral("UPDATE items SET has_variants=1 WHERE id % 10 = 0"));
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO item_variants (item_id, sku, size, color, sort_order, is_active) "
        "SELECT i.id, i.sku || '-' || s.size || c.color, s.size, c.color, 0, 1 FROM items i "
        "CROSS JOIN (SELECT 'S' AS size UNION ALL SELECT 'M' UNION ALL SELECT 'L') s "
        "CROSS JOIN (SELECT 'Red' AS color UNION ALL SELECT 'Blue') c WHERE i.has_variants=1"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, quantity) "
                                       "SELECT id, %1, 2 FROM item_variants").arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 10);
    const int matrixRows = argc > 2 ? qMax(4, atoi(argv[2])) : 400;
    const int options = argc > 3 ? qMax(4, atoi(argv[3])) : 200;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branch <= 0 || !fill(db, branch, items))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    // BENCH_APPAREL_COPY=<file> keeps a copy of the filled shop (to look at its plans).
    if (qEnvironmentVariableIsSet("BENCH_APPAREL_COPY")) {
        QSqlQuery copy(db);
        copy.prepare(QStringLiteral("VACUUM INTO ?"));
        copy.addBindValue(qEnvironmentVariable("BENCH_APPAREL_COPY"));
        copy.exec();
    }

    // ---- Collections: the page's read, then keystrokes in its search.
    CollectionPage collections;
    collections.resize(1280, 720);
    collections.show();
    app.processEvents();
    QElapsedTimer t;
    t.start();
    collections.reload();
    const double reloadMs = msSince(t);
    // The first read on a file passes over the whole catalogue on a connection of its own;
    // the page's own thread is free meanwhile: the longest round of its events until the
    // figures are shown (their showing among them) is what it was held.
    double longestEvent = 0.0;
    while (collections.readingFigures()) {
        QThread::msleep(1);
        QElapsedTimer e;
        e.start();
        app.processEvents();
        longestEvent = std::max(longestEvent, msSince(e));
    }
    const double figuresMs = msSince(t);
    t.restart();
    collections.reload();
    const double againMs = msSince(t);
    // A product's price changes (as an edit or a branch price does), then the page reloads;
    // the same after a stock change (as a sale makes), and the kept figures' read alone.
    const auto changed = [&](const QString& sql) {
        exec(db, sql);
        QElapsedTimer c;
        c.start();
        collections.reload();
        return msSince(c);
    };
    std::vector<double> afterPrice;
    std::vector<double> afterStock;
    std::vector<double> figures;
    for (int round = 0; round < 5; ++round) {
        afterPrice.push_back(changed(QStringLiteral(
            "UPDATE items SET sale_price = sale_price + 1 WHERE id = (SELECT MIN(id) FROM items)")));
        app.processEvents();
        afterStock.push_back(changed(QStringLiteral(
            "UPDATE item_branch_stock SET qty = qty - 1 WHERE item_id = (SELECT MIN(id) + 1 FROM items) "
            "AND branch_id = %1").arg(branch)));
        app.processEvents();
        exec(db, QStringLiteral("UPDATE items SET sale_price = sale_price + 1 WHERE id = (SELECT MAX(id) FROM items)"));
        QElapsedTimer f;
        f.start();
        Variant::Collections::overview();
        figures.push_back(msSince(f));
        collections.reload();
        app.processEvents();
    }
    const QStringList typed{QStringLiteral("S"), QStringLiteral("Sh"), QStringLiteral("Shirt 00"),
                            QStringLiteral("Shirt 0001"), QStringLiteral("SH-42"), QString()};
    std::vector<double> keys;
    for (int round = 0; round < 3; ++round) {
        for (const QString& text : typed) {
            QElapsedTimer k;
            k.start();
            collections.searchField()->setText(text);
            keys.push_back(msSince(k));
        }
    }

    // ---- The size picker: the choice changes (one more value, then all, then none).
    VariantChipPicker picker(QStringLiteral("Sizes"));
    QStringList values;
    for (int i = 0; i < options; ++i)
        values << QStringLiteral("Size %1").arg(i);
    picker.setPresets(values, true);
    std::vector<double> changes;
    QStringList chosen;
    for (int i = 0; i < 20; ++i) {
        chosen << values.at(i % values.size());
        QElapsedTimer c;
        c.start();
        picker.setChecked(chosen);
        changes.push_back(msSince(c));
    }

    // ---- A new matrix of rows × 1 colour, saved for a product of the shop that holds no
    // stock of its own yet (stock held without variants is refused when variants start).
    exec(db, QStringLiteral("UPDATE item_branch_stock SET qty=0 WHERE item_id=7"));
    VariantMatrixCard card(VariantMatrixCard::FormFields{}, nullptr);
    std::unique_ptr<QFrame> left(card.buildVariantCard());
    std::unique_ptr<QFrame> right(card.rightCard());
    QStringList sizes;
    for (int i = 0; i < matrixRows; ++i)
        sizes << QStringLiteral("S%1").arg(i);
    card.rebuildMatrixRows(sizes, {QStringLiteral("Red")});
    for (int r = 0; r < card.table()->rowCount(); ++r)
        card.table()->item(r, 2)->setText(QStringLiteral("3"));
    QString err;
    t.restart();
    const bool saved = card.commitVariantMatrix(7, &err);
    const double matrixMs = msSince(t);
    QSqlQuery n(db);
    n.exec(QStringLiteral("SELECT COUNT(*) FROM item_variants WHERE item_id=7"));
    const int variants = n.next() ? n.value(0).toInt() : 0;

    std::printf("catalogue: %d products\n", items);
    std::printf("collections: first load %.1f ms (figures there after %.1f ms, longest round of events meanwhile "
                "%.1f ms), reload %.1f ms; search keystroke %.2f ms median, %.2f ms worst\n",
                reloadMs, figuresMs, longestEvent, againMs, percentile(keys, 0.5), percentile(keys, 1.0));
    std::printf("collections after a price change: reload %.1f ms median; after a stock change %.1f ms; "
                "figures alone after a change %.1f ms\n",
                percentile(afterPrice, 0.5), percentile(afterStock, 0.5), percentile(figures, 0.5));
    std::printf("size picker with %d options: choice change %.3f ms median\n", options, percentile(changes, 0.5));
    std::printf("matrix of %d rows saved (%s, %d variants): %.1f ms, %.2f ms per row\n", matrixRows,
                saved ? "ok" : qPrintable(err), variants, matrixMs, matrixMs / matrixRows);
    return 0;
}
