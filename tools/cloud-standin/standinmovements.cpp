/*
 * Weighs pushed stock movements and keeps sync_unit_places, the table of where each serial unit
 * was last put. weigh judges one movement against that table, the places left by movements weighed
 * before it in the page, and the branch of the document it belongs to. noteStored then carries a
 * stored movement into the table. prepare must have run first, since the queries rely on the table
 * it creates. carriesGoods answers separately, from the movement records themselves, whether any
 * live movement bears a given note.
 */
#include "standinmovements.h"

#include "standinmeetings.h"
#include "standinserver.h"

#include "core/serialunits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>

namespace Standin {
namespace Movements {

namespace {

// Strings come back trimmed and numbers as text; a missing, null, boolean or nested value gives an
// empty text, which callers treat as not named.
QString movementText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    return v.isString() ? v.toString().trimmed() : v.isDouble() ? v.toVariant().toString() : QString();
}

// The units may arrive as a JSON array or as a string holding one. Text that does not parse as an
// array gives no units, and entries that are not strings are dropped. Spelling is left as sent, so
// callers pass each unit through unitSpelling before comparing it.
QStringList namedUnits(const QJsonObject& movement)
{
    const QJsonValue value = movement.value(QStringLiteral("serials"));
    QJsonArray list;
    if (value.isArray())
        list = value.toArray();
    else if (value.isString())
        list = QJsonDocument::fromJson(value.toString().toUtf8()).array();
    QStringList units;
    for (const QJsonValue& unit : std::as_const(list)) {
        if (unit.isString())
            units << unit.toString();
    }
    return units;
}

Refusal refused(int status, const QString& needs, const QString& message)
{
    return {status, needs, message};
}

// A unit as one spelling, and its product; in a page, "<product>\n<unit>".
QString unitSpelling(const QString& unit)
{
    return unit.trimmed().toUpper();
}

// Upper case here, while the product in sync_serial_units is kept in lower case by
// standinmeetings.cpp: the product texts of the two tables cannot be compared as they stand.
QString productOf(const QJsonObject& movement)
{
    return movementText(movement, "item_sku").toUpper();
}

// SKU "ab-1" with unit " sn7 " gives "AB-1\nSN7", however either was spelled in the payload.
QString unitKey(const QJsonObject& movement, const QString& unit)
{
    return productOf(movement) + QLatin1Char('\n') + unitSpelling(unit);
}

// The named direction wins over the sign: OUT with a qty of 5 takes out. With any other word, or
// none, a negative qty takes out, and zero or a missing qty counts as bringing in.
bool takesOut(const QJsonObject& movement)
{
    const QString kind = movementText(movement, "movement").toUpper();
    if (kind == QLatin1String("OUT"))
        return true;
    if (kind == QLatin1String("IN"))
        return false;
    return movement.value(QStringLiteral("qty")).toVariant().toDouble() < 0;
}

// Records the movement as the latest word on each of its units. A movement without units succeeds
// without touching the table.
bool placeUnits(Store& store, qint64 businessId, const QString& recordId, const QJsonObject& movement)
{
    const QStringList units = namedUnits(movement);
    if (units.isEmpty())
        return true;
    const bool out = takesOut(movement);
    // Taken out is an empty branch, never a null one: the column holds a text for every unit.
    QString branch = QStringLiteral("");
    if (!out)
        branch += movementText(movement, "branch_uuid").toLower();
    for (const QString& unit : units) {
        if (unit.trimmed().isEmpty())
            continue;
        // One row is kept per unit, and it names the last movement. After M1 brings SN7 into
        // branch a and M2 takes it out, the row holds an empty branch and M2, so deleting M1 later
        // finds no row to remove.
        if (!store.run(QStringLiteral("INSERT INTO sync_unit_places (business_id, product, serial, branch, record_id) "
                                      "VALUES (?,?,?,?,?) ON CONFLICT(business_id, product, serial) DO UPDATE SET "
                                      "branch = excluded.branch, record_id = excluded.record_id"),
                       {businessId, productOf(movement), unitSpelling(unit), branch, recordId})
                 .isActive())
            return false;
    }
    return true;
}

} // namespace

bool prepare(Store& store, QString* error)
{
    // Asked before ensureSchema creates the table; asked afterwards it would always be false and
    // the held movements would never be read in.
    const bool fresh =
        store.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='sync_unit_places'"))
            .toInt()
        == 0;
    // Where each serial unit is, by the movements that named it last: in stock in a branch
    // (its uuid), or taken out (an empty branch).
    if (!store.ensureSchema({QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_movement_note ON sync_records "
                                            "(business_id, json_extract(payload, '$.note')) "
                                            "WHERE record_type IN ('stock_movements','stock_movement')"),
                             QStringLiteral("CREATE TABLE IF NOT EXISTS sync_unit_places (business_id INTEGER NOT NULL,"
                                            " product TEXT NOT NULL, serial TEXT NOT NULL, branch TEXT NOT NULL,"
                                            " record_id TEXT NOT NULL, PRIMARY KEY (business_id, product, serial))"),
                             QStringLiteral("CREATE INDEX IF NOT EXISTS sync_unit_places_serial ON sync_unit_places"
                                            " (business_id, serial)")},
                            error))
        return false;
    if (!fresh)
        return true;
    // A data file of an earlier stand-in: the units its movements placed, once, in the order
    // they were written.
    QSqlQuery q = store.run(QStringLiteral("SELECT business_id, record_id, payload FROM sync_records WHERE deleted = 0 "
                                           "AND record_type IN ('stock_movements','stock_movement') AND payload LIKE "
                                           "'%\"serials\"%' ORDER BY business_id, version"));
    // Version order matters within a business, because each placement overwrites the one before
    // and the last must win.
    while (q.isActive() && q.next()) {
        if (!placeUnits(store, q.value(0).toLongLong(), q.value(1).toString(), parseObject(q.value(2).toString()))) {
            *error = store.lastError();
            return false;
        }
    }
    return true;
}

