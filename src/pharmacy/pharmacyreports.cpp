// The pharmacy report definitions: for a report, a filter, the day that counts as today
// and the expiry warning days, the report's title, columns and statement.
//
// Periods on sales and purchases compare the stored date text with day bounds, so the
// date indexes answer them (a function on the column would read every line the shop ever
// sold). Reports over documents group the period's lines first and read stock only for
// the medicines they list.

#include "pharmacy/pharmacyreports_p.h"

#include "data/reports/medicinestocklosses.h"
#include "data/stock/sellablestock.h"
#include "pharmacy/pharmacysoldvalue.h"

#include "data/branches/branchcontext.h"

#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace Pharmacy {

namespace {

using ReportEngine::Definition;

// Year first and fixed width, so comparing two such texts in SQL orders them like the dates they
// stand for.
const QString kReportDay = QStringLiteral("yyyy-MM-dd");

// The medicine base: only items that have a medicine-details row take part.
const QString kMedBase = QStringLiteral(
    " FROM items i JOIN medicine_details md ON md.item_id=i.id"
    " LEFT JOIN medicine_generics g ON g.id=md.generic_id"
    " LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id"
    " LEFT JOIN medicine_dosage_forms df ON df.id=md.dosage_form_id");
// The sold batch lines, sales first so the sale date's index leads.
const QString kSaleLines = QStringLiteral(
    " FROM sales sl JOIN sale_line_batches l ON l.sale_id=sl.sale_id"
    " JOIN items i ON i.id=l.item_id JOIN medicine_details md ON md.item_id=i.id"
    " LEFT JOIN medicine_generics g ON g.id=md.generic_id"
    " LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id");
// Units still with the customer: a line of 10 with 3 returned counts as 7.
const QString kNetQty = QStringLiteral("(l.qty-l.returned_qty)");
// What the kept units brought in, the sale's discounts shared out (see soldValueTerm).
const QString kSoldValue = soldValueTerm();
// The branch price is a left join, so a batch without a price of its own in the branch keeps its
// stock row, with NULL in the bp columns.
const QString kBatchStockJoin = QStringLiteral(
    " FROM medicine_batches b JOIN batch_warehouse_stock s ON s.batch_id=b.id"
    " LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=s.branch_id");

ReportColumn textColumn(const QString& key, const QString& label)
{
    return {key, label, false, false};
}

// `total` is false for figures that mean nothing when added over the rows, such as a rate, a
// margin or the days left.
ReportColumn numberColumn(const QString& key, const QString& label, bool total)
{
    return {key, label, true, total};
}

// Statement text and its values, kept in step: each piece brings the values of its own
// placeholders, so they stand in the order the placeholders do.
struct SqlText
{
    // Holds the SQL with its ? marks; `params` holds their values in the same order. A nested
    // piece therefore has to be added exactly where its text stands, not earlier or later.
    QString sql;
    QVariantList params;

