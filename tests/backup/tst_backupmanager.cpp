/*
 * Runs the backup service against a real SQLite database and real files: packages are made,
 * unpacked and compared with the live rows, and failures are provoked on disk. Tests that need
 * rows call openShopDatabase, createShopTables and insertRows in that order; dumpRows and dumpFile
 * then turn a connection or a database file into the same text form for comparison. The manager,
 * the database, the session and the settings store are shared state, and TestHooks::resetAll plays
 * a program restart, after which the manager is fetched again. Settings are written on another
 * thread, which HeldSettingsWrites stops and releases to fix the order of events.
 */
#include "backup/backupmanager.h"
#include "data/settings/sessioninfo.h"
#include "backup/zipstore.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/schema/migrationbackup.h"
#include "data/settings/restorehold.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSemaphore>
#include <QSettings>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <atomic>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace {

using Entry = BackupManager::BackupEntry;

// Tables of the test's own, so these tests do not depend on the core schema; "items"
// only has to exist because verification looks for one of the program's tables.
const QStringList kOwnTables{QStringLiteral("bk_customers"), QStringLiteral("bk_items"),
                             QStringLiteral("bk_sales")};

// QSqlDatabase is a handle, so the returned copy works on the same connection. It is fetched anew
// for each use because tests close the database or switch it to another file.
QSqlDatabase mainDb()
{
    return DatabaseManager::instance().database();
}

// QVERIFY around this call would show only that it was false, so the statement and SQLite's
// message are logged here.
bool exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qWarning().noquote() << sql << q.lastError().text();
        return false;
    }
    return true;
}

// An open that migrates a file it did not create takes pre-migration packages of its
// own; the tests below count only the packages they make themselves.
bool openShopDatabase()
{
    if (!TestEnvironment::openDatabase())
        return false;
    const QDir safety(BackupManager::instance().safetyBackupDir());
    // The list of names is complete before the first removal, so deleting files does not disturb
    // the loop. A package that cannot be removed fails the setup, since it would falsify the later
    // counts.
    for (const QString& name : safety.entryList({QStringLiteral("*.zip")}, QDir::Files)) {
        if (!QFile::remove(safety.filePath(name)))
            return false;
    }
    return true;
}

bool createShopTables()
{
    // Only items may already exist from opening the database. The bk_ tables are created without
    // IF NOT EXISTS, so a second call on the same database fails.
    QSqlDatabase db = mainDb();
    return exec(db, QStringLiteral("CREATE TABLE IF NOT EXISTS items(id INTEGER PRIMARY KEY)"))
        && exec(db, QStringLiteral("CREATE TABLE bk_customers(id INTEGER PRIMARY KEY, name TEXT, due REAL)"))
        && exec(db, QStringLiteral("CREATE TABLE bk_items(id INTEGER PRIMARY KEY, name TEXT, stock INTEGER)"))
        && exec(db, QStringLiteral("CREATE TABLE bk_sales(id INTEGER PRIMARY KEY, item_id INTEGER, qty INTEGER)"));
}

// Adds one row to each of the three bk_ tables for every n from from up to from + count - 1, so
// count 300 makes 900 rows. No transaction is opened here: unless the caller has one open, each
// insert is a commit of its own.
bool insertRows(int from, int count)
{
    QSqlDatabase db = mainDb();
    QSqlQuery c(db), i(db), s(db);
    c.prepare(QStringLiteral("INSERT INTO bk_customers(name, due) VALUES (?, ?)"));
    i.prepare(QStringLiteral("INSERT INTO bk_items(name, stock) VALUES (?, ?)"));
    s.prepare(QStringLiteral("INSERT INTO bk_sales(item_id, qty) VALUES (?, ?)"));
    // The values follow from n, which makes rows tell apart in a dump. For n = 20 they are
    // "Customer 20" with 25.0 due, "Item 20" with stock 3, and a sale of item 20 with quantity 1.
    // After exec, addBindValue starts again at the first placeholder.
    for (int n = from; n < from + count; ++n) {
        c.addBindValue(QStringLiteral("Customer %1").arg(n));
        c.addBindValue(n * 1.25);
        i.addBindValue(QStringLiteral("Item %1").arg(n));
        i.addBindValue(n % 17);
        s.addBindValue(n);
        s.addBindValue(n % 5 + 1);
        if (!c.exec() || !i.exec() || !s.exec()) {
            qWarning().noquote() << c.lastError().text() << i.lastError().text() << s.lastError().text();
            return false;
        }
    }
    return true;
}

// Each row becomes one line with the table name first, for example "bk_items|1|Item 0|0". ORDER BY
// id and the fixed table order make two dumps of equal data equal lists. A table that cannot be
// read replaces the whole result with one line naming it.
QStringList dumpRows(QSqlDatabase db)
{
    QStringList rows;
    for (const QString& table : kOwnTables) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(table)))
            return {QStringLiteral("cannot read ") + table};
        while (q.next()) {
            QStringList cells{table};
            for (int c = 0; c < q.record().count(); ++c)
                cells << q.value(c).toString();
            rows << cells.join(QLatin1Char('|'));
        }
    }
    return rows;
}

