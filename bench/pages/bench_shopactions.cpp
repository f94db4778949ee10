// The actions that touch the whole shop, timed on a large one while 1 ms and 5 ms timers
// tick on the interface thread: each action's total time and the longest gap of each timer
// meanwhile, which is the longest the window stood still. Timed: a month's salaries for the
// branch's 950 employees, "Present All" over them, the A3 PDF of their month's attendance
// sheet, the opening page of a Hybrid shop (its pharmacy figures with it), and a product CSV
// of new products with opening stock imported into the 50,000 products. Each as it runs from
// the page or the companion (a slice at a time while the window answers, or on a thread of
// its own) and, beside it, the waiting form of the same work (the call that holds the
// interface thread until it returns, as every one of them did before).
//
// The shop, filled by raw SQL over the program's own schema: 50,000 products, a Hybrid
// pharmacy of 20,000 medicines with ten stocked batches each, 100,000 purchases (one in ten
// with a batch line and still owing) and 50,000 batch sale returns over two years, and 950
// employees with February's attendance, ten salary components and 200 advances.
//
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_shopactions [csv rows, default 10000] [repeats, default 3]
// BENCH_SAVE_DB=<file> keeps a copy of the filled shop (for pictures of its pages);
// BENCH_ONLY=dashboard,hr,csv times only those; BENCH_CSV_WAIT=0 leaves out the waiting
// form of the CSV (for a file so large that one run of it is long enough); BENCH_GRAB_DIR=<dir>
// saves pictures of the Products and HR pages (their share of a 1280x720 window) with an
// import, a salary run and the sheet's PDF under way, after the figures were taken.

#include "benchsupport.h"
#include "stockbenchfill.h"

#include "data/catalogue/productcsv.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hrpayroll.h"
#include "data/slicedjob.h"
#include "pages/shared/actionprogress.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/hr/hrwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pharmacy/pharmacydashboard.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlError>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Bench;

constexpr int kShopProducts = 50000;
constexpr int kShopMedicines = 20000;
constexpr int kShopPurchases = 100000;
constexpr int kShopReturns = 50000;
constexpr int kShopEmployees = 950;

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

struct Stall
{
    double total = 0;
    double cpu = 0;  // the process's CPU time meanwhile, every thread's
    double gap1 = 0; // the longest gap of the 1 ms timer
    double gap5 = 0; // of the 5 ms timer
};

// `start` begins the action from the event loop; the action has ended once `done` says so.
Stall timeAction(QApplication& app, const std::function<void()>& start, const std::function<bool()>& done)
{
    Stall s;
    const double cpuBefore = processCpuMs();
    QElapsedTimer clock;
    StallMeter fine(1);
    StallMeter coarse(5);
    QTimer::singleShot(0, &app, [&] {
        clock.start();
        start();
    });
    while (!clock.isValid() || !done())
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    s.total = msSince(clock);
    s.cpu = processCpuMs() - cpuBefore;
    s.gap1 = fine.stop();
    s.gap5 = coarse.stop();
    return s;
}

// An action that holds the interface thread until it returns.
Stall timeCall(QApplication& app, const std::function<void()>& call)
{
    bool ended = false;
    return timeAction(app, [&] {
        call();
        ended = true;
    }, [&] { return ended; });
}

// Work done a slice at a time, from the event loop, as the pages run it; also the longest
// slice, and which it was.
Stall timeSliced(QApplication& app, const SlicedJob::Slice& slice)
{
    SlicedJob job;
    bool ended = false;
    int slices = 0;
    int longestAt = 0;
    double longest = 0;
    QObject::connect(&job, &SlicedJob::finished, &job, [&ended] { ended = true; });
    const Stall s = timeAction(app, [&] {
        job.start([&](int ms) {
            QElapsedTimer one;
            one.start();
            const bool more = slice(ms);
            if (msSince(one) > longest) {
                longest = msSince(one);
                longestAt = slices;
            }
            ++slices;
            return more;
        });
    }, [&ended] { return ended; });
    std::printf("  (%d slices, the longest %.1f ms, slice %d)\n", slices, longest, longestAt);
    return s;
}

void printStall(const char* what, const Stall& s, const QString& said = QString())
{
    std::printf("%-46s total %9.1f ms (CPU %9.1f)   longest gap 1 ms %8.1f   5 ms %8.1f   %s\n", what, s.total, s.cpu,
                s.gap1, s.gap5,
                qPrintable(said.left(90).replace(QLatin1Char('\n'), QLatin1Char(' '))));
    std::fflush(stdout);
}

