#include "sync/pulledstockrebuild.h"

#include "data/catalogue/itemtombstones.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"
#include "sync/pullapply.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace {

// A transaction of a background run holds the file's write lock about this long (its size
// follows the time its steps took); the run then rests a moment, so a write of the interface
// waiting for it gets in first.
constexpr qint64 kTransactionBudgetMs = 15;
constexpr int kRestMs = 3;
constexpr qint64 kProgressEveryMs = 100;
constexpr qint64 kCheckpointEveryMs = 250;
// Pairs a step starts at, and the fewest it shrinks to: the run's thread is of low priority,
// and on a busy machine a step's time is mostly the wait for a processor, which fewer pairs
// do not shorten (a pair's own work is some 60 µs).
constexpr int kFirstStep = 32;
constexpr int kFewestStep = 16;
constexpr int kLargestStep = 4096;

std::atomic<int> g_pairsPerTransaction{0};

using Pair = QPair<int, int>;

const QString kMarkFact = QStringLiteral("pulled-stock-marks");

bool ensureTables(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pulled_stock_pending (item_id INTEGER NOT NULL, "
                              "branch_id INTEGER NOT NULL, PRIMARY KEY (item_id, branch_id)) WITHOUT ROWID"))
        && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS pulled_stock_full (id INTEGER PRIMARY KEY CHECK (id = 1), "
                                 "after_item INTEGER NOT NULL)")))
        return true;
    qWarning() << "[SYNC PULL] stock rebuild marks could not be made:" << q.lastError().text();
    return false;
}

bool run(QSqlQuery& q, const QVariantList& binds, QString* error = nullptr)
{
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (q.exec())
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

// What the file says about branches and warehouses, read once per rebuild.
struct Setup
{
    QSet<int> live;
    int mainBranch = 0;
    bool multiBranch = false;
    bool warehouses = false;

    // Movements that name no branch belong to the main branch; those of a branch that is
    // gone are left out (0).
    int targetOf(int branch) const { return branch > 0 ? (live.contains(branch) ? branch : 0) : mainBranch; }
};

bool readSetup(const QSqlDatabase& db, Setup* setup)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT id, COALESCE(is_main,0) FROM branches WHERE deleted_at IS NULL OR deleted_at='' "
                               "ORDER BY id"))) {
        qWarning() << "[SYNC PULL] stock rebuild: branches could not be read:" << q.lastError().text();
        return false;
    }
    int last = 0;
    while (q.next()) {
        const int id = q.value(0).toInt();
        if (id <= 0)
            continue;
        setup->live.insert(id);
        last = id;
        if (setup->mainBranch == 0 && q.value(1).toInt() == 1)
            setup->mainBranch = id;
    }
    if (setup->mainBranch == 0)
        setup->mainBranch = last;
    setup->multiBranch = setup->live.size() > 1;
    if (!q.exec(QStringLiteral("SELECT value FROM settings WHERE key='warehouse_enabled'")))
        return false;
    setup->warehouses = q.next() && q.value(0).toString() == QLatin1String("1");
    return true;
}

// The statements of one rebuild on one connection, prepared once: each prepare of a stock
// write compiles the stock tables' triggers again, which costs more than the write itself.
struct Statements
{
    explicit Statements(const QSqlDatabase& db)
        : db(db), fullState(db), fullItems(db), fullAdvance(db), fullDone(db), pendingPairs(db), pendingInRange(db),
          unmark(db), unmarkRange(db), assigned(db), assign(db), clearTombstone(db), branchUpsert(db),
          warehouseUpsert(db), warehouseZero(db), warehousesOf(db), makeWarehouse(db), sizeRows(db), sizeUpsert(db),
          readSetting(db), writeSetting(db), dropSetting(db), savepoint(db), release(db), rollbackTo(db)
    {
    }

