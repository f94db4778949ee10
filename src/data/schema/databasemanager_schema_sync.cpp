#include "data/databasemanager.h"
#include "data/schema/openschema.h"

#include "data/catalogue/itemtombstones.h"
#include "data/documents/numbermarks.h"
#include "data/stock/warehouserecords.h"
#include "data/sync/ownrecords.h"
#include "data/sync/ownversionstable.h"
#include "data/sync/syncoutbox.h"
#include "installment/installmentagreementdb.h"

#include <QDebug>
#include <QSqlError>

#include <span>

// Schema of the sync engine's local tables, the installment contract tables and the item
// batch tables. Each routine runs at every open and brings a file of any earlier shape up
// to date; a second run finds nothing left to do.

namespace {

struct ColumnDef
{
    const char* table;
    const char* name;
    const char* definition;
};

// A table of the schema: its CREATE statement, the columns older files lack (added right
// after the CREATE) and its indexes (best effort).
struct TableStep
{
    const char* name;
    const char* createSql;
    std::span<const char* const> indexes;
    std::span<const ColumnDef> migrationColumns = {};
};

// ---- Sync engine tables ------------------------------------------------------------------

const char* const kCreateSyncOutbox =
    "CREATE TABLE IF NOT EXISTS sync_outbox ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "outbox_id TEXT NOT NULL UNIQUE,"
    "record_type TEXT NOT NULL,"
    "record_id TEXT NOT NULL,"
    "operation TEXT NOT NULL,"
    "business_id TEXT NOT NULL DEFAULT 'default',"
    "device_id TEXT NOT NULL DEFAULT 'desktop',"
    "payload TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "status TEXT NOT NULL DEFAULT 'pending',"
    "retry_count INTEGER DEFAULT 0,"
    "last_error TEXT)";

const char* const kSyncOutboxIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_status ON sync_outbox(status, created_at)",
    // Each push gives rows queued before sign-in the session's business. The outbox keeps
    // its sent rows, so without this index that update would read the whole history each
    // time; its condition is written as in the update, so SQLite reads the index instead.
    "CREATE INDEX IF NOT EXISTS idx_sync_outbox_no_business ON sync_outbox(id) "
    "WHERE business_id IS NULL OR TRIM(business_id)=''",
};

const char* const kCreateSyncState =
    "CREATE TABLE IF NOT EXISTS sync_state ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "device_id TEXT NOT NULL,"
    "business_id TEXT NOT NULL,"
    "last_sync_time TEXT,"
    "last_sync_version INTEGER DEFAULT 0,"
    "sync_status TEXT DEFAULT 'idle',"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(device_id, business_id))";

const char* const kCreateSyncConflicts =
    "CREATE TABLE IF NOT EXISTS sync_conflicts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "conflict_id TEXT NOT NULL UNIQUE,"
    "record_type TEXT NOT NULL,"
    "record_id TEXT NOT NULL,"
    "business_id TEXT NOT NULL,"
    "local_device_id TEXT,"
    "remote_device_id TEXT,"
    "local_payload TEXT,"
    "remote_payload TEXT,"
    "status TEXT DEFAULT 'open',"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "resolved_at TEXT)";

// The tables whose rows travel to the cloud and therefore carry the tenant columns.
const char* const kTenantTables[] = {
    "customers",     "devices",         "jobsheets",          "technicians",      "items",
    "item_serials",  "stock_movements", "sales",              "sale_lines",       "suppliers",
    "purchases",     "purchase_lines",  "accounts",           "account_transactions",
    "sale_returns",  "purchase_returns", "stock_adjustments", "categories",       "brands",
    "units",         "warranties",
};

// "movement_" and a random (version 4) UUID, hyphenated and lower case, drawn per row by
// SQLite itself so that the whole fill is one statement: all rows get an id or none does.
const char* const kFillMovementSyncIds =
    "UPDATE stock_movements SET firestore_id = 'movement_' "
    "|| lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) "
    "|| '-4' || substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || lower(hex(randomblob(6))) "
    "WHERE firestore_id IS NULL OR firestore_id = ''";

