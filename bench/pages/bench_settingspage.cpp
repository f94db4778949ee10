// The settings page in a large shop: what building the page costs the main window's
// start-up (nothing until it is shown), its first show (panels and values), a reload, and
// a save against its floor, the same number of settings rows each committed on its own.
// The shop has a given number of sales (default 1,000,000), 50,000 items and 20,000
// customers; the page touches none of them.
// Printed: median milliseconds of each and the ratio of a save to its floor.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_settingspage [sales, default 1000000]

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/settings/settingswidget.h"
#include "support/testenvironment.h"
#include "ui/uistyle.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

bool fillShop(QSqlDatabase db, int branch, int sales)
{
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(50000) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 'Product' FROM n"));
    ok = ok && fillCustomers(db, 20000);
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id) "
        "SELECT 'S-' || i, 'C' || (i % 20000), 'Customer', 100, 100, %1 FROM n").arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 1000000, 0);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branch <= 0 || (sales > 0 && !fillShop(db, branch, sales)))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    Dialogs::ScriptedHandler dialogs;

    QElapsedTimer t;
    t.start();
    SettingsWidget page;
    const double constructMs = msSince(t);
    page.resize(1280, 720);
    t.restart();
    page.show();
    app.processEvents();
    const double firstShowMs = msSince(t);

    // As in the program: the page inside a window that carries the program's style sheet.
    QWidget window;
    window.setStyleSheet(UiStyle::mainWindowStyle() + UiStyle::all());
    window.resize(1280, 720);
    auto* hosted = new SettingsWidget(&window);
    hosted->resize(1280, 720);
    hosted->hide();
    window.show();
    app.processEvents();
    t.restart();
    hosted->show();
    app.processEvents();
    const double hostedShowMs = msSince(t);

    const double reloadMs = timeMedian(9, [&] { page.onLoad(); });
    const double saveMs = timeMedian(9, [&] { page.onSave(); });
    // The floor: as many settings rows as a save writes, each committed on its own.
    const double floorMs = timeMedian(9, [&] {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
        for (int i = 0; i < 24; ++i) {
            q.addBindValue(QStringLiteral("bench_key_%1").arg(i));
            q.addBindValue(QStringLiteral("value"));
            q.exec();
        }
    });

    if (qEnvironmentVariableIsSet("BENCH_GRAB"))
        page.grab().save(qEnvironmentVariable("BENCH_GRAB"), "PNG");

    std::printf("sales %d\n", sales);
    std::printf("construct (start-up share)  %8.2f ms\n", constructMs);
    std::printf("first show                  %8.2f ms\n", firstShowMs);
    std::printf("first show in the window    %8.2f ms\n", hostedShowMs);
    std::printf("reload                      %8.2f ms\n", reloadMs);
    std::printf("save                        %8.2f ms\n", saveMs);
    std::printf("24 single commits (floor)   %8.2f ms\n", floorMs);
    std::printf("save / floor                %8.2f\n", ratio(saveMs, floorMs));
    return 0;
}
