// The core schema sequence: creates the core tables when missing, brings older files
// level column by column, runs the repairs that every open repeats and the once-only
// back-fills, and calls the schema routines of the sync tables and the modules.
//
// Every step is written to run again on a file that already has everything. Nothing
// here runs in a transaction: each statement commits on its own, so a step that stops
// the sequence leaves the earlier steps in place for the next open to build on.

#include "core/shopsettingskeys.h"
#include "data/catalogue/searchfolds.h"
#include "data/dashboard/searchindexes.h"
#include "data/databasemanager.h"

#include "data/modulehooks.h"
#include "data/parties/walkinname.h"
#include "data/schema/databasemanager_schema_tables.h"
#include "data/schema/openschema.h"
#include "data/schema/transfercolumns.h"
#include "data/stock/movementunits.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

using CoreSchema::Column;
using CoreSchema::ColumnSet;
using CoreSchema::Object;
using CoreSchema::TableColumn;

namespace {

constexpr Object kSettingsObjects[] = {
    {"settings", "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT)"},
    {"branch_settings",
     "CREATE TABLE IF NOT EXISTS branch_settings ("
     "branch_id INTEGER NOT NULL, "
     "setting_key TEXT NOT NULL, "
     "value TEXT NOT NULL DEFAULT '', "
     "updated_at TEXT NOT NULL DEFAULT (datetime('now','localtime')), "
     "PRIMARY KEY(branch_id, setting_key))"},
    {"idx_branch_settings_branch",
     "CREATE INDEX IF NOT EXISTS idx_branch_settings_branch ON branch_settings(branch_id)"},
};

// Columns aimed at several document tables at once. On a new file some of these tables
// do not exist yet at this point; the list runs again once every table does.
constexpr TableColumn kCrossTableColumns[] = {
    {"purchases", "due_discount", "REAL DEFAULT 0"},
    {"jobsheets", "due_discount", "REAL DEFAULT 0"},
    {"sales", "created_by", "TEXT DEFAULT ''"},
    {"purchases", "created_by", "TEXT DEFAULT ''"},
    {"quotations", "created_by", "TEXT DEFAULT ''"},
    {"sale_orders", "created_by", "TEXT DEFAULT ''"},
    {"purchase_orders", "created_by", "TEXT DEFAULT ''"},
    {"sale_returns", "created_by", "TEXT DEFAULT ''"},
    {"purchase_returns", "created_by", "TEXT DEFAULT ''"},
    // What a return took off its invoice, so deleting it gives back exactly that.
    {"sale_returns", "sale_total_lowered", "REAL DEFAULT 0"},
    {"sale_returns", "sale_paid_lowered", "REAL DEFAULT 0"},
    {"sale_returns", "sale_tax_lowered", "REAL DEFAULT 0"},
    {"purchase_returns", "purchase_paid_lowered", "REAL DEFAULT 0"},
    {"jobsheets", "created_by", "TEXT DEFAULT ''"},
    {"sales", "invoice_settings_json", "TEXT DEFAULT ''"},
    {"purchases", "invoice_settings_json", "TEXT DEFAULT ''"},
    {"quotations", "invoice_settings_json", "TEXT DEFAULT ''"},
    {"sale_orders", "invoice_settings_json", "TEXT DEFAULT ''"},
    {"jobsheets", "invoice_settings_json", "TEXT DEFAULT ''"},
};

constexpr TableColumn kOrderLineBonusColumns[] = {
    {"quotation_lines", "bonus_qty", "REAL DEFAULT 0"},
    {"sale_order_lines", "bonus_qty", "REAL DEFAULT 0"},
};

constexpr TableColumn kHrSyncIdColumns[] = {
    {"hr_employees", "firestore_id", "TEXT"},
    {"hr_attendance", "firestore_id", "TEXT"},
    {"hr_payroll", "firestore_id", "TEXT"},
    {"hr_salary_components", "firestore_id", "TEXT"},
    {"hr_salary_advances", "firestore_id", "TEXT"},
    {"hr_payroll_items", "firestore_id", "TEXT"},
    {"hr_salary_history", "firestore_id", "TEXT"},
    {"hr_salary_history", "absent_days", "REAL DEFAULT 0"},
    {"hr_salary_history", "absent_deduction", "REAL DEFAULT 0"},
    {"hr_holidays", "firestore_id", "TEXT"},
    {"hr_leaves", "firestore_id", "TEXT"},
    // Which making of the record this is, one of its own each time it is made: a slip
    // generated again after its cancellation (its lines and history carry the slip's), or a
    // leave recorded again after its removal, is a record of its own under the same sync id,
    // which the deletion of the one before, naming the mark it deleted, does not take away.
    {"hr_payroll", "made_uid", "TEXT"},
    {"hr_payroll_items", "made_uid", "TEXT"},
    // The sync id of the advance a salary advance line recovers: its own row number names
    // another advance (or none) on every other device.
    {"hr_payroll_items", "advance_uid", "TEXT"},
    {"hr_salary_history", "made_uid", "TEXT"},
    {"hr_leaves", "made_uid", "TEXT"},
};

constexpr TableColumn kWarehouseModelColumns[] = {
    {"stock_movements", "warehouse_id", "INTEGER DEFAULT 0"},
    {"stock_movements", "model_id", "INTEGER DEFAULT 0"},
    {"sale_lines", "model_id", "INTEGER DEFAULT 0"},
    {"sale_lines", "model_name", "TEXT DEFAULT ''"},
    {"purchase_lines", "model_id", "INTEGER DEFAULT 0"},
    {"purchase_lines", "model_name", "TEXT DEFAULT ''"},
    {"stock_adjustments", "warehouse_id", "INTEGER DEFAULT 0"},
    {"stock_adjustment_lines", "warehouse_id", "INTEGER DEFAULT 0"},
    {"stock_adjustment_lines", "model_id", "INTEGER DEFAULT 0"},
    {"item_serials", "warehouse_id", "INTEGER DEFAULT 0"},
    {"purchase_lines", "warehouse_id", "INTEGER DEFAULT 0"},
};

// The day a movement counts on where it is not the day it was written (a document entered
// after its date); NULL on every movement written before, read at its created_at.
constexpr TableColumn kMovementDayColumns[] = {
    {"stock_movements", "movement_date", "TEXT"},
};

// The serial-numbered units a movement brought in or took out (data/stock/movementunits.h);
// NULL on every other movement.
constexpr TableColumn kMovementUnitColumns[] = {
    {"stock_movements", "serials_json", "TEXT"},
    // The state a repair case's movement left its unit in (data/repairs/rmaunits.h); NULL on
    // every other movement.
    {"stock_movements", "unit_status", "TEXT"},
};

constexpr TableColumn kLineWarehouseColumns[] = {
    {"sale_lines", "warehouse_id", "INTEGER DEFAULT 0"},
    {"sale_return_items", "warehouse_id", "INTEGER DEFAULT 0"},
    {"purchase_return_items", "warehouse_id", "INTEGER DEFAULT 0"},
    // The cost at which a returned line's goods came back into stock; NULL on returns
    // written before it was kept, until the back-fill below costs them.
    {"sale_return_items", "unit_cost", "REAL"},
    // The sale line a returned quantity came off, by its key (ReturnRules::saleLineKey);
    // NULL on returns written before, which are shared out over the invoice's lines.
    {"sale_return_items", "sale_line_key", "TEXT"},
    // The VAT the returned line carried, kept apart from its goods' value (`return_amount`):
    // NULL on returns written before it was kept, whose value is read as they stored it.
    {"sale_return_items", "tax_amount", "REAL"},
};

// Document tables whose blank created_by is stamped at every open.
constexpr const char* kCreatedByTables[] = {
    "sales", "purchases", "quotations", "sale_orders",
    "purchase_orders", "sale_returns", "purchase_returns", "jobsheets",
};

// Stock history that must be empty before the legacy reset marker is written.
constexpr const char* kLegacyHistoryTables[] = {
    "stock_movements", "stock_adjustments", "stock_adjustment_lines",
};

constexpr const char* kAccountTypes[] = {"Asset", "Liability", "Equity", "Income", "Expense"};

constexpr char kArchivedAccountNote[] = "Archived legacy account; transaction history retained";

const char* findStatement(std::string_view name)
{
    for (auto group : {std::span<const Object>(kSettingsObjects), CoreSchema::partyObjects(),
                       CoreSchema::catalogueObjects(), CoreSchema::documentObjects(),
                       CoreSchema::moneyObjects()}) {
        for (const Object& o : group) {
            if (o.name == name)
                return o.sql;
        }
    }
    return nullptr;
}

const ColumnSet* findColumnSet(std::string_view table)
{
    for (auto group : {CoreSchema::partyColumns(), CoreSchema::catalogueColumns(),
                       CoreSchema::documentColumns(), CoreSchema::moneyColumns()}) {
        for (const ColumnSet& set : group) {
            if (set.table == table)
                return &set;
        }
    }
    return nullptr;
}

// Runs the definitions by name. A failing statement is logged and passed over, as the
// sequence expects; a name without a definition is a fault of this program, remembered
// so that the sequence can refuse to report the schema as complete.
class SchemaSteps
{
public:
    explicit SchemaSteps(DatabaseManager& dm)
        : m_dm(dm)
    {
    }

