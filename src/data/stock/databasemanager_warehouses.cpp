#include "data/databasemanager.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/schema/migrationbackup.h"
#include "data/postingreads.h"
#include "data/stock/mainstore.h"
#include "data/stock/stocksql.h"
#include "data/stock/warehousebatchmoves.h"
#include "data/stock/warehouserecords.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

// Warehouse mode, each branch's Main Store, warehouse records and the stock of one item
// in one warehouse (its bin). While the mode is on, the bin triggers keep every branch's
// stock equal to the sum of its bins; the writes here only ever go through the branch
// stock writes, which the triggers then follow.

using namespace StockSql;

namespace {

constexpr double kEmptyBin = 0.0001;

bool usableBranchSelected(const DatabaseManager& db)
{
    return BranchContext::instance().mayWriteIn(db.currentBranchId());
}

bool writeSetting(const QSqlDatabase& db, const QString& value, QString* err)
{
    PostingReads::forget();
    QSqlQuery q(db);
    if (run(q, QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('warehouse_enabled',?)"), {value}))
        return true;
    return fail(err, errorText(q, QStringLiteral("Could not store the warehouse mode.")));
}

// Bins of a warehouse count only when they carry its branch (or none, in old rows) and
// the item is assigned to that branch.
const QString kCountedBin = QStringLiteral(
    "(COALESCE(ws.branch_id,0)=0 OR ws.branch_id=w.branch_id) AND EXISTS(SELECT 1 FROM item_branches ib "
    "WHERE ib.item_id=ws.item_id AND ib.branch_id=w.branch_id)");

// A branch's stock filed into its Main Store as warehouse stock is switched on: a bin for
// every product it holds none of, what its bins lack of the branch's stock (or hold beyond
// it) in the Main Store, its sizes and its serial units there too. In the caller's
// transaction; refused when the bins then still differ from the branch's stock.
bool fileBranchStockInMainStore(const QSqlDatabase& db, int branch, int mainId, QString* err)
{
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral(
                 "INSERT OR IGNORE INTO item_warehouse_stock(item_id,warehouse_id,branch_id,qty,updated_at) "
                 "SELECT i.id, ?, ?, COALESCE((SELECT bs.qty FROM item_branch_stock bs WHERE bs.item_id=i.id "
                 "AND bs.branch_id=?),0), datetime('now','localtime') FROM items i WHERE NOT EXISTS("
                 "SELECT 1 FROM item_warehouse_stock ws JOIN warehouses w ON w.id=ws.warehouse_id "
                 "WHERE ws.item_id=i.id AND w.branch_id=?)"),
             {mainId, branch, branch, branch}))
        return fail(err, errorText(q, QStringLiteral("Could not seed warehouse stock.")));
    // The branch's other warehouses hold what the movements naming them moved, those taken
    // while the mode was off too (a purchase into one, made on a device that had not heard of
    // the switch yet): every device that pulls them counts its bins so. A bin no movement names
    // (an older file's) keeps what it holds; a medicine's bins follow its batches, which the
    // pharmacy keeps whatever the mode, and stay.
    QSqlQuery columns(db);
    const bool medicines =
        run(columns, QStringLiteral("SELECT 1 FROM pragma_table_info('items') WHERE name='is_medicine'"), {})
        && columns.next();
    columns.finish();
    const QString notMedicine = medicines ? QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM items mi WHERE "
                                                           "mi.id=%1 AND COALESCE(mi.is_medicine,0)=1)")
                                          : QString();
    const QString signedQty = QStringLiteral(
        "SUM(CASE WHEN UPPER(m.movement)='OUT' THEN -ABS(m.qty) WHEN UPPER(m.movement)='IN' THEN ABS(m.qty) "
        "ELSE m.qty END)");
    // A movement naming no branch is the main branch's.
    const QString ofBranch = QStringLiteral(
        "(m.branch_id=w.branch_id OR (COALESCE(m.branch_id,0)=0 AND EXISTS (SELECT 1 FROM branches b "
        "WHERE b.id=w.branch_id AND b.is_main=1)))");
    if (!run(q,
             QStringLiteral("UPDATE item_warehouse_stock SET qty=COALESCE((SELECT %1 FROM stock_movements m "
                            "JOIN warehouses w ON w.id=m.warehouse_id WHERE m.item_id=item_warehouse_stock.item_id "
                            "AND m.warehouse_id=item_warehouse_stock.warehouse_id AND %2),0), "
                            "updated_at=datetime('now','localtime') WHERE warehouse_id IN (SELECT id FROM warehouses "
                            "WHERE branch_id=? AND id<>?) AND (COALESCE(branch_id,0)=0 OR branch_id=?) AND EXISTS "
                            "(SELECT 1 FROM stock_movements m JOIN warehouses w ON w.id=m.warehouse_id WHERE "
                            "m.item_id=item_warehouse_stock.item_id AND m.warehouse_id=item_warehouse_stock.warehouse_id "
                            "AND %2)%3")
                 .arg(signedQty, ofBranch, notMedicine.arg(QStringLiteral("item_warehouse_stock.item_id"))),
             {branch, mainId, branch})
        || !run(q,
                QStringLiteral("INSERT OR IGNORE INTO item_warehouse_stock(item_id,warehouse_id,branch_id,qty,updated_at) "
                               "SELECT m.item_id, m.warehouse_id, w.branch_id, %1, datetime('now','localtime') "
                               "FROM stock_movements m JOIN warehouses w ON w.id=m.warehouse_id WHERE w.branch_id=? "
                               "AND w.id<>? AND %2%3 GROUP BY m.item_id, m.warehouse_id HAVING ABS(%1) > ?")
                    .arg(signedQty, ofBranch, notMedicine.arg(QStringLiteral("m.item_id"))),
                {branch, mainId, Money::kQtyEpsilon}))
        return fail(err, errorText(q, QStringLiteral("Could not seed warehouse stock.")));
    // Bins kept from an earlier spell of warehouse stock did not follow what moved while it
    // was off (a document deleted or edited, a sale, a transfer): those movements named no
    // bin, and what they moved lies in the Main Store, as a movement naming no bin does
    // wherever the bins are counted from their movements.
    const QString binsHeld = QStringLiteral(
        "COALESCE((SELECT SUM(ws.qty) FROM item_warehouse_stock ws JOIN warehouses w ON w.id=ws.warehouse_id "
        "WHERE ws.item_id=bs.item_id AND w.branch_id=bs.branch_id),0)");
    if (!run(q,
             QStringLiteral("INSERT INTO item_warehouse_stock(item_id,warehouse_id,branch_id,qty,updated_at) "
                            "SELECT bs.item_id, ?, bs.branch_id, bs.qty - %1, datetime('now','localtime') "
                            "FROM item_branch_stock bs WHERE bs.branch_id=? AND ABS(bs.qty - %1) > ? "
                            "ON CONFLICT(item_id,warehouse_id) DO UPDATE SET branch_id=excluded.branch_id, "
                            "qty=qty+excluded.qty, updated_at=excluded.updated_at")
                 .arg(binsHeld),
             {mainId, branch, Money::kQtyEpsilon}))
        return fail(err, errorText(q, QStringLiteral("Could not seed warehouse stock.")));

