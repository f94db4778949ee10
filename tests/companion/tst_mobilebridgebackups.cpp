// Backup packages, backup preferences and the SMS account through the companion facade:
// the backup module's rights first, a local package in the test's own folder, preferences
// that the scheduler can act on and are really stored, and the SMS service's own refusals.

#include "backup/backupmanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

using namespace CompanionFixture;

// Each test starts on a fresh environment from init() under a session that has backup and SMS
// rights, and works through MobileBridge; tests of refusals first switch to a viewer with
// signIn(). Making, listing and deleting packages answer at once, while a restore only starts in
// the call and ends with a signal. After a refusal the tests read lastError() and, for backups,
// also check that packages, rows and settings stayed as they were. BackupManager is one shared
// instance, so what a bridge did can be checked there directly.
class TstMobileBridgeBackups : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    void cleanup() { m_env.reset(); }

    // Backup Now from a phone: a local package only, inside this test's own folder, listed
    // with the keys the screen reads, restorable by path and by file URL, deleted by id.
    void aLocalBackupIsMadeListedRestoredAndDeleted()
    {
        MobileBridge bridge;
        QVERIFY(addCustomer(QStringLiteral("KEEP"), QStringLiteral("Kept"), QStringLiteral("01711000000")));
        const QString path = bridge.createBackup();
        // Both messages are joined because the failure may have been noted by the bridge or by the
        // manager beneath it.
        QVERIFY2(!path.isEmpty(), qPrintable(bridge.lastError() + BackupManager::instance().lastError()));
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(QFileInfo(path).absoluteFilePath().startsWith(QFileInfo(m_env->root()).absoluteFilePath()));
        const QVariantList list = bridge.backups();
        QCOMPARE(list.size(), 1);
        const QVariantMap entry = list.first().toMap();
        // QVariantMap keeps its keys sorted, so the expected names stand in alphabetical order and
        // a key added or dropped fails here.
        QCOMPARE(QStringList(entry.keys()),
                 (QStringList{"createdAt", "fileName", "id", "path", "size", "status", "verified"}));
        QCOMPARE(entry.value(QStringLiteral("path")).toString(), path);
        QVERIFY(entry.value(QStringLiteral("size")).toLongLong() > 0);
        QVERIFY(entry.value(QStringLiteral("createdAt")).toString().contains(QLatin1Char('T')));
        QVERIFY(BackupManager::instance().listBackups().first().driveFileId.isEmpty());

        // Each pass deletes the row first, so the count of 1 at its end can only come from the
        // package. The same package must serve twice, first by URL, then by plain path.
        for (const QString& given : {QUrl::fromLocalFile(path).toString(), path}) {
            QVERIFY(exec(QStringLiteral("DELETE FROM customers WHERE customer_id='KEEP'")));
            // The spies must exist before the restore starts; a signal sent earlier would not be
            // recorded.
            QSignalSpy finished(&bridge, &MobileBridge::longWriteFinished);
            QSignalSpy progress(&bridge, &MobileBridge::longWriteProgress);
            QVERIFY2(bridge.restoreBackup(given), qPrintable(bridge.lastError()));
            // The restore's long steps run on a worker: the call returns before its end.
            QVERIFY(BackupManager::instance().isRestoreRunning());
            QVERIFY(finished.isEmpty());
            // This wait runs the event loop, which lets the worker's end reach the spy. It gives
            // up after 60 seconds; the size check that follows then rules out a second end signal.
            QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
            QCOMPARE(finished.size(), 1);
            QCOMPARE(finished.first().at(0).toString(), QStringLiteral("restore"));
            const QVariantMap answer = finished.first().at(1).toMap();
            QVERIFY2(answer.value(QStringLiteral("ok")).toBool(), qPrintable(answer.value(QStringLiteral("message")).toString()));
            QVERIFY(!progress.isEmpty());
            QCOMPARE(progress.first().at(0).toString(), QStringLiteral("restore"));
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='KEEP'")), 1);
        }

        QVERIFY(!bridge.restoreBackup(QStringLiteral("  ")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Backup path is empty."));
        // Deleting goes by id, unlike restoring: the path of a package that does exist is answered
        // as not found. The id read before the two restores still names it.
        QVERIFY(!bridge.deleteBackup(path));
        QCOMPARE(bridge.lastError(), QStringLiteral("Backup not found."));
        QVERIFY2(bridge.deleteBackup(entry.value(QStringLiteral("id")).toString()), qPrintable(bridge.lastError()));
        QVERIFY(bridge.backups().isEmpty());
    }

    void backupRightsComeFirst()
    {
        // Made and used while the session still has full rights. signIn() changes the session for
        // the whole program, so later calls on this bridge run as the viewer too.
        MobileBridge owner;
        const QString path = owner.createBackup();
        QVERIFY(!path.isEmpty());
        // The row is younger than the package. Its presence at the end shows that the refused
        // restore did not put the older data back.
        QVERIFY(addCustomer(QStringLiteral("LATER"), QStringLiteral("Later"), QStringLiteral("01711000001")));
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(bridge.createBackup().isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create in the backup module."));
        QVERIFY(!bridge.restoreBackup(path));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit in the backup module."));
        // The viewer may still list packages, which is how the id is found here; only creating,
        // restoring, deleting and changing settings are refused.
        QVERIFY(!bridge.deleteBackup(owner.backups().first().toMap().value(QStringLiteral("id")).toString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete in the backup module."));
        QCOMPARE(bridge.backups().size(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='LATER'")), 1);
        QVERIFY(!bridge.saveBackupSettings({{QStringLiteral("keepLast"), 3}}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to change backup settings."));
        // 7 is the value before anything is saved, so the refused 3 left no trace in the manager
        // either.
        QCOMPARE(BackupManager::instance().settings().keepLast, 7);
    }

    // Qt Test runs preferences() once for each row, with init() and cleanup() around it, so every
    // row starts from 1|Daily|02:00|7| and none sees what another stored.
    void preferences_data()
    {
        QTest::addColumn<QVariantMap>("given");
        QTest::addColumn<QString>("error"); // empty: stored
        QTest::addColumn<QString>("stored"); // autoBackup|frequency|backupTime|keepLast|driveAccount
        // keepLast is brought into the range 1 to 100 instead of being refused: 0 becomes 1 and
        // 500 becomes 100, both without an error.
        QTest::newRow("keep 0 stores 1") << QVariantMap{{"keepLast", 0}} << QString() << "1|Daily|02:00|1|";
        QTest::newRow("keep 500 stores 100") << QVariantMap{{"keepLast", 500}} << QString() << "1|Daily|02:00|100|";
        // Keys left out of the map keep their stored values; only the first field changes from 1
        // to 0.
        QTest::newRow("only autoBackup") << QVariantMap{{"autoBackup", false}} << QString() << "0|Daily|02:00|7|";
        QTest::newRow("drive fields ignored")
            << QVariantMap{{"driveConnected", true}, {"driveAccount", "x@y"}, {"frequency", "Weekly"},
                           {"backupTime", "23:30"}}
            << QString() << "1|Weekly|23:30|7|";
        // One bad field refuses the whole map: keepLast 3 would be valid alone, yet 7 remains
        // stored.
        QTest::newRow("monthly refused") << QVariantMap{{"frequency", "Monthly"}, {"keepLast", 3}}
                                         << "Backup frequency must be Daily or Weekly." << "1|Daily|02:00|7|";
        QTest::newRow("time past midnight refused")
            << QVariantMap{{"backupTime", "25:00"}} << "Backup time must be a time of day written as HH:mm."
            << "1|Daily|02:00|7|";
        QTest::newRow("time without minutes refused")
            << QVariantMap{{"backupTime", "2pm"}} << "Backup time must be a time of day written as HH:mm."
            << "1|Daily|02:00|7|";
    }
    void preferences()
    {
        QFETCH(QVariantMap, given);
        QFETCH(QString, error);
        QFETCH(QString, stored);
        MobileBridge bridge;
        // An empty error column also stands for the expected result true, and lastError() must
        // then be empty as well.
        QCOMPARE(bridge.saveBackupSettings(given), error.isEmpty());
        QCOMPARE(bridge.lastError(), error);
        const QVariantMap s = bridge.backupSettings();
        QCOMPARE(s.size(), 8);
        // The fields are joined in the order of the stored column. The drive account stays empty,
        // which is why each expected text ends in a bar, as in 1|Weekly|23:30|7|.
        QCOMPARE(QStringList({s.value("autoBackup").toBool() ? "1" : "0", s.value("frequency").toString(),
                              s.value("backupTime").toString(), s.value("keepLast").toString(),
                              s.value("driveAccount").toString()})
                     .join(QLatin1Char('|')),
                 stored);
        QCOMPARE(s.value("driveConnected").toBool(), false);
    }

    // Preferences that could not be written would be gone at the next start: reported.
    void aSettingsFileThatCannotBeWrittenIsReported()
    {
        BackupManager& backups = BackupManager::instance();
        QVERIFY(backups.ensureDirs());
        // A folder where the settings file belongs: the file cannot be written.
        QVERIFY(QDir().mkpath(backups.localBackupDir() + QStringLiteral("/backup_settings.json")));
        MobileBridge bridge;
        QVERIFY(!bridge.saveBackupSettings({{QStringLiteral("keepLast"), 3}}));
        QVERIFY2(bridge.lastError().startsWith(QStringLiteral("Could not write backup settings file")),
                 qPrintable(bridge.lastError()));
    }

    void smsNeedsItsRights()
    {
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(!bridge.setSmsEnabled(true));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to change SMS settings."));
        QVERIFY(!bridge.sendSms(QStringLiteral("01711000000"), QStringLiteral("hi")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to send SMS."));
        // This call returns a number, so a refusal shows as 0 and the reason is read from
        // lastError().
        QCOMPARE(bridge.sendDueReminderSms(), 0);
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to send SMS."));
    }

    void smsRefusalsInTheServicesWords()
    {
        MobileBridge bridge;
        // The session from init() may send, so these calls get past the rights check. Blanks count
        // as empty, and each call spoils one argument only, so that the message can be tied to it.
        QVERIFY(!bridge.sendSms(QStringLiteral("   "), QStringLiteral("hi")));
        QCOMPARE(bridge.lastError(), QStringLiteral("No phone number"));
        QVERIFY(!bridge.sendSms(QStringLiteral("01711000000"), QStringLiteral("  ")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Empty message"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeBackups)
#include "tst_mobilebridgebackups.moc"
