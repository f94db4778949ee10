/*
 * Runs the branch migration that takes place inside DatabaseManager::open() against shop databases
 * laid with plain SQL, and checks the rows, settings, error texts and warnings it leaves. A test
 * lays a file, picks a backup provider (the real service or one that refuses), opens the manager,
 * then queries tables or compares dumps of the file taken before and after. The manager and the
 * provider are shared by the whole process, so the provider must be chosen before open(), and the
 * manager is closed before the environment is dropped. Faults are planted through raw connections
 * while the manager is closed.
 */
#include "migrationfixture.h"
#include "support/testmain.h"

#include "backup/backupmanager.h"
#include "core/testhooks.h"

#include <QDirIterator>

using namespace MigrationFixture;

namespace {

// The backup service installs its own migration hook when it starts; a reset puts it
// back after a test replaced it.
void installBackupService()
{
    // The replaced provider is emptied before the reset, and instance() comes last so that the
    // service is running even when this is its first use in the process.
    MigrationBackup::setProvider({});
    TestHooks::resetAll();
    BackupManager::instance();
}

// Returns the full paths of the packages directly in the safety backup directory, in no promised
// order. The list is empty when there are none, so a caller that loops over it must check for that
// first.
QStringList preMigrationPackages()
{
    QStringList found;
    QDirIterator it(BackupManager::instance().safetyBackupDir(), {QStringLiteral("PreMigration_*.zip")}, QDir::Files);
    while (it.hasNext())
        found << it.next();
    return found;
}

int mainBranch()
{
    return scalar(QStringLiteral("SELECT id FROM branches WHERE is_main=1")).toInt();
}

// Lays the legacy shop and opens it once with the backup refused: the core schema is
// brought up to date, the branch migration is not. The file is then what a migration
// starts from.
bool primeLegacyShop(const std::function<QStringList()>& extra = {})
{
    // A false return means the file is not in the expected starting state, so callers wrap this in
    // QVERIFY and stop there.
    if (!layLegacyShop())
        return false;
    if (extra) {
        // The block ends the raw connection's life before the manager opens the same file.
        RawDatabase raw(databaseFile());
        if (!raw.exec(extra()))
            return false;
    }
    installFailingBackup(false, QStringLiteral("refused"));
    DatabaseManager& dm = DatabaseManager::instance();
    // open() runs first; isOpen() is asked once open() has returned false, to make sure the
    // refused open left no connection behind.
    if (dm.open() || dm.isOpen())
        return false;
    // The exact text is compared so that an open failing for another reason is not taken for the
    // refusal.
    return dm.lastError() == QStringLiteral("Verified local backup is required before branch migration: refused");
}

// Works on a connection of its own that lasts for this one call, past the manager and its
// migration. The tests call it while the manager is closed, so that the next open() finds the
// change already in the file.
bool rawExec(const QStringList& statements)
{
    RawDatabase raw(databaseFile());
    return raw.exec(statements);
}

} // namespace

class TstBranchMigration : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() and cleanup() around each data row as well as each plain test, so a row
    // never sees the file of the one before.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup()
    {
        // The manager is a singleton and outlives the test; it must let go of the database before
        // the environment that holds the file is destroyed.
        DatabaseManager::instance().close();
        m_env.reset();
    }

    void legacyShopMigratesToOneMainBranch();
    void secondOpenReauditsAndChangesNothing();
    void migratedFaultsOnlyWarn();
    void refusedWithoutVerifiedBackup_data();
    void refusedWithoutVerifiedBackup();
    void failedStepLeavesFileUnchanged_data();
    void failedStepLeavesFileUnchanged();
    void versionDecidesThePath_data();
    void versionDecidesThePath();
    void selectionAfterMigration_data();
    void selectionAfterMigration();
    void staleOverrideIsClearedAtOpen();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The full successful path: a legacy file is opened once with the real backup service, then the
