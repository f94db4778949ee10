// The passes that put whole local data sets into the outbox (catalogue, account ledger,
// order lines, HR and installment tables) and the cloud repair built on them.

#include "auth/authmanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/hrtombstones.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncseeding.h"
#include "syncfixture.h"

#include <memory>

using namespace SyncFixture;

namespace {

// Picks the newest outbox row of this record by its highest id and returns that row's decoded
// payload. A record queued more than once is therefore judged by what was queued last, not by its
// first version.
QVariantMap queuedPayload(const QString& type, const QString& id)
{
    return payloadOf(outboxRow(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type=? AND record_id=? "
                                                     "ORDER BY id DESC LIMIT 1"),
                                      {type, id})
                                   .toString()));
}

// Counts outbox rows whatever their status or business. An empty id drops the record filter and
// counts the whole type, so an id that was read from the database and came back empty widens the
// count instead of giving 0.
int rowsOf(const QString& type, const QString& id = QString())
{
    if (id.isEmpty())
        return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type=?"), {type});
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type=? AND record_id=?"), {type, id});
}

} // namespace

// Qt Test runs each private slot as a test, with init() before it and cleanup() after it, so tests
// share no rows. They do share the process-wide singletons (session, sync manager, HR tombstone
// set), and a test that changes one of those must put it back or rely on init() to set it again.
class TestSyncSeeding : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void catalogueSendsLiveCustomersWithTheirPhotos();
    void devicesGoWithoutTheirUnlockCode();
    void ledgerGivesIdentitiesOnceAndKeepsThem();
    void transactionOfAGoneAccountCarriesNoAccount();
    void orderLineRepairSendsOnlyOrdersWithLines();
    void hrRowsSkipTombstonesAndKnowTheirPayroll();
    void installmentRepairTakesLiveRowsOnly();

    // Qt Test pairs this slot with the test of the same name by its _data suffix; renaming one
    // without the other leaves the test without its rows.
    void repairArgumentsAreChecked_data();
    void repairArgumentsAreChecked();
    void fullCatalogRunsTheFourCataloguePassesOnly();
    void reopeningDeletesOnlyFinishedRowsOfThisBusiness();
    void everythingWithOtherKeysIsEverything();
    void moduleListCountsLocalRows();

private:
    // Owned for one test at a time: made in init() and released in cleanup(), which Qt Test calls
    // even when a check has failed.
    std::unique_ptr<TestEnvironment> m_env;
};

// Runs before each test, and before each data row of a data-driven one. The order matters: the
// environment comes first, then the database, then the sync manager that works on it, and the
// session last.
void TestSyncSeeding::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // The session service publishes its own empty session when first used. Touching it here keeps
    // that from overwriting the provider and business set below.
    AuthManager::instance();
    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo::current().provider = QStringLiteral("php_api");
    // The same business that the tests pass to SyncSeeder and look up in the markers;
    // queueCloudRepair() is given no business and depends on this one.
    SessionInfo::current().businessId = QStringLiteral("77");
}

void TestSyncSeeding::cleanup()
{
    m_env.reset();
}

// Three customers cover the cases: one without a photo, one with a photo and one marked as
// deleted. The deleted one must leave no outbox row at all.
void TestSyncSeeding::catalogueSendsLiveCustomersWithTheirPhotos()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-PLAIN', 'Rahim', '1')")));
    // The length 4 is given explicitly, so the blob is exactly the bytes 89 50 4E 47. Base64 turns
    // the first three into "iVBO" and the last one into "Rw==", which is the text expected below.
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, photo) VALUES ('C-PHOTO', 'Nila', '2', ?)"),
                 {QByteArray("\x89PNG", 4)}));
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, deleted_at) "
                                "VALUES ('C-GONE', 'Old', '3', '2026-01-01')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES ('Piece', 'pc')")));

    SyncSeeder seeder(QStringLiteral("77"));
    seeder.queueCatalog();
    QCOMPARE(queuedPayload(QStringLiteral("customer"), QStringLiteral("C-PLAIN")).value(QStringLiteral("photo_b64")).toString(),
             QString());
    // Needed beside the comparison above: value() on a missing key also reads as an empty string,
    // so only contains() shows that a customer without a photo still sends the field, empty.
    QVERIFY(queuedPayload(QStringLiteral("customer"), QStringLiteral("C-PLAIN")).contains(QStringLiteral("photo_b64")));
    QCOMPARE(queuedPayload(QStringLiteral("customer"), QStringLiteral("C-PHOTO")).value(QStringLiteral("photo_b64")).toString(),
             QStringLiteral("iVBORw=="));
    QCOMPARE(rowsOf(QStringLiteral("customer"), QStringLiteral("C-GONE")), 0);
    // Compared with the table itself rather than with 1, so units that a new database may already
    // hold do not upset the check.
    QCOMPARE(rowsOf(QStringLiteral("unit")), count(QStringLiteral("SELECT COUNT(*) FROM units")));
}

