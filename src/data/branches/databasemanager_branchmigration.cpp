/*
 * Gives a database its branch layout and assigns an owner to rows that have none. The stored
 * version decides the path: below the current one, a backup is made and then tables, main branch,
 * columns, adoption, audits, backfill and stock setup run in that order in one transaction;
 * otherwise adoption, audits and stock setup are repeated. The table lists drive the loops, and a
 * branch_id of 0 or NULL means "no owner" throughout. Failure reasons travel in m_lastError.
 * Insert triggers, employee assignment and the orphan pass are separate entry points that build on
 * the same columns.
 */
#include "data/databasemanager.h"

#include "data/branches/orphanitems.h"

#include "data/schema/databasemanager_schema_tables.h"
#include "data/schema/migrationbackup.h"
#include "data/schema/openschema.h"
#include "data/schema/schemamarkers.h"
#include "data/schema/triggermarks.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <iterator>
#include <optional>

// The multi-branch migration: the branch columns, the ownership of legacy rows and the
// insert triggers that give new rows the current branch. Every table name below is a
// constant of this file; nothing from outside ever reaches the SQL text.

namespace {

// Two loops read this list: addBranchIdColumns uses loanSyncId, backfillBranchIds uses backfill.
// Both skip a table the database does not have, so an entry may name a table that exists only in
// some databases.
struct OwnedTable
{
    const char* name;
    bool loanSyncId;  // receives firestore_id before branch_id
    bool backfill;    // ownerless rows go to the main branch at the first run
};

// Every branch-owned table, in the order the columns are added.
constexpr OwnedTable kOwnedTables[] = {
    {"sales", false, true},
    {"sale_orders", false, true},
    {"sale_returns", false, true},
    {"quotations", false, true},
    {"purchases", false, true},
    {"purchase_orders", false, true},
    {"purchase_returns", false, true},
    {"stock_movements", false, true},
    {"stock_adjustments", false, false},
    {"warehouses", false, false},
    {"item_warehouse_stock", false, false},
    {"accounts", false, false},
    {"account_transactions", false, false},
    {"journal_entries", false, false},
    {"loans", true, false},
    {"loan_installments", true, false},
    {"loan_payments", true, false},
    {"expenses", false, false},
    {"assets", false, false},
    {"asset_maintenance", false, false},
    {"asset_additional_costs", false, false},
    {"asset_additional_cost_payments", false, false},
    {"jobsheets", false, true},
    {"rma_records", false, true},
    {"partner_due_payments", false, true},
    {"installment_contracts", false, false},
    {"installment_schedule", false, false},
    {"installment_payments", false, false},
    {"installment_payment_allocations", false, false},
    {"installment_audit_log", false, false},
    {"installment_agreements", false, false},
    {"installment_agreement_guarantors", false, false},
    {"hr_attendance", false, false},
    {"hr_payroll", false, false},
    {"hr_salary_components", false, false},
    {"hr_salary_advances", false, false},
    {"hr_payroll_items", false, false},
    {"hr_salary_history", false, false},
    {"hr_leaves", false, false},
    {"rst_orders", false, true},
    {"medicine_batch_movements", false, true},
    {"mfg_stock_ledger", false, true},
    {"mfg_productions", false, true},
    {"mfg_purchases", false, true},
    {"item_batches", false, true},
};

// The loop that reads these visits stock_transfers and assets by name. An entry for another table
// has no effect until that table is named there too.
constexpr CoreSchema::TableColumn kExtraColumns[] = {
    {"stock_transfers", "from_branch_id", "INTEGER DEFAULT 0"},
    {"stock_transfers", "to_branch_id", "INTEGER DEFAULT 0"},
    {"stock_transfers", "transfer_type", "TEXT DEFAULT 'Warehouse'"},
    {"stock_transfers", "approved_by", "TEXT"},
    {"stock_transfers", "dispatched_at", "TEXT"},
    {"stock_transfers", "received_at", "TEXT"},
    {"assets", "ownership_branch_id", "INTEGER DEFAULT 0"},
    {"assets", "location_branch_id", "INTEGER DEFAULT 0"},
};

// Stock-holding rows must have an owner before the branch stock relies on them, so a
// failure there stops the adoption; the other tables only warn.
constexpr const char* kRequiredAdoption[] = {"warehouses", "stock_adjustments", "item_warehouse_stock"};

// Together with the required tables this covers all owned tables except the six from rst_orders to
// item_batches. Those get their owner from the backfill at migration, not from the repeated
// adoption.
constexpr const char* kOtherAdoption[] = {
    "accounts", "account_transactions", "expenses", "journal_entries", "assets", "asset_maintenance",
    "asset_additional_costs", "asset_additional_cost_payments", "loans", "loan_installments",
    "loan_payments", "hr_attendance", "hr_payroll", "hr_salary_components", "hr_salary_advances",
    "hr_payroll_items", "hr_salary_history", "hr_leaves", "installment_contracts",
    "installment_schedule", "installment_payments", "installment_payment_allocations",
    "installment_audit_log", "installment_agreements", "installment_agreement_guarantors", "sales",
    "sale_orders", "sale_returns", "quotations", "purchases", "purchase_orders", "purchase_returns",
    "stock_movements", "jobsheets", "rma_records", "partner_due_payments",
};

// Tables whose inserts get a default branch by trigger. This is not the owned list:
// quotation_lines, rma_histories, rma_supplier_returns and warranty_registrations are extra, while
// warehouses, stock_adjustments, item_warehouse_stock and stock_movements are left out.
constexpr const char* kDefaultBranchTables[] = {
    "sales", "sale_orders", "sale_returns", "quotations", "quotation_lines", "purchases",
    "purchase_orders", "purchase_returns", "journal_entries", "loans", "loan_installments",
    "loan_payments", "expenses", "assets", "asset_maintenance", "asset_additional_costs",
    "asset_additional_cost_payments", "accounts", "account_transactions", "jobsheets",
    "rma_records", "rma_histories", "rma_supplier_returns", "partner_due_payments",
    "installment_contracts", "installment_schedule", "installment_payments",
    "installment_payment_allocations", "installment_audit_log", "installment_agreements",
    "installment_agreement_guarantors", "hr_attendance", "hr_payroll", "hr_salary_components",
    "hr_salary_advances", "hr_payroll_items", "hr_salary_history", "hr_leaves", "rst_orders",
    "medicine_batch_movements", "mfg_stock_ledger", "mfg_productions", "mfg_purchases",
    "item_batches", "warranty_registrations",
};
// An entry added or lost stops the build until the number here is changed as well. Only the counts
// are checked; a misspelt table name passes and is later skipped like a missing table.
static_assert(std::size(kOwnedTables) == 45 && std::size(kDefaultBranchTables) == 45
              && std::size(kOtherAdoption) == 36);

// Missing is an ordinary answer that makes the callers skip the table. Failed means the question
// could not be answered, and the callers stop on it instead of taking the table for absent.
enum class TablePresence { Missing, Present, Failed };

// *error is written only together with Failed, so callers read it in that case alone.
TablePresence tablePresence(const QSqlDatabase& db, const QString& table, QString* error)
{
    // Within the open, its one read of the schema answers.
    if (const std::optional<bool> known = OpenSchema::has(db, "table", table))
        return *known ? TablePresence::Present : TablePresence::Missing;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(table);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return TablePresence::Failed;
    }
    return q.next() ? TablePresence::Present : TablePresence::Missing;
}

