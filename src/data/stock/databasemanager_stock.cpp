#include "data/databasemanager.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/dataerrors.h"
#include "data/stock/receiptreversal.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

enum class MovementDirection { Incoming, Outgoing, Skip };

// A transfer moves stock between the warehouses of one branch, or from one branch to
// another: it neither buys nor sells, so it must not count in any cost replay. A branch
// transfer's legs are plain "OUT"/"IN" rows (the branch history counts them) and are told
// apart by their note; counted, the leg that left before its receipt would lower the
// replay's stock, and the uncosted receipt would come in at the running average.
bool isTransferMovement(const QString& upperType, const QString& note)
{
    return upperType == QLatin1String("TRANSFER")
           || note.startsWith(QLatin1String("Transfer OUT "), Qt::CaseInsensitive)
           || note.startsWith(QLatin1String("Transfer IN "), Qt::CaseInsensitive);
}

// How a stock movement row counts in a cost replay. The quantity test comes first, so a
// positive "OUT" row counts as incoming. The back-fill takes a row as outgoing on its
// type or on a clearly negative quantity only; the item rebuild on any negative one.
MovementDirection classifyMovement(double qty, const QString& upperType, const QString& note,
                                   bool anyNegativeIsOutgoing = false)
{
    if (isTransferMovement(upperType, note))
        return MovementDirection::Skip;
    if (qty > Money::kQtyEpsilon || upperType == QLatin1String("IN") || upperType == QLatin1String("SALE_RETURN")
        || (upperType.contains(QLatin1String("RETURN")) && !upperType.contains(QLatin1String("PURCHASE")))
        || (upperType.isEmpty() && qty > 0))
        return MovementDirection::Incoming;
    if ((anyNegativeIsOutgoing ? qty < 0 : qty < -Money::kQtyEpsilon) || upperType == QLatin1String("OUT")
        || upperType == QLatin1String("PURCHASE_RETURN"))
        return MovementDirection::Outgoing;
    return MovementDirection::Skip;
}

// Running weighted average over one item's movements.
struct CostReplay
{
    double stock = 0;
    double average = 0;

    void receive(double quantity, double unitCost, bool saleReturn)
    {
        if (quantity <= 0)
            return;
        // Sale rows carry the selling price; a return booked far above the running cost
        // would inflate it.
        if (saleReturn && average > 0 && unitCost > 3 * average)
            unitCost = average;
        if (unitCost <= 0 && average > 0)
            unitCost = average;
        if (stock <= Money::kQtyEpsilon) {
            stock = quantity;
            if (unitCost > 0)
                average = unitCost;
            return;
        }
        const double newStock = stock + quantity;
        if (unitCost > 0)
            average = (quantity * unitCost + stock * average) / newStock;
        stock = newStock;
    }

    void issue(double quantity) { stock = std::max(0.0, stock - quantity); }

    // A receipt taken back out: its value leaves at the cost it came in at, so the
    // average is the one from before it. Taken out of stock it alone held, it leaves no
    // cost at all: the cost it came in at was never paid for anything the shop holds (the
    // writer that takes it back puts the item's earlier cost in place).
    void unreceive(double quantity, double unitCost)
    {
        if (quantity <= 0)
            return;
        const double left = stock - quantity;
        const double cost = unitCost > 0 ? unitCost : average;
        if (left > Money::kQtyEpsilon) {
            const double value = stock * average - quantity * cost;
            if (value > 0)
                average = value / left;
        } else {
            average = 0;
        }
        stock = std::max(0.0, left);
    }
};

struct MovementRow
{
    double qty;
    double unitCost;
    QString upperType;
    QString note;
    QString time; // place in the replay order (see MOVEMENT_TIME)
    qint64 id = 0;
};

constexpr char kMovementOrder[] = " ORDER BY datetime(COALESCE(created_at,'1970-01-01')), id";

