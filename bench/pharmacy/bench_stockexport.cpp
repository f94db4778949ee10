// "Export CSV" of the two pharmacy stock pages on a large pharmacy: Batch & Expiry with
// every stocked batch of the branch and Medicine Alerts with every alert. Each export is
// started from the page's button as a user would, and timed until the page says it is
// done; meanwhile a 1 ms timer on the interface thread notes the longest gap between its
// ticks, which is the longest the window stood still during the export.
//
// The workspace's Reports tab is timed the same way for "Excel (CSV)" of the Batch-wise
// Stock Report, beside the work its export used to do on the interface thread (the whole
// report read, turned into CSV and written there), timed in one piece.
//
// The pharmacy has (by default) 50,000 medicines with ten batches each (500,000 stocked
// batch rows, 150,000 alerts), all in the branch's main store.
//
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_stockexport [medicines] [repeats]
// BENCH_KEEP_CSV=<dir> keeps the last file of each export there (batches.csv, alerts.csv);
// BENCH_GRAB_DIR=<dir> saves a picture of each page there once its export has told some
// progress (it costs the window a frame, so the stall figures of that run mean nothing);
// BENCH_SAVE_DB=<file> saves the pharmacy's file for the screenshot script.

#include "benchsupport.h"
#include "stockbenchfill.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pharmacy/pharmacyreports.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <QPushButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

struct ExportTimes
{
    double total = 0;   // click to the page's "Exported" message
    double stall = 0;   // the longest gap of the interface thread's 1 ms timer meanwhile
    double click = 0;   // what the click itself held the window
    qint64 bytes = 0;
    QString said;
};

QPushButton* exportButtonOf(QWidget& page)
{
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("Export CSV"))
            return b;
    }
    return nullptr;
}

ExportTimes timeExport(QApplication& app, QWidget& page, Dialogs::ScriptedHandler& dialogs, const QString& path,
                       const QString& grabTo = QString())
{
    QLabel* progressLine = nullptr;
    for (QLabel* l : page.findChildren<QLabel*>()) {
        if (l->objectName().endsWith(QLatin1String("ExportProgress")))
            progressLine = l;
    }
    bool grabbed = grabTo.isEmpty();
    ExportTimes t;
    QPushButton* button = exportButtonOf(page);
    if (!button)
        return t;
    QFile::remove(path);
    dialogs.clear();
    dialogs.answerText(path);
    QElapsedTimer clock;
    const auto done = [&dialogs] {
        for (const Dialogs::Request& r : dialogs.requests()) {
            if (r.kind == Dialogs::Kind::Information || r.kind == Dialogs::Kind::Warning)
                return true;
        }
        return false;
    };
    StallMeter meter;
    QTimer::singleShot(0, &page, [&] {
        clock.start();
        QElapsedTimer clickClock;
        clickClock.start();
        button->click();
        t.click = msSince(clickClock);
    });
    while (!clock.isValid() || !done()) {
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        if (!grabbed && progressLine && progressLine->isVisible()
            && !progressLine->text().startsWith(QLatin1String("Exporting 0 "))) {
            grabbed = page.grab().save(grabTo);
        }
    }
    t.total = msSince(clock);
    t.stall = meter.stop();
    t.bytes = QFile(path).size();
    t.said = dialogs.last().text;
    return t;
}

// The longest gap of the same 1 ms timer over `ms` with nothing else to do: the floor
// the machine's own scheduling puts under every stall figure.
double idleStall(QApplication& app, int ms)
{
    QElapsedTimer clock;
    StallMeter meter;
    clock.start();
    while (clock.elapsed() < ms)
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return meter.stop();
}

