/*
 * Keeps stock transfers between branches, and between warehouses of one branch, from draft to
 * receipt. The status decides what may happen next: Draft, PendingApproval and Approved move no
 * stock, dispatch takes it from the source, and receiving adds it to the destination in one or
 * more receipts. Dispatch, receipt and the later settling of receipts run inside
 * inStockTransaction and post through adjustStock, so stock, receipt records and status are saved
 * together. Failures leave their text in m_lastError. The transferUpdated signal, sent after a
 * successful change, requests a push to the server.
 */
#include "sync/stocktransferservice.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/schema/transfercolumns.h"
#include "data/stock/mainstore.h"
#include "data/stock/variantstockhooks.h"
#include "data/transactionguard.h"
#include "core/transferreceipts.h"
#include "sync/conflictentries.h"
#include "sync/syncmanager.h"
#include "sync/transferreceiptbook.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMap>
#include <QUuid>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <functional>
#include <QSqlRecord>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Absorbs rounding in sums of doubles: 0.1 + 0.2 is slightly more than 0.3, yet a need of that
// size must pass against a stock of 0.3.
constexpr double kQtyTolerance = 1e-9;

const QString kNoAccessSource = QStringLiteral("You do not have access to the source branch of this transfer.");
const QString kNoAccessDestination = QStringLiteral("Only users of the destination branch can receive this transfer.");
const QString kAllBranches = QStringLiteral("Transfers cannot be changed in All Branches mode.");
const QString kNoSchema = QStringLiteral("Could not prepare transfer tables.");

QSqlDatabase connection()
{
    return DatabaseManager::instance().database();
}

// The query must stand on a row. The keys are the column names of its SELECT.
QVariantMap transferRowOf(const QSqlQuery& q)
{
    QVariantMap row;
    const QSqlRecord rec = q.record();
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

// The finite test matters because every comparison with NaN is false, so a NaN quantity would pass
// a check such as "more than is pending".
bool finiteNonNegative(double v)
{
    return std::isfinite(v) && v >= 0;
}

// A missing or negative variant becomes 0, the value the queries use for a line without a variant.
int transferLineVariant(const QVariantMap& line)
{
    return std::max(0, line.value(QStringLiteral("variant_id")).toInt());
}

// One line per product (per size and colour of one kept by variant), in the order they
// first appear: one given on two lines gets one line with both quantities and the first
// line's cost and note.
QList<QVariantMap> mergedLines(const QList<QVariantMap>& lines)
{
    QList<QVariantMap> merged;
    QHash<QPair<int, int>, qsizetype> lineOfItem;
    for (const QVariantMap& line : lines) {
        // Product and variant together make the key. Product 7 with 2, product 9 with 1 and
        // product 7 with 3 become two lines, 7 with 5 and 9 with 1; two variants of product 7
        // would stay apart.
        const QPair<int, int> itemId{line.value(QStringLiteral("item_id")).toInt(), transferLineVariant(line)};
        const auto it = lineOfItem.constFind(itemId);
        if (it == lineOfItem.cend()) {
            lineOfItem.insert(itemId, merged.size());
            merged << line;
            continue;
        }
        QVariantMap& first = merged[it.value()];
        first.insert(QStringLiteral("qty"),
                     first.value(QStringLiteral("qty")).toDouble() + line.value(QStringLiteral("qty")).toDouble());
    }
    return merged;
}

// The main warehouse of a branch; one is made, as the warehouse page would make it, when
// the branch has none. Runs inside the caller's transaction; 0 with the reason in `error`.
int mainWarehouseOf(int branchId, QString* error)
{
    return MainStore::ensure(connection(), branchId, error);
}

// The bin a leg between branches is posted to while warehouses are kept: the warehouse the
// transfer names at that end when it is an active one of that branch, else the branch's
// main warehouse. 0 with the reason in `error`.
int legWarehouse(int branchId, int namedWarehouseId, QString* error)
{
    // A named warehouse that is inactive or belongs to another branch is passed over without an
    // error, and the main warehouse takes its place.
    if (namedWarehouseId > 0) {
        QSqlQuery q(connection());
        q.prepare(QStringLiteral("SELECT 1 FROM warehouses WHERE id=? AND branch_id=? AND is_active=1"));
        q.addBindValue(namedWarehouseId);
        q.addBindValue(branchId);
        if (!q.exec()) {
            *error = QStringLiteral("Could not read the transfer's warehouse: %1").arg(q.lastError().text());
            return 0;
        }
        if (q.next())
            return namedWarehouseId;
    }
    return mainWarehouseOf(branchId, error);
}

// The bin a receipt posts its goods to: between branches the destination's bin while
// warehouses are kept (none otherwise), between two warehouses the one the transfer names.
// -1 with the reason in `error`.
int receivingWarehouse(const QString& type, int toBranch, int toWarehouse, QString* error)
{
    // Within one branch the named warehouse is returned as it stands, without the checks
    // legWarehouse makes.
    if (type != QLatin1String("InterBranch"))
        return toWarehouse;
    if (!DatabaseManager::instance().isWarehouseEnabled())
        return 0;
    const int warehouse = legWarehouse(toBranch, toWarehouse, error);
    // legWarehouse reports failure as 0, but here 0 already means "no bin", so the failure is
    // turned into -1. Callers test for below zero.
    return warehouse < 1 ? -1 : warehouse;
}

// `held` tells a stored setting from a missing one, so that a missing one is not written back as
// empty text.
struct TransferSettingRow
{
    bool held = false;
    QString value;
};

// How many times the stock of this device's receipts was put right since it was last asked.
int& receiptsSettledCount()
{
    // Handed out by reference: settleOwnReceipts adds to it and takeReceiptsSettled reads it and
    // sets it back to 0.
    static int count = 0;
    return count;
}

// What the receiving steps read of a transfer before they move anything.
struct TransferHead
{
    int id = 0;
    int fromBranch = 0;
    int toBranch = 0;
    int toWarehouse = 0;
    QString status;
    QString type;
};

// `error` must point to a string. A query that fails and a number that does not exist give the
// same text.
bool readTransferHead(QSqlDatabase db, const QString& transferNo, TransferHead* head, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, to_branch_id, to_warehouse_id, status, transfer_type, from_branch_id "
                             "FROM stock_transfers WHERE transfer_no = ?"));
    q.addBindValue(transferNo);
    if (!q.exec() || !q.next()) {
        *error = QStringLiteral("Transfer %1 was not found.").arg(transferNo);
        return false;
    }
    // A NULL column reads as 0 or as empty text, so a transfer without a destination arrives with
    // toBranch 0, which receiveSteps refuses.
    head->id = q.value(0).toInt();
    head->toBranch = q.value(1).toInt();
    head->toWarehouse = q.value(2).toInt();
    head->status = q.value(3).toString();
    head->type = q.value(4).toString();
    head->fromBranch = q.value(5).toInt();
    return true;
}

} // namespace

int StockTransferService::mainWarehouseOf(int branchId, QString* error)
{
    // The leading "::" picks the function of this name outside the class; without it the method
    // would call itself.
    return ::mainWarehouseOf(branchId, error);
}

StockTransferService& StockTransferService::instance()
{
    static StockTransferService service;
    return service;
}

StockTransferService::StockTransferService()
{
    // Each change of a transfer asks for a push through this one connection, so the methods below
    // just emit the signal.
    connect(this, &StockTransferService::transferUpdated, this, [] { SyncManager::instance().requestPush(); });
}