    void create(std::initializer_list<std::string_view> names)
    {
        for (std::string_view name : names) {
            if (const char* sql = statementFor(name)) {
                const QString statement = QString::fromUtf8(sql);
                QString error;
                if (!OpenSchema::exec(m_dm.database(), statement, &error))
                    qWarning() << "execute failed:" << error << statement;
            }
        }
    }

    // Like create() for one object, but reports the driver's text on failure.
    bool createOrReport(std::string_view name, QString* error)
    {
        const char* sql = statementFor(name);
        if (!sql) {
            *error = missingDefinition();
            return false;
        }
        QSqlQuery q(m_dm.database());
        if (q.exec(QString::fromUtf8(sql)))
            return true;
        *error = q.lastError().text();
        return false;
    }

    // The table's own migration columns.
    void addColumns(std::string_view table)
    {
        const ColumnSet* set = findColumnSet(table);
        if (!set) {
            noteMissing(table);
            return;
        }
        const QString tableName = QString::fromUtf8(set->table.data(), qsizetype(set->table.size()));
        std::optional<QStringList> present;
        for (const Column& c : set->columns) {
            const QLatin1String column(c.name);
            // Within the open's schema reads each column is looked up where it is kept.
            std::optional<bool> there = OpenSchema::hasColumn(m_dm.database(), tableName, column);
            if (!there) {
                if (!present)
                    present = columnNames(tableName);
                there = present->contains(column);
            }
            if (!*there)
                m_dm.addColumnIfMissing(tableName, column, QLatin1String(c.definition));
        }
    }

