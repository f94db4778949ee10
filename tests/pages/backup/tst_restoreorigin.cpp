// Whose backup the Restore panel is about to restore, and what the restore takes: another
// business's backup is refused before anything is asked, an older version's (which names
// no business) is asked about by the shop it holds, and the question and the end both say
// how many changes made here after the backup never reached the cloud and which safety
// package keeps them.

#include "backuppanelfixture.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "pages/backup/backuprestorepanel.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUuid>

#include <memory>

using namespace BackupPanelFixture;

namespace {

bool execOn(QSqlDatabase db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << sql << q.lastError().text();
        return false;
    }
    return true;
}

bool execLive(const QString& sql, const QVariantList& binds = {})
{
    return execOn(DatabaseManager::instance().database(), sql, binds);
}

QString shopName()
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(QStringLiteral("SELECT value FROM settings WHERE key='shop_name'")) && q.next() ? q.value(0).toString()
                                                                                              : QString();
}

// This device signed in to business `id`, whose file names the shop `name`.
void signedInTo(const QString& id, const QString& name)
{
    SessionInfo::current().userId = QStringLiteral("u-1");
    SessionInfo::current().businessId = id;
    SessionInfo::current().businessName = name;
    execLive(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name', ?)"), {name});
}

// Another business's package listed under an entry that does not say whose it is, as an
// entry written before entries named their business would be until its package is read.
BackupManager::BackupEntry unnamedCopy(const BackupManager::BackupEntry& theirs)
{
    BackupManager::BackupEntry e = theirs;
    e.id = theirs.id + QStringLiteral("_unnamed");
    e.fileName = e.id + QStringLiteral(".zip");
    e.localPath = QFileInfo(theirs.localPath).dir().filePath(e.fileName);
    e.businessId.clear();
    QFile::copy(theirs.localPath, e.localPath);
    return e;
}

// A change made on this device, queued for the cloud: waiting, or already taken.
bool queued(const QString& recordId, const QString& status = QStringLiteral("pending"))
{
    return execLive(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                   "payload, status) VALUES (?, 'sales', ?, 'upsert', 'B-HERE', '{}', ?)"),
                    {QUuid::createUuid().toString(QUuid::WithoutBraces), recordId, status});
}

int waitingRows(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed')")) && q.next()
               ? q.value(0).toInt()
               : -1;
}

// A backup as an older version made it, listed in the history: the live data with the shop
// named `shop`, described without a business of its own, the shop's name or its outbox.
BackupManager::BackupEntry olderVersionBackup(const QString& folder, const QString& shop)
{
    BackupManager& backup = BackupManager::instance();
    const QString db = folder + QStringLiteral("/old.db");
    if (!backup.copyDatabaseTo(db))
        return {};
    {
        const QString connection = QStringLiteral("old_backup");
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            side.setDatabaseName(db);
            const bool ok = side.open()
                            && execOn(side, QStringLiteral("UPDATE settings SET value=? WHERE key='shop_name'"), {shop});
            side.close();
            if (!ok)
                return {};
        }
        QSqlDatabase::removeDatabase(connection);
    }
    const QVariantMap info{{QStringLiteral("backup_date"), QStringLiteral("2025-01-05T10:00:00")},
                           {QStringLiteral("backup_type"), QStringLiteral("Full Backup")},
                           {QStringLiteral("business_id"), QStringLiteral("default")},
                           {QStringLiteral("created_by"), QStringLiteral("Admin")},
                           {QStringLiteral("database_version"), QStringLiteral("15")},
                           {QStringLiteral("software_name"), QStringLiteral("ORVANE")},
                           {QStringLiteral("software_version"), QStringLiteral("1.1.2")}};
    const QString infoPath = folder + QStringLiteral("/info.json");
    const QString manifestPath = folder + QStringLiteral("/manifest.json");
    BackupManager::BackupEntry e;
    e.id = QStringLiteral("Morvex_Backup_2025-01-05_100000");
    e.fileName = e.id + QStringLiteral(".zip");
    e.localPath = folder + QStringLiteral("/") + e.fileName;
    if (!backup.writeJsonFile(infoPath, info) || !backup.writeJsonFile(manifestPath, backup.buildManifest(1))
        || !backup.createZipPackage(e.localPath, db, infoPath, manifestPath))
        return {};
    e.createdAt = QDateTime(QDate(2025, 1, 5), QTime(10, 0));
    e.sizeBytes = QFileInfo(e.localPath).size();
    e.location = QStringLiteral("Local");
    e.status = QStringLiteral("Verified");
    e.verified = true;
    backup.recordHistory(e);
    return e;
}