bool StockTransferService::ensureSchema()
{
    // Known for the open file once every column was found; a file opened anew is looked
    // at again. The file's open adds them; columns added just now (a file whose open could
    // not) are looked for once more on the next call, so an addition rolled back with a
    // caller's transaction is never taken as done.
    static const QString kReady = QStringLiteral("stock-transfer-columns");
    if (PostingReads::connectionKnows(kReady))
        return true;
    bool added = false;
    if (!TransferColumns::ensure(connection(), &added))
        return false;
    if (!added)
        PostingReads::connectionLearn(kReady);
    return true;
}

// ---- Branch rights -------------------------------------------------------------------

bool StockTransferService::mayWriteBranch(int branchId) const
{
    // A transfer pulled from another device was checked where it was made.
    if (DatabaseManager::instance().remoteApplying())
        return true;
    return BranchContext::instance().canAccessBranch(branchId);
}

bool StockTransferService::canSee(int fromBranchId, int toBranchId) const
{
    if (DatabaseManager::instance().remoteApplying())
        return true;
    const BranchContext& ctx = BranchContext::instance();
    // The order of the tests matters: an admin is let through before the All Branches test, which
    // shows nothing to other users. In a single branch, access to either end is enough.
    if (ctx.isAdminLike())
        return true;
    if (ctx.isAllBranches())
        return false;
    return ctx.canAccessBranch(fromBranchId) || ctx.canAccessBranch(toBranchId);
}

// Writes the rule of canSee as SQL, so the two must change together. An empty result means no
// limit. `alias` goes into the SQL text itself, and the ids are added to the end of `binds`, so
// the caller must append the text after all its earlier placeholders.
QString StockTransferService::visibleScopeSql(const QString& alias, QVariantList* binds) const
{
    if (DatabaseManager::instance().remoteApplying())
        return {};
    const BranchContext& ctx = BranchContext::instance();
    if (ctx.isAdminLike())
        return {};
    if (ctx.isAllBranches())
        return QStringLiteral(" AND 0=1");
    QStringList marks;
    QVariantList ids;
    for (const QVariantMap& branch : DatabaseManager::instance().getBranches(false)) {
        const int id = branch.value(QStringLiteral("id")).toInt();
        if (ctx.canAccessBranch(id)) {
            marks << QStringLiteral("?");
            ids << id;
        }
    }
    // Without any branch the IN list would be empty, so the condition is made one that matches
    // nothing.
    if (ids.isEmpty())
        return QStringLiteral(" AND 0=1");
    // The list of marks appears twice in the condition, once for each end, so the ids are bound
    // twice: branches 2 and 5 give 2, 5, 2, 5.
    const QString in = marks.join(QLatin1Char(','));
    *binds << ids << ids;
    return QStringLiteral(" AND (COALESCE(%1.from_branch_id,0) IN (%2) OR COALESCE(%1.to_branch_id,0) IN (%2))")
        .arg(alias, in);
}

// The source branch of a transfer decides who may change it before it leaves. An unknown
// number passes here; the write itself then reports it.
bool StockTransferService::refuseUnlessSourceWritable(const QString& transferNo)
{
    if (DatabaseManager::instance().remoteApplying())
        return true;
    // All Branches mode refuses changes to every user, admins included, although they may still
    // read transfers there.
    if (BranchContext::instance().isAllBranches()) {
        m_lastError = kAllBranches;
        return false;
    }
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT COALESCE(from_branch_id,0) FROM stock_transfers WHERE transfer_no = ?"));
    q.addBindValue(transferNo);
    if (q.exec() && q.next() && !mayWriteBranch(q.value(0).toInt())) {
        m_lastError = kNoAccessSource;
        return false;
    }
    return true;
}

// ---- Reads ---------------------------------------------------------------------------

QVariantMap StockTransferService::getTransfer(const QString& transferNo) const
{
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT * FROM stock_transfers WHERE transfer_no = ?"));
    q.addBindValue(transferNo);
    if (!q.exec() || !q.next())
        return {};
    QVariantMap row = transferRowOf(q);
    // A transfer the user may not see looks the same as one that does not exist.
    if (!canSee(row.value(QStringLiteral("from_branch_id")).toInt(), row.value(QStringLiteral("to_branch_id")).toInt()))
        return {};
    return row;
}

QList<QVariantMap> StockTransferService::getTransferLines(const QString& transferNo) const
{
    // Loading the header through getTransfer applies its visibility rule to the lines as well.
    const QVariantMap header = getTransfer(transferNo);
    if (header.isEmpty())
        return {};
    QSqlQuery q(connection());
    q.prepare(QStringLiteral("SELECT * FROM stock_transfer_lines WHERE transfer_id = ? ORDER BY id"));
    q.addBindValue(header.value(QStringLiteral("id")));
    QList<QVariantMap> rows;
    if (!q.exec())
        return rows;
    while (q.next())
        rows << transferRowOf(q);
    return rows;
}

QList<QVariantMap> StockTransferService::listTransfers(int branchId, const QString& status) const
{
    QList<QVariantMap> rows;
    QString sql = QStringLiteral("SELECT * FROM stock_transfers t WHERE 1=1");
    QVariantList binds;
    // A branch id below 1 means no branch filter; an empty status likewise means any status.
    if (branchId > 0) {
        if (!canSee(branchId, 0))
            return rows;
        sql += QStringLiteral(" AND (t.from_branch_id = ? OR t.to_branch_id = ?)");
        binds << branchId << branchId;
    }
    if (!status.isEmpty()) {
        sql += QStringLiteral(" AND t.status = ?");
        binds << status;
    }
    // Added even when a branch was asked for. The values must stay in the order of their
    // placeholders: the branch twice, then the status, then the visible branches.
    sql += visibleScopeSql(QStringLiteral("t"), &binds);
    // The list stops at the 200 newest transfers by id.
    sql += QStringLiteral(" ORDER BY t.id DESC LIMIT 200");
    QSqlQuery q(connection());
    q.prepare(sql);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return rows;
    const QSqlRecord rec = q.record();
    // This method does not call ensureSchema, so the columns are looked for in the result. Where
    // one is absent the field is an invalid QVariant. The test on from_branch_id answers for both
    // ends.
    const bool typed = rec.indexOf(QStringLiteral("transfer_type")) >= 0;
    const bool branched = rec.indexOf(QStringLiteral("from_branch_id")) >= 0;
    while (q.next()) {
        rows << QVariantMap{
            {QStringLiteral("transfer_no"), q.value(QStringLiteral("transfer_no"))},
            {QStringLiteral("status"), q.value(QStringLiteral("status"))},
            {QStringLiteral("from_branch_id"), branched ? q.value(QStringLiteral("from_branch_id")) : QVariant()},
            {QStringLiteral("to_branch_id"), branched ? q.value(QStringLiteral("to_branch_id")) : QVariant()},
            {QStringLiteral("transfer_date"), q.value(QStringLiteral("transfer_date"))},
            {QStringLiteral("transfer_type"), typed ? q.value(QStringLiteral("transfer_type")) : QVariant()},
        };
    }
    return rows;
}

// ---- Creation and status changes -----------------------------------------------------

