// The automatic backup of a ~200 MB database: how long the calling (GUI) thread is held,
// against a manual backup that runs wholly on it. A 10 ms timer ticks throughout; the
// longest gap between two ticks is the longest stall the window would see.
#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kRows = 190000; // ~1 KiB each: ~200 MB on disk

bool exec(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// Ticks every 10 ms and keeps the longest gap between two ticks.
struct StallMeter
{
    QTimer timer;
    QElapsedTimer since;
    qint64 longest = 0;
    StallMeter()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            longest = qMax(longest, since.restart());
        });
    }
    void start()
    {
        longest = 0;
        since.start();
        timer.start();
    }
    qint64 stop()
    {
        timer.stop();
        return qMax(longest, since.elapsed());
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnvironment env;
    if (!TestEnvironment::openDatabase())
        return 1;
    std::printf("generating %d rows...\n", kRows);
    if (!exec(QStringLiteral("CREATE TABLE bench_rows(id INTEGER PRIMARY KEY, payload BLOB, note TEXT)"))
        || !exec(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                                "INSERT INTO bench_rows(payload, note) SELECT randomblob(1000), 'row ' || x FROM c")
                     .arg(kRows)))
        return 1;
    std::printf("database %.1f MB\n",
                double(QFileInfo(DatabaseManager::instance().databasePath()).size()) / (1024.0 * 1024.0));

    BackupManager& bm = BackupManager::instance();
    StallMeter meter;
    QElapsedTimer t;

    // A backup on the calling thread (what a migration takes): everything on this thread.
    meter.start();
    QCoreApplication::processEvents();
    t.start();
    const BackupManager::BackupEntry manual = bm.createBackup(false);
    const qint64 manualMs = t.elapsed();
    QCoreApplication::processEvents();
    const qint64 manualStall = meter.stop();
    if (manual.id.isEmpty()) {
        std::fprintf(stderr, "manual backup failed: %s\n", qPrintable(bm.lastError()));
        return 1;
    }
    std::printf("on this thread:   %6lld ms total, longest stall %6lld ms\n", static_cast<long long>(manualMs),
                static_cast<long long>(manualStall));

    // Backup Now as the page starts it: on the worker, with its progress.
    {
        QSignalSpy done(&bm, &BackupManager::backupFinished);
        QSignalSpy steps(&bm, &BackupManager::progressChanged);
        meter.start();
        t.restart();
        if (!bm.startManualBackup(false) || !done.wait(120000) || !done.first().at(0).toBool()) {
            std::fprintf(stderr, "Backup Now failed: %s\n", qPrintable(bm.lastError()));
            return 1;
        }
        const qint64 nowMs = t.elapsed();
        const qint64 nowStall = meter.stop();
        std::printf("Backup Now:       %6lld ms total, longest stall %6lld ms, %lld progress steps\n",
                    static_cast<long long>(nowMs), static_cast<long long>(nowStall),
                    static_cast<long long>(steps.size()));
    }

    // Automatic backup: due now, runs on the worker.
    BackupManager::Settings s = bm.settings();
    s.autoBackup = true;
    s.frequency = QStringLiteral("Daily");
    s.backupTime = QStringLiteral("00:00");
    s.localEnabled = true;
    s.driveEnabled = false;
    s.lastAutoBackup.clear();
    bm.saveSettings(s);
    QSignalSpy finished(&bm, &BackupManager::backupFinished);
    meter.start();
    t.restart();
    QMetaObject::invokeMethod(&bm, "checkSchedule");
    const qint64 checkMs = t.elapsed();
    if (!finished.wait(120000) || !finished.first().at(0).toBool()) {
        std::fprintf(stderr, "automatic backup failed: %s\n", qPrintable(bm.lastError()));
        return 1;
    }
    const qint64 autoMs = t.elapsed();
    const qint64 autoStall = meter.stop();
    std::printf("automatic backup: %6lld ms total, longest stall %6lld ms (the check itself %lld ms)\n",
                static_cast<long long>(autoMs), static_cast<long long>(autoStall), static_cast<long long>(checkMs));
    return 0;
}
