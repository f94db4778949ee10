/*
 * Runs DatabaseManager against real SQLite files: opening, refusing to open, switching to a
 * business's own file, and the passes an open makes over the schema and the data. Most tests open
 * the base file, change rows, triggers, files or permissions behind the manager's back, then open
 * or switch again and read the outcome by SQL. The manager is one instance reached through dm(),
 * so its open file and last error carry over from one call to the next within a test. Where a
 * condition cannot be set up in the running process, the program starts itself again as a child
 * and the parent checks the child's output.
 */
#include "data/databasemanager.h"
#include "data/walcheckpointer.h"
#include "schemafixture.h"
#include "support/fixturebasics.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The tests compare these messages whole with lastError(), so a change of wording in the manager
// has to be made here too.
const QString kNoBusiness = QStringLiteral("Cannot select a local database without a valid business ID.");
const QString kUnusableKey = QStringLiteral("Business ID cannot be used as a local database key.");
const QString kCopyFailed = QStringLiteral("Could not migrate the existing local database for this business.");

using FixtureBasics::dm;

using SqlTest::execAll;
using SqlTest::scalar;

// Builds the path from the folder of the database the manager has at the time, so a database must
// have been opened first. Business files lie beside the base file, which is why it works before
// and after a switch.
QString businessFile(const QString& key)
{
    return QFileInfo(dm().databasePath()).absoluteDir().filePath(QStringLiteral("kestrova_%1.db").arg(key));
}

// Asks for the effective user, since that is the one file permissions are checked against.
// Elsewhere than on Unix it answers false, and the permission rows run in this process.
bool isRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// Makes a file that SQLite cannot take for a database. A failed QVERIFY in here leaves only this
// helper; the calling test goes on, though it is marked as failed.
void writeRandomBytes(const QString& path, int size)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(QRandomGenerator::global()->bounded(256));
    // Six bytes take the place of six, so the length stays as asked; size must be at least 6.
    bytes.replace(0, 6, "NOTSQL"); // never the SQLite header by chance
    QVERIFY(f.write(bytes) == size);
}

} // namespace

