/*
 * Reads and writes the quantity of each item per branch, along with the branch's item assignments,
 * its prices and the contents of its warehouse bins. Reads of a single branch first pass
 * readableBranch and answer empty or zero when the user may not look there. A change of stock runs
 * from adjustBranchStock, which turns a delta into an absolute quantity, to setBranchStock, which
 * stores it once validateInventoryWrite has accepted branch, item, assignment and warehouse. With
 * warehouses on, quantities are written to item_warehouse_stock instead of item_branch_stock, and
 * the reconcile methods move branch stock that no bin holds into the main bin.
 */
#include "data/databasemanager.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/dataerrors.h"
#include "data/postingreads.h"
#include "data/stock/stockshortfall.h"
#include "data/sync/itemsyncread.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// True when the query gives at least one row. A statement that fails also gives false, so to the
// callers a database error looks the same as a missing row. The binds must follow the order of the
// question marks.
bool rowExists(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    PostingReads::KeptStatement& q = PostingReads::query(db, sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    const bool found = q.exec() && q.next();
    // The statement outlives this call, so it is closed on both outcomes; an open SELECT would
    // keep its read cursor on the table.
    q.finish();
    return found;
}

using DataErrors::fail;

// The branch a read may look at: below 0 the current branch; another branch only when
// the user may use it. 0 means "give the empty result".
int readableBranch(const DatabaseManager& dm, int branchId)
{
    const int current = dm.currentBranchId();
    if (branchId < 0)
        branchId = current;
    // With branch 3 selected, -1 has become 3 by now; with no branch selected it has become 0 or
    // less and ends here.
    if (branchId <= 0)
        return 0;
    // The current branch passes without a permission check; only a different one is asked about.
    if (branchId != current && !BranchContext::instance().canAccessBranch(branchId))
        return 0;
    return branchId;
}

} // namespace

// False covers a bad item id, a branch the user may not read, a missing row and a failed query
// alike.
bool DatabaseManager::isItemAssignedToBranch(int itemId, int branchId) const
{
    const int branch = itemId > 0 ? readableBranch(*this, branchId) : 0;
    return branch > 0
           && rowExists(m_db, QStringLiteral("SELECT 1 FROM item_branches WHERE item_id=? AND branch_id=? LIMIT 1"),
                        {itemId, branch});
}

// Returns only the prices that are set for the branch. A NULL price leaves its key out, so a
// caller can tell "no branch price" from a price of zero: a row of NULL, 12.5, 0 gives sale_price
// 12.5 and wholesale_price 0, without purchase_price.
QVariantMap DatabaseManager::itemBranchPrices(int itemId, int branchId) const
{
    QVariantMap prices;
    const int branch = itemId > 0 ? readableBranch(*this, branchId) : 0;
    if (branch <= 0)
        return prices;
    PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT purchase_price, sale_price, wholesale_price "
                                                            "FROM item_branches WHERE item_id=? AND branch_id=? LIMIT 1"));
    q.addBindValue(itemId);
    q.addBindValue(branch);
    if (!q.exec() || !q.next()) {
        q.finish();
        return prices;
    }
    // The keys stand in the column order of the SELECT above; a new price needs both lists and the
    // loop limit changed together.
    static const char* const keys[] = {"purchase_price", "sale_price", "wholesale_price"};
    for (int i = 0; i < 3; ++i) {
        if (!q.value(i).isNull())
            prices.insert(QLatin1String(keys[i]), q.value(i).toDouble());
    }
    q.finish();
    return prices;
}

