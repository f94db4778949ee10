/*
 * Writes the item_branches rows that give an item its prices in one branch, along with the stock
 * row and tombstones that go with them. Local edits and pulled rows meet in assignItemToBranch: it
 * settles the prices, writes the row, clears the tombstones and adds an empty stock row, in that
 * order. Removal runs the other way and is refused while stock remains. Pulled rows are first
 * matched to a local branch and checked against the tombstones, so a local removal outlasts later
 * pulls. Success is reported as a bool, and the steps open no transaction of their own.
 */
#include "data/databasemanager.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/catalogue/itemtombstones.h"
#include "data/catalogue/pricekeys.h"
#include "data/dataerrors.h"
#include "data/postingreads.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Which branches carry an item, at which prices. A removal leaves a tombstone per item key
// so that a pulled copy of the assignment does not bring it back; an explicit assignment
// clears it.

namespace {

using DataErrors::fail;

// A non-admin writes only the branch in use; an admin any branch they may reach.
bool branchWriteAllowed(const DatabaseManager& dm, int branchId)
{
    // In the all-branches view `own` is false even when the ids agree, so only an admin-like user
    // can write there. Access to the branch is required in both cases.
    const BranchContext& ctx = BranchContext::instance();
    const bool own = branchId == dm.currentBranchId() && !ctx.isAllBranches();
    return (own || ctx.isAdminLike()) && ctx.canAccessBranch(branchId);
}

} // namespace

// Returns true without writing or queueing anything when the item is already assigned and `prices`
// is empty; `copyFromBranchId` then plays no part. With prices given, an existing assignment is
// updated instead.
bool DatabaseManager::assignItemToBranch(int itemId, int branchId, const QVariantMap& prices,
                                         int copyFromBranchId, bool queueSync)
{
    if (itemId <= 0 || branchId <= 0)
        return false;
    // The user's rights are not asked for during a remote sync, since pulled rows may concern
    // branches other than the one in use.
    if (!isRemoteSyncInProgress() && !branchWriteAllowed(*this, branchId)) {
        qWarning() << "assignItemToBranch denied for branch" << branchId;
        return false;
    }
    // Every statement here is kept prepared: an import assigns each of its products.
    auto kept = [this](const QString& sql, const QVariantList& binds) -> PostingReads::KeptStatement& {
        // Values are bound by position, so `binds` must follow the order of the question marks.
        // The statement outlives this call, which is why each use below ends with finish().
        PostingReads::KeptStatement& q = PostingReads::query(m_db, sql);
        for (const QVariant& v : binds)
            q.addBindValue(v);
        return q;
    };
    {
        PostingReads::KeptStatement& q = kept(QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                                           "AND (deleted_at IS NULL OR deleted_at='')"),
                            {branchId});
        // The answer is taken before finish(), which discards the result row.
        const bool live = q.exec() && q.next();
        q.finish();
        if (!live)
            return false;
    }
    if (!PostingReads::connectionKnows(QStringLiteral("item-branch-support")) && !ensureItemBranchSupport())
        return false;

    const bool existed = isItemAssignedToBranch(itemId, branchId);
    if (existed && prices.isEmpty())
        return true;

    // Prices are laid in three layers, the later winning: catalogue, source branch, caller. With
    // 10/15/12 in items, 11/16/13 in the source branch and only a sale price of 20 passed, the row
    // gets 11/20/13. The index ties the select's column order to kPriceKeys, so both must stay
    // purchase, sale, wholesale.
    double working[3] = {0, 0, 0};
    {
        PostingReads::KeptStatement& q = kept(QStringLiteral("SELECT purchase_price, sale_price, wholesale_price FROM items WHERE id=?"),
                            {itemId});
        // An id with no items row stops here, so no assignment is made for a product that does not
        // exist.
        if (!q.exec() || !q.next()) {
            q.finish();
            return false;
        }
        for (int i = 0; i < 3; ++i)
            working[i] = q.value(i).toDouble();
        q.finish();
    }
    if (copyFromBranchId > 0) {
        const QVariantMap source = itemBranchPrices(itemId, copyFromBranchId);
        for (int i = 0; i < 3; ++i) {
            if (source.contains(QLatin1String(kPriceKeys[i])))
                working[i] = source.value(QLatin1String(kPriceKeys[i])).toDouble();
        }
    }
    // Presence of the key decides, not its value: an explicit 0 replaces the inherited price.
    for (int i = 0; i < 3; ++i) {
        if (prices.contains(QLatin1String(kPriceKeys[i])))
            working[i] = prices.value(QLatin1String(kPriceKeys[i])).toDouble();
    }

    {
        // The two statements bind in different orders: prices first for the update, ids first for
        // the insert. An insert that meets an existing row is ignored and still counts as written.
        PostingReads::KeptStatement& q = existed
            ? kept(QStringLiteral("UPDATE item_branches SET purchase_price=?, sale_price=?, wholesale_price=?, "
                                  "updated_at=datetime('now','localtime') WHERE item_id=? AND branch_id=?"),
                   {working[0], working[1], working[2], itemId, branchId})
            : kept(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                  "sale_price, wholesale_price, assigned_by) VALUES (?, ?, ?, ?, ?, 'app')"),
                   {itemId, branchId, working[0], working[1], working[2]});
        const bool written = q.exec();
        if (!written)
            qWarning() << "assignItemToBranch failed:" << q.lastError().text();
        q.finish();
        if (!written)
            return false;
    }

    // Reached only once the row is written, so a failed assignment leaves the tombstones in place.
    // An item can have several keys, and a tombstone left under one of them would still block
    // pulled rows.
    ItemTombstones::ensureTables(m_db);
    for (const QString& key : ItemTombstones::itemKeys(m_db, itemId)) {
        PostingReads::KeptStatement& clear = kept(QStringLiteral("DELETE FROM sync_removed_item_branches WHERE item_key=? AND branch_id=?"),
                                {key, branchId});
        clear.exec();
        clear.finish();
    }
    {
        // The zero row makes the item show in lists filtered by stockedHereOnly, which look for a
        // stock row whatever its quantity. OR IGNORE keeps a quantity already there.
        PostingReads::KeptStatement& q = kept(QStringLiteral("INSERT OR IGNORE INTO item_branch_stock (item_id, branch_id, qty) "
                                           "VALUES (?, ?, 0)"),
                            {itemId, branchId});
        q.exec();
        q.finish();
    }
    if (queueSync)
        queueItemSyncRecord(itemId, QStringLiteral("update"), QString());
    return true;
}

