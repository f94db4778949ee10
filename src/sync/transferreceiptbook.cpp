/*
 * Keeps the receipts of a stock transfer, and the conflict entries that arise when they exceed
 * what was sent, in step with the transfer's own rows. Receipts travel through it as a list of
 * maps, one a receipt, each with its lines inside; they are read from the table, changed in memory
 * and handed back whole to be settled and written. That one write also brings the line figures,
 * the transfer's status and the conflict entries into line, so it belongs in a transaction the
 * caller has open. The owner's choice on a conflict takes the same path and only afterwards has
 * this device's stock corrected. The conflicts list is drawn from the JSON kept in each entry,
 * without reading the transfer again.
 */
#include "sync/transferreceiptbook.h"

#include "core/transferreceipts.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"
#include "sync/conflictentries.h"
#include "sync/stocktransferservice.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace TransferReceiptBook {

namespace {

// Marks a conflict entry as a meeting of receipts and leads back to the receipt: resolve() cuts
// this many characters off the id. For "transfer-receipt:R1" it drops 17 characters and gets "R1",
// so changing the prefix would orphan the entries already stored under it.
const QString kMeetingPrefix = QStringLiteral("transfer-receipt:");

QString receiptText(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

QString meetingIdOf(const QString& receiptId)
{
    return kMeetingPrefix + receiptId;
}

QString meetingJson(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// The transfer's header as it stood before store() writes: the old status and time are what the
// new ones are compared with.
struct ReceiptTransfer
{
    // Stays false when the transfer has no row or the query fails. It is needed because NULL
    // columns are read as empty text or 0, so the other fields alone can't tell a missing transfer
    // from a bare one.
    bool found = false;
    QString number;
    QString status;
    int toBranch = 0;
    QString receivedAt;
    QString dispatchedAt;
};

ReceiptTransfer receiptTransferOf(QSqlDatabase db, int transferId)
{
    ReceiptTransfer h;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(transfer_no,''), COALESCE(status,''), COALESCE(to_branch_id,0), "
                             "COALESCE(received_at,''), COALESCE(dispatched_at,'') FROM stock_transfers WHERE id=?"));
    q.addBindValue(transferId);
    if (!q.exec() || !q.next())
        return h;
    h.found = true;
    h.number = q.value(0).toString();
    h.status = q.value(1).toString();
    h.toBranch = q.value(2).toInt();
    h.receivedAt = q.value(3).toString();
    h.dispatchedAt = q.value(4).toString();
    return h;
}

// The entries of the transfer's meetings as its receipts stand: one open for each receipt a
// part of which was set aside and that the owner has not closed; the others closed.
bool listMeetings(QSqlDatabase db, int transferId, const ReceiptTransfer& h, const QVariantList& receipts, QString* error)
{
    if (!ConflictEntries::prepare()) {
        *error = QStringLiteral("The conflict store could not be prepared.");
        return false;
    }
    const QString business = SessionInfo::current().businessId.trimmed();
    const QList<Line> lines = linesOf(db, transferId);
    QSqlQuery open(db);
    // The conflict id comes from the receipt id, so listing the same meeting again updates its one
    // row instead of adding another. The update renews both payloads and the other device, and
    // opens the entry again if it had been resolved; created_at keeps the time it was first
    // listed.
    open.prepare(QStringLiteral(
        "INSERT INTO sync_conflicts (conflict_id, record_type, record_id, business_id, local_device_id, "
        "remote_device_id, local_payload, remote_payload, status, created_at, reason, in_force) "
        "VALUES (?,?,?,?,?,?,?,?,'open',datetime('now','localtime'),?,'remote') ON CONFLICT(conflict_id) DO UPDATE SET "
        "local_payload=excluded.local_payload, remote_payload=excluded.remote_payload, "
        "remote_device_id=excluded.remote_device_id, status='open', resolved_at=NULL"));
    QSqlQuery close(db);
    // Receipts that never met anything come through here too and simply match no row. The status
    // condition keeps the first resolved_at of an entry that is closed already.
    close.prepare(QStringLiteral("UPDATE sync_conflicts SET status='resolved', resolved_at=datetime('now','localtime') "
                                 "WHERE conflict_id=? AND status<>'resolved'"));
    for (const QVariant& v : receipts) {
        const QVariantMap receipt = v.toMap();
        const QString id = meetingIdOf(receiptText(receipt, "receipt_id"));
        // Judged on settled receipts, which is why store() passes the settled list and not the one
        // it was given. A receipt the owner has closed stays off the list even if part of it is
        // still set aside.
        const bool listed = TransferReceipts::isMet(receipt) && receipt.value(QStringLiteral("closed")).toInt() == 0;
        if (!listed) {
            close.addBindValue(id);
            if (!close.exec()) {
                *error = close.lastError().text();
                return false;
            }
            continue;
        }
        // What it met: the receipts that keep something of the lines it names.
        QSet<int> named;
        for (const QVariant& l : receipt.value(QStringLiteral("lines")).toList())
            named.insert(l.toMap().value(QStringLiteral("line_no")).toInt());
        QVariantList others;
        QString otherDevice;
        for (const QVariant& o : receipts) {
            const QVariantMap other = o.toMap();
            if (receiptText(other, "receipt_id") == receiptText(receipt, "receipt_id"))
                continue;
            bool keeps = false;
            for (const QVariant& l : other.value(QStringLiteral("lines")).toList()) {
                const QVariantMap line = l.toMap();
                keeps = keeps
                    || (named.contains(line.value(QStringLiteral("line_no")).toInt())
                        && line.value(QStringLiteral("kept_received")).toDouble()
                                   + line.value(QStringLiteral("kept_damaged")).toDouble()
                                   + line.value(QStringLiteral("kept_shortage")).toDouble()
                               > TransferReceipts::kTolerance);
            }
            if (!keeps)
                continue;
            others << other;
            // The entry has room for one other device, so the first named one is taken. A receipt
            // made from earlier figures has no device id and is passed over here.
            if (otherDevice.isEmpty())
                otherDevice = receiptText(other, "device_id");
        }
        // Names go into both payloads in line order, so describe() can find a line's name at
        // line_no - 1 without the database.
        QVariantList names;
        for (const Line& l : lines)
            names << l.name;
        const QVariantMap setAside{{QStringLiteral("transfer_no"), h.number}, {QStringLiteral("receipt"), receipt},
                                   {QStringLiteral("names"), names}};
        const QVariantMap inForce{{QStringLiteral("transfer_no"), h.number},
                                  {QStringLiteral("receipts"), others},
                                  {QStringLiteral("names"), names}};
        // Nine values in the order of the placeholders; the reason comes last because the status
        // and creation time before it are written in the SQL itself. The record id is the
        // transfer's number, not its row id, and resolve() looks the transfer up by it. After each
        // exec() Qt starts the positional binding again from the first placeholder.
        for (const QVariant& b : {QVariant(id), QVariant(QLatin1String(kRecordType)), QVariant(h.number),
                                  QVariant(business), QVariant(receiptText(receipt, "device_id")), QVariant(otherDevice),
                                  QVariant(meetingJson(setAside)), QVariant(meetingJson(inForce)),
                                  QVariant(QLatin1String(kMeetingReason))})
            open.addBindValue(b);
        if (!open.exec()) {
            *error = open.lastError().text();
            return false;
        }
    }
    return true;
}

// A figure the map does not hold reads as 0, so receipts that have not been settled yet can be
// passed through as they are.
double receiptFigure(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toDouble();
}

} // namespace