// Looks for another item with the same SKU, ignoring case, and tries the barcode, compared
// exactly, only when the SKU finds nothing. If the SKU belongs to item 4 and the barcode to item
// 9, the answer is 4. excludeId keeps an item from matching itself; 0 is returned for no match and
// for a failed query.
int DatabaseManager::findItemIdByIdentity(const QString& sku, const QString& barcode, int excludeId) const
{
    const QString s = sku.trimmed();
    const QString b = barcode.trimmed();
    if (!s.isEmpty()) {
        PostingReads::KeptStatement& q =
            PostingReads::query(m_db, QStringLiteral("SELECT id FROM items WHERE LOWER(sku)=LOWER(?) AND id<>? LIMIT 1"));
        q.addBindValue(s);
        q.addBindValue(excludeId);
        const int found = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (found > 0)
            return found;
    }
    if (!b.isEmpty()) {
        PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT id FROM items WHERE barcode=? AND id<>? LIMIT 1"));
        q.addBindValue(b);
        q.addBindValue(excludeId);
        const int found = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
        if (found > 0)
            return found;
    }
    return 0;
}

// Finds at most ten active items with the same trimmed name, ignoring case. Items outside the
// current branch are included and only marked through assigned_here, and an item whose is_active
// is NULL counts as active.
QList<QVariantMap> DatabaseManager::findItemsByName(const QString& name, int excludeId) const
{
    QList<QVariantMap> rows;
    const QString n = name.trimmed();
    if (n.isEmpty())
        return rows;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral(
        "SELECT i.id, i.name, i.sku, EXISTS(SELECT 1 FROM item_branches ib WHERE ib.item_id=i.id "
        "AND ib.branch_id=?) FROM items i WHERE LOWER(TRIM(i.name))=LOWER(?) AND i.id<>? "
        "AND COALESCE(i.is_active,1)=1 ORDER BY i.id LIMIT 10"));
    // The branch is bound first because its placeholder sits in the SELECT list, ahead of those in
    // the WHERE clause.
    q.addBindValue(currentBranchId());
    q.addBindValue(n);
    q.addBindValue(excludeId);
    if (!q.exec())
        return rows;
    while (q.next()) {
        rows << QVariantMap{{QStringLiteral("id"), q.value(0)},
                            {QStringLiteral("name"), q.value(1)},
                            {QStringLiteral("sku"), q.value(2)},
                            {QStringLiteral("assigned_here"), q.value(3).toInt() != 0}};
    }
    return rows;
}

// Gives a row for each active branch the user may see, whether or not the item is assigned there.
// A branch without the item shows assigned false and qty 0, while its prices stay null rather than
// zero.
QList<QVariantMap> DatabaseManager::getItemBranchAssignments(int itemId)
{
    QList<QVariantMap> rows;
    if (itemId <= 0)
        return rows;
    QSqlQuery q(m_db);
    // The item conditions belong in the ON clauses: moved to WHERE they would drop the branches
    // that have no row for the item, and the list could no longer show where it is unassigned.
    q.prepare(QStringLiteral(
        "SELECT b.id, b.name, b.code, b.is_main, b.branch_uuid, ib.id, bs.qty, "
        "ib.purchase_price, ib.sale_price, ib.wholesale_price FROM branches b "
        "LEFT JOIN item_branches ib ON ib.branch_id=b.id AND ib.item_id=? "
        "LEFT JOIN item_branch_stock bs ON bs.branch_id=b.id AND bs.item_id=? "
        "WHERE b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='') "
        "ORDER BY b.is_main DESC, b.name ASC"));
    // The item id is bound twice, once for the assignment join and once for the stock join.
    q.addBindValue(itemId);
    q.addBindValue(itemId);
    if (!q.exec())
        return rows;
    const int current = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    while (q.next()) {
        const int branch = q.value(0).toInt();
        if (branch != current && !ctx.canAccessBranch(branch))
            continue;
        rows << QVariantMap{{QStringLiteral("branch_id"), branch},
                            {QStringLiteral("name"), q.value(1)},
                            {QStringLiteral("code"), q.value(2)},
                            {QStringLiteral("is_main"), q.value(3)},
                            {QStringLiteral("branch_uuid"), q.value(4)},
                            {QStringLiteral("assigned"), !q.value(5).isNull()},
                            {QStringLiteral("qty"), q.value(6).isNull() ? 0.0 : q.value(6).toDouble()},
                            {QStringLiteral("purchase_price"), q.value(7)},
                            {QStringLiteral("sale_price"), q.value(8)},
                            {QStringLiteral("wholesale_price"), q.value(9)}};
    }
    return rows;
}

