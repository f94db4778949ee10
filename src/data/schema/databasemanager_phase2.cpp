// The one-time inventory completion of a branch database: variant stock keyed by branch,
// the per-branch price tables, pharmacy batch ownership and legacy valuation, sale orders
// placed by their evidence and manufacturing numbers unique per branch. Everything,
// marker included, commits in one transaction after a verified backup.

#include "data/databasemanager.h"
#include "data/schema/databasemanager_phase2.h"

#include "data/branches/branchnaturalkey.h"
#include "data/schema/versionedphase.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

using BranchSchema::phase2AddColumn;
using BranchSchema::phase2ColumnExists;
using BranchSchema::phase2TableExists;

namespace {

constexpr char kPhase2Marker[] = "phase2_inventory_completion_version";

// Filled by position, so the texts must stay in the order in which VersionedPhase::Messages
// declares its members; a swapped pair would compile and report the wrong failure.
constexpr VersionedPhase::Messages kPhase2Messages = {
    "Could not read Phase 2 inventory migration version: %1",
    "Verified local backup is required before Phase 2 inventory migration: %1",
    "Could not start Phase 2 inventory migration: %1",
    "Could not record Phase 2 inventory migration: %1",
    "Could not commit Phase 2 inventory migration: %1",
};

// Looks for the table before the column and answers false when either is missing, so that
// assignSaleOrdersFromEvidence can leave out a source of evidence instead of failing on a SELECT
// that names an unknown column.
bool hasBranchColumn(const QSqlDatabase& db, const QString& table)
{
    return phase2TableExists(db, table) && phase2ColumnExists(db, table, QStringLiteral("branch_id"));
}

// Runs `sql` with `value` bound and adds every positive first column to `branches`.
bool collectBranches(const QSqlDatabase& db, const QString& sql, const QString& value, QSet<int>* branches,
                     QString* error)
{
    QSqlQuery q(db);
    q.prepare(sql);
    q.addBindValue(value);
    // The result of prepare is not looked at, because a statement that could not be prepared fails
    // here and reports through the same path.
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        // NULL reads as 0 here, so a linked record without a branch adds nothing. The set also
        // folds repeats: rows with branches 2, 2 and 0 leave {2}, which still counts as a single
        // branch for the caller.
        const int branch = q.value(0).toInt();
        if (branch > 0)
            branches->insert(branch);
    }
    // Finding no row is a success too: the set stays as it was, which keeps a link to a record
    // that is gone apart from a failed read.
    return true;
}

// An order still without a branch, with the two links its own row stores. A link is empty text
// when its column was NULL, and the look-up for it is then skipped. Reserved serials and advance
// postings are found through orderId instead.
struct SaleOrderEvidence
{
    QString orderId;
    QString quotationId;
    QString saleId;
};

} // namespace