QString StockTransferService::createTransfer(int fromBranchId, int toBranchId, int fromWarehouseId,
                                             int toWarehouseId, const QList<QVariantMap>& lines,
                                             const QString& notes, QString* err)
{
    m_lastError.clear();
    // Sets m_lastError, fills `err` when one was given, and returns the empty number by which
    // callers recognise failure.
    auto fail = [this, err](const QString& message) {
        m_lastError = message;
        if (err)
            *err = message;
        return QString();
    };
    if (lines.isEmpty())
        return fail(QStringLiteral("No items to transfer."));
    // One branch at both ends is allowed when the warehouses differ: branch 1 to 1 with warehouses
    // 3 and 4 passes, while 1 to 1 with 0 and 0 is refused.
    if (fromBranchId == toBranchId && fromWarehouseId == toWarehouseId)
        return fail(QStringLiteral("Source and destination branch must be different."));
    // A branch id of 0 would let the stock triggers post for whatever branch is selected.
    if (fromBranchId < 1 || toBranchId < 1)
        return fail(QStringLiteral("Choose a source and a destination branch."));
    // Every line is checked on its own before equal ones are merged, so a negative line cannot
    // hide behind a larger one of the same product.
    for (const QVariantMap& line : lines) {
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        if (itemId < 1 || !std::isfinite(qty) || qty <= 0)
            return fail(QStringLiteral("Every line needs a product and a quantity greater than zero."));
        // A product kept by size and colour moves one of its variants, never its bare stock.
        if (transferLineVariant(line) < 1 && VariantStockHooks::keptByVariant(connection(), itemId))
            return fail(VariantStockHooks::refusalFor(line.value(QStringLiteral("item_name")).toString().isEmpty()
                                                          ? DatabaseManager::instance().getItem(itemId, true)
                                                                .value(QStringLiteral("name"))
                                                                .toString()
                                                          : line.value(QStringLiteral("item_name")).toString()));
    }
    if (!DatabaseManager::instance().remoteApplying() && BranchContext::instance().isAllBranches())
        return fail(kAllBranches);
    // Only the source branch is asked about here; the right to the destination is checked when the
    // goods are received.
    if (!mayWriteBranch(fromBranchId))
        return fail(kNoAccessSource);
    // Called before the transaction below opens, so the columns are there before any row is
    // written.
    if (!ensureSchema())
        return fail(kNoSchema);

    QSqlDatabase db = connection();
    // A return before commit() leaves nothing behind, including a main warehouse made for one of
    // the ends in the loop below.
    TransactionGuard guard(db);
    if (!guard.isActive())
        return fail(QStringLiteral("Could not start database transaction."));
    // Each end names its own branch's main warehouse (made with the transfer when that
    // branch has none yet), whichever branch is selected.
    for (auto [warehouseId, branchId] : {std::pair<int*, int>{&fromWarehouseId, fromBranchId},
                                         std::pair<int*, int>{&toWarehouseId, toBranchId}}) {
        // A warehouse the caller named is kept as it is. A value of 0 or less is replaced by the
        // main warehouse of that end's branch.
        if (*warehouseId > 0)
            continue;
        QString error;
        *warehouseId = mainWarehouseOf(branchId, &error);
        if (*warehouseId < 1)
            return fail(error);
    }
    const QString number = DatabaseManager::instance().generateTransferNo();
    // An empty number means the number series is used up.
    if (number.isEmpty())
        return fail(DatabaseManager::numberSeriesFullMessage());
    // The type is derived from the branches and decides later which bins are used: InterBranch
    // looks up a bin at each end, Warehouse takes the named ones.
    const QString type = fromBranchId == toBranchId ? QStringLiteral("Warehouse") : QStringLiteral("InterBranch");
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO stock_transfers (transfer_no, from_warehouse_id, to_warehouse_id, from_branch_id, to_branch_id, "
        "transfer_type, transfer_date, notes, status, created_by, created_at) VALUES (?, ?, ?, ?, ?, ?, "
        "datetime('now','localtime'), ?, 'Draft', ?, datetime('now','localtime'))"));
    for (const QVariant& v : {QVariant(number), QVariant(fromWarehouseId), QVariant(toWarehouseId),
                              QVariant(fromBranchId), QVariant(toBranchId), QVariant(type), QVariant(notes),
                              QVariant(QStringLiteral("User"))})
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning() << "createTransfer header failed:" << q.lastError().text();
        return fail(q.lastError().text());
    }
    // Read before the query is prepared again for the lines, because the id belongs to the last
    // insert it ran.
    const int transferId = q.lastInsertId().toInt();
    q.prepare(QStringLiteral("INSERT INTO stock_transfer_lines (transfer_id, item_id, qty, unit_cost, note, "
                             "received_qty, damaged_qty, shortage_qty, variant_id, variant_size, variant_color, "
                             "item_name, sku) VALUES (?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?, ?, ?)"));
    // The three received figures start at 0, so the whole quantity is pending. After each exec()
    // the bound values start again from the first placeholder, which lets one prepared insert
    // serve all lines, provided the order of the values follows the column list.
    for (const QVariantMap& line : mergedLines(lines)) {
        q.addBindValue(transferId);
        q.addBindValue(line.value(QStringLiteral("item_id")).toInt());
        q.addBindValue(line.value(QStringLiteral("qty")).toDouble());
        q.addBindValue(line.value(QStringLiteral("unit_cost")).toDouble());
        q.addBindValue(line.value(QStringLiteral("note")).toString());
        q.addBindValue(transferLineVariant(line));
        q.addBindValue(line.value(QStringLiteral("variant_size")).toString());
        q.addBindValue(line.value(QStringLiteral("variant_color")).toString());
        q.addBindValue(line.value(QStringLiteral("item_name")).toString());
        q.addBindValue(line.value(QStringLiteral("sku")).toString());
        if (!q.exec()) {
            qWarning() << "createTransfer line failed:" << q.lastError().text();
            return fail(q.lastError().text());
        }
    }
    if (!guard.commit())
        return fail(QStringLiteral("Could not save the transfer."));
    // Sent after the commit, so the push it requests finds the transfer saved.
    emit transferUpdated(number);
    return number;
}

bool StockTransferService::setStatus(const QString& transferNo, const QString& status, const QString& admittedFrom)
{
    if (!ensureSchema()) {
        m_lastError = kNoSchema;
        return false;
    }
    m_lastError.clear();
    if (!refuseUnlessSourceWritable(transferNo))
        return false;
    QSqlQuery q(connection());
    // The expected status is part of the WHERE, so test and change are one statement and a
    // transfer that has moved on is left untouched.
    q.prepare(QStringLiteral("UPDATE stock_transfers SET status = :status, updated_at = datetime('now','localtime') "
                             "WHERE transfer_no = :transfer_no AND status = :from"));
    q.bindValue(QStringLiteral(":status"), status);
    q.bindValue(QStringLiteral(":transfer_no"), transferNo);
    q.bindValue(QStringLiteral(":from"), admittedFrom);
    if (!q.exec()) {
        m_lastError = QStringLiteral("Could not update transfer status: %1").arg(q.lastError().text());
        return false;
    }
    // No changed row means an unknown number or another status; the transfer is read again to tell
    // the user which.
    if (q.numRowsAffected() < 1) {
        // Only a transfer that has not moved yet may be taken into the approval path:
        // approving and dispatching one that left already would take its stock twice.
        const QVariantMap current = getTransfer(transferNo);
        m_lastError = current.isEmpty()
                          ? QStringLiteral("Transfer %1 was not found.").arg(transferNo)
                          : QStringLiteral("This transfer cannot be submitted for approval from its current status "
                                           "(%1).")
                                .arg(current.value(QStringLiteral("status")).toString());
        return false;
    }
    emit transferUpdated(transferNo);
    return true;
}

bool StockTransferService::submitForApproval(const QString& transferNo)
{
    // Only a draft is admitted, so a rejected transfer cannot be submitted again.
    return setStatus(transferNo, QStringLiteral("PendingApproval"), QStringLiteral("Draft"));
}