    if (!run(q,
             QStringLiteral(
                 "SELECT i.id FROM items i WHERE ABS(COALESCE((SELECT bs.qty FROM item_branch_stock bs "
                 "WHERE bs.item_id=i.id AND bs.branch_id=?),0) - COALESCE((SELECT SUM(ws.qty) FROM "
                 "item_warehouse_stock ws JOIN warehouses w ON w.id=ws.warehouse_id WHERE ws.item_id=i.id "
                 "AND w.branch_id=?),0)) > ? LIMIT 1"),
             {branch, branch, Money::kQtyEpsilon}))
        return fail(err, errorText(q, QStringLiteral("Could not check warehouse totals.")));
    if (q.next())
        return fail(err, QStringLiteral("Warehouse totals do not match branch stock for product %1; "
                                        "warehouse mode was not enabled.")
                             .arg(q.value(0).toInt()));
    // The sizes and colours lie in the Main Store with their product's stock.
    QString sizesError;
    if (!MainStore::fileSizes(db, branch, mainId, &sizesError))
        return fail(err, sizesError);
    // Serials without a place lie in the Main Store of their own branch.
    QSqlQuery serials(db);
    run(serials,
        QStringLiteral("UPDATE item_serials SET warehouse_id=? WHERE status='In Stock' "
                       "AND (warehouse_id IS NULL OR warehouse_id=0) AND branch_id=?"),
        {mainId, branch});
    return true;
}

} // namespace