// Reads a database file through a connection of its own, apart from the program's. A file that
// cannot be opened gives an empty list, so compare the result with a dump known to hold rows.
QStringList dumpFile(const QString& path)
{
    QStringList rows;
    const QString name = QStringLiteral("dump_") + QString::number(QDateTime::currentMSecsSinceEpoch());
    {
        // The inner block ends the life of this handle before removeDatabase is called, as Qt
        // requires; a handle still alive there would leave the connection in use.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only keeps the check from changing the file under test, and from creating an empty
        // database where the file is missing.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            rows = dumpRows(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// QFileInfo reports size 0 for a missing file, so no log and an empty log both read as 0.
qint64 walSize()
{
    return QFileInfo(DatabaseManager::instance().databasePath() + QStringLiteral("-wal")).size();
}

// An unreadable file and an empty one both give an empty array.
QByteArray readBackupFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Folders and hidden names are included on purpose: a leftover workspace folder or dot file has to
// show up when a test expects nothing to remain. A folder that does not exist also gives an empty
// list.
QStringList filesIn(const QString& dir, const QString& pattern = QStringLiteral("*"))
{
    return QDir(dir).entryList({pattern}, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Holds the writes of the settings file made off the test's thread until let go, as a disk
// busy with a backup holds them, and notes on which thread each was made.
struct HeldSettingsWrites
{
    // Gains one permit for each write that has reached the hold, so a test that acquires it knows
    // the writer is inside a write, not merely about to start one.
    QSemaphore entered;
    // The writer takes one permit for each write. Releasing many at once opens the gate for later
    // writes too.
    QSemaphore letGo;
    // Both counters are atomic because writes are counted on whichever thread makes them while the
    // test reads the totals from its own.
    std::atomic<int> offThread{0};
    std::atomic<int> onCaller{0};
    // Set where the object is constructed, so the object has to be created on the test's thread.
    QThread* caller = QThread::currentThread();

    HeldSettingsWrites()
    {
        // The callback keeps a pointer to this object, so it must be taken out again before the
        // object goes, which the destructor does.
        BackupManager::setFileWriteWatch([this](const QString& path) {
            if (QFileInfo(path).fileName() != QLatin1String("backup_settings.json"))
                return;
            // A write on the test's own thread is counted but not held: that thread is the one
            // that releases letGo, so it would wait for itself.
            if (QThread::currentThread() == caller) {
                ++onCaller;
                return;
            }
            ++offThread;
            entered.release();
            letGo.acquire();
        });
    }
    ~HeldSettingsWrites()
    {
        // The order matters. The writer is released first, since a wait for a write that is still
        // held could not succeed; then the pending write ends; only then is the callback removed
        // and the semaphores destroyed.
        letGo.release(1000);
        BackupManager::instance().waitForSettingsWrite(0);
        BackupManager::setFileWriteWatch({});
    }
};

// Reads the file and not the manager, whose settings() already shows a save before it is written.
// A missing file, broken JSON or an absent key gives -1, which no test here stores.
int storedKeepLast()
{
    QFile file(BackupManager::instance().localBackupDir() + QStringLiteral("/backup_settings.json"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("keepLast")).toInt(-1);
}

} // namespace

// Qt Test calls init and cleanup around each slot, and around each row where a slot has a _data
// partner, so every row starts with a new environment.
class TstBackupManager : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup() { m_env.reset(); }

    void migrationBackupHoldsEveryCommittedRow();
    void ordinaryBackupRecordsHistory_data();
    void ordinaryBackupRecordsHistory();
    void backToBackBackupsKeepBothPackages();
    void packagesAndFoldersAreTheOwnersAlone();
    void destinationWithQuoteStillSnapshots();
    void busyMainConnectionStillSnapshots_data();
    void busyMainConnectionStillSnapshots();
    void fileCopyOnlyWhenTheMainFileHoldsEverything();
    void failedRunsReturnEmptyEntry_data();
    void failedRunsReturnEmptyEntry();
    void packagingFailureIsReported();
    void packInputsAreChecked_data();
    void packInputsAreChecked();
    void verificationChecksThePackage_data();
    void verificationChecksThePackage();
    void unverifiedRunIsNeverASuccess();
    void pruning_data();
    void pruning();
    void historyFileAndDeletion();
    void deletionThatLeavesTheFileFails();
    void historyWriteFailureIsReported();
    void settingsLoadAndMirror_data();
    void settingsLoadAndMirror();
    void settingsWriteFailureStillMirrors();
    void settingsSaveDoesNotWaitForTheDisk();
    void settingsSavedJustBeforeAQuitAreWritten();
    void migrationHookRefusesWithoutService();
    void restoreHoldFollowsTheDatabasePath();
    void writeTestLeavesPlantedFilesAlone();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The environment is replaced before the manager is touched, so the manager is not first used in a
// test without one.
void TstBackupManager::init()
{
    m_env = std::make_unique<TestEnvironment>();
    BackupManager::instance(); // installs the migration hook
}

// The main test of a migration backup: rows that exist only in the write-ahead log must reach the
// package, and the entry, the signals, the package members and both MigrationBackup hooks must
// agree with it.
void TstBackupManager::migrationBackupHoldsEveryCommittedRow()
{
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    // With automatic checkpoints off, commits stay in the log. Otherwise SQLite would move them
    // into the main file at some point and a plain file copy could pass unnoticed.
    QVERIFY(exec(mainDb(), QStringLiteral("PRAGMA wal_autocheckpoint=0")));
    QVERIFY(insertRows(0, 300));

    // The rows really are still only in the write-ahead log: the main file alone
    // lacks them.
    QVERIFY(walSize() > 0);
    const QString mainOnly = m_env->path(QStringLiteral("main-only.db"));
    // Copies only the main file, without its -wal partner. This is what a careless backup would
    // hold.
    QVERIFY(QFile::copy(DatabaseManager::instance().databasePath(), mainOnly));
    const QStringList live = dumpRows(mainDb());
    QCOMPARE(live.size(), 900);
    // Fewer is all that can be asked: how much of the earlier work was already in the main file is
    // not fixed. If even a table is missing there, the dump is a single line, which is fewer than
    // 900 as well.
    QVERIFY(dumpFile(mainOnly).size() < live.size());

    BackupManager& bm = BackupManager::instance();
    // The spies have to exist before the run, as a signal emitted earlier is not recorded.
    QSignalSpy progress(&bm, &BackupManager::progressChanged);
    QSignalSpy finished(&bm, &BackupManager::backupFinished);
    const Entry e = bm.createMigrationBackup();

    QVERIFY2(!e.id.isEmpty(), qPrintable(bm.lastError()));
    QVERIFY(e.verified);
    QCOMPARE(e.status, QStringLiteral("Verified"));
    QCOMPARE(e.location, QStringLiteral("Local"));
    QCOMPARE(e.backupType, QStringLiteral("Full Backup"));
    // Both versions are written out here, so raising the program or schema version makes these two
    // lines fail until they are updated.
    QCOMPARE(e.softwareVersion, QStringLiteral("1.1.3"));
    QCOMPARE(e.databaseVersion, QStringLiteral("15"));
    QCOMPARE(e.createdBy, QStringLiteral("Admin"));
    // The number is taken from the live table instead of being assumed, because items belongs to
    // the program and opening the database may have put rows in it.
    QSqlQuery count(mainDb());
    QVERIFY(count.exec(QStringLiteral("SELECT COUNT(*) FROM items")) && count.next());
    QCOMPARE(e.recordSummary.value(QStringLiteral("items")).toLongLong(), count.value(0).toLongLong());
    // Ends the read, so the statement does not stay active on the main connection during the
    // backups further down.
    count.finish();
    QVERIFY(e.recordSummary.contains(QStringLiteral("customers")));
    QCOMPARE(e.recordSummary.size(), 18);
    QCOMPARE(e.recordSummary.value(QStringLiteral("rst_orders")).toInt(), 0);
    // The name carries the date, six more digits and then three, as in
    // PreMigration_2025-03-04_020000_000.zip. The id is the same name without the extension.
    QVERIFY(QRegularExpression(QStringLiteral("^PreMigration_\\d{4}-\\d\\d-\\d\\d_\\d{6}_\\d{3}\\.zip$"))
                .match(e.fileName)
                .hasMatch());
    QCOMPARE(e.id + QStringLiteral(".zip"), e.fileName);
    QCOMPARE(QFileInfo(e.localPath).absolutePath(), QFileInfo(bm.safetyBackupDir()).absoluteFilePath());
    QCOMPARE(e.sizeBytes, QFileInfo(e.localPath).size());

    // Outside the history, no success notice, eight steps ending at 8 of 8.
    QVERIFY(bm.listBackups().isEmpty());
    // A migration backup announces only its failures through backupFinished; the progress steps
    // are still sent. The failure test below expects one signal from the same call.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(progress.count(), 8);
    // The arguments of progressChanged are the current step, the number of steps and a text.
    QCOMPARE(progress.last().at(0).toInt(), 8);
    QCOMPARE(progress.last().at(1).toInt(), 8);
    QCOMPARE(progress.last().at(2).toString(), QStringLiteral("✅ Backup completed successfully"));

    // The package opens, passes the checks and holds the same rows as the live database.
    QVERIFY2(bm.verifyBackup(e.localPath), qPrintable(bm.lastError()));
    const QString out = m_env->path(QStringLiteral("restored"));
    QVERIFY(bm.extractZipPackage(e.localPath, out));
    QVERIFY(bm.validateDatabaseFile(out + QStringLiteral("/database.db")));
    // The comparison that matters: the unpacked database must give the same 900 lines as the live
    // one, including those that were only in the log.
    QCOMPARE(dumpFile(out + QStringLiteral("/database.db")), live);
    const QVariantMap manifest = bm.readJsonFile(out + QStringLiteral("/manifest.json"));
    // The manifest names three files and leaves out checksum.json, which is nevertheless a member
    // of the ZIP, as the list of names below shows.
    QCOMPARE(manifest.value(QStringLiteral("files")).toStringList(),
             (QStringList{QStringLiteral("database.db"), QStringLiteral("backup-info.json"),
                          QStringLiteral("manifest.json")}));
    QCOMPARE(manifest.value(QStringLiteral("database_size")).toLongLong(),
             QFileInfo(out + QStringLiteral("/database.db")).size());

    // Members in the fixed order, and no workspace left behind.
    ZipStore::Reader reader;
    QVERIFY(reader.open(e.localPath));
    QStringList names;
    for (const ZipStore::Entry& m : reader.entries())
        names << m.name;
    QCOMPARE(names, (QStringList{QStringLiteral("database.db"), QStringLiteral("backup-info.json"),
                                 QStringLiteral("manifest.json"), QStringLiteral("checksum.json")}));
    // A run works in a temporary folder whose name starts with kv. None may be left, or each
    // backup would leave a copy of the shop's data behind.
    QVERIFY(filesIn(QDir::tempPath(), QStringLiteral("kv*")).isEmpty());

    // The data layer's hook takes the same kind of backup.
    const MigrationBackup::Result r = MigrationBackup::run();
    // The result is handed over as a path and a message. The path must lead to a file that exists,
    // since the caller relies on it before changing the schema.
    QVERIFY2(r.usable(), qPrintable(r.message));
    QVERIFY(r.packagePath.contains(QStringLiteral("PreMigration_")));
    QVERIFY(QFileInfo::exists(r.packagePath));

    // The backup taken before the shop's data is reshaped (the warehouse switch) is an
    // ordinary one the backup list shows, so the shop can restore it from there.
    const MigrationBackup::Result listed = MigrationBackup::runForHistory();
    QVERIFY2(listed.usable(), qPrintable(listed.message));
    // Three backups have been made by now and only this one is listed, so the two migration
    // packages stayed out of the history.
    QCOMPARE(bm.listBackups().size(), 1);
    QCOMPARE(QDir::cleanPath(bm.listBackups().first().localPath), QDir::cleanPath(listed.packagePath));
    QCOMPARE(QFileInfo(listed.packagePath).absolutePath(), QFileInfo(bm.localBackupDir()).absoluteFilePath());
}

void TstBackupManager::ordinaryBackupRecordsHistory_data()
{
    // includeDrive is what the caller asks for and driveEnabled is what the settings allow. Only
    // both together bring in the Drive part, which adds two steps (8 become 10) and leaves the
    // entry Pending while no account is connected.
    QTest::addColumn<bool>("includeDrive");
    QTest::addColumn<bool>("driveEnabled");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("steps");
    QTest::newRow("local only") << false << true << "Verified" << 8;
    QTest::newRow("Drive disabled in settings") << true << false << "Verified" << 8;
    QTest::newRow("Drive wanted, not connected") << true << true << "Pending" << 10;
}

// An ordinary backup, unlike a migration backup, announces its success, goes to the local folder
// and is recorded in the history, in memory and on disk.
void TstBackupManager::ordinaryBackupRecordsHistory()
{
    QFETCH(bool, includeDrive);
    QFETCH(bool, driveEnabled);
    QFETCH(QString, status);
    QFETCH(int, steps);

    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 20));
    BackupManager& bm = BackupManager::instance();
    BackupManager::Settings s = bm.settings();
    s.driveEnabled = driveEnabled;
    // saveSettings applies to the running program at once, so the backup below already follows the
    // new value even if the file is not written yet.
    bm.saveSettings(s);

    QSignalSpy progress(&bm, &BackupManager::progressChanged);
    QSignalSpy finished(&bm, &BackupManager::backupFinished);
    const Entry e = bm.createBackup(includeDrive);
    QVERIFY2(!e.id.isEmpty(), qPrintable(bm.lastError()));
    QVERIFY(e.verified);
    QCOMPARE(e.status, status);
    // The location stays Local in the Pending case too, since nothing has been uploaded. A Drive
    // part that could not run does not turn the run into a failure.
    QCOMPARE(e.location, QStringLiteral("Local"));
    QVERIFY(e.fileName.startsWith(QStringLiteral("Morvex_Backup_")));
    QCOMPARE(QFileInfo(e.localPath).absolutePath(), QFileInfo(bm.localBackupDir()).absoluteFilePath());
    QCOMPARE(progress.count(), steps);
    QCOMPARE(progress.last().at(1).toInt(), steps);

    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Backup completed successfully."));
    QCOMPARE(bm.listBackups().size(), 1);
    QCOMPARE(bm.getBackup(e.id).localPath, e.localPath);

    // The history file carries the entry under its thirteen keys.
    const QJsonArray saved =
        QJsonDocument::fromJson(readBackupFile(bm.localBackupDir() + QStringLiteral("/history.json"))).array();
    QCOMPARE(saved.size(), 1);
    const QJsonObject o = saved.first().toObject();
    // The count pins the file format: a key added to or dropped from an entry has to be changed
    // here as well.
    QCOMPARE(o.keys().size(), 13);
    QCOMPARE(o.value(QStringLiteral("id")).toString(), e.id);
    QCOMPARE(o.value(QStringLiteral("verified")).toBool(), true);
    // JSON numbers are doubles, so the size is converted back to an integer before it is compared.
    // Whole numbers up to 2 to the power of 53 survive this exactly.
    QCOMPARE(qint64(o.value(QStringLiteral("sizeBytes")).toDouble()), e.sizeBytes);
}

// The second backup starts as soon as the first ends, so names that differ only by the second
// would collide and one package would replace the other.
void TstBackupManager::backToBackBackupsKeepBothPackages()
{
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    BackupManager& bm = BackupManager::instance();
    const Entry first = bm.createBackup(false);
    const Entry second = bm.createBackup(false);
    QVERIFY2(first.verified && second.verified, qPrintable(bm.lastError()));
    QVERIFY(first.id != second.id);
    QVERIFY(QFileInfo::exists(first.localPath));
    QVERIFY(QFileInfo::exists(second.localPath));
    // The first package is verified after the second was made, which shows that its content was
    // left alone, not only that a file of that name exists.
    QVERIFY(bm.verifyBackup(first.localPath));
    QCOMPARE(bm.listBackups().size(), 2);
}

// Starts from folders that others may read and a umask that would allow it for new files too. The
// packages must end up readable and writable by their owner alone, and the folders must be
// narrowed.
void TstBackupManager::packagesAndFoldersAreTheOwnersAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("file modes are a Unix matter");
#else
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    BackupManager& bm = BackupManager::instance();
    // Folders made open by an older program (or a loose umask) are narrowed too.
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                          | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(bm.localBackupDir(), open));
    QVERIFY(QFile::setPermissions(bm.safetyBackupDir(), open));
    // Under umask 022 a file created in the plain way gets mode 644, which others can read. The
    // umask belongs to the whole process, so it is put back before the first check that could
    // leave the function.
    const mode_t previous = ::umask(022);
    const Entry taken = bm.createBackup(false);
    const Entry migration = bm.createMigrationBackup();
    ::umask(previous);
    QVERIFY2(taken.verified && migration.verified, qPrintable(bm.lastError()));
    // Qt reports the rights of the owner and those of the current user as separate flags. For
    // files the test itself made both are set, so both belong in the expected value.
    const QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadUser | QFileDevice::WriteUser;
    const QFileDevice::Permissions ownerFolder = ownerFile | QFileDevice::ExeOwner | QFileDevice::ExeUser;
    for (const QString& package : {taken.localPath, migration.localPath})
        QCOMPARE(QFileInfo(package).permissions(), ownerFile);
    for (const QString& folder : {bm.localBackupDir(), bm.safetyBackupDir()})
        QCOMPARE(QFileInfo(folder).permissions(), ownerFolder);
#endif
}

