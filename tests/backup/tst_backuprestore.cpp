// Restoring a backup over the live database, and importing an outside backup file.

#include "backup/backupmanager.h"
#include "core/secretprotector.h"
#include "core/testhooks.h"
#include "data/dashboard/daysums.h"
#include "data/databasemanager.h"
#include "data/schema/keptsumsvouch.h"
#include "data/schema/openschema.h"
#include "data/schema/trigramindex.h"
#include "data/schemafixture.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"
#include "data/writehold.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>

#include <atomic>
#include <mutex>

namespace {

QSqlDatabase liveDb()
{
    return DatabaseManager::instance().database();
}

bool run(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        qWarning().noquote() << sql << q.lastError().text();
        return false;
    }
    return true;
}

QStringList notes(QSqlDatabase db)
{
    QStringList rows;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT body FROM rs_notes ORDER BY id")))
        return {QStringLiteral("<no table>")};
    while (q.next())
        rows << q.value(0).toString();
    return rows;
}

// Runs `statements` on a copy of the live database and packs it as a backup package,
// described by the current installation's information with `infoChanges` laid over it.
QString packageWith(const QString& folder, const QString& name, const QStringList& statements,
                    const QVariantMap& infoChanges = {})
{
    BackupManager& backup = BackupManager::instance();
    const QString db = folder + QStringLiteral("/") + name + QStringLiteral(".db");
    if (!backup.copyDatabaseTo(db))
        return {};
    {
        const QString connection = QStringLiteral("pack_") + name;
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            side.setDatabaseName(db);
            bool ok = side.open();
            for (const QString& sql : statements)
                ok = ok && run(side, sql);
            side.close();
            if (!ok)
                return {};
        }
        QSqlDatabase::removeDatabase(connection);
    }
    const QString info = folder + QStringLiteral("/info.json");
    const QString manifest = folder + QStringLiteral("/manifest.json");
    const QString zip = folder + QStringLiteral("/") + name + QStringLiteral(".zip");
    QVariantMap description = backup.buildBackupInfo();
    for (auto it = infoChanges.cbegin(); it != infoChanges.cend(); ++it)
        description.insert(it.key(), it.value());
    if (!backup.writeJsonFile(info, description) || !backup.writeJsonFile(manifest, backup.buildManifest(1))
        || !backup.createZipPackage(zip, db, info, manifest))
        return {};
    return zip;
}

// A package whose index no longer matches its table: it passes a package's quick check
// and fails the full one once the database is in place.
QString brokenIndexPackage(const QString& folder)
{
    return packageWith(folder, QStringLiteral("broken"),
                       {QStringLiteral("CREATE TABLE rs_broken(a INTEGER, b INTEGER)"),
                        QStringLiteral("CREATE INDEX rs_broken_a ON rs_broken(a)"),
                        QStringLiteral("INSERT INTO rs_broken VALUES (1, 100), (2, 200), (3, 300)"),
                        QStringLiteral("PRAGMA writable_schema=ON"),
                        QStringLiteral("UPDATE sqlite_master SET sql='CREATE INDEX rs_broken_a ON rs_broken(b)' "
                                       "WHERE name='rs_broken_a'"),
                        QStringLiteral("PRAGMA writable_schema=OFF")});
}

QStringList companions(const QString& live)
{
    QStringList present;
    for (const QString& suffix : {QStringLiteral(".prerestore"), QStringLiteral(".prerestore-wal"),
                                  QStringLiteral(".prerestore-shm")}) {
        if (QFileInfo::exists(live + suffix))
            present << suffix;
    }
    return present;
}

QStringList safetyPackages()
{
    return QDir(BackupManager::instance().safetyBackupDir()).entryList({QStringLiteral("Safety_*.zip")}, QDir::Files);
}

// The statements run on every connection to one file opened while it lives (SQLite's
// automatic extension puts a trace on each new connection), whatever thread runs them.
class FileStatements
{
public:
    explicit FileStatements(const QString& path)
        : m_path(QFileInfo(path).canonicalFilePath())
    {
        const std::lock_guard<std::mutex> guard(mutex());
        active() = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&FileStatements::onOpen));
    }
    ~FileStatements()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&FileStatements::onOpen));
        const std::lock_guard<std::mutex> guard(mutex());
        active() = nullptr;
    }
    int count(const QString& fragment) const
    {
        const std::lock_guard<std::mutex> guard(mutex());
        int n = 0;
        for (const QString& sql : m_seen)
            n += sql.contains(fragment) ? 1 : 0;
        return n;
    }
    void clear()
    {
        const std::lock_guard<std::mutex> guard(mutex());
        m_seen.clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static FileStatements*& active()
    {
        static FileStatements* counter = nullptr;
        return counter;
    }
    static int onOpen(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        const char* file = sqlite3_db_filename(db, "main");
        const std::lock_guard<std::mutex> guard(mutex());
        if (active() && file && QFileInfo(QString::fromUtf8(file)).canonicalFilePath() == active()->m_path)
            sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &FileStatements::onStatement, nullptr);
        return SQLITE_OK;
    }
    // The counter may be gone while the connection lives on: the hook asks for it each time.
    static int onStatement(unsigned, void*, void*, void* text)
    {
        const std::lock_guard<std::mutex> guard(mutex());
        if (active() && text)
            active()->m_seen << QString::fromUtf8(static_cast<const char*>(text));
        return 0;
    }

    QString m_path;
    QStringList m_seen;
};

// What an open reads to check the kept sums against the documents and the stock rows: the
// day sums' count of documents, the branch stock sums against their marks, the low-stock
// marks of a stretch of products, the month of sales the period sums are checked on, the
// parties' due sums against their totals.
const char* const kSumChecks[] = {"SUM(doc_count)", "FROM branch_stock_marks GROUP BY branch_id", "hi - lo",
                                  "SELECT substr(sale_date,1,7) FROM sales WHERE rowid >=",
                                  "FROM party_due_check c WHERE c.id = 1"};

// What an open reads to find customers of an older kind and unlock codes stored in clear.
const char* const kMendScans[] = {"FROM customers WHERE customer_type IS NULL OR customer_type NOT IN",
                                  "FROM devices WHERE COALESCE(password_pattern,'')<>''"};

// Every schema object of the file and every row of every table, less the values stamped
// from the clock or a random source (an unlock code is sealed with a fresh nonce).
QString restoredFileDump(QSqlDatabase db)
{
    QStringList tables;
    QString out = schemaObjectsDump(db, &tables);
    static const QRegularExpression stamped(
        QStringLiteral("(_at|_time|uuid|firestore_id|^version|^password_pattern)$"));
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery rows(db);
        if (!rows.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table))) {
            out += table + QStringLiteral(": unreadable\n");
            continue;
        }
        QStringList lines;
        while (rows.next()) {
            const QSqlRecord r = rows.record();
            QString line;
            for (int i = 0; i < r.count(); ++i)
                line += (stamped.match(r.fieldName(i)).hasMatch() ? QString() : rows.value(i).toString())
                        + QLatin1Char('|');
            lines << line;
        }
        lines.sort();
        out += table + QLatin1Char('\n') + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return out;
}

