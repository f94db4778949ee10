/*
 * Builds the stock history, stock breakdown and trade list of one product from the database and
 * hands them back as lists or hashes of QVariantMap. The movement queries share SQL fragments that
 * keep rows to the branch in view and date a movement, while small helpers turn a movement's type
 * and note into a label or a kind. The breakdown runs in two steps: SQL sums signed quantities per
 * variant and kind, then breakdownOf turns those sums into named figures. The queries only read,
 * and their results are read by column number, so a select list and the loop under it have to
 * change together.
 */
#include "data/databasemanager.h"

#include "data/stock/stocksql.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

// A movement belongs to the branch that holds its warehouse and its sale or purchase: a
// row pointing at another branch's document or warehouse is not this branch's history.
// Document numbers are unique, so "no such document in another branch" is enough.
QString documentScope(const QString& alias)
{
    // The text opens with " AND", so it can only follow an existing WHERE condition. A warehouse
    // id of NULL or 0 passes the first test. The note is compared whole with the document numbers:
    // a NULL note, or free text such as "Stock set", matches no document and the movement is kept.
    // A single arg() call fills every %1.
    return QStringLiteral(
               " AND (COALESCE(%1.warehouse_id,0)=0 OR EXISTS (SELECT 1 FROM warehouses dw "
               "WHERE dw.id=%1.warehouse_id AND dw.branch_id=%1.branch_id))"
               " AND NOT EXISTS (SELECT 1 FROM purchases dp WHERE dp.purchase_id=%1.note "
               "AND dp.branch_id<>%1.branch_id)"
               " AND NOT EXISTS (SELECT 1 FROM sales ds WHERE ds.sale_id=%1.note AND ds.branch_id<>%1.branch_id)")
        .arg(alias);
}

// Both helpers take the searched text as a Latin-1 literal and ignore case, so "transfer in 12" is
// recognised like "Transfer IN 12".
bool startsWithNoCase(const QString& text, const char* prefix)
{
    return text.startsWith(QLatin1String(prefix), Qt::CaseInsensitive);
}

bool containsNoCase(const QString& text, const char* part)
{
    return text.contains(QLatin1String(part), Qt::CaseInsensitive);
}

// Picks the label a history row shows. The note is tried before the type because it says more: a
// row typed "IN" whose note starts with "Transfer IN " becomes "Branch Transfer In", not "Stock
// In". The caller passes the type already in upper case, as the comparisons below are
// case-sensitive.
QString historyLabel(const QString& note, const QString& upperType)
{
    if (startsWithNoCase(note, "Transfer IN "))
        return QStringLiteral("Branch Transfer In");
    if (startsWithNoCase(note, "Transfer OUT "))
        return QStringLiteral("Branch Transfer Out");
    // Matches the word anywhere in the note, so this label wins over the movement type, even for
    // an "OUT" or "ADJUST" row.
    if (containsNoCase(note, "Opening"))
        return QStringLiteral("Opening Stock");
    if (containsNoCase(note, "Manufactur") || containsNoCase(note, "MFG") || containsNoCase(note, "Production"))
        return QStringLiteral("Manufacturing");
    // A movement saved without a type counts as "IN" and reads "Stock In".
    const QString type = upperType.isEmpty() ? QStringLiteral("IN") : upperType;
    if (type == QLatin1String("IN"))
        return QStringLiteral("Stock In");
    if (type == QLatin1String("OUT"))
        return QStringLiteral("Sale");
    if (type == QLatin1String("SALE_RETURN"))
        return QStringLiteral("Sale Return");
    if (type == QLatin1String("PURCHASE_RETURN"))
        return QStringLiteral("Purchase Return");
    if (type == QLatin1String("ADJUST"))
        return QStringLiteral("Stock Adjustment");
    // A type with no label of its own is shown as it is, in upper case: "TRANSFER" stays
    // "TRANSFER".
    return type;
}

} // namespace

