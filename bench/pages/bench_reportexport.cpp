// The CSV export of the long lists of the Reports page on a large shop: the item-wise sale
// and the customer due over a year, each shown first, then exported through the save
// dialog as a user would. Printed per export: the rows written, the file's size, the time
// until the page said it was done, the longest the interface thread stood still meanwhile
// (a 1 ms timer's longest gap) and the interface thread's CPU time from the click to the
// message. Then one export cancelled at its first progress line: whether a file was left.
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_reportexport <shop.db> [runs]
// BENCH_FROM / BENCH_TO=yyyy-MM-dd   the period (default: this year up to today)
// BENCH_KEYS=key,key                 the reports (default: item_wise_sale,customer_due)
// BENCH_WINDOW_STACKS=<ms>           the interface thread's stack in gaps that long (gapstacks.h)

#include "benchsupport.h"
#include "benchreporttree.h"
#include "../app/gapstacks.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/reports/reportswidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>
#include <ctime>

using namespace Bench;

namespace {

// Counts only the calling thread's CPU time, so work done on other threads stays out and both
// readings must be taken on the interface thread. Only the difference of two readings means
// anything: 2 s and 500,000,000 ns give 2500 ms.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1000.0 + double(ts.tv_nsec) / 1e6;
}

// Blocks until the page is no longer busy, while the event loop inside wait() keeps the interface
// thread working. Each wait ends at the signal or after a second, so a missed signal delays the
// return but can't hang it. There is no overall time limit.
void waitIdle(ReportsWidget* page)
{
    QSignalSpy done(page, &ReportsWidget::backgroundWorkDone);
    while (page->isBusy())
        done.wait(1000);
    QApplication::processEvents();
}