// The marker of the branch migration and the version this program's migration writes.
constexpr char kBranchMigrationMarker[] = "branch_migration_version";
// Raising this number makes every database with a lower marker run the whole migration again. Each
// step therefore has to stand repetition: columns are checked first, indexes use IF NOT EXISTS,
// and the updates touch only rows without an owner.
constexpr int kBranchMigrationVersion = 3;

} // namespace

// The same audits weigh differently on the two paths: during the migration a failed one rolls
// everything back, while on a migrated database it is logged and the open goes on. There only
// ensureBranchStockSupport decides the result.
bool DatabaseManager::ensureBranchSupport()
{
    SchemaMarkers::declare(QLatin1String(kBranchMigrationMarker), kBranchMigrationVersion);
    bool migrated = false;
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT value FROM settings WHERE key = '%1'")
                        .arg(QLatin1String(kBranchMigrationMarker)))) {
            m_lastError = QStringLiteral("Could not read branch migration version: %1").arg(q.lastError().text());
            return false;
        }
        // No row, or a value that is not a number, reads as not migrated. With the version at 3,
        // "2" runs the migration and "3" or "4" does not.
        migrated = q.next() && q.value(0).toString().trimmed().toInt() >= kBranchMigrationVersion;
    }

    if (migrated) {
        const int mainId = mainBranchId();
        if (mainId <= 0) {
            qWarning() << "ensureBranchSupport: no Main branch resolved after migration; continuing";
        } else {
            if (!adoptLegacyOwnershipIfSingleBranch(mainId))
                qWarning().noquote() << "adoptLegacyOwnershipIfSingleBranch:" << m_lastError;
            if (!auditWarehouseOwnership(&m_lastError))
                qWarning().noquote() << "auditWarehouseOwnership:" << m_lastError;
            if (!auditStockAdjustmentOwnership(&m_lastError))
                qWarning().noquote() << "auditStockAdjustmentOwnership:" << m_lastError;
        }
        return ensureBranchStockSupport();
    }

    qInfo() << "Phase 4: Starting Branch Support Migration...";
    // Read before any step runs, so the check near the end judges the selection as it stood before
    // the migration.
    const int previouslySelectedBranch = currentBranchId();

    // Made before the transaction opens; without a usable backup the function leaves before any
    // table is altered.
    const MigrationBackup::Result backup = MigrationBackup::run();
    if (!backup.usable()) {
        m_lastError = QStringLiteral("Verified local backup is required before branch migration: %1").arg(backup.message);
        return false;
    }

    TransactionGuard guard(m_db);
    if (!guard.isActive()) {
        m_lastError = QStringLiteral("Could not start branch migration transaction: %1").arg(guard.error());
        return false;
    }
    // Returns false so that a caller can roll back, record the reason and leave in one statement.
    // SQLite's schema changes are transactional, so the rollback also takes back added columns and
    // indexes.
    auto failMigration = [&](const QString& message) {
        guard.rollback();
        m_lastError = message;
        return false;
    };
    // Each step starts from an empty error slot, so "the step left a message" is known
    // exactly and an older text is never passed off as this step's reason.
    auto step = [&](auto&& run, const QString& fixedText) {
        m_lastError.clear();
        if (run())
            return true;
        return failMigration(m_lastError.isEmpty() ? fixedText : m_lastError);
    };

    // The || chain stops at the first failure and fixes the order: the branch tables must exist
    // before the main branch is written, and the second step sets mainId, which adoption, backfill
    // and the final selection use.
    int mainId = 0;
    if (!step([&] { return createBranchTables(); }, QStringLiteral("Branch table creation failed."))
        || !step([&] { return (mainId = ensureMainBranch(currentBizId())) > 0; },
                 QStringLiteral("Failed to ensure Main Branch."))
        || !step([&] { return addBranchIdColumns(); }, QStringLiteral("Failed to add branch columns.")))
        return false;
    // Called without step() because no fixed text is needed: the one path on which adoption
    // returns false sets m_lastError itself.
    m_lastError.clear();
    if (!adoptLegacyOwnershipIfSingleBranch(mainId))
        return failMigration(m_lastError);
    if (!step([&] { return auditWarehouseOwnership(&m_lastError); },
              QStringLiteral("Warehouse ownership audit failed."))
        || !step([&] { return auditStockAdjustmentOwnership(&m_lastError); },
                 QStringLiteral("Stock adjustment ownership audit failed."))
        || !step([&] { return backfillBranchIds(mainId); }, QStringLiteral("Branch data backfill failed."))
        || !step([&] { return ensureBranchStockSupport(); }, QStringLiteral("Branch stock setup failed.")))
        return false;

    // The marker is written inside the same transaction as the work. If anything after it fails,
    // it is rolled back too and the next open starts the migration afresh.
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('%1', '%2')")
                    .arg(QLatin1String(kBranchMigrationMarker))
                    .arg(kBranchMigrationVersion)))
        return failMigration(QStringLiteral("Could not save branch migration version: %1").arg(q.lastError().text()));

    // The earlier selection survives only if it names a branch that is Active and not deleted.
    // Otherwise the main branch becomes the current one.
    q.prepare(QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                             "AND (deleted_at IS NULL OR deleted_at='')"));
    q.addBindValue(previouslySelectedBranch);
    if (!q.exec())
        return failMigration(QStringLiteral("Could not validate the selected branch: %1").arg(q.lastError().text()));
    if (!q.next()) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('current_branch_id', ?)"));
        q.addBindValue(QString::number(mainId));
        if (!q.exec())
            return failMigration(QStringLiteral("Could not set Main Branch as current: %1").arg(q.lastError().text()));
    }

    // OR IGNORE keeps a mode that is already stored and supplies '0' only when the key is absent.
    // The insert triggers read this setting.
    if (!q.exec(QStringLiteral("INSERT OR IGNORE INTO settings(key,value) VALUES('all_branches_mode','0')")))
        return failMigration(
            QStringLiteral("Could not initialize All Branches write guard: %1").arg(q.lastError().text()));

    // Ends the last statement before the commit, as a statement still in progress can get in the
    // way of it.
    q.finish();
    if (!guard.commit()) {
        m_lastError = QStringLiteral("Could not commit branch migration: %1").arg(guard.error());
        return false;
    }
    qInfo() << "Phase 4: Branch Support Migration completed. Main Branch ID =" << mainId;
    return true;
}