// The unlock code must be absent from the payload, not merely empty. The brand is checked first to
// show that a real payload was found; a missing key in an empty map would prove nothing.
void TestSyncSeeding::devicesGoWithoutTheirUnlockCode()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '1')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, customer_id, brand, password_pattern) "
                                "VALUES ('DEV-1', 'C-1', 'Nokia', 'dpapi:sealed')")));
    SyncSeeder seeder(QStringLiteral("77"));
    QCOMPARE(seeder.queueDevices(), 1);
    const QVariantMap payload = queuedPayload(QStringLiteral("device"), QStringLiteral("DEV-1"));
    QCOMPARE(payload.value(QStringLiteral("brand")).toString(), QStringLiteral("Nokia"));
    QVERIFY(!payload.contains(QStringLiteral("password_pattern")));
}

// Covers both states of a stored identity: one of spaces only counts as missing and is replaced,
// while a padded one is kept. The second run then shows that the pass can be repeated without
// giving new identities or adding a row for the transaction.
void TestSyncSeeding::ledgerGivesIdentitiesOnceAndKeepsThem()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id) VALUES ('Blank', 'Cash', '   ')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id) VALUES ('Padded', 'Bank', ' acc_kept ')")));
    const int blank = scalar(QStringLiteral("SELECT id FROM accounts WHERE name='Blank'")).toInt();
    // Stored without an identity, so the pass has to give one to the transaction as well as to its
    // account.
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, credit) VALUES (?, 10)"), {blank}));

    QVERIFY(SyncSeeder(QStringLiteral("77")).queueAccountLedger());
    const QString blankId = scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Blank'")).toString();
    const QString txId = scalar(QStringLiteral("SELECT firestore_id FROM account_transactions")).toString();
    // The prefix takes 4 characters, so a size above 30 asks for at least 27 more after it; a
    // short counter such as "acc_1" would fail.
    QVERIFY(blankId.startsWith(QLatin1String("acc_")) && blankId.size() > 30);
    QVERIFY(txId.startsWith(QLatin1String("atx_")));
    QCOMPARE(rowsOf(QStringLiteral("accounts"), blankId), 1);
    QCOMPARE(rowsOf(QStringLiteral("accounts"), QStringLiteral("acc_kept")), 1);
    // Only the queued record id is trimmed: " acc_kept " goes out as "acc_kept", while the local
    // column keeps its spaces.
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Padded'")).toString(),
             QStringLiteral(" acc_kept "));
    const QVariantMap tx = queuedPayload(QStringLiteral("account_transactions"), txId);
    // The transaction must carry the identity its account was given in this same run. Accounts
    // therefore need their identities before the transaction payloads are built.
    QCOMPARE(tx.value(QStringLiteral("account_firestore_id")).toString(), blankId);
    QCOMPARE(tx.value(QStringLiteral("business_id")).toString(), QStringLiteral("77"));

    // A second run reuses every identity.
    QVERIFY(SyncSeeder(QStringLiteral("77")).queueAccountLedger());
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Blank'")).toString(), blankId);
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM account_transactions")).toString(), txId);
    QCOMPARE(rowsOf(QStringLiteral("account_transactions")), 1);
}

// Account 9999 does not exist, so the lookup behind the payload finds nothing. The transaction is
// still queued, with its account fields null, rather than being dropped.
void TestSyncSeeding::transactionOfAGoneAccountCarriesNoAccount()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, credit, firestore_id) VALUES (9999, 5, 'atx_x')")));
    QVERIFY(SyncSeeder(QStringLiteral("77")).queueAccountLedger());
    const QVariantMap tx = queuedPayload(QStringLiteral("account_transactions"), QStringLiteral("atx_x"));
    // A missing key also reads as null, so this check is what tells a field sent as null from one
    // left out.
    QVERIFY(tx.contains(QStringLiteral("account_number")));
    QVERIFY(tx.value(QStringLiteral("account_number")).isNull());
    QVERIFY(tx.value(QStringLiteral("account_name")).isNull());
    QVERIFY(tx.value(QStringLiteral("account_firestore_id")).isNull());
}