// The master lists travel under a sync identity of their own: a random (version 4) UUID
// on the row, given to rows that lack one at every open (the lists are short), so another
// device's category 1 never names this device's category 1.
const char* const kMasterSyncTables[] = {"categories", "brands", "units", "warranties"};
const char* const kFillMasterSyncIds =
    "UPDATE %1 SET firestore_id = "
    "lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) "
    "|| '-4' || substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || substr('89ab', 1 + (random() & 3), 1) || substr(lower(hex(randomblob(2))), 2) "
    "|| '-' || lower(hex(randomblob(6))) "
    "WHERE firestore_id IS NULL OR firestore_id = ''";

// A serial still "In Stock" that an open sale order already names belongs to that order.
// Serial lists are compared with their blanks removed; the newest qualifying order wins.
// The reservation runs at every open. Only order lines that name serials can reserve
// one, so a partial index holds just those lines (normally few); the reservation reads
// it to pick the items worth looking at and to find each serial's order, instead of
// scanning every order line once per serial in stock. Its condition is written exactly
// as in the statements below, which is what lets SQLite use it.
const char* const kSerialOrderLinesIndex =
    "CREATE INDEX IF NOT EXISTS idx_sale_order_lines_serials ON sale_order_lines(item_id) "
    "WHERE REPLACE(COALESCE(serial_no,''),' ','') <> ''";

const char* const kOpenOrderOfSerial =
    "(SELECT so.order_id FROM sale_order_lines sol "
    "JOIN sale_orders so ON so.order_id = sol.order_id "
    "WHERE sol.item_id = item_serials.item_id "
    "AND REPLACE(COALESCE(sol.serial_no,''),' ','') <> '' "
    "AND COALESCE(so.status,'') NOT IN ('Converted','Cancelled') "
    "AND instr(',' || REPLACE(COALESCE(sol.serial_no,''),' ','') || ',', "
    "',' || REPLACE(item_serials.serial_no,' ','') || ',') > 0 "
    "ORDER BY so.id DESC LIMIT 1)";

const char* const kItemsOfOpenOrderSerials =
    "(SELECT sol.item_id FROM sale_order_lines sol "
    "JOIN sale_orders so ON so.order_id = sol.order_id "
    "WHERE REPLACE(COALESCE(sol.serial_no,''),' ','') <> '' "
    "AND COALESCE(so.status,'') NOT IN ('Converted','Cancelled'))";

// ---- Installment contract tables ---------------------------------------------------------

// The four contract columns that older files lack are added by the migration step, so
// new and old files end up with the same column order.
const char* const kCreateContracts =
    "CREATE TABLE IF NOT EXISTS installment_contracts ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "contract_id TEXT UNIQUE NOT NULL,"
    "contract_no TEXT UNIQUE NOT NULL,"
    "sale_id TEXT,"
    "customer_id TEXT,"
    "customer_name TEXT,"
    "customer_phone TEXT,"
    "sale_total REAL DEFAULT 0,"
    "down_payment REAL DEFAULT 0,"
    "financed_principal REAL DEFAULT 0,"
    "interest_method TEXT DEFAULT 'None',"
    "annual_rate REAL DEFAULT 0,"
    "installment_count INTEGER DEFAULT 0,"
    "payment_frequency TEXT DEFAULT 'Monthly',"
    "custom_interval_days INTEGER DEFAULT 30,"
    "total_interest REAL DEFAULT 0,"
    "total_obligation REAL DEFAULT 0,"
    "amount_paid REAL DEFAULT 0,"
    "outstanding REAL DEFAULT 0,"
    "contract_start_date TEXT,"
    "first_due_date TEXT,"
    "status TEXT DEFAULT 'Draft',"
    "notes TEXT,"
    "created_by TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "confirmed_at TEXT,"
    "business_id TEXT NOT NULL DEFAULT 'default',"
    "deleted_at TEXT)";

const char* const kContractIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ic_customer ON installment_contracts(customer_id)",
    "CREATE INDEX IF NOT EXISTS idx_ic_status ON installment_contracts(status)",
    "CREATE INDEX IF NOT EXISTS idx_ic_sale ON installment_contracts(sale_id)",
    "CREATE INDEX IF NOT EXISTS idx_ic_first_due ON installment_contracts(first_due_date)",
};