    SqlText& add(const QString& text, const QVariantList& values = {})
    {
        sql += text;
        params += values;
        return *this;
    }
    SqlText& add(const SqlText& other) { return add(other.sql, other.params); }
};

// The filter in the form the statements need, filled once by build() and handed to each
// definition. Dates are ISO texts, and `branches` is settled here so that the parts of one report
// cannot see different branches.
struct Bounds
{
    QString from;     // first day, ISO
    QString to;       // last day, ISO, inclusive
    QString toNext;   // the day after `to`: stored date-times lie below it
    QString today;
    // Last day of the expiry warning, itself included.
    QString warnTo;
    // 0 stands for all warehouses.
    int warehouse = 0;
    ReportBranches branches;
};

// The statement that takes this in must have the aliases g and md as well as `nameCol`. "para" is
// bound three times as "%para%"; a medicine without a generic has a NULL name there and is found
// by the other two. A blank search gives an empty piece, which some definitions test to choose a
// shorter summary.
SqlText searchCondition(const ReportFilter& f, const QString& nameCol)
{
    const QString text = f.search.trimmed();
    if (text.isEmpty())
        return {};
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    return {QStringLiteral(" AND (%1 LIKE ? OR g.name LIKE ? OR md.brand_name LIKE ?)").arg(nameCol),
            {pattern, pattern, pattern}};
}

// Appends the medicine search behind a definition's own conditions.
void addSearch(SqlText& t, const ReportFilter& f, const QString& nameCol)
{
    t.add(searchCondition(f, nameCol));
}

SqlText warehouseCondition(const Bounds& d)
{
    // The value is bound twice: with 0 the first test holds for each row, otherwise the second
    // picks the one warehouse. The statement text stays the same in both cases.
    return {QStringLiteral(" AND (?=0 OR s.warehouse_id=?)"), {d.warehouse, d.warehouse}};
}

SqlText salePeriod(const Bounds& d)
{
    // The end is the next day, excluded. For 31 March, "2024-03-31 18:20" lies below "2024-04-01"
    // and is counted, while a test against "2024-03-31" as the last value would drop it, because
    // the longer text sorts behind.
    return {QStringLiteral(" AND sl.sale_date >= ? AND sl.sale_date < ?"), {d.from, d.toNext}};
}

SqlText purchasePeriod(const Bounds& d)
{
    return {QStringLiteral(" AND p.purchase_date >= ? AND p.purchase_date < ?"), {d.from, d.toNext}};
}

// Returns carry no date index; a return date that is not a date falls outside every period.
SqlText returnPeriod(const Bounds& d)
{
    // date() cuts off the time, so here both ends are plain days and inclusive, unlike the sale
    // and purchase periods. The creation time stands in only where the return date is NULL.
    return {QStringLiteral(" AND date(COALESCE(r.return_date,r.created_at)) BETWEEN ? AND ?"), {d.from, d.to}};
}

SqlText supplierCondition(const ReportFilter& f, const QString& column)
{
    // Without a chosen supplier there is no condition at all, so documents with no supplier stay
    // in as well.
    if (f.supplierId.isEmpty())
        return {};
    return {QStringLiteral(" AND %1=?").arg(column), {f.supplierId}};
}

// "NULL when any row holding good stock is unvalued, else the sum of good stock times
// the valuation", over the rows of a stock join: what the stock would sell for at its MRP.
QString valuedSum(const QString& column, const Bounds& d)
{
    // Ten units at 5.00 and four units without a price give NULL and not 50.00, which would look
    // like the full value. A row with no sellable units and no price does no harm: its product is
    // NULL and SUM skips it.
    const QString v = branchValuation(column);
    const QString sellable = SellableStock::qty(QDate::fromString(d.today, Qt::ISODate));
    return QStringLiteral("CASE WHEN SUM(CASE WHEN %2<>0 AND %1 IS NULL THEN 1 ELSE 0 END)>0 THEN NULL "
                          "ELSE SUM(%2*%1) END")
        .arg(v, sellable);
}

// What the sellable stock is worth as the balance sheet values it (SellableStock::
// heldUnitValue), over the rows of a stock join.
QString costSum(const Bounds& d)
{
    // TOTAL gives 0.0 where SUM would give NULL, so a cost value is a number even when there is
    // nothing to add. This differs on purpose from valuedSum, where NULL carries a meaning.
    return QStringLiteral("TOTAL(%1*%2)")
        .arg(SellableStock::qty(QDate::fromString(d.today, Qt::ISODate)), SellableStock::heldUnitValue());
}

// The sellable units of the stock rows summed (good units of batches not expired by the
// report's today).
QString sellableSum(const Bounds& d)
{
    // SUM over no rows is NULL. Where this figure can meet a medicine without stock rows, the
    // caller wraps it in COALESCE(...,0).
    return QStringLiteral("SUM(%1)").arg(SellableStock::qty(QDate::fromString(d.today, Qt::ISODate)));
}

// The stock of every medicine of the user's branches, grouped by medicine.
SqlText stockByItemSubquery(const Bounds& d)
{
    // Gives a bracketed subquery without an alias; the callers name it `st`. It reads the stock of
    // the chosen branches and warehouse in one pass, which suits reports that go over many
    // medicines; stockOfItem is the counterpart for a short list. Medicines with no stock row do
    // not appear in it.
    SqlText t;
    // The three-argument arg() fills the places in one pass, so a percent sign inside one inserted
    // expression is not taken for another place.
    t.add(QStringLiteral("(SELECT b.item_id AS item_id, %3 AS good, SUM(s.qty_quarantine) AS quar, "
                         "SUM(s.qty_damaged) AS dmg, %1 AS cost_val, %2 AS mrp_val")
              .arg(costSum(d), valuedSum(QStringLiteral("mrp"), d), sellableSum(d))
          + kBatchStockJoin + QStringLiteral(" WHERE 1=1"));
    t.add(warehouseCondition(d));
    t.add(QStringLiteral(" AND ") + branchScope(QStringLiteral("s"), d.branches) + QStringLiteral(" GROUP BY b.item_id)"));
    return t;
}

// One medicine's stock figure (`aggregate` over its stock rows), for the few medicines a
// report lists.
SqlText stockOfItem(const Bounds& d, const QString& aggregate, const QString& itemRef)
{
    // A correlated subquery: `itemRef` names a column of the query around it, and the sum is
    // worked out for that row's medicine. With no GROUP BY it gives one row even for a medicine
    // without stock, holding NULL for a SUM, so callers put COALESCE around it.
    SqlText t;
    // `aggregate` may use the aliases of kBatchStockJoin, which are b, s and bp.
    t.add(QStringLiteral("(SELECT %1").arg(aggregate) + kBatchStockJoin
          + QStringLiteral(" WHERE b.item_id=%1").arg(itemRef));
    t.add(warehouseCondition(d));
    t.add(QStringLiteral(" AND ") + branchScope(QStringLiteral("s"), d.branches) + QLatin1Char(')'));
    return t;
}

// The period's sold lines of the user's branches summed per medicine (`columns` over the
// lines `l`), before any name is read: the names are joined to one row per medicine.
SqlText soldByItem(const Bounds& d, const QString& columns)
{
    // The result is bracketed and has no alias; kSoldItemNames expects it to be called x.
    // `columns` can refer to sl and l only, since no other table is joined inside.
    SqlText t;
    // The branch scope stands first after WHERE because it carries no leading AND; the period
    // brings its own.
    t.add(QStringLiteral("(SELECT l.item_id AS item_id, %1 FROM sales sl JOIN sale_line_batches l "
                         "ON l.sale_id=sl.sale_id WHERE ")
              .arg(columns)
          + branchScope(QStringLiteral("sl"), d.branches));
    t.add(salePeriod(d));
    t.add(QStringLiteral(" GROUP BY l.item_id)"));
    return t;
}

// Each medicine's sales of the period and what they cost as the books count it: the kept
// units at their batch lines' cost, and what the units sold beyond a batch cost beyond that
// (MedicineStockLosses), on the day the books take it: item_id, qty, revenue, cost, profit.
SqlText soldAtBooksCost(const Bounds& d)
{
    // Two kinds of rows are stacked and then summed per medicine: sold lines with quantity,
    // revenue and cost, and extra cost rows with quantity and revenue 0. Seven kept units sold for
    // 70 at a unit cost of 6 give a cost of 42; an extra cost of 5 makes it 47 and the profit 23.
    SqlText t;
    t.add(QStringLiteral("(SELECT y.item_id AS item_id, TOTAL(y.qty) AS qty, TOTAL(y.revenue) AS revenue, "
                         "TOTAL(y.cost) AS cost, TOTAL(y.revenue)-TOTAL(y.cost) AS profit FROM (SELECT l.item_id AS "
                         "item_id, %1 AS qty, %2 AS revenue, %1*l.unit_cost AS cost FROM sales sl JOIN sale_line_batches l "
                         "ON l.sale_id=sl.sale_id WHERE ")
              .arg(kNetQty, kSoldValue)
          + branchScope(QStringLiteral("sl"), d.branches));
    t.add(salePeriod(d));
    // These rows bring their own two period bounds, bound behind those of salePeriod. A medicine
    // with such a cost but no sale in the period still gets a row: quantity 0, revenue 0 and the
    // cost as a loss.
    t.add(QStringLiteral(" UNION ALL SELECT sb.item_id, 0, 0, sb.v FROM (%1) sb) y GROUP BY y.item_id)")
              .arg(MedicineStockLosses::soldBeyondByItemSql(QStringLiteral(" AND ")
                                                            + branchScope(QStringLiteral("mbm"), d.branches))),
          {d.from, d.toNext});
    return t;
}

// Names the rows of a per-medicine subquery that must be called x. The inner join on
// medicine_details drops products that are not medicines, and the closing WHERE 1=1 lets further
// conditions start with AND.
const QString kSoldItemNames = QStringLiteral(
    " JOIN items i ON i.id=x.item_id JOIN medicine_details md ON md.item_id=i.id"
    " LEFT JOIN medicine_generics g ON g.id=md.generic_id"
    " LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id WHERE 1=1");

// Stock is left out of the row statement: the three quantity columns start at 0.0 and
// fillPageStock writes the figures for the rows of a page. The totals have a statement of their
// own, because the zeros in the rows cannot be added up.
Definition medicineStock(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Medicine Stock Report");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              textColumn(QStringLiteral("strength"), QStringLiteral("Strength")),
              textColumn(QStringLiteral("form"), QStringLiteral("Form")),
              textColumn(QStringLiteral("manufacturer"), QStringLiteral("Manufacturer")),
              numberColumn(QStringLiteral("good"), QStringLiteral("Sellable Qty"), true),
              numberColumn(QStringLiteral("quar"), QStringLiteral("Quarantine"), true),
              numberColumn(QStringLiteral("dmg"), QStringLiteral("Damaged"), true),
              numberColumn(QStringLiteral("min_stock"), QStringLiteral("Min Stock"), false)};
    // Used in the rows, in the count and in the sums, so the three cover the same medicines.
    const SqlText search = searchCondition(f, QStringLiteral("i.name"));
    // Every active medicine is a row, stocked or not: the rows need no stock, the page
    // reads it for its own medicines and the totals in one pass over the branch's stock.
    SqlText rows;
    // item_id is not among the columns shown. fillPageStock needs it to find the stock of a row
    // and removes it. The aliases good, quar and dmg must match the keys it writes.
    rows.add(QStringLiteral("SELECT i.id AS item_id, i.name AS medicine, g.name AS generic, md.strength AS strength, "
                            "df.name AS form, mf.name AS manufacturer, 0.0 AS good, 0.0 AS quar, 0.0 AS dmg, "
                            "i.min_stock AS min_stock")
             + kMedBase + QStringLiteral(" WHERE i.is_active=1"));
    rows.add(search).add(QStringLiteral(" ORDER BY i.name COLLATE NOCASE, i.id"));
    s.sql = rows.sql;
    s.params = rows.params;
    SqlText summary;
    // The count is a subquery of its own because it includes medicines without stock, while the
    // sums beside it run over stock rows and would miss them.
    summary.add(QStringLiteral("SELECT (SELECT COUNT(*)") + kMedBase + QStringLiteral(" WHERE i.is_active=1"));
    summary.add(search);
    summary.add(QStringLiteral("), COALESCE(%1,0) AS good, COALESCE(SUM(s.qty_quarantine),0) AS quar, "
                               "COALESCE(SUM(s.qty_damaged),0) AS dmg FROM batch_warehouse_stock s "
                               "JOIN medicine_batches b ON b.id=s.batch_id JOIN items i ON i.id=b.item_id "
                               "JOIN medicine_details md ON md.item_id=i.id "
                               "LEFT JOIN medicine_generics g ON g.id=md.generic_id WHERE i.is_active=1")
                    .arg(sellableSum(d)));
    summary.add(warehouseCondition(d));
    // The search is added a second time, for the sums. Its values are bound twice as well: those
    // of the count first, then the warehouse, then these.
    summary.add(QStringLiteral(" AND ") + branchScope(QStringLiteral("s"), d.branches)).add(search);
    s.summarySql = summary.sql;
    s.summaryParams = summary.params;
    // Marks the rows as lacking their stock, which belongs to the chosen warehouse below and to
    // the same branches as the totals.
    s.pageStock = true;
    s.warehouseId = d.warehouse;
    return s;
}