// Every test, and every row of a test with data, gets a fresh TestEnvironment from init and loses
// it in cleanup, so files made by one row are not met by the next.
class TstDatabaseManager : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    // Without the pharmacy module a deletion may go ahead only when the document owns no
    // medicine batch rows; otherwise giving them back is refused, not skipped.
    void pharmacyBatchesRefusedWithoutTheModule()
    {
        QVERIFY(TestEnvironment::openDatabase());
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(!DatabaseManager::hasPharmacyBatchReversals());
        QString err;
        // With no batch rows for the document there is nothing to give back, so both calls succeed
        // even without the module. This is the half of the rule that keeps ordinary deletions
        // working.
        QVERIFY2(dm.reversePharmacySaleBatches(QStringLiteral("INV-9"), &err), qPrintable(err));
        QVERIFY2(dm.reversePharmacyPurchaseBatches(QStringLiteral("PUR-9"), &err), qPrintable(err));
        QSqlQuery q(dm.database());
        // Rows as an older program left them; their item and batch do not matter here.
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys=OFF")));
        QVERIFY2(q.exec(QStringLiteral(
                     "INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, warehouse_id, qty) "
                     "VALUES ('u-1', 'INV-9', 1, 1, 1, 2)")),
                 qPrintable(q.lastError().text()));
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, purchase_id) "
                                       "VALUES ('b-1', 1, 'B1', '2030-01-01', 'PUR-9')")),
                 qPrintable(q.lastError().text()));
        QVERIFY(q.exec(QStringLiteral("PRAGMA foreign_keys=ON")));
        err.clear();
        QVERIFY(!dm.reversePharmacySaleBatches(QStringLiteral("INV-9"), &err));
        QVERIFY(err.contains(QStringLiteral("pharmacy module is not available")));
        // Emptied so that the next check cannot pass on the text the sale's refusal left behind.
        err.clear();
        QVERIFY(!dm.reversePharmacyPurchaseBatches(QStringLiteral("PUR-9"), &err));
        QVERIFY(err.contains(QStringLiteral("pharmacy module is not available")));
    }

    // Other accounts on the machine cannot read the books: the database folder is 0700 and
    // every database file 0600, whatever the umask, for a new file and for one that was
    // left readable by an older version.
    void databaseFilesAreTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new database") << false;
        QTest::newRow("database left readable") << true;
    }
    void databaseFilesAreTheOwnersOnly()
    {
        QFETCH(bool, existing);
        // Under this umask a plain create gives 0644 for files and 0755 for folders, so the
        // narrower modes checked below can only come from the program.
        const mode_t previous = ::umask(022);
        const QString path = dm().plannedDatabasePath();
        if (existing) {
            // The first open makes the real folder and file; after the close both are opened up to
            // other users, as the row's name says, and the second open has to narrow them again.
            QVERIFY(dm().open());
            dm().close();
            for (const QString& file : {path, QFileInfo(path).absolutePath()})
                QVERIFY(::chmod(QFile::encodeName(file).constData(), QFileInfo(file).isDir() ? 0755 : 0644) == 0);
        }
        QVERIFY(dm().open());
        // A write makes SQLite create its log and shared memory files when the database is in WAL
        // mode, so that their modes can be looked at too.
        QVERIFY(dm().execute(QStringLiteral("CREATE TABLE IF NOT EXISTS mode_probe (x)")));
        ::umask(previous);
        // Keeps the nine permission bits, and gives -1 for a file that cannot be looked up, which
        // equals none of the modes expected.
        const auto mode = [](const QString& file) {
            struct stat st {};
            return ::stat(QFile::encodeName(file).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
        };
        QCOMPARE(mode(QFileInfo(path).absolutePath()), 0700);
        QCOMPARE(mode(path), 0600);
        // Whether these side files exist depends on the journal mode and on checkpoints, so their
        // modes are checked only when they are there.
        for (const char* suffix : {"-wal", "-shm"}) {
            if (QFileInfo::exists(path + QLatin1String(suffix)))
                QCOMPARE(mode(path + QLatin1String(suffix)), 0600);
        }
    }

    void opensInAppDataFolder()
    {
        QVERIFY(dm().open());
        QVERIFY(dm().isOpen());
        QVERIFY(dm().databasePath().endsWith(QStringLiteral("kestrova.db")));
        QVERIFY(QFile::exists(dm().databasePath()));
        QVERIFY(dm().lastError().isEmpty());
    }

    // A link planted under the probe's old fixed name is neither followed nor removed, and
    // the probe leaves nothing of its own behind.
    void writeTestLeavesPlantedFilesAlone()
    {
        // The folder is made before the manager runs, so that the link is already waiting when the
        // manager tests whether it can write there.
        const QString folder =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/database");
        QVERIFY(QDir().mkpath(folder));
        const QString victim = m_env->path(QStringLiteral("someone-elses.txt"));
        {
            QFile f(victim);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write("precious"), qint64(8));
        }
        const QString planted = folder + QStringLiteral("/.write_test");
        QVERIFY(QFile::link(victim, planted));

        QVERIFY2(dm().open(), qPrintable(dm().lastError()));
        // Shows that this very folder was chosen. Had the manager gone to another one, the planted
        // link would be untouched for the wrong reason.
        QCOMPARE(QFileInfo(dm().databasePath()).absolutePath(), QDir(folder).absolutePath());
        QFile f(victim);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("precious"));
        QVERIFY(QFileInfo(planted).isSymLink());
        // The name starts with a dot, so Hidden is needed to list it. The wildcard also catches a
        // probe file with anything added to the name, and the planted link must be the sole match.
        QCOMPARE(QDir(folder).entryList({QStringLiteral(".write_test*")},
                                        QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral(".write_test")});
    }

    // With no folder of the user's usable, the open fails and names what it tried; it never
    // falls back to a folder in the shared temporary folder. The program's own folder is
    // one of the candidates, so a copy of this program runs the check from a folder where
    // "database" is a plain file.
    void noUsableFolderFailsTheOpen()
    {
        // The same test plays two parts. Without the variable it is the parent that sets up the
        // folder and starts a copy; with it, it is the child that makes the actual check and
        // returns.
        const QByteArray blockedHome = qgetenv("ORVANE_TEST_BLOCKED_HOME");
        if (!blockedHome.isEmpty()) {
            checkOpenWithoutUsableFolder(QFile::decodeName(blockedHome));
            return;
        }
        const QString bin = m_env->path(QStringLiteral("bin"));
        QVERIFY(QDir().mkpath(bin));
        const QString program = bin + QLatin1Char('/') + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
        // The program's folder is taken from where the executable lies, so the copy in bin looks
        // for bin/database, which can be blocked without touching the build folder.
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), program));
        // A folder cannot be made where a plain file stands, whoever asks, so this blocks the
        // candidates for root as well, which permissions would not.
        for (const QString& file : {bin + QStringLiteral("/database"), m_env->path(QStringLiteral("home-file"))}) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ORVANE_TEST_BLOCKED_HOME"), m_env->path(QStringLiteral("home-file")));
        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Naming the test makes the child run this one alone instead of the whole class.
        child.start(program, {QLatin1String(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // A skipped or unmatched test need not give a failing exit code, so the PASS line is asked
        // for as proof that the check ran in the child.
        QVERIFY2(output.contains(QStringLiteral("PASS   : TstDatabaseManager::noUsableFolderFailsTheOpen")),
                 qPrintable(output));
        QVERIFY(!QFileInfo::exists(bin + QStringLiteral("/kestrova.db")));
    }

    // A second open() while open runs no schema step; close() then open() runs them all.
    void secondOpenWhileOpenRunsNothing()
    {
        QVERIFY(dm().open());
        // The customer type serves as a marker. An open rewrites vip to Retail Customer, so
        // finding vip after the second open shows that the pass did not run, and finding it
        // rewritten after close and open shows that it did.
        QVERIFY(execAll(dm().database(), {"INSERT INTO customers (customer_id, name, phone, customer_type) "
                                      "VALUES ('C1','A','1','vip')"}));
        QVERIFY(dm().open());
        QCOMPARE(scalar(QStringLiteral("SELECT customer_type FROM customers")).toString(), QStringLiteral("vip"));
        const QString path = dm().databasePath();
        dm().close();
        QVERIFY(!dm().isOpen());
        // The path stays known after a close, so that the next open goes to the same file.
        QCOMPARE(dm().databasePath(), path);
        QVERIFY(dm().open());
        QCOMPARE(scalar(QStringLiteral("SELECT customer_type FROM customers")).toString(),
                 QStringLiteral("Retail Customer"));
    }

    // An open of a file that is up to date changes nothing in its schema (its triggers are
    // made again only when missing or in other words), so nothing has to be parsed again.
    void reopenLeavesAnUpToDateSchemaAsItWas()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // SQLite raises this number whenever the schema changes. An equal number therefore rules
        // out even a trigger dropped and made again with the same words.
        const qlonglong before = scalar(QStringLiteral("PRAGMA schema_version")).toLongLong();
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(scalar(QStringLiteral("PRAGMA schema_version")).toLongLong(), before);
    }

    // The stock triggers an open keeps: missing or in other words, each comes back as the
    // program writes it.
    void reopenRemakesStockTriggersNotAsWritten_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("reworded");
        // Each name gives two rows, one with the trigger gone and one with another trigger under
        // its name.
        for (const char* name : {"trg_items_branch_stock_upd", "trg_items_branch_stock_guard_ins",
                                 "trg_item_wh_stock_guard_ins", "trg_stock_movements_branch", "trg_items_branches_del"}) {
            QTest::addRow("%s missing", name) << QString::fromLatin1(name) << false;
            QTest::addRow("%s reworded", name) << QString::fromLatin1(name) << true;
        }
    }

    void reopenRemakesStockTriggersNotAsWritten()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, reworded);
        QVERIFY(TestEnvironment::openDatabase());
        // The text SQLite stored when the trigger was made is the measure here: it is read before
        // the damage and must come back letter for letter.
        const QString lookUp = QStringLiteral("SELECT sql FROM sqlite_master WHERE type='trigger' AND name='%1'").arg(trigger);
        const QString written = scalar(lookUp).toString();
        QVERIFY(written.startsWith(QStringLiteral("CREATE TRIGGER ")));
        // The replacement is put on the same table, so that it differs from the real trigger in
        // its words and not in its name or table.
        const QString table = scalar(QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE name='%1'").arg(trigger)).toString();
        QStringList damage{QStringLiteral("DROP TRIGGER %1").arg(trigger)};
        if (reworded)
            damage << QStringLiteral("CREATE TRIGGER %1 AFTER INSERT ON %2 BEGIN SELECT 1; END").arg(trigger, table);
        QVERIFY(execAll(dm().database(), damage));
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(scalar(lookUp).toString(), written);
    }

    // The file key is what remains of the business id once characters unfit for a file name are
    // taken out. An empty key in a row means that the switch must be refused with the given error.
    void switchToBusinessDatabase_data()
    {
        QTest::addColumn<QString>("businessId");
        QTest::addColumn<QString>("fileKey"); // empty: refused
        QTest::addColumn<QString>("error");
        QTest::newRow("default with blanks") << " default " << "" << kNoBusiness;
        QTest::newRow("default_business") << "default_business" << "" << kNoBusiness;
        QTest::newRow("blank") << "   " << "" << kNoBusiness;
        // The placeholder names are matched by letter case, so the word in capitals is an ordinary
        // id and gets a file of its own.
        QTest::newRow("DEFAULT in capitals") << "DEFAULT" << "DEFAULT" << "";
        // This id is not blank, but nothing of it survives the filter, so it is refused with
        // another message than the blank one.
        QTest::newRow("punctuation only") << "#!" << "" << kUnusableKey;
        // Blanks and the dot are dropped, which gives AcmeCo7. Ids that differ only in such
        // characters share one file, as the reuse test below counts on.
        QTest::newRow("spaces and dots") << "Acme Co. 7" << "AcmeCo7" << "";
        QTest::newRow("kept characters") << " biz_1-a " << "biz_1-a" << "";
        // Dots and slashes go too, so the name cannot lead out of the database folder: what is
        // left is etcx.
        QTest::newRow("path characters") << "../../etc/x" << "etcx" << "";
    }

    void switchToBusinessDatabase()
    {
        QFETCH(QString, businessId);
        QFETCH(QString, fileKey);
        QFETCH(QString, error);
        QVERIFY(TestEnvironment::openDatabase());
        const QString basePath = dm().databasePath();

        const bool ok = dm().switchToBusinessDatabase(businessId);
        QCOMPARE(ok, !fileKey.isEmpty());
        // Holds for both outcomes: a refused switch must leave the earlier database open and in
        // use, not merely report the error.
        QVERIFY(dm().isOpen());
        if (!ok) {
            QCOMPARE(dm().lastError(), error);
            QCOMPARE(dm().databasePath(), basePath);
            return;
        }
        // The manager gives its path with the platform's separators while the helper builds one
        // with slashes, so the expected path is converted first.
        QCOMPARE(dm().databasePath(), QDir::toNativeSeparators(businessFile(fileKey)));
        QVERIFY(QFile::exists(dm().databasePath()));
        // The new file must have been given the schema as well, not just been created.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='customers'")).toInt(), 1);
    }

    void switchReusesOpenAndExistingFiles()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("Acme Co. 7")));
        // A temporary table lives only as long as its connection.
        QVERIFY(execAll(dm().database(), {"CREATE TEMP TABLE marker (x)",
                                      "INSERT INTO customers (customer_id, name, phone) VALUES ('C1','Acme','1')"}));
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("AcmeCo7"))); // same file, no reopen
        // The marker is still there, so the connection was kept although the id was spelt another
        // way.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE name='marker'")).toInt(), 1);

        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("Other")));
        // Another business starts without the first one's customer, so the two do not share a
        // file.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 0);
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("Acme Co. 7")));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM customers")).toString(), QStringLiteral("Acme"));
        // The customer came back from the disk, but the temporary table did not, which shows that
        // going away and returning made a new connection.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_temp_master WHERE name='marker'")).toInt(), 0);
    }

    // The base file is copied for a business only when its sync state names that business and no
    // other real one, with a time of sync. Otherwise the business starts with a file that lacks
    // the old rows, so that one business's books do not end up in another's.
    void legacyCopy_data()
    {
        QTest::addColumn<QStringList>("syncRows"); // business|last_sync_time
        QTest::addColumn<bool>("copied");
        QTest::newRow("this business alone") << QStringList{"biz1|2024-01-01 10:00:00"} << true;
        // The two placeholder ids do not count as businesses, so biz1 is still the only one here.
        QTest::newRow("placeholders ignored")
            << QStringList{"default|2024-01-01", "default_business|2024-01-01", "biz1|2024-01-01"} << true;
        QTest::newRow("another business") << QStringList{"biz2|2024-01-01"} << false;
        QTest::newRow("two businesses") << QStringList{"biz1|2024-01-01", "biz2|2024-01-01"} << false;
        // The time consists of blanks, which is taken as no sync at all, so the row does not prove
        // whose data the file holds.
        QTest::newRow("never synced") << QStringList{"biz1|  "} << false;
        QTest::newRow("no sync state") << QStringList{} << false;
    }

    void legacyCopy()
    {
        QFETCH(QStringList, syncRows);
        QFETCH(bool, copied);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase base = dm().database();
        QVERIFY(execAll(base, {"CREATE TABLE IF NOT EXISTS sync_state (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "device_id TEXT NOT NULL, business_id TEXT NOT NULL, last_sync_time TEXT, "
                           "last_sync_version INTEGER DEFAULT 0, sync_status TEXT DEFAULT 'idle', "
                           "updated_at TEXT, UNIQUE(device_id, business_id))",
                           "INSERT INTO customers (customer_id, name, phone) VALUES ('L1','Legacy','1')"}));
        for (const QString& row : syncRows) {
            QSqlQuery q(base);
            q.prepare(QStringLiteral("INSERT INTO sync_state (device_id, business_id, last_sync_time) VALUES ('d1', ?, ?)"));
            q.addBindValue(row.section(QLatin1Char('|'), 0, 0));
            // Takes everything after the first bar, blanks included, so that the row with a blank
            // time is stored as it is written.
            q.addBindValue(row.section(QLatin1Char('|'), 1));
            QVERIFY(q.exec());
        }

        // The id is given with blanks around it while the sync row holds it without, so the match
        // has to be made on the trimmed id.
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral(" biz1 ")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='L1'")).toInt(), copied ? 1 : 0);

        // The base file keeps its rows either way.
        QSqlQuery q(dm().sessionDatabase());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='L1'")) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
    }

    void existingBusinessFileIsNeverOverwritten()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("biz1")));
        QVERIFY(execAll(dm().database(), {"INSERT INTO customers (customer_id, name, phone) VALUES ('OWN','Own','1')"}));
        // Leaves biz1 so that the later switch has to open its file again. With biz1 still
        // current, the manager would keep the connection and the question of a copy would not come
        // up.
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("biz2")));

        QSqlDatabase base = dm().sessionDatabase();
        // The base file now meets the condition for a copy to biz1, so only the file that already
        // exists stands against it.
        QVERIFY(execAll(base, {"CREATE TABLE IF NOT EXISTS sync_state (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "device_id TEXT NOT NULL, business_id TEXT NOT NULL, last_sync_time TEXT, "
                           "UNIQUE(device_id, business_id))",
                           "INSERT INTO sync_state (device_id, business_id, last_sync_time) VALUES ('d','biz1','t')",
                           "INSERT INTO customers (customer_id, name, phone) VALUES ('L1','Legacy','1')"}));
        QVERIFY(dm().switchToBusinessDatabase(QStringLiteral("biz1")));
        // Joining all ids shows both ways of going wrong: L1 alone would mean that the file was
        // replaced, both ids that rows were mixed in.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(customer_id) FROM customers")).toString(),
                 QStringLiteral("OWN"));
    }

    void switchCopyFailureKeepsPreviousFile()
    {
#ifdef Q_OS_UNIX
        QVERIFY(TestEnvironment::openDatabase());
        const QString basePath = dm().databasePath();
        // The checkpoint moves the log into the main file, so that the size measured next covers
        // the sync row and the whole schema.
        QVERIFY(execAll(dm().database(), {"CREATE TABLE IF NOT EXISTS sync_state (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                      "device_id TEXT NOT NULL, business_id TEXT NOT NULL, last_sync_time TEXT, "
                                      "UNIQUE(device_id, business_id))",
                                      "INSERT INTO sync_state (device_id, business_id, last_sync_time) "
                                      "VALUES ('d','biz1','2024-01-01')",
                                      "PRAGMA wal_checkpoint(TRUNCATE)"}));
        const qint64 baseSize = QFileInfo(basePath).size();
        QVERIFY(baseSize > 64 * 1024);

        // A file size limit below the base file makes the copy fail, as root too.
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error, which the manager can then report.
        auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = saved;
        // Only the soft limit is lowered, so the process may raise it again without special
        // rights. Half the size lets a copy begin but not finish: a base file of 200 KiB would
        // stop at 100 KiB.
        limited.rlim_cur = rlim_t(baseSize / 2);
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
        // Result and message are kept in locals and checked after the limit is lifted. The limit
        // binds the whole process, and a check failing here would return with it still in force.
        const bool ok = dm().switchToBusinessDatabase(QStringLiteral("biz1"));
        const QString error = dm().lastError();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);

        QVERIFY(!ok);
        QCOMPARE(error, kCopyFailed);
        QVERIFY(dm().isOpen());
        QCOMPARE(dm().databasePath(), basePath);
        // A half-written copy left behind would be taken at the next switch for the business's
        // existing file, so it must be gone.
        QVERIFY(!QFile::exists(businessFile(QStringLiteral("biz1"))));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_state")).toInt(), 1);
