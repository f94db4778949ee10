// The companion's table reports of stock, customers, suppliers, expenses and
// payments: each key names its statement, binds and money columns for the common runner
// (mobilebridge_tablereports.cpp).
//
// Every period compares the stored date text with the first day and the day after the
// last, so the branch's date index narrows the read to the period. The stock keys read
// tables the branch scoper does not know (item branch rows, batches) or check a movement
// against its own branch's documents, so they name and bind their branch themselves: every
// existing branch for an admin-like user in All Branches, else the selected branch. What a
// sale or a purchase still owes is what payments and the discounts granted on the due left.

#include "companion/mobiletablereport.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasefigures.h"
#include "data/reports/partysummarysql.h"
#include "data/settings/quantitytext.h"
#include "data/stock/stockvalue.h"
#include "data/stock/stocksql.h"
#include "data/stock/transitstock.h"
#include "companion/mobilereportsql.h"

namespace MobileTableReport {

namespace {

// The branch test of a stock statement on `alias`.branch_id, its bind (if any) appended.
QString stockTablesBranch(const QString& alias, QVariantList* binds)
{
    const BranchContext& ctx = BranchContext::instance();
    const bool every = ctx.isSingleBranchMode() || (ctx.isAllBranches() && RoleManager::instance().isAdminLike());
    if (every)
        return QStringLiteral("%1.branch_id IN (SELECT id FROM branches)").arg(alias);
    const int branchId = ctx.branchId();
    // A branch the user may not read matches nothing (the report entry refuses it first).
    binds->append(branchId > 0 && ctx.canAccessBranch(branchId) ? branchId : 0);
    return QStringLiteral("%1.branch_id=?").arg(alias);
}

// The item's units behind a stock row's visible cells: primary unit, secondary units per
// primary unit, secondary unit.
const QStringList kStockTablesUnitParts = {QStringLiteral("COALESCE(NULLIF(TRIM(u.short_name),''),u.name,'')"),
                                            QStringLiteral("i.conversion_rate"),
                                            QStringLiteral("COALESCE(NULLIF(TRIM(su.short_name),''),su.name,'')")};
const QString kStockTablesUnitCells = kStockTablesUnitParts.join(QLatin1Char(','));
const QString kStockTablesUnitJoins =
    QStringLiteral(" LEFT JOIN units u ON u.id=i.unit_id LEFT JOIN units su ON su.id=i.secondary_unit_id");

// A movement stays only when its warehouse, if any, and a purchase or sale its note names
// belong to the movement's own branch.
const QString kStockTablesMovementOwned = QStringLiteral(
    " AND (COALESCE(sm.warehouse_id,0)=0 OR EXISTS(SELECT 1 FROM warehouses w WHERE w.id=sm.warehouse_id "
    "AND w.branch_id=sm.branch_id)) AND (NOT EXISTS(SELECT 1 FROM purchases p WHERE p.purchase_id=sm.note) "
    "OR EXISTS(SELECT 1 FROM purchases p WHERE p.purchase_id=sm.note AND p.branch_id=sm.branch_id)) "
    "AND (NOT EXISTS(SELECT 1 FROM sales s WHERE s.sale_id=sm.note) OR EXISTS(SELECT 1 FROM sales s "
    "WHERE s.sale_id=sm.note AND s.branch_id=sm.branch_id))");

// The quantity cells of a stock row in the item's units; the row then keeps its first
// `keep` cells (the unit cells start at `keep`). With `blankWhenNone`, a quantity the row
// does not give (NULL) stays empty.
Step stockTablesUnitStep(QList<int> quantityCells, int keep, int dashCell = -1, bool blankWhenNone = false)
{
    return [quantityCells, keep, dashCell, blankWhenNone](Rows& rows, QString* error) {
        Q_UNUSED(error);
        for (QVariantList& row : rows) {
            if (row.size() < keep + 3)
                continue;
            const QString primary = row.at(keep).toString();
            const double rate = row.at(keep + 1).toDouble();
            const QString secondary = row.at(keep + 2).toString();
            for (int c : quantityCells)
                row[c] = blankWhenNone && row.at(c).isNull()
                    ? QString()
                    : QuantityText::stockQty(row.at(c).toDouble(), primary, rate, secondary);
            if (dashCell >= 0)
                row[dashCell] = QStringLiteral("\u2014");
            row = row.mid(0, keep);
        }
        return true;
    };
}

// "Paid", "Partial" or "Due" of a document's total and paid expressions.
QString stockTablesPayState(const QString& total, const QString& paid)
{
    return QStringLiteral("CASE WHEN %2>=(%1) THEN 'Paid' WHEN %2>0 THEN 'Partial' ELSE 'Due' END").arg(total, paid);
}

// The open remainder of a sale as the open-due indexes write it, so the due list is read
// off idx_sales_open_due_amount (largest first) instead of scanning the branch's sales.
const QString kStockTablesSaleOpen =
    QStringLiteral("(COALESCE(s.total,0)-COALESCE(s.paid,0)-COALESCE(s.due_discount,0))");

bool stockTablesStock(const QString& key, const Period& period, Table* t)
{
    static const QStringList own = {QStringLiteral("current_stock"), QStringLiteral("stock_movement"),
                                    QStringLiteral("stock_valuation"), QStringLiteral("low_stock"),
                                    QStringLiteral("stock_expiry")};
    if (!own.contains(key))
        return false;
    t->scopeToBranchView = false;
    // A product's branch stock at its branch price, a medicine's good units at what their
    // batches cost, each size at its own, as the desktop's stock reports value them.
    const QSqlDatabase db = DatabaseManager::instance().database();
    const QString heldValue = StockValue::heldSql(db, QStringLiteral("bs.qty"), QStringLiteral("i.id"),
                                                       QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"));
    const QString heldCost = StockValue::unitCostSql(db, QStringLiteral("bs.qty"), QStringLiteral("i.id"),
                                                         QStringLiteral("ib.branch_id"), QStringLiteral("ib.purchase_price"));
    if (key == QLatin1String("current_stock")) {
        // After the branches' stock, the goods on their way between two of them (in a view
        // that holds both ends), each under the transfer that carries it: a table of their own
        // for the statement, put before it (their branch conditions' binds come first). The
        // three sorting columns go with the unit cells.
        TransitStock::View ends;
        ends.from = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("tf"), &t->binds);
        ends.to = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("tt"), &t->binds);
        t->sql = QStringLiteral("WITH transit AS (") + TransitStock::pendingSql(ends)
            + QStringLiteral(") SELECT i.name,i.sku,COALESCE(c.name,''),COALESCE(i.location,'Main'),COALESCE(bs.qty,0),"
                             "%1,%2,i.min_stock,"
                             "CASE WHEN COALESCE(bs.qty,0)<=0 THEN 'Out of Stock' "
                             "WHEN COALESCE(bs.qty,0)<=i.min_stock THEN 'Low' ELSE 'OK' END,")
                  .arg(heldCost, heldValue)
            + kStockTablesUnitCells
            + QStringLiteral(",0 AS part,i.name AS part_name,ib.branch_id AS part_order FROM items i "
                             "JOIN item_branches ib ON ib.item_id=i.id "
                             "LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id "
                             "LEFT JOIN categories c ON c.id=i.category_id")
            + kStockTablesUnitJoins + QStringLiteral(" WHERE ") + stockTablesBranch(QStringLiteral("ib"), &t->binds)
            + QStringLiteral(" UNION ALL SELECT i.name,i.sku,COALESCE(c.name,''),transit.transfer_no,transit.qty,"
                             "transit.unit_cost,transit.qty*transit.unit_cost,i.min_stock,'In Transit',")
            + kStockTablesUnitCells
            + QStringLiteral(",1,i.name,transit.transfer_no FROM transit JOIN items i ON i.id=transit.item_id "
                             "LEFT JOIN categories c ON c.id=i.category_id")
            + kStockTablesUnitJoins + QStringLiteral(" ORDER BY part,part_name,part_order");
        t->moneyColumns = {5, 6};
        t->beforeMoney = stockTablesUnitStep({4, 7}, 9);
        return true;
    }
    if (key == QLatin1String("stock_movement")) {
        // Each movement on the day it counts at (a document entered after its date on that date).
        const QString at = StockSql::movementTimeSql(QStringLiteral("sm"));
        t->binds = {period.from, period.dayAfter, period.from, period.dayAfter};
        t->sql = QStringLiteral("SELECT date(%1),i.name,i.sku,sm.movement,"
                                "CASE WHEN sm.qty>0 THEN sm.qty ELSE 0 END,CASE WHEN sm.qty<0 THEN ABS(sm.qty) ELSE 0 END,"
                                "0,sm.unit_cost,COALESCE(sm.note,''),")
                     .arg(at)
            + kStockTablesUnitCells
            + QStringLiteral(" FROM stock_movements sm JOIN items i ON i.id=sm.item_id") + kStockTablesUnitJoins
            + QStringLiteral(" WHERE ") + StockSql::movementPeriodSql(QStringLiteral("sm")) + QStringLiteral(" AND ")
            + stockTablesBranch(QStringLiteral("sm"), &t->binds) + kStockTablesMovementOwned
            + QStringLiteral(" ORDER BY %1 DESC LIMIT 500").arg(at);
        t->moneyColumns = {7};
        t->beforeMoney = stockTablesUnitStep({4, 5}, 9, 6);
        return true;
    }
    const QString itemStock = QStringLiteral(" FROM items i JOIN item_branches ib ON ib.item_id=i.id "
                                             "LEFT JOIN item_branch_stock bs ON bs.item_id=i.id AND bs.branch_id=ib.branch_id")
        + kStockTablesUnitJoins;
    if (key == QLatin1String("stock_valuation")) {
        // After the branches' stock, one line for the goods on their way between two places
        // of the view (only while there are any), each unit at what it cost and sells for
        // where it was sent from; its quantity and average cost while they are all counted
        // in the same units. Both are tables of the statement, put before it (their branch
        // conditions' binds come first); a sorting column follows the unit cells.
        TransitStock::View ends;
        ends.from = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("tf"), &t->binds);
        ends.to = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("tt"), &t->binds);
        const QString unitKey =
            QStringLiteral("(%1 || char(31) || %3 || char(31) || CASE WHEN %3 <> '' THEN %2 ELSE '' END)")
                .arg(kStockTablesUnitParts.at(0), kStockTablesUnitParts.at(1), kStockTablesUnitParts.at(2));
        t->sql = QStringLiteral("WITH transit AS (") + TransitStock::pendingSql(ends)
            + QStringLiteral("), transit_line AS (SELECT TOTAL(transit.qty) AS qty,TOTAL(transit.qty*transit.unit_cost) "
                             "AS value,TOTAL(transit.qty*COALESCE(ib.sale_price,0)) AS sale_value,COUNT(DISTINCT %1) "
                             "AS kinds,MIN(%2) AS unit,MIN(%3) AS rate,MIN(%4) AS unit2 FROM transit JOIN items i "
                             "ON i.id=transit.item_id LEFT JOIN item_branches ib ON ib.item_id=transit.item_id "
                             "AND ib.branch_id=transit.from_branch")
                  .arg(unitKey, kStockTablesUnitParts.at(0), kStockTablesUnitParts.at(1), kStockTablesUnitParts.at(2))
            + kStockTablesUnitJoins
            // The value read once a row, in the inner pass, and ranked on it; the unit cost is
            // what one unit held costs on average (the price itself for a product valued at it).
            + QStringLiteral(") SELECT v.name,v.sku,v.qty,CASE WHEN ABS(v.value-v.qty*COALESCE(v.price,0))<0.0000005 "
                             "THEN v.price ELSE v.value/v.qty END,v.value AS stock_value,v.qty*COALESCE(v.sale_price,0),"
                             "v.qty*COALESCE(v.sale_price,0)-v.value,v.unit,v.rate,v.unit2,0 AS part "
                             "FROM (SELECT i.name AS name,"
                             "i.sku AS sku,COALESCE(bs.qty,0) AS qty,ib.purchase_price AS price,ib.sale_price AS sale_price,"
                             "%1 AS value,%2 AS unit,%3 AS rate,%4 AS unit2")
                  .arg(heldValue, kStockTablesUnitParts.at(0), kStockTablesUnitParts.at(1), kStockTablesUnitParts.at(2))
            + itemStock + QStringLiteral(" WHERE COALESCE(bs.qty,0)>0 AND ")
            + stockTablesBranch(QStringLiteral("ib"), &t->binds)
            + QStringLiteral(") v UNION ALL SELECT 'In Transit','',CASE WHEN kinds=1 THEN qty END,"
                             "CASE WHEN kinds=1 THEN value/qty END,value,sale_value,sale_value-value,"
                             "CASE WHEN kinds=1 THEN unit ELSE '' END,CASE WHEN kinds=1 THEN rate ELSE 0 END,"
                             "CASE WHEN kinds=1 THEN unit2 ELSE '' END,1 FROM transit_line WHERE qty>0 "
                             "ORDER BY part,stock_value DESC");
        t->moneyColumns = {3, 4, 5, 6};
        t->beforeMoney = stockTablesUnitStep({2}, 7, -1, true);
        return true;
    }
    if (key == QLatin1String("low_stock")) {
        t->sql = QStringLiteral("SELECT i.name,i.sku,COALESCE(bs.qty,0),i.min_stock,(i.min_stock-COALESCE(bs.qty,0)),"
                                "(i.min_stock-COALESCE(bs.qty,0)),")
            + heldCost + QStringLiteral(",") + kStockTablesUnitCells + itemStock
            + QStringLiteral(" WHERE COALESCE(bs.qty,0)<=i.min_stock AND i.min_stock>0 AND ")
            + stockTablesBranch(QStringLiteral("ib"), &t->binds)
            + QStringLiteral(" ORDER BY (i.min_stock-COALESCE(bs.qty,0)) DESC");
        t->moneyColumns = {6};
        t->beforeMoney = stockTablesUnitStep({2, 3, 4, 5}, 7);
        return true;
    }
    if (key == QLatin1String("stock_expiry")) {
        // Today's stock, whatever the period.
        t->binds = {DatabaseManager::instance().expiryWarningDays()};
        t->sql = QStringLiteral("SELECT i.name,i.sku,COALESCE(NULLIF(b.batch_no,''),'\u2014'),date(b.expiry_date),"
                                "b.qty_remaining,CASE WHEN date(b.expiry_date)<date('now','localtime') THEN 'Expired' "
                                "WHEN date(b.expiry_date)<=date('now','localtime','+' || ? || ' days') THEN 'Near Expiry' "
                                "ELSE 'Valid' END,"
                                "CAST(julianday(date(b.expiry_date))-julianday(date('now','localtime')) AS INTEGER) "
                                "FROM item_batches b JOIN items i ON i.id=b.item_id "
                                "WHERE b.qty_remaining>0.000001 AND COALESCE(b.expiry_date,'')<>'' AND ")
            + stockTablesBranch(QStringLiteral("b"), &t->binds)
            + QStringLiteral(" ORDER BY date(b.expiry_date),i.name COLLATE NOCASE,b.batch_no");
        return true;
    }
    return false;
}

