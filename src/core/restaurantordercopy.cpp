#include "core/restaurantordercopy.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonValue>

#include <algorithm>

namespace RestaurantOrderCopy {

namespace {

const QString kOrderLines = QStringLiteral("items");

QString orderText(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toString();
}

double orderNumber(const QJsonObject& o, const char* key)
{
    return o.value(QLatin1String(key)).toVariant().toDouble();
}

QString compactText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Paid, then cancelled, then merged away, then running: the state that stands.
int stateRank(const QJsonObject& order)
{
    if (isPaid(order))
        return 3;
    if (isMergedAway(order))
        return 1;
    return isCancelled(order) ? 2 : 0;
}

QJsonObject headerOf(const QJsonObject& order)
{
    QJsonObject header = order;
    header.remove(kOrderLines);
    return header;
}

// When the order was billed: its completion, or (a copy that carries none) its last change.
QString billTime(const QJsonObject& order)
{
    const QString completed = orderText(order, "completed_at").trimmed();
    return completed.isEmpty() ? orderText(order, "updated_at").trimmed() : completed;
}

// Whether the first header stands over the second: the state that stands, then the newer,
// then (two copies of one time) the one whose text sorts last, so that every side picks the
// same.
bool headerStands(const QJsonObject& one, const QJsonObject& other)
{
    const int a = stateRank(one);
    const int b = stateRank(other);
    if (a != b)
        return a > b;
    // Two bills of one order: the one taken first stands, whatever either copy changed since
    // (a bill's time is never moved), then the sale whose number sorts first.
    if (billedTwice(one, other)) {
        const QString ba = billTime(one);
        const QString bb = billTime(other);
        if (ba != bb)
            return ba < bb;
        return orderText(one, "sale_id").trimmed() < orderText(other, "sale_id").trimmed();
    }
    const QString ta = orderText(one, "updated_at");
    const QString tb = orderText(other, "updated_at");
    if (ta != tb)
        return ta > tb;
    return compactText(headerOf(one)) >= compactText(headerOf(other));
}

// A line's place on its road through the kitchen.
int kitchenRank(const QString& status)
{
    static const QStringList road{QStringLiteral("Not Accepted"), QStringLiteral("Accepted"), QStringLiteral("Cooking"),
                                  QStringLiteral("Ready"), QStringLiteral("Served")};
    return int(road.indexOf(status));
}

QString lineStamp(const QJsonObject& line, const QJsonObject& order)
{
    const QString own = orderText(line, "updated_at").trimmed();
    return own.isEmpty() ? orderText(order, "updated_at") : own;
}

// The line with the time it last changed and the time it came to where it is written into it.
QJsonObject stampedLine(QJsonObject line, const QJsonObject& order)
{
    if (orderText(line, "updated_at").trimmed().isEmpty())
        line.insert(QStringLiteral("updated_at"), orderText(order, "updated_at"));
    if (orderText(line, "moved_at").trimmed().isEmpty())
        line.insert(QStringLiteral("moved_at"), placeStamp(line, order));
    return line;
}

QJsonObject cancelledLine(QJsonObject line, const QString& reason)
{
    line.insert(QStringLiteral("kitchen_status"), QStringLiteral("Cancelled"));
    line.insert(QStringLiteral("cancel_reason"), reason);
    return line;
}

struct LineVersion
{
    QJsonObject line;
    QJsonObject holder; // the copy of the order it came in
};

// The copy's lines, each with an id: a line that carries none (a copy from before lines had
// them) is named by its order and its place, as every side names it.
QJsonArray namedLines(const QJsonObject& order)
{
    QJsonArray out;
    const QJsonArray lines = order.value(kOrderLines).toArray();
    QString owner = orderText(order, "uuid").trimmed();
    if (owner.isEmpty())
        owner = orderText(order, "order_no").trimmed();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonObject line = lines.at(i).toObject();
        if (orderText(line, "uuid").trimmed().isEmpty())
            line.insert(QStringLiteral("uuid"), QStringLiteral("%1#%2").arg(owner).arg(i + 1));
        out.append(line);
    }
    return out;
}

// The lines of both sides by their ids, each as it stands.
QList<LineVersion> unionOfLines(const QJsonArray& first, const QJsonObject& firstHolder, const QJsonArray& second,
                                const QJsonObject& secondHolder)
{
    QList<LineVersion> out;
    QHash<QString, qsizetype> at;
    const auto take = [&](const QJsonArray& lines, const QJsonObject& holder) {
        for (const QJsonValue& v : lines) {
            const QJsonObject line = stampedLine(v.toObject(), holder);
            const QString id = orderText(line, "uuid").trimmed();
            const auto found = at.constFind(id);
            if (found == at.cend()) {
                at.insert(id, out.size());
                out.append({line, holder});
                continue;
            }
            LineVersion& held = out[found.value()];
            // What the line is comes from the copy that stands; where it is, from the later
            // move of either (a move changes only that).
            const QString moved = std::max(placeStamp(held.line, held.holder), placeStamp(line, holder));
            if (!lineStands(held.line, held.holder, line, holder))
                held = {line, holder};
            held.line.insert(QStringLiteral("moved_at"), moved);
        }
    };
    take(first, firstHolder);
    take(second, secondHolder);
    return out;
}

// The order whose header stands, with the lines as they stand, put in the state its header
// says: a bill keeps its lines (one not on it is cancelled), a cancelled order cancels its
// live lines, an order merged away hands its lines on, a running order's status and figures
// follow its live lines.
Merged settled(const QJsonObject& ruler, const QList<LineVersion>& lines)
{
    Merged m;
    QJsonObject order = headerOf(ruler);
    QJsonArray items;
    if (isPaid(order)) {
        // The bill's lines are those of the copies that billed it; a line that stood in a copy
        // billed by another sale is on this bill as this bill's copy has it, or not at all.
        const QString sale = orderText(order, "sale_id").trimmed();
        QHash<QString, QJsonObject> billed;
        for (const QJsonValue& v : namedLines(ruler))
            billed.insert(orderText(v.toObject(), "uuid").trimmed(), stampedLine(v.toObject(), ruler));
        for (const LineVersion& v : lines) {
            const bool thisBill = isPaid(v.holder) && orderText(v.holder, "sale_id").trimmed() == sale;
            if (thisBill || isCancelledLine(v.line)) {
                items.append(v.line);
                continue;
            }
            const auto own = billed.constFind(orderText(v.line, "uuid").trimmed());
            items.append(own != billed.cend() ? own.value() : cancelledLine(v.line, QLatin1String(kNotOnTheBill)));
        }
        order.insert(kOrderLines, items);
        m.order = order;
        return m;
    }
    if (isMergedAway(order)) {
        for (const LineVersion& v : lines)
            m.forwarded.append(v.line);
        for (const char* key : {"subtotal", "discount", "vat", "service_charge", "grand_total"})
            order.insert(QLatin1String(key), 0.0);
        order.insert(kOrderLines, items);
        m.order = order;
        return m;
    }
    const bool cancelled = isCancelled(order);
    QString reason = orderText(order, "cancel_reason");
    if (reason.trimmed().isEmpty())
        reason = QStringLiteral("Order cancelled");
    double totals = 0.0;
    double vat = 0.0;
    QStringList live;
    for (const LineVersion& v : lines) {
        QJsonObject line = v.line;
        if (cancelled && !isCancelledLine(line))
            line = cancelledLine(line, reason);
        items.append(line);
        if (isCancelledLine(line))
            continue;
        totals += orderNumber(line, "line_total");
        vat += orderNumber(line, "vat");
        live << orderText(line, "kitchen_status");
    }
    const Figures f = figures(totals, vat, orderNumber(order, "discount"), orderNumber(order, "service_charge_pct"));
    order.insert(QStringLiteral("subtotal"), f.subtotal);
    order.insert(QStringLiteral("discount"), f.discount);
    order.insert(QStringLiteral("vat"), f.vat);
    order.insert(QStringLiteral("service_charge"), f.serviceCharge);
    order.insert(QStringLiteral("grand_total"), f.grandTotal);
    const QString status = runningStatus(live);
    if (!cancelled && !status.isEmpty())
        order.insert(QStringLiteral("status"), status);
    order.insert(kOrderLines, items);
    m.order = order;
    return m;
}

} // namespace