// The SQL and the reading of its rows both come from ItemSyncRead, so the column order is settled
// there; this method only supplies the prepared statement on its connection.
QVariantList DatabaseManager::branchAssignmentsPayload(int itemId)
{
    return ItemSyncRead::assignments(PostingReads::query(m_db, ItemSyncRead::assignmentsSql()), itemId);
}

// True only while one real branch is selected; All Branches mode and a missing selection both give
// false.
bool DatabaseManager::branchStockActive() const
{
    return !BranchContext::instance().isAllBranches() && currentBranchId() > 0;
}

// Follows branchStockActive, so changing that condition also changes when items are scoped to a
// branch.
bool DatabaseManager::itemScopeActive() const
{
    return branchStockActive();
}

// Reads the branch total from item_branch_stock, also when warehouses are on. Zero can mean no
// row, no access or a failed query, and the figure can be negative after a shortfall.
double DatabaseManager::branchStock(int itemId, int branchId) const
{
    const int branch = itemId > 0 ? readableBranch(*this, branchId) : 0;
    if (branch <= 0)
        return 0.0;
    PostingReads::KeptStatement& q = PostingReads::query(
        m_db, QStringLiteral("SELECT COALESCE(qty,0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"));
    q.addBindValue(itemId);
    q.addBindValue(branch);
    const double qty = q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
    q.finish();
    return qty;
}

// Items without a stock row are absent from the map, so read it with value(), which gives 0 for
// them. An unreadable branch and a failed query both give an empty map.
QHash<int, double> DatabaseManager::branchStockMap(int branchId) const
{
    QHash<int, double> stock;
    const int branch = readableBranch(*this, branchId);
    if (branch <= 0)
        return stock;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT item_id, COALESCE(qty,0) FROM item_branch_stock WHERE branch_id=?"));
    q.addBindValue(branch);
    if (!q.exec())
        return stock;
    while (q.next())
        stock.insert(q.value(0).toInt(), q.value(1).toDouble());
    return stock;
}

// Returns SQL text to be placed in a larger query, not a quantity. For alias i and branch 3 it is
// a subselect on bs.item_id=i.id AND bs.branch_id=3. The alias goes into the text unchanged, so it
// must be a fixed name from the caller's query, and not bs, which the subselect uses itself.
QString DatabaseManager::branchStockExpr(const QString& itemAlias) const
{
    const BranchContext& ctx = BranchContext::instance();
    // The sum over branches is for admin-like users only; others in All Branches mode fall through
    // to the literal 0. The IN condition leaves out stock rows whose branch no longer exists.
    if (ctx.isAllBranches() && ctx.isAdminLike())
        return QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=%1.id "
                              "AND bs.branch_id IN (SELECT id FROM branches)),0)")
            .arg(itemAlias);
    if (!branchStockActive())
        return QStringLiteral("0");
    return QStringLiteral("COALESCE((SELECT bs.qty FROM item_branch_stock bs WHERE bs.item_id=%1.id "
                          "AND bs.branch_id=%2),0)")
        .arg(itemAlias)
        .arg(currentBranchId());
}