QVariant scalar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0) : QVariant();
}

} // namespace

class TstBackupRestore : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup()
    {
        RestoreFiles::setStepHook({});
        OpenSchema::setEnabledForTesting(true);
        OpenSchema::setCheckSelectsForTesting(false);
        m_env.reset();
    }

    void restoreBringsBackTheBackupOfALiveWalDatabase();
    void aRestoredBackupGivesNoNumberGivenSince();
    void failedRestoreRollsBack();
    void startedRestoreRunsItsLongStepsOffTheWindowThread();
    void startedRestoreChecksTheKeptSumsOnItsWorker();
    void startedRestoreRemakesKeptSumsThatDisagree();
    void startedRestoreSkipsTheMendScansItsWorkerFoundNothingFor();
    void startedRestoreMendsWhatAnOrdinaryOpenMends();
    void startedRestoreLeavesWhatAFullOpenMakes();
    void aVouchThatDoesNotMatchTheFileIsIgnored_data();
    void aVouchThatDoesNotMatchTheFileIsIgnored();
    void aWriteDuringAStartedRestoreIsRefused();
    void aWriteUnderWayEndsInTheSafetyPackage();
    void aStartedRestoreThatFailsLeavesTheDataWritable_data();
    void aStartedRestoreThatFailsLeavesTheDataWritable();
    void anAsideKeptAheadGoesWithASwapThatDoesNotHappen();
    void noSafetyPackageNoRestore();
    void foreignTriggersAndViewsAreRefused_data();
    void foreignTriggersAndViewsAreRefused();
    void laterSearchIndexesAreKnown();
    void olderWordedTriggersAreReplaced_data();
    void olderWordedTriggersAreReplaced();
    void aPackageOfANewerProgramIsRefused_data();
    void aPackageOfANewerProgramIsRefused();
    void everyMarkerAStepWritesIsChecked();
    void aBackupNamesItsBusiness();
    void aBackupOfAnotherBusinessIsRefused_data();
    void aBackupOfAnotherBusinessIsRefused();
    void importStoresAVerifiedPackage_data();
    void importStoresAVerifiedPackage();
    void startedImportRunsOnItsWorker();
    void importUnderWayAtQuitIsListedAndLeavesNothingBehind();

private:
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<QTemporaryDir> m_work;
};

void TstBackupRestore::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    QDir safety(BackupManager::instance().safetyBackupDir());
    for (const QString& name : safety.entryList({QStringLiteral("*.zip")}, QDir::Files))
        QVERIFY(QFile::remove(safety.filePath(name)));
    m_work = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("work_XXXXXX")));
    QVERIFY(run(liveDb(), QStringLiteral("CREATE TABLE rs_notes(id INTEGER PRIMARY KEY, body TEXT)")));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('first'), ('second')")));
}

void TstBackupRestore::restoreBringsBackTheBackupOfALiveWalDatabase()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));

    // Later changes sit in the write-ahead log, not yet in the main file.
    QVERIFY(run(liveDb(), QStringLiteral("PRAGMA wal_autocheckpoint=0")));
    QVERIFY(run(liveDb(), QStringLiteral("UPDATE rs_notes SET body='changed' WHERE id=1")));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('third')")));
    const QString live = DatabaseManager::instance().databasePath();
    QVERIFY(QFileInfo(live + QStringLiteral("-wal")).size() > 0);

    QSignalSpy progress(&backup, &BackupManager::progressChanged);
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY2(backup.restoreBackup(taken.localPath), qPrintable(backup.lastError()));

    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Restore completed successfully."));
    QCOMPARE(progress.count(), 8);
    QCOMPARE(progress.last().at(0).toInt(), 7);
    QCOMPARE(progress.last().at(2).toString(), QStringLiteral("✅ Restore Completed"));
    QCOMPARE(companions(live), QStringList());
    QVERIFY(RestoreHold::isActive());
    // The unpacked database and the safety snapshot go off this thread; a quit waits for it.
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    QCOMPARE(QDir::temp().entryList({QStringLiteral("kvrestore_*"), QStringLiteral("kvsafety_*")},
                                    QDir::Dirs | QDir::NoDotAndDotDot),
             QStringList());

    // The safety package holds the data as it was just before, the log's changes included.
    const QStringList safety = safetyPackages();
    QCOMPARE(safety.size(), 1);
    const QString safetyPath = QDir(backup.safetyBackupDir()).filePath(safety.first());
    QVERIFY(backup.verifyBackup(safetyPath));
    RestoreHold::set(false);
    QVERIFY2(backup.restoreBackup(safetyPath), qPrintable(backup.lastError()));
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("changed"), QStringLiteral("second"), QStringLiteral("third")}));
}

// Invoices this device numbered after the backup may be on the server and on the other
// devices, the deleted one's records too: restored, the file gives none of those numbers again.
void TstBackupRestore::aRestoredBackupGivesNoNumberGivenSince()
{
    BackupManager& backup = BackupManager::instance();
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO sales (sale_id) VALUES ('D-INV-00001')")));
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO sales (sale_id) VALUES ('D-INV-00002'), ('D-INV-00003')")));
    QVERIFY(run(liveDb(), QStringLiteral("DELETE FROM sales WHERE sale_id='D-INV-00003'")));
    QCOMPARE(dm.generateSaleId(), QStringLiteral("D-INV-00004"));

    QVERIFY2(backup.restoreBackup(taken.localPath), qPrintable(backup.lastError()));
    QSqlQuery q(liveDb());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sales")) && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QCOMPARE(dm.generateSaleId(), QStringLiteral("D-INV-00004"));
    RestoreHold::set(false);
}

void TstBackupRestore::failedRestoreRollsBack()
{
    const QString zip = brokenIndexPackage(m_work->path());
    QVERIFY(!zip.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QVERIFY2(backup.verifyBackup(zip), qPrintable(backup.lastError()));

    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('kept')")));
    const QString live = DatabaseManager::instance().databasePath();
    QVERIFY(!backup.restoreBackup(zip));
    QCOMPARE(backup.lastError(), QStringLiteral("Integrity check failed after restore. Your previous data was kept."));
    QVERIFY(DatabaseManager::instance().database().isOpen());
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("kept")}));
    QCOMPARE(companions(live), QStringList());
    QCOMPARE(safetyPackages().size(), 1);
    QVERIFY(!RestoreHold::isActive());
}