Figures figures(double lineTotals, double lineVat, double discount, double serviceChargePct)
{
    Figures f;
    f.vat = lineVat;
    f.subtotal = lineTotals - lineVat;
    // A discount takes the bill down to nothing at most: above the subtotal it would bill a
    // negative sale (and charge a negative service charge).
    f.discount = std::clamp(discount, 0.0, std::max(0.0, f.subtotal));
    f.serviceCharge = (f.subtotal - f.discount) * serviceChargePct / 100.0;
    f.grandTotal = f.subtotal - f.discount + f.vat + f.serviceCharge;
    return f;
}

QString runningStatus(const QStringList& liveKitchenStatuses)
{
    const qsizetype live = liveKitchenStatuses.size();
    if (live == 0)
        return {};
    qsizetype served = 0;
    qsizetype done = 0;
    qsizetype waiting = 0;
    qsizetype inKitchen = 0;
    for (const QString& s : liveKitchenStatuses) {
        served += s == QLatin1String("Served");
        done += s == QLatin1String("Ready") || s == QLatin1String("Served");
        waiting += s == QLatin1String("Not Accepted");
        inKitchen += s == QLatin1String("Not Accepted") || s == QLatin1String("Accepted") || s == QLatin1String("Cooking");
    }
    // An order the kitchen has not taken a line of is still waiting, whatever was done to it.
    if (served == live)
        return QStringLiteral("Served");
    if (done == live)
        return QStringLiteral("Ready");
    if (waiting == live)
        return QStringLiteral("Pending");
    return inKitchen > 0 ? QStringLiteral("Cooking") : QStringLiteral("Pending");
}