// An apostrophe ends a string literal in SQL unless it is doubled, so a path that is placed in a
// statement must be escaped. The test puts one in the destination and one in the temporary folder.
void TstBackupManager::destinationWithQuoteStillSnapshots()
{
    const QString tmp = m_env->path(QStringLiteral("O'Brien tmp"));
    QVERIFY(QDir().mkpath(tmp));
    // On Unix QDir::tempPath follows TMPDIR, so the workspace of the migration backup below also
    // lies under a path with an apostrophe.
    qputenv("TMPDIR", QFile::encodeName(tmp));
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 5));
    BackupManager& bm = BackupManager::instance();
    // The folder "it's here" does not exist yet, so copyDatabaseTo has to create it.
    const QString dest = tmp + QStringLiteral("/it's here/database.db");
    QVERIFY2(bm.copyDatabaseTo(dest), qPrintable(bm.lastError()));
    QCOMPARE(dumpFile(dest), dumpRows(mainDb()));
    const Entry e = bm.createMigrationBackup();
    QVERIFY2(e.verified, qPrintable(bm.lastError()));
}

void TstBackupManager::busyMainConnectionStillSnapshots_data()
{
    QTest::addColumn<bool>("transaction");
    // In the first row only an unfinished SELECT occupies the connection; in the second, that
    // SELECT also runs inside an explicit transaction.
    QTest::newRow("statement in progress") << false;
    QTest::newRow("read transaction open") << true;
}

void TstBackupManager::busyMainConnectionStillSnapshots()
{
    QFETCH(bool, transaction);
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(exec(mainDb(), QStringLiteral("PRAGMA wal_autocheckpoint=0")));
    QVERIFY(insertRows(0, 60));
    QVERIFY(walSize() > 0);
    // Taken before the connection is made busy, as the expected content of the package.
    const QStringList live = dumpRows(mainDb());

    // The main connection cannot VACUUM now, nor checkpoint; the commits in the log
    // must still reach the package.
    if (transaction)
        QVERIFY(mainDb().transaction());
    QSqlQuery open(mainDb());
    // Stepping to the first row and stopping there keeps the statement active, which holds a read
    // on the database for as long as open is not finished.
    QVERIFY(open.exec(QStringLiteral("SELECT id FROM bk_items")) && open.next());

    BackupManager& bm = BackupManager::instance();
    const Entry e = bm.createMigrationBackup();
    QVERIFY2(e.verified, qPrintable(bm.lastError()));
    const QString out = m_env->path(QStringLiteral("busy"));
    QVERIFY(bm.extractZipPackage(e.localPath, out));
    QCOMPARE(dumpFile(out + QStringLiteral("/database.db")), live);
    // The statement stays open until the package has been compared. It is finished before the
    // commit, so the transaction ends with nothing still reading.
    open.finish();
    if (transaction)
        QVERIFY(mainDb().commit());
}