// An order travels as one row with its lines inside. The sale order has no lines and must not be
// queued; the purchase order has two and gives a single row.
void TestSyncSeeding::orderLineRepairSendsOnlyOrdersWithLines()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-1', 'Phone', 'SKU-1')")));
    const int item = scalar(QStringLiteral("SELECT id FROM items")).toInt();
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id) VALUES ('SO-EMPTY')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO purchase_orders (order_id) VALUES ('PO-1')")));
    // Quantities 1 and 2 make the lines distinguishable, so reading 2 from the second one below
    // also checks that the lines keep the order they were inserted in.
    for (int i = 0; i < 2; ++i)
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_order_lines (order_id, item_id, qty) VALUES ('PO-1', ?, ?)"),
                     {item, i + 1}));

    SyncSeeder(QStringLiteral("77")).queueOrderLines();
    QCOMPARE(rowsOf(QStringLiteral("sale_order")), 0);
    QCOMPARE(rowsOf(QStringLiteral("purchase_order"), QStringLiteral("PO-1")), 1);
    const QVariantList lines = queuedPayload(QStringLiteral("purchase_order"), QStringLiteral("PO-1")).value(QStringLiteral("lines")).toList();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1).toMap().value(QStringLiteral("qty")).toInt(), 2);
}

// Runs the pass over every table that hrTables() names, with two attendance rows, one of them
// tombstoned, and a payroll item whose payroll row is missing.
void TestSyncSeeding::hrRowsSkipTombstonesAndKnowTheirPayroll()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES ('E-1', 'Karim')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance (employee_id, firestore_id) VALUES ('E-1', 'att-dead')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance (employee_id) VALUES ('E-1')")));
    // An item whose payroll is gone (as an older file may hold).
    QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=OFF")));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll_items (payroll_id, component_name, component_type) "
                                "VALUES (4242, 'Bonus', 'Earning')")));
    // Enforcement was switched off only to let the orphan item in. SQLite keeps this setting per
    // connection, so it is turned on again before the seeding runs.
    QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=ON")));
    // Marks the record in the in-memory set, which the seeding consults; the attendance row itself
    // stays in its table.
    HrTombstones::set().insert(HrTombstones::key(QStringLiteral("hr_attendance"), QStringLiteral("att-dead")));

    SyncSeeder seeder(QStringLiteral("77"));
    for (const QString& t : SyncSeeder::hrTables())
        seeder.queueHrTable(t);
    // The set outlives the test's database. It is cleared before the first check because a failing
    // QCOMPARE returns at once and would otherwise leave the mark for later tests.
    HrTombstones::set().clear();
    QCOMPARE(rowsOf(QStringLiteral("hr_attendance"), QStringLiteral("att-dead")), 0);
    QCOMPARE(rowsOf(QStringLiteral("hr_attendance")), 1);
    // In SQL a NULL identity does not satisfy <> either, so if the pass had given none, this would
    // read as empty and the prefix check would fail.
    const QString fresh = scalar(QStringLiteral("SELECT firestore_id FROM hr_attendance WHERE firestore_id<>'att-dead'")).toString();
    QVERIFY(fresh.startsWith(QLatin1String("hr_")));
    QCOMPARE(queuedPayload(QStringLiteral("hr_attendance"), fresh).value(QStringLiteral("firestore_id")).toString(), fresh);
    // Employees are queued under their employee_id, unlike attendance rows, which go under their
    // firestore_id.
    QCOMPARE(rowsOf(QStringLiteral("hr_employees"), QStringLiteral("E-1")), 1);
    const QString itemId = scalar(QStringLiteral("SELECT firestore_id FROM hr_payroll_items")).toString();
    const QVariantMap item = queuedPayload(QStringLiteral("hr_payroll_items"), itemId);
    // Must come before the next check: an item that was never queued gives an empty map, which
    // also lacks the key. The orphan is sent, just without the employee it cannot find.
    QVERIFY(!item.isEmpty());
    QVERIFY(!item.contains(QStringLiteral("payroll_employee_id")));
}

// The same deleted contract is left out by the repair and taken by the full upload. The repair has
// to run first, since the full upload would already have queued it.
void TestSyncSeeding::installmentRepairTakesLiveRowsOnly()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no) VALUES ('K-LIVE', 'N1')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, deleted_at) "
                                "VALUES ('K-DEL', 'N2', '2026-01-01')")));
    SyncSeeder(QStringLiteral("77")).queueInstallmentRepair();
    QCOMPARE(rowsOf(QStringLiteral("installment_contracts"), QStringLiteral("K-LIVE")), 1);
    QCOMPARE(rowsOf(QStringLiteral("installment_contracts"), QStringLiteral("K-DEL")), 0);
    // The whole upload takes the deleted one too, so other devices learn of the deletion.
    QVERIFY(SyncSeeder(QStringLiteral("77")).queueFullUpload());
    QCOMPARE(rowsOf(QStringLiteral("installment_contracts"), QStringLiteral("K-DEL")), 1);
}