    bool prepare()
    {
        const bool ok =
            fullState.prepare(QStringLiteral("SELECT after_item FROM pulled_stock_full WHERE id=1"))
            && fullItems.prepare(QStringLiteral("SELECT DISTINCT item_id FROM stock_movements WHERE item_id>? "
                                                "ORDER BY item_id LIMIT ?"))
            && fullAdvance.prepare(QStringLiteral("UPDATE pulled_stock_full SET after_item=? WHERE id=1"))
            && fullDone.prepare(QStringLiteral("DELETE FROM pulled_stock_full WHERE id=1"))
            && pendingPairs.prepare(QStringLiteral("SELECT item_id, branch_id FROM pulled_stock_pending "
                                                   "ORDER BY item_id, branch_id LIMIT ?"))
            && pendingInRange.prepare(QStringLiteral("SELECT item_id, branch_id FROM pulled_stock_pending "
                                                     "WHERE item_id BETWEEN ? AND ?"))
            && unmark.prepare(QStringLiteral("DELETE FROM pulled_stock_pending WHERE item_id=? AND branch_id=?"))
            && unmarkRange.prepare(QStringLiteral("DELETE FROM pulled_stock_pending WHERE item_id BETWEEN ? AND ?"))
            && assigned.prepare(QStringLiteral("SELECT 1 FROM item_branches WHERE item_id=? AND branch_id=? LIMIT 1"))
            && assign.prepare(QStringLiteral(
                "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, "
                "wholesale_price, assigned_by) SELECT id, ?, purchase_price, sale_price, wholesale_price, 'app' "
                "FROM items WHERE id=? AND EXISTS (SELECT 1 FROM branches WHERE id=? AND status='Active' AND "
                "(deleted_at IS NULL OR deleted_at=''))"))
            && clearTombstone.prepare(
                QStringLiteral("DELETE FROM sync_removed_item_branches WHERE item_key=? AND branch_id=?"))
            && branchUpsert.prepare(QStringLiteral(
                "INSERT INTO item_branch_stock (item_id, branch_id, qty, updated_at) "
                "VALUES (?,?,?,datetime('now','localtime')) ON CONFLICT(item_id, branch_id) DO UPDATE SET "
                "qty=excluded.qty, updated_at=excluded.updated_at"))
            && warehouseUpsert.prepare(QStringLiteral(
                "INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty, updated_at) "
                "VALUES (?,?,?,?,datetime('now','localtime')) ON CONFLICT(item_id, warehouse_id) DO UPDATE "
                "SET branch_id=excluded.branch_id, qty=excluded.qty, updated_at=excluded.updated_at"))
            && warehouseZero.prepare(QStringLiteral(
                "UPDATE item_warehouse_stock SET qty=0, updated_at=datetime('now','localtime') "
                "WHERE item_id=? AND warehouse_id=? AND qty<>0"))
            && warehousesOf.prepare(QStringLiteral(
                "SELECT id FROM warehouses WHERE branch_id=? ORDER BY COALESCE(is_main,0) DESC, id"))
            && makeWarehouse.prepare(QStringLiteral(
                "INSERT INTO warehouses (code, name, address, is_main, is_active, notes, branch_id, created_at, "
                "updated_at) VALUES (?, 'Main Store', '', 1, 1, 'Auto-created by stock sync', ?, "
                "datetime('now','localtime'), datetime('now','localtime'))"))
            && sizeRows.prepare(QStringLiteral(
                "SELECT v.id, s.warehouse_id, s.quantity FROM item_variants v LEFT JOIN item_variant_stock s "
                "ON s.variant_id=v.id AND s.branch_id=? WHERE v.item_id=?"))
            && sizeUpsert.prepare(QStringLiteral(
                "INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity, updated_at) "
                "VALUES (?,?,?,?,datetime('now','localtime')) ON CONFLICT(variant_id, branch_id, warehouse_id) "
                "DO UPDATE SET quantity=excluded.quantity, updated_at=excluded.updated_at"))
            && readSetting.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"))
            && writeSetting.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)"))
            && dropSetting.prepare(QStringLiteral("DELETE FROM settings WHERE key=?"))
            && savepoint.prepare(QStringLiteral("SAVEPOINT pulled_stock_pair"))
            && release.prepare(QStringLiteral("RELEASE pulled_stock_pair"))
            && rollbackTo.prepare(QStringLiteral("ROLLBACK TO pulled_stock_pair"));
        if (!ok)
            qWarning() << "[SYNC PULL] stock rebuild could not prepare its statements";
        return ok;
    }

    QSqlDatabase db;
    QSqlQuery fullState, fullItems, fullAdvance, fullDone, pendingPairs, pendingInRange, unmark, unmarkRange;
    QSqlQuery assigned, assign, clearTombstone, branchUpsert, warehouseUpsert, warehouseZero, warehousesOf,
        makeWarehouse, sizeRows, sizeUpsert;
    QSqlQuery readSetting, writeSetting, dropSetting, savepoint, release, rollbackTo;
    QHash<int, QList<int>> branchWarehouses; // main warehouse first
};

