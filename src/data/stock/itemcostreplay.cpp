#include "data/stock/itemcostreplay.h"
#include "data/schema/openschema.h"

#include "core/money.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/receiptreversal.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>
#include <map>
#include <cmath>

namespace ItemCost {

const char kCostedItemFilter[] = "COALESCE(item_type,'') NOT IN ('Service','Menu') AND COALESCE(is_active,1)=1";

const char kResidualsTable[] =
    "CREATE TABLE IF NOT EXISTS stock_cost_residuals (movement_id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, "
    "branch_id INTEGER NOT NULL DEFAULT 0, day TEXT NOT NULL DEFAULT '', at_time TEXT NOT NULL DEFAULT '', "
    "value REAL NOT NULL DEFAULT 0)";

const char kMovedCostsTable[] =
    "CREATE TABLE IF NOT EXISTS stock_cost_moves (movement_id INTEGER PRIMARY KEY, item_id INTEGER NOT NULL, "
    "unit_cost REAL NOT NULL DEFAULT 0)";

namespace {

// The cost each replayed movement moved at, by movement id (kMovedCostsTable).
using MovedCosts = std::vector<std::pair<qint64, double>>;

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

struct MovementRow
{
    double qty;
    double unitCost;
    QString upperType;
    QString note;
    QString time; // place in the replay order (see MOVEMENT_TIME)
    qint64 id = 0;
    int branchId = 0;
    QString day; // the day it counts on: its document's, else when it was written
    bool ofSize = false; // a size and colour's: valued at the size's own cost (SizeCost)
};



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
    // Where the residuals of its take-backs go; none kept when null.
    std::vector<CostResidual>* residuals = nullptr;
    // Where the cost each movement moved at goes; none kept when null. A size and colour's
    // are its own replay's (Replayer::replaySizes).
    MovedCosts* moved = nullptr;

    void movedAt(const MovementRow& row, double cost)
    {
        if (moved && !row.ofSize)
            moved->emplace_back(row.id, cost);
    }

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
            movedAt(row, cost);
            if (stock <= 0) {
                stock = row.qty;
                average = cost;
            } else {
                if (cost > 0)
                    average = (row.qty * cost + stock * average) / (stock + row.qty);
                stock += row.qty;
            }
        } else if (row.qty < 0) {
            if (takesBackAtCost(row.upperType, row.note)) {
                movedAt(row, row.unitCost > 0 ? row.unitCost : average);
                CostReplay undo{stock, average};
                undo.unreceive(-row.qty, row.unitCost);
                // Goods the stock holds, taken out at their own cost: the stock keeps the
                // rest of its value, and what it cannot keep (the last units taken out at
                // other than what they were carried at) is lost or gained on the day. Goods
                // beyond what the stock holds were sold already: nothing is carried for them.
                const double taken = -row.qty;
                // A size is valued at its own cost, not the product's average: nothing of it
                // is left over here.
                if (residuals && !row.ofSize && stock > 0 && taken <= stock + Money::kQtyEpsilon) {
                    const double cost = row.unitCost > 0 ? row.unitCost : average;
                    const double left = stock * average - taken * cost - undo.stock * undo.average;
                    if (std::fabs(left) > 0.000001)
                        residuals->push_back({row.id, row.branchId, row.day, row.time, left});
                }
                stock = undo.stock;
                average = undo.average;
                return;
            }
            movedAt(row, average);
            stock = std::max(0.0, stock + row.qty);
        }
    }
};