bool isPaid(const QJsonObject& order)
{
    return orderText(order, "status") == QLatin1String("Completed");
}

bool isCancelled(const QJsonObject& order)
{
    return orderText(order, "status") == QLatin1String("Cancelled");
}

bool isMergedAway(const QJsonObject& order)
{
    return isCancelled(order) && !orderText(order, "merged_into").trimmed().isEmpty();
}

bool isCancelledLine(const QJsonObject& line)
{
    return orderText(line, "kitchen_status") == QLatin1String("Cancelled");
}

bool lineStands(const QJsonObject& line, const QJsonObject& order, const QJsonObject& other,
                const QJsonObject& otherOrder)
{
    // The bill's line is what was billed; a line cancelled is never brought back.
    if (isPaid(order) != isPaid(otherOrder))
        return isPaid(order);
    if (isCancelledLine(line) != isCancelledLine(other))
        return isCancelledLine(line);
    const QString a = lineStamp(line, order);
    const QString b = lineStamp(other, otherOrder);
    if (a != b)
        return a > b;
    // Two changes of one second: the kitchen's progress counts.
    const int ra = kitchenRank(orderText(line, "kitchen_status"));
    const int rb = kitchenRank(orderText(other, "kitchen_status"));
    if (ra != rb)
        return ra > rb;
    return compactText(stampedLine(line, order)) >= compactText(stampedLine(other, otherOrder));
}

QString placeStamp(const QJsonObject& line, const QJsonObject& order)
{
    const QString moved = orderText(line, "moved_at").trimmed();
    return moved.isEmpty() ? lineStamp(line, order) : moved;
}

bool placeStands(const QJsonObject& line, const QJsonObject& order, const QJsonObject& other,
                 const QJsonObject& otherOrder)
{
    // A bill keeps its lines; a line cancelled stays with the order it was cancelled in.
    if (isPaid(order) != isPaid(otherOrder))
        return isPaid(order);
    if (isCancelledLine(line) != isCancelledLine(other))
        return isCancelledLine(line);
    const QString a = placeStamp(line, order);
    const QString b = placeStamp(other, otherOrder);
    if (a != b)
        return a > b;
    return lineStands(line, order, other, otherOrder);
}

QJsonObject metLine(const QJsonObject& line, const QJsonObject& order, const QJsonObject& other,
                    const QJsonObject& otherOrder)
{
    const QString moved = std::max(placeStamp(line, order), placeStamp(other, otherOrder));
    QJsonObject met = lineStands(line, order, other, otherOrder) ? stampedLine(line, order) : stampedLine(other, otherOrder);
    met.insert(QStringLiteral("moved_at"), moved);
    return met;
}