// The unpack, the checks, the safety package, the staged copy and the full check run on a
// worker: the window's loop turns meanwhile. Only the swap and the end run here.
void TstBackupRestore::startedRestoreRunsItsLongStepsOffTheWindowThread()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('newer')")));

    QThread* window = QThread::currentThread();
    std::mutex lock;
    QList<bool> apart;
    RestoreFiles::setStepHook([&](int) {
        const std::lock_guard<std::mutex> guard(lock);
        apart << (QThread::currentThread() != window);
    });
    int turns = 0;
    QTimer beat;
    connect(&beat, &QTimer::timeout, this, [&turns] { ++turns; });
    beat.start(0);
    QSignalSpy progress(&backup, &BackupManager::progressChanged);
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    // The writers go on before the end is told: the window's answer to it may write.
    auto heldAtEnd = std::make_shared<QList<bool>>();
    const QMetaObject::Connection told = connect(&backup, &BackupManager::restoreFinished, this,
                                                 [heldAtEnd] { *heldAtEnd << WriteHold::isOn(); });
    QVERIFY(backup.startRestore(taken.localPath));
    QVERIFY(backup.isRestoreRunning());
    QVERIFY(WriteHold::isOn());
    QCOMPARE(finished.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    beat.stop();
    disconnect(told);
    QCOMPARE(*heldAtEnd, QList<bool>{false});
    QVERIFY(!backup.isRestoreRunning());
    QVERIFY(turns > 0);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(finished.first().at(1).toString(), QStringLiteral("Restore completed successfully."));
    // The points where a restore may die, in runs: checking, validating, preparing, the
    // safety package and the staged copy (worker); the close, swap and reopen (here); the
    // full check, the cloud hold and the data of before removed (worker).
    QList<bool> runs;
    for (bool one : apart) {
        if (runs.isEmpty() || runs.last() != one)
            runs << one;
    }
    QCOMPARE(runs, (QList<bool>{true, false, true}));
    QVERIFY(apart.indexOf(false) >= 5);
    QCOMPARE(progress.count(), 8);
    for (int i = 0; i < progress.count(); ++i)
        QCOMPARE(progress.at(i).at(0).toInt(), qMin(i + 1, 7));
    QCOMPARE(progress.last().at(2).toString(), QStringLiteral("✅ Restore Completed"));

    // The same data as a restore on the calling thread gives, and the data of before kept.
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QVERIFY(RestoreHold::isActive());
    QCOMPARE(companions(DatabaseManager::instance().databasePath()), QStringList());
    const QStringList safety = safetyPackages();
    QCOMPARE(safety.size(), 1);
    RestoreHold::set(false);
    QVERIFY2(backup.restoreBackup(QDir(backup.safetyBackupDir()).filePath(safety.first())),
             qPrintable(backup.lastError()));
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("newer")}));
}

// The kept sums of the copy are checked on the worker before the swap; the reopen on the
// window's thread takes them as checked and reads none of it again. An ordinary reopen
// still checks them.
void TstBackupRestore::startedRestoreChecksTheKeptSumsOnItsWorker()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));
    DatabaseManager& dm = DatabaseManager::instance();

    FileStatements seen(dm.databasePath());
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(taken.localPath));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.first().at(0).toBool(), true);
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    for (const char* check : kSumChecks)
        QVERIFY2(seen.count(QLatin1String(check)) == 0, check);
    QSqlDatabase db = liveDb();
    QVERIFY(DocumentDaySums::sound(db));

    dm.close();
    QVERIFY(dm.open());
    for (const char* check : kSumChecks)
        QVERIFY2(seen.count(QLatin1String(check)) > 0, check);
}

// Sums the worker finds wrong in the copy are not vouched for: the reopen makes them afresh.
void TstBackupRestore::startedRestoreRemakesKeptSumsThatDisagree()
{
    const QString package = packageWith(m_work->path(), QStringLiteral("wrongsums"),
                                        {QStringLiteral("INSERT INTO sale_day_sums(branch_id, day, doc_count, "
                                                        "total_micro) VALUES (1, '2024-01-01', 3, 5000000)")});
    QVERIFY(!package.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(package));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QSqlQuery q(liveDb());
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM sale_day_sums WHERE day = '2024-01-01'")) && q.next());
    QCOMPARE(q.value(0).toInt(), 0);
    QSqlDatabase db = liveDb();
    QVERIFY(DocumentDaySums::sound(db));
}

// The worker finds no customer of an older kind and no code in clear in the copy: the open
// after the swap does not read the two tables again; an ordinary open does.
void TstBackupRestore::startedRestoreSkipsTheMendScansItsWorkerFoundNothingFor()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));
    DatabaseManager& dm = DatabaseManager::instance();

    FileStatements seen(dm.databasePath());
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(taken.localPath));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    for (const char* scan : kMendScans)
        QVERIFY2(seen.count(QLatin1String(scan)) == 0, scan);

    dm.close();
    QVERIFY(dm.open());
    for (const char* scan : kMendScans)
        QVERIFY2(seen.count(QLatin1String(scan)) > 0, scan);
}

// A copy with rows to mend is opened as any open leaves it: the customer of an older kind a
// retail one, the code in clear sealed.
void TstBackupRestore::startedRestoreMendsWhatAnOrdinaryOpenMends()
{
    const QString package = packageWith(
        m_work->path(), QStringLiteral("tomend"),
        {QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES ('C-old', 'Rahim', "
                        "'019', 'VIP')"),
         QStringLiteral("INSERT INTO devices (device_id, customer_id, password_pattern) VALUES ('D-old', 'C-old', "
                        "'4321')")});
    QVERIFY(!package.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(package));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QSqlDatabase db = liveDb();
    QCOMPARE(scalar(db, QStringLiteral("SELECT customer_type FROM customers WHERE customer_id='C-old'")).toString(),
             QStringLiteral("Retail Customer"));
    const QString code =
        scalar(db, QStringLiteral("SELECT password_pattern FROM devices WHERE device_id='D-old'")).toString();
    QVERIFY2(SecretProtector::isProtectedForm(code), qPrintable(code));
    QByteArray clear;
    QVERIFY(SecretProtector::unprotect(code, &clear));
    QCOMPARE(clear, QByteArray("4321"));
}

// The open after a started restore's swap takes the schema's answers from one read of it:
// the file it leaves is the one an open asking SQLite each time leaves, down to every row,
// for a package that needs mending too.
void TstBackupRestore::startedRestoreLeavesWhatAFullOpenMakes()
{
    const QString package = packageWith(
        m_work->path(), QStringLiteral("older"),
        {QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES ('C-old', 'Rahim', "
                        "'019', 'VIP')"),
         QStringLiteral("INSERT INTO devices (device_id, customer_id, password_pattern) VALUES ('D-old', 'C-old', "
                        "'4321')"),
         QStringLiteral("DROP INDEX idx_customers_phone"), QStringLiteral("DROP TRIGGER trg_sales_branch_default"),
         QStringLiteral("DELETE FROM settings WHERE key = 'bonus_enabled'")});
    QVERIFY(!package.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QString dumps[2];
    for (int shared = 0; shared < 2; ++shared) {
        OpenSchema::setEnabledForTesting(shared == 1);
        OpenSchema::setCheckSelectsForTesting(shared == 1);
        OpenSchema::takeSelectCountsForTesting();
        OpenSchema::takeReadsTakenApartForTesting();
        QSignalSpy finished(&backup, &BackupManager::restoreFinished);
        QVERIFY(backup.startRestore(package));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
        QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
        const OpenSchema::SelectCounts selects = OpenSchema::takeSelectCountsForTesting();
        // The open after the swap took the schema as the worker read it from the copy.
        QCOMPARE(OpenSchema::takeReadsTakenApartForTesting(), shared);
        if (shared == 1) {
            QVERIFY(selects.answered > 0);
            QCOMPARE(selects.differed, 0);
        } else {
            QCOMPARE(selects.answered, 0);
        }
        dumps[shared] = restoredFileDump(liveDb());
    }
    QVERIFY(dumps[0].contains(QLatin1String("idx_customers_phone")));
    QVERIFY(dumps[0].contains(QLatin1String("Retail Customer")));
    QVERIFY(dumps[0].count(QLatin1Char('\n')) > 300);
    QCOMPARE(dumpDifference(dumps[0], dumps[1]), QString());
}

void TstBackupRestore::aVouchThatDoesNotMatchTheFileIsIgnored_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("scans");
    QTest::newRow("the file as it was checked: trusted") << QString() << false;
    QTest::newRow("the check of another file") << QStringLiteral("another") << true;
    QTest::newRow("another schema version") << QStringLiteral("schema") << true;
    QTest::newRow("written after the vouch") << QStringLiteral("written") << true;
    QTest::newRow("writes in a log beside it") << QStringLiteral("log") << true;
}