// One movement into the replay; `movedAt`, when given, gets the cost it moved the stock's
// value at (left as it was for a movement the replay does not count).
void replayCost(CostReplay& replay, const MovementRow& row, double* movedAt = nullptr)
{
    double at = 0;
    switch (classifyMovement(row.qty, row.upperType, row.note, true)) {
    case MovementDirection::Incoming: {
        const bool saleReturn = row.upperType == QLatin1String("SALE_RETURN");
        at = replay.receiptCost(row.unitCost, saleReturn);
        replay.receive(std::fabs(row.qty), row.unitCost, saleReturn);
        break;
    }
    case MovementDirection::Outgoing:
        if (takesBackAtCost(row.upperType, row.note)) {
            at = row.unitCost > 0 ? row.unitCost : replay.average;
            replay.unreceive(std::fabs(row.qty), row.unitCost);
        } else {
            at = replay.average;
            replay.issue(std::fabs(row.qty));
        }
        break;
    case MovementDirection::Skip:
        return;
    }
    if (movedAt)
        *movedAt = at;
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

QSqlQuery prepared(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        qWarning() << "average cost replay:" << q.lastError().text();
    return q;
}

QString settingText(const QSqlDatabase& db, const char* key, bool* ok)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(key));
    *ok = q.exec();
    return *ok && q.next() ? q.value(0).toString() : QString();
}

bool storeSetting(const QSqlDatabase& db, const char* key, qint64 value)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    q.addBindValue(QLatin1String(key));
    q.addBindValue(QString::number(value));
    if (q.exec())
        return true;
    qWarning() << "average cost watermark:" << q.lastError().text();
    return false;
}

} // namespace

bool takesBackAtCost(const QString& upperType, const QString& note)
{
    // A deleted sale return's goods leave again at the cost they came back at; stock counted
    // down leaves at the cost its adjustment states (the loss the statements book), as the
    // reversal of a count up takes back what it brought in.
    return ReceiptReversal::isReversalNote(note) || upperType == QLatin1String("PURCHASE_RETURN")
        || upperType == QLatin1String("ADJUST")
        || (note.startsWith(QLatin1String("Sale Return ")) && note.endsWith(QLatin1String(" deleted")));
}

int currentCostBranch()
{
    const int branch = DatabaseManager::instance().currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    return branch > 0 && !ctx.isAllBranches() && ctx.canAccessBranch(branch) ? branch : 0;
}

MovementDirection classifyMovement(double qty, const QString& upperType, const QString& note,
                                   bool anyNegativeIsOutgoing)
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

double CostReplay::receiptCost(double unitCost, bool saleReturn) const
{
    // Sale rows carry the selling price; a return booked far above the running cost
    // would inflate it.
    if (saleReturn && average > 0 && unitCost > 3 * average)
        return average;
    return unitCost <= 0 && average > 0 ? average : unitCost;
}

void CostReplay::receive(double quantity, double unitCost, bool saleReturn)
{
    if (quantity <= 0)
        return;
    unitCost = receiptCost(unitCost, saleReturn);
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

void CostReplay::issue(double quantity)
{
    stock = std::max(0.0, stock - quantity);
}

void CostReplay::unreceive(double quantity, double unitCost)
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

void ensureTables(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS stock_cost_rebuild (item_id INTEGER PRIMARY KEY)")))
        qWarning() << "average cost queue:" << q.lastError().text();
    if (!q.exec(QLatin1String(kResidualsTable))
        || !q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_stock_cost_residuals_item ON stock_cost_residuals(item_id, "
                                  "at_time, movement_id)"))
        // A movement gone (its document deleted, its product removed) leaves nothing over.
        || !q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_residual_gone AFTER DELETE ON stock_movements "
                                  "BEGIN DELETE FROM stock_cost_residuals WHERE movement_id = OLD.id; END")))
        qWarning() << "average cost residuals:" << q.lastError().text();
    // The costs the movements moved at are made by the replays: a file that kept none yet has
    // its costs rebuilt whole once (the record of changes taken away), so every movement has
    // its own.
    if (OpenSchema::countOf(db, "table", {QStringLiteral("stock_cost_moves")}) != 1) {
        TransactionGuard made(db);
        if (q.exec(QLatin1String(kMovedCostsTable))
            && q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_stock_cost_moved_gone AFTER DELETE ON "
                                     "stock_movements BEGIN DELETE FROM stock_cost_moves WHERE movement_id = OLD.id; END"))
            && q.exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id', 'wac_last_mov_count')"))) {
            // Checkpoints of replays that kept no costs would start the next replay after them.
            if (db.tables().contains(QStringLiteral("stock_cost_checkpoints")))
                q.exec(QStringLiteral("DELETE FROM stock_cost_checkpoints"));
            made.commit();
        } else {
            qWarning() << "average cost moved:" << q.lastError().text();
        }
    }
    // Any of the three missing (a restore drops older-worded ones) and the missing ones are made.
    if (OpenSchema::countOf(db, "trigger",
                            {QStringLiteral("trg_stock_cost_cp_ins"), QStringLiteral("trg_stock_cost_cp_del"),
                             QStringLiteral("trg_stock_cost_cp_upd")})
        == 3)
        return;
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

