/*
 * Keeps the stock movements, refunds and settlements of a return or exchange sale out of the books
 * while that document itself sits in sync_pull_quarantine. It works in two directions: waitsFor
 * takes a record that is being pulled and gives the reason it must wait, while holdWorkOf takes a
 * document being held and moves its already written rows back into quarantine. Both build the same
 * reason sentence, and heldWith later recognises that sentence in the stored text, so the wording
 * is part of the logic. Every decision is read afresh from the quarantine and document tables.
 */
#include "sync/heldwork.h"

#include "core/exchangerecords.h"
#include "core/recordrights.h"
#include "data/documents/duesettlements.h"
#include "data/postingreads.h"
#include "data/sync/movementrecords.h"
#include "data/transactionguard.h"
#include "sync/pulledbalances.h"
#include "sync/pulledstockcover.h"
#include "sync/pulledstockrebuild.h"
#include "sync/pullquarantine.h"

#include <QDebug>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace HeldWork {

namespace {

// The reason a record held with its document is parked with; it names the document.
QString heldWithText(const QString& wireType, const QString& recordId, const QString& document)
{
    // For example "sales S-9 is waiting for sale return R-5, held here, and is applied with it."
    // The phrases " is waiting for " and ", held here, " are matched by heldWith, so a change here
    // must be made there too, and reasons already stored keep the old wording.
    return QStringLiteral("%1 %2 is waiting for %3, held here, and is applied with it.").arg(wireType, recordId, document);
}

// Tells from the stored text alone whether a record was parked because of another document. An
// empty reason gives false, so a record that is not parked is never taken for a held one.
bool heldWith(const QString& reason)
{
    return reason.contains(QLatin1String(" is waiting for ")) && reason.contains(QLatin1String(", held here, "));
}

// The kind is wording for the reason and the log only; no lookup parses it back.
QString documentText(const char* kind, const QString& id)
{
    return QStringLiteral("%1 %2").arg(QLatin1String(kind), id);
}

// Why the document is parked here for this device to apply (not a copy kept for a branch it
// may not open, nor one only a newer program applies); empty when it is not. Whether it is
// here too is asked apart.
QString parkedReason(QSqlDatabase db, const QString& businessId, const QString& type, const QString& id)
{
    // A row without an error text reads as "?", since callers take an empty reason to mean that
    // the document is not parked.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT COALESCE(error,'?') FROM sync_pull_quarantine WHERE business_id=? AND record_type=? "
                           "AND record_id=? AND COALESCE(held_for_branch,'')='' AND waits_for_version IS NULL LIMIT 1"));
    q.addBindValue(businessId);
    q.addBindValue(type);
    q.addBindValue(id);
    QString reason;
    if (q.exec() && q.next())
        reason = q.value(0).toString();
    // The statement is kept between calls, so it is finished once the reason has been copied out,
    // on the failing path too.
    q.finish();
    return reason;
}

// `sql` must have exactly one placeholder, which takes the id. A query that fails counts as not
// found.
bool here(QSqlDatabase db, const char* sql, const QString& id)
{
    PostingReads::KeptStatement& q = PostingReads::query(db, QLatin1String(sql));
    q.addBindValue(id);
    const bool found = q.exec() && q.next();
    q.finish();
    return found;
}

// A return held aside and not here, for what it is rather than for its movements: its work
// waits with it.
bool returnHeld(QSqlDatabase db, const QString& businessId, const QString& returnNo)
{
    // Callers pass references and captured numbers as they come, and a blank one names no return.
    if (returnNo.isEmpty())
        return false;
    const QString reason = parkedReason(db, businessId, QStringLiteral("sale_returns"), returnNo);
    // A return that is waiting for its movements must not hold them: they would wait for the
    // return and the return for them, and neither would ever be applied. Once the return's row
    // exists here, a parked copy of it no longer holds anything back.
    return !reason.isEmpty() && !PulledStockCover::waitsForMovements(reason)
        && !here(db, "SELECT 1 FROM sale_returns WHERE return_invoice=? LIMIT 1", returnNo);
}

// A purchase return held aside and not here, for what it is rather than for its movements.
bool purchaseReturnHeld(QSqlDatabase db, const QString& businessId, const QString& returnNo)
{
    // The same rule as returnHeld, asked of the purchase return's own record type and table.
    if (returnNo.isEmpty())
        return false;
    const QString reason = parkedReason(db, businessId, QStringLiteral("purchase_returns"), returnNo);
    return !reason.isEmpty() && !PulledStockCover::waitsForMovements(reason)
        && !here(db, "SELECT 1 FROM purchase_returns WHERE return_invoice=? LIMIT 1", returnNo);
}