bool DatabaseManager::isWarehouseEnabled() const
{
    static const QString kKept = QStringLiteral("settings:warehouse_enabled");
    if (const QVariant* kept = PostingReads::find(kKept))
        return kept->toBool();
    PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT value FROM settings WHERE key='warehouse_enabled'"));
    const bool on = q.exec() && q.next() && q.value(0).toString() == QLatin1String("1");
    q.finish();
    PostingReads::keep(kKept, on);
    return on;
}

bool DatabaseManager::setWarehouseEnabled(bool enabled, QString* err)
{
    if (!usableBranchSelected(*this))
        return fail(err, QStringLiteral("Select an authorized branch before changing warehouse stock mode."));
    // Asking for the mode the shop is in changes nothing, whoever asks (the settings page
    // saves every switch it shows).
    if (enabled == isWarehouseEnabled())
        return true;
    // Switching reshapes every stock write of the business, so it is not left to whoever
    // can open the settings page.
    if (!BranchContext::instance().isAdminLike())
        return fail(err, QStringLiteral("Only the owner or an admin can change warehouse stock mode."));

    if (enabled) {
        // A backup the shop can restore from its backup list, not a migration safety copy.
        const MigrationBackup::Result backup = MigrationBackup::runForHistory();
        if (!backup.usable())
            return fail(err, QStringLiteral("Verified backup required before seeding warehouse stock: %1")
                                 .arg(backup.message));
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, QStringLiteral("Failed to start transaction."));
    // Seeding runs with the mode reading off, so copying branch stock into bins does not
    // add it to the branch stock a second time.
    if (!writeSetting(m_db, QStringLiteral("0"), err))
        return false;

    if (enabled) {
        // The mode is the whole shop's: every branch's stock lies in its own Main Store from
        // now, the branch in view and every other one this device holds stock of (a branch
        // whose bins were kept from an earlier spell did not follow what moved while the mode
        // was off, a transfer out of it included).
        const int current = currentBranchId();
        QString mainErr;
        const int currentMain = ensureMainWarehouse(&mainErr);
        if (currentMain <= 0)
            return fail(err, mainErr.isEmpty() ? QStringLiteral("Could not create Main Store.") : mainErr);
        QList<QPair<int, int>> stores{{current, currentMain}};
        QSqlQuery others(m_db);
        if (!run(others,
                 QStringLiteral("SELECT b.id FROM branches b WHERE b.id<>? AND %1 AND (EXISTS (SELECT 1 FROM "
                                "item_branch_stock s WHERE s.branch_id=b.id) OR EXISTS (SELECT 1 FROM stock_movements m "
                                "WHERE m.branch_id=b.id)) ORDER BY b.id")
                     .arg(QLatin1String(kLiveBranch)),
                 {current}))
            return fail(err, errorText(others, QStringLiteral("Could not read the branches holding stock.")));
        while (others.next()) {
            const int branch = others.value(0).toInt();
            const int mainId = MainStore::ensure(m_db, branch, &mainErr);
            if (mainId <= 0)
                return fail(err, mainErr);
            stores.append({branch, mainId});
        }
        others.finish();
        for (const auto& [branch, mainId] : std::as_const(stores))
            if (!fileBranchStockInMainStore(m_db, branch, mainId, err))
                return false;
    }

    if (!writeSetting(m_db, enabled ? QStringLiteral("1") : QStringLiteral("0"), err))
        return false;
    // The other branches' stock here, and what comes with the next pull, is counted into
    // their Main Stores from the movements after that pull (also once the mode is back on).
    QSqlQuery counted(m_db);
    if (!run(counted, QStringLiteral("DELETE FROM settings WHERE key=?"), {MainStore::countedKey()}))
        return fail(err, errorText(counted, QStringLiteral("Could not store the warehouse mode.")));
    if (!tx.commit())
        return fail(err, QStringLiteral("Commit failed."));
    return true;
}

