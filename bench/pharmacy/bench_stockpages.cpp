// The pharmacy stock pages as the pharmacy grows: Batch & Expiry (its cards over the whole
// branch and a page of rows), a search on it, its next page, Medicine Alerts, the
// workspace's Batches & Stock tab and the products page's Batch Stock tab, each timed on a
// small pharmacy and again after the same file has grown a hundredfold, printed side by
// side with their ratio (median of the repeats). The whole-branch figures are read in the
// background: each show is timed to the moment the call returns (what holds the window)
// and to the moment its figures are in. The raw count of the branch's stock rows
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
#include <QElapsedTimer>
#include <QPushButton>
#include <QSqlQuery>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace Bench;

// One show: until the call returned, and until its background reads were in.
struct ShowTimes
{
    double returned = 0;
    double settled = 0;
};

struct StockPageFigures
{
    double floorCount = 0;
    ShowTimes expiryRefresh;
    ShowTimes expirySearch;
    double expiryNext = 0;
    ShowTimes alertsRefresh;
    ShowTimes tabRefresh;
    ShowTimes productsReload;
};

ShowTimes timeShow(QApplication& app, int repeats, const std::function<void()>& show,
                   const std::function<bool()>& settled)
{
    std::vector<double> returned;
    std::vector<double> in;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        show();
        returned.push_back(double(clock.nsecsElapsed()) / 1e6);
        while (!settled())
            app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        in.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    return {median(returned), median(in)};
}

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
    const auto expiryIn = [&expiry] { return !expiry.isReading(); };
    f.expiryRefresh = timeShow(app, repeats, [&] { expiry.refresh(); }, expiryIn);
    f.expirySearch = timeShow(app, repeats, [&] { expiry.setSearch(QStringLiteral("Brand 12")); }, expiryIn);
    expiry.setSearch(QString());
    while (expiry.isReading())
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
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
    f.alertsRefresh = timeShow(app, repeats, [&] { alerts.refresh(); }, [&alerts] { return !alerts.isReading(); });
    PharmacyWidget workspace;
    int tabReads = 0;
    QObject::connect(&workspace, &PharmacyWidget::backgroundWorkDone, &workspace, [&tabReads] { ++tabReads; });
    workspace.showTab(QStringLiteral("batches"));
    while (tabReads < 1)
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    int tabWanted = tabReads;
    f.tabRefresh = timeShow(
        app, repeats,
        [&] {
            tabWanted = tabReads + 1;
            workspace.refresh();
        },
        [&] { return tabReads >= tabWanted; });
    Pharmacy::BatchStockPage products;
    f.productsReload =
        timeShow(app, repeats, [&] { products.reload(); }, [&products] { return !products.isReading(); });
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
        std::printf("%-58s %9.2f ms %9.2f ms   ratio %.1f\n", what, a, b, ratio(b, a));
    };
    const auto show = [&line](const char* what, const ShowTimes& a, const ShowTimes& b) {
        line((std::string(what) + ": call returns").c_str(), a.returned, b.returned);
        line((std::string(what) + ": figures in").c_str(), a.settled, b.settled);
    };
    std::printf("medians of %d                                              small pharmacy  large pharmacy\n", repeats);
    line("floor: count the branch's stock rows", small.floorCount, large.floorCount);
    show("Batch & Expiry refresh", small.expiryRefresh, large.expiryRefresh);
    show("Batch & Expiry search \"Brand 12\"", small.expirySearch, large.expirySearch);
    line("Batch & Expiry: next page", small.expiryNext, large.expiryNext);
    show("Medicine Alerts refresh", small.alertsRefresh, large.alertsRefresh);
    show("workspace Batches & Stock tab refresh", small.tabRefresh, large.tabRefresh);
    show("products Batch Stock tab reload", small.productsReload, large.productsReload);
    return 0;
}