// Four reports share these columns and this statement; `id` chooses the title and one extra
// condition on the expiry. The batch-wise stock report has no such condition and ignores the
// period.
Definition batchRows(ReportId id, const ReportFilter& f, const Bounds& d)
{
    Definition s;
    switch (id) {
    case ReportId::BatchStock:
        s.title = QStringLiteral("Batch-wise Stock Report");
        break;
    case ReportId::Expiry:
        s.title = QStringLiteral("Expiry Report");
        break;
    case ReportId::NearExpiry:
        s.title = QStringLiteral("Near Expiry Report");
        break;
    // Stands for ExpiredMedicine, the remaining id that build() sends here.
    default:
        s.title = QStringLiteral("Expired Medicine Report");
        break;
    }
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              textColumn(QStringLiteral("batch_no"), QStringLiteral("Batch")),
              textColumn(QStringLiteral("expiry_date"), QStringLiteral("Expiry")),
              textColumn(QStringLiteral("state"), QStringLiteral("Status")),
              numberColumn(QStringLiteral("days_left"), QStringLiteral("Days Left"), false),
              textColumn(QStringLiteral("warehouse"), QStringLiteral("Warehouse")),
              numberColumn(QStringLiteral("good"), QStringLiteral("Sellable"), true),
              numberColumn(QStringLiteral("expired"), QStringLiteral("Expired"), true),
              numberColumn(QStringLiteral("quar"), QStringLiteral("Quarantine"), true),
              numberColumn(QStringLiteral("dmg"), QStringLiteral("Damaged"), true),
              numberColumn(QStringLiteral("cost_value"), QStringLiteral("Cost Value"), true),
              numberColumn(QStringLiteral("expired_value"), QStringLiteral("Expired Value"), true)};
    // The stock value is what can be sold; the expired batches' good units are valued apart,
    // and quarantined or damaged units not at all; each unit as the balance sheet values it.
    const QDate today = QDate::fromString(d.today, Qt::ISODate);
    // One set of expressions serves the rows and the summary, so the totals use the same rule for
    // sellable, expired and value as the lines above them.
    const QString sellable = SellableStock::qty(today);
    const QString expired = SellableStock::expiredQty(today);
    const QString cost = SellableStock::heldUnitValue();
    SqlText t;
    // A batch is still usable on its expiry day. With today 2024-06-10 and 90 warning days, an
    // expiry of 2024-06-09 is Expired with -1 days left, 2024-06-10 is Near Expiry with 0, and
    // 2024-09-08 is the last Near Expiry day. The three values are bound in the order of their
    // marks: today, warning end, today.
    t.add(QStringLiteral("SELECT i.name AS medicine, g.name AS generic, b.batch_no AS batch_no, "
                         "b.expiry_date AS expiry_date, CASE WHEN b.expiry_date<? THEN 'Expired' "
                         "WHEN b.expiry_date<=? THEN 'Near Expiry' ELSE 'Valid' END AS state, "
                         "CAST(julianday(b.expiry_date)-julianday(?) AS INTEGER) AS days_left, "
                         "COALESCE(w.name,'WH '||s.warehouse_id) AS warehouse, %2 AS good, %3 AS expired, "
                         "s.qty_quarantine AS quar, s.qty_damaged AS dmg, "
                         "%2*%1 AS cost_value, %3*%1 AS expired_value")
              .arg(cost, sellable, expired),
          {d.today, d.warnTo, d.today});
    // One line per batch and warehouse. A stock row with nothing good, quarantined or damaged is
    // left out, so used-up batches do not fill the report.
    t.add(kMedBase
          + QStringLiteral(" JOIN medicine_batches b ON b.item_id=i.id JOIN batch_warehouse_stock s ON s.batch_id=b.id "
                           "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=s.branch_id "
                           "LEFT JOIN warehouses w ON w.id=s.warehouse_id "
                           "WHERE (s.qty_good+s.qty_quarantine+s.qty_damaged)>0"));
    // Gathers the conditions that the row statement and the summary share. They may use the
    // aliases s and b only, as the summary joins neither the product nor its generic.
    SqlText rows;
    rows.add(warehouseCondition(d));
    rows.add(QStringLiteral(" AND ") + branchScope(QStringLiteral("s"), d.branches));
    // The period of the filter applies to the expiry date here, both days included. Near expiry
    // runs from today to the warning end and asks for good units, so a batch that is only
    // quarantined or damaged is not listed; the expired report starts strictly before today.
    if (id == ReportId::Expiry)
        rows.add(QStringLiteral(" AND b.expiry_date BETWEEN ? AND ?"), {d.from, d.to});
    else if (id == ReportId::NearExpiry)
        rows.add(QStringLiteral(" AND b.expiry_date BETWEEN ? AND ? AND s.qty_good>0"), {d.today, d.warnTo});
    else if (id == ReportId::ExpiredMedicine)
        rows.add(QStringLiteral(" AND b.expiry_date<?"), {d.today});
    const SqlText search = searchCondition(f, QStringLiteral("i.name"));
    t.add(rows).add(search);
    // The stock row's id settles ties of date and name, so the order is the same each time and no
    // line changes pages.
    t.add(QStringLiteral(" ORDER BY b.expiry_date ASC, i.name COLLATE NOCASE, s.id"));
    s.sql = t.sql;
    s.params = t.params;
    // Without a search the rows are counted and summed without their names.
    if (search.sql.isEmpty()) {
        SqlText summary;
        // medicine_details is joined although none of its columns is read: it keeps out batches of
        // products that are not medicines, as the row statement does. With a search this summary
        // is not built, since the columns searched are not joined here.
        summary.add(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(%2),0) AS good, COALESCE(SUM(%3),0) AS expired, "
                                   "COALESCE(SUM(s.qty_quarantine),0) AS quar, COALESCE(SUM(s.qty_damaged),0) AS dmg, "
                                   "COALESCE(SUM(%2*%1),0) AS cost_value, COALESCE(SUM(%3*%1),0) AS expired_value "
                                   "FROM batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "
                                   "JOIN medicine_details md ON md.item_id=b.item_id "
                                   "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id "
                                   "AND bp.branch_id=s.branch_id WHERE (s.qty_good+s.qty_quarantine+s.qty_damaged)>0")
                        .arg(cost, sellable, expired));
        summary.add(rows);
        s.summarySql = summary.sql;
        s.summaryParams = summary.params;
    }
    return s;
}

