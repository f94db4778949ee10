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

// Notes the order each line of `payload` is held in now. An order merged away holds none of
// its own: lines it keeps waiting belong to the order it went into.
bool notePlaces(Store& store, qint64 businessId, const QString& id, const QJsonObject& payload)
{
    if (RestaurantOrderCopy::isMergedAway(payload))
        return true;
    for (const QJsonValue& v : payload.value(kOrderItems).toArray()) {
        const QString line = v.toObject().value(QStringLiteral("uuid")).toString().trimmed();
        if (line.isEmpty())
            continue;
        QSqlQuery& q = store.runKept(QStringLiteral("INSERT INTO sync_order_line_places (business_id, line_uuid, order_id) "
                                                    "VALUES (?,?,?) ON CONFLICT(business_id, line_uuid) DO UPDATE SET "
                                                    "order_id = excluded.order_id"),
                                     {businessId, line, id});
        const bool noted = q.isActive();
        q.finish();
        if (!noted)
            return false;
    }
    return true;
}

bool writeOrder(Store& store, qint64 businessId, const QString& id, const QJsonObject& payload, const QString& device,
                qint64 version, const QString& stamp)
{
    if (!notePlaces(store, businessId, id, payload))
        return false;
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

// A line of `order` the server holds in another order's copy (moved from one to the other
// apart from a change of it, a split or a merge read in either order): the two copies meet,
// the line staying where its place stands and leaving the other, each order's figures those
// of what it keeps. The other order is written at once; `order` is the caller's to store.
bool placeSharedLines(Store& store, qint64 businessId, const QString& id, QJsonObject* order, const QString& device,
                      qint64* version, const QString& stamp)
{
    if (RestaurantOrderCopy::isMergedAway(*order))
        return true;
    QStringList others;
    for (const QJsonValue& v : order->value(kOrderItems).toArray()) {
        const QString line = orderText(v.toObject(), "uuid");
        if (line.isEmpty())
            continue;
        QSqlQuery& q = store.runKept(QStringLiteral("SELECT order_id FROM sync_order_line_places WHERE business_id = ? "
                                                    "AND line_uuid = ?"),
                                     {businessId, line});
        const QString holder = q.isActive() && q.next() ? q.value(0).toString() : QString();
        q.finish();
        if (!holder.isEmpty() && holder != id && !others.contains(holder))
            others << holder;
    }
    for (const QString& other : std::as_const(others)) {
        const QJsonObject held = Meetings::heldRecord(store, businessId, kOrderRecords, other);
        if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
            continue;
        const QJsonObject there = held.value(QStringLiteral("payload")).toObject();
        if (RestaurantOrderCopy::isMergedAway(there))
            continue;
        const RestaurantOrderCopy::Placed placed = RestaurantOrderCopy::placeShared(*order, there);
        *order = placed.one;
        if (placed.other != there && !writeOrder(store, businessId, other, placed.other, device, ++*version, stamp))
            return false;
    }
    return true;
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
                        "(business_id, json_extract(payload, '$.merged_into')) WHERE record_type = 'rst_orders'"),
         // The lines of cancelled orders, by their ids: a copy of another order that still
         // holds one (merged into it apart) gives it up.
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_order_cancelled_lines (business_id INTEGER NOT NULL, "
                        "line_uuid TEXT NOT NULL, order_id TEXT NOT NULL, PRIMARY KEY (business_id, line_uuid, order_id))"),
         // The order each line is held in, by its id: a line moved to another order leaves the
         // one it came from here too, and a copy of it that another order's copy still holds
         // meets the one held where it went.
         QStringLiteral("CREATE TABLE IF NOT EXISTS sync_order_line_places (business_id INTEGER NOT NULL, "
                        "line_uuid TEXT NOT NULL, order_id TEXT NOT NULL, PRIMARY KEY (business_id, line_uuid))")},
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
    // An order cancelled on one device while another merged it into an order apart: the
    // cancel stands with the lines it cancelled, which then leave the order they were
    // merged into (as every device moves them back), whichever copy comes first.
    if (!RestaurantOrderCopy::isCancelled(order)) {
        for (const QJsonValue& v : order.value(kOrderItems).toArray()) {
            if (orderText(v.toObject(), "uuid").isEmpty())
                continue;
            QSqlQuery q = store.run(QStringLiteral("SELECT order_id FROM sync_order_cancelled_lines WHERE business_id = ? "
                                                   "AND line_uuid = ? AND order_id <> ?"),
                                    {businessId, orderText(v.toObject(), "uuid"), id});
            QStringList cancelledIn;
            while (q.isActive() && q.next())
                cancelledIn << q.value(0).toString();
            q.finish();
            for (const QString& other : std::as_const(cancelledIn)) {
                const QJsonObject there = Meetings::heldRecord(store, businessId, kOrderRecords, other);
                if (!there.value(QStringLiteral("deleted")).toBool())
                    order = RestaurantOrderCopy::withoutLinesOf(order, there.value(QStringLiteral("payload")).toObject());
            }
        }
    }
    if (RestaurantOrderCopy::isCancelled(order) && !RestaurantOrderCopy::isMergedAway(order)) {
        for (const QJsonValue& v : order.value(kOrderItems).toArray()) {
            if (orderText(v.toObject(), "uuid").isEmpty())
                continue;
            if (!store
                     .run(QStringLiteral("INSERT OR IGNORE INTO sync_order_cancelled_lines (business_id, line_uuid, "
                                         "order_id) VALUES (?,?,?)"),
                          {businessId, orderText(v.toObject(), "uuid"), id})
                     .isActive())
                return false;
        }
        const QJsonObject& mergedAway = RestaurantOrderCopy::isMergedAway(written) ? written : heldCopy;
        const QString intoNumber = RestaurantOrderCopy::isMergedAway(mergedAway) ? orderText(mergedAway, "merged_into") : QString();
        HeldOrder into = intoNumber.isEmpty() ? HeldOrder() : orderNumbered(store, businessId, intoNumber);
        if (!into.id.isEmpty() && into.id != id) {
            const QJsonObject kept = RestaurantOrderCopy::withoutLinesOf(into.payload, order);
            if (kept != into.payload && !writeOrder(store, businessId, into.id, kept, device, ++*version, stamp))
                return false;
        }
    }
    if (!placeSharedLines(store, businessId, id, &order, device, version, stamp)
        || !notePlaces(store, businessId, id, order))
        return false;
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
    // Two bills of one order made apart: the order carries the one taken first, and the device
    // whose bill it does not carry lists the meeting, as the entry of a refusal of that bill.
    // Both sales stand (each took its money).
    if (met.billedTwice) {
        const QJsonObject& second = met.secondBill;
        const bool secondWritten = orderText(second, "sale_id") == orderText(written, "sale_id");
        const QJsonObject& carried = secondWritten ? heldCopy : written;
        QString billing = orderText(second, "paid_device");
        if (billing.isEmpty())
            billing = secondWritten ? device : held.value(QStringLiteral("device_uuid")).toString();
        const QJsonObject bill{{QStringLiteral("payload"), carried},
                               {QStringLiteral("deleted"), false},
                               {QStringLiteral("version"), 0},
                               {QStringLiteral("device_uuid"), orderText(carried, "paid_device")}};
        Conflicts::noteRefusal(store, businessId, billing, kOrderRecords, id,
                               QLatin1String(RestaurantOrderCopy::kBilledTwice), -1, bill, second, false,
                               RestaurantOrderCopy::billMark(second), secondWritten ? userId : 0);
    }
    const QString stored = compactJson(order);
    *changed = stored != compactJson(written);
    *json = stored;
    return true;
}

} // namespace Standin::OrderMeetings