namespace Phase2Inventory {

// Takes one of three ways: no table means nothing to do, a table that already has branch_id only
// gets its unique index, and an older one is copied into a new table that then takes its name. Any
// failure leaves the work half done inside the transaction, so the caller has to roll back.
bool migrateVariantStock(QSqlDatabase db, QString* message)
{
    const QString table = QStringLiteral("item_variant_stock");
    if (!phase2TableExists(db, table))
        return true;

    // The branch column is the sign that the table needs no rebuild. Creating the index still
    // fails, and the migration with it, when two rows share variant, branch and warehouse, for
    // example two rows for variant 5, branch 1, warehouse 2.
    if (phase2ColumnExists(db, table, QStringLiteral("branch_id"))) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS uq_variant_stock_branch_warehouse "
                                   "ON item_variant_stock(variant_id,branch_id,warehouse_id)")))
            return failWith(message, QStringLiteral("Could not enforce branch-wise variant stock identity: %1")
                                         .arg(q.lastError().text()));
        return true;
    }

    const auto failed = [message](const QString& reason) {
        return failWith(message, QStringLiteral("Could not migrate variant stock ownership: %1").arg(reason));
    };
    QSqlQuery q(db);
    // The variant module's own lookup indexes go with the old table; they are put back on
    // the new one so that this open and the next one leave the same schema. A unique index
    // of the old table would enforce the old key, so only plain ones return.
    QStringList plainIndexes;
    // SQLite drops a table's indexes along with the table, so their statements have to be read
    // before the rebuild starts. The indexes it makes by itself for UNIQUE and PRIMARY KEY
    // constraints have a NULL sql and are left out; the new table declares its own.
    if (!q.exec(QStringLiteral("SELECT m.sql FROM sqlite_master m WHERE m.type='index' "
                               "AND m.tbl_name='item_variant_stock' AND m.sql IS NOT NULL "
                               "AND NOT EXISTS(SELECT 1 FROM pragma_index_list('item_variant_stock') l "
                               "WHERE l.name=m.name AND l.\"unique\"=1)")))
        return failed(q.lastError().text());
    while (q.next())
        plainIndexes << q.value(0).toString();
    // The ids are copied unchanged, so whatever refers to a stock row by id still finds it. A row
    // in warehouse 3 of branch 2 becomes branch 2, and one whose warehouse is NULL or 0 becomes
    // branch 0, warehouse 0. A variant with both a NULL and a 0 warehouse row would thus give the
    // same key twice, and the UNIQUE constraint then stops the copy. A warehouse id that matches
    // no warehouse keeps its number but gets branch 0.
    const char* const copySteps[] = {
        "DROP TABLE IF EXISTS item_variant_stock_phase2_new",
        "CREATE TABLE item_variant_stock_phase2_new (id INTEGER PRIMARY KEY AUTOINCREMENT,"
        "variant_id INTEGER NOT NULL,branch_id INTEGER NOT NULL DEFAULT 0,"
        "warehouse_id INTEGER NOT NULL DEFAULT 0,quantity REAL DEFAULT 0,min_stock REAL DEFAULT 0,"
        "updated_at TEXT DEFAULT (datetime('now','localtime')),UNIQUE(variant_id,branch_id,warehouse_id),"
        "FOREIGN KEY(variant_id) REFERENCES item_variants(id) ON DELETE CASCADE)",
        // A row with a warehouse takes that warehouse's branch; one without stays unowned.
        "INSERT INTO item_variant_stock_phase2_new(id,variant_id,branch_id,warehouse_id,quantity,min_stock,"
        "updated_at) SELECT s.id,s.variant_id,CASE WHEN COALESCE(s.warehouse_id,0)>0 THEN "
        "COALESCE(w.branch_id,0) ELSE 0 END,COALESCE(s.warehouse_id,0),COALESCE(s.quantity,0),"
        "COALESCE(s.min_stock,0),s.updated_at FROM item_variant_stock s LEFT JOIN warehouses w "
        "ON w.id=s.warehouse_id",
    };
    for (const char* sql : copySteps) {
        if (!q.exec(QLatin1String(sql)))
            return failed(q.lastError().text());
    }
    // Stock of a variant that no longer exists cannot be carried into the keyed table.
    QSet<QString> broken;
    QString error;
    // With enforcement off, the copy accepts rows whose variant is gone, so they have to be looked
    // for explicitly. This comes before the old table is dropped, and only the new table is asked
    // about, so that broken references elsewhere do not stop this step.
    if (!BranchSchema::foreignKeyViolations(db, {QStringLiteral("item_variant_stock_phase2_new")}, &broken, &error))
        return failed(error);
    if (!broken.isEmpty())
        return failed(QStringLiteral("FOREIGN KEY constraint failed"));
    // The old table must go first, because the rename needs its name to be free. The UNIQUE
    // constraint on variant, branch and warehouse moves along with the renamed table.
    for (const char* sql : {"DROP TABLE item_variant_stock",
                            "ALTER TABLE item_variant_stock_phase2_new RENAME TO item_variant_stock"}) {
        if (!q.exec(QLatin1String(sql)))
            return failed(q.lastError().text());
    }
    // The saved statements name item_variant_stock, so they can run only after the rename; any
    // earlier they would fail or index the table about to be dropped.
    for (const QString& sql : std::as_const(plainIndexes)) {
        if (!q.exec(sql))
            return failed(q.lastError().text());
    }
    return true;
}