QList<Line> linesOf(QSqlDatabase db, int transferId)
{
    QList<Line> out;
    QSqlQuery q(db);
    // The order by id defines the line numbers of receipts: line_no 1 is the first row here, 2 the
    // second. Another order would put receipt figures on the wrong products. The product's present
    // name is preferred, then the name kept on the line.
    q.prepare(QStringLiteral("SELECT l.id, l.item_id, COALESCE(l.variant_id,0), COALESCE(l.qty,0), "
                             "COALESCE(l.received_qty,0), COALESCE(l.damaged_qty,0), COALESCE(l.shortage_qty,0), "
                             "COALESCE(NULLIF(i.name,''), l.item_name, '') FROM stock_transfer_lines l "
                             "LEFT JOIN items i ON i.id=l.item_id WHERE l.transfer_id=? ORDER BY l.id"));
    q.addBindValue(transferId);
    if (!q.exec())
        return out;
    while (q.next()) {
        Line l;
        l.id = q.value(0).toInt();
        l.itemId = q.value(1).toInt();
        l.variantId = q.value(2).toInt();
        l.qty = q.value(3).toDouble();
        l.received = q.value(4).toDouble();
        l.damaged = q.value(5).toDouble();
        l.shortage = q.value(6).toDouble();
        l.name = q.value(7).toString();
        out << l;
    }
    return out;
}