// The date and size texts the panel's row shows for backup `id`.
QStringList rowTexts(BackupRestorePanel& panel, const QString& id)
{
    QTableWidget* table = panel.restoreTable();
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0) && table->item(r, 0)->data(Qt::UserRole).toString() == id)
            return {table->item(r, 1)->text(), table->item(r, 2)->text()};
    }
    return {};
}

QString safetyFolder()
{
    return QDir::toNativeSeparators(BackupManager::instance().safetyBackupDir());
}

} // namespace

class TstRestoreOrigin : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void anotherBusinessBackupIsRefusedBeforeAnyQuestion();
    void anOlderBackupIsAskedAboutByTheShopItHolds();
    void theRestoreSaysWhatItTakesAndWhereItIsKept();
    void theRestoreTextsReadInBangla();
    void anotherBusinessUploadIsRefusedInTheWindowsLanguage_data();
    void anotherBusinessUploadIsRefusedInTheWindowsLanguage();
    void anOlderHistoryIsSortedByWhoseEachPackageIs();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_files;
};

void TstRestoreOrigin::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    m_files = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("files_XXXXXX")));
    signInAs(QStringLiteral("owner"));
}

void TstRestoreOrigin::cleanup()
{
    RestoreHold::set(false);
    SessionInfo::reset();
    m_files.reset();
    m_env.reset();
}

// Taken by another shop kept on the same machine, its backup is not this shop's to list;
// one whose entry does not say whose it is is refused with the reason at once: no
// question, no restore started, this shop's name and data as they were.
void TstRestoreOrigin::anotherBusinessBackupIsRefusedBeforeAnyQuestion()
{
    signedInTo(QStringLiteral("B-OTHER"), QStringLiteral("Other Shop"));
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry theirs = backup.createBackup(false);
    QVERIFY2(!theirs.id.isEmpty(), qPrintable(backup.lastError()));
    QCOMPARE(theirs.businessId, QStringLiteral("B-OTHER"));
    signedInTo(QStringLiteral("B-HERE"), QStringLiteral("Here Shop"));
    QVERIFY(backup.listBackups().isEmpty());
    QVERIFY(backup.getBackup(theirs.id).id.isEmpty());
    const BackupManager::BackupEntry unnamed = unnamedCopy(theirs);
    QVERIFY(backup.recordHistory(unnamed));

    BackupRestorePanel panel;
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    panel.restoreBackupWithId(theirs.id);
    QCOMPARE(dialogs.requests().size(), 0);
    QVERIFY(!backup.isRestoreRunning());
    panel.restoreBackupWithId(unnamed.id);
    QCOMPARE(dialogs.requests().size(), 1);
    QCOMPARE(dialogs.last().title, QStringLiteral("Restore Refused"));
    QCOMPARE(dialogs.last().text,
             QStringLiteral("This backup belongs to another business (\"Other Shop\"), not to \"Here Shop\", the "
                            "business this device is signed in to. Nothing was restored: restoring it would put the "
                            "other business's records and name into this business's books. Restore it on a device "
                            "signed in to that business."));
    QVERIFY(!panel.isBusy());
    QVERIFY(!panel.progressBox()->isVisibleTo(&panel));
    QVERIFY(!backup.isRestoreRunning());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(shopName(), QStringLiteral("Here Shop"));
}

// An older version's backup names no business: the panel reads the shop it holds (and what
// of this device's unsent changes it holds) from its database, off the window's thread, and
// asks with that shop's name; declined, nothing runs.
void TstRestoreOrigin::anOlderBackupIsAskedAboutByTheShopItHolds()
{
    signedInTo(QStringLiteral("B-HERE"), QStringLiteral("Here Shop"));
    QVERIFY(queued(QStringLiteral("S-1")));
    const BackupManager::BackupEntry old = olderVersionBackup(m_files->path(), QStringLiteral("Old Shop"));
    QVERIFY(!old.id.isEmpty());
    // Made here after the backup, never sent.
    QVERIFY(queued(QStringLiteral("S-2")));

    BackupRestorePanel panel;
    Dialogs::ScriptedHandler dialogs;
    panel.restoreBackupWithId(old.id);
    QVERIFY(panel.isBusy());
    QVERIFY(BackupManager::instance().isDescribeRunning());
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.requests().size(), 1, 30000);
    QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Restore"));
    const QString text = dialogs.last().text;
    QVERIFY2(text.contains(QStringLiteral("This backup does not say which business it belongs to (it was made by an "
                                          "older version of ORVANE, or from a database file). The shop it holds is "
                                          "\"Old Shop\". Restore it only if it is a backup of this business "
                                          "(\"Here Shop\").")),
             qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("1 change made on this device after this backup has not reached the cloud")),
             qPrintable(text));
    QVERIFY2(text.contains(safetyFolder()), qPrintable(text));
    QCOMPARE(dialogs.last().defaultButton, QMessageBox::Cancel);
    QVERIFY(!panel.isBusy());
    QVERIFY(!BackupManager::instance().isRestoreRunning());
    QCOMPARE(shopName(), QStringLiteral("Here Shop"));
}

