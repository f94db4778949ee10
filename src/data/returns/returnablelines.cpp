/*
 * Reads the medicine batches that a sale's lines drew on or that an item still has in stock, and
 * converts a returnable line's quantities between the product's unit and the unit it comes back
 * in. A batch read whose query fails gives back what it has gathered so far, without an error. The
 * conversions work from the offer map alone: soldUnitOf settles unit, rate and price, inUnit
 * multiplies by the rate and productQtyIn divides by it, so a quantity must go both ways with the
 * same unit.
 */
#include "data/returns/returnablelines.h"

#include "data/databasemanager.h"

#include <QSqlQuery>

#include <cmath>

namespace ReturnableLines {

namespace {
constexpr int kHintsPerLine = 4;
constexpr int kBatchChoices = 30;
constexpr int kSaleIdChunk = 400;
} // namespace

QString saleKey(const QString& saleId, int itemId)
{
    // The separator keeps the two parts apart: without it sale "S1" with item 12 and sale "S11"
    // with item 2 would share the key "S112".
    return saleId + QLatin1Char('\x1f') + QString::number(itemId);
}

QHash<QString, QStringList> saleBatchHints(const QStringList& saleIds)
{
    QHash<QString, QStringList> hints;
    QStringList ids = saleIds;
    // An id repeated across two chunks would be read twice and its hints listed twice.
    ids.removeDuplicates();
    QSqlQuery q(DatabaseManager::instance().database());
    for (qsizetype start = 0; start < ids.size(); start += kSaleIdChunk) {
        const QStringList chunk = ids.mid(start, kSaleIdChunk);
        QStringList marks;
        marks.fill(QStringLiteral("?"), chunk.size());
        // A batch line of 10 with 4 returned shows 6; one wholly returned, or with only a rounding
        // remainder, drops out.
        q.prepare(QStringLiteral("SELECT l.sale_id, l.item_id, b.batch_no, b.expiry_date, "
                                 "(l.qty-COALESCE(l.returned_qty,0)) FROM sale_line_batches l "
                                 "JOIN medicine_batches b ON b.id=l.batch_id WHERE l.sale_id IN (%1) "
                                 "AND (l.qty-COALESCE(l.returned_qty,0))>0.0001 "
                                 "ORDER BY l.sale_id, l.item_id, b.expiry_date ASC")
                      .arg(marks.join(QLatin1Char(','))));
        for (const QString& id : chunk)
            q.addBindValue(id);
        if (!q.exec())
            return hints; // no batch tables, or no way to read them: no hints
        while (q.next()) {
            QStringList& list = hints[saleKey(q.value(0).toString(), q.value(1).toInt())];
            // The query's order makes the first four rows the earliest to expire; later ones are
            // read and dropped.
            if (list.size() < kHintsPerLine)
                list.append(QStringLiteral("%1 exp %2 (%3)")
                                .arg(q.value(2).toString(), q.value(3).toString(),
                                     QString::number(q.value(4).toDouble(), 'f', 2)));
        }
    }
    return hints;
}

QList<QVariantMap> purchaseBatchChoices(int itemId)
{
    QList<QVariantMap> rows;
    QSqlQuery q(DatabaseManager::instance().database());
    // The limit counts batch and warehouse pairs, so a batch held in two warehouses uses two of
    // the 30.
    q.prepare(QStringLiteral("SELECT b.id, b.batch_no, b.expiry_date, COALESCE(s.qty_good,0) FROM medicine_batches b "
                             "LEFT JOIN batch_warehouse_stock s ON s.batch_id=b.id WHERE b.item_id=? "
                             "AND COALESCE(s.qty_good,0)>0.0001 ORDER BY b.expiry_date ASC LIMIT %1")
                  .arg(kBatchChoices));
    q.addBindValue(itemId);
    if (!q.exec())
        return rows;
    while (q.next())
        rows.append({{QStringLiteral("id"), q.value(0).toLongLong()},
                     {QStringLiteral("batch_no"), q.value(1).toString()},
                     {QStringLiteral("expiry_date"), q.value(2).toString()},
                     {QStringLiteral("qty_good"), q.value(3).toDouble()}});
    return rows;
}

} // namespace ReturnableLines

namespace ReturnableLines {

SoldUnit soldUnitOf(const QVariantMap& offer)
{
    SoldUnit unit;
    // A unit is worth what the customer paid for it, after the line's discount and its share
    // of the invoice's; an offer that does not carry it, at its price.
    const QVariant paid = offer.value(QStringLiteral("paid_unit_price"));
    const double rate = offer.value(QStringLiteral("sold_unit_rate")).toDouble();
    // A missing, non-finite or non-positive rate falls through to the product's own unit at rate
    // 1, so later divisions by the rate never meet zero.
    if (std::isfinite(rate) && rate > 0 && std::abs(rate - 1.0) > 1e-9) {
        unit.name = offer.value(QStringLiteral("sold_unit")).toString().trimmed();
        unit.rate = rate;
        // The paid price is per product unit, so 120 a carton at rate 12 gives 10 a piece; the
        // fallback price is taken as it stands, undivided.
        unit.price = paid.isValid() ? paid.toDouble() / rate : offer.value(QStringLiteral("sold_unit_price")).toDouble();
        return unit;
    }
    unit.name = offer.value(QStringLiteral("unit_short")).toString().trimmed();
    unit.price = paid.isValid() ? paid.toDouble() : offer.value(QStringLiteral("unit_price")).toDouble();
    return unit;
}

double inUnit(double productQty, const SoldUnit& unit)
{
    // Rounded to a millionth: five pieces of a twelve-piece carton read 5, not 4.9999999.
    return std::round(productQty * unit.rate * 1e6) / 1e6;
}

double inSoldUnit(const QVariantMap& offer, double productQty)
{
    return inUnit(productQty, soldUnitOf(offer));
}

double productQtyIn(const QVariantMap& offer, double qty, const SoldUnit& unit)
{
    const double rest = offer.value(QStringLiteral("max_qty")).toDouble();
    if (qty <= 0)
        return 0.0;
    // With 2 cartons left at rate 12, 24 pieces or 30 both give exactly 2, while 6 give 0.5.
    if (qty >= inUnit(rest, unit) - 1e-6)
        return rest;
    return unit.rate == 1.0 ? qty : qty / unit.rate;
}

double productQtyOf(const QVariantMap& offer, double soldUnitQty)
{
    return productQtyIn(offer, soldUnitQty, soldUnitOf(offer));
}

QList<SoldUnit> returnUnitsOf(const QVariantMap& offer)
{
    QList<SoldUnit> units{soldUnitOf(offer)};
    const double rate = offer.value(QStringLiteral("piece_rate")).toDouble();
    const QString name = offer.value(QStringLiteral("piece_unit")).toString().trimmed();
    // The exact comparison holds because soldUnitOf leaves the rate at its default 1.0 unless it
    // differs measurably.
    if (units.first().rate == 1.0 && std::isfinite(rate) && rate > 1.0 + 1e-9 && !name.isEmpty())
        units.append({name, rate, units.first().price / rate});
    return units;
}

} // namespace ReturnableLines
