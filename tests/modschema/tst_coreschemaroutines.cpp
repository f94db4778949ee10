#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include "modschema/schemafixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QtTest>

#include <memory>

using namespace SchemaFixture;

namespace {

const QStringList kTenantTables = {
    "customers", "devices",        "jobsheets",    "technicians",       "items",        "item_serials",
    "stock_movements", "sales",    "sale_lines",   "suppliers",         "purchases",    "purchase_lines",
    "accounts",  "account_transactions", "sale_returns", "purchase_returns", "stock_adjustments",
    "categories", "brands",        "units",        "warranties",
};

// The tenant tables that the shared stand-ins do not cover.
QStringList remainingTenantTables()
{
    // An id and a name are enough here: the tests that use these tables look at the columns and
    // indexes added to them, not at their own data. IF NOT EXISTS leaves a table created by the
    // open step in its fuller shape.
    QStringList sql;
    for (const char* t : {"devices", "jobsheets", "technicians", "suppliers", "accounts", "account_transactions",
                          "sale_returns", "purchase_returns", "stock_adjustments", "brands", "units", "warranties"})
        sql << QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT)")
                   .arg(QLatin1String(t));
    return sql;
}

// Accepts the prefix followed by a lower-case, hyphenated version 4 UUID: the third group must
// start with 4 and the fourth with 8, 9, a or b. The anchors reject extra text on either side, and
// an id of 32 digits without hyphens does not match.
const QRegularExpression kMovementId(
    QStringLiteral("^movement_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

// The installment tables, children first, so that they can be dropped with foreign keys on.
const QStringList kInstallmentTablesChildFirst = {
    "installment_agreement_guarantors", "installment_agreements", "installment_payment_allocations",
    "installment_payments", "installment_schedule", "installment_audit_log", "installment_contracts",
};

// Keeps the order of the given list, so the caller must name child tables before their parents.
// With foreign keys on, SQLite deletes a table's rows implicitly before dropping it, and rows
// still referenced from elsewhere can make the drop fail.
QStringList dropAll(const QStringList& tables)
{
    QStringList sql;
    for (const QString& t : tables)
        sql << QStringLiteral("DROP TABLE IF EXISTS %1").arg(t);
    return sql;
}

} // namespace

// Qt Test calls init() and cleanup() around every test function and around every row of a
// data-driven one, so no test may rely on rows or tables left by another.
class TstCoreSchemaRoutines : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        // The plus binds tighter than the shift operator, so the two lists are joined first and
        // the INSERT is appended at the end. execAll() stops at the first error, so the items go
        // in only once all the tables are there. Their fixed ids 1 and 2 are used by later tests,
        // and the insert would fail if those ids were taken.
        const QString error = execAll(db(), coreTables() + remainingTenantTables()
                                                << "INSERT INTO items(id, item_code, name, sku) "
                                                   "VALUES (1, 'I1', 'One', 'S1'), (2, 'I2', 'Two', 'S2')");
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Runs after a failed test as well, so the next init() starts without the previous
    // environment.
    void cleanup() { m_env.reset(); }

    // The open sequence itself runs every routine and hook of this area.
    void openLeavesEveryHookApplied()
    {
        // The loop variable doubles as the failure message, so a failed check names the missing
        // table.
        for (const char* t : {"sync_outbox", "installment_contracts", "installment_agreements", "item_batches",
                              "rst_orders", "medicine_batches", "item_variants", "expiry_exchanges"})
            QVERIFY2(hasTable(db(), QLatin1String(t)), t);
        // One text covers all three settings: the inner query sorts the keys, and the outer one
        // joins them as key=value pairs. A missing key shortens the text and a wrong version
        // changes it, so either one breaks the comparison.
        QCOMPARE(scalar(db(), "SELECT group_concat(key || '=' || value, ',') FROM (SELECT key, value FROM settings "
                              "WHERE key IN ('installment_schema_v1', 'pharmacy_schema_version', "
                              "'variant_schema_version') ORDER BY key)")
                     .toString(),
                 QStringLiteral("installment_schema_v1=1,pharmacy_schema_version=2,variant_schema_version=1"));
        QVERIFY(columns(db(), "sale_lines").contains(QStringLiteral("variant_id")));
        QVERIFY(columns(db(), "items").contains(QStringLiteral("is_medicine")));
        QVERIFY(columns(db(), "items").contains(QStringLiteral("kitchen_station")));
    }

    // Runs the four routines once, checks their combined result, then runs them again on a
    // database with rows to show that repeating them is harmless to schema and data.
    void freshDatabaseGetsEverything()
    {
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY2(dm.ensureSyncTables(), qPrintable(dm.lastError()));
        QVERIFY(dm.ensureItemBatchSchema());
        QVERIFY2(dm.ensureInstallmentTables(), qPrintable(dm.lastError()));
        QVERIFY(dm.ensurePurchaseSchema());

        for (const char* t : {"sync_outbox", "sync_state", "sync_conflicts", "installment_contracts",
                              "installment_schedule", "installment_payments", "installment_payment_allocations",
                              "installment_audit_log", "installment_agreements", "installment_agreement_guarantors",
                              "item_batches", "item_batch_sales", "synced_purchase_imports"})
            QVERIFY2(hasTable(db(), QLatin1String(t)), t);
        for (const char* i : {"idx_sync_outbox_status", "idx_stock_movements_firestore_id", "idx_ic_customer",
                              "idx_ic_status", "idx_ic_sale", "idx_ic_first_due", "idx_is_contract", "idx_is_due",
                              "idx_is_status", "idx_ip_contract", "idx_ip_date", "idx_ip_receipt", "idx_ipa_payment",
                              "idx_ipa_schedule", "idx_ial_contract", "idx_item_batches_item", "idx_item_batches_ref",
                              "idx_item_batch_sales_sale", "idx_item_batches_branch_item",
                              "idx_item_batch_sales_branch_sale", "idx_item_serials_branch_status"})
            QVERIFY2(hasIndex(db(), QLatin1String(i)), i);

        // The expected texts follow columnDefinition(): type, then NOT NULL, then the default
        // exactly as SQLite stores it. A text default keeps its quotes, which gives TEXT NOT NULL
        // DEFAULT 'default', while a nullable column without a default is just TEXT.
        for (const QString& t : kTenantTables) {
            QCOMPARE(columnDefinition(db(), t, "business_id"), QStringLiteral("TEXT NOT NULL DEFAULT 'default'"));
            QCOMPARE(columnDefinition(db(), t, "deleted_at"), QStringLiteral("TEXT"));
            QCOMPARE(columnDefinition(db(), t, "sync_version"), QStringLiteral("INTEGER DEFAULT 0"));
            QVERIFY2(hasIndex(db(), QStringLiteral("idx_%1_business").arg(t)), qPrintable(t));
            QVERIFY2(hasIndex(db(), QStringLiteral("idx_%1_deleted").arg(t)), qPrintable(t));
        }
        QCOMPARE(columnDefinition(db(), "sync_outbox", "device_id"), QStringLiteral("TEXT NOT NULL DEFAULT 'desktop'"));
        QCOMPARE(columnDefinition(db(), "sync_state", "sync_status"), QStringLiteral("TEXT DEFAULT 'idle'"));
        QCOMPARE(columnDefinition(db(), "sync_conflicts", "status"), QStringLiteral("TEXT DEFAULT 'open'"));
        QCOMPARE(columnDefinition(db(), "installment_contracts", "items_json"),
                 QStringLiteral("TEXT NOT NULL DEFAULT '[]'"));
        QCOMPARE(columnDefinition(db(), "installment_contracts", "down_payment_posted"),
                 QStringLiteral("INTEGER DEFAULT 0"));
        QCOMPARE(columnDefinition(db(), "item_batches", "branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        QCOMPARE(columnDefinition(db(), "item_serials", "branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        QCOMPARE(columnDefinition(db(), "purchase_lines", "expiry_date"), QStringLiteral("TEXT"));
        QCOMPARE(columnDefinition(db(), "purchase_lines", "conversion_rate"), QStringLiteral("REAL DEFAULT 1"));
        QCOMPARE(columnDefinition(db(), "purchase_order_lines", "bonus_qty"), QStringLiteral("REAL DEFAULT 0"));
        QCOMPARE(columnDefinition(db(), "purchases", "invoice_settings_json"), QStringLiteral("TEXT DEFAULT ''"));
        QCOMPARE(scalar(db(), "SELECT value FROM settings WHERE key='installment_schema_v1'").toString(),
                 QStringLiteral("1"));

        // A second run changes nothing, rows included.
        QVERIFY(execAll(db(), {"INSERT INTO stock_movements(item_id, qty) VALUES (1, 2)",
                               "INSERT INTO item_serials(item_id, serial_no) VALUES (1, 'X1')"})
                    .isEmpty());
        // This extra run settles the rows inserted just above, since a movement without a sync id
        // is given one. Taking the dump before it would make the comparison fail on a legitimate
        // change.
        QVERIFY(dm.ensureSyncTables());
        const QStringList watched = {"settings", "stock_movements", "item_serials"};
        // The dump holds the SQL of every schema object plus all rows of the watched tables. An
        // index created twice under another name, a replaced sync id or a rewritten setting would
        // therefore show up as a difference.
        const QStringList before = fullDump(db(), watched);
        QVERIFY(dm.ensureSyncTables());
        QVERIFY(dm.ensureItemBatchSchema());
        QVERIFY(dm.ensureInstallmentTables());
        QVERIFY(dm.ensurePurchaseSchema());
        QCOMPARE(fullDump(db(), watched), before);
    }

    // Starts from a movements table without a firestore_id column, so the routine has to add the
    // column before it can fill it for the three existing rows.
    void movementsWithoutSyncIdColumnGetIds()
    {
        QVERIFY(execAll(db(), {"DROP TABLE stock_movements",
                               "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "item_id INTEGER NOT NULL, qty REAL NOT NULL)",
                               "INSERT INTO stock_movements(item_id, qty) VALUES (1, 5), (1, -2), (2, 7)"})
                    .isEmpty());
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY2(dm.ensureSyncTables(), qPrintable(dm.lastError()));

        QSqlQuery q(db());
        QVERIFY(q.exec("SELECT firestore_id, qty FROM stock_movements ORDER BY id"));
        QSet<QString> ids;
        QStringList quantities;
        while (q.next()) {
            const QString id = q.value(0).toString();
            QVERIFY2(kMovementId.match(id).hasMatch(), qPrintable(id));
            // The prefix movement_ is 9 characters long, so mid(9) leaves the bare UUID.
            // fromString() returns a null UUID for text it cannot parse.
            QVERIFY(!QUuid::fromString(id.mid(9)).isNull());
            ids.insert(id);
            quantities << q.value(1).toString();
        }
        // The set drops duplicates, so a size of 3 for three rows proves that each row got its own
        // id.
        QCOMPARE(ids.size(), 3);
        // The quantities show that filling the ids left the rows intact. QVariant turns the REAL
        // value 5.0 into 5, without a decimal part.
        QCOMPARE(quantities, QStringList({"5", "-2", "7"}));
    }

    // Ids already stored, in either form, stay as they are; only empty ones are filled.
    void existingSyncIdsAreKept()
    {
        // The short form has no hyphens and would not match kMovementId. The plain equality checks
        // below thus prove that a stored id is neither regenerated nor rewritten into the long
        // form.
        const QString shortForm = QStringLiteral("movement_0123456789abcdef0123456789abcdef");
        const QString longForm = QStringLiteral("movement_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(execAll(db(), {"DROP TABLE stock_movements",
                               "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "item_id INTEGER NOT NULL, qty REAL NOT NULL, firestore_id TEXT)",
                               QStringLiteral("INSERT INTO stock_movements(item_id, qty, firestore_id) VALUES "
                                              "(1, 1, '%1'), (1, 2, '%2'), (1, 3, ''), (1, 4, NULL)")
                                   .arg(shortForm, longForm)})
                    .isEmpty());
        QVERIFY(DatabaseManager::instance().ensureSyncTables());
        QStringList ids;
        QSqlQuery q(db());
        // Ordering by id ties list positions to the inserted rows: 0 and 1 hold the stored ids, 2
        // the empty text and 3 the NULL.
        QVERIFY(q.exec("SELECT firestore_id FROM stock_movements ORDER BY id"));
        while (q.next())
            ids << q.value(0).toString();
        QCOMPARE(ids.size(), 4);
        QCOMPARE(ids.at(0), shortForm);
        QCOMPARE(ids.at(1), longForm);
        QVERIFY(kMovementId.match(ids.at(2)).hasMatch());
        QVERIFY(kMovementId.match(ids.at(3)).hasMatch());
        // Both blank rows are filled in the same run, so they must not end up sharing one
        // generated value.
        QVERIFY(ids.at(2) != ids.at(3));
    }

    // Two movements with the same id make the unique index impossible, and the routine must report
    // that and return false. The sale order and serial are there to show how far it got: serial A1
    // is on an open order and would be reserved if the run went on.
    void sharedSyncIdsStopTheRoutine()
    {
        QVERIFY(execAll(db(), {"DROP TABLE stock_movements",
                               "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "item_id INTEGER NOT NULL, qty REAL NOT NULL, firestore_id TEXT)",
                               "INSERT INTO stock_movements(item_id, qty, firestore_id) VALUES "
                               "(1, 1, 'movement_same'), (1, 2, 'movement_same')",
                               "INSERT INTO sale_orders(order_id, status) VALUES ('SO-1', 'Open')",
                               "INSERT INTO sale_order_lines(order_id, item_id, serial_no, qty) VALUES ('SO-1', 1, 'A1', 1)",
                               "INSERT INTO item_serials(item_id, serial_no) VALUES (1, 'A1')"})
                    .isEmpty());
        DatabaseManager& dm = DatabaseManager::instance();
        // Has to be registered before the call that logs. Qt Test also fails the test if the
        // announced message never arrives, so this checks the warning as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Unable to index stock movement sync IDs: "));
        QVERIFY(!dm.ensureSyncTables());
        QVERIFY2(dm.lastError().startsWith(QStringLiteral("Unable to index stock movement sync IDs: ")),
                 qPrintable(dm.lastError()));
        // Still In Stock means that the reservation step was not reached after the index failed.
        QCOMPARE(scalar(db(), "SELECT status FROM item_serials").toString(), QStringLiteral("In Stock"));
    }

    // Each row gives one serial of item 1, the orders that list serials, and the status and note
    // expected afterwards. Between them the rows cover spacing, order status, whole-entry
    // matching, the item and the choice among several orders.
    void serialReservation_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("orders"); // "order_id|status|item_id|serial list" in id order
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("refNote");
        QTest::newRow("blanks ignored on both sides")
            << "SN 1" << QStringList{"SO-1|Open|1|SN1, SN2"} << "Reserved" << "SO-1";
        // The second field is empty, which the test stores as a NULL order status.
        QTest::newRow("no status counts as open") << "SN2" << QStringList{"SO-1||1|SN1,SN2"} << "Reserved" << "SO-1";
        QTest::newRow("converted order") << "SN1" << QStringList{"SO-1|Converted|1|SN1"} << "In Stock" << "";
        QTest::newRow("cancelled order") << "SN1" << QStringList{"SO-1|Cancelled|1|SN1"} << "In Stock" << "";
        // SN is only the beginning of the entry SN1, so entries in the list must be compared whole
        // and not searched as a substring.
        QTest::newRow("prefix is no match") << "SN" << QStringList{"SO-1|Open|1|SN1"} << "In Stock" << "";
        QTest::newRow("other item") << "SN1" << QStringList{"SO-1|Open|2|SN1"} << "In Stock" << "";
        // SO-3 is the newest but converted, so it does not count. Of the remaining two, SO-2 comes
        // after SO-1, and its list SN3,SN1 contains the serial, so the note must name SO-2.
        QTest::newRow("newest order wins")
            << "SN1" << QStringList{"SO-1|Open|1|SN1", "SO-2|Draft|1|SN3,SN1", "SO-3|Converted|1|SN1"}
            << "Reserved" << "SO-2";
    }
    // Builds the orders and the serial from the data row, lets ensureSyncTables() do the
    // reservation and compares status and note. A second, sold serial is on an order too and must
    // keep its status in every row.
    void serialReservation()
    {
        QFETCH(QString, serial);
        QFETCH(QStringList, orders);
        QFETCH(QString, status);
        QFETCH(QString, refNote);
        QSqlQuery q(db());
        for (const QString& order : orders) {
            // split() keeps empty parts, so SO-1||1|SN1,SN2 still gives four fields, and the
            // commas within the serial list are untouched.
            const QStringList f = order.split(QLatin1Char('|'));
            q.prepare("INSERT INTO sale_orders(order_id, status) VALUES (?, ?)");
            q.addBindValue(f.at(0));
            // A default-constructed QVariant binds NULL, which keeps a missing status distinct
            // from an empty text.
            q.addBindValue(f.at(1).isEmpty() ? QVariant() : QVariant(f.at(1)));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
            q.prepare("INSERT INTO sale_order_lines(order_id, item_id, serial_no, qty) VALUES (?, ?, ?, 1)");
            q.addBindValue(f.at(0));
            q.addBindValue(f.at(2).toInt());
            q.addBindValue(f.at(3));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // Status is left out so that the column default In Stock applies, which is the starting
        // point for a reservation.
        q.prepare("INSERT INTO item_serials(item_id, serial_no) VALUES (1, ?)");
        q.addBindValue(serial);
        QVERIFY(q.exec());
        // Takes the order id from a row already in sale_orders, so it works whatever orders the
        // data row supplied.
        QVERIFY(execAll(db(), {"INSERT INTO item_serials(item_id, serial_no, status) VALUES (1, 'SOLD1', 'Sold')",
                               "INSERT INTO sale_order_lines(order_id, item_id, serial_no, qty) "
                               "SELECT order_id, 1, 'SOLD1', 1 FROM sale_orders LIMIT 1"})
                    .isEmpty());

        QVERIFY(DatabaseManager::instance().ensureSyncTables());
        // COALESCE is needed because joining a NULL note would turn the whole text into NULL. A
        // reserved serial reads Reserved|SO-1, and an untouched one reads In Stock followed by a
        // bare bar.
        QCOMPARE(scalar(db(), "SELECT status || '|' || COALESCE(ref_note,'') FROM item_serials WHERE serial_no <> 'SOLD1'")
                     .toString(),
                 status + QLatin1Char('|') + refNote);
        QCOMPARE(scalar(db(), "SELECT status FROM item_serials WHERE serial_no = 'SOLD1'").toString(),
                 QStringLiteral("Sold"));
    }

    // A missing tenant table must neither fail the routine nor be created by it, and the other
    // tables must still end up with their sync columns.
    void missingTenantTableIsSkipped()
    {
        QVERIFY(execAll(db(), {"DROP TABLE technicians"}).isEmpty());
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY2(dm.ensureSyncTables(), qPrintable(dm.lastError()));
        QVERIFY(!hasTable(db(), "technicians"));
        QVERIFY(columns(db(), "warranties").contains(QStringLiteral("sync_version")));
        QVERIFY(columns(db(), "suppliers").contains(QStringLiteral("business_id")));
    }

    // Each row pairs the statements that cause a failure with the start of the expected error
    // text.
    void syncTableFailures_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("prefix");
        // Tables and indexes share one namespace in SQLite, so an index with the table's name
        // makes CREATE TABLE fail even with IF NOT EXISTS. The real table has to go first, or the
        // index itself could not take the name.
        for (const char* t : {"sync_outbox", "sync_state", "sync_conflicts"}) {
            const QString table = QLatin1String(t);
            QTest::newRow(t) << QStringList{QStringLiteral("DROP TABLE IF EXISTS %1").arg(table),
                                            QStringLiteral("CREATE INDEX %1 ON items(name)").arg(table)}
                             << QStringLiteral("Cannot create %1 table: there is already an index named %1").arg(table);
        }
        // The view offers the id and firestore_id columns, so reading works, but SQLite refuses to
        // write to a view that has no INSTEAD OF trigger.
        QTest::newRow("movements cannot be written")
            << QStringList{"DROP TABLE stock_movements",
                           "CREATE VIEW stock_movements AS SELECT 1 AS id, '' AS firestore_id"}
            << "Unable to assign stock movement sync IDs: cannot modify stock_movements because it is a view";
    }
    void syncTableFailures()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, prefix);
        QVERIFY(execAll(db(), setup).isEmpty());
        DatabaseManager& dm = DatabaseManager::instance();
        // The prefix is escaped so that it is matched literally. Only the start is fixed, because
        // the text from the SQL driver may continue after it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(prefix)));
        QVERIFY(!dm.ensureSyncTables());
        QVERIFY2(dm.lastError().startsWith(prefix), qPrintable(dm.lastError()));
    }

    // Covers the five contract tables. The agreement tables are left out because their failure has
    // a different outcome, tested in agreementFailureIsOnlyLogged().
    void installmentTableFailures_data()
    {
        QTest::addColumn<QString>("table");
        for (const char* t : {"installment_contracts", "installment_schedule", "installment_payments",
                              "installment_payment_allocations", "installment_audit_log"})
            QTest::newRow(t) << QString::fromLatin1(t);
    }
    void installmentTableFailures()
    {
        QFETCH(QString, table);
        // All installment tables are dropped, not just the one under test, so that its name is
        // free for the index and the routine has to build the whole group again.
        QVERIFY(execAll(db(), dropAll(kInstallmentTablesChildFirst)
                                  << QStringLiteral("CREATE INDEX %1 ON items(name)").arg(table))
                    .isEmpty());
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(!dm.ensureInstallmentTables());
        const QString expected = QStringLiteral("Cannot create %1: there is already an index named %1").arg(table);
        QVERIFY2(dm.lastError().startsWith(expected), qPrintable(dm.lastError()));
        // The setup dropped this table, so its absence shows that the routine returned before the
        // agreement step.
        QVERIFY(!hasTable(db(), "installment_agreements"));
    }

    // The agreement tables are the installment module's own: their failure is logged and
    // the contract tables still count as ready.
    void agreementFailureIsOnlyLogged()
    {
        // The clash is reversed here: a table occupies the name of an index, so it is the index
        // creation that fails.
        QVERIFY(execAll(db(), dropAll(kInstallmentTablesChildFirst) << "CREATE TABLE idx_iagr_status (x)").isEmpty());
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^\\[Installment\\] agreement tables: Agreement migration failed: "
                                                "there is already a table named idx_iagr_status"));
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(dm.ensureInstallmentTables());
        // The contract tables must be complete, while the failed agreement step must not leave
        // installment_agreements behind.
        QVERIFY(hasTable(db(), "installment_audit_log"));
        QVERIFY(!hasTable(db(), "installment_agreements"));
    }

    // First stores rows that must be accepted, then tries statements that each break a single
    // rule.
    void installmentRules()
    {
        QVERIFY(DatabaseManager::instance().ensureInstallmentTables());
        // The parents go in before the rows that refer to them, as the foreign keys demand. P1, P2
        // and P3 have an empty or NULL receipt number and must coexist, so uniqueness applies to
        // real numbers such as R-1 only.
        QVERIFY(execAll(db(), {"INSERT INTO installment_contracts(contract_id, contract_no) VALUES ('C1', 'EMI-1')",
                               "INSERT INTO installment_schedule(schedule_id, contract_id, sequence_no, due_date) "
                               "VALUES ('S1', 'C1', 1, '2024-02-01')",
                               "INSERT INTO installment_payments(payment_id, contract_id, receipt_no, payment_date, amount) "
                               "VALUES ('P1', 'C1', '', '2024-02-01', 10), ('P2', 'C1', '', '2024-02-02', 10), "
                               "('P3', 'C1', NULL, '2024-02-03', 10), ('P4', 'C1', 'R-1', '2024-02-04', 10)",
                               "INSERT INTO installment_payment_allocations(allocation_id, payment_id, schedule_id, amount) "
                               "VALUES ('A1', 'P1', 'S1', 10)"})
                    .isEmpty());
        // In order: a repeated receipt number, a repeated sequence number within one contract, an
        // unknown contract for a schedule and for a payment, then an unknown payment and an
        // unknown schedule for an allocation. The last four depend on foreign keys being enforced
        // on this connection.
        const QStringList refused = {
            "INSERT INTO installment_payments(payment_id, contract_id, receipt_no, payment_date, amount) "
            "VALUES ('P5', 'C1', 'R-1', '2024-02-05', 10)",
            "INSERT INTO installment_schedule(schedule_id, contract_id, sequence_no, due_date) "
            "VALUES ('S2', 'C1', 1, '2024-03-01')",
            "INSERT INTO installment_schedule(schedule_id, contract_id, sequence_no, due_date) "
            "VALUES ('S3', 'NOPE', 1, '2024-03-01')",
            "INSERT INTO installment_payments(payment_id, contract_id, payment_date, amount) "
            "VALUES ('P6', 'NOPE', '2024-02-05', 10)",
            "INSERT INTO installment_payment_allocations(allocation_id, payment_id, schedule_id, amount) "
            "VALUES ('A2', 'NOPE', 'S1', 10)",
            "INSERT INTO installment_payment_allocations(allocation_id, payment_id, schedule_id, amount) "
            "VALUES ('A3', 'P1', 'NOPE', 10)",
        };
        // Each statement runs on its own, since execAll() stops at the first error and would never
        // reach the others. A non-empty error text is the wanted result here.
        for (const QString& sql : refused)
            QVERIFY2(!execAll(db(), {sql}).isEmpty(), qPrintable(sql));
    }

    // Replaces the contract table with a narrower one holding a row, and checks that the missing
    // columns are added without losing that row.
    void oldContractTableGainsColumns()
    {
        QVERIFY(execAll(db(), dropAll(kInstallmentTablesChildFirst)
                                  << "CREATE TABLE installment_contracts (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "contract_id TEXT UNIQUE NOT NULL, contract_no TEXT UNIQUE NOT NULL, "
                                     "customer_name TEXT, status TEXT DEFAULT 'Draft', customer_id TEXT, sale_id TEXT, "
                                     "first_due_date TEXT)"
                                  << "INSERT INTO installment_contracts(contract_id, contract_no, customer_name) "
                                     "VALUES ('C1', 'EMI-1', 'Karim')")
                    .isEmpty());
        QVERIFY(DatabaseManager::instance().ensureInstallmentTables());
        // The old table has eight columns, so mid(8) returns exactly those appended after them.
        // The comparison fixes their order as well as their names.
        QCOMPARE(columns(db(), "installment_contracts").mid(8),
                 QStringList({"items_json", "down_payment_method", "down_payment_account_id", "down_payment_posted"}));
        // Joining with a NULL gives NULL, so a match also proves that the existing row received
        // non-null values in the three new columns read here. The account column is not part of
        // this check.
        QCOMPARE(scalar(db(), "SELECT customer_name || '|' || items_json || '|' || down_payment_method || '|' || "
                              "down_payment_posted FROM installment_contracts")
                     .toString(),
                 QStringLiteral("Karim|[]||0"));
        QVERIFY(hasTable(db(), "installment_agreements"));
    }

    // Without item_serials one step cannot succeed, so the routine must return false yet still
    // finish its other steps. The older item_batches table has a row but no branch_id, which gives
    // the upgrade something to preserve.
    void itemBatchSchemaGoesOnAfterFailure()
    {
        QVERIFY(execAll(db(), {"DROP TABLE item_serials", "DROP TABLE IF EXISTS item_batches",
                               "CREATE TABLE item_batches (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
                               "batch_no TEXT, expiry_date TEXT, qty_in REAL DEFAULT 0, qty_remaining REAL DEFAULT 0, "
                               "source_type TEXT, source_ref TEXT, created_at TEXT)",
                               "INSERT INTO item_batches(item_id, batch_no, qty_in, qty_remaining) VALUES (1, 'B1', 5, 3)"})
                    .isEmpty());
        QVERIFY(!DatabaseManager::instance().ensureItemBatchSchema());
        // SQLite itself turns the REAL value 3 into text here and writes 3.0, unlike the QVariant
        // conversion used in other tests. The final 0 is the default given to the existing row in
        // the added branch_id column.
        QCOMPARE(scalar(db(), "SELECT batch_no || '|' || qty_remaining || '|' || branch_id FROM item_batches").toString(),
                 QStringLiteral("B1|3.0|0"));
        // Dropping item_batches also removed its indexes, so they have to be created again after
        // the column is added.
        QVERIFY(hasIndex(db(), "idx_item_batches_branch_item"));
        QVERIFY(hasIndex(db(), "idx_item_batch_sales_branch_sale"));
        QVERIFY(columns(db(), "purchase_lines").contains(QStringLiteral("expiry_date")));
    }

    // Checks both halves of a partial run: with purchase_order_lines missing the routine returns
    // false but completes the rest, and once the table is back a repeated call succeeds.
    void purchaseSchemaGoesOnAfterFailure()
    {
        QVERIFY(execAll(db(), {"DROP TABLE purchase_order_lines", "DROP TABLE IF EXISTS synced_purchase_imports"}).isEmpty());
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(!dm.ensurePurchaseSchema());
        for (const char* c : {"purchase_qty", "purchase_unit_id", "conversion_rate", "purchase_unit_cost",
                              "purchase_unit_short", "warehouse_id", "bonus_qty", "batch_no", "expiry_date"})
            QVERIFY2(columns(db(), "purchase_lines").contains(QLatin1String(c)), c);
        for (const char* c : {"created_by", "due_discount", "invoice_settings_json"})
            QVERIFY2(columns(db(), "purchases").contains(QLatin1String(c)), c);
        // The setup dropped this table, so finding it proves that the failing call created it.
        QVERIFY(hasTable(db(), "synced_purchase_imports"));
        QVERIFY(hasTable(db(), "item_batch_sales"));

        QVERIFY(execAll(db(), {"CREATE TABLE purchase_order_lines (id INTEGER PRIMARY KEY, item_id INTEGER)"}).isEmpty());
        QVERIFY(dm.ensurePurchaseSchema());
        // Taken after the first successful run, because that run still has columns to add to the
        // new table. From then on the schema must stay the same.
        const QStringList before = schemaDump(db());
        QVERIFY(dm.ensurePurchaseSchema());
        QCOMPARE(schemaDump(db()), before);
    }

private:
    // Asks the singleton on each call instead of keeping a copy, so a test always gets the
    // connection opened by the latest init(). The returned object is a handle: copies refer to the
    // same connection.
    static QSqlDatabase db() { return DatabaseManager::instance().database(); }
    // Owned here so that cleanup() can destroy it between tests. It is null until init() has run.
    std::unique_ptr<TestEnvironment> m_env;
};

// The moc include that follows is needed because a class with Q_OBJECT is defined in this source
// file and not in a header. It has to come after the class definition.
ORVANE_TEST_GUILESS_MAIN(TstCoreSchemaRoutines)
#include "tst_coreschemaroutines.moc"