Replayer::Replayer(const QSqlDatabase& db, int branchId)
    : m_db(db)
    , m_branch(branchId)
{
    m_lastCheckpoint = prepared(db, QStringLiteral(
        "SELECT at_time, at_id, ordinal, stock, average, signed_stock, signed_average "
        "FROM stock_cost_checkpoints WHERE item_id=? ORDER BY at_time DESC, at_id DESC LIMIT 1"));
    const QString movements = QStringLiteral(
        "SELECT qty, unit_cost, movement, note, COALESCE(" MOVEMENT_TIME ",''), id, COALESCE(branch_id,0), "
        "COALESCE(NULLIF(movement_date,''), created_at, ''), %1 FROM stock_movements WHERE item_id=?")
        .arg(db.record(QStringLiteral("stock_movements")).contains(QStringLiteral("variant_id"))
                 ? QStringLiteral("COALESCE(variant_id,0) > 0")
                 : QStringLiteral("0"));
    const QString order = QStringLiteral(" ORDER BY " MOVEMENT_TIME ", id");
    m_movementsAll = prepared(db, movements + order);
    m_movementsAfterTime =
        prepared(db, movements + QStringLiteral(" AND " MOVEMENT_TIME ">=? AND (" MOVEMENT_TIME ">? OR id>?)") + order);
    m_movementsAfterUntimed =
        prepared(db, movements + QStringLiteral(" AND (" MOVEMENT_TIME " IS NOT NULL OR id>?)") + order);
    m_saveCheckpoint = prepared(db, QStringLiteral(
        "INSERT OR REPLACE INTO stock_cost_checkpoints (item_id, at_time, at_id, ordinal, stock, average, "
        "signed_stock, signed_average) VALUES (?,?,?,?,?,?,?,?)"));
    m_pruneCheckpoints = prepared(db, QStringLiteral(
        "DELETE FROM stock_cost_checkpoints WHERE item_id=? AND ordinal<? AND ordinal%?<>0"));
    m_purchaseFallback = prepared(db, QStringLiteral(
        "SELECT COALESCE(SUM(CASE WHEN unit_cost>0 THEN qty*unit_cost ELSE 0 END),0), COALESCE(SUM(qty),0) "
        "FROM purchase_lines WHERE item_id=?"));
    // A price that did not move is not written: its triggers (the kept stock sums, the
    // branch records waiting to be sent) stay quiet, and a whole rebuild leaves alone every
    // product whose cost was right.
    m_writePrice = prepared(db, QStringLiteral(
        "UPDATE item_branches SET purchase_price=?, updated_at=datetime('now','localtime') "
        "WHERE item_id=? AND branch_id=? AND purchase_price IS NOT ?"));
    m_assigned = prepared(db, QStringLiteral("SELECT 1 FROM item_branches WHERE item_id=? AND branch_id=?"));
    m_sizes = db.record(QStringLiteral("stock_movements")).contains(QStringLiteral("variant_id"))
              && db.tables().contains(QStringLiteral("item_variant_branch_prices"));
    if (m_sizes) {
        m_hasSizes = prepared(db, QStringLiteral("SELECT 1 FROM item_variants WHERE item_id=? LIMIT 1"));
        m_sizeMovements = prepared(db, QStringLiteral(
            "SELECT variant_id, qty, unit_cost, movement, note, id FROM stock_movements WHERE item_id=? "
            "AND COALESCE(variant_id,0) > 0 ORDER BY " MOVEMENT_TIME ", id"));
        m_writeSizeCost = prepared(db, QStringLiteral(
            "INSERT INTO item_variant_branch_prices (variant_id, branch_id, purchase_price, updated_at) "
            "VALUES (?,?,?,datetime('now','localtime')) ON CONFLICT(variant_id, branch_id) DO UPDATE SET "
            "purchase_price=excluded.purchase_price, updated_at=excluded.updated_at "
            "WHERE purchase_price IS NOT excluded.purchase_price"));
    }
    m_clearResiduals = prepared(db, QStringLiteral(
        "DELETE FROM stock_cost_residuals WHERE item_id=? AND (at_time>? OR (at_time=? AND movement_id>?))"));
    m_writeResidual = prepared(db, QStringLiteral(
        "INSERT OR REPLACE INTO stock_cost_residuals (movement_id, item_id, branch_id, day, at_time, value) "
        "VALUES (?,?,?,?,?,?)"));
    // A cost that did not move is not written again.
    m_writeMovedCost = prepared(db, QStringLiteral(
        "INSERT INTO stock_cost_moves (movement_id, item_id, unit_cost) VALUES (?,?,?) ON CONFLICT(movement_id) "
        "DO UPDATE SET item_id=excluded.item_id, unit_cost=excluded.unit_cost WHERE item_id IS NOT excluded.item_id "
        "OR unit_cost IS NOT excluded.unit_cost"));
    m_fillProduction = prepared(db, QStringLiteral(
        "UPDATE stock_movements SET unit_cost=? WHERE item_id=? AND COALESCE(unit_cost,0)<=0.0001 "
        "AND UPPER(COALESCE(movement,'')) IN ('IN','') AND (note LIKE '%Manufactur%' OR note LIKE '%MFG%' "
        "OR note LIKE '%Production%' OR note LIKE '%Quick Production%')"));
}