// SQLite's LIKE folds ASCII letters only; so does this test.
bool containsAsciiNoCase(const QString& text, const char* pattern)
{
    const QString p = QLatin1String(pattern);
    const int n = int(text.size()), m = int(p.size());
    auto lower = [](QChar c) { return c.unicode() < 128 ? c.toLower() : c; };
    for (int i = 0; i + m <= n; ++i) {
        int j = 0;
        while (j < m && lower(text.at(i + j)) == lower(p.at(j)))
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

// An uncosted manufacturing receipt, which takes the production cost.
bool isUncostedProductionReceipt(const MovementRow& row)
{
    if (row.unitCost > 0.0001 || !(row.upperType.isEmpty() || row.upperType == QLatin1String("IN")))
        return false;
    for (const char* pattern : {"Manufactur", "MFG", "Production"}) {
        if (containsAsciiNoCase(row.note, pattern))
            return true;
    }
    return false;
}

// The replay after the production fill: rows count by the sign of their quantity alone,
// and a receipt into empty stock takes its own cost, even a zero one.
struct SignedReplay
{
    double stock = 0;
    double average = 0;

    void apply(const MovementRow& row)
    {
        if (isTransferMovement(row.upperType, row.note))
            return;
        if (row.qty > 0) {
            double cost = row.unitCost;
            if (row.upperType == QLatin1String("SALE_RETURN") && average > 0 && cost > 3 * average)
                cost = average;
            if (cost <= 0 && average > 0)
                cost = average;
            if (stock <= 0) {
                stock = row.qty;
                average = cost;
            } else {
                if (cost > 0)
                    average = (row.qty * cost + stock * average) / (stock + row.qty);
                stock += row.qty;
            }
        } else if (row.qty < 0) {
            if (ReceiptReversal::isReversalNote(row.note)) {
                CostReplay undo{stock, average};
                undo.unreceive(-row.qty, row.unitCost);
                stock = undo.stock;
                average = undo.average;
                return;
            }
            stock = std::max(0.0, stock + row.qty);
        }
    }
};

void replayCost(CostReplay& replay, const MovementRow& row)
{
    switch (classifyMovement(row.qty, row.upperType, row.note, true)) {
    case MovementDirection::Incoming:
        replay.receive(std::fabs(row.qty), row.unitCost, row.upperType == QLatin1String("SALE_RETURN"));
        break;
    case MovementDirection::Outgoing:
        if (ReceiptReversal::isReversalNote(row.note))
            replay.unreceive(std::fabs(row.qty), row.unitCost);
        else
            replay.issue(std::fabs(row.qty));
        break;
    case MovementDirection::Skip:
        break;
    }
}

// Where the replay of one item's movements stood just after one movement: both running
// averages and how many movements came up to it. A receipt re-priced by an edit is
// usually recent, so the next replay starts at the last checkpoint before it instead of at
// the item's first movement. The table's triggers drop every checkpoint at or after a
// movement that is inserted, changed or deleted, so a kept checkpoint always describes the
// movements before it as they are now.
struct CostCheckpoint
{
    QString atTime; // the movement's place in the replay order; empty when it has no valid time
    qint64 atId = 0;
    qint64 ordinal = 0;
    CostReplay first;
    SignedReplay second;
};

// A checkpoint every this many movements, plus one after the last.
constexpr qint64 kCheckpointSpacing = 256;

// The replay order's time of a movement, as the ordering below and the triggers see it.
#define MOVEMENT_TIME "datetime(COALESCE(created_at,'1970-01-01'))"

CostCheckpoint lastCostCheckpoint(const QSqlDatabase& db, int itemId)
{
    CostCheckpoint cp;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT at_time, at_id, ordinal, stock, average, signed_stock, signed_average "
                             "FROM stock_cost_checkpoints WHERE item_id=? ORDER BY at_time DESC, at_id DESC LIMIT 1"));
    q.addBindValue(itemId);
    if (q.exec() && q.next()) {
        cp.atTime = q.value(0).toString();
        cp.atId = q.value(1).toLongLong();
        cp.ordinal = q.value(2).toLongLong();
        cp.first.stock = q.value(3).toDouble();
        cp.first.average = q.value(4).toDouble();
        cp.second.stock = q.value(5).toDouble();
        cp.second.average = q.value(6).toDouble();
    }
    return cp;
}