// Two kinds of outcome: -1 with a message when the request is refused, and 0 when the keys name no
// known module. In the last row "untouched" is the text the test puts in beforehand, so it shows
// that no message was written.
void TestSyncSeeding::repairArgumentsAreChecked_data()
{
    QTest::addColumn<QString>("business");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("error");
    QTest::newRow("no keys") << "77" << QStringList() << -1 << "Select at least one module.";
    // The business id "default" counts as having no business, even though the key itself is one a
    // repair might accept.
    QTest::newRow("no business") << "default" << QStringList({QStringLiteral("masters")}) << -1
                                 << "No active business. Sign in to the cloud first.";
    QTest::newRow("unknown keys only") << "77" << QStringList({QStringLiteral("nonsense")}) << 0 << "untouched";
}

void TestSyncSeeding::repairArgumentsAreChecked()
{
    QFETCH(QString, business);
    QFETCH(QStringList, keys);
    QFETCH(int, result);
    QFETCH(QString, error);
    SessionInfo::current().businessId = business;
    // A finished row of business 77, the kind a repair deletes when it covers the type. Its
    // survival shows that the arguments are checked before the outbox is changed.
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, status) "
                                "VALUES ('f0000000000000000000000000000001', 'category', '1', 'upsert', '77', 'synced')")));
    QString message = QStringLiteral("untouched");
    QCOMPARE(SyncManager::instance().queueCloudRepair(keys, &message), result);
    QCOMPARE(message, error);
    // Still exactly the row inserted above: nothing deleted and nothing added.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 1);
    QVERIFY(!SyncMarkers::isSet(SyncMarkers::kCatalogRepair, business));
}

// The expense and the account are there so that their absence from the outbox means something;
// with empty tables those checks would pass by themselves.
void TestSyncSeeding::fullCatalogRunsTheFourCataloguePassesOnly()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '1')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('S-1', 'Acme')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount) VALUES ('Rent', 100)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type) VALUES ('Cash', 'Cash')")));

    QString error;
    const int queued = SyncManager::instance().queueCloudRepair({QStringLiteral("full_catalog")}, &error);
    // A lower bound, because the customer and the supplier are certain while the other catalogue
    // passes may find rows a new database already has.
    QVERIFY2(queued >= 2, qPrintable(error));
    QCOMPARE(rowsOf(QStringLiteral("customer"), QStringLiteral("C-1")), 1);
    QCOMPARE(rowsOf(QStringLiteral("supplier"), QStringLiteral("S-1")), 1);
    QCOMPARE(rowsOf(QStringLiteral("expenses")), 0);
    QCOMPARE(rowsOf(QStringLiteral("accounts")), 0);
    // Markers are kept per business and per repair, so a catalogue repair must set its own and
    // leave the account and order line ones alone.
    QVERIFY(SyncMarkers::isSet(SyncMarkers::kCatalogRepair, QStringLiteral("77")));
    QVERIFY(!SyncMarkers::isSet(SyncMarkers::kAccountRepair, QStringLiteral("77")));
    QVERIFY(!SyncMarkers::isSet(SyncMarkers::kOrderLinesRepair, QStringLiteral("77")));

    // An expense repaired twice keeps the identity it got the first time.
    QVERIFY(SyncManager::instance().queueCloudRepair({QStringLiteral("expenses")}, &error) == 1);
    const QString expenseId = scalar(QStringLiteral("SELECT firestore_id FROM expenses")).toString();
    QVERIFY(expenseId.startsWith(QLatin1String("exp_")));
    QVERIFY(SyncManager::instance().queueCloudRepair({QStringLiteral("expenses")}, &error) == 1);
    QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM expenses")).toString(), expenseId);
    // Both repairs report 1, yet the outbox holds one row for the expense: the second run does not
    // pile up a copy.
    QCOMPARE(rowsOf(QStringLiteral("expenses"), expenseId), 1);
}