// Counts newline bytes in pieces of up to 1 MiB, so a large export never sits in memory whole. A
// last line without a newline isn't counted ("a\nb" gives 1), and -1 means the file couldn't be
// opened.
qint64 lineCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    qint64 lines = 0;
    while (!f.atEnd())
        lines += f.read(1 << 20).count('\n');
    return lines;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    const QString shopFile = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (!QFile::exists(shopFile)) {
        std::fprintf(stderr, "usage: bench_reportexport <shop.db> [runs]\n");
        return 1;
    }
    const int runs = repeatsArgument(argc, argv, 3);

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    {
        const QString path = dm.databasePath();
        dm.close();
        // QFile::copy never overwrites, so the old database has to go first. Its write-ahead files
        // go too, or SQLite could pair them with the copied shop.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        if (!QFile::copy(shopFile, path)) {
            std::fprintf(stderr, "could not copy %s\n", qPrintable(shopFile));
            return 1;
        }
        // The copy takes over the source's permissions, so a read-only shop file would otherwise
        // give a database that can't be written.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!openAsOwner())
            return 1;
    }
    const int branch = dm.currentBranchId();
    if (branch <= 0)
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);

    const QDate today = QDate::currentDate();
    // An unset or unreadable date falls back by itself, so one end of the period can be given
    // without the other.
    const QDate from = QDate::fromString(qEnvironmentVariable("BENCH_FROM"), Qt::ISODate).isValid()
        ? QDate::fromString(qEnvironmentVariable("BENCH_FROM"), Qt::ISODate)
        : QDate(today.year(), 1, 1);
    const QDate to = QDate::fromString(qEnvironmentVariable("BENCH_TO"), Qt::ISODate).isValid()
        ? QDate::fromString(qEnvironmentVariable("BENCH_TO"), Qt::ISODate)
        : today;
    // The default applies only when the variable is unset; set but empty, it yields no keys and no
    // report runs.
    const QStringList keys = qEnvironmentVariable("BENCH_KEYS", QStringLiteral("item_wise_sale,customer_due"))
                                 .split(QLatin1Char(','), Qt::SkipEmptyParts);

    GapStacks::start();
    QTimer heartbeat;
    heartbeat.setInterval(5);
    // The timer fires only when the interface thread gets back to its event loop, so the beats
    // stop for as long as that thread is held up.
    QObject::connect(&heartbeat, &QTimer::timeout, [] { GapStacks::beat(); });
    heartbeat.start();

    auto* page = new ReportsWidget;
    page->resize(1280, 720);
    page->show();
    QApplication::processEvents();
    // The toolbar's two date boxes, From first.
    const QList<QDateEdit*> dates = page->findChildren<QDateEdit*>();
    if (dates.size() < 2)
        return 1;
    dates.at(0)->setDate(from);
    dates.at(1)->setDate(to);
    QTreeWidget* tree = page->findChild<QTreeWidget*>();
    QTemporaryDir out;
    std::printf("period %s to %s, %d runs each\n", qPrintable(from.toString(Qt::ISODate)),
                qPrintable(to.toString(Qt::ISODate)), runs);

    for (const QString& key : keys) {
        QTreeWidgetItem* item = Bench::reportItem(tree, key);
        if (!item) {
            std::printf("%s: not in the tree\n", qPrintable(key));
            continue;
        }
        tree->setCurrentItem(item);
        QElapsedTimer shown;
        shown.start();
        page->onTreeItemClicked(item, 0);
        waitIdle(page);
        const double showMs = msSince(shown);

        std::vector<double> walls, gaps, cpus;
        // These three keep the last run's values, while the timings are collected over all runs
        // for the medians.
        qint64 lines = 0;
        qint64 bytes = 0;
        QString said;
        for (int run = 0; run < runs; ++run) {
            const QString path = out.filePath(QStringLiteral("%1-%2.csv").arg(key).arg(run));
            Dialogs::ScriptedHandler dialogs;
            // The answer must be in place before exportCurrent() asks for a file name.
            dialogs.answerText(path);
            GapStacks::mark(qPrintable(key + QStringLiteral(" export")));
            QElapsedTimer wall;
            const double cpu0 = threadCpuMs();
            StallMeter meter(1);
            wall.start();
            page->exportCurrent();
            // Gives anything exportCurrent() only queued a chance to start, since waitIdle()
            // returns almost at once if the page isn't busy yet.
            QApplication::processEvents();
            waitIdle(page);
            walls.push_back(msSince(wall));
            gaps.push_back(meter.stop());
            cpus.push_back(threadCpuMs() - cpu0);
            said = dialogs.last().text.section(QLatin1Char('\n'), 0, 0);
            lines = lineCount(path);
            bytes = QFileInfo(path).size();
            // Removed so that the cancelled export below starts with an empty directory and its
            // count of files left isn't inflated.
            QFile::remove(path);
        }
        std::printf("%s: shown in %.0f ms; export of %lld lines (%.1f MB): done %.0f ms, longest interface gap "
                    "%.1f ms, interface CPU %.1f ms (medians) — \"%s\"\n",
                    qPrintable(key), showMs, static_cast<long long>(lines), double(bytes) / 1e6, median(walls),
                    median(gaps), median(cpus), qPrintable(said));

        // Cancelled at the first progress line.
        const QString path = out.filePath(key + QStringLiteral("-cancelled.csv"));
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerText(path);
        QPushButton* cancel = nullptr;
        // findChildren also returns hidden buttons, so the button is found before the export and
        // its visibility is checked later, in the loop. If none matches, nothing is clicked and
        // the export runs to its end.
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->text().contains(QLatin1String("Cancel export")))
                cancel = b;
        QLabel* progressLine = nullptr;
        for (QLabel* l : page->findChildren<QLabel*>(QStringLiteral("reportPagerLabel")))
            if (l->isVisible())
                progressLine = l;
        page->exportCurrent();
        bool clicked = false;
        QSignalSpy done(page, &ReportsWidget::backgroundWorkDone);
        while (page->isBusy()) {
            // Clicks once, at the first text with something after the word: "Exporting 500 rows"
            // would pass, the bare "Exporting…" has no space and doesn't. An export that ends
            // earlier leaves clicked false, which the printed line tells apart.
            if (!clicked && cancel && cancel->isVisible() && progressLine
                && progressLine->text().startsWith(QLatin1String("Exporting "))
                && progressLine->text() != QLatin1String("Exporting…")) {
                cancel->click();
                clicked = true;
            }
            // Handles pending events for about 5 ms at most, then looks at the label again, so the
            // click follows soon after the first progress text.
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QApplication::processEvents();
        // Hidden files are listed too, so a partly written file under a dotted name would also be
        // counted.
        const QStringList left = QDir(out.path()).entryList(QDir::Files | QDir::Hidden);
        std::printf("%s: cancel %s; files left: %lld — \"%s\"\n", qPrintable(key),
                    clicked ? "clicked at the first progress line" : "not clicked (done before a progress line)", static_cast<long long>(left.size()),
                    qPrintable(dialogs.last().text.section(QLatin1Char('\n'), 0, 0)));
        // Clears the directory so the next report's count starts from zero.
        for (const QString& f : left)
            QFile::remove(out.filePath(f));
    }
    // The page has no parent to delete it, and it must go while the QApplication still exists.
    delete page;
    GapStacks::stop();
    return 0;
}