// An existing column counts as success, which makes the migration repeatable. Identifiers and
// definitions cannot be bound, so they go into the SQL as text and have to be constants of the
// program.
bool DatabaseManager::addMigrationColumn(const QString& table, const QString& column, const QString& definition,
                                         QString* error)
{
    if (hasColumn(table, column))
        return true;
    QSqlQuery q(m_db);
    const QString sql = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, definition);
    if (q.exec(sql))
        return true;
    qWarning() << "execute failed:" << q.lastError().text() << sql;
    if (error)
        *error = q.lastError().text();
    return false;
}

bool DatabaseManager::addBranchIdColumns()
{
    QString error;
    for (const OwnedTable& owned : kOwnedTables) {
        const QString table = QLatin1String(owned.name);
        const TablePresence presence = tablePresence(m_db, table, &error);
        if (presence == TablePresence::Failed) {
            m_lastError = QStringLiteral("Could not inspect table %1: %2").arg(table, error);
            return false;
        }
        if (presence == TablePresence::Missing)
            continue;
        if (owned.loanSyncId
            && !addMigrationColumn(table, QStringLiteral("firestore_id"), QStringLiteral("TEXT"), &error)) {
            m_lastError = QStringLiteral("Could not add %1.firestore_id: %2").arg(table, error);
            return false;
        }
        // SQLite accepts a new NOT NULL column only with a non-null default. The 0 also marks
        // every existing row as having no owner, which is what adoption and backfill look for.
        if (!addMigrationColumn(table, QStringLiteral("branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0"),
                                &error)) {
            m_lastError = QStringLiteral("Could not add %1.branch_id: %2").arg(table, error);
            return false;
        }
        // Runs even when the column was already there, so a lost index is made again. For sales
        // the names are idx_sales_branch and, where the table has a business_id,
        // idx_sales_biz_branch.
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_branch ON %1(branch_id)").arg(table))) {
            m_lastError = QStringLiteral("Could not index %1.branch_id: %2").arg(table, q.lastError().text());
            return false;
        }
        if (hasColumn(table, QStringLiteral("business_id"))
            && !q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_biz_branch ON %1(business_id, branch_id)")
                           .arg(table))) {
            m_lastError =
                QStringLiteral("Could not index %1 by business and branch: %2").arg(table, q.lastError().text());
            return false;
        }
    }

    // A transfer has two ends, so stock_transfers gets a from and a to column here and no
    // branch_id from the loop above. The assets table has been through that loop already and
    // receives two more branch columns.
    for (const char* name : {"stock_transfers", "assets"}) {
        const QString table = QLatin1String(name);
        const TablePresence presence = tablePresence(m_db, table, &error);
        if (presence == TablePresence::Failed) {
            m_lastError = QStringLiteral("Could not inspect %1: %2").arg(table, error);
            return false;
        }
        if (presence == TablePresence::Missing)
            continue;
        for (const CoreSchema::TableColumn& c : kExtraColumns) {
            if (table != QLatin1String(c.table))
                continue;
            if (!addMigrationColumn(table, QLatin1String(c.name), QLatin1String(c.definition), &error)) {
                m_lastError = QStringLiteral("Could not add %1.%2: %3").arg(table, QLatin1String(c.name), error);
                return false;
            }
        }
    }
    return true;
}