int DatabaseManager::ensureMainWarehouse(QString* err)
{
    const int branch = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branch < 1 || ctx.isAllBranches()) {
        fail(err, QStringLiteral("Select a branch before creating or selecting its Main Store."));
        return 0;
    }
    if (!ctx.canAccessBranch(branch)) {
        fail(err, QStringLiteral("You do not have permission to manage this branch's Main Store."));
        return 0;
    }
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT code, is_main FROM branches WHERE id=? AND %1").arg(QLatin1String(kLiveBranch)),
             {branch})
        || !q.next()) {
        fail(err, QStringLiteral("Selected branch is missing or inactive."));
        return 0;
    }
    const QString fallbackCode = QStringLiteral("BR-%1-MAIN").arg(branch);
    QString code = q.value(1).toInt() == 1 ? QStringLiteral("MAIN")
                                           : q.value(0).toString().trimmed().toUpper() + QStringLiteral("-MAIN");
    if (code == QLatin1String("-MAIN"))
        code = fallbackCode;

    if (run(q, QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_main=1 ORDER BY id LIMIT 1"),
            {branch})
        && q.next())
        return q.value(0).toInt();

    if (!run(q, QStringLiteral("SELECT 1 FROM warehouses WHERE code=? LIMIT 1"), {code})) {
        fail(err, errorText(q, QStringLiteral("Could not create Main Store.")));
        return 0;
    }
    if (q.next() && code != QLatin1String("MAIN"))
        code = fallbackCode;

    if (!run(q,
             QStringLiteral("INSERT INTO warehouses(branch_id,code,name,address,is_main,is_active,notes) "
                            "VALUES(?,?,'Main Store','',1,1,'Default main store')"),
             {branch, code})) {
        fail(err, errorText(q, QStringLiteral("Could not create Main Store.")));
        return 0;
    }
    return q.lastInsertId().toInt();
}

int DatabaseManager::getMainWarehouseId()
{
    const int branch = currentBranchId();
    if (branch <= 0 || BranchContext::instance().isAllBranches())
        return 0;
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_main=1 ORDER BY id LIMIT 1"),
            {branch})
        && q.next())
        return qMax(0, q.value(0).toInt());
    return qMax(0, ensureMainWarehouse(nullptr));
}