// Takes the item out of one branch; the items row itself stays. The delete also fires
// trg_item_assignment_lost where that trigger exists, which notes the item for the next
// OrphanItems pass.
bool DatabaseManager::unassignItemFromBranch(int itemId, int branchId, QString* err)
{
    if (itemId <= 0 || branchId <= 0)
        return false;
    if (!branchWriteAllowed(*this, branchId))
        return fail(err, QStringLiteral("You are not allowed to change this branch's product assignment."));
    // The absolute value makes negative stock block the removal as well.
    if (std::fabs(branchStock(itemId, branchId)) > Money::kQtyEpsilon)
        return fail(err, QStringLiteral("This branch still has stock of the product. Transfer or adjust the "
                                        "stock to zero first."));
    ItemTombstones::ensureTables(m_db);
    const QStringList keys = ItemTombstones::itemKeys(m_db, itemId);

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM item_branches WHERE item_id=? AND branch_id=?"));
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    if (!q.exec())
        return fail(err, q.lastError().text());

    // One tombstone per key, because a pulled row is refused when any key matches. OR REPLACE
    // renews removed_at if the item was removed before.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_removed_item_branches (item_key, branch_id, removed_at) "
                             "VALUES (?, ?, datetime('now','localtime'))"));
    for (const QString& key : keys) {
        q.addBindValue(key);
        q.addBindValue(branchId);
        q.exec();
    }
    // Only a stock row that is zero within the tolerance goes: 0.00000005 or a null quantity is
    // deleted, 0.001 is kept.
    q.prepare(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id=? AND branch_id=? "
                             "AND ABS(COALESCE(qty,0))<0.0000001"));
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    q.exec();
    queueItemSyncRecord(itemId, QStringLiteral("update"), QString());
    return true;
}

// Overwrites all three prices of an existing assignment and never creates one. It queues no sync
// record itself.
bool DatabaseManager::setItemBranchPrices(int itemId, int branchId, double purchase, double sale, double wholesale)
{
    if (itemId <= 0 || branchId <= 0 || !branchWriteAllowed(*this, branchId))
        return false;
    if (!isItemAssignedToBranch(itemId, branchId))
        return false;
    // Kept prepared: the statement sets off the item triggers, which cost far more to
    // compile than to run, and an import prices every row it updates.
    PostingReads::KeptStatement& q = PostingReads::query(
        m_db, QStringLiteral("UPDATE item_branches SET purchase_price=?, sale_price=?, wholesale_price=?, "
                             "updated_at=datetime('now','localtime') WHERE item_id=? AND branch_id=?"));
    q.addBindValue(purchase);
    q.addBindValue(sale);
    q.addBindValue(wholesale);
    q.addBindValue(itemId);
    q.addBindValue(branchId);
    const bool ran = q.exec();
    q.finish();
    return ran;
}