// The return held aside that a posting under this reference is the refund of, empty when none.
QString heldReturnOf(QSqlDatabase db, const QString& businessId, const QString& reference)
{
    // A posting carries only a reference, not the kind of return, so both kinds are tried and a
    // sale return wins if both match.
    if (returnHeld(db, businessId, reference))
        return documentText("sale return", reference);
    if (purchaseReturnHeld(db, businessId, reference))
        return documentText("purchase return", reference);
    return {};
}

// An exchange's new sale held with its return, not here.
bool saleHeldWith(QSqlDatabase db, const QString& businessId, const QString& saleId)
{
    // Only a sale parked with the heldWith wording counts. A sale parked for a reason of its own
    // does not hold its movements or settlements through this check.
    return !saleId.isEmpty() && heldWith(parkedReason(db, businessId, QStringLiteral("sales"), saleId))
        && !here(db, "SELECT 1 FROM sales WHERE sale_id=? LIMIT 1", saleId);
}

// Gives the text of the document the movement must wait for, or empty when it may be applied.
QString movementWaits(QSqlDatabase db, const QString& businessId, const QVariantMap& payload)
{
    const QString note = payload.value(QStringLiteral("note")).toString().trimmed();
    // A return's deletion gives back what the return brought here: nothing, while it is held.
    static const QRegularExpression returnDeleted(QStringLiteral("^Sale Return (\\S+) deleted$"));
    // A deletion note decides the matter alone: "Sale Return SR-7 deleted" captures "SR-7", and
    // the movement waits if SR-7 is held and goes through otherwise, without asking
    // movementDocument.
    if (const QRegularExpressionMatch m = returnDeleted.match(note); m.hasMatch())
        return returnHeld(db, businessId, m.captured(1)) ? documentText("sale return", m.captured(1)) : QString();
    const RecordRights::MovementDocument document = RecordRights::movementDocument(QJsonObject::fromVariantMap(payload));
    if (document.type == QLatin1String("sale_returns"))
        return returnHeld(db, businessId, document.id) ? documentText("sale return", document.id) : QString();
    if (document.type == QLatin1String("purchase_returns"))
        return purchaseReturnHeld(db, businessId, document.id) ? documentText("purchase return", document.id) : QString();
    if (document.type == QLatin1String("sales"))
        return saleHeldWith(db, businessId, document.id) ? documentText("sale", document.id) : QString();
    return {};
}

// The returns of `sale` held aside.
QStringList heldReturnsOf(QSqlDatabase db, const QString& businessId, const QString& sale)
{
    QStringList returns;
    // The quarantined payload is the whole pulled record, so the document's own fields lie one
    // level down, under $.payload.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT record_id FROM sync_pull_quarantine WHERE business_id=? AND record_type='sale_returns' "
                           "AND json_extract(payload, '$.payload.sale_invoice')=?"));
    q.addBindValue(businessId);
    q.addBindValue(sale);
    if (q.exec()) {
        while (q.next())
            returns << q.value(0).toString();
    }
    q.finish();
    // The numbers are all read and the statement finished before returnHeld runs its own lookups
    // for each. It also drops the returns that are already here or wait only for movements.
    QStringList held;
    for (const QString& id : std::as_const(returns))
        if (returnHeld(db, businessId, id))
            held << id;
    return held;
}

// The uid matters as well as the payload: an exchange's settlement is tied to its return by its
// identity, not by a field naming the return.
QString settlementWaits(QSqlDatabase db, const QString& businessId, const QString& uid, const QVariantMap& payload)
{
    if (payload.value(QStringLiteral("document_type")).toString() == QLatin1String("purchase"))
        return {};
    const QString document = payload.value(QStringLiteral("document_id")).toString().trimmed();
    if (saleHeldWith(db, businessId, document))
        return documentText("sale", document);
    // What an exchange carried off its old invoice (or gave back to it) is its return's work.
    if (payload.value(QStringLiteral("source")).toString() != QLatin1String(DueSettlements::kExchange))
        return {};
    for (const QString& returned : heldReturnsOf(db, businessId, document)) {
        // Both identities are rebuilt from the old sale and each held return, so an exchange
        // settlement that belongs to another return of the same sale is not held.
        if (uid == ExchangeRecords::carried(document, returned) || uid == ExchangeRecords::takenBack(document, returned))
            return documentText("sale return", returned);
    }
    return {};
}

