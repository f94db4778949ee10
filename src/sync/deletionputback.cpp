#include "sync/deletionputback.h"

#include "core/undonames.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/money/postingidentity.h"
#include "data/stock/givebacknames.h"
#include "data/sync/deletedpostings.h"
#include "sync/conflictentries.h"
#include "sync/pulledstockrebuild.h"
#include "sync/syncsupport.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace DeletionPutBack {

namespace {

constexpr double kPutBackQtyTolerance = 0.0005;

QSqlDatabase putBackDb()
{
    return DatabaseManager::instance().database();
}

bool purchaseType(const QString& type)
{
    return type == QLatin1String("purchase");
}

QString upperKind(const QString& type)
{
    return purchaseType(type) ? QStringLiteral("PURCHASE") : QStringLiteral("SALE");
}

int branchOfDocument(const QString& type, const QString& id)
{
    QSqlQuery q(putBackDb());
    q.prepare(purchaseType(type) ? QStringLiteral("SELECT branch_id FROM purchases WHERE purchase_id=?")
                                 : QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

bool failed(QString* err, const QString& why)
{
    if (err)
        *err = why;
    return false;
}

// The identity of the movement that takes back a deletion's movement `deletionMovement`: the
// same on every device that writes it.
QString putBackMovementId(const QString& deletionMovement)
{
    return GiveBackNames::putBackOf(deletionMovement);
}

struct DeletionMovement
{
    qint64 row = 0;
    QString syncId;
    int item = 0, branch = 0, warehouse = 0, variant = 0;
    double signedQty = 0.0, cost = 0.0;
    QVariant day;
};

// The movements that gave the document's stock back (or took it out) when it was deleted.
bool deletionMovements(const QString& type, const QString& id, QList<DeletionMovement>* out, QString* err)
{
    QSqlQuery q(putBackDb());
    q.prepare(QStringLiteral("SELECT id, COALESCE(firestore_id,''), item_id, COALESCE(branch_id,0), COALESCE(warehouse_id,0), "
                             "COALESCE(variant_id,0), CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) "
                             "WHEN UPPER(movement)='IN' THEN ABS(qty) ELSE qty END, COALESCE(unit_cost,0), movement_date "
                             "FROM stock_movements WHERE note=? ORDER BY id"));
    q.addBindValue(QStringLiteral("%1_DELETE %2").arg(upperKind(type), id));
    if (!q.exec())
        return failed(err, q.lastError().text());
    while (q.next()) {
        DeletionMovement m;
        m.row = q.value(0).toLongLong();
        m.syncId = q.value(1).toString().trimmed();
        m.item = q.value(2).toInt();
        m.branch = q.value(3).toInt();
        m.warehouse = q.value(4).toInt();
        m.variant = q.value(5).toInt();
        m.signedQty = q.value(6).toDouble();
        m.cost = q.value(7).toDouble();
        m.day = q.value(8);
        if (!m.syncId.isEmpty() && std::fabs(m.signedQty) > kPutBackQtyTolerance)
            out->append(m);
    }
    return true;
}

bool movementHere(const QString& syncId)
{
    QSqlQuery q(putBackDb());
    q.prepare(QStringLiteral("SELECT 1 FROM stock_movements WHERE firestore_id=? LIMIT 1"));
    q.addBindValue(syncId);
    return q.exec() && q.next();
}

// Of each product (and size and colour), what the document's own movements still have to move
// for its stock to be what its lines hold: out for a sale, in for a purchase. A document that
// came back once already by another way (an edit of it taken back) holds part of what its
// first deletion gave back; a put-back of every deletion then moved its units twice. Empty
// where this device holds none of its lines (nothing to measure by).
QHash<QPair<int, int>, double> stillToMove(const QString& type, const QString& id, bool* known, QString* err)
{
    QHash<QPair<int, int>, double> out;
    *known = false;
    const bool purchase = purchaseType(type);
    QSqlQuery lines(putBackDb());
    lines.prepare(QStringLiteral("SELECT item_id, COALESCE(variant_id,0), SUM(qty + COALESCE(bonus_qty,0)) FROM %1 "
                                 "WHERE %2=? AND COALESCE(deleted_at,'')='' GROUP BY item_id, COALESCE(variant_id,0)")
                      .arg(purchase ? QStringLiteral("purchase_lines") : QStringLiteral("sale_lines"),
                           purchase ? QStringLiteral("purchase_id") : QStringLiteral("sale_id")));
    lines.addBindValue(id);
    if (!lines.exec()) {
        failed(err, lines.lastError().text());
        return out;
    }
    while (lines.next()) {
        *known = true;
        const double held = lines.value(2).toDouble();
        out[{lines.value(0).toInt(), lines.value(1).toInt()}] += purchase ? held : -held;
    }
    lines.finish();
    if (!*known)
        return out;
    const QString kind = upperKind(type);
    QSqlQuery moved(putBackDb());
    moved.prepare(QStringLiteral("SELECT item_id, COALESCE(variant_id,0), SUM(CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) "
                                 "WHEN UPPER(movement)='IN' THEN ABS(qty) ELSE qty END) FROM stock_movements "
                                 "WHERE note IN (?,?,?,?) GROUP BY item_id, COALESCE(variant_id,0)"));
    moved.addBindValue(id);
    for (const char* suffix : {"_UPDATE %1", "_DELETE %1", "_CONFLICT %1"})
        moved.addBindValue(kind + QString::fromLatin1(suffix).arg(id));
    if (!moved.exec()) {
        *known = false;
        failed(err, moved.lastError().text());
        return out;
    }
    while (moved.next())
        out[{moved.value(0).toInt(), moved.value(1).toInt()}] -= moved.value(2).toDouble();
    return out;
}

// The deletion's movements taken back: each by a movement of the opposite sign in the same
// size and colour and bin, its stock made again from the movements (below zero too, where
// the units were sold since, as the same movement pulled would count it).
// A deletion made here and refused (`ownSince`: the last movement before it, negative for
// none) is taken back whole, first: its movements are what this device gave back of the
// document as it held it, while the copy that stands instead may be here before the
// movements that brought its lines to what they hold, so its lines measure nothing yet.
// Earlier deletions are measured against what is left.
bool putBackStock(const QString& type, const QString& id, qint64 ownSince, bool* changed, QString* err)
{
    QList<DeletionMovement> moves;
    if (!deletionMovements(type, id, &moves, err))
        return false;
    const auto ownRefused = [ownSince](const DeletionMovement& m) { return ownSince >= 0 && m.row > ownSince; };
    std::stable_partition(moves.begin(), moves.end(), ownRefused);
    QSqlDatabase db = putBackDb();
    DatabaseManager& dm = DatabaseManager::instance();
    bool measured = false;
    QString measureError;
    QHash<QPair<int, int>, double> left = stillToMove(type, id, &measured, &measureError);
    if (!measureError.isEmpty())
        return failed(err, measureError);
    QList<int> written;
    for (const DeletionMovement& m : std::as_const(moves)) {
        const QString back = putBackMovementId(m.syncId);
        if (movementHere(back))
            continue;
        double qty = -m.signedQty;
        if (measured && ownRefused(m)) {
            left[{m.item, m.variant}] -= qty;
        } else if (measured) {
            // No more than the lines still need, in the direction they need it.
            double& need = left[{m.item, m.variant}];
            if (need * qty <= 0.0 || std::fabs(need) <= kPutBackQtyTolerance)
                continue;
            qty = std::copysign(std::min(std::fabs(qty), std::fabs(need)), qty);
            need -= qty;
        }
        QSqlQuery ins(db);
        ins.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, "
                                   "note, variant_id, firestore_id, movement_date) VALUES (?,?,?,?,?,?,?,?,?,?)"));
        ins.addBindValue(m.item);
        ins.addBindValue(m.branch);
        ins.addBindValue(m.warehouse);
        ins.addBindValue(qty);
        ins.addBindValue(m.cost);
        ins.addBindValue(qty > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
        ins.addBindValue(QStringLiteral("%1_CONFLICT %2").arg(upperKind(type), id));
        ins.addBindValue(m.variant > 0 ? QVariant(m.variant) : QVariant());
        ins.addBindValue(back);
        ins.addBindValue(m.day);
        if (!ins.exec())
            return failed(err, ins.lastError().text());
        written.append(ins.lastInsertId().toInt());
        if (m.variant > 0) {
            // A size and colour holds what its movements add up to, as a pulled one does.
            QSqlQuery v(db);
            v.prepare(QStringLiteral("UPDATE item_variant_stock SET quantity=quantity+?, "
                                     "updated_at=datetime('now','localtime') WHERE variant_id=? AND branch_id=? "
                                     "AND warehouse_id=?"));
            v.addBindValue(qty);
            v.addBindValue(m.variant);
            v.addBindValue(m.branch);
            v.addBindValue(m.warehouse);
            if (!v.exec())
                return failed(err, v.lastError().text());
            if (v.numRowsAffected() <= 0) {
                v.prepare(QStringLiteral("INSERT INTO item_variant_stock (variant_id, branch_id, warehouse_id, quantity, "
                                         "updated_at) VALUES (?,?,?,?,datetime('now','localtime'))"));
                v.addBindValue(m.variant);
                v.addBindValue(m.branch);
                v.addBindValue(m.warehouse);
                v.addBindValue(qty);
                if (!v.exec())
                    return failed(err, v.lastError().text());
            }
        }
        if (!PulledStockRebuild::mark(db, m.item, m.branch))
            return failed(err, QStringLiteral("The stock of %1 could not be marked to be counted again.").arg(id));
    }
    if (written.isEmpty())
        return true;
    if (!PulledStockRebuild::rebuildAllNow(db))
        return failed(err, QStringLiteral("The stock of %1 could not be counted again from its movements.").arg(id));
    for (const int movement : std::as_const(written))
        dm.queueStockMovementForSync(movement);
    *changed = true;
    return true;
}

// The postings the deletions took out, posted again through the posting routine into the
// accounts they were in: new records, which travel (the deleted ones stay deleted everywhere),
// each under an identity made from the one it puts back.
// A posting brought back under its old identity would leave the books of a device that holds
// them all as they were before the deletion, and the figure it sends of the account the same
// as one a till not served every posting counted the deletion against already.
bool putBackPostings(const QString& type, const QString& id, bool* changed, QString* err)
{
    QSqlDatabase db = putBackDb();
    const QList<DeletedPostings::Taken> taken = DeletedPostings::of(db, type, id);
    DatabaseManager& dm = DatabaseManager::instance();
    for (const DeletedPostings::Taken& t : taken) {
        // Named by the posting it puts back, as a put-back movement is by the movement it
        // takes back: whichever devices put the same deletion back (the deleting one whose
        // deletion met a change, and one whose change met an earlier deletion of the
        // document), the posting is one, and a device that pulled it first writes none.
        const QString again = UndoNames::deletionPutBack(t.syncId);
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM account_transactions WHERE firestore_id IN (?,?) LIMIT 1"));
        q.addBindValue(t.syncId);
        q.addBindValue(again);
        if (!q.exec())
            return failed(err, q.lastError().text());
        const bool here = q.next();
        q.finish();
        if (!here) {
            const PostingIdentity::Scope named(again);
            const double credit = t.row.value(QStringLiteral("credit")).toDouble();
            const double debit = t.row.value(QStringLiteral("debit")).toDouble();
            const double amount = std::fabs(credit - debit);
            if (amount >= 0.005) {
                // On the day it was posted and under its own reference, so that the posting
                // is the same whichever device writes it.
                const DocumentDay::Scope day(t.row.value(QStringLiteral("transaction_time")).toString());
                QString postErr;
                if (!dm.linkPaymentToAccount(t.row.value(QStringLiteral("account_id")).toInt(), amount, credit > debit,
                                             t.row.value(QStringLiteral("type")).toString(),
                                             t.row.value(QStringLiteral("description")).toString(),
                                             t.row.value(QStringLiteral("payment_method")).toString(),
                                             t.row.value(QStringLiteral("reference")).toString(), id, &postErr))
                    return failed(err, postErr.isEmpty() ? QStringLiteral("A payment of %1 could not be put back.").arg(id)
                                                         : postErr);
                *changed = true;
            }
        }
        DeletedPostings::drop(db, t.syncId);
    }
    return true;
}

// Put-backs that wrote anything since the sync last asked.
std::atomic<int>& writtenCount()
{
    static std::atomic<int> count{0};
    return count;
}

bool putBackSettled(const QString& type, const QString& id, int branch, bool* changed, QString* err)
{
    const DocumentFigures::Kind kind = purchaseType(type) ? DocumentFigures::Kind::Purchase : DocumentFigures::Kind::Sale;
    QSqlDatabase db = putBackDb();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type=?"));
    q.addBindValue(id);
    q.addBindValue(DueSettlements::typeOf(kind));
    const qint64 before = q.exec() && q.next() ? q.value(0).toLongLong() : 0;
    q.finish();
    double advanceLeft = 0.0;
    if (kind == DocumentFigures::Kind::Sale) {
        DatabaseManager& dm = DatabaseManager::instance();
        const QString customer = dm.getSale(id).value(QStringLiteral("customer_id")).toString();
        advanceLeft = dm.getCustomerUnappliedAdvance(customer);
        // What the deletion freed and her advance has since paid onto her other invoices comes
        // back to this sale: the sale stands with every payment it had (a refund made apart
        // may have paid it out already), and those invoices are open again.
        const double spent = DueSettlements::advanceFreedNotBack(db, id) - advanceLeft;
        double taken = 0.0;
        QStringList reopened;
        if (spent > 0.005) {
            if (!DueSettlements::takeBackAdvanceApplied(db, id, customer, branch, spent, &taken, &reopened, err))
                return false;
            for (const QString& invoice : std::as_const(reopened)) {
                if (!DocumentFigures::recompute(db, DocumentFigures::Kind::Sale, invoice, nullptr, nullptr, err))
                    return false;
                if (!dm.queueSaleDueSync(invoice))
                    return failed(err, QStringLiteral("The copy of %1 could not be queued.").arg(invoice));
            }
            advanceLeft += taken;
        }
    }
    if (!DueSettlements::putBackAfterDeletion(db, kind, id, branch, err, advanceLeft))
        return false;
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE document_id=? AND document_type=?"));
    q.addBindValue(id);
    q.addBindValue(DueSettlements::typeOf(kind));
    if (q.exec() && q.next() && q.value(0).toLongLong() != before)
        *changed = true;
    return true;
}

} // namespace

namespace {

// The side of an entry in force, and the other, as the conflict store keeps them.
const char kSideInForce[] = "(CASE WHEN COALESCE(c.in_force,'local')='remote' THEN c.remote_payload ELSE c.local_payload END)";
const char kSideAside[] = "(CASE WHEN COALESCE(c.in_force,'local')='remote' THEN c.local_payload ELSE c.remote_payload END)";

} // namespace

QList<QPair<QString, QString>> standing()
{
    QList<QPair<QString, QString>> out;
    const QString device = ConflictEntries::thisDevice();
    if (device.isEmpty() || !ConflictEntries::prepare())
        return out;
    // This device's change stands and puts back; or the change of a device that does not (the
    // server says so of one of the last release) stands over this device's deletion.
    QSqlQuery q(putBackDb());
    q.prepare(QStringLiteral(
        "SELECT DISTINCT c.record_type, c.record_id FROM sync_conflicts c WHERE c.status='open' AND c.reason='deleted' "
        "AND COALESCE(json_extract(%1, '$.deleted'), 0) IN (0, 'false') "
        "AND ((json_extract(%1, '$.device_id')=? AND COALESCE(json_extract(%1, '$.puts_back'), 1) NOT IN (0, 'false')) "
        "OR (json_extract(%2, '$.device_id')=? AND COALESCE(json_extract(%2, '$.deleted'), 0) NOT IN (0, 'false') "
        "AND COALESCE(json_extract(%1, '$.puts_back'), 1) IN (0, 'false'))) "
        "AND ((c.record_type='sale' AND EXISTS (SELECT 1 FROM sales s WHERE s.sale_id=c.record_id)) "
        "OR (c.record_type='purchase' AND EXISTS (SELECT 1 FROM purchases p WHERE p.purchase_id=c.record_id)))")
                  .arg(QLatin1String(kSideInForce), QLatin1String(kSideAside)));
    q.addBindValue(device);
    q.addBindValue(device);
    if (!q.exec())
        return out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toString()});
    return out;
}

