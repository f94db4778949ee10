/*
 * Follows serials through RMA exchanges, reading rma_records and writing nothing. forSales loads
 * the exchanges of a batch of sales once, and heldSerials and exchangeText replay that list
 * against one line at a time, relying on its oldest-first order. heldSerialCondition and originOf
 * go the other way, from a handed-over serial back to the sale. The queries share one condition
 * for what counts as an exchange, so both directions agree.
 */
#include "data/repairs/heldunits.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace HeldUnits {

namespace {

// A case that handed the customer another unit.
const char kExchanged[] = "r.customer_status IN ('Replaced','Completed') AND COALESCE(r.new_serial,'') <> '' "
                          "AND r.new_serial <> COALESCE(r.old_serial,'') AND COALESCE(r.sale_id,'') <> ''";

// Any run of commas, semicolons or whitespace separates, so "011, 012;013" gives three serials,
// and a serial written with a space inside counts as two.
QStringList serialsOf(const QString& serialText)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    return serialText.trimmed().split(separators, Qt::SkipEmptyParts);
}

} // namespace

// A failed query gives the same empty list as sales without exchanges, so callers then show the
// serials as sold.
QList<Exchange> forSales(const QStringList& saleIds)
{
    QList<Exchange> out;
    if (saleIds.isEmpty())
        return out;
    QString marks;
    QVariantList binds;
    for (const QString& id : saleIds) {
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        binds << id;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT r.sale_id, COALESCE(r.item_id,0), r.old_serial, r.new_serial, r.rma_no "
                                      "FROM rma_records r WHERE r.sale_id IN (%1) AND ")
                               .arg(marks)
                           + QLatin1String(kExchanged) + QStringLiteral(" ORDER BY r.id"),
                       binds))
        return out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toString().trimmed(),
                    q.value(3).toString().trimmed(), q.value(4).toString()});
    return out;
}

QString heldSerials(const QString& serialText, const QString& saleId, int itemId, const QList<Exchange>& exchanges)
{
    QStringList serials = serialsOf(serialText);
    bool changed = false;
    for (const Exchange& e : exchanges) {
        // The product is compared only when both sides name one; a case without an item id applies
        // to whichever line of the sale holds the serial.
        if (e.saleId != saleId || (e.itemId > 0 && itemId > 0 && e.itemId != itemId))
            continue;
        const qsizetype at = serials.indexOf(e.from);
        if (at < 0)
            continue;
        // Replacing in place lets a later case find the new unit: "011; 012" with 011 to 029 and
        // then 029 to 031 ends as "031, 012".
        serials[at] = e.to;
        changed = true;
    }
    return changed ? serials.join(QStringLiteral(", ")) : serialText;
}

QString exchangeText(const QString& serialText, const QString& saleId, int itemId, const QList<Exchange>& exchanges)
{
    QStringList serials = serialsOf(serialText);
    QStringList parts;
    for (const Exchange& e : exchanges) {
        if (e.saleId != saleId || (e.itemId > 0 && itemId > 0 && e.itemId != itemId))
            continue;
        const qsizetype at = serials.indexOf(e.from);
        if (at < 0)
            continue;
        // The list is updated here only so that the next exchange of a chain is matched and listed
        // too.
        serials[at] = e.to;
        parts << QStringLiteral("%1 → %2 (%3)").arg(e.from, e.to, e.rmaNo);
    }
    return parts.join(QStringLiteral("; "));
}

// lineAlias goes into the SQL as it is, so it must be an alias from code. One value is appended,
// so the condition's place in the statement must match the order of binds.
QString heldSerialCondition(const QString& lineAlias, const QString& text, QVariantList* binds)
{
    binds->append(StockSql::likeContains(text.trimmed()));
    return QStringLiteral("%1.id IN (SELECT hl.id FROM rma_records r JOIN sale_lines hl ON hl.sale_id = r.sale_id "
                          "AND (COALESCE(r.item_id,0) = 0 OR hl.item_id = r.item_id) WHERE ")
               .arg(lineAlias)
        + QLatin1String(kExchanged) + QStringLiteral(" AND r.new_serial LIKE ? ESCAPE '\\')");
}

Origin originOf(const QString& serial)
{
    Origin o;
    const QString sn = serial.trimmed();
    if (sn.isEmpty())
        return o;
    QSqlQuery q(DatabaseManager::instance().database());
    if (StockSql::run(q,
                      QStringLiteral("SELECT r.sale_id, COALESCE(r.item_id,0), r.rma_no, r.old_serial FROM rma_records r "
                                     "WHERE r.new_serial = ? AND ")
                          + QLatin1String(kExchanged) + QStringLiteral(" ORDER BY r.id DESC LIMIT 1"),
                      {sn})
        && q.next()) {
        o.saleId = q.value(0).toString();
        o.itemId = q.value(1).toInt();
        o.rmaNo = q.value(2).toString();
        o.replaced = q.value(3).toString().trimmed();
    }
    return o;
}

} // namespace HeldUnits