bool stockTablesParties(const QString& key, const Period& period, Table* t)
{
    t->binds = {period.from, period.dayAfter};
    const QString saleTotal = MobileReportSql::saleTotal();
    const QString purchaseTotal = MobileReportSql::purchaseTotal();
    const QString salesOfPeriod = QStringLiteral(" FROM sales s WHERE s.sale_date>=? AND s.sale_date<?");
    const QString purchasesOfPeriod =
        QStringLiteral(" FROM purchases p WHERE p.purchase_date>=? AND p.purchase_date<?");
    if (key == QLatin1String("stock_adjustment")) {
        t->sql = QStringLiteral("SELECT a.adjustment_no,a.adjustment_date,a.adj_type,COALESCE(a.reason,''),a.total_qty,"
                                "a.total_value,COALESCE(a.status,'Posted'),COALESCE(a.created_by,''),"
                                "COALESCE(a.reference_no,'') FROM stock_adjustments a WHERE a.branch_id>0 "
                                "AND a.branch_id IN (SELECT id FROM branches WHERE status='Active' "
                                "AND (deleted_at IS NULL OR deleted_at='')) "
                                "AND a.adjustment_date>=? AND a.adjustment_date<? "
                                "ORDER BY a.adjustment_date DESC,a.id DESC");
        t->moneyColumns = {5};
        return true;
    }
    if (key == QLatin1String("customer_summary")) {
        // The desktop page's statement, confined to the branch view here.
        QVariantList salesBranch, jobsBranch;
        const QString salesFilter = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("s"), &salesBranch);
        const QString jobsFilter = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("j"), &jobsBranch);
        t->sql = PartySummarySql::customerSummary(salesFilter, jobsFilter);
        t->binds = QVariantList{period.from, period.dayAfter} + salesBranch + QVariantList{period.from, period.dayAfter}
            + jobsBranch + salesBranch + salesBranch + salesBranch + salesBranch + salesBranch;
        t->scopeToBranchView = false;
        t->moneyColumns = {1, 2, 3, 4, 5, 6, 7, 8};
        return true;
    }
    if (key == QLatin1String("customer_ledger")) {
        // What each invoice charged, what settled it (money and due discounts) and what is left.
        t->sql = QStringLiteral("SELECT date(s.sale_date),s.sale_id,'Sales Invoice',%1,"
                                "COALESCE(s.paid,0)+COALESCE(s.due_discount,0),(%1)-COALESCE(s.paid,0)-COALESCE(s.due_discount,0)")
                     .arg(saleTotal)
            + salesOfPeriod + QStringLiteral(" ORDER BY s.sale_date LIMIT 300");
        t->moneyColumns = {3, 4, 5};
        return true;
    }
    if (key == QLatin1String("customer_due")) {
        // What each sale left open after its payments and due discount, as the desktop's due
        // list, the balance sheet's receivable and the kept open sums count it (a sale that
        // stored no paid amount owes its total).
        t->sql = QStringLiteral("SELECT COALESCE(s.customer_name,'(Walk-in)'),s.sale_id,COALESCE(s.total,0),s.paid,%1,"
                                "date(s.sale_date),CAST(julianday('now','localtime')-julianday(s.sale_date) AS INT),%2")
                     .arg(kStockTablesSaleOpen, stockTablesPayState(QStringLiteral("COALESCE(s.total,0)"),
                                                                     QStringLiteral("s.paid")))
            + salesOfPeriod
            + QStringLiteral(" AND %1>0.009 AND %1>0.01 ORDER BY %1 DESC").arg(kStockTablesSaleOpen);
        t->moneyColumns = {2, 3, 4};
        return true;
    }
    if (key == QLatin1String("supplier_summary")) {
        QVariantList returnsBranch, purchasesBranch;
        const QString returnsFilter = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("r"), &returnsBranch);
        const QString purchasesFilter =
            QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("p"), &purchasesBranch);
        t->sql = PartySummarySql::supplierSummary(purchasesFilter, returnsFilter);
        t->binds = QVariantList{period.from, period.dayAfter, period.from, period.dayAfter} + returnsBranch
            + QVariantList{period.from, period.dayAfter} + purchasesBranch + purchasesBranch + purchasesBranch;
        t->scopeToBranchView = false;
        t->moneyColumns = {1, 2, 3, 4, 5, 6};
        return true;
    }
    if (key == QLatin1String("supplier_ledger")) {
        // As the desktop's ledger reads them: a purchase owed in full (credit) and paid on it,
        // with the discount allowed on its due (debit); a return of the period lowers what is
        // owed. Each row's balance is what it leaves owed, so the column adds up to the
        // period's net.
        QVariantList purchasesBranch, returnsBranch;
        const QString purchasesFilter = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("p"), &purchasesBranch);
        const QString returnsFilter = QStringLiteral(" AND ") + stockTablesBranch(QStringLiteral("r"), &returnsBranch);
        const QString settled = QStringLiteral("(COALESCE(p.paid,0)+COALESCE(p.due_discount,0))");
        t->sql = QStringLiteral("SELECT d,ref,purchase,payment,ret,debit,credit,balance FROM ("
                                "SELECT date(p.purchase_date) AS d,p.purchase_id AS ref,%1 AS purchase,%2 AS payment,"
                                "0 AS ret,%2 AS debit,%1 AS credit,(%1)-%2 AS balance,p.purchase_date AS at,1 AS kind"
                                "%3%4 UNION ALL "
                                "SELECT date(r.return_date),r.return_invoice,0,0,COALESCE(r.total_amount,0),"
                                "COALESCE(r.total_amount,0),0,-COALESCE(r.total_amount,0),r.return_date,2 "
                                "FROM purchase_returns r WHERE r.return_date>=? AND r.return_date<? "
                                "AND EXISTS (SELECT 1 FROM purchases px WHERE px.purchase_id=r.purchase_invoice "
                                "AND px.branch_id=r.branch_id)%5) ORDER BY at,kind LIMIT 300")
                     .arg(purchaseTotal, settled, purchasesOfPeriod, purchasesFilter, returnsFilter);
        t->binds = QVariantList{period.from, period.dayAfter} + purchasesBranch
            + QVariantList{period.from, period.dayAfter} + returnsBranch;
        t->scopeToBranchView = false;
        t->moneyColumns = {2, 3, 4, 5, 6, 7};
        return true;
    }
    if (key == QLatin1String("supplier_due")) {
        // As the desktop reads it: the returns made against a purchase come off what it owes,
        // never below nothing.
        const QString due =
            QStringLiteral("MAX(0,(%1)-COALESCE(p.paid,0)-COALESCE(p.due_discount,0)-%2)")
                .arg(purchaseTotal, PurchaseFigures::returnedTerm(QStringLiteral("p")));
        t->sql = QStringLiteral("SELECT COALESCE(p.supplier_name,''),p.purchase_id,date(p.purchase_date),%1,p.paid,%2,"
                                "CAST(julianday('now','localtime')-julianday(p.purchase_date) AS INT),%3")
                     .arg(purchaseTotal, due, stockTablesPayState(purchaseTotal, QStringLiteral("p.paid")))
            + purchasesOfPeriod + QStringLiteral(" AND %1>0.01 ORDER BY %1 DESC").arg(due);
        t->moneyColumns = {3, 4, 5};
        return true;
    }
    return false;
}