struct SavedSetting
{
    bool existed = false;
    QString value;
};

bool readSetting(Statements& s, const QString& key, SavedSetting* saved)
{
    if (!run(s.readSetting, {key}))
        return false;
    saved->existed = s.readSetting.next();
    saved->value = saved->existed ? s.readSetting.value(0).toString() : QString();
    s.readSetting.finish();
    return true;
}

bool putSetting(Statements& s, const QString& key, const SavedSetting& value)
{
    return value.existed ? run(s.writeSetting, {key, value.value}) : run(s.dropSetting, {key});
}

QList<int> warehousesOf(Statements& s, const Setup& setup, int branch)
{
    const auto it = s.branchWarehouses.constFind(branch);
    if (it != s.branchWarehouses.cend())
        return it.value();
    QList<int> list;
    if (run(s.warehousesOf, {branch})) {
        while (s.warehousesOf.next())
            list << s.warehousesOf.value(0).toInt();
    }
    s.warehousesOf.finish();
    if (list.isEmpty() && setup.multiBranch) {
        QString error;
        if (run(s.makeWarehouse, {QStringLiteral("B%1-MAIN").arg(branch), branch}, &error))
            list << s.makeWarehouse.lastInsertId().toInt();
        else
            qWarning() << "[SYNC PULL] stock rebuild: no warehouse could be made for branch" << branch << error;
    }
    s.branchWarehouses.insert(branch, list);
    return list;
}

// A product holding stock in a branch it is not assigned to gets the assignment, at its
// own prices, as the data layer assigns a product (the branch's removal tombstone cleared).
void assignIfMissing(Statements& s, int item, int branch, int* assignedCount)
{
    const bool known = run(s.assigned, {item, branch}) && s.assigned.next();
    s.assigned.finish();
    if (known)
        return;
    QString error;
    if (!run(s.assign, {branch, item, branch}, &error)) {
        qWarning() << "[SYNC PULL] stock rebuild: product" << item << "could not be assigned to branch" << branch << error;
        return;
    }
    if (s.assign.numRowsAffected() <= 0)
        return;
    ++*assignedCount;
    ItemTombstones::ensureTables(s.db);
    for (const QString& key : ItemTombstones::itemKeys(s.db, item))
        run(s.clearTombstone, {key, branch});
}