// A backup of this business: the question names it and counts the two changes queued here
// after it that never reached the cloud (one sent meanwhile is not counted); the end counts
// them again and names the safety package, which holds them.
void TstRestoreOrigin::theRestoreSaysWhatItTakesAndWhereItIsKept()
{
    signedInTo(QStringLiteral("B-HERE"), QStringLiteral("Here Shop"));
    QVERIFY(queued(QStringLiteral("S-1")));
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));
    QVERIFY(queued(QStringLiteral("S-2")));
    QVERIFY(queued(QStringLiteral("S-3")));
    QVERIFY(queued(QStringLiteral("S-4"), QStringLiteral("synced")));

    BackupRestorePanel panel;
    connect(&backup, &BackupManager::progressChanged, &panel, &BackupRestorePanel::onRestoreProgress);
    connect(&backup, &BackupManager::restoreFinished, &panel, &BackupRestorePanel::onRestoreFinished);
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    panel.restoreBackupWithId(taken.id);
    QCOMPARE(dialogs.requests().first().title, QStringLiteral("Confirm Restore"));
    const QString asked = dialogs.requests().first().text;
    QVERIFY2(asked.contains(QStringLiteral("\nBusiness: Here Shop\n")), qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("2 changes made on this device after this backup have not reached the cloud: "
                                           "the restore takes them off this device, and only the safety backup keeps "
                                           "them.")),
             qPrintable(asked));
    QVERIFY2(asked.contains(QStringLiteral("A safety backup of current data will be created automatically in %1.")
                                .arg(safetyFolder())),
             qPrintable(asked));

    QTRY_COMPARE_WITH_TIMEOUT(panel.progressLabel()->text(), QStringLiteral("✅  Restore Completed"), 60000);
    QCOMPARE(dialogs.last().title, QStringLiteral("Restore Finished"));
    const QString safety = backup.lastRestoreReport().safetyPackage;
    QVERIFY(QFileInfo(safety).isFile());
    QVERIFY(safety.startsWith(safetyFolder()));
    QVERIFY2(dialogs.last().text.contains(
                 QStringLiteral("2 changes made on this device after the backup had not reached the cloud: they are no "
                                "longer on this device. The safety backup %1 keeps them, with all the data of before the "
                                "restore.")
                     .arg(safety)),
             qPrintable(dialogs.last().text));
    // This device holds the backup's one waiting change; the safety package all three.
    QCOMPARE(waitingRows(DatabaseManager::instance().database()), 1);
    const QString unpacked = m_files->filePath(QStringLiteral("safety"));
    QVERIFY(backup.extractZipPackage(safety, unpacked));
    {
        const QString connection = QStringLiteral("safety_copy");
        {
            QSqlDatabase kept = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            kept.setDatabaseName(unpacked + QStringLiteral("/database.db"));
            QVERIFY(kept.open());
            QCOMPARE(waitingRows(kept), 3);
            kept.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
}

// In Bangla the refusal and the question read in Bengali, with only the names, the date,
// the size and the folder as they are.
void TstRestoreOrigin::theRestoreTextsReadInBangla()
{
    signedInTo(QStringLiteral("B-OTHER"), QStringLiteral("Other Shop"));
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry theirs = backup.createBackup(false);
    QVERIFY2(!theirs.id.isEmpty(), qPrintable(backup.lastError()));
    signedInTo(QStringLiteral("B-HERE"), QStringLiteral("Here Shop"));
    const BackupManager::BackupEntry unnamed = unnamedCopy(theirs);
    QVERIFY(backup.recordHistory(unnamed));
    const BackupManager::BackupEntry old = olderVersionBackup(m_files->path(), QStringLiteral("Old Shop"));
    QVERIFY(!old.id.isEmpty());
    QVERIFY(queued(QStringLiteral("S-9")));

    const InBangla bangla;
    BackupRestorePanel panel;
    Dialogs::ScriptedHandler dialogs;
    panel.restoreBackupWithId(unnamed.id);
    panel.restoreBackupWithId(old.id);
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.requests().size(), 2, 30000);
    QStringList kept{QStringLiteral("Other Shop"), QStringLiteral("Here Shop"), QStringLiteral("Old Shop"),
                     safetyFolder()};
    kept << rowTexts(panel, old.id);
    QCOMPARE(notInBangla(dialogs.requests(), kept), QString());
}