template <typename Page>
void settle(QApplication& app, Page& page)
{
    while (page.isReading())
        app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

void printExport(const char* what, const std::vector<ExportTimes>& runs)
{
    std::vector<double> total;
    std::vector<double> stall;
    std::vector<double> click;
    for (const ExportTimes& r : runs) {
        total.push_back(r.total);
        stall.push_back(r.stall);
        click.push_back(r.click);
    }
    const double worstStall = *std::max_element(stall.begin(), stall.end());
    std::printf("%-16s total %9.1f ms   longest stall %7.1f ms (worst %7.1f)   click %6.1f ms   %lld bytes   \"%s\"\n",
                what, median(total), median(stall), worstStall, median(click), static_cast<long long>(runs.back().bytes),
                qPrintable(runs.back().said));
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int medicines = countArgument(argc, argv, 50000, 20);
    const int repeats = argc > 2 ? std::max(1, QString::fromLocal8Bit(argv[2]).toInt()) : 3;
    quietLogging();

    TestEnvironment env;
    int branch = 0;
    int store = 0;
    if (!openStockBenchPharmacy(&branch, &store))
        return 1;
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!fillStockMedicines(db, branch, store, 1, medicines))
        return 1;
    exec(db, QStringLiteral("ANALYZE"));
    const QString saveTo = qEnvironmentVariable("BENCH_SAVE_DB");
    if (!saveTo.isEmpty()) {
        QFile::remove(saveTo);
        QSqlQuery save(db);
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(saveTo);
        if (!save.exec())
            std::fprintf(stderr, "could not save the pharmacy to %s\n", qPrintable(saveTo));
    }
    std::printf("pharmacy: %d medicines, %d stocked batch rows; medians of %d\n", medicines,
                medicines * kStockBenchBatches, repeats);
    std::printf("idle window, longest gap of the 1 ms timer over 3 s: %.1f ms\n", idleStall(app, 3000));
    QTemporaryDir scratch;
    const QString keep = qEnvironmentVariable("BENCH_KEEP_CSV");
    const QDir dir(keep.isEmpty() ? scratch.path() : keep);
    Dialogs::ScriptedHandler dialogs;
    const QString grabDir = qEnvironmentVariable("BENCH_GRAB_DIR");
    // Only the last run of each page is pictured, so the others are timed clean.
    const auto grabPath = [&grabDir, repeats](const QString& name, int run) {
        return grabDir.isEmpty() || run != repeats - 1 ? QString() : QDir(grabDir).filePath(name);
    };

    {
        PharmacyBatchExpiryPage expiry;
        expiry.resize(980, 640); // the page's share of a 1280x720 window
        expiry.show();
        expiry.refresh();
        settle(app, expiry);
        std::vector<ExportTimes> runs;
        for (int i = 0; i < repeats; ++i)
            runs.push_back(timeExport(app, expiry, dialogs, dir.filePath(QStringLiteral("batches.csv")),
                                      grabPath(QStringLiteral("batch_expiry_exporting.png"), i)));
        printExport("Batch & Expiry", runs);
    }
    {
        PharmacyAlertsPage alerts;
        alerts.resize(980, 640);
        alerts.show();
        alerts.refresh();
        settle(app, alerts);
        std::vector<ExportTimes> runs;
        for (int i = 0; i < repeats; ++i)
            runs.push_back(timeExport(app, alerts, dialogs, dir.filePath(QStringLiteral("alerts.csv")),
                                      grabPath(QStringLiteral("alerts_exporting.png"), i)));
        printExport("Medicine Alerts", runs);
    }
    {
        PharmacyWidget workspace;
        workspace.resize(1280, 720);
        int reads = 0;
        QObject::connect(&workspace, &PharmacyWidget::backgroundWorkDone, &workspace, [&reads] { ++reads; });
        workspace.showTab(QStringLiteral("reports"));
        while (reads < 1)
            app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        auto* box = workspace.findChild<QComboBox*>(QStringLiteral("pharmacyReportBox"));
        const int wanted = reads + 1;
        box->setCurrentIndex(box->findData(int(Pharmacy::ReportId::BatchStock)));
        while (reads < wanted)
            app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
        QPushButton* csv = nullptr;
        for (QPushButton* b : workspace.findChildren<QPushButton*>()) {
            if (b->text() == QStringLiteral("Excel (CSV)"))
                csv = b;
        }
        const QString path = dir.filePath(QStringLiteral("report.csv"));
        std::vector<double> oldWay;
        std::vector<double> total;
        std::vector<double> stall;
        qint64 bytes = 0;
        for (int i = 0; i < repeats && csv; ++i) {
            {
                // What the click did before, all of it on the interface thread.
                QElapsedTimer clock;
                clock.start();
                Pharmacy::ReportFilter f;
                f.from = QDate::currentDate().addDays(-29);
                f.to = QDate::currentDate();
                f.page = 1;
                f.pageSize = 0;
                const Pharmacy::ReportResult whole =
                    Pharmacy::runReport(DatabaseManager::instance().database(), Pharmacy::ReportId::BatchStock, f);
                QSaveFile file(path);
                const QByteArray out = Pharmacy::reportToCsv(whole).toUtf8();
                if (file.open(QIODevice::WriteOnly) && file.write(out) == out.size())
                    file.commit();
                oldWay.push_back(msSince(clock));
            }
            QFile::remove(path);
            dialogs.clear();
            dialogs.answerText(path);
            const int done = reads + 1;
            QElapsedTimer clock;
            StallMeter meter;
            QTimer::singleShot(0, &workspace, [&] {
                clock.start();
                csv->click();
            });
            while (!clock.isValid() || reads < done)
                app.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            total.push_back(msSince(clock));
            stall.push_back(meter.stop());
            bytes = QFile(path).size();
        }
        if (csv) {
            std::printf("Reports tab CSV  total %9.1f ms   longest stall %7.1f ms   the old way on the interface "
                        "thread %7.1f ms   %lld bytes\n",
                        median(total), median(stall), median(oldWay), static_cast<long long>(bytes));
        }
    }
    return 0;
}