bool StockTransferService::approve(const QString& transferNo, const QString& by)
{
    if (!ensureSchema()) {
        m_lastError = kNoSchema;
        return false;
    }
    if (!refuseUnlessSourceWritable(transferNo))
        return false;
    QSqlQuery q(connection());
    // A draft may be approved directly, without being submitted first. Any other status matches no
    // row, and the method returns false.
    q.prepare(QStringLiteral("UPDATE stock_transfers SET status = 'Approved', approved_by = :approved_by, "
                             "updated_at = datetime('now','localtime') WHERE transfer_no = :transfer_no "
                             "AND status IN ('Draft','PendingApproval')"));
    q.bindValue(QStringLiteral(":approved_by"), by);
    q.bindValue(QStringLiteral(":transfer_no"), transferNo);
    if (!q.exec() || q.numRowsAffected() < 1)
        return false;
    emit transferUpdated(transferNo);
    return true;
}

bool StockTransferService::reject(const QString& transferNo, const QString& reason)
{
    Q_UNUSED(reason)
    if (!ensureSchema()) {
        m_lastError = kNoSchema;
        return false;
    }
    if (!refuseUnlessSourceWritable(transferNo))
        return false;
    QSqlQuery q(connection());
    // Only a transfer waiting for approval can be rejected. No stock has left at that point, so
    // there is none to put back.
    q.prepare(QStringLiteral("UPDATE stock_transfers SET status = 'Rejected', updated_at = datetime('now','localtime') "
                             "WHERE transfer_no = :transfer_no AND status = 'PendingApproval'"));
    q.bindValue(QStringLiteral(":transfer_no"), transferNo);
    if (!q.exec() || q.numRowsAffected() < 1)
        return false;
    emit transferUpdated(transferNo);
    return true;
}

bool StockTransferService::cancel(const QString& transferNo, const QString& reason)
{
    Q_UNUSED(reason)
    if (!ensureSchema()) {
        m_lastError = kNoSchema;
        return false;
    }
    m_lastError.clear();
    if (!refuseUnlessSourceWritable(transferNo))
        return false;
    QSqlQuery q(connection());
    // The admitted statuses all come before dispatch, so cancelling needs no stock posting. A
    // transfer in transit or received is not matched.
    q.prepare(QStringLiteral("UPDATE stock_transfers SET status = 'Cancelled', updated_at = datetime('now','localtime') "
                             "WHERE transfer_no = :transfer_no AND status IN ('Draft','PendingApproval','Approved')"));
    q.bindValue(QStringLiteral(":transfer_no"), transferNo);
    if (!q.exec()) {
        m_lastError = QStringLiteral("Could not cancel transfer: %1").arg(q.lastError().text());
        return false;
    }
    if (q.numRowsAffected() < 1) {
        m_lastError = QStringLiteral("Transfer %1 was not found or is no longer cancellable.").arg(transferNo);
        return false;
    }
    emit transferUpdated(transferNo);
    return true;
}

// ---- Dispatch and receipt ------------------------------------------------------------

bool StockTransferService::inStockTransaction(const QString& transferNo, const std::function<bool()>& steps)
{
    // Wraps the steps in one transaction: they either all stand or none do. The steps set
    // m_lastError themselves when they return false.
    if (!ensureSchema()) {
        m_lastError = kNoSchema;
        return false;
    }
    // Cleared before the steps run, so a text found afterwards belongs to this attempt.
    m_lastError.clear();
    TransactionGuard guard(connection());
    if (!guard.isActive()) {
        m_lastError = QStringLiteral("Could not start the stock transaction: %1").arg(guard.error());
        return false;
    }
    // Leaves without committing, which also drops whatever the steps had posted before they
    // failed.
    if (!steps())
        return false;
    if (!guard.commit()) {
        m_lastError = QStringLiteral("Could not commit the stock transfer: %1").arg(guard.error());
        return false;
    }
    // Sent once for the whole transaction. dispatchAndReceive therefore announces one change, not
    // a dispatch followed by a receipt.
    emit transferUpdated(transferNo);
    return true;
}

bool StockTransferService::dispatch(const QString& transferNo, const QString& by)
{
    Q_UNUSED(by)
    return inStockTransaction(transferNo, [&] { return dispatchSteps(transferNo); });
}

bool StockTransferService::receive(const QString& transferNo, const QList<QVariantMap>& receivedLines,
                                   const QString& by)
{
    Q_UNUSED(by)
    return inStockTransaction(transferNo, [&] { return receiveSteps(transferNo, receivedLines, false); });
}

bool StockTransferService::dispatchAndReceive(const QString& transferNo, const QString& by)
{
    Q_UNUSED(by)
    return inStockTransaction(transferNo, [&] {
        // Dispatch and receipt share the transaction, so a receipt that fails also takes the
        // dispatch back, and the goods do not stay in transit.
        if (!dispatchSteps(transferNo))
            return false;
        // Everything that just left arrives.
        QSqlQuery q(connection());
        // One record per product and variant, because receiveSteps spreads a record over the lines
        // itself: two lines of 3 and 2 of the same product give one record of 5. The records keep
        // the order of the first line of each.
        q.prepare(QStringLiteral("SELECT l.item_id, SUM(l.qty - COALESCE(l.received_qty,0) - COALESCE(l.damaged_qty,0) "
                                 "- COALESCE(l.shortage_qty,0)), COALESCE(l.variant_id,0) FROM stock_transfer_lines l "
                                 "JOIN stock_transfers t ON t.id = l.transfer_id WHERE t.transfer_no = ? "
                                 "GROUP BY l.item_id, COALESCE(l.variant_id,0) ORDER BY MIN(l.id)"));
        q.addBindValue(transferNo);
        if (!q.exec()) {
            m_lastError = QStringLiteral("Could not load transfer items: %1").arg(q.lastError().text());
            return false;
        }
        QList<QVariantMap> received;
        while (q.next()) {
            if (q.value(1).toDouble() > 0)
                received << QVariantMap{{QStringLiteral("item_id"), q.value(0).toInt()},
                                        {QStringLiteral("received_qty"), q.value(1).toDouble()},
                                        {QStringLiteral("variant_id"), q.value(2).toInt()}};
        }
        // `true` marks the sender as the one receiving, so the right to the source branch is asked
        // for instead of the destination.
        return receiveSteps(transferNo, received, true);
    });
}