    // Columns of other tables, some of which a new file makes only later in the sequence;
    // there is nothing to alter in those yet.
    void addColumns(std::span<const TableColumn> columns)
    {
        QHash<QLatin1String, std::optional<QStringList>> present; // no value: no such table
        for (const TableColumn& c : columns) {
            const QLatin1String table(c.table);
            std::optional<bool> there = OpenSchema::hasColumn(m_dm.database(), table, QLatin1String(c.name));
            if (!there) {
                auto it = present.find(table);
                if (it == present.end())
                    it = present.insert(table, m_dm.tableExists(table) ? std::optional(columnNames(table))
                                                                       : std::nullopt);
                if (!*it)
                    continue;
                there = (*it)->contains(QLatin1String(c.name));
            }
            if (!*there)
                m_dm.addColumnIfMissing(table, QLatin1String(c.name), QLatin1String(c.definition));
        }
    }

    bool complete() const { return m_missing.isEmpty(); }
    QString missingDefinition() const
    {
        return QStringLiteral("The program has no schema definition for: %1").arg(m_missing.join(QStringLiteral(", ")));
    }

private:
    // The open repeats every column step, and on a file that is up to date every column is
    // there: one look at the table's columns serves all of its checks. A failed look finds
    // nothing, and each addition then checks for itself as before.
    QStringList columnNames(const QString& table) const
    {
        QStringList names;
        QSqlQuery q(m_dm.database());
        if (q.exec(QStringLiteral("PRAGMA table_info('%1')").arg(table))) {
            while (q.next())
                names << q.value(1).toString();
        }
        return names;
    }

    const char* statementFor(std::string_view name)
    {
        const char* sql = findStatement(name);
        if (!sql)
            noteMissing(name);
        return sql;
    }

    void noteMissing(std::string_view name)
    {
        m_missing << QString::fromUtf8(name.data(), qsizetype(name.size()));
        qCritical().noquote() << "Core schema:" << missingDefinition();
    }

    DatabaseManager& m_dm;
    QStringList m_missing;
};

} // namespace