// Lists the movements of a product one by one, newest first, with the id settling ties between
// equal times. Quantities come back as stored, without the sign correction that the breakdown and
// the detailed history apply.
QList<QVariantMap> DatabaseManager::getStockMovements(int itemId)
{
    QList<QVariantMap> rows;
    // The SQL below mixes %1 with LIKE patterns such as 'Transfer IN %'. arg() replaces only a
    // percent sign followed by a digit, so these patterns survive; a pattern with a digit right
    // after the percent sign would be taken for a placeholder.
    QSqlQuery q(m_db);
    // Each movement at the moment it counts at: a document entered after its date moved its
    // stock on that date.
    q.prepare(QStringLiteral("SELECT sm.id, sm.item_id, sm.qty, sm.unit_cost, sm.movement, sm.note, %1, "
                             "COALESCE(sm.model_id,0), COALESCE(bm.name,''), "
                             "CASE WHEN COALESCE(sm.note,'') LIKE 'Transfer IN %' "
                             "OR COALESCE(sm.note,'') LIKE 'Transfer OUT %' THEN 1 ELSE 0 END "
                             "FROM stock_movements sm LEFT JOIN brand_models bm ON bm.id=sm.model_id "
                             "WHERE sm.item_id=?")
                  .arg(StockSql::movementTimeSql(QStringLiteral("sm")))
              + branchFilterSql(QStringLiteral("sm")) + stockMovementHeaderScope(QStringLiteral("sm"))
              + documentScope(QStringLiteral("sm"))
              + QStringLiteral(" ORDER BY datetime(%1) DESC, sm.id DESC").arg(StockSql::movementTimeSql(QStringLiteral("sm"))));
    q.addBindValue(itemId);
    if (!q.exec()) {
        // A failed query is logged and gives an empty list, which a caller can't tell from a
        // product without movements.
        qWarning() << "getStockMovements:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        QString note = q.value(5).toString();
        // Column 7 is 0 when the movement has no model. The name comes through a LEFT JOIN, so a
        // model id whose row is gone keeps its movement in the list, with an empty name after
        // "Model: ".
        if (q.value(7).toInt() > 0)
            note += QStringLiteral(" | Model: ") + q.value(8).toString();
        // Column 9 is the flag the query derives from the note. When it is set, "Branch Transfer"
        // replaces the stored "IN" or "OUT", and the direction is left to the note.
        rows << QVariantMap{{QStringLiteral("id"), q.value(0)},
                            {QStringLiteral("item_id"), q.value(1)},
                            {QStringLiteral("qty"), q.value(2)},
                            {QStringLiteral("unit_cost"), q.value(3)},
                            {QStringLiteral("movement"),
                             q.value(9).toInt() ? QVariant(QStringLiteral("Branch Transfer")) : q.value(4)},
                            {QStringLiteral("note"), note},
                            {QStringLiteral("created_at"), q.value(6)}};
    }
    return rows;
}

namespace {

// The figures of a breakdown: what came in and went out by kind, in the product's or the
// variant's unit.
const char* const kBreakdownKeys[] = {"total_purchase",        "total_opening_stock", "total_sell_return",
                                      "total_sold",            "total_purchase_return", "total_transfer_in",
                                      "total_transfer_out",    "total_adjust_in",       "total_adjust_out",
                                      "total_other",           "total_unrecorded"};

// What kind of change a stock movement is, as the stock report counts it. Every movement
// falls in one kind, so the kinds add up to the movements' total: a sale's edit or
// deletion counts with its sales, a return's deletion with its returns, both legs of a
// warehouse move with the moves (nothing, for the branch). Older size and colour
// movements were all "IN" or "OUT": the first stock a variant was given (its "Stock set"
// or matrix cell) is its opening stock, a sale return is told by its note.
QString breakdownKindSql(const QString& alias)
{
    // The first matching WHEN decides, so the specific notes must stay above the plain "OUT" and
    // "IN" tests at the end. A "Transfer IN 12" row typed "IN" gives 'tin'; moved below the last
    // test it would count as a purchase. An "IN" row noted "SALE_UPDATE 7" gives 'sale' and so
    // lowers the sold figure. Each name returned here needs a matching insert in breakdownOf.
    return QStringLiteral(
               "CASE WHEN COALESCE(%1.note,'') LIKE 'Transfer IN %' THEN 'tin' "
               "WHEN COALESCE(%1.note,'') LIKE 'Transfer OUT %' THEN 'tout' "
               "WHEN UPPER(COALESCE(%1.movement,''))='TRANSFER' THEN 'move' "
               "WHEN UPPER(COALESCE(%1.movement,''))='ADJUST' THEN 'adj' "
               "WHEN UPPER(COALESCE(%1.movement,''))='SALE_RETURN' OR COALESCE(%1.note,'') LIKE 'Sale Return %' "
               "THEN 'sret' "
               "WHEN UPPER(COALESCE(%1.movement,''))='PURCHASE_RETURN' OR COALESCE(%1.note,'') LIKE 'Purchase Return %' "
               "THEN 'pret' "
               "WHEN COALESCE(%1.note,'') LIKE '%Opening%' OR COALESCE(%1.note,'') LIKE '%opening%' THEN 'open' "
               "WHEN COALESCE(%1.note,'') IN ('Stock set', 'Size \u00D7 Colour stock') "
               "THEN CASE WHEN UPPER(COALESCE(%1.movement,''))='IN' THEN 'open' ELSE 'adj' END "
               "WHEN COALESCE(%1.note,'') LIKE 'SALE_UPDATE %' OR COALESCE(%1.note,'') LIKE 'SALE_DELETE %' "
               "OR EXISTS (SELECT 1 FROM sales ks WHERE ks.sale_id=%1.note) THEN 'sale' "
               "WHEN COALESCE(%1.note,'') LIKE 'PURCHASE_UPDATE %' OR COALESCE(%1.note,'') LIKE 'PURCHASE_DELETE %' "
               "OR EXISTS (SELECT 1 FROM purchases kp WHERE kp.purchase_id=%1.note) THEN 'purchase' "
               "WHEN UPPER(COALESCE(%1.movement,''))='OUT' THEN 'sale' "
               "WHEN UPPER(COALESCE(%1.movement,''))='IN' THEN 'purchase' ELSE 'other' END")
        .arg(alias);
}

// A movement's quantity with its sign: an "OUT" row takes away, an "IN" row adds,
// whatever sign an older row was written with.
QString breakdownSignedSql(const QString& alias)
{
    // An "OUT" row of 5 and one of -5 both give -5. Types other than "IN" and "OUT", such as
    // "ADJUST", keep their stored sign, which is how an adjustment tells up from down.
    return QStringLiteral("CASE WHEN UPPER(COALESCE(%1.movement,''))='OUT' THEN -ABS(%1.qty) "
                          "WHEN UPPER(COALESCE(%1.movement,''))='IN' THEN ABS(%1.qty) ELSE COALESCE(%1.qty,0) END")
        .arg(alias);
}

// Both halves are kept as positive amounts instead of one net figure, since adjustments are
// reported separately for up and down.
struct BreakdownSums
{
    double in = 0;
    double out = 0; // a positive figure
};

// Turns the sums per kind into the named figures. Kinds that take stock away are negated so they
// read as positive amounts: sales with 10 out and 2 back in from an edit net to -8 and show as
// total_sold 8. With opening 10, purchases 20, sold 8 and 1 adjusted out, movements_total is 10 +
// 20 - 8 - 1 = 21.
QVariantMap breakdownOf(const QHash<QString, BreakdownSums>& kinds)
{
    QVariantMap result;
    // Each key is set to zero first, so readers find the full set of keys; total_unrecorded stays
    // zero here because it needs the current stock, which getStockBreakdown adds.
    for (const char* key : kBreakdownKeys)
        result.insert(QLatin1String(key), 0.0);
    // QHash::value() gives a default BreakdownSums for an absent kind, so a kind without movements
    // nets to zero.
    const auto net = [&kinds](const char* kind) {
        const BreakdownSums s = kinds.value(QLatin1String(kind));
        return s.in - s.out;
    };
    result.insert(QStringLiteral("total_opening_stock"), net("open"));
    result.insert(QStringLiteral("total_purchase"), net("purchase"));
    result.insert(QStringLiteral("total_sell_return"), net("sret"));
    result.insert(QStringLiteral("total_sold"), -net("sale"));
    result.insert(QStringLiteral("total_purchase_return"), -net("pret"));
    result.insert(QStringLiteral("total_transfer_in"), net("tin"));
    result.insert(QStringLiteral("total_transfer_out"), -net("tout"));
    // Adjustments are the one kind not netted: +5 and -3 show as 5 in and 3 out, not as 2.
    result.insert(QStringLiteral("total_adjust_in"), kinds.value(QStringLiteral("adj")).in);
    result.insert(QStringLiteral("total_adjust_out"), kinds.value(QStringLiteral("adj")).out);
    // The two legs of a warehouse move cancel out inside 'move', so only a leg without its
    // counterpart changes this figure.
    result.insert(QStringLiteral("total_other"), net("other") + net("move"));
    // Adds up the kinds themselves, not the figures above. The two agree only while each kind that
    // breakdownKindSql can return is carried into one of the figures.
    double all = 0;
    for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
        all += it.value().in - it.value().out;
    result.insert(QStringLiteral("movements_total"), all);
    return result;
}

} // namespace