void TstRestoreOrigin::anotherBusinessUploadIsRefusedInTheWindowsLanguage_data()
{
    QTest::addColumn<bool>("bangla");
    QTest::newRow("English") << false;
    QTest::newRow("Bangla") << true;
}

// Another shop's backup file picked through "Upload Backup & Restore" is refused with the
// reason, in the window's language: nothing is stored, nothing restored.
void TstRestoreOrigin::anotherBusinessUploadIsRefusedInTheWindowsLanguage()
{
    QFETCH(bool, bangla);
    signedInTo(QStringLiteral("B-OTHER"), QStringLiteral("Other Shop"));
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry theirs = backup.createBackup(false);
    QVERIFY2(!theirs.id.isEmpty(), qPrintable(backup.lastError()));
    const QString picked = m_files->filePath(QStringLiteral("other-shop.zip"));
    QVERIFY(QFile::copy(theirs.localPath, picked));
    QVERIFY(backup.deleteBackup(theirs.id));
    signedInTo(QStringLiteral("B-HERE"), QStringLiteral("Here Shop"));

    std::unique_ptr<InBangla> language;
    if (bangla)
        language = std::make_unique<InBangla>();
    BackupRestorePanel panel;
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerText(picked);
    panel.uploadRestoreButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.requests().size(), 2, 30000);
    const Dialogs::Request refused = dialogs.last();
    if (bangla) {
        QCOMPARE(notInBangla({refused}, {QStringLiteral("Other Shop"), QStringLiteral("Here Shop")}), QString());
        QVERIFY2(refused.text.contains(QStringLiteral("এই ব্যাকআপটি অন্য একটি ব্যবসার (\"Other Shop\")")),
                 qPrintable(refused.text));
    } else {
        QCOMPARE(refused.title, QStringLiteral("Invalid Backup File"));
        QVERIFY2(refused.text.contains(QStringLiteral("This backup belongs to another business (\"Other Shop\"), not to "
                                                      "\"Here Shop\"")),
                 qPrintable(refused.text));
    }
    QVERIFY(!panel.isBusy());
    QVERIFY(backup.listBackups().isEmpty());
    QCOMPARE(shopName(), QStringLiteral("Here Shop"));
}

ORVANE_TEST_MAIN(TstRestoreOrigin)
// A machine upgraded from a version whose history did not say whose each backup was: the
// packages do, and each business then lists only its own (and the file says so from then).
void TstRestoreOrigin::anOlderHistoryIsSortedByWhoseEachPackageIs()
{
    BackupManager& backup = BackupManager::instance();
    signedInTo(QStringLiteral("B-OTHER"), QStringLiteral("Other Shop"));
    const BackupManager::BackupEntry theirs = backup.createBackup(false);
    QVERIFY2(!theirs.id.isEmpty(), qPrintable(backup.lastError()));
    signedInTo(QStringLiteral("B-HERE"), QStringLiteral("Here Shop"));
    const BackupManager::BackupEntry ours = backup.createBackup(false);
    QVERIFY2(!ours.id.isEmpty(), qPrintable(backup.lastError()));

    const QString historyPath = backup.localBackupDir() + QStringLiteral("/history.json");
    const auto readHistory = [&historyPath] {
        QFile file(historyPath);
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array() : QJsonArray();
    };
    QJsonArray older;
    for (const QJsonValue& v : readHistory()) {
        QJsonObject o = v.toObject();
        QVERIFY(o.contains(QStringLiteral("businessId")));
        o.remove(QStringLiteral("businessId"));
        older.append(o);
    }
    QCOMPARE(older.size(), 2);
    {
        QFile file(historyPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QVERIFY(file.write(QJsonDocument(older).toJson()) > 0);
    }

    TestHooks::resetAll();
    BackupManager& again = BackupManager::instance();
    const auto ids = [&again] {
        QStringList out;
        for (const BackupManager::BackupEntry& e : again.listBackups())
            out << e.id;
        return out;
    };
    SessionInfo::current().businessId = QStringLiteral("B-HERE");
    QCOMPARE(ids(), QStringList{ours.id});
    SessionInfo::current().businessId = QStringLiteral("B-OTHER");
    QCOMPARE(ids(), QStringList{theirs.id});
    QTRY_VERIFY(readHistory().size() == 2 && readHistory().at(0).toObject().contains(QStringLiteral("businessId")));
    QCOMPARE(readHistory().at(0).toObject().value(QStringLiteral("businessId")).toString(), QStringLiteral("B-HERE"));
}

#include "tst_restoreorigin.moc"