// Unlike adoption, this does not ask how many branches exist: in the flagged tables every row
// without an owner goes to the main branch. With main branch 1, a branch_id of 0 or NULL becomes 1
// and a 4 stays 4.
bool DatabaseManager::backfillBranchIds(int mainBranchId)
{
    QString error;
    for (const OwnedTable& owned : kOwnedTables) {
        // Tables without the flag are passed over. Of these, item_warehouse_stock is handled
        // separately below, because its owner follows from its warehouse.
        if (!owned.backfill)
            continue;
        const QString table = QLatin1String(owned.name);
        const TablePresence presence = tablePresence(m_db, table, &error);
        if (presence == TablePresence::Failed) {
            m_lastError = QStringLiteral("Could not inspect %1 during backfill: %2").arg(table, error);
            return false;
        }
        if (presence == TablePresence::Missing)
            continue;
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE %1 SET branch_id = ? WHERE branch_id = 0 OR branch_id IS NULL").arg(table));
        q.addBindValue(mainBranchId);
        if (!q.exec()) {
            m_lastError = QStringLiteral("Backfill failed for %1: %2").arg(table, q.lastError().text());
            return false;
        }
    }

    // Stock rows copy the owner of their warehouse in the next update, so a failed warehouse audit
    // has to stop the backfill before that.
    if (!auditStockAdjustmentOwnership(&m_lastError) || !auditWarehouseOwnership(&m_lastError))
        return false;

    QSqlQuery q(m_db);
    TablePresence presence = tablePresence(m_db, QStringLiteral("item_warehouse_stock"), &error);
    if (presence == TablePresence::Failed) {
        m_lastError = QStringLiteral("Could not inspect item_warehouse_stock during ownership backfill: %1").arg(error);
        return false;
    }
    // A stock row without an owner in warehouse 5 of branch 2 gets branch 2. The EXISTS clause
    // leaves out rows whose warehouse is gone or has no owner itself; without it the subquery
    // would yield NULL for a missing warehouse.
    if (presence == TablePresence::Present
        && !q.exec(QStringLiteral(
            "UPDATE item_warehouse_stock SET branch_id=(SELECT w.branch_id FROM warehouses w "
            "WHERE w.id=item_warehouse_stock.warehouse_id) WHERE COALESCE(branch_id,0)=0 AND EXISTS("
            "SELECT 1 FROM warehouses w WHERE w.id=item_warehouse_stock.warehouse_id AND w.branch_id>0)"))) {
        m_lastError =
            QStringLiteral("Could not align warehouse stock ownership to its warehouse: %1").arg(q.lastError().text());
        return false;
    }

    // Audited once more because the update above has just changed who owns the stock.
    if (!auditWarehouseOwnership(&m_lastError))
        return false;

    presence = tablePresence(m_db, QStringLiteral("stock_transfers"), &error);
    if (presence == TablePresence::Failed) {
        m_lastError = QStringLiteral("Could not inspect stock_transfers during backfill: %1").arg(error);
        return false;
    }
    // Each end is judged by itself: with main branch 1, a transfer from 0 to 3 becomes one from 1
    // to 3. The main branch is bound twice, once for each end.
    if (presence == TablePresence::Present) {
        q.prepare(QStringLiteral(
            "UPDATE stock_transfers SET from_branch_id=CASE WHEN COALESCE(from_branch_id,0)=0 THEN ? "
            "ELSE from_branch_id END, to_branch_id=CASE WHEN COALESCE(to_branch_id,0)=0 THEN ? "
            "ELSE to_branch_id END WHERE COALESCE(from_branch_id,0)=0 OR COALESCE(to_branch_id,0)=0"));
        q.addBindValue(mainBranchId);
        q.addBindValue(mainBranchId);
        if (!q.exec()) {
            m_lastError = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Acts only when exactly one branch is not deleted, since with two nothing tells which of them an
// ownerless row belongs to. Inactive branches and those of any business count as well. True also
// means there was nothing to do; false comes only from a required table that could not be updated.
bool DatabaseManager::adoptLegacyOwnershipIfSingleBranch(int mainBranchId)
{
    if (mainBranchId < 1)
        return true;
    {
        QSqlQuery q(m_db);
        // A count that cannot be read is treated like more than one branch: no row is assigned and
        // the call succeeds.
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM branches WHERE deleted_at IS NULL OR deleted_at=''"))
            || !q.next() || q.value(0).toInt() != 1)
            return true;
    }

    // This runs at every open of a single-branch shop; the partial index holds only the rows
    // without an owner, so a large table that has none costs a lookup, not a scan.
    const auto ensureUnownedIndex = [&](const QString& table) {
        QString indexError;
        // SQLite uses a partial index only when a query's condition implies the index's own, so
        // this COALESCE expression and the ones in the probes and updates below have to stay the
        // same. A failure is only logged, because the index affects speed and not the result.
        if (!OpenSchema::exec(m_db,
                              QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_unowned ON %1(branch_id) "
                                             "WHERE COALESCE(branch_id,0)<=0")
                                  .arg(table),
                              &indexError))
            qWarning() << "adoptLegacyOwnership: no unowned-row index on" << table << indexError;
    };
    // Assigns the ownerless rows of one table. The flag decides what a failed update means: for a
    // required table an error that ends the adoption, for the others a warning and true.
    auto adopt = [&](const char* name, bool required) {
        const QString table = QLatin1String(name);
        // A table that does not exist has no columns either.
        if (!hasColumn(table, QStringLiteral("branch_id")))
            return true;
        ensureUnownedIndex(table);
        QSqlQuery q(m_db);
        // Looked for first: a read waits for no writer, where an update that finds nothing
        // would still wait its turn for the file's write lock.
        if (q.exec(QStringLiteral("SELECT 1 FROM %1 WHERE COALESCE(branch_id,0)<=0 LIMIT 1").arg(table)) && !q.next())
            return true;
        // Reached when a row was found, and also when the look itself failed; in that case the
        // update is still tried and its own error is the one reported.
        q.finish();
        q.prepare(QStringLiteral("UPDATE %1 SET branch_id=? WHERE COALESCE(branch_id,0)<=0").arg(table));
        q.addBindValue(mainBranchId);
        if (q.exec())
            return true;
        if (required) {
            m_lastError =
                QStringLiteral("Could not assign legacy %1 to the Main Branch: %2").arg(table, q.lastError().text());
            return false;
        }
        qWarning() << "adoptLegacyOwnership: skipped" << table << q.lastError().text();
        return true;
    };
    // One read tells whether any table has a row without an owner (normally none, at every
    // open): only then is each table looked at and mended, one statement each.
    {
        // The probes become one statement, "SELECT EXISTS(...) OR EXISTS(...)", whose single value
        // says whether any listed table needs work.
        QStringList probes;
        const auto probe = [&](const char* name) {
            const QString table = QLatin1String(name);
            // One table without the column would make the whole joined statement fail, so it is
            // left out here.
            if (!hasColumn(table, QStringLiteral("branch_id")))
                return;
            ensureUnownedIndex(table);
            probes << QStringLiteral("EXISTS(SELECT 1 FROM %1 WHERE COALESCE(branch_id,0)<=0)").arg(table);
        };
        for (const char* table : kRequiredAdoption)
            probe(table);
        for (const char* table : kOtherAdoption)
            probe(table);
        QSqlQuery any(m_db);
        // Leaves early only on a clear "no". If the joined read fails, the code goes on to check
        // each table by itself instead of assuming that every row has an owner.
        if (probes.isEmpty()
            || (any.exec(QStringLiteral("SELECT ") + probes.join(QStringLiteral(" OR "))) && any.next()
                && !any.value(0).toBool()))
            return true;
    }
    // The required tables come first, so a failure there returns before any of the others is
    // changed.
    for (const char* table : kRequiredAdoption) {
        if (!adopt(table, true))
            return false;
    }
    // The result is ignored because adopt() returns true whenever the table is not required.
    for (const char* table : kOtherAdoption)
        adopt(table, false);
    return true;
}

// Gives each employee without any branch assignment one in the main branch. Returns the number
// assigned, 0 when nobody lacks one, and -1 on failure; an employee with an assignment to any
// branch is left alone.
int DatabaseManager::adoptLegacyEmployees()
{
    QSqlQuery q(m_db);
    // The queries below name hr_employee_branches, so the table has to exist first. A failed
    // look-up takes the same way as a missing table.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='hr_employee_branches'"))
        || !q.next() || q.value(0).toInt() < 1) {
        if (!ensurePhase45BranchSchema()) {
            qWarning().noquote() << "adoptLegacyEmployees: could not create hr_employee_branches:" << m_lastError;
            return -1;
        }
    }

    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM hr_employees e WHERE NOT EXISTS(SELECT 1 FROM "
                               "hr_employee_branches a WHERE a.employee_id=e.employee_id)"))
        || !q.next()) {
        qWarning().noquote() << "adoptLegacyEmployees: orphan check failed:" << q.lastError().text();
        return -1;
    }
    // Returns before ensureMainBranch is called, so a run with nothing to assign does not touch
    // the branches.
    if (q.value(0).toInt() < 1)
        return 0;

    const int mainId = ensureMainBranch(currentBizId());
    if (mainId < 1) {
        qWarning() << "adoptLegacyEmployees: no main branch available";
        return -1;
    }

    q.prepare(QStringLiteral(
        "INSERT OR IGNORE INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, "
        "designation, joining_date, salary, status, created_at, updated_at) SELECT 'legacy-' || e.employee_id "
        "|| '-' || ?, e.employee_id, ?, COALESCE(e.department,''), COALESCE(e.designation,''), "
        "COALESCE(e.joining_date,''), COALESCE(e.salary,0), COALESCE(NULLIF(e.status,''),'Active'), "
        "COALESCE(e.created_at,datetime('now','localtime')), datetime('now','localtime') FROM hr_employees e "
        "WHERE NOT EXISTS(SELECT 1 FROM hr_employee_branches a WHERE a.employee_id=e.employee_id)"));
    // Bound once for the id text and once for branch_id: employee E7 in main branch 1 gets the id
    // "legacy-E7-1". Since the id follows from its parts, a repeat produces the same one, and OR
    // IGNORE skips a row that collides instead of failing the whole insert.
    q.addBindValue(mainId);
    q.addBindValue(mainId);
    if (!q.exec()) {
        qWarning().noquote() << "adoptLegacyEmployees: insert failed:" << q.lastError().text();
        return -1;
    }
    // Rows skipped by OR IGNORE are not counted, so this can be lower than the number of employees
    // found above.
    const int assigned = q.numRowsAffected();
    qInfo() << "adoptLegacyEmployees: assigned" << assigned << "legacy employees to branch" << mainId;
    return assigned;
}