// The movement sums by kind of one product in the branch view, all of them and per
// variant (0: the product's movements without a variant).
QHash<int, QVariantMap> DatabaseManager::stockBreakdownSums(int itemId)
{
    // Keyed by variant id, with 0 for movements that carry no variant. The result gains one more
    // key, -1, for the whole product.
    QHash<int, QHash<QString, BreakdownSums>> byVariant;
    QSqlQuery q(m_db);
    // The rows are read once from first to last, so the driver needn't keep earlier ones.
    q.setForwardOnly(true);
    // The sign is split row by row before summing; summing first would merge an adjustment up with
    // one down. %2 stands for the whole signed expression, hence the brackets in -(%2). GROUP BY
    // 1, 2 refers to the select list by position: variant, then kind. Putting a column in front of
    // them would change the grouping.
    q.prepare(QStringLiteral("SELECT COALESCE(sm.variant_id,0), %1 AS kind, "
                             "SUM(CASE WHEN %2>0 THEN %2 ELSE 0 END), SUM(CASE WHEN %2<0 THEN -(%2) ELSE 0 END) "
                             "FROM stock_movements sm WHERE sm.item_id=?")
                  .arg(breakdownKindSql(QStringLiteral("sm")), breakdownSignedSql(QStringLiteral("sm")))
              + branchFilterSql(QStringLiteral("sm")) + stockMovementHeaderScope(QStringLiteral("sm"))
              + documentScope(QStringLiteral("sm")) + QStringLiteral(" GROUP BY 1, 2"));
    q.addBindValue(itemId);
    if (!q.exec()) {
        qWarning() << "Stock breakdown:" << q.lastError().text();
        // On failure the hash has no entries at all, not even -1, so callers must look keys up
        // with a default.
        return {};
    }
    QHash<QString, BreakdownSums> all;
    while (q.next()) {
        const QString kind = q.value(1).toString();
        // Filled by position, in first and out second, so the order of the struct's fields has to
        // match the order of these columns.
        const BreakdownSums sums{q.value(2).toDouble(), q.value(3).toDouble()};
        // operator[] creates the variant and the kind on first use. The same sums also go into the
        // product-wide hash, which spares a second query for the total.
        BreakdownSums& v = byVariant[q.value(0).toInt()][kind];
        v.in += sums.in;
        v.out += sums.out;
        all[kind].in += sums.in;
        all[kind].out += sums.out;
    }
    QHash<int, QVariantMap> out;
    for (auto it = byVariant.cbegin(); it != byVariant.cend(); ++it)
        out.insert(it.key(), breakdownOf(it.value()));
    // Written even when no movement was found, so a successful call has a -1 entry of zeros. The
    // key is reserved: getVariantStockBreakdowns strips it before handing out variants.
    out.insert(-1, breakdownOf(all));
    return out;
}