// Every statement has IF NOT EXISTS, so running the step over a schema that already has these
// objects changes nothing.
bool createInventorySchema(QSqlDatabase db, QString* message)
{
    // The price columns accept NULL, which stands for a price that is not known;
    // preserveLegacyPharmacyValuation relies on this when it can prove only one of the two batch
    // prices. The primary keys allow one price row per branch for a variant or a batch.
    const char* const statements[] = {
        "CREATE INDEX IF NOT EXISTS idx_ivs_branch_wh ON item_variant_stock(branch_id,warehouse_id)",
        "CREATE INDEX IF NOT EXISTS idx_ivs_variant_branch ON item_variant_stock(variant_id,branch_id)",
        "CREATE INDEX IF NOT EXISTS idx_ivs_warehouse_branch ON item_variant_stock(warehouse_id,branch_id)",
        "CREATE TABLE IF NOT EXISTS item_variant_branch_prices (variant_id INTEGER NOT NULL,"
        "branch_id INTEGER NOT NULL,purchase_price REAL,sale_price REAL,wholesale_price REAL,"
        "updated_at TEXT DEFAULT (datetime('now','localtime')),PRIMARY KEY(variant_id,branch_id),"
        "FOREIGN KEY(variant_id) REFERENCES item_variants(id) ON DELETE CASCADE,"
        "FOREIGN KEY(branch_id) REFERENCES branches(id))",
        "CREATE TABLE IF NOT EXISTS medicine_batch_branch_prices (batch_id INTEGER NOT NULL,"
        "branch_id INTEGER NOT NULL,purchase_price REAL,mrp REAL,"
        "updated_at TEXT DEFAULT (datetime('now','localtime')),PRIMARY KEY(batch_id,branch_id),"
        "FOREIGN KEY(batch_id) REFERENCES medicine_batches(id) ON DELETE CASCADE,"
        "FOREIGN KEY(branch_id) REFERENCES branches(id))",
    };
    QSqlQuery q(db);
    for (const char* sql : statements) {
        if (!q.exec(QLatin1String(sql)))
            return failWith(message,
                            QStringLiteral("Could not create Phase 2 inventory schema: %1").arg(q.lastError().text()));
    }
    return true;
}