// Each trigger fills in the branch after an insert that gave none. It leaves the row ownerless
// while all_branches_mode is '1' or when the current branch is deleted or not Active. IF NOT
// EXISTS keeps a trigger already in the database, so a changed text has no effect until the old
// trigger is dropped.
void DatabaseManager::ensureBranchDefaultTriggers()
{
    // This is SQL text, not a value: the trigger reads the setting at every insert, so switching
    // branches takes effect without rebuilding the triggers. A missing setting gives 0.
    static const QString currentBranch =
        QStringLiteral("CAST(COALESCE((SELECT value FROM settings WHERE key='current_branch_id'),'0') AS INTEGER)");
    for (const char* name : kDefaultBranchTables) {
        const QString table = QLatin1String(name);
        // A trigger that sets branch_id on a table without that column would make inserts into the
        // table fail, so such a table gets none.
        if (!hasColumn(table, QStringLiteral("branch_id")))
            continue;
        // The trigger text repeats %1 and %2; arg() fills every occurrence.
        const QString sql =
            QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_branch_default AFTER INSERT ON %1 "
                           "WHEN COALESCE(NEW.branch_id,0)<=0 AND COALESCE((SELECT value FROM settings "
                           "WHERE key='all_branches_mode'),'0')<>'1' AND EXISTS(SELECT 1 FROM branches "
                           "WHERE id=%2 AND status='Active' AND (deleted_at IS NULL OR deleted_at='')) "
                           "BEGIN UPDATE %1 SET branch_id=%2 WHERE rowid=NEW.rowid; END")
                .arg(table, currentBranch);
        QString error;
        if (!OpenSchema::exec(m_db, sql, &error))
            qWarning() << "ensureBranchDefaultTriggers:" << table << error;
    }
}

void DatabaseManager::adoptOrphanRowsIfSingleBranch()
{
    std::optional<OrphanItems::Pass> pass = OrphanItems::begin(m_db);
    if (!pass)
        return;
    // The adoption may write m_lastError, and its result is not passed on. Saving the text and
    // putting it back at the end keeps an earlier error readable for whoever still has to report
    // it.
    const QString savedError = m_lastError;
    adoptLegacyOwnershipIfSingleBranch(pass->branchId);
    // This runs at every open and every sync cycle: it looks only at the products added
    // since it last looked and those that lost their assignment (see OrphanItems).
    while (OrphanItems::step(m_db, *pass, 0) > 0) {
    }
    m_lastError = savedError;
}