Placed placeShared(const QJsonObject& one, const QJsonObject& other)
{
    QHash<QString, QJsonObject> there;
    for (const QJsonValue& v : namedLines(other))
        there.insert(orderText(v.toObject(), "uuid").trimmed(), v.toObject());
    // The shared lines, each once: in the order its place stands in, as both copies make it.
    QHash<QString, QJsonObject> toOne;
    QHash<QString, QJsonObject> toOther;
    for (const QJsonValue& v : namedLines(one)) {
        const QJsonObject line = v.toObject();
        const QString id = orderText(line, "uuid").trimmed();
        const auto held = there.constFind(id);
        if (held == there.cend())
            continue;
        const QJsonObject met = metLine(line, one, held.value(), other);
        if (placeStands(line, one, held.value(), other))
            toOne.insert(id, met);
        else
            toOther.insert(id, met);
    }
    if (toOne.isEmpty() && toOther.isEmpty())
        return {one, other};
    const auto rebuilt = [](const QJsonObject& order, const QHash<QString, QJsonObject>& keep,
                            const QHash<QString, QJsonObject>& leave) {
        QJsonArray kept;
        for (const QJsonValue& v : namedLines(order)) {
            const QString id = orderText(v.toObject(), "uuid").trimmed();
            if (leave.contains(id))
                continue;
            const auto met = keep.constFind(id);
            kept.append(met != keep.cend() ? met.value() : v.toObject());
        }
        QJsonObject copy = order;
        copy.insert(kOrderLines, kept);
        return settled(copy, unionOfLines(kept, copy, {}, copy)).order;
    };
    return {rebuilt(one, toOne, toOther), rebuilt(other, toOther, toOne)};
}

Merged merge(const QJsonObject& held, const QJsonObject& written)
{
    if (held.isEmpty())
        return settled(written, unionOfLines(namedLines(written), written, {}, written));
    const bool heldStands = headerStands(held, written);
    const QJsonObject& ruler = heldStands ? held : written;
    const QJsonObject& other = heldStands ? written : held;
    Merged m = settled(ruler, unionOfLines(namedLines(held), held, namedLines(written), written));
    if (isPaid(ruler) && isCancelled(other)) {
        m.paidOverCancel = true;
        m.cancelled = headerOf(other);
    }
    if (billedTwice(ruler, other)) {
        m.billedTwice = true;
        m.secondBill = other;
    }
    return m;
}

bool billedTwice(const QJsonObject& one, const QJsonObject& other)
{
    const QString a = orderText(one, "sale_id").trimmed();
    const QString b = orderText(other, "sale_id").trimmed();
    return isPaid(one) && isPaid(other) && !a.isEmpty() && !b.isEmpty() && a != b;
}

QJsonObject takeLines(const QJsonObject& order, const QJsonArray& lines)
{
    // The lines come as their own order had them: running lines, never lines of this bill.
    const QJsonObject running{{QStringLiteral("status"), QStringLiteral("Pending")}};
    return settled(order, unionOfLines(namedLines(order), order, lines, running)).order;
}

QJsonObject withoutLinesOf(const QJsonObject& order, const QJsonObject& other)
{
    QHash<QString, QJsonObject> there;
    for (const QJsonValue& v : namedLines(other))
        there.insert(orderText(v.toObject(), "uuid").trimmed(), v.toObject());
    QJsonArray kept;
    bool left = false;
    for (const QJsonValue& v : namedLines(order)) {
        const QJsonObject line = v.toObject();
        const auto held = there.constFind(orderText(line, "uuid").trimmed());
        if (held != there.cend() && !lineStands(line, order, held.value(), other)) {
            left = true;
            continue;
        }
        kept.append(line);
    }
    if (!left)
        return order;
    QJsonObject copy = order;
    copy.insert(kOrderLines, kept);
    return settled(copy, unionOfLines(kept, copy, {}, copy)).order;
}

QString signature(const QJsonObject& order)
{
    return QStringLiteral("%1:%2|%3|%4|%5|%6")
        .arg(QLatin1String(kMeetingKind), orderText(order, "order_no").trimmed(), orderText(order, "status").toLower(),
             orderText(order, "sale_id").trimmed(), orderText(order, "merged_into").trimmed(),
             QString::number(orderNumber(order, "grand_total"), 'f', 2));
}

QString billMark(const QJsonObject& secondBill)
{
    return orderText(secondBill, "sale_id").trimmed();
}

QString cancelMark(const QJsonObject& cancelled)
{
    return orderText(cancelled, "updated_at").trimmed() + QLatin1Char('|') + orderText(cancelled, "cancel_device").trimmed();
}

} // namespace RestaurantOrderCopy
