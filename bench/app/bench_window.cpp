// The window meter on real shop files (see windowmeter.h): for each file given, a private
// home, a shop owner registered on the loopback stand-in of the business API with a
// remembered sign-in, and a copy of the file as that owner's business file, so the
// program's own start-up opens it; then the program's start-up and window in a process of
// their own, with the 5 ms heartbeat and the script of steps. Printed per step: its own
// time and the longest heartbeat gap from its start until it settled, the files side by
// side (make them with bench_largeshop: 20,000 and 1,000,000 sales, say). The restaurant
// group runs on a file in the Restaurant business mode, which bench_restaurantshop makes:
// bench_restaurantshop <out.db> 100000, then BENCH_WINDOW_GROUPS=restaurant.
//
//   bench_window <shop.db> [<shop.db> ...]
//
// BENCH_WINDOW_ONLY=<text>     only the groups and steps whose name holds the text (the
//                              pages are still shown where a step needs them)
// BENCH_WINDOW_GROUPS=<text>   only the groups whose name holds the text are run at all
//                              ("sync" runs the first sync and the pull alone; several
//                              texts apart with '|': "backup|timers|sync"); "restore" runs
//                              the restore group, which the whole script leaves out
// BENCH_WINDOW_COLD=1          after the backup, the shop file's pages (and its log's) are
//                              dropped from the page cache, as a disk still busy writing
//                              the backup leaves them: the steps after it read cold pages
// BENCH_WINDOW_UPLOAD_S=<s>    how long the first upload is watched (30)
// BENCH_WINDOW_PULL_SALES=<n>  sales the other till sends before the pull (20000)
// BENCH_WINDOW_UPLOADED=1      the copy counts as uploaded before: the first sync is an
//                              ordinary one instead of the first upload
// BENCH_WINDOW_REKEY=1         with BENCH_WINDOW_UPLOADED: the products went up under their
//                              older key, so the first sync re-keys every product
// BENCH_WINDOW_SIZE=<w>x<h>    the window's size (1280x720)
// BENCH_WINDOW_VERBOSE=1       the program's log on the standard error
// BENCH_WINDOW_STACKS=<ms>     the interface thread's call stack on the standard error
//                              whenever a heartbeat is that late (10 at least; see gapstacks.h)
// BENCH_WINDOW_PERF_CTL=<ctl>,<ack>  a profiler started paused on those fifos (perf record -D -1
//                              --control fifo:<ctl>,<ack>) samples the printed steps alone
// BENCH_WINDOW_NO_FONT_WARMUP=1  without the program's warm-up of its fonts after the window
//                              shows (what the first visits cost without it)
// BENCH_WINDOW_LANGUAGE=bn     the window is switched to Bangla once it shows, as the header's
//                              language switch does: every step then runs the language pass

#include "privatehome.h"
#include "windowmeter.h"

#include "app/mainwindow.h"
#include "app/startup.h"
#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "shell/shellseed.h"
#include "support/cloudstandin.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <ctime>
#include <unistd.h>
#include <memory>
#include <vector>

namespace {

using WindowMeter::Row;

constexpr char kRowTag[] = "@@ROW\t";

QString field(QString text)
{
    return text.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
}

void printRow(const Row& r)
{
    std::printf("%s%s\t%s\t%.1f\t%.1f\t%.1f\t%.1f\t%d\t%d\t%d\t%s\n", kRowTag, qPrintable(field(r.group)),
                qPrintable(field(r.name)), r.callMs, r.gapMs, r.gapCpuMs, r.totalMs, r.gapsOver100, r.windowsOver100,
                r.windows, qPrintable(field(r.note)));
}

bool parseRow(const QByteArray& line, Row* r)
{
    if (!line.startsWith(kRowTag))
        return false;
    const QList<QByteArray> f = line.mid(int(sizeof(kRowTag)) - 1).trimmed().split('\t');
    if (f.size() < 9)
        return false;
    r->group = QString::fromUtf8(f.at(0));
    r->name = QString::fromUtf8(f.at(1));
    r->callMs = f.at(2).toDouble();
    r->gapMs = f.at(3).toDouble();
    r->gapCpuMs = f.at(4).toDouble();
    r->totalMs = f.at(5).toDouble();
    r->gapsOver100 = f.at(6).toInt();
    r->windowsOver100 = f.at(7).toInt();
    r->windows = f.at(8).toInt();
    r->note = f.size() > 9 ? QString::fromUtf8(f.at(9)) : QString();
    return true;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The bytes this process has had fetched from the storage (not the page cache), or -1.
qint64 diskReadBytes()
{
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("read_bytes:"))
            return line.mid(11).trimmed().toLongLong();
    }
    return -1;
}

// ---- The window, in a process of its own ----------------------------------------------