bool DatabaseManager::consolidateAllStockToMain(QString* err)
{
    if (!usableBranchSelected(*this))
        return fail(err, QStringLiteral("Select an authorized branch before consolidating warehouse stock."));
    if (!BranchContext::instance().isAdminLike())
        return fail(err, QStringLiteral("Only the owner or an admin can consolidate warehouse stock."));
    const int mainId = getMainWarehouseId();
    if (mainId <= 0)
        return fail(err, QStringLiteral("Main Store not found."));
    const int branch = currentBranchId();

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, QStringLiteral("Transaction failed."));

    // Each other warehouse's stock goes to the Main Store as a transfer from it: its movements
    // travel and say where the stock lies, so every device, and every count of the bins from
    // their movements, finds it in the Main Store; a medicine's batches move with it by their
    // own movements. What a warehouse holds below zero stays there: nothing in the Main Store
    // is taken to cover it.
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND id<>? ORDER BY id"), {branch, mainId}))
        return fail(err, errorText(q, QStringLiteral("Could not read warehouse stock.")));
    QList<int> others;
    while (q.next())
        others.append(q.value(0).toInt());
    q.finish();
    for (const int warehouse : std::as_const(others)) {
        QList<QVariantMap> lines;
        // Products kept whole; a product kept by size and colour moves by its sizes below.
        if (!run(q,
                 QStringLiteral("SELECT ws.item_id, i.name, COALESCE(i.sku,''), ws.qty FROM item_warehouse_stock ws "
                                "JOIN items i ON i.id=ws.item_id WHERE ws.warehouse_id=? AND ws.qty>? "
                                "AND (ws.branch_id IS NULL OR ws.branch_id=0 OR ws.branch_id=?) "
                                "AND COALESCE(i.has_variants,0)=0 ORDER BY ws.item_id"),
                 {warehouse, Money::kQtyEpsilon, branch}))
            return fail(err, errorText(q, QStringLiteral("Could not read warehouse stock.")));
        while (q.next())
            lines.append({{QStringLiteral("item_id"), q.value(0)},
                          {QStringLiteral("item_name"), q.value(1)},
                          {QStringLiteral("sku"), q.value(2)},
                          {QStringLiteral("qty"), q.value(3)}});
        q.finish();
        // The serial units in stock there go with their product.
        for (QVariantMap& line : lines) {
            if (!run(q,
                     QStringLiteral("SELECT serial_no FROM item_serials WHERE item_id=? AND status='In Stock' "
                                    "AND branch_id=? AND warehouse_id=? ORDER BY id"),
                     {line.value(QStringLiteral("item_id")), branch, warehouse}))
                return fail(err, errorText(q, QStringLiteral("Could not read warehouse stock.")));
            QStringList serials;
            while (q.next())
                serials << q.value(0).toString();
            q.finish();
            if (!serials.isEmpty())
                line.insert(QStringLiteral("serials"), serials);
        }
        if (!run(q,
                 QStringLiteral("SELECT s.variant_id, v.item_id, i.name, COALESCE(i.sku,''), s.quantity, "
                                "COALESCE(v.size,''), COALESCE(v.color,'') FROM item_variant_stock s "
                                "JOIN item_variants v ON v.id=s.variant_id JOIN items i ON i.id=v.item_id "
                                "WHERE s.warehouse_id=? AND s.branch_id=? AND s.quantity>? ORDER BY s.variant_id"),
                 {warehouse, branch, Money::kQtyEpsilon}))
            return fail(err, errorText(q, QStringLiteral("Could not read warehouse stock.")));
        while (q.next())
            lines.append({{QStringLiteral("variant_id"), q.value(0)},
                          {QStringLiteral("item_id"), q.value(1)},
                          {QStringLiteral("item_name"), q.value(2)},
                          {QStringLiteral("sku"), q.value(3)},
                          {QStringLiteral("qty"), q.value(4)},
                          {QStringLiteral("variant_size"), q.value(5)},
                          {QStringLiteral("variant_color"), q.value(6)}});
        q.finish();
        if (!lines.isEmpty()
            && createStockTransfer({{QStringLiteral("from_warehouse_id"), warehouse},
                                    {QStringLiteral("to_warehouse_id"), mainId},
                                    {QStringLiteral("notes"), QStringLiteral("Moved to the Main Store")}},
                                   lines, err)
                   .isEmpty())
            return false;
        // A medicine's batches follow its stock by movements of their own (the stock it holds
        // there is what they make of it), every bucket of them, whatever the product's bin
        // held.
        if (!WarehouseBatchMoves::moveAll(warehouse, mainId, err))
            return false;
    }

    // Units that lie in another warehouse with no stock of theirs counted there.
    QSqlQuery serials(m_db);
    run(serials,
        QStringLiteral("UPDATE item_serials SET warehouse_id=? WHERE status='In Stock' "
                       "AND warehouse_id IN (SELECT id FROM warehouses WHERE branch_id=? AND id<>?)"),
        {mainId, branch, mainId});

    if (!tx.commit())
        return fail(err, QStringLiteral("Commit failed."));
    return true;
}