bool Replayer::storePrice(int itemId, double price)
{
    if (itemId <= 0 || m_branch <= 0)
        return false;
    m_writePrice.bindValue(0, price);
    m_writePrice.bindValue(1, itemId);
    m_writePrice.bindValue(2, m_branch);
    m_writePrice.bindValue(3, price);
    if (!m_writePrice.exec())
        return false;
    if (m_writePrice.numRowsAffected() > 0) {
        ++m_pricesWritten;
        return true;
    }
    // Nothing written: the price was already right, or the item is not this branch's.
    m_assigned.bindValue(0, itemId);
    m_assigned.bindValue(1, m_branch);
    const bool assigned = m_assigned.exec() && m_assigned.next();
    m_assigned.finish();
    return assigned;
}

bool Replayer::replaySizes(int itemId)
{
    if (!m_sizes || m_branch <= 0)
        return true;
    // Most products have no sizes: nothing more is read.
    m_hasSizes.bindValue(0, itemId);
    const bool sized = m_hasSizes.exec() && m_hasSizes.next();
    m_hasSizes.finish();
    if (!sized)
        return true;
    m_sizeMovements.bindValue(0, itemId);
    if (!m_sizeMovements.exec())
        return false;
    std::map<int, CostReplay> sizes;
    MovedCosts moved;
    while (m_sizeMovements.next()) {
        const MovementRow row{m_sizeMovements.value(1).toDouble(), m_sizeMovements.value(2).toDouble(),
                              m_sizeMovements.value(3).toString().toUpper(), m_sizeMovements.value(4).toString(),
                              QString()};
        double at = -1;
        replayCost(sizes[m_sizeMovements.value(0).toInt()], row, &at);
        if (at >= 0)
            moved.emplace_back(m_sizeMovements.value(5).toLongLong(), at);
    }
    m_sizeMovements.finish();
    storeMovedCosts(itemId, moved);
    bool ok = true;
    for (const auto& [variant, replay] : sizes) {
        if (replay.average <= 0)
            continue;
        m_writeSizeCost.bindValue(0, variant);
        m_writeSizeCost.bindValue(1, m_branch);
        m_writeSizeCost.bindValue(2, replay.average);
        ok = m_writeSizeCost.exec() && ok;
    }
    return ok;
}

