// Importing a product CSV of 50,000 new products into an empty catalogue (one transaction
// for the file), then the same file again, where every row updates its product. Printed:
// rows per second of each, and of the parse alone as the reference from the same run.
// BENCH_SKU_INDEX=1 adds an index on LOWER(sku) first, to compare.

#include "benchsupport.h"
#include "core/csvparser.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/catalogue/productcsv.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace Bench;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rows = countArgument(argc, argv, 50000, 10);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.currentBranchId() <= 0)
        return 1;
    exec(dm.database(), QStringLiteral("INSERT INTO categories (name) VALUES ('Cables')"));
    // For comparison: the duplicate-SKU checks of the item catalogue compare LOWER(sku),
    // which the plain SKU index cannot serve.
    if (qEnvironmentVariableIsSet("BENCH_SKU_INDEX"))
        exec(dm.database(), QStringLiteral("CREATE INDEX IF NOT EXISTS bench_items_sku_lower ON items(LOWER(sku))"));

    QString text = ProductCsv::templateColumns().join(QLatin1Char(',')) + QStringLiteral("\r\n");
    for (int i = 0; i < rows; ++i)
        text += QStringLiteral("\"Item %1, grade %2\",SKU-%1,M%2,Product,Cables,,,%3.25,%4.50,%5,%6,2,Shelf %2,Yes,No,,,"
                               "\"Line one\nline two\"\r\n")
                    .arg(i)
                    .arg(i % 17)
                    .arg(10 + i % 90)
                    .arg(20 + i % 90)
                    .arg(15 + i % 90)
                    .arg(i % 7);

    QElapsedTimer t;
    t.start();
    const qsizetype parsed = Csv::parse(text).size();
    const double parseMs = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    const QVariantMap added = ProductCsv::importText(text);
    const double addMs = double(t.nsecsElapsed()) / 1e6;
    t.restart();
    const QVariantMap updated = ProductCsv::importText(text);
    const double updateMs = double(t.nsecsElapsed()) / 1e6;

    auto perSecond = [rows](double ms) { return ms > 0 ? double(rows) * 1000.0 / ms : 0.0; };
    std::printf("parse only: %lld records in %.0f ms (%.0f rows/s)\n", qlonglong(parsed), parseMs, perSecond(parseMs));
    std::printf("add %d products: %.0f ms, %.0f rows/s (added %d, failed %d)\n", rows, addMs, perSecond(addMs),
                added.value(QStringLiteral("success")).toInt(), added.value(QStringLiteral("failed")).toInt());
    std::printf("update %d products: %.0f ms, %.0f rows/s (updated %d, failed %d)\n", rows, updateMs,
                perSecond(updateMs), updated.value(QStringLiteral("updated")).toInt(),
                updated.value(QStringLiteral("failed")).toInt());
    std::printf("import/parse ratio (add): %.1f\n", ratio(addMs, parseMs));
    return added.value(QStringLiteral("success")).toInt() == rows && updated.value(QStringLiteral("updated")).toInt() == rows
        ? 0 : 1;
}
