/*
 * Runs the manufacturing schema code of MfgSchema against a real SQLite database reached through
 * the DatabaseManager singleton. Each test opens the database in a new TestEnvironment, which
 * yields a complete current schema, and most of the tests then use raw SQL to turn it back into an
 * older or broken one. Closing and opening the database again, or calling MfgSchema::ensure
 * directly, has to bring it up to date. The helpers flatten columns, statements and rows into
 * strings, so that one comparison covers a whole table or schema. The marker row
 * mfg_schema_version in settings is the state that ties the steps together, which is why the tests
 * delete or lower it before they reopen.
 */
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgschema.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

namespace {

// The handle is fetched anew on each call and not kept in a variable, because mfgReopen closes the
// connection in the middle of a test and a handle from before would belong to the closed one.
QSqlDatabase mfgSchemaDb()
{
    return DatabaseManager::instance().database();
}

// The columns of a table in their order, blank-separated.
QString mfgColumnsOf(const QString& table)
{
    QStringList names;
    QSqlQuery q(mfgSchemaDb());
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    // Field 0 of table_info is the column's position and field 1 its name. Rows come in table
    // order, so the joined string also shows where a column stands.
    while (q.next())
        names << q.value(1).toString();
    return names.join(QLatin1Char(' '));
}

// Every manufacturing table, index and trigger with its statement, and every column with
// its type, default and key: what a second run must leave exactly as it was.
QString mfgSchemaSnapshot()
{
    QString out;
    QStringList tables;
    QSqlQuery q(mfgSchemaDb());
    // An underscore in LIKE matches any one character, so it is escaped to stand for itself; the
    // C++ literal doubles each backslash and SQLite sees one. Filtering on tbl_name and not on
    // name brings in the indexes and triggers, whose own names start with idx_, uq_ or trg_. The
    // ORDER BY makes two snapshots comparable as plain text.
    q.exec(QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE tbl_name LIKE 'mfg\\_%' ESCAPE '\\' "
                          "ORDER BY type, name"));
    while (q.next()) {
        // All four values go into one arg call, which fills the places in a single pass. With
        // chained calls, a percent sign and digit inside a stored statement could be taken for a
        // place still to be filled. An index SQLite makes by itself for a UNIQUE column has a NULL
        // statement, which shows as empty text.
        out += QStringLiteral("%1|%2|%3|%4\n").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                    q.value(3).toString());
        // Indexes and triggers have no columns of their own, so only tables are kept for the
        // second pass.
        if (q.value(0).toString() == QLatin1String("table"))
            tables << q.value(1).toString();
    }
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery info(mfgSchemaDb());
        info.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        // After name and type come field 4, the default, and field 3, the NOT NULL flag, in that
        // order. A column declared INTEGER NOT NULL DEFAULT 0 therefore ends in "INTEGER 0 1".
        while (info.next())
            out += QStringLiteral("%1.%2 %3 %4 %5\n")
                       .arg(table, info.value(1).toString(), info.value(2).toString(), info.value(4).toString(),
                            info.value(3).toString());
    }
    return out;
}

// Gives the result of a query as text, with a bar between values and a line break between rows. A
// NULL and an empty string look the same in it, and a statement that fails gives an empty string
// just as one without rows does. Callers need an ORDER BY as soon as more than one row can come
// back.
QString mfgRows(const QString& sql)
{
    QStringList rows;
    QSqlQuery q(mfgSchemaDb());
    q.exec(sql);
    while (q.next()) {
        QStringList values;
        // The column count is taken from the result itself, so the helper serves a SELECT of any
        // width. Whole REAL values print without decimals: 5.0 becomes "5", which is the form the
        // expected strings use.
        for (int i = 0; i < q.record().count(); ++i)
            values << q.value(i).toString();
        rows << values.join(QLatin1Char('|'));
    }
    return rows.join(QLatin1Char('\n'));
}

// Stands in for a program restart on the same file: the upgrade work done on opening runs again on
// whatever the test has left there. The close has to come first, and the result is that of the
// opening, so callers check it with QVERIFY.
bool mfgReopen()
{
    DatabaseManager::instance().close();
    return TestEnvironment::openDatabase();
}