// Works in three stages: load the transfer and its lines, check all the stock, then post and set
// the status. It must run inside inStockTransaction, because a failure while posting relies on the
// transaction to undo the lines already posted.
bool StockTransferService::dispatchSteps(const QString& transferNo)
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id, from_branch_id, from_warehouse_id, status, transfer_type FROM stock_transfers "
                             "WHERE transfer_no = ?"));
    q.addBindValue(transferNo);
    if (!q.exec() || !q.next()) {
        m_lastError = QStringLiteral("Could not load the transfer: %1").arg(q.lastError().text());
        return false;
    }
    const int transferId = q.value(0).toInt();
    const int fromBranch = q.value(1).toInt();
    const int fromWarehouse = q.value(2).toInt();
    const QString status = q.value(3).toString();
    const QString type = q.value(4).toString();
    // A draft may be sent without approval, but one that is waiting for approval may not.
    // InTransit is refused too, which keeps the stock from being taken twice.
    if (status != QLatin1String("Approved") && status != QLatin1String("Draft")) {
        m_lastError = QStringLiteral("This transfer cannot be sent from its current status (%1).").arg(status);
        return false;
    }
    // Without a source branch the stock triggers would take the stock from whatever branch
    // is selected, unchecked.
    if (fromBranch < 1) {
        m_lastError = QStringLiteral("This transfer names no source branch.");
        return false;
    }
    if (!mayWriteBranch(fromBranch)) {
        m_lastError = kNoAccessSource;
        return false;
    }
    DatabaseManager& dbm = DatabaseManager::instance();
    const bool bins = dbm.isWarehouseEnabled();
    // Between branches the stock leaves the source's bin too while warehouses are kept, or
    // warehouse sales could sell it again.
    int warehouse = fromWarehouse;
    // A transfer within one branch takes from the warehouse it names, whether or not warehouses
    // are kept. Between branches, 0 means that no bin is touched.
    if (type == QLatin1String("InterBranch")) {
        QString error;
        warehouse = bins ? legWarehouse(fromBranch, fromWarehouse, &error) : 0;
        if (bins && warehouse < 1) {
            m_lastError = error;
            return false;
        }
    }

    struct Line
    {
        int itemId;
        double qty;
        int variantId;
    };
    QList<Line> lines;
    q.prepare(QStringLiteral("SELECT item_id, qty, COALESCE(variant_id,0) FROM stock_transfer_lines WHERE transfer_id = ?"));
    q.addBindValue(transferId);
    if (!q.exec()) {
        m_lastError = QStringLiteral("Could not load transfer items: %1").arg(q.lastError().text());
        return false;
    }
    // Totals over all lines, one per product and one per variant. Product 7 with 2 of variant 1
    // and 3 of variant 2 needs 5 of the product, 2 of the first variant and 3 of the second.
    QHash<int, double> needed;
    QHash<int, double> neededOfVariant;
    while (q.next()) {
        const Line line{q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toInt()};
        // A negative quantity would put stock into the source instead of taking it out.
        if (!std::isfinite(line.qty) || line.qty <= 0) {
            m_lastError = QStringLiteral("Item %1: the transfer quantity must be greater than zero.").arg(line.itemId);
            return false;
        }
        lines << line;
        needed[line.itemId] += line.qty;
        if (line.variantId > 0)
            neededOfVariant[line.variantId] += line.qty;
    }
    // Each size and colour needs its own stock in the source branch.
    {
        QSqlQuery v(db);
        v.prepare(QStringLiteral("SELECT COALESCE(SUM(quantity),0) FROM item_variant_stock WHERE variant_id=? "
                                 "AND branch_id=?"));
        for (auto it = neededOfVariant.cbegin(); it != neededOfVariant.cend(); ++it) {
            v.addBindValue(it.key());
            v.addBindValue(fromBranch);
            // A read that fails counts as no stock, so the transfer is refused and not sent
            // unchecked.
            const double have = v.exec() && v.next() ? v.value(0).toDouble() : 0.0;
            v.finish();
            if (it.value() > have + kQtyTolerance) {
                m_lastError = QStringLiteral("Insufficient size and colour stock in the source branch (have %1, need %2).")
                                  .arg(QString::number(have), QString::number(it.value()));
                return false;
            }
        }
    }

    // Everything is checked before anything is posted; an item on two lines needs both.
    q.prepare(QStringLiteral("SELECT COALESCE(qty,0) FROM item_branch_stock WHERE item_id = ? AND branch_id = ?"));
    for (const Line& line : std::as_const(lines)) {
        // Each line is compared with the product's total, not its own quantity: with 5 in stock,
        // two lines of 3 need 6 and are refused.
        const double need = needed.value(line.itemId);
        q.addBindValue(line.itemId);
        q.addBindValue(fromBranch);
        if (!q.exec()) {
            m_lastError = QStringLiteral("Could not load transfer items: %1").arg(q.lastError().text());
            return false;
        }
        // A product without a stock row in the source branch has 0 there.
        const double have = q.next() ? q.value(0).toDouble() : 0.0;
        if (need > have + kQtyTolerance) {
            m_lastError = QStringLiteral("Insufficient stock in the source branch (have %1, need %2).")
                              .arg(QString::number(have), QString::number(need));
            return false;
        }
    }
    q.finish();
    if (bins && warehouse > 0) {
        // Branch stock that no bin holds yet is put into the main bin first, as a sale does.
        QSet<int> seen;
        QSqlQuery bin(db);
        bin.prepare(QStringLiteral("SELECT COALESCE(qty,0) FROM item_warehouse_stock WHERE item_id = ? AND "
                                   "warehouse_id = ?"));
        for (const Line& line : std::as_const(lines)) {
            // The product's total is compared once, so a second line of the same product has
            // nothing left to check.
            if (seen.contains(line.itemId))
                continue;
            seen.insert(line.itemId);
            // Must come before the bin is read, since it may add to the quantity found there.
            dbm.reconcileItemWarehouseBins(fromBranch, line.itemId);
            bin.addBindValue(line.itemId);
            bin.addBindValue(warehouse);
            if (!bin.exec()) {
                m_lastError = QStringLiteral("Could not load transfer items: %1").arg(bin.lastError().text());
                return false;
            }
            const double have = bin.next() ? bin.value(0).toDouble() : 0.0;
            bin.finish();
            const double need = needed.value(line.itemId);
            // The branch total is not enough here: with 10 in the branch but 4 in this bin, a need
            // of 5 is refused.
            if (need > have + kQtyTolerance) {
                m_lastError = QStringLiteral("Insufficient stock in the source warehouse (have %1, need %2).")
                                  .arg(QString::number(have), QString::number(need));
                return false;
            }
        }
    }

    const QString note = QStringLiteral("Transfer OUT %1").arg(transferNo);
    for (const Line& line : std::as_const(lines)) {
        // The quantity is negative because stock leaves. The bin is 0 between branches when
        // warehouses are not kept, and then the branch stock alone changes.
        if (!adjustStock(fromBranch, warehouse, line.itemId, -line.qty, note, QStringLiteral("OUT"), line.variantId)) {
            // adjustStock clears m_lastError at its start, so an empty text here means the posting
            // failed without giving a reason.
            if (m_lastError.isEmpty())
                m_lastError = QStringLiteral("Could not subtract stock for item %1.").arg(line.itemId);
            return false;
        }
    }

    QSqlQuery update(db);
    // Set last, after every line has been posted. The WHERE needs no status, because the status
    // was checked above in the same transaction.
    update.prepare(QStringLiteral("UPDATE stock_transfers SET status = 'InTransit', dispatched_at = "
                                  "datetime('now','localtime'), updated_at = datetime('now','localtime') "
                                  "WHERE transfer_no = :transfer_no"));
    update.bindValue(QStringLiteral(":transfer_no"), transferNo);
    if (!update.exec()) {
        m_lastError = QStringLiteral("Could not update transfer status: %1").arg(update.lastError().text());
        return false;
    }
    if (update.numRowsAffected() < 1) {
        m_lastError = QStringLiteral("The transfer was not found while updating its status.");
        return false;
    }
    return true;
}

