/*
 * Builds the SQL of the sales reports (by item, customer and employee) and reads a business
 * summary: the period's figures, stock value, supplier dues, a day-by-day trend and the short
 * lists. Branch rules are gathered first by branchViewScope into a Scope of ready SQL fragments,
 * each written for one table name or alias, and the summary reads then take a connection and that
 * Scope. read fills the figures and trend through readFigures, then hands the same Summary to
 * readLists. Where the file keeps sums they are read first, with the documents as the fallback, so
 * both paths of a figure must keep the same conditions. Placeholders are positional: the binds
 * must follow the order in which the fragments are joined.
 */
#include "data/reports/businesssummaryreads.h"

#include "data/settings/businessmode.h"
#include "data/stock/sellablestock.h"

#include "data/reports/bookdaysums.h"
#include "data/reports/medicinestocklosses.h"
#include "data/reports/periodlistsums.h"
#include "data/reports/reportreads.h"
#include "data/reports/supplierreturncredit.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/sales/salefigures.h"
#include "data/stock/branchstocksums.h"
#include "data/stock/sizecost.h"
#include "data/stock/lowstockmarks.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <algorithm>
#include <optional>

namespace BusinessSummaryReads {

namespace {

// What the suppliers are owed as it stands: every return and every payment made so far.
const QString kSummaryNoLaterDay = QStringLiteral("9999-12-31");

} // namespace

QString lineCostSql()
{
    return SaleFigures::lineCostTerm();
}

// Three kinds of rows are summed by name: sold lines, returned items as negatives, and the cost of
// units sold beyond a batch. Returns are picked by the date of their sale, not of the return, so
// they come off the period that counted the sale. The quantity includes bonus units and the last
// column does not: 10 sold with 2 bonus and 3 returned gives 9 and 7. The period's two days are
// bound three times, once for each kind of row.
QString itemSalesSql(const QString& saleFilter)
{
    // The multi-argument arg() fills all the places in one pass. Chained calls would search the
    // inserted SQL for place markers as well.
    return QStringLiteral(
               "SELECT name, TOTAL(qty), TOTAL(sale), TOTAL(cost), TOTAL(sold) FROM ("
               "SELECT sl.item_name AS name, sl.qty + COALESCE(sl.bonus_qty,0) AS qty, %3 AS sale, "
               "%1 AS cost, sl.qty AS sold FROM sale_lines sl JOIN sales s ON s.sale_id = sl.sale_id "
               "LEFT JOIN items i ON i.id = sl.item_id WHERE s.sale_date >= ? AND s.sale_date < ?%2 "
               "UNION ALL SELECT ri.item_name, -ri.qty, -%4, -ri.qty * COALESCE(ri.unit_cost,0), -ri.qty "
               "FROM sale_returns r JOIN sales s ON s.sale_id = r.sale_invoice AND s.branch_id = r.branch_id "
               "JOIN sale_return_items ri ON ri.return_invoice = r.return_invoice "
               "WHERE s.sale_date >= ? AND s.sale_date < ?%2 "
               "UNION ALL SELECT b.name, 0, 0, b.v, 0 FROM (%5) b) GROUP BY name")
        .arg(lineCostSql(), saleFilter,
             paidLineSql(QStringLiteral("s"), QStringLiteral("COALESCE(sl.line_total,0)")),
             returnedPaidSql(QStringLiteral("s"), QStringLiteral("ri")), soldBeyondLinesSql(saleFilter));
}

// Gives name, SKU, product id and value for each row of the inner query, whose placeholders take
// the period's two days. The filter has to name the sales table s and begin with AND, since it is
// appended to WHERE 1=1.
QString soldBeyondLinesSql(const QString& saleFilter)
{
    // Listed by the sale's first line of the medicine, else by the product as it is now.
    return QStringLiteral("SELECT CASE WHEN ln.id IS NULL THEN i.name ELSE ln.item_name END AS name, CASE WHEN ln.id "
                          "IS NULL THEN COALESCE(i.sku,'') ELSE COALESCE(ln.sku,'') END AS sku, b.item_id AS item_id, "
                          "b.v AS v FROM (%1) b CROSS JOIN sales s ON s.sale_id = b.sale_id LEFT JOIN items i ON "
                          "i.id = b.item_id LEFT JOIN sale_lines ln ON ln.id = (SELECT MIN(ol.id) FROM sale_lines ol "
                          "WHERE ol.sale_id = b.sale_id AND ol.item_id = b.item_id) WHERE 1=1%2")
        .arg(MedicineStockLosses::soldBeyondBySaleSql(), saleFilter);
}

// Rows are grouped by name and SKU alone, so two products sharing both become one row, and MAX
// picks one of their categories and brands. The caller chooses the line total expression, written
// on the alias sl, and binds the period's two days three times.
QString itemWiseSaleSql(const QString& saleFilter, const QString& lineTotal)
{
    // A returned item takes the name and SKU its sale line was sold under, so it nets against that
    // line even after the product was renamed; its own name and the product's SKU serve when no
    // line matches. The CROSS JOINs make SQLite start from the period's sales, and INDEXED BY
    // makes the statement fail to prepare if idx_sr_sale does not exist.
    return QStringLiteral(
               "SELECT name, sku, MAX(category), MAX(brand), TOTAL(sold), TOTAL(bonus), TOTAL(sale), 0, TOTAL(sale), "
               "TOTAL(cost), TOTAL(sale) - TOTAL(cost) FROM ("
               "SELECT sl.item_name AS name, COALESCE(sl.sku,'') AS sku, COALESCE(c.name,'') AS category, "
               "COALESCE(b.name,'') AS brand, sl.qty AS sold, COALESCE(sl.bonus_qty,0) AS bonus, %1 AS sale, "
               "%2 AS cost FROM sales s CROSS JOIN sale_lines sl ON sl.sale_id = s.sale_id "
               "LEFT JOIN items i ON i.id = sl.item_id LEFT JOIN categories c ON c.id = i.category_id "
               "LEFT JOIN brands b ON b.id = i.brand_id WHERE s.sale_date >= ? AND s.sale_date < ?%3 "
               "UNION ALL SELECT COALESCE((SELECT ol.item_name FROM sale_lines ol WHERE %4 LIMIT 1), "
               "ri.item_name), COALESCE((SELECT ol.sku FROM sale_lines ol WHERE %4 LIMIT 1), i.sku, ''), "
               "COALESCE(c.name,''), "
               "COALESCE(b.name,''), -ri.qty, 0, -%5, -ri.qty * COALESCE(ri.unit_cost,0) FROM sales s "
               "CROSS JOIN sale_returns r INDEXED BY idx_sr_sale ON r.sale_invoice = s.sale_id "
               "AND r.branch_id = s.branch_id CROSS JOIN sale_return_items ri ON ri.return_invoice = r.return_invoice "
               "LEFT JOIN items i ON i.id = ri.item_id LEFT JOIN categories c ON c.id = i.category_id "
               "LEFT JOIN brands b ON b.id = i.brand_id WHERE s.sale_date >= ? AND s.sale_date < ?%3 "
               "UNION ALL SELECT x.name, x.sku, COALESCE(c.name,''), COALESCE(b.name,''), 0, 0, 0, x.v FROM (%6) x "
               "LEFT JOIN items i ON i.id = x.item_id LEFT JOIN categories c ON c.id = i.category_id "
               "LEFT JOIN brands b ON b.id = i.brand_id) "
               "GROUP BY name, sku ORDER BY TOTAL(sale) DESC")
        .arg(paidLineSql(QStringLiteral("s"), lineTotal), lineCostSql(), saleFilter,
             returnedLineMatch(QStringLiteral("ol"), QStringLiteral("s"), QStringLiteral("ri")),
             returnedPaidSql(QStringLiteral("s"), QStringLiteral("ri")), soldBeyondLinesSql(saleFilter));
}

// The condition tying a returned item to the lines of its sale. The product id decides when the
// item has one; the name is compared only for an item without an id, so two products of the same
// name are not confused. Several lines can match, so users of it average them or take one.
QString returnedLineMatch(const QString& line, const QString& sale, const QString& item)
{
    return QStringLiteral("%1.sale_id = %2.sale_id AND (%1.item_id = %3.item_id OR (%3.item_id IS NULL AND "
                          "%1.item_name = %3.item_name))")
        .arg(line, sale, item);
}

// The line total must be an expression on the sale line, while the invoice's share is worked out
// from the sale's alias; both have to be in reach where the fragment is placed.
QString paidLineSql(const QString& sale, const QString& lineTotal)
{
    return SaleFigures::paidLineValueTerm(lineTotal, SaleFigures::invoiceShareTerm(sale));
}

// Values a returned item at the average price of its matching lines times the invoice's share.
// Lines of 2 for 200 and 3 for 240 average 440 / 5 = 88, so 2 returned are 176, and 158.40 at a
// share of 0.9. The optional last argument is added to the line filter as it stands, so it must
// begin with AND.
QString returnedPaidSql(const QString& sale, const QString& item, const QString& without)
{
    const QString priced = QStringLiteral("COALESCE(%1,0)").arg(SaleFigures::pricedLineTotalTerm(QStringLiteral("ol")));
    // With no matching line of positive quantity, NULLIF turns the zero divisor into NULL, the
    // whole product becomes NULL, and COALESCE falls back to the amount stored on the return, then
    // to 0.
    return QStringLiteral("COALESCE(%1.qty * (SELECT TOTAL(%2) / NULLIF(TOTAL(ol.qty),0) FROM sale_lines ol WHERE %3 "
                          "AND ol.qty > 0%4) * %5, %1.return_amount, 0)")
        .arg(item, priced, returnedLineMatch(QStringLiteral("ol"), sale, item), without,
             SaleFigures::invoiceShareTerm(sale));
}

// One row per stored customer name, sales without a name falling together under '(Walk-in)'. The
// caller passes the sale total as an expression on s, and it is used in the totals, the dues, the
// profit and the ordering alike.
QString customerWiseSalesSql(const QString& saleFilter, const QString& saleTotal)
{
    // What the returns took off the sale's total. It is added back to show the sales before
    // returns: a total standing at 900 after a return of 100 shows 1,000 sold and 100 returned.
    const QString returned = QStringLiteral("COALESCE((SELECT SUM(COALESCE(r.sale_total_lowered,0)) FROM sale_returns r "
                                            "INDEXED BY idx_sr_sale WHERE r.sale_invoice = s.sale_id "
                                            "AND r.branch_id = s.branch_id),0)");
    // The base of the profit: tax is passed on and a discount on the due is not received, so both
    // come off. A total of 1,150 with 150 tax and a due discount of 50 leaves 950, from which the
    // cost of goods is then taken.
    const QString net = QStringLiteral("(%1 - COALESCE(s.due_discount,0) - COALESCE(s.tax,0))").arg(saleTotal);
    // The due is floored at zero sale by sale, so one overpaid sale does not hide another's debt:
    // 100 with 120 paid and 100 with 30 paid owe 70, not 50. The joined sb must give at most one
    // row a sale, or the count and totals would double. Its COALESCE matters too: a NULL there
    // would make the sale's profit NULL, and TOTAL would skip it.
    return QStringLiteral("SELECT COALESCE(s.customer_name,'(Walk-in)'), COUNT(*), TOTAL(%1 + %2), "
                          "TOTAL(COALESCE(s.discount,0) + COALESCE(s.due_discount,0)), TOTAL(%2), TOTAL(%3), "
                          "TOTAL(COALESCE(s.paid,0)), TOTAL(MAX(0, %1 - COALESCE(s.paid,0) - COALESCE(s.due_discount,0))), "
                          "TOTAL(%3 - %4 - COALESCE(sb.v,0)) FROM sales s LEFT JOIN (%6) sb ON sb.sale_id = s.sale_id "
                          "WHERE s.sale_date >= ? AND s.sale_date < ?%5 "
                          "GROUP BY s.customer_name ORDER BY SUM(%1) DESC")
        .arg(saleTotal, returned, net, SaleFigures::costOfGoodsTerm(QStringLiteral("s")), saleFilter,
             MedicineStockLosses::soldBeyondOfSalesSql());
}

// Revenue here is the plain line total, without the share of the invoice's discounts that
// paidLineSql applies, and returns are not taken off. A sale whose creator is empty or blank goes
// under 'Unknown'.
QString employeeProfitSql(const QString& saleFilter, const QString& employee)
{
    // This condition stands in both halves of the UNION, so the period's days, and a placeholder
    // inside the employee clause if it has one, must be bound once for each.
    const QString sold = QStringLiteral("s.sale_date >= ? AND s.sale_date < ?") + saleFilter + employee;
    // Units sold beyond a batch come as rows with a cost, no revenue and a NULL sale id.
    // COUNT(DISTINCT) passes over NULL, so these rows lower the profit without adding to the
    // number of invoices.
    return QStringLiteral("SELECT emp, TOTAL(revenue) AS revenue, TOTAL(cogs) AS cogs, TOTAL(revenue) - TOTAL(cogs) AS "
                          "profit, COUNT(DISTINCT sale_id) AS inv FROM (SELECT %1 AS emp, sl.line_total AS revenue, "
                          "%2 AS cogs, s.sale_id AS sale_id FROM sales s JOIN sale_lines sl ON sl.sale_id = s.sale_id "
                          "LEFT JOIN items i ON i.id = sl.item_id WHERE %3 UNION ALL SELECT %1, 0, sb.v, NULL FROM (%4) "
                          "sb CROSS JOIN sales s ON s.sale_id = sb.sale_id WHERE %3) GROUP BY emp")
        .arg(QStringLiteral("COALESCE(NULLIF(TRIM(s.created_by),''), 'Unknown')"), lineCostSql(), sold,
             MedicineStockLosses::soldBeyondOfSalesSql());
}

// The branches whose stock the summary reads: All Branches for an administrator who asks
// for them, else the branch in view when the user may see it, else none.
std::optional<QString> stockBranchFilter(const QString& column)
{
    // All Branches needs both the view and an administrator's rights. Another user in that view
    // falls through to the branch check, and gets nullopt when the branch id is not positive or
    // not open to him.
    const BranchContext& ctx = BranchContext::instance();
    const bool all = ctx.isAllBranches() && ctx.isAdminLike();
    const int branchId = ctx.branchId();
    if (!all && !(branchId > 0 && ctx.canAccessBranch(branchId)))
        return std::nullopt;
    // For All Branches the rows must belong to a branch that still has its record, so stock left
    // under a removed branch id is not counted. For branch 3 and the column ib.branch_id the
    // result is " AND ib.branch_id=3".
    return all ? QStringLiteral(" AND %1 IN (SELECT id FROM branches)").arg(column)
               : QStringLiteral(" AND %1=%2").arg(column).arg(branchId);
}

QString branchItemStockJoin()
{
    // Without a branch to show, the joins are still written, but with ON 0: queries that name ib
    // and bs go on preparing and simply find no rows.
    const std::optional<QString> branches = stockBranchFilter(QStringLiteral("ib.branch_id"));
    if (!branches)
        return QStringLiteral("JOIN item_branches ib ON 0 LEFT JOIN item_branch_stock bs ON 0");
    // The stock row is joined with LEFT JOIN, so a product listed in the branch but without a
    // stock row stays in the result with a NULL quantity, which the low stock query reads as 0.
    return QStringLiteral("JOIN item_branches ib ON ib.item_id=i.id") + *branches
        + QStringLiteral(" LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id");
}

// Asks the branch context and the database manager once, up front. readFigures and the list reads
// consult neither and work from the Scope, so one summary keeps to a single view throughout.
Scope branchViewScope()
{
    const DatabaseManager& dm = DatabaseManager::instance();
    Scope scope;
    scope.statements = StatementReads::branchViewScope();
    // Each filter carries the table name or alias it was made for. A query that changes an alias
    // needs the matching filter, else the statement names a column it does not have.
    scope.sales = dm.branchFilterSql(QStringLiteral("sales"));
    scope.saleAlias = dm.branchFilterSql(QStringLiteral("s"));
    scope.jobAlias = dm.branchFilterSql(QStringLiteral("j"));
    scope.expenses = dm.branchFilterSql(QStringLiteral("expenses"));
    // The stock value follows the branch rule of every other figure: a user who may not see
    // All Branches gets his branch, or nothing.
    scope.itemBranches = dm.branchFilterSql(QStringLiteral("ib"));
    scope.supplierBalances = dm.branchFilterSql(QStringLiteral("supplier_branch_balances"));
    scope.purchaseReturns = dm.branchFilterSql(QStringLiteral("purchase_returns"));
    scope.returnAlias = dm.branchFilterSql(QStringLiteral("pr"));
    scope.purchaseAlias = dm.branchFilterSql(QStringLiteral("p"));
    scope.itemStockJoin = branchItemStockJoin();
    // With no branch to show, this is a condition that fails on each row, not an empty text. The
    // low stock read takes an empty text to mean that the marks cannot be used, and would go on to
    // the slower query.
    scope.lowStockMarks = stockBranchFilter(QStringLiteral("m.branch_id")).value_or(QStringLiteral(" AND 0"));
    // Chooses the index of the low stock marks. It has to agree with the filter above, so it
    // repeats the same two tests for All Branches.
    scope.lowStockAllBranches = BranchContext::instance().isAllBranches() && BranchContext::instance().isAdminLike();
    // Decides whether expired medicine is shown apart or left within the stock value. Both the
    // pharmacy features and the batch stock table are required.
    scope.medicineBatches = Pharmacy::hasPharmacyFeatures(Pharmacy::businessMode(dm.database()))
        && DatabaseManager::instance().tableExists(QStringLiteral("batch_warehouse_stock"));
    scope.transit = TransitStock::branchView();
    return scope;
}

// The result is cleared first, so a failed query leaves zeros in it. Both pointers must be valid;
// the error text is written only when the query fails.
bool cashAndBank(CashAndBank* out, QString* error)
{
    *out = CashAndBank();
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    // Another branch's till is not this branch's cash: only the branch view's accounts.
    if (!q.exec(QStringLiteral("SELECT id, name, account_type, COALESCE(sub_type,'') FROM accounts WHERE is_closed=0")
                + dm.branchFilterSql(QStringLiteral("accounts")))) {
        *error = q.lastError().text();
        return false;
    }
    while (q.next()) {
        // An account's kind is judged by words found in its name, type and sub-type together, in
        // lower case. Bank is tested before cash, so an account called "Cash at Bank" is counted
        // once, under bank. An account with neither word is in neither sum.
        const QString text = (q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString() + QLatin1Char(' ')
                              + q.value(3).toString())
                                 .toLower();
        const double balance = dm.getAccountBalance(q.value(0).toInt());
        if (text.contains(QLatin1String("bank")))
            out->bank += balance;
        else if (text.contains(QLatin1String("cash")))
            out->cash += balance;
    }
    return true;
}

namespace {

// Stock at its branch's purchase price, services left out, as the balance sheet values it.
// Where the file keeps each branch's stock value (BranchStockSums: every product but the
// services and those without a type), that is the kept sums of the branches in view and
// the few products without a type, read off their own index first (CROSS JOIN keeps the
// planner from walking the branch's rows instead); else every branch row.
// A product kept by size is worth what its sizes are, each at its own cost (SizeCost): read in
// the same statement when the file keeps sizes.
double productStockValue(const QSqlDatabase& db, const QString& itemBranches, bool* ok, bool sizes)
{
    // A file without sizes gets the constant 0 in this place, so the statement has the same number
    // of columns and the same targets either way.
    const QString beyond = sizes ? SizeCost::valueBeyondProductCostSql(itemBranches) : QStringLiteral("0");
    double bySize = 0;
    if (BranchStockSums::kept(db)) {
        double keptMicro = 0; // whole millionths, exact as a double up to 2^53
        double untyped = 0;
        // The sums table is given the alias ib so that the one branch filter fits both subqueries.
        // Products with a NULL type are added separately because the kept sums leave them out,
        // while the fallback query below counts them; without this the two paths would differ.
        if (ReportReads::firstRow(db,
                                  QStringLiteral("SELECT (SELECT COALESCE(SUM(ib.value_micro),0) FROM branch_stock_sums ib "
                                                 "WHERE 1=1%1), (SELECT TOTAL(COALESCE(bs.qty,0) * "
                                                 "COALESCE(ib.purchase_price,0)) FROM items i INDEXED BY idx_items_untyped "
                                                 "CROSS JOIN item_branches ib ON ib.item_id = i.id LEFT JOIN item_branch_stock bs "
                                                 "ON bs.item_id = ib.item_id AND bs.branch_id = ib.branch_id "
                                                 "WHERE i.item_type IS NULL%1), %2")
                                      .arg(itemBranches, beyond),
                                  {}, {&keptMicro, &untyped, &bySize})) {
            *ok = true;
            // 12,500,000 kept millionths are 12.50; with 3.00 of untyped products and 1.25 for
            // sizes the value is 16.75. The double holds the kept part exactly up to about 9,007
            // million in money.
            return keptMicro / 1000000.0 + untyped + bySize;
        }
    }
    // Reached when the file keeps no stock sums and also when reading them failed, so ok then
    // speaks for this second read.
    double value = 0;
    *ok = ReportReads::firstRow(db,
                                QStringLiteral("SELECT (SELECT TOTAL(COALESCE(bs.qty,0) * COALESCE(ib.purchase_price,0)) "
                                               "FROM item_branches ib JOIN items i ON i.id = ib.item_id "
                                               "LEFT JOIN item_branch_stock bs ON bs.item_id = ib.item_id "
                                               "AND bs.branch_id = ib.branch_id WHERE COALESCE(i.item_type,'') != 'Service'")
                                    + itemBranches + QStringLiteral("), ") + beyond,
                                {}, {&value, &bySize});
    return value + bySize;
}

} // namespace

// Three values of the same good units: all of them at the product's price, the sellable ones at
// their unit value and the expired ones at theirs. The first lets a caller take the medicines out
// of a stock value reckoned at product prices before putting the other two in.
MedicineBatchValue medicineBatchValue(const QSqlDatabase& db, const QString& itemBranches)
{
    MedicineBatchValue v;
    if (!SellableStock::batchesKept(db))
        return v;
    // The day is taken once for both terms, so a batch is judged sellable or expired against the
    // same date even when the clock passes midnight.
    const QDate today = QDate::currentDate();
    const QString value = SellableStock::unitValue(QStringLiteral("ib.purchase_price"));
    v.read = ReportReads::firstRow(db,
                                   QStringLiteral("SELECT TOTAL(%4 * COALESCE(ib.purchase_price,0)), TOTAL(%1 * %3), "
                                                  "TOTAL(%2 * %3) FROM batch_warehouse_stock s JOIN medicine_batches b "
                                                  "ON b.id=s.batch_id JOIN item_branches ib ON ib.item_id=b.item_id AND "
                                                  "ib.branch_id=s.branch_id LEFT JOIN medicine_batch_branch_prices bp "
                                                  "ON bp.batch_id=b.id AND bp.branch_id=s.branch_id WHERE s.qty_good>0")
                                           .arg(SellableStock::qty(today), SellableStock::expiredQty(today), value,
                                                SellableStock::heldQty())
                                       + itemBranches,
                                   {}, {&v.atProductPrice, &v.sellable, &v.expired});
    // A failed read gives back a fresh value like that of a file without batches, so no
    // half-filled figure goes into the sums.
    if (!v.read)
        v = MedicineBatchValue();
    return v;
}

double medicineValueBeyondPrice(const QSqlDatabase& db, const QString& itemBranches)
{
    const MedicineBatchValue medicine = medicineBatchValue(db, itemBranches);
    // With 10 units at a product price of 5, all from a batch that cost 6 and 2 of them expired,
    // this is 48 + 12 - 50 = 10. Added to the 50 the product stock counted, it makes 60, the batch
    // cost.
    return medicine.sellable + medicine.expired - medicine.atProductPrice;
}

// The ok flag reports the product read alone. If the batches cannot be read, their part is taken
// as nothing and the medicines stay at the product's price.
double stockValue(const QSqlDatabase& db, const QString& itemBranches, bool* ok)
{
    // A medicine's good units are its stock, each worth what its batch cost, not the
    // product's average: the pharmacy's stock valuation and this figure are one. A product
    // kept by size is worth what its sizes are, each at its own cost.
    return productStockValue(db, itemBranches, ok, SizeCost::kept(db)) + medicineValueBeyondPrice(db, itemBranches);
}


// The period bounds the statement figures and the trend, while stock and supplier dues are as they
// stand now. The order matters within the stock value: it is assigned first, then raised by
// expired goods where they are not shown apart, then by goods in transit.
Summary readFigures(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    Summary out;
    Figures& f = out.figures;
    f.period = StatementReads::figures(db, from, to, scope.statements);
    // The given last day is part of the period, but the queries compare with "before the end". For
    // a period closing on the 31st, end is the 1st of the next month, which is also the form
    // BookDaySums expects.
    const QVariantList period = ReportReads::period(from, to);
    const QString end = period.at(1).toString();

    // Whole-branch figures, not tied to the period.
    bool stockRead = false;
    // A medicine's good units are valued at their batches' cost; those of a batch that has
    // expired are in the item's stock but cannot be sold: they are valued apart.
    const MedicineBatchValue medicine = medicineBatchValue(db, scope.itemBranches);
    // The module tables a file has, looked up once.
    const QStringList tables = db.tables();
    // Expired units are inside the product stock, so taking off all medicines at product price
    // removes them too. With 50 at product price, 48 sellable and 12 expired, this leaves 48; the
    // 12 are then shown apart or added back to make 60.
    f.stockValue = productStockValue(db, scope.itemBranches, &stockRead, SizeCost::kept(tables)) + medicine.sellable
        - medicine.atProductPrice;
    if (scope.medicineBatches)
        f.expiredStockValue = medicine.expired;
    else
        f.stockValue += medicine.expired;
    // What the suppliers are owed as the balance sheet counts it: each purchase's due less
    // its due discount, plus the opening dues, less the returns, a supplier's returns beyond
    // his own dues being his debt and nothing off the others'. Read in the same statement:
    // the goods on their way between two places of the view, still the shop's stock.
    {
        double openings = 0, returns = 0, credit = 0;
        // Two null dates leave the sum without bounds: the dues of all purchases in the view, not
        // just the period's.
        const auto purchases = DocumentDaySums::sum(db, QStringLiteral("purchases"), QDate(), QDate(),
                                                    scope.statements.daySums);
        QVariantList binds;
        // creditTerm writes its binds into the list, so it has to run before the statement that
        // uses them. The other fragments joined below must bring no placeholders, since these are
        // the only binds passed.
        const QString credited = SupplierReturnCredit::creditTerm(
            {scope.returnAlias, scope.purchaseAlias, scope.supplierBalances}, kSummaryNoLaterDay, &binds);
        const bool read =
            ReportReads::firstRow(db,
                                     QStringLiteral("SELECT (SELECT TOTAL(MAX(0, COALESCE(opening_balance,0)"
                                                    "-COALESCE(opening_balance_paid,0))) FROM supplier_branch_balances "
                                                    "WHERE 1=1%1), (SELECT TOTAL(total_amount) FROM purchase_returns "
                                                    "WHERE 1=1%2), (SELECT TOTAL(p.qty * p.unit_cost) FROM (%3) p), (%4)")
                                         .arg(scope.supplierBalances, scope.purchaseReturns,
                                              TransitStock::pendingSql(scope.transit), credited),
                                     binds, {&openings, &returns, &f.stockInTransit, &credit});
        // The full reckoning needs both the purchase sums and the statement above. If either is
        // missing, the due falls back to the period's own purchases and returns, and this flag
        // tells the reader which of the two he has.
        f.supplierDueRead = purchases && read;
        f.stockValue += f.stockInTransit;
        const DocumentDaySums::Day& p = f.period.purchases;
        // The credit puts back what a supplier's returns exceed his own dues by. With one supplier
        // owed 100 who took back 150, and another owed 300, it is 400 - 150 + 50 = 300: the second
        // is still owed in full.
        f.supplierDue = f.supplierDueRead ? qMax(0.0, purchases->open + openings - returns + credit)
                                          : qMax(0.0, p.open - f.period.purchaseReturns);
    }

    {
        // The sales and purchases of each day from their kept sums, the job sheets, expenses
        // and the productions by one grouped pass each, the salaries on the first day of
        // their month.
        QMap<QString, TrendDay> days;
        const QDate fromDay = QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
        const QDate toDay = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
        // Makes the day's row on first use, so a pass that wants no blank days must test its
        // amount before calling. All the passes add to the same rows, which is why they use += and
        // -= and not assignment.
        const auto day = [&days](const QString& d) -> TrendDay& {
            TrendDay& t = days[d];
            t.day = d;
            return t;
        };
        if (const auto sales = DocumentDaySums::days(db, QStringLiteral("sales"), fromDay, toDay, scope.statements.daySums))
            for (auto it = sales->cbegin(); it != sales->cend(); ++it) {
                TrendDay& t = day(it.key());
                t.sales += it.value().netSales();
                t.profit += it.value().profit();
            }
        // A discount received on a purchase's due is a gain of that day. The limit is half a
        // millionth, below the smallest amount the sums keep, so it drops rounding dust without
        // losing a real amount.
        if (const auto bought = DocumentDaySums::days(db, QStringLiteral("purchases"), fromDay, toDay,
                                                      scope.statements.daySums))
            for (auto it = bought->cbegin(); it != bought->cend(); ++it)
                if (qAbs(it.value().dueDiscount) > 0.0000005)
                    day(it.key()).profit += it.value().dueDiscount;
        QSqlQuery q(db);
        // The job sheets and expenses of each day from their kept days where the file keeps them.
        if (const auto jobs = BookDaySums::jobDays(db, from, end, scope.statements.daySums)) {
            // An empty map also comes this way: it means a period without jobs, not a failed read,
            // and the documents are not searched again.
            for (auto it = jobs->cbegin(); it != jobs->cend(); ++it) {
                // The kept sums have a row for a day whose jobs were all cancelled. The query on
                // the documents filters such jobs out and has no such day, so it is passed over
                // here as well.
                if (it.value().liveCount <= 0)
                    continue;
                TrendDay& t = day(it.key());
                // Estimates of 800 with 50 discounted on the dues add 750 to both the repair
                // income and the profit.
                const double repair = it.value().estimate - it.value().dueDiscount;
                t.repair += repair;
                t.profit += repair;
            }
        } else if (ReportReads::run(q,
                             QStringLiteral("SELECT substr(j.job_date,1,10), TOTAL(COALESCE(j.estimated_cost,0) - "
                                            "COALESCE(j.due_discount,0)) FROM jobsheets j WHERE j.job_date >= ? "
                                            "AND j.job_date < ? AND COALESCE(j.status,'') <> 'Cancelled'%1 GROUP BY 1")
                                 .arg(scope.jobAlias),
                             period))
            while (q.next()) {
                TrendDay& t = day(q.value(0).toString());
                t.repair += q.value(1).toDouble();
                t.profit += q.value(1).toDouble();
            }
        if (const auto spent = BookDaySums::expenseDays(db, from, end, scope.statements.daySums)) {
            for (auto it = spent->cbegin(); it != spent->cend(); ++it) {
                TrendDay& t = day(it.key());
                t.expense += it.value();
                t.profit -= it.value();
            }
        } else if (ReportReads::run(q,
                             QStringLiteral("SELECT substr(expenses.expense_date,1,10), TOTAL(expenses.amount) FROM expenses "
                                            "WHERE expenses.expense_date >= ? AND expenses.expense_date < ?%1 GROUP BY 1")
                                 .arg(scope.expenses),
                             period))
            while (q.next()) {
                TrendDay& t = day(q.value(0).toString());
                t.expense += q.value(1).toDouble();
                t.profit -= q.value(1).toDouble();
            }
        // The labour a day's runs put into their goods is off that day's costs.
        if (tables.contains(QStringLiteral("mfg_productions"))
            && ReportReads::run(q,
                                QStringLiteral("SELECT substr(r.day,1,10), TOTAL(r.labour) FROM (%1) r WHERE r.day >= ? "
                                               "AND r.day < ? GROUP BY 1")
                                    .arg(StatementReads::productionRowsSql(scope.statements.productions)),
                                period))
            while (q.next()) {
                TrendDay& t = day(q.value(0).toString());
                // Labour of 200 on a day with 1,000 of expenses leaves 800 and lifts the profit by
                // 200. On a day with nothing else the expense shows as -200.
                t.expense -= q.value(1).toDouble();
                t.profit += q.value(1).toDouble();
            }
        // A fixed asset's maintenance is spent on its day, and stock written off as damaged
        // is a cost of its day, as in the period's figures: one grouped pass.
        if (ReportReads::run(q,
                             QStringLiteral("SELECT d, TOTAL(spent), TOTAL(lost) FROM (SELECT substr(am.date,1,10) AS d, "
                                            "COALESCE(am.cost,0) AS spent, 0 AS lost FROM asset_maintenance am "
                                            "WHERE am.date >= ? AND am.date < ?%1 UNION ALL SELECT substr(w.day,1,10), 0, "
                                            "w.v FROM (%2) w WHERE w.day >= ? AND w.day < ?) GROUP BY d")
                                 .arg(scope.statements.maintenance,
                                      StatementReads::writtenOffRowsSql(scope.statements, tables)),
                             period + period))
            while (q.next()) {
                // Maintenance is money spent and enters both expense and profit; a write-off
                // lowers the profit alone. With 40 spent and 25 written off, the expense grows by
                // 40 and the profit falls by 65.
                const double spent = q.value(1).toDouble();
                const double written = q.value(2).toDouble();
                if (qAbs(spent) <= 0.0000005 && qAbs(written) <= 0.0000005)
                    continue;
                TrendDay& t = day(q.value(0).toString());
                t.expense += spent;
                t.profit -= spent + written;
            }
        // What an instalment brought beyond the part credited to its sale is profit: 1,100 paid
        // with 1,000 put to the sale leaves 100. The credited part is already in the sale's own
        // figures, so counting the whole payment would count it twice. Contracts without a sale
        // and payments not posted are left out.
        if (tables.contains(QStringLiteral("installment_payments"))
            && ReportReads::run(q,
                                QStringLiteral("SELECT substr(ip.payment_date,1,10), TOTAL(ip.amount - "
                                               "COALESCE(ip.sale_paid_delta,0)) FROM installment_payments ip JOIN "
                                               "installment_contracts c ON c.contract_id = ip.contract_id AND "
                                               "c.branch_id = ip.branch_id WHERE ip.payment_date >= ? AND "
                                               "ip.payment_date < ? AND ip.status = 'Posted' AND "
                                               "COALESCE(c.sale_id,'') <> ''%1 GROUP BY 1")
                                    .arg(scope.statements.installments),
                                period))
            while (q.next())
                if (qAbs(q.value(1).toDouble()) > 0.0000005)
                    day(q.value(0).toString()).profit += q.value(1).toDouble();
        // Interest counts as income for loans given, and not for payments marked as opening ones.
        // The principal is not read, since getting one's own money back is no profit.
        if (tables.contains(QStringLiteral("loan_payments"))
            && ReportReads::run(q,
                                QStringLiteral("SELECT substr(lp.pay_date,1,10), TOTAL(COALESCE(lp.interest_amount,0)) "
                                               "FROM loan_payments lp JOIN loans l ON l.id = lp.loan_id AND "
                                               "l.branch_id = lp.branch_id WHERE lp.pay_date >= ? AND lp.pay_date < ? "
                                               "AND COALESCE(lp.is_opening,0) = 0 AND lower(COALESCE(l.loan_type,'')) "
                                               "= 'loan given'%1 GROUP BY 1")
                                    .arg(scope.statements.loanPayments),
                                period))
            while (q.next())
                if (qAbs(q.value(1).toDouble()) > 0.0000005)
                    day(q.value(0).toString()).profit += q.value(1).toDouble();
        // A month's pay falls whole on its first day, so a period starting on the 15th holds none
        // of that month's. The advance is added to the net salary: 900 net and 100 advanced cost
        // 1,000. The payroll filter follows an AND already written, so unlike the others it must
        // be a bare condition and not empty.
        if (ReportReads::run(q,
                             QStringLiteral("SELECT hp.month || '-01', TOTAL(COALESCE(hp.net_salary,0) + "
                                            "COALESCE(hp.advance,0)) FROM hr_payroll hp WHERE hp.month || '-01' >= ? "
                                            "AND hp.month || '-01' < ? AND lower(COALESCE(hp.payment_status,'')) "
                                            "<> 'reversed' AND %1 GROUP BY 1")
                                 .arg(scope.statements.payroll),
                             period))
            while (q.next()) {
                TrendDay& t = day(q.value(0).toString());
                t.expense += q.value(1).toDouble();
                t.profit -= q.value(1).toDouble();
            }
        // The map is sorted by its "yyyy-MM-dd" keys, so the values come out in order of date.
        // Days on which no pass found anything have no row.
        out.trend = days.values();
    }
    return out;
}

void readTopItems(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope, Summary* summary)
{
    Summary& out = *summary;
    const QVariantList period = ReportReads::period(from, to);
    // From the kept sums of the period's years and months where the file keeps them, else
    // from every line and invoice of the period; equal sales by name either way. Each item at
    // what was paid for it, its share of its invoices' discounts off, as the summary's gross
    // profit counts it, and at what it cost as the books count it: the kept sums hold what
    // the lines cost, so a medicine's units sold beyond a batch are added to each listed
    // name as the item-wise sale adds them (soldBeyondLinesSql).
    auto kept = PeriodListSums::topItems(db, from, to, scope.saleAlias, 10);
    if (!kept) {
        QSqlQuery q(db);
        // Column 3 is the sale value. Equal values are ordered by name with a missing name last,
        // so the ten that make the list are the same at each reading.
        const QString sql = itemSalesSql(scope.saleAlias) + QStringLiteral(" ORDER BY 3 DESC, name IS NULL, name LIMIT 10");
        if (ReportReads::run(q, sql, period + period + period))
            while (q.next())
                out.topItems.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                                     q.value(3).toDouble()});
        // The query above already includes the cost of units sold beyond a batch. Going on to the
        // step below would add it a second time.
        return;
    }
    out.topItems = *kept;
    QStringList names;
    QVariantList nameBinds;
    // Only the marks are joined into the SQL; the names themselves are bound, so a quote inside
    // one does no harm to the statement. as_const keeps the loop from detaching the list.
    for (const TopItem& i : std::as_const(out.topItems)) {
        names << QStringLiteral("?");
        nameBinds << i.name;
    }
    if (names.isEmpty() || !MedicineStockLosses::anySoldBeyond(db))
        return;
    QSqlQuery q(db);
    QHash<QString, double> beyond;
    // The period goes before the names because the inner query with its dates stands ahead of the
    // IN list in the text.
    if (ReportReads::run(q,
                         QStringLiteral("SELECT x.name, TOTAL(x.v) FROM (%1) x WHERE x.name IN (%2) GROUP BY x.name")
                             .arg(soldBeyondLinesSql(scope.saleAlias), names.join(QLatin1Char(','))),
                         period + nameBinds))
        while (q.next())
            beyond.insert(q.value(0).toString(), q.value(1).toDouble());
    // A name without such units is not in the hash, which then gives 0.0 and leaves the cost as it
    // was.
    for (TopItem& i : out.topItems)
        i.cost += beyond.value(i.name);
}