namespace TransferColumns {

bool ensure(QSqlDatabase db, bool* added)
{
    if (added)
        *added = false;
    if (!db.isValid() || !db.isOpen())
        return false;
    QList<std::pair<QString, const CoreSchema::Column*>> missing;
    for (const char* table : {"stock_transfers", "stock_transfer_lines"}) {
        const ColumnSet* set = findColumnSet(table);
        const QString name = QLatin1String(table);
        QStringList present;
        QSqlQuery q(db);
        // The table is one of the two constants above.
        if (q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(name))) {
            while (q.next())
                present << q.value(1).toString();
        }
        if (!set || present.isEmpty())
            return false;
        for (const CoreSchema::Column& c : set->columns) {
            if (!present.contains(QLatin1String(c.name)))
                missing.append({name, &c});
        }
    }
    if (missing.isEmpty())
        return true;
    // In one transaction: after each ALTER SQLite reads the whole schema again, from memory
    // then, a fraction of what each costs on its own in a large file.
    TransactionGuard tx(db, QStringLiteral("transfer_columns"));
    if (!tx.isActive())
        return false;
    for (const auto& [table, column] : std::as_const(missing)) {
        QSqlQuery alter(db);
        if (!alter.exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                            .arg(table, QLatin1String(column->name), QLatin1String(column->definition)))) {
            qWarning().noquote() << "The transfer columns could not be added:" << alter.lastError().text();
            tx.rollback();
            return false;
        }
    }
    if (!tx.commit())
        return false;
    if (added)
        *added = true;
    return true;
}

} // namespace TransferColumns