// Checks each record against what is still pending, spreads it over the transfer's lines, posts
// the good units, and writes one receipt for the whole call. The status is then taken from the
// lines. Like dispatchSteps, it relies on the caller's transaction to undo a part that was already
// written.
bool StockTransferService::receiveSteps(const QString& transferNo, const QList<QVariantMap>& receivedLines,
                                        bool bySender)
{
    QSqlDatabase db = connection();
    TransferHead head;
    if (!readTransferHead(db, transferNo, &head, &m_lastError))
        return false;
    const int transferId = head.id;
    const int toBranch = head.toBranch;
    const int toWarehouse = head.toWarehouse;
    const QString status = head.status;
    const QString type = head.type;
    const int fromBranch = head.fromBranch;
    // PartiallyReceived is admitted so that the remainder can arrive in later receipts. Received
    // is not, since nothing is pending any more.
    if (status != QLatin1String("InTransit") && status != QLatin1String("PartiallyReceived")) {
        m_lastError = QStringLiteral("This transfer cannot be received from its current status (%1).").arg(status);
        return false;
    }
    if (toBranch < 1) {
        m_lastError = QStringLiteral("This transfer names no destination branch.");
        return false;
    }
    // When the sender completes both steps at once, the right to the source is what counts; a
    // separate receipt needs the right to the destination.
    if (!mayWriteBranch(bySender ? fromBranch : toBranch)) {
        m_lastError = bySender ? kNoAccessSource : kNoAccessDestination;
        return false;
    }

    DatabaseManager& dbm = DatabaseManager::instance();
    // Between branches the stock lands in the destination's bin too while warehouses are kept.
    QString binError;
    const int warehouse = receivingWarehouse(type, toBranch, toWarehouse, &binError);
    // Below zero is a failure; 0 is valid and means the goods go into no bin.
    if (warehouse < 0) {
        m_lastError = binError;
        return false;
    }
    const QString note = QStringLiteral("Transfer IN %1").arg(transferNo);
    // The receipt is a record of its own, named here: what it takes of each line, and the
    // good units this device puts into stock for it. What the transfer received before its
    // receipts were kept stands as one receipt ahead of it.
    const QVariantList held =
        TransferReceiptBook::withEarlierFigures(db, transferId, TransferReceiptBook::read(db, transferId));
    // Receipts stand in the order they were made: one made here takes what the others held
    // here left, so it is never dated before them (another device's clock may run ahead).
    const QString timeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    QDateTime receivedTime = QDateTime::currentDateTime();
    for (const QVariant& v : held) {
        // If the clock says 10:00:00 and a held receipt is dated 10:00:05, this one becomes
        // 10:00:06. A time that cannot be read is passed over.
        const QDateTime at = QDateTime::fromString(v.toMap().value(QStringLiteral("received_at")).toString(), timeFormat);
        if (at.isValid() && at >= receivedTime)
            receivedTime = at.addSecs(1);
    }
    const QString receivedAt = receivedTime.toString(timeFormat);
    // Receipts name a line by its place in the transfer, counted from 1, and not by its row id.
    // settleOwnSteps turns the place back into a line through the same linesOf order.
    QHash<int, int> placeOfLine;
    {
        const QList<TransferReceiptBook::Line> lines = TransferReceiptBook::linesOf(db, transferId);
        for (qsizetype i = 0; i < lines.size(); ++i)
            placeOfLine.insert(lines.at(i).id, int(i + 1));
    }
    // Place of the line to its received, damaged and short quantities in this receipt. The map is
    // sorted by place, so the receipt lists its lines in order.
    QMap<int, std::array<double, 3>> taken;
    // A product may stand on more than one line (a transfer made elsewhere need not have
    // been merged): a receipt fills its lines in line order, each only up to what is still
    // pending on it.
    QSqlQuery line(db);
    // Run again for each record, after the earlier ones have been added to the lines, so two
    // records for the same product cannot take the same pending units twice.
    line.prepare(QStringLiteral("SELECT id, qty - COALESCE(received_qty,0) - COALESCE(damaged_qty,0) - "
                                "COALESCE(shortage_qty,0) FROM stock_transfer_lines WHERE transfer_id = ? AND "
                                "item_id = ? AND COALESCE(variant_id,0) = ? ORDER BY id"));
    QSqlQuery add(db);
    add.prepare(QStringLiteral("UPDATE stock_transfer_lines SET received_qty = COALESCE(received_qty,0) + ?, "
                               "damaged_qty = COALESCE(damaged_qty,0) + ?, shortage_qty = COALESCE(shortage_qty,0) + ? "
                               "WHERE id = ?"));
    struct Open
    {
        int lineId;
        double pending;
    };
    for (const QVariantMap& record : receivedLines) {
        const int itemId = record.value(QStringLiteral("item_id")).toInt();
        const int variantId = transferLineVariant(record);
        const double received = record.value(QStringLiteral("received_qty")).toDouble();
        const double damaged = record.value(QStringLiteral("damaged_qty")).toDouble();
        const double shortage = record.value(QStringLiteral("shortage_qty")).toDouble();
        if (!finiteNonNegative(received) || !finiteNonNegative(damaged) || !finiteNonNegative(shortage)) {
            m_lastError = QStringLiteral("Received, damaged and shortage quantities must be valid non-negative numbers.");
            return false;
        }
        line.addBindValue(transferId);
        line.addBindValue(itemId);
        line.addBindValue(variantId);
        if (!line.exec()) {
            m_lastError = QStringLiteral("Could not load transfer items: %1").arg(line.lastError().text());
            return false;
        }
        QList<Open> open;
        double pending = 0;
        while (line.next()) {
            // A line holding more than its quantity counts as 0 pending; a negative value would
            // reduce what the product's other lines may still take.
            const Open o{line.value(0).toInt(), std::max(0.0, line.value(1).toDouble())};
            open << o;
            pending += o.pending;
        }
        line.finish();
        if (open.isEmpty()) {
            m_lastError = QStringLiteral("Item %1 is not part of transfer %2.").arg(itemId).arg(transferNo);
            return false;
        }
        // The three figures share the pending quantity. With 5 pending, 3 received, 1 damaged and
        // 1 short fits; 5 received and 1 damaged is refused.
        if (received + damaged + shortage > pending + kQtyTolerance) {
            m_lastError = QStringLiteral("Item %1: only %2 is still pending on transfer %3.")
                              .arg(itemId)
                              .arg(QString::number(pending), transferNo);
            return false;
        }
        // Received first, then damaged, then short; what the tolerance lets through goes
        // to the last line.
        double left[3] = {received, damaged, shortage};
        // With 3 and 4 pending on two lines and 5 received, 1 damaged and 1 short, the first line
        // takes 3 received; the second takes the other 2, the damaged one and the short one.
        for (qsizetype i = 0; i < open.size(); ++i) {
            const bool last = i == open.size() - 1;
            double room = open.at(i).pending;
            double take[3] = {0, 0, 0};
            for (int k = 0; k < 3; ++k) {
                // The last line takes all that remains without a limit, so no rounding remainder
                // is dropped. The check above keeps such an excess within the tolerance.
                take[k] = last ? left[k] : std::min(left[k], room);
                left[k] -= take[k];
                room -= take[k];
            }
            // A line that takes nothing is not updated and does not appear in the receipt.
            if (take[0] <= 0 && take[1] <= 0 && take[2] <= 0)
                continue;
            // A line not seen yet starts at three zeros. The figures are added up, since two
            // records of one call may reach the same line.
            std::array<double, 3>& onLine = taken[placeOfLine.value(open.at(i).lineId)];
            for (int k = 0; k < 3; ++k)
                onLine[k] += take[k];
            for (const QVariant& v : {QVariant(take[0]), QVariant(take[1]), QVariant(take[2]),
                                      QVariant(open.at(i).lineId)})
                add.addBindValue(v);
            if (!add.exec()) {
                m_lastError = QStringLiteral("Could not record the received quantities: %1").arg(add.lastError().text());
                return false;
            }
        }
        // Damaged and short units are recorded on the lines but enter no stock; they left the
        // source at dispatch and stay out of the destination.
        if (received <= 0)
            continue;
        // The product is assigned to the destination before its stock is posted there; one already
        // assigned is left as it is.
        if (!dbm.isItemAssignedToBranch(itemId, toBranch)
            && !dbm.assignItemToBranch(itemId, toBranch, QVariantMap(), fromBranch, true)) {
            m_lastError = QStringLiteral("Could not assign the product to the destination branch.");
            return false;
        }
        // Posted once per record with its whole received quantity, however many lines it was
        // spread over.
        if (!adjustStock(toBranch, warehouse, itemId, received, note, QStringLiteral("IN"), variantId))
            return false;
    }
    // A call in which no line took anything leaves no receipt behind, though the status is still
    // worked out below.
    if (!taken.isEmpty()) {
        QVariantList lines;
        // stocked_qty is the good quantity, exactly what was posted above for the line.
        // settleOwnSteps later compares it with the part of the receipt that was kept.
        for (auto it = taken.cbegin(); it != taken.cend(); ++it)
            lines << QVariantMap{{QStringLiteral("line_no"), it.key()},
                                 {QStringLiteral("received_qty"), it.value()[0]},
                                 {QStringLiteral("damaged_qty"), it.value()[1]},
                                 {QStringLiteral("shortage_qty"), it.value()[2]},
                                 {QStringLiteral("stocked_qty"), it.value()[0]}};
        const QVariantMap receipt{
            {QStringLiteral("receipt_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("received_at"), receivedAt},
            {QStringLiteral("device_id"), TransferReceiptBook::thisDevice()},
            {QStringLiteral("received_by"), ConflictEntries::thisPerson()},
            {QStringLiteral("chosen"), 0},
            {QStringLiteral("closed"), 0},
            {QStringLiteral("stock_rev"), 1},
            {QStringLiteral("lines"), lines}};
        QString error;
        // The new receipt is merged with those already held and the whole set is stored, including
        // the one that stands for figures from before receipts were kept.
        if (!TransferReceiptBook::store(db, transferId, TransferReceipts::merge(held, {receipt}), &error)) {
            m_lastError = error;
            return false;
        }
    }

    QSqlQuery q(db);
    // A line is complete when received, damaged and short together reach its quantity: of 5 units,
    // 3 + 1 + 1 closes the line, while 3 + 1 leaves the transfer partly received.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM stock_transfer_lines WHERE transfer_id = ? AND "
                             "(COALESCE(received_qty,0) + COALESCE(damaged_qty,0) + COALESCE(shortage_qty,0)) < qty"));
    q.addBindValue(transferId);
    // A count that cannot be read says nothing about completeness.
    if (!q.exec() || !q.next()) {
        m_lastError = QStringLiteral("Could not check what is still pending on transfer %1: %2")
                          .arg(transferNo, q.lastError().text());
        return false;
    }
    const bool complete = q.value(0).toInt() == 0;
    q.finish();
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE stock_transfers SET status = :status, received_at = :received_at, "
                                  "updated_at = datetime('now','localtime') WHERE transfer_no = :transfer_no"));
    update.bindValue(QStringLiteral(":status"),
                     complete ? QStringLiteral("Received") : QStringLiteral("PartiallyReceived"));
    // Takes the receipt's own time, which may be later than this device's clock, so header and
    // receipt agree.
    update.bindValue(QStringLiteral(":received_at"), receivedAt);
    update.bindValue(QStringLiteral(":transfer_no"), transferNo);
    if (!update.exec() || update.numRowsAffected() < 1) {
        m_lastError = QStringLiteral("Could not update transfer status: %1").arg(update.lastError().text());
        return false;
    }
    return true;
}