// Covers the last resort, a plain copy of the main file. First it must be used when that file is
// complete, and then refused when commits exist only in the log.
void TstBackupManager::fileCopyOnlyWhenTheMainFileHoldsEverything()
{
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 50));
    BackupManager& bm = BackupManager::instance();

    // Without a log, and with this connection holding the file exclusively, neither
    // connection can VACUUM; the main file holds every committed row, so the plain copy
    // is taken.
    QSqlQuery mode(mainDb());
    QVERIFY(mode.exec(QStringLiteral("PRAGMA journal_mode=DELETE")) && mode.next());
    QCOMPARE(mode.value(0).toString(), QStringLiteral("delete"));
    mode.finish();
    // The dump is made before the exclusive transaction begins, so the expected rows are already
    // in hand when the file is locked.
    const QStringList live = dumpRows(mainDb());
    QVERIFY(exec(mainDb(), QStringLiteral("BEGIN EXCLUSIVE")));
    const Entry e = bm.createMigrationBackup();
    // The lock is released before the result is checked, as a failed check would otherwise leave
    // the function with the transaction open.
    QVERIFY(exec(mainDb(), QStringLiteral("COMMIT")));
    QVERIFY2(e.verified, qPrintable(bm.lastError()));
    const QString out = m_env->path(QStringLiteral("copy"));
    QVERIFY(bm.extractZipPackage(e.localPath, out));
    QCOMPARE(dumpFile(out + QStringLiteral("/database.db")), live);

    // With commits waiting in the log that no checkpoint can move, a file copy would
    // lose them: it is refused. (A folder in the way stops both snapshots.)
    QSqlQuery wal(mainDb());
    QVERIFY(wal.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && wal.next());
    wal.finish();
    QVERIFY(exec(mainDb(), QStringLiteral("PRAGMA wal_autocheckpoint=0")));
    // Together with the first 50 this makes 60 rows in each table. The new ones stay in the log
    // because automatic checkpoints are off.
    QVERIFY(insertRows(50, 10));
    QVERIFY(walSize() > 0);
    QVERIFY(mainDb().transaction());
    // BEGIN takes no lock by itself; the first read does. This dump therefore pins the transaction
    // to the current state, which keeps the log from being fully moved and reset, and it also
    // confirms 60 x 3 = 180 rows.
    QVERIFY(dumpRows(mainDb()).size() == 180);
    const QString dest = m_env->path(QStringLiteral("blocked/database.db"));
    // The destination is itself a folder with something in it, so no file can be created or
    // replaced under that name.
    QVERIFY(QDir().mkpath(dest + QStringLiteral("/inside")));
    QVERIFY(!bm.copyDatabaseTo(dest));
    // Only the start of the message is fixed here, since the rest may carry details of the
    // failure.
    QVERIFY2(bm.lastError().startsWith(QStringLiteral("The database could not be copied safely")),
             qPrintable(bm.lastError()));
    QVERIFY(mainDb().commit());
}

void TstBackupManager::failedRunsReturnEmptyEntry_data()
{
    // The first column selects the obstacle that the test puts in place; the second is the exact
    // text that lastError, the signal and the migration hook must all give.
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("error");
    QTest::newRow("folders cannot be made") << "folders" << "Cannot initialize backup directories";
    QTest::newRow("workspace cannot be made") << "workspace" << "Cannot create temporary directory";
    QTest::newRow("database closed") << "closed" << "Database is not open.";
}

void TstBackupManager::failedRunsReturnEmptyEntry()
{
    QFETCH(QString, failure);
    QFETCH(QString, error);
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    BackupManager& bm = BackupManager::instance();

    if (failure == QLatin1String("folders")) {
        // A file where the backup folder should be.
        QVERIFY(QDir(bm.localBackupDir()).removeRecursively());
        QVERIFY(writeFile(bm.localBackupDir(), "in the way"));
    } else if (failure == QLatin1String("workspace")) {
        // TMPDIR names a plain file, and no folder can be created beneath a file, so the run fails
        // before it has anything to copy.
        const QString notADir = m_env->path(QStringLiteral("tmpfile"));
        QVERIFY(writeFile(notADir, "x"));
        qputenv("TMPDIR", QFile::encodeName(notADir));
    } else {
        DatabaseManager::instance().close();
    }

    // Both kinds of backup meet the same obstacle. The spy is made inside the loop so that each
    // run is counted alone.
    for (bool migration : {true, false}) {
        QSignalSpy finished(&bm, &BackupManager::backupFinished);
        const Entry e = migration ? bm.createMigrationBackup() : bm.createBackup(false);
        QVERIFY(e.id.isEmpty());
        QVERIFY(!e.verified);
        QCOMPARE(e.status, QStringLiteral("Failed"));
        QVERIFY(e.localPath.isEmpty());
        QCOMPARE(bm.lastError(), error);
        // Failure is announced for a migration backup too, although its success is silent.
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), error);
        QVERIFY(bm.listBackups().isEmpty());
    }
    // In the "folders" case the local backup folder has been replaced by a file, so there is no
    // folder to list.
    if (failure != QLatin1String("folders")) {
        QVERIFY(filesIn(bm.safetyBackupDir(), QStringLiteral("*.zip")).isEmpty());
        QVERIFY(filesIn(bm.localBackupDir(), QStringLiteral("*.zip")).isEmpty());
    }
    if (failure == QLatin1String("closed"))
        QVERIFY(filesIn(QDir::tempPath(), QStringLiteral("kv*")).isEmpty());

    // The hook must hand on the same reason, because its caller sees only the result and not the
    // manager's lastError.
    const MigrationBackup::Result r = MigrationBackup::run();
    QVERIFY(!r.usable());
    QCOMPARE(r.message, error);
}

// Imitates a full disk with the process's file size limit: the snapshot fits under it and the
// package does not. The failed run must leave neither a half-written package nor a workspace.
void TstBackupManager::packagingFailureIsReported()
{
#ifdef Q_OS_UNIX
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 40));
    BackupManager& bm = BackupManager::instance();
    const Entry first = bm.createMigrationBackup();
    QVERIFY2(first.verified, qPrintable(bm.lastError()));
    const QString out = m_env->path(QStringLiteral("first"));
    QVERIFY(bm.extractZipPackage(first.localPath, out));
    // The size of the database inside a finished package is used as the measure, as the next
    // snapshot of unchanged data should be just as large.
    const qint64 snapshot = QFileInfo(out + QStringLiteral("/database.db")).size();

    // Files may grow to the snapshot's size but not to a package's: the package write
    // fails half-way, as on a full disk.
    struct rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, the write fails
    // with an error instead, which is the case to be tested.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    // The package contains the whole database as well as ZIP headers and three JSON members, so
    // 200 bytes above the snapshot size are not enough for it.
    tight.rlim_cur = rlim_t(snapshot + 200);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
    QSignalSpy finished(&bm, &BackupManager::backupFinished);
    const Entry e = bm.createMigrationBackup();
    // The limit and the signal handler go back before any check. They apply to the whole process,
    // and a failed check returns at once.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(e.id.isEmpty());
    QVERIFY(!e.verified);
    QCOMPARE(e.status, QStringLiteral("Failed"));
    QVERIFY2(bm.lastError().startsWith(QStringLiteral("Failed to write ZIP package.")), qPrintable(bm.lastError()));
    QCOMPARE(finished.count(), 1);
    // The folder may hold just the package made before the limit. filesIn also lists hidden files,
    // so a temporary leftover would be seen.
    QCOMPARE(filesIn(bm.safetyBackupDir()), QStringList{first.fileName});
    QVERIFY(filesIn(QDir::tempPath(), QStringLiteral("kv*")).isEmpty());
#else
    QSKIP("needs a file size limit");
#endif
}

void TstBackupManager::packInputsAreChecked_data()
{
    // In the error text %1 stands for the path of the file concerned. The last row has none, as
    // there the inputs are fine and only the target fails.
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("error");
    QTest::newRow("no database") << "db" << "Database file not found: %1";
    QTest::newRow("empty database") << "empty" << "Database file is empty: %1";
    QTest::newRow("no info") << "info" << "Info file not found: %1";
    QTest::newRow("no manifest") << "manifest" << "Manifest file not found: %1";
    QTest::newRow("target not writable") << "target" << "Failed to write ZIP package.";
}

