#include "standinordermeetings.h"

#include "standinconflicts.h"
#include "standinmeetings.h"
#include "standinserver.h"

#include "core/restaurantordercopy.h"

#include <QJsonArray>
#include <QSqlQuery>

namespace Standin::OrderMeetings {

namespace {

const QString kOrderRecords = QStringLiteral("rst_orders");
const QString kOrderItems = QStringLiteral("items");

struct HeldOrder
{
    QString id;
    QJsonObject payload;
};

QList<HeldOrder> heldOrders(QSqlQuery& q)
{
    QList<HeldOrder> out;
    while (q.isActive() && q.next())
        out.append({q.value(0).toString(), parseObject(q.value(1).toString())});
    return out;
}

// The order the server holds under its number.
HeldOrder orderNumbered(Store& store, qint64 businessId, const QString& orderNo)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                           "record_type = ? AND deleted = 0 AND json_extract(payload, '$.order_no') = ? "
                                           "LIMIT 1"),
                            {businessId, kOrderRecords, orderNo});
    const QList<HeldOrder> found = heldOrders(q);
    return found.isEmpty() ? HeldOrder() : found.first();
}

// Orders merged into `orderNo` whose lines wait in their own copies.
QList<HeldOrder> waitingFor(Store& store, qint64 businessId, const QString& orderNo, const QString& exceptId)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                           "record_type = ? AND deleted = 0 AND json_extract(payload, '$.merged_into') = ? "
                                           "AND record_id <> ? AND json_array_length(payload, '$.items') > 0"),
                            {businessId, kOrderRecords, orderNo, exceptId});
    return heldOrders(q);
}

bool writeOrder(Store& store, qint64 businessId, const QString& id, const QJsonObject& payload, const QString& device,
                qint64 version, const QString& stamp)
{
    return store
        .run(QStringLiteral("INSERT INTO sync_records (business_id, record_type, record_id, payload, deleted, version,"
                            " device_uuid, updated_at, content_version) VALUES (?,?,?,?,0,?,?,?,?)"
                            " ON CONFLICT(business_id, record_type, record_id) DO UPDATE SET"
                            " payload = excluded.payload, deleted = 0, version = excluded.version,"
                            " device_uuid = excluded.device_uuid, updated_at = excluded.updated_at,"
                            " content_version = excluded.content_version"),
             {businessId, kOrderRecords, id, compactJson(payload), version, device, stamp, version})
        .isActive();
}

QString orderText(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toString().trimmed();
}

} // namespace

bool isOrderType(const QString& recordType)
{
    return recordType.trimmed().toLower() == kOrderRecords;
}

bool prepare(Server& server, QString* error)
{
    return server.store().ensureSchema(
        {QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_order_number ON sync_records "
                        "(business_id, json_extract(payload, '$.order_no')) WHERE record_type = 'rst_orders'"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS sync_records_order_merged_into ON sync_records "
                        "(business_id, json_extract(payload, '$.merged_into')) WHERE record_type = 'rst_orders'")},
        error);
}

bool weighWrite(Store& store, qint64 businessId, const QString& device, qint64 userId, const QString& id,
                QString* json, bool* changed, qint64* version, const QString& stamp)
{
    const QJsonObject held = Meetings::heldRecord(store, businessId, kOrderRecords, id);
    const bool holds = !held.isEmpty() && !held.value(QStringLiteral("deleted")).toBool();
    const QJsonObject heldCopy = holds ? held.value(QStringLiteral("payload")).toObject() : QJsonObject();
    const QJsonObject written = parseObject(*json);
    const RestaurantOrderCopy::Merged met = RestaurantOrderCopy::merge(heldCopy, written);
    QJsonObject order = met.order;
    const QString number = orderText(order, "order_no");

    // Lines of orders merged into this one that waited for it.
    if (!RestaurantOrderCopy::isMergedAway(order) && !number.isEmpty()) {
        for (HeldOrder& away : waitingFor(store, businessId, number, id)) {
            order = RestaurantOrderCopy::takeLines(order, away.payload.value(kOrderItems).toArray());
            away.payload.insert(kOrderItems, QJsonArray());
            if (!writeOrder(store, businessId, away.id, away.payload, device, ++*version, stamp))
                return false;
        }
    }
    // The lines of an order merged away go to the order it went into, or wait for it here.
    if (!met.forwarded.isEmpty()) {
        HeldOrder into = orderNumbered(store, businessId, orderText(order, "merged_into"));
        if (!into.id.isEmpty() && into.id != id) {
            into.payload = RestaurantOrderCopy::takeLines(into.payload, met.forwarded);
            if (!writeOrder(store, businessId, into.id, into.payload, device, ++*version, stamp))
                return false;
        } else {
            order.insert(kOrderItems, met.forwarded);
        }
    }
    // A paid order met a cancel made apart: the bill stands, and the device that cancelled
    // lists the meeting, as the entry of a refusal of its cancel.
    if (met.paidOverCancel) {
        const bool cancelWritten = RestaurantOrderCopy::isCancelled(written);
        const QJsonObject& cancelled = cancelWritten ? written : heldCopy;
        const QJsonObject& paid = cancelWritten ? heldCopy : written;
        QString cancelling = orderText(cancelled, "cancel_device");
        if (cancelling.isEmpty())
            cancelling = cancelWritten ? device : held.value(QStringLiteral("device_uuid")).toString();
        // The bill's side is named by the device that billed it, as its copy says (the
        // cancelling device reads it there too).
        const QJsonObject bill{{QStringLiteral("payload"), paid},
                               {QStringLiteral("deleted"), false},
                               {QStringLiteral("version"), 0},
                               {QStringLiteral("device_uuid"), orderText(paid, "paid_device")}};
        // Who pushed the cancel is known only when it is this write.
        Conflicts::noteRefusal(store, businessId, cancelling, kOrderRecords, id,
                               QLatin1String(RestaurantOrderCopy::kPaidCancelled), -1, bill, cancelled, false,
                               RestaurantOrderCopy::cancelMark(cancelled), cancelWritten ? userId : 0);
    }
    const QString stored = compactJson(order);
    *changed = stored != compactJson(written);
    *json = stored;
    return true;
}

} // namespace Standin::OrderMeetings