// main branch, the ownership of old rows, the branch stock, the settings, the backup package and
// the behaviour of new rows are checked in turn.
void TstBranchMigration::legacyShopMigratesToOneMainBranch()
{
    QVERIFY(layLegacyShop());
    // Needed before open(), because the backup is requested during the migration and the package
    // is checked further down.
    installBackupService();
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));

    QCOMPARE(setting(QStringLiteral("branch_migration_version")), QStringLiteral("3"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branches")).toInt(), 1);
    QSqlQuery q(dm.database());
    QVERIFY(q.exec(QStringLiteral("SELECT id, business_id, branch_uuid, name, code, branch_type, status, is_main, "
                                  "invoice_prefix FROM branches")));
    QVERIFY(q.next());
    const int mainId = q.value(0).toInt();
    QVERIFY(mainId >= 1);
    QCOMPARE(q.value(1).toString(), QStringLiteral("default"));
    // The identifier is not random: it can be computed again from the business id, which is why
    // the test can compare it with an expected value.
    QCOMPARE(q.value(2).toString(), expectedMainBranchUuid(QStringLiteral("default")));
    QCOMPARE(q.value(3).toString(), QStringLiteral("Main Branch"));
    QCOMPARE(q.value(4).toString(), QStringLiteral("MAIN"));
    QCOMPARE(q.value(5).toString(), QStringLiteral("HeadOffice"));
    QCOMPARE(q.value(6).toString(), QStringLiteral("Active"));
    QCOMPARE(q.value(7).toInt(), 1);
    QCOMPARE(q.value(8).toString(), QStringLiteral("MAIN"));

    // Every legacy row of a branch-owned table now belongs to the main branch.
    for (const char* table : {"sales", "stock_movements", "warehouses", "item_warehouse_stock", "stock_adjustments"}) {
        const QString t = QLatin1String(table);
        // Without this check the next one would also pass on an empty table, where no row can have
        // a wrong owner.
        QVERIFY2(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toInt() > 0, table);
        // IS NOT also counts rows whose branch_id is NULL. With <> such a row would compare as
        // NULL, drop out of the count and go unnoticed.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE branch_id IS NOT ?").arg(t), {mainId}).toInt(), 0);
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 1);

    // Main-branch stock equals the catalogue stock, item by item, and nothing else holds stock.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock")).toInt(), 3);
    // The join counts items whose main-branch quantity matches, with a NULL catalogue stock read
    // as 0. Three matches out of the three rows counted above leave no room for a stray or
    // differing row.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM items i JOIN item_branch_stock bs ON bs.item_id=i.id "
                                   "AND bs.branch_id=? WHERE bs.qty = COALESCE(i.stock,0)"),
                    {mainId})
                 .toInt(),
             3);
    // A fractional quantity shows that stock is not cut to a whole number on the way: 12.5 must
    // not become 12.
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=2")).toDouble(), 12.5);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE branch_id=? AND assigned_by='migration' "
                                   "AND sale_price IS NOT NULL"),
                    {mainId})
                 .toInt(),
             3);

    QCOMPARE(setting(QStringLiteral("current_branch_id")), QString::number(mainId));
    QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("0"));
    QCOMPARE(setting(QStringLiteral("item_branches_seeded")), QStringLiteral("1"));

    // The backup taken first is a verified package of the file as it was.
    const QStringList packages = preMigrationPackages();
    // The loop below would pass without checking anything if no package had been written.
    QVERIFY(!packages.isEmpty());
    for (const QString& package : packages)
        QVERIFY2(BackupManager::instance().verifyBackup(package), qPrintable(package));

    // New rows pick up the branch machinery: a sale without a branch gets the current
    // one, and a stock change is credited to it.
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, total, paid) VALUES ('INV-3','C1',10,10)")));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id='INV-3'")).toInt(), mainId);
    QVERIFY(exec(QStringLiteral("UPDATE items SET stock = stock + 1 WHERE id=1")));
    // 5 after adding 1 means the item held 4 at the main branch; the update touched items alone,
    // so the extra unit got into item_branch_stock through the database itself.
    QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=1 AND branch_id=?"), {mainId})
                 .toDouble(),
             5.0);
}