// Collects, for each order without a branch, the branches of its sale, its quotation, its reserved
// serials and its advance postings, and assigns the order only when they come down to one active
// branch. A sale and a quotation both in branch 2 give {2} and the order goes there; an advance
// posted in branch 3 makes it {2, 3} and the order stays at 0.
bool assignSaleOrdersFromEvidence(QSqlDatabase db, QString* message)
{
    if (!hasBranchColumn(db, QStringLiteral("sale_orders")))
        return true;

    QList<SaleOrderEvidence> orders;
    {
        // The orders are read into a list, and the query goes out of scope, before anything is
        // written, so no open SELECT walks sale_orders while the loop updates that same table.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT order_id,COALESCE(source_quotation,''),COALESCE(converted_sale,'') "
                                   "FROM sale_orders WHERE COALESCE(branch_id,0)=0")))
            return failWith(message,
                            QStringLiteral("Could not inspect unassigned sale orders: %1").arg(q.lastError().text()));
        while (q.next())
            orders.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString()});
    }
    if (orders.isEmpty())
        return true;

    // These depend on the schema and not on the order, so they are worked out once. A table
    // without a branch column simply gives no evidence, and the other sources decide.
    const bool salesOwned = hasBranchColumn(db, QStringLiteral("sales"));
    const bool quotationsOwned = hasBranchColumn(db, QStringLiteral("quotations"));
    const bool serialsOwned = hasBranchColumn(db, QStringLiteral("item_serials"));
    const bool advancesOwned = hasBranchColumn(db, QStringLiteral("account_transactions"));

    // Both statements are prepared once and run again for each order with new values. The UPDATE
    // repeats the test for an unassigned order, so a branch that is already set is never
    // overwritten.
    QSqlQuery activeBranch(db);
    activeBranch.prepare(QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                                        "AND (deleted_at IS NULL OR deleted_at='')"));
    QSqlQuery assign(db);
    assign.prepare(QStringLiteral("UPDATE sale_orders SET branch_id=? WHERE order_id=? AND COALESCE(branch_id,0)=0"));

    for (const SaleOrderEvidence& order : std::as_const(orders)) {
        // Has to start empty for each order; a branch left over from the one before would count as
        // evidence for this one.
        QSet<int> evidence;
        QString error;
        if (salesOwned && !order.saleId.isEmpty()
            && !collectBranches(db, QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"), order.saleId,
                                &evidence, &error))
            return failWith(message, QStringLiteral("Could not inspect the sale linked to order %1").arg(order.orderId));
        if (quotationsOwned && !order.quotationId.isEmpty()
            && !collectBranches(db, QStringLiteral("SELECT branch_id FROM quotations WHERE quotation_id=?"),
                                order.quotationId, &evidence, &error))
            return failWith(message,
                            QStringLiteral("Could not inspect the quotation linked to order %1").arg(order.orderId));
        // Only serials still marked Reserved count, matched by the order's id in ref_note. A
        // matching serial with any other status says nothing about the order's branch here.
        if (serialsOwned
            && !collectBranches(db, QStringLiteral("SELECT DISTINCT branch_id FROM item_serials WHERE ref_note=? "
                                                   "AND status='Reserved' AND branch_id>0"),
                                order.orderId, &evidence, &error))
            return failWith(message,
                            QStringLiteral("Could not inspect reservations for order %1: %2").arg(order.orderId, error));
        // The type filter matters because `reference` is matched as plain text: another kind of
        // posting with the same reference must not place the order.
        if (advancesOwned
            && !collectBranches(db, QStringLiteral("SELECT DISTINCT branch_id FROM account_transactions "
                                                   "WHERE reference=? AND type='Sale Order Advance' AND branch_id>0"),
                                order.orderId, &evidence, &error))
            return failWith(message, QStringLiteral("Could not inspect advance posting for order %1: %2")
                                         .arg(order.orderId, error));

        // Two branches, or none, is no evidence: the order stays unassigned.
        if (evidence.size() != 1)
            continue;
        const int branch = *evidence.cbegin();
        activeBranch.addBindValue(branch);
        if (!activeBranch.exec())
            return failWith(message, QStringLiteral("Could not validate sale-order branch evidence: %1")
                                         .arg(activeBranch.lastError().text()));
        const bool active = activeBranch.next();
        // Ends the SELECT so that it is not left open during the UPDATE below. The answer has to
        // be taken first, as the row is gone afterwards.
        activeBranch.finish();
        // A branch that is inactive, deleted or not there is no error; the order just stays
        // unassigned and the migration goes on.
        if (!active)
            continue;
        assign.addBindValue(branch);
        assign.addBindValue(order.orderId);
        if (!assign.exec())
            return failWith(message, QStringLiteral("Could not apply verified branch mapping for order %1: %2")
                                         .arg(order.orderId, assign.lastError().text()));
    }
    return true;
}

// Treats purchases and productions alike: the branch column is added first, since the rebuilt key
// is made of branch and number and cannot name a column that is not there. The default of 0 means
// that a newly added column leaves existing rows unowned. A manufacturing table that does not
// exist is skipped.
bool migrateManufacturingNumbers(QSqlDatabase db, QString* message)
{
    const std::pair<const char*, const char*> pairs[] = {
        {"mfg_purchases", "purchase_no"},
        {"mfg_productions", "production_no"},
    };
    for (const auto& [tableName, keyName] : pairs) {
        const QString table = QLatin1String(tableName);
        if (!phase2TableExists(db, table))
            continue;
        if (!phase2AddColumn(db, table, QStringLiteral("branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")))
            return failWith(message,
                            QStringLiteral("Could not add %1.branch_id: %2").arg(table, db.lastError().text()));
        QString error;
        if (!BranchSchema::phase2RebuildBranchNaturalKey(db, table, QLatin1String(keyName), &error))
            return failWith(message, QStringLiteral("Could not migrate branch-scoped %1 identity: %2").arg(table, error));
    }
    return true;
}