// The rows of a product's sizes and colours in a branch, each what its movements there add up
// to (`sums`, by variant and warehouse), below zero too; a row without movements holds
// nothing. While warehouse stock is kept, a movement that names no bin of the branch lies in
// its Main Store, as the product's own stock does. A product whose movements here name no
// size keeps its rows as they are. Only rows that change are written; a failure is logged and
// leaves the product's rows as they were written so far, as a failed branch row does.
bool writeSizes(Statements& s, const Setup& setup, const Pair& pair, const QHash<Pair, double>& sums)
{
    const int item = pair.first;
    const int branch = pair.second;
    QHash<Pair, double> wanted;
    const QList<int> own = setup.warehouses ? warehousesOf(s, setup, branch) : QList<int>();
    for (auto it = sums.cbegin(); it != sums.cend(); ++it) {
        const int warehouse = own.isEmpty() || own.contains(it.key().second) ? it.key().second : own.first();
        wanted[{it.key().first, warehouse}] += it.value();
    }
    QString error;
    if (!run(s.sizeRows, {branch, item}, &error)) {
        qWarning() << "[SYNC PULL] stock rebuild: the sizes of item" << item << "could not be read:" << error;
        return false;
    }
    QSet<int> variants;
    QHash<Pair, double> held;
    while (s.sizeRows.next()) {
        const int variant = s.sizeRows.value(0).toInt();
        variants.insert(variant);
        if (!s.sizeRows.value(1).isNull())
            held.insert({variant, s.sizeRows.value(1).toInt()}, s.sizeRows.value(2).toDouble());
    }
    s.sizeRows.finish();
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (!wanted.contains(it.key()))
            wanted.insert(it.key(), 0.0);
    }
    for (auto it = wanted.cbegin(); it != wanted.cend(); ++it) {
        // A movement of a size and colour this product no longer has counts in the product only.
        if (!variants.contains(it.key().first))
            continue;
        const auto now = held.constFind(it.key());
        if (now != held.cend() ? std::fabs(now.value() - it.value()) <= 1e-9 : std::fabs(it.value()) <= 1e-9)
            continue;
        if (!run(s.sizeUpsert, {it.key().first, branch, it.key().second, it.value()}, &error)) {
            qWarning() << "[SYNC PULL] stock rebuild: size and colour" << it.key().first << "of item" << item
                       << "could not be written:" << error;
            return false;
        }
    }
    return true;
}

struct StepResult
{
    int pairs = 0;      // pairs rebuilt (0: nothing was left)
    int rebuilt = 0;    // branch stock rows written
    int assigned = 0;   // assignments made
    bool failed = false;
};

