#include "backup/backupmanager.h"
#include "backup/writebehindvfs.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QFileInfo>
#include <QMutex>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

using Entry = BackupManager::BackupEntry;

BackupManager& bm()
{
    return BackupManager::instance();
}

Entry entryAt(const QString& id, const QDateTime& createdAt, const QString& status)
{
    Entry e;
    e.id = id;
    e.fileName = id + QStringLiteral(".zip");
    e.createdAt = createdAt;
    e.status = status;
    e.sizeBytes = 2048;
    return e;
}

// A fixed "now" for the status and the scheduler.
#ifdef Q_OS_LINUX
// Bytes of the file in the system's cache now, or -1.
qint64 cachedBytes(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    qint64 cached = -1;
    void* map = size > 0 ? ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        const long page = ::sysconf(_SC_PAGESIZE);
        std::vector<unsigned char> resident(size_t((size + page - 1) / page));
        if (::mincore(map, size_t(size), resident.data()) == 0) {
            cached = 0;
            for (unsigned char r : resident)
                cached += (r & 1) ? page : 0;
        }
        ::munmap(map, size_t(size));
    }
    ::close(fd);
    return cached;
}
#endif

struct FakeClock
{
    QDateTime now;
    void install()
    {
        bm().setClock([this] { return now; });
    }
};

// Which threads wrote the service's files, by file name.
struct WriteThreads
{
    QMutex mutex;
    QMultiHash<QString, QThread*> byFile;

    WriteThreads()
    {
        BackupManager::setFileWriteWatch([this](const QString& path) {
            const QMutexLocker lock(&mutex);
            byFile.insert(QFileInfo(path).fileName(), QThread::currentThread());
        });
    }
    ~WriteThreads() { BackupManager::setFileWriteWatch({}); }
    QList<QThread*> of(const QString& file)
    {
        const QMutexLocker lock(&mutex);
        return byFile.values(file);
    }
};

} // namespace

