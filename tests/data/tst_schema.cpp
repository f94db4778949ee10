/*
 * Opens SQLite files through DatabaseManager and checks what an open leaves in them: tables,
 * columns, indexes, connection settings, seed rows and the results of the backfills. A fresh file
 * is compared with the literal lists at the top, while an older file is first written by hand over
 * a raw connection and then opened, so that the migration steps have something to work on. The
 * backfill tests mostly open a file, insert rows in the state the step should find, reopen and
 * compare text dumps or single values. Every test function gets its own TestEnvironment, but
 * DatabaseManager is one instance for the process, so a database handle has to be fetched again
 * after a reopen.
 */
#include "data/databasemanager.h"
#include "schemafixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QRegularExpression>
#include <QSqlRecord>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Every core table with every column it must have after an open: the columns of its
// CREATE followed by its migration columns. Other schema routines may add more.
const QList<QPair<QString, QString>>& expectedCoreTables()
{
    // The column names are one string split at spaces later on. Where a string runs over several
    // literals, each literal but the last must end in a space: the compiler joins them as they
    // stand, so "updated_at" followed by "opening_balance" would become one unknown name and be
    // reported as a gap. The list is built once, on the first call.
    static const QList<QPair<QString, QString>> tables = {
        {"settings", "key value"},
        {"branch_settings", "branch_id setting_key value updated_at"},
        // Parties and repair
        {"customers", "id customer_id name phone email address customer_type notes created_at updated_at "
                      "opening_balance opening_balance_paid opening_balance_advance_applied opening_balance_date photo"},
        {"customer_product_prices", "id customer_id item_id price notes created_at updated_at"},
        {"suppliers", "id supplier_id name phone email address contact_person notes is_active created_at updated_at "
                      "opening_balance opening_balance_paid opening_balance_date"},
        {"partner_due_payments",
         "id partner_type partner_id amount discount opening_applied payment_date payment_method reference"},
        {"devices", "id device_id customer_id category brand model serial_number imei password_pattern accessories "
                    "physical_condition notes created_at"},
        {"technicians", "id employee_id name mobile skill salary joining_date is_active created_at"},
        {"jobsheets", "id job_id customer_id device_id problem diagnosis technician_id priority status estimated_cost "
                      "advance delivery_date job_date notes created_at updated_at technician_name repair_type "
                      "sale_invoice sale_serial product_name warranty_status paid_amount payment_method account_id "
                      "qc_status qc_notes parts_json photo_path due_discount created_by invoice_settings_json"},
        {"rma_records", "id rma_no rma_date old_serial new_serial item_id item_name brand model sku customer "
                        "customer_phone sale_id sale_date warranty_until purchase_price selling_price reason_category "
                        "reason customer_status status supplier_id supplier_name supplier_phone purchase_id "
                        "purchase_invoice purchase_date supplier_warranty_until supplier_rma_no sent_date sent_by "
                        "courier tracking_no expected_return_date supplier_status supplier_decision supplier_remarks "
                        "received_date received_by received_condition replacement_serial supplier_invoice_no "
                        "credit_note_no customer_replacement_date delivered_by customer_received_by completed_date "
                        "remarks created_at"},
        // Catalogue and stock
        {"categories", "id name created_at parent_id sort_order active"},
        {"brands", "id name created_at"},
        {"units", "id name short_name created_at"},
        {"unit_conversions", "base_unit_id secondary_unit_id rate"},
        {"unit_conversion_options", "id base_unit_id secondary_unit_id rate"},
        {"brand_models", "id brand_id name short_code created_at"},
        {"item_models", "item_id model_id stock purchase_price sale_price wholesale_price"},
        {"warranties", "id name duration duration_type created_at"},
        {"items", "id item_code name sku barcode model item_type category_id brand_id unit_id warranty_id "
                  "track_serial purchase_price sale_price wholesale_price min_stock stock supplier_id location "
                  "description image_path is_active created_at updated_at secondary_unit_id conversion_rate "
                  "unit_conversion_id cooking_time_min kitchen_station is_veg is_available food_cost vat_percent"},
        {"item_serials",
         "id item_id serial_no status purchase_date purchase_cost ref_note sold_at created_at warehouse_id"},
        {"stock_movements", "id item_id qty unit_cost movement note created_at warehouse_id model_id"},
        {"warehouses", "id code name address phone is_main is_active notes created_at updated_at"},
        {"item_warehouse_stock", "id item_id warehouse_id qty updated_at"},
        {"stock_adjustments", "id adjustment_no adjustment_date adj_type reason reference_no note total_qty "
                              "total_value status created_by created_at reversed_at reversed_by warehouse_id"},
        {"stock_adjustment_lines",
         "id adjustment_id item_id item_name sku qty_before qty unit_cost line_value qty_after warehouse_id"},
        {"stock_transfers",
         "id transfer_no from_warehouse_id to_warehouse_id transfer_date notes status created_by created_at"},
        {"stock_transfer_lines", "id transfer_id item_id item_name sku qty serials_json"},
        {"mfg_recipes", "id recipe_code recipe_name finished_product_id finished_product_name batch_size "
                        "expected_output estimated_cost status created_at recipe_description labour_cost other_cost "
                        "allocation_method"},
        // Trading documents
        {"sales", "id sale_id customer_id customer_name customer_phone sale_date subtotal discount total paid "
                  "payment_method notes created_at advance_applied due_discount created_by invoice_settings_json"},
        {"sale_lines", "id sale_id item_id item_name sku qty unit_price line_total serial_no warranty_id "
                       "warranty_label warranty_end sale_qty sale_unit_id conversion_rate sale_unit_price "
                       "sale_unit_short bonus_qty unit_cost model_id model_name warehouse_id"},
        {"synced_sale_imports", "sale_id"},
        {"purchases", "id purchase_id supplier_id supplier_name supplier_phone purchase_date invoice_no subtotal "
                      "discount total paid payment_method notes created_at due_discount created_by "
                      "invoice_settings_json"},
        {"purchase_lines", "id purchase_id item_id item_name sku qty unit_cost line_total serial_no purchase_qty "
                           "purchase_unit_id conversion_rate purchase_unit_cost purchase_unit_short bonus_qty "
                           "model_id model_name warehouse_id"},
        {"purchase_documents", "id purchase_id file_name stored_name size created_at"},
        {"synced_purchase_imports", "purchase_id"},
        {"quotations", "id quotation_id customer_id customer_name customer_phone quotation_date valid_until "
                       "subtotal discount total advance_amount advance_payment_method advance_account_id "
                       "advance_reference status converted_to notes created_at updated_at created_by "
                       "invoice_settings_json"},
        {"quotation_lines", "id quotation_id item_id item_name sku qty unit_price line_total bonus_qty serial_no "
                            "sale_unit_id conversion_rate sale_unit_short"},
        {"sale_orders", "id order_id customer_id customer_name customer_phone order_date delivery_date subtotal "
                        "discount total advance_amount advance_payment_method advance_account_id advance_reference "
                        "status source_quotation converted_sale notes created_at updated_at created_by "
                        "invoice_settings_json branch_id"},
        {"sale_order_lines", "id order_id item_id item_name sku qty unit_price line_total bonus_qty serial_no "
                             "sale_unit_id conversion_rate sale_unit_short"},
        {"purchase_orders", "id order_id supplier_id supplier_name supplier_phone order_date expected_date subtotal "
                            "discount total status converted_purchase notes created_at updated_at created_by"},
        {"purchase_order_lines", "id order_id item_id item_name sku qty unit_cost line_total serial_no bonus_qty"},
        {"sale_returns", "id return_invoice sale_invoice customer_id customer_name customer_phone return_date "
                         "reason refund_method refund_amount total_amount store_credit due_adjust notes "
                         "created_at created_by"},
        {"sale_return_items",
         "id return_invoice item_id item_name serial_no qty unit_price return_amount reason warehouse_id"},
        {"purchase_returns", "id return_invoice purchase_invoice supplier_id supplier_name supplier_phone "
                             "return_date reason refund_amount total_amount notes created_at created_by"},
        {"purchase_return_items",
         "id return_invoice item_id item_name serial_no qty unit_cost return_amount reason warehouse_id"},
        // Money, assets and HR
        {"account_types", "id name"},
        {"accounts", "id name account_type sub_type account_number note balance is_closed added_by firestore_id "
                     "business_id"},
        {"account_transactions", "id account_id transaction_time type description payment_method reference note "
                                 "debit credit added_by firestore_id"},
        {"payment_links", "id pay_ref invoice_ref amount pay_type description account_id"},
        {"journal_entries", "id entry_date ref_type ref_no description created_by"},
        {"journal_lines", "id entry_id account_id debit credit description"},
        {"expenses",
         "id title category amount expense_date payment_method notes account_id firestore_id created_at"},
        {"assets", "id asset_code asset_name category brand model serial_number purchase_date purchase_price "
                   "account_id supplier_id location status image note created_at created_by branch_id due_amount "
                   "initial_due"},
        {"asset_maintenance", "id asset_id date cost account_id description created_at branch_id"},
        {"hr_employees",
         "id employee_id name phone department designation joining_date salary status created_at firestore_id"},
        {"hr_attendance",
         "id employee_id employee_name attendance_date check_in check_out status created_at firestore_id"},
        {"hr_payroll", "id employee_id employee_name month basic_salary allowance deduction advance net_salary "
                       "payment_status payment_account created_at payment_account_id payment_method paid_at "
                       "payment_reference absent_days absent_deduction working_days firestore_id"},
        {"hr_salary_components", "id name component_type calculation_type value scope_type designation "
                                 "employee_id is_active created_at firestore_id"},
        {"hr_salary_advances", "id employee_id amount apply_month status note remaining_amount installment_count "
                               "installment_amount recovered_amount created_at payment_method payment_account_id "
                               "payment_reference firestore_id"},
        {"hr_payroll_items",
         "id payroll_id component_id component_name component_type calculation_type value amount firestore_id"},
        {"hr_salary_history", "id employee_id payroll_id month basic_salary gross_salary allowance deduction "
                              "advance net_salary payment_status payment_method payment_account payment_reference "
                              "paid_at snapshot_json created_at firestore_id absent_days absent_deduction"},
        {"hr_holidays", "id holiday_date name created_at firestore_id"},
        {"hr_leaves", "id employee_id employee_name from_date to_date reason firestore_id created_at"},
    };
    return tables;
}