void TstBackupManager::packInputsAreChecked()
{
    QFETCH(QString, missing);
    QFETCH(QString, error);
    const QString db = m_env->path(QStringLiteral("database.db"));
    const QString info = m_env->path(QStringLiteral("backup-info.json"));
    const QString manifest = m_env->path(QStringLiteral("manifest.json"));
    // createZipPackage is tested alone here, so 4096 bytes of filler do for a database: this step
    // must look at presence and size, not at the content.
    QVERIFY(writeFile(db, missing == QLatin1String("empty") ? QByteArray() : QByteArray(4096, 'd')));
    QVERIFY(writeFile(info, "{}"));
    QVERIFY(writeFile(manifest, "{}"));
    QString zip = m_env->path(QStringLiteral("p.zip"));
    QString concerned;
    if (missing == QLatin1String("db") || missing == QLatin1String("empty"))
        concerned = db;
    else if (missing == QLatin1String("info"))
        concerned = info;
    else if (missing == QLatin1String("manifest"))
        concerned = manifest;
    else
        zip = m_env->path(QStringLiteral("no/such/folder/p.zip"));
    // The "empty" case keeps its file, which must be reported as empty and not as missing.
    if (missing != QLatin1String("empty") && !concerned.isEmpty())
        QFile::remove(concerned);

    BackupManager& bm = BackupManager::instance();
    QVERIFY(!bm.createZipPackage(zip, db, info, manifest));
    // With a bad target the message may go on after the fixed part, so only its start is compared.
    // For a bad input the whole text is fixed, path included.
    if (concerned.isEmpty())
        QVERIFY(bm.lastError().startsWith(error));
    else
        QCOMPARE(bm.lastError(), error.arg(concerned));
    // Whatever the reason, a refused package must not leave a file at the target path.
    QVERIFY(!QFileInfo::exists(zip));
}

void TstBackupManager::verificationChecksThePackage_data()
{
    // The rows follow the depth of the checks: ZIP structure and CRC, the recorded checksum, the
    // SQLite format, the program's tables, and last the integrity of the pages.
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");
    QTest::newRow("untouched") << "none" << QString();
    QTest::newRow("byte flipped in the database")
        << "flip"
        << "This is not a valid backup. The file is damaged, incomplete (for example an interrupted "
           "download) or not a backup ZIP / database file.";
    QTest::newRow("database swapped, CRC fixed")
        << "swap" << "Backup checksum mismatch - the file is corrupted or incomplete.";
    QTest::newRow("not SQLite") << "notsqlite" << "database.db is not a valid SQLite file.";
    QTest::newRow("another program's database")
        << "foreign" << "This database does not look like a ORVANE / Brantwell backup.";
    QTest::newRow("damaged pages") << "damaged" << "The backup database is damaged (integrity check failed).";
}

// Takes a good package and spoils one thing at a time. Each change has to pass the checks that
// come before the one it is aimed at, which the exact error text then confirms.
void TstBackupManager::verificationChecksThePackage()
{
    QFETCH(QString, change);
    QFETCH(QString, error);
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 400));
    BackupManager& bm = BackupManager::instance();
    const Entry e = bm.createMigrationBackup();
    QVERIFY2(e.verified, qPrintable(bm.lastError()));

    QMap<QString, QByteArray> members;
    QByteArray db;
    QBuffer dbDevice(&db);
    QVERIFY(dbDevice.open(QIODevice::WriteOnly));
    // The database goes to the device while the small members land in the map, from which repack
    // takes them.
    QVERIFY(bm.readBackupPackage(e.localPath, &members, &dbDevice));
    dbDevice.close();
    const QString target = m_env->path(QStringLiteral("altered.zip"));
    // Writes a new package around newDb, with a CRC that fits it. With newChecksum false the old
    // SHA-256 stays, so the checksum comparison fails; with true the check gets past it and
    // reaches the database itself.
    auto repack = [&](const QByteArray& newDb, bool newChecksum) {
        QByteArray checksum = members.value(QStringLiteral("checksum.json"));
        if (newChecksum) {
            QJsonObject o;
            o.insert(QStringLiteral("database_sha256"),
                     QString::fromLatin1(QCryptographicHash::hash(newDb, QCryptographicHash::Sha256).toHex()));
            checksum = QJsonDocument(o).toJson();
        }
        return ZipStore::writeZipStore(target, {{QStringLiteral("database.db"), newDb},
                                                {QStringLiteral("backup-info.json"),
                                                 members.value(QStringLiteral("backup-info.json"))},
                                                {QStringLiteral("manifest.json"),
                                                 members.value(QStringLiteral("manifest.json"))},
                                                {QStringLiteral("checksum.json"), checksum}});
    };

    if (change == QLatin1String("none")) {
        QVERIFY(QFile::copy(e.localPath, target));
    } else if (change == QLatin1String("flip")) {
        QByteArray bytes = readBackupFile(e.localPath);
        // The data of the first member starts after a ZIP local header of 30 bytes and the 11
        // characters of "database.db", at offset 41. For a database of 40960 bytes the byte at 41
        // + 20480 = 20521 is changed. XOR with a value other than zero always alters it, and the
        // stored CRC no longer fits.
        bytes[30 + 11 + db.size() / 2] = char(bytes[30 + 11 + db.size() / 2] ^ 0x5A);
        QVERIFY(writeFile(target, bytes));
    } else if (change == QLatin1String("swap")) {
        // One bit near the end is flipped before packing, so the CRC matches the altered data and
        // only the old SHA-256 can reveal it.
        db[db.size() - 10] = char(db[db.size() - 10] ^ 1);
        QVERIFY(repack(db, false));
    } else if (change == QLatin1String("notsqlite")) {
        // The checksum is made to fit, so the refusal must come from the content not being SQLite.
        QVERIFY(repack(QByteArray(8192, 'x'), true));
    } else if (change == QLatin1String("foreign")) {
        // A sound SQLite file with a single table that this program does not use. Format and
        // checksum are right, and only the search for known tables can refuse it.
        const QString other = m_env->path(QStringLiteral("other.db"));
        {
            QSqlDatabase o = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            o.setDatabaseName(other);
            QVERIFY(o.open());
            QVERIFY(exec(o, QStringLiteral("CREATE TABLE photos(id INTEGER PRIMARY KEY)")));
            o.close();
        }
        // The handle went out of scope with the block above, so the connection can be removed. The
        // file is read only after it has been closed.
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        QVERIFY(repack(readBackupFile(other), true));
    } else {
        // Keep the header, wreck the b-tree pages after it.
        for (qsizetype i = 4096; i < db.size(); i += 7)
            db[i] = char(0xA5);
        // From byte 4096 every seventh byte was overwritten: 4096, 4103, 4110 and so on. The
        // header before it is intact and the checksum is new, so the damage is left for the
        // integrity check to find.
        QVERIFY(repack(db, true));
    }

    const bool ok = bm.verifyBackup(target);
    if (error.isEmpty()) {
        QVERIFY2(ok, qPrintable(bm.lastError()));
    } else {
        QVERIFY(!ok);
        QCOMPARE(bm.lastError(), error);
    }
    // Validation connections never pile up.
    for (const QString& name : QSqlDatabase::connectionNames())
        QVERIFY2(!name.startsWith(QStringLiteral("BackupValidate_")), qPrintable(name));
}

// A package that was written but does not pass verification must count as a failed run: deleted,
// not listed, and without any effect on the good package made before it.
void TstBackupManager::unverifiedRunIsNeverASuccess()
{
    QVERIFY(openShopDatabase());
    BackupManager& bm = BackupManager::instance();
    BackupManager::Settings s = bm.settings();
    // With a limit of 1, pruning after the bad run would have a reason to delete the good package,
    // so its survival shows that no pruning took place.
    s.keepLast = 1;
    bm.saveSettings(s);

    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 10));
    const Entry good = bm.createBackup(false);
    QVERIFY2(good.verified, qPrintable(bm.lastError()));

    // A database without any of this program's tables makes a package that fails
    // verification.
    QVERIFY(exec(mainDb(), QStringLiteral("PRAGMA foreign_keys=OFF")));
    // The bk_ tables remain, so the database is still a sound file with rows in it. Foreign keys
    // were turned off first because dropping a table that others refer to could otherwise be
    // refused.
    for (const char* t : {"customers", "items", "devices", "jobsheets"})
        QVERIFY(exec(mainDb(), QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(t))));

    QSignalSpy finished(&bm, &BackupManager::backupFinished);
    const Entry bad = bm.createBackup(false);
    QVERIFY(bad.id.isEmpty());
    QVERIFY(!bad.verified);
    QCOMPARE(bad.status, QStringLiteral("Failed"));
    // The reason given by verifyBackup is passed on after a prefix that names the step.
    QCOMPARE(bm.lastError(), QStringLiteral("Backup verification failed: This database does not look like a "
                                            "ORVANE / Brantwell backup."));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);

    // Not recorded, not pruned against: the good package and its entry remain.
    QCOMPARE(bm.listBackups().size(), 1);
    QCOMPARE(bm.listBackups().first().id, good.id);
    QVERIFY(QFileInfo::exists(good.localPath));
    // The rejected package has to be gone from the folder as well, not just missing from the list.
    QCOMPARE(filesIn(bm.localBackupDir(), QStringLiteral("*.zip")), QStringList{good.fileName});

    const Entry migration = bm.createMigrationBackup();
    QVERIFY(migration.id.isEmpty());
    // A migration must not go ahead on an unverified backup, so the hook has to answer "not
    // usable" too.
    QVERIFY(!MigrationBackup::run().usable());
}