// One transaction's work, in the caller's transaction on `s.db`: the next `limit` products
// of a whole rebuild when one is marked, else the next `limit` marked pairs; their marks go.
StepResult step(Statements& s, const Setup& setup, int limit)
{
    StepResult result;
    QSet<Pair> targets;
    QHash<Pair, double> branchSums;
    QHash<Pair, QHash<int, double>> warehouseSums;
    QHash<Pair, QHash<Pair, double>> sizeSums; // by (variant, warehouse)

    const auto readSums = [&](const QString& where, const QVariantList& binds, bool all) {
        QSqlQuery q(s.db);
        q.setForwardOnly(true);
        q.prepare(QStringLiteral("SELECT item_id, COALESCE(branch_id,0), COALESCE(warehouse_id,0), "
                                 "COALESCE(variant_id,0), SUM(%1) FROM stock_movements WHERE %2 GROUP BY 1,2,3,4")
                      .arg(PullApply::signedQtySql(), where));
        if (!run(q, binds)) {
            qWarning() << "[SYNC PULL] stock rebuild: movement sums could not be read:" << q.lastError().text();
            return false;
        }
        while (q.next()) {
            const Pair pair{q.value(0).toInt(), setup.targetOf(q.value(1).toInt())};
            if (pair.second <= 0)
                continue;
            if (all)
                targets.insert(pair);
            else if (!targets.contains(pair))
                continue;
            const double sum = q.value(4).toDouble();
            branchSums[pair] += sum;
            warehouseSums[pair][q.value(2).toInt()] += sum;
            if (const int variant = q.value(3).toInt(); variant > 0)
                sizeSums[pair][{variant, q.value(2).toInt()}] += sum;
        }
        return true;
    };
    const auto addMarked = [&](QSqlQuery& q) {
        while (q.next()) {
            const Pair pair{q.value(0).toInt(), setup.targetOf(q.value(1).toInt())};
            ++result.pairs;
            if (pair.first > 0 && pair.second > 0)
                targets.insert(pair);
        }
        q.finish();
    };

    if (!run(s.fullState, {})) {
        result.failed = true;
        return result;
    }
    const bool whole = s.fullState.next();
    const int after = whole ? s.fullState.value(0).toInt() : 0;
    s.fullState.finish();

    QList<int> items;
    if (whole) {
        if (!run(s.fullItems, {after, limit})) {
            result.failed = true;
            return result;
        }
        while (s.fullItems.next())
            items << s.fullItems.value(0).toInt();
        s.fullItems.finish();
        if (items.isEmpty()) {
            if (!run(s.fullDone, {}))
                result.failed = true;
            // The marked pairs are what is left; the caller comes back for them.
            result.pairs = result.failed ? 0 : 1;
            return result;
        }
        const int first = items.first();
        const int last = items.last();
        if (!run(s.pendingInRange, {first, last})) {
            result.failed = true;
            return result;
        }
        addMarked(s.pendingInRange);
        result.pairs = items.size();
        if (!readSums(QStringLiteral("item_id BETWEEN ? AND ?"), {first, last}, true)
            || !run(s.unmarkRange, {first, last}) || !run(s.fullAdvance, {last})) {
            result.failed = true;
            return result;
        }
    } else {
        if (!run(s.pendingPairs, {limit})) {
            result.failed = true;
            return result;
        }
        QList<Pair> marked;
        while (s.pendingPairs.next())
            marked << Pair{s.pendingPairs.value(0).toInt(), s.pendingPairs.value(1).toInt()};
        s.pendingPairs.finish();
        if (marked.isEmpty())
            return result;
        QSet<int> itemSet;
        for (const Pair& raw : std::as_const(marked)) {
            ++result.pairs;
            const Pair pair{raw.first, setup.targetOf(raw.second)};
            if (pair.first > 0 && pair.second > 0) {
                targets.insert(pair);
                itemSet.insert(pair.first);
            }
            if (!run(s.unmark, {raw.first, raw.second})) {
                result.failed = true;
                return result;
            }
        }
        const QList<int> list(itemSet.cbegin(), itemSet.cend());
        constexpr int kChunk = 400;
        for (int from = 0; from < list.size(); from += kChunk) {
            const QList<int> chunk = list.mid(from, kChunk);
            QStringList marks;
            QVariantList binds;
            for (int id : chunk) {
                marks << QStringLiteral("?");
                binds << id;
            }
            if (!readSums(QStringLiteral("item_id IN (%1)").arg(marks.join(QLatin1Char(','))), binds, false)) {
                result.failed = true;
                return result;
            }
        }
    }

    // Branch stock first, as the settings stand; then the warehouse rows, branch by branch
    // under the stock triggers' branch override with the All Branches mode off, both put
    // back as they were before the transaction ends.
    QHash<int, QList<Pair>> byBranch;
    for (const Pair& pair : std::as_const(targets)) {
        const int item = pair.first;
        const int branch = pair.second;
        if (setup.multiBranch)
            assignIfMissing(s, item, branch, &result.assigned);
        QString error;
        if (run(s.branchUpsert, {item, branch, branchSums.value(pair)}, &error))
            ++result.rebuilt;
        else
            qWarning() << "[SYNC PULL] stock rebuild failed for item" << item << "branch" << branch << error;
        if (setup.warehouses)
            byBranch[branch] << pair;
    }
    for (auto it = sizeSums.cbegin(); it != sizeSums.cend(); ++it) {
        if (targets.contains(it.key()))
            writeSizes(s, setup, it.key(), it.value());
    }
    if (byBranch.isEmpty())
        return result;

    const QString modeKey = QStringLiteral("all_branches_mode");
    const QString overrideKey = QStringLiteral("stock_branch_override");
    const QString rebuildKey = QStringLiteral("pulled_stock_rebuild");
    SavedSetting mode;
    SavedSetting override;
    SavedSetting rebuilding;
    if (!readSetting(s, modeKey, &mode) || !readSetting(s, overrideKey, &override)
        || !readSetting(s, rebuildKey, &rebuilding)) {
        result.failed = true;
        return result;
    }
    if (mode.existed && mode.value == QLatin1String("1") && !run(s.writeSetting, {modeKey, QStringLiteral("0")})) {
        result.failed = true;
        return result;
    }
    for (auto it = byBranch.cbegin(); it != byBranch.cend(); ++it) {
        const int branch = it.key();
        const QList<int> own = warehousesOf(s, setup, branch);
        if (own.isEmpty())
            continue;
        if (!run(s.writeSetting, {overrideKey, QString::number(branch)})
            || !run(s.writeSetting, {rebuildKey, QString::number(branch)})) {
            result.failed = true;
            return result;
        }
        for (const Pair& pair : it.value()) {
            const int item = pair.first;
            QHash<int, double> perWarehouse;
            const QHash<int, double> sums = warehouseSums.value(pair);
            for (auto w = sums.cbegin(); w != sums.cend(); ++w)
                perWarehouse[own.contains(w.key()) ? w.key() : own.first()] += w.value();
            // A pair's warehouse rows are written whole or not at all.
            if (!run(s.savepoint, {})) {
                result.failed = true;
                return result;
            }
            QString error;
            bool written = true;
            for (int warehouse : own) {
                // A warehouse without movements holds nothing; only an existing row changes.
                // A bin is what its movements add up to, below zero too (the branch's stock
                // is), so the bins of the branch still add up to its stock.
                written = perWarehouse.contains(warehouse)
                              ? run(s.warehouseUpsert, {item, warehouse, branch, perWarehouse.value(warehouse)}, &error)
                              : run(s.warehouseZero, {item, warehouse}, &error);
                if (!written)
                    break;
            }
            if (!written) {
                qWarning() << "[SYNC PULL] warehouse stock rebuild failed" << item << "branch" << branch << error;
                run(s.rollbackTo, {});
            }
            if (!run(s.release, {})) {
                result.failed = true;
                return result;
            }
        }
    }
    const bool modeFlipped = mode.existed && mode.value == QLatin1String("1");
    if (!putSetting(s, overrideKey, override) || !putSetting(s, rebuildKey, rebuilding)
        || (modeFlipped && !putSetting(s, modeKey, mode))) {
        qWarning() << "[SYNC PULL] stock rebuild could not restore the branch stock-write settings";
        result.failed = true;
    }
    return result;
}