// Index name -> (table, unique).
struct ExpectedIndex
{
    // Plain literals rather than QString, which lets the whole table be constexpr; they are
    // wrapped in QLatin1String where they are compared.
    const char* name;
    const char* table;
    // Checked in both directions: a plain index that turned unique fails the test just as a unique
    // one that lost the property does.
    bool unique;
};

// Name, table and uniqueness are compared, not the indexed columns. Indexes beyond this list do
// not fail the check, so it is a minimum, and an index added to the schema is covered only once it
// is entered here or in a test of its own.
constexpr ExpectedIndex kExpectedIndexes[] = {
    {"idx_branch_settings_branch", "branch_settings", false},
    {"idx_customers_phone", "customers", false},
    {"idx_customers_name", "customers", false},
    {"idx_cpp_customer", "customer_product_prices", false},
    {"idx_cpp_item", "customer_product_prices", false},
    {"idx_partner_due_payments_partner", "partner_due_payments", false},
    {"idx_brand_models_unique", "brand_models", true},
    {"idx_items_sku", "items", false},
    {"idx_items_name", "items", false},
    {"idx_items_name_nocase", "items", false},
    {"idx_items_barcode", "items", false},
    {"idx_items_category_brand_by_id", "items", false},
    {"idx_serials_item", "item_serials", false},
    {"idx_serials_no", "item_serials", false},
    {"idx_warehouses_active", "warehouses", false},
    {"idx_iws_item", "item_warehouse_stock", false},
    {"idx_iws_wh", "item_warehouse_stock", false},
    {"idx_sa_date", "stock_adjustments", false},
    {"idx_sa_status", "stock_adjustments", false},
    {"idx_sal_adj", "stock_adjustment_lines", false},
    {"idx_st_date", "stock_transfers", false},
    {"idx_st_from", "stock_transfers", false},
    {"idx_st_to", "stock_transfers", false},
    {"idx_stl_transfer", "stock_transfer_lines", false},
    {"idx_sales_date", "sales", false},
    {"idx_sale_lines_sale", "sale_lines", false},
    {"idx_sale_lines_serials", "sale_lines", false},
    {"idx_purchases_date", "purchases", false},
    {"idx_purchase_lines_pid", "purchase_lines", false},
    {"idx_purchase_docs_pid", "purchase_documents", false},
    {"idx_quotation_lines_qid", "quotation_lines", false},
    {"idx_sale_order_lines_oid", "sale_order_lines", false},
    {"idx_po_lines_oid", "purchase_order_lines", false},
    {"idx_sr_sale", "sale_returns", false},
    {"idx_sri_ret", "sale_return_items", false},
    {"idx_pr_po", "purchase_returns", false},
    {"idx_pri_ret", "purchase_return_items", false},
    {"idx_expenses_firestore", "expenses", true},
    {"idx_hr_employees_firestore", "hr_employees", true},
    {"idx_hr_attendance_firestore", "hr_attendance", true},
    {"idx_hr_payroll_firestore", "hr_payroll", true},
    {"idx_hr_salary_components_firestore", "hr_salary_components", true},
    {"idx_hr_salary_advances_firestore", "hr_salary_advances", true},
    {"idx_hr_payroll_items_firestore", "hr_payroll_items", true},
    {"idx_hr_salary_history_firestore", "hr_salary_history", true},
    {"idx_hr_holidays_firestore", "hr_holidays", true},
    {"idx_hr_leaves_firestore", "hr_leaves", true},
    {"idx_hr_leaves_emp_dates", "hr_leaves", false},
    {"idx_hr_salary_components_scope", "hr_salary_components", false},
    {"idx_hr_salary_advances_emp_month", "hr_salary_advances", false},
    {"idx_hr_salary_history_emp", "hr_salary_history", false},
};

QStringList columnsOf(QSqlDatabase db, const QString& table)
{
    QStringList names;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
    // Each row describes one column, and field 1 holds its name.
    while (q.next())
        names << q.value(1).toString();
    return names;
}

// Whether every expected column of every core table is there; the first gap is named.
QString firstMissingColumn(QSqlDatabase db)
{
    // Walks the list in its written order and stops at the first gap, so a failure names one
    // place, such as "customers.photo", or "customers (table)" when the whole table is absent.
    for (const auto& [table, columns] : expectedCoreTables()) {
        const QStringList present = columnsOf(db, table);
        // Has to come before the column loop: without it an absent table would be reported as if
        // only its first column were gone.
        if (present.isEmpty())
            return table + QStringLiteral(" (table)");
        // Only absence counts. Columns in the file that the list does not name pass, and so does a
        // different column order. The comparison is case-sensitive.
        for (const QString& c : columns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            if (!present.contains(c))
                return table + QLatin1Char('.') + c;
        }
    }
    // The empty string means no gap. Callers compare it with QString() instead of testing a flag,
    // so that a failed comparison prints the name of the gap.
    return QString();
}

// Everything an open could change in the schema, as text.
QString schemaDump(QSqlDatabase db)
{
    QStringList tables;
    // The helper's text opens the dump, and the names it puts into the list drive the loop that
    // adds the column details.
    QString out = schemaObjectsDump(db, &tables);
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery info(db);
        // The name is quoted here, unlike in columnsOf, because these names are read from the file
        // and may be words or characters that do not parse unquoted.
        info.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        out += table + QLatin1Char(':');
        while (info.next()) {
            // The six fields of table_info are position, name, type, NOT NULL flag, default and
            // primary key position. Writing them all makes a changed default or a moved column
            // show up, not just an added one.
            for (int i = 0; i < 6; ++i)
                out += info.value(i).toString() + QLatin1Char(',');
            out += QLatin1Char(';');
        }
        // Ends the table's line, so that one table's columns cannot run into the next table's
        // name.
        out += QLatin1Char('\n');
    }
    return out;
}

