// Pre-migration backup of a ~200 MB database, against SQLite's VACUUM INTO alone.
// Memory is the process's peak resident set (VmHWM), reset before each measurement, so
// the figures show whether packing and verification stream or load the file.
#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

// 190,000 payloads of 1,000 random bytes make about 190 MB, and the page overhead and notes bring
// the file to the size printed below.
constexpr int kRows = 190000;      // ~1 KiB each: ~200 MB on disk
// These 15,000 rows, about 15 MB, go in after automatic checkpoints are switched off, so they stay
// in the -wal file and the measured steps have a log to deal with.
constexpr int kWalRows = 15000;    // left uncheckpointed in the write-ahead log

// Gives the number of one line of /proc/self/status in kB, or -1 when the file does not open or no
// line starts with the field. The field has to include its colon: "VmHWM:" on "VmHWM:   123456 kB"
// cuts six characters, trims the blanks and splits at the space, which leaves 123456.
qint64 statusKb(const char* field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of 0, so the text is read to its end instead of by its size.
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident set. Call it right
// before reading VmRSS: the later peak minus that value is then the growth of the measured step
// alone. If the file does not open, VmHWM keeps the highest mark so far.
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Prints the failing statement with its error and returns false, so the || chains in main stop at
// the first statement that fails.
bool exec(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

double mb(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    TestEnvironment env;
    if (!TestEnvironment::openDatabase())
        return 1;
    DatabaseManager& db = DatabaseManager::instance();

    std::printf("generating %d rows...\n", kRows + kWalRows);
    // The recursive query counts from 1 to the number put in for %1, so one statement, and thus
    // one transaction, inserts all the rows. No id is given, which lets the same text run again
    // and append. Random payloads hardly compress, so the packing step has to handle the full
    // volume.
    const QString fill = QStringLiteral(
        "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
        "INSERT INTO bench_rows(payload, note) SELECT randomblob(1000), 'row ' || x FROM c");
    // The order matters: the first fill is moved into the main file and the log cut to zero, then
    // automatic checkpoints are turned off on this connection, and only then come the rows meant
    // to stay in the log. With SQLite's default setting, a checkpoint would run about every 1,000
    // pages and move them.
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY)"))
        || !exec(QStringLiteral("CREATE TABLE bench_rows(id INTEGER PRIMARY KEY, payload BLOB, note TEXT)"))
        || !exec(fill.arg(kRows)) || !exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"))
        || !exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")) || !exec(fill.arg(kWalRows)))
        return 1;
    // The main file's size leaves out the rows still in the log, so the log is measured
    // separately.
    const qint64 dbBytes = QFileInfo(db.databasePath()).size();
    const qint64 walBytes = QFileInfo(db.databasePath() + QStringLiteral("-wal")).size();
    std::printf("database %.1f MB, uncheckpointed log %.1f MB\n", mb(dbBytes), mb(walBytes));

    // Baseline: the snapshot alone.
    QTemporaryDir scratch;
    // VACUUM INTO refuses a target that already has content, so this is only a name in a fresh
    // directory; SQLite creates the file.
    const QString snapshot = scratch.filePath(QStringLiteral("snapshot.db"));
    resetPeak();
    qint64 rssBefore = statusKb("VmRSS:");
    QElapsedTimer t;
    t.start();
    {
        // The query lives in its own block, so its statement is released before the backup works
        // on the same connection.
        QSqlQuery q(db.database());
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(snapshot);
        if (!q.exec()) {
            std::fprintf(stderr, "VACUUM INTO: %s\n", qPrintable(q.lastError().text()));
            return 1;
        }
    }
    const qint64 vacuumMs = t.elapsed();
    const qint64 vacuumPeak = statusKb("VmHWM:");
    std::printf("VACUUM INTO alone:        %6lld ms  (%.1f MB)  peak RSS %lld kB (+%lld kB over %lld kB)\n",
                static_cast<long long>(vacuumMs), mb(QFileInfo(snapshot).size()),
                static_cast<long long>(vacuumPeak), static_cast<long long>(vacuumPeak - rssBefore),
                static_cast<long long>(rssBefore));
    QFile::remove(snapshot);

    // Also make sure the checkpoint in the backup has the same log to move.
    if (!exec(fill.arg(kWalRows)))
        return 1;

    BackupManager& bm = BackupManager::instance();
    resetPeak();
    rssBefore = statusKb("VmRSS:");
    t.restart();
    const BackupManager::BackupEntry e = bm.createMigrationBackup();
    const qint64 backupMs = t.elapsed();
    const qint64 backupPeak = statusKb("VmHWM:");
    // An entry without the verified flag counts as a failure too, because the time and peak are
    // meant to include the check of the package.
    if (e.id.isEmpty() || !e.verified) {
        std::fprintf(stderr, "backup failed: %s\n", qPrintable(bm.lastError()));
        return 1;
    }
    std::printf("createMigrationBackup:    %6lld ms  (%.1f MB package)  peak RSS %lld kB (+%lld kB over %lld kB)\n",
                static_cast<long long>(backupMs), mb(e.sizeBytes), static_cast<long long>(backupPeak),
                static_cast<long long>(backupPeak - rssBefore), static_cast<long long>(rssBefore));

    resetPeak();
    rssBefore = statusKb("VmRSS:");
    t.restart();
    if (!bm.verifyBackup(e.localPath)) {
        std::fprintf(stderr, "verify failed: %s\n", qPrintable(bm.lastError()));
        return 1;
    }
    const qint64 verifyMs = t.elapsed();
    const qint64 verifyPeak = statusKb("VmHWM:");
    std::printf("verifyBackup afterwards:  %6lld ms  peak RSS +%lld kB\n", static_cast<long long>(verifyMs),
                static_cast<long long>(verifyPeak - rssBefore));
    // A restore of that package: a verified safety package of the live data first, then the
    // package's database put in place and reopened.
    resetPeak();
    rssBefore = statusKb("VmRSS:");
    t.restart();
    // As the Backup page and the companion restore: the long steps on the worker, the swap
    // here; the longest wait of this thread's event loop is what a window would freeze for.
    bool restored = false;
    QString restoreMessage;
    QEventLoop loop;
    // Connected before startRestore(), so the result finds its receiver. The lambda writes to
    // locals of main by reference and then ends the loop that main waits in.
    QObject::connect(&bm, &BackupManager::restoreFinished, &loop, [&](bool ok, const QString& message) {
        restored = ok;
        restoreMessage = message;
        loop.quit();
    });
    QElapsedTimer beat;
    qint64 longestGapMs = 0;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        // restart() returns the time since the last tick and starts the next gap in one call.
        // Ticks at 5, 10 and 410 ms give gaps of 5, 5 and 400, so 400 is kept; a free loop shows
        // about 5, not 0.
        longestGapMs = std::max(longestGapMs, beat.restart());
    });
    if (!bm.startRestore(e.localPath)) {
        std::fprintf(stderr, "restore failed to start: %s\n", qPrintable(bm.lastError()));
        return 1;
    }
    // The clock has to run before the first tick, since restart() on a QElapsedTimer that was
    // never started has no defined result.
    beat.start();
    heartbeat.start();
    loop.exec();
    heartbeat.stop();
    if (!restored) {
        std::fprintf(stderr, "restore failed: %s\n", qPrintable(restoreMessage));
        return 1;
    }
    const qint64 restoreMs = t.elapsed();
    const qint64 restorePeak = statusKb("VmHWM:");
    std::printf("restore's longest event-loop gap: %6lld ms\n", static_cast<long long>(longestGapMs));
    std::printf("startRestore to its end:  %6lld ms  peak RSS +%lld kB\n", static_cast<long long>(restoreMs),
                static_cast<long long>(restorePeak - rssBefore));
    // The divisor is at least 1 ms, so a step too short to measure cannot divide by zero. 3,000 ms
    // against 1,500 ms prints 2.00.
    std::printf("ratio restore / backup: %.2f\n", double(restoreMs) / double(qMax<qint64>(1, backupMs)));
    std::printf("ratio backup / VACUUM INTO: %.2f\n", double(backupMs) / double(qMax<qint64>(1, vacuumMs)));
    return 0;
}