bool DatabaseManager::canAccessWarehouse(int warehouseId, bool write, QString* err) const
{
    if (warehouseId <= 0)
        return fail(err, QStringLiteral("Invalid warehouse."));
    const BranchContext& ctx = BranchContext::instance();
    const bool allBranches = ctx.isAllBranches();
    if (write && allBranches)
        return fail(err, QStringLiteral("Warehouse changes are disabled in All Branches mode."));
    if (allBranches && !ctx.isAdminLike())
        return fail(err, QStringLiteral("All Branches warehouse access requires Owner/Admin permission."));
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT w.branch_id FROM warehouses w JOIN branches b ON b.id=w.branch_id "
                            "WHERE w.id=? AND b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='')"),
             {warehouseId})
        || !q.next())
        return fail(err, QStringLiteral("Warehouse ownership is missing or invalid."));
    const int owner = q.value(0).toInt();
    if (owner <= 0 || !ctx.canAccessBranch(owner))
        return fail(err, QStringLiteral("You do not have permission to access this warehouse."));
    if (!allBranches) {
        const int current = currentBranchId();
        if (current <= 0 || owner != current)
            return fail(err, QStringLiteral("Warehouse belongs to a different branch."));
    }
    return true;
}

int DatabaseManager::addWarehouse(const QVariantMap& data, QString* err)
{
    if (!usableBranchSelected(*this)) {
        fail(err, QStringLiteral("Select an authorized branch before creating a warehouse."));
        return 0;
    }
    const int branch = currentBranchId();
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT 1 FROM branches WHERE id=? AND %1").arg(QLatin1String(kLiveBranch)), {branch})
        || !q.next()) {
        fail(err, QStringLiteral("Selected branch is missing or inactive."));
        return 0;
    }
    const QString code = data.value(QStringLiteral("code")).toString().trimmed().toUpper();
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    if (code.isEmpty() || name.isEmpty()) {
        fail(err, QStringLiteral("Code and name are required."));
        return 0;
    }
    const int active = data.contains(QStringLiteral("is_active")) ? data.value(QStringLiteral("is_active")).toInt() : 1;
    // The bin and its record for the branch's other devices are written together.
    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, QStringLiteral("Failed to start transaction."));
        return 0;
    }
    if (!run(q,
             QStringLiteral("INSERT INTO warehouses(branch_id,code,name,address,phone,is_main,is_active,notes,sync_id) "
                            "VALUES(?,?,?,?,?,0,?,?,?)"),
             {branch, code, name, data.value(QStringLiteral("address")).toString().trimmed(),
              data.value(QStringLiteral("phone")).toString().trimmed(), active,
              data.value(QStringLiteral("notes")).toString().trimmed(),
              WarehouseRecords::newIdentity(m_db, branch, code, false)})) {
        fail(err, errorText(q, QStringLiteral("Warehouse was not created.")));
        return 0;
    }
    const int id = q.lastInsertId().toInt();
    QString queueError;
    const QVariantMap record = WarehouseRecords::payloadOf(m_db, id, &queueError);
    if (record.isEmpty() || !WarehouseRecords::queue(*this, record, false, &queueError)) {
        fail(err, queueError);
        return 0;
    }
    if (!tx.commit()) {
        fail(err, tx.error().isEmpty() ? QStringLiteral("Commit failed.") : tx.error());
        return 0;
    }
    return id;
}