// Sets the product's movement figures beside its current stock and its entry prices. An unknown
// item gets the same keys with zeros, so the caller needn't check for missing ones.
QVariantMap DatabaseManager::getStockBreakdown(int itemId)
{
    const QVariantMap item = getItem(itemId, false);
    QVariantMap result = breakdownOf({});
    result.insert(QStringLiteral("current_stock"), 0.0);
    result.insert(QStringLiteral("entry_purchase_price"), 0.0);
    result.insert(QStringLiteral("entry_sale_price"), 0.0);
    if (item.isEmpty())
        return result;
    const double current = item.value(QStringLiteral("stock")).toDouble();
    // This replaces the whole map, including the zero defaults set above, so stock and prices have
    // to be inserted after it. The breakdownOf({}) default applies when the query failed, since a
    // product without movements still has its -1 entry.
    result = stockBreakdownSums(itemId).value(-1, breakdownOf({}));
    result.insert(QStringLiteral("current_stock"), current);
    result.insert(QStringLiteral("entry_purchase_price"), item.value(QStringLiteral("purchase_price")).toDouble());
    result.insert(QStringLiteral("entry_sale_price"), item.value(QStringLiteral("sale_price")).toDouble());
    // Stock a file holds without a movement for it (kept before movements were written):
    // shown apart, so the figures still add up to the stock.
    const double unrecorded = current - result.value(QStringLiteral("movements_total")).toDouble();
    // Stock 12 with movements adding up to 10 gives 2; stock 8 gives -2, so the figure can be
    // negative. Differences up to 1e-6 count as rounding noise from adding doubles and are shown
    // as zero.
    result.insert(QStringLiteral("total_unrecorded"), std::fabs(unrecorded) > 1e-6 ? unrecorded : 0.0);
    return result;
}

// Drops the product total (-1) and the movements without a variant (0), leaving real variant ids.
// A variant with no movement has no entry, and these maps hold no current stock or unrecorded
// figure.
QHash<int, QVariantMap> DatabaseManager::getVariantStockBreakdowns(int itemId)
{
    QHash<int, QVariantMap> sums = stockBreakdownSums(itemId);
    sums.remove(-1);
    sums.remove(0);
    return sums;
}