// Puts a bar after every value and a line break after every row: a row of 3, 7 and 12 becomes
// "3|7|12|" and a newline. NULL and empty text both come out as nothing between the bars, so a
// query that has to tell them apart must do so in SQL. A query that fails gives an empty string.
// Row order is the query's, which is why callers whose result can have several rows use ORDER BY.
QString rowsDump(QSqlDatabase db, const QString& sql)
{
    QString out;
    QSqlQuery q(db);
    q.exec(sql);
    while (q.next()) {
        // Numbers become text through QVariant here, so a REAL 12.0 reads "12"; joined with ||
        // inside SQL the same value would read "12.0". Expected strings depend on which way was
        // taken.
        for (int i = 0; i < q.record().count(); ++i)
            out += q.value(i).toString() + QLatin1Char('|');
        out += QLatin1Char('\n');
    }
    return out;
}

using SqlTest::execAll;
using SqlTest::scalar;

// The upkeep and backfill steps under test run as part of an open, so a test that has changed rows
// must close and open again to see their effect. The file stays in place between the two calls.
bool reopen()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Closing first makes the next call a real open, and it also triggers the work that is done at
    // close, which plannerStatisticsAreKept depends on.
    dm.close();
    return TestEnvironment::openDatabase();
}

} // namespace

// Qt Test runs each private slot as a test function. A slot whose name ends in _data fills the
// rows for the slot of the same name without that ending, and init and cleanup run around every
// function and every data row.
class TstSchema : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row too, so the rows of one test do not share an environment.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    // Qt Test calls this even when the test has failed and returned early, so the environment is
    // taken down before the next one is built.
    void cleanup() { m_env.reset(); }

    void freshFileHasCoreSchemaAndPragmas()
    {
        QVERIFY(TestEnvironment::openFreshDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();

        // Guards the list itself. If an entry were dropped by accident, the column check below
        // would still pass while covering less; with the count fixed, adding or removing a core
        // table has to be done on purpose in both places.
        QCOMPARE(expectedCoreTables().size(), 63);
        QCOMPARE(firstMissingColumn(db), QString());

        for (const ExpectedIndex& idx : kExpectedIndexes) {
            QSqlQuery q(db);
            // Looks in SQLite's own catalogue by index name, whatever table it belongs to; the
            // table is compared afterwards, so an index made on the wrong table gives a clear
            // mismatch instead of "not found".
            q.prepare(QStringLiteral("SELECT tbl_name, sql FROM sqlite_master WHERE type='index' AND name=?"));
            q.addBindValue(QLatin1String(idx.name));
            // The second argument is printed on failure, so the message says which index of the
            // loop is absent.
            QVERIFY2(q.exec() && q.next(), idx.name);
            QCOMPARE(q.value(0).toString(), QLatin1String(idx.table));
            // The catalogue keeps the text of the CREATE statement, and a unique index is
            // recognised by the words "UNIQUE INDEX" in it.
            QCOMPARE(q.value(1).toString().contains(QLatin1String("UNIQUE INDEX")), idx.unique);
        }

        // The values are as SQLite reports them, not as they may have been set: synchronous 1 is
        // NORMAL, temp_store 2 is MEMORY, and a negative cache_size counts KiB, so -65536 is 64
        // MiB. Except for journal_mode wal, which is stored in the file, these belong to the
        // connection and must be set again at each open.
        const QList<QPair<QString, QString>> pragmas = {
            {"foreign_keys", "1"}, {"journal_mode", "wal"}, {"synchronous", "1"},
            {"cache_size", "-65536"}, {"temp_store", "2"},
        };
        for (const auto& [pragma, value] : pragmas) {
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("PRAGMA %1").arg(pragma)) && q.next());
            QCOMPARE(q.value(0).toString(), value);
        }

        // A write that meets another connection's write waits for it instead of failing.
        std::atomic_bool lockHeld{false};
        // The path is read on the main thread and copied into the lambda, so the thread does not
        // touch DatabaseManager. The thread adds, uses and removes its own named connection,
        // because Qt allows a connection to be used only from the thread that created it.
        std::thread holder([&lockHeld, path = DatabaseManager::instance().databasePath()] {
            const QString name = QStringLiteral("schema_lock_holder");
            {
                // The inner block makes the query and the handle go out of scope before
                // removeDatabase is called, which Qt requires; otherwise it warns that the
                // connection is still in use.
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(path);
                if (other.open()) {
                    QSqlQuery hold(other);
                    // IMMEDIATE takes the write lock at once. A plain BEGIN would take none until
                    // its first write, and the insert on the main thread would then meet no lock.
                    if (hold.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
                        // Raised only after the lock has been taken, so that the main thread's
                        // insert starts while the lock is held.
                        lockHeld = true;
                        // Keeps the lock long enough for the insert to run into it. Without a busy
                        // timeout on the tested connection the insert would fail at once with a
                        // "database is locked" error.
                        std::this_thread::sleep_for(std::chrono::milliseconds(80));
                        hold.exec(QStringLiteral("COMMIT"));
                    }
                }
                // Raised again for the case that the open or the BEGIN failed. Otherwise the main
                // thread would wait for the flag forever; after a success this changes nothing.
                lockHeld = true;
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
        });
        // Waits until the other thread has the lock or has given up on it.
        while (!lockHeld)
            std::this_thread::yield();
        QSqlQuery waits(db);
        // The result is kept and not checked yet. QVERIFY returns from the function on failure,
        // and a std::thread destroyed while still joinable ends the whole program, so the join has
        // to come first.
        const bool written =
            waits.exec(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES('lock_wait_probe', '1')"));
        holder.join();
        QVERIFY2(written, qPrintable(waits.lastError().text()));
        // Takes the probe row out again, so that settings is back to what the open made of it.
        QVERIFY(waits.exec(QStringLiteral("DELETE FROM settings WHERE key='lock_wait_probe'")));

        // The two _v1 entries are markers of one-time steps. A new file has nothing for those
        // steps to do but is marked as done all the same, so a later open does not apply them to
        // rows entered since.
        const QList<QPair<QString, QString>> settings = {
            {"shop_name", "Kestrova Service Center"}, {"currency", "৳"},
            {"warehouse_enabled", "0"}, {"bonus_enabled", "0"}, {"batch_expiry_enabled", "0"},
            {"expiry_warning_days", "30"}, {"sale_line_cost_backfill_v1", "1"},
            {"legacy_business_data_reset_v1", "1"},
        };
        for (const auto& [key, value] : settings)
            QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key}).toString(), value);
        // The language is the business's to choose: a new file holds none of its own.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='language'")).toInt(), 0);
        // Ordering by id checks the order of seeding as well as the names.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT name FROM account_types ORDER BY id")),
                 QStringLiteral("Asset|\nLiability|\nEquity|\nIncome|\nExpense|\n"));
        // Nothing else is seeded.
        for (const char* table : {"units", "categories", "warehouses", "accounts", "customers", "items"})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt(), 0);
    }

    // Opening has to be repeatable: a step that adds a column again, seeds twice or rewrites a
    // setting would show here as a difference between the two sets of dumps.
    void secondOpenChangesNothing()
    {
        QVERIFY(TestEnvironment::openFreshDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        const QString schema = schemaDump(db);
        const QString settings = rowsDump(db, QStringLiteral("SELECT key, value FROM settings ORDER BY key"));
        // The ids are part of the dump, so types that were deleted and seeded anew would be
        // noticed even with equal names.
        const QString types = rowsDump(db, QStringLiteral("SELECT id, name FROM account_types ORDER BY id"));

        QVERIFY(reopen());
        // The earlier handle belongs to the connection that reopen closed, so it is fetched again
        // before the second dump.
        db = DatabaseManager::instance().database();
        // An empty result means equal dumps. Comparing the difference and not the two texts keeps
        // a failure short, as a schema dump is very long.
        QCOMPARE(dumpDifference(schema, schemaDump(db)), QString());
        QCOMPARE(dumpDifference(settings, rowsDump(db, QStringLiteral("SELECT key, value FROM settings ORDER BY key"))),
                 QString());
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT id, name FROM account_types ORDER BY id")), types);
    }

    // Lays down tables that lack many of today's columns, with one row in each table but settings
    // where it places two, opens the file once, and then checks three things: that every column is
    // there, that the rows still read right, and that added columns have the expected type,
    // default and NOT NULL flag.
    void olderFileGainsMigrationColumnsAndKeepsRows()
    {
        // After this call no file exists at the path, so the statements below start from an empty
        // database.
        const QString path = databasePathAfterClose();
        {
            // The block ends the raw connection's life before DatabaseManager opens the same file.
            RawDatabase raw(path);
            QVERIFY(raw.isOpen());
            // The reset marker has to be among these rows: stock_movements gets a row further
            // down, and without the marker the open would refuse the file, as
            // legacyResetRefusesWhileHistoryExists shows. The shop name is set because the
            // created_by values expected below are taken from it.
            QVERIFY(raw.exec({
                "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT)",
                "INSERT INTO settings VALUES ('legacy_business_data_reset_v1','1'), ('shop_name','Old Shop')",
                "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id TEXT UNIQUE NOT NULL, "
                "name TEXT NOT NULL, phone TEXT NOT NULL, email TEXT, address TEXT, customer_type TEXT, notes TEXT, "
                "created_at TEXT, updated_at TEXT)",
                "INSERT INTO customers (customer_id, name, phone, customer_type, updated_at) "
                "VALUES ('C1','Rahim','0170','Retail Customer','2020-01-01 10:00:00')",
                "CREATE TABLE suppliers (id INTEGER PRIMARY KEY AUTOINCREMENT, supplier_id TEXT UNIQUE NOT NULL, "
                "name TEXT NOT NULL, phone TEXT, email TEXT, address TEXT, contact_person TEXT, notes TEXT, "
                "is_active INTEGER DEFAULT 1, created_at TEXT)",
                "INSERT INTO suppliers (supplier_id, name) VALUES ('S1','Karim Traders')",
                "CREATE TABLE jobsheets (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT UNIQUE NOT NULL, "
                "customer_id TEXT NOT NULL, device_id TEXT, problem TEXT, technician_id TEXT, priority TEXT, "
                "status TEXT, estimated_cost REAL DEFAULT 0, advance REAL DEFAULT 0, delivery_date TEXT, "
                "job_date TEXT, notes TEXT, created_at TEXT, updated_at TEXT)",
                "INSERT INTO jobsheets (job_id, customer_id, problem) VALUES ('J1','C1','No power')",
                "CREATE TABLE rma_records (id INTEGER PRIMARY KEY AUTOINCREMENT, rma_no TEXT, old_serial TEXT, "
                "created_at TEXT)",
                "INSERT INTO rma_records (rma_no, old_serial) VALUES ('RMA-1','SN-9')",
                "CREATE TABLE items (id INTEGER PRIMARY KEY AUTOINCREMENT, item_code TEXT UNIQUE NOT NULL, "
                "name TEXT NOT NULL, sku TEXT UNIQUE NOT NULL, barcode TEXT, model TEXT, item_type TEXT, "
                "category_id INTEGER DEFAULT 0, brand_id INTEGER DEFAULT 0, unit_id INTEGER DEFAULT 0, "
                "warranty_id INTEGER DEFAULT 0, track_serial INTEGER DEFAULT 0, purchase_price REAL DEFAULT 0, "
                "sale_price REAL DEFAULT 0, wholesale_price REAL DEFAULT 0, min_stock REAL DEFAULT 0, "
                "stock REAL DEFAULT 0, location TEXT, description TEXT, is_active INTEGER DEFAULT 1, "
                "created_at TEXT, updated_at TEXT)",
                "INSERT INTO items (item_code, name, sku, purchase_price, stock) VALUES ('I1','Charger','SKU1',250,4)",
                "CREATE TABLE categories (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL UNIQUE, created_at TEXT)",
                "INSERT INTO categories (name) VALUES ('Phones')",
                "CREATE TABLE sales (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT UNIQUE NOT NULL, "
                "customer_id TEXT, customer_name TEXT, customer_phone TEXT, sale_date TEXT, "
                "subtotal REAL DEFAULT 0, discount REAL DEFAULT 0, total REAL DEFAULT 0, paid REAL DEFAULT 0, "
                "payment_method TEXT, notes TEXT, created_at TEXT)",
                "INSERT INTO sales (sale_id, customer_id, total, paid) VALUES ('INV-1','C1',500,500)",
                "CREATE TABLE sale_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, sale_id TEXT NOT NULL, "
                "item_id INTEGER NOT NULL, item_name TEXT, sku TEXT, qty REAL NOT NULL, unit_price REAL DEFAULT 0, "
                "line_total REAL DEFAULT 0, serial_no TEXT, warranty_id INTEGER DEFAULT 0, warranty_label TEXT, "
                "warranty_end TEXT)",
                "INSERT INTO sale_lines (sale_id, item_id, qty, unit_price, line_total) VALUES ('INV-1',1,2,250,500)",
                "CREATE TABLE quotations (id INTEGER PRIMARY KEY AUTOINCREMENT, quotation_id TEXT UNIQUE NOT NULL, "
                "customer_id TEXT, customer_name TEXT, customer_phone TEXT, quotation_date TEXT, valid_until TEXT, "
                "subtotal REAL DEFAULT 0, discount REAL DEFAULT 0, total REAL DEFAULT 0, status TEXT, "
                "converted_to TEXT, notes TEXT, created_at TEXT, updated_at TEXT)",
                "INSERT INTO quotations (quotation_id, total) VALUES ('QT-1', 90)",
                "CREATE TABLE sale_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, order_id TEXT UNIQUE NOT NULL, "
                "customer_id TEXT, customer_name TEXT, customer_phone TEXT, order_date TEXT, delivery_date TEXT, "
                "subtotal REAL DEFAULT 0, discount REAL DEFAULT 0, total REAL DEFAULT 0, status TEXT, "
                "source_quotation TEXT, converted_sale TEXT, notes TEXT, created_at TEXT, updated_at TEXT)",
                "INSERT INTO sale_orders (order_id) VALUES ('SO-1')",
                "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                "account_type TEXT NOT NULL, sub_type TEXT, account_number TEXT, note TEXT, balance REAL DEFAULT 0, "
                "added_by TEXT)",
                "INSERT INTO accounts (name, account_type, balance) VALUES ('Cash','Asset',0)",
                "CREATE TABLE account_transactions (id INTEGER PRIMARY KEY AUTOINCREMENT, account_id INTEGER NOT NULL, "
                "transaction_time TEXT, type TEXT, description TEXT, payment_method TEXT, reference TEXT, note TEXT, "
                "debit REAL DEFAULT 0, credit REAL DEFAULT 0, added_by TEXT)",
                "INSERT INTO account_transactions (account_id, credit) VALUES (1, 700)",
                "CREATE TABLE hr_holidays (id INTEGER PRIMARY KEY AUTOINCREMENT, holiday_date TEXT UNIQUE NOT NULL, "
                "name TEXT, created_at TEXT)",
                "INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-03-26','Independence Day')",
                "CREATE TABLE hr_salary_advances (id INTEGER PRIMARY KEY AUTOINCREMENT, employee_id TEXT NOT NULL, "
                "amount REAL DEFAULT 0, apply_month TEXT NOT NULL, status TEXT, note TEXT, created_at TEXT)",
                "INSERT INTO hr_salary_advances (employee_id, amount, apply_month) VALUES ('E1', 1000, '2024-05')",
                "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
                "qty REAL NOT NULL, unit_cost REAL DEFAULT 0, movement TEXT, note TEXT, created_at TEXT)",
                "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) "
                "VALUES (1, 4, 250, 'IN', 'Opening', '2023-01-01 09:00:00')",
            }));
        }

        // A single open must bring the file up to date; there is no second one that could finish
        // what the first left.
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        // Covers tables that the older file did not have at all as well as columns added to those
        // it had.
        QCOMPARE(firstMissingColumn(db), QString());

        // Rows survive, and the added columns read as their defaults.
        const QList<QPair<QString, QString>> checks = {
            {"SELECT name || '|' || opening_balance || '|' || opening_balance_paid || '|' "
             "|| COALESCE(opening_balance_date,'null') || '|' || COALESCE(photo,'null') FROM customers",
             "Rahim|0.0|0.0|null|null"},
            {"SELECT name || '|' || COALESCE(updated_at,'null') || '|' || opening_balance FROM suppliers",
             "Karim Traders|null|0.0"},
            {"SELECT problem || '|' || repair_type || '|' || qc_status || '|' || paid_amount || '|' || created_by "
             "FROM jobsheets",
             "No power|Non-Warranty|Pending|0.0|Old Shop"},
            {"SELECT old_serial || '|' || customer_status || '|' || supplier_status || '|' || supplier_decision "
             "|| '|' || purchase_price || '|' || COALESCE(status,'null') FROM rma_records",
             "SN-9|Pending|Not Sent|Pending|0.0|null"},
            {"SELECT name || '|' || stock || '|' || is_available || '|' || supplier_id || '|' || unit_conversion_id "
             "FROM items",
             "Charger|4.0|1|" "|0"},
            {"SELECT name || '|' || parent_id || '|' || active FROM categories", "Phones|0|1"},
            {"SELECT sale_id || '|' || total || '|' || created_by || '|' || invoice_settings_json || '|' "
             "|| advance_applied FROM sales",
             "INV-1|500.0|Old Shop||0.0"},
            {"SELECT qty || '|' || conversion_rate || '|' || COALESCE(unit_cost,'null') || '|' || model_name "
             "|| '|' || warehouse_id FROM sale_lines",
             "2.0|1.0|null||0"},
            {"SELECT total || '|' || advance_amount || '|' || created_by FROM quotations", "90.0|0.0|Old Shop"},
            {"SELECT order_id || '|' || created_by FROM sale_orders", "SO-1|Old Shop"},
            {"SELECT name || '|' || is_closed || '|' || business_id || '|' || COALESCE(firestore_id,'null') "
             "FROM accounts",
             "Cash|0|default|null"},
            {"SELECT credit || '|' || COALESCE(firestore_id,'null') FROM account_transactions", "700.0|null"},
            {"SELECT name || '|' || firestore_id FROM hr_holidays", "Independence Day|2024-03-26"},
            {"SELECT amount || '|' || installment_count || '|' || remaining_amount || '|' || payment_account_id "
             "FROM hr_salary_advances",
             "1000.0|1|0.0|0"},
            {"SELECT note || '|' || warehouse_id || '|' || model_id FROM stock_movements", "Opening|0|0"},
        };
        // Each query joins its columns into one value with ||, which gives NULL as soon as one
        // part is NULL. Columns that may be NULL are therefore wrapped in COALESCE, and an
        // unexpected NULL elsewhere fails the comparison. For the item, "Charger|4.0|1||0" means
        // that supplier_id is empty text and not NULL. The sale's created_by reads "Old Shop"
        // because no owner name is set, and the holiday's sync id is its own date.
        for (const auto& [sql, expected] : checks)
            QCOMPARE(scalar(sql).toString(), expected);

        // Columns that had to be added without their CREATE default keep the added form.
        QCOMPARE(columnInfo(db, "suppliers", "updated_at"), QStringLiteral("TEXT||0"));
        // The quotes belong to the value, since table_info returns a default as SQL text. A column
        // added as NOT NULL needs a default other than NULL, because existing rows have to be
        // given something.
        QCOMPARE(columnInfo(db, "accounts", "business_id"), QStringLiteral("TEXT|'default'|1"));
        QCOMPARE(columnInfo(db, "sale_orders", "branch_id"), QStringLiteral("INTEGER|0|1"));
        // No default on purpose of the check: NULL has to remain distinct from a cost of zero, as
        // saleLineCostBackfill fills only lines whose cost is NULL.
        QCOMPARE(columnInfo(db, "sale_lines", "unit_cost"), QStringLiteral("REAL||0"));
    }

    // One data row per table whose contents must stop the reset. Each brings its own CREATE and
    // INSERT, so only that one table exists in the file and the refusal can be put down to it
    // alone.
    void legacyResetRefusesWhileHistoryExists_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("createSql");
        QTest::addColumn<QString>("insertSql");
        // The CREATE statements hold just a few columns, so the open must also cope with an old
        // form of the table before it comes to the reset.
        QTest::newRow("stock_movements")
            << "stock_movements"
            << "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
               "qty REAL NOT NULL)"
            << "INSERT INTO stock_movements (item_id, qty) VALUES (1, 5)";
        QTest::newRow("stock_adjustments")
            << "stock_adjustments"
            << "CREATE TABLE stock_adjustments (id INTEGER PRIMARY KEY AUTOINCREMENT, adjustment_no TEXT UNIQUE "
               "NOT NULL, adjustment_date TEXT NOT NULL, adj_type TEXT NOT NULL)"
            << "INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type) "
               "VALUES ('SA-1','2023-01-01','Damage')";
        // The line points to an adjustment that does not exist, as its parent table is not even in
        // the file. Lines without a parent count as history too.
        QTest::newRow("stock_adjustment_lines")
            << "stock_adjustment_lines"
            << "CREATE TABLE stock_adjustment_lines (id INTEGER PRIMARY KEY AUTOINCREMENT, adjustment_id INTEGER "
               "NOT NULL, item_id INTEGER NOT NULL, qty REAL NOT NULL)"
            << "INSERT INTO stock_adjustment_lines (adjustment_id, item_id, qty) VALUES (1, 1, -1)";
    }

    // Checks the refusal from both ends: what DatabaseManager reports, and what the file holds
    // when it is read afterwards over a raw connection.
    void legacyResetRefusesWhileHistoryExists()
    {
        QFETCH(QString, table);
        QFETCH(QString, createSql);
        QFETCH(QString, insertSql);
        const QString path = databasePathAfterClose();
        {
            RawDatabase raw(path);
            // There is no settings table and so no marker, which makes the reset step due at the
            // next open.
            QVERIFY(raw.exec({createSql, insertSql}));
        }

        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(!dm.open());
        // A refused open must not leave a half-usable connection behind that other code would take
        // for an open database.
        QVERIFY(!dm.isOpen());
        // The message has to name the table that stopped the step; %1 is filled from the data row.
        // It is matched with contains, so other text may stand around it.
        QVERIFY2(dm.lastError().contains(
                     QStringLiteral("Legacy data reset stopped before deleting anything: %1 contains history. "
                                    "Back up and explicitly migrate the existing records first.")
                         .arg(table)),
                 qPrintable(dm.lastError()));

        // DatabaseManager is closed at this point, so the file is read over a connection of its
        // own.
        RawDatabase raw(path);
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt(), 1);
        // The steps before the reset ran; no marker was written.
        QCOMPARE(raw.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='purchase_return_items'"))
                     .toInt(),
                 1);
        // A null value means that no marker row was found. Had the marker been written despite the
        // refusal, the next open would pass over the step as if it were done.
        QVERIFY(raw.scalar(QStringLiteral("SELECT value FROM settings WHERE key='legacy_business_data_reset_v1'"))
                    .isNull());
    }

    // An older file with business rows but no stock history passes the step with its
    // marker only: nothing is cleared.
    void legacyResetKeepsBusinessRows()
    {
        // Starts from an empty path so that the file holds just the rows below and no marker.
        const QString path = databasePathAfterClose();
        {
            RawDatabase raw(path);
            // stock_movements is created but left empty: the existence of the table alone must not
            // count as history. The other rows are what a reset could have removed.
            QVERIFY(raw.exec({
                "CREATE TABLE customers (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id TEXT UNIQUE NOT NULL, "
                "name TEXT NOT NULL, phone TEXT NOT NULL)",
                "INSERT INTO customers (customer_id, name, phone) VALUES ('C1','Rahim','0170')",
                "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, "
                "account_type TEXT NOT NULL)",
                "INSERT INTO accounts (name, account_type) VALUES ('Cash','Asset')",
                "CREATE TABLE sync_state (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT NOT NULL, "
                "business_id TEXT NOT NULL, last_sync_time TEXT, UNIQUE(device_id, business_id))",
                "INSERT INTO sync_state (device_id, business_id, last_sync_time) VALUES ('d1','b1','2024-01-01')",
                "CREATE TABLE stock_movements (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER NOT NULL, "
                "qty REAL NOT NULL)",
            }));
        }
        QVERIFY(TestEnvironment::openDatabase());
        // The marker shows that the step was passed and will not come up again for this file.
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='legacy_business_data_reset_v1'")).toString(),
                 QStringLiteral("1"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM customers")).toString(), QStringLiteral("Rahim"));
        QCOMPARE(scalar(QStringLiteral("SELECT name FROM accounts")).toString(), QStringLiteral("Cash"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_state")).toInt(), 1);
        // The five account types are seeded into an older file as well, even though it already has
        // an account.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_types")).toInt(), 5);
    }

    // The rows fix the order of choice: owner name, then shop name, then business name, and last
    // the word "Admin".
    void createdByBackfill_data()
    {
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QString>("shop");
        QTest::addColumn<QString>("business");
        QTest::addColumn<QString>("expected");
        QTest::newRow("owner first") << "Owner A" << "Shop B" << "Biz C" << "Owner A";
        // An owner of blanks counts as not set, and the shop name chosen in its place is stored
        // without its surrounding spaces, so " Shop B " gives "Shop B".
        QTest::newRow("blank owner, shop") << "   " << " Shop B " << "Biz C" << "Shop B";
        QTest::newRow("business last") << "" << "" << "Biz C" << "Biz C";
        // With all three names empty the stamp still gets a value, so no document is left blank.
        QTest::newRow("none") << "" << "" << "" << "Admin";
    }

    // Sets the three names, inserts documents with and without an author, and reopens; the
    // stamping happens in that second open, so the names must be in place before it.
    void createdByBackfill()
    {
        QFETCH(QString, owner);
        QFETCH(QString, shop);
        QFETCH(QString, business);
        QFETCH(QString, expected);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlQuery q(DatabaseManager::instance().database());
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES (?, ?)"));
        // All three keys are written in every data row, empty ones included, since a new file
        // comes with a shop name that would otherwise be chosen over the business name.
        for (const auto& [key, value] : {std::pair{"owner_name", owner}, std::pair{"shop_name", shop},
                                         std::pair{"business_name", business}}) {
            // The statement is prepared once and run three times; after each run addBindValue
            // starts again at the first placeholder.
            q.addBindValue(QLatin1String(key));
            q.addBindValue(value);
            QVERIFY(q.exec());
        }
        // Covers the forms a blank author can take: empty text, NULL, spaces only, and a column
        // left out of the INSERT. Sale S3 has a real author, which must survive.
        const QStringList inserts = {
            "INSERT INTO sales (sale_id, created_by) VALUES ('S1', '')",
            "INSERT INTO sales (sale_id, created_by) VALUES ('S2', NULL)",
            "INSERT INTO sales (sale_id, created_by) VALUES ('S3', 'Nadia')",
            "INSERT INTO purchases (purchase_id) VALUES ('P1')",
            "INSERT INTO quotations (quotation_id, created_by) VALUES ('Q1', '  ')",
            "INSERT INTO sale_orders (order_id) VALUES ('O1')",
            "INSERT INTO purchase_orders (order_id) VALUES ('PO1')",
            "INSERT INTO sale_returns (return_invoice, sale_invoice) VALUES ('SR1','S1')",
            "INSERT INTO purchase_returns (return_invoice, purchase_invoice) VALUES ('PR1','P1')",
            "INSERT INTO customers (customer_id, name, phone) VALUES ('C1','A','1')",
            "INSERT INTO jobsheets (job_id, customer_id) VALUES ('J1','C1')",
        };
        QVERIFY(execAll(inserts));
        QVERIFY(reopen());
        // Both %1 marks are replaced by the same expected name. In the second data row this gives
        // "S1|Shop B|", "S2|Shop B|" and "S3|Nadia|".
        QCOMPARE(rowsDump(DatabaseManager::instance().database(),
                          QStringLiteral("SELECT sale_id, created_by FROM sales ORDER BY sale_id")),
                 QStringLiteral("S1|%1|\nS2|%1|\nS3|Nadia|\n").arg(expected));
        // Each of these tables holds exactly one row, so the query needs no WHERE.
        for (const char* table : {"purchases", "quotations", "sale_orders", "purchase_orders", "sale_returns",
                                  "purchase_returns", "jobsheets"})
            QCOMPARE(scalar(QStringLiteral("SELECT created_by FROM %1").arg(QLatin1String(table))).toString(), expected);
    }

    // The stamping at every open must not read whole document tables.
    void createdByBackfillReadsOnlyBlankRows()
    {
        // An open file with no documents is enough, because the checks look at the query plan and
        // not at timings.
        QVERIFY(TestEnvironment::openDatabase());
        for (const char* table : {"sales", "purchases", "quotations", "sale_orders", "purchase_orders",
                                  "sale_returns", "purchase_returns", "jobsheets"}) {
            // EXPLAIN QUERY PLAN returns the plan without running the UPDATE. SQLite takes an
            // index with an expression or a condition only when the statement's own WHERE fits it,
            // so the form of the TRIM and COALESCE test matters here.
            const QString plan = rowsDump(DatabaseManager::instance().database(),
                                          QStringLiteral("EXPLAIN QUERY PLAN UPDATE %1 SET created_by='x' "
                                                         "WHERE TRIM(COALESCE(created_by,'')) = ''")
                                              .arg(QLatin1String(table)));
            // The table name is part of the index name, so each table needs its own index; the
            // plan itself is printed on failure.
            QVERIFY2(plan.contains(QStringLiteral("USING INDEX idx_%1_created_by_blank").arg(QLatin1String(table))),
                     qPrintable(plan));
        }
    }

    // Every product add and edit checks its SKU without regard to case; on a large
    // catalogue that check must find the row by index, not by reading every product.
    void skuDuplicateCheckUsesAnIndex()
    {
        // No products are inserted: the plan is made from the schema, so the check holds without a
        // large file.
        QVERIFY(TestEnvironment::openDatabase());
        // An ordinary index on sku does not help with LOWER(sku); SQLite needs an index on that
        // same expression.
        const QString plan = rowsDump(DatabaseManager::instance().database(),
                                      QStringLiteral("EXPLAIN QUERY PLAN SELECT id FROM items "
                                                     "WHERE LOWER(sku)=LOWER('A-1') AND id<>0 LIMIT 1"));
        // The index is named in the check because some other index appearing in the plan, such as
        // one read from end to end, would not prove a direct lookup.
        QVERIFY2(plan.contains(QStringLiteral("USING INDEX idx_items_sku_lower")), qPrintable(plan));
    }

    // The item-wise sale takes the category and brand of every product a period sold, along
    // their ids: on a large catalogue that reads a narrow index, not every product's row.
    void productCategoriesAndBrandsAreReadOffAnIndex()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // Selecting an id range in id order would otherwise go through the table itself, reading
        // past each product's many other columns to reach these two.
        const QString plan = rowsDump(DatabaseManager::instance().database(),
                                      QStringLiteral("EXPLAIN QUERY PLAN SELECT id, COALESCE(category_id,-1), "
                                                     "COALESCE(brand_id,-1) FROM items WHERE id >= 1 AND id <= 50000 "
                                                     "ORDER BY id"));
        // COVERING is the point of the check: it says that all the values come from the index
        // entries. A plan that uses the index but still fetches the rows would read "USING INDEX"
        // and fail.
        QVERIFY2(plan.contains(QStringLiteral("USING COVERING INDEX idx_items_category_brand_by_id")),
                 qPrintable(plan));
    }

    // The point of sale's indexes, its sale counter and the recipes table are made by the
    // open. A file whose counter triggers went missing gets them back at its next open,
    // with the sales counted once more.
    void pointOfSaleSchemaIsMadeAtOpen()
    {
        // The objects checked here are named in place, apart from the core index list at the top.
        QVERIFY(TestEnvironment::openDatabase());
        for (const char* index : {"idx_items_barcode_nocase", "idx_items_sku_nocase", "idx_items_code_nocase",
                                  "idx_items_pos_list", "idx_serials_no_nocase"})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name=?"),
                            {QLatin1String(index)})
                         .toInt(),
                     1);
        // Three triggers keep the counter. In LIKE an underscore stands for any one character,
        // which does no harm with names this particular.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name LIKE "
                                       "'trg_pos_sale_count_%'"))
                     .toInt(),
                 3);
        // S1 to S3 are counted by the trigger. S4 is inserted after the trigger has been dropped,
        // and every count is then overwritten with 99, so that the right numbers can only come
        // from a fresh count and not from values left over. The branch_id column on sales is not
        // in the core list but is there after the open too.
        QVERIFY(execAll({"INSERT INTO sales (sale_id, branch_id) VALUES ('S1', 1), ('S2', 1), ('S3', 2)",
                         "DROP TRIGGER trg_pos_sale_count_ins", "INSERT INTO sales (sale_id, branch_id) VALUES ('S4', 2)",
                         "UPDATE pos_sale_counts SET n=99"}));
        QVERIFY(reopen());
        // Compares the counter with a direct count of the sales; both give 2 for branch 1 and 2
        // for branch 2. Rows with a count of zero are left out, as GROUP BY yields no row for a
        // branch without sales.
        QCOMPARE(rowsDump(DatabaseManager::instance().database(),
                          QStringLiteral("SELECT branch_id, n FROM pos_sale_counts WHERE n<>0 ORDER BY branch_id")),
                 rowsDump(DatabaseManager::instance().database(),
                          QStringLiteral("SELECT branch_id, COUNT(*) FROM sales GROUP BY branch_id ORDER BY branch_id")));
        // A new sale after the reopen shows that the dropped trigger is back and working: branch 2
        // goes from 2 to 3.
        QVERIFY(execAll({"INSERT INTO sales (sale_id, branch_id) VALUES ('S5', 2)"}));
        QCOMPARE(scalar(QStringLiteral("SELECT n FROM pos_sale_counts WHERE branch_id=2")).toInt(), 3);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('mfg_recipes') WHERE name IN "
                                       "('recipe_code','recipe_name','status','batch_size','allocation_method')"))
                     .toInt(),
                 5);
    }

    // The planner's statistics are SQLite's own upkeep: taken after a migration and at
    // close for what the session used, so a real file has them.
    void plannerStatisticsAreKept()
    {
        QVERIFY(TestEnvironment::openFreshDatabase());
        // The recursive query makes 2000 sales, S1 to S2000. The remainder of i by 50 spreads them
        // over the customers C0 to C49.
        QVERIFY(execAll({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<2000) "
                         "INSERT INTO sales (sale_id, customer_id, branch_id) SELECT 'S' || i, 'C' || (i % 50), 1 "
                         "FROM n"}));
        // Each of the 50 customers has 2000 / 50 = 40 sales, so the number also proves that the
        // rows went in. The query matters in itself: it makes sales a table this session has used,
        // which is what the statistics taken at close go by.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sales WHERE customer_id='C7' AND branch_id=1")).toInt(),
                 40);
        // The close inside reopen is the step under test; the open only makes the file readable
        // again.
        QVERIFY(reopen());
        // sqlite_stat1 is the table in which SQLite keeps planner statistics. How many rows it has
        // for sales depends on the indexes, so any number above zero will do.
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_stat1 WHERE tbl='sales'")).toInt() > 0);
    }

    // Fills the conversion tables from rates stored on the products and then links each product to
    // its rate. The fill runs once per file, so its marker has to be removed for the reopen to run
    // it on these rows.
    void unitConversionBackfill()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // Items 1 and 2 share the pair 3 and 7 with different rates, 12 and 10. Item 3 has no base
        // unit, item 4 names a second unit 99 that is not in units, and item 5 is a valid pair
        // that comes after the unusable ones. All start with a link of 0.
        QVERIFY(execAll({
            "INSERT INTO units (id, name) VALUES (3, 'Piece'), (7, 'Box'), (9, 'Dozen')",
            "INSERT INTO items (id, item_code, name, sku, unit_id, secondary_unit_id, conversion_rate, "
            "unit_conversion_id) VALUES (1, 'I1', 'Pen', 'P1', 3, 7, 12, 0)",
            "INSERT INTO items (id, item_code, name, sku, unit_id, secondary_unit_id, conversion_rate, "
            "unit_conversion_id) VALUES (2, 'I2', 'Pencil', 'P2', 3, 7, 10, 0)",
            "INSERT INTO items (id, item_code, name, sku, unit_id, secondary_unit_id, conversion_rate, "
            "unit_conversion_id) VALUES (3, 'I3', 'Eraser', 'P3', 0, 7, 12, 0)",
            // A unit that no longer exists must not stop the others from being filled.
            "INSERT INTO items (id, item_code, name, sku, unit_id, secondary_unit_id, conversion_rate, "
            "unit_conversion_id) VALUES (4, 'I4', 'Ruler', 'P4', 3, 99, 5, 0)",
            "INSERT INTO items (id, item_code, name, sku, unit_id, secondary_unit_id, conversion_rate, "
            "unit_conversion_id) VALUES (5, 'I5', 'Ink', 'P5', 3, 9, 12, 0)",
            // Written by an older version, which never ran the fill.
            "DELETE FROM settings WHERE key='unit_conversion_backfill_v1'",
        }));
        QVERIFY(reopen());
        QSqlDatabase db = DatabaseManager::instance().database();
        // One rate per pair in the conversions, every rate in the options.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT base_unit_id, secondary_unit_id, rate FROM unit_conversions "
                                             "ORDER BY base_unit_id, secondary_unit_id")),
                 QStringLiteral("3|7|12|\n3|9|12|\n"));
        // The pair 3 and 7 appears here with both of its rates, while the conversions hold only 12
        // for it. Nothing with unit 0 or 99 may appear in either table.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT base_unit_id, secondary_unit_id, rate FROM unit_conversion_options "
                                             "ORDER BY base_unit_id, secondary_unit_id, rate")),
                 QStringLiteral("3|7|10|\n3|7|12|\n3|9|12|\n"));
        // The ids are given out during the fill, so they are looked up by pair and rate instead of
        // being written down as numbers.
        const int opt3712 = scalar(QStringLiteral("SELECT id FROM unit_conversion_options WHERE base_unit_id=3 AND "
                                                  "secondary_unit_id=7 AND rate=12")).toInt();
        const int opt3710 = scalar(QStringLiteral("SELECT id FROM unit_conversion_options WHERE base_unit_id=3 AND "
                                                  "secondary_unit_id=7 AND rate=10")).toInt();
        // Each product must point to the option with its own rate. A link made by pair alone would
        // send items 1 and 2 to the same row.
        QCOMPARE(scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE id=1")).toInt(), opt3712);
        QCOMPARE(scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE id=2")).toInt(), opt3710);
        // The row was inserted with 0 and now reads NULL: a product without a usable pair is
        // cleared of its link and not left at zero.
        QVERIFY(scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE id=3")).isNull());
        QVERIFY(scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE id=4")).isNull());
        // Item 5 comes after the item with the unknown unit, so its link shows that the fill
        // carried on.
        QVERIFY(scalar(QStringLiteral("SELECT unit_conversion_id FROM items WHERE id=5")).toInt() > 0);
    }

    // Two accounts with old control names are renamed and closed at the next open, while their
    // transactions stay. A third, ordinary account serves as the comparison.
    void legacyOffsetAccountsAreArchivedOnce()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The names are written with extra spaces and in capitals, so the match must ignore both.
        // Account 2 already has a sync id, which must be kept, and account 1 has none and must be
        // given one.
        QVERIFY(execAll({
            "INSERT INTO accounts (id, name, account_type) VALUES (1, '  Sales Revenue ', 'Income')",
            "INSERT INTO accounts (id, name, account_type, firestore_id) VALUES (2, 'EXPENSE CONTROL', 'Expense', "
            "'acc_existing')",
            "INSERT INTO accounts (id, name, account_type) VALUES (3, 'Cash', 'Asset')",
            "INSERT INTO account_transactions (account_id, credit) VALUES (1, 100)",
        }));
        QVERIFY(reopen());
        QSqlDatabase db = DatabaseManager::instance().database();
        // Sub type, note and closed flag are set together with the new name. For Cash the two
        // empty fields show that it was left alone.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT id, name, sub_type, note, is_closed FROM accounts ORDER BY id")),
                 QStringLiteral("1|Archived Income|Archived|Archived legacy account; transaction history retained|1|\n"
                                "2|Archived Expense|Archived|Archived legacy account; transaction history retained|1|\n"
                                "3|Cash|||0|\n"));
        const QString newId = scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=1")).toString();
        // The generated id is "acc_" followed by 36 lower-case hex digits and dashes, the length
        // of a UUID in text form. It differs from run to run, so only its form can be compared.
        QVERIFY2(QRegularExpression(QStringLiteral("^acc_[0-9a-f-]{36}$")).match(newId).hasMatch(), qPrintable(newId));
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=2")).toString(),
                 QStringLiteral("acc_existing"));
        // The transaction still hangs on account 1, which works because the account keeps its id
        // and is not replaced by a new row.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=1")).toInt(), 1);

        // Nothing left to archive: the next open keeps the sync ids it gave out.
        QVERIFY(reopen());
        // A step that ran on every open without checking for earlier work would hand out a new id
        // here and break the link to records that are already synced.
        QCOMPARE(scalar(QStringLiteral("SELECT firestore_id FROM accounts WHERE id=1")).toString(), newId);
    }

    // Looks at two small steps of an open in one go: filling in sync ids for holidays, and seeding
    // account types into a table that has gained a row.
    void holidaySyncIdsAndAccountTypes()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // One holiday has no sync id, one has an empty one and one has its own. The first two
        // count as not set, and the third must stay as it is.
        QVERIFY(execAll({
            "INSERT INTO hr_holidays (holiday_date, name) VALUES ('2024-12-16', 'Victory Day')",
            "INSERT INTO hr_holidays (holiday_date, name, firestore_id) VALUES ('2024-02-21', 'Language Day', 'h-1')",
            "INSERT INTO hr_holidays (holiday_date, name, firestore_id) VALUES ('2024-04-14', 'New Year', '')",
            "INSERT INTO account_types (name) VALUES ('Contra')",
        }));
        QVERIFY(reopen());
        QSqlDatabase db = DatabaseManager::instance().database();
        // The holiday's date becomes its sync id, so 2024-12-16 gets "2024-12-16", while "h-1" is
        // untouched.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT holiday_date, firestore_id FROM hr_holidays ORDER BY holiday_date")),
                 QStringLiteral("2024-02-21|h-1|\n2024-04-14|2024-04-14|\n2024-12-16|2024-12-16|\n"));
        // "Contra" was added by hand and stays last; the five seeded types are neither doubled nor
        // put in again with new ids.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT name FROM account_types ORDER BY id")),
                 QStringLiteral("Asset|\nLiability|\nEquity|\nIncome|\nExpense|\nContra|\n"));
    }

    // Costs old sale lines by replaying a product's stock movements as a moving average, and
    // accepts the result only if the replay ends at the product's stored purchase price.
    void saleLineCostBackfill()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // For item 1, 10 pieces at 8 give an average of 8, and the sale S1 leaves 8 pieces. Adding
        // 10 at 12 gives (8 x 8 + 10 x 12) / 18 = 10.2222, which the later sales do not change.
        // Taking the return at 99 would lift the average to about 15.44 and miss the stored price.
        // The stored 10.2222 is rounded, so the match has to allow for that.
        QVERIFY(execAll({
            // Item 1: replay ends at 10.2222, the stored price: its lines are costed.
            "INSERT INTO items (id, item_code, name, sku, purchase_price) VALUES (1,'I1','Pen','P1',10.2222)",
            "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) VALUES "
            "(1, 10, 8, 'IN', 'PUR-1', '2024-01-01 09:00:00'),"
            "(1, -2, 15, 'OUT', 'S1', '2024-01-02 09:00:00'),"
            "(1, 10, 12, 'IN', 'PUR-2', '2024-01-03 09:00:00'),"
            "(1, -1, 15, 'OUT', 'SALE_UPDATE S1', '2024-01-04 09:00:00'),"
            "(1, -1, 15, 'OUT', 'S2', '2024-01-05 09:00:00'),"
            // A sale return booked at the selling price far above cost counts at the average.
            "(1, 1, 99, 'SALE_RETURN', 'S2', '2024-01-06 09:00:00')",
            // Item 2: the replay does not reproduce the stored price: its lines stay NULL.
            "INSERT INTO items (id, item_code, name, sku, purchase_price) VALUES (2,'I2','Cap','P2',50)",
            "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at) VALUES "
            "(2, 5, 20, 'IN', 'PUR-1', NULL), (2, -1, 30, 'OUT', 'S1', '2024-02-01 09:00:00')",
            "INSERT INTO sales (sale_id) VALUES ('S1'), ('S2')",
            "INSERT INTO sale_lines (sale_id, item_id, qty, unit_cost) VALUES "
            "('S1', 1, 2, NULL), ('S1', 1, 1, 7), ('S2', 1, 1, NULL), ('S1', 2, 1, NULL)",
        }));
        DatabaseManager& dm = DatabaseManager::instance();
        // Called directly because the open has already marked the file as done. The result counts
        // the lines filled: one of S1 and one of S2. The line that already has a cost of 7 and the
        // line of item 2, whose replay gives 20 against a stored 50, are not counted.
        QCOMPARE(dm.backfillSaleLineCosts(), 2);
        QSqlDatabase db = dm.database();
        // NULL is spelled out, as rowsDump would show it like empty text, and the cost is printed
        // with four decimals to hide rounding noise. S1 gets 8, the average at its first OUT
        // movement, and not the 10.2222 that held at the later SALE_UPDATE.
        QCOMPARE(rowsDump(db, QStringLiteral("SELECT sale_id, item_id, CASE WHEN unit_cost IS NULL THEN 'null' "
                                             "ELSE printf('%.4f', unit_cost) END "
                                             "FROM sale_lines ORDER BY id")),
                 QStringLiteral("S1|1|8.0000|\nS1|1|7.0000|\nS2|1|10.2222|\nS1|2|null|\n"));
        // A second run finds nothing to fill. Item 2's line is still NULL but cannot be costed, so
        // it does not count as work done.
        QCOMPARE(dm.backfillSaleLineCosts(), 0);

        // The open runs it once per file: a line left NULL now stays NULL.
        QVERIFY(execAll({"UPDATE sale_lines SET unit_cost=NULL WHERE sale_id='S2'"}));
        QVERIFY(reopen());
        // This line could be costed, as the first run showed, so its staying NULL proves that the
        // marker kept the step from running again.
        QVERIFY(scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id='S2'")).isNull());
    }