bool DatabaseManager::createTables()
{
    auto fail = [this](const QString& message, bool logWarning) {
        m_lastError = message;
        if (logWarning)
            qWarning().noquote() << message;
        return false;
    };

    SchemaSteps steps(*this);
    QString error;

    // 1-2. Customers first: when even this table cannot be made, nothing else can.
    if (!steps.createOrReport("customers", &error))
        return fail(QStringLiteral("Cannot create customers table: ") + error, true);
    {
        // SQLite opens a file it may not write read-only without complaint, and every
        // later write of the sequence would fail quietly. A write statement that changes
        // nothing still needs write access, so it tells the two apart up front.
        QSqlQuery probe(m_db);
        if (!probe.exec(QStringLiteral("DELETE FROM customers WHERE 0")))
            return fail(QStringLiteral("Cannot write to the database file: ") + probe.lastError().text(), true);
    }
    steps.addColumns("customers");

    // 3-5. Parties and repair.
    steps.create({"purchase_documents", "idx_purchase_docs_pid", "idx_customers_phone", "idx_customers_name"});
    steps.create({"customer_product_prices", "idx_cpp_customer", "idx_cpp_item"});
    steps.create({"devices", "jobsheets"});
    steps.addColumns("jobsheets");
    steps.create({"technicians"});
    steps.create({"hr_used_employee_ids", "retired_record_numbers"});

    // 6-8. HR.
    steps.create({"hr_employees", "hr_attendance", "hr_payroll"});
    steps.addColumns("hr_payroll");
    steps.create({"hr_salary_components", "hr_salary_advances"});
    steps.addColumns("hr_salary_advances");
    steps.create({"hr_payroll_items", "hr_salary_history", "hr_holidays", "hr_leaves",
                  "idx_hr_leaves_emp_dates", "idx_hr_salary_components_scope",
                  "idx_hr_salary_advances_emp_month", "idx_hr_salary_history_emp"});
    const bool advanceLinesUntold = !hasColumn(QStringLiteral("hr_payroll_items"), QStringLiteral("advance_uid"));
    steps.addColumns(kHrSyncIdColumns);
    // The lines made before name their advance by its sync id once, as the new ones do.
    if (advanceLinesUntold)
        execute(QStringLiteral("UPDATE hr_payroll_items SET advance_uid = (SELECT NULLIF(TRIM(a.firestore_id),'') FROM "
                               "hr_salary_advances a WHERE a.id = hr_payroll_items.component_id) WHERE "
                               "lower(COALESCE(component_type,'')) = 'advance' AND COALESCE(component_id,0) > 0"));
    execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_hr_payroll_items_advance ON hr_payroll_items(advance_uid) "
                           "WHERE advance_uid IS NOT NULL"));
    steps.create({"idx_hr_employees_firestore", "idx_hr_attendance_firestore", "idx_hr_payroll_firestore",
                  "idx_hr_salary_components_firestore", "idx_hr_salary_advances_firestore",
                  "idx_hr_payroll_items_firestore", "idx_hr_salary_history_firestore",
                  "idx_hr_holidays_firestore", "idx_hr_leaves_firestore"});
    // A holiday's sync id is its date, which is unique already.
    execute(QStringLiteral("UPDATE hr_holidays SET firestore_id = holiday_date "
                           "WHERE firestore_id IS NULL OR firestore_id = ''"));

    // 9-11. Expenses, assets, RMA.
    steps.create({"expenses"});
    steps.addColumns("expenses");
    steps.create({"idx_expenses_firestore", "expense_catalog", "assets"});
    steps.addColumns("assets");
    steps.create({"asset_maintenance", "rma_records"});
    steps.addColumns("rma_records");

    // 12-13. Settings.
    steps.create({"settings", "branch_settings", "idx_branch_settings_branch"});
    execute(QStringLiteral("DELETE FROM settings WHERE key IN "
                           "('journal_offset_sales_revenue','journal_offset_expense_control')"));
    insertSettingIfAbsent(QStringLiteral("shop_name"), QStringLiteral("Kestrova Service Center"));
    insertSettingIfAbsent(QStringLiteral("currency"), QStringLiteral("৳"));
    // No language: a new file takes the business's (the one its owner chose at setup, which
    // comes with the business record), else this machine's.

    // 14-18. Catalogue.
    steps.create({"categories", "brands", "units", "unit_conversions", "unit_conversion_options",
                  "brand_models", "idx_brand_models_unique", "item_models", "warranties", "items"});
    steps.addColumns("items");
    steps.addColumns("categories");
    ModuleHooks::runSchemaSteps(ModuleHooks::SchemaPoint::Catalogue, m_db, false);
    backfillUnitConversions();
    steps.create({"idx_items_sku", "idx_items_sku_lower", "idx_items_name", "idx_items_name_nocase", "idx_items_barcode"});
    steps.create({"item_serials", "idx_serials_item", "idx_serials_no", "stock_movements"});
    // Recipes belong to the manufacturing module; the product form and the restaurant menu
    // read them whether or not that module was ever opened.
    steps.create({"mfg_recipes"});
    steps.addColumns("mfg_recipes");

    // 19-25. Sales.
    steps.create({"sales"});
    steps.addColumns("sales");
    steps.addColumns(kCrossTableColumns);
    backfillCreatedBy();
    steps.create({"idx_sales_date", "sale_lines", "idx_sale_lines_sale", "idx_sale_lines_serials"});
    steps.addColumns("sale_lines");
    backfillSaleLineCostsOnce();
    ModuleHooks::runSchemaSteps(ModuleHooks::SchemaPoint::Sales, m_db, false);
    steps.addColumns(kOrderLineBonusColumns);
    steps.create({"synced_sale_imports"});

    // 26-31. Suppliers, purchases, quotations and orders.
    steps.create({"suppliers"});
    steps.addColumns("suppliers");
    steps.create({"partner_due_payments", "idx_partner_due_payments_partner"});
    steps.create({"purchases", "idx_purchases_date", "purchase_lines", "idx_purchase_lines_pid",
                  "synced_purchase_imports"});
    steps.addColumns("purchases");
    steps.addColumns("purchase_lines");
    steps.create({"quotations"});
    steps.addColumns("quotations");
    steps.create({"quotation_lines", "idx_quotation_lines_qid"});
    steps.addColumns("quotation_lines");
    steps.create({"sale_orders"});
    steps.addColumns("sale_orders");
    steps.create({"sale_order_lines", "idx_sale_order_lines_oid"});
    steps.addColumns("sale_order_lines");
    steps.create({"purchase_orders", "purchase_order_lines", "idx_po_lines_oid"});
    steps.addColumns("purchase_order_lines");

    // 32-35. Money accounts.
    steps.create({"account_types", "accounts"});
    steps.addColumns("accounts");
    archiveLegacyOffsetAccounts();
    steps.create({"account_transactions"});
    steps.addColumns("account_transactions");
    steps.create({"payment_links", "journal_entries", "journal_lines"});
    steps.addColumns("payment_links");
    {
        // Only the missing ones: an insert that is ignored still writes the table's counter.
        QSqlQuery there(m_db);
        there.prepare(QStringLiteral("SELECT 1 FROM account_types WHERE name = ?"));
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO account_types(name) VALUES (?)"));
        for (const char* type : kAccountTypes) {
            there.addBindValue(QLatin1String(type));
            const bool known = there.exec() && there.next();
            there.finish();
            if (known)
                continue;
            q.addBindValue(QLatin1String(type));
            q.exec();
        }
    }

    // 36-41. Returns, adjustments, warehouses and transfers.
    steps.create({"sale_returns", "sale_return_items", "idx_sr_sale", "idx_sri_ret", "purchase_returns",
                  "purchase_return_items", "idx_pr_po", "idx_pri_ret"});
    steps.create({"stock_adjustments", "stock_adjustment_lines", "idx_sa_date", "idx_sa_status", "idx_sal_adj",
                  "warehouses", "idx_warehouses_active", "item_warehouse_stock", "idx_iws_item", "idx_iws_wh",
                  "stock_transfers", "stock_transfer_lines", "idx_st_date", "idx_st_from", "idx_st_to",
                  "idx_stl_transfer", "stock_transfer_receipts", "idx_str_transfer", "idx_str_day", "idx_str_unsettled"});
    TransferColumns::ensure(m_db);
    steps.addColumns(kWarehouseModelColumns);
    steps.addColumns(kMovementDayColumns);
    // A file whose movements were written without their units sends its units in stock once
    // (MovementUnits::sendOlderUnits).
    const bool unitsUntold = MovementUnits::writtenWithoutUnits(m_db);
    steps.addColumns(kMovementUnitColumns);
    if (unitsUntold && !MovementUnits::writtenWithoutUnits(m_db))
        MovementUnits::markOlderUnits(m_db);
    ensureItemBatchSchema();
    ensureStockCostTracking();
    steps.addColumns(kLineWarehouseColumns);
    backfillSaleReturnCostsOnce();
    for (const auto& [key, value] : ShopSettingsKeys::schemaDefaults())
        insertSettingIfAbsent(key, value);

    if (!steps.complete())
        return fail(steps.missingDefinition(), true);

    // 42-45. Sync tables and module hooks: from here on a failure stops the sequence.
    if (!ensureSyncTables())
        return fail(QStringLiteral("Unable to initialize sync tables."), true);
    // The modules' own tables, by the rank each module registered. The phases after this
    // build on them, so a program that registered none cannot open a file.
    if (ModuleHooks::schemaSteps(ModuleHooks::SchemaPoint::Modules).isEmpty())
        return fail(QStringLiteral("No module has registered its tables: the modules must be registered before "
                                   "the database is opened."),
                    true);
    {
        QString hookError;
        if (!ModuleHooks::runSchemaSteps(ModuleHooks::SchemaPoint::Modules, m_db, true, &hookError))
            return fail(hookError, true);
    }

    // 46-47.
    if (!passLegacyDataReset())
        return false;
    steps.addColumns(kCrossTableColumns);
    steps.addColumns(kOrderLineBonusColumns);
    indexBlankCreators();
    ensureSalesSearchIndex();
    if (QString mendError; !WalkInName::mendStoredNames(m_db, &mendError))
        qWarning().noquote() << "Walk-in sales stored in Bangla could not be renamed:" << mendError;
    ensureCustomerSearchIndex();
    DashboardSearch::ensureIndexes(m_db);
    SearchFolds::ensure(m_db);

    // 48. Installment contracts are not needed to open the file; a failure is only logged.
    if (!ensureInstallmentTables())
        qWarning().noquote() << "Installment schema init failed:" << m_lastError;
    return true;
}

