#pragma once

// What the steps of the three-till runs go through, as threetillsrun.h declares it: a command
// on a device (logged), every device synced to hold the same, the device that takes a step,
// the rows of its books a step picks from (a sale with what is left to pay on it, a line of a
// size, a transfer on its way, ...), the page work a step hands on (a transfer sent from the
// main branch, a receipt of part of one), two devices' changes of one document apart synced in
// either order, and one serial unit sold on two tills apart.

#include "threetillsrun.h"

namespace ThreeTills {

inline QString Run::tryOn(ShopTill& d, const QString& command)
{
    QString why;
    const QString line = d.ask(command, &why);
    m_log << d.name + QStringLiteral(" ") + command + QStringLiteral(" -> ") + (line.isEmpty() ? why : line);
    if (!line.isEmpty())
        noteDeletionMet(deviceOf(d), command, line);
    return line;
}

inline bool Run::allHoldTheSame(QString* error)
{
    for (Device& d : m_devices) {
        if (!syncOn(d, error))
            return false;
    }
    return syncOn(m_devices.front(), error);
}

inline bool Run::changedApart(bool both, const QString& record, Device& one, Device& two, QRandomGenerator& rng,
                             QString* error)
{
    if (both) {
        m_madeApart.insert(record);
        ++m_meetings[record];
        ++m_apartCount;
    }
    Device& first = rng.bounded(2) ? one : two;
    Device& last = &first == &one ? two : one;
    if (!syncOn(first, error) || !syncOn(last, error) || !syncOn(first, error))
        return false;
    for (Device& d : m_devices) {
        if (&d != &one && &d != &two)
            return syncOn(d, error);
    }
    return true;
}

inline bool Run::sellSerialApart(QRandomGenerator& rng, QString* error)
{
    // One serial unit sold on the cashier's till and on another device before either
    // syncs: the sale that reaches the server first stands, the other is refused and
    // listed, and its device takes it back whole, whatever its role may delete.
    if (m_down || m_deviceCount < 2)
        return true;
    if (!allHoldTheSame(error))
        return false;
    Device& till = m_devices.at(1);
    std::vector<Device*> others;
    for (Device& d : m_devices) {
        if (&d != &till)
            others.push_back(&d);
    }
    Device& other = *others.at(rng.bounded(int(others.size())));
    const QStringList units =
        tryOn(*till.till, QStringLiteral("serials HX")).section(QLatin1Char(' '), 3).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (units.isEmpty())
        return true;
    const QString unit = units.at(rng.bounded(int(units.size())));
    const QString hers = tryOn(*till.till, QStringLiteral("sellserial HX %1 %2").arg(customer(rng), unit))
                             .section(QLatin1Char(' '), 2, 2);
    const QString theirs = tryOn(*other.till, QStringLiteral("sellserial HX %1 %2").arg(customer(rng), unit))
                               .section(QLatin1Char(' '), 2, 2);
    const bool hersFirst = rng.bounded(2);
    Device& first = hersFirst ? till : other;
    Device& last = hersFirst ? other : till;
    if (!syncOn(first, error) || !syncOn(last, error) || !syncOn(first, error))
        return false;
    for (Device& d : m_devices) {
        if (&d != &first && &d != &last && !syncOn(d, error))
            return false;
    }
    if (hers.isEmpty() || theirs.isEmpty())
        return true;
    // Which sale reached the server first is the server's to tell: a push cut short, its answer
    // lost, reaches it only when it is sent again, after the other device's. Exactly one stands.
    QString why;
    const qlonglong business = owner().ask(QStringLiteral("business"), &why).section(QLatin1Char(' '), 2, 2).toLongLong();
    QStringList standing;
    for (const QJsonValue& record :
         m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
             .value(QStringLiteral("records"))
             .toArray()) {
        const QJsonObject r = record.toObject();
        const QString id = r.value(QStringLiteral("record_id")).toString();
        if (r.value(QStringLiteral("record_type")).toString() == QLatin1String("sales") && (id == hers || id == theirs)
            && !r.value(QStringLiteral("deleted")).toBool())
            standing << id;
    }
    if (standing.size() != 1) {
        *error = QStringLiteral("%1 and %2 sold the one unit %3 apart: the server holds %4 of them standing")
                     .arg(hers, theirs, unit)
                     .arg(standing.size());
        return false;
    }
    const QString refused = standing.contains(hers) ? theirs : hers;
    m_madeApart.insert(refused);
    ++m_meetings[refused];
    ++m_apartCount;
    return true;
}

inline Device* Run::pick(Step s, QRandomGenerator& rng, const Device* besides)
{
    std::vector<Device*> fit;
    for (Device& d : m_devices) {
        if (&d != besides && mayTake(d.role, s))
            fit.push_back(&d);
    }
    return fit.empty() ? nullptr : fit.at(rng.bounded(int(fit.size())));
}

inline QJsonArray Run::rowsOn(ShopTill& d, const QString& select)
{
    QString why;
    return d.json(QStringLiteral("rows ") + select, &why).toArray();
}

inline double Run::scalarOn(ShopTill& d, const QString& select)
{
    const QJsonArray rows = rowsOn(d, select);
    return rows.isEmpty() ? 0.0 : rows.first().toString().toDouble();
}

// A row of the select chosen at random, its cells; empty when none.
inline QStringList Run::anyRow(ShopTill& d, const QString& select, QRandomGenerator& rng)
{
    const QJsonArray rows = rowsOn(d, select);
    if (rows.isEmpty() || rows.first().toString().startsWith(QLatin1String("unreadable")))
        return {};
    return rows.at(rng.bounded(int(rows.size()))).toString().split(QLatin1Char('|'));
}

// A sale of the branch the device holds of plain goods (P1 or P2), with what is left to
// pay on it.
inline QStringList Run::plainSale(ShopTill& d, QRandomGenerator& rng, bool withDue)
{
    return anyRow(d,
                  QStringLiteral("SELECT s.sale_id, printf('%.2f', s.total-s.paid-COALESCE(s.due_discount,0)), "
                                 "i.sku, printf('%.2f', s.paid), l.unit_price, l.qty FROM sales s "
                                 "JOIN sale_lines l ON l.sale_id=s.sale_id JOIN items i ON i.id=l.item_id "
                                 "WHERE i.sku IN ('P1','P2') AND l.id=(SELECT MIN(id) FROM sale_lines "
                                 "WHERE sale_id=s.sale_id)")
                      + (withDue ? QStringLiteral(" AND s.total-s.paid-COALESCE(s.due_discount,0)>1") : QString())
                      + QStringLiteral(" ORDER BY s.sale_id"),
                  rng);
}

inline QStringList Run::anySale(ShopTill& d, QRandomGenerator& rng, bool withDue)
{
    return anyRow(d,
                  QStringLiteral("SELECT sale_id, printf('%.2f', total-paid-COALESCE(due_discount,0)) FROM sales ")
                      + (withDue ? QStringLiteral("WHERE total-paid-COALESCE(due_discount,0)>1 ") : QString())
                      + QStringLiteral("ORDER BY sale_id"),
                  rng);
}

// A purchase of plain goods with what is left to pay on it and its first line (its quantity
// and cost).
inline QStringList Run::plainPurchase(ShopTill& d, QRandomGenerator& rng, bool withDue)
{
    return anyRow(d,
                  QStringLiteral("SELECT p.purchase_id, printf('%.2f', p.total-p.paid-COALESCE(p.due_discount,0)), "
                                 "i.sku, printf('%.2f', p.paid), l.qty, l.unit_cost FROM purchases p JOIN purchase_lines l "
                                 "ON l.purchase_id=p.purchase_id JOIN items i ON i.id=l.item_id WHERE i.sku IN "
                                 "('P1','P2') AND l.id=(SELECT MIN(id) FROM purchase_lines WHERE "
                                 "purchase_id=p.purchase_id)")
                      + (withDue ? QStringLiteral(" AND p.total-p.paid-COALESCE(p.due_discount,0)>1") : QString())
                      + QStringLiteral(" ORDER BY p.purchase_id"),
                  rng);
}

inline QString Run::customer(QRandomGenerator& rng) { return rng.bounded(3) ? QStringLiteral("CUS-1") : QStringLiteral("CUS-2"); }

// A document the device's payment account report offers for Link Account; empty when none.
inline QString Run::anyUnposted(ShopTill& d, QRandomGenerator& rng)
{
    QString why;
    const QStringList refs = d.ask(QStringLiteral("unposted"), &why).section(QLatin1Char(' '), 2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    return refs.isEmpty() ? QString() : refs.at(rng.bounded(int(refs.size())));
}

// A link that moved money ("OK link <amount>"), not one the row no longer offered.
inline bool Run::linkedSome(const QString& answer)
{
    return answer.startsWith(QLatin1String("OK link ")) && answer != QLatin1String("OK link linked");
}

// A sale whose first line is a size and colour: its id, the line's size and how much of
// the line is not taken back yet.
inline QStringList Run::variantLine(ShopTill& d, QRandomGenerator& rng)
{
    return anyRow(d,
                  QStringLiteral("SELECT * FROM (SELECT l.sale_id, l.variant_size, printf('%.0f', l.qty - COALESCE((SELECT "
                                 "SUM(ri.qty) FROM sale_return_items ri JOIN sale_returns r ON r.return_invoice="
                                 "ri.return_invoice WHERE r.sale_invoice=l.sale_id AND ri.item_id=l.item_id),0)) AS left_qty "
                                 "FROM sale_lines l WHERE COALESCE(l.variant_id,0)>0 AND l.variant_size IN ('M','L') "
                                 "AND l.id=(SELECT MIN(id) FROM sale_lines WHERE sale_id=l.sale_id)) WHERE left_qty+0>=1 "
                                 "ORDER BY sale_id"),
                  rng);
}
inline QString Run::otherSize(const QString& size)
{
    return size == QLatin1String("M") ? QStringLiteral("SHIRT-L-BLUE") : QStringLiteral("SHIRT-M-BLUE");
}

// The owner's New Transfer of the goods from the main branch to the station, sent (the
// main branch buying them first when it holds too few); its number, empty when refused.
inline QString Run::sendToStation(const QString& sku, int qty)
{
    ShopTill& o = owner();
    tryOn(o, QStringLiteral("use main"));
    const QString send = QStringLiteral("send %1 %2 STN").arg(sku).arg(qty);
    QString number = tryOn(o, send).section(QLatin1Char(' '), 2, 2);
    if (number.isEmpty() && !tryOn(o, QStringLiteral("purchase %1 20 0").arg(sku)).isEmpty())
        number = tryOn(o, send).section(QLatin1Char(' '), 2, 2);
    tryOn(o, QStringLiteral("use STN"));
    return number;
}

// The transfers to the station on their way, each with its product and what is still to
// be received of it.
inline QString Run::pendingTransfers()
{
    return QStringLiteral("SELECT t.transfer_no, i.sku, printf('%.0f', l.qty - COALESCE(l.received_qty,0) - "
                          "COALESCE(l.damaged_qty,0) - COALESCE(l.shortage_qty,0)) FROM stock_transfers t JOIN "
                          "stock_transfer_lines l ON l.transfer_id=t.id JOIN items i ON i.id=l.item_id JOIN branches b "
                          "ON b.id=t.to_branch_id WHERE UPPER(b.code)='STN' AND t.status IN ('InTransit','PartiallyReceived') "
                          "ORDER BY t.transfer_no");
}

// The transfer page's Receive of what is left of the transfer's line: all of it good, or
// a part of it, one damaged or one short now and then. The units the receipt counted
// (good, damaged and short), 0 where it was refused.
inline int Run::receivePart(ShopTill& d, const QString& number, const QString& sku, int left, QRandomGenerator& rng)
{
    if (left < 1)
        return 0;
    const int damaged = left > 1 && rng.bounded(4) == 0 ? 1 : 0;
    const int shortQty = left - damaged > 1 && rng.bounded(4) == 0 ? 1 : 0;
    int good = left - damaged - shortQty;
    if (rng.bounded(3) == 0)
        good -= int(rng.bounded(good + 1));
    if (good + damaged + shortQty == 0)
        good = left;
    return tryOn(d, QStringLiteral("receive %1 %2 %3 %4 %5").arg(number, sku).arg(good).arg(damaged).arg(shortQty)).isEmpty()
        ? 0
        : good + damaged + shortQty;
}

// A bin of the branch added by hand so far, or "-" (the main store) now and then.
inline QString Run::anyBin(QRandomGenerator& rng)
{
    if (m_binCodes.isEmpty() || rng.bounded(3) == 0)
        return QStringLiteral("-");
    return m_binCodes.at(rng.bounded(int(m_binCodes.size())));
}

} // namespace ThreeTills
