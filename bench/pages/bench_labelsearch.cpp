// The product label page's search on a catalogue of 50,000 active items and 1,000,000
// sales: a 13-digit scan that matches no product, typed key by key and ended with Enter,
// and a name search chosen from the suggestions. Baseline from the same run: a
// suggestion query on every keystroke (LIKE on four columns, ORDER BY name LIMIT 12), as a
// search-as-you-type list without a pause would run it.
// Run: QT_QPA_PLATFORM=offscreen ./bench_labelsearch [items]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "pages/printing/labelprintwidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

bool everyKeystrokeQuery(QSqlDatabase db, const QString& term)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT i.id, i.name, i.sku, i.sale_price, i.stock FROM items i WHERE i.is_active=1 "
                             "AND i.item_type!='Service' AND (i.name LIKE ? OR i.sku LIKE ? OR i.barcode LIKE ? OR "
                             "i.item_code LIKE ?) ORDER BY i.name LIMIT 12"));
    const QString like = QLatin1Char('%') + term + QLatin1Char('%');
    for (int i = 0; i < 4; ++i)
        q.addBindValue(like);
    if (!q.exec())
        return false;
    while (q.next()) {
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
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
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok
      && exec(db, series(items)
                      + QStringLiteral(" INSERT INTO items (item_code, name, sku, barcode, sale_price, is_active, "
                                       "item_type) SELECT 'IC-' || i, 'Item ' || i || ' grade ' || (i % 17), "
                                       "'SKU-' || i, '89' || (1000000 + i), 10 + i % 90, 1, 'Product' FROM n"));
    ok = ok
      && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) SELECT id, %1, "
                                 "sale_price FROM items")
                      .arg(branch));
    ok = ok
      && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
                                 "id % 13 FROM items")
                      .arg(branch));
    ok = ok
      && exec(db, series(sales) + QStringLiteral(" INSERT INTO sales (sale_id, branch_id) SELECT 'S-' || i, %1 FROM n")
                                      .arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    if (!ok)
        return 1;

    const QString scan = QStringLiteral("4006381333931"); // matches no product
    const double perKeystrokeMs = timeMedian(3, [&] {
        for (int n = 1; n <= scan.size(); ++n)
            everyKeystrokeQuery(db, scan.left(n));
    });

    LabelPrintWidget page;
    QLineEdit* search = page.findChild<QLineEdit*>(QStringLiteral("labelSearch"));
    if (!search)
        return 1;
    // Keys and Enter as a scanner sends them, without a pause: the keys read nothing, Enter
    // reads the code look-ups and the suggestions once.
    const double scanMs = timeMedian(3, [&] {
        search->clear();
        for (int n = 1; n <= scan.size(); ++n)
            search->setText(scan.left(n));
        emit search->returnPressed();
    });
    const double nameMs = timeMedian(3, [&] {
        search->clear();
        search->setText(QStringLiteral("item 4999"));
        emit search->returnPressed();
    });
    std::printf("%d items, %d sales\n", items, sales);
    std::printf("13-digit scan, a suggestion query per keystroke (baseline): %8.2f ms\n", perKeystrokeMs);
    std::printf("13-digit scan on the label page (keys + Enter):            %8.2f ms  (%.1fx less)\n", scanMs,
                ratio(perKeystrokeMs, scanMs));
    std::printf("name search \"item 4999\" on Enter:                          %8.2f ms\n", nameMs);
    return 0;
}