const char* const kCreateSchedule =
    "CREATE TABLE IF NOT EXISTS installment_schedule ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "schedule_id TEXT UNIQUE NOT NULL,"
    "contract_id TEXT NOT NULL,"
    "sequence_no INTEGER NOT NULL,"
    "due_date TEXT NOT NULL,"
    "opening_principal REAL DEFAULT 0,"
    "principal_due REAL DEFAULT 0,"
    "interest_due REAL DEFAULT 0,"
    "amount_due REAL DEFAULT 0,"
    "amount_paid REAL DEFAULT 0,"
    "closing_principal REAL DEFAULT 0,"
    "status TEXT DEFAULT 'Pending',"
    "paid_at TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(contract_id, sequence_no),"
    "FOREIGN KEY (contract_id) REFERENCES installment_contracts(contract_id))";

const char* const kScheduleIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_is_contract ON installment_schedule(contract_id)",
    "CREATE INDEX IF NOT EXISTS idx_is_due ON installment_schedule(due_date)",
    "CREATE INDEX IF NOT EXISTS idx_is_status ON installment_schedule(status)",
};

const char* const kCreatePayments =
    "CREATE TABLE IF NOT EXISTS installment_payments ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "payment_id TEXT UNIQUE NOT NULL,"
    "contract_id TEXT NOT NULL,"
    "receipt_no TEXT,"
    "payment_date TEXT NOT NULL,"
    "amount REAL NOT NULL,"
    "payment_method TEXT DEFAULT 'Cash',"
    "account_id INTEGER DEFAULT 0,"
    "reference_no TEXT,"
    "notes TEXT,"
    "status TEXT DEFAULT 'Posted',"
    "created_by TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "reversed_at TEXT,"
    "reverse_of TEXT,"
    "business_id TEXT NOT NULL DEFAULT 'default',"
    "FOREIGN KEY (contract_id) REFERENCES installment_contracts(contract_id))";

// Receipt numbers are unique where given; any number of payments may have none.
const char* const kPaymentIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ip_contract ON installment_payments(contract_id)",
    "CREATE INDEX IF NOT EXISTS idx_ip_date ON installment_payments(payment_date)",
    "CREATE UNIQUE INDEX IF NOT EXISTS idx_ip_receipt ON installment_payments(receipt_no) "
    "WHERE receipt_no IS NOT NULL AND receipt_no <> ''",
};

const char* const kCreateAllocations =
    "CREATE TABLE IF NOT EXISTS installment_payment_allocations ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "allocation_id TEXT UNIQUE NOT NULL,"
    "payment_id TEXT NOT NULL,"
    "schedule_id TEXT NOT NULL,"
    "amount REAL NOT NULL,"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "FOREIGN KEY (payment_id) REFERENCES installment_payments(payment_id),"
    "FOREIGN KEY (schedule_id) REFERENCES installment_schedule(schedule_id))";

const char* const kAllocationIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ipa_payment ON installment_payment_allocations(payment_id)",
    "CREATE INDEX IF NOT EXISTS idx_ipa_schedule ON installment_payment_allocations(schedule_id)",
};

const char* const kCreateAuditLog =
    "CREATE TABLE IF NOT EXISTS installment_audit_log ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "contract_id TEXT,"
    "action TEXT NOT NULL,"
    "detail TEXT,"
    "user_name TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))";

const char* const kAuditLogIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_ial_contract ON installment_audit_log(contract_id)",
};

const ColumnDef kContractMigrationColumns[] = {
    {"installment_contracts", "items_json", "TEXT NOT NULL DEFAULT '[]'"},
    {"installment_contracts", "down_payment_method", "TEXT DEFAULT ''"},
    {"installment_contracts", "down_payment_account_id", "INTEGER DEFAULT 0"},
    {"installment_contracts", "down_payment_posted", "INTEGER DEFAULT 0"},
};

// What a collection raised its linked sale's paid amount by, so its reversal lowers the
// sale by exactly that and not by the whole amount.
const ColumnDef kPaymentMigrationColumns[] = {
    {"installment_payments", "sale_paid_delta", "REAL DEFAULT 0"},
};

// ---- Item batch tables ---------------------------------------------------------------

const char* const kCreateItemBatches =
    "CREATE TABLE IF NOT EXISTS item_batches ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "item_id INTEGER NOT NULL,"
    "batch_no TEXT,"
    "expiry_date TEXT,"
    "qty_in REAL DEFAULT 0,"
    "qty_remaining REAL DEFAULT 0,"
    "source_type TEXT,"
    "source_ref TEXT,"
    "created_at TEXT DEFAULT (datetime('now','localtime')))";