void TstBackupManager::pruning_data()
{
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<bool>("onlyOldestVerified");
    QTest::addColumn<QStringList>("keptIds"); // newest first
    QTest::newRow("older packages deleted") << 2 << false
                                            << QStringList{QStringLiteral("pkg3"), QStringLiteral("pkg2")};
    // With a limit of 2, pkg3 and pkg2 are kept by count although neither is verified. pkg1 goes,
    // and pkg0 stays beyond the limit because it is the only verified package.
    QTest::newRow("last verified package survives")
        << 2 << true << QStringList{QStringLiteral("pkg3"), QStringLiteral("pkg2"), QStringLiteral("pkg0")};
    // 0 means no limit: nothing is deleted.
    QTest::newRow("keepLast 0 keeps every backup")
        << 0 << false
        << QStringList{QStringLiteral("pkg3"), QStringLiteral("pkg2"), QStringLiteral("pkg1"), QStringLiteral("pkg0")};
}

// Works on entries made by hand, with no database open, so that age, business and verification
// state are exactly known.
void TstBackupManager::pruning()
{
    QFETCH(int, keepLast);
    QFETCH(bool, onlyOldestVerified);
    QFETCH(QStringList, keptIds);
    BackupManager& bm = BackupManager::instance();
    BackupManager::Settings s = bm.settings();
    s.keepLast = keepLast;
    bm.saveSettings(s);
    // Retention counts the signed-in business's own backups.
    SessionInfo::current().userId = QStringLiteral("u-1");
    SessionInfo::current().businessId = QStringLiteral("B-1");
    // The guard resets the session on every way out, including a failed check, so the signed-in
    // business does not carry over to the next test.
    const auto signedOut = qScopeGuard([] { SessionInfo::reset(); });
    for (int i = 0; i < 4; ++i) {
        Entry e;
        e.businessId = QStringLiteral("B-1");
        e.id = QStringLiteral("pkg%1").arg(i);
        e.fileName = e.id + QStringLiteral(".zip");
        e.localPath = bm.localBackupDir() + QLatin1Char('/') + e.fileName;
        // In the special case only pkg0, the oldest, is verified. Otherwise all four are.
        e.verified = !onlyOldestVerified || i == 0;
        e.status = e.verified ? QStringLiteral("Verified") : QStringLiteral("Success");
        // Three bytes are no real package. Pruning goes by the verified flag of the entry and does
        // not open the file.
        QVERIFY(writeFile(e.localPath, "zip"));
        bm.recordHistory(e); // newest first: pkg3, pkg2, pkg1, pkg0
    }
    bm.pruneOldBackups();

    QStringList ids;
    for (const Entry& e : bm.listBackups())
        ids << e.id;
    QCOMPARE(ids, keptIds);
    // A package survives on disk exactly when its entry does.
    for (int i = 0; i < 4; ++i) {
        const QString id = QStringLiteral("pkg%1").arg(i);
        QCOMPARE(QFileInfo::exists(bm.localBackupDir() + QLatin1Char('/') + id + QStringLiteral(".zip")),
                 keptIds.contains(id));
    }
    const QJsonArray saved =
        QJsonDocument::fromJson(readBackupFile(bm.localBackupDir() + QStringLiteral("/history.json"))).array();
    // The pruned list must also have been saved; otherwise the next start would read the deleted
    // entries back.
    QCOMPARE(saved.size(), keptIds.size());
    QCOMPARE(saved.first().toObject().value(QStringLiteral("id")).toString(), QStringLiteral("pkg3"));
}

// Follows the history through a restart and then through deletions down to an empty list. Three
// entries cover a package on disk, one known only on Drive, and one that is nowhere.
void TstBackupManager::historyFileAndDeletion()
{
    BackupManager& bm = BackupManager::instance();
    const QString history = bm.localBackupDir() + QStringLiteral("/history.json");
    Entry gone;
    gone.id = QStringLiteral("gone");
    gone.localPath = bm.localBackupDir() + QStringLiteral("/gone.zip");
    // Copied from gone before that entry is recorded, then given its own id, path and Drive id. No
    // file is written for either of them.
    Entry onDrive = gone;
    onDrive.id = QStringLiteral("drive");
    onDrive.localPath = bm.localBackupDir() + QStringLiteral("/drive.zip");
    onDrive.driveFileId = QStringLiteral("1AbC");
    Entry kept;
    kept.id = QStringLiteral("kept");
    kept.localPath = bm.localBackupDir() + QStringLiteral("/kept.zip");
    kept.createdAt = QDateTime(QDate(2025, 3, 4), QTime(2, 0, 0));
    // Larger than 4294967296, so a size squeezed into 32 bits anywhere on the way to the file and
    // back would be noticed.
    kept.sizeBytes = 123456789012LL;
    kept.verified = true;
    QVERIFY(writeFile(kept.localPath, "zip"));
    bm.recordHistory(kept);
    bm.recordHistory(onDrive);
    // Recorded last, so it stands first in the list. Once it drops out, drive and then kept remain
    // in that order.
    bm.recordHistory(gone);

    // At the next start, a package that exists nowhere drops out; one on Drive stays.
    TestHooks::resetAll();
    BackupManager& again = BackupManager::instance();
    QStringList ids;
    for (const Entry& e : again.listBackups())
        ids << e.id;
    QCOMPARE(ids, (QStringList{QStringLiteral("drive"), QStringLiteral("kept")}));
    const Entry k = again.getBackup(QStringLiteral("kept"));
    QCOMPARE(k.createdAt, kept.createdAt);
    QCOMPARE(k.sizeBytes, kept.sizeBytes);
    QVERIFY(k.verified);
    // An unknown id gives an entry with an empty id, which is how callers recognise that nothing
    // was found.
    QVERIFY(again.getBackup(QStringLiteral("unknown")).id.isEmpty());

    QVERIFY(!again.deleteBackup(QStringLiteral("unknown")));
    QCOMPARE(again.lastError(), QStringLiteral("Backup not found."));
    QVERIFY(again.deleteBackup(QStringLiteral("kept")));
    QVERIFY(!QFileInfo::exists(kept.localPath));
    // The history file stays as long as one entry is left and is removed with the last one, as the
    // check at the end shows.
    QVERIFY(QFileInfo::exists(history));
    QVERIFY(again.deleteBackup(QStringLiteral("drive")));
    QVERIFY(!QFileInfo::exists(history));
}

// An entry may leave the list only if its package is really gone. Otherwise the file would stay on
// disk with nothing in the program pointing to it.
void TstBackupManager::deletionThatLeavesTheFileFails()
{
    BackupManager& bm = BackupManager::instance();
    // A folder in the package's place cannot be removed as a file: the package stays.
    Entry stuck;
    stuck.id = QStringLiteral("stuck");
    stuck.localPath = bm.localBackupDir() + QStringLiteral("/stuck.zip");
    QVERIFY(QDir().mkpath(stuck.localPath));
    // The file inside keeps the folder from being removed as an empty one.
    QVERIFY(writeFile(stuck.localPath + QStringLiteral("/inside"), "x"));
    bm.recordHistory(stuck);

    QVERIFY(!bm.deleteBackup(QStringLiteral("stuck")));
    QCOMPARE(bm.lastError(), QStringLiteral("Cannot delete the backup file: %1").arg(stuck.localPath));
    QVERIFY(QFileInfo::exists(stuck.localPath));
    // Still listed, here and in the saved history.
    QCOMPARE(bm.getBackup(QStringLiteral("stuck")).localPath, stuck.localPath);
    // After a restart the list comes from the saved history, so this shows that the failed
    // deletion was not written there either.
    TestHooks::resetAll();
    QCOMPARE(BackupManager::instance().getBackup(QStringLiteral("stuck")).localPath, stuck.localPath);

    // A package already gone from disk is deleted from the list without complaint.
    QVERIFY(QDir(stuck.localPath).removeRecursively());
    QVERIFY(BackupManager::instance().deleteBackup(QStringLiteral("stuck")));
    QVERIFY(BackupManager::instance().listBackups().isEmpty());
}