int runWindow(int argc, char** argv)
{
    QElapsedTimer sinceStart;
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Startup::setIdentity();
    Startup::configureApiClient();
    Startup::applyLook(app);

    std::unique_ptr<WindowMeter::WindowBench> bench;
    int width = 1280;
    int height = 720;
    const QStringList size = qEnvironmentVariable("BENCH_WINDOW_SIZE").split(QLatin1Char('x'));
    if (size.size() == 2 && size.at(0).toInt() > 0 && size.at(1).toInt() > 0) {
        width = size.at(0).toInt();
        height = size.at(1).toInt();
    }
    Startup::Options options;
    options.warmFonts = qEnvironmentVariableIsEmpty("BENCH_WINDOW_NO_FONT_WARMUP");
    QElapsedTimer sinceRun;
    options.onMainWindowShown = [&](MainWindow& window) {
        Row up;
        up.group = QStringLiteral("start-up");
        up.name = QStringLiteral("program start to the window shown");
        up.callMs = double(sinceStart.nsecsElapsed()) / 1e6;
        up.gapMs = double(sinceRun.nsecsElapsed()) / 1e6;
        // A busy machine stretches the wall time many times over; the processor time of the
        // interface thread and what the process read from the disk are what the start-up
        // itself costs.
        up.note = QStringLiteral("gap: from the open of the file; interface thread cpu %1 ms, process cpu %2 ms, "
                                 "read from disk %3 MB")
                      .arg(threadCpuMs(), 0, 'f', 1)
                      .arg(processCpuMs(), 0, 'f', 1)
                      .arg(double(diskReadBytes()) / 1e6, 0, 'f', 1);
        std::printf("  %-58s %9.1f ms (%s)\n", qPrintable(up.name), up.callMs, qPrintable(up.note.section(QLatin1String("; "), 1)));
        std::fflush(stdout);
        printRow(up);
        // The first sync waits for its step of the script.
        SyncManager::instance().holdAutoSyncUntilShown();
        window.showNormal();
        window.resize(width, height);
        if (qEnvironmentVariable("BENCH_WINDOW_LANGUAGE") == QLatin1String("bn"))
            window.switchLanguage(true);
        bench = std::make_unique<WindowMeter::WindowBench>(window);
        bench->start(qEnvironmentVariable("BENCH_WINDOW_ONLY"), [&] {
            for (const Row& r : bench->rows())
                printRow(r);
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        });
    };
    sinceRun.start();
    const int result = Startup::run(options);
    bench.reset();
    return result;
}

// ---- The driver -------------------------------------------------------------------------

struct ShopRun
{
    QString label;
    std::vector<Row> rows;
};

bool prepareShop(CloudStandin& standin, const QString& shop, int index, QString* businessId)
{
    ShellSeed::Owner owner;
    QString error;
    if (!ShellSeed::rememberNewOwner(standin.baseUrl(), QStringLiteral("window%1@example.com").arg(index), &owner,
                                     &error)) {
        std::fprintf(stderr, "no remembered session: %s\n", qPrintable(error));
        return false;
    }
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.switchToBusinessDatabase(owner.businessId)) {
        std::fprintf(stderr, "business file: %s\n", qPrintable(data.lastError()));
        return false;
    }
    const QString path = data.databasePath();
    data.closeSessionDatabase();
    data.close();
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    if (!QFile::copy(shop, path)) {
        std::fprintf(stderr, "could not copy %s to %s\n", qPrintable(shop), qPrintable(path));
        return false;
    }
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        // The copy's writeback (two gigabytes of a large file) would otherwise go on under
        // the program's first minute and hold its writes back, which no user's program
        // meets: the copy is on the disk before the program starts.
        QFile copied(path);
        if (copied.open(QIODevice::ReadWrite))
            ::fsync(copied.handle());
    }
    if (qEnvironmentVariableIntValue("BENCH_WINDOW_UPLOADED") == 1) {
        // As a file this version uploaded leaves it: the one-time passes done, the products
        // sent under today's key.
        using namespace SyncMarkers;
        setAll({kSeeded, kAccountRepair, kBranchReupload, kOrderLinesRepair, kCatalogRepair, kInstallmentRepair,
                kMissingModules},
               owner.businessId);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench_window_mark"));
            db.setDatabaseName(path);
            QSqlQuery mark(db);
            // BENCH_WINDOW_REKEY=1: uploaded by a version before the products' key change.
            const bool rekey = qEnvironmentVariableIntValue("BENCH_WINDOW_REKEY") == 1;
            if (!db.open()
                || !mark.exec(rekey ? QStringLiteral("DELETE FROM settings WHERE key LIKE 'product_sync_key_v2%'")
                                    : QStringLiteral(
                                          "INSERT OR REPLACE INTO settings(key,value) VALUES('product_sync_key_v2','1')")))
                std::fprintf(stderr, "could not mark %s as uploaded\n", qPrintable(path));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench_window_mark"));
    }
    *businessId = owner.businessId;
    return true;
}

