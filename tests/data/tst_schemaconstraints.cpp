/*
 * Runs SQL against the application's SQLite schema and checks which statements the tables accept,
 * which they refuse and what data is left. Both tests are table-driven: a _data slot supplies the
 * SQL as rows, and the slot of the same name runs once per row. They share the single connection
 * held by DatabaseManager, so a row's setup, its statement and its check all see the same
 * uncommitted data. Foreign key enforcement must be on before the first row, since the cascade and
 * refused-delete cases depend on it.
 */
#include "data/databasemanager.h"
#include "schemafixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

using SqlTest::execAll;
using SqlTest::scalar;

// Keys, checks, cascades and defaults of the core tables. One database serves every row;
// each row runs inside a transaction that is rolled back afterwards.
class TstSchemaConstraints : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the first row, and a failure here skips the tests. The
    // environment is created before the database is opened and stays alive until
    // cleanupTestCase().
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        QCOMPARE(scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    }
    void cleanupTestCase() { m_env.reset(); }
    void init() { QVERIFY(DatabaseManager::instance().database().transaction()); }
    // Qt Test calls this after each row even when a check in the row failed, so ids such as 'C1'
    // or 1 can be reused by the next row.
    void cleanup() { DatabaseManager::instance().database().rollback(); }

    // Constraints the tables carry, one case per row: the setup must succeed, then the
    // statement under test succeeds or is refused, and the check query gives its value.
    void constraints_data()
    {
        // The names and types here must match the QFETCH calls in constraints(), and each row must
        // stream its five values in this order.
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("check");
        QTest::addColumn<QString>("expected");

        // Shared parent rows. The cases below refer to them by these fixed keys: customer 'C1',
        // item 1, units 1 and 2.
        const QString customer = "INSERT INTO customers (customer_id, name, phone) VALUES ('C1','A','1')";
        const QString item = "INSERT INTO items (id, item_code, name, sku) VALUES (1,'I1','Pen','P1')";
        const QString units = "INSERT INTO units (id, name) VALUES (1,'Piece'),(2,'Box')";

        QTest::newRow("customer delete cascades prices")
            << QStringList{customer, item, "INSERT INTO customer_product_prices (customer_id, item_id, price) VALUES ('C1',1,9)"}
            << "DELETE FROM customers WHERE customer_id='C1'" << true
            << "SELECT COUNT(*) FROM customer_product_prices" << "0";
        // One delete has to clear five child tables. Counts cannot be negative, so a sum of 0
        // proves that each table is empty. The brand, model and warehouse are only there to
        // satisfy foreign keys and are not counted.
        QTest::newRow("item delete cascades prices, serials, movements, models, bins")
            << QStringList{customer, item, "INSERT INTO customer_product_prices (customer_id, item_id) VALUES ('C1',1)",
                           "INSERT INTO item_serials (item_id, serial_no) VALUES (1,'SN1')",
                           "INSERT INTO stock_movements (item_id, qty) VALUES (1, 2)",
                           "INSERT INTO brands (id, name) VALUES (1,'B')",
                           "INSERT INTO brand_models (id, brand_id, name) VALUES (1,1,'M')",
                           "INSERT INTO item_models (item_id, model_id) VALUES (1,1)",
                           "INSERT INTO warehouses (id, code, name) VALUES (1,'W1','Main')",
                           "INSERT INTO item_warehouse_stock (item_id, warehouse_id, qty) VALUES (1,1,2)"}
            << "DELETE FROM items WHERE id=1" << true
            << "SELECT (SELECT COUNT(*) FROM customer_product_prices) + (SELECT COUNT(*) FROM item_serials) + "
               "(SELECT COUNT(*) FROM stock_movements) + (SELECT COUNT(*) FROM item_models) + "
               "(SELECT COUNT(*) FROM item_warehouse_stock)"
            << "0";
        // A refused delete must leave the parent in place, so the check counts customers and not
        // devices.
        QTest::newRow("customer with a device cannot be deleted")
            << QStringList{customer, "INSERT INTO devices (device_id, customer_id) VALUES ('D1','C1')"}
            << "DELETE FROM customers WHERE customer_id='C1'" << false << "SELECT COUNT(*) FROM customers" << "1";
        QTest::newRow("customer with a job cannot be deleted")
            << QStringList{customer, "INSERT INTO jobsheets (job_id, customer_id) VALUES ('J1','C1')"}
            << "DELETE FROM customers WHERE customer_id='C1'" << false << "SELECT COUNT(*) FROM customers" << "1";
        // The key is the customer and item pair; price is left out of both inserts and plays no
        // part in the clash.
        QTest::newRow("second special price refused")
            << QStringList{customer, item, "INSERT INTO customer_product_prices (customer_id, item_id) VALUES ('C1',1)"}
            << "INSERT INTO customer_product_prices (customer_id, item_id) VALUES ('C1',1)" << false
            << "SELECT COUNT(*) FROM customer_product_prices" << "1";
        QTest::newRow("due payment defaults")
            << QStringList{} << "INSERT INTO partner_due_payments (partner_type, partner_id, payment_date) "
                                "VALUES ('customer','C1','2024-01-01')"
            << true << "SELECT amount || discount || opening_applied || payment_method FROM partner_due_payments"
            << "0.00.00.0Cash";
        QTest::newRow("due payment needs a date")
            << QStringList{} << "INSERT INTO partner_due_payments (partner_type, partner_id) VALUES ('customer','C1')"
            << false << "SELECT COUNT(*) FROM partner_due_payments" << "0";
        // Zero is the boundary value. The insert names no columns, so it relies on
        // unit_conversions having exactly three: the two units, then the rate.
        QTest::newRow("conversion rate must be positive")
            << QStringList{units} << "INSERT INTO unit_conversions VALUES (1,2,0)" << false
            << "SELECT COUNT(*) FROM unit_conversions" << "0";
        // The rate of 2 is valid, which leaves the identical units as the reason for refusal.
        QTest::newRow("conversion to itself refused")
            << QStringList{units} << "INSERT INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) "
                                     "VALUES (1,1,2)"
            << false << "SELECT COUNT(*) FROM unit_conversion_options" << "0";
        // The rates differ, 10 against 12, so the refusal shows that uniqueness covers the unit
        // pair alone. The next two cases show the options table including the rate in its
        // uniqueness.
        QTest::newRow("second pair refused in conversions")
            << QStringList{units, "INSERT INTO unit_conversions VALUES (1,2,10)"}
            << "INSERT INTO unit_conversions VALUES (1,2,12)" << false << "SELECT COUNT(*) FROM unit_conversions" << "1";
        QTest::newRow("second rate accepted in options")
            << QStringList{units, "INSERT INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) VALUES (1,2,10)"}
            << "INSERT INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) VALUES (1,2,12)" << true
            << "SELECT COUNT(*) FROM unit_conversion_options" << "2";
        QTest::newRow("same rate refused in options")
            << QStringList{units, "INSERT INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) VALUES (1,2,10)"}
            << "INSERT INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) VALUES (1,2,10)" << false
            << "SELECT COUNT(*) FROM unit_conversion_options" << "1";
        // Unit 2 is the secondary side of both rows, so this covers the cascade from that side;
        // unit 1 remains.
        QTest::newRow("unit delete cascades conversions")
            << QStringList{units, "INSERT INTO unit_conversions VALUES (1,2,10)",
                           "INSERT INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) VALUES (1,2,10)"}
            << "DELETE FROM units WHERE id=2" << true
            << "SELECT (SELECT COUNT(*) FROM unit_conversions) + (SELECT COUNT(*) FROM unit_conversion_options)" << "0";
        // The second insert differs from the first only in letter case, so a case-sensitive unique
        // rule would let it through.
        QTest::newRow("model names unique per brand ignoring case")
            << QStringList{"INSERT INTO brands (id, name) VALUES (1,'B')",
                           "INSERT INTO brand_models (brand_id, name) VALUES (1,'Galaxy A5')"}
            << "INSERT INTO brand_models (brand_id, name) VALUES (1,'GALAXY a5')" << false
            << "SELECT COUNT(*) FROM brand_models" << "1";
        QTest::newRow("same model name under another brand")
            << QStringList{"INSERT INTO brands (id, name) VALUES (1,'B'),(2,'C')",
                           "INSERT INTO brand_models (brand_id, name) VALUES (1,'X1')"}
            << "INSERT INTO brand_models (brand_id, name) VALUES (2,'X1')" << true
            << "SELECT COUNT(*) FROM brand_models" << "2";
        // The cascade runs through two levels: deleting the brand removes its model, and deleting
        // the model removes the item_models row that points to it. The item itself is not deleted.
        QTest::newRow("brand delete cascades models and item models")
            << QStringList{item, "INSERT INTO brands (id, name) VALUES (1,'B')",
                           "INSERT INTO brand_models (id, brand_id, name) VALUES (1,1,'M')",
                           "INSERT INTO item_models (item_id, model_id) VALUES (1,1)"}
            << "DELETE FROM brands WHERE id=1" << true
            << "SELECT (SELECT COUNT(*) FROM brand_models) + (SELECT COUNT(*) FROM item_models)" << "0";
        QTest::newRow("same serial under two items")
            << QStringList{item, "INSERT INTO items (id, item_code, name, sku) VALUES (2,'I2','Cap','P2')",
                           "INSERT INTO item_serials (item_id, serial_no) VALUES (1,'SN1')"}
            << "INSERT INTO item_serials (item_id, serial_no) VALUES (2,'SN1')" << true
            << "SELECT COUNT(*) FROM item_serials" << "2";
        // Unlike the child tables in the item delete case above, an adjustment line blocks the
        // delete, so the item has to survive.
        QTest::newRow("item on an adjustment line cannot be deleted")
            << QStringList{item, "INSERT INTO stock_adjustments (id, adjustment_no, adjustment_date, adj_type) "
                                 "VALUES (1,'SA1','2024-01-01','Damage')",
                           "INSERT INTO stock_adjustment_lines (adjustment_id, item_id, qty) VALUES (1,1,1)"}
            << "DELETE FROM items WHERE id=1" << false << "SELECT COUNT(*) FROM items" << "1";
        // Warehouse 1 is the source of the transfer. A count of 2 means that neither warehouse was
        // removed.
        QTest::newRow("warehouse named by a transfer cannot be deleted")
            << QStringList{"INSERT INTO warehouses (id, code, name) VALUES (1,'W1','A'),(2,'W2','B')",
                           "INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, transfer_date) "
                           "VALUES ('T1',1,2,'2024-01-01')"}
            << "DELETE FROM warehouses WHERE id=1" << false << "SELECT COUNT(*) FROM warehouses" << "2";
        // Both lines go with the sale while the return stays, giving 0/1. The lines name item 1
        // although no item is set up, so sale_lines accepts an item_id without a matching item.
        QTest::newRow("sale delete cascades lines, keeps returns")
            << QStringList{"INSERT INTO sales (sale_id) VALUES ('S1')",
                           "INSERT INTO sale_lines (sale_id, item_id, qty) VALUES ('S1',1,1),('S1',1,2)",
                           "INSERT INTO sale_returns (return_invoice, sale_invoice) VALUES ('R1','S1')"}
            << "DELETE FROM sales WHERE sale_id='S1'" << true
            << "SELECT (SELECT COUNT(*) FROM sale_lines) || '/' || (SELECT COUNT(*) FROM sale_returns)" << "0/1";
        QTest::newRow("duplicate sale number refused")
            << QStringList{"INSERT INTO sales (sale_id) VALUES ('S1')"} << "INSERT INTO sales (sale_id) VALUES ('S1')"
            << false << "SELECT COUNT(*) FROM sales" << "1";
        // COALESCE turns NULL into the text null, which separates a missing cost from a stored
        // zero or an empty string.
        QTest::newRow("sale line without cost keeps NULL")
            << QStringList{"INSERT INTO sales (sale_id) VALUES ('S1')"}
            << "INSERT INTO sale_lines (sale_id, item_id, qty) VALUES ('S1',1,1)" << true
            << "SELECT COALESCE(unit_cost, 'null') FROM sale_lines" << "null";
        QTest::newRow("return delete cascades items")
            << QStringList{"INSERT INTO purchase_returns (return_invoice, purchase_invoice) VALUES ('R1','P1')",
                           "INSERT INTO purchase_return_items (return_invoice) VALUES ('R1')"}
            << "DELETE FROM purchase_returns" << true << "SELECT COUNT(*) FROM purchase_return_items" << "0";
        QTest::newRow("payroll delete cascades items")
            << QStringList{"INSERT INTO hr_payroll (id, employee_id) VALUES (1,'E1')",
                           "INSERT INTO hr_payroll_items (payroll_id, component_name, component_type) VALUES (1,'HRA','Allowance')"}
            << "DELETE FROM hr_payroll" << true << "SELECT COUNT(*) FROM hr_payroll_items" << "0";
        QTest::newRow("asset delete cascades maintenance")
            << QStringList{"INSERT INTO assets (id, asset_code, asset_name) VALUES (1,'A1','Laptop')",
                           "INSERT INTO asset_maintenance (asset_id, cost) VALUES (1, 50)"}
            << "DELETE FROM assets" << true << "SELECT COUNT(*) FROM asset_maintenance" << "0";
        QTest::newRow("account on a journal line cannot be deleted")
            << QStringList{"INSERT INTO accounts (id, name, account_type) VALUES (1,'Cash','Asset')",
                           "INSERT INTO journal_entries (id) VALUES (1)",
                           "INSERT INTO journal_lines (entry_id, account_id) VALUES (1,1)"}
            << "DELETE FROM accounts WHERE id=1" << false << "SELECT COUNT(*) FROM accounts" << "1";
        // Joining the columns with || checks three defaults at once; if one were NULL the result
        // would be NULL and the comparison would fail.
        QTest::newRow("account defaults")
            << QStringList{} << "INSERT INTO accounts (name, account_type) VALUES ('Cash','Asset')" << true
            << "SELECT added_by || '/' || business_id || '/' || is_closed FROM accounts" << "Mr Tobrek/default/0";
        // SQLite treats NULLs as distinct in a unique index, but two empty strings would normally
        // clash. Accepting both 'b' and 'c' therefore needs blanks to be left out of the
        // uniqueness rule, while syncIdsAreUnique() shows that a real id in the same table cannot
        // repeat. Three setup rows plus one make 4.
        QTest::newRow("blank sync ids repeat freely")
            << QStringList{"INSERT INTO expenses (title, firestore_id) VALUES ('a', NULL), ('b', ''), ('c', '')"}
            << "INSERT INTO expenses (title, firestore_id) VALUES ('d', NULL)" << true
            << "SELECT COUNT(*) FROM expenses" << "4";
    }

    void constraints()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, statement);
        QFETCH(bool, accepted);
        QFETCH(QString, check);
        QFETCH(QString, expected);
        // A failed setup ends the row here, so a refusal is not credited to the statement when its
        // parent rows are missing.
        QVERIFY(execAll(setup));
        QSqlQuery q(DatabaseManager::instance().database());
        // exec() returns false for any SQL error, so a statement expected to be refused must be
        // valid apart from the constraint it targets. SQLite undoes just the failing statement on
        // a constraint error and keeps the transaction open, so the check below still sees the
        // setup rows.
        QCOMPARE(q.exec(statement), accepted);
        // Values are compared as text, so expected must be written the way SQLite and QVariant
        // print it, for instance 0 for a count and 0.0 for a real.
        QCOMPARE(scalar(check).toString(), expected);
    }

    // Each row is one insert that syncIdsAreUnique() runs twice unchanged, so the first run must
    // satisfy every constraint of its table.
    void syncIdsAreUnique_data()
    {
        QTest::addColumn<QString>("insertSql");
        QTest::newRow("expenses") << "INSERT INTO expenses (title, firestore_id) VALUES ('x', 'sync-1')";
        // randomblob(4) is evaluated again on each run, giving a fresh 8-digit hex employee_id.
        // The repeat then clashes on firestore_id and not on the employee key.
        QTest::newRow("hr_employees") << "INSERT INTO hr_employees (employee_id, name, firestore_id) "
                                         "VALUES (hex(randomblob(4)), 'n', 'sync-1')";
        QTest::newRow("hr_attendance") << "INSERT INTO hr_attendance (employee_id, firestore_id) VALUES ('E', 'sync-1')";
        QTest::newRow("hr_payroll") << "INSERT INTO hr_payroll (employee_id, firestore_id) VALUES ('E', 'sync-1')";
        QTest::newRow("hr_salary_components")
            << "INSERT INTO hr_salary_components (name, firestore_id) VALUES ('c', 'sync-1')";
        QTest::newRow("hr_salary_advances")
            << "INSERT INTO hr_salary_advances (employee_id, apply_month, firestore_id) VALUES ('E', '2024-01', 'sync-1')";
        // Payroll 1 is the parent inserted by syncIdsAreUnique() before the statement runs.
        QTest::newRow("hr_payroll_items")
            << "INSERT INTO hr_payroll_items (payroll_id, component_name, component_type, firestore_id) "
               "VALUES (1, 'c', 't', 'sync-1')";
        QTest::newRow("hr_salary_history")
            << "INSERT INTO hr_salary_history (employee_id, month, firestore_id) VALUES ('E', '2024-01', 'sync-1')";
        // The random text stands in for a date so that holiday_date differs between the two runs,
        // leaving firestore_id as the repeated value.
        QTest::newRow("hr_holidays") << "INSERT INTO hr_holidays (holiday_date, firestore_id) "
                                        "VALUES (hex(randomblob(4)), 'sync-1')";
        QTest::newRow("hr_leaves") << "INSERT INTO hr_leaves (employee_id, from_date, to_date, firestore_id) "
                                      "VALUES ('E', '2024-01-01', '2024-01-02', 'sync-1')";
    }

    void syncIdsAreUnique()
    {
        QFETCH(QString, insertSql);
        // Inserted for every row, though it is the hr_payroll_items row that refers to it. It uses
        // employee 'E0' and sets no firestore_id, which keeps it apart from the hr_payroll row's
        // own 'E' and 'sync-1'.
        QVERIFY(execAll({"INSERT INTO hr_payroll (id, employee_id) VALUES (1, 'E0')"}));
        QSqlQuery q(DatabaseManager::instance().database());
        // The first run has to succeed, otherwise the failure of the second would prove nothing
        // about duplicates; the database's message is shown if it does not.
        QVERIFY2(q.exec(insertSql), qPrintable(q.lastError().text()));
        QVERIFY(!q.exec(insertSql));
        // The error belongs to the second run. Looking for UNIQUE in SQLite's message rules out a
        // refusal by a NOT NULL, CHECK or foreign key constraint.
        QVERIFY(q.lastError().text().contains(QLatin1String("UNIQUE")));
    }

private:
    // Set in initTestCase() and released in cleanupTestCase(), so it spans the rows of both tests.
    std::unique_ptr<TestEnvironment> m_env;
};

// The .moc include that follows is needed because a Q_OBJECT class is declared in a .cpp file, and
// it must come after the class definition.
ORVANE_TEST_GUILESS_MAIN(TstSchemaConstraints)
#include "tst_schemaconstraints.moc"