// The item's movements after the checkpoint (all of them without one), in replay order.
bool readMovementsAfter(const QSqlDatabase& db, int itemId, const CostCheckpoint& from,
                        std::vector<MovementRow>& rows, QString* err)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QString sql = QStringLiteral("SELECT qty, unit_cost, movement, note, COALESCE(" MOVEMENT_TIME ",''), id "
                                 "FROM stock_movements WHERE item_id=?");
    if (from.atId > 0) {
        sql += from.atTime.isEmpty()
                   ? QStringLiteral(" AND (" MOVEMENT_TIME " IS NOT NULL OR id>?)")
                   : QStringLiteral(" AND " MOVEMENT_TIME ">=? AND (" MOVEMENT_TIME ">? OR id>?)");
    }
    q.prepare(sql + QStringLiteral(" ORDER BY " MOVEMENT_TIME ", id"));
    q.addBindValue(itemId);
    if (from.atId > 0) {
        if (!from.atTime.isEmpty()) {
            q.addBindValue(from.atTime);
            q.addBindValue(from.atTime);
        }
        q.addBindValue(from.atId);
    }
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    while (q.next())
        rows.push_back({q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toString().toUpper(),
                        q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong()});
    return true;
}

// Checkpoints along rows[0, count), replayed on from `from`: one every kCheckpointSpacing
// movements of the item's whole history and one after the last; the previous last one goes.
void saveCostCheckpoints(const QSqlDatabase& db, int itemId, const CostCheckpoint& from,
                         const std::vector<MovementRow>& rows, size_t count)
{
    if (count == 0)
        return;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT OR REPLACE INTO stock_cost_checkpoints (item_id, at_time, at_id, ordinal, stock, average, "
        "signed_stock, signed_average) VALUES (?,?,?,?,?,?,?,?)"));
    CostCheckpoint cp = from;
    auto write = [&] {
        for (const QVariant& v : {QVariant(itemId), QVariant(cp.atTime), QVariant(cp.atId), QVariant(cp.ordinal),
                                  QVariant(cp.first.stock), QVariant(cp.first.average), QVariant(cp.second.stock),
                                  QVariant(cp.second.average)})
            insert.addBindValue(v);
        if (!insert.exec())
            qWarning() << "average cost checkpoint:" << insert.lastError().text();
    };
    for (size_t i = 0; i < count; ++i) {
        const MovementRow& row = rows[i];
        replayCost(cp.first, row);
        cp.second.apply(row);
        cp.atTime = row.time;
        cp.atId = row.id;
        ++cp.ordinal;
        if (cp.ordinal % kCheckpointSpacing == 0)
            write();
    }
    if (cp.ordinal % kCheckpointSpacing != 0)
        write();
    QSqlQuery prune(db);
    prune.prepare(QStringLiteral("DELETE FROM stock_cost_checkpoints WHERE item_id=? AND ordinal<? AND ordinal%?<>0"));
    prune.addBindValue(itemId);
    prune.addBindValue(cp.ordinal);
    prune.addBindValue(kCheckpointSpacing);
    if (!prune.exec())
        qWarning() << "average cost checkpoint:" << prune.lastError().text();
}

using DataErrors::fail;

QString settingText(const QSqlDatabase& db, const char* key, bool* ok)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(key));
    *ok = q.exec();
    return *ok && q.next() ? q.value(0).toString() : QString();
}

void storeSetting(const QSqlDatabase& db, const char* key, qint64 value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(QLatin1String(key));
    q.addBindValue(QString::number(value));
    if (!q.exec())
        qWarning() << "average cost watermark:" << q.lastError().text();
}

constexpr char kCostedItemFilter[] =
    "COALESCE(item_type,'') NOT IN ('Service','Menu') AND COALESCE(is_active,1)=1";