#else
        QSKIP("needs a file size limit");
#endif
    }

    void switchOpenFailureKeepsPreviousFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("corrupt business file") << "corrupt";
        QTest::newRow("business file is a folder") << "folder";
    }

    void switchOpenFailureKeepsPreviousFile()
    {
        QFETCH(QString, kind);
        QVERIFY(TestEnvironment::openDatabase());
        const QString basePath = dm().databasePath();
        // Worked out while the base file is open, because the helper takes the folder from the
        // current path.
        const QString target = businessFile(QStringLiteral("broken"));
        if (kind == QLatin1String("corrupt"))
            writeRandomBytes(target, 8192);
        else
            QVERIFY(QDir().mkpath(target));

        QVERIFY(!dm().switchToBusinessDatabase(QStringLiteral("broken")));
        QVERIFY(!dm().lastError().isEmpty());
        // The message must name the file that failed, not the one still open. Either form of
        // separators will do.
        QVERIFY2(dm().lastError().contains(target) || dm().lastError().contains(QDir::toNativeSeparators(target)),
                 qPrintable(dm().lastError()));
        QVERIFY(dm().isOpen());
        QCOMPARE(dm().databasePath(), basePath);
        // Running a query shows that the earlier connection really works again, beyond what
        // isOpen() says.
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).isValid());
    }

    // Each row gives a part of the message to look for, since the rest holds paths or the system's
    // own words. The last column marks the rows that rest on file permissions, which root passes
    // over.
    void openFailuresAreReported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("errorPart");
        QTest::addColumn<bool>("needsNonRoot");
        QTest::newRow("random bytes") << "corrupt" << "file is not a database" << false;
        QTest::newRow("file is a folder") << "folder" << "Path:" << false;
        QTest::newRow("folder is a file") << "folderfile" << "Cannot create folder:\n" << false;
        QTest::newRow("read-only file") << "readonly" << "Cannot write to the database file" << true;
        QTest::newRow("read-only folder") << "readonlydir" << "Path:" << true;
    }

    void openFailuresAreReported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, errorPart);
        QFETCH(bool, needsNonRoot);
        if (needsNonRoot && isRoot()) {
            // File permissions do not bind the superuser: run this row again as nobody.
            runRowUnprivileged();
            return;
        }

        // Opening once lets the manager choose its folder and make its files, so that the damage
        // is done exactly where the next open will look.
        QVERIFY(dm().open());
        const QString path = dm().databasePath();
        const QString folder = QFileInfo(path).absolutePath();
        dm().close();
        if (kind == QLatin1String("corrupt")) {
            removeDatabaseFiles(path);
            writeRandomBytes(path, 16384);
        } else if (kind == QLatin1String("folder")) {
            removeDatabaseFiles(path);
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("folderfile")) {
            // The whole folder gives way to a plain file of the same name, so the manager cannot
            // make its folder again.
            QVERIFY(QDir(folder).removeRecursively());
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("readonly")) {
            QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner));
        } else {
            removeDatabaseFiles(path);
            // The right to enter the folder is kept and only writing is taken away, so its path
            // can still be reached but no database can be created in it.
            QVERIFY(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }

        // Connected after the preparing open, so the count covers the failing open alone: one
        // signal, carrying the same text as lastError().
        QSignalSpy spy(&dm(), &DatabaseManager::databaseError);
        QVERIFY(!dm().open());
        QVERIFY(!dm().isOpen());
        QVERIFY2(dm().lastError().contains(errorPart), qPrintable(dm().lastError()));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), dm().lastError());

        // The right to write is given back so that the temporary folder can be cleared away
        // afterwards.
        if (kind == QLatin1String("readonlydir"))
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    void hasColumn_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<bool>("found");
        QTest::newRow("present") << "customers" << "customer_id" << true;
        // The comparison minds letter case although SQLite's own column names do not, so a caller
        // must spell the column as the schema has it.
        QTest::newRow("other letter case") << "customers" << "Customer_ID" << false;
        QTest::newRow("empty table name") << "" << "id" << false;
        QTest::newRow("empty column name") << "customers" << "" << false;
        QTest::newRow("missing table") << "no_such_table" << "id" << false;
        // A quote is a legal part of a table name. The test makes this table itself, and its
        // column must be found.
        QTest::newRow("quote in table name") << "it's" << "x" << true;
        // Put unescaped between quotes, this text would end the string and add a row named id of
        // its own. The answer false shows that it is treated as the name of a table that does not
        // exist.
        QTest::newRow("quote breaking out") << "x') UNION SELECT 1,'id" << "id" << false;
    }

    void hasColumn()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(bool, found);
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(execAll(dm().database(), {"CREATE TABLE IF NOT EXISTS \"it's\" (x TEXT)"}));
        QCOMPARE(dm().hasColumn(table, column), found);
    }

    // True means that the column is there after the call, whether it was added now or before;
    // false means that it could not be added.
    void addColumnIfMissing_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("definition");
        QTest::addColumn<bool>("result");
        QTest::newRow("new column, definition trimmed") << "customers" << "loyalty" << "  TEXT DEFAULT 'gold'  " << true;
        QTest::newRow("already there") << "customers" << "phone" << "TEXT" << true;
        // The look-up minds letter case and does not find PHONE, but SQLite treats it as the same
        // name as phone and refuses to add a second one.
        QTest::newRow("exists in other letter case") << "customers" << "PHONE" << "TEXT" << false;
        QTest::newRow("missing table") << "no_such_table" << "x" << "TEXT" << false;
        QTest::newRow("empty column name") << "customers" << "" << "TEXT" << false;
    }

    void addColumnIfMissing()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, definition);
        QFETCH(bool, result);
        QVERIFY(TestEnvironment::openDatabase());
        QCOMPARE(dm().addColumnIfMissing(table, column, definition), result);
        if (!result)
            return;
        const int columns = scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?)"), {table}).toInt();
        // Start-up steps can be repeated on the same file, so a second call must succeed and leave
        // the number of columns as it was.
        QVERIFY(dm().addColumnIfMissing(table, column, definition)); // second call adds nothing
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?)"), {table}).toInt(), columns);
        QCOMPARE(scalar(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name=?"), {table, column}).toString(),
                 QStringLiteral("TEXT"));
    }

    // Balances are the exact sums of the postings to the millionth, whatever order the
    // postings come in, also with amounts that are not exact in binary and many postings in
    // the same second; the open's pass reads them from the net amount index alone.
    void accountBalancesAreExactSums()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = dm().database();
        // Account 3 gets no postings at all. Its balance of 42.5 has to survive the pass instead
        // of being set to a sum of nothing.
        QVERIFY(execAll(db, {"INSERT INTO accounts (id, name, account_type, balance) VALUES "
                         "(1,'Cash','Asset',0), (2,'Bank','Asset',0), (3,'Idle','Asset',42.5)"}));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, debit, credit) "
                                      "VALUES (?, ?, ?, ?)"));
        // A fixed seed gives the same postings on every run, so a failure can be repeated.
        QRandomGenerator rng(7);
        // Indexed by account id, so place 0 stays unused and ids 1 and 2 need no shift.
        qint64 micro[3] = {0, 0, 0};
        // One transaction for all 4000 rows; otherwise each insert would be a commit of its own
        // and the test much slower.
        QVERIFY(db.transaction());
        for (int i = 0; i < 4000; ++i) {
            const int account = 1 + int(rng.bounded(2));
            // About a third of the postings have a debit and half a credit, so some have both and
            // some neither. The odd hundredths added on top give amounts that binary cannot hold
            // exactly.
            const double debit = rng.bounded(3) == 0 ? double(rng.bounded(100000)) / 100.0 + 0.07 : 0.0;
            const double credit = rng.bounded(2) == 0 ? double(rng.bounded(100000)) / 100.0 + 0.1 : 0.0;
            insert.addBindValue(account);
            // Only six different times occur, 10:00 to 10:05, so hundreds of postings share each
            // one and the time alone cannot settle their order.
            insert.addBindValue(QStringLiteral("2024-01-01 10:%1:00").arg(int(rng.bounded(6)), 2, 10, QLatin1Char('0')));
            insert.addBindValue(debit);
            insert.addBindValue(credit);
            QVERIFY(insert.exec());
            // Each posting is rounded to whole millionths before it is added, and whole numbers
            // add up the same in any order. A credit of 0.1 with a debit of 0.07 gives 30000,
            // although the difference of the doubles is not exactly 0.03.
            micro[account] += qRound64((credit - debit) * 1000000.0);
        }
        QVERIFY(db.commit());

        dm().recalculateAccountBalances();
        for (int account : {1, 2}) {
            const double stored = scalar(QStringLiteral("SELECT balance FROM accounts WHERE id=?"), {account}).toDouble();
            const double exact = double(micro[account]) / 1000000.0;
            // Compared without tolerance on purpose: the same whole number divided by a million
            // gives the same double, so any difference means that the sum was made another way.
            QVERIFY2(stored == exact, qPrintable(QStringLiteral("%1 != %2").arg(stored, 0, 'g', 17).arg(exact, 0, 'g', 17)));
            const double plain = scalar(QStringLiteral("SELECT SUM(credit) - SUM(debit) FROM account_transactions "
                                                       "WHERE account_id=?"),
                                        {account})
                                     .toDouble();
            // A plain sum of the doubles may be off in its last digits, so it only has to come
            // near. This guards against the test's own count being wrong.
            QVERIFY(qAbs(plain - exact) < 1e-6);
        }
        QCOMPARE(scalar(QStringLiteral("SELECT balance FROM accounts WHERE id=3")).toDouble(), 42.5);
        // A negative cache size is in KiB, so this is 64 MiB whatever the page size.
        QCOMPARE(scalar(QStringLiteral("PRAGMA cache_size")).toInt(), -65536);
        // The log is copied into the file on a thread of its own, at SQLite's usual length:
        // SQLite's own automatic checkpoint never runs in one of the connection's commits.
        QCOMPARE(scalar(QStringLiteral("PRAGMA wal_autocheckpoint")).toInt(), 0);
        QCOMPARE(AutoCheckpointHold::pages(db), 1000);

        QSqlQuery plan(db);
        // SQLite uses an index on an expression only where the query has the same expression, so
        // this text has to follow the index definition. A changed rounding or factor in one of
        // them would bring back the walk over the table.
        QVERIFY(plan.exec(QStringLiteral("EXPLAIN QUERY PLAN SELECT COALESCE(SUM(CAST(ROUND((COALESCE(credit,0) - "
                                         "COALESCE(debit,0)) * 1000000) AS INTEGER)),0), COUNT(*) FROM "
                                         "account_transactions WHERE account_id=1 AND branch_id=1")));
        QString detail;
        // The fourth column of a query plan holds the readable detail, where the name of the index
        // appears.
        while (plan.next())
            detail += plan.value(3).toString();
        QVERIFY2(detail.contains(QLatin1String("idx_acctx_net")), qPrintable(detail));
    }

    // Remote applying is a depth, not a flag, and it needs no open database.
    void remoteApplyGuardNests()
    {
        DatabaseManager& d = dm();
        QVERIFY(!d.remoteApplying());
        d.endRemoteApply(); // never below zero
        QVERIFY(!d.remoteApplying());
        {
            // Follows the surplus end on purpose: had the depth gone to -1, this guard would bring
            // it only to 0 and the next check would fail.
            DatabaseManager::RemoteApplyGuard outer;
            QVERIFY(d.remoteApplying());
            {
                DatabaseManager::RemoteApplyGuard inner;
                QVERIFY(d.remoteApplying());
            }
            // The inner guard has ended but the outer one still holds. A plain flag would have
            // been cleared here.
            QVERIFY(d.remoteApplying());
        }
        QVERIFY(!d.remoteApplying());
        // The bare calls move the same depth as the guard, so each begin needs its own end.
        d.beginRemoteApply();
        QVERIFY(d.remoteApplying());
        d.endRemoteApply();
        QVERIFY(!d.remoteApplying());
    }

    // Expected is the type after the next open, and touched tells whether that open rewrote the
    // row, seen by its updated_at.
    void customerTypeNormalisation_data()
    {
        QTest::addColumn<QVariant>("type");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("touched");
        QTest::newRow("null") << QVariant() << "Retail Customer" << true;
        QTest::newRow("empty") << QVariant(QString()) << "Retail Customer" << true;
        QTest::newRow("vip") << QVariant("vip") << "Retail Customer" << true;
        QTest::newRow("Corporate") << QVariant("Corporate") << "Retail Customer" << true;
        QTest::newRow("unknown word") << QVariant("Gold") << "Retail Customer" << true;
        // A text holding both words becomes wholesale, so the test for wholesale has to come
        // before the one for retail.
        QTest::newRow("both words") << QVariant("Wholesale Retail Mix") << "Wholesale Customer" << true;
        QTest::newRow("lower-case wholesale") << QVariant("wholesale") << "Wholesale Customer" << true;
        QTest::newRow("lower-case retail") << QVariant("retail customer") << "Retail Customer" << true;
        // A type already in its final form must not be written again; otherwise every open would
        // give unchanged customers a new time of change.
        QTest::newRow("already retail") << QVariant("Retail Customer") << "Retail Customer" << false;
        QTest::newRow("already wholesale") << QVariant("Wholesale Customer") << "Wholesale Customer" << false;
    }

    void customerTypeNormalisation()
    {
        QFETCH(QVariant, type);
        QFETCH(QString, expected);
        QFETCH(bool, touched);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlQuery q(dm().database());
        // The time is set far in the past, so any rewrite by the open shows as a different value.
        q.prepare(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type, updated_at) "
                                 "VALUES ('C1', 'A', '1', ?, '2000-01-01 00:00:00')"));
        q.addBindValue(type);
        QVERIFY(q.exec());
        // The pass runs at an open and not at the insert, hence the close and open after the row
        // is in.
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(scalar(QStringLiteral("SELECT customer_type FROM customers")).toString(), expected);
        QCOMPARE(scalar(QStringLiteral("SELECT updated_at FROM customers")).toString() != QLatin1String("2000-01-01 00:00:00"),
                 touched);
    }