// A vouch for a file that is not the one checked, or not as it was checked, is not used:
// the open reads the tables and mends what it finds, as any open does.
void TstBackupRestore::aVouchThatDoesNotMatchTheFileIsIgnored()
{
    QFETCH(QString, change);
    QFETCH(bool, scans);
    DatabaseManager& dm = DatabaseManager::instance();
    const QString live = dm.databasePath();
    const QString other = m_work->filePath(QStringLiteral("other.db"));
    QVERIFY(BackupManager::instance().copyDatabaseTo(other));
    dm.close();

    auto write = [](const QString& path, const QString& name, const QStringList& statements) {
        bool ok = false;
        {
            QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            side.setDatabaseName(path);
            ok = side.open();
            for (const QString& sql : statements)
                ok = ok && run(side, sql);
            side.close();
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    };
    const QString oldKind = QStringLiteral(
        "INSERT INTO customers (customer_id, name, phone, customer_type) VALUES ('C-old', 'Rahim', '019', 'VIP')");
    if (change == QLatin1String("another"))
        QVERIFY(write(other, QStringLiteral("vouch_other"),
                      {QStringLiteral("CREATE TABLE vouch_extra(id INTEGER PRIMARY KEY, body TEXT)"),
                       QStringLiteral("INSERT INTO vouch_extra(body) VALUES (zeroblob(200000))")}));

    KeptSumsVouch::Checked checked = KeptSumsVouch::checkFile(change == QLatin1String("another") ? other : live);
    QVERIFY(checked.sound & KeptSumsVouch::CustomerTypes);
    if (change == QLatin1String("schema"))
        ++checked.schemaVersion;
    KeptSumsVouch::vouch(live, checked);

    // The side connection keeps the log open while the program opens the file.
    const QString keeper = QStringLiteral("vouch_log");
    const auto closeKeeper = qScopeGuard([&keeper] { QSqlDatabase::removeDatabase(keeper); });
    QSqlDatabase kept;
    if (change == QLatin1String("written")) {
        QVERIFY(write(live, QStringLiteral("vouch_written"), {oldKind}));
        // A write in the same millisecond as the vouch keeps the time: as if written later.
        QFile file(live);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    } else if (change == QLatin1String("log")) {
        kept = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), keeper);
        kept.setDatabaseName(live);
        QVERIFY(kept.open());
        QVERIFY(run(kept, QStringLiteral("PRAGMA wal_autocheckpoint=0")));
        QVERIFY(run(kept, oldKind));
    }

    FileStatements seen(live);
    const bool opened = dm.open();
    KeptSumsVouch::forget(live);
    if (kept.isValid()) {
        kept.close();
        kept = QSqlDatabase();
    }
    QVERIFY(opened);
    QCOMPARE(seen.count(QLatin1String(kMendScans[0])) > 0, scans);
    if (change == QLatin1String("written") || change == QLatin1String("log"))
        QCOMPARE(scalar(liveDb(), QStringLiteral("SELECT customer_type FROM customers WHERE customer_id='C-old'"))
                     .toString(),
                 QStringLiteral("Retail Customer"));
}

// While the worker takes the safety package nothing can be saved: a transaction refuses
// to begin with the reason, and a second restore is refused. Once the restore has ended
// the writes go in again.
void TstBackupRestore::aWriteDuringAStartedRestoreIsRefused()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));

    std::atomic_bool atSafety{false};
    QSemaphore goOn;
    RestoreFiles::setStepHook([&](int step) {
        if (step != 4)
            return;
        atSafety.store(true);
        goOn.tryAcquire(1, 30000);
    });
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(taken.localPath));
    QTRY_VERIFY_WITH_TIMEOUT(atSafety.load(), 30000);
    const QString held =
        QStringLiteral("A backup is being restored. Nothing can be saved until the restore has finished.");
    {
        TransactionGuard tx(liveDb());
        QVERIFY(!tx.isActive());
        QCOMPARE(tx.error(), held);
        // Nor by a savepoint, which would open a transaction of its own.
        TransactionGuard named(liveDb(), QStringLiteral("rs_named"));
        QVERIFY(!named.isActive());
        QCOMPARE(named.error(), held);
    }
    QCOMPARE(RestoreHold::message(), held);
    QVERIFY(!backup.startRestore(taken.localPath));
    QCOMPARE(backup.lastError(), held);
    QVERIFY(!backup.restoreBackup(taken.localPath));
    goOn.release();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY(finished.first().at(0).toBool());
    QVERIFY(!WriteHold::isOn());

    TransactionGuard tx(liveDb());
    QVERIFY2(tx.isActive(), qPrintable(tx.error()));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('after')")));
    QVERIFY(tx.commit());
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("after")}));
}

// A write begun before the restore ends before the safety package is taken, so the
// package holds it.
void TstBackupRestore::aWriteUnderWayEndsInTheSafetyPackage()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));

    std::atomic_int reached{0};
    RestoreFiles::setStepHook([&](int step) { reached.store(step); });
    auto tx = std::make_unique<TransactionGuard>(liveDb());
    QVERIFY(tx->isActive());
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('under way')")));
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(taken.localPath));
    QTRY_COMPARE_WITH_TIMEOUT(reached.load(), 4, 30000);
    QVERIFY(tx->commit());
    tx.reset();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(1).toString()));
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    const QStringList safety = safetyPackages();
    QCOMPARE(safety.size(), 1);
    RestoreHold::set(false);
    QVERIFY2(backup.restoreBackup(QDir(backup.safetyBackupDir()).filePath(safety.first())),
             qPrintable(backup.lastError()));
    QCOMPARE(notes(liveDb()),
             (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("under way")}));
}