bool fillShop(QSqlDatabase db, int branch, int store)
{
    const QString b = QString::number(branch);
    const QString start = QDate::currentDate().addDays(-729).toString(Qt::ISODate);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO categories (name) VALUES ('Cables')"));
    ok = ok && exec(db, series(kShopProducts) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, min_stock, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 5, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 10, 20 FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, id % 40 FROM items").arg(b));
    ok = ok && exec(db, series(kShopPurchases) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_name, total, paid, branch_id, purchase_date) "
        "SELECT 'PUR-' || i, 'Supplier', 500, CASE WHEN i % 10 = 0 THEN 200 ELSE 500 END, %1, "
        "datetime('%2', '+' || (i * 730 / %3) || ' days') FROM n").arg(b, start).arg(kShopPurchases));
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, line_total, batch_id) "
        "SELECT purchase_id, 1, 'Item 1', 10, 50, 500, CASE WHEN id % 10 = 0 THEN 1 ELSE 0 END FROM purchases"));
    ok = ok && exec(db, series(kShopReturns) + QStringLiteral(
        "INSERT INTO sale_returns (return_invoice, sale_invoice, return_date, total_amount, branch_id) "
        "SELECT 'SR-' || i, 'INV-' || i, date('%1', '+' || (i * 730 / %2) || ' days'), 30, %3 FROM n")
                                   .arg(start).arg(kShopReturns).arg(b));
    ok = ok && exec(db, QStringLiteral(
        "INSERT INTO sale_return_items (return_invoice, item_id, item_name, qty, unit_price, return_amount, batch_id) "
        "SELECT return_invoice, 1, 'Item 1', 1, 30, 30, 1 FROM sale_returns"));

    // HR: the branch's employees, February's attendance, components and March's advances.
    ok = ok && fillStaff(db, branch, kShopEmployees, QDate(2025, 2, 1), QStringLiteral("2025-03"));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    ok = ok && fillStockMedicines(db, branch, store, 1, kShopMedicines);
    // The medicines are the branch's products too.
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 1, 3 FROM items WHERE is_medicine=1").arg(b));
    return ok && exec(db, QStringLiteral("ANALYZE"));
}