// Builds the history with a running balance. Rows are read oldest first so the balance can grow,
// then reversed to show the newest first. If the main query fails a simpler one takes its place,
// and if no movement is found the list is made from the product's sale lines.
QList<QVariantMap> DatabaseManager::getStockHistoryDetailed(int itemId)
{
    QSqlQuery q(m_db);
    // Movements of one purchase or sale are folded into one row per direction and variant: two
    // "OUT" lines of 2 and 3 on the same sale show as one row of 5. Other movements use their own
    // id as the key and stay separate. The prefixes keep a purchase, a sale and a movement with
    // the same number apart.
    const QString groupKey = QStringLiteral(
        "CASE WHEN EXISTS (SELECT 1 FROM purchases gp WHERE gp.purchase_id=sm.note) "
        "THEN 'purchase:' || sm.note || ':' || UPPER(COALESCE(sm.movement,'')) || ':' || COALESCE(sm.variant_id,0) "
        "WHEN EXISTS (SELECT 1 FROM sales gs WHERE gs.sale_id=sm.note) "
        "THEN 'sale:' || sm.note || ':' || UPPER(COALESCE(sm.movement,'')) || ':' || COALESCE(sm.variant_id,0) "
        "ELSE 'movement:' || sm.id END");
    // The unit cost is weighted by quantity: 2 at 10 and 3 at 20 give (20 + 60) / 5 = 16. When the
    // quantities are all zero there is nothing to weigh by, and the highest cost is taken instead
    // of dividing by zero. The plain sm.note and sm.movement columns are usable in a grouped query
    // because the group key holds their value fixed, apart from letter case in the movement.
    const bool prepared = q.prepare(
        QStringLiteral("SELECT MIN(sm.id), SUM(sm.qty), CASE WHEN SUM(ABS(sm.qty))>0 "
                       "THEN SUM(ABS(sm.qty)*COALESCE(sm.unit_cost,0))/SUM(ABS(sm.qty)) ELSE MAX(sm.unit_cost) END, "
                       "sm.movement, sm.note, MAX(%1), MAX(COALESCE(sm.variant_id,0)) "
                       "FROM stock_movements sm WHERE sm.item_id=?")
            .arg(StockSql::movementTimeSql(QStringLiteral("sm")))
        + branchFilterSql(QStringLiteral("sm")) + documentScope(QStringLiteral("sm"))
        + stockMovementHeaderScope(QStringLiteral("sm")) + QStringLiteral(" GROUP BY ") + groupKey
        + QStringLiteral(" ORDER BY datetime(MAX(%1)) ASC, MIN(sm.id) ASC").arg(StockSql::movementTimeSql(QStringLiteral("sm"))));
    if (prepared)
        q.addBindValue(itemId);
    if (!prepared || !q.exec()) {
        qWarning() << "getStockHistoryDetailed (full query):" << q.lastError().text();
        // A fresh query object drops the failed statement and its bound value before the simpler
        // one is prepared.
        q = QSqlQuery(m_db);
        // Selects the same seven columns in the same order as the grouped query, because the loop
        // below reads either result. It leaves out the grouping and the document checks and keeps
        // only the branch filter.
        q.prepare(QStringLiteral("SELECT sm.id, sm.qty, sm.unit_cost, sm.movement, sm.note, %1, "
                                 "COALESCE(sm.variant_id,0) FROM stock_movements sm WHERE sm.item_id=?")
                      .arg(StockSql::movementTimeSql(QStringLiteral("sm")))
                  + branchFilterSql(QStringLiteral("sm"))
                  + QStringLiteral(" ORDER BY datetime(%1) ASC, sm.id ASC").arg(StockSql::movementTimeSql(QStringLiteral("sm"))));
        q.addBindValue(itemId);
        if (!q.exec()) {
            qWarning() << "getStockHistoryDetailed (fallback):" << q.lastError().text();
            return {};
        }
    }

    // A sale's lines of the item sold in another unit than the product's (pieces of a carton
    // product): its row reads in that unit, the quantity sold and the cost of one of it, as
    // the sale kept them; the balance stays in the product's unit.
    QSqlQuery sold(m_db);
    // Prepared once and run again for each sale row. TOTAL gives 0 instead of NULL when no line
    // matches, so the query returns a row even then and the checks on the quantities reject it. If
    // preparing fails, the history is still built, only without the sold_ keys.
    const bool soldPrepared = sold.prepare(QStringLiteral(
        "SELECT TOTAL(sale_qty), TOTAL(qty), MAX(sale_unit_short), COUNT(DISTINCT sale_unit_short) FROM sale_lines "
        "WHERE sale_id=? AND item_id=? AND COALESCE(sale_qty,0)>0 AND COALESCE(sale_unit_short,'')<>''"));
    QList<QVariantMap> rows;
    double balance = 0;
    while (q.next()) {
        const QString type = q.value(3).toString().toUpper();
        double qty = q.value(1).toDouble();
        // The direction comes from the type, whatever sign was stored: "OUT" with 5 becomes -5 and
        // "IN" with -5 becomes 5. Other types keep their sign. Without this the balance would go
        // the wrong way on such rows.
        if ((type == QLatin1String("OUT") && qty > 0) || (type == QLatin1String("IN") && qty < 0))
            qty = -qty;
        // A transfer between the branch's own warehouses leaves the branch's stock as it was.
        if (type != QLatin1String("TRANSFER"))
            balance += qty;
        const QString note = q.value(4).toString();
        // The balance covers the whole product, so on a row with a variant_id it is not that
        // variant's own stock.
        rows << QVariantMap{{QStringLiteral("quantity_change"), qty},
                            {QStringLiteral("new_quantity"), balance},
                            {QStringLiteral("date"), q.value(5).toString()},
                            {QStringLiteral("price"), q.value(2).toDouble()},
                            {QStringLiteral("ref_no"), note},
                            {QStringLiteral("party_info"), QString()},
                            {QStringLiteral("type_label"), historyLabel(note, type)},
                            {QStringLiteral("variant_id"), q.value(6).toInt()}};
        // Only an "OUT" row can be a sale's row, and its note is then the sale number the lookup
        // needs. For other notes the lookup matches no lines and the row stays as it is.
        if (soldPrepared && type == QLatin1String("OUT") && !note.isEmpty()) {
            sold.addBindValue(note);
            sold.addBindValue(itemId);
            if (sold.exec() && sold.next()) {
                const double soldQty = sold.value(0).toDouble();
                const double baseQty = sold.value(1).toDouble();
                // One unit across the sale's lines, and another than the product's own.
                if (sold.value(3).toInt() == 1 && soldQty > 0 && baseQty > 0 && std::fabs(soldQty - baseQty) > 1e-9) {
                    // Six pieces from a carton of 12 are kept as sale_qty 6 and qty 0.5, so the
                    // ratio is 12: a row of -0.5 reads -6 pieces, and a cost of 240 a carton reads
                    // 20 a piece. A ratio is used, not soldQty itself, because the lookup covers
                    // all the sale's lines of the product while the row may be just one variant's
                    // share.
                    const double perBase = soldQty / baseQty;
                    // The reference points into the list, so it must not be used after another row
                    // is appended.
                    QVariantMap& row = rows.last();
                    row.insert(QStringLiteral("sold_qty"), qty * perBase);
                    row.insert(QStringLiteral("sold_unit"), sold.value(2).toString());
                    row.insert(QStringLiteral("sold_price"), q.value(2).toDouble() / perBase);
                }
            }
            // Releases the result so the prepared statement can be bound and run again for the
            // next row; it is reached whether or not the lookup found anything.
            sold.finish();
        }
    }
    std::reverse(rows.begin(), rows.end());
    if (!rows.isEmpty())
        return rows;

    // Reached only when no movement row came out. These rows come one per sale line, carry the
    // customer in party_info, and have a new_quantity of 0 because there are no movements to build
    // a balance from.
    QSqlQuery sales(m_db);
    sales.prepare(QStringLiteral("SELECT sl.qty, s.sale_date, s.sale_id, sl.unit_price, "
                                 "COALESCE(NULLIF(s.customer_name,''), NULLIF(s.customer_phone,''), '') "
                                 "FROM sale_lines sl JOIN sales s ON s.sale_id=sl.sale_id WHERE sl.item_id=?")
                  + branchFilterSql(QStringLiteral("s")) + QStringLiteral(" ORDER BY datetime(s.sale_date) DESC"));
    sales.addBindValue(itemId);
    if (!sales.exec())
        return rows;
    while (sales.next()) {
        rows << QVariantMap{{QStringLiteral("type_label"), QStringLiteral("Sell")},
                            {QStringLiteral("quantity_change"), -sales.value(0).toDouble()},
                            {QStringLiteral("new_quantity"), 0},
                            {QStringLiteral("date"), sales.value(1)},
                            {QStringLiteral("ref_no"), sales.value(2)},
                            {QStringLiteral("price"), sales.value(3).toDouble()},
                            {QStringLiteral("party_info"), sales.value(4).toString()}};
    }
    return rows;
}

