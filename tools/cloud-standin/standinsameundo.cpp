#include "standinsameundo.h"

#include "standinstore.h"

#include "core/undonames.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace Standin::SameUndo {

namespace {

QString undoText(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toString().trimmed();
}

// The live movements under `note` of the product and size in the branch the movement names,
// from any device but `leaving` (none when it is empty).
int movementsUnder(Store& store, qint64 businessId, const QString& note, const QJsonObject& movement,
                   const QString& leaving)
{
    QSqlQuery& q = store.runKept(
        QStringLiteral("SELECT COUNT(*) FROM sync_records WHERE business_id = ? AND json_extract(payload, '$.note') = ? "
                       "AND record_type IN ('stock_movements','stock_movement') AND deleted = 0 "
                       "AND UPPER(COALESCE(json_extract(payload, '$.item_sku'),'')) = COALESCE(?,'') "
                       "AND UPPER(COALESCE(json_extract(payload, '$.variant_sku'),'')) = COALESCE(?,'') "
                       "AND COALESCE(NULLIF(json_extract(payload, '$.branch_uuid'),''), json_extract(payload, "
                       "'$.branch_code'), '') = COALESCE(?,'') AND (COALESCE(?,'') = '' OR COALESCE(device_uuid,'') <> ?)"),
        {businessId, note, undoText(movement, "item_sku").toUpper(), undoText(movement, "variant_sku").toUpper(),
         undoText(movement, "branch_uuid").isEmpty() ? undoText(movement, "branch_code") : undoText(movement, "branch_uuid"),
         leaving, leaving});
    const int count = q.isActive() && q.next() ? q.value(0).toInt() : 0;
    q.finish();
    return count;
}

bool giveBackHeld(Store& store, qint64 businessId, const QString& device, const QJsonObject& movement)
{
    const QString note = undoText(movement, "note");
    static const QRegularExpression returnDeleted(QStringLiteral("^(Sale|Purchase) Return \\S+ deleted$"));
    QString putBack;
    if (note.startsWith(QLatin1String("SALE_DELETE ")) || note.startsWith(QLatin1String("PURCHASE_DELETE "))) {
        putBack = note;
        putBack.replace(QLatin1String("_DELETE "), QLatin1String("_CONFLICT "));
    } else if (!returnDeleted.match(note).hasMatch()) {
        return false;
    }
    // Another device's give-back of the document as it stands: one more than the put-backs
    // that brought it back since it was given back.
    const int given = movementsUnder(store, businessId, note, movement, device);
    return given > 0 && given > (putBack.isEmpty() ? 0 : movementsUnder(store, businessId, putBack, movement, QString()));
}

bool reversalHeld(Store& store, qint64 businessId, const QString& device, const QJsonObject& posting)
{
    // A reversal names what it reverses by its reference (a repayment's own posting's, with
    // "-DEL"): one of that type into the same account from another device, of the same amount
    // and description, may be this one (::UndoNames::mayBeOneUndo says when). (The reference is
    // made of the making device's row numbers: two loans made on two devices share one, their
    // descriptions name each by its number.)
    const QString type = undoText(posting, "type");
    const QString reference = undoText(posting, "reference");
    if (!type.endsWith(QLatin1String(" Reversal")) || !reference.endsWith(QLatin1String("-DEL")))
        return false;
    const double amount = undoText(posting, "debit").toDouble() + undoText(posting, "credit").toDouble();
    QSqlQuery& q = store.runKept(
        QStringLiteral("SELECT record_id, COALESCE(json_extract(payload, '$.debit'),0), "
                       "COALESCE(json_extract(payload, '$.credit'),0) FROM sync_records WHERE business_id = ? "
                       "AND record_type = 'account_transactions' "
                       "AND json_extract(payload, '$.reference') = ? AND deleted = 0 "
                       "AND json_extract(payload, '$.type') = ? AND COALESCE(json_extract(payload, "
                       "'$.account_firestore_id'),'') = COALESCE(?,'') AND COALESCE(device_uuid,'') <> COALESCE(?,'') "
                       "AND COALESCE(json_extract(payload, '$.description'),'') = ? "
                       "AND ABS(COALESCE(json_extract(payload, '$.debit'),0) + COALESCE(json_extract(payload, '$.credit'),0) "
                       "- ?) < 0.005"),
        {businessId, reference, type, undoText(posting, "account_firestore_id"), device,
         undoText(posting, "description"), amount});
    const QString identity = undoText(posting, "firestore_id");
    const double debit = posting.value(QLatin1String("debit")).toVariant().toDouble();
    const double credit = posting.value(QLatin1String("credit")).toVariant().toDouble();
    bool found = false;
    while (!found && q.isActive() && q.next())
        found = ::UndoNames::mayBeOneUndo(identity, debit, credit, q.value(0).toString(), q.value(1).toDouble(),
                                          q.value(2).toDouble());
    q.finish();
    return found;
}

} // namespace

bool heldBefore(Store& store, qint64 businessId, const QString& device, const QString& recordType,
                const QJsonObject& written)
{
    const QString type = recordType.trimmed().toLower();
    if (type == QLatin1String("stock_movements") || type == QLatin1String("stock_movement"))
        return giveBackHeld(store, businessId, device, written);
    if (type == QLatin1String("account_transactions") || type == QLatin1String("account_transaction"))
        return reversalHeld(store, businessId, device, written);
    return false;
}

} // namespace Standin::SameUndo