bool Replayer::replay(int itemId, QString* err)
{
    const auto fail = [err](const QString& message) {
        if (err)
            *err = message;
        return false;
    };
    if (itemId < 1)
        return fail(QStringLiteral("Invalid item id."));
    if (!replaySizes(itemId))
        return fail(QStringLiteral("Could not update the sizes' costs."));

    // Only the movements after the last checkpoint are read: a replay continued from there
    // ends where a replay of the whole history would.
    CostCheckpoint start;
    m_lastCheckpoint.bindValue(0, itemId);
    if (m_lastCheckpoint.exec() && m_lastCheckpoint.next()) {
        start.atTime = m_lastCheckpoint.value(0).toString();
        start.atId = m_lastCheckpoint.value(1).toLongLong();
        start.ordinal = m_lastCheckpoint.value(2).toLongLong();
        start.first.stock = m_lastCheckpoint.value(3).toDouble();
        start.first.average = m_lastCheckpoint.value(4).toDouble();
        start.second.stock = m_lastCheckpoint.value(5).toDouble();
        start.second.average = m_lastCheckpoint.value(6).toDouble();
    }
    m_lastCheckpoint.finish();

    const auto readAfter = [this, itemId](const CostCheckpoint& from, std::vector<MovementRow>& rows, QString* why) {
        QSqlQuery& q = from.atId <= 0        ? m_movementsAll
                       : from.atTime.isEmpty() ? m_movementsAfterUntimed
                                               : m_movementsAfterTime;
        int at = 0;
        q.bindValue(at++, itemId);
        if (from.atId > 0) {
            if (!from.atTime.isEmpty()) {
                q.bindValue(at++, from.atTime);
                q.bindValue(at++, from.atTime);
            }
            q.bindValue(at++, from.atId);
        }
        if (!q.exec()) {
            if (why)
                *why = q.lastError().text();
            return false;
        }
        while (q.next())
            rows.push_back({q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toString().toUpper(),
                            q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong(), q.value(6).toInt(),
                            q.value(7).toString(), q.value(8).toBool()});
        q.finish();
        return true;
    };

    std::vector<MovementRow> rows;
    QString readErr;
    if (!readAfter(start, rows, &readErr))
        return fail(readErr);

    CostReplay replay = start.first;
    for (const MovementRow& row : rows)
        replayCost(replay, row);

    // Checkpoints reach up to the first movement this run re-costs below: a checkpoint
    // after it would hold the replay of its old cost. Saved however the rebuild ends.
    size_t checkpointRows = rows.size();
    struct SaveOnReturn
    {
        Replayer& replayer;
        int itemId;
        const CostCheckpoint& start;
        const std::vector<MovementRow>& rows;
        const size_t& count;
        ~SaveOnReturn()
        {
            if (count == 0)
                return;
            CostCheckpoint cp = start;
            QSqlQuery& insert = replayer.m_saveCheckpoint;
            auto write = [&] {
                const QVariant values[] = {itemId, cp.atTime, cp.atId, cp.ordinal, cp.first.stock,
                                           cp.first.average, cp.second.stock, cp.second.average};
                for (int i = 0; i < 8; ++i)
                    insert.bindValue(i, values[i]);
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
            QSqlQuery& prune = replayer.m_pruneCheckpoints;
            prune.bindValue(0, itemId);
            prune.bindValue(1, cp.ordinal);
            prune.bindValue(2, kCheckpointSpacing);
            if (!prune.exec())
                qWarning() << "average cost checkpoint:" << prune.lastError().text();
        }
    } saveOnReturn{*this, itemId, start, rows, checkpointRows};

    double average = replay.average;
    if (replay.stock <= 0 && average <= 0) {
        m_purchaseFallback.bindValue(0, itemId);
        double value = 0, quantity = 0;
        if (m_purchaseFallback.exec() && m_purchaseFallback.next()) {
            value = m_purchaseFallback.value(0).toDouble();
            quantity = m_purchaseFallback.value(1).toDouble();
        }
        m_purchaseFallback.finish();
        if (!(value > 0 && quantity > 0)) {
            SignedReplay residualsOnly = start.second;
            std::vector<CostResidual> residuals;
            MovedCosts moved;
            residualsOnly.residuals = &residuals;
            residualsOnly.moved = &moved;
            for (const MovementRow& row : rows)
                residualsOnly.apply(row);
            storeResiduals(itemId, start.atTime, start.atId, residuals);
            storeMovedCosts(itemId, moved);
            return true;
        }
        average = value / quantity;
    }
    if (!storePrice(itemId, average))
        return fail(QStringLiteral("Could not update the purchase price."));

    // Production receipts booked without a cost come in at the average, as a free receipt
    // does when it is booked (it does not dilute the average).
    const double fillCost = average;
    if (fillCost <= 0) {
        SignedReplay residualsOnly = start.second;
        std::vector<CostResidual> residuals;
        MovedCosts moved;
        residualsOnly.residuals = &residuals;
        residualsOnly.moved = &moved;
        for (const MovementRow& row : rows)
            residualsOnly.apply(row);
        storeResiduals(itemId, start.atTime, start.atId, residuals);
        storeMovedCosts(itemId, moved);
        return true;
    }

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
        m_fillProduction.bindValue(0, fillCost);
        m_fillProduction.bindValue(1, itemId);
        m_fillProduction.exec();
        tableFilled = m_fillProduction.numRowsAffected();
    }
    // The rows in memory now hold what the table holds, so the second replay needs no
    // second read, unless the fill reached back before the checkpoint: then the second
    // replay starts again from the last checkpoint the fill left standing.
    SignedReplay second = start.second;
    std::vector<CostResidual> residuals;
    MovedCosts moved;
    second.residuals = &residuals;
    second.moved = &moved;
    QString residualsFromTime = start.atTime;
    qint64 residualsFromId = start.atId;
    if (tableFilled > filledRows) {
        checkpointRows = 0;
        CostCheckpoint earlier;
        m_lastCheckpoint.bindValue(0, itemId);
        if (m_lastCheckpoint.exec() && m_lastCheckpoint.next()) {
            earlier.atTime = m_lastCheckpoint.value(0).toString();
            earlier.atId = m_lastCheckpoint.value(1).toLongLong();
            earlier.ordinal = m_lastCheckpoint.value(2).toLongLong();
            earlier.second.stock = m_lastCheckpoint.value(5).toDouble();
            earlier.second.average = m_lastCheckpoint.value(6).toDouble();
        }
        m_lastCheckpoint.finish();
        std::vector<MovementRow> again;
        if (!readAfter(earlier, again, &readErr))
            return fail(readErr);
        second = earlier.second;
        second.residuals = &residuals;
        second.moved = &moved;
        residualsFromTime = earlier.atTime;
        residualsFromId = earlier.atId;
        for (const MovementRow& row : again)
            second.apply(row);
    } else {
        for (const MovementRow& row : rows)
            second.apply(row);
    }
    if (second.average > 0)
        storePrice(itemId, second.average);
    storeResiduals(itemId, residualsFromTime, residualsFromId, residuals);
    storeMovedCosts(itemId, moved);
    return true;
}

