#include "sync/pulledundos.h"

#include "core/undonames.h"
#include "data/postingreads.h"
#include "data/stock/givebacknames.h"
#include "data/sync/ownrecords.h"

#include <QRegularExpression>

namespace PulledUndos {

namespace {

bool heldUnder(const QSqlDatabase& db, const QString& table, const QString& syncId)
{
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT 1 FROM %1 WHERE firestore_id=? LIMIT 1").arg(table));
    q.addBindValue(syncId);
    const bool found = q.exec() && q.next();
    q.finish();
    return found;
}

int movementsUnder(const QSqlDatabase& db, const QString& note, int itemId, int variantId)
{
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=? AND item_id=? AND COALESCE(variant_id,0)=?"));
    q.addBindValue(note);
    q.addBindValue(itemId);
    q.addBindValue(variantId > 0 ? variantId : 0);
    const int count = q.exec() && q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return count;
}

} // namespace

bool giveBackHere(const QSqlDatabase& db, const QString& syncId, const QString& note, int itemId, int variantId)
{
    static const QRegularExpression returnDeleted(QStringLiteral("^(Sale|Purchase) Return \\S+ deleted$"));
    const bool documentDeleted = GiveBackNames::isDeletionNote(note);
    if (syncId.isEmpty() || itemId <= 0 || (!documentDeleted && !returnDeleted.match(note).hasMatch())
        || heldUnder(db, QStringLiteral("stock_movements"), syncId))
        return false;
    QString putBack = note;
    putBack.replace(QLatin1String("_DELETE "), QLatin1String("_CONFLICT "));
    const int given = movementsUnder(db, note, itemId, variantId);
    return given > 0 && given > (documentDeleted ? movementsUnder(db, putBack, itemId, variantId) : 0);
}

bool reversalHere(const QSqlDatabase& db, const QString& syncId, const QString& type, const QString& reference,
                  int accountId, const QString& description, double debit, double credit)
{
    if (syncId.isEmpty() || !type.endsWith(QLatin1String(" Reversal")) || !reference.endsWith(QLatin1String("-DEL"))
        || heldUnder(db, QStringLiteral("account_transactions"), syncId))
        return false;
    // Only this device's own reversal of the same record stands for the pulled one: the server
    // keeps one of two devices' undos of a record, so one pulled from elsewhere is never the
    // same as another pulled. A reference is made of the making device's row numbers, so two
    // loans made on two devices share one; the description (naming the loan or the repayment's
    // loan by its number) and the amount tell them apart.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT COALESCE(firestore_id,''), COALESCE(debit,0), COALESCE(credit,0) FROM "
                           "account_transactions WHERE reference=? AND COALESCE(type,'')=? AND account_id=? "
                           "AND COALESCE(firestore_id,'')<>? AND COALESCE(description,'')=? "
                           "AND ABS(COALESCE(debit,0)+COALESCE(credit,0)-?)<0.005 AND %1")
                .arg(OwnRecords::madeHere(OwnRecords::Kind::Posting, QStringLiteral("firestore_id"))));
    q.addBindValue(reference);
    q.addBindValue(type);
    q.addBindValue(accountId);
    q.addBindValue(syncId);
    q.addBindValue(description);
    q.addBindValue(debit + credit);
    bool found = false;
    if (q.exec()) {
        while (!found && q.next())
            found = UndoNames::mayBeOneUndo(syncId, debit, credit, q.value(0).toString(), q.value(1).toDouble(),
                                            q.value(2).toDouble());
    }
    q.finish();
    return found;
}

} // namespace PulledUndos