// Checks whether stock of this item may be written in this branch and stops at the first failure,
// whose text goes to err. Selection and permission are tested before the database rows, and the
// warehouse comes last.
bool DatabaseManager::validateInventoryWrite(int itemId, int branchId, int warehouseId, bool requireAssignment,
                                             QString* err) const
{
    // With warehouses off the id is zeroed before the key is built, so a leftover id neither makes
    // a separate key nor gets looked up.
    const bool warehouses = isWarehouseEnabled();
    if (!warehouses)
        warehouseId = 0;
    if (itemId <= 0 || branchId <= 0)
        return fail(err, QStringLiteral("A valid product and branch are required."));
    // A posting writes the same item several times (check, batches, stock) and changes
    // none of the rows looked at here; a write found valid once stays valid in it.
    const QString kept = PostingReads::active()
        ? PostingReads::numberedKey(QLatin1StringView("inventory-write"),
                                    {itemId, branchId, warehouseId, requireAssignment ? 1 : 0})
        : QString();
    // The key includes requireAssignment, so a write accepted without the assignment check does
    // not count as accepted with it.
    if (PostingReads::find(kept))
        return true;

    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAllBranches())
        return fail(err, QStringLiteral("Stock cannot be changed while All Branches mode is active."));
    // Access to another branch is not enough: with branch 3 selected, a write to branch 5 is
    // refused even if the user may use both.
    const int current = currentBranchId();
    if (current <= 0 || branchId != current)
        return fail(err, QStringLiteral("Stock writes are limited to the selected branch."));
    if (!ctx.canAccessBranch(branchId))
        return fail(err, QStringLiteral("You do not have permission to use this branch."));
    // The branch is the same for every item of a posting: it is looked at once.
    const QString keptBranch = PostingReads::active() ? PostingReads::activeBranchKey(branchId) : QString();
    if (!PostingReads::find(keptBranch)) {
        if (!rowExists(m_db,
                       QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                                      "AND (deleted_at IS NULL OR deleted_at='')"),
                       {branchId}))
            return fail(err, QStringLiteral("Branch was not found or is inactive."));
        // Kept only after the branch was found, so a refusal is never remembered as a pass.
        PostingReads::keep(keptBranch, true);
    }
    {
        // The item and its assignment to the branch, in one statement, unless the sale line
        // writing it has just read both.
        bool itemFound = true;
        bool assigned = false;
        // A kept entry stands for an item already read, so itemFound keeps its initial true and
        // only the assignment is taken from the entry.
        if (const QVariant* known = PostingReads::find(PostingReads::itemAssignmentKey(itemId, branchId))) {
            assigned = known->toBool();
        } else {
            // Two EXISTS give one row even when nothing matches, which lets a missing product be
            // told apart from an unassigned one. If the query itself fails, both stay false and
            // the product is reported as not found.
            PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("SELECT EXISTS(SELECT 1 FROM items WHERE id=?), "
                                                                    "EXISTS(SELECT 1 FROM item_branches WHERE "
                                                                    "item_id=? AND branch_id=?)"));
            q.addBindValue(itemId);
            q.addBindValue(itemId);
            q.addBindValue(branchId);
            const bool ran = q.exec() && q.next();
            itemFound = ran && q.value(0).toInt() != 0;
            assigned = ran && q.value(1).toInt() != 0;
            q.finish();
        }
        if (!itemFound)
            return fail(err, QStringLiteral("Product was not found."));
        if (requireAssignment && !assigned)
            return fail(err, QStringLiteral("Product is not assigned to this branch."));
    }
    // With warehouses on, naming a warehouse is compulsory; the next check also wants it active
    // and in this same branch.
    if (warehouses && warehouseId <= 0)
        return fail(err, QStringLiteral("Select a warehouse belonging to this branch."));
    if (warehouseId > 0
        && !rowExists(m_db, QStringLiteral("SELECT 1 FROM warehouses WHERE id=? AND branch_id=? AND is_active=1"),
                      {warehouseId, branchId}))
        return fail(err, QStringLiteral("Warehouse was not found in the selected branch."));
    PostingReads::keep(kept, true);
    return true;
}

