// Recording an exchange: what a customer bought and may still bring back, the posting
// itself with its stock, batches, pool, expense and outbox rows, and the exchange's record
// for the other devices.

#include "expiry/expiryschema.h"
#include "expiry/expiryservice.h"
#include "expiry/expiryservice_p.h"

#include "cloud/firebaseclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/batchdraws.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"

#include <QDate>
#include <QDebug>
#include <QHash>
#include <QSqlError>

#include <cmath>

namespace Expiry {

using namespace Detail;

namespace {

// The exchange and its expense are queued as two separate records, each under its own type, and
// createExchange refuses the whole exchange when either one cannot be queued.
const QString kExchangeRecordType = QStringLiteral("expiry_exchanges");
const QString kExpenseRecordType = QStringLiteral("expenses");

// An empty id and the two default names all count as no business. The comparison is exact, so
// callers trim the id first.
bool isPlaceholderBusiness(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

// The signed-in business, else the one the document store was set up with.
QString exchangeBusinessId()
{
    const QString session = SessionInfo::current().businessId.trimmed();
    if (!isPlaceholderBusiness(session))
        return session;
    // Reached when the session names no real business. If the store has only a placeholder too,
    // the result is empty and goes into the queue call as it is.
    const QString store = FirebaseClient::instance().currentBusinessId().trimmed();
    return isPlaceholderBusiness(store) ? QString() : store;
}

// Identifies a product on an invoice, not a single line: invoice "S-12", item 7 and no variant
// give "S-12|7|0". A missing variant must already be 0, as the SQL here makes it with
// COALESCE(variant_id,0), or one product would be counted under two keys.
QString lineKey(const QString& invoice, int itemId, int variantId)
{
    return invoice + QLatin1Char('|') + QString::number(itemId) + QLatin1Char('|') + QString::number(variantId);
}

bool tableExists(QSqlDatabase db, const char* table)
{
    // A query that fails reads the same as a table that is not there.
    QSqlQuery q(db);
    return runSql(q, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"), {QLatin1String(table)})
        && q.next();
}

// The batch numbers and earliest expiry a sale drew for a product: the shop's item batches,
// and for a medicine sold at the pharmacy counter its pharmacy batches.
QString soldBatchColumns(bool pharmacyBatches)
{
    // This text is a correlated subquery: the query it is put into must call the sale s and the
    // sale line sl.
    QString draws = QStringLiteral("SELECT b.batch_no AS batch_no, b.expiry_date AS expiry_date FROM item_batch_sales d "
                                   "JOIN item_batches b ON b.id=d.batch_id WHERE d.sale_id=s.sale_id "
                                   "AND d.item_id=sl.item_id");
    // The pharmacy table is named only when the caller found it, because SQLite refuses to prepare
    // a statement that names a missing table, and the whole list of sold lines would be lost.
    if (pharmacyBatches)
        draws += QStringLiteral(" UNION ALL SELECT p.batch_no, p.expiry_date FROM sale_line_batches p "
                                "WHERE p.sale_id=s.sale_id AND p.item_id=sl.item_id");
    // One arg() call fills both %1 places with the same draws. DISTINCT keeps a batch number from
    // being listed twice when several draws, or both sources, carry it. Blank numbers and dates
    // are dropped first, so a blank date cannot win the MIN.
    return QStringLiteral("COALESCE((SELECT GROUP_CONCAT(batch_no, ',') FROM (SELECT DISTINCT batch_no FROM (%1) "
                          "WHERE COALESCE(batch_no,'')<>'')),'') AS batch_no, "
                          "COALESCE((SELECT MIN(expiry_date) FROM (%1) WHERE COALESCE(expiry_date,'')<>''),'') "
                          "AS expiry_date")
        .arg(draws);
}

// Adds up all lines of the product on the invoice: lines of 3 and 2 give 5. What may come back is
// therefore limited per product and invoice, not per line.
double soldQty(QSqlDatabase db, const QString& invoice, int itemId, int variantId)
{
    return sumQty(db,
                  QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM sale_lines WHERE sale_id=? AND item_id=? "
                                 "AND COALESCE(variant_id,0)=?"),
                  {invoice, itemId, variantId});
}

// The sale invoice stands on the return's header and the quantities on its items, hence the join.
double returnedQty(QSqlDatabase db, const QString& invoice, int itemId, int variantId)
{
    return sumQty(db,
                  QStringLiteral("SELECT COALESCE(SUM(ri.qty),0) FROM sale_return_items ri JOIN sale_returns r "
                                 "ON r.return_invoice=ri.return_invoice WHERE r.sale_invoice=? AND ri.item_id=? "
                                 "AND COALESCE(ri.variant_id,0)=?"),
                  {invoice, itemId, variantId});
}

// Counts completed exchanges alone, so one in any other status no longer uses up the sold
// quantity. The exchange named by except is left out because createExchange writes its rows while
// still checking later lines, and its running total already holds them. With 5 sold and two lines
// of 2, the second line compares 4 with 5; counting the first line's row as well would compare 4
// with 3 and refuse it.
double exchangedQty(QSqlDatabase db, const QString& invoice, int itemId, int variantId, const QString& except)
{
    return sumQty(db,
                  QStringLiteral("SELECT COALESCE(SUM(xi.qty),0) FROM expiry_exchange_items xi JOIN expiry_exchanges x "
                                 "ON x.exchange_no=xi.exchange_no WHERE xi.sale_invoice=? AND xi.item_id=? "
                                 "AND COALESCE(xi.variant_id,0)=? AND x.status=? AND x.exchange_no<>?"),
                  {invoice, itemId, variantId, kStatusCompleted, except});
}

// The product's cost in the branch: its branch price when set, else the catalogue's.
double catalogueCost(QSqlDatabase db, int itemId, int branchId, bool* found)
{
    // A branch price of 0 is taken as set; just a NULL one falls through to the catalogue. *found
    // tells a real price of 0 from a product that is not in items or a query that failed.
    QSqlQuery q(db);
    *found = runSql(q,
                    QStringLiteral("SELECT COALESCE(ib.purchase_price, i.purchase_price, 0) FROM items i "
                                   "LEFT JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? WHERE i.id=?"),
                    {branchId, itemId})
        && q.next();
    return *found ? q.value(0).toDouble() : 0.0;
}

// What a unit of the product cost on the invoice: its lines' stored cost (what the
// batches a medicine was sold from cost), 0 where no line kept one.
double soldLineCost(QSqlDatabase db, const QString& invoice, int itemId, int variantId)
{
    // The average is weighted by quantity: 2 units at 10 and 3 at 20 give 80 / 5 = 16. Lines
    // without a cost are left out of both sums, so they do not pull it down. TOTAL gives 0 rather
    // than NULL when no line matches, and the quantity test then prevents a division by zero.
    QSqlQuery q(db);
    if (!runSql(q,
                QStringLiteral("SELECT TOTAL(qty*unit_cost), TOTAL(qty) FROM sale_lines WHERE sale_id=? AND item_id=? "
                               "AND COALESCE(variant_id,0)=? AND unit_cost IS NOT NULL AND unit_cost>0"),
                {invoice, itemId, variantId})
        || !q.next() || q.value(1).toDouble() <= kQtyTolerance)
        return 0.0;
    return q.value(0).toDouble() / q.value(1).toDouble();
}

// Fresh goods of a medicine leave its pharmacy batches, first expiry first, booked under
// the exchange number so that a cancel gives exactly those back. *unitCost: what a unit of
// them cost, the batches' cost weighted by what each gave.
bool drawMedicineBatches(const QString& exchangeNo, int itemId, double qty, double* unitCost, QString* err)
{
    Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
    if (!pharmacy.initialize(err))
        return false;
    const int warehouse = pharmacy.mainWarehouse();
    if (warehouse <= 0)
        return failWith(err, QStringLiteral("No warehouse available"));
    const std::unique_ptr<Pharmacy::StockEngine> engine = pharmacy.makeEngine(false);
    QList<Pharmacy::Allocation> used;
    if (!engine->sell(exchangeNo, 0, itemId, warehouse, qty, 0.0, &used))
        return failWith(err, engine->lastError());
    // Sums quantity and cost over the batches used: 4 units at 10 and 6 at 15 cost 130, so
    // *unitCost becomes 13.
    double drawn = 0.0;
    double cost = 0.0;
    for (const Pharmacy::Allocation& a : std::as_const(used)) {
        drawn += a.qty;
        cost += a.qty * a.unitCost;
    }
    // When the engine reports nothing drawn, *unitCost is not touched and the caller's starting
    // value stands.
    if (drawn > kQtyTolerance)
        *unitCost = cost / drawn;
    return true;
}

} // namespace

// Gives the newest sales first, each line with what is already used up and what is still
// available. An empty list can mean a blank customer, a branch that cannot be used, a failed query
// or simply no sales; the caller is not told which, and query errors go to the log.
QList<QVariantMap> customerSoldLines(const QString& customerId, const QString& search, int limit)
{
    QList<QVariantMap> out;
    if (customerId.trimmed().isEmpty() || limit <= 0)
        return out;
    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    const int branch = dm.currentBranchId();
    // What a customer may bring back is read where the exchange will be made.
    if (ctx.isAllBranches() || branch <= 0 || !ctx.canAccessBranch(branch))
        return out;
    // The value steers main_stock in the query: a line with a variant reads the variant stock of
    // this branch and warehouse, other lines read the warehouse's stock when the id is above 0,
    // and the branch's stock row otherwise.
    const int warehouse = mainWarehouseForRead(branch);
    QSqlDatabase db = D();
    const QString text = search.trimmed();

    // The page of lines is picked first, in order, off the customer's sales in the branch;
    // only those lines are then read whole and have their sums taken.
    const QString sql =
        QStringLiteral(
            "SELECT s.sale_id, s.sale_date, sl.id AS line_id, sl.item_id, sl.item_name, sl.sku, "
            "COALESCE(sl.variant_id,0) AS variant_id, COALESCE(sl.variant_size,'') AS variant_size, "
            "COALESCE(sl.variant_color,'') AS variant_color, COALESCE(sl.qty,0) AS sold_qty, "
            "COALESCE(sl.unit_price,0) AS unit_price, "
            "CASE WHEN COALESCE(sl.unit_cost,0)>0 THEN sl.unit_cost "
            "WHEN COALESCE(sl.variant_id,0)>0 AND COALESCE(v.purchase_price,0)<>0 THEN v.purchase_price "
            "ELSE COALESCE(ib.purchase_price, i.purchase_price, 0) END AS unit_cost, "
            "CASE WHEN COALESCE(sl.variant_id,0)>0 THEN COALESCE((SELECT SUM(vs.quantity) FROM item_variant_stock vs "
            "WHERE vs.variant_id=sl.variant_id AND vs.branch_id=:branch AND vs.warehouse_id=:warehouse),0) "
            "WHEN :warehouse>0 THEN COALESCE((SELECT SUM(ws.qty) FROM item_warehouse_stock ws WHERE ws.item_id=sl.item_id "
            "AND ws.warehouse_id=:warehouse),0) "
            "ELSE COALESCE((SELECT bs.qty FROM item_branch_stock bs WHERE bs.item_id=sl.item_id "
            "AND bs.branch_id=:branch),0) END AS main_stock, ")
        + soldBatchColumns(tableExists(db, "sale_line_batches"))
        + QStringLiteral(
            ", (SELECT COALESCE(SUM(ri.qty),0) FROM sale_returns r JOIN sale_return_items ri "
            "ON ri.return_invoice=r.return_invoice WHERE r.sale_invoice=s.sale_id AND ri.item_id=sl.item_id "
            "AND COALESCE(ri.variant_id,0)=COALESCE(sl.variant_id,0)) AS returned_qty, "
            "(SELECT COALESCE(SUM(xi.qty),0) FROM expiry_exchange_items xi JOIN expiry_exchanges x "
            "ON x.exchange_no=xi.exchange_no WHERE xi.sale_invoice=s.sale_id AND xi.item_id=sl.item_id "
            "AND COALESCE(xi.variant_id,0)=COALESCE(sl.variant_id,0) AND x.status='Completed') AS exchanged_qty "
            "FROM (SELECT ps.id AS sale_row, pl.id AS line_row FROM sales ps JOIN sale_lines pl ON pl.sale_id=ps.sale_id "
            "WHERE ps.customer_id=:customer AND ps.branch_id=:branch%1 "
            "ORDER BY ps.sale_date DESC, ps.id DESC, pl.id ASC LIMIT :limit) page "
            "JOIN sales s ON s.id=page.sale_row JOIN sale_lines sl ON sl.id=page.line_row "
            "LEFT JOIN items i ON i.id=sl.item_id "
            "LEFT JOIN item_branches ib ON ib.item_id=sl.item_id AND ib.branch_id=:branch "
            "LEFT JOIN item_variants v ON v.id=sl.variant_id AND COALESCE(sl.variant_id,0)>0 "
            "ORDER BY s.sale_date DESC, s.id DESC, sl.id ASC")
              .arg(text.isEmpty() ? QString()
                                  : QStringLiteral(" AND (pl.item_name LIKE :pattern ESCAPE '\\' OR pl.sku LIKE :pattern "
                                                   "ESCAPE '\\' OR ps.sale_id LIKE :pattern ESCAPE '\\')"));
    QSqlQuery q(db);
    // The rows are read once from first to last, so the driver need not keep those already passed.
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning() << "Expiry::customerSoldLines" << q.lastError().text();
        return out;
    }
    // Named placeholders let one value serve all its places in the statement, such as :branch in
    // the stock, price and page parts.
    q.bindValue(QStringLiteral(":branch"), branch);
    q.bindValue(QStringLiteral(":warehouse"), warehouse);
    q.bindValue(QStringLiteral(":customer"), customerId);
    q.bindValue(QStringLiteral(":limit"), limit);
    // :pattern is in the SQL only when there is search text, so it is bound under the same
    // condition.
    if (!text.isEmpty())
        q.bindValue(QStringLiteral(":pattern"), likeText(text));
    if (!q.exec()) {
        qWarning() << "Expiry::customerSoldLines" << q.lastError().text();
        return out;
    }