bool DatabaseManager::insertSettingIfAbsent(const QString& key, const QString& value)
{
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO settings(key, value) VALUES(?, ?)"));
    q.addBindValue(key);
    q.addBindValue(value);
    return q.exec();
}

// Items carry their second unit and its rate on the row; the conversion tables hold the
// pairs and the offered rates. Rows naming a unit that no longer exists are left out:
// one such row would otherwise make the whole insert fail on the unit foreign keys.
void DatabaseManager::backfillUnitConversions()
{
    // The item writers keep the conversion tables themselves; this reads every product, so
    // it runs once per file (three passes over a large catalogue cost most of a warm start).
    {
        QSqlQuery done(m_db);
        if (done.exec(QStringLiteral("SELECT 1 FROM settings WHERE key='unit_conversion_backfill_v1'")) && done.next())
            return;
    }
    const QString itemPairs = QStringLiteral(
        "SELECT unit_id, secondary_unit_id, conversion_rate FROM items "
        "WHERE unit_id > 0 AND secondary_unit_id > 0 AND unit_id <> secondary_unit_id "
        "AND conversion_rate > 0 "
        "AND unit_id IN (SELECT id FROM units) AND secondary_unit_id IN (SELECT id FROM units)");
    execute(QStringLiteral("INSERT OR IGNORE INTO unit_conversions(base_unit_id, secondary_unit_id, rate) ")
            + itemPairs);
    execute(QStringLiteral("INSERT OR IGNORE INTO unit_conversion_options(base_unit_id, secondary_unit_id, rate) "
                           "SELECT base_unit_id, secondary_unit_id, rate FROM unit_conversions"));
    execute(QStringLiteral("INSERT OR IGNORE INTO unit_conversion_options(base_unit_id, secondary_unit_id, rate) ")
            + itemPairs);
    execute(QStringLiteral(
        "UPDATE items SET unit_conversion_id = ("
        "SELECT MIN(o.id) FROM unit_conversion_options o "
        "WHERE o.base_unit_id = items.unit_id AND o.secondary_unit_id = items.secondary_unit_id "
        "AND ABS(o.rate - items.conversion_rate) < 0.0000001) "
        "WHERE secondary_unit_id > 0 AND conversion_rate > 0 AND unit_conversion_id = 0"));
    // The settings table is made later in a brand-new file; its first open then runs
    // this again, over no products.
    QSqlQuery mark(m_db);
    mark.exec(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES('unit_conversion_backfill_v1', '1')"));
}

// Documents that reach the file with no creator (older writers, the cloud) are stamped
// with the owner's, the shop's or the business's name, else "Admin".
void DatabaseManager::backfillCreatedBy()
{
    QString name;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
        for (const char* key : {"owner_name", "shop_name", "business_name"}) {
            q.addBindValue(QLatin1String(key));
            if (q.exec() && q.next())
                name = q.value(0).toString().trimmed();
            if (!name.isEmpty())
                break;
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("Admin");

    QSqlQuery q(m_db);
    for (const char* table : kCreatedByTables) {
        // A table or column not there yet on this file is not an error here.
        if (!q.prepare(QStringLiteral("UPDATE %1 SET created_by=? WHERE TRIM(COALESCE(created_by,'')) = ''")
                           .arg(QLatin1String(table))))
            continue;
        q.addBindValue(name);
        q.exec();
    }
}

// The created-by back-fill runs at every open over every document table; these partial
// indexes hold only the rows it would stamp (normally none), so it finds them without
// reading the whole table.
void DatabaseManager::indexBlankCreators()
{
    for (const char* table : kCreatedByTables)
        execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_created_by_blank ON %1(id) "
                               "WHERE TRIM(COALESCE(created_by,'')) = ''")
                    .arg(QLatin1String(table)));
}