void readCustomersAndLowStock(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope,
                              Summary* summary)
{
    Summary& out = *summary;
    const QVariantList period = ReportReads::period(from, to);
    if (auto kept = PeriodListSums::topCustomers(db, from, to, scope.saleAlias, 10)) {
        out.topCustomers = *kept;
    } else {
        QSqlQuery q(db);
        // The table has no alias in this query, so it takes the filter written for "sales", while
        // the kept sums above are given the one for s.
        const QString sql = QStringLiteral(
            "SELECT COALESCE(customer_name,'(Walk-in)'), TOTAL(total), TOTAL(paid), TOTAL(COALESCE(due_discount,0)) "
            "FROM sales WHERE sale_date >= ? AND sale_date < ?%1 GROUP BY customer_name ORDER BY SUM(total) DESC, "
            "customer_name IS NULL, customer_name LIMIT 10")
                                .arg(scope.sales);
        if (ReportReads::run(q, sql, period))
            while (q.next())
                out.topCustomers.append({q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                                         q.value(3).toDouble()});
    }
    {
        // The products at or under their minimum, lowest stock first: off the kept marks'
        // index where the file keeps them, else from every product of the branches in view.
        QSqlQuery q(db);
        // Fills columns 3 to 5 of both low stock queries. A short name that is missing or blank
        // gives way to the unit's full name, then to an empty text.
        const QString units = QStringLiteral(
            "COALESCE(NULLIF(TRIM(u.short_name),''),u.name,''), i.conversion_rate, "
            "COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'')");
        const QString unitJoins = QStringLiteral(
            "LEFT JOIN units u ON u.id = i.unit_id LEFT JOIN units su ON su.id = i.secondary_unit_id");
        bool read = false;
        // A failed read of the marks, for instance because the index it names does not exist,
        // leaves read false, and the query on the products is tried next.
        if (!scope.lowStockMarks.isEmpty() && LowStockMarks::kept(db)) {
            read = ReportReads::run(
                q,
                QStringLiteral("SELECT i.name, m.qty, i.min_stock, %1 FROM low_stock_marks m INDEXED BY %2 "
                               "JOIN items i ON i.id = m.item_id %3 WHERE 1=1%4 "
                               "ORDER BY m.qty, m.item_id, m.branch_id LIMIT 15")
                    .arg(units,
                         scope.lowStockAllBranches ? QStringLiteral("idx_low_stock_marks_qty")
                                                   : QStringLiteral("idx_low_stock_marks_branch"),
                         unitJoins, scope.lowStockMarks),
                {});
        }
        // A product is low at its minimum as well as under it: 5 in stock with a minimum of 5 is
        // listed. One with a minimum of 0 is not, even when it has run out. Stock is compared
        // branch by branch, so a product can appear once for each branch in view.
        if (!read)
            read = ReportReads::run(q,
                                    QStringLiteral("SELECT i.name, COALESCE(bs.qty,0), i.min_stock, %1 FROM items i %2 %3 "
                                                   "WHERE COALESCE(bs.qty,0) <= i.min_stock AND i.min_stock > 0 "
                                                   "ORDER BY COALESCE(bs.qty,0) ASC, i.id, ib.branch_id LIMIT 15")
                                        .arg(units, scope.itemStockJoin, unitJoins),
                                    {});
        if (read)
            while (q.next()) {
                LowStock l;
                l.name = q.value(0).toString();
                l.qty = q.value(1).toDouble();
                l.minStock = q.value(2).toDouble();
                l.unit = q.value(3).toString();
                l.rate = q.value(4).toDouble();
                l.secondaryUnit = q.value(5).toString();
                out.lowStock.append(l);
            }
    }
}

// The low stock rows, and the top lists when read from the documents, are appended to what is
// there. The Summary passed in should have empty lists, or a second call would repeat entries.
void readLists(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope, Summary* summary)
{
    readTopItems(db, from, to, scope, summary);
    readCustomersAndLowStock(db, from, to, scope, summary);
}

Summary read(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope)
{
    Summary out = readFigures(db, from, to, scope);
    readLists(db, from, to, scope, &out);
    return out;
}

} // namespace BusinessSummaryReads