// The manufacturing tables of an older version: a recipe and productions that name their
// one finished product on the header, a ledger and purchases from before branches, returns
// without refunds, and no marker.
const QStringList kOlderManufacturing = {
    QStringLiteral("DROP TABLE mfg_raw_materials"), QStringLiteral("DROP TABLE mfg_purchases"),
    QStringLiteral("DROP TABLE mfg_purchase_items"), QStringLiteral("DROP TABLE mfg_stock_ledger"),
    QStringLiteral("DROP TABLE mfg_recipe_items"), QStringLiteral("DROP TABLE mfg_recipe_outputs"),
    QStringLiteral("DROP TABLE mfg_productions"), QStringLiteral("DROP TABLE mfg_production_materials"),
    QStringLiteral("DROP TABLE mfg_production_outputs"), QStringLiteral("DROP TABLE mfg_purchase_returns"),
    QStringLiteral("DROP TABLE mfg_purchase_return_items"), QStringLiteral("DROP TABLE mfg_purchase_payments"),
    QStringLiteral("DELETE FROM settings WHERE key='mfg_schema_version'"),
    QStringLiteral("CREATE TABLE mfg_raw_materials (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE, "
                   "name TEXT NOT NULL, purchase_price REAL DEFAULT 0)"),
    QStringLiteral("INSERT INTO mfg_raw_materials (code, name, purchase_price) VALUES ('RM-00001','Cotton',5)"),
    QStringLiteral("CREATE TABLE mfg_stock_ledger (id INTEGER PRIMARY KEY AUTOINCREMENT, material_code TEXT, "
                   "qty_in REAL DEFAULT 0, qty_out REAL DEFAULT 0)"),
    QStringLiteral("INSERT INTO mfg_stock_ledger (material_code, qty_in) VALUES ('RM-00001', 8)"),
    QStringLiteral("CREATE TABLE mfg_purchases (id INTEGER PRIMARY KEY AUTOINCREMENT, purchase_no TEXT, "
                   "supplier TEXT, net_total REAL DEFAULT 0)"),
    QStringLiteral("INSERT INTO mfg_purchases (purchase_no, supplier, net_total) VALUES ('MPUR-00001','Mill Co',40)"),
    QStringLiteral("CREATE TABLE mfg_purchase_returns (id INTEGER PRIMARY KEY AUTOINCREMENT, return_no TEXT UNIQUE, "
                   "purchase_no TEXT, total_amount REAL DEFAULT 0)"),
    QStringLiteral("CREATE TABLE mfg_productions (id INTEGER PRIMARY KEY AUTOINCREMENT, production_no TEXT, "
                   "finished_product_id INTEGER, finished_product_name TEXT, accepted_qty REAL DEFAULT 0, "
                   "unit_cost REAL DEFAULT 0)"),
    QStringLiteral("INSERT INTO mfg_productions (id, production_no, finished_product_id, finished_product_name, "
                   "accepted_qty, unit_cost) VALUES (1,'PRD-00001',0,'Shirt',4,25), (2,'PRD-00002',0,'',3,9)"),
    QStringLiteral("CREATE TABLE mfg_production_outputs (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                   "production_id INTEGER NOT NULL, product_name TEXT NOT NULL)"),
    QStringLiteral("DELETE FROM mfg_recipes"),
    // A single-product recipe; a weight recipe whose second output was given no share; a
    // percentage recipe whose shares were never entered.
    QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, finished_product_name, expected_output, "
                   "batch_size, allocation_method) VALUES ('RCP-00001','Shirt run','Shirt',0,12,'percentage'), "
                   "('RCP-00002','Cut','',0,1,'weight'), ('RCP-00003','Dye','',0,1,'percentage')"),
    QStringLiteral("CREATE TABLE mfg_recipe_outputs (id INTEGER PRIMARY KEY AUTOINCREMENT, recipe_code TEXT NOT NULL, "
                   "product_name TEXT NOT NULL, allocation_value REAL DEFAULT 0)"),
    QStringLiteral("INSERT INTO mfg_recipe_outputs (recipe_code, product_name, allocation_value) VALUES "
                   "('RCP-00002','Sleeve',3), ('RCP-00002','Scrap',0), ('RCP-00003','Blue',0), ('RCP-00003','Red',0), "
                   "('RCP-00003','Green',NULL)"),
};

} // namespace