// Stores qty as the new absolute stock, not as a change. The item must be assigned to the branch.
// A negative qty beyond the tolerance is refused unless mayGoShort is set, which adjustBranchStock
// does for shortfalls it has already accepted.
bool DatabaseManager::setBranchStock(int itemId, int branchId, double qty, int warehouseId, QString* err, bool mayGoShort)
{
    if (!mayGoShort && qty < -Money::kQtyEpsilon)
        return fail(err, QStringLiteral("Stock cannot be negative."));
    const bool warehouses = isWarehouseEnabled();
    if (!warehouses)
        warehouseId = 0;
    if (!validateInventoryWrite(itemId, branchId, warehouseId, true, err))
        return false;

    // A trigger that refuses the write aborts this one statement, and SQLite undoes the
    // statement whole (its trigger writes too), leaving the caller's document transaction to
    // decide about the rest: no savepoint of its own is needed around it.
    // A sale moves rows that are there already: the plain update is tried first, and the row
    // is added only when it is missing (same rows and triggers as the upsert, less work).
    if (!warehouses) {
        PostingReads::KeptStatement& u = PostingReads::query(
            m_db, QStringLiteral("UPDATE item_branch_stock SET qty=?, updated_at=datetime('now','localtime') "
                                 "WHERE item_id=? AND branch_id=?"));
        u.addBindValue(qty);
        u.addBindValue(itemId);
        u.addBindValue(branchId);
        const bool updated = u.exec();
        // Error text and row count are taken before finish(), which ends the result they belong
        // to.
        const QString updateError = updated ? QString() : u.lastError().text();
        const int changed = updated ? u.numRowsAffected() : 0;
        u.finish();
        if (!updated)
            return fail(err, updateError);
        // SQLite counts a matched row even when its value stays the same, so zero here means the
        // row is missing and has to be inserted below.
        if (changed > 0)
            return true;
    }
    // With warehouses on this is the only write: one row per item and warehouse. Otherwise it adds
    // the branch row the update did not find. Each ON CONFLICT target needs a unique index on
    // exactly those columns, or SQLite rejects the statement.
    PostingReads::KeptStatement& q = PostingReads::query(
        m_db, warehouses
                  ? QStringLiteral("INSERT INTO item_warehouse_stock(item_id,warehouse_id,branch_id,qty,updated_at) "
                                   "VALUES(?,?,?,?,datetime('now','localtime')) ON CONFLICT(item_id,warehouse_id) DO "
                                   "UPDATE SET branch_id=excluded.branch_id,qty=excluded.qty,updated_at=excluded.updated_at")
                  : QStringLiteral("INSERT INTO item_branch_stock(item_id,branch_id,qty,updated_at) "
                                   "VALUES(?,?,?,datetime('now','localtime')) ON CONFLICT(item_id,branch_id) DO UPDATE SET "
                                   "qty=excluded.qty,updated_at=excluded.updated_at"));
    q.addBindValue(itemId);
    // The warehouse statement has one more placeholder, between item and branch; the binding order
    // has to match it.
    if (warehouses)
        q.addBindValue(warehouseId);
    q.addBindValue(branchId);
    q.addBindValue(qty);
    const bool written = q.exec();
    const QString error = written ? QString() : q.lastError().text();
    q.finish();
    if (!written)
        return fail(err, error);
    return true;
}