// Proves the migration can be repeated in two ways: first by calling its later steps directly on
// the open database, then by closing and opening the file again. Both compare complete dumps, so a
// change in a table nobody thought of shows up too.
void TstBranchMigration::secondOpenReauditsAndChangesNothing()
{
    QVERIFY(layLegacyShop());
    installBackupService();
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));

    // The later run on its own: re-audit, branch stock set-up, default triggers, adoption.
    const QString migrated = dump(dm.database());
    // These three calls run on a database that open() has already migrated, so each of them should
    // find nothing left to do.
    QVERIFY(dm.ensureBranchSupport());
    dm.ensureBranchDefaultTriggers();
    dm.adoptOrphanRowsIfSingleBranch();
    const QString rerun = dump(dm.database());
    QVERIFY2(rerun == migrated, qPrintable(dumpDifference(migrated, rerun)));
    // Closed first, so that the file dump describes what is stored once the manager has finished
    // with it.
    dm.close();
    const QString before = fileDump();
    // If both file dumps came back empty they would be equal, and the comparison at the end would
    // prove nothing.
    QVERIFY(!before.isEmpty());

    // The second open needs no backup: with the service refusing, it still opens.
    installFailingBackup(false, QStringLiteral("no backups now"));
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    dm.close();
    const QString after = fileDump();
    QVERIFY2(after == before, qPrintable(dumpDifference(before, after)));
}

void TstBranchMigration::migratedFaultsOnlyWarn()
{
    QVERIFY(layLegacyShop());
    installBackupService();
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    // A second live branch stops the adoption; a warehouse and an adjustment without an
    // owner would stop a first migration, but a migrated file only warns.
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code) "
                                "VALUES ('default','u-2','Two','TWO')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('WH2','Back room',0)")));
    // The id is read back because the expected warning names the warehouse by id, not by its code.
    const int warehouse = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='WH2'")).toInt();
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, branch_id) "
                                "VALUES ('D-SA-0002','2024-02-01','Damage',0)")));
    dm.close();

    // Qt Test fails a test when an announced message never arrives, so these two calls do more
    // than silence output: they require both audits to run and to warn with exactly this text.
    // They must stand before the open() that triggers them.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("auditWarehouseOwnership: Warehouse migration "
                                                                 "stopped: warehouse %1 has missing, inactive, or "
                                                                 "invalid branch ownership.")
                                                      .arg(warehouse)));
    QTest::ignoreMessage(QtWarningMsg, "auditStockAdjustmentOwnership: Stock adjustment migration stopped: adjustment "
                                       "D-SA-0002 has missing, inactive, or invalid branch ownership. No branch was "
                                       "guessed.");
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    // The ownerless warehouse still has 0: the audit reported it but assigned no branch.
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=?"), {warehouse}).toInt(), 0);
}

// Two ways for a backup to fall short: no package at all, or a package that was written but did
// not pass verification. The migration must refuse both, and pass the reason on.
void TstBranchMigration::refusedWithoutVerifiedBackup_data()
{
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no package") << false << "Cannot initialize backup directories";
    QTest::newRow("package not verified") << true << "Backup verification failed: checksum mismatch";
}

void TstBranchMigration::refusedWithoutVerifiedBackup()
{
    QFETCH(bool, written);
    QFETCH(QString, reason);
    QVERIFY(layLegacyShop());
    installFailingBackup(written, reason);
    DatabaseManager& dm = DatabaseManager::instance();
    const QString expected = QStringLiteral("Verified local backup is required before branch migration: ") + reason;

    // One announcement covers one message, which is why it is repeated before the second open()
    // below.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("ensureBranchSupport failed: ") + expected));
    QVERIFY(!dm.open());
    QCOMPARE(dm.lastError(), expected);
    QVERIFY(!dm.isOpen());
    // The starting point is taken after the first refusal, not before it, because that open has
    // already brought the core schema up to date. From here on, a refused open must add nothing.
    const QString first = fileDump();
    QVERIFY(!first.contains(QStringLiteral("table|branches|")));
    QVERIFY(!first.contains(QStringLiteral("branch_migration_version")));

    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("ensureBranchSupport failed: ") + expected));
    QVERIFY(!dm.open());
    QCOMPARE(dm.lastError(), expected);
    const QString second = fileDump();
    QVERIFY2(second == first, qPrintable(dumpDifference(first, second)));
}