    // What was returned or exchanged of a product on an invoice is given to its lines in
    // line order, first lines first.
    QHash<QString, double> used;
    // Shares the used quantity out among lines of the same product. With lines of 3 and 2 sold and
    // 4 used, the first line takes 3 and has 0 available, the second takes the last 1 and has 1
    // available.
    while (q.next()) {
        QVariantMap row = rowMap(q);
        const QString key = lineKey(row.value(QStringLiteral("sale_id")).toString(),
                                    row.value(QStringLiteral("item_id")).toInt(),
                                    row.value(QStringLiteral("variant_id")).toInt());
        auto it = used.find(key);
        // Both sums cover the product on the whole invoice and come back the same on each of its
        // lines, so they are read at the first line alone. Adding them again at the next line
        // would count the same goods twice.
        if (it == used.end())
            it = used.insert(key, row.value(QStringLiteral("returned_qty")).toDouble()
                                      + row.value(QStringLiteral("exchanged_qty")).toDouble());
        const double sold = row.value(QStringLiteral("sold_qty")).toDouble();
        // A line cannot take more than it sold. The lower bound of 0 keeps a line with a negative
        // sold quantity from adding to what is left for the following lines.
        const double taken = std::max(0.0, std::min(it.value(), sold));
        it.value() -= taken;
        row.insert(QStringLiteral("used_qty"), taken);
        row.insert(QStringLiteral("available_qty"), sold - taken);
        row.insert(QStringLiteral("display_name"), displayName(row));
        out.append(row);
    }
    return out;
}

// Returns true when there is nothing to queue: a blank number, or a remote sync in progress. False
// means that the queue call gave back an empty result. The payload is built from the stored rows,
// so a caller must have written them all before calling.
bool queueExpiryExchangeSync(const QString& exchangeNo, const QString& operation)
{
    const QString number = exchangeNo.trimmed();
    DatabaseManager& dm = DatabaseManager::instance();
    if (number.isEmpty() || dm.isRemoteSyncInProgress())
        return true;
    QSqlDatabase db = D();
    QVariantMap payload;
    // A delete carries no more than the exchange number, so it also works once the rows are gone.
    if (operation != QLatin1String("delete")) {
        QSqlQuery q(db);
        if (runSql(q, QStringLiteral("SELECT * FROM expiry_exchanges WHERE exchange_no=?"), {number}) && q.next())
            payload = rowMap(q);
        // The expense is known elsewhere by its sync identity; its row number here names
        // another row, or none, on the device that receives the record.
        const int expenseId = payload.take(QStringLiteral("expense_id")).toInt();
        // The local row number has already been taken out of the payload. If the expense has no
        // identity, the record goes out without naming an expense at all.
        if (expenseId > 0 && runSql(q, QStringLiteral("SELECT firestore_id FROM expenses WHERE id=?"), {expenseId})
            && q.next() && !q.value(0).toString().trimmed().isEmpty())
            payload.insert(QStringLiteral("expense_firestore_id"), q.value(0).toString().trimmed());
        QVariantList lines;
        // The same query object is used again here, so what is needed from the earlier results
        // must have been copied by now.
        if (runSql(q, QStringLiteral("SELECT * FROM expiry_exchange_items WHERE exchange_no=? ORDER BY id"), {number})) {
            while (q.next())
                lines.append(rowMap(q));
        }
        payload.insert(QStringLiteral("lines"), lines);
        // What the exchange put into (and a cancel took out of) the expired-stock pool goes
        // with it, each product by its SKU (a size and colour's own), so every device's pool
        // holds it.
        QVariantList pool;
        // Matches the log by exchange number and skips entries marked as pulled. An entry whose
        // product is no longer in items drops out through the inner join.
        if (runSql(q,
                   QStringLiteral("SELECT COALESCE(NULLIF(v.sku,''), i.sku) AS sku, l.qty, l.unit_cost, l.log_type, "
                                  "COALESCE(l.note,'') AS note, i.name AS item_name FROM expired_stock_log l "
                                  "JOIN items i ON i.id=l.item_id LEFT JOIN item_variants v ON v.id=l.variant_id "
                                  "AND l.variant_id>0 WHERE l.ref_no=? AND COALESCE(l.pulled,0)=0 "
                                  "AND l.log_type IN ('EXCHANGE_IN','CANCEL') ORDER BY l.id"),
                   {number})) {
            while (q.next())
                pool.append(rowMap(q));
        }
        payload.insert(QStringLiteral("pool"), pool);
    }
    // Set last and for every operation, so the number is present even in a delete or when the
    // header row was not found.
    payload.insert(QStringLiteral("exchange_no"), number);
    return !dm.queueLocalSyncRecord(kExchangeRecordType, number, operation, payload, exchangeBusinessId()).isEmpty();
}

// Runs in a fixed order: checks that need no posting, then the transaction, the header, each
// line's stock and item row, the expense, the totals, both queue records and the commit. Returns
// the new number, or an empty string with the reason in *err. A refusal after the transaction has
// begun returns before tx.commit(), so a new step that can fail belongs above the commit and must
// refuse in the same way.
QString createExchange(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    // failWith yields a bool, while this method returns a string. The lambda stores the message
    // and gives the empty string, so a failed check is a single return.
    const auto refuse = [err](const QString& message) {
        failWith(err, message);
        return QString();
    };
    if (!PermissionCheck::has(QStringLiteral("sales.create")))
        return refuse(QStringLiteral("You do not have permission to record expiry exchanges."));
    if (lines.isEmpty())
        return refuse(QStringLiteral("Select at least one product and enter a quantity."));
    QSqlDatabase db = D();
    QString schemaError;
    if (!ensureSchema(db, &schemaError))
        return refuse(schemaError);
    // writeBranch receives err itself, so no second message is written over it here.
    const int branch = writeBranch(err);
    if (branch <= 0)
        return QString();

    const QString customerId = header.value(QStringLiteral("customer_id")).toString();
    const QString customerName = header.value(QStringLiteral("customer_name")).toString();
    // An empty date becomes today. Any other is parsed and written out again, and must come out
    // the same: "2024-02-30" is no day and gives an empty text, so it is refused. The fixed form
    // matters because the reports compare stored dates as text.
    QString date = header.value(QStringLiteral("exchange_date")).toString().trimmed();
    if (date.isEmpty())
        date = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    else if (QDate::fromString(date, QStringLiteral("yyyy-MM-dd")).toString(QStringLiteral("yyyy-MM-dd")) != date)
        return refuse(QStringLiteral("Enter a valid exchange date."));

    DatabaseManager& dm = DatabaseManager::instance();
    // Stays 0 while warehouses are switched off, and is passed on and stored as 0 in that case.
    int warehouse = 0;
    if (dm.isWarehouseEnabled()) {
        warehouse = dm.getMainWarehouseId();
        if (warehouse <= 0)
            return refuse(QStringLiteral("The branch has no main warehouse to hand goods out of."));
    }

    TransactionGuard tx(db);
    if (!tx.isActive())
        return refuse(QStringLiteral("Cannot start transaction: ") + tx.error());
    // The fresh goods leave stock on the exchange's day, however late it is entered.
    const DocumentDay::Scope exchangeDay(date);

    // Taken inside the transaction, so finding a free number and inserting the header that uses it
    // belong to one unit of work.
    const QString number = DatabaseManager::nextUniqueSeqId(
        db, QStringLiteral("expiry_exchanges"), QStringLiteral("exchange_no"),
        dm.branchNumberingPrefix() + DatabaseManager::numberingDeviceTag() + QStringLiteral("-EXC-"), 6);
    if (number.isEmpty())
        return refuse(DatabaseManager::numberSeriesFullMessage());

    QSqlQuery q(db);
    // The header goes in first with zero totals, since the item rows refer to its number, and the
    // sums are known only after the loop. It is already marked completed, which is why
    // exchangedQty has to be told to leave this number out.
    if (!runSql(q,
                QStringLiteral("INSERT INTO expiry_exchanges (exchange_no, exchange_date, customer_id, customer_name, "
                               "customer_phone, reason, notes, total_qty, total_new_qty, total_cost, expense_id, status, "
                               "created_by, branch_id) VALUES (?,?,?,?,?,?,?,0,0,0,0,?,?,?)"),
                {number, date, customerId, customerName, header.value(QStringLiteral("customer_phone")).toString(),
                 header.value(QStringLiteral("reason")).toString(), header.value(QStringLiteral("notes")).toString(),
                 kStatusCompleted, header.value(QStringLiteral("created_by")).toString(), branch}))
        return refuse(sqlError(q));

    // Adds up what this request takes back per product and invoice, so that two lines for the same
    // goods are checked together.
    QHash<QString, double> takenBack;
    double totalQty = 0.0;
    double totalNewQty = 0.0;
    double totalCost = 0.0;
    for (const QVariantMap& line : lines) {
        // A line without new_qty is swapped one for one. An explicit 0 takes the expired goods
        // back and hands nothing out.
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        const double newQty =
            line.contains(QStringLiteral("new_qty")) ? line.value(QStringLiteral("new_qty")).toDouble() : qty;
        // NaN must be caught here: each later comparison with it is false, so it would pass as
        // neither too small, negative nor more than available, and reach stock and totals.
        if (!std::isfinite(qty) || !std::isfinite(newQty))
            return refuse(QStringLiteral("Enter a valid quantity."));
        // Lines with no quantity are passed over before their invoice is looked at, so a caller
        // may send rows left unfilled. If all are like that, the check after the loop refuses the
        // exchange.
        if (qty <= kQtyTolerance)
            continue;
        if (newQty < 0)
            return refuse(QStringLiteral("New quantity cannot be negative."));
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        // Negative variants become 0, the value that lineKey and the quantity queries use for no
        // variant.
        const int variantId = std::max(0, line.value(QStringLiteral("variant_id")).toInt());
        const QString invoice = line.value(QStringLiteral("sale_id")).toString();
        if (itemId < 1 || invoice.isEmpty())
            return refuse(QStringLiteral("Original sale invoice is required for every exchange line."));

        // Goods come back to the branch that sold them, from the customer they were sold to.
        if (!runSql(q, QStringLiteral("SELECT branch_id, COALESCE(customer_id,'') FROM sales WHERE sale_id=?"), {invoice})
            || !q.next() || q.value(0).toInt() != branch)
            return refuse(QStringLiteral("Invoice %1 is not a sale of this branch.").arg(invoice));
        // An exchange without a customer id skips this test and is bound by the branch check
        // alone.
        if (!customerId.isEmpty() && q.value(1).toString() != customerId)
            return refuse(QStringLiteral("Invoice %1 was not sold to this customer.").arg(invoice));

        // A reference into the hash, so the addition is kept for later lines. It stays valid for
        // this pass because nothing else is inserted before its last use.
        double& running = takenBack[lineKey(invoice, itemId, variantId)];
        running += qty;
        // With 5 sold and 1 returned, 4 are available. Lines of 3 and 2 for that product then fail
        // at the second one, where the running total is 5, although each line alone would fit.
        const double available = soldQty(db, invoice, itemId, variantId) - returnedQty(db, invoice, itemId, variantId)
            - exchangedQty(db, invoice, itemId, variantId, number);
        const QString itemName = line.value(QStringLiteral("item_name")).toString();
        if (running > available + kQtyTolerance)
            return refuse(QStringLiteral("%1: expired qty %2 is more than available %3 (invoice %4).")
                              .arg(itemName, qtyText(running), qtyText(available), invoice));

        // The expired goods come back at what they cost on the invoice, else at the
        // product's cost in the branch.
        double unitCost = line.value(QStringLiteral("unit_cost")).toDouble();
        // An entered cost is used if it is a finite number above 0. Otherwise the invoice's own
        // cost is tried, then the branch or catalogue price, and at last 0, so a product without
        // any known cost can still be exchanged.
        if (!std::isfinite(unitCost) || unitCost <= 0)
            unitCost = soldLineCost(db, invoice, itemId, variantId);
        if (unitCost <= 0) {
            bool found = false;
            const double cost = catalogueCost(db, itemId, branch, &found);
            unitCost = found ? cost : 0.0;
        }
        const QString name = displayName(line);

        // The fresh goods handed over cost what they cost: a medicine's, the batches they
        // leave.
        double freshCost = unitCost;
        QString stepError;
        // Nothing leaves stock or batches when no fresh goods are handed over, and freshCost then
        // keeps the expired goods' cost.
        if (newQty > kQtyTolerance) {
            // The stock quantity and the batches are separate books, so both must be reduced by
            // newQty. The minus sign makes this a movement out.
            if (!moveMainStock(db, branch, itemId, variantId, warehouse, -newQty, unitCost,
                               QStringLiteral("Expiry Exchange %1 / %2").arg(number, invoice), &stepError))
                return refuse(name + QStringLiteral(": ") + stepError);
            // A medicine is drawn from pharmacy batches, which may replace freshCost by their own
            // average. Other goods are drawn from item batches and keep unitCost. Both paths book
            // the draw under the exchange number.
            const bool drawn = isMedicine(db, itemId)
                ? drawMedicineBatches(number, itemId, newQty, &freshCost, &stepError)
                : BatchDraws::draw(db, number, branch, itemId, name, newQty, &stepError);
            if (!drawn)
                return refuse(name + QStringLiteral(": ") + stepError);
        }
        // The expired goods go into the expired-stock pool and not back into sellable stock, at
        // unitCost and not freshCost. The type EXCHANGE_IN and the exchange number are what
        // queueExpiryExchangeSync looks for when it gathers the pool entries.
        if (!addExpiredStock(db, branch, itemId, variantId, name, qty, unitCost, QStringLiteral("EXCHANGE_IN"), number,
                             QStringLiteral("From ") + customerName, &stepError))
            return refuse(stepError);

        // unit_cost and cost_total describe the fresh goods, not the expired ones: with qty 5,
        // new_qty 4 and a fresh cost of 13, the row stores 13 and 52.
        if (!runSql(q,
                    QStringLiteral("INSERT INTO expiry_exchange_items (exchange_no, item_id, item_name, sku, variant_id, "
                                   "variant_size, variant_color, qty, new_qty, unit_price, unit_cost, cost_total, "
                                   "sale_invoice, sale_date, batch_no, expiry_date, warehouse_id) "
                                   "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                    {number, itemId, itemName, line.value(QStringLiteral("sku")).toString(), variantId,
                     line.value(QStringLiteral("variant_size")).toString(),
                     line.value(QStringLiteral("variant_color")).toString(), qty, newQty,
                     line.value(QStringLiteral("unit_price")).toDouble(), freshCost, newQty * freshCost, invoice,
                     line.value(QStringLiteral("sale_date")).toString(), line.value(QStringLiteral("batch_no")).toString(),
                     line.value(QStringLiteral("expiry_date")).toString(), warehouse}))
            return refuse(sqlError(q));
        totalQty += qty;
        totalNewQty += newQty;
        totalCost += newQty * freshCost;
    }
    if (totalQty <= kQtyTolerance)
        return refuse(QStringLiteral("Enter an expired quantity greater than zero."));

    // Remains 0 when the fresh goods cost nothing, and the header then stores 0 for no expense.
    int expenseId = 0;
    QString expenseIdentity;
    if (totalCost > kQtyTolerance) {
        // A cost of goods, not a payment: no account is touched.
        expenseIdentity = DatabaseManager::newExpenseFirestoreId();
        if (!runSql(q,
                    QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, payment_method, notes, "
                                   "account_id, firestore_id, branch_id) VALUES (?,?,?,?,?,?,0,?,?)"),
                    {QStringLiteral("Expiry Exchange %1 \u2013 %2").arg(number, customerName), kExpenseCategory, totalCost,
                     date, QStringLiteral("Non-cash (stock)"),
                     QStringLiteral("Auto from %1 \u2013 replacement cost, no cash movement").arg(number),
                     expenseIdentity, branch}))
            return refuse(sqlError(q));
        // Must be read before q runs its next statement, which would replace the id.
        expenseId = q.lastInsertId().toInt();
    }