void Replayer::storeMovedCosts(int itemId, const MovedCosts& moved)
{
    for (const auto& [movementId, cost] : moved) {
        m_writeMovedCost.bindValue(0, movementId);
        m_writeMovedCost.bindValue(1, itemId);
        m_writeMovedCost.bindValue(2, cost);
        if (!m_writeMovedCost.exec())
            qWarning() << "average cost moved:" << m_writeMovedCost.lastError().text();
    }
}

void Replayer::storeResiduals(int itemId, const QString& fromTime, qint64 fromId, const std::vector<CostResidual>& residuals)
{
    // The residuals of the movements this run replayed replace those kept for them; the
    // ones before where it started stand, as their movements do.
    m_clearResiduals.bindValue(0, itemId);
    m_clearResiduals.bindValue(1, fromId > 0 ? fromTime : QString());
    m_clearResiduals.bindValue(2, fromId > 0 ? fromTime : QString());
    m_clearResiduals.bindValue(3, fromId > 0 ? fromId : qint64(-1));
    if (!m_clearResiduals.exec())
        qWarning() << "average cost residuals:" << m_clearResiduals.lastError().text();
    for (const CostResidual& r : residuals) {
        const QVariant values[] = {r.movementId, itemId, r.branchId, r.day, r.time, r.value};
        for (int i = 0; i < 6; ++i)
            m_writeResidual.bindValue(i, values[i]);
        if (!m_writeResidual.exec())
            qWarning() << "average cost residuals:" << m_writeResidual.lastError().text();
    }
}