// The refunds of a return held aside that a pull wrote here before it (the return is not
// here: every posting under its number is another device's) are taken out again and held
// with it.
bool holdRefundsOf(QSqlDatabase db, const QString& businessId, const QString& returnNo, const QString& document,
                   bool purchaseReturn)
{
    // With the return here its postings belong in the books, so nothing is taken out and the
    // caller goes on.
    if (here(db, purchaseReturn ? "SELECT 1 FROM purchase_returns WHERE return_invoice=? LIMIT 1"
                                : "SELECT 1 FROM sale_returns WHERE return_invoice=? LIMIT 1",
             returnNo))
        return true;
    // Each as it travels: its row, with its account named as the pull finds it.
    QList<std::pair<int, QVariantMap>> postings;
    {
        QSqlQuery q(db);
        // The account travels by its cloud id; when that is blank or the account row is missing,
        // the local number stands in as text, so account 12 gives "12". Postings without a
        // firestore_id are left where they are.
        q.prepare(QStringLiteral("SELECT t.*, a.account_number AS account_number, a.name AS account_name, "
                                 "COALESCE(NULLIF(TRIM(a.firestore_id),''), CAST(t.account_id AS TEXT)) AS account_firestore_id "
                                 "FROM account_transactions t LEFT JOIN accounts a ON a.id = t.account_id "
                                 "WHERE t.reference=? AND COALESCE(t.firestore_id,'')<>''"));
        q.addBindValue(returnNo);
        if (!q.exec())
            return false;
        while (q.next()) {
            QVariantMap row;
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i), q.value(i));
            postings.append({q.value(QStringLiteral("id")).toInt(), row});
        }
    }
    // Also the outcome of a repeated call, once the refunds have been moved.
    if (postings.isEmpty())
        return true;
    TransactionGuard tx(db, QStringLiteral("held_refunds"));
    if (!tx.isActive())
        return false;
    for (const auto& [posting, payload] : std::as_const(postings)) {
        QString err;
        const QString syncId = payload.value(QStringLiteral("firestore_id")).toString();
        const QVariantMap held{{QStringLiteral("record_type"), QStringLiteral("account_transactions")},
                               {QStringLiteral("record_id"), syncId},
                               {QStringLiteral("deleted"), false},
                               {QStringLiteral("payload"), payload}};
        QSqlQuery links(db);
        links.prepare(QStringLiteral("DELETE FROM payment_links WHERE transaction_id=?"));
        links.addBindValue(posting);
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM account_transactions WHERE id=?"));
        drop.addBindValue(posting);
        // The order matters: a posting is deleted only after its copy is parked and its payment
        // links are gone. Any failure leaves before the commit, so no refund is meant to be
        // dropped without a held copy.
        if (!PullQuarantine::park(db, businessId, held,
                                  heldWithText(QStringLiteral("account_transactions"), syncId, document), QString(), &err)
            || !links.exec() || !drop.exec()) {
            qWarning().noquote() << "[SYNC PULL] the refund" << syncId << "of" << document << "could not be held:" << err
                                 << drop.lastError().text();
            return false;
        }
        // The row is gone, so the account it counted towards is reported by its local id, taken
        // from the saved copy.
        PulledBalances::postingMoving(payload.value(QStringLiteral("account_id")).toInt());
    }
    return tx.commit();
}

} // namespace

// An empty result means nothing here holds the record back. A sale parked with the text returned
// here is then found by saleHeldWith, so the wait passes from the return to the new sale and on to
// that sale's movements and settlements.
QString waitsFor(QSqlDatabase db, const QString& businessId, const QString& wireType, const QString& recordId,
                 const QVariantMap& payload)
{
    QString held;
    if (wireType == QLatin1String("stock_movements") || wireType == QLatin1String("stock_movement"))
        held = movementWaits(db, businessId, payload);
    else if (wireType == QLatin1String("due_settlements"))
        held = settlementWaits(db, businessId, recordId, payload);
    else if (wireType == QLatin1String("account_transactions") || wireType == QLatin1String("account_transaction"))
        // A return's refund is its work: it waits with the return held aside.
        held = heldReturnOf(db, businessId, payload.value(QStringLiteral("reference")).toString().trimmed());
    else if (wireType == QLatin1String("sales")) {
        // The new sale of an exchange goes with the exchange's return.
        QString oldSale;
        QString returned;
        // madeBy fills in both numbers from the notes, so it has to run before returnHeld can use
        // the return's number. A sale already here is not held again.
        if (ExchangeRecords::madeBy(payload.value(QStringLiteral("notes")).toString(), &oldSale, &returned)
            && returnHeld(db, businessId, returned)
            && !here(db, "SELECT 1 FROM sales WHERE sale_id=? LIMIT 1", recordId))
            held = documentText("sale return", returned);
    }
    return held.isEmpty() ? QString() : heldWithText(wireType, recordId, held);
}