// Brings the table in line with a movement just stored or deleted. A deletion drops only the units
// this movement placed last; their earlier place is not restored, so they become unknown.
bool noteStored(Store& store, qint64 businessId, const QString& recordId, const QJsonObject& payload, bool deleted,
                bool wasHeld)
{
    if (deleted)
        return store.run(QStringLiteral("DELETE FROM sync_unit_places WHERE business_id = ? AND record_id = ?"),
                         {businessId, recordId})
            .isActive();
    // A movement already held is not placed again: re-sending M1 (in) after M2 (out) would
    // otherwise put the unit back in stock.
    return wasHeld || placeUnits(store, businessId, recordId, payload);
}

// The note must match exactly. Meetings asks with a sale's id for the goods a sale took out, and
// with "Sale Return <return> / <sale>" for those a return brought back.
bool carriesGoods(Store& store, qint64 businessId, const QString& note)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_records WHERE business_id = ? "
                                                "AND json_extract(payload, '$.note') = ? "
                                                "AND record_type IN ('stock_movements','stock_movement') "
                                                "AND deleted = 0 LIMIT 1"),
                                 {businessId, note});
    const bool found = q.isActive() && q.next();
    // The kept statement is shared between calls, so it is finished here rather than left open on
    // its row.
    q.finish();
    return found;
}

bool isMovementType(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("stock_movements") || type == QLatin1String("stock_movement");
}

// Both notePageRecord and weighMovement build their keys here, so a document is found again
// whichever of them names it.
QString pageKey(const QString& recordType, const QString& recordId)
{
    return RecordRights::canonicalType(recordType) + QLatin1Char('|') + recordId;
}

void notePageRecord(PageBranches* page, const QString& recordType, const QString& recordId, const QJsonObject& payload)
{
    const QString type = RecordRights::canonicalType(recordType);
    if (type != QLatin1String("sales") && type != QLatin1String("purchases") && type != QLatin1String("sale_returns")
        && type != QLatin1String("purchase_returns"))
        return;
    const QString branch = movementText(payload, "branch_uuid").toLower();
    // A document without a branch gets no entry, so weighMovement falls back to the copy the
    // server holds.
    if (!branch.isEmpty())
        page->insert(pageKey(type, recordId), branch);
}