// A package without a history entry could not be found in the program, so a failed history write
// makes the run fail. The package itself is good and is kept, with its path in the message.
void TstBackupManager::historyWriteFailureIsReported()
{
    QVERIFY(openShopDatabase());
    QVERIFY(createShopTables());
    QVERIFY(insertRows(0, 10));
    BackupManager& bm = BackupManager::instance();
    // The backup folder has to exist first, so that history.json is the only thing in the way.
    QVERIFY(bm.ensureDirs());
    // A folder where the history file goes: no write can replace it.
    const QString history = bm.localBackupDir() + QStringLiteral("/history.json");
    QVERIFY(QDir().mkpath(history));
    const QString expected = QStringLiteral("Could not write the backup history file: ") + QDir::toNativeSeparators(history);

    Entry e;
    e.id = QStringLiteral("by-hand");
    // The entry is refused on disk but stays in memory, which is why it turns up in the count at
    // the end.
    QVERIFY(!bm.recordHistory(e));
    QCOMPARE(bm.lastError(), expected);

    // A whole run: the package is kept, but the run is not reported as done.
    QSignalSpy finished(&bm, &BackupManager::backupFinished);
    const Entry made = bm.createBackup(false);
    QVERIFY(made.id.isEmpty());
    QCOMPARE(made.status, QStringLiteral("Failed"));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    const QStringList packages = filesIn(bm.localBackupDir(), QStringLiteral("*.zip"));
    QCOMPARE(packages.size(), 1);
    const QString package = QDir(bm.localBackupDir()).filePath(packages.first());
    // Passing both texts to one arg call fills the places in a single pass, so a percent sign in
    // the path cannot be taken for a placeholder.
    QCOMPARE(bm.lastError(), QStringLiteral("The backup was saved to %1, but the backup list could not be updated. %2")
                                 .arg(QDir::toNativeSeparators(package), expected));
    QCOMPARE(finished.first().at(1).toString(), bm.lastError());
    QVERIFY(bm.verifyBackup(package));

    // Once the file can be written again, the next write keeps both entries.
    QVERIFY(QDir(history).removeRecursively());
    Entry later;
    later.id = QStringLiteral("later");
    QVERIFY(bm.recordHistory(later));
    // Three entries: "by-hand", the one from the run that was reported as failed, and "later". The
    // write puts down the whole list, so it makes up for the two that failed.
    QCOMPARE(QJsonDocument::fromJson(readBackupFile(history)).array().size(), 3);
}

void TstBackupManager::settingsLoadAndMirror_data()
{
    QTest::addColumn<QByteArray>("file");   // settings file content; empty: none
    QTest::addColumn<bool>("mirror");       // platform store holds backup/backupTime "05:30"
    QTest::addColumn<int>("keepLast");
    QTest::addColumn<QString>("backupTime");
    QTest::newRow("nothing stored") << QByteArray() << false << 7 << "02:00";
    // The file counts as a whole: with a single key in it the mirror is ignored, so backupTime is
    // the default 02:00 and not the mirror's 05:30.
    QTest::newRow("file with one key") << QByteArray("{\"keepLast\": 3}") << true << 3 << "02:00";
    // An object without keys is treated like no file at all, and the mirror supplies the values.
    QTest::newRow("empty object, mirror") << QByteArray("{}") << true << 9 << "05:30";
    QTest::newRow("no file, mirror") << QByteArray() << true << 9 << "05:30";
}