bool servedElsewhere(const QString& type, const QString& id)
{
    if (!ConflictEntries::prepare())
        return true;
    QSqlQuery q(putBackDb());
    q.prepare(QStringLiteral("SELECT 1 FROM sync_conflicts c WHERE c.record_type=? AND c.record_id=? AND c.reason='deleted' "
                             "LIMIT 1"));
    q.addBindValue(type);
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return false;
    q.finish();
    return !keepsWhatIsTakenOut(type, id);
}

bool keepsWhatIsTakenOut(const QString& type, const QString& id)
{
    for (const auto& [standingType, standingId] : standing()) {
        if (standingType == type && standingId == id)
            return true;
    }
    return false;
}

bool putBack(const QString& type, const QString& id, QString* err, bool* changed, qint64 ownSince)
{
    bool moved = false;
    const int branch = branchOfDocument(type, id);
    if (branch <= 0)
        return failed(err, QStringLiteral("%1 is not on this device.").arg(id));
    {
        const SyncSupport::InBranch in(branch);
        if (!putBackStock(type, id, ownSince, &moved, err) || !putBackPostings(type, id, &moved, err)
            || !putBackSettled(type, id, branch, &moved, err))
            return false;
        if (moved) {
            const DocumentFigures::Kind kind =
                purchaseType(type) ? DocumentFigures::Kind::Purchase : DocumentFigures::Kind::Sale;
            if (!DocumentFigures::recompute(putBackDb(), kind, id, nullptr, nullptr, err))
                return false;
            DatabaseManager& dm = DatabaseManager::instance();
            if (!(purchaseType(type) ? dm.queuePurchaseDueSync(id) : dm.queueSaleDueSync(id)))
                return failed(err, QStringLiteral("The copy of %1 could not be queued.").arg(id));
        }
    }
    if (changed)
        *changed = moved;
    if (moved) {
        writtenCount().fetch_add(1);
        qInfo() << "[SYNC]" << type << id << "stands again after its deletion met a change; what it took out is back";
    }
    return true;
}

int takeWritten()
{
    return writtenCount().exchange(0);
}

int written()
{
    return writtenCount().load();
}

} // namespace DeletionPutBack