class TstBackupStatus : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_runs = 0;
        m_drive.clear();
        m_runOk = true;
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(9, 15));
        m_clock.install();
        // A backup is of the business signed in.
        signIn(QStringLiteral("SHOP-A"));
        bm().setAutoBackupRunner([this](bool includeDrive) {
            ++m_runs;
            m_drive.append(includeDrive);
            Entry e;
            if (m_runOk)
                e.id = QStringLiteral("auto%1").arg(m_runs);
            return e;
        });
    }
    void cleanup()
    {
        SessionInfo::reset();
        m_env.reset();
    }

    void formatSize_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "0 B";
        QTest::newRow("negative") << qint64(-5) << "-5 B";
        QTest::newRow("below KB") << qint64(1023) << "1023 B";
        QTest::newRow("one KB") << qint64(1024) << "1.0 KB";
        QTest::newRow("KB half") << qint64(1536) << "1.5 KB";
        QTest::newRow("top of KB") << qint64(1048575) << "1024.0 KB";
        QTest::newRow("one MB") << qint64(1048576) << "1.0 MB";
        QTest::newRow("top of MB") << qint64(1073741823) << "1024.0 MB";
        QTest::newRow("one GB") << qint64(1073741824) << "1.00 GB";
    }
    void formatSize()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(bm().formatSize(bytes), text);
    }

    void formatDate()
    {
        QCOMPARE(bm().formatDate(QDateTime()), QStringLiteral("—"));
        QCOMPARE(bm().formatDate(QDateTime(QDate(2025, 3, 4), QTime(14, 0))), QStringLiteral("04 Mar 2025, 02:00 PM"));
    }

    void overallStatus_data()
    {
        QTest::addColumn<QString>("newestStatus");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("expected");
        QTest::newRow("fresh") << "Verified" << 0 << "protected";
        QTest::newRow("7 days") << "Verified" << 7 << "protected";
        QTest::newRow("8 days") << "Verified" << 8 << "required";
        QTest::newRow("failed") << "Failed" << 0 << "failed";
        QTest::newRow("failed lower case is not failed") << "failed" << 0 << "protected";
        QTest::newRow("pending") << "Pending" << 30 << "cloud_pending";
    }
    void overallStatus()
    {
        QFETCH(QString, newestStatus);
        QFETCH(int, daysAgo);
        QFETCH(QString, expected);
        QCOMPARE(bm().overallStatus(), QStringLiteral("required"));
        // An older good backup never rescues the newest one; calendar days count, not hours.
        const QDateTime when(m_clock.now.date().addDays(-daysAgo), QTime(23, 59));
        QVERIFY(bm().recordHistory(entryAt(QStringLiteral("old"), when.addDays(-1), QStringLiteral("Verified"))));
        QVERIFY(bm().recordHistory(entryAt(QStringLiteral("new"), when, newestStatus)));
        QCOMPARE(bm().overallStatus(), expected);
    }

    void lastSuccessfulSkipsFailedEntries()
    {
        QVERIFY(!bm().lastSuccessfulBackup().isValid());
        const QDateTime yesterday = m_clock.now.addDays(-1);
        QVERIFY(bm().recordHistory(entryAt(QStringLiteral("a"), yesterday, QStringLiteral("Verified"))));
        QVERIFY(bm().recordHistory(entryAt(QStringLiteral("b"), m_clock.now, QStringLiteral("Failed"))));
        QCOMPARE(bm().overallStatus(), QStringLiteral("failed"));
        QCOMPARE(bm().lastSuccessfulBackup(), yesterday);
    }

    void diagnosticsLeaveOutAbsentLines()
    {
        QStringList lines = bm().getBackupDiagnostics().split(QLatin1Char('\n'));
        const int total = int(lines.indexOf(QStringLiteral("  Total Backups: 0")));
        QVERIFY(total > 0);
        QCOMPARE(lines.at(total + 1), QString());
        QVERIFY(lines.contains(QStringLiteral("  Connected: ✗")));
        QVERIFY(!lines.join(QLatin1Char('\n')).contains(QStringLiteral("Account:")));
        QCOMPARE(lines.last(), QStringLiteral("  Drive Enabled: ✓"));

        QVERIFY(bm().recordHistory(entryAt(QStringLiteral("a"), m_clock.now, QStringLiteral("Verified"))));
        lines = bm().getBackupDiagnostics().split(QLatin1Char('\n'));
        QVERIFY(lines.contains(QStringLiteral("  Last Status: Verified")));
        QVERIFY(lines.contains(QStringLiteral("  Last Size: 2.0 KB")));
    }

    // ---- The scheduler ----------------------------------------------------------------

    void invalidTimesNeverRun_data()
    {
        QTest::addColumn<QString>("time");
        QTest::newRow("single digits") << "7:5";
        QTest::newRow("hour 25") << "25:00";
    }
    void invalidTimesNeverRun()
    {
        QFETCH(QString, time);
        setSchedule(QStringLiteral("Daily"), time, QString());
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(23, 59));
        check();
        QCOMPARE(m_runs, 0);
    }

    void dailyCatchesUpAMissedTime()
    {
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"),
                    QDateTime(QDate(2026, 3, 9), QTime(2, 0, 40)).toString(Qt::ISODate));
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(1, 59));
        check();
        QCOMPARE(m_runs, 0); // before today's time
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(9, 15, 8));
        check();
        QCOMPARE(m_runs, 1);
        QCOMPARE(m_drive.first(), false); // Drive enabled but not connected
        QCOMPARE(bm().settings().lastAutoBackup, m_clock.now.toString(Qt::ISODate));
        m_clock.now = m_clock.now.addSecs(3600);
        check();
        QCOMPARE(m_runs, 1); // today's backup ran
    }

    void weeklyWaitsAWeekLessAnHour_data()
    {
        QTest::addColumn<QString>("frequency");
        QTest::addColumn<qint64>("secsSinceLast");
        QTest::addColumn<bool>("due");
        QTest::newRow("6d 23h 30m") << "Weekly" << qint64(6 * 86400 + 23 * 3600 + 30 * 60) << true;
        QTest::newRow("6d 22h 59m") << "Weekly" << qint64(6 * 86400 + 22 * 3600 + 59 * 60) << false;
        QTest::newRow("exactly 601199 s") << "Weekly" << qint64(601199) << false;
        QTest::newRow("601200 s") << "Weekly" << qint64(601200) << true;
        QTest::newRow("lower case weekly") << "weekly" << qint64(86400) << false;
        QTest::newRow("monthly counts as daily") << "Monthly" << qint64(86400) << true;
    }
    void weeklyWaitsAWeekLessAnHour()
    {
        QFETCH(QString, frequency);
        QFETCH(qint64, secsSinceLast);
        QFETCH(bool, due);
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(12, 0));
        setSchedule(frequency, QStringLiteral("02:00"), m_clock.now.addSecs(-secsSinceLast).toString(Qt::ISODate));
        check();
        QCOMPARE(m_runs, due ? 1 : 0);
    }

    // The day's mark of a scheduled backup goes to the disk on the service's writer, not on
    // the thread of the timer's check (the window's), and the next start reads it back; a
    // setting saved by hand is written there too.
    void theScheduledMarkIsWrittenOffTheCheckingThread()
    {
        WriteThreads writes;
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        const QString settingsFile = QStringLiteral("backup_settings.json");
        QTRY_COMPARE(writes.of(settingsFile).size(), 1);
        QVERIFY(!writes.of(settingsFile).contains(QThread::currentThread()));
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 0, 8));
        check();
        QCOMPARE(m_runs, 1);
        const QString stamp = m_clock.now.toString(Qt::ISODate);
        QCOMPARE(bm().settings().lastAutoBackup, stamp);
        QTRY_COMPARE(writes.of(settingsFile).size(), 2);
        QCOMPARE(writes.of(settingsFile).count(QThread::currentThread()), 0);
        TestHooks::resetAll();
        QCOMPARE(bm().settings().lastAutoBackup, stamp);
        QCOMPARE(bm().settings().backupTime, QStringLiteral("02:00"));
    }

    void failedAttemptsAreSpaced()
    {
        m_runOk = false;
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 0, 8));
        check();
        QCOMPARE(m_runs, 1);
        QVERIFY(bm().settings().lastAutoBackup.isEmpty());
        m_clock.now = m_clock.now.addSecs(899);
        check();
        QCOMPARE(m_runs, 1);
        m_clock.now = m_clock.now.addSecs(1);
        check();
        QCOMPARE(m_runs, 2);
    }

    // A backup that succeeded holds nothing back: a time moved later the same day is kept
    // however soon after it comes.
    void aSucceededBackupSpacesNothing()
    {
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 0, 8));
        check();
        QCOMPARE(m_runs, 1);
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:05"), bm().settings().lastAutoBackup);
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 4, 59));
        check();
        QCOMPARE(m_runs, 1);
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 5, 1));
        check();
        QCOMPARE(m_runs, 2);
    }

    void noDestinationNoAttempt()
    {
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        BackupManager::Settings s = bm().settings();
        s.localEnabled = false;
        bm().saveSettings(s);
        check();
        QCOMPARE(m_runs, 0);
        // No attempt was counted, so turning the local copy on runs at once.
        s.localEnabled = true;
        bm().saveSettings(s);
        check();
        QCOMPARE(m_runs, 1);
    }

    // Without a stand-in runner the copy, pack and check run on a worker thread: the check
    // returns at once, and the history and settings are written when the worker reports.
    void automaticBackupRunsOffTheCallingThread()
    {
        QVERIFY(TestEnvironment::openDatabase());
        bm().setAutoBackupRunner({});
        const qsizetype before = bm().listBackups().size();
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        WriteThreads writes;
        check();
        QCOMPARE(bm().listBackups().size(), before);
        QCOMPARE(finished.size(), 0);
        check(); // still running: no second attempt
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(bm().listBackups().size(), before + 1);
        const Entry newest = bm().listBackups().first();
        QCOMPARE(newest.status, QStringLiteral("Verified"));
        QVERIFY(bm().verifyBackup(newest.localPath));
        QCOMPARE(bm().settings().lastAutoBackup, m_clock.now.toString(Qt::ISODate));
        QTest::qWait(0);
        QCOMPARE(finished.size(), 1);
        // The record counts were read on the worker.
        QVERIFY(newest.recordSummary.contains(QStringLiteral("sales")));
        // Its history row and the day's mark were written off this thread, and a new start
        // reads both.
        for (const char* file : {"history.json", "backup_settings.json"}) {
            QVERIFY2(!writes.of(QLatin1String(file)).isEmpty(), file);
            QVERIFY2(!writes.of(QLatin1String(file)).contains(QThread::currentThread()), file);
        }
        const QString stamp = m_clock.now.toString(Qt::ISODate);
        TestHooks::resetAll();
        signIn(QStringLiteral("SHOP-A"));
        QCOMPARE(bm().settings().lastAutoBackup, stamp);
        QCOMPARE(bm().listBackups().size(), before + 1);
        QCOMPARE(bm().listBackups().first().id, newest.id);
    }

    // The worker's copy of the file and its package are written behind (a stretch reaches
    // the disk before the next is sent), and both come out whole.
    void aLargeFileIsCopiedAndPackedBehind()
    {
        QVERIFY(TestEnvironment::openDatabase());
        bm().setAutoBackupRunner({});
        {
            QSqlQuery q(DatabaseManager::instance().database());
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE bulk_rows (b BLOB)")));
            QVERIFY2(q.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<400) "
                                           "INSERT INTO bulk_rows SELECT randomblob(65536) FROM n")),
                     qPrintable(q.lastError().text()));
        }
        const qint64 sentBefore = WriteBehind::stretchesSent();
        const qint64 releasedBefore = WriteBehind::stretchesReleased();
        const qint64 loweredBefore = WriteBehind::threadsLowered();
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        check();
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        const Entry newest = bm().listBackups().first();
        QCOMPARE(newest.status, QStringLiteral("Verified"));
