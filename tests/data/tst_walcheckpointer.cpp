// The background checkpointer on a file of its own: a watched writer's log is started over
// from the checkpointer's thread once it is long, so the log file stops growing; a reader
// that still uses the log makes the restart miss, and nothing written is lost either way. A
// connection's automatic checkpoint moved onto such a thread does the same on its own.

#include "data/walcheckpointer.h"
#include "support/testmain.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <sqlite3.h>

#include <atomic>
#include <cstring>

namespace {

const QString kWalWriter = QStringLiteral("wal_test_writer");
const QString kWalReader = QStringLiteral("wal_test_reader");

QSqlDatabase walConnection(const QString& name)
{
    return QSqlDatabase::database(name, false);
}

// Commits of one row each, with a payload of a page or so, so every commit adds frames.
bool writeRows(int from, int count)
{
    QSqlQuery q(walConnection(kWalWriter));
    q.prepare(QStringLiteral("INSERT INTO rows (id, body) VALUES (?, ?)"));
    for (int i = from; i < from + count; ++i) {
        q.addBindValue(i);
        q.addBindValue(QString(3000, QLatin1Char('a' + i % 26)));
        if (!q.exec()) {
            qWarning().noquote() << q.lastError().text();
            return false;
        }
    }
    return true;
}

// SQLite's own automatic checkpoint of the connection: 0 when it is off.
int sqliteAutoCheckpoint(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && q.next() ? q.value(0).toInt() : -1;
}

// The salt of the log's header: a log started over gets a new one.
QByteArray walSaltOf(const QString& path)
{
    QFile log(path + QStringLiteral("-wal"));
    if (!log.open(QIODevice::ReadOnly) || !log.seek(16))
        return {};
    return log.read(8);
}

// Rows enough for some 10 MB of log, written in one commit.
constexpr int kLongLogRows = 3000;

bool writeTogether(int from, int count)
{
    QSqlDatabase db = walConnection(kWalWriter);
    if (!db.transaction())
        return false;
    if (!writeRows(from, count)) {
        db.rollback();
        return false;
    }
    return db.commit();
}

// The checkpointer, started on `path`, watches the writer, which syncs as the program's
// connection does and has written a long log in one commit.
bool watchingALongLog(WalCheckpointer& checkpointer, const QString& path)
{
    QSqlQuery sync(walConnection(kWalWriter));
    return checkpointer.start(path) && checkpointer.watch(walConnection(kWalWriter))
        && sync.exec(QStringLiteral("PRAGMA synchronous=NORMAL")) && writeTogether(1, kLongLogRows);
}

int rowCount(const QString& connection)
{
    QSqlQuery q(walConnection(connection));
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM rows")) && q.next() ? q.value(0).toInt() : -1;
}

// A file system over the default one that counts the syncs of database files (not of their
// logs) of the connections opened while it is the default.
namespace SyncCount {

sqlite3_vfs* g_inner = nullptr;
sqlite3_vfs g_vfs{};
sqlite3_io_methods g_methods{};
std::atomic<int> g_databaseSyncs{0};

struct File
{
    sqlite3_file base;
    bool database;
    sqlite3_file* inner; // follows this struct in the same allocation
};

sqlite3_file* in(sqlite3_file* f)
{
    return reinterpret_cast<File*>(f)->inner;
}

int xClose(sqlite3_file* f)
{
    return in(f)->pMethods ? in(f)->pMethods->xClose(in(f)) : SQLITE_OK;
}
int xRead(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return in(f)->pMethods->xRead(in(f), b, n, o); }
int xWrite(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return in(f)->pMethods->xWrite(in(f), b, n, o); }
int xTruncate(sqlite3_file* f, sqlite3_int64 n) { return in(f)->pMethods->xTruncate(in(f), n); }
int xSync(sqlite3_file* f, int flags)
{
    if (reinterpret_cast<File*>(f)->database)
        ++g_databaseSyncs;
    return in(f)->pMethods->xSync(in(f), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* n) { return in(f)->pMethods->xFileSize(in(f), n); }
int xLock(sqlite3_file* f, int l) { return in(f)->pMethods->xLock(in(f), l); }
int xUnlock(sqlite3_file* f, int l) { return in(f)->pMethods->xUnlock(in(f), l); }
int xCheckReservedLock(sqlite3_file* f, int* r) { return in(f)->pMethods->xCheckReservedLock(in(f), r); }
int xFileControl(sqlite3_file* f, int op, void* a)
{
    // The file's own handle is this one: what a caller syncs through it is counted too.
    if (op == SQLITE_FCNTL_FILE_POINTER) {
        *static_cast<sqlite3_file**>(a) = f;
        return SQLITE_OK;
    }
    return in(f)->pMethods->xFileControl(in(f), op, a);
}
int xSectorSize(sqlite3_file* f) { return in(f)->pMethods->xSectorSize(in(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return in(f)->pMethods->xDeviceCharacteristics(in(f)); }
int xShmMap(sqlite3_file* f, int i, int s, int e, void volatile** p) { return in(f)->pMethods->xShmMap(in(f), i, s, e, p); }
int xShmLock(sqlite3_file* f, int o, int n, int fl) { return in(f)->pMethods->xShmLock(in(f), o, n, fl); }
void xShmBarrier(sqlite3_file* f) { in(f)->pMethods->xShmBarrier(in(f)); }
int xShmUnmap(sqlite3_file* f, int d) { return in(f)->pMethods->xShmUnmap(in(f), d); }

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = reinterpret_cast<File*>(f);
    file->inner = reinterpret_cast<sqlite3_file*>(file + 1);
    file->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    std::memset(file->inner, 0, size_t(g_inner->szOsFile));
    const int rc = g_inner->xOpen(g_inner, name, file->inner, flags, outFlags);
    f->pMethods = file->inner->pMethods ? &g_methods : nullptr;
    return rc;
}

// Makes the counting file system the default (until uninstall()).
void install()
{
    g_inner = sqlite3_vfs_find(nullptr);
    g_vfs = *g_inner;
    g_vfs.zName = "tst_wal_sync_count";
    g_vfs.szOsFile = int(sizeof(File)) + g_inner->szOsFile;
    g_vfs.xOpen = &xOpen;
    g_methods = {1, &xClose, &xRead, &xWrite, &xTruncate, &xSync, &xFileSize, &xLock, &xUnlock, &xCheckReservedLock,
                 &xFileControl, &xSectorSize, &xDeviceCharacteristics, &xShmMap, &xShmLock, &xShmBarrier, &xShmUnmap,
                 nullptr, nullptr};
    g_methods.iVersion = 2;
    sqlite3_vfs_register(&g_vfs, 1);
}

void uninstall()
{
    sqlite3_vfs_unregister(&g_vfs);
    sqlite3_vfs_register(g_inner, 1);
}

} // namespace SyncCount

} // namespace

class TstWalCheckpointer : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("wal-%1.db").arg(++m_file));
        for (const QString& name : {kWalWriter, kWalReader}) {
            QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            conn.setDatabaseName(m_path);
            QVERIFY(conn.open());
        }
        QSqlQuery q(walConnection(kWalWriter));
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        q.finish();
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY, body TEXT NOT NULL)")));
    }

    void cleanup()
    {
        AutoCheckpointHold::bringBack(walConnection(kWalWriter));
        for (const QString& name : {kWalWriter, kWalReader}) {
            walConnection(name).close();
            QSqlDatabase::removeDatabase(name);
        }
    }

    void longLogIsStartedOverAndStopsGrowing()
    {
        WalCheckpointer checkpointer;
        checkpointer.setRestartFrames(64);
        QVERIFY(checkpointer.start(m_path));
        QVERIFY(checkpointer.watch(walConnection(kWalWriter)));
        QVERIFY(!checkpointer.restartDue());

        QVERIFY(writeRows(1, 100));
        QVERIFY(checkpointer.logFrames() >= 64);
        QVERIFY(checkpointer.restartDue());
        const qint64 grown = QFileInfo(m_path + QStringLiteral("-wal")).size();
        const int framesBefore = checkpointer.logFrames();

        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting());
        QCOMPARE(checkpointer.restarts(), 1);
        QCOMPARE(checkpointer.restartsMissed(), 0);
        QVERIFY(!checkpointer.restartDue());

        // Writing as much again reuses the log from its start: the file does not grow.
        QVERIFY(writeRows(101, 60));
        QVERIFY2(checkpointer.logFrames() < framesBefore, qPrintable(QString::number(checkpointer.logFrames())));
        QCOMPARE(QFileInfo(m_path + QStringLiteral("-wal")).size(), grown);

        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), 160);
    }

    // A copy asked for while the writer rests takes the whole log, and the writer's next
    // commit would start the log over itself (and sync its new header inside that commit).
    // A checkpointer told to start over then does it on its own thread instead.
    void aCopyThatTookTheWholeLogStartsItOver_data()
    {
        QTest::addColumn<bool>("startsOver");
        QTest::newRow("started over on the thread") << true;
        QTest::newRow("left to the writer") << false;
    }

    void aCopyThatTookTheWholeLogStartsItOver()
    {
        QFETCH(bool, startsOver);
        WalCheckpointer checkpointer;
        checkpointer.setStartOverWhenCopiedWhole(startsOver);
        QVERIFY(checkpointer.start(m_path));
        QVERIFY(checkpointer.watch(walConnection(kWalWriter)));
        QVERIFY(writeRows(1, 20));
        const QByteArray before = walSalt();
        QVERIFY(!before.isEmpty());

        checkpointer.request();
        if (startsOver) {
            QTRY_COMPARE(checkpointer.restarts(), 1);
            QTRY_VERIFY(!checkpointer.isRestarting());
            QVERIFY(walSalt() != before);
        } else {
            QTRY_COMPARE(checkpointer.completed(), 1);
            QCOMPARE(checkpointer.restarts(), 0);
            QCOMPARE(walSalt(), before);
        }
        // The writer's next commit appends to the log as it stands, or starts it over itself.
        const QByteArray beforeWrite = walSalt();
        QVERIFY(writeRows(21, 1));
        QCOMPARE(walSalt() == beforeWrite, startsOver);

        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), 21);
    }

    // A copy asked for while the writer goes on writing took the log as it was when the copy
    // began: the commits made meanwhile are still only in the log, so it is not started over
    // (that would hold the writer back for all it wrote during the copy).
    void aCopyWhileTheWriterWritesOnStartsNothingOver()
    {
        WalCheckpointer checkpointer;
        checkpointer.setStartOverWhenCopiedWhole(true);
        // Some 10 MB of log: its copy into the file outlasts many commits of one row.
        QVERIFY(watchingALongLog(checkpointer, m_path));
        const QByteArray before = walSalt();

        checkpointer.request();
        bool heldBack = false;
        int next = kLongLogRows + 1;
        while (checkpointer.completed() < 1 && next < 40 * kLongLogRows) {
            QVERIFY(writeRows(next++, 1));
            heldBack = heldBack || checkpointer.isRestarting();
        }
        QVERIFY2(next > kLongLogRows + 2, "the copy ended before the writer wrote");
        // What would follow a copy that started the log over.
        for (int i = 0; i < 20; ++i) {
            QVERIFY(writeRows(next++, 1));
            heldBack = heldBack || checkpointer.isRestarting();
            QTest::qWait(1);
        }
        QTRY_VERIFY(!checkpointer.isRestarting());
        QVERIFY(!heldBack);
        QCOMPARE(checkpointer.restarts() + checkpointer.restartsMissed(), 0);
        QCOMPARE(walSalt(), before);

        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), next - 1);
    }

    // SQLite syncs the database file only after a copy that took the whole log. For a writer
    // that goes on while a restart copies ahead, a copy that the writer wrote through syncs it
    // all the same, on the checkpointer's thread: otherwise the next whole copy (the one a
    // restart holds the writer back for) would sync all the pages of the copies before it.
    void aCopyTheWriterWroteThroughSyncsTheFile()
    {
        // Only the checkpointer's connection, opened on its thread, is on the counting files.
        SyncCount::install();
        const auto putBack = qScopeGuard([] { SyncCount::uninstall(); });
        WalCheckpointer checkpointer;
        checkpointer.setCopyBeforeRestart(true);
        QVERIFY(watchingALongLog(checkpointer, m_path));
        const int syncsBefore = SyncCount::g_databaseSyncs.load();

        checkpointer.request();
        int next = kLongLogRows + 1;
        while (checkpointer.completed() < 1 && next < 40 * kLongLogRows)
            QVERIFY(writeRows(next++, 1));
        QVERIFY2(next > kLongLogRows + 2, "the copy ended before the writer wrote");
        QVERIFY(checkpointer.logFrames() > 0);
        QCOMPARE(SyncCount::g_databaseSyncs.load(), syncsBefore + 1);

        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), next - 1);
    }

    // Told to copy before a restart, the checkpointer copies the long log while the writer
    // goes on, and holds it back only for what it wrote meanwhile; while the restart is
    // pending it is not due again. The log is started over all the same, nothing lost.
    void restartCopiesAheadWhileTheWriterGoesOn()
    {
        WalCheckpointer checkpointer;
        checkpointer.setRestartFrames(64);
        checkpointer.setCopyBeforeRestart(true);
        QVERIFY(watchingALongLog(checkpointer, m_path));
        QVERIFY(checkpointer.restartDue());
        const QByteArray before = walSalt();

        checkpointer.requestRestart();
        QVERIFY(checkpointer.isRestartPending());
        // A writer that holds back only while isRestarting(), as a pull's slices do.
        int next = kLongLogRows + 1;
        int writtenWhilePending = 0;
        bool dueWhilePending = false;
        while (checkpointer.isRestartPending()) {
            dueWhilePending = dueWhilePending || checkpointer.restartDue();
            if (checkpointer.isRestarting()) {
                QTest::qWait(1);
                continue;
            }
            QVERIFY(writeRows(next++, 1));
            ++writtenWhilePending;
            QTest::qWait(1);
        }
        QVERIFY(!checkpointer.isRestarting());
        QVERIFY2(writtenWhilePending > 0, "the writer was held back from the start");
        QVERIFY(!dueWhilePending);
        QCOMPARE(checkpointer.restarts(), 1);
        QVERIFY(walSalt() != before);
        QVERIFY2(checkpointer.logFrames() <= 4, qPrintable(QString::number(checkpointer.logFrames())));

        // The log goes on from its start: the next restart comes only once it is long again.
        QVERIFY(writeRows(next++, 1));
        QVERIFY(!checkpointer.restartDue());
        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), next - 1);
    }

    void readerInTheLogMakesTheRestartMiss()
    {
        WalCheckpointer checkpointer;
        checkpointer.setRestartFrames(32);
        QVERIFY(checkpointer.start(m_path));
        QVERIFY(checkpointer.watch(walConnection(kWalWriter)));
        QVERIFY(writeRows(1, 10));

        // A read under way keeps its view of the log: nothing may start the log over under it.
        QSqlQuery hold(walConnection(kWalReader));
        QVERIFY(hold.exec(QStringLiteral("BEGIN")));
        QVERIFY(hold.exec(QStringLiteral("SELECT COUNT(*) FROM rows")) && hold.next());
        QCOMPARE(hold.value(0).toInt(), 10);

        QVERIFY(writeRows(11, 60));
        QVERIFY(checkpointer.restartDue());
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting());
        QCOMPARE(checkpointer.restarts(), 0);
        QCOMPARE(checkpointer.restartsMissed(), 1);
        // Asked again only once the log has grown by half as much again.
        QVERIFY(!checkpointer.restartDue());
        QVERIFY(hold.exec(QStringLiteral("SELECT COUNT(*) FROM rows")) && hold.next());
        QCOMPARE(hold.value(0).toInt(), 10);
        hold.finish();
        QVERIFY(hold.exec(QStringLiteral("COMMIT")));

        // With the reader gone the next restart goes through.
        QVERIFY(writeRows(71, 20));
        QVERIFY(checkpointer.restartDue());
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting());
        QCOMPARE(checkpointer.restarts(), 1);

        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), 90);
    }

    // Another connection's write under way (the search backlog's thread) keeps the log from
    // being started over until it commits: the start-over gives up at its first meeting with
    // that lock instead of copying the log and waiting for the lock again at every attempt,
    // the watched writer held back all the while. A start-over made because a copy took the
    // whole log does the same. Once that write is over the next restart goes through.
    void anotherWritersLockMakesTheRestartMissAtOnce()
    {
        WalCheckpointer checkpointer;
        checkpointer.setRestartFrames(32);
        checkpointer.setStartOverWhenCopiedWhole(true);
        QVERIFY(checkpointer.start(m_path));
        QVERIFY(checkpointer.watch(walConnection(kWalWriter)));
        QVERIFY(writeRows(1, 60));

        QSqlQuery other(walConnection(kWalReader));
        QVERIFY(other.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const QByteArray salt = walSalt();
        QVERIFY(checkpointer.restartDue());
        int copies = checkpointer.completed();
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting() && checkpointer.restartsMissed() == 1);
        QCOMPARE(checkpointer.restarts(), 0);
        // One copy of the log, not one for each attempt.
        QCOMPARE(checkpointer.completed() - copies, 1);

        // The copy asked for, and the start-over's own.
        copies = checkpointer.completed();
        checkpointer.request();
        QTRY_VERIFY(checkpointer.completed() - copies >= 2 && !checkpointer.isRestarting());
        QCOMPARE(checkpointer.completed() - copies, 2);
        QCOMPARE(checkpointer.restarts(), 0);
        QCOMPARE(checkpointer.restartsMissed(), 2);
        QCOMPARE(walSalt(), salt);
        QVERIFY(other.exec(QStringLiteral("COMMIT")));

        QVERIFY(writeRows(61, 60));
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting() && checkpointer.restarts() == 1);
        QVERIFY(checkpointer.logFrames() <= 4);
        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
        QCOMPARE(rowCount(kWalReader), 120);
    }

    // Asked to start again right after it was asked to end (a pass of the push after the
    // last), the checkpointer goes on with the thread it has, which keeps working, instead
    // of waiting for its last checkpoint; on another file it starts a thread for that file.
    void startAgainKeepsTheEndingThread()
    {
        WalCheckpointer checkpointer;
        QVERIFY(checkpointer.start(m_path));
        QVERIFY(checkpointer.watch(walConnection(kWalWriter)));
        QCOMPARE(checkpointer.threadsStarted(), 1);
        constexpr int kTries = 20;
        for (int i = 0; i < kTries; ++i) {
            QVERIFY(writeRows(i * 5, 5));
            checkpointer.stopSoon();
            QVERIFY(checkpointer.start(m_path));
            QVERIFY(checkpointer.isRunning());
        }
        // A thread that had already ended is started anew; one that had not is kept.
        QVERIFY2(checkpointer.threadsStarted() < 1 + kTries, qPrintable(QString::number(checkpointer.threadsStarted())));
        const int done = checkpointer.completed();
        checkpointer.request();
        QTRY_VERIFY(checkpointer.completed() > done);
        QVERIFY(writeRows(100, 60));
        checkpointer.setRestartFrames(32);
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting());
        QCOMPARE(checkpointer.restarts() + checkpointer.restartsMissed(), 1);
        checkpointer.unwatch(walConnection(kWalWriter));

        const QString other = m_dir.filePath(QStringLiteral("other-%1.db").arg(m_file));
        {
            QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wal_other"));
            conn.setDatabaseName(other);
            QVERIFY(conn.open());
            QSqlQuery q(conn);
            QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("wal_other"));
        const int started = checkpointer.threadsStarted();
        checkpointer.stopSoon();
        QVERIFY(checkpointer.start(other));
        QCOMPARE(checkpointer.threadsStarted(), started + 1);
        checkpointer.stop();
        QVERIFY(!checkpointer.isRunning());
        QCOMPARE(rowCount(kWalReader), 160);
    }

    // A pull spaces the automatic checkpoint out and puts back what it found; a hold of a
    // background writer meanwhile still switches it off, and its end gives back the wider
    // spacing, not the one before the pull. Off or already wide, nothing changes.
    // A thread that cannot open the file (its folder went away) leaves no restart marked
    // under way: a writer that waits for the restart to end would wait for nothing, each
    // time. The next start tries the file again.
    void aCheckpointerThatCannotOpenTheFileHoldsNoWriterBack()
    {
        WalCheckpointer checkpointer;
        QVERIFY(checkpointer.start(m_dir.filePath(QStringLiteral("gone/folder/shop.db"))));
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting());
        checkpointer.requestRestart();
        QVERIFY(!checkpointer.isRestarting());
        QVERIFY(!WalCheckpointer::anyRestarting());

        QVERIFY(checkpointer.start(m_path));
        QVERIFY(checkpointer.watch(walConnection(kWalWriter)));
        QVERIFY(writeRows(0, 50));
        checkpointer.requestRestart();
        QTRY_VERIFY(!checkpointer.isRestarting());
        QCOMPARE(checkpointer.restarts() + checkpointer.restartsMissed(), 1);
        checkpointer.unwatch(walConnection(kWalWriter));
        checkpointer.stop();
    }

    // The writer's automatic checkpoint moved off its thread: a commit that takes the log
    // past its length only asks, the log is copied into the file on the checkpointer's thread,
    // and the writer's next commit starts it over from its beginning, so the log file stops
    // growing; SQLite's own checkpoint never runs in a commit meanwhile, and comes back at
    // the same length.
    void movedAutoCheckpointCopiesTheLogOnItsOwnThread()
    {
        QSqlDatabase db = walConnection(kWalWriter);
        QVERIFY(AutoCheckpointHold::moveOffThread(db, m_path, 64));
        QCOMPARE(AutoCheckpointHold::pages(db), 64);
        QCOMPARE(sqliteAutoCheckpoint(db), 0);

        const QString log = m_path + QStringLiteral("-wal");
        qint64 grown = 0;
        int next = 1;
        for (int round = 0; round < 3; ++round) {
            const int before = AutoCheckpointHold::offThreadCheckpoints();
            // One commit of about 80 pages: past the length at once.
            QVERIFY(db.transaction());
            QVERIFY(writeRows(next, 80));
            QVERIFY(db.commit());
            next += 80;
            if (round == 0)
                grown = QFileInfo(log).size();
            // Written over from its start each time, once the log before was copied.
            QVERIFY2(QFileInfo(log).size() <= grown,
                     qPrintable(QStringLiteral("%1 > %2").arg(QFileInfo(log).size()).arg(grown)));
            QTRY_COMPARE(AutoCheckpointHold::offThreadCheckpoints(), before + 1);
        }
        QCOMPARE(sqliteAutoCheckpoint(db), 0);

        AutoCheckpointHold::bringBack(db);
        QCOMPARE(sqliteAutoCheckpoint(db), 64);
        QCOMPARE(AutoCheckpointHold::pages(db), 64);
        QCOMPARE(rowCount(kWalReader), 240);
    }

    // A moved checkpoint whose thread cannot open the file never answers: once the log is
    // four times its length the writer's commits copy it themselves, so it stops growing.
    void unansweredMovedCheckpointIsCopiedByTheWriter()
    {
        QSqlDatabase db = walConnection(kWalWriter);
        const int before = AutoCheckpointHold::offThreadCheckpoints();
        QVERIFY(AutoCheckpointHold::moveOffThread(db, m_dir.filePath(QStringLiteral("gone/none.db")), 64));
        QVERIFY(writeRows(1, 400));
        // Single-row commits of about two pages: 800 pages of log if nothing copied it.
        const qint64 size = QFileInfo(m_path + QStringLiteral("-wal")).size();
        QVERIFY2(size < 400 * 4120, qPrintable(QString::number(size)));
        QCOMPARE(AutoCheckpointHold::offThreadCheckpoints(), before);
        AutoCheckpointHold::bringBack(db);
        QCOMPARE(rowCount(kWalReader), 400);
    }

    void widenedCheckpointComesBackAsItWas_data()
    {
        QTest::addColumn<bool>("moved");
        QTest::newRow("SQLite's own") << false;
        QTest::newRow("moved off the thread") << true;
    }

    void widenedCheckpointComesBackAsItWas()
    {
        QFETCH(bool, moved);
        QSqlDatabase db = walConnection(kWalWriter);
        const auto autoCheckpoint = [&db, moved] {
            // Moved, SQLite's own stays off whatever the length.
            if (moved && sqliteAutoCheckpoint(db) != 0)
                return -2;
            return AutoCheckpointHold::pages(db);
        };
        QSqlQuery q(db);
        if (moved)
            QVERIFY(AutoCheckpointHold::moveOffThread(db, m_path, 1000));
        else
            QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=1000")));
        QCOMPARE(autoCheckpoint(), 1000);
        AutoCheckpointHold::widen(db, 8192);
        QCOMPARE(autoCheckpoint(), 8192);
        QVERIFY(AutoCheckpointHold::hold(db));
        QCOMPARE(autoCheckpoint(), 0);
        AutoCheckpointHold::release(db);
        QCOMPARE(autoCheckpoint(), 8192);
        AutoCheckpointHold::narrow(db);
        QCOMPARE(autoCheckpoint(), 1000);

        // Held first: the widening leaves it off, and the hold's end puts back 1,000.
        QVERIFY(AutoCheckpointHold::hold(db));
        AutoCheckpointHold::widen(db, 8192);
        QCOMPARE(autoCheckpoint(), 0);
        AutoCheckpointHold::narrow(db);
        AutoCheckpointHold::release(db);
        QCOMPARE(autoCheckpoint(), 1000);

        // Widened, then the pull ends while the hold still lasts: its end puts back 1,000.
        AutoCheckpointHold::widen(db, 8192);
        QVERIFY(AutoCheckpointHold::hold(db));
        AutoCheckpointHold::narrow(db);
        QCOMPARE(autoCheckpoint(), 0);
        AutoCheckpointHold::release(db);
        QCOMPARE(autoCheckpoint(), 1000);

        if (moved) {
            // Moved while held: the hold's end sets the moved one, not SQLite's.
            AutoCheckpointHold::bringBack(db);
            QCOMPARE(sqliteAutoCheckpoint(db), 1000);
            QVERIFY(AutoCheckpointHold::hold(db));
            QVERIFY(AutoCheckpointHold::moveOffThread(db, m_path, 500));
            QCOMPARE(autoCheckpoint(), 0);
            AutoCheckpointHold::release(db);
            QCOMPARE(autoCheckpoint(), 500);
            AutoCheckpointHold::bringBack(db);
            QCOMPARE(sqliteAutoCheckpoint(db), 500);
            return;
        }
        for (const int was : {0, 10000}) {
            QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(was)));
            AutoCheckpointHold::widen(db, 8192);
            QCOMPARE(autoCheckpoint(), was);
            AutoCheckpointHold::narrow(db);
            QCOMPARE(autoCheckpoint(), was);
        }
    }

private:
    QTemporaryDir m_dir;
    QByteArray walSalt() const { return walSaltOf(m_path); }

    QString m_path;
    int m_file = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstWalCheckpointer)
#include "tst_walcheckpointer.moc"