void TstBackupRestore::aStartedRestoreThatFailsLeavesTheDataWritable_data()
{
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("packages");
    QTest::newRow("no such file") << QStringLiteral("missing") << QStringLiteral("Backup file not found.") << 0;
    QTest::newRow("full check fails once in place")
        << QStringLiteral("broken") << QStringLiteral("Integrity check failed after restore. Your previous data was kept.")
        << 1;
}

// Nothing half-written: the data of before, open and writable, the hold lifted, nothing
// left beside the live file.
void TstBackupRestore::aStartedRestoreThatFailsLeavesTheDataWritable()
{
    QFETCH(QString, package);
    QFETCH(QString, error);
    QFETCH(int, packages);
    QString zip = m_work->filePath(QStringLiteral("missing.zip"));
    if (package == QLatin1String("broken")) {
        zip = brokenIndexPackage(m_work->path());
        QVERIFY(!zip.isEmpty());
    }
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('kept')")));
    BackupManager& backup = BackupManager::instance();
    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(backup.startRestore(zip));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.first().at(0).toBool(), false);
    QCOMPARE(finished.first().at(1).toString(), error);
    QCOMPARE(backup.lastError(), error);
    QVERIFY(!backup.isRestoreRunning());
    QVERIFY(!WriteHold::isOn());
    QVERIFY(!RestoreHold::isActive());
    QVERIFY(DatabaseManager::instance().database().isOpen());
    QCOMPARE(companions(DatabaseManager::instance().databasePath()), QStringList());
    QCOMPARE(safetyPackages().size(), packages);
    TransactionGuard tx(liveDb());
    QVERIFY2(tx.isActive(), qPrintable(tx.error()));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('after')")));
    QVERIFY(tx.commit());
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("kept"),
                                           QStringLiteral("after")}));
}

// The data of before kept under its second name ahead of the swap is only that: a swap
// refused (another program still writing the log) leaves the live file alone and the aside
// name gone, and a swap made leaves the data of before under it.
void TstBackupRestore::anAsideKeptAheadGoesWithASwapThatDoesNotHappen()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QString live = dm.databasePath();
    const QString copy = m_work->filePath(QStringLiteral("copy.db"));
    QVERIFY(BackupManager::instance().copyDatabaseTo(copy));
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('live only')")));
    dm.closeToReplace();
    QString error;
    QVERIFY2(RestoreFiles::writeStaged(copy, live, &error), qPrintable(error));
    QVERIFY(RestoreFiles::keepAsideAhead(live));
    QVERIFY(QFileInfo::exists(RestoreFiles::asidePath(live)));
    {
        // Another connection's writes still in the log.
        const QString name = QStringLiteral("aside_writer");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(live);
            QVERIFY(other.open());
            QVERIFY(run(other, QStringLiteral("PRAGMA journal_mode=WAL")));
            QVERIFY(run(other, QStringLiteral("PRAGMA wal_autocheckpoint=0")));
            QVERIFY(run(other, QStringLiteral("INSERT INTO rs_notes(body) VALUES ('in the log')")));
            QVERIFY(QFileInfo(live + QStringLiteral("-wal")).size() > 0);
            QVERIFY(!RestoreFiles::swapIn(live, &error));
            QVERIFY(!QFileInfo::exists(RestoreFiles::asidePath(live)));
            other.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    // The open settles the staged copy left behind as a restore that never replaced the data.
    QVERIFY(dm.open());
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second"),
                                           QStringLiteral("live only"), QStringLiteral("in the log")}));
    RestoreFiles::takeNotices();
    // Made, the swap leaves the data of before under the aside name (the open after it
    // leaves a restore under way alone).
    const RestoreFiles::ActiveScope restoring(live);
    dm.closeToReplace();
    QVERIFY2(RestoreFiles::writeStaged(copy, live, &error), qPrintable(error));
    QVERIFY(RestoreFiles::keepAsideAhead(live));
    QVERIFY2(RestoreFiles::swapIn(live, &error, RestoreFiles::Placement::SyncLater), qPrintable(error));
    RestoreFiles::syncPlacement(live);
    QVERIFY(dm.open());
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    {
        const QString name = QStringLiteral("aside_reader");
        {
            QSqlDatabase before = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            before.setDatabaseName(RestoreFiles::asidePath(live));
            QVERIFY(before.open());
            QCOMPARE(notes(before), (QStringList{QStringLiteral("first"), QStringLiteral("second"),
                                                 QStringLiteral("live only"), QStringLiteral("in the log")}));
            before.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
    RestoreFiles::finish(live);
    QVERIFY(!QFileInfo::exists(RestoreFiles::asidePath(live)));
}

void TstBackupRestore::noSafetyPackageNoRestore()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY(!taken.id.isEmpty());
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('newer')")));

    // No safety folder can be made (a file stands in its place): the restore stops before
    // the live data is touched.
    const QString safety = backup.safetyBackupDir();
    QVERIFY(QDir(safety).removeRecursively());
    {
        QFile blocker(safety);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const bool restored = backup.restoreBackup(taken.localPath);
    QVERIFY(QFile::remove(safety));
    QVERIFY(!restored);
    QVERIFY2(backup.lastError().startsWith(
                 QStringLiteral("The safety backup of the current data failed, so nothing was restored: ")),
             qPrintable(backup.lastError()));
    QCOMPARE(notes(liveDb()),
             (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("newer")}));
    QVERIFY(!RestoreHold::isActive());
}

void TstBackupRestore::aPackageOfANewerProgramIsRefused_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<QString>("named");
    const QString marker = QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES('%1', '99')");
    QTest::newRow("database version and every marker at 99")
        << QStringList{marker.arg(QStringLiteral("phase2_inventory_completion_version")),
                       marker.arg(QStringLiteral("phase3_financial_schema_version")),
                       marker.arg(QStringLiteral("phase45_branch_schema_version")),
                       marker.arg(QStringLiteral("phase6_branch_schema_version"))}
        << QVariantMap{{QStringLiteral("database_version"), QStringLiteral("99")},
                       {QStringLiteral("software_version"), QStringLiteral("9.0.0")}}
        << QStringLiteral("(version 9.0.0, database version 99)");
    QTest::newRow("a later schema marker under this version's description")
        << QStringList{marker.arg(QStringLiteral("phase6_branch_schema_version"))} << QVariantMap()
        << QStringLiteral("phase6_branch_schema_version 99");
    QTest::newRow("a later manufacturing schema")
        << QStringList{marker.arg(QStringLiteral("mfg_schema_version"))} << QVariantMap()
        << QStringLiteral("mfg_schema_version 99");
    QTest::newRow("a later restaurant sales repair")
        << QStringList{marker.arg(QStringLiteral("rst_sales_repair_version"))} << QVariantMap()
        << QStringLiteral("rst_sales_repair_version 99");
}

