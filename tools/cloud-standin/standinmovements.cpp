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

QString movementText(const QJsonObject& record, const char* field)
{
    const QJsonValue v = record.value(QLatin1String(field));
    return v.isString() ? v.toString().trimmed() : v.isDouble() ? v.toVariant().toString() : QString();
}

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

} // namespace

bool prepare(Store& store, QString* error)
{
    return store.ensureSchema({QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_movement_note ON sync_records "
                                              "(business_id, json_extract(payload, '$.note')) "
                                              "WHERE record_type IN ('stock_movements','stock_movement')")},
                              error);
}

bool carriesGoods(Store& store, qint64 businessId, const QString& note)
{
    QSqlQuery& q = store.runKept(QStringLiteral("SELECT 1 FROM sync_records WHERE business_id = ? "
                                                "AND json_extract(payload, '$.note') = ? "
                                                "AND record_type IN ('stock_movements','stock_movement') "
                                                "AND deleted = 0 LIMIT 1"),
                                 {businessId, note});
    const bool found = q.isActive() && q.next();
    q.finish();
    return found;
}

bool isMovementType(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("stock_movements") || type == QLatin1String("stock_movement");
}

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
    if (!branch.isEmpty())
        page->insert(pageKey(type, recordId), branch);
}

Refusal weigh(Store& store, qint64 businessId, const RecordRights::RecordWrite& write, bool member,
              const PageBranches& page)
{
    if (write.deleting)
        return {};
    const QJsonObject& movement = write.written;
    // Found by its record id on every device: a payload naming another id would rewrite
    // that other movement there.
    const QString named = movementText(movement, "firestore_id");
    if (!named.isEmpty() && named != write.recordId)
        return refused(422, QString(),
                       QStringLiteral("A stock movement travels under its own id: this one names %1.").arg(named.left(80)));
    const QString units = SerialUnits::movementUnitsRefusal(namedUnits(movement),
                                                            movement.value(QStringLiteral("qty")).toVariant().toDouble());
    if (!units.isEmpty())
        return refused(422, QString(), units);
    if (!member)
        return {};
    // A movement of a document lies where its document does.
    const RecordRights::MovementDocument document = RecordRights::movementDocument(write.exists ? write.stored : movement);
    const QString branch = movementText(movement, "branch_uuid").toLower();
    if (document.id.isEmpty() || branch.isEmpty())
        return {};
    QString documentBranch = page.value(pageKey(document.type, document.id));
    if (documentBranch.isEmpty()) {
        const QJsonObject held = Meetings::heldRecord(store, businessId, document.type, document.id);
        if (!held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool())
            documentBranch = movementText(held.value(QStringLiteral("payload")).toObject(), "branch_uuid").toLower();
    }
    if (documentBranch.isEmpty() || documentBranch == branch)
        return {};
    return refused(403, QStringLiteral("the branch of %1").arg(document.id),
                   QStringLiteral("A stock movement of %1 lies in its branch; this one names another.").arg(document.id));
}

} // namespace Movements
} // namespace Standin