// Ranks medicines by kept units sold in the period and shows today's sellable stock beside them.
Definition fastMoving(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Fast Moving Medicine");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty Sold"), true),
              numberColumn(QStringLiteral("amount"), QStringLiteral("Sales Amount"), true),
              numberColumn(QStringLiteral("stock"), QStringLiteral("Stock Now"), false)};
    // At least one row is asked for. A negative limit would mean no limit at all to SQLite.
    const int top = std::max(1, f.topN);
    // The best sellers first; the stock only for the few listed.
    SqlText t;
    // The ranking with its limit is finished first; the stock subquery then runs once for each
    // medicine left, not for each medicine sold.
    t.add(QStringLiteral("WITH top_sold AS MATERIALIZED (SELECT x.item_id AS item_id, i.name AS medicine, "
                         "g.name AS generic, x.qty AS qty, x.amount AS amount FROM "));
    t.add(soldByItem(d, QStringLiteral("SUM(%1) AS qty, SUM(%2) AS amount").arg(kNetQty, kSoldValue)));
    // Drops medicines whose sales in the period were all returned.
    t.add(QStringLiteral(" x") + kSoldItemNames + QStringLiteral(" AND x.qty>0"));
    addSearch(t, f, QStringLiteral("i.name"));
    // The limit is an integer written into the text, so it takes no place among the bound values.
    // The name settles which of two equal sellers is kept.
    t.add(QStringLiteral(" ORDER BY x.qty DESC, i.name COLLATE NOCASE LIMIT %1) SELECT medicine, generic, qty, "
                         "amount, COALESCE(")
              .arg(top));
    t.add(stockOfItem(d, sellableSum(d), QStringLiteral("top_sold.item_id")));
    // The order is stated again because reading from the named subquery does not promise to keep
    // it.
    t.add(QStringLiteral(",0) AS stock FROM top_sold ORDER BY qty DESC, medicine COLLATE NOCASE"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Built from the inside out: x holds what was sold in the period, y keeps the medicines within the
// limit and adds their stock, and the outer query drops those without stock and values the rest.
Definition slowMoving(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Slow Moving Medicine");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              numberColumn(QStringLiteral("sold"), QStringLiteral("Qty Sold"), true),
              numberColumn(QStringLiteral("stock"), QStringLiteral("Stock"), true),
              numberColumn(QStringLiteral("stock_value"), QStringLiteral("Stock Value"), true),
              textColumn(QStringLiteral("last_sale"), QStringLiteral("Last Sale"))};
    // The period's sellers of at most the limit first; stock only for those.
    SqlText t;
    t.add(QStringLiteral("SELECT i.name AS medicine, g.name AS generic, y.sold AS sold, y.stock AS stock, COALESCE("));
    // This subquery stands before the inner ones in the text, so its warehouse values are bound
    // before theirs although it refers to the result of y.
    t.add(stockOfItem(d, costSum(d), QStringLiteral("y.item_id")));
    t.add(QStringLiteral(",0) AS stock_value, y.last_sale AS last_sale FROM (SELECT x.item_id AS item_id, "
                         "x.sold AS sold, x.last_sale AS last_sale, COALESCE("));
    t.add(stockOfItem(d, sellableSum(d), QStringLiteral("x.item_id")));
    t.add(QStringLiteral(",0) AS stock FROM "));
    // The last sale is the latest within the period, since only the period's lines are read; the
    // dead stock report looks at the whole history instead.
    t.add(soldByItem(d, QStringLiteral("SUM(%1) AS sold, date(MAX(sl.sale_date)) AS last_sale").arg(kNetQty)));
    // With a limit of 5, a medicine that sold 5 is listed and one that sold 6 is not. One that
    // sold nothing is left out too: it can show up as dead stock.
    t.add(QStringLiteral(" x") + kSoldItemNames + QStringLiteral(" AND x.sold>0 AND x.sold<=?"), {f.slowMaxQty});
    addSearch(t, f, QStringLiteral("i.name"));
    t.add(QStringLiteral(") y "));
    // The names are joined again because y passes on only the item id and its figures.
    t.add(QStringLiteral("JOIN items i ON i.id=y.item_id LEFT JOIN medicine_details md ON md.item_id=i.id "
                         "LEFT JOIN medicine_generics g ON g.id=md.generic_id WHERE y.stock>0 "
                         "ORDER BY y.sold ASC, i.name COLLATE NOCASE"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Lists medicines with sellable stock that had no sale for the given number of days. The from and
// to dates of the filter play no part; the count goes back from `today`.
Definition deadStock(const ReportFilter& f, const Bounds& d, const QDate& today)
{
    Definition s;
    s.title = QStringLiteral("Dead Stock Report");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              numberColumn(QStringLiteral("stock"), QStringLiteral("Stock"), true),
              numberColumn(QStringLiteral("stock_value"), QStringLiteral("Stock Value"), true),
              textColumn(QStringLiteral("last_sale"), QStringLiteral("Last Sale")),
              numberColumn(QStringLiteral("idle_days"), QStringLiteral("Idle Days"), false)};
    // Today 2024-06-30 and 30 days give 2024-05-31; a sale on that very day still keeps a medicine
    // off the list. A setting of 0 or less counts as one day.
    const QString cutoff = today.addDays(-std::max(1, f.deadDays)).toString(kReportDay);
    // A medicine is dead when none of it sold on or after the cut-off day: only the sales
    // since then are read, and the last sale ever only for the medicines listed.
    SqlText t;
    // The wrapper z is there so that idle_days can use last_sale, which a select list cannot read
    // by its alias. A medicine never sold in these branches has NULL for both.
    t.add(QStringLiteral("SELECT z.medicine AS medicine, z.generic AS generic, z.stock AS stock, "
                         "z.stock_value AS stock_value, z.last_sale AS last_sale, "
                         "CAST(julianday(?)-julianday(z.last_sale) AS INTEGER) AS idle_days FROM ("
                         "SELECT i.name AS medicine, g.name AS generic, st.good AS stock, st.cost_val AS stock_value, "
                         "(SELECT date(MAX(sl.sale_date)) FROM sale_line_batches l JOIN sales sl "
                         "ON sl.sale_id=l.sale_id WHERE l.item_id=i.id AND ")
              + branchScope(QStringLiteral("sl"), d.branches) + QStringLiteral(") AS last_sale") + kMedBase
              + QStringLiteral(" JOIN "),
          {d.today});
    // Inner join: a medicine without a stock row drops out here. The values bound so far are today
    // and then this subquery's; the cut-off follows.
    t.add(stockByItemSubquery(d));
    // A sale counts even when its units came back later, as returned quantities are not looked at.
    // NOT IN is true for no row once its list holds a NULL, so the inner query must give item ids
    // only.
    t.add(QStringLiteral(" st ON st.item_id=i.id WHERE st.good>0 AND i.id NOT IN (SELECT l.item_id FROM sales sl "
                         "JOIN sale_line_batches l ON l.sale_id=sl.sale_id WHERE sl.sale_date>=? AND ")
              + branchScope(QStringLiteral("sl"), d.branches) + QLatin1Char(')'),
          {cutoff});
    addSearch(t, f, QStringLiteral("i.name"));
    t.add(QStringLiteral(") z ORDER BY z.stock_value DESC, z.medicine COLLATE NOCASE"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Sets the cost of the sellable stock against what it would bring at MRP. The stock is the present
// one, so the period of the filter has no effect.
Definition stockValuation(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Stock Valuation Report");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              numberColumn(QStringLiteral("good"), QStringLiteral("Sellable Qty"), true),
              numberColumn(QStringLiteral("cost_val"), QStringLiteral("Cost Value"), true),
              numberColumn(QStringLiteral("mrp_val"), QStringLiteral("MRP Value"), true),
              numberColumn(QStringLiteral("potential"), QStringLiteral("Potential Margin"), true)};
    SqlText t;
    // A cost of 400 and an MRP value of 520 give a potential margin of 120. Where valuedSum found
    // stock without a price, the MRP value is NULL and so is the margin.
    t.add(QStringLiteral("SELECT i.name AS medicine, g.name AS generic, st.good AS good, st.cost_val AS cost_val, "
                         "st.mrp_val AS mrp_val, st.mrp_val-st.cost_val AS potential")
          + kMedBase + QStringLiteral(" JOIN "));
    t.add(stockByItemSubquery(d));
    t.add(QStringLiteral(" st ON st.item_id=i.id WHERE st.good>0"));
    addSearch(t, f, QStringLiteral("i.name"));
    t.add(QStringLiteral(" ORDER BY st.cost_val DESC, i.name COLLATE NOCASE"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Compares sellable stock with each medicine's minimum, so expired, quarantined and damaged units
// do not put off a reorder.
Definition reorder(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Reorder Report");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              textColumn(QStringLiteral("manufacturer"), QStringLiteral("Manufacturer")),
              numberColumn(QStringLiteral("stock"), QStringLiteral("Stock"), false),
              numberColumn(QStringLiteral("min_stock"), QStringLiteral("Min Stock"), false),
              numberColumn(QStringLiteral("shortfall"), QStringLiteral("Shortfall"), true),
              textColumn(QStringLiteral("last_supplier"), QStringLiteral("Last Supplier"))};
    // Only medicines with a minimum take part, each with its own stock read.
    SqlText t;
    // The wrapper r makes the stock available by name for the shortfall and the filter. The last
    // supplier comes from the newest purchase line of the medicine in any branch, as no branch
    // condition is set there; of two purchases on one date the higher id wins.
    t.add(QStringLiteral("SELECT r.medicine AS medicine, r.generic AS generic, r.manufacturer AS manufacturer, "
                         "r.stock AS stock, r.min_stock AS min_stock, r.min_stock-r.stock AS shortfall, "
                         "(SELECT p.supplier_name FROM purchase_lines pl JOIN purchases p "
                         "ON p.purchase_id=pl.purchase_id WHERE pl.item_id=r.item_id "
                         "ORDER BY p.purchase_date DESC, p.id DESC LIMIT 1) AS last_supplier FROM ("
                         "SELECT i.id AS item_id, i.name AS medicine, g.name AS generic, mf.name AS manufacturer, "
                         "i.min_stock AS min_stock, COALESCE("));
    t.add(stockOfItem(d, sellableSum(d), QStringLiteral("i.id")));
    t.add(QStringLiteral(",0) AS stock") + kMedBase + QStringLiteral(" WHERE i.is_active=1 AND i.min_stock>0"));
    addSearch(t, f, QStringLiteral("i.name"));
    // A medicine exactly at its minimum is listed with a shortfall of 0; stock 4 with a minimum of
    // 10 gives 6.
    t.add(QStringLiteral(") r WHERE r.stock<=r.min_stock ORDER BY shortfall DESC, r.medicine COLLATE NOCASE"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// One statement for three groupings: `key` is the SQL expression grouped by and `label` the
// heading of its column.
Definition salesGrouped(ReportId id, const ReportFilter& f, const Bounds& d)
{
    Definition s;
    QString key;
    QString label;
    if (id == ReportId::GenericSales) {
        s.title = QStringLiteral("Generic-wise Sales Report");
        // The fallback text gathers medicines without a generic in one named group; the
        // manufacturer key does the same.
        key = QStringLiteral("COALESCE(g.name,'(No generic)')");
        label = QStringLiteral("Generic");
    } else if (id == ReportId::BrandSales) {
        s.title = QStringLiteral("Brand-wise Sales Report");
        // A medicine without a brand name forms a group under its own product name.
        key = QStringLiteral("COALESCE(md.brand_name,i.name)");
        label = QStringLiteral("Brand");
    } else {
        s.title = QStringLiteral("Manufacturer-wise Sales Report");
        key = QStringLiteral("COALESCE(mf.name,'(No manufacturer)')");
        label = QStringLiteral("Manufacturer");
    }
    s.cols = {textColumn(QStringLiteral("name"), label),
              numberColumn(QStringLiteral("medicines"), QStringLiteral("Medicines"), false),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty Sold"), true),
              numberColumn(QStringLiteral("amount"), QStringLiteral("Sales Amount"), true),
              numberColumn(QStringLiteral("cost"), QStringLiteral("Cost"), true),
              numberColumn(QStringLiteral("profit"), QStringLiteral("Profit"), true)};
    SqlText t;
    // x holds one row per medicine, so COUNT(*) counts medicines and not sales lines.
    t.add(QStringLiteral("SELECT %1 AS name, COUNT(*) AS medicines, SUM(x.qty) AS qty, SUM(x.revenue) AS amount, "
                         "SUM(x.cost) AS cost, SUM(x.profit) AS profit FROM ")
              .arg(key));
    t.add(soldAtBooksCost(d));
    t.add(QStringLiteral(" x") + kSoldItemNames);
    addSearch(t, f, QStringLiteral("i.name"));
    // The expression is repeated and not the alias `name`, because several joined tables have a
    // column of that name.
    t.add(QStringLiteral(" GROUP BY %1 ORDER BY amount DESC, name").arg(key));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Lists purchase lines that were booked to a batch; lines without one are left out by batch_id>0.
Definition medicinePurchase(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Medicine Purchase Report");
    s.cols = {textColumn(QStringLiteral("date"), QStringLiteral("Date")),
              textColumn(QStringLiteral("invoice"), QStringLiteral("Invoice")),
              textColumn(QStringLiteral("supplier"), QStringLiteral("Supplier")),
              textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("batch_no"), QStringLiteral("Batch")),
              textColumn(QStringLiteral("expiry_date"), QStringLiteral("Expiry")),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty"), true),
              numberColumn(QStringLiteral("free_qty"), QStringLiteral("Free"), true),
              numberColumn(QStringLiteral("rate"), QStringLiteral("Rate"), false),
              numberColumn(QStringLiteral("trade_discount"), QStringLiteral("Trade Disc."), true),
              numberColumn(QStringLiteral("effective_cost"), QStringLiteral("Eff. Cost"), false),
              numberColumn(QStringLiteral("total"), QStringLiteral("Total"), true)};
    SqlText t;
    // The stored quantity includes the free units. With 110 units, 10 of them free, a line total
    // of 950 and a trade discount of 50, the report shows 100 bought, 10 free and a rate of
    // (950+50)/100 = 10. A line of free units only has no paid quantity to divide by, and its rate
    // is NULL.
    t.add(QStringLiteral(
        "SELECT date(p.purchase_date) AS date, COALESCE(NULLIF(p.invoice_no,''),p.purchase_id) AS invoice, "
        "p.supplier_name AS supplier, i.name AS medicine, pl.batch_no AS batch_no, pl.expiry_date AS expiry_date, "
        "pl.qty-COALESCE(pl.free_qty,0) AS qty, COALESCE(pl.free_qty,0) AS free_qty, "
        "(pl.line_total+COALESCE(pl.trade_discount,0))/NULLIF(pl.qty-COALESCE(pl.free_qty,0),0) AS rate, "
        "COALESCE(pl.trade_discount,0) AS trade_discount, pl.effective_cost AS effective_cost, pl.line_total AS total "
        "FROM purchases p JOIN purchase_lines pl ON pl.purchase_id=p.purchase_id JOIN items i ON i.id=pl.item_id "
        "JOIN medicine_details md ON md.item_id=i.id LEFT JOIN medicine_generics g ON g.id=md.generic_id "
        "WHERE pl.batch_id>0 AND ")
          + branchScope(QStringLiteral("p"), d.branches));
    t.add(purchasePeriod(d)).add(supplierCondition(f, QStringLiteral("p.supplier_id")));
    addSearch(t, f, QStringLiteral("i.name"));
    t.add(QStringLiteral(" ORDER BY p.purchase_date DESC, pl.id DESC"));
    s.sql = t.sql;
    s.params = t.params;
    return s;
}

// Prepares up to three statements from the same conditions: the full list, a summary when nothing
// is searched, and one for a single page. A change to a condition has to reach each of them.
Definition medicineSales(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Medicine Sales Report");
    s.cols = {textColumn(QStringLiteral("date"), QStringLiteral("Date")),
              textColumn(QStringLiteral("invoice"), QStringLiteral("Invoice")),
              textColumn(QStringLiteral("customer"), QStringLiteral("Customer")),
              textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              textColumn(QStringLiteral("batch_no"), QStringLiteral("Batch")),
              textColumn(QStringLiteral("expiry_date"), QStringLiteral("Expiry")),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty"), true),
              numberColumn(QStringLiteral("returned"), QStringLiteral("Returned"), true),
              numberColumn(QStringLiteral("price"), QStringLiteral("Price"), false),
              numberColumn(QStringLiteral("total"), QStringLiteral("Total"), true)};
    // The price is the value divided by the kept units, so it includes the line's share of the
    // discounts: 10 sold, 2 returned and a value of 72 give 9.00. A line returned in full has no
    // kept units, and the stored unit price is shown.
    const QString columns = QStringLiteral(
        "SELECT date(sl.sale_date) AS date, l.sale_id AS invoice, sl.customer_name AS customer, i.name AS medicine, "
        "g.name AS generic, l.batch_no AS batch_no, l.expiry_date AS expiry_date, l.qty AS qty, "
        "l.returned_qty AS returned, CASE WHEN %1>0 THEN %2/%1 ELSE l.unit_price END AS price, %2 AS total")
                                .arg(kNetQty, kSoldValue);
    const SqlText search = searchCondition(f, QStringLiteral("i.name"));
    SqlText t;
    t.add(columns + kSaleLines + QStringLiteral(" WHERE ") + branchScope(QStringLiteral("sl"), d.branches));
    t.add(salePeriod(d)).add(search);
    s.sql = t.sql + QStringLiteral(" ORDER BY sl.sale_date DESC, l.id DESC");
    s.params = t.params;
    // Without a search the period's lines are counted and summed without their names.
    if (search.sql.isEmpty()) {
        SqlText summary;
        // The join on medicine_details keeps the count equal to the rows, which leave out products
        // that are not medicines.
        summary.add(QStringLiteral("SELECT COUNT(*), COALESCE(SUM(l.qty),0) AS qty, COALESCE(SUM(l.returned_qty),0) "
                                   "AS returned, COALESCE(SUM(%1),0) AS total FROM sales sl "
                                   "JOIN sale_line_batches l ON l.sale_id=sl.sale_id "
                                   "JOIN medicine_details md ON md.item_id=l.item_id WHERE ")
                        .arg(kSoldValue)
                    + branchScope(QStringLiteral("sl"), d.branches));
        summary.add(salePeriod(d));
        s.summarySql = summary.sql;
        s.summaryParams = summary.params;
    }
    // The page's lines are picked first, in the sale date's index order, then named.
    SqlText page;
    // The inner query carries only the line id and the sale date, together with the search, which
    // is why it still needs the name joins of kSaleLines.
    page.add(columns + QStringLiteral(" FROM (SELECT l.id AS line_id, sl.sale_date AS sold_at") + kSaleLines
             + QStringLiteral(" WHERE ") + branchScope(QStringLiteral("sl"), d.branches));
    page.add(salePeriod(d)).add(search);
    // {LIMIT} is a marker and not SQL, so it must be replaced before the statement runs. It stands
    // inside the brackets so that the cut is made before the outer joins. The outer order repeats
    // the inner one, as a join need not keep it, and both match the full list.
    page.add(QStringLiteral(" ORDER BY sl.sale_date DESC, l.id DESC{LIMIT}) pg JOIN sale_line_batches l "
                            "ON l.id=pg.line_id JOIN sales sl ON sl.sale_id=l.sale_id JOIN items i ON i.id=l.item_id "
                            "JOIN medicine_details md ON md.item_id=i.id "
                            "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                            "ORDER BY pg.sold_at DESC, pg.line_id DESC"));
    s.pageSql = page.sql;
    s.pageParams = page.params;
    return s;
}

// One row per medicine from the same subquery as the grouped sales reports, so the profits of both
// come from the same figures.
Definition medicineProfit(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Medicine Profit Report");
    s.cols = {textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("generic"), QStringLiteral("Generic")),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty Sold"), true),
              numberColumn(QStringLiteral("revenue"), QStringLiteral("Revenue"), true),
              numberColumn(QStringLiteral("cost"), QStringLiteral("Cost"), true),
              numberColumn(QStringLiteral("profit"), QStringLiteral("Profit"), true),
              numberColumn(QStringLiteral("margin"), QStringLiteral("Margin %"), false)};
    SqlText t;
    // Revenue 200 with a profit of 50 gives a margin of 25.00. Without revenue the margin is set
    // to 0, which also covers a medicine that has only an extra cost in the period.
    t.add(QStringLiteral("SELECT i.name AS medicine, g.name AS generic, x.qty AS qty, x.revenue AS revenue, "
                         "x.cost AS cost, x.profit AS profit, CASE WHEN x.revenue>0 THEN "
                         "ROUND(100.0*x.profit/x.revenue,2) ELSE 0 END AS margin FROM "));
    t.add(soldAtBooksCost(d));
    t.add(QStringLiteral(" x") + kSoldItemNames);
    addSearch(t, f, QStringLiteral("i.name"));
    t.add(QStringLiteral(" ORDER BY x.profit DESC, i.name COLLATE NOCASE"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Sums whole purchases per supplier. The medicine search is not applied; branch, period and
// supplier are.
Definition supplierPurchase(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Supplier-wise Purchase Report");
    s.cols = {textColumn(QStringLiteral("supplier"), QStringLiteral("Supplier")),
              numberColumn(QStringLiteral("invoices"), QStringLiteral("Invoices"), true),
              numberColumn(QStringLiteral("total"), QStringLiteral("Purchase Total"), true),
              numberColumn(QStringLiteral("paid"), QStringLiteral("Paid"), true),
              numberColumn(QStringLiteral("due"), QStringLiteral("Due"), true),
              numberColumn(QStringLiteral("free_qty"), QStringLiteral("Free Qty"), true)};
    SqlText t;
    // The lines are tested with EXISTS and not joined, because a join would count a purchase's
    // total once per line: a purchase of 500 with three batch lines would add 1500. The totals
    // cover the whole purchase, including lines without a batch.
    t.add(QStringLiteral("SELECT COALESCE(NULLIF(p.supplier_name,''),'(Unknown)') AS supplier, COUNT(*) AS invoices, "
                         "SUM(p.total) AS total, SUM(p.paid) AS paid, SUM(p.total-p.paid) AS due, "
                         "COALESCE(SUM((SELECT SUM(pl.free_qty) FROM purchase_lines pl "
                         "WHERE pl.purchase_id=p.purchase_id AND pl.batch_id>0)),0) AS free_qty "
                         "FROM purchases p WHERE EXISTS(SELECT 1 FROM purchase_lines pl "
                         "WHERE pl.purchase_id=p.purchase_id AND pl.batch_id>0) AND ")
          + branchScope(QStringLiteral("p"), d.branches));
    t.add(purchasePeriod(d)).add(supplierCondition(f, QStringLiteral("p.supplier_id")));
    // Grouping uses the id and the stored name together, so purchases of one supplier id under two
    // names stand as two rows.
    t.add(QStringLiteral(" GROUP BY p.supplier_id, p.supplier_name ORDER BY total DESC, supplier"));
    s.sql = t.sql;
    s.params = t.params;
    s.once = true;
    return s;
}

// Lists returned purchase lines that belong to a batch. Of the filter, the branch, the period and
// the supplier count; the search does not.
Definition purchaseReturn(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Purchase Return Report");
    s.cols = {textColumn(QStringLiteral("date"), QStringLiteral("Date")),
              textColumn(QStringLiteral("invoice"), QStringLiteral("Return No")),
              textColumn(QStringLiteral("purchase"), QStringLiteral("Purchase Inv.")),
              textColumn(QStringLiteral("supplier"), QStringLiteral("Supplier")),
              textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("batch_no"), QStringLiteral("Batch")),
              textColumn(QStringLiteral("expiry_date"), QStringLiteral("Expiry")),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty"), true),
              numberColumn(QStringLiteral("unit_cost"), QStringLiteral("Unit Cost"), false),
              numberColumn(QStringLiteral("amount"), QStringLiteral("Amount"), true),
              textColumn(QStringLiteral("reason"), QStringLiteral("Reason"))};
    SqlText t;
    // The reason given for the line goes before the one given for the whole return.
    t.add(QStringLiteral("SELECT date(COALESCE(r.return_date,r.created_at)) AS date, r.return_invoice AS invoice, "
                         "r.purchase_invoice AS purchase, r.supplier_name AS supplier, i.name AS medicine, "
                         "ri.batch_no AS batch_no, ri.expiry_date AS expiry_date, ri.qty AS qty, "
                         "ri.unit_cost AS unit_cost, ri.return_amount AS amount, "
                         "COALESCE(NULLIF(ri.reason,''),r.reason) AS reason FROM purchase_returns r "
                         "JOIN purchase_return_items ri ON ri.return_invoice=r.return_invoice "
                         "JOIN items i ON i.id=ri.item_id WHERE ri.batch_id>0 AND ")
          + branchScope(QStringLiteral("r"), d.branches));
    t.add(returnPeriod(d)).add(supplierCondition(f, QStringLiteral("r.supplier_id")));
    t.add(QStringLiteral(" ORDER BY r.return_date DESC, ri.id DESC"));
    s.sql = t.sql;
    s.params = t.params;
    return s;
}

// Takes no filter, so branch and period are the only limits, and both come through `d`.
Definition salesReturn(const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Sales Return Report");
    s.cols = {textColumn(QStringLiteral("date"), QStringLiteral("Date")),
              textColumn(QStringLiteral("invoice"), QStringLiteral("Return No")),
              textColumn(QStringLiteral("sale"), QStringLiteral("Sale Inv.")),
              textColumn(QStringLiteral("customer"), QStringLiteral("Customer")),
              textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("batch_no"), QStringLiteral("Batch")),
              textColumn(QStringLiteral("expiry_date"), QStringLiteral("Expiry")),
              numberColumn(QStringLiteral("qty"), QStringLiteral("Qty"), true),
              textColumn(QStringLiteral("condition"), QStringLiteral("Condition")),
              textColumn(QStringLiteral("stock_bucket"), QStringLiteral("Restocked As")),
              numberColumn(QStringLiteral("amount"), QStringLiteral("Amount"), true),
              textColumn(QStringLiteral("reason"), QStringLiteral("Reason"))};
    SqlText t;
    // The condition says how the goods came back and the bucket where they were restocked; both
    // are shown as stored.
    t.add(QStringLiteral("SELECT date(COALESCE(r.return_date,r.created_at)) AS date, r.return_invoice AS invoice, "
                         "r.sale_invoice AS sale, r.customer_name AS customer, i.name AS medicine, "
                         "ri.batch_no AS batch_no, ri.expiry_date AS expiry_date, ri.qty AS qty, "
                         "ri.return_condition AS condition, ri.restocked_bucket AS stock_bucket, "
                         "ri.return_amount AS amount, COALESCE(NULLIF(ri.reason,''),r.reason) AS reason "
                         "FROM sale_returns r JOIN sale_return_items ri ON ri.return_invoice=r.return_invoice "
                         "JOIN items i ON i.id=ri.item_id WHERE ri.batch_id>0 AND ")
          + branchScope(QStringLiteral("r"), d.branches));
    t.add(returnPeriod(d));
    t.add(QStringLiteral(" ORDER BY r.return_date DESC, ri.id DESC"));
    s.sql = t.sql;
    s.params = t.params;
    return s;
}

// Lists purchase lines with free units. The search is not applied, and could not simply be added:
// the aliases g and md it needs are not joined here.
Definition freeMedicine(const ReportFilter& f, const Bounds& d)
{
    Definition s;
    s.title = QStringLiteral("Free Medicine Report");
    s.cols = {textColumn(QStringLiteral("date"), QStringLiteral("Date")),
              textColumn(QStringLiteral("invoice"), QStringLiteral("Invoice")),
              textColumn(QStringLiteral("supplier"), QStringLiteral("Supplier")),
              textColumn(QStringLiteral("medicine"), QStringLiteral("Medicine")),
              textColumn(QStringLiteral("batch_no"), QStringLiteral("Batch")),
              numberColumn(QStringLiteral("free_qty"), QStringLiteral("Free Qty"), true),
              numberColumn(QStringLiteral("effective_cost"), QStringLiteral("Eff. Cost"), false),
              numberColumn(QStringLiteral("free_value"), QStringLiteral("Free Value"), true)};
    SqlText t;
    // Free units are valued at the line's effective cost: 10 free units at 8.64 show 86.40.
    t.add(QStringLiteral("SELECT date(p.purchase_date) AS date, COALESCE(NULLIF(p.invoice_no,''),p.purchase_id) "
                         "AS invoice, p.supplier_name AS supplier, i.name AS medicine, pl.batch_no AS batch_no, "
                         "pl.free_qty AS free_qty, pl.effective_cost AS effective_cost, "
                         "pl.free_qty*pl.effective_cost AS free_value FROM purchases p "
                         "JOIN purchase_lines pl ON pl.purchase_id=p.purchase_id JOIN items i ON i.id=pl.item_id "
                         "WHERE pl.free_qty>0 AND ")
          + branchScope(QStringLiteral("p"), d.branches));
    t.add(purchasePeriod(d)).add(supplierCondition(f, QStringLiteral("p.supplier_id")));
    t.add(QStringLiteral(" ORDER BY p.purchase_date DESC, pl.id DESC"));
    s.sql = t.sql;
    s.params = t.params;
    return s;
}

} // namespace

// Asks the session for its branches. The definitions pass the branches held in Bounds and so use
// the other form.
QString branchScope(const QString& alias)
{
    return branchScope(alias, ReportBranches::current());
}

// Gives a bare condition without AND and without values to bind, so it can stand right after WHERE
// or behind an AND the caller writes.
QString branchScope(const QString& alias, const ReportBranches& branches)
{
    // All branches still means a restriction: rows of inactive or deleted branches, or of no known
    // branch, stay out.
    if (branches.all)
        return QStringLiteral("%1.branch_id IN (SELECT id FROM branches WHERE status='Active' "
                              "AND (deleted_at IS NULL OR deleted_at=''))")
            .arg(alias);
    // No branch gives a condition that is false for each row. The report is then empty and does
    // not fall back to the whole shop.
    if (branches.branch <= 0)
        return QStringLiteral("0");
    return QStringLiteral("%1.branch_id=%2").arg(alias).arg(branches.branch);
}

ReportBranches ReportBranches::current()
{
    const BranchContext& ctx = BranchContext::instance();
    ReportBranches b;
    // Both are needed: a user who is not admin-like gets no more than a single branch here, even
    // while all branches are selected.
    if (ctx.isAllBranches() && ctx.isAdminLike()) {
        b.all = true;
        return b;
    }
    const int branch = ctx.branchId();
    // A branch the user may not open is not taken over, and the result keeps its initial state.
    if (branch > 0 && ctx.canAccessBranch(branch))
        b.branch = branch;
    return b;
}

QString branchValuation(const QString& column)
{
    return SellableStock::batchValue(column);
}

QList<ReportId> allReports()
{
    QList<ReportId> ids;
    // Relies on the report ids running from 1 to 20 without a gap. A new id needs this bound
    // raised and a case in build().
    for (int i = 1; i <= 20; ++i)
        ids << ReportId(i);
    return ids;
}

QString reportTitle(ReportId id)
{
    // No branch asked of the session: the title alone is wanted, on any thread.
    ReportFilter f;
    // An explicit value keeps build() from calling ReportBranches::current(). The day and the 90
    // warning days passed below do not affect a title.
    f.branches = ReportBranches();
    return ReportEngine::build(id, f, QDate::currentDate(), 90).title;
}

namespace ReportEngine {

// Puts the definition together as text and values; no query runs here. The filter is first turned
// into Bounds, then the id picks the function that writes the statement.
Definition build(ReportId id, const ReportFilter& f, const QDate& today, int warnDays)
{
    Bounds d;
    // A date not set leaves that end open, with a text that sorts before or behind ordinary stored
    // dates.
    d.from = f.from.isValid() ? f.from.toString(kReportDay) : QStringLiteral("0000-01-01");
    d.to = f.to.isValid() ? f.to.toString(kReportDay) : QStringLiteral("9999-12-31");
    // Above every stored date-time of the last day, also for the open end.
    d.toNext = f.to.isValid() ? f.to.addDays(1).toString(kReportDay) : QStringLiteral("9999-12-32");
    d.today = today.toString(kReportDay);
    // For today 2024-06-10 and 90 days this is 2024-09-08.
    d.warnTo = today.addDays(warnDays).toString(kReportDay);
    d.warehouse = f.warehouseId;
    // Branches given in the filter win; the session is asked only when there are none, which lets
    // a caller fix them beforehand.
    d.branches = f.branches ? *f.branches : ReportBranches::current();

    // Without a default case the compiler can point out a report id that has no definition.
    switch (id) {
    case ReportId::MedicineStock:
        return medicineStock(f, d);
    case ReportId::BatchStock:
    case ReportId::Expiry:
    case ReportId::NearExpiry:
    case ReportId::ExpiredMedicine:
        return batchRows(id, f, d);
    case ReportId::GenericSales:
    case ReportId::BrandSales:
    case ReportId::ManufacturerSales:
        return salesGrouped(id, f, d);
    case ReportId::MedicinePurchase:
        return medicinePurchase(f, d);
    case ReportId::MedicineSales:
        return medicineSales(f, d);
    case ReportId::MedicineProfit:
        return medicineProfit(f, d);
    case ReportId::FastMoving:
        return fastMoving(f, d);
    case ReportId::SlowMoving:
        return slowMoving(f, d);
    case ReportId::DeadStock:
        return deadStock(f, d, today);
    case ReportId::SupplierPurchase:
        return supplierPurchase(f, d);
    case ReportId::PurchaseReturn:
        return purchaseReturn(f, d);
    case ReportId::SalesReturn:
        return salesReturn(d);
    case ReportId::FreeMedicine:
        return freeMedicine(f, d);
    case ReportId::StockValuation:
        return stockValuation(f, d);
    case ReportId::Reorder:
        return reorder(f, d);
    }
    // Reached for a value outside the enumeration; the definition is then blank.
    return {};
}

// Puts stock into the rows that medicineStock lists with zeros. `err` must point to a string, as
// it is written without a test. After a failure the rows may be filled in part and have lost their
// item_id, so they should not be shown or passed in again.
bool fillPageStock(QSqlDatabase db, QList<QVariantMap>& rows, int warehouseId, const ReportBranches& branches,
                   const QDate& today, QString* err)
{
    const QString itemKey = QStringLiteral("item_id");
    // Maps each medicine to the positions of its rows, so one query result can fill more than one
    // row.
    QHash<qint64, QList<int>> rowsOfItem;
    QList<qint64> ids;
    for (int i = 0; i < rows.size(); ++i) {
        const qint64 id = rows.at(i).value(itemKey).toLongLong();
        // Collects each id once, in the order of the rows, which keeps the placeholder list as
        // short as it can be.
        if (!rowsOfItem.contains(id))
            ids << id;
        rowsOfItem[id] << i;
        // The id was a helper for this look-up and is no column of the report.
        rows[i].remove(itemKey);
    }
    const QString scope = branchScope(QStringLiteral("s"), branches);
    // SQLite limits how many values one statement may bind, so the ids go in parts: 1200 medicines
    // are read as 500, 500 and 200.
    constexpr int kChunk = 500;
    for (int at = 0; at < ids.size(); at += kChunk) {
        const QList<qint64> part = ids.mid(at, kChunk);
        QStringList marks;
        for (int i = 0; i < part.size(); ++i)
            marks << QStringLiteral("?");
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The marks stand in the order ids, warehouse, warehouse, and the values below are bound
        // in that order. The branch scope is plain text and brings none.
        if (!q.prepare(QStringLiteral("SELECT b.item_id, SUM(%3), SUM(s.qty_quarantine), SUM(s.qty_damaged) "
                                      "FROM medicine_batches b JOIN batch_warehouse_stock s ON s.batch_id=b.id "
                                      "WHERE b.item_id IN (%1) AND (?=0 OR s.warehouse_id=?) AND %2 "
                                      "GROUP BY b.item_id")
                           .arg(marks.join(QLatin1Char(',')), scope, SellableStock::qty(today)))) {
            *err = q.lastError().text();
            return false;
        }
        for (qint64 id : part)
            q.addBindValue(id);
        q.addBindValue(warehouseId);
        q.addBindValue(warehouseId);
        if (!q.exec()) {
            *err = q.lastError().text();
            return false;
        }
        // A medicine without matching stock gives no result row and keeps the 0.0 from the list
        // statement.
        while (q.next()) {
            for (int i : rowsOfItem.value(q.value(0).toLongLong())) {
                rows[i].insert(QStringLiteral("good"), q.value(1).toDouble());
                rows[i].insert(QStringLiteral("quar"), q.value(2).toDouble());
                rows[i].insert(QStringLiteral("dmg"), q.value(3).toDouble());
            }
        }
    }
    return true;
}

} // namespace ReportEngine

} // namespace Pharmacy