// Each row plants SQL that makes one particular step of the migration fail, together with the
// exact error expected. Since the message names the step, a row also shows that the steps before
// it got through with that fault in place.
void TstBranchMigration::failedStepLeavesFileUnchanged_data()
{
    QTest::addColumn<QStringList>("injection");
    QTest::addColumn<QString>("message");

    // The SQLite driver of Qt adds its own text after the database's. An error found while a
    // statement is prepared, such as a missing column, ends with the first one; an error raised
    // while it runs, such as RAISE(ABORT) in a trigger, ends with the second.
    const QString unable = QStringLiteral(" Unable to execute statement");
    const QString fetch = QStringLiteral(" Unable to fetch row");
    // The planted table already has the right name but no code column, so the failure comes when
    // the index on that column is made.
    QTest::newRow("branch tables")
        << QStringList{"CREATE TABLE branches (id INTEGER PRIMARY KEY, business_id TEXT, name TEXT)"}
        << QStringLiteral("Cannot index branch tables: no such column: code") + unable;
    QTest::newRow("main branch")
        << QStringList{branchesTableSql(), "CREATE TRIGGER no_branches BEFORE INSERT ON branches BEGIN "
                                           "SELECT RAISE(ABORT,'branch inserts are blocked'); END"}
        << QStringLiteral("Failed to create Main Branch: branch inserts are blocked") + fetch;
    // Tables and indexes share one set of names in SQLite, so a table called idx_sales_branch
    // blocks the index of that name.
    QTest::newRow("branch columns") << QStringList{"CREATE TABLE idx_sales_branch (x)"}
                                    << QStringLiteral("Could not index sales.branch_id: there is already a table "
                                                      "named idx_sales_branch")
                                           + unable;
    QTest::newRow("legacy adoption")
        << QStringList{"CREATE TRIGGER wh_locked BEFORE UPDATE ON warehouses BEGIN "
                       "SELECT RAISE(ABORT,'warehouses are locked'); END"}
        << QStringLiteral("Could not assign legacy warehouses to the Main Branch: warehouses are locked") + fetch;
    // With two branches there is no single owner to adopt the legacy rows, so warehouse 1 stays
    // without one and the audit stops the run.
    QTest::newRow("warehouse audit")
        << QStringList{branchesTableSql(),
                       "INSERT INTO branches (business_id, branch_uuid, name, code) VALUES "
                       "('default','u-1','North','N'), ('default','u-2','South','S')"}
        << QStringLiteral("Warehouse migration stopped: warehouse 1 has missing, inactive, or invalid branch "
                          "ownership.");
    // The same two branches, but the warehouses are removed so that the run gets past the
    // warehouse audit and reaches the adjustments.
    QTest::newRow("adjustment audit")
        << QStringList{branchesTableSql(),
                       "INSERT INTO branches (business_id, branch_uuid, name, code) VALUES "
                       "('default','u-1','North','N'), ('default','u-2','South','S')",
                       "DELETE FROM item_warehouse_stock", "DELETE FROM warehouses"}
        << QStringLiteral("Stock adjustment migration stopped: adjustment D-SA-0001 has missing, inactive, or "
                          "invalid branch ownership. No branch was guessed.");
    QTest::newRow("backfill") << QStringList{"CREATE TRIGGER sales_locked BEFORE UPDATE ON sales BEGIN "
                                             "SELECT RAISE(ABORT,'sales are locked'); END"}
                              << QStringLiteral("Backfill failed for sales: sales are locked") + fetch;
    QTest::newRow("branch stock") << QStringList{"CREATE TABLE item_branch_stock (id INTEGER PRIMARY KEY, item_id INTEGER)"}
                                  << QStringLiteral("Could not create branch stock indexes: no such column: branch_id")
                                         + unable;
    // The WHEN clause limits the block to a single key. Other settings can still be written, so
    // the run fails at the step that saves this key and not at an earlier one.
    auto settingBlocked = [](const char* key) {
        return QStringList{QStringLiteral("CREATE TRIGGER setting_locked BEFORE INSERT ON settings WHEN NEW.key='%1' "
                                          "BEGIN SELECT RAISE(ABORT,'setting is locked'); END")
                               .arg(QLatin1String(key))};
    };
    QTest::newRow("version") << settingBlocked("branch_migration_version")
                             << QStringLiteral("Could not save branch migration version: setting is locked") + fetch;
    QTest::newRow("current branch") << settingBlocked("current_branch_id")
                                    << QStringLiteral("Could not set Main Branch as current: setting is locked") + fetch;
    QTest::newRow("write guard") << settingBlocked("all_branches_mode")
                                 << QStringLiteral("Could not initialize All Branches write guard: setting is locked")
                                        + fetch;
    // A deferred reference broken inside the migration only fails at commit.
    QTest::newRow("commit") << QStringList{"CREATE TABLE probe_parent (id INTEGER PRIMARY KEY)",
                                           "CREATE TABLE probe_child (id INTEGER PRIMARY KEY, parent_id INTEGER "
                                           "REFERENCES probe_parent(id) DEFERRABLE INITIALLY DEFERRED)",
                                           "CREATE TRIGGER probe_orphan AFTER INSERT ON settings WHEN "
                                           "NEW.key='all_branches_mode' BEGIN INSERT INTO probe_child(parent_id) "
                                           "VALUES (42); END"}
                            << QStringLiteral("Could not commit branch migration: FOREIGN KEY constraint failed "
                                              "Unable to commit transaction");
}