// Rows come sorted by receipt, so each run of equal ids becomes one map, with the header fields
// taken from its first row. Local item, variant and branch ids are left out; the line number and
// SKU identify a line instead.
QVariantList read(QSqlDatabase db, int transferId)
{
    QVariantList out;
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT r.receipt_id, r.line_no, r.received_at, r.device_id, r.received_by, r.chosen, r.closed, r.stock_rev, "
        "r.received_qty, r.damaged_qty, r.shortage_qty, r.stocked_qty, r.kept_received, r.kept_damaged, "
        "r.kept_shortage, COALESCE(i.sku,'') FROM stock_transfer_receipts r LEFT JOIN items i ON i.id=r.item_id "
        "WHERE r.transfer_id=? ORDER BY r.receipt_id, r.line_no"));
    q.addBindValue(transferId);
    if (!q.exec())
        return out;
    QVariantMap receipt;
    QVariantList lines;
    // Closes the receipt being gathered. It does nothing before the first row, and it has to be
    // called once more after the loop, or the last receipt would be lost.
    const auto flush = [&] {
        if (receipt.isEmpty())
            return;
        receipt.insert(QStringLiteral("lines"), lines);
        out << receipt;
        receipt.clear();
        lines.clear();
    };
    while (q.next()) {
        const QString id = q.value(0).toString();
        if (receipt.value(QStringLiteral("receipt_id")).toString() != id) {
            flush();
            receipt = {{QStringLiteral("receipt_id"), id},
                       {QStringLiteral("received_at"), q.value(2).toString()},
                       {QStringLiteral("device_id"), q.value(3).toString()},
                       {QStringLiteral("received_by"), q.value(4).toString()},
                       {QStringLiteral("chosen"), q.value(5).toInt()},
                       {QStringLiteral("closed"), q.value(6).toInt()},
                       {QStringLiteral("stock_rev"), q.value(7).toInt()}};
        }
        lines << QVariantMap{{QStringLiteral("line_no"), q.value(1).toInt()},
                             {QStringLiteral("received_qty"), q.value(8).toDouble()},
                             {QStringLiteral("damaged_qty"), q.value(9).toDouble()},
                             {QStringLiteral("shortage_qty"), q.value(10).toDouble()},
                             {QStringLiteral("stocked_qty"), q.value(11).toDouble()},
                             {QStringLiteral("kept_received"), q.value(12).toDouble()},
                             {QStringLiteral("kept_damaged"), q.value(13).toDouble()},
                             {QStringLiteral("kept_shortage"), q.value(14).toDouble()},
                             {QStringLiteral("item_sku"), q.value(15).toString()}};
    }
    flush();
    return out;
}

QVariantList withEarlierFigures(QSqlDatabase db, int transferId, const QVariantList& receipts)
{
    // Receipts in the table mean the line figures were derived from them; turning those figures
    // into one more receipt would count the same goods twice.
    if (!read(db, transferId).isEmpty())
        return receipts;
    const ReceiptTransfer h = receiptTransferOf(db, transferId);
    const QList<Line> lines = linesOf(db, transferId);
    QVariantList figures;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const Line& l = lines.at(i);
        if (l.received + l.damaged + l.shortage <= TransferReceipts::kTolerance)
            continue;
        // The number is the line's place among all lines, not among those with figures: if only
        // the second of three lines holds something, its line_no is still 2. Received 8, damaged 1
        // and short 1 give a stocked_qty of 8.
        figures << QVariantMap{{QStringLiteral("line_no"), int(i + 1)},
                               {QStringLiteral("received_qty"), l.received},
                               {QStringLiteral("damaged_qty"), l.damaged},
                               {QStringLiteral("shortage_qty"), l.shortage},
                               // Its goods went into stock when they were received.
                               {QStringLiteral("stocked_qty"), l.received}};
    }
    if (figures.isEmpty() || !h.found)
        return receipts;
    // Built only from the transfer's own data, with nothing of this device or its user in it. The
    // id comes from the transfer number, and the dispatch time stands in when no time of receipt
    // was kept.
    const QVariantMap earlier{{QStringLiteral("receipt_id"), QLatin1String(TransferReceipts::kEarlierPrefix) + h.number},
                              {QStringLiteral("received_at"), h.receivedAt.isEmpty() ? h.dispatchedAt : h.receivedAt},
                              {QStringLiteral("device_id"), QString()},
                              {QStringLiteral("received_by"), QString()},
                              {QStringLiteral("chosen"), 0},
                              {QStringLiteral("closed"), 0},
                              {QStringLiteral("stock_rev"), 0},
                              {QStringLiteral("lines"), figures}};
    return TransferReceipts::merge({earlier}, receipts);
}