const char* const kCreateItemBatchSales =
    "CREATE TABLE IF NOT EXISTS item_batch_sales ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "sale_id TEXT NOT NULL,"
    "item_id INTEGER NOT NULL,"
    "batch_id INTEGER NOT NULL,"
    "qty REAL DEFAULT 0)";

// One step of the batch schema: a statement, or (without one) a column addition.
struct BatchStep
{
    const char* sql;
    ColumnDef column;
};

const BatchStep kItemBatchSteps[] = {
    {kCreateItemBatches, {}},
    {"CREATE INDEX IF NOT EXISTS idx_item_batches_item ON item_batches(item_id, expiry_date)", {}},
    {"CREATE INDEX IF NOT EXISTS idx_item_batches_ref ON item_batches(source_type, source_ref)", {}},
    {kCreateItemBatchSales, {}},
    {"CREATE INDEX IF NOT EXISTS idx_item_batch_sales_sale ON item_batch_sales(sale_id, item_id)", {}},
    {nullptr, {"item_batches", "branch_id", "INTEGER NOT NULL DEFAULT 0"}},
    {nullptr, {"item_batch_sales", "branch_id", "INTEGER NOT NULL DEFAULT 0"}},
    {nullptr, {"item_serials", "branch_id", "INTEGER NOT NULL DEFAULT 0"}},
    {"CREATE INDEX IF NOT EXISTS idx_item_batches_branch_item ON item_batches(branch_id, item_id, expiry_date)", {}},
    {"CREATE INDEX IF NOT EXISTS idx_item_batch_sales_branch_sale ON item_batch_sales(branch_id, sale_id, item_id)",
     {}},
    // A purchase edit moves the sales' draws from each old batch to the batch made again.
    {"CREATE INDEX IF NOT EXISTS idx_item_batch_sales_batch ON item_batch_sales(batch_id, branch_id)", {}},
    // A document's own batches in its branch, read and rebuilt when it is edited: the index
    // names every column of those statements, so the planner never prefers the branch's
    // index (every batch of the branch) to it.
    {"CREATE INDEX IF NOT EXISTS idx_item_batches_ref_branch ON item_batches(source_ref, source_type, branch_id)",
     {}},
    {"CREATE INDEX IF NOT EXISTS idx_item_serials_branch_status ON item_serials(branch_id, status, item_id)", {}},
    {nullptr, {"purchase_lines", "batch_no", "TEXT"}},
    {nullptr, {"purchase_lines", "expiry_date", "TEXT"}},
};

} // namespace