void TstBranchMigration::failedStepLeavesFileUnchanged()
{
    QFETCH(QStringList, injection);
    QFETCH(QString, message);
    // Priming comes first because any open also updates the core schema; without it the dumps
    // would differ for reasons unrelated to the failed step.
    QVERIFY(primeLegacyShop());
    QVERIFY(rawExec(injection));
    // Taken after the injection, so the planted tables and triggers are part of the state that
    // must come back.
    const QString before = fileDump();

    // Replaces the refusing provider left by primeLegacyShop(); otherwise the open would stop at
    // the backup and never reach the planted fault.
    installBackupService();
    DatabaseManager& dm = DatabaseManager::instance();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("ensureBranchSupport failed: ") + message));
    QVERIFY(!dm.open());
    QCOMPARE(dm.lastError(), message);
    QVERIFY(!dm.isOpen());
    const QString after = fileDump();
    QVERIFY2(after == before, qPrintable(dumpDifference(before, after)));
    // The backup was taken before anything changed, and stays.
    QCOMPARE(preMigrationPackages().size(), 1);
}

// The migration counts as done when the stored version is a number of at least 3. A lower number,
// an empty text, a word or a missing row all lead to a first run.
void TstBranchMigration::versionDecidesThePath_data()
{
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<bool>("firstRun");
    QTest::newRow("3") << QVariant(QStringLiteral("3")) << false;
    QTest::newRow("later version") << QVariant(QStringLiteral("7")) << false;
    QTest::newRow("2") << QVariant(QStringLiteral("2")) << true;
    QTest::newRow("empty") << QVariant(QStringLiteral("")) << true;
    QTest::newRow("not a number") << QVariant(QStringLiteral("three")) << true;
    // An invalid QVariant stands for a missing row, which a QString could not tell apart from an
    // empty value.
    QTest::newRow("no row") << QVariant() << true;
}