// Whatever step writes a marker into this file, a package whose marker is one beyond it is a
// later program's: the restore's check knows every marker the file holds.
void TstBackupRestore::everyMarkerAStepWritesIsChecked()
{
    QSqlQuery q(DatabaseManager::instance().database());
    QVERIFY(q.exec(QStringLiteral("SELECT key, value FROM settings WHERE key LIKE '%\\_version' ESCAPE '\\' "
                                  "ORDER BY key")));
    QList<std::pair<QString, qlonglong>> markers;
    while (q.next())
        markers.append({q.value(0).toString(), q.value(1).toString().toLongLong()});
    q.finish();
    // The numbered phases, the branch migration, manufacturing and the modules' steps.
    QVERIFY2(markers.size() >= 9, qPrintable(QString::number(markers.size())));
    BackupManager& backup = BackupManager::instance();
    QStringList unchecked;
    int n = 0;
    for (const auto& [key, value] : std::as_const(markers)) {
        const QString later = QString::number(value + 1);
        const QString zip = packageWith(m_work->path(), QStringLiteral("later%1").arg(++n),
                                        {QStringLiteral("UPDATE settings SET value='%1' WHERE key='%2'").arg(later, key)});
        QVERIFY(!zip.isEmpty());
        if (backup.restoreBackup(zip)
            || !backup.lastError().contains(QStringLiteral("(%1 %2, this program's %3)").arg(key, later).arg(value)))
            unchecked << key + QStringLiteral(": ") + backup.lastError();
    }
    QVERIFY2(unchecked.isEmpty(), qPrintable(unchecked.join(QLatin1Char('\n'))));
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

void TstBackupRestore::aPackageOfANewerProgramIsRefused()
{
    QFETCH(QStringList, statements);
    QFETCH(QVariantMap, info);
    QFETCH(QString, named);
    const QString zip = packageWith(m_work->path(), QStringLiteral("newer"), statements, info);
    QVERIFY(!zip.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO rs_notes(body) VALUES ('kept')")));

    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    QVERIFY(!backup.restoreBackup(zip));
    const QString message = backup.lastError();
    QVERIFY2(message.startsWith(QStringLiteral("This backup was made by a newer version of ORVANE ")), qPrintable(message));
    QVERIFY2(message.contains(named), qPrintable(message));
    QVERIFY2(message.contains(QStringLiteral("with database version 15 and cannot restore it")), qPrintable(message));
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().at(0).toBool(), false);
    // Nothing was touched: no safety package, the live data as it was.
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("kept")}));
    QVERIFY(safetyPackages().isEmpty());
    QVERIFY(!RestoreHold::isActive());

    // Nor is it taken into the backup list to be restored later.
    const int listed = backup.listBackups().size();
    QVERIFY(backup.importBackupFile(zip).id.isEmpty());
    QCOMPARE(backup.lastError(), message);
    QCOMPARE(backup.listBackups().size(), listed);
}

namespace {

// This device signed in to "Here Shop" (business B-HERE), whose file names the shop so.
void signedInToHere()
{
    SessionInfo::current().userId = QStringLiteral("u-1");
    SessionInfo::current().businessId = QStringLiteral("B-HERE");
    SessionInfo::current().businessName = QStringLiteral("Here Shop");
    run(liveDb(), QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('shop_name','Here Shop')"));
}

QString shopName(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT value FROM settings WHERE key='shop_name'")) && q.next() ? q.value(0).toString()
                                                                                              : QString();
}

QVariantMap descriptionOf(const QString& package)
{
    QMap<QString, QByteArray> files;
    if (!BackupManager::instance().readBackupPackage(package, &files))
        return {};
    return QJsonDocument::fromJson(files.value(QStringLiteral("backup-info.json"))).object().toVariantMap();
}

} // namespace

// A backup says which business it holds, by the session it was made in, with the shop's
// name and the last row of its outbox; so does the safety package a restore takes first.
void TstBackupRestore::aBackupNamesItsBusiness()
{
    signedInToHere();
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));
    const QVariantMap info = descriptionOf(taken.localPath);
    QCOMPARE(info.value(QStringLiteral("business_id")).toString(), QStringLiteral("B-HERE"));
    QCOMPARE(info.value(QStringLiteral("business_name")).toString(), QStringLiteral("Here Shop"));
    QCOMPARE(info.value(QStringLiteral("shop_name")).toString(), QStringLiteral("Here Shop"));
    QVERIFY(info.contains(QStringLiteral("outbox_last_id")));

    QVERIFY2(backup.restoreBackup(taken.localPath), qPrintable(backup.lastError()));
    const QString safety = backup.lastRestoreReport().safetyPackage;
    QVERIFY(safetyPackages().contains(QFileInfo(safety).fileName()));
    const QVariantMap kept = descriptionOf(safety);
    QCOMPARE(kept.value(QStringLiteral("business_id")).toString(), QStringLiteral("B-HERE"));
    QCOMPARE(kept.value(QStringLiteral("backup_type")).toString(), QStringLiteral("Safety Backup"));
}

void TstBackupRestore::aBackupOfAnotherBusinessIsRefused_data()
{
    QTest::addColumn<QString>("way");
    QTest::newRow("restore on the calling thread") << QStringLiteral("restore");
    QTest::newRow("restore on its worker") << QStringLiteral("started");
    QTest::newRow("upload of the file") << QStringLiteral("import");
}

// A backup another shop took on the same server is refused with the reason, whichever way
// it comes in, before anything of this business's data or name is replaced.
void TstBackupRestore::aBackupOfAnotherBusinessIsRefused()
{
    QFETCH(QString, way);
    signedInToHere();
    const QString zip = packageWith(m_work->path(), QStringLiteral("other"),
                                    {QStringLiteral("UPDATE settings SET value='Other Shop' WHERE key='shop_name'"),
                                     QStringLiteral("INSERT INTO rs_notes(body) VALUES ('theirs')")},
                                    {{QStringLiteral("business_id"), QStringLiteral("B-OTHER")},
                                     {QStringLiteral("business_name"), QStringLiteral("Other Shop")},
                                     {QStringLiteral("shop_name"), QStringLiteral("Other Shop")}});
    QVERIFY(!zip.isEmpty());
    BackupManager& backup = BackupManager::instance();
    const QString reason = QStringLiteral(
        "This backup belongs to another business (\"Other Shop\"), not to \"Here Shop\", the business this device is "
        "signed in to. Nothing was restored: restoring it would put the other business's records and name into this "
        "business's books. Restore it on a device signed in to that business.");
    const int listed = backup.listBackups().size();

    QSignalSpy finished(&backup, &BackupManager::restoreFinished);
    if (way == QLatin1String("restore")) {
        QVERIFY(!backup.restoreBackup(zip));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().at(1).toString(), reason);
    } else if (way == QLatin1String("started")) {
        QVERIFY(backup.startRestore(zip));
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
        QCOMPARE(finished.first().at(0).toBool(), false);
        QCOMPARE(finished.first().at(1).toString(), reason);
    } else {
        QVERIFY(backup.importBackupFile(zip).id.isEmpty());
        QCOMPARE(backup.listBackups().size(), listed);
    }
    QCOMPARE(backup.lastError(), reason);
    // Nothing was touched: no safety package, this shop's name and data as they were.
    QCOMPARE(shopName(liveDb()), QStringLiteral("Here Shop"));
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QVERIFY(safetyPackages().isEmpty());
    QVERIFY(!RestoreHold::isActive());
}