namespace {

// The checks on the id and on the unit list hold for every write that is not a deletion; those on
// product, place and branch run only when `member` is true. The first one that fails decides the
// answer.
Refusal weighMovement(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, bool member,
                      const PageBranches& page, const PageUnits& pageUnits)
{
    if (write.deleting)
        return {};
    const QJsonObject& movement = write.written;
    // Found by its record id on every device: a payload naming another id would rewrite
    // that other movement there.
    const QString named = movementText(movement, "firestore_id");
    // A payload that names no id passes; only a differing one is refused.
    if (!named.isEmpty() && named != write.recordId)
        return refused(422, QString(),
                       QStringLiteral("A stock movement travels under its own id: this one names %1.").arg(named.left(80)));
    const QString units = SerialUnits::movementUnitsRefusal(namedUnits(movement),
                                                            movement.value(QStringLiteral("qty")).toVariant().toDouble());
    if (!units.isEmpty())
        return refused(422, QString(), units);
    if (!member)
        return {};
    // A unit is of one product; one the server knows in stock in another branch is not
    // taken out of this one.
    if (!write.exists) {
        // Only a new movement is held to the units' present places. They may have moved on since a
        // held one was taken, so weighing its re-send against them could refuse what was accepted
        // before.
        const bool out = takesOut(movement);
        const QString from = movementText(movement, "branch_uuid").toLower();
        for (const QString& unit : namedUnits(movement)) {
            const QString key = unitKey(movement, unit);
            QString place;
            // `known` is kept apart from `place` because an empty place has two meanings: taken
            // out when known, never heard of when not. What the page left wins over the table.
            bool known = pageUnits.contains(key);
            if (known)
                place = pageUnits.value(key);
            // Asked by serial alone, so the rows of every product with that serial come back and a
            // unit filed under another product is seen.
            QSqlQuery& q = store.runKept(QStringLiteral("SELECT product, branch FROM sync_unit_places WHERE business_id = ? "
                                                        "AND serial = ?"),
                                         {businessId, unitSpelling(unit)});
            bool otherProduct = false;
            while (q.isActive() && q.next()) {
                if (q.value(0).toString() != productOf(movement)) {
                    otherProduct = true;
                } else if (!known) {
                    place = q.value(1).toString();
                    known = true;
                }
            }
            q.finish();
            // A serial shared by two products is allowed once this product has its own row or page
            // entry; it is refused only when the other product alone is known to have it.
            if (otherProduct && !known)
                return refused(403, QString(),
                               QStringLiteral("Serial %1 is a unit of another product.").arg(unit.simplified().left(80)));
            // Taking out is refused only when both branches are named and differ. A unit in stock
            // in b cannot leave from a, but one that is unknown or already out passes here.
            if (out && !place.isEmpty() && !from.isEmpty() && place != from)
                return refused(403, QString(),
                               QStringLiteral("Serial %1 is in stock in another branch: a movement takes out only what its "
                                              "own branch holds.")
                                   .arg(unit.simplified().left(80)));
        }
    }
    // A movement of a document lies where its document does.
    const RecordRights::MovementDocument document = RecordRights::movementDocument(write.exists ? write.stored : movement);
    const QString branch = movementText(movement, "branch_uuid").toLower();
    if (document.id.isEmpty())
        return {};
    // The page's branch comes first, since the document may be new or changed in this very push.
    const bool inPage = page.contains(pageKey(document.type, document.id));
    QString documentBranch = page.value(pageKey(document.type, document.id));
    if (!inPage) {
        const QJsonObject held = Meetings::heldRecord(store, businessId, document.type, document.id);
        // A deleted or absent document gives no branch, and the movement is then not tied to one.
        if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool())
            documentBranch = movementText(held.value(QStringLiteral("payload")).toObject(), "branch_uuid").toLower();
    }
    if (!documentBranch.isEmpty() && !branch.isEmpty() && documentBranch != branch)
        return refused(403, QStringLiteral("the branch of %1").arg(document.id),
                       QStringLiteral("A stock movement of %1 lies in its branch; this one names another.").arg(document.id));
    return {};
}

} // namespace

// Movements of one page must be weighed in their order with the same `units`, which must not be
// null: each accepted movement changes what the next is judged by.
Refusal weigh(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, bool member,
              const PageBranches& page, PageUnits* units)
{
    Refusal refusal = weighMovement(store, businessId, write, member, page, *units);
    // What the page leaves of the units of a movement it takes.
    if (refusal.status == 0 && !write.deleting && !write.exists) {
        const bool out = takesOut(write.written);
        // After a new movement brings SN7 into branch b, a later one in the page may take it out
        // of b even if the table still says a. Refused, deleted and already held movements leave
        // no trace here.
        for (const QString& unit : namedUnits(write.written))
            units->insert(unitKey(write.written, unit), out ? QString() : movementText(write.written, "branch_uuid").toLower());
    }
    return refusal;
}

} // namespace Movements
} // namespace Standin
