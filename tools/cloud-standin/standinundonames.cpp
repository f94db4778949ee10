/*
 * Links a new record that undoes a loan or a loan payment to the record it undoes. When such a
 * loan record is stored, the identities its undo could carry are noted in a table; a later write
 * is looked up there by its own id. New writes are then weighed against the caller's right to
 * delete the undone record and against the deletions sent in the same page. Writes onto a stored
 * undo are compared with it instead, and stock give-backs are recognised by their note rather than
 * through the table.
 */
#include "standinundonames.h"

#include "standinmeetings.h"
#include "standinmovements.h"
#include "standinrights.h"
#include "standinstore.h"

#include "core/undonames.h"

#include <QSqlQuery>

#include <cmath>

namespace Standin::UndoNames {

namespace {

// The types whose records core/undonames.h names undos for.
const QStringList& undoneTypes()
{
    static const QStringList types{QStringLiteral("loan_payments"), QStringLiteral("loans")};
    return types;
}

bool noteIdentities(Store& store, qint64 businessId, const QString& type, const QString& id)
{
    for (const QString& identity : ::UndoNames::undoIdentitiesOf(type, id)) {
        // An identity keeps the first record noted for it, so noting a record again changes
        // nothing and still succeeds.
        QSqlQuery& q = store.runKept(QStringLiteral("INSERT OR IGNORE INTO sync_undo_names (business_id, identity, "
                                                    "record_type, record_id) VALUES (?,?,?,?)"),
                                     {businessId, identity, type, id});
        // Success is read before finish(), which makes the query inactive.
        const bool ok = q.isActive();
        q.finish();
        if (!ok)
            return false;
    }
    return true;
}

struct Undone
{
    QString type;
    QString id;
};

Undone undoneBy(Store& store, qint64 businessId, const QString& identity)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT record_type, record_id FROM sync_undo_names WHERE business_id = ? "
                                                "AND identity = ?"),
                                 {businessId, identity});
    // The values are copied out before the kept statement is finished; an empty id tells the
    // caller that the identity names no undo.
    Undone undone;
    if (q.isActive() && q.next())
        undone = {q.value(0).toString(), q.value(1).toString()};
    q.finish();
    return undone;
}

QString undoText(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toString().trimmed();
}

double undoNumber(const QJsonObject& record, const char* field)
{
    return record.value(QLatin1String(field)).toVariant().toDouble();
}

// What a movement moves into stock: its quantity signed by its kind.
double signedMovement(const QJsonObject& movement)
{
    // The kind overrides the sign sent: OUT with 5 or -5 gives -5, and IN gives 5 for both. Any
    // other kind keeps the quantity's own sign.
    const double qty = undoNumber(movement, "qty");
    const QString kind = undoText(movement, "movement").toUpper();
    return kind == QLatin1String("OUT") ? -std::fabs(qty) : kind == QLatin1String("IN") ? std::fabs(qty) : qty;
}

bool givesBack(const QJsonObject& movement)
{
    // The trailing space in each prefix requires a separate word after the marker, so
    // "SALE_DELETED 12" doesn't count.
    const QString note = undoText(movement, "note");
    return note.startsWith(QLatin1String("SALE_DELETE ")) || note.startsWith(QLatin1String("PURCHASE_DELETE "));
}

bool sameMovement(const QJsonObject& one, const QJsonObject& other)
{
    for (const char* field : {"note", "item_sku", "variant_sku", "branch_uuid"}) {
        if (undoText(one, field).compare(undoText(other, field), Qt::CaseInsensitive) != 0)
            return false;
    }
    // Signed quantities are compared, so an OUT of 2 never equals an IN of 2. The tolerance
    // absorbs rounding: 2 and 2.0004 match, 2 and 2.001 don't.
    return std::fabs(signedMovement(one) - signedMovement(other)) < 0.0005;
}

bool samePosting(const QJsonObject& one, const QJsonObject& other)
{
    // Unlike a movement's texts, these are compared with case. The amounts below may differ by
    // less than half a cent: 10.00 matches 10.004 but not 10.01.
    for (const char* field : {"account_firestore_id", "type", "reference"}) {
        if (undoText(one, field) != undoText(other, field))
            return false;
    }
    return std::fabs(undoNumber(one, "debit") - undoNumber(other, "debit")) < 0.005
        && std::fabs(undoNumber(one, "credit") - undoNumber(other, "credit")) < 0.005;
}

} // namespace

bool prepare(Store& store, QString* error)
{
    if (!store.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS sync_undo_names (business_id INTEGER NOT NULL, "
                                            "identity TEXT NOT NULL, record_type TEXT NOT NULL, record_id TEXT NOT NULL, "
                                            "PRIMARY KEY (business_id, identity)) WITHOUT ROWID")},
                            error))
        return false;
    // The records a data file of an earlier stand-in holds, once.
    if (store.scalar(QStringLiteral("SELECT COUNT(*) FROM sync_undo_names")).toLongLong() > 0)
        return true;
    // An empty table leads here on each start, which is harmless because the inserts ignore
    // duplicates. Once it has a row, noteStored() alone keeps it up to date.
    for (const QString& type : undoneTypes()) {
        QSqlQuery q = store.run(QStringLiteral("SELECT business_id, record_id FROM sync_records WHERE deleted = 0 AND "
                                               "record_type = ?"),
                                {type});
        while (q.isActive() && q.next()) {
            if (!noteIdentities(store, q.value(0).toLongLong(), type, q.value(1).toString())) {
                if (error)
                    *error = store.lastError();
                return false;
            }
        }
    }
    return true;
}