void TstBackupRestore::foreignTriggersAndViewsAreRefused_data()
{
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QString>("named");
    QTest::newRow("a trigger of its own")
        << QStringList{QStringLiteral("CREATE TRIGGER rs_spy AFTER INSERT ON rs_notes BEGIN "
                                      "UPDATE rs_notes SET body='x'; END")}
        << QStringLiteral("trigger \"rs_spy\"");
    QTest::newRow("a view of its own")
        << QStringList{QStringLiteral("CREATE VIEW rs_view AS SELECT * FROM rs_notes")}
        << QStringLiteral("view \"rs_view\"");
    QTest::newRow("an own trigger beside older-worded known ones")
        << QStringList{QStringLiteral("DROP TRIGGER trg_pos_sale_count_ins"),
                       QStringLiteral("CREATE TRIGGER trg_pos_sale_count_ins AFTER INSERT ON sales BEGIN "
                                      "DELETE FROM rs_notes; END"),
                       QStringLiteral("CREATE TRIGGER rs_spy AFTER INSERT ON rs_notes BEGIN "
                                      "UPDATE rs_notes SET body='x'; END")}
        << QStringLiteral("trigger \"rs_spy\"");
}

void TstBackupRestore::foreignTriggersAndViewsAreRefused()
{
    QFETCH(QStringList, statements);
    QFETCH(QString, named);
    const QString zip = packageWith(m_work->path(), QStringLiteral("foreign"), statements);
    QVERIFY(!zip.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QVERIFY(!backup.verifyBackup(zip));
    QVERIFY2(backup.lastError().contains(named), qPrintable(backup.lastError()));

    QVERIFY(!backup.restoreBackup(zip));
    QVERIFY(backup.lastError().contains(named));
    QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
    QVERIFY(safetyPackages().isEmpty());
    QVERIFY(backup.importBackupFile(zip).id.isEmpty());
    QVERIFY(backup.lastError().contains(named));
}

void TstBackupRestore::laterSearchIndexesAreKnown()
{
    // This database has not made the customer search index yet; a backup of a shop that
    // searched its customers has it, and is still a backup of this program.
    QSqlQuery drop(liveDb());
    for (const QString& trigger : TrigramIndex::triggerNames(QStringLiteral("customers_search")))
        QVERIFY(drop.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger)));
    QVERIFY(drop.exec(QStringLiteral("DROP TABLE IF EXISTS customers_search")));
    const QStringList made = TrigramIndex::statements("customers_search", "customers",
                                                      {"name", "phone", "customer_id", "address"});
    const QString zip = packageWith(m_work->path(), QStringLiteral("searched"), made);
    QVERIFY(!zip.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QVERIFY2(backup.verifyBackup(zip), qPrintable(backup.lastError()));
}

void TstBackupRestore::olderWordedTriggersAreReplaced_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restored") << true;
    QTest::newRow("imported") << false;
}

void TstBackupRestore::olderWordedTriggersAreReplaced()
{
    QFETCH(bool, restore);
    const auto triggers = [](QSqlDatabase db) {
        QMap<QString, QString> found;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger'")))
            while (q.next())
                found.insert(q.value(0).toString(), q.value(1).toString());
        return found;
    };
    // This database has not pushed to the cloud yet, nor drawn a number of the notes.
    QVERIFY(run(liveDb(), QStringLiteral("DROP TRIGGER IF EXISTS trg_sync_outbox_movement_dead")));
    const QMap<QString, QString> own = triggers(liveDb());
    // One trigger of each way the program keeps its own: made afresh with its table, made
    // where missing, and a search index.
    const QStringList older = {QStringLiteral("trg_pos_sale_count_ins"), QStringLiteral("trg_expense_sums_insert"),
                               QStringLiteral("trg_stock_cost_cp_ins"), QStringLiteral("customers_search_ai")};
    QStringList statements;
    for (const QString& name : older) {
        QVERIFY2(own.contains(name), qPrintable(name));
        const QString table = name.startsWith(QLatin1String("trg_pos")) ? QStringLiteral("sales")
            : name.startsWith(QLatin1String("trg_expense"))              ? QStringLiteral("expenses")
            : name.startsWith(QLatin1String("trg_stock"))                ? QStringLiteral("stock_movements")
                                                                         : QStringLiteral("customers");
        statements << QStringLiteral("DROP TRIGGER %1").arg(name)
                   << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN DELETE FROM rs_notes; END")
                          .arg(name, table);
    }
    // Triggers made when a feature first needs them come along with the backup's words.
    const QStringList onDemand = {QStringLiteral("trg_sync_outbox_movement_dead"),
                                  QStringLiteral("seqmark_rs_notes_body_del")};
    for (const QString& name : onDemand)
        statements << QStringLiteral("CREATE TRIGGER %1 AFTER DELETE ON rs_notes BEGIN DELETE FROM rs_notes; END")
                          .arg(name);
    const QString zip = packageWith(m_work->path(), QStringLiteral("older"), statements);
    QVERIFY(!zip.isEmpty());
    BackupManager& backup = BackupManager::instance();
    QVERIFY2(backup.verifyBackup(zip), qPrintable(backup.lastError()));

    if (restore) {
        QVERIFY2(backup.restoreBackup(zip), qPrintable(backup.lastError()));
        QCOMPARE(triggers(liveDb()), own);
        QVERIFY(run(liveDb(), QStringLiteral("INSERT INTO customers (customer_id, name, phone) "
                                             "VALUES ('C-RS1', 'Rena Oduya', '0711')")));
        QCOMPARE(notes(liveDb()), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        QSqlQuery found(liveDb());
        QVERIFY(found.exec(
            QStringLiteral("SELECT COUNT(*) FROM customers_search WHERE customers_search MATCH '\"Oduya\"'")));
        QVERIFY(found.next());
        QCOMPARE(found.value(0).toInt(), 1);
        return;
    }
    const BackupManager::BackupEntry entry = backup.importBackupFile(zip);
    QVERIFY2(!entry.id.isEmpty(), qPrintable(backup.lastError()));
    // The stored copy holds none of the older triggers.
    const QString copy = m_work->filePath(QStringLiteral("imported.db"));
    {
        QFile db(copy);
        QVERIFY(db.open(QIODevice::WriteOnly));
        QMap<QString, QByteArray> files;
        QVERIFY(backup.readBackupPackage(entry.localPath, &files, &db));
    }
    QMap<QString, QString> stored;
    {
        QSqlDatabase side = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("imported"));
        side.setDatabaseName(copy);
        QVERIFY(side.open());
        stored = triggers(side);
        side.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("imported"));
    for (const QString& name : older + onDemand)
        QVERIFY2(!stored.contains(name), qPrintable(name));
    QVERIFY(!stored.contains(QStringLiteral("customers_search_ad")));
    QVERIFY(stored.contains(QStringLiteral("trg_expense_sums_delete")));
}