void logResult(int rebuilt, int assigned, bool warehouses)
{
    if (rebuilt > 0)
        qInfo() << "[SYNC PULL] rebuilt branch stock of" << rebuilt << "item/branch pair(s) from stock movements (warehouse="
                << warehouses << ")";
    if (assigned > 0)
        qInfo() << "[SYNC PULL] assigned" << assigned << "product(s) to branch(es) that hold stock";
}

bool execute(QSqlDatabase& db, const char* sql)
{
    QSqlQuery q(db);
    if (q.exec(QLatin1String(sql)))
        return true;
    qWarning() << "[SYNC PULL] stock rebuild:" << sql << q.lastError().text();
    return false;
}

// Marked work left, each count read up to `limit`: pairs, and with a whole rebuild marked
// the products with movements.
struct Outlook
{
    qint64 pairs = 0;
    bool whole = false;
    qint64 wholeItems = 0;
};

Outlook outlook(const QSqlDatabase& db, qint64 limit)
{
    Outlook o;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1 FROM pulled_stock_full WHERE id=1")))
        o.whole = q.next();
    if (o.whole) {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT item_id FROM stock_movements WHERE item_id>0 "
                                 "LIMIT ?)"));
        q.addBindValue(limit);
        if (q.exec() && q.next())
            o.wholeItems = q.value(0).toLongLong();
    }
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM pulled_stock_pending LIMIT ?)"));
    q.addBindValue(limit);
    if (q.exec() && q.next())
        o.pairs = q.value(0).toLongLong();
    return o;
}