// Copies the branch of a purchase down to its items by purchase number. It has to follow
// migrateManufacturingNumbers, which gives mfg_purchases the branch_id column that the UPDATE
// reads.
bool mapManufacturingPurchaseItems(QSqlDatabase db, QString* message)
{
    const QString items = QStringLiteral("mfg_purchase_items");
    if (!phase2TableExists(db, items))
        return true;
    if (!phase2AddColumn(db, items, QStringLiteral("branch_id"), QStringLiteral("INTEGER NOT NULL DEFAULT 0")))
        return failWith(message,
                        QStringLiteral("Could not add mfg_purchase_items.branch_id: %1").arg(db.lastError().text()));
    QSqlQuery q(db);
    // The number of distinct branches decides: a purchase number found only in branch 2 gives its
    // items branch 2, while one found in branches 1 and 2 leaves them at 0. The test is repeated
    // in the outer WHERE because the inner SELECT yields NULL for an ambiguous number, and writing
    // that would break NOT NULL and fail the whole statement.
    if (phase2TableExists(db, QStringLiteral("mfg_purchases"))
        && !q.exec(QStringLiteral(
            "UPDATE mfg_purchase_items SET branch_id=(SELECT MIN(p.branch_id) FROM mfg_purchases p "
            "WHERE p.purchase_no=mfg_purchase_items.purchase_no AND p.branch_id>0 "
            "HAVING COUNT(DISTINCT p.branch_id)=1) WHERE COALESCE(branch_id,0)=0 AND "
            "(SELECT COUNT(DISTINCT p.branch_id) FROM mfg_purchases p "
            "WHERE p.purchase_no=mfg_purchase_items.purchase_no AND p.branch_id>0)=1")))
        return failWith(message, QStringLiteral("Could not map unambiguous manufacturing purchase child ownership: %1")
                                     .arg(q.lastError().text()));
    if (!q.exec(QStringLiteral(
            "CREATE INDEX IF NOT EXISTS idx_mfg_purchase_items_branch_no ON mfg_purchase_items(branch_id,purchase_no)")))
        return failWith(message,
                        QStringLiteral("Could not index manufacturing purchase children: %1").arg(q.lastError().text()));
    return true;
}

} // namespace Phase2Inventory

// Hands the steps to a VersionedPhase, which runs them as one unit of work, and returns its
// result; on failure the text ends up in m_lastError.
bool DatabaseManager::ensurePhase2InventoryCompletion()
{
    // Declared first so that it outlives the transaction: enforcement can only be
    // switched around a transaction, never inside one.
    std::optional<BranchSchema::ForeignKeysOff> foreignKeysOff;
    VersionedPhase phase(m_db, kPhase2Marker, 2, kPhase2Messages);
    // Rebuilding a table with enforcement on would run the ON DELETE actions of its
    // children when the old table is dropped.
    phase.setBeforeBegin([&](QString* reason) {
        // The switch is made here rather than at the declaration, so it happens only when the
        // phase is about to begin. Returning false, with the reason filled in, reports that
        // enforcement could not be turned off.
        foreignKeysOff.emplace(m_db);
        *reason = foreignKeysOff->error();
        return foreignKeysOff->isOff();
    });

    using Step = bool (*)(QSqlDatabase, QString*);
    // The order matters: the indexes need the branch column of the rebuilt variant
    // stock, and the valuation fills a table the schema step creates.
    constexpr Step steps[] = {
        &Phase2Inventory::migrateVariantStock,
        &Phase2Inventory::createInventorySchema,
        &Phase2Inventory::mapPharmacyBatchOwnership,
        &Phase2Inventory::preserveLegacyPharmacyValuation,
        &Phase2Inventory::assignSaleOrdersFromEvidence,
        &Phase2Inventory::migrateManufacturingNumbers,
        &Phase2Inventory::mapManufacturingPurchaseItems,
    };
    return phase.runOnce(2,
                         [&] {
                             for (Step step : steps) {
                                 QString message;
                                 // The first step that fails ends the loop, since later steps
                                 // build on what earlier ones made. Its message goes through
                                 // phase.fail, whose result becomes the result of the whole run.
                                 if (!step(m_db, &message))
                                     return phase.fail(message);
                             }
                             return true;
                         },
                         &m_lastError);
}
