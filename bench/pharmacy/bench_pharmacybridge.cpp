// The companion screens' pharmacy stock calls as the pharmacy grows: the batch inventory
// (cards over the branch and a first page), a search, a state filter and the next page,
// and the medicine alerts with and without a search, each timed on a small pharmacy and
// again after the same file has grown a hundredfold, printed side by side with their ratio
// (median of the repeats). The raw count of the branch's stock rows is the floor a
// whole-branch figure cannot go under.
//
// Run by hand: ./bench_pharmacybridge [medicines] [repeats]

#include "benchsupport.h"
#include "stockbenchfill.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacybridge.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

struct BridgeStockFigures
{
    double floorCount = 0;
    double inventory = 0;
    double inventorySearch = 0;
    double inventoryExpired = 0;
    double inventoryNext = 0;
    double alerts = 0;
    double alertsSearch = 0;
};

BridgeStockFigures measureBridgeStock(int repeats, int branch)
{
    BridgeStockFigures f;
    QSqlDatabase db = DatabaseManager::instance().database();
    f.floorCount = timeMedian(repeats, [&db, branch] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM batch_warehouse_stock WHERE branch_id=%1").arg(branch));
        drainRows(q);
    });
    PharmacyBridge bridge;
    f.inventory = timeMedian(repeats, [&] { bridge.batchInventory(); });
    f.inventorySearch = timeMedian(repeats, [&] { bridge.batchInventory(QStringLiteral("Brand 12")); });
    f.inventoryExpired = timeMedian(repeats, [&] { bridge.batchInventory(QString(), QStringLiteral("Expired")); });
    f.inventoryNext = timeMedian(repeats, [&] { bridge.batchInventory(QString(), QString(), 0, 100, 100); });
    f.alerts = timeMedian(repeats, [&] { bridge.medicineAlerts(); });
    f.alertsSearch = timeMedian(repeats, [&] { bridge.medicineAlerts(QStringLiteral("Brand 12")); });
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int medicines = countArgument(argc, argv, 20000, 200);
    const int repeats = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    quietLogging();

    TestEnvironment env;
    int branch = 0;
    int store = 0;
    if (!openStockBenchPharmacy(&branch, &store))
        return 1;
    BridgeStockFigures small;
    BridgeStockFigures large;
    const std::function<BridgeStockFigures()> measure = [&] { return measureBridgeStock(repeats, branch); };
    if (!measureSmallThenLarge(medicines, branch, store, measure, &small, &large))
        return 1;

    const auto line = [](const char* what, double a, double b) {
        std::printf("%-50s %9.2f ms %9.2f ms   ratio %.1f\n", what, a, b, ratio(b, a));
    };
    std::printf("medians of %d                                      small pharmacy  large pharmacy\n", repeats);
    line("floor: count the branch's stock rows", small.floorCount, large.floorCount);
    line("batchInventory(): cards + first page", small.inventory, large.inventory);
    line("batchInventory(\"Brand 12\")", small.inventorySearch, large.inventorySearch);
    line("batchInventory state \"Expired\"", small.inventoryExpired, large.inventoryExpired);
    line("batchInventory next page", small.inventoryNext, large.inventoryNext);
    line("medicineAlerts()", small.alerts, large.alerts);
    line("medicineAlerts(\"Brand 12\")", small.alertsSearch, large.alertsSearch);
    return 0;
}