void TstBranchMigration::versionDecidesThePath()
{
    QFETCH(QVariant, version);
    QFETCH(bool, firstRun);
    // No legacy shop is laid here: the first open creates and migrates a new file, and the test
    // then changes just the stored version.
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY2(dm.open(), qPrintable(dm.lastError())); // migrated with the test backup
    if (version.isValid())
        setSetting(QStringLiteral("branch_migration_version"), version.toString());
    else
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='branch_migration_version'")));
    dm.close();

    // Only a first run asks for a backup.
    installFailingBackup(false, QStringLiteral("asked"));
    if (firstRun)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ensureBranchSupport failed: ")));
    // The refusing backup shows which path was taken. Version 2 asks for a backup and fails to
    // open; version 7 does not ask and opens.
    QCOMPARE(dm.open(), !firstRun);
    if (firstRun)
        QCOMPARE(dm.lastError(), QStringLiteral("Verified local backup is required before branch migration: asked"));
}

// The texts are keywords that the test turns into SQL. In the first three rows branch 2 is the
// stored choice and differs in its state alone.
void TstBranchMigration::selectionAfterMigration_data()
{
    QTest::addColumn<QString>("previous");
    QTest::addColumn<bool>("kept");
    QTest::newRow("valid branch") << "valid" << true;
    QTest::newRow("inactive branch") << "inactive" << false;
    QTest::newRow("deleted branch") << "deleted" << false;
    QTest::newRow("unknown id") << "unknown" << false;
    QTest::newRow("none") << "none" << false;
}

void TstBranchMigration::selectionAfterMigration()
{
    QFETCH(QString, previous);
    QFETCH(bool, kept);
    QVERIFY(layLegacyShop());
    // Two branches before the first migration: the ownership of warehouses and
    // adjustments cannot be guessed, so this shop has none.
    QStringList setup{
        "DELETE FROM item_warehouse_stock", "DELETE FROM warehouses", "DELETE FROM stock_adjustments",
        branchesTableSql(),
        "INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) VALUES "
        "('default','u-1','Head','HEAD','Active',1), ('default','u-2','North','N','Active',0)",
        "INSERT INTO settings VALUES ('all_branches_mode','1')"};
    // Branch 2 is spoiled in one way at a time, by status or by deletion mark, so each condition
    // is shown to reject the choice by itself.
    if (previous == QLatin1String("inactive"))
        setup << "UPDATE branches SET status='Inactive' WHERE id=2";
    if (previous == QLatin1String("deleted"))
        setup << "UPDATE branches SET deleted_at='2024-01-01 00:00:00' WHERE id=2";
    // Unknown stores 99, an id no branch has; none stores no row at all; the remaining cases store
    // 2.
    if (previous == QLatin1String("unknown"))
        setup << "INSERT INTO settings VALUES ('current_branch_id','99')";
    else if (previous != QLatin1String("none"))
        setup << "INSERT INTO settings VALUES ('current_branch_id','2')";
    // The rows have to be in the file before the first open, so that the migration meets them as
    // an existing setup.
    QVERIFY(rawExec(setup));

    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    // The shop already has a main branch, and the migration must keep it instead of making
    // another.
    QCOMPARE(mainBranch(), 1);
    // A choice that cannot be kept falls back to the main branch, id 1.
    QCOMPARE(setting(QStringLiteral("current_branch_id")), kept ? QStringLiteral("2") : QStringLiteral("1"));
    // An existing All Branches choice is kept as it was.
    QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("1"));
    // No adoption with two live branches: the back-fill gives the documents to the main branch.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sales WHERE branch_id=1")).toInt(), 2);
}

void TstBranchMigration::staleOverrideIsClearedAtOpen()
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    // As a crash between setting and clearing would leave it.
    setSetting(QStringLiteral("stock_branch_override"), QStringLiteral("5"));
    dm.close();
    QVERIFY2(dm.open(), qPrintable(dm.lastError()));
    // Counts rows instead of reading the value, since a row left behind with an empty value would
    // otherwise look cleared.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")).toInt(), 0);
}

// The class is declared in a source file, so its generated moc code has to be included after it,
// as the next line does.
ORVANE_TEST_GUILESS_MAIN(TstBranchMigration)
#include "tst_branchmigration.moc"