// A background run on its own connection: true when nothing marked is left.
bool runRebuild(QSqlDatabase& db, const std::atomic_bool& stop, const std::function<void(qint64, qint64)>& report,
                const std::function<bool(qint64)>& watch)
{
    Setup setup;
    if (!ensureTables(db) || !readSetup(db, &setup))
        return false;
    if (setup.live.isEmpty()) {
        // Nothing can hold stock: the marks have nothing to rebuild.
        return execute(db, "DELETE FROM pulled_stock_pending") && execute(db, "DELETE FROM pulled_stock_full");
    }
    Statements s(db);
    if (!s.prepare())
        return false;
    // Progress counts pairs (products, in a whole rebuild) against what was marked at the start.
    qint64 total = 0;
    {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM pulled_stock_pending")) && q.next())
            total = q.value(0).toLongLong();
        if (q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM items WHERE id>f.after_item) FROM pulled_stock_full f "
                                  "WHERE f.id=1"))
            && q.next())
            total += q.value(0).toLongLong();
    }
    qint64 done = 0;
    report(done, total);
    const int fixed = g_pairsPerTransaction.load();
    int limit = fixed > 0 ? fixed : kFirstStep;
    int rebuilt = 0;
    int assigned = 0;
    bool complete = false;
    const auto checkpoint = [&db] {
        QSqlQuery passive(db);
        passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
    };
    QElapsedTimer told;
    told.start();
    QElapsedTimer checkpointed;
    checkpointed.start();
    while (!stop.load()) {
        if (!execute(db, "BEGIN IMMEDIATE"))
            break;
        QElapsedTimer held;
        held.start();
        const StepResult r = step(s, setup, limit);
        if (r.failed) {
            execute(db, "ROLLBACK");
            break;
        }
        if (watch && !watch(done + r.pairs)) {
            // As a program killed here leaves the file: the transaction never commits.
            execute(db, "ROLLBACK");
            break;
        }
        if (!execute(db, "COMMIT")) {
            execute(db, "ROLLBACK");
            break;
        }
        if (r.pairs == 0) {
            complete = true;
            break;
        }
        done += r.pairs;
        rebuilt += r.rebuilt;
        assigned += r.assigned;
        // What the run wrote is moved into the file every so often rather than after each
        // step: each checkpoint waits for the disk, and the log stays short all the same.
        if (checkpointed.elapsed() >= kCheckpointEveryMs) {
            checkpoint();
            checkpointed.restart();
        }
        if (fixed <= 0) {
            const qint64 took = held.elapsed();
            if (took * 2 < kTransactionBudgetMs)
                limit = std::min(limit * 2, kLargestStep);
            else if (took > kTransactionBudgetMs)
                limit = std::max(limit / 2, kFewestStep);
        }
        if (told.elapsed() >= kProgressEveryMs) {
            report(done, std::max(total, done));
            told.restart();
        }
        QThread::msleep(kRestMs);
    }
    checkpoint();
    report(done, std::max(total, done));
    logResult(rebuilt, assigned, setup.warehouses);
    return complete;
}

} // namespace

PulledStockRebuild& PulledStockRebuild::instance()
{
    static auto* rebuild = new PulledStockRebuild;
    return *rebuild;
}

PulledStockRebuild::PulledStockRebuild()
    : BackgroundFileRun(QStringLiteral("pulled stock rebuild"), QStringLiteral("pulled_stock_rebuild"))
{
    // What was marked while a run was under way is taken up by a run after it; the pages
    // hear of the stock once the last run has ended.
    connect(this, &BackgroundFileRun::finished, this, [this](bool) {
        if (!m_again) {
            emit stockRebuilt();
            return;
        }
        m_again = false;
        want(true);
    });
}

void PulledStockRebuild::resetTests()
{
    g_pairsPerTransaction.store(0);
    m_again = false;
}

void PulledStockRebuild::setPairsPerTransaction(int pairs)
{
    g_pairsPerTransaction.store(std::max(0, pairs));
}

void PulledStockRebuild::setStepWatch(std::function<bool(qint64)> watch)
{
    instance().setWatch(std::move(watch));
}

