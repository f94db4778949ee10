/*
 * Runs the schema hooks of four modules (variant, expiry, pharmacy, installment agreements)
 * against a temporary SQLite database and checks what they leave behind. Before each test run,
 * init() opens a new database and creates the core tables; a test may then reshape those tables or
 * add older ones, calls the hook, and reads the result back through the helpers of SchemaFixture.
 * The tests cover a fresh database, a second run that must change nothing, old tables that gain
 * columns, constraints, and failures with their exact messages. Data-driven tests pair a _data()
 * slot with the slot of the same name, which fetches its columns by name.
 */
#include "expiry/expiryschema.h"
#include "installment/installmentagreementdb.h"
#include "pharmacy/pharmacyschema.h"
#include "support/testmain.h"
#include "variant/variantschema.h"

#include "modschema/schemafixture.h"

#include <QRegularExpression>
#include <QtTest>

#include <memory>

using namespace SchemaFixture;

namespace {

// The driver text, " | " and the statement's first `width` characters.
void verifyRunnerMessage(const QString& message, const QString& driverStart, const QString& statementStart,
                         int width)
{
    // indexOf gives -1 when there is no separator and 0 when the driver text is empty; both fail
    // the check below. QVERIFY2 returns from this helper only, so the calling test goes on after a
    // failure here, though it is already marked as failed.
    const int bar = message.indexOf(QStringLiteral(" | "));
    QVERIFY2(bar > 0, qPrintable(message));
    QVERIFY2(message.left(bar).startsWith(driverStart), qPrintable(message));
    // The separator is three characters long. For "abc | CREATE" bar is 3 and the statement starts
    // at index 6.
    const QString statement = message.mid(bar + 3);
    QVERIFY2(statement.startsWith(statementStart), qPrintable(message));
    // The size must match exactly, so the statement that failed has to be at least this long: the
    // check proves the cut, and a shorter statement would not pass.
    QCOMPARE(statement.size(), width);
}

} // namespace