// The checkpoints of the cost replay, the index that reads an item's movements in replay
// order from any point, and the triggers that drop the checkpoints a change of the
// movements makes stale. Installed once; the checkpoints fill as items are replayed.
void ensureCostCheckpoints(const QSqlDatabase& db)
{
    // Any of the three missing (a restore drops older-worded ones) and the missing ones are made.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name IN "
                              "('trg_stock_cost_cp_ins','trg_stock_cost_cp_del','trg_stock_cost_cp_upd')"))
        && q.next() && q.value(0).toInt() == 3)
        return;
    q.finish();
    TransactionGuard tx(db);
    // A movement's place in the replay order, and the checkpoints at or after it.
    const auto dropFrom = [](const char* row) {
        const QString time = QStringLiteral("COALESCE(datetime(COALESCE(%1.created_at,'1970-01-01')),'')").arg(QLatin1String(row));
        return QStringLiteral("DELETE FROM stock_cost_checkpoints WHERE item_id=%1.item_id AND "
                              "(at_time>%2 OR (at_time=%2 AND at_id>=%1.id));")
            .arg(QLatin1String(row), time);
    };
    const QStringList steps = {
        QStringLiteral("CREATE TABLE IF NOT EXISTS stock_cost_checkpoints (item_id INTEGER NOT NULL, "
                       "at_time TEXT NOT NULL, at_id INTEGER NOT NULL, ordinal INTEGER NOT NULL, stock REAL NOT NULL, "
                       "average REAL NOT NULL, signed_stock REAL NOT NULL, signed_average REAL NOT NULL, "
                       "PRIMARY KEY (item_id, at_time, at_id)) WITHOUT ROWID"),
        // Checkpoints kept while a trigger was missing may have missed a change.
        QStringLiteral("DELETE FROM stock_cost_checkpoints"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sm_item_replay ON stock_movements(item_id, " MOVEMENT_TIME ", id)"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_cp_ins AFTER INSERT ON stock_movements BEGIN ")
            + dropFrom("NEW") + QStringLiteral(" END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_cp_del AFTER DELETE ON stock_movements BEGIN ")
            + dropFrom("OLD") + QStringLiteral(" END"),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_cp_upd AFTER UPDATE OF item_id, qty, unit_cost, "
                       "movement, note, created_at ON stock_movements BEGIN ")
            + dropFrom("OLD") + QLatin1Char(' ') + dropFrom("NEW") + QStringLiteral(" END"),
    };
    for (const QString& step : steps) {
        if (!q.exec(step)) {
            qWarning() << "average cost checkpoints:" << q.lastError().text();
            return; // rolled back whole; replays read every movement meanwhile
        }
    }
    tx.commit();
}

} // namespace

double ReceiptReversal::costBefore(const QSqlDatabase& db, int itemId, qint64 receiptId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT qty, unit_cost, movement, note, COALESCE(" MOVEMENT_TIME ",''), id "
                             "FROM stock_movements WHERE item_id=? ORDER BY " MOVEMENT_TIME ", id"));
    q.addBindValue(itemId);
    if (!q.exec())
        return 0.0;
    CostReplay replay;
    while (q.next()) {
        if (q.value(5).toLongLong() == receiptId)
            break;
        replayCost(replay, {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toString().toUpper(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong()});
    }
    return replay.average;
}