bool PulledStockRebuild::markMovements(const QSqlDatabase& db, const QStringList& movementSyncIds)
{
    if (movementSyncIds.isEmpty())
        return true;
    if (!ensureTables(db))
        return false;
    QJsonArray ids;
    for (const QString& id : movementSyncIds)
        ids.append(id);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO pulled_stock_pending (item_id, branch_id) "
                             "SELECT item_id, CASE WHEN COALESCE(branch_id, 0) > 0 THEN branch_id ELSE 0 END "
                             "FROM stock_movements WHERE firestore_id IN (SELECT value FROM json_each(?)) AND item_id > 0"));
    q.addBindValue(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact)));
    if (q.exec())
        return true;
    qWarning() << "[SYNC PUSH] the stock of pushed movements could not be marked for the rebuild:" << q.lastError().text();
    return false;
}

bool PulledStockRebuild::mark(const QSqlDatabase& db, int itemId, int branchId)
{
    if (itemId <= 0)
        return true;
    if (!PostingReads::connectionKnows(kMarkFact)) {
        if (!ensureTables(db))
            return false;
        PostingReads::connectionLearn(kMarkFact);
    }
    const QString sql = QStringLiteral("INSERT OR IGNORE INTO pulled_stock_pending (item_id, branch_id) VALUES (?,?)");
    PostingReads::KeptStatement& q = PostingReads::query(db, sql);
    q.addBindValue(itemId);
    q.addBindValue(std::max(0, branchId));
    bool ok = q.exec();
    q.finish();
    if (!ok) {
        // The tables were made in a transaction that was rolled back since: made again.
        QSqlQuery again(db);
        ok = ensureTables(db) && again.prepare(sql);
        again.addBindValue(itemId);
        again.addBindValue(std::max(0, branchId));
        ok = ok && again.exec();
        if (!ok)
            qWarning() << "[SYNC PULL] a pulled movement's stock could not be marked for the rebuild:"
                       << again.lastError().text();
    }
    return ok;
}

bool PulledStockRebuild::markAll(const QSqlDatabase& db)
{
    if (!ensureTables(db))
        return false;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("INSERT OR REPLACE INTO pulled_stock_full (id, after_item) VALUES (1, 0)")))
        return true;
    qWarning() << "[SYNC PULL] the whole stock rebuild could not be marked:" << q.lastError().text();
    return false;
}

bool PulledStockRebuild::bringUpToDate()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return true;
    if (isPending()) {
        m_again = isRunning();
        return false;
    }
    QSqlDatabase db = dm.database();
    const Outlook o = outlook(db, kFewPairs + 1);
    if (!o.whole && o.pairs == 0)
        return true;
    if (o.pairs <= kFewPairs && o.wholeItems <= kFewPairs && rebuildAllNow(db))
        return true;
    want(false);
    return false;
}

bool PulledStockRebuild::rebuildAllNow(const QSqlDatabase& db)
{
    if (!ensureTables(db))
        return false;
    Setup setup;
    if (!readSetup(db, &setup))
        return false;
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        qWarning() << "[SYNC PULL] stock rebuild could not start:" << tx.error();
        return false;
    }
    if (setup.live.isEmpty()) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("DELETE FROM pulled_stock_pending")) || !q.exec(QStringLiteral("DELETE FROM pulled_stock_full")))
            return false;
        return tx.commit();
    }
    Statements s(db);
    if (!s.prepare())
        return false;
    int rebuilt = 0;
    int assigned = 0;
    for (;;) {
        const StepResult r = step(s, setup, INT_MAX);
        if (r.failed)
            return false; // the guard rolls back, the marks stay
        rebuilt += r.rebuilt;
        assigned += r.assigned;
        if (r.pairs == 0)
            break;
    }
    if (!tx.commit()) {
        qWarning() << "[SYNC PULL] stock rebuild could not be saved:" << tx.error();
        return false;
    }
    logResult(rebuilt, assigned, setup.warehouses);
    return true;
}

BackgroundFileRun::Work PulledStockRebuild::work()
{
    return [](Run& r) { return runRebuild(r.db, r.stop, r.report, r.watch); };
}