#ifdef Q_OS_LINUX
        // Taken before the check below reads the package whole.
        const qint64 cached = cachedBytes(newest.localPath);
#endif
        QVERIFY(bm().verifyBackup(newest.localPath));
        QVERIFY(newest.sizeBytes > 3 * WriteBehind::kStretchBytes);
        // About 26 MB of copy and as much of package: at least two stretches each.
        QVERIFY2(WriteBehind::stretchesSent() - sentBefore >= 4,
                 qPrintable(QString::number(WriteBehind::stretchesSent() - sentBefore)));
#ifdef Q_OS_LINUX
        // Once on the disk, the written stretches left the system's cache: of the package
        // just made, only its last stretch or so is still there.
        QVERIFY2(WriteBehind::stretchesReleased() - releasedBefore >= 2,
                 qPrintable(QString::number(WriteBehind::stretchesReleased() - releasedBefore)));
        QVERIFY2(cached >= 0 && cached <= 3 * WriteBehind::kStretchBytes,
                 qPrintable(QStringLiteral("%1 of %2 bytes cached").arg(cached).arg(newest.sizeBytes)));
        // The worker and the check beside it ran behind the window's disk work.
        QVERIFY2(WriteBehind::threadsLowered() - loweredBefore >= 2,
                 qPrintable(QString::number(WriteBehind::threadsLowered() - loweredBefore)));