    // Fills in the totals that the header was inserted without and ties it to its expense.
    if (!runSql(q,
                QStringLiteral("UPDATE expiry_exchanges SET total_qty=?, total_new_qty=?, total_cost=?, expense_id=? "
                               "WHERE exchange_no=?"),
                {totalQty, totalNewQty, totalCost, expenseId, number}))
        return refuse(sqlError(q));
    // Comes after the update because the payload is read back from the tables; queued earlier, it
    // would carry zero totals and no expense.
    if (!queueExpiryExchangeSync(number, QStringLiteral("upsert")))
        return refuse(QStringLiteral("The exchange could not be queued for sync; nothing was saved."));
    // The expense goes out after its exchange: the server weighs it against the exchange's
    // goods, which it must hold by then or find in the same page.
    if (expenseId > 0) {
        // Reads the stored expense back to queue it. An empty result counts as a failure, so an
        // exchange is not saved with an expense that other devices would not hear of.
        const QVariantMap expense = dm.getExpense(expenseId, branch);
        if (expense.isEmpty()
            || dm.queueLocalSyncRecord(kExpenseRecordType, expenseIdentity, QStringLiteral("upsert"), expense,
                                       exchangeBusinessId())
                   .isEmpty())
            return refuse(QStringLiteral("The replacement expense could not be queued for sync; nothing was saved."));
    }
    if (!tx.commit())
        return refuse(tx.error());
    // The number is handed out only after the commit succeeded, so a caller that receives one can
    // look the exchange up.
    return number;
}

} // namespace Expiry