bool runShop(const QString& self, const QProcessEnvironment& env, ShopRun* run)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(self, {QStringLiteral("--window")});
    if (!process.waitForStarted(30000))
        return false;
    QByteArray pending;
    const auto drain = [&] {
        // The program's own log (BENCH_WINDOW_VERBOSE) goes on as it came.
        const QByteArray log = process.readAllStandardError();
        if (!log.isEmpty()) {
            std::fwrite(log.constData(), 1, size_t(log.size()), stderr);
            std::fflush(stderr);
        }
        pending += process.readAllStandardOutput();
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            Row r;
            if (parseRow(line, &r)) {
                run->rows.push_back(r);
            } else {
                std::printf("[%s] %s\n", qPrintable(run->label), line.constData());
                std::fflush(stdout);
            }
        }
    };
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(1000);
        drain();
    }
    drain();
    if (process.exitCode() != 0 || run->rows.empty()) {
        std::fprintf(stderr, "[%s] the window's run ended with %d\n", qPrintable(run->label), process.exitCode());
        return false;
    }
    return true;
}

void printTable(const std::vector<ShopRun>& runs)
{
    // The steps in the order of the first file's run; steps only another file's run made follow.
    QStringList names;
    std::vector<QHash<QString, Row>> byName(runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        for (const Row& r : runs[i].rows) {
            QString key = r.name;
            for (int n = 2; byName[i].contains(key); ++n)
                key = QStringLiteral("%1 #%2").arg(r.name).arg(n);
            byName[i].insert(key, r);
            if (!names.contains(key))
                names << key;
        }
    }
    constexpr int kName = 60;
    std::printf("\n%-*s", kName, "step");
    for (const ShopRun& run : runs)
        std::printf(" | %-28s", qPrintable(run.label.left(28)));
    std::printf("\n%-*s", kName, "");
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf(" | %8s %8s %10s", "step ms", "gap ms", "gaps>100");
    std::printf("\n");
    for (const QString& name : std::as_const(names)) {
        std::printf("%-*s", kName, qPrintable(name.left(kName)));
        QStringList notes;
        for (size_t i = 0; i < runs.size(); ++i) {
            const auto it = byName[i].constFind(name);
            if (it == byName[i].constEnd()) {
                std::printf(" | %28s", "-");
                continue;
            }
            const Row& r = it.value();
            const QString over = r.windows > 1 ? QStringLiteral("%1/%2 w").arg(r.windowsOver100).arg(r.windows)
                                               : QString::number(r.gapsOver100);
            std::printf(" | %8.1f %8.1f %10s", r.callMs, r.gapMs, qPrintable(over));
            if (!r.note.isEmpty())
                notes << QStringLiteral("%1: %2").arg(runs[i].label, r.note);
        }
        std::printf("\n");
        for (const QString& n : std::as_const(notes))
            std::printf("      %s\n", qPrintable(n));
    }
    std::printf("\n'gap ms': the longest time the window did not answer, from the step's start until it settled;\n"
                "'gaps>100': heartbeat gaps over 100 ms, or for a long step its two-second windows with one.\n");
}

int drive(int argc, char** argv)
{
    QTemporaryDir work;
    usePrivateHome(work);

    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QStringList shops;
    for (int i = 1; i < argc; ++i)
        shops << QString::fromLocal8Bit(argv[i]);
    if (shops.isEmpty()) {
        std::fprintf(stderr, "usage: bench_window <shop.db> [<shop.db> ...]\n");
        return 2;
    }
    for (const QString& shop : std::as_const(shops)) {
        if (!QFileInfo(shop).isFile()) {
            std::fprintf(stderr, "no such file: %s\n", qPrintable(shop));
            return 2;
        }
    }
    if (qEnvironmentVariableIntValue("BENCH_WINDOW_VERBOSE") != 1)
        qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false;*.debug=false");
    CloudStandin standin(QStringLiteral(ORVANE_STANDIN_PATH));
    if (!standin.start()) {
        std::fprintf(stderr, "the stand-in did not start: %s\n", qPrintable(standin.errorString()));
        return 1;
    }
    BackupManager::instance();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANE_API_BASE_URL"), standin.baseUrl());

    std::vector<ShopRun> runs;
    for (int i = 0; i < shops.size(); ++i) {
        ShopRun run;
        run.label = QFileInfo(shops.at(i)).completeBaseName();
        QString business;
        QElapsedTimer copy;
        copy.start();
        if (!prepareShop(standin, shops.at(i), i + 1, &business))
            return 1;
        std::printf("[%s] copied as business %s in %.1f s\n", qPrintable(run.label), qPrintable(business),
                    copy.elapsed() / 1000.0);
        std::fflush(stdout);
        if (!runShop(QCoreApplication::applicationFilePath(), env, &run))
            return 1;
        runs.push_back(std::move(run));
    }
    printTable(runs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--window") == 0)
        return runWindow(argc, argv);
    return drive(argc, argv);
}
