// A restore killed (SIGKILL) at one point after another: each time the next open finds one
// whole database at the live path, either the data of before or the restored backup, never
// an empty shop, and nothing of the restore left beside it.
//
// The killed restores run in child processes of this same test program
// (tests_backup tst_restorecrash restoreInChild), which restore the package the parent
// names and kill themselves at the step it names.

#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

const char kCrashPackageVar[] = "ORVANE_TEST_RESTORE_PACKAGE";
const char kCrashStepVar[] = "ORVANE_TEST_RESTORE_KILL_AT";

bool inCrashChild()
{
    return qEnvironmentVariableIsSet(kCrashPackageVar);
}

bool execOnLive(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(sql)) {
        qWarning().noquote() << sql << q.lastError().text();
        return false;
    }
    return true;
}

// The rows of the marker table, or "<none>" when the table is missing.
QStringList crashNotes()
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(QStringLiteral("SELECT body FROM rk_notes ORDER BY id")))
        return {QStringLiteral("<none>")};
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

QStringList restoreLeftovers(const QString& live)
{
    QStringList present;
    for (const QString& path : {RestoreFiles::partPath(live), RestoreFiles::stagedPath(live),
                                RestoreFiles::asidePath(live), RestoreFiles::rejectedPath(live)}) {
        if (QFileInfo::exists(path))
            present << QFileInfo(path).fileName();
    }
    return present;
}

} // namespace

class TstRestoreCrash : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_env.reset(); }

    void restoreInChild();
    void killedRestoreLeavesOneWholeDatabase();
    void leftoversOfAnInterruptedRestoreAreSettled_data();
    void leftoversOfAnInterruptedRestoreAreSettled();

private:
    // Runs a child restore that kills itself at `killAt` (0: never); its output.
    QByteArray runChild(int killAt, bool* killed);
    // Puts the data of before back at the live path, as a file of its own.
    bool layOutBefore();

    std::unique_ptr<TestEnvironment> m_env;
    QString m_live;
    QString m_package;
    QString m_before;
    const QStringList m_beforeRows{QStringLiteral("after backup 1"), QStringLiteral("after backup 2"),
                                   QStringLiteral("after backup 3")};
    const QStringList m_backupRows{QStringLiteral("in backup")};
};

void TstRestoreCrash::init()
{
    if (inCrashChild())
        return;
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    DatabaseManager& dm = DatabaseManager::instance();
    m_live = dm.databasePath();
    QVERIFY(execOnLive(QStringLiteral("CREATE TABLE rk_notes(id INTEGER PRIMARY KEY, body TEXT)")));
    QVERIFY(execOnLive(QStringLiteral("INSERT INTO rk_notes(body) VALUES ('in backup')")));
    const BackupManager::BackupEntry taken = BackupManager::instance().createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(BackupManager::instance().lastError()));
    m_package = taken.localPath;
    QVERIFY(execOnLive(QStringLiteral("DELETE FROM rk_notes")));
    for (const QString& row : m_beforeRows)
        QVERIFY(execOnLive(QStringLiteral("INSERT INTO rk_notes(body) VALUES ('%1')").arg(row)));
    // The data of before, kept whole so every round starts from it.
    m_before = m_env->path(QStringLiteral("before.db"));
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(m_before);
    QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
}

// The child: the parent's environment is inherited, so the same paths and settings.
void TstRestoreCrash::restoreInChild()
{
    if (!inCrashChild())
        QSKIP("runs only as the child of killedRestoreLeavesOneWholeDatabase");
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    QStandardPaths::setTestModeEnabled(true);
    // The settings file the parent's environment uses (the restore hold is kept there).
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    BackupManager& backup = BackupManager::instance();
    QVERIFY(DatabaseManager::instance().open());
    const int killAt = qEnvironmentVariableIntValue(kCrashStepVar);
    RestoreFiles::setStepHook([killAt](int step) {
        if (step == killAt)
            ::kill(::getpid(), SIGKILL);
    });
    const bool restored = backup.restoreBackup(qEnvironmentVariable(kCrashPackageVar));
    std::printf("steps %d\n", RestoreFiles::stepsPassed());
    std::fflush(stdout);
    // Nothing is left open for the exit to close after the application is gone.
    DatabaseManager::instance().close();
    DatabaseManager::instance().closeSessionDatabase();
    QVERIFY2(restored, qPrintable(backup.lastError()));
}

QByteArray TstRestoreCrash::runChild(int killAt, bool* killed)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kCrashPackageVar), m_package);
    env.insert(QString::fromLatin1(kCrashStepVar), QString::number(killAt));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("tst_restorecrash"), QStringLiteral("restoreInChild")});
    if (!child.waitForStarted(30000) || !child.waitForFinished(180000))
        return {};
    *killed = child.exitStatus() == QProcess::CrashExit;
    const QByteArray out = child.readAllStandardOutput();
    if (!*killed && child.exitCode() != 0)
        qWarning().noquote() << "child exit" << child.exitCode() << out.right(3000) << child.readAllStandardError().right(3000);
    return out;
}

bool TstRestoreCrash::layOutBefore()
{
    DatabaseManager::instance().close();
    DatabaseManager::instance().closeSessionDatabase();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(m_live + QLatin1String(suffix));
    RestoreHold::setFor(m_live, false);
    return QFile::copy(m_before, m_live);
}