void TstBackupRestore::importStoresAVerifiedPackage_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("50-byte file") << "tiny" << "The selected file is empty or too small to be a backup.";
    QTest::newRow("missing file") << "missing" << "The selected file was not found.";
    QTest::newRow("bare database") << "bare" << QString();
    QTest::newRow("package of another installation") << "package" << QString();
}

void TstBackupRestore::importStoresAVerifiedPackage()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    BackupManager& backup = BackupManager::instance();
    QString source = m_work->filePath(QStringLiteral("source.bin"));
    if (kind == QLatin1String("tiny")) {
        QFile f(source);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(50, 's'));
    } else if (kind == QLatin1String("bare")) {
        source = m_work->filePath(QStringLiteral("shop.db"));
        QVERIFY(backup.copyDatabaseTo(source));
    } else if (kind == QLatin1String("package")) {
        const QString db = m_work->filePath(QStringLiteral("other.db"));
        QVERIFY(backup.copyDatabaseTo(db));
        QVariantMap info = backup.buildBackupInfo();
        info.insert(QStringLiteral("created_by"), QStringLiteral("Other Shop"));
        const QString infoPath = m_work->filePath(QStringLiteral("info.json"));
        const QString manifest = m_work->filePath(QStringLiteral("manifest.json"));
        source = m_work->filePath(QStringLiteral("other.zip"));
        QVERIFY(backup.writeJsonFile(infoPath, info) && backup.writeJsonFile(manifest, backup.buildManifest(1)));
        QVERIFY(backup.createZipPackage(source, db, infoPath, manifest));
    }

    const int before = backup.listBackups().size();
    const BackupManager::BackupEntry entry = backup.importBackupFile(source);
    if (!message.isEmpty()) {
        QVERIFY(entry.id.isEmpty());
        QCOMPARE(backup.lastError(), message);
        QCOMPARE(backup.listBackups().size(), before);
        return;
    }
    QVERIFY2(!entry.id.isEmpty(), qPrintable(backup.lastError()));
    QVERIFY(entry.fileName.startsWith(QStringLiteral("Morvex_Backup_Imported_")));
    QCOMPARE(entry.location, QStringLiteral("Local (Uploaded)"));
    QCOMPARE(entry.status, QStringLiteral("Verified"));
    QCOMPARE(entry.backupType, QStringLiteral("Uploaded Backup"));
    QCOMPARE(backup.listBackups().first().id, entry.id);
    QVERIFY(backup.verifyBackup(entry.localPath));
    QMap<QString, QByteArray> files;
    QVERIFY(backup.readBackupPackage(entry.localPath, &files));
    const QJsonObject info = QJsonDocument::fromJson(files.value(QStringLiteral("backup-info.json"))).object();
    QCOMPARE(info.value(QStringLiteral("imported_from")).toString(), QFileInfo(source).fileName());
    QVERIFY(!info.value(QStringLiteral("imported_at")).toString().isEmpty());
    QCOMPARE(entry.createdBy, kind == QLatin1String("package") ? QStringLiteral("Other Shop") : QStringLiteral("Admin"));
}

namespace {

QStringList importFolders()
{
    return QDir::temp().entryList({QStringLiteral("kvimport_*")}, QDir::Dirs | QDir::NoDotAndDotDot);
}

} // namespace

// The unpack, checks and packing of the picked file run on a worker: the call returns with
// nothing listed yet, the history row is written off this thread, and the end is told once
// it is, with the temporary folder gone. A refusal comes the same way, in the same words.
void TstBackupRestore::startedImportRunsOnItsWorker()
{
    BackupManager& backup = BackupManager::instance();
    const QString zip = packageWith(m_work->path(), QStringLiteral("picked"), {});
    QVERIFY(!zip.isEmpty());
    std::mutex mutex;
    QList<QThread*> historyWrites;
    BackupManager::setFileWriteWatch([&](const QString& path) {
        if (QFileInfo(path).fileName() == QLatin1String("history.json")) {
            const std::lock_guard<std::mutex> lock(mutex);
            historyWrites << QThread::currentThread();
        }
    });
    const auto unwatch = qScopeGuard([] { BackupManager::setFileWriteWatch({}); });
    const qsizetype before = backup.listBackups().size();
    QSignalSpy finished(&backup, &BackupManager::importFinished);
    QVERIFY(backup.startImport(zip));
    QVERIFY(backup.isImportRunning());
    QCOMPARE(backup.listBackups().size(), before);
    QVERIFY(finished.wait(30000));
    QVERIFY(!backup.isImportRunning());
    QCOMPARE(finished.size(), 1);
    QVERIFY2(finished.first().at(0).toBool(), qPrintable(finished.first().at(2).toString()));
    const QString id = finished.first().at(1).toString();
    QCOMPARE(backup.listBackups().size(), before + 1);
    const BackupManager::BackupEntry entry = backup.listBackups().first();
    QCOMPARE(entry.id, id);
    QCOMPARE(entry.backupType, QStringLiteral("Uploaded Backup"));
    QVERIFY(backup.verifyBackup(entry.localPath));
    {
        const std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(historyWrites.size(), 1);
        QVERIFY(!historyWrites.contains(QThread::currentThread()));
    }
    QCOMPARE(importFolders(), QStringList());
    TestHooks::resetAll();
    QCOMPARE(BackupManager::instance().getBackup(id).id, id);

    const QString junk = m_work->filePath(QStringLiteral("junk.zip"));
    {
        QFile f(junk);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("PK\x03\x04") + QByteArray(400, 'j'));
    }
    finished.clear();
    QVERIFY(BackupManager::instance().startImport(junk));
    QVERIFY(finished.wait(30000));
    QCOMPARE(finished.first().at(0).toBool(), false);
    QVERIFY(finished.first().at(1).toString().isEmpty());
    QVERIFY(BackupManager::instance().importBackupFile(junk).id.isEmpty());
    QCOMPARE(finished.first().at(2).toString(), BackupManager::instance().lastError());
    QCOMPARE(importFolders(), QStringList());
}

// A quit while the worker runs waits for it: the stored backup is listed on the disk and
// its temporary folder is gone before the program goes.
void TstBackupRestore::importUnderWayAtQuitIsListedAndLeavesNothingBehind()
{
    BackupManager& backup = BackupManager::instance();
    const QString zip = packageWith(m_work->path(), QStringLiteral("atquit"), {});
    QVERIFY(!zip.isEmpty());
    const qsizetype before = backup.listBackups().size();
    QSignalSpy finished(&backup, &BackupManager::importFinished);
    QVERIFY(backup.startImport(zip));
    QVERIFY(QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
    QVERIFY(!backup.isImportRunning());
    QCOMPARE(importFolders(), QStringList());
    QCOMPARE(backup.listBackups().size(), before + 1);
    const QString id = backup.listBackups().first().id;
    QTest::qWait(0);
    QCOMPARE(finished.size(), 0);
    TestHooks::resetAll();
    QCOMPARE(BackupManager::instance().getBackup(id).id, id);
}

ORVANE_TEST_GUILESS_MAIN(TstBackupRestore)
#include "tst_backuprestore.moc"