// Works on the branch in use only, so it refuses in the all-branches view, where no single row is
// meant. False also when the update touched no row.
bool DatabaseManager::setBranchPurchasePrice(int itemId, double price)
{
    if (itemId <= 0)
        return false;
    const int branch = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branch <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branch) || !isItemAssignedToBranch(itemId, branch))
        return false;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE item_branches SET purchase_price=?, updated_at=datetime('now','localtime') "
                             "WHERE item_id=? AND branch_id=?"));
    q.addBindValue(price);
    q.addBindValue(itemId);
    q.addBindValue(branch);
    return q.exec() && q.numRowsAffected() > 0;
}

// Only adds missing assignments: a row for a branch that already carries the item is skipped, and
// its prices are not taken over.
void DatabaseManager::applyRemoteBranchAssignments(int itemId, const QVariantList& rows)
{
    if (itemId <= 0)
        return;
    qInfo() << "[MB-DIAG] product assignments begin item=" << itemId << "rows=" << rows.size();
    ItemTombstones::ensureTables(m_db);
    const QStringList keys = ItemTombstones::itemKeys(m_db, itemId);

    for (const QVariant& entry : rows) {
        const QVariantMap row = entry.toMap();
        const QString uuid = row.value(QStringLiteral("branch_uuid")).toString();
        const QString code = row.value(QStringLiteral("branch_code")).toString().trimmed().toUpper();

        int localBranch = 0;
        QSqlQuery q(m_db);
        // The code is used here only when the row has no uuid; it is trimmed and upper-cased
        // above, so " br1 " finds a branch coded "Br1".
        if (!uuid.isEmpty()) {
            q.prepare(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? LIMIT 1"));
            q.addBindValue(uuid);
        } else {
            q.prepare(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=? LIMIT 1"));
            q.addBindValue(code);
        }
        if (q.exec() && q.next())
            localBranch = q.value(0).toInt();
        // True for any match of the first lookup, including one by code when the row had no uuid.
        // It feeds the log lines only.
        const bool uuidMatched = localBranch > 0;

        // A uuid unknown here falls back to the code, this time among branches not deleted.
        if (localBranch <= 0 && !uuid.isEmpty() && !code.isEmpty()) {
            q.prepare(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=? "
                                     "AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"));
            q.addBindValue(code);
            if (q.exec() && q.next()) {
                localBranch = q.value(0).toInt();
                qWarning() << "[MB-DIAG] product assignment UUID mismatch; branch-code fallback used"
                           << "item=" << itemId << "uuid=" << uuid << "code=" << code
                           << "local_branch_id=" << localBranch;
            }
        }
        // The last resort needs both exactly one live branch and single-branch mode. With two live
        // branches the target would be a guess, so the row is skipped.
        if (localBranch <= 0) {
            QList<int> live;
            if (q.exec(QStringLiteral("SELECT id FROM branches WHERE deleted_at IS NULL OR deleted_at=''"))) {
                while (q.next())
                    live.append(q.value(0).toInt());
            }
            if (live.size() == 1 && live.first() > 0 && BranchContext::instance().isSingleBranchMode())
                localBranch = live.first();
        }
        if (localBranch <= 0) {
            qWarning() << "[MB-DIAG] assignment SKIPPED item=" << itemId << "uuid=" << uuid << "code=" << code
                       << "(branch not on this device yet)";
            continue;
        }

        bool removedHere = false;
        q.prepare(QStringLiteral("SELECT 1 FROM sync_removed_item_branches WHERE item_key=? AND branch_id=? LIMIT 1"));
        // One tombstone under any of the item's keys is enough to refuse the row.
        for (const QString& key : keys) {
            q.addBindValue(key);
            q.addBindValue(localBranch);
            if (q.exec() && q.next()) {
                removedHere = true;
                break;
            }
        }
        if (removedHere) {
            qInfo() << "[MB-DIAG] product assignment skipped (removed locally) item=" << itemId
                    << "local_branch_id=" << localBranch;
            continue;
        }
        if (isItemAssignedToBranch(itemId, localBranch)) {
            qInfo() << "[MB-DIAG] product assignment already exists item=" << itemId << "remote_uuid=" << uuid
                    << "code=" << code << "uuid_matched=" << uuidMatched << "local_branch_id=" << localBranch;
            continue;
        }
        // Null or absent prices are left out so that assignItemToBranch falls back to the
        // catalogue price; passed on, a null would become 0.
        QVariantMap prices;
        for (const char* key : kPriceKeys) {
            const QVariant value = row.value(QLatin1String(key));
            if (value.isValid() && !value.isNull())
                prices.insert(QLatin1String(key), value);
        }
        // Not queued for sync, so a row just pulled is not sent back out. No source branch is
        // given: prices come from the row, then the catalogue.
        const bool ok = assignItemToBranch(itemId, localBranch, prices, 0, false);
        qInfo() << "[MB-DIAG] product assignment result item=" << itemId << "remote_uuid=" << uuid
                << "code=" << code << "uuid_matched=" << uuidMatched << "local_branch_id=" << localBranch
                << "success=" << ok;
    }
}