bool DatabaseManager::ensureSyncTables()
{
    QSqlQuery q(m_db);

    const TableStep tables[] = {
        {"sync_outbox", kCreateSyncOutbox, kSyncOutboxIndexes},
        {"sync_state", kCreateSyncState, {}},
        {"sync_conflicts", kCreateSyncConflicts, {}},
        {"sync_own_versions", kCreateSyncOwnVersions, {}},
    };
    for (const TableStep& t : tables) {
        QString error;
        if (!OpenSchema::exec(m_db, QLatin1String(t.createSql), &error)) {
            m_lastError = QStringLiteral("Cannot create %1 table: %2").arg(QLatin1String(t.name), error);
            qWarning().noquote() << m_lastError;
            return false;
        }
        for (const char* sql : t.indexes)
            OpenSchema::exec(m_db, QLatin1String(sql));
    }
    // Made here, at open, so that queuing a record, drawing a number or assigning a
    // product never runs schema work inside a writer's transaction.
    SyncOutbox::ensureIndexes(m_db);
    // The mark of the records made here is kept by the outbox itself as its rows go.
    if (QString error; !OwnRecords::prepare(m_db, &error)) {
        m_lastError = QStringLiteral("Cannot create sync_own_records table: %1").arg(error);
        return false;
    }
    NumberMarks::prepare(m_db);
    ItemTombstones::ensureTables(m_db);
    if (QString error; !WarehouseRecords::prepare(m_db, &error)) {
        m_lastError = QStringLiteral("Cannot prepare warehouse sync identities: %1").arg(error);
        qWarning().noquote() << m_lastError;
        return false;
    }

    // A table missing here (an unusual file) simply gets nothing; the failed additions
    // are logged by addColumnIfMissing.
    for (const char* table : kTenantTables) {
        const QString name = QLatin1String(table);
        addColumnIfMissing(name, QStringLiteral("business_id"), QStringLiteral("TEXT NOT NULL DEFAULT 'default'"));
        addColumnIfMissing(name, QStringLiteral("deleted_at"), QStringLiteral("TEXT"));
        addColumnIfMissing(name, QStringLiteral("sync_version"), QStringLiteral("INTEGER DEFAULT 0"));
        OpenSchema::exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_business ON %1(business_id)").arg(name));
        OpenSchema::exec(m_db, QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_deleted ON %1(deleted_at)").arg(name));
    }

    addColumnIfMissing(QStringLiteral("stock_movements"), QStringLiteral("firestore_id"), QStringLiteral("TEXT"));
    if (!q.exec(QLatin1String(kFillMovementSyncIds))) {
        m_lastError = QStringLiteral("Unable to assign stock movement sync IDs: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return false;
    }
    if (!q.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_stock_movements_firestore_id "
                               "ON stock_movements(firestore_id)"))) {
        m_lastError = QStringLiteral("Unable to index stock movement sync IDs: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return false;
    }

    for (const char* table : kMasterSyncTables) {
        const QString name = QLatin1String(table);
        addColumnIfMissing(name, QStringLiteral("firestore_id"), QStringLiteral("TEXT"));
        if (!q.exec(QString::fromLatin1(kFillMasterSyncIds).arg(name))
            || !q.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_%1_firestore_id ON %1(firestore_id)")
                           .arg(name))) {
            m_lastError = QStringLiteral("Unable to assign %1 sync IDs: %2").arg(name, q.lastError().text());
            qWarning().noquote() << m_lastError;
            return false;
        }
    }

    q.exec(QLatin1String(kSerialOrderLinesIndex));
    const QString openOrder = QLatin1String(kOpenOrderOfSerial);
    q.exec(QStringLiteral("UPDATE item_serials SET status = 'Reserved', ref_note = %1 "
                          "WHERE item_id IN %2 AND status = 'In Stock' AND REPLACE(serial_no,' ','') <> '' "
                          "AND %1 IS NOT NULL")
               .arg(openOrder, QLatin1String(kItemsOfOpenOrderSerials)));
    return true;
}

bool DatabaseManager::ensureInstallmentTables()
{
    QSqlQuery q(m_db);

    const TableStep tables[] = {
        {"installment_contracts", kCreateContracts, kContractIndexes, kContractMigrationColumns},
        {"installment_schedule", kCreateSchedule, kScheduleIndexes},
        {"installment_payments", kCreatePayments, kPaymentIndexes, kPaymentMigrationColumns},
        {"installment_payment_allocations", kCreateAllocations, kAllocationIndexes},
        {"installment_audit_log", kCreateAuditLog, kAuditLogIndexes},
    };
    for (const TableStep& t : tables) {
        QString error;
        if (!OpenSchema::exec(m_db, QLatin1String(t.createSql), &error)) {
            m_lastError = QStringLiteral("Cannot create %1: %2").arg(QLatin1String(t.name), error);
            return false;
        }
        for (const ColumnDef& c : t.migrationColumns)
            addColumnIfMissing(QLatin1String(c.table), QLatin1String(c.name), QLatin1String(c.definition));
        for (const char* sql : t.indexes)
            OpenSchema::exec(m_db, QLatin1String(sql));
    }

    q.exec(QStringLiteral("INSERT OR IGNORE INTO settings (key, value) VALUES ('installment_schema_v1', '1')"));
    q.finish();
    // The sync step ran before these tables existed on a new file; their number indexes
    // and marks are made now rather than at the next start.
    NumberMarks::prepare(m_db);

    QString agreementError;
    if (!InstallmentAgreementDb::ensureTables(m_db, &agreementError))
        qWarning().noquote() << "[Installment] agreement tables:" << agreementError;
    return true;
}

bool DatabaseManager::ensureItemBatchSchema()
{
    bool allOk = true;
    for (const BatchStep& step : kItemBatchSteps) {
        const bool ok = step.sql ? execute(QLatin1String(step.sql))
                                 : addColumnIfMissing(QLatin1String(step.column.table),
                                                      QLatin1String(step.column.name),
                                                      QLatin1String(step.column.definition));
        allOk = allOk && ok;
    }
    return allOk;
}