void DatabaseManager::backfillSaleLineCostsOnce()
{
    QSqlQuery q(m_db);
    const bool done = q.exec(QStringLiteral("SELECT 1 FROM settings WHERE key='sale_line_cost_backfill_v1'"))
                      && q.next();
    if (done)
        return;
    backfillSaleLineCosts();
    // The marker stands for "tried": lines the replay cannot cost stay NULL for good.
    insertSettingIfAbsent(QStringLiteral("sale_line_cost_backfill_v1"), QStringLiteral("1"));
}

// Returns written before a returned line kept its cost get the cost their goods came back
// into stock at, as the return works it out (the sale line's cost, else the product's
// branch purchase price, else the price it was sold at); goods that never go back into
// stock (a service, a dish) bring no cost back.
void DatabaseManager::backfillSaleReturnCostsOnce()
{
    QSqlQuery q(m_db);
    if (q.exec(QStringLiteral("SELECT 1 FROM settings WHERE key='sale_return_cost_backfill_v1'")) && q.next())
        return;
    q.finish();
    // A file that never kept branch prices (older than branches) costs by the product's own.
    const QString price = tableExists(QStringLiteral("item_branches"))
        ? QStringLiteral("COALESCE((SELECT ib.purchase_price FROM item_branches ib WHERE ib.item_id = i.id "
                         "AND ib.branch_id = r.branch_id), i.purchase_price, 0)")
        : QStringLiteral("COALESCE(i.purchase_price, 0)");
    const bool ok = q.exec(QStringLiteral(
        "UPDATE sale_return_items SET unit_cost = (SELECT CASE WHEN lower(TRIM(COALESCE(i.item_type,''))) "
        "IN ('service','menu') THEN 0 ELSE COALESCE(NULLIF((SELECT sl.unit_cost FROM sale_lines sl "
        "WHERE sl.sale_id = r.sale_invoice AND sl.item_id = sale_return_items.item_id AND sl.unit_cost IS NOT NULL "
        "ORDER BY sl.id LIMIT 1), 0), NULLIF(%1, 0), COALESCE(sale_return_items.unit_price, 0)) END "
        "FROM sale_returns r LEFT JOIN items i ON i.id = sale_return_items.item_id "
        "WHERE r.return_invoice = sale_return_items.return_invoice) WHERE unit_cost IS NULL")
                               .arg(price));
    if (ok)
        insertSettingIfAbsent(QStringLiteral("sale_return_cost_backfill_v1"), QStringLiteral("1"));
    else
        qWarning().noquote() << "Returned lines could not be costed:" << q.lastError().text();
}