private:
    // Opens once to learn the file's path, then removes the file so a test can lay its own.
    QString databasePathAfterClose()
    {
        DatabaseManager& dm = DatabaseManager::instance();
        // If the open fails the caller gets an empty path, and the test then fails at its later
        // steps.
        if (!dm.open())
            return QString();
        // Read while the database is open, before the close.
        const QString path = dm.databasePath();
        dm.close();
        // Must follow the close. In WAL mode SQLite can keep companion files beside the database,
        // and one left behind would not belong to the new file laid at the same path.
        removeDatabaseFiles(path);
        return path;
    }

    // Gives type, default and NOT NULL flag joined by bars, taken from fields 2, 4 and 3 of
    // table_info. An INTEGER NOT NULL DEFAULT 0 reads "INTEGER|0|1".
    static QString columnInfo(QSqlDatabase db, const char* table, const char* column)
    {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
        while (q.next()) {
            if (q.value(1).toString() == QLatin1String(column))
                return q.value(2).toString() + QLatin1Char('|') + q.value(4).toString() + QLatin1Char('|')
                       + q.value(3).toString();
        }
        // An unknown column gives an empty string, which cannot be mistaken for a real result,
        // since those contain two bars.
        return QString();
    }

    // Owned here and replaced for every test: set in init and reset in cleanup, so it is null
    // between tests.
    std::unique_ptr<TestEnvironment> m_env;
};

// The moc output is included at the very end because the Q_OBJECT class is defined in this source
// file and not in a header, and the generated code needs the full class definition above it.
ORVANE_TEST_GUILESS_MAIN(TstSchema)
#include "tst_schema.moc"