// True means that nothing is left to hold, including for records that hold no work; false means
// that a read or a move failed.
bool holdWorkOf(QSqlDatabase db, const QString& businessId, const QVariantMap& record, const QString& reason)
{
    if (record.value(QStringLiteral("deleted")).toBool())
        return true;
    const QString type = record.value(QStringLiteral("record_type")).toString().trimmed().toLower();
    const QString id = record.value(QStringLiteral("record_id")).toString();
    const QVariantMap payload = record.value(QStringLiteral("payload")).toMap();
    QString note;
    QString document;
    const bool purchaseReturn = type == QLatin1String("purchase_returns");
    // Movements are found by their note, so it must match the written text exactly: return R-5 of
    // sale S-1 gives "Sale Return R-5 / S-1", while an exchange's new sale uses its bare id.
    if ((type == QLatin1String("sale_returns") || purchaseReturn) && !PulledStockCover::waitsForMovements(reason)) {
        note = purchaseReturn
            ? QStringLiteral("Purchase Return %1 / %2").arg(id, payload.value(QStringLiteral("purchase_invoice")).toString())
            : QStringLiteral("Sale Return %1 / %2").arg(id, payload.value(QStringLiteral("sale_invoice")).toString());
        document = documentText(purchaseReturn ? "purchase return" : "sale return", id);
        // Refunds are moved first, under a guard of their own. If the movements then fail, a later
        // call finds the moved refunds gone and carries on with the stock.
        if (!holdRefundsOf(db, businessId, id, document, purchaseReturn))
            return false;
    } else if (type == QLatin1String("sales") && heldWith(reason)) {
        note = id;
        document = documentText("sale", id);
    }
    if (note.isEmpty() || id.isEmpty())
        return true;
    // What the pull wrote of it: a movement named by its unit is left to the units' own rule.
    QList<int> movements;
    {
        QSqlQuery q(db);
        // The join limits this to movements listed in server_known_movements; one made on this
        // device and not listed there stays in place.
        q.prepare(QStringLiteral("SELECT m.id FROM stock_movements m JOIN server_known_movements k ON "
                                 "k.firestore_id=m.firestore_id WHERE m.note=? AND COALESCE(m.serials_json,'') IN ('','[]')"));
        q.addBindValue(note);
        if (!q.exec())
            return false;
        while (q.next())
            movements << q.value(0).toInt();
    }
    if (movements.isEmpty())
        return true;
    TransactionGuard tx(db, QStringLiteral("held_work"));
    if (!tx.isActive())
        return false;
    for (const int movement : std::as_const(movements)) {
        QString syncId;
        int item = 0;
        QVariantMap moved;
        if (!MovementRecords::read(db, movement, &syncId, &item, &moved))
            return false;
        const int branch = moved.value(QStringLiteral("branch_id")).toInt();
        // Shaped like a pulled record, with the fields nested under "payload", which is where the
        // json_extract lookups in this code expect them.
        const QVariantMap held{{QStringLiteral("record_type"), QStringLiteral("stock_movements")},
                               {QStringLiteral("record_id"), syncId},
                               {QStringLiteral("deleted"), false},
                               {QStringLiteral("payload"), moved}};
        QString err;
        QSqlQuery drop(db);
        drop.prepare(QStringLiteral("DELETE FROM stock_movements WHERE id=?"));
        drop.addBindValue(movement);
        // Parked first, then deleted, then the item is marked at its branch, because the stock
        // there no longer includes this movement. A missing or non-positive branch is marked as 0.
        if (!PullQuarantine::park(db, businessId, held, heldWithText(QStringLiteral("stock_movements"), syncId, document),
                                  QString(), &err)
            || !drop.exec() || !PulledStockRebuild::mark(db, item, branch > 0 ? branch : 0)) {
            qWarning().noquote() << "[SYNC PULL] the movement" << syncId << "of" << document << "could not be held:"
                                 << err << drop.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

// Asks whether at least one movement of the return is parked, whatever the reason. The note is
// built as in holdWorkOf, for example "Purchase Return PR-3 / P-8", so the two formats must stay
// alike. A failed query reads as none.
bool movementsWaitWith(QSqlDatabase db, const QString& businessId, const QString& returnNo, const QString& source,
                       bool purchaseReturn)
{
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT 1 FROM sync_pull_quarantine WHERE business_id=? AND record_type='stock_movements' "
                           "AND json_extract(payload, '$.payload.note')=? LIMIT 1"));
    q.addBindValue(businessId);
    q.addBindValue(QStringLiteral("%1 Return %2 / %3")
                       .arg(purchaseReturn ? QStringLiteral("Purchase") : QStringLiteral("Sale"), returnNo, source));
    const bool found = q.exec() && q.next();
    q.finish();
    return found;
}

} // namespace HeldWork