#else
        Q_UNUSED(releasedBefore);
        Q_UNUSED(loweredBefore);
#endif
    }

    // A thread lowered goes to the lowest level of the ordinary class; the others keep
    // theirs.
    void aLoweredThreadRunsAtTheLowestIoPriority()
    {
#ifdef Q_OS_LINUX
        const auto priority = [] { return int(::syscall(SYS_ioprio_get, 1, 0)); };
        const int mine = priority();
        int lowered = -1;
        bool ok = false;
        std::thread worker([&] {
            ok = WriteBehind::lowerThreadIoPriority();
            lowered = priority();
        });
        worker.join();
        QVERIFY(ok);
        QCOMPARE(lowered >> 13, 2); // best effort
        QCOMPARE(lowered & 0xff, 7);
        QCOMPARE(priority(), mine);
#else
        QSKIP("IO priorities are set on Linux only");
#endif
    }

    // The same on the worker: the check after a backup that succeeded runs the next one due
    // at once (here the time moved later the same day), and reports.
    void aSucceededBackupOnTheWorkerSpacesNothing()
    {
        QVERIFY(TestEnvironment::openDatabase());
        bm().setAutoBackupRunner({});
        const qsizetype before = bm().listBackups().size();
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 0, 8));
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        check();
        QVERIFY(finished.wait(30000));
        QTRY_COMPARE(bm().listBackups().size(), before + 1);
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:05"), bm().settings().lastAutoBackup);
        m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(2, 5, 1));
        check();
        QVERIFY(bm().isBackupRunning());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 2);
        QCOMPARE(finished.last().at(0).toBool(), true);
        QTRY_COMPARE(bm().listBackups().size(), before + 2);
    }

    // Backup Now runs on the same worker: it returns at once with the first step shown,
    // the history row comes when the worker reports, and every step is reported in order.
    // The history file is written on the service's writer, and the end is told once it is.
    void backupNowRunsOnTheWorkerWithProgress()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const qsizetype before = bm().listBackups().size();
        QSignalSpy progress(&bm(), &BackupManager::progressChanged);
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        WriteThreads writes;
        QVERIFY(bm().startManualBackup(false));
        QVERIFY(bm().isBackupRunning());
        QCOMPARE(progress.size(), 1);
        QCOMPARE(bm().listBackups().size(), before);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(bm().listBackups().size(), before + 1);
        QVERIFY(!bm().isBackupRunning());
        QList<int> steps;
        for (const QList<QVariant>& p : std::as_const(progress)) {
            steps << p.at(0).toInt();
            QCOMPARE(p.at(1).toInt(), 5);
        }
        QCOMPARE(steps, (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(bm().verifyBackup(bm().listBackups().first().localPath));
        // A manual backup is not the automatic one of the day.
        QVERIFY(bm().settings().lastAutoBackup.isEmpty());
        const QList<QThread*> historyWrites = writes.of(QStringLiteral("history.json"));
        QCOMPARE(historyWrites.size(), 1);
        QVERIFY(!historyWrites.contains(QThread::currentThread()));
        const QString made = bm().listBackups().first().id;
        TestHooks::resetAll();
        signIn(QStringLiteral("SHOP-A"));
        QCOMPARE(bm().listBackups().size(), before + 1);
        QCOMPARE(bm().listBackups().first().id, made);
    }

    // A backup made on the worker counts its records there, in the snapshot it packs: the
    // window's connection runs none of the counts (each a read of a whole table, a second
    // on a shop of a million sales), and the history row's counts are those of the package.
    void backgroundBackupCountsItsRecordsOnTheWorker()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        QSqlQuery q(db);
        for (int i = 1; i <= 3; ++i)
            QVERIFY2(q.exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-%1', "
                                           "'Customer %1', '0171%1')")
                                .arg(i)),
                     qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM customers")) && q.next());
        const qlonglong customers = q.value(0).toLongLong();
        q.finish();
        QVERIFY(customers >= 3);
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        StatementCounter seen(db);
        QVERIFY(seen.isAttached());
        QVERIFY(bm().startManualBackup(false));
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(seen.count(QStringLiteral("COUNT(*)")), 0);
        const Entry made = bm().listBackups().first();
        QCOMPARE(made.recordSummary.value(QStringLiteral("customers")).toLongLong(), customers);
        QCOMPARE(made.recordSummary.size(), 18);
    }

    // While one backup is being made, a second is refused with a clear message, and the
    // automatic check leaves the running one alone; afterwards both work again.
    void oneBackupAtATime()
    {
        QVERIFY(TestEnvironment::openDatabase());
        bm().setAutoBackupRunner({});
        const qsizetype before = bm().listBackups().size();
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        check();
        QVERIFY(bm().isBackupRunning());
        QVERIFY(!bm().startManualBackup(false));
        QCOMPARE(bm().lastError(), BackupManager::backupBusyMessage());
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), BackupManager::backupBusyMessage());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.last().at(0).toBool(), true);
        QCOMPARE(bm().listBackups().size(), before + 1);

        QVERIFY(bm().startManualBackup(false));
        m_clock.now = m_clock.now.addDays(1);
        check(); // due again, but the manual backup is running
        QVERIFY(finished.wait(30000));
        QCOMPARE(bm().listBackups().size(), before + 2);
        QCOMPARE(finished.size(), 3);
        QTest::qWait(0);
        QCOMPARE(finished.size(), 3);
    }

    // Quitting just as a backup finishes (its report not yet delivered) still writes its
    // history row; the later delivery does not write a second one.
    void quittingKeepsTheHistoryRowOfAFinishedBackup()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const qsizetype before = bm().listBackups().size();
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        QVERIFY(bm().startManualBackup(false));
        QVERIFY(QMetaObject::invokeMethod(&bm(), "finishBackgroundAtQuit", Qt::DirectConnection));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().at(0).toBool(), true);
        QCOMPARE(bm().listBackups().size(), before + 1);
        QVERIFY(!bm().isBackupRunning());
        // The history file holds it too, as the next start reads it.
        TestHooks::resetAll();
        signIn(QStringLiteral("SHOP-A"));
        QCOMPARE(bm().listBackups().size(), before + 1);
        QTest::qWait(0);
        QCOMPARE(finished.size(), 1);
    }

    // The timers' check starts a due backup only once the window has been idle a minute,
    // the start of the scheduler counting as the window's first activity: a new shop's
    // first backup does not start while its user begins to work.
    void theTimersWaitForAnIdleWindow()
    {
        setSchedule(QStringLiteral("Daily"), QStringLiteral("00:00"), QString());
        const QDateTime shown = m_clock.now;
        bm().startScheduler();
        const auto at = [&](int secs) {
            m_clock.now = shown.addSecs(secs);
            scheduledCheck();
        };
        at(8);
        QCOMPARE(m_runs, 0);
        at(38);
        QCOMPARE(m_runs, 0);
        m_clock.now = shown.addSecs(50);
        input(QEvent::KeyPress);
        at(68);
        QCOMPARE(m_runs, 0);
        m_clock.now = shown.addSecs(90);
        input(QEvent::MouseButtonPress);
        at(149);
        QCOMPARE(m_runs, 0);
        at(150);
        QCOMPARE(m_runs, 1);
        // The day's backup is made; later quiet checks start nothing.
        at(400);
        QCOMPARE(m_runs, 1);
    }

    // A window kept busy still gets its backup, half an hour after it was first found due;
    // a check called directly does not wait at all.
    void aBusyWindowGetsItsBackupLater()
    {
        setSchedule(QStringLiteral("Daily"), QStringLiteral("00:00"), QString());
        const QDateTime shown = m_clock.now;
        bm().startScheduler();
        for (int secs = 8; secs <= 1808; secs += 30) {
            m_clock.now = shown.addSecs(secs - 5);
            input(QEvent::Wheel);
            m_clock.now = shown.addSecs(secs);
            scheduledCheck();
            QCOMPARE(m_runs, secs < 1808 ? 0 : 1);
        }
        QCOMPARE(m_runs, 1);
        setSchedule(QStringLiteral("Daily"), QStringLiteral("00:00"), QString());
        input(QEvent::KeyPress);
        check();
        QCOMPARE(m_runs, 2);
    }

    // Two businesses kept on one machine: each lists, prunes, reads its banner from and
    // schedules by its own backups, and the other's are left alone, across a restart too.
    void eachBusinessOnTheMachineKeepsItsOwnBackups()
    {
        BackupManager::Settings s = bm().settings();
        s.keepLast = 2;
        bm().saveSettings(s);
        const auto record = [this](const QString& id, const QString& business, int daysAgo) {
            Entry e = entryAt(id, m_clock.now.addDays(-daysAgo), QStringLiteral("Verified"));
            e.verified = true;
            e.businessId = business;
            e.localPath = bm().localBackupDir() + QLatin1Char('/') + e.fileName;
            QFile file(e.localPath);
            return file.open(QIODevice::WriteOnly) && file.write("zip") == 3 && bm().recordHistory(e);
        };
        const auto ids = [] {
            QStringList out;
            for (const Entry& e : bm().listBackups())
                out << e.id;
            return out;
        };

        signIn(QStringLiteral("SHOP-A"));
        QVERIFY(record(QStringLiteral("a1"), QStringLiteral("SHOP-A"), 10));
        QVERIFY(record(QStringLiteral("a2"), QStringLiteral("SHOP-A"), 9));
        signIn(QStringLiteral("SHOP-B"));
        QVERIFY(bm().listBackups().isEmpty());
        QCOMPARE(bm().overallStatus(), QStringLiteral("required"));
        for (int i = 1; i <= 3; ++i) {
            QVERIFY(record(QStringLiteral("b%1").arg(i), QStringLiteral("SHOP-B"), 0));
            bm().pruneOldBackups();
        }
        // B's retention took B's oldest, never A's two.
        QCOMPARE(ids(), (QStringList{QStringLiteral("b3"), QStringLiteral("b2")}));
        QVERIFY(!QFileInfo::exists(bm().localBackupDir() + QStringLiteral("/b1.zip")));
        QCOMPARE(bm().overallStatus(), QStringLiteral("protected"));
        // Another business's backup is not this one's to find or delete.
        QVERIFY(bm().getBackup(QStringLiteral("a1")).id.isEmpty());
        QVERIFY(!bm().deleteBackup(QStringLiteral("a1")));
        QCOMPARE(bm().lastError(), QStringLiteral("Backup not found."));

        signIn(QStringLiteral("SHOP-A"));
        QCOMPARE(ids(), (QStringList{QStringLiteral("a2"), QStringLiteral("a1")}));
        QVERIFY(QFileInfo::exists(bm().localBackupDir() + QStringLiteral("/a1.zip")));
        // A's banner is A's own: its newest backup is nine days old.
        QCOMPARE(bm().overallStatus(), QStringLiteral("required"));
        QCOMPARE(bm().lastSuccessfulBackup(), m_clock.now.addDays(-9));

        // B's automatic backup of today is not A's: A's runs the same day, and each keeps its mark.
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        signIn(QStringLiteral("SHOP-B"));
        check();
        QCOMPARE(m_runs, 1);
        check();
        QCOMPARE(m_runs, 1);
        signIn(QStringLiteral("SHOP-A"));
        QVERIFY(bm().settings().lastAutoBackup.isEmpty());
        check();
        QCOMPARE(m_runs, 2);
        QCOMPARE(bm().settings().lastAutoBackup, m_clock.now.toString(Qt::ISODate));
        check();
        QCOMPARE(m_runs, 2);

        // After a restart each still finds its own, from the files.
        TestHooks::resetAll();
        m_clock.install();
        signIn(QStringLiteral("SHOP-A"));
        QCOMPARE(ids(), (QStringList{QStringLiteral("a2"), QStringLiteral("a1")}));
        QCOMPARE(bm().settings().lastAutoBackup, m_clock.now.toString(Qt::ISODate));
        signIn(QStringLiteral("SHOP-B"));
        QCOMPARE(ids(), (QStringList{QStringLiteral("b3"), QStringLiteral("b2")}));
        QCOMPARE(bm().settings().lastAutoBackup, m_clock.now.toString(Qt::ISODate));
        signIn(QStringLiteral("SHOP-C"));
        QVERIFY(bm().settings().lastAutoBackup.isEmpty());
    }

    // A logout leaves the sign-in box over the last business's file: the scheduled time
    // passes with nobody signed in, and neither business's backups are made, counted,
    // listed or pruned by it. The next business signed in catches the time up, its package
    // names it, and its retention takes its own oldest alone.
    void noBackupIsMadeOrCountedWhileNobodyIsSignedIn()
    {
        QVERIFY(TestEnvironment::openDatabase());
        BackupManager::Settings s = bm().settings();
        s.keepLast = 7;
        bm().saveSettings(s);
        setSchedule(QStringLiteral("Daily"), QStringLiteral("02:00"), QString());
        const auto record = [this](const QString& id, const QString& business, int daysAgo) {
            Entry e = entryAt(id, m_clock.now.addDays(-daysAgo), QStringLiteral("Verified"));
            e.verified = true;
            e.businessId = business;
            e.localPath = bm().localBackupDir() + QLatin1Char('/') + e.fileName;
            QFile file(e.localPath);
            return file.open(QIODevice::WriteOnly) && file.write("zip") == 3 && bm().recordHistory(e);
        };
        const auto ids = [] {
            QStringList out;
            for (const Entry& e : bm().listBackups())
                out << e.id;
            return out;
        };
        const auto packagesOnDisk = [] {
            return QDir(bm().localBackupDir()).entryList({QStringLiteral("*.zip")}, QDir::Files, QDir::Name);
        };
        for (int i = 1; i <= 4; ++i) {
            QVERIFY(record(QStringLiteral("a%1").arg(i), QStringLiteral("SHOP-A"), 20 - i));
            QVERIFY(record(QStringLiteral("b%1").arg(i), QStringLiteral("SHOP-B"), 10 - i));
        }
        const QStringList allEight = packagesOnDisk();
        QCOMPARE(allEight.size(), 8);

        // Signed in as the other shop, the owner logs out (the session is emptied as a
        // logout publishes it) before today's time.
        signIn(QStringLiteral("SHOP-B"));
        SessionInfo::reset();
        check();
        scheduledCheck();
        m_clock.now = m_clock.now.addSecs(2 * 3600);
        check();
        QCOMPARE(m_runs, 0);
        bm().pruneOldBackups();
        QCOMPARE(packagesOnDisk(), allEight);
        QVERIFY(ids().isEmpty());
        QCOMPARE(bm().overallStatus(), QStringLiteral("required"));
        QVERIFY(!bm().lastSuccessfulBackup().isValid());
        QVERIFY(bm().getBackup(QStringLiteral("a4")).id.isEmpty());
        QVERIFY(!bm().deleteBackup(QStringLiteral("b4")));

        // Shop A signs in: the time is caught up by a real run, of A, named A's.
        signIn(QStringLiteral("SHOP-A"));
        s = bm().settings();
        s.keepLast = 4;
        bm().saveSettings(s);
        bm().setAutoBackupRunner({});
        QSignalSpy finished(&bm(), &BackupManager::backupFinished);
        check();
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.first().at(0).toBool(), true);
        const QStringList listed = ids();
        QCOMPARE(listed.size(), 4);
        QCOMPARE(listed.mid(1), (QStringList{QStringLiteral("a4"), QStringLiteral("a3"), QStringLiteral("a2")}));
        const Entry newest = bm().listBackups().first();
        QCOMPARE(newest.businessId, QStringLiteral("SHOP-A"));
        QCOMPARE(bm().overallStatus(), QStringLiteral("protected"));
        // Its retention took A's oldest alone; B's four stay, listed for B.
        QTRY_VERIFY(!packagesOnDisk().contains(QStringLiteral("a1.zip")));
        for (int i = 1; i <= 4; ++i)
            QVERIFY(packagesOnDisk().contains(QStringLiteral("b%1.zip").arg(i)));
        signIn(QStringLiteral("SHOP-B"));
        QCOMPARE(ids(), (QStringList{QStringLiteral("b4"), QStringLiteral("b3"), QStringLiteral("b2"),
                                     QStringLiteral("b1")}));
    }

    void startsOnce()
    {
        QVERIFY(!bm().isSchedulerRunning());
        bm().startScheduler();
        bm().startScheduler();
        const QList<QTimer*> timers = bm().findChildren<QTimer*>();
        QCOMPARE(timers.size(), 1);
        QCOMPARE(timers.first()->interval(), 30000);
        QVERIFY(timers.first()->isActive());
    }