private:
    // Runs in the copy of this program: a home that is a plain file leaves no per-user
    // folder that can be made.
    static void checkOpenWithoutUsableFolder(const QString& homeFile)
    {
        // Set before any path is asked for, because the standard folders are worked out from the
        // environment at each call.
        qputenv("HOME", QFile::encodeName(homeFile));
        const QStringList expected{
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/database"),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Brantwell/database"),
            QCoreApplication::applicationDirPath() + QStringLiteral("/database"),
        };
        // Other variables can also decide the standard folders. These two checks stop the test if
        // the blocked home is not the one in use, before the manager could write into a real
        // folder.
        QVERIFY(expected.at(0).startsWith(homeFile));
        QVERIFY(expected.at(1).startsWith(homeFile));

        QSignalSpy spy(&dm(), &DatabaseManager::databaseError);
        QVERIFY(!dm().open());
        // The whole message is compared, so the order in which the folders are tried is fixed here
        // as well: application data, documents, then the program's own folder.
        QCOMPARE(dm().lastError(),
                 QStringLiteral("Cannot create a writable database folder.\n\nTried:\n• %1\n\n"
                                "Fix: run as a normal user, or create folder manually and grant write permission.")
                     .arg(expected.join(QStringLiteral("\n• "))));
        QCOMPARE(spy.count(), 1);
        // After the failure no path may be left over that would look like a chosen database.
        QVERIFY(dm().databasePath().isEmpty());
        QVERIFY(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }

    // Runs the current row again in a child without root's rights. There isRoot() is false, so the
    // child makes the real check and does not start another child. The caller must return straight
    // after, since a skip or failure in here leaves only this helper.
    static void runRowUnprivileged()
    {
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            QSKIP("setpriv is not available to drop privileges");
        // User, group and extra groups are all given up; a group kept from root could still open
        // files that the row means to close.
        const QStringList asNobody = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath()};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The shared temporary folder is named outright, because one set for the present user may
        // be closed to the other user.
        env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));

        QProcess probe;
        probe.setProcessEnvironment(env);
        // Listing the test functions runs none of them. It only finds out whether the program can
        // start under that user, so that an unsuitable machine leads to a skip and not to a
        // failure.
        probe.start(setpriv, asNobody + QStringList{QStringLiteral("-functions")});
        if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            QSKIP("this test program cannot run as an unprivileged user here");

        QProcess child;
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // QtTest takes a function and a data tag joined by a colon, such as
        // openFailuresAreReported:read-only file, and runs that row alone.
        const QString row = QStringLiteral("%1:%2").arg(QLatin1String(QTest::currentTestFunction()),
                                                       QLatin1String(QTest::currentDataTag()));
        child.start(setpriv, asNobody + QStringList{row});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // The result line writes the tag in another form, so only the function name before the
        // colon is looked for. A child that skipped the row would have no such line.
        QVERIFY2(output.contains(QStringLiteral("PASS   : TstDatabaseManager::%1").arg(row.section(QLatin1Char(':'), 0, 0))),
                 qPrintable(output));
    }

    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstDatabaseManager)
#include "tst_databasemanager.moc"