// Qt Test finds the tests through the meta-object and runs the private slots in the order they are
// declared. A new test has to be added in that section, or it won't run.
class TstMfgSchema : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function, so no test sees tables or markers changed by
    // another. It doesn't open the database; the tests do that in their first line.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    // Runs after a failed test too, so an early return from QVERIFY or QCOMPARE still releases the
    // environment.
    void cleanup() { m_env.reset(); }

    // A new file has every table with its columns in their order, the indexes the lists
    // and the stock readers use, the branch triggers of the three tables the branch
    // migration owns, and the marker.
    void newFileHasEveryTable()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The whole string is compared, so a column that is added, lost or moved fails the test. A
        // schema change that alters a new file's tables has to be made in these lists as well.
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_raw_materials")),
                 QStringLiteral("id code name category base_unit purchase_price average_cost min_stock warehouse active "
                                "created_at opening_qty"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_purchases")),
                 QStringLiteral("id purchase_no purchase_date supplier warehouse subtotal discount other_charges "
                                "net_total paid_amount due_amount status notes created_at payment_method account_id "
                                "branch_id returned_amount"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_purchase_items")),
                 QStringLiteral("id purchase_no material_code quantity unit unit_price line_total warehouse branch_id"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_stock_ledger")),
                 QStringLiteral("id transaction_date material_code transaction_type reference_no qty_in qty_out "
                                "balance_qty unit_cost total_value warehouse notes branch_id"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_recipes")),
                 QStringLiteral("id recipe_code recipe_name finished_product_id finished_product_name batch_size "
                                "expected_output estimated_cost status created_at recipe_description labour_cost "
                                "other_cost allocation_method"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_recipe_items")),
                 QStringLiteral("id recipe_code material_code required_qty unit unit_cost line_cost"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_recipe_outputs")),
                 QStringLiteral("id recipe_code product_id product_name output_qty unit allocation_value"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_productions")),
                 QStringLiteral("id production_no production_date recipe_code finished_product_id finished_product_name "
                                "planned_qty actual_qty accepted_qty rejected_qty warehouse material_cost labour_cost "
                                "other_cost total_cost unit_cost status notes created_at allocation_method branch_id "
                                "expiry_date other_cost_method other_cost_account_id other_cost_ref"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_production_materials")),
                 QStringLiteral("id production_id material_code required_qty consumed_qty unit_cost line_cost"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_production_outputs")),
                 QStringLiteral("id production_id product_id product_name output_qty unit unit_cost line_cost "
                                "allocation_value"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_purchase_returns")),
                 QStringLiteral("id return_no purchase_no return_date supplier total_amount notes created_at "
                                "refund_amount refund_method account_id reason adjusted branch_id net_reduction"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_purchase_return_items")),
                 QStringLiteral("id return_no material_code quantity unit unit_price line_total"));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_purchase_payments")),
                 QStringLiteral("id purchase_no payment_date amount method account_id pay_ref created_at branch_id"));

        // Only the presence of an index under its name is checked, not the columns it covers. The
        // name is also the failure message, since the loop would otherwise not tell which one is
        // absent.
        for (const char* index :
             {"uq_mfg_purchases_branch_no", "uq_mfg_productions_branch_no", "idx_mfg_purchase_items_branch_no",
              "idx_mfg_recipe_outputs_recipe", "idx_mfg_production_outputs_production",
              "idx_mfg_production_materials_production", "idx_mfg_stock_ledger_material",
              "idx_mfg_purchase_return_items_return", "idx_mfg_productions_branch_date",
              "idx_mfg_production_outputs_product"})
            QVERIFY2(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?"),
                                     {QLatin1String(index)})
                             .toInt()
                         == 1,
                     index);
        // The names are compared as a full sorted list, so an additional trigger matching the
        // pattern fails here just as an absent one does.
        QCOMPARE(mfgRows(QStringLiteral("SELECT name FROM sqlite_master WHERE type='trigger' AND name LIKE "
                                        "'trg_mfg%branch_default' ORDER BY name")),
                 QStringLiteral("trg_mfg_productions_branch_default\ntrg_mfg_purchases_branch_default\n"
                                "trg_mfg_stock_ledger_branch_default"));
        QVERIFY(MfgSchema::isCurrent(mfgSchemaDb()));
        // The marker is compared with kVersion and not with a fixed number, so raising the version
        // needs no change at this point. Settings values are read as text, hence the conversion.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT value FROM settings WHERE key='mfg_schema_version'")).toString(),
                 QString::number(MfgSchema::kVersion));
    }

    // Run again, and opened again, the schema is exactly as it was.
    void secondRunChangesNothing()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const QString before = mfgSchemaSnapshot();
        // Guards the comparisons below: if the snapshot queries failed, both snapshots would be
        // empty and therefore equal. The text looked for also proves that column details are
        // included, here type INTEGER, default 0 and NOT NULL 1.
        QVERIFY(before.contains(QLatin1String("mfg_purchase_payments.branch_id INTEGER 0 1")));
        QString error;
        // The first repeat calls ensure on the open connection, and the one after it goes through
        // closing and opening. Both ways have to leave the same text.
        QVERIFY2(MfgSchema::ensure(mfgSchemaDb(), &error), qPrintable(error));
        QCOMPARE(mfgSchemaSnapshot(), before);
        QVERIFY(mfgReopen());
        QCOMPARE(mfgSchemaSnapshot(), before);
    }

    // An older file gains every column without losing a row; the single-product recipe and
    // production get their output row, and equal shares go only where a percentage
    // document had none at all. The moves run once: a share set to 0 later stays 0.
    void olderFileIsCompletedOnce()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The new tables have to be gone before the old forms can be created under the same names.
        // Dropping a table in SQLite also drops its indexes and triggers, so the old ledger row of
        // 8 is inserted without any trigger running. mfg_recipes is only emptied, not replaced,
        // and so keeps its current columns.
        QVERIFY(SqlTest::execAll(kOlderManufacturing));
        QVERIFY(!MfgSchema::isCurrent(mfgSchemaDb()));
        // Reopening completes the tables and moves the documents. RCP-00001 has no output row and
        // gets one for Shirt: its expected output is 0, so the batch size 12 is the quantity, with
        // a share of 100. RCP-00002 goes by weight and already has a 3, so Scrap keeps its 0.
        // RCP-00003 has the shares 0, 0 and NULL, none of them entered, so its three outputs get
        // 100 / 3 = 33.3333 each.
        QVERIFY(mfgReopen());
        QVERIFY(MfgSchema::isCurrent(mfgSchemaDb()));

        // The column string is split before the search so that whole names are matched. In the
        // joined string, a short name could also be found inside a longer one, as "id" is in
        // "branch_id".
        for (const char* column : {"category", "base_unit", "average_cost", "active", "opening_qty"})
            QVERIFY2(mfgColumnsOf(QStringLiteral("mfg_raw_materials")).split(QLatin1Char(' ')).contains(QLatin1String(column)),
                     column);
        for (const char* column : {"branch_id", "transaction_type", "unit_cost", "reference_no"})
            QVERIFY2(mfgColumnsOf(QStringLiteral("mfg_stock_ledger")).split(QLatin1Char(' ')).contains(QLatin1String(column)),
                     column);
        for (const char* column : {"status", "due_amount", "returned_amount", "branch_id", "purchase_date"})
            QVERIFY2(mfgColumnsOf(QStringLiteral("mfg_purchases")).split(QLatin1Char(' ')).contains(QLatin1String(column)),
                     column);
        // SQLite appends an added column at the end, so an upgraded table has another order than a
        // new one: return_date follows net_reduction here but comes right after purchase_no in a
        // new file. Code that reads these tables has to go by column name, not by position.
        QVERIFY(mfgColumnsOf(QStringLiteral("mfg_purchase_returns")).endsWith(
            QLatin1String("adjusted branch_id net_reduction return_date supplier notes created_at")));
        // The row was written before base_unit and active existed, so KG and Yes are what the
        // completion gives to old rows, while code, name and price stay as they were.
        QCOMPARE(mfgRows(QStringLiteral("SELECT code, name, base_unit, active, purchase_price FROM mfg_raw_materials")),
                 QStringLiteral("RM-00001|Cotton|KG|Yes|5"));
        QCOMPARE(mfgRows(QStringLiteral("SELECT material_code, qty_in, branch_id FROM mfg_stock_ledger")),
                 QStringLiteral("RM-00001|8|0"));
        // The sums have to account for ledger rows that were there before the upgrade. They are
        // held in millionths: 8 in and 0 out give a net of 8000000, from one row, under branch 0.
        QCOMPARE(mfgRows(QStringLiteral("SELECT material_code, branch_id, net_micro, row_count FROM mfg_stock_sums")),
                 QStringLiteral("RM-00001|0|8000000|1"));
        QCOMPARE(mfgRows(QStringLiteral("SELECT purchase_no, supplier, net_total, status FROM mfg_purchases")),
                 QStringLiteral("MPUR-00001|Mill Co|40|Draft"));

        // Output quantity: the expected output, else the batch size; the unit of a product
        // that does not exist is empty.
        QCOMPARE(mfgRows(QStringLiteral("SELECT recipe_code, product_name, output_qty, unit, "
                                        "ROUND(allocation_value, 4) FROM mfg_recipe_outputs ORDER BY recipe_code, id")),
                 QStringLiteral("RCP-00001|Shirt|12||100\nRCP-00002|Sleeve|0||3\nRCP-00002|Scrap|0||0\n"
                                "RCP-00003|Blue|0||33.3333\nRCP-00003|Red|0||33.3333\n"
                                "RCP-00003|Green|0||33.3333"));
        // Production 1 gets its output from the header: 4 accepted at a unit cost of 25 make a
        // line cost of 100, and the only product carries the full share of 100. Production 2 has
        // product id 0 and an empty name, so there is no product to move and it gets no row,
        // although 3 were accepted.
        QCOMPARE(mfgRows(QStringLiteral("SELECT production_id, product_name, output_qty, unit_cost, line_cost, "
                                        "allocation_value FROM mfg_production_outputs ORDER BY id")),
                 QStringLiteral("1|Shirt|4|25|100|100"));

        // This and the deletion below recreate the conditions the moves act on: a percentage
        // recipe without any share, and a production without an output row. If the moves ran
        // again, the share would return to 100 and the Shirt row would come back.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_recipe_outputs SET allocation_value=0 "
                                             "WHERE recipe_code='RCP-00001'")));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_production_outputs")));
        // The snapshot holds the schema and not the rows, so the share and the number of output
        // rows are checked separately after the reopening.
        const QString snapshot = mfgSchemaSnapshot();
        QVERIFY(mfgReopen());
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT allocation_value FROM mfg_recipe_outputs "
                                                "WHERE recipe_code='RCP-00001'"))
                     .toDouble(),
                 0.0);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_production_outputs")).toInt(), 0);
        QCOMPARE(mfgSchemaSnapshot(), snapshot);
    }

    // A file of the second version gains the index the production report reads by, and
    // the one the finished products' histories read by.
    void secondVersionFileIsUpgraded()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // Lowering the marker alone would prove nothing, as the indexes would still be there from
        // the first opening. They are dropped so that only the upgrade can bring them back.
        QVERIFY(SqlTest::execAll({QStringLiteral("DROP INDEX idx_mfg_productions_branch_date"),
                                  QStringLiteral("DROP INDEX idx_mfg_production_outputs_product"),
                                  QStringLiteral("UPDATE settings SET value='2' WHERE key='mfg_schema_version'")}));
        QVERIFY(!MfgSchema::isCurrent(mfgSchemaDb()));
        QVERIFY(mfgReopen());
        QVERIFY(MfgSchema::isCurrent(mfgSchemaDb()));
        // The count has to be 2, one for each name in the list, so a single restored index isn't
        // enough.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' "
                                                "AND name IN ('idx_mfg_productions_branch_date',"
                                                "'idx_mfg_production_outputs_product')"))
                     .toInt(),
                 2);
    }

    // A file of the first version gains what the second adds, and its documents are not
    // moved again.
    void firstVersionFileIsUpgraded()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The marker is set to 1 and not deleted, and that is the difference from the older file
        // above: with a marker present the documents count as moved already. RCP-9 has one output
        // with a share of 0, which has to survive the upgrade. Its insert leaves out
        // allocation_method, so the column's default applies.
        QVERIFY(SqlTest::execAll(
            {QStringLiteral("DROP INDEX idx_mfg_purchases_branch_supplier"),
             QStringLiteral("ALTER TABLE mfg_purchase_returns DROP COLUMN net_reduction"),
             QStringLiteral("UPDATE settings SET value='1' WHERE key='mfg_schema_version'"),
             QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name) VALUES ('RCP-9','Sock')"),
             QStringLiteral("INSERT INTO mfg_recipe_outputs (recipe_code, product_name, allocation_value) "
                            "VALUES ('RCP-9','Sock',0)")}));
        QVERIFY(!MfgSchema::isCurrent(mfgSchemaDb()));
        QVERIFY(mfgReopen());
        QVERIFY(MfgSchema::isCurrent(mfgSchemaDb()));
        // The leading blank makes sure that the last column's whole name is matched. Here the
        // upgraded order equals that of a new file, because net_reduction is the last column there
        // too.
        QVERIFY(mfgColumnsOf(QStringLiteral("mfg_purchase_returns")).endsWith(QLatin1String(" net_reduction")));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' "
                                                "AND name='idx_mfg_purchases_branch_supplier'"))
                     .toInt(),
                 1);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT allocation_value FROM mfg_recipe_outputs WHERE recipe_code='RCP-9'"))
                     .toDouble(),
                 0.0);
    }

    // A failing step keeps nothing of itself and no marker: the next call tries again.
    void failedStepKeepsNothing()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The marker is removed as well, so that ensure has work to do. The table has to be
        // dropped before the view, since SQLite keeps tables and views in one set of names.
        QVERIFY(SqlTest::execAll({QStringLiteral("DROP TABLE mfg_purchase_return_items"),
                                  QStringLiteral("DELETE FROM settings WHERE key='mfg_schema_version'"),
                                  // A view under the table's name makes its CREATE fail.
                                  QStringLiteral("CREATE VIEW mfg_purchase_return_items AS SELECT 1 AS return_no")}));
        QString error;
        // ensure is called directly and not through mfgReopen, because the test needs both its
        // result and its error text.
        QVERIFY(!MfgSchema::ensure(mfgSchemaDb(), &error));
        QVERIFY2(error.startsWith(QLatin1String("MFG schema:")), qPrintable(error));
        QVERIFY(!MfgSchema::isCurrent(mfgSchemaDb()));
        // The index belongs to the same step as the blocked table, so finding it would mean that
        // part of a failed step had been kept.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' "
                                                "AND name='idx_mfg_purchase_return_items_return'"))
                     .toInt(),
                 0);
        // With the obstacle gone, the same connection is used again without reopening. Success
        // here shows that the failure left nothing behind that blocks a later attempt.
        QVERIFY(SqlTest::exec(QStringLiteral("DROP VIEW mfg_purchase_return_items")));
        QVERIFY2(MfgSchema::ensure(mfgSchemaDb(), &error), qPrintable(error));
        QVERIFY(MfgSchema::isCurrent(mfgSchemaDb()));
        QCOMPARE(mfgColumnsOf(QStringLiteral("mfg_purchase_return_items")),
                 QStringLiteral("id return_no material_code quantity unit unit_price line_total"));
    }

private:
    // Owned here and replaced by init for each test; it is empty between cleanup and the next
    // init.
    std::unique_ptr<TestEnvironment> m_env;
};

// The moc file included below is needed because a class with Q_OBJECT is defined in this source
// file and not in a header; without it the class's meta-object code would be absent at link time.
ORVANE_TEST_MAIN(TstMfgSchema)
#include "tst_mfgschema.moc"