// Replaces everything held for the transfer, so `receipts` must be the full set: one left out is
// deleted. A false return can come after the old rows are gone, so the caller must then roll back
// rather than commit.
bool store(QSqlDatabase db, int transferId, const QVariantList& receipts, QString* error)
{
    const ReceiptTransfer h = receiptTransferOf(db, transferId);
    if (!h.found) {
        *error = QStringLiteral("The transfer was not found.");
        return false;
    }
    const QList<Line> lines = linesOf(db, transferId);
    // Quantities sent, by place: settle() receives them in the same order as the lines, and its
    // totals are read back by the same index below.
    QList<double> sent;
    for (const Line& l : lines)
        sent << l.qty;
    const TransferReceipts::Settled s = TransferReceipts::settle(sent, receipts);

    const auto failed = [error](const QSqlQuery& q) {
        *error = QStringLiteral("Could not record the transfer's receipts: %1").arg(q.lastError().text());
        return false;
    };
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM stock_transfer_receipts WHERE transfer_id=?"));
    q.addBindValue(transferId);
    if (!q.exec())
        return failed(q);
    q.prepare(QStringLiteral(
        "INSERT INTO stock_transfer_receipts (transfer_id, receipt_id, line_no, item_id, variant_id, branch_id, "
        "received_at, device_id, received_by, chosen, closed, stock_rev, received_qty, damaged_qty, shortage_qty, "
        "stocked_qty, kept_received, kept_damaged, kept_shortage) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (const QVariant& v : s.receipts) {
        const QVariantMap receipt = v.toMap();
        for (const QVariant& l : receipt.value(QStringLiteral("lines")).toList()) {
            const QVariantMap line = l.toMap();
            const int place = line.value(QStringLiteral("line_no")).toInt();
            // A line number outside the transfer, such as 4 on a transfer of three lines, gets an
            // empty Line: the row is still stored with its figures, but with item and variant 0.
            const Line here = place >= 1 && place <= lines.size() ? lines.at(place - 1) : Line();
            // Nineteen values in the column order of the INSERT; a column added there needs its
            // value at the same position here. The receipt's header is repeated on each of its
            // lines, so a receipt without lines leaves no row.
            for (const QVariant& b :
                 {QVariant(transferId), receipt.value(QStringLiteral("receipt_id")), QVariant(place), QVariant(here.itemId),
                  QVariant(here.variantId), QVariant(h.toBranch), QVariant(receiptText(receipt, "received_at")),
                  QVariant(receiptText(receipt, "device_id")), QVariant(receiptText(receipt, "received_by")),
                  QVariant(receipt.value(QStringLiteral("chosen")).toInt()),
                  QVariant(receipt.value(QStringLiteral("closed")).toInt()),
                  QVariant(receipt.value(QStringLiteral("stock_rev")).toInt()), QVariant(receiptFigure(line, "received_qty")),
                  QVariant(receiptFigure(line, "damaged_qty")), QVariant(receiptFigure(line, "shortage_qty")),
                  QVariant(receiptFigure(line, "stocked_qty")), QVariant(receiptFigure(line, "kept_received")),
                  QVariant(receiptFigure(line, "kept_damaged")), QVariant(receiptFigure(line, "kept_shortage"))})
                q.addBindValue(b);
            if (!q.exec())
                return failed(q);
        }
    }
    // Without receipts there are no totals to apply. Going on would set the lines to zero and wipe
    // the figures of a transfer received before receipts were kept.
    if (s.receipts.isEmpty())
        return listMeetings(db, transferId, h, s.receipts, error);
    // What the lines hold is what their receipts keep.
    QSqlQuery line(db);
    // The totals are bound twice, first as the new values and then for the comparison, so a line
    // that already holds them is not written at all.
    line.prepare(QStringLiteral("UPDATE stock_transfer_lines SET received_qty=?, damaged_qty=?, shortage_qty=? WHERE id=? "
                                "AND (COALESCE(received_qty,0)<>? OR COALESCE(damaged_qty,0)<>? OR "
                                "COALESCE(shortage_qty,0)<>?)"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const TransferReceipts::LineTotals& t = s.lines.at(i);
        for (const QVariant& b : {QVariant(t.received), QVariant(t.damaged), QVariant(t.shortage), QVariant(lines.at(i).id),
                                  QVariant(t.received), QVariant(t.damaged), QVariant(t.shortage)})
            line.addBindValue(b);
        if (!line.exec())
            return failed(line);
    }
    const QString status = TransferReceipts::statusOf(h.status, s);
    // When no receipt gives a time, the one on the transfer is kept. The header is then written
    // only if the status or the time really differs, and an empty time is stored as NULL.
    const QString receivedAt = s.lastReceivedAt.isEmpty() ? h.receivedAt : s.lastReceivedAt;
    if (status != h.status || receivedAt != h.receivedAt) {
        QSqlQuery head(db);
        head.prepare(QStringLiteral("UPDATE stock_transfers SET status=?, received_at=? WHERE id=?"));
        head.addBindValue(status);
        head.addBindValue(receivedAt.isEmpty() ? QVariant() : QVariant(receivedAt));
        head.addBindValue(transferId);
        if (!head.exec())
            return failed(head);
    }
    return listMeetings(db, transferId, h, s.receipts, error);
}

// The expression is put into the SQL as text, so it must be a column or literal from the code,
// best qualified with its table: a bare name that the receipts table also has would mean that
// table's column. The count is of rows, one a line. A chosen, open receipt of two lines with
// stock_rev 3 gives "2:2.0:0.0:6.0".
QString fingerprintSql(const QString& transferIdExpr)
{
    // Receipts are only added, chosen, closed and restocked, each of which moves one of these.
    return QStringLiteral("(SELECT CASE WHEN COUNT(*)=0 THEN '' ELSE COUNT(*) || ':' || TOTAL(r.chosen) || ':' || "
                          "TOTAL(r.closed) || ':' || TOTAL(r.stock_rev) END FROM stock_transfer_receipts r "
                          "WHERE r.transfer_id=%1)")
        .arg(transferIdExpr);
}

QString thisDevice()
{
    return ConflictEntries::thisDevice();
}

bool isMeeting(const QString& conflictId)
{
    return conflictId.startsWith(kMeetingPrefix);
}

// Turns the choice into flags on the receipts and lets store() work out the rest. The conflict id
// is cut without testing its prefix, so callers pass only ids that isMeeting() accepts.
bool resolve(const QString& conflictId, bool keepSetAside, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
        keys && !keys->holds(QStringLiteral("settings.edit")))
        return fail(QStringLiteral("Your role does not allow this change (settings.edit is needed)."));
    QSqlDatabase db = DatabaseManager::instance().database();
    QString number;
    {
        QSqlQuery q(db);
        // Requiring an open entry refuses a second choice on a meeting that was settled meanwhile,
        // here or through a sync.
        q.prepare(QStringLiteral("SELECT record_id FROM sync_conflicts WHERE conflict_id=? AND status='open'"));
        q.addBindValue(conflictId);
        if (!q.exec() || !q.next())
            return fail(QStringLiteral("This conflict is no longer open."));
        number = q.value(0).toString();
    }
    const QString receiptId = conflictId.mid(kMeetingPrefix.size());
    int transferId = 0;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM stock_transfers WHERE transfer_no=?"));
        q.addBindValue(number);
        if (!q.exec() || !q.next())
            return fail(QStringLiteral("Transfer %1 was not found.").arg(number));
        transferId = q.value(0).toInt();
    }
    // The receipts are read after the transaction begins, so the flags are set on the same set
    // that is then replaced.
    TransactionGuard tx(db, QStringLiteral("transfer_receipt_choice"));
    if (!tx.isActive())
        return fail(tx.error());
    QVariantList receipts = read(db, transferId);
    // toMap() gives a copy, so the changed map has to be put back into the list. An id that is not
    // found changes nothing.
    const auto mark = [&receipts](const QString& id, const char* key) {
        for (QVariant& v : receipts) {
            QVariantMap r = v.toMap();
            if (r.value(QStringLiteral("receipt_id")).toString() == id) {
                r.insert(QLatin1String(key), 1);
                v = r;
            }
        }
    };
    // A trial settlement with the new order finds what the choice displaces. With 10 sent and
    // receipts of 7 and 6, 3 pieces are too many whichever goes first; once the second is chosen,
    // the first falls short and is closed here, or it would come up as a new meeting.
    if (keepSetAside) {
        mark(receiptId, "chosen");
        QList<double> sent;
        for (const Line& l : linesOf(db, transferId))
            sent << l.qty;
        // Whatever it sets aside now was the owner's to weigh: nothing of it is listed again.
        for (const QString& met : TransferReceipts::settle(sent, receipts).met)
            mark(met, "closed");
    }
    // Done for both choices. With the flag set, store() resolves the entry in the same transaction
    // as the receipts, so no separate update of the conflict is needed.
    mark(receiptId, "closed");
    QString why;
    if (!store(db, transferId, receipts, &why))
        return fail(why);
    if (!tx.commit())
        return fail(tx.error());
    // This device's own receipts take their stock back, or put it back, at once.
    StockTransferService& service = StockTransferService::instance();
    // Runs after the commit: a failure here leaves the choice in force, and the caller still gets
    // true, with only the warning to tell of it.
    if (!service.settleOwnReceipts(number))
        qWarning() << "[SYNC] the stock of the receipts of" << number << "is put right on the next sync:"
                   << service.lastError();
    emit service.transferUpdated(number);
    return true;
}