int queueChanges(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM stock_movements")) || !q.next())
        return -1;
    const qint64 maxId = q.value(0).toLongLong();
    q.finish();

    bool ok = false;
    const QString storedIdText = settingText(db, "wac_last_mov_id", &ok);
    const QString storedCountText = settingText(db, "wac_last_mov_count", &ok);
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
    q.finish();

    if (!full && changedItems.isEmpty()) {
        if (maxId == storedId)
            return 0;
        // Ids only grow and every deletion is recorded: a smaller largest id with nothing
        // recorded means the table was changed behind the record's back.
        if (maxId < storedId)
            full = true;
    }

    const bool wasEmpty = !(q.exec(QStringLiteral("SELECT 1 FROM stock_cost_rebuild LIMIT 1")) && q.next());
    q.finish();
    const qint64 earlierTotal = wasEmpty ? 0 : settingText(db, "wac_rebuild_total", &ok).toLongLong();
    int queued = 0;
    qint64 count = storedCount;
    if (full) {
        if (!q.exec(QStringLiteral("INSERT OR IGNORE INTO stock_cost_rebuild (item_id) SELECT id FROM items WHERE ")
                    + QLatin1String(kCostedItemFilter)))
            return -1;
        queued = q.numRowsAffected();
        count = q.exec(QStringLiteral("SELECT COUNT(*) FROM stock_movements")) && q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
    } else {
        // Read by id range: the ordering keeps the planner on the table's own key, not
        // on a scan of the whole item index that merely covers the column.
        QSet<int> touched(changedItems.cbegin(), changedItems.cend());
        qint64 newRows = 0;
        QSqlQuery added(db);
        added.setForwardOnly(true);
        added.prepare(QStringLiteral("SELECT item_id FROM stock_movements WHERE id>? ORDER BY id"));
        added.addBindValue(storedId);
        if (!added.exec())
            return -1;
        while (added.next()) {
            ++newRows;
            touched.insert(added.value(0).toInt());
        }
        added.finish();
        QSqlQuery queue(db);
        queue.prepare(QStringLiteral("INSERT OR IGNORE INTO stock_cost_rebuild (item_id) SELECT id FROM items "
                                     "WHERE id=? AND ")
                      + QLatin1String(kCostedItemFilter));
        for (int id : std::as_const(touched)) {
            queue.bindValue(0, id);
            if (!queue.exec())
                return -1;
            queued += queue.numRowsAffected();
        }
        count = storedCount + newRows - deleted;
    }
    const bool stored = storeSetting(db, "wac_last_mov_id", maxId) && storeSetting(db, "wac_last_mov_count", count);
    if (!stored || !q.exec(QStringLiteral("DELETE FROM stock_cost_changes")))
        return -1;
    // What the progress counts: the items queued since the queue was last empty.
    if (!storeSetting(db, "wac_rebuild_total", earlierTotal + queued))
        return -1;
    return queued;
}

QueueState queueState(const QSqlDatabase& db)
{
    QueueState state;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM stock_cost_rebuild")) && q.next())
        state.waiting = q.value(0).toLongLong();
    q.finish();
    bool ok = false;
    state.total = std::max(state.waiting, settingText(db, "wac_rebuild_total", &ok).toLongLong());
    return state;
}