// Two offset accounts of an old chart are renamed and closed instead of deleted, so
// their history stays; the renamed rows go to the cloud once, in the open that renamed
// them.
void DatabaseManager::archiveLegacyOffsetAccounts()
{
    struct Rename
    {
        const char* legacyName;
        const char* archivedName;
    };
    constexpr Rename renames[] = {{"sales revenue", "Archived Income"}, {"expense control", "Archived Expense"}};

    bool changed = false;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE accounts SET name=?, sub_type='Archived', note=?, is_closed=1 "
                                 "WHERE LOWER(TRIM(name))=?"));
        for (const Rename& r : renames) {
            q.addBindValue(QLatin1String(r.archivedName));
            q.addBindValue(QLatin1String(kArchivedAccountNote));
            q.addBindValue(QLatin1String(r.legacyName));
            if (q.exec() && q.numRowsAffected() > 0)
                changed = true;
        }
    }
    if (!changed)
        return;

    std::vector<QVariantMap> rows;
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT * FROM accounts WHERE note=?"));
        q.addBindValue(QLatin1String(kArchivedAccountNote));
        if (!q.exec())
            return;
        while (q.next()) {
            const QSqlRecord rec = q.record();
            QVariantMap row;
            for (int i = 0; i < rec.count(); ++i)
                row.insert(rec.fieldName(i), rec.value(i));
            rows.push_back(row);
        }
    }

    const QString firestoreKey = QStringLiteral("firestore_id");
    for (QVariantMap& row : rows) {
        QString syncId = row.value(firestoreKey).toString().trimmed();
        if (syncId.isEmpty()) {
            syncId = newAccountFirestoreId();
            QSqlQuery q(m_db);
            q.prepare(QStringLiteral("UPDATE accounts SET firestore_id=? WHERE id=?"));
            q.addBindValue(syncId);
            q.addBindValue(row.value(QStringLiteral("id")));
            q.exec();
            row.insert(firestoreKey, syncId);
        }
        queueLocalSyncRecord(QStringLiteral("accounts"), syncId, QStringLiteral("upsert"), row, QString());
    }
}

// Older versions cleared their local business data once, guarded by this marker. This
// version deletes nothing: it refuses while stock history exists without the marker and
// otherwise only records that the step was passed.
bool DatabaseManager::passLegacyDataReset()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT value FROM settings WHERE key = 'legacy_business_data_reset_v1'"))) {
        m_lastError = QStringLiteral("Unable to check legacy data reset state: ") + q.lastError().text();
        return false;
    }
    if (q.next())
        return true;

    for (const char* table : kLegacyHistoryTables) {
        const QString name = QLatin1String(table);
        QSqlQuery lookup(m_db);
        lookup.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
        lookup.addBindValue(name);
        if (!lookup.exec()) {
            m_lastError = QStringLiteral("Unable to inspect %1 before legacy reset: %2").arg(name, lookup.lastError().text());
            return false;
        }
        if (!lookup.next())
            continue;

        QSqlQuery count(m_db);
        if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(name)) || !count.next()) {
            m_lastError = QStringLiteral("Unable to inspect %1 before legacy reset: %2").arg(name, count.lastError().text());
            return false;
        }
        if (count.value(0).toLongLong() > 0) {
            m_lastError = QStringLiteral("Legacy data reset stopped before deleting anything: %1 contains history. "
                                         "Back up and explicitly migrate the existing records first.")
                              .arg(name);
            return false;
        }
    }

    QSqlQuery mark(m_db);
    if (!mark.exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('legacy_business_data_reset_v1', '1')"))) {
        m_lastError = QStringLiteral("Unable to mark legacy data reset complete: ") + mark.lastError().text();
        qWarning().noquote() << m_lastError;
        return false;
    }
    return true;
}