// Works from the stored row alone. Payload text that is not a JSON object reads as an empty map
// and gives empty lists; `out` is left untouched when the result is false.
bool describe(const QVariantMap& conflictRow, Meeting* out)
{
    if (!isMeeting(conflictRow.value(QStringLiteral("conflict_id")).toString()))
        return false;
    const QVariantMap local =
        QJsonDocument::fromJson(conflictRow.value(QStringLiteral("local_payload")).toString().toUtf8()).object().toVariantMap();
    const QVariantMap remote =
        QJsonDocument::fromJson(conflictRow.value(QStringLiteral("remote_payload")).toString().toUtf8()).object().toVariantMap();
    const QVariantList names = local.value(QStringLiteral("names")).toList();
    // Each line's figures of the receipts given: what they keep, or (`aside`) what was set
    // aside of them.
    const auto linesOfReceipts = [&names](const QVariantList& receipts, bool aside) {
        // Keyed by line number, so figures of several receipts for one line add up and the result
        // comes out in line order.
        QMap<int, MeetingLine> byPlace;
        for (const QVariant& r : receipts) {
            for (const QVariant& l : r.toMap().value(QStringLiteral("lines")).toList()) {
                const QVariantMap line = l.toMap();
                const int place = line.value(QStringLiteral("line_no")).toInt();
                MeetingLine& m = byPlace[place];
                // A place beyond the stored names gives an empty text, and the SKU the receipt
                // carries is shown instead.
                m.name = names.value(place - 1).toString();
                if (m.name.isEmpty())
                    m.name = line.value(QStringLiteral("item_sku")).toString();
                // Of 6 received with 3 kept, the set-aside view shows 3 and the standing view the
                // 3 kept. The floor at zero keeps a kept figure slightly above the one made from
                // showing as negative.
                const auto part = [&](const char* made, const char* kept) {
                    const double k = receiptFigure(line, kept);
                    return aside ? std::max(0.0, receiptFigure(line, made) - k) : k;
                };
                m.received += part("received_qty", "kept_received");
                m.damaged += part("damaged_qty", "kept_damaged");
                m.shortage += part("shortage_qty", "kept_shortage");
            }
        }
        QList<MeetingLine> outLines;
        for (const MeetingLine& m : std::as_const(byPlace)) {
            // A line that was kept whole has nothing set aside and is dropped from that view; the
            // tolerance also hides remainders of rounding.
            if (m.received + m.damaged + m.shortage > TransferReceipts::kTolerance)
                outLines << m;
        }
        return outLines;
    };
    const QVariantMap receipt = local.value(QStringLiteral("receipt")).toMap();
    out->transferNo = conflictRow.value(QStringLiteral("record_id")).toString();
    out->setAside = linesOfReceipts({receipt}, true);
    out->setAsideBy = receipt.value(QStringLiteral("received_by")).toString();
    // The empty test comes first because a receipt made from earlier figures has an empty device
    // id, which would otherwise match a device whose own id is empty.
    out->setAsideHere = !thisDevice().isEmpty() && receipt.value(QStringLiteral("device_id")).toString() == thisDevice();
    const QVariantList others = remote.value(QStringLiteral("receipts")).toList();
    out->standing = linesOfReceipts(others, false);
    // Each person is named once, in the order of the receipts; receipts without a name add
    // nothing, so the text may be empty even though something stands.
    QStringList by;
    for (const QVariant& o : others) {
        const QString who = o.toMap().value(QStringLiteral("received_by")).toString();
        if (!who.isEmpty() && !by.contains(who))
            by << who;
    }
    out->standingBy = by.join(QStringLiteral(", "));
    out->createdAt = conflictRow.value(QStringLiteral("created_at")).toString();
    return true;
}

} // namespace TransferReceiptBook