// Sale lines stored before lines carried a cost get the running average cost at the
// moment of their sale, replayed from the item's movements, but only for items whose
// replay ends at the cost the catalogue holds: a replay that does not reproduce it is
// not trusted.
int DatabaseManager::backfillSaleLineCosts()
{
    struct PendingItem
    {
        int itemId;
        double purchasePrice;
    };
    std::vector<PendingItem> items;
    {
        QSqlQuery q(m_db);
        if (!q.exec(QStringLiteral("SELECT DISTINCT sl.item_id, COALESCE(i.purchase_price, 0) "
                                   "FROM sale_lines sl JOIN items i ON i.id = sl.item_id "
                                   "WHERE sl.unit_cost IS NULL")))
            return 0;
        while (q.next())
            items.push_back({q.value(0).toInt(), q.value(1).toDouble()});
    }
    if (items.empty())
        return 0;

    const QString saleUpdatePrefix = QStringLiteral("SALE_UPDATE ");
    TransactionGuard tx(m_db);
    QSqlQuery movements(m_db);
    movements.prepare(QStringLiteral("SELECT qty, unit_cost, movement, note FROM stock_movements "
                                     "WHERE item_id=? ORDER BY datetime(COALESCE(created_at,'1970-01-01')), id"));
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral("UPDATE sale_lines SET unit_cost=? "
                                  "WHERE sale_id=? AND item_id=? AND unit_cost IS NULL"));

    int filled = 0;
    for (const PendingItem& item : items) {
        movements.addBindValue(item.itemId);
        if (!movements.exec())
            continue;

        CostReplay replay;
        QHash<QString, double> costAtSale;
        QStringList saleOrder;
        while (movements.next()) {
            const double qty = movements.value(0).toDouble();
            const double unitCost = movements.value(1).toDouble();
            const QString type = movements.value(2).toString().toUpper();
            switch (classifyMovement(qty, type, movements.value(3).toString())) {
            case MovementDirection::Incoming:
                replay.receive(std::fabs(qty), unitCost, type == QLatin1String("SALE_RETURN"));
                break;
            case MovementDirection::Outgoing: {
                if (ReceiptReversal::isReversalNote(movements.value(3).toString())) {
                    replay.unreceive(std::fabs(qty), unitCost);
                    break;
                }
                replay.issue(std::fabs(qty));
                if (type != QLatin1String("OUT"))
                    break;
                QString sale = movements.value(3).toString();
                if (sale.startsWith(saleUpdatePrefix))
                    sale = sale.mid(saleUpdatePrefix.size());
                // The first sale row of a document wins over later edit rows.
                if (!costAtSale.contains(sale)) {
                    costAtSale.insert(sale, replay.average);
                    saleOrder << sale;
                }
                break;
            }
            case MovementDirection::Skip:
                break;
            }
        }
        movements.finish();

        if (replay.average <= 0 || std::fabs(replay.average - item.purchasePrice) > 0.01)
            continue;
        for (const QString& sale : std::as_const(saleOrder)) {
            const double cost = costAtSale.value(sale);
            if (cost <= 0)
                continue;
            update.addBindValue(cost);
            update.addBindValue(sale);
            update.addBindValue(item.itemId);
            if (update.exec())
                filled += std::max(0, update.numRowsAffected());
        }
    }
    if (tx.isActive())
        tx.commit();
    return filled;
}

bool DatabaseManager::applyWeightedAverageCost(int itemId, double incomingQty, double incomingUnitCost,
                                               double oldStock, QString* err)
{
    if (itemId <= 0 || !(incomingQty > 0))
        return fail(err, QStringLiteral("Invalid item or quantity for average cost."));
    const double unitCost = incomingUnitCost > 0 ? incomingUnitCost : 0.0;
    const QVariantMap item = getItem(itemId, false);
    if (item.isEmpty())
        return fail(err, QStringLiteral("Item not found."));

    const double stock = oldStock >= 0 ? oldStock : branchStock(itemId, -1);
    const QVariantMap prices = itemBranchPrices(itemId, -1);
    const double currentCost = prices.contains(QStringLiteral("purchase_price"))
                                   ? prices.value(QStringLiteral("purchase_price")).toDouble()
                                   : item.value(QStringLiteral("purchase_price")).toDouble();

    const double total = stock + incomingQty;
    double newCost = unitCost;
    if (total > Money::kQtyEpsilon && stock > Money::kQtyEpsilon) {
        // Free goods do not dilute the average.
        if (unitCost <= 0 && currentCost > 0)
            newCost = currentCost;
        else
            newCost = (incomingQty * unitCost + stock * currentCost) / total;
    }
    if (!setBranchPurchasePrice(itemId, newCost))
        return fail(err, QStringLiteral("Could not update the purchase price."));
    return true;
}