bool stockTablesMoney(const QString& key, const Period& period, Table* t)
{
    if (key == QLatin1String("expense_report")) {
        t->binds = {period.from, period.dayAfter};
        // The account is named only when it belongs to the expense's branch; an expense
        // without one is listed all the same.
        t->sql = QStringLiteral("SELECT date(e.expense_date),e.id,COALESCE(e.category,'Other'),COALESCE(e.title,''),"
                                "e.amount,COALESCE(e.payment_method,'Cash'),"
                                "COALESCE((SELECT a.name FROM accounts a WHERE a.id=e.account_id "
                                "AND a.branch_id=e.branch_id),''),'' "
                                "FROM expenses e WHERE e.expense_date>=? AND e.expense_date<? "
                                "ORDER BY e.expense_date DESC,e.id DESC");
        t->moneyColumns = {4};
        return true;
    }
    if (key == QLatin1String("payment_method")) {
        t->binds = {period.from, period.dayAfter};
        t->sql = QStringLiteral("SELECT COALESCE(s.payment_method,'Cash'),SUM(s.paid-COALESCE(s.due_discount,0)),0,"
                                "SUM(s.paid-COALESCE(s.due_discount,0)) FROM sales s "
                                "WHERE s.sale_date>=? AND s.sale_date<? GROUP BY s.payment_method");
        t->moneyColumns = {1, 2, 3};
        return true;
    }
    if (key == QLatin1String("payment_account")) {
        // What stood before the first day is the account's kept sum (account_branch_sums,
        // kept by the posting triggers) less what was posted from that day on, so the read
        // is one grouped range of postings from the first day, never an account's whole
        // ledger. An "Opening Balance" posting counts in the opening once: before the
        // period through the kept sum, inside it through "ob". A posting without a type is
        // an ordinary one. Grouping by "+account_id" keeps the planner on the date range
        // instead of walking the account index over the whole ledger.
        const QString inPeriod = QStringLiteral("t.transaction_time<?");
        const QString type = QStringLiteral("COALESCE(t.type,'')");
        const QString credit = QStringLiteral("COALESCE(t.credit,0)");
        const QString debit = QStringLiteral("COALESCE(t.debit,0)");
        t->sql = QStringLiteral(
                     "WITH moved AS (SELECT t.account_id AS acc,t.branch_id AS br,TOTAL(%1-%2) AS since,"
                     "TOTAL(CASE WHEN %3 AND %4='Opening Balance' THEN %1-%2 END) AS ob,"
                     "TOTAL(CASE WHEN %3 AND %4 NOT IN ('Fund Transfer','Opening Balance') THEN %1 END) AS recv,"
                     "TOTAL(CASE WHEN %3 AND %4 NOT IN ('Fund Transfer','Opening Balance') THEN %2 END) AS paid,"
                     "TOTAL(CASE WHEN %3 AND %4='Fund Transfer' THEN %1 END) AS tin,"
                     "TOTAL(CASE WHEN %3 AND %4='Fund Transfer' THEN %2 END) AS tout "
                     "FROM account_transactions t WHERE t.transaction_time>=? GROUP BY +t.account_id,+t.branch_id) "
                     "SELECT a.name,COALESCE(s.net_micro,0)/1000000.0-COALESCE(m.since,0)+COALESCE(m.ob,0),"
                     "COALESCE(m.recv,0),COALESCE(m.paid,0),COALESCE(m.tin,0),COALESCE(m.tout,0),a.balance "
                     "FROM accounts a LEFT JOIN account_branch_sums s ON s.account_id=a.id AND s.branch_id=a.branch_id "
                     "LEFT JOIN moved m ON m.acc=a.id AND m.br=a.branch_id WHERE a.is_closed=0 ORDER BY a.name")
                     .arg(credit, debit, inPeriod, type);
        t->binds = {period.dayAfter, period.dayAfter, period.dayAfter, period.dayAfter, period.dayAfter, period.from};
        t->moneyColumns = {1, 2, 3, 4, 5, 6};
        t->afterMoney = [](Rows& rows, const Rows& read, QString* error) {
            if (!hasExpectedColumns(read, 7, QStringLiteral("Payment account report"), error))
                return false;
            for (qsizetype r = 0; r < rows.size(); ++r) {
                const QVariantList& n = read.at(r);
                const double closing = n.at(1).toDouble() + n.at(2).toDouble() - n.at(3).toDouble()
                    + n.at(4).toDouble() - n.at(5).toDouble();
                rows[r][6] = MobileReportKit::moneyText(closing);
            }
            return true;
        };
        return true;
    }
    return false;
}

} // namespace

const QStringList& stockTableKeys()
{
    static const QStringList keys = {
        QStringLiteral("current_stock"),    QStringLiteral("stock_movement"),   QStringLiteral("stock_valuation"),
        QStringLiteral("low_stock"),        QStringLiteral("stock_expiry"),     QStringLiteral("stock_adjustment"),
        QStringLiteral("customer_summary"), QStringLiteral("customer_ledger"),  QStringLiteral("customer_due"),
        QStringLiteral("supplier_summary"), QStringLiteral("supplier_ledger"),  QStringLiteral("supplier_due"),
        QStringLiteral("expense_report"),   QStringLiteral("payment_method"),   QStringLiteral("payment_account")};
    return keys;
}

bool stockTable(const QString& key, const Period& period, Table* table)
{
    if (!stockTableKeys().contains(key))
        return false;
    *table = Table();
    return stockTablesStock(key, period, table) || stockTablesParties(key, period, table)
        || stockTablesMoney(key, period, table);
}

} // namespace MobileTableReport