private:
    static void signIn(const QString& business)
    {
        SessionInfo::current().userId = QStringLiteral("u-") + business;
        SessionInfo::current().businessId = business;
    }
    void setSchedule(const QString& frequency, const QString& time, const QString& lastAuto)
    {
        BackupManager::Settings s = bm().settings();
        s.autoBackup = true;
        s.frequency = frequency;
        s.backupTime = time;
        s.localEnabled = true;
        s.driveEnabled = true;
        s.lastAutoBackup = lastAuto;
        bm().saveSettings(s);
    }
    void check() { QVERIFY(QMetaObject::invokeMethod(&bm(), "checkSchedule")); }
    void scheduledCheck() { QVERIFY(QMetaObject::invokeMethod(&bm(), "scheduledCheck")); }
    // A key, click or wheel of the window, as the application's filters see it.
    static void input(QEvent::Type type)
    {
        QObject target;
        QEvent event(type);
        QCoreApplication::sendEvent(&target, &event);
    }

    std::unique_ptr<TestEnvironment> m_env;
    FakeClock m_clock;
    int m_runs = 0;
    QList<bool> m_drive;
    bool m_runOk = true;
};

ORVANE_TEST_GUILESS_MAIN(TstBackupStatus)
#include "tst_backupstatus.moc"