bool DatabaseManager::recalculateItemWeightedAverageCost(int itemId, QString* err)
{
    if (itemId < 1)
        return fail(err, QStringLiteral("Invalid item id."));

    // Only the movements after the last checkpoint are read: a replay continued from there
    // ends where a replay of the whole history would.
    const CostCheckpoint start = lastCostCheckpoint(m_db, itemId);
    std::vector<MovementRow> rows;
    QString readErr;
    if (!readMovementsAfter(m_db, itemId, start, rows, &readErr))
        return fail(err, readErr);

    CostReplay replay = start.first;
    for (const MovementRow& row : rows)
        replayCost(replay, row);

    // Checkpoints reach up to the first movement this run re-costs below: a checkpoint
    // after it would hold the replay of its old cost.
    size_t checkpointRows = rows.size();
    struct SaveOnReturn
    {
        const QSqlDatabase& db;
        int itemId;
        const CostCheckpoint& start;
        const std::vector<MovementRow>& rows;
        const size_t& count;
        ~SaveOnReturn() { saveCostCheckpoints(db, itemId, start, rows, count); }
    } saveOnReturn{m_db, itemId, start, rows, checkpointRows};

    double average = replay.average;
    if (replay.stock <= 0 && average <= 0) {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN unit_cost>0 THEN qty*unit_cost ELSE 0 END),0), "
                                 "COALESCE(SUM(qty),0) FROM purchase_lines WHERE item_id=?"));
        q.addBindValue(itemId);
        double value = 0, quantity = 0;
        if (q.exec() && q.next()) {
            value = q.value(0).toDouble();
            quantity = q.value(1).toDouble();
        }
        if (!(value > 0 && quantity > 0))
            return true;
        average = value / quantity;
    }
    if (!setBranchPurchasePrice(itemId, average))
        return fail(err, QStringLiteral("Could not update the purchase price."));

    // Production receipts booked without a cost come in at the average, as a free receipt
    // does when it is booked (it does not dilute the average).
    const double fillCost = average;
    if (fillCost <= 0)
        return true;

    bool filled = false;
    int filledRows = 0;
    int tableFilled = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        MovementRow& row = rows[i];
        if (isUncostedProductionReceipt(row)) {
            row.unitCost = fillCost;
            if (!filled)
                checkpointRows = i;
            filled = true;
            ++filledRows;
        }
    }
    if (filled) {
        // Item-wide, as before checkpoints: a receipt before the checkpoint this run started
        // from is re-costed too, and its trigger then drops the checkpoints after it.
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral(
            "UPDATE stock_movements SET unit_cost=? WHERE item_id=? AND COALESCE(unit_cost,0)<=0.0001 "
            "AND UPPER(COALESCE(movement,'')) IN ('IN','') AND (note LIKE '%Manufactur%' OR note LIKE '%MFG%' "
            "OR note LIKE '%Production%' OR note LIKE '%Quick Production%')"));
        q.addBindValue(fillCost);
        q.addBindValue(itemId);
        q.exec();
        tableFilled = q.numRowsAffected();
    }
    // The rows in memory now hold what the table holds, so the second replay needs no
    // second read, unless the fill reached back before the checkpoint: then the second
    // replay starts again from the last checkpoint the fill left standing.
    SignedReplay second = start.second;
    if (tableFilled > filledRows) {
        checkpointRows = 0;
        const CostCheckpoint earlier = lastCostCheckpoint(m_db, itemId);
        std::vector<MovementRow> again;
        if (!readMovementsAfter(m_db, itemId, earlier, again, &readErr))
            return fail(err, readErr);
        second = earlier.second;
        for (const MovementRow& row : again)
            second.apply(row);
    } else {
        for (const MovementRow& row : rows)
            second.apply(row);
    }
    if (second.average > 0)
        setBranchPurchasePrice(itemId, second.average);
    return true;
}

int DatabaseManager::recalculateAllItemWeightedAverageCosts()
{
    std::vector<int> ids;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT id FROM items WHERE ") + QLatin1String(kCostedItemFilter)))
            return 0;
        while (q.next())
            ids.push_back(q.value(0).toInt());
    }
    // One transaction: each replay also writes its checkpoints.
    TransactionGuard tx(m_db);
    int done = 0;
    for (int id : ids) {
        if (recalculateItemWeightedAverageCost(id))
            ++done;
    }
    if (tx.isActive())
        tx.commit();
    return done;
}