// ---- This device's receipts that met another --------------------------------------------

bool StockTransferService::settleOwnReceipts(const QString& transferNo)
{
    const QString me = TransferReceiptBook::thisDevice();
    // Without a device id no receipt can be recognised as this device's, so there is nothing to
    // settle.
    if (me.isEmpty())
        return true;
    {
        QSqlQuery q(connection());
        // Looks first whether any line of this device's receipts has other stock posted than was
        // kept. If not, no transaction is opened and no signal or push follows.
        q.prepare(QStringLiteral("SELECT 1 FROM stock_transfer_receipts r JOIN stock_transfers t ON t.id=r.transfer_id "
                                 "WHERE t.transfer_no=? AND r.device_id=? AND r.stocked_qty <> r.kept_received "
                                 "AND ABS(r.stocked_qty - r.kept_received) > ? "
                                 "LIMIT 1"));
        q.addBindValue(transferNo);
        q.addBindValue(me);
        q.addBindValue(TransferReceipts::kTolerance);
        if (!q.exec()) {
            m_lastError = q.lastError().text();
            return false;
        }
        if (!q.next())
            return true;
    }
    // Goes through inStockTransaction, so a settled transfer is announced and pushed like any
    // other change.
    if (!inStockTransaction(transferNo, [&] { return settleOwnSteps(transferNo, me); }))
        return false;
    // Counted after the commit, so a failed attempt is not reported as settled.
    ++receiptsSettledCount();
    return true;
}

int StockTransferService::settleAllOwnReceipts()
{
    const QString me = TransferReceiptBook::thisDevice();
    if (me.isEmpty() || !ensureSchema())
        return 0;
    // The numbers are collected in full and the query is closed before any settling, because
    // settling writes to the table being read.
    QStringList numbers;
    {
        QSqlQuery q(connection());
        q.prepare(QStringLiteral("SELECT DISTINCT t.transfer_no FROM stock_transfer_receipts r JOIN stock_transfers t "
                                 "ON t.id=r.transfer_id WHERE r.device_id=? AND r.stocked_qty <> r.kept_received "
                                 "AND ABS(r.stocked_qty - r.kept_received) > ?"));
        q.addBindValue(me);
        q.addBindValue(TransferReceipts::kTolerance);
        if (!q.exec())
            return 0;
        while (q.next())
            numbers << q.value(0).toString();
    }
    int settled = 0;
    for (const QString& number : std::as_const(numbers)) {
        // One transfer that fails does not stop the others. Its difference stays in the table, so
        // the next call finds it again.
        if (settleOwnReceipts(number))
            ++settled;
        else
            qWarning() << "[SYNC] the stock of this device's receipt of" << number
                       << "could not be put right yet:" << m_lastError;
    }
    return settled;
}

int StockTransferService::takeReceiptsSettled()
{
    // Reading empties the counter, so each settled transfer is reported to one caller only.
    const int count = receiptsSettledCount();
    receiptsSettledCount() = 0;
    return count;
}