bool DatabaseManager::updateWarehouse(int id, const QVariantMap& data, QString* err)
{
    if (!canAccessWarehouse(id, true, err))
        return false;
    const QString code = data.value(QStringLiteral("code")).toString().trimmed().toUpper();
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    if (code.isEmpty() || name.isEmpty())
        return fail(err, QStringLiteral("Code and name are required."));
    const int active = data.contains(QStringLiteral("is_active")) ? data.value(QStringLiteral("is_active")).toInt() : 1;
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, QStringLiteral("Failed to start transaction."));
    QSqlQuery q(m_db);
    const bool ok = run(q,
                        QStringLiteral("UPDATE warehouses SET code=?, name=?, address=?, phone=?, is_active=?, "
                                       "notes=?, updated_at=datetime('now','localtime') WHERE id=? AND branch_id=?"),
                        {code, name, data.value(QStringLiteral("address")).toString().trimmed(),
                         data.value(QStringLiteral("phone")).toString().trimmed(), active,
                         data.value(QStringLiteral("notes")).toString().trimmed(), id, currentBranchId()});
    if (!ok || q.numRowsAffected() <= 0)
        return fail(err, errorText(q, QStringLiteral("Warehouse was not updated; verify its branch ownership.")));
    QString queueError;
    const QVariantMap record = WarehouseRecords::payloadOf(m_db, id, &queueError);
    if (record.isEmpty() || !WarehouseRecords::queue(*this, record, false, &queueError))
        return fail(err, queueError);
    if (!tx.commit())
        return fail(err, tx.error().isEmpty() ? QStringLiteral("Commit failed.") : tx.error());
    return true;
}

bool DatabaseManager::deleteWarehouse(int id, QString* err)
{
    if (!canAccessWarehouse(id, true, err))
        return false;
    const QVariantMap warehouse = getWarehouse(id);
    if (warehouse.isEmpty())
        return fail(err, QStringLiteral("Warehouse not found."));
    if (warehouse.value(QStringLiteral("is_main")).toInt() == 1)
        return fail(err, QStringLiteral("Cannot delete Main Store."));
    QSqlQuery q(m_db);
    if (!run(q, QStringLiteral("SELECT COUNT(*) FROM item_warehouse_stock WHERE warehouse_id=? AND ABS(COALESCE(qty,0))>?"),
             {id, kEmptyBin})
        || !q.next())
        return fail(err, errorText(q, QStringLiteral("Could not read the warehouse's stock.")));
    if (q.value(0).toInt() > 0)
        return fail(err, QStringLiteral("Warehouse still has stock. Transfer stock to Main Store first."));
    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, QStringLiteral("Failed to start transaction."));
    QString queueError;
    const QVariantMap record = WarehouseRecords::payloadOf(m_db, id, &queueError);
    if (record.isEmpty())
        return fail(err, queueError);
    if (!run(q, QStringLiteral("DELETE FROM warehouses WHERE id=? AND branch_id=?"), {id, currentBranchId()})
        || q.numRowsAffected() <= 0)
        return fail(err, errorText(q, QStringLiteral("Warehouse was not deleted; verify its branch ownership.")));
    if (!WarehouseRecords::queue(*this, record, true, &queueError))
        return fail(err, queueError);
    if (!tx.commit())
        return fail(err, tx.error().isEmpty() ? QStringLiteral("Commit failed.") : tx.error());
    return true;
}

QVariantMap DatabaseManager::getWarehouse(int id)
{
    if (!canAccessWarehouse(id, false, nullptr))
        return {};
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT w.* FROM warehouses w JOIN branches b ON b.id=w.branch_id WHERE w.id=? "
                            "AND b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='')"),
             {id})
        || !q.next())
        return {};
    return rowMap(q);
}