// Lists the trades of a product, newest first, as one UNION ALL over sales, purchases, both kinds
// of return, RMA movements and transfers. A limit of 0 or less reads everything and ignores the
// offset.
QList<QVariantMap> DatabaseManager::getItemTransactionHistory(int itemId, int limit, int offset)
{
    const QString unitFallback = QStringLiteral("COALESCE(NULLIF(u.short_name,''), u.name, '')");
    // Prefers the quantity in the unit the line was sold in and falls back to the product's unit;
    // saleUnit makes the matching choice for the unit's name.
    const QString saleQty = QStringLiteral("(CASE WHEN COALESCE(sl.sale_qty,0)>0 THEN sl.sale_qty ELSE sl.qty END)");
    const QString saleUnit = QStringLiteral("COALESCE(NULLIF(sl.sale_unit_short,''), ") + unitFallback + QLatin1Char(')');
    // Turns the stored quantity back into the unit bought: 24 with a conversion rate of 12 reads
    // as 2. A missing or zero rate counts as 1, which also avoids dividing by zero.
    const QString purchaseQty = QStringLiteral(
        "(pl.qty / CASE WHEN COALESCE(pl.conversion_rate,0)>0 THEN pl.conversion_rate ELSE 1 END)");
    const QString purchaseUnit =
        QStringLiteral("COALESCE(NULLIF(pl.purchase_unit_short,''), ") + unitFallback + QLatin1Char(')');
    // A page of trades needs no more than its last row's count of each kind's newest
    // documents: each kind picks those first (off the product's index and the documents'
    // own), so only they are grouped and sorted, not every trade of a busy product.
    const bool paged = limit > 0;
    // Builds the condition that cuts one kind down to its newest documents. It holds two
    // placeholders, the item id and then the row count, which the binding loop fills in that
    // order. It sorts by date and then number, both descending, like the final ORDER BY; a
    // different order could cut off a document that belongs on the page.
    const auto newest = [paged](const QString& alias, const QString& idColumn, const QString& dateColumn,
                                const QString& table, const QString& linesTable, const QString& branchFilter) {
        if (!paged)
            return QString();
        return QStringLiteral(" AND %1.%2 IN (SELECT d.%2 FROM %4 d WHERE d.%2 IN (SELECT x.%2 FROM %5 x "
                              "WHERE x.item_id=?) %6 ORDER BY d.%3 DESC, d.%2 DESC LIMIT ?)")
            .arg(alias, idColumn, dateColumn, table, linesTable, branchFilter);
    };
    // Each part yields the same ten columns, and ORDER BY uses the names given in the first.
    // Grouping by unit_short keeps pieces and cartons of one document on separate rows, as their
    // quantities can't be added. MAX(total) and MAX(paid) take the document's amount once, where
    // SUM would count it for each line. In the transfer part AND binds tighter than OR, so the
    // sending and receiving branch are tested separately; its 1=1 gives the appended filter
    // something to attach to.
    const QString sql =
        QStringLiteral(
            "SELECT 'Sale' AS transaction_type, s.sale_id AS invoice_no, "
            "COALESCE(NULLIF(s.customer_name,''), NULLIF(s.customer_phone,''), '') AS party, "
            "s.sale_date AS transaction_date, SUM(%1) AS qty, "
            "SUM(%1 * CASE WHEN COALESCE(sl.sale_unit_price,0)>0 THEN sl.sale_unit_price ELSE sl.unit_price END) "
            "/ SUM(%1) AS unit_price, %2 AS unit_short, MAX(s.total), MAX(s.paid), MAX(COALESCE(s.due_discount,0)) "
            "FROM sale_lines sl JOIN sales s ON s.sale_id=sl.sale_id JOIN items i ON i.id=sl.item_id "
            "LEFT JOIN units u ON u.id=i.unit_id WHERE sl.item_id=?")
            .arg(saleQty, saleUnit)
        + branchFilterSql(QStringLiteral("s"))
        + newest(QStringLiteral("s"), QStringLiteral("sale_id"), QStringLiteral("sale_date"), QStringLiteral("sales"),
                 QStringLiteral("sale_lines"), branchFilterSql(QStringLiteral("d")))
        + QStringLiteral(" GROUP BY s.sale_id, party, s.sale_date, unit_short UNION ALL ")
        + QStringLiteral(
              "SELECT 'Purchase', p.purchase_id, "
              "COALESCE(NULLIF(p.supplier_name,''), NULLIF(p.supplier_phone,''), '') AS party, p.purchase_date, "
              "SUM(%1), SUM(%1 * CASE WHEN COALESCE(pl.purchase_unit_cost,0)>0 THEN pl.purchase_unit_cost "
              "ELSE pl.unit_cost END) / SUM(%1), %2 AS unit_short, MAX(p.total), MAX(p.paid), "
              "MAX(COALESCE(p.due_discount,0)) FROM purchase_lines pl JOIN purchases p "
              "ON p.purchase_id=pl.purchase_id JOIN items i ON i.id=pl.item_id LEFT JOIN units u ON u.id=i.unit_id "
              "WHERE pl.item_id=?")
              .arg(purchaseQty, purchaseUnit)
        + branchFilterSql(QStringLiteral("p"))
        + newest(QStringLiteral("p"), QStringLiteral("purchase_id"), QStringLiteral("purchase_date"),
                 QStringLiteral("purchases"), QStringLiteral("purchase_lines"), branchFilterSql(QStringLiteral("d")))
        + QStringLiteral(" GROUP BY p.purchase_id, party, p.purchase_date, unit_short UNION ALL ")
        + QStringLiteral(
              "SELECT 'Sale Return', sr.return_invoice, "
              "COALESCE(NULLIF(sr.customer_name,''), NULLIF(sr.customer_phone,''), '') AS party, sr.return_date, "
              "SUM(ri.qty), SUM(ri.qty * ri.unit_price) / SUM(ri.qty), %1 AS unit_short, MAX(sr.total_amount), "
              "MAX(sr.refund_amount), 0 FROM sale_return_items ri JOIN sale_returns sr "
              "ON sr.return_invoice=ri.return_invoice JOIN items i ON i.id=ri.item_id "
              "LEFT JOIN units u ON u.id=i.unit_id WHERE ri.item_id=?")
              .arg(unitFallback)
        + branchFilterSql(QStringLiteral("sr"))
        + newest(QStringLiteral("sr"), QStringLiteral("return_invoice"), QStringLiteral("return_date"),
                 QStringLiteral("sale_returns"), QStringLiteral("sale_return_items"), branchFilterSql(QStringLiteral("d")))
        + QStringLiteral(" GROUP BY sr.return_invoice, party, sr.return_date, unit_short UNION ALL ")
        + QStringLiteral(
              "SELECT 'Purchase Return', pr.return_invoice, "
              "COALESCE(NULLIF(pr.supplier_name,''), NULLIF(pr.supplier_phone,''), '') AS party, pr.return_date, "
              "SUM(ri.qty), SUM(ri.qty * ri.unit_cost) / SUM(ri.qty), %1 AS unit_short, MAX(pr.total_amount), "
              "MAX(pr.refund_amount), 0 FROM purchase_return_items ri JOIN purchase_returns pr "
              "ON pr.return_invoice=ri.return_invoice JOIN items i ON i.id=ri.item_id "
              "LEFT JOIN units u ON u.id=i.unit_id WHERE ri.item_id=?")
              .arg(unitFallback)
        + branchFilterSql(QStringLiteral("pr"))
        + newest(QStringLiteral("pr"), QStringLiteral("return_invoice"), QStringLiteral("return_date"),
                 QStringLiteral("purchase_returns"), QStringLiteral("purchase_return_items"),
                 branchFilterSql(QStringLiteral("d")))
        + QStringLiteral(" GROUP BY pr.return_invoice, party, pr.return_date, unit_short UNION ALL ")
        // What RMA cases moved: a unit handed to the customer in place of a faulty one, or
        // one back from the supplier. A product has few, so they are read whole.
        + QStringLiteral(
              "SELECT CASE WHEN sm.qty < 0 THEN 'RMA Replacement' ELSE 'RMA Return' END, r.rma_no, "
              "CASE WHEN sm.qty < 0 THEN COALESCE(NULLIF(r.customer,''), NULLIF(r.customer_phone,''), '') "
              "ELSE COALESCE(NULLIF(t.supplier_name,''), NULLIF(r.supplier_name,''), '') END AS party, sm.created_at, "
              "ABS(sm.qty), sm.unit_cost, %1 AS unit_short, 0, 0, 0 FROM rma_stock_movements k "
              "JOIN stock_movements sm ON sm.id=k.movement_id JOIN rma_records r ON r.id=k.rma_id "
              "LEFT JOIN rma_supplier_returns t ON t.rma_id=r.id JOIN items i ON i.id=sm.item_id "
              "LEFT JOIN units u ON u.id=i.unit_id WHERE sm.item_id=?")
              .arg(unitFallback)
        + branchFilterSql(QStringLiteral("sm"))
        // Transfers between branches and warehouses: a branch sees those it sent or received
        // (named by the branches at both ends) and those between its own warehouses. A
        // product has few, so they are read whole.
        + QStringLiteral(" UNION ALL SELECT 'Transfer', t.transfer_no, "
                         "CASE WHEN COALESCE(t.to_branch_id,0)<>COALESCE(t.from_branch_id,0) THEN "
                         "COALESCE((SELECT name FROM branches WHERE id=t.from_branch_id),'') || ' → ' || "
                         "COALESCE((SELECT name FROM branches WHERE id=t.to_branch_id),'') ELSE '' END AS party, "
                         "t.transfer_date, SUM(tl.qty), 0, %1 AS unit_short, 0, 0, 0 FROM stock_transfer_lines tl "
                         "JOIN stock_transfers t ON t.id=tl.transfer_id JOIN items i ON i.id=tl.item_id "
                         "LEFT JOIN units u ON u.id=i.unit_id WHERE tl.item_id=? AND (1=1")
              .arg(unitFallback)
        + branchFilterSql(QStringLiteral("tf")).replace(QStringLiteral("tf.branch_id"),
                                                        QStringLiteral("COALESCE(t.from_branch_id,0)"))
        + QStringLiteral(" OR 1=1")
        + branchFilterSql(QStringLiteral("tt")).replace(QStringLiteral("tt.branch_id"),
                                                        QStringLiteral("COALESCE(t.to_branch_id,0)"))
        + QStringLiteral(" OR (COALESCE(t.from_branch_id,0)=0 AND COALESCE(t.to_branch_id,0)=0 AND EXISTS (SELECT 1 "
                         "FROM stock_movements m WHERE m.item_id=tl.item_id AND m.movement='TRANSFER' "
                         "AND m.note LIKE 'Transfer ' || t.transfer_no || ':%'")
        + branchFilterSql(QStringLiteral("m")) + QStringLiteral("))")
        + QStringLiteral(") GROUP BY t.transfer_no, party, t.transfer_date, unit_short")
        + QStringLiteral(" ORDER BY transaction_date DESC, invoice_no DESC")
        + (limit > 0 ? QStringLiteral(" LIMIT ? OFFSET ?") : QString());

    QList<QVariantMap> rows;
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    // With offset 20 and limit 10, each kind must offer its newest 30 documents, because all the
    // rows up to the end of the page could come from a single kind.
    const int upTo = qMax(0, offset) + limit;
    // Values are bound in the order their placeholders stand in the SQL. The four rounds are
    // sales, purchases, sale returns and purchase returns; when paged, each needs the item id
    // twice and then the count.
    for (int i = 0; i < 4; ++i) {
        q.addBindValue(itemId);
        if (paged) {
            q.addBindValue(itemId);
            q.addBindValue(upTo);
        }
    }
    // The item ids of the RMA part and the transfer part, which have no inner limit and so take
    // one value each.
    q.addBindValue(itemId);
    q.addBindValue(itemId);
    // Unpaged, the SQL has six placeholders; paged, it has sixteen, ending with LIMIT and then
    // OFFSET. A new part in the union needs its values bound at its own place here.
    if (paged) {
        q.addBindValue(limit);
        q.addBindValue(qMax(0, offset));
    }
    if (!q.exec()) {
        qWarning() << "getItemTransactionHistory:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        const QString type = q.value(0).toString();
        const double total = q.value(7).toDouble();
        const double paid = q.value(8).toDouble();
        const double discount = q.value(9).toDouble();
        QString status;
        // The order of the tests matters. "RMA Return" also contains "Return", so RMA has to come
        // first, and RMA and transfer rows carry a total of 0, which the amount test further down
        // would report as "Paid".
        if (type.startsWith(QLatin1String("RMA")))
            status = QStringLiteral("RMA");
        else if (type == QLatin1String("Transfer"))
            status = QStringLiteral("Transfer");
        else if (type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
            status = QStringLiteral("Returned");
        // Nothing owed is settled first: a sale its returns wrote down to what was paid (or
        // to nothing, its money refunded) owes nothing, whatever is left of its paid amount.
        else if (total <= paid + discount + 0.0001)
            status = QStringLiteral("Paid");
        else if (paid <= 0.0001)
            status = QStringLiteral("Due");
        else
            status = QStringLiteral("Partial");
        // quantity and price are in the unit named by unit_short. RMA rows carry the absolute
        // quantity, with the direction told by the transaction type, and transfers carry a price
        // of 0.
        rows << QVariantMap{{QStringLiteral("transaction_type"), type},
                            {QStringLiteral("invoice_no"), q.value(1)},
                            {QStringLiteral("party"), q.value(2)},
                            {QStringLiteral("transaction_date"), q.value(3)},
                            {QStringLiteral("qty"), q.value(4)},
                            {QStringLiteral("unit_price"), q.value(5)},
                            {QStringLiteral("unit_short"), q.value(6)},
                            {QStringLiteral("payment_status"), status}};
    }
    return rows;
}