bool noteStored(Store& store, qint64 businessId, const QString& recordType, const QString& recordId, bool deleted)
{
    const QString type = RecordRights::canonicalType(recordType);
    // A deletion leaves the identities in place, so an undo arriving after it still finds what it
    // undoes and has its rights checked.
    if (deleted || !undoneTypes().contains(type))
        return true;
    return noteIdentities(store, businessId, type, recordId);
}

DocumentWork::Answer weigh(Store& store, qint64 businessId, const Rights& rights, bool member,
                           const RecordRights::RecordWrite& write, const QJsonArray& page)
{
    // Only a member's new record is weighed here; writes onto a record that exists are the concern
    // of undoneBefore().
    if (write.deleting || write.exists || !member)
        return {};
    const Undone undone = undoneBy(store, businessId, write.recordId);
    if (undone.id.isEmpty())
        return {};
    const QJsonObject held = Meetings::heldRecord(store, businessId, undone.type, undone.id);
    // The undo is put as a deletion of the undone record, so the rights rules judge it as they
    // would that deletion itself.
    RecordRights::RecordWrite undo;
    undo.recordType = undone.type;
    undo.recordId = undone.id;
    undo.deleting = true;
    undo.exists = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
    undo.stored = held.value(QStringLiteral("payload")).toObject();
    const QString shown = undone.id.left(80);
    // Rights come before the check on whether the record still stands, so a caller without them is
    // refused even when it is already deleted.
    if (const QString right = rights.refusalFor(undo); !right.isEmpty())
        return {DocumentWork::Verdict::Refuse,
                QStringLiteral("This record undoes %1 %2, which your role may not undo (%3 is needed).")
                    .arg(undone.type, shown, right),
                right};
    // With the undone record gone there is no deletion left to wait for.
    if (!undo.exists)
        return {};
    // The deletion may stand anywhere in the page, before or after this record. Its type is
    // compared in canonical form, its id exactly.
    for (const QJsonValue& v : page) {
        const QJsonObject rec = v.toObject();
        if (rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete")
            && RecordRights::canonicalType(rec.value(QStringLiteral("record_type")).toString()) == undone.type
            && rec.value(QStringLiteral("record_id")).toString() == undone.id)
            return {};
    }
    // The loan still stands and this page doesn't delete it. Taking the undo alone would leave
    // both in force, so it waits.
    return {DocumentWork::Verdict::Wait,
            QStringLiteral("This record undoes %1 %2, which the server holds as it stands: it goes with that undo, and "
                           "is sent again with it.")
                .arg(undone.type, shown),
            QString()};
}

bool undoneBefore(Store& store, qint64 businessId, const Rights& rights, bool member,
                  const RecordRights::RecordWrite& write)
{
    if (write.deleting || !write.exists)
        return false;
    if (Movements::isMovementType(write.recordType)) {
        // The same deletion's give-back of the same goods, of another quantity, from who may
        // delete the document.
        const QString note = undoText(write.written, "note");
        // Goes on only for a give-back that differs from the stored movement yet carries the very
        // same note, case included.
        if (!givesBack(write.written) || sameMovement(write.stored, write.written)
            || undoText(write.stored, "note") != note)
            return false;
        // With note, item, variant and branch all alike, the difference found above can only be
        // the signed quantity: 3 given back where 5 is stored, for instance.
        for (const char* field : {"item_sku", "variant_sku", "branch_uuid"}) {
            if (undoText(write.stored, field).compare(undoText(write.written, field), Qt::CaseInsensitive) != 0)
                return false;
        }
        // givesBack() has left just two prefixes, so a note that isn't a sale's is a purchase's. A
        // caller who isn't a member needs no right here.
        return !member
            || rights.holds(note.startsWith(QLatin1String("SALE_")) ? QStringLiteral("sales.delete")
                                                                     : QStringLiteral("purchase.delete"));
    }
    if (RecordRights::canonicalType(write.recordType) != QLatin1String("account_transactions"))
        return false;
    const Undone undone = undoneBy(store, businessId, write.recordId);
    // A posting that undoes nothing known, or repeats the stored one within the tolerance, is not
    // a differing undo.
    if (undone.id.isEmpty() || samePosting(write.stored, write.written))
        return false;
    if (!member)
        return true;
    RecordRights::RecordWrite undo;
    undo.recordType = undone.type;
    undo.recordId = undone.id;
    undo.deleting = true;
    // Set without looking, unlike in weigh(): the undone record may well be deleted by now, and
    // the question is only whether the caller may delete such a record.
    undo.exists = true;
    undo.stored = Meetings::heldRecord(store, businessId, undone.type, undone.id).value(QStringLiteral("payload")).toObject();
    return rights.refusalFor(undo).isEmpty();
}

} // namespace Standin::UndoNames