// One row for each case that decides whether a repair may remove it. Rows 1 to 3 go (synced, dead
// and conflict, under either spelling of the type); 4 and 5 are still waiting to be sent, 6
// belongs to another business and 7 to another type.
void TestSyncSeeding::reopeningDeletesOnlyFinishedRowsOfThisBusiness()
{
    const struct
    {
        // The ids differ only in their last digit, which is what the check at the end compares.
        // The same text serves as record id, so no two rows describe the same record.
        const char* id;
        const char* type;
        const char* business;
        const char* status;
    } rows[] = {
        {"a0000000000000000000000000000001", "customer", "77", "synced"},
        {"a0000000000000000000000000000002", "customers", "77", "dead"},
        {"a0000000000000000000000000000003", "customer", "77", "conflict"},
        {"a0000000000000000000000000000004", "customer", "77", "pending"},
        {"a0000000000000000000000000000005", "customer", "77", "failed"},
        {"a0000000000000000000000000000006", "customer", "88", "synced"},
        {"a0000000000000000000000000000007", "supplier", "77", "synced"},
    };
    for (const auto& r : rows)
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "status, payload) VALUES (?, ?, ?, 'upsert', ?, ?, '{}')"),
                     {QLatin1String(r.id), QLatin1String(r.type), QLatin1String(r.id), QLatin1String(r.business),
                      QLatin1String(r.status)}));
    QString error;
    // The customers table is empty, so nothing is queued in place of the removed rows and the
    // result is 0. That is success, not the -1 of a refused request.
    QCOMPARE(SyncManager::instance().queueCloudRepair({QStringLiteral("customers")}, &error), 0);
    QStringList left;
    QSqlQuery q(DatabaseManager::instance().database());
    QVERIFY(q.exec(QStringLiteral("SELECT outbox_id FROM sync_outbox ORDER BY outbox_id")));
    while (q.next())
        left << q.value(0).toString().right(1);
    QCOMPARE(left, QStringList({QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7")}));
    // Rows 4 and 5: a failed upload still counts as pending, while the two synced rows that are
    // left do not.
    QCOMPARE(SyncManager::instance().pendingUploadCount(), 2);
}

// Repeats the repair with "everything" surrounded by a narrower key given twice. The same result
// and the same number of outbox rows show that the other keys add nothing and that no record is
// queued twice.
void TestSyncSeeding::everythingWithOtherKeysIsEverything()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '1')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO expenses (title, amount) VALUES ('Rent', 100)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no) VALUES ('K-1', 'N1')")));
    QString error;
    const int all = SyncManager::instance().queueCloudRepair({QStringLiteral("everything")}, &error);
    QVERIFY2(all > 0, qPrintable(error));
    const int rows = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
    QCOMPARE(SyncManager::instance().queueCloudRepair(
                 {QStringLiteral("customers"), QStringLiteral("everything"), QStringLiteral("customers")}, &error),
             all);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), rows);
    // One full repair sets these four markers together, where full_catalog leaves at least the
    // account and order line ones unset.
    for (const char* marker : {SyncMarkers::kCatalogRepair, SyncMarkers::kAccountRepair, SyncMarkers::kInstallmentRepair,
                               SyncMarkers::kOrderLinesRepair})
        QVERIFY(SyncMarkers::isSet(marker, QStringLiteral("77")));
    // The missing-modules marker belongs to another step and must not be set by a repair, however
    // wide.
    QVERIFY(!SyncMarkers::isSet(SyncMarkers::kMissingModules, QStringLiteral("77")));
}

// Pins the list by position as well as by size, so adding or moving a module means updating the
// indexes here: customers at 3, and the two combined entries last, at 21 and 22.
void TestSyncSeeding::moduleListCountsLocalRows()
{
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '1')")));
    const QList<SyncManager::CloudRepairModule> modules = SyncManager::instance().cloudRepairModules();
    QCOMPARE(modules.size(), 23);
    QCOMPARE(modules.at(3).key, QStringLiteral("customers"));
    QCOMPARE(modules.at(3).localCount, 1);
    // The catalogue entry must equal the sum of the first four modules. The sum is taken from the
    // list itself, so rows a new database already holds count on both sides.
    int catalog = 0;
    for (int i = 0; i < 4; ++i)
        catalog += modules.at(i).localCount;
    QCOMPARE(modules.at(21).key, QStringLiteral("full_catalog"));
    QCOMPARE(modules.at(21).localCount, catalog);
    QCOMPARE(modules.at(22).key, QStringLiteral("everything"));
    // Only a lower bound, since "everything" also counts tables outside the catalogue.
    QVERIFY(modules.at(22).localCount >= catalog);
}

ORVANE_TEST_GUILESS_MAIN(TestSyncSeeding)
#include "tst_syncseeding.moc"