Outlook outlook(const QSqlDatabase& db, int fewItems)
{
    // Movements of a whole rebuild done at once at most.
    constexpr int kFewMovements = 2000;
    Outlook o;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1 FROM stock_cost_rebuild LIMIT 1")) && q.next()) {
        o.upToDate = false;
        o.few = false;
        return o;
    }
    q.finish();
    bool ok = false;
    const QString storedIdText = settingText(db, "wac_last_mov_id", &ok);
    const bool whole = storedIdText.isEmpty() || settingText(db, "wac_last_mov_count", &ok).isEmpty();
    if (whole) {
        // A whole rebuild of a small shop is as quick as a few items of a large one.
        o.upToDate = false;
        QSqlQuery size(db);
        size.prepare(QStringLiteral("SELECT (SELECT COUNT(*) FROM (SELECT 1 FROM items WHERE %1 LIMIT ?)), "
                                    "(SELECT COUNT(*) FROM (SELECT 1 FROM stock_movements LIMIT ?))")
                         .arg(QLatin1String(kCostedItemFilter)));
        size.addBindValue(fewItems + 1);
        size.addBindValue(kFewMovements + 1);
        o.few = size.exec() && size.next() && size.value(0).toInt() <= fewItems
                && size.value(1).toInt() <= kFewMovements;
        return o;
    }
    const qint64 storedId = storedIdText.toLongLong();
    qint64 maxId = storedId;
    if (q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM stock_movements")) && q.next())
        maxId = q.value(0).toLongLong();
    q.finish();
    qint64 deletedItems = 0;
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM stock_cost_changes")) && q.next())
        deletedItems = q.value(0).toLongLong();
    q.finish();
    if (maxId == storedId && deletedItems == 0)
        return o;
    o.upToDate = false;
    if (maxId < storedId && deletedItems == 0) {
        o.few = false; // the table was changed behind the record's back: a whole rebuild
        return o;
    }
    // Items of the new movements, counted only as far as the limit.
    QSqlQuery items(db);
    items.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT DISTINCT item_id FROM stock_movements WHERE id>? LIMIT ?)"));
    items.addBindValue(storedId);
    items.addBindValue(fewItems + 1);
    const qint64 moved = items.exec() && items.next() ? items.value(0).toLongLong() : fewItems + 1;
    o.few = moved + deletedItems <= fewItems;
    return o;
}

std::vector<int> nextQueued(const QSqlDatabase& db, int limit)
{
    std::vector<int> ids;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT item_id FROM stock_cost_rebuild ORDER BY item_id LIMIT ?"));
    q.addBindValue(limit);
    if (q.exec()) {
        while (q.next())
            ids.push_back(q.value(0).toInt());
    }
    return ids;
}

QSqlQuery prepareUnqueue(const QSqlDatabase& db)
{
    return prepared(db, QStringLiteral("DELETE FROM stock_cost_rebuild WHERE item_id=?"));
}

bool unqueue(QSqlQuery& remove, int itemId)
{
    remove.bindValue(0, itemId);
    return remove.exec();
}

} // namespace ItemCost

double ReceiptReversal::costBefore(const QSqlDatabase& db, int itemId, qint64 receiptId)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT qty, unit_cost, movement, note, COALESCE(" MOVEMENT_TIME ",''), id "
                             "FROM stock_movements WHERE item_id=? ORDER BY " MOVEMENT_TIME ", id"));
    q.addBindValue(itemId);
    if (!q.exec())
        return 0.0;
    ItemCost::CostReplay replay;
    while (q.next()) {
        if (q.value(5).toLongLong() == receiptId)
            break;
        ItemCost::replayCost(replay, {q.value(0).toDouble(), q.value(1).toDouble(), q.value(2).toString().toUpper(),
                                      q.value(3).toString(), q.value(4).toString(), q.value(5).toLongLong()});
    }
    return replay.average;
}
