// The pharmacy stock pages as the pharmacy grows: Batch & Expiry (its cards over the whole
// branch and a page of rows), a search on it, its next page, Medicine Alerts, the
// workspace's Batches & Stock tab and the products page's Batch Stock tab, each timed on a
// small pharmacy and again after the same file has grown a hundredfold, printed side by
// side with their ratio (median of the repeats). The raw count of the branch's stock rows
// is timed beside them as the floor a whole-branch figure cannot go under.
//
// The large pharmacy has (by default) 20,000 medicines with ten batches each, expiring
// from 90 days ago to 15 months ahead, all stocked in the branch's main store with a
// branch price; the small one a hundredth of them.
//
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_stockpages [medicines] [repeats]

#include "benchsupport.h"
#include "stockbenchfill.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/pharmacy/batchstockpage.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QPushButton>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

struct StockPageFigures
{
    double floorCount = 0;
    double expiryRefresh = 0;
    double expirySearch = 0;
    double expiryNext = 0;
    double alertsRefresh = 0;
    double tabRefresh = 0;
    double productsReload = 0;
};

StockPageFigures measureStockPages(QApplication& app, int repeats, int branch)
{
    StockPageFigures f;
    QSqlDatabase db = DatabaseManager::instance().database();
    f.floorCount = timeMedian(repeats, [&db, branch] {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT COUNT(*) FROM batch_warehouse_stock WHERE branch_id=%1").arg(branch));
        drainRows(q);
    });
    PharmacyBatchExpiryPage expiry;
    expiry.resize(1280, 720);
    f.expiryRefresh = timeMedian(repeats, [&] { expiry.refresh(); });
    f.expirySearch = timeMedian(repeats, [&] { expiry.setSearch(QStringLiteral("Brand 12")); });
    expiry.setSearch(QString());
    QPushButton* next = nullptr;
    for (QPushButton* b : expiry.findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Next ›"))
            next = b;
    }
    f.expiryNext = timeMedian(repeats, [&] {
        if (next)
            next->click();
    });
    PharmacyAlertsPage alerts;
    f.alertsRefresh = timeMedian(repeats, [&] { alerts.refresh(); });
    PharmacyWidget workspace;
    workspace.showTab(QStringLiteral("batches"));
    f.tabRefresh = timeMedian(repeats, [&] { workspace.refresh(); });
    Pharmacy::BatchStockPage products;
    f.productsReload = timeMedian(repeats, [&] { products.reload(); });
    app.processEvents();
    return f;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int medicines = countArgument(argc, argv, 20000, 200);
    const int repeats = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 5;
    quietLogging();

    TestEnvironment env;
    int branch = 0;
    int store = 0;
    if (!openStockBenchPharmacy(&branch, &store))
        return 1;
    Dialogs::ScriptedHandler dialogs;
    StockPageFigures small;
    StockPageFigures large;
    const std::function<StockPageFigures()> measure = [&] { return measureStockPages(app, repeats, branch); };
    if (!measureSmallThenLarge(medicines, branch, store, measure, &small, &large))
        return 1;

    const auto line = [](const char* what, double a, double b) {
        std::printf("%-50s %9.2f ms %9.2f ms   ratio %.1f\n", what, a, b, ratio(b, a));
    };
    std::printf("medians of %d                                      small pharmacy  large pharmacy\n", repeats);
    line("floor: count the branch's stock rows", small.floorCount, large.floorCount);
    line("Batch & Expiry: refresh (cards + first page)", small.expiryRefresh, large.expiryRefresh);
    line("Batch & Expiry: search \"Brand 12\"", small.expirySearch, large.expirySearch);
    line("Batch & Expiry: next page", small.expiryNext, large.expiryNext);
    line("Medicine Alerts: refresh", small.alertsRefresh, large.alertsRefresh);
    line("workspace Batches & Stock tab: refresh", small.tabRefresh, large.tabRefresh);
    line("products page Batch Stock tab: reload", small.productsReload, large.productsReload);
    return 0;
}