// Adds delta to the present quantity and hands the sum to setBranchStock: 5 with a delta of -2 is
// stored as 3. Since the reading and the writing are separate statements, the row must not change
// between them.
bool DatabaseManager::adjustBranchStock(int itemId, int branchId, double delta, int warehouseId, QString* err)
{
    const bool warehouses = isWarehouseEnabled();
    // Before goods are taken out, branch stock that lies in no bin is moved to the main bin. With
    // 10 in the branch and 6 in bins, the main bin gains 4 first; without this step a sale from it
    // could be refused although the branch has the goods.
    if (!warehouses)
        warehouseId = 0;
    else if (delta < 0)
        reconcileItemWarehouseBins(branchId, itemId);
    if (!validateInventoryWrite(itemId, branchId, warehouseId, true, err))
        return false;

    double before = 0.0;
    if (warehouses) {
        QSqlQuery q(m_db);
        // A bin row counts only if its warehouse belongs to this branch and the row names the same
        // branch or none. Without such a row the starting quantity stays 0.
        q.prepare(QStringLiteral(
            "SELECT COALESCE(ws.qty,0) FROM item_warehouse_stock ws JOIN warehouses w ON w.id=ws.warehouse_id "
            "AND w.branch_id=? WHERE ws.item_id=? AND ws.warehouse_id=? "
            "AND (COALESCE(ws.branch_id,0)=0 OR ws.branch_id=?)"));
        q.addBindValue(branchId);
        q.addBindValue(itemId);
        q.addBindValue(warehouseId);
        q.addBindValue(branchId);
        if (!q.exec())
            return fail(err, q.lastError().text());
        if (q.next())
            before = q.value(0).toDouble();
    } else {
        before = branchStock(itemId, branchId);
    }

    // The order of the cases below matters. From -3 a delta of 2 gives -1, which is stored as it
    // is; from 1 a delta of -3 gives -2, which is accepted only while StockShortfall allows it and
    // is otherwise refused as insufficient.
    const double after = before + delta;
    // Stock already below zero (two devices sold the last units apart) is filled from there:
    // what comes in lowers the shortfall and is never refused as short.
    if (after < -Money::kQtyEpsilon && delta > 0)
        return setBranchStock(itemId, branchId, after, warehouseId, err, true);
    // A take-back after two devices met goes whatever the stock: below zero as the same
    // movements pulled would count it (a bin is counted again from its movements after).
    if (after < -Money::kQtyEpsilon && StockShortfall::allowed()) {
        if (!warehouses)
            return setBranchStock(itemId, branchId, after, warehouseId, err, true);
        // With warehouses on nothing is written here: the item is noted for a recount and the call
        // still reports success.
        StockShortfall::noteRecount(itemId, branchId);
        return true;
    }
    // Float noise from repeated additions must neither block a sale nor leave a negative
    // stock behind.
    if (after < -Money::kQtyEpsilon)
        return fail(err, QStringLiteral("Insufficient stock."));
    // Only a negative within the tolerance can reach this point, and it becomes 0: taking 0.1
    // three times from 0.3 leaves about -2.8e-17 in doubles.
    return setBranchStock(itemId, branchId, qMax(0.0, after), warehouseId, err);
}

void DatabaseManager::reconcileWarehouseBins(int branchId)
{
    // Item id 0 stands for all items of the branch.
    reconcileItemWarehouseBins(branchId, 0);
}