int tableCount(const char* table)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next() ? q.value(0).toInt()
                                                                                                  : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int csvRows = countArgument(argc, argv, 10000, 10);
    const int repeats = repeatsArgument(argc, argv, 3);
    quietLogging();
    if (qEnvironmentVariableIsSet("BENCH_SLICE_MS"))
        SlicedJob::setSliceBudget(qEnvironmentVariableIntValue("BENCH_SLICE_MS"));

    TestEnvironment env;
    int branch = 0;
    int store = 0;
    if (!openStockBenchPharmacy(&branch, &store))
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    QElapsedTimer filling;
    filling.start();
    if (!Pharmacy::setSettingValue(db, QStringLiteral("business_mode"), QStringLiteral("Hybrid")) || !fillShop(db, branch, store))
        return 1;
    std::printf("shop: %d products, %d medicines (%d stocked batches), %d purchases, %d returns, %d employees; "
                "filled in %.1f s\n",
                kShopProducts, kShopMedicines, kShopMedicines * kStockBenchBatches, kShopPurchases, kShopReturns,
                kShopEmployees, msSince(filling) / 1000.0);
    // The costs rebuilt as after the shop's first start, which is not what is timed here (nor
    // what a picture of its pages should wait for).
    dm.recalculateChangedItemWeightedAverageCosts();
    if (qEnvironmentVariableIsSet("BENCH_SAVE_DB")) {
        QFile::remove(qEnvironmentVariable("BENCH_SAVE_DB"));
        QSqlQuery save(db);
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(qEnvironmentVariable("BENCH_SAVE_DB"));
        if (!save.exec())
            std::fprintf(stderr, "could not save the shop: %s\n", qPrintable(save.lastError().text()));
    }
    std::printf("idle window, longest gap over 2 s: ");
    const Stall idle = timeAction(app, [] {}, [clock = QElapsedTimer()]() mutable {
        if (!clock.isValid())
            clock.start();
        return clock.elapsed() > 2000;
    });
    std::printf("1 ms %.1f, 5 ms %.1f\n\n", idle.gap1, idle.gap5);
    Dialogs::ScriptedHandler dialogs;
    const QStringList only = qEnvironmentVariable("BENCH_ONLY").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const auto timed = [&only](const char* what) { return only.isEmpty() || only.contains(QLatin1String(what)); };

    // The opening page of the Hybrid shop, its period changed (so the pharmacy cards have
    // nothing of that period to keep): the click, and until the pharmacy cards are in.
    if (timed("dashboard")) {
        DashboardWidget page;
        page.resize(1280, 720);
        page.show();
        app.processEvents();
        auto* expired = page.findChild<QLabel*>(QStringLiteral("valExpired"));
        QPushButton* periods[2] = {nullptr, nullptr};
        for (QPushButton* b : page.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Today"))
                periods[0] = b;
            if (b->text() == QStringLiteral("This Year"))
                periods[1] = b;
        }
        std::vector<double> totals;
        Stall worst;
        for (int i = 0; i < repeats && periods[0] && periods[1]; ++i) {
            QPushButton* period = periods[i % 2];
            const Stall s = timeAction(app, [period] { period->click(); },
                                       [expired] { return expired->toolTip().isEmpty(); });
            totals.push_back(s.total);
            worst.cpu = std::max(worst.cpu, s.cpu);
            worst.gap1 = std::max(worst.gap1, s.gap1);
            worst.gap5 = std::max(worst.gap5, s.gap5);
        }
        worst.total = median(totals);
        printStall("dashboard period change, Hybrid (median)", worst, expired->text());
        std::vector<double> waits;
        Stall waitWorst;
        for (int i = 0; i < repeats; ++i) {
            const Stall s = timeCall(app, [&] {
                Pharmacy::pharmacyDashboard(db, QDate::currentDate(), QDate::currentDate(), QDate::currentDate(),
                                            Pharmacy::MoverLists::Skip);
            });
            waits.push_back(s.total);
            waitWorst.cpu = std::max(waitWorst.cpu, s.cpu);
            waitWorst.gap1 = std::max(waitWorst.gap1, s.gap1);
            waitWorst.gap5 = std::max(waitWorst.gap5, s.gap5);
        }
        waitWorst.total = median(waits);
        printStall("  its pharmacy figures read on the window", waitWorst);
    }

    // HR: the salary run, Present All and the sheet's PDF.
    if (timed("hr")) {
        const Stall run = timeCall(app, [] { HrPayroll::generate(QStringLiteral("2025-03"), {}); });
        printStall("a month's salaries, 950 employees, waiting", run,
                   QStringLiteral("%1 slips").arg(tableCount("hr_payroll")));
        {
            HrPayroll::Generation generation(QStringLiteral("2025-04"), {});
            const Stall sliced = timeSliced(app, [&generation](int ms) { return generation.step(ms); });
            printStall("a month's salaries, 950 employees, sliced", sliced,
                       QStringLiteral("%1 slips").arg(tableCount("hr_payroll")));
        }
        const Stall all =
            timeCall(app, [] { HrAttendance::markAll(QDate(2025, 4, 1), QStringLiteral("Present")); });
        printStall("Present All, 950 employees, waiting", all,
                   QStringLiteral("%1 attendance rows").arg(tableCount("hr_attendance")));
        {
            HrAttendance::MarkAll marking(QDate(2025, 4, 2), QStringLiteral("Present"));
            const Stall sliced = timeSliced(app, [&marking](int ms) { return marking.step(ms); });
            printStall("Present All, 950 employees, sliced", sliced,
                       QStringLiteral("%1 attendance rows").arg(tableCount("hr_attendance")));
        }

        HRWidget page;
        page.resize(1280, 720);
        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("february.pdf"));
        page.findChild<QDateEdit*>(QStringLiteral("sheetFromEdit"))->setDate(QDate(2025, 2, 1));
        page.findChild<QDateEdit*>(QStringLiteral("sheetToEdit"))->setDate(QDate(2025, 2, 28));
        app.processEvents();
        dialogs.clear();
        dialogs.answerText(pdf);
        const int asked = dialogs.requests().size();
        auto* save = page.findChild<QPushButton*>(QStringLiteral("hrSheetSavePdf"));
        const Stall printing = timeAction(app, [save] { save->click(); }, [&] {
            for (qsizetype i = asked; i < dialogs.requests().size(); ++i) {
                const Dialogs::Kind k = dialogs.requests().at(i).kind;
                if (k == Dialogs::Kind::Information || k == Dialogs::Kind::Warning)
                    return true;
            }
            return false;
        });
        printStall("A3 PDF of February's sheet, from its button", printing,
                   QStringLiteral("%1 KB").arg(QFileInfo(pdf).size() / 1024));
    }

    // The product CSV.
    if (timed("csv")) {
        QTemporaryDir dir;
        if (qEnvironmentVariable("BENCH_CSV_WAIT") != QLatin1String("0")) {
            const QString path = dir.filePath(QStringLiteral("products.csv"));
            writeProductCsv(path, csvRows, 1);
            QVariantMap result;
            const Stall import = timeCall(app, [&] { result = ProductCsv::importFile(path); });
            printStall(qPrintable(QStringLiteral("product CSV, %1 new rows, waiting").arg(csvRows)), import,
                       result.value(QStringLiteral("message")).toString());
        }
        const QString later = dir.filePath(QStringLiteral("more.csv"));
        writeProductCsv(later, csvRows, csvRows + 1);
        ProductCsv::Import import(later, ProductCsv::ImportOptions());
        const Stall sliced = timeSliced(app, [&import](int ms) { return import.step(ms); });
        printStall(qPrintable(QStringLiteral("product CSV, %1 new rows, sliced").arg(csvRows)), sliced,
                   import.result().value(QStringLiteral("message")).toString());
    }
    const QString grabDir = qEnvironmentVariable("BENCH_GRAB_DIR");
    if (!grabDir.isEmpty()) {
        // A picture once the line tells a figure, then the run is let finish.
        const auto grabWhile = [&app](QWidget& page, const char* lineName, const QString& file,
                                      const std::function<bool()>& ended) {
            auto* line = page.findChild<QLabel*>(QLatin1String(lineName));
            bool grabbed = false;
            QElapsedTimer clock;
            clock.start();
            while (!ended() && clock.elapsed() < 600000) {
                app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
                if (!grabbed && line && line->isVisible() && line->text().contains(QRegularExpression(QStringLiteral("[1-9]"))))
                    grabbed = page.grab().save(file);
            }
            std::printf("picture %s: %s\n", qPrintable(file), grabbed ? "saved" : "not taken");
        };
        const auto told = [&dialogs](int from) {
            return [&dialogs, from] {
                for (qsizetype i = from; i < dialogs.requests().size(); ++i) {
                    const Dialogs::Kind k = dialogs.requests().at(i).kind;
                    if (k == Dialogs::Kind::Information || k == Dialogs::Kind::Warning)
                        return true;
                }
                return false;
            };
        };
        const QSize share(1000, 650); // the page's share of a 1280x720 window
        {
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("pictured.csv"));
            writeProductCsv(path, 3000, 900001);
            ItemWidget products;
            products.resize(share);
            products.show();
            app.processEvents();
            dialogs.clear();
            dialogs.answerText(path);
            dialogs.answerButton(QMessageBox::Yes);
            products.findChild<QPushButton*>(QStringLiteral("btnImport"))->click();
            grabWhile(products, "productImportProgress", QDir(grabDir).filePath(QStringLiteral("products_importing.png")),
                      told(0));
        }
        {
            HRWidget hr;
            hr.resize(share);
            hr.show();
            hr.showTab(QStringLiteral("Monthly Salary"));
            app.processEvents();
            dialogs.clear();
            dialogs.answerDialog([](QDialog*) { return int(QDialog::Accepted); });
            auto* month = hr.findChild<QComboBox*>(QStringLiteral("payrollMonthCombo"));
            auto* year = hr.findChild<QComboBox*>(QStringLiteral("payrollYearCombo"));
            if (month && year) {
                month->setCurrentIndex(4); // May, a month no run above made
                year->setCurrentIndex(year->findData(2025));
            }
            hr.openGenerateSalaryDialog();
            grabWhile(hr, "payrollRunProgress", QDir(grabDir).filePath(QStringLiteral("hr_salaries_running.png")), told(1));
            hr.showTab(QStringLiteral("Attendance Report"));
            hr.findChild<QDateEdit*>(QStringLiteral("sheetFromEdit"))->setDate(QDate(2025, 2, 1));
            hr.findChild<QDateEdit*>(QStringLiteral("sheetToEdit"))->setDate(QDate(2025, 2, 28));
            app.processEvents();
            QTemporaryDir dir;
            const int asked = int(dialogs.requests().size());
            dialogs.answerText(dir.filePath(QStringLiteral("pictured.pdf")));
            hr.findChild<QPushButton*>(QStringLiteral("hrSheetSavePdf"))->click();
            grabWhile(hr, "sheetPdfProgress", QDir(grabDir).filePath(QStringLiteral("hr_sheet_pdf.png")), told(asked + 1));
        }
    }
    return 0;
}