void TstBackupManager::settingsLoadAndMirror()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, mirror);
    QFETCH(int, keepLast);
    QFETCH(QString, backupTime);
    // Asking for the path already starts the manager, which has then loaded its settings. The
    // reset further down is needed so that they are loaded again from what is prepared here.
    const QString path = BackupManager::instance().localBackupDir() + QStringLiteral("/backup_settings.json");
    if (!file.isEmpty())
        QVERIFY(writeFile(path, file));
    if (mirror) {
        QSettings store(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
        store.setValue(QStringLiteral("backup/backupTime"), QStringLiteral("05:30"));
        store.setValue(QStringLiteral("backup/keepLast"), 9);
        // Writes the values out now, so that they are in the store before the manager reads it
        // through a QSettings object of its own.
        store.sync();
    }
    TestHooks::resetAll();
    const BackupManager::Settings s = BackupManager::instance().settings();
    QCOMPARE(s.keepLast, keepLast);
    QCOMPARE(s.backupTime, backupTime);
    QCOMPARE(s.autoBackup, true);
    QCOMPARE(s.frequency, QStringLiteral("Daily"));
    QCOMPARE(s.localEnabled, true);
    QCOMPARE(s.driveEnabled, true);
    QCOMPARE(s.driveConnected, false);
    QCOMPARE(s.manualLocal, true);
    QCOMPARE(s.manualDrive, false);
    QVERIFY(s.lastAutoBackup.isEmpty());

    // A save writes the file and the mirror; a new start reads it back whole.
    BackupManager::Settings changed = s;
    changed.frequency = QStringLiteral("Weekly");
    changed.keepLast = 4;
    changed.driveAccount = QStringLiteral("owner@example.com");
    changed.lastAutoBackup = QStringLiteral("2025-03-04T02:00:00");
    BackupManager::instance().saveSettings(changed);
    // The save is written on another thread, and the reset follows at once. The values read below
    // must nevertheless be complete, so a restart may not lose a write that is still under way.
    TestHooks::resetAll();
    const BackupManager::Settings back = BackupManager::instance().settings();
    QCOMPARE(back.frequency, QStringLiteral("Weekly"));
    QCOMPARE(back.keepLast, 4);
    QCOMPARE(back.driveAccount, QStringLiteral("owner@example.com"));
    QCOMPARE(back.lastAutoBackup, QStringLiteral("2025-03-04T02:00:00"));
    QSettings store(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    QCOMPARE(store.value(QStringLiteral("backup/frequency")).toString(), QStringLiteral("Weekly"));
    // The Drive account is kept in the settings file alone and does not go to the platform store.
    QVERIFY(!store.contains(QStringLiteral("backup/driveAccount")));
}

// The settings file cannot be written, as a file stands where its folder should be. The values
// must still hold for the session and reach the platform store, and the failure must be reported
// with the right revision.
void TstBackupManager::settingsWriteFailureStillMirrors()
{
    BackupManager& bm = BackupManager::instance();
    QVERIFY(QDir(bm.localBackupDir()).removeRecursively());
    QVERIFY(writeFile(bm.localBackupDir(), "in the way"));
    BackupManager::Settings s = bm.settings();
    s.keepLast = 11;
    // The spy is set up before the save, because the end of the write may be signalled at any time
    // after it.
    QSignalSpy written(&bm, &BackupManager::settingsWritten);
    // The revision identifies this save. settingsWritten carries it as its first argument, and
    // waitForSettingsWrite takes it to ask about the same write.
    const quint64 revision = bm.saveSettings(s);
    // Taken for the session at once; the failure comes with the write's end.
    QCOMPARE(bm.settings().keepLast, 11);
    // wait runs the event loop, which lets a signal sent from the writer's thread arrive here.
    QVERIFY(written.wait(10000));
    const QString expected = QStringLiteral("Could not write backup settings file: ")
                             + QDir::toNativeSeparators(bm.localBackupDir() + QStringLiteral("/backup_settings.json"));
    QCOMPARE(written.first().at(0).toULongLong(), revision);
    QCOMPARE(written.first().at(1).toBool(), false);
    QCOMPARE(written.first().at(2).toString(), expected);
    QCOMPARE(bm.lastError(), expected);
    // A caller that answers at once hears the same.
    QVERIFY(!bm.waitForSettingsWrite(revision));
    QCOMPARE(bm.lastError(), expected);
    QSettings store(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    store.beginGroup(QStringLiteral("backup"));
    // Nine settings are mirrored. The number has to change when one is added to the mirror or
    // taken out.
    QCOMPARE(store.childKeys().size(), 9);
    QCOMPARE(store.value(QStringLiteral("keepLast")).toInt(), 11);
}

// The write waits for the disk on the writer, never on the caller; of saves made while one
// is being written only the latest is written next, and the file ends with it.
void TstBackupManager::settingsSaveDoesNotWaitForTheDisk()
{
    BackupManager& bm = BackupManager::instance();
    QVERIFY(bm.ensureDirs());
    QSignalSpy written(&bm, &BackupManager::settingsWritten);
    // Declared after the spy and the settings are ready but before the first save, so that the
    // first write is already held.
    HeldSettingsWrites held;
    BackupManager::Settings s = bm.settings();
    s.keepLast = 3;
    const quint64 first = bm.saveSettings(s);
    QCOMPARE(held.onCaller.load(), 0);
    QCOMPARE(bm.settings().keepLast, 3);
    // The writer is in the first write and stays there until let go.
    QVERIFY(held.entered.tryAcquire(1, 10000));
    // The first write, with 3, is now held. 4 and 5 are saved while it waits, and since nothing
    // has been written yet, settings() must already answer 5.
    s.keepLast = 4;
    const quint64 second = bm.saveSettings(s);
    s.keepLast = 5;
    const quint64 third = bm.saveSettings(s);
    QVERIFY(first < second && second < third);
    QCOMPARE(bm.settings().keepLast, 5);
    QCOMPARE(written.size(), 0);
    // Enough permits for the held write and for those that follow, so the writer does not stop a
    // second time.
    held.letGo.release(1000);
    // The last signal must carry at least the third revision. The number of signals is left open,
    // because the overtaken save need not have one of its own.
    QTRY_VERIFY(!written.isEmpty() && written.last().at(0).toULongLong() >= third);
    for (const QList<QVariant>& end : std::as_const(written))
        QVERIFY(end.at(1).toBool());
    // Two writes reached the disk: the one with 3 that was held, and the one with 5. The value 4
    // was replaced while it waited and never written.
    QCOMPARE(storedKeepLast(), 5);
    // The held write and the latest one; the save in between was overtaken before it began.
    QCOMPARE(held.offThread.load(), 2);
    QCOMPARE(held.onCaller.load(), 0);
    QVERIFY(bm.waitForSettingsWrite(third));
    TestHooks::resetAll();
    QCOMPARE(BackupManager::instance().settings().keepLast, 5);
}

// A quit right after a save waits for its write, still held on the writer as the quit begins.
void TstBackupManager::settingsSavedJustBeforeAQuitAreWritten()
{
    BackupManager& bm = BackupManager::instance();
    QVERIFY(bm.ensureDirs());
    HeldSettingsWrites held;
    BackupManager::Settings s = bm.settings();
    s.keepLast = 9;
    bm.saveSettings(s);
    // Makes sure that the write has begun. Without this the quit could come before the writer had
    // started, which is a different case.
    QVERIFY(held.entered.tryAcquire(1, 10000));
    // Let go as the quit begins; the file holds the save once the quit has returned.
    held.letGo.release(1000);
    // Emits the signal by name without ending the application. The direct connection runs the call
    // on this thread, so directly connected handlers have finished when it returns.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(storedKeepLast(), 9);
    QCOMPARE(held.onCaller.load(), 0);
}

// Without a provider a migration must be refused, not carried on without a backup. The result has
// to say so through usable(), ok and the message.
void TstBackupManager::migrationHookRefusesWithoutService()
{
    QVERIFY(MigrationBackup::hasProvider());
    // An empty provider removes the one that the manager installed at its start.
    MigrationBackup::setProvider({});
    const MigrationBackup::Result r = MigrationBackup::run();
    QVERIFY(!r.usable());
    QVERIFY(!r.ok);
    QCOMPARE(r.message, MigrationBackup::noProviderMessage());
    // The service puts itself back at its next start.
    TestHooks::resetAll();
    QVERIFY(MigrationBackup::hasProvider());
}

// The hold is a list of database paths in the settings store, and it applies when the path of the
// open database is in that list.
void TstBackupManager::restoreHoldFollowsTheDatabasePath()
{
    QVERIFY(openShopDatabase());
    const QString base = DatabaseManager::instance().databasePath();
    QVERIFY(!RestoreHold::isActive());
    // The key is fixed as text because stored holds are looked up by it: renamed, it would no
    // longer find a hold set earlier.
    QCOMPARE(QString::fromLatin1(RestoreHold::key()), QStringLiteral("restore/cloud_sync_hold_dbs"));

    // Set twice on purpose. The list must then contain the path once, or a single release could
    // leave a second entry behind.
    RestoreHold::set(true);
    RestoreHold::set(true);
    QVERIFY(RestoreHold::isActive());
    {
        QSettings store;
        QCOMPARE(store.value(QLatin1String(RestoreHold::key())).toStringList(), QStringList{base});
    }

    // It is on disk, so it survives a restart: read the store's file directly.
    const QString configFile = QSettings().fileName();
    // Opened by file name as a separate store, so the value is read from the written file.
    QSettings reopened(configFile, QSettings::IniFormat);
    QCOMPARE(reopened.value(QLatin1String(RestoreHold::key())).toStringList(), QStringList{base});
    QVERIFY(readBackupFile(configFile).contains(QFile::encodeName(base)));

    // Paths compare exactly: another case or separator style is another file.
    {
        QSettings store;
        QString upper = base;
        upper.replace(QStringLiteral("kestrova.db"), QStringLiteral("KESTROVA.DB"));
        QString doubled = base;
        doubled.replace(QStringLiteral("/kestrova.db"), QStringLiteral("//kestrova.db"));
        // Overwrites the list with two near misses of the path, one with the file name in capitals
        // and one with a doubled slash. The exact path is no longer in it, so the hold must be
        // off.
        store.setValue(QLatin1String(RestoreHold::key()), QStringList{upper, doubled});
    }
    QVERIFY(!RestoreHold::isActive());

    // Releasing keeps the entries of other files; holding the per-business file does
    // not hold the base file.
    RestoreHold::set(true);
    RestoreHold::set(false);
    // Setting the hold made three entries and releasing it took out just the exact path, so the
    // two others are still there.
    QCOMPARE(QSettings().value(QLatin1String(RestoreHold::key())).toStringList().size(), 2);
    QVERIFY(!RestoreHold::isActive());
    // Another database file is open from here on. Holding it must add its own path and leave the
    // base path out of the list.
    QVERIFY(DatabaseManager::instance().switchToBusinessDatabase(QStringLiteral("acme")));
    QVERIFY(DatabaseManager::instance().databasePath() != base);
    RestoreHold::set(true);
    QVERIFY(RestoreHold::isActive());
    QVERIFY(!QSettings().value(QLatin1String(RestoreHold::key())).toStringList().contains(base));

    // While the hold is active uploads are refused, and the message tells the user how to resume
    // them.
    QVERIFY(!RestoreHold::allowUpload());
    QCOMPARE(RestoreHold::message(),
             QStringLiteral("Cloud sync is paused because a backup was restored. Resume it from Backup & "
                            "Restore > Restore Backup."));
}

// The folder check writes a file of its own: a ".write_test" link somebody planted in the
// backup folders is neither followed (the file it points at keeps its content) nor removed.
void TstBackupManager::writeTestLeavesPlantedFilesAlone()
{
    BackupManager& bm = BackupManager::instance();
    // The first call creates the folders, so that there is a place for the links. The second call,
    // further down, is the one under test.
    QVERIFY(bm.ensureDirs());
    const QString victim = m_env->path(QStringLiteral("someone-elses.txt"));
    QVERIFY(writeFile(victim, "precious"));
    const QStringList folders{bm.localBackupDir(), bm.safetyBackupDir()};
    // A symbolic link that leads to a file outside the folder. Writing through it would overwrite
    // that file's content.
    for (const QString& folder : folders)
        QVERIFY(QFile::link(victim, folder + QStringLiteral("/.write_test")));

    QVERIFY(bm.ensureDirs());

    QCOMPARE(readBackupFile(victim), QByteArray("precious"));
    for (const QString& folder : folders) {
        QVERIFY(QFileInfo(folder + QStringLiteral("/.write_test")).isSymLink());
        // The wildcard also catches names that continue after .write_test, so the check's own file
        // must have been removed and only the link may remain.
        QCOMPARE(filesIn(folder, QStringLiteral(".write_test*")), QStringList{QStringLiteral(".write_test")});
    }
}

// As the Q_OBJECT class is defined in a .cpp file, its moc output is included at the end, after
// the full class is known.
ORVANE_TEST_GUILESS_MAIN(TstBackupManager)
#include "tst_backupmanager.moc"