// Compares each item's branch stock with the sum of its bins and puts what is missing into one
// warehouse. Only positive gaps are filled; bins holding more than the branch figure are left as
// they are. A failed query or a branch without an active warehouse ends it silently.
void DatabaseManager::reconcileItemWarehouseBins(int branchId, int itemId)
{
    if (branchId < 1 || !isWarehouseEnabled())
        return;
    QSqlQuery q(m_db);
    // The main warehouse is preferred; if none is marked as main, the active one with the lowest
    // id receives the stock.
    q.prepare(QStringLiteral("SELECT id FROM warehouses WHERE branch_id=? AND is_active=1 "
                             "ORDER BY is_main DESC, id LIMIT 1"));
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return;
    const int mainWarehouse = q.value(0).toInt();

    // One item looks at that item's rows alone, so a sale's cost does not grow with the shop.
    q.prepare(QStringLiteral(
                  "SELECT item_id, gap FROM (SELECT bs.item_id AS item_id, bs.qty - COALESCE((SELECT SUM(ws.qty) "
                  "FROM item_warehouse_stock ws JOIN warehouses w ON w.id=ws.warehouse_id "
                  "WHERE ws.item_id=bs.item_id AND w.branch_id=?),0) AS gap FROM item_branch_stock bs "
                  "WHERE bs.branch_id=?%1) WHERE gap > 0.0000001")
                  .arg(itemId > 0 ? QStringLiteral(" AND bs.item_id=?") : QString()));
    // The branch is bound twice, for the bin sum and for the branch rows, and the item follows
    // only when its condition was added to the text.
    q.addBindValue(branchId);
    q.addBindValue(branchId);
    if (itemId > 0)
        q.addBindValue(itemId);
    if (!q.exec())
        return;
    // The gaps are read to the end before any write, because the inserts change the very table the
    // query sums.
    QList<QPair<int, double>> gaps;
    while (q.next())
        gaps.append({q.value(0).toInt(), q.value(1).toDouble()});
    if (gaps.isEmpty())
        return;

    // With the override set the bin triggers leave branch stock alone: the stock is only
    // moved into a bin, not added.
    withStockBranchOverride(branchId, [&](QString*) {
        QSqlQuery ins(m_db);
        // The conflict branch adds to the bin, unlike the upsert in setBranchStock, which
        // replaces: a bin with 2 and a gap of 4 ends at 6.
        ins.prepare(QStringLiteral(
            "INSERT INTO item_warehouse_stock(item_id,warehouse_id,branch_id,qty,updated_at) "
            "VALUES(?,?,?,?,datetime('now','localtime')) ON CONFLICT(item_id,warehouse_id) DO UPDATE SET "
            "branch_id=excluded.branch_id, qty=qty+excluded.qty, updated_at=excluded.updated_at"));
        // Inside the loop itemId is the item of the current gap and hides the parameter, which may
        // be 0.
        for (const auto& [itemId, gap] : std::as_const(gaps)) {
            ins.addBindValue(itemId);
            ins.addBindValue(mainWarehouse);
            ins.addBindValue(branchId);
            ins.addBindValue(gap);
            // A refused item is only logged and the remaining ones are still moved; the callback
            // returns true either way.
            if (!ins.exec())
                qWarning() << "reconcileWarehouseBins: item" << itemId << ins.lastError().text();
        }
        return true;
    });
}

// Lists the item's quantity in each active branch, with 0 where it has no stock row. Admin-like
// users see them all; others see the branches in accessibleBranches, and the current branch gets
// no exception of its own.
QList<QVariantMap> DatabaseManager::getBranchStockBreakdown(int itemId)
{
    QList<QVariantMap> rows;
    const BranchContext& ctx = BranchContext::instance();
    const bool restricted = !ctx.isAdminLike();
    QSet<int> allowed;
    // The permitted ids are gathered once, so each row costs a set lookup.
    if (restricted) {
        for (const QVariantMap& branch : ctx.accessibleBranches())
            allowed.insert(branch.value(QStringLiteral("id")).toInt());
    }
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT b.id, b.name, b.code, b.is_main, COALESCE(bs.qty,0) FROM branches b "
                             "LEFT JOIN item_branch_stock bs ON bs.branch_id=b.id AND bs.item_id=? "
                             "WHERE b.status='Active' AND (b.deleted_at IS NULL OR b.deleted_at='') "
                             "ORDER BY b.is_main DESC, b.name ASC"));
    q.addBindValue(itemId);
    if (!q.exec())
        return rows;
    while (q.next()) {
        const int branch = q.value(0).toInt();
        if (restricted && !allowed.contains(branch))
            continue;
        rows << QVariantMap{{QStringLiteral("branch_id"), branch},
                            {QStringLiteral("name"), q.value(1)},
                            {QStringLiteral("code"), q.value(2)},
                            {QStringLiteral("is_main"), q.value(3)},
                            {QStringLiteral("qty"), q.value(4).toDouble()}};
    }
    return rows;
}