// Brings the stock posted for this device's receipts to what was kept of them. Receipts of other
// devices are skipped, and the quantities on the transfer's lines are not touched here.
bool StockTransferService::settleOwnSteps(const QString& transferNo, const QString& device)
{
    QSqlDatabase db = connection();
    TransferHead head;
    if (!readTransferHead(db, transferNo, &head, &m_lastError))
        return false;
    const int transferId = head.id;
    const int toBranch = head.toBranch;
    const int toWarehouse = head.toWarehouse;
    const QString type = head.type;
    QString error;
    // Uses the same bin rule as receiving, so the correction goes where a receipt made now would
    // post its goods.
    const int warehouse = receivingWarehouse(type, toBranch, toWarehouse, &error);
    if (warehouse < 0) {
        m_lastError = error;
        return false;
    }
    // The receipt was this device's: its stock goes back (or comes back) whichever branch the
    // window shows now, All Branches too.
    TransferSettingRow allBranches;
    {
        QSqlQuery mode(db);
        mode.prepare(QStringLiteral("SELECT value FROM settings WHERE key='all_branches_mode'"));
        if (mode.exec() && mode.next())
            allBranches = {true, mode.value(0).toString()};
    }
    const auto setMode = [&db](const QString& value) {
        QSqlQuery w(db);
        w.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('all_branches_mode',?)"));
        w.addBindValue(value);
        return w.exec();
    };
    // The mode is switched off only if it is stored as "1"; with any other value, or none, the
    // setting is left alone.
    const bool flip = allBranches.held && allBranches.value == QLatin1String("1");
    // The setting is changed inside the caller's transaction, so the temporary value is not saved
    // on its own if a later step fails.
    if (flip && !setMode(QStringLiteral("0"))) {
        m_lastError = QStringLiteral("Could not post the receipt's stock outside All Branches mode.");
        return false;
    }
    const QList<TransferReceiptBook::Line> lines = TransferReceiptBook::linesOf(db, transferId);
    const QString note = QStringLiteral("Transfer IN %1").arg(transferNo);
    QVariantList receipts = TransferReceiptBook::read(db, transferId);
    bool moved = false;
    bool ok = true;
    // toMap() and toList() return copies, so each changed line and receipt has to be written back
    // into its list; otherwise the new figures would not reach store().
    for (QVariant& v : receipts) {
        QVariantMap receipt = v.toMap();
        if (receipt.value(QStringLiteral("device_id")).toString() != device)
            continue;
        bool changed = false;
        QVariantList receiptLines = receipt.value(QStringLiteral("lines")).toList();
        for (QVariant& l : receiptLines) {
            QVariantMap line = l.toMap();
            const int place = line.value(QStringLiteral("line_no")).toInt();
            const double keep = line.value(QStringLiteral("kept_received")).toDouble();
            // The sign gives the direction: 5 posted and 3 kept gives -2, which goes out; 0 posted
            // and 3 kept gives 3, which comes in.
            const double delta = keep - line.value(QStringLiteral("stocked_qty")).toDouble();
            // Lines that already agree are skipped, and so is a place outside the transfer's
            // lines, which would read past the list below.
            if (std::fabs(delta) <= TransferReceipts::kTolerance || place < 1 || place > lines.size())
                continue;
            const TransferReceiptBook::Line& here = lines.at(place - 1);
            // A part set aside leaves the stock as it came in, whatever was sold of it since.
            if (!adjustStock(toBranch, warehouse, here.itemId, delta, note,
                             delta > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"), here.variantId)) {
                // Leaves the loops instead of returning, so that the All Branches setting is put
                // back first.
                ok = false;
                break;
            }
            // Posted and kept are now equal, so running the settling again finds no difference and
            // moves nothing.
            line.insert(QStringLiteral("stocked_qty"), keep);
            l = line;
            changed = true;
        }
        if (!ok)
            break;
        if (!changed)
            continue;
        receipt.insert(QStringLiteral("lines"), receiptLines);
        // Goes up by one per changed receipt, however many of its lines were corrected; a new
        // receipt starts at 1.
        receipt.insert(QStringLiteral("stock_rev"), receipt.value(QStringLiteral("stock_rev")).toInt() + 1);
        v = receipt;
        moved = true;
    }
    // Runs after success and failure alike, before the result of the loop is looked at.
    if (flip && !setMode(allBranches.value)) {
        m_lastError = QStringLiteral("Could not restore the branch view after posting the receipt's stock.");
        return false;
    }
    if (!ok)
        return false;
    // The receipts are stored only if stock moved, in the same transaction as the postings they
    // describe.
    if (moved && !TransferReceiptBook::store(db, transferId, receipts, &error)) {
        m_lastError = error;
        return false;
    }
    return true;
}

// ---- Stock posting -------------------------------------------------------------------

bool StockTransferService::adjustStock(int branchId, int warehouseId, int itemId, double qty, const QString& note,
                                       const QString& movement, int variantId)
{
    // Posts one signed quantity, negative for stock that leaves, to the variant, the product, the
    // bin and the movement list. It must run inside a transaction, because a later step may fail
    // after an earlier one has written. Clearing the text here is what lets dispatchSteps
    // recognise a failure without a reason.
    m_lastError.clear();
    DatabaseManager& dbm = DatabaseManager::instance();
    QSqlDatabase db = dbm.database();
    // A size and colour moves its variant's row of that branch with the product's stock.
    if (variantId > 0 && !VariantStockHooks::adjustTransferredRow(variantId, branchId, std::max(0, warehouseId), qty,
                                                                  &m_lastError))
        return false;
    // The item stock and, when a bin is named, the bin change together while
    // the branch override is in force: the stock triggers then credit the transfer's branch
    // once, and the bin triggers leave branch stock alone instead of posting it again.
    const auto write = [&](QString* error) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE items SET stock = COALESCE(stock,0) + ? WHERE id = ?"));
        q.addBindValue(qty);
        q.addBindValue(itemId);
        if (!q.exec()) {
            *error = QStringLiteral("Could not update item stock: %1").arg(q.lastError().text());
            return false;
        }
        // An update that matches no product must fail; otherwise the bin and the movement would
        // record goods the product's stock does not show.
        if (q.numRowsAffected() < 1) {
            *error = QStringLiteral("The transferred item no longer exists.");
            return false;
        }
        // Without a bin the product's stock is all there is to change, and the variant row has
        // already been moved above.
        if (warehouseId < 1)
            return true;
        // A database without the table for bins keeps the product's stock alone, and that counts
        // as success.
        if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='item_warehouse_stock'"))
            || !q.next())
            return true;
        q.prepare(QStringLiteral(
            "UPDATE item_warehouse_stock SET qty = COALESCE(qty,0) + ? WHERE item_id = ? AND warehouse_id = ?"));
        q.addBindValue(qty);
        q.addBindValue(itemId);
        q.addBindValue(warehouseId);
        // A product that has no row in this bin yet changes nothing here, and the insert below
        // then creates the row with the quantity as its first stock.
        if (q.exec() && q.numRowsAffected() > 0)
            return true;
        q.prepare(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, qty) VALUES (?,?,?)"));
        q.addBindValue(itemId);
        q.addBindValue(warehouseId);
        q.addBindValue(qty);
        if (!q.exec()) {
            *error = QStringLiteral("Could not update warehouse stock: %1").arg(q.lastError().text());
            return false;
        }
        return true;
    };
    QString error;
    // Both updates run inside the override as one callback. Without a branch the write runs
    // directly, with no override in force.
    const bool written = branchId > 0 ? dbm.withStockBranchOverride(branchId, write, &error) : write(&error);
    if (!written) {
        m_lastError = error;
        return false;
    }

    QSqlQuery q(db);
    // Checked after the write, because the variant row and the branch stock have both moved only
    // then; in between they differ by the quantity. A mismatch fails the posting, and with it the
    // caller's transaction.
    if (variantId > 0 && branchId > 0 && !VariantStockHooks::branchStockMatchesVariants(itemId, branchId, &m_lastError))
        return false;
    // The movement keeps the signed quantity beside the word IN or OUT, with a unit cost of 0.
    // Without a variant it stores 0.
    q.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, warehouse_id, "
                             "branch_id, variant_id) VALUES (?,?,0,?,?,?,?,?)"));
    for (const QVariant& v : {QVariant(itemId), QVariant(qty), QVariant(movement), QVariant(note),
                              QVariant(warehouseId), QVariant(branchId), QVariant(std::max(0, variantId))})
        q.addBindValue(v);
    if (!q.exec()) {
        m_lastError = QStringLiteral("Could not record the stock movement: %1").arg(q.lastError().text());
        return false;
    }
    const int movementId = q.lastInsertId().toInt();
    // Queued within the same transaction as the movement, using the id of the row just inserted.
    if (movementId > 0)
        dbm.queueStockMovementForSync(movementId);
    return true;
}