void DatabaseManager::ensureStockCostTracking()
{
    ensureCostCheckpoints(m_db);
    QSqlQuery q(m_db);
    const bool installed = q.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='trigger' "
                                                 "AND name='trg_stock_cost_deleted'"))
                           && q.next();
    if (installed)
        return;
    // Deleted movements are remembered per item (with how many went), so the incremental
    // cost rebuild replays only those items instead of counting the whole table.
    const bool ok =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS stock_cost_changes ("
                              "item_id INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0)"))
        && q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_deleted AFTER DELETE ON stock_movements "
                                 "BEGIN INSERT INTO stock_cost_changes (item_id, deleted) VALUES (OLD.item_id, 1) "
                                 "ON CONFLICT(item_id) DO UPDATE SET deleted=deleted+1; END"));
    if (!ok) {
        qWarning() << "stock cost tracking:" << q.lastError().text();
        return;
    }
    // Deletions before now went unrecorded: the next run rebuilds everything.
    q.exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count')"));
}

int DatabaseManager::recalculateChangedItemWeightedAverageCosts()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM stock_movements")) || !q.next())
        return 0;
    const qint64 maxId = q.value(0).toLongLong();

    bool ok = false;
    const QString storedIdText = settingText(m_db, "wac_last_mov_id", &ok);
    const QString storedCountText = settingText(m_db, "wac_last_mov_count", &ok);
    bool full = storedIdText.isEmpty() || storedCountText.isEmpty();
    const qint64 storedId = storedIdText.toLongLong();
    const qint64 storedCount = storedCountText.toLongLong();

    // Items whose movements were deleted since the last run, and how many rows went.
    QList<int> changedItems;
    qint64 deleted = 0;
    if (!q.exec(QStringLiteral("SELECT item_id, deleted FROM stock_cost_changes"))) {
        full = true;
    } else {
        while (q.next()) {
            changedItems << q.value(0).toInt();
            deleted += q.value(1).toLongLong();
        }
    }

    if (!full && changedItems.isEmpty()) {
        if (maxId == storedId)
            return 0;
        // Ids only grow and every deletion is recorded: a smaller largest id with nothing
        // recorded means the table was changed behind the record's back.
        if (maxId < storedId)
            full = true;
    }

    qint64 newRows = 0;
    std::vector<int> items;
    if (!full) {
        // Read by id range: the ordering keeps the planner on the table's own key, not
        // on a scan of the whole item index that merely covers the column.
        QSet<int> touched(changedItems.cbegin(), changedItems.cend());
        QSqlQuery added(m_db);
        added.setForwardOnly(true);
        added.prepare(QStringLiteral("SELECT item_id FROM stock_movements WHERE id>? ORDER BY id"));
        added.addBindValue(storedId);
        if (added.exec()) {
            while (added.next()) {
                ++newRows;
                touched.insert(added.value(0).toInt());
            }
        }
        QSqlQuery costed(m_db);
        costed.prepare(QStringLiteral("SELECT 1 FROM items WHERE id=? AND ") + QLatin1String(kCostedItemFilter));
        for (int id : std::as_const(touched)) {
            costed.addBindValue(id);
            if (costed.exec() && costed.next())
                items.push_back(id);
        }
        std::sort(items.begin(), items.end());
    }

    TransactionGuard tx(m_db);
    int done = 0;
    qint64 count = storedCount + newRows - deleted;
    if (full) {
        done = recalculateAllItemWeightedAverageCosts();
        QSqlQuery total(m_db);
        count = total.exec(QStringLiteral("SELECT COUNT(*) FROM stock_movements")) && total.next()
                    ? total.value(0).toLongLong()
                    : 0;
    } else {
        for (int id : items) {
            if (recalculateItemWeightedAverageCost(id))
                ++done;
        }
    }
    storeSetting(m_db, "wac_last_mov_id", maxId);
    storeSetting(m_db, "wac_last_mov_count", count);
    q.exec(QStringLiteral("DELETE FROM stock_cost_changes"));
    if (tx.isActive())
        tx.commit();
    return done;
}