void TstRestoreCrash::killedRestoreLeavesOneWholeDatabase()
{
    // A restore left to run counts its steps.
    QVERIFY(layOutBefore());
    bool killed = true;
    const QByteArray out = runChild(0, &killed);
    QVERIFY2(!killed && out.contains("steps "), out.constData());
    const QRegularExpressionMatch counted =
        QRegularExpression(QStringLiteral("^steps (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(out));
    const int steps = counted.hasMatch() ? counted.captured(1).toInt() : 0;
    QVERIFY2(steps > 12, out.constData());
    QVERIFY(DatabaseManager::instance().open());
    QCOMPARE(crashNotes(), m_backupRows);

    // Every step around putting the file in place, and a spread of the copy's chunks.
    QList<int> points;
    for (int n = 1; n < steps - 14; n += qMax(1, (steps - 14) / 5))
        points << n;
    for (int n = qMax(1, steps - 14); n <= steps; ++n)
        points << n;
    int restoredRounds = 0;
    for (int point : std::as_const(points)) {
        QVERIFY(layOutBefore());
        killed = false;
        runChild(point, &killed);
        QVERIFY2(killed, qPrintable(QStringLiteral("the child was not killed at step %1").arg(point)));
        RestoreFiles::takeNotices();
        // The child wrote the settings file; this process reads it afresh.
        QSettings().sync();
        QVERIFY2(DatabaseManager::instance().open(), qPrintable(DatabaseManager::instance().lastError()));
        const QStringList rows = crashNotes();
        QVERIFY2(rows == m_beforeRows || rows == m_backupRows,
                 qPrintable(QStringLiteral("step %1: %2").arg(point).arg(rows.join(QLatin1Char('|')))));
        QCOMPARE(restoreLeftovers(m_live), QStringList());
        // Restored data is always held from the cloud, whether the restore or the open
        // finished it; the data of before never is.
        QVERIFY2(RestoreHold::isActive() == (rows == m_backupRows),
                 qPrintable(QStringLiteral("step %1 of %2: held %3").arg(point).arg(steps).arg(RestoreHold::isActive())));
        if (rows == m_backupRows)
            ++restoredRounds;
    }
    QVERIFY(restoredRounds > 0 && restoredRounds < points.size());
    qInfo() << "kill points:" << points.size() << "of" << steps << "steps; restored data kept after" << restoredRounds;
}

void TstRestoreCrash::leftoversOfAnInterruptedRestoreAreSettled_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<bool>("restoredKept");
    QTest::addColumn<QString>("noticeStart");
    // A half-written copy, alone: nothing to tell, nothing changed.
    QTest::newRow("half-written copy") << QStringLiteral("part") << false << QString();
    QTest::newRow("complete copy not yet in place")
        << QStringLiteral("staged+aside") << false
        << QStringLiteral("A backup restore was interrupted before it replaced your data");
    QTest::newRow("restored file in place, old kept aside")
        << QStringLiteral("restored+aside") << true
        << QStringLiteral("A backup restore was interrupted after the backup was put in place");
    QTest::newRow("live file moved aside, nothing written (older program)")
        << QStringLiteral("aside only") << false
        << QStringLiteral("A backup restore was interrupted before the restored data was complete");
    QTest::newRow("live file moved aside, copy cut short (older program)")
        << QStringLiteral("cut+aside") << false
        << QStringLiteral("A backup restore was interrupted before the restored data was complete");
    QTest::newRow("refused restored file on its way out")
        << QStringLiteral("rejected+aside") << false
        << QStringLiteral("A backup restore was interrupted before the restored data was complete");
}

void TstRestoreCrash::leftoversOfAnInterruptedRestoreAreSettled()
{
    QFETCH(QString, layout);
    QFETCH(bool, restoredKept);
    QFETCH(QString, noticeStart);

    // The backup's database, as a plain file, stands for a restored copy.
    const QString restoredCopy = m_env->path(QStringLiteral("restored.db"));
    {
        QFile out(restoredCopy);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QMap<QString, QByteArray> files;
        QVERIFY(BackupManager::instance().readBackupPackage(m_package, &files, &out));
    }
    QVERIFY(layOutBefore());
    RestoreFiles::takeNotices();
    const QString aside = RestoreFiles::asidePath(m_live);
    if (layout == QLatin1String("part")) {
        QVERIFY(QFile::copy(restoredCopy, RestoreFiles::partPath(m_live)));
    } else if (layout == QLatin1String("staged+aside")) {
        QVERIFY(QFile::copy(restoredCopy, RestoreFiles::stagedPath(m_live)));
        QVERIFY(QFile::copy(m_live, aside));
    } else if (layout == QLatin1String("restored+aside") || layout == QLatin1String("rejected+aside")) {
        QVERIFY(QFile::rename(m_live, aside));
        QVERIFY(QFile::copy(restoredCopy, m_live));
        if (layout == QLatin1String("rejected+aside"))
            QVERIFY(QFile::copy(restoredCopy, RestoreFiles::rejectedPath(m_live)));
    } else if (layout == QLatin1String("aside only")) {
        QVERIFY(QFile::rename(m_live, aside));
    } else {
        QVERIFY(QFile::rename(m_live, aside));
        QFile in(restoredCopy);
        QFile cut(m_live);
        QVERIFY(in.open(QIODevice::ReadOnly) && cut.open(QIODevice::WriteOnly));
        QVERIFY(cut.write(in.read(in.size() / 2)) > 0);
    }

    QVERIFY2(DatabaseManager::instance().open(), qPrintable(DatabaseManager::instance().lastError()));
    QCOMPARE(crashNotes(), restoredKept ? m_backupRows : m_beforeRows);
    QCOMPARE(restoreLeftovers(m_live), QStringList());
    QCOMPARE(RestoreHold::isActive(), restoredKept);
    const QStringList notices = RestoreFiles::takeNotices();
    if (noticeStart.isEmpty()) {
        QCOMPARE(notices, QStringList());
    } else {
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().startsWith(noticeStart), qPrintable(notices.first()));
    }
}

ORVANE_TEST_GUILESS_MAIN(TstRestoreCrash)

#include "tst_restorecrash.moc"
