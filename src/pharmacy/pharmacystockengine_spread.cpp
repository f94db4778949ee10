// What a sold batch line got back beyond what it sold, when returns of its sale made apart
// each took from it: the sale's other lines of the medicine get it, by movements every device
// makes alike.

#include "pharmacy/pharmacystockengine.h"

#include "data/returns/medicinereturncost.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <algorithm>

namespace Pharmacy {

namespace {

// One set serves the whole process: noteLineReturnedBeyond adds to it, takeLinesReturnedBeyond
// empties it and spreadReturnedBeyond takes out the line it has dealt with.
QSet<QString>& linesReturnedBeyond()
{
    static QSet<QString> lines;
    return lines;
}

// The identity of one leg of a move of returned units: of the return movement they came back
// by, the line they go to, what the line held back before, and the leg.
QString spreadMovementUuid(const QString& source, const QString& toLine, double returnedBefore, const char* leg)
{
    // A version 5 UUID is a hash of this namespace and the key, so the same move gets the same id
    // wherever it is worked out. Changing the namespace, the key's wording or the four decimals
    // would give a move already recorded a second id, and it would be written twice.
    static const QUuid space(QStringLiteral("{5d0f3c2e-8a41-4b7e-9c65-2f1e7a9b0d34}"));
    const QString key = QStringLiteral("returned beyond|%1|%2|%3|%4")
                            .arg(source, toLine, QString::number(r4(returnedBefore), 'f', 4), QLatin1String(leg));
    return QUuid::createUuidV5(space, key.toUtf8()).toString(QUuid::WithoutBraces);
}

} // namespace

void noteLineReturnedBeyond(const QString& saleLineUuid)
{
    // A line without a uuid could not be looked up again by spreadReturnedBeyond, so it is not
    // noted.
    if (!saleLineUuid.isEmpty())
        linesReturnedBeyond().insert(saleLineUuid);
}

QStringList takeLinesReturnedBeyond()
{
    // A QSet has no order of its own, so the lines are sorted before they are handed out. The set
    // is emptied at the same time: a second call gives nothing until more lines are noted.
    QStringList lines(linesReturnedBeyond().cbegin(), linesReturnedBeyond().cend());
    linesReturnedBeyond().clear();
    lines.sort();
    return lines;
}

bool StockEngine::spreadReturnedBeyond(const QString& saleLineUuid)
{
    const QVariantMap over = rowOne(QStringLiteral("SELECT sale_id, item_id, batch_id, qty, returned_qty, unit_cost, unit_price "
                                                   "FROM sale_line_batches WHERE uuid=?"),
                                    {saleLineUuid});
    if (over.isEmpty())
        return true;
    // Read once, before any movement is written. It is part of each leg's id, so it has to stay
    // the figure from before the move for the whole run.
    const double returnedBefore = over.value(QStringLiteral("returned_qty")).toDouble();
    // With 10 sold and 13 returned, 3 units are beyond. A line at or under its sold quantity,
    // within the tolerance, has nothing to hand on.
    double beyond = r4(returnedBefore - over.value(QStringLiteral("qty")).toDouble());
    if (beyond <= kBatchQtyTolerance)
        return true;
    // Another line of the same sale and medicine that can still take returned units. `room` is its
    // sold quantity less its returned one and shrinks as units are moved to it; the cost and price
    // are that line's own.
    struct Room
    {
        QString uuid;
        qint64 batch;
        double room;
        double cost;
        double price;
    };
    QList<Room> rooms;
    QSqlQuery q(database());
    // The uuid order decides which line is filled first, so it must not depend on local row ids.
    // Lines without a uuid are left out, since a movement has to name the line it goes to.
    q.prepare(QStringLiteral("SELECT uuid, batch_id, qty-returned_qty, unit_cost, unit_price FROM sale_line_batches WHERE "
                             "sale_id=? AND item_id=? AND uuid<>? AND COALESCE(uuid,'')<>'' AND qty-returned_qty>? "
                             "ORDER BY uuid"));
    q.addBindValue(over.value(QStringLiteral("sale_id")));
    q.addBindValue(over.value(QStringLiteral("item_id")));
    q.addBindValue(saleLineUuid);
    q.addBindValue(kBatchQtyTolerance);
    if (!q.exec())
        return fail(q.lastError().text());
    while (q.next())
        rooms.append({q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toDouble(), q.value(3).toDouble(),
                      q.value(4).toDouble()});
    q.finish();
    // Beyond the whole sale as well: the server weighs that as a meeting of the sale.
    if (rooms.isEmpty())
        return true;
    // A return movement that brought units back to the line. Its warehouse, bucket, reference and
    // creation time are carried over to both legs of the move.
    struct Source
    {
        QString uuid;
        int wh;
        QString bucket;
        double qty;
        QString refType;
        QString refId;
        qint64 ledgerAt;
        QString createdAt;
    };
    QList<Source> sources;
    // The latest return gives up its units first, and the uuid settles equal ledger places. Asking
    // for a positive quantity leaves out the negative legs this method writes on the same line
    // under the same movement type.
    q.prepare(QStringLiteral("SELECT movement_uuid, warehouse_id, bucket, qty_delta, COALESCE(ref_type,''), COALESCE(ref_id,''), "
                             "COALESCE(ledger_at,0), COALESCE(created_at,'') FROM medicine_batch_movements WHERE "
                             "sale_line_uuid=? AND movement_type='SALE_RETURN' AND qty_delta>0 ORDER BY ledger_at DESC, "
                             "movement_uuid DESC"));
    q.addBindValue(saleLineUuid);
    if (!q.exec())
        return fail(q.lastError().text());
    while (q.next())
        sources.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toString(), q.value(3).toDouble(),
                        q.value(4).toString(), q.value(5).toString(), q.value(6).toLongLong(), q.value(7).toString()});
    q.finish();

    // The movements, the refreshed lines and the settled returns belong together: each failure
    // below returns before the commit at the end.
    Sp sp(*this);
    if (!sp.ok())
        return false;
    const qint64 overBatch = over.value(QStringLiteral("batch_id")).toLongLong();
    QStringList touched{saleLineUuid};
    for (const Source& from : std::as_const(sources)) {
        // With 3 beyond, returns of 2 and 2, and rooms of 1 and 5: the first return gives 1 to the
        // first line and 1 to the second, leaving 1 beyond. The second return then gives only that
        // 1, to the second line.
        double left = std::min(beyond, from.qty);
        for (Room& to : rooms) {
            if (left <= kBatchQtyTolerance)
                break;
            const double moved = r4(std::min(left, to.room));
            if (moved <= kBatchQtyTolerance)
                continue;
            // The branch is that of the warehouse the units came back to, not the one the user is
            // working in.
            const int branch = rowOne(QStringLiteral("SELECT branch_id FROM warehouses WHERE id=?"), {from.wh})
                                   .value(QStringLiteral("branch_id"))
                                   .toInt();
            const QString note = QStringLiteral("Returned beyond its sold batch; counted on the sale's next batch");
            const QString outUuid = spreadMovementUuid(from.uuid, to.uuid, returnedBefore, "out");
            const QString inUuid = spreadMovementUuid(from.uuid, to.uuid, returnedBefore, "in");
            // Placed just after the return it moves, alike on every device.
            for (const auto& [uuid, batch, delta, line, cost, price, place] :
                 {std::tuple{outUuid, overBatch, -moved, saleLineUuid, over.value(QStringLiteral("unit_cost")).toDouble(),
                             over.value(QStringLiteral("unit_price")).toDouble(), from.ledgerAt + 1},
                  std::tuple{inUuid, to.batch, moved, to.uuid, to.cost, to.price, from.ledgerAt + 2}}) {
                // A leg that is already recorded is not written again, but the quantities below
                // still count down. The legs after it therefore get the same amounts and ids as on
                // a first run.
                if (!rowOne(QStringLiteral("SELECT 1 AS x FROM medicine_batch_movements WHERE movement_uuid=?"), {uuid}).isEmpty())
                    continue;
                // The place is set for this one movement and cleared before the result is tested,
                // so a failed write does not leave it to the next movement. A return at place 500
                // has its out leg at 501 and its in leg at 502.
                m_pulledLedgerAt = place;
                const bool written = applyDelta(batch, from.wh, from.bucket, delta, QStringLiteral("SALE_RETURN"), cost, price,
                                                from.refType, from.refId, note, false, uuid, from.createdAt, true, branch, line);
                m_pulledLedgerAt = 0;
                if (!written)
                    return false;
            }
            touched << to.uuid;
            to.room -= moved;
            left -= moved;
            beyond -= moved;
        }
        if (beyond <= kBatchQtyTolerance)
            break;
    }
    // Done once all legs are written, so that each line is worked out from its complete movements.
    // The line that was over comes first, then those that received units.
    for (const QString& line : std::as_const(touched)) {
        if (!refreshReturned(line))
            return false;
    }
    // The returns whose units moved carry what their movements now give back to the stock.
    QSet<QString> moved;
    // One return can have several movements on this line, so the set keeps it from being settled
    // more than once.
    for (const Source& from : std::as_const(sources))
        if (from.refType == QLatin1String("SALE_RETURN") && !moved.contains(from.refId)) {
            moved.insert(from.refId);
            QString settleErr;
            if (!MedicineReturnCost::settle(database(), from.refId, &settleErr))
                return fail(settleErr);
        }
    linesReturnedBeyond().remove(saleLineUuid);
    if (!refreshItemCache(over.value(QStringLiteral("item_id")).toInt()))
        return false;
    return sp.commit();
}

} // namespace Pharmacy