// Qt Test finds the private slots by reflection and runs them as tests, except init(), cleanup()
// and the slots ending in _data. A new test only has to be added as a private slot.
class TstModuleSchemas : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test before each test function and again before each data row, so rows of one
    // table of cases never see each other's changes. If a check fails in here, Qt Test skips the
    // test function.
    void init()
    {
        m_tmp = std::make_unique<TempDb>();
        QVERIFY(m_tmp->db().isOpen());
        // The hooks alter tables such as items, sale_lines and settings that belong to the core,
        // so these have to exist first. execAll returns an empty string on success and the error
        // text otherwise; the tests rely on that in both directions.
        const QString error = execAll(db(), coreTables());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // Drops the database together with its owner. Nothing may call db() after this until the next
    // init().
    void cleanup() { m_tmp.reset(); }

    // ---- Hooks on a closed connection ---------------------------------------------------

    void closedConnectionIsRefused_data()
    {
        // One column picks the hook by name. The agreement hook is not in the list because it
        // reports a closed connection with its own message; agreementFailures covers it.
        QTest::addColumn<QString>("hook");
        QTest::newRow("variant") << "variant";
        QTest::newRow("expiry") << "expiry";
        QTest::newRow("pharmacy") << "pharmacy";
    }
    void closedConnectionIsRefused()
    {
        QFETCH(QString, hook);
        QSqlDatabase closed = m_tmp->closed();
        QString err;
        // Starts as true so that the final check depends on the hook's own answer.
        bool ok = true;
        if (hook == QLatin1String("variant"))
            ok = Variant::ensureSchema(closed, &err);
        else if (hook == QLatin1String("expiry"))
            ok = Expiry::ensureSchema(closed, &err);
        else
            ok = Pharmacy::ensureSchema(closed, &err);
        QVERIFY(!ok);
        // The three hooks share this exact text, so changing it in one module breaks its row here.
        QCOMPARE(err, QStringLiteral("Database is not open"));
        // A null error pointer is allowed.
        QVERIFY(!Variant::ensureSchema(closed, nullptr));
    }

    // ---- Variant -----------------------------------------------------------------------

    void variantFreshDatabase()
    {
        QString err;
        QVERIFY2(Variant::ensureSchema(db(), &err), qPrintable(err));

        // The loop hands the plain name to QVERIFY2 as the message, so a failure says which table
        // is absent.
        for (const char* t : {"item_variants", "item_variant_stock", "item_variant_attributes"})
            QVERIFY2(hasTable(db(), QLatin1String(t)), t);
        for (const char* i : {"idx_iv_item", "idx_iv_sku", "idx_iv_barcode", "idx_iv_size_color",
                              "idx_iv_item_size_color", "idx_ivs_variant", "idx_ivs_wh", "idx_iva_variant",
                              "idx_iva_name"})
            QVERIFY2(hasIndex(db(), QLatin1String(i)), i);

        // columnDefinition gives the type followed by the default, which makes these checks
        // stricter than mere presence of the column.
        QCOMPARE(columnDefinition(db(), "items", "has_variants"), QStringLiteral("INTEGER DEFAULT 0"));
        for (const char* c : {"gender", "size_system", "collection"})
            QCOMPARE(columnDefinition(db(), "items", QLatin1String(c)), QStringLiteral("TEXT DEFAULT ''"));
        // The line tables carry the variant's id together with a copy of its size and colour, all
        // with defaults, so rows written without a variant read 0 and empty text.
        for (const QString& t : lineTables()) {
            QCOMPARE(columnDefinition(db(), t, "variant_id"), QStringLiteral("INTEGER DEFAULT 0"));
            QCOMPARE(columnDefinition(db(), t, "variant_size"), QStringLiteral("TEXT DEFAULT ''"));
            QCOMPARE(columnDefinition(db(), t, "variant_color"), QStringLiteral("TEXT DEFAULT ''"));
        }
        QCOMPARE(columnDefinition(db(), "stock_movements", "variant_id"), QStringLiteral("INTEGER DEFAULT 0"));
        // Stock movements take only the id. Adding size here would mean the hook treats this table
        // like a line table.
        QVERIFY(!columns(db(), "stock_movements").contains(QStringLiteral("variant_size")));
        QCOMPARE(scalar(db(), "SELECT value FROM settings WHERE key='variant_schema_version'").toString(),
                 QStringLiteral("1"));

        // The hook must be repeatable: a second run on a finished schema succeeds and leaves the
        // dump identical.
        const QStringList before = schemaDump(db());
        QVERIFY(Variant::ensureSchema(db(), &err));
        QCOMPARE(schemaDump(db()), before);
    }

    void variantRulesOfTheTables()
    {
        QVERIFY(Variant::ensureSchema(db()));
        // Ids are given explicitly so the stock and attribute rows can name variant 10. Warehouse
        // 0 is used as an ordinary key value.
        QString error = execAll(db(), {"INSERT INTO items(id, name) VALUES (1, 'Shirt')",
                                       "INSERT INTO item_variants(id, item_id, sku, size, color) "
                                       "VALUES (10, 1, 'SH-M-RED', 'M', 'Red')",
                                       "INSERT INTO item_variant_stock(variant_id, warehouse_id, quantity) "
                                       "VALUES (10, 0, 5)",
                                       "INSERT INTO item_variant_attributes(variant_id, attribute_name, "
                                       "attribute_value) VALUES (10, 'Fabric', 'Cotton')"});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // One variant per product, size and colour; sizes differ by letter case.
        QVERIFY(!execAll(db(), {"INSERT INTO item_variants(item_id, sku, size, color) "
                                "VALUES (1, 'SH-M-RED-2', 'M', 'Red')"})
                     .isEmpty());
        // Both SKU and size differ from the first variant only in the letter m, and the row is
        // accepted: these comparisons respect case.
        QVERIFY(execAll(db(), {"INSERT INTO item_variants(item_id, sku, size, color) "
                               "VALUES (1, 'SH-m-RED', 'm', 'Red')"})
                    .isEmpty());
        // Variant 10 already has a row for warehouse 0, so a second one is refused even without a
        // quantity.
        QVERIFY(!execAll(db(), {"INSERT INTO item_variant_stock(variant_id, warehouse_id) VALUES (10, 0)"})
                     .isEmpty());
        // The attribute's name counts, not its value: 'Linen' cannot sit beside 'Cotton' under
        // 'Fabric' for the same variant.
        QVERIFY(!execAll(db(), {"INSERT INTO item_variant_attributes(variant_id, attribute_name, "
                                "attribute_value) VALUES (10, 'Fabric', 'Linen')"})
                     .isEmpty());

        // Deleting the product removes its variants and with them stock and attributes.
        QVERIFY(execAll(db(), {"DELETE FROM items WHERE id = 1"}).isEmpty());
        // Product 1 had two variants by now, 'M' and 'm', and both must be gone. SQLite cascades
        // only while foreign_keys is on for the connection, so these counts also depend on how the
        // database was opened.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM item_variants").toInt(), 0);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM item_variant_stock").toInt(), 0);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM item_variant_attributes").toInt(), 0);
    }

    void variantColumnInOtherCaseCounts()
    {
        // SQLite treats column names as equal regardless of case, so an attempt to add
        // has_variants next to Has_Variants would fail as a duplicate. The hook has to compare
        // names the same way to succeed here.
        QVERIFY(execAll(db(), {"ALTER TABLE items ADD COLUMN Has_Variants INTEGER"}).isEmpty());
        QVERIFY(Variant::ensureSchema(db()));
        const QStringList cols = columns(db(), "items");
        // The filter ignores case and must find one column; the check after it confirms that the
        // existing spelling was kept.
        QCOMPARE(cols.filter(QRegularExpression("^has_variants$", QRegularExpression::CaseInsensitiveOption))
                     .size(),
                 1);
        QVERIFY(cols.contains(QStringLiteral("Has_Variants")));
    }

    void variantSkipsMissingLineTable()
    {
        // A line table that does not exist is passed over: the hook neither fails nor creates it,
        // and another line table still gets its columns.
        QVERIFY(execAll(db(), {"DROP TABLE quotation_lines"}).isEmpty());
        QString err;
        QVERIFY2(Variant::ensureSchema(db(), &err), qPrintable(err));
        QVERIFY(!hasTable(db(), "quotation_lines"));
        QVERIFY(columns(db(), "stock_transfer_lines").contains(QStringLiteral("variant_color")));
    }

    void variantDuplicateRowsLeaveUniqueIndexOut()
    {
        // An older variant table without the rule on size and colour, holding two rows for product
        // 1, 'M', 'Red' under the SKUs A and B. A unique index cannot be built over such rows.
        QVERIFY(execAll(db(), {"CREATE TABLE item_variants (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "item_id INTEGER NOT NULL, sku TEXT UNIQUE NOT NULL, barcode TEXT, "
                               "size TEXT NOT NULL DEFAULT '', color TEXT NOT NULL DEFAULT '')",
                               "INSERT INTO item_variants(item_id, sku, size, color) VALUES (1,'A','M','Red')",
                               "INSERT INTO item_variants(item_id, sku, size, color) VALUES (1,'B','M','Red')"})
                    .isEmpty());
        QString err;
        // The hook still reports success. It keeps the duplicate rows, leaves out the unique index
        // and creates the plain one on size and colour.
        QVERIFY2(Variant::ensureSchema(db(), &err), qPrintable(err));
        QVERIFY(!hasIndex(db(), "idx_iv_item_size_color"));
        QVERIFY(hasIndex(db(), "idx_iv_size_color"));
        // With no unique index in force, a third row of the same kind is accepted. Only the SKU
        // still has to differ.
        QVERIFY(execAll(db(), {"INSERT INTO item_variants(item_id, sku, size, color) VALUES (1,'C','M','Red')"})
                    .isEmpty());
    }

    // The stock table in the old shape, and in the shape the branch migration rebuilds it
    // into (without the indexes the rebuild dropped): rows stay, indexes come back, the
    // rebuilt three-column key stays in force.
    void variantStockTableShapes_data()
    {
        // Each row supplies the table's shape, an insert that its key must refuse and one that it
        // must accept.
        QTest::addColumn<QString>("createSql");
        QTest::addColumn<QString>("duplicateInsert");
        QTest::addColumn<QString>("allowedInsert");
        // The key has two columns. The test stores variant 7 in warehouse 2, so (7, 2) clashes and
        // (7, 3) is free.
        QTest::newRow("old form")
            << "CREATE TABLE item_variant_stock (id INTEGER PRIMARY KEY AUTOINCREMENT, "
               "variant_id INTEGER NOT NULL, warehouse_id INTEGER NOT NULL DEFAULT 0, quantity REAL DEFAULT 0, "
               "UNIQUE(variant_id, warehouse_id))"
            << "INSERT INTO item_variant_stock(variant_id, warehouse_id, quantity) VALUES (7, 2, 1)"
            << "INSERT INTO item_variant_stock(variant_id, warehouse_id, quantity) VALUES (7, 3, 1)";
        // The key has three columns. The stored rows name no branch and take 0, so (7, 0, 2)
        // clashes, while (7, 5, 2) is free. A hook that put back the two-column key would refuse
        // the second insert.
        QTest::newRow("branch form")
            << "CREATE TABLE item_variant_stock (id INTEGER PRIMARY KEY AUTOINCREMENT, "
               "variant_id INTEGER NOT NULL, branch_id INTEGER NOT NULL DEFAULT 0, "
               "warehouse_id INTEGER NOT NULL DEFAULT 0, quantity REAL DEFAULT 0, min_stock REAL DEFAULT 0, "
               "updated_at TEXT, UNIQUE(variant_id, branch_id, warehouse_id))"
            << "INSERT INTO item_variant_stock(variant_id, branch_id, warehouse_id, quantity) VALUES (7, 0, 2, 1)"
            << "INSERT INTO item_variant_stock(variant_id, branch_id, warehouse_id, quantity) VALUES (7, 5, 2, 1)";
    }
    void variantStockTableShapes()
    {
        QFETCH(QString, createSql);
        QFETCH(QString, duplicateInsert);
        QFETCH(QString, allowedInsert);
        // Variants 7 and 8 have no row in item_variants, so foreign keys are switched off for
        // these inserts. createSql must come before them, since it makes the table they fill.
        QVERIFY(execAll(db(), {"PRAGMA foreign_keys = OFF", createSql,
                               "INSERT INTO item_variant_stock(variant_id, warehouse_id, quantity) VALUES (7, 2, 4.5)",
                               "INSERT INTO item_variant_stock(variant_id, warehouse_id, quantity) VALUES (8, 0, 1)"})
                    .isEmpty());
        const QStringList rows = tableDump(db(), "item_variant_stock");

        QString err;
        QVERIFY2(Variant::ensureSchema(db(), &err), qPrintable(err));
        // A dump row joins the values of all columns, so equality shows that no row was changed
        // and that no column was added to either shape.
        QCOMPARE(tableDump(db(), "item_variant_stock"), rows);
        QVERIFY(hasIndex(db(), "idx_ivs_variant"));
        QVERIFY(hasIndex(db(), "idx_ivs_wh"));
        // Run after the hook, so this tests the key as the hook left it and not just as createSql
        // made it.
        QVERIFY(!execAll(db(), {duplicateInsert}).isEmpty());
        QVERIFY(execAll(db(), {allowedInsert}).isEmpty());
    }

    void variantFailures_data()
    {
        // A row without statementStart expects message as the whole error; a row with it expects
        // the driver text, the separator and the cut statement.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("statementStart"); // set when the message is a runner message

        // SQLite does not allow ALTER TABLE on a virtual table, so an fts5 table under the name
        // items exists but cannot take a column.
        QTest::newRow("items cannot take a column")
            << QStringList{"DROP TABLE items", "CREATE VIRTUAL TABLE items USING fts5(name)"} << false
            << "Cannot add items.has_variants" << QString();
        // Needs no setup. The core tables are already there, so the first thing the hook has to
        // write is the new column on items, and that is where it stops.
        QTest::newRow("read-only file") << QStringList{} << true << "Cannot add items.has_variants" << QString();
        QTest::newRow("purchase lines cannot take a column")
            << QStringList{"DROP TABLE purchase_lines", "CREATE VIRTUAL TABLE purchase_lines USING fts5(note)"}
            << false << "Cannot add variant_id to purchase_lines" << QString();
        // Tables and indexes share one set of names in SQLite. IF NOT EXISTS covers an existing
        // table only, so an index of that name still makes the statement fail.
        QTest::newRow("variant table name taken")
            << QStringList{"CREATE INDEX item_variants ON items(name)"} << false
            << "there is already an index named item_variants"
            << "CREATE TABLE IF NOT EXISTS item_variants (";
        QTest::newRow("stock table name taken")
            << QStringList{"CREATE INDEX item_variant_stock ON items(name)"} << false
            << "there is already an index named item_variant_stock"
            << "CREATE TABLE IF NOT EXISTS item_variant_stock (";
        QTest::newRow("attribute table name taken")
            << QStringList{"CREATE INDEX item_variant_attributes ON items(name)"} << false
            << "there is already an index named item_variant_attributes"
            << "CREATE TABLE IF NOT EXISTS item_variant_attributes (";
    }
    void variantFailures()
    {
        QFETCH(QStringList, setup);
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        QFETCH(QString, statementStart);
        // The setup runs on the writable connection even for the read-only row, since the second
        // connection could not change the file.
        const QString error = execAll(db(), setup);
        QVERIFY2(error.isEmpty(), qPrintable(error));

        // The read-only target is a second connection to the same database. db() stays writable
        // and is used below to look at the outcome.
        QSqlDatabase target = readOnly ? m_tmp->other(QStringLiteral("QSQLITE_OPEN_READONLY")) : db();
        QString err;
        QVERIFY(!Variant::ensureSchema(target, &err));
        // The exact comparison also proves that no driver text is attached to the "Cannot add"
        // messages.
        if (statementStart.isEmpty())
            QCOMPARE(err, message);
        else
            verifyRunnerMessage(err, message, statementStart, 140);
        // A failed run writes no version row.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM settings WHERE key='variant_schema_version'").toInt(), 0);
    }

    void variantStopsAtFailingLineTable()
    {
        // Blocks purchase_lines in the middle of the run to show the order of work and what a
        // failure leaves behind.
        QVERIFY(execAll(db(), {"DROP TABLE purchase_lines", "CREATE VIRTUAL TABLE purchase_lines USING fts5(note)"})
                    .isEmpty());
        QVERIFY(!Variant::ensureSchema(db()));
        // sale_lines comes before the failing table, and its columns stay: the hook does not undo
        // them. quotation_lines and stock_movements come later and are untouched. A repeated run
        // therefore has to cope with a half-finished schema.
        QVERIFY(columns(db(), "sale_lines").contains(QStringLiteral("variant_color")));
        QVERIFY(!columns(db(), "quotation_lines").contains(QStringLiteral("variant_id")));
        QVERIFY(!columns(db(), "stock_movements").contains(QStringLiteral("variant_id")));
    }

    // ---- Expiry ------------------------------------------------------------------------

    void expiryFreshDatabase()
    {
        QString err;
        QVERIFY2(Expiry::ensureSchema(db(), &err), qPrintable(err));
        for (const char* t : {"expiry_exchanges", "expiry_exchange_items", "expired_stock", "expired_stock_log"})
            QVERIFY2(hasTable(db(), QLatin1String(t)), t);
        for (const char* i : {"idx_exc_date", "idx_exc_cust", "idx_exci_no", "idx_exci_sale", "idx_esl_item",
                              "idx_exc_branch_date", "idx_esl_ref"})
            QVERIFY2(hasIndex(db(), QLatin1String(i)), i);
        // constLast pins the position as well as the presence: new_qty is the last column on a
        // fresh database, where an ALTER TABLE would also have put it on an old one.
        QCOMPARE(columns(db(), "expiry_exchange_items").constLast(), QStringLiteral("new_qty"));
        // The fresh quantity comes first, then the owning branch, on every file.
        const QStringList exchangeColumns = columns(db(), "expiry_exchanges");
        QCOMPARE(exchangeColumns.mid(exchangeColumns.size() - 2),
                 QStringList({QStringLiteral("total_new_qty"), QStringLiteral("branch_id")}));
        QCOMPARE(columnDefinition(db(), "expiry_exchanges", "total_new_qty"), QStringLiteral("REAL DEFAULT 0"));
        QCOMPARE(columnDefinition(db(), "expiry_exchanges", "branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"));
        // The totals catch a column that was added or lost anywhere in the table, which the checks
        // on the last columns would miss.
        QCOMPARE(exchangeColumns.size(), 17);
        QCOMPARE(columns(db(), "expiry_exchange_items").size(), 18);
        QCOMPARE(columns(db(), "expired_stock").constLast(), QStringLiteral("branch_id"));
        // The owning branch, then the mark of a pool movement that came with another device's exchange.
        const QStringList poolLogColumns = columns(db(), "expired_stock_log");
        QCOMPARE(poolLogColumns.mid(poolLogColumns.size() - 2),
                 QStringList({QStringLiteral("branch_id"), QStringLiteral("pulled")}));

        // The second run must find the added columns and indexes in place and leave the dump as it
        // was.
        const QStringList before = schemaDump(db());
        QVERIFY(Expiry::ensureSchema(db(), &err));
        QCOMPARE(schemaDump(db()), before);
    }

    void expiryBackfillsOldRows()
    {
        // Tables from before new_qty and total_new_qty existed, with one exchange of two lines,
        // quantities 2 and 3.
        QVERIFY(execAll(db(), {"CREATE TABLE expiry_exchanges (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "exchange_no TEXT UNIQUE NOT NULL, exchange_date TEXT NOT NULL, "
                               "total_qty REAL DEFAULT 0, total_cost REAL DEFAULT 0)",
                               "CREATE TABLE expiry_exchange_items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "exchange_no TEXT NOT NULL, item_id INTEGER NOT NULL, qty REAL NOT NULL)",
                               "INSERT INTO expiry_exchanges(exchange_no, exchange_date, total_qty) "
                               "VALUES ('EXC-000001', '2024-05-01', 5)",
                               "INSERT INTO expiry_exchange_items(exchange_no, item_id, qty) VALUES ('EXC-000001', 3, 2)",
                               "INSERT INTO expiry_exchange_items(exchange_no, item_id, qty) VALUES ('EXC-000001', 4, 3)"})
                    .isEmpty());
        QString err;
        QVERIFY2(Expiry::ensureSchema(db(), &err), qPrintable(err));
        // The fields are id, exchange_no, item_id, qty and new_qty. The new column takes each
        // line's own qty, so 2 becomes 2|2 and 3 becomes 3|3. Nothing else is added to an old
        // lines table.
        QCOMPARE(tableDump(db(), "expiry_exchange_items"),
                 QStringList({"1|EXC-000001|3|2|2", "2|EXC-000001|4|3|3"}));
        // The stored total_qty is 5 and the lines add up to 2 + 3 = 5, so the new total must be 5
        // by either route.
        QCOMPARE(scalar(db(), "SELECT total_new_qty FROM expiry_exchanges").toDouble(), 5.0);

        // Lines written after the migration are not touched by a later run.
        QVERIFY(execAll(db(), {"UPDATE expiry_exchange_items SET new_qty = 1 WHERE id = 1"}).isEmpty());
        QVERIFY(Expiry::ensureSchema(db(), &err));
        QCOMPARE(scalar(db(), "SELECT new_qty FROM expiry_exchange_items WHERE id = 1").toDouble(), 1.0);
    }

    void expiryColumnInCapitalsCounts()
    {
        // NEW_QTY already exists in capitals and holds 0.5, while qty is 2. The two values differ
        // on purpose to reveal a backfill.
        QVERIFY(execAll(db(), {"CREATE TABLE expiry_exchange_items (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "exchange_no TEXT NOT NULL, item_id INTEGER NOT NULL, qty REAL NOT NULL, "
                               "NEW_QTY REAL DEFAULT 0)",
                               "INSERT INTO expiry_exchange_items(exchange_no, item_id, qty, NEW_QTY) "
                               "VALUES ('EXC-000001', 3, 2, 0.5)"})
                    .isEmpty());
        QVERIFY(Expiry::ensureSchema(db()));
        // Still the five columns created above. The value of 0.5 below shows that an existing
        // column is not filled from qty either.
        QCOMPARE(columns(db(), "expiry_exchange_items").size(), 5);
        QCOMPARE(scalar(db(), "SELECT NEW_QTY FROM expiry_exchange_items").toDouble(), 0.5);
    }

    void expiryPoolAndCascade()
    {
        QVERIFY(Expiry::ensureSchema(db()));
        // Neither insert names a branch, so both fall to the same default and clash on item and
        // variant; the different quantity does not matter.
        QVERIFY(execAll(db(), {"INSERT INTO expired_stock(item_id, variant_id, qty) VALUES (1, 0, 2)"}).isEmpty());
        QVERIFY(!execAll(db(), {"INSERT INTO expired_stock(item_id, variant_id, qty) VALUES (1, 0, 3)"}).isEmpty());
        // The line refers to the exchange by its number, not its id, and deleting the exchange
        // must take the line along.
        QVERIFY(execAll(db(), {"INSERT INTO expiry_exchanges(exchange_no, exchange_date) VALUES ('EXC-000001', '2024-05-01')",
                               "INSERT INTO expiry_exchange_items(exchange_no, item_id, qty) VALUES ('EXC-000001', 1, 2)",
                               "DELETE FROM expiry_exchanges"})
                    .isEmpty());
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM expiry_exchange_items").toInt(), 0);
    }

    // A pool kept for the whole shop becomes the main branch's, row for row; exchanges and
    // pool movements written before they carried a branch go to the main branch too.
    void expiryOldPoolBecomesTheMainBranchs()
    {
        // Branch 7 is the main one and has neither the lowest id nor the first row, so picking the
        // first branch would give 4 and fail. The old pool's UNIQUE(item_id, variant_id) is part
        // of the table definition, which SQLite cannot drop with ALTER TABLE, so allowing one row
        // per branch takes a rebuilt table.
        QVERIFY(execAll(db(), {"CREATE TABLE branches (id INTEGER PRIMARY KEY, is_main INTEGER DEFAULT 0, deleted_at TEXT)",
                               "INSERT INTO branches(id, is_main) VALUES (4, 0), (7, 1)",
                               "CREATE TABLE expired_stock (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
                               "variant_id INTEGER NOT NULL DEFAULT 0, item_name TEXT, qty REAL DEFAULT 0, "
                               "cost_value REAL DEFAULT 0, updated_at TEXT, UNIQUE(item_id, variant_id))",
                               "INSERT INTO expired_stock(item_id, variant_id, item_name, qty, cost_value, updated_at) "
                               "VALUES (3, 0, 'Milk', 4, 10, '2024-05-01 10:00:00'), (3, 9, 'Shirt (M)', 1, 2, NULL)",
                               "CREATE TABLE expiry_exchanges (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "exchange_no TEXT UNIQUE NOT NULL, exchange_date TEXT NOT NULL)",
                               "INSERT INTO expiry_exchanges(exchange_no, exchange_date) VALUES ('EXC-000001', '2024-05-01')"})
                    .isEmpty());
        QString err;
        QVERIFY2(Expiry::ensureSchema(db(), &err), qPrintable(err));
        // The ids 1 and 2, the quantities, the costs and even the missing updated_at survive. The
        // last field is the branch, 7 for both rows.
        QCOMPARE(tableDump(db(), "expired_stock"),
                 QStringList({"1|3|0|Milk|4|10|2024-05-01 10:00:00|7", "2|3|9|Shirt (M)|1|2|<null>|7"}));
        QCOMPARE(scalar(db(), "SELECT branch_id FROM expiry_exchanges").toInt(), 7);
        // Another branch may now hold the same product; the same branch still may not twice.
        QVERIFY(execAll(db(), {"INSERT INTO expired_stock(item_id, variant_id, qty, branch_id) VALUES (3, 0, 1, 4)"})
                    .isEmpty());
        QVERIFY(!execAll(db(), {"INSERT INTO expired_stock(item_id, variant_id, qty, branch_id) VALUES (3, 0, 1, 7)"})
                     .isEmpty());
        // The table used while rebuilding must not remain under its working name.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM sqlite_master WHERE name='expired_stock_by_branch'").toInt(), 0);
    }

    void expiryTableCannotBeCreated_data()
    {
        // Each row blocks one of the four tables, so the hook has to report a failure at any of
        // them.
        QTest::addColumn<QString>("table");
        QTest::newRow("exchanges") << "expiry_exchanges";
        QTest::newRow("items") << "expiry_exchange_items";
        QTest::newRow("pool") << "expired_stock";
        QTest::newRow("log") << "expired_stock_log";
    }
    void expiryTableCannotBeCreated()
    {
        QFETCH(QString, table);
        // An index that bears the table's name makes CREATE TABLE IF NOT EXISTS fail, because IF
        // NOT EXISTS only covers a table.
        QVERIFY(execAll(db(), {QStringLiteral("CREATE INDEX %1 ON items(name)").arg(table)}).isEmpty());
        QString err;
        QVERIFY(!Expiry::ensureSchema(db(), &err));
        // This hook cuts the statement at 120 characters, where the variant hook uses 140.
        verifyRunnerMessage(err, QStringLiteral("there is already an index named ") + table,
                            QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (").arg(table), 120);
        // Holds for all four rows: whichever table fails, the index on the exchange date is not
        // there afterwards.
        QVERIFY(!hasIndex(db(), "idx_exc_date"));
    }

    // ---- Pharmacy ----------------------------------------------------------------------

    void pharmacyFreshDatabase()
    {
        QString err;
        QVERIFY2(Pharmacy::ensureSchema(db(), &err), qPrintable(err));
        const QStringList tables = {"medicine_generics", "medicine_manufacturers", "medicine_dosage_forms",
                                    "medicine_categories", "medicine_drug_groups", "medicine_details",
                                    "medicine_catalog_unit_suggestions", "medicine_unit_mappings",
                                    "medicine_unit_package_options", "medicine_batches", "batch_warehouse_stock",
                                    "medicine_batch_movements", "sale_line_batches", "pharmacy_sale_audit",
                                    "pharmacy_stock_conflicts"};
        for (const QString& t : tables)
            QVERIFY2(hasTable(db(), t), qPrintable(t));
        for (const char* i : {"idx_meddet_generic", "idx_meddet_mfr", "idx_meddet_brand",
                              "idx_medicine_unit_packages_item", "idx_batches_item_exp", "idx_batches_expiry",
                              "idx_bws_wh", "idx_bmov_batch", "idx_bmov_item", "idx_bmov_ref", "idx_slb_sale",
                              "idx_slb_batch"})
            QVERIFY2(hasIndex(db(), QLatin1String(i)), i);

        // mid(3, 5) takes the fourth to eighth columns, so these five must stand together in this
        // order right after the first three.
        QCOMPARE(columns(db(), "medicine_manufacturers").mid(3, 5),
                 QStringList({"short_name", "country", "phone", "address", "description"}));
        QCOMPARE(columns(db(), "medicine_dosage_forms").mid(3, 2), QStringList({"short_name", "description"}));
        // mid(20) runs to the end of the table, which fixes both the order of the last three
        // columns and the total at 23.
        QCOMPARE(columns(db(), "medicine_details").mid(20), QStringList({"catalog_id", "catalog_price", "use_for"}));
        QCOMPARE(columnDefinition(db(), "medicine_details", "use_for"), QStringLiteral("TEXT DEFAULT 'Human'"));

        // Pairs of a core table and a column the hook adds to it. The lookup below respects case,
        // so the names must be spelled as the hook writes them.
        const QList<QPair<QString, QString>> added = {
            {"items", "is_medicine"},           {"items", "uuid"},
            {"purchase_lines", "batch_id"},     {"purchase_lines", "mfg_date"},
            {"purchase_lines", "free_qty"},     {"purchase_lines", "trade_discount"},
            {"purchase_lines", "mrp"},          {"purchase_lines", "effective_cost"},
            {"purchase_lines", "entry_unit"},   {"purchase_lines", "entry_qty"},
            {"purchase_lines", "warehouse_id"}, {"purchase_lines", "batch_no"},
            {"purchase_lines", "expiry_date"},  {"sale_lines", "mrp"},
            {"sale_return_items", "sale_line_batch_id"}, {"sale_return_items", "restocked_bucket"},
            {"sale_return_items", "return_condition"},   {"purchase_return_items", "warehouse_id"},
            {"stock_adjustment_lines", "batch_id"},      {"stock_transfer_lines", "batch_id"},
        };
        for (const auto& [table, column] : added)
            QVERIFY2(columns(db(), table).contains(column), qPrintable(table + "." + column));
        QCOMPARE(columnDefinition(db(), "purchase_lines", "free_qty"), QStringLiteral("REAL DEFAULT 0"));

        QCOMPARE(tableDump(db(), "medicine_drug_groups").size(), 2);
        // The inner query sorts by id before the names are joined, so the string checks the order
        // of the seeds as well as their names.
        QCOMPARE(scalar(db(), "SELECT group_concat(name, ',') FROM (SELECT name FROM medicine_dosage_forms ORDER BY id)")
                     .toString(),
                 QStringLiteral("Tablet,Capsule,Syrup,Suspension,Injection,Cream,Ointment,Drops,Inhaler,Saline"));
        // A UUID without braces has 36 characters: 32 hex digits and 4 hyphens. With braces it
        // would be 38, so the length check catches that form. All ten seeded forms must pass, in
        // lower case.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM medicine_dosage_forms WHERE length(uuid) = 36 "
                              "AND uuid = lower(uuid)")
                     .toInt(),
                 10);
        QCOMPARE(scalar(db(), "SELECT value FROM settings WHERE key='pharmacy_schema_version'").toString(),
                 QStringLiteral("2"));

        // The seeded tables are named so that their rows are compared too. A second run that
        // inserted seeds again or gave them new UUIDs would change the dump.
        const QStringList seeded = {"medicine_drug_groups", "medicine_dosage_forms", "settings"};
        const QStringList before = fullDump(db(), seeded);
        QVERIFY(Pharmacy::ensureSchema(db(), &err));
        QCOMPARE(fullDump(db(), seeded), before);
    }

    void pharmacySeedsKeepExistingNames()
    {
        QVERIFY(Pharmacy::ensureSchema(db()));
        // Prepares two cases for the next run: a seed that is gone, and one that the user has
        // respelled and switched off.
        QVERIFY(execAll(db(), {"DELETE FROM medicine_dosage_forms WHERE name = 'Syrup'",
                               "UPDATE medicine_dosage_forms SET name = 'tablet', is_active = 0 WHERE name = 'Tablet'"})
                    .isEmpty());
        const QString tabletUuid = scalar(db(), "SELECT uuid FROM medicine_dosage_forms WHERE name = 'tablet'").toString();
        QVERIFY(Pharmacy::ensureSchema(db()));
        // Ten seeds less Syrup leave nine, and the second run brings Syrup back to make ten. An
        // eleventh row would mean that 'tablet' was not recognised as the seed 'Tablet'.
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM medicine_dosage_forms").toInt(), 10);
        // Names in this table compare without regard to case, so asking for 'Tablet' finds the row
        // stored as 'tablet'. Its UUID and its inactive state must be as the user left them.
        QCOMPARE(scalar(db(), "SELECT uuid FROM medicine_dosage_forms WHERE name = 'Tablet'").toString(), tabletUuid);
        QCOMPARE(scalar(db(), "SELECT is_active FROM medicine_dosage_forms WHERE name = 'Tablet'").toInt(), 0);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM medicine_dosage_forms WHERE name = 'Syrup'").toInt(), 1);
    }

    void pharmacySkipsMissingTableAndOtherCase()
    {
        // One core table is missing and one column already exists in capitals. The hook has to
        // pass over both and carry on with the rest.
        QVERIFY(execAll(db(), {"DROP TABLE sale_return_items", "ALTER TABLE sale_lines ADD COLUMN MRP REAL"}).isEmpty());
        QString err;
        QVERIFY2(Pharmacy::ensureSchema(db(), &err), qPrintable(err));
        QVERIFY(!hasTable(db(), "sale_return_items"));
        QVERIFY(columns(db(), "purchase_return_items").contains(QStringLiteral("batch_no")));
        // The lookup in the list respects case, so this shows that no lower-case mrp was added
        // beside MRP. columnExists ignores case and therefore finds it.
        QVERIFY(!columns(db(), "sale_lines").contains(QStringLiteral("mrp")));
        QVERIFY(Pharmacy::columnExists(db(), "sale_lines", "mrp"));
        QVERIFY(!Pharmacy::columnExists(db(), "no_such_table", "mrp"));
        // A missing table counts as nothing to do, not as a failure; the hook depends on this
        // answer to skip sale_return_items.
        QVERIFY(Pharmacy::addColumnIfMissing(db(), "no_such_table", "mrp", "REAL"));
    }

    void pharmacyConstraints_data()
    {
        // Each statement runs against the rows that pharmacyConstraints inserts: items 1 and 2,
        // batch B1 of item 1 expiring on 2030-01-31, its stock in warehouse 1, and a sale that
        // used it. The new UUIDs are unused, so a refusal comes from the rule named in the row.
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("master name differs only by case")
            << "INSERT INTO medicine_dosage_forms(uuid, name) VALUES ('u1', 'tablet')" << false;
        QTest::newRow("batch again") << "INSERT INTO medicine_batches(uuid, item_id, batch_no, expiry_date) "
                                        "VALUES ('b9', 1, 'B1', '2030-01-31')"
                                     << false;
        // Item, batch number and expiry together identify a batch, so B1 with an expiry one year
        // later is a different batch.
        QTest::newRow("same batch number, other expiry")
            << "INSERT INTO medicine_batches(uuid, item_id, batch_no, expiry_date) VALUES ('b9', 1, 'B1', '2031-01-31')"
            << true;
        QTest::newRow("unknown batch status")
            << "INSERT INTO medicine_batches(uuid, item_id, batch_no, expiry_date, status) "
               "VALUES ('b9', 1, 'B2', '2030-01-31', 'Lost')"
            << false;
        QTest::newRow("unknown bucket") << "INSERT INTO medicine_batch_movements(movement_uuid, batch_id, item_id, "
                                           "warehouse_id, movement_type, bucket, qty_delta) "
                                           "VALUES ('m9', 1, 1, 1, 'ADJUST', 'lost', 1)"
                                        << false;
        // Works only because a stock row exists. An UPDATE that matched no row would succeed and
        // make this case fail.
        QTest::newRow("negative bucket quantity")
            << "UPDATE batch_warehouse_stock SET qty_quarantine = -1" << false;
        QTest::newRow("sale-line batch of nothing")
            << "INSERT INTO sale_line_batches(uuid, sale_id, item_id, batch_id, warehouse_id, qty) "
               "VALUES ('s9', 'INV-2', 1, 1, 1, 0)"
            << false;
        // Item 2 exists and has no details yet, so the factor of 0 is the only thing to refuse.
        QTest::newRow("pack factor of nothing")
            << "INSERT INTO medicine_details(uuid, item_id, strips_per_box) VALUES ('d9', 2, 0)" << false;
        QTest::newRow("medicine of a missing item")
            << "INSERT INTO medicine_details(uuid, item_id) VALUES ('d9', 99)" << false;
        // The sale-line row that points at batch 1 holds it back. Stock rows alone would not, as
        // pharmacyItemDeleteCascades shows.
        QTest::newRow("batch in use by a sale") << "DELETE FROM medicine_batches WHERE id = 1" << false;
        QTest::newRow("unit mapping status") << "INSERT INTO medicine_unit_mappings(item_id, status, source) "
                                                "VALUES (2, 'Guessed', 'test')"
                                             << false;
    }
    void pharmacyConstraints()
    {
        QFETCH(QString, statement);
        QFETCH(bool, accepted);
        QVERIFY(Pharmacy::ensureSchema(db()));
        // Parents come before children: items, then the batch, then its stock and the sale line. A
        // failure here is reported apart from the statement under test.
        const QString error = execAll(db(), {
            "INSERT INTO items(id, name) VALUES (1, 'Napa'), (2, 'Seclo')",
            "INSERT INTO medicine_batches(id, uuid, item_id, batch_no, expiry_date) VALUES (1, 'b1', 1, 'B1', '2030-01-31')",
            "INSERT INTO batch_warehouse_stock(batch_id, warehouse_id, qty_good) VALUES (1, 1, 5)",
            "INSERT INTO sale_line_batches(uuid, sale_id, item_id, batch_id, warehouse_id, qty) "
            "VALUES ('s1', 'INV-1', 1, 1, 1, 2)",
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // An empty error means that the statement was accepted, so one comparison serves both
        // kinds of rows.
        QCOMPARE(execAll(db(), {statement}).isEmpty(), accepted);
    }

    void pharmacyItemDeleteCascades()
    {
        QVERIFY(Pharmacy::ensureSchema(db()));
        // Fills the tables that hang on an item and deletes the item as the last statement. No
        // sale-line batch is added, because one would block the deletion of the batch.
        const QString error = execAll(db(), {
            "INSERT INTO items(id, name) VALUES (1, 'Napa')",
            "INSERT INTO medicine_details(uuid, item_id) VALUES ('d1', 1)",
            "INSERT INTO medicine_unit_mappings(item_id, source) VALUES (1, 'test')",
            "INSERT INTO medicine_unit_package_options(item_id, primary_unit_id, secondary_unit_id, conversion_rate, "
            "source, verification_status) VALUES (1, 1, 2, 10, 'test', 'Manual Verified')",
            "INSERT INTO medicine_batches(id, uuid, item_id, batch_no, expiry_date) VALUES (1, 'b1', 1, 'B1', '2030-01-31')",
            "INSERT INTO batch_warehouse_stock(batch_id, warehouse_id, qty_good) VALUES (1, 1, 5)",
            "INSERT INTO medicine_batch_movements(movement_uuid, batch_id, item_id, warehouse_id, movement_type, "
            "qty_delta) VALUES ('m1', 1, 1, 1, 'PURCHASE', 5)",
            "DELETE FROM items WHERE id = 1",
        });
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Stock has no item column in its insert and is tied to the batch, so it has to go by way
        // of medicine_batches.
        for (const char* t : {"medicine_details", "medicine_unit_mappings", "medicine_unit_package_options",
                              "medicine_batches", "batch_warehouse_stock", "medicine_batch_movements"})
            QVERIFY2(scalar(db(), QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t))).toInt() == 0, t);
    }

    void pharmacyFailures_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("statementStart");
        QTest::newRow("batch table name taken")
            << QStringList{"CREATE INDEX medicine_batches ON items(name)"} << false
            << "there is already an index named medicine_batches" << "CREATE TABLE IF NOT EXISTS medicine_batches (";
        QTest::newRow("sale lines cannot take a column")
            << QStringList{"DROP TABLE sale_lines", "CREATE VIRTUAL TABLE sale_lines USING fts5(note)"} << false
            << "Cannot add column sale_lines.mrp" << QString();
        // Unlike the variant hook, this one creates its tables before it touches the core tables,
        // so the first write to fail is a CREATE TABLE. The expected text leaves the table's name
        // open.
        QTest::newRow("read-only file without the tables")
            << QStringList{} << true << "attempt to write a readonly database" << "CREATE TABLE IF NOT EXISTS";
    }
    void pharmacyFailures()
    {
        QFETCH(QStringList, setup);
        QFETCH(bool, readOnly);
        QFETCH(QString, message);
        QFETCH(QString, statementStart);
        QVERIFY(execAll(db(), setup).isEmpty());
        QSqlDatabase target = readOnly ? m_tmp->other(QStringLiteral("QSQLITE_OPEN_READONLY")) : db();
        QString err;
        QVERIFY(!Pharmacy::ensureSchema(target, &err));
        // Failed column additions give a message of their own, compared in full. Failed statements
        // give the driver text and the first 120 characters of the statement.
        if (statementStart.isEmpty())
            QCOMPARE(err, message);
        else
            verifyRunnerMessage(err, message, statementStart, 120);
        QCOMPARE(scalar(db(), "SELECT COUNT(*) FROM settings WHERE key='pharmacy_schema_version'").toInt(), 0);
    }

    // On a read-only copy of a complete schema that lacks a seed row only the seed insert
    // still needs to write (the seeds there are not written again).
    void pharmacySeedFailure()
    {
        // The first run has to succeed on the writable connection, so that in the second one
        // CREATE TABLE IF NOT EXISTS finds each table and writes nothing.
        QVERIFY(Pharmacy::ensureSchema(db()));
        QVERIFY(execAll(db(), {"DELETE FROM medicine_dosage_forms WHERE name = 'Syrup'"}).isEmpty());
        QString err;
        QVERIFY(!Pharmacy::ensureSchema(m_tmp->other(QStringLiteral("QSQLITE_OPEN_READONLY")), &err));
        QVERIFY2(err.startsWith(QStringLiteral("attempt to write a readonly database")), qPrintable(err));
        // A failed seed insert reports the driver's text alone, without the statement that the
        // runner would append.
        QVERIFY(!err.contains(QStringLiteral(" | ")));
    }

    // ---- Installment agreements ----------------------------------------------------------

    void agreementFreshDatabase()
    {
        QString err;
        QVERIFY2(InstallmentAgreementDb::ensureTables(db(), &err), qPrintable(err));
        QStringList expected = {"id", "agreement_id", "contract_id"};
        // The first 24 text fields come straight after the three ids. The remaining columns are
        // spelled out, so the comparison below fixes the full order of the table.
        expected += InstallmentAgreementDb::agreementTextFields().mid(0, 24);
        expected += QStringList{"product_snapshot_json", "financial_snapshot_json", "agreement_terms",
                                "template_version", "version", "status", "created_at", "updated_at",
                                "business_id", "deleted_at", "sync_version"};
        QCOMPARE(columns(db(), InstallmentAgreementDb::kAgreements), expected);
        // Here the whole list of text fields is used, between the guarantor's type and the
        // bookkeeping columns.
        expected = QStringList{"id", "guarantor_id", "agreement_id", "guarantor_type"};
        expected += InstallmentAgreementDb::guarantorTextFields();
        expected += QStringList{"created_at", "updated_at", "business_id", "deleted_at", "sync_version"};
        QCOMPARE(columns(db(), InstallmentAgreementDb::kGuarantors), expected);
        QCOMPARE(columnDefinition(db(), "installment_agreements", "applicant_name"), QStringLiteral("TEXT NOT NULL"));
        for (const char* i : {"idx_iagr_contract", "idx_iagr_business", "idx_iagr_status", "idx_iagg_agreement",
                              "idx_iagg_business"})
            QVERIFY2(hasIndex(db(), QLatin1String(i)), i);

        // The second run also passes a null error pointer, which must be accepted on success.
        const QStringList before = schemaDump(db());
        QVERIFY(InstallmentAgreementDb::ensureTables(db(), nullptr));
        QCOMPARE(schemaDump(db()), before);

        // One guarantor per type and agreement; only types 1 and 2.
        QVERIFY(execAll(db(), {"PRAGMA foreign_keys = OFF",
                               "INSERT INTO installment_agreement_guarantors(guarantor_id, agreement_id, "
                               "guarantor_type, name) VALUES ('AGG-1', 'AGR-1', 1, 'A')"})
                    .isEmpty());
        // The guarantor id is new, so it is the repeated type 1 within AGR-1 that gets refused.
        QVERIFY(!execAll(db(), {"INSERT INTO installment_agreement_guarantors(guarantor_id, agreement_id, "
                                "guarantor_type, name) VALUES ('AGG-2', 'AGR-1', 1, 'B')"})
                     .isEmpty());
        QVERIFY(!execAll(db(), {"INSERT INTO installment_agreement_guarantors(guarantor_id, agreement_id, "
                                "guarantor_type, name) VALUES ('AGG-3', 'AGR-1', 3, 'C')"})
                     .isEmpty());
    }

    void agreementOldTableGainsColumns()
    {
        // An old table with only the ids, the name and a Mobile column in a different case, plus
        // one row that has to survive.
        QVERIFY(execAll(db(), {"CREATE TABLE installment_agreements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "agreement_id TEXT UNIQUE NOT NULL, contract_id TEXT UNIQUE NOT NULL, "
                               "applicant_name TEXT NOT NULL, Mobile TEXT)",
                               "INSERT INTO installment_agreements(agreement_id, contract_id, applicant_name, Mobile) "
                               "VALUES ('AGR-1', 'C-1', 'Rahim', '017')"})
                    .isEmpty());
        QString err;
        QVERIFY2(InstallmentAgreementDb::ensureTables(db(), &err), qPrintable(err));
        // In SQL, joining with || gives NULL as soon as one part is NULL. The full string
        // therefore shows that each of these columns got its default on the existing row, and that
        // the old phone value is still there.
        QCOMPARE(scalar(db(), "SELECT status || '|' || version || '|' || product_snapshot_json || '|' || "
                              "financial_snapshot_json || '|' || business_id || '|' || Mobile "
                              "FROM installment_agreements")
                     .toString(),
                 QStringLiteral("Draft|1|[]|{}|default|017"));
        const QStringList cols = columns(db(), "installment_agreements");
        // Mobile was taken as the mobile column, so no second one was added in lower case.
        QVERIFY(!cols.contains(QStringLiteral("mobile")));
        QVERIFY(cols.contains(QStringLiteral("agreement_terms")));
        QVERIFY(cols.contains(QStringLiteral("sync_version")));
    }

    void agreementFailures_data()
    {
        // mode tells agreementFailures which connection to hand over and what to hold open
        // meanwhile. prefix is only the start of the message, since driver text may follow.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("connection never opened") << QStringList{} << "closed"
                                                 << "Agreement migration: cannot start transaction.";
        // SQLite does not nest transactions, so the hook cannot begin its own while the caller's
        // is open.
        QTest::newRow("caller's transaction open") << QStringList{} << "in transaction"
                                                   << "Agreement migration: cannot start transaction.";
        QTest::newRow("agreement table name taken")
            << QStringList{"CREATE INDEX installment_agreements ON items(name)"} << "plain"
            << "Agreement migration failed: there is already an index named installment_agreements";
        QTest::newRow("guarantor table name taken")
            << QStringList{"CREATE INDEX installment_agreement_guarantors ON items(name)"} << "plain"
            << "Agreement migration failed: there is already an index named installment_agreement_guarantors";
        QTest::newRow("index name taken")
            << QStringList{"CREATE TABLE idx_iagr_status (x)"} << "plain"
            << "Agreement migration failed: there is already a table named idx_iagr_status";
        // Both tables already exist, so creating them writes nothing and the run gets as far as
        // adding columns. The prefix names that step.
        QTest::newRow("read-only file with an old table")
            << QStringList{"CREATE TABLE installment_agreements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "agreement_id TEXT UNIQUE NOT NULL, contract_id TEXT UNIQUE NOT NULL, "
                           "applicant_name TEXT NOT NULL)",
                           "CREATE TABLE installment_agreement_guarantors (id INTEGER PRIMARY KEY, "
                           "guarantor_id TEXT, agreement_id TEXT, guarantor_type INTEGER, name TEXT)"}
            << "read-only" << "Agreement migration (add columns) failed: attempt to write a readonly database";
        // In the DELETE journal mode a reader's lock keeps a writer from committing; in WAL mode
        // it would not, and the case would not arise. Only the agreement table exists beforehand,
        // so the hook has work to commit.
        QTest::newRow("another reader holds the file at commit")
            << QStringList{"PRAGMA journal_mode = DELETE",
                           "CREATE TABLE installment_agreements (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "agreement_id TEXT UNIQUE NOT NULL, contract_id TEXT UNIQUE NOT NULL, "
                           "applicant_name TEXT NOT NULL)"}
            << "reader" << "Agreement migration: commit failed: database is locked";
    }
    void agreementFailures()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, mode);
        QFETCH(QString, prefix);
        QVERIFY(execAll(db(), setup).isEmpty());
        // Taken after the setup, so the comparison at the end covers just what the hook did.
        const QStringList before = schemaDump(db());

        QSqlDatabase target = db();
        QSqlDatabase reader;
        if (mode == QLatin1String("closed"))
            target = m_tmp->closed();
        else if (mode == QLatin1String("read-only"))
            target = m_tmp->other(QStringLiteral("QSQLITE_OPEN_READONLY"));
        else if (mode == QLatin1String("in transaction"))
            QVERIFY(target.transaction());
        else if (mode == QLatin1String("reader")) {
            // A timeout of 0 makes the commit fail at once when the file is locked. The driver's
            // default would wait several seconds for the reader first.
            target = m_tmp->other(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            reader = m_tmp->other(QString());
            // Beginning a transaction takes no lock in SQLite by default. The SELECT that follows
            // takes the shared lock, and the open transaction keeps it until the rollback below,
            // so both steps are needed.
            QVERIFY(reader.transaction());
            QCOMPARE(scalar(reader, "SELECT COUNT(*) FROM installment_agreements").toInt(), 0);
        }

        QString err;
        QVERIFY(!InstallmentAgreementDb::ensureTables(target, &err));
        QVERIFY2(err.startsWith(prefix), qPrintable(err));
        // Fails a second time with no place for the message, which must not matter to the result.
        QVERIFY(!InstallmentAgreementDb::ensureTables(target, nullptr));

        // The rollback can only succeed if the caller's transaction is still open, so this also
        // shows that the refused hook did not end it.
        if (mode == QLatin1String("in transaction"))
            QVERIFY(target.rollback());
        // reader is a default-constructed, invalid handle except in the reader mode, where its
        // transaction has to be closed again.
        if (reader.isValid())
            QVERIFY(reader.rollback());
        // Nothing of the failed run stays behind.
        QCOMPARE(schemaDump(db()), before);
    }

private:
    // Returns a handle to the connection that m_tmp owns, by value. It may only be used between
    // init() and cleanup(), because m_tmp is null outside of them.
    QSqlDatabase db() const { return m_tmp->db(); }
    // Owns the temporary database of the current test run; init() fills it and cleanup() empties
    // it.
    std::unique_ptr<TempDb> m_tmp;
};

// The class with Q_OBJECT lives in a .cpp file, so the moc file has to be included below it.
// Without that line the meta-object code would be missing at link time.
ORVANE_TEST_GUILESS_MAIN(TstModuleSchemas)
#include "tst_moduleschemas.moc"