QList<QVariantMap> DatabaseManager::getAllWarehouses(bool activeOnly)
{
    const BranchContext& ctx = BranchContext::instance();
    QString sql = QStringLiteral("SELECT w.* FROM warehouses w JOIN branches b ON b.id=w.branch_id "
                                 "WHERE b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='')");
    QVariantList binds;
    if (ctx.isAllBranches()) {
        if (!ctx.isAdminLike())
            return {};
    } else {
        const int branch = currentBranchId();
        if (branch <= 0 || !ctx.canAccessBranch(branch))
            return {};
        sql += QStringLiteral(" AND w.branch_id=?");
        binds << branch;
    }
    if (activeOnly)
        sql += QStringLiteral(" AND w.is_active=1");
    sql += QStringLiteral(" ORDER BY w.is_main DESC, w.name ASC");
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

double DatabaseManager::getWarehouseStock(int itemId, int warehouseId)
{
    if (itemId <= 0 || warehouseId <= 0 || !canAccessWarehouse(warehouseId, false, nullptr))
        return 0.0;
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral("SELECT COALESCE(ws.qty,0) FROM item_warehouse_stock ws JOIN warehouses w "
                            "ON w.id=ws.warehouse_id WHERE ws.item_id=? AND ws.warehouse_id=? AND %1")
                 .arg(kCountedBin),
             {itemId, warehouseId})
        || !q.next())
        return 0.0;
    return q.value(0).toDouble();
}

QList<QVariantMap> DatabaseManager::getItemWarehouseStocks(int itemId)
{
    if (itemId <= 0)
        return {};
    const BranchContext& ctx = BranchContext::instance();
    QString sql = QStringLiteral(
        "SELECT w.id AS warehouse_id, w.branch_id, w.code, w.name, w.is_main, COALESCE((SELECT ws.qty FROM "
        "item_warehouse_stock ws WHERE ws.item_id=ib.item_id AND ws.warehouse_id=w.id "
        "AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=w.branch_id)),0) AS qty "
        "FROM warehouses w JOIN branches b ON b.id=w.branch_id "
        "JOIN item_branches ib ON ib.branch_id=w.branch_id AND ib.item_id=? "
        "WHERE w.is_active=1 AND b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='')");
    QVariantList binds{itemId};
    if (ctx.isAllBranches()) {
        if (!ctx.isAdminLike())
            return {};
    } else {
        const int branch = currentBranchId();
        if (branch <= 0 || !ctx.canAccessBranch(branch))
            return {};
        sql += QStringLiteral(" AND w.branch_id=?");
        binds << branch;
    }
    sql += QStringLiteral(" ORDER BY w.is_main DESC, w.name");
    QSqlQuery q(m_db);
    if (!run(q, sql, binds))
        return {};
    QList<QVariantMap> rows = allRows(q);
    for (QVariantMap& row : rows)
        row.insert(QStringLiteral("qty"), row.value(QStringLiteral("qty")).toDouble());
    return rows;
}

bool DatabaseManager::setWarehouseStock(int itemId, int warehouseId, double qty, QString* err)
{
    if (!isWarehouseEnabled())
        return fail(err, QStringLiteral("Warehouse Management is disabled."));
    return setBranchStock(itemId, currentBranchId(), qty, warehouseId, err);
}

bool DatabaseManager::adjustWarehouseStock(int itemId, int warehouseId, double delta, QString* err)
{
    if (!isWarehouseEnabled())
        return fail(err, QStringLiteral("Warehouse Management is disabled."));
    return adjustBranchStock(itemId, currentBranchId(), delta, warehouseId, err);
}

// Branch stock follows the bins through their triggers, so there is no separate total
// to bring up to date; kept for callers written before the triggers existed.
bool DatabaseManager::syncItemTotalStock(int itemId)
{
    Q_UNUSED(itemId)
    return true;
}
