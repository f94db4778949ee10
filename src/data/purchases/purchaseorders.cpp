/*
 * Writes, lists and converts purchase orders on DatabaseManager's connection. Create, update and
 * delete take the same path: check that the current branch may be written, open a
 * TransactionGuard, change the order and its lines, queue the sync record, then commit; an early
 * return leaves the guard uncommitted. The status 'Converted' is the lock they share: update,
 * delete and marking repeat it in their WHERE clause and count the changed rows. Conversion builds
 * a purchase from the stored order and hands it to createPurchase, with the order's number in the
 * header so the order can be marked in that transaction.
 */
#include "data/purchases/purchaseorders.h"

#include "data/databasemanager.h"

#include "data/sales/saleedithelpers.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

// Purchase orders: what the shop means to buy. They post nothing; each belongs to the
// branch that wrote it, is read within the branch scope, and ends once made into a
// purchase. Every write commits with its outbox row.

using namespace StockSql;

namespace {

using SaleEdits::number;
using SaleEdits::text;

// The branch is filtered on but not listed, so a list row cannot answer which branch owns the
// order; update and delete take that from getPurchaseOrder.
constexpr char kPurchaseOrderListColumns[] =
    "id, order_id, supplier_id, supplier_name, supplier_phone, order_date, expected_date, subtotal, discount, total, "
    "status, converted_purchase, notes, created_at";
// The SQL statements below spell this word out themselves, so a change here has to be made in each
// of them as well.
const QString kOrderConvertedStatus = QStringLiteral("Converted");

// Lets a method give its reason early, from a record already read. The writes test the status
// again in SQL, because the row may have changed since that read.
bool isConvertedOrder(const QVariantMap& order)
{
    return text(order, "status") == kOrderConvertedStatus;
}

// The search of the order list: number, supplier name, phone or status contain it (the
// typed '%' and '_' match themselves).
QString purchaseOrderSearch(const QString& search, QVariantList* binds)
{
    const QString trimmed = search.trimmed();
    // A blank search adds neither a condition nor a value, which keeps placeholders and binds
    // equal in number.
    if (trimmed.isEmpty())
        return {};
    const QString pattern = likeContains(trimmed);
    // One value for each of the four placeholders below; another searched column needs this count
    // raised with it.
    for (int i = 0; i < 4; ++i)
        binds->append(pattern);
    return QStringLiteral(" AND (order_id LIKE ? ESCAPE '\\' OR supplier_name LIKE ? ESCAPE '\\' "
                          "OR supplier_phone LIKE ? ESCAPE '\\' OR status LIKE ? ESCAPE '\\')");
}

// Inserts the lines through the caller's query, inside the caller's transaction. It stops at the
// first failure with the earlier lines already inserted, so the caller must then return without
// committing. The figures are stored as given: a line of 3 at 10 with a line_total of 25 is kept
// as 25.
bool writePurchaseOrderLines(QSqlQuery& q, const QString& orderId, const QList<QVariantMap>& lines, QString* err)
{
    for (const QVariantMap& line : lines) {
        if (!run(q,
                 QStringLiteral("INSERT INTO purchase_order_lines (order_id, item_id, item_name, sku, qty, unit_cost, "
                                "line_total, serial_no, bonus_qty) VALUES (?,?,?,?,?,?,?,?,?)"),
                 {orderId, line.value(QStringLiteral("item_id")).toInt(), text(line, "item_name"), text(line, "sku"),
                  number(line, "qty"), number(line, "unit_cost"), number(line, "line_total"), text(line, "serial_no"),
                  number(line, "bonus_qty")}))
            return fail(err, errorText(q, QStringLiteral("Could not save the order line.")));
    }
    return true;
}

// Builds the sync record as one map, the header's fields with the lines nested under "lines", so
// the order travels whole. The orderId argument replaces whatever order_id the header carries,
// which matters on create, where the number has only just been drawn.
QVariantMap purchaseOrderPayload(const QVariantMap& header, const QString& orderId, const QList<QVariantMap>& lines)
{
    QVariantMap payload = header;
    payload.insert(QStringLiteral("order_id"), orderId);
    QVariantList lineList;
    for (const QVariantMap& line : lines)
        lineList.append(line);
    payload.insert(QStringLiteral("lines"), lineList);
    return payload;
}

} // namespace

QString PurchaseOrders::createPurchaseOrder(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Tested before the transaction is opened, so an empty order costs neither a number nor a
    // write.
    if (lines.isEmpty()) {
        fail(err, QStringLiteral("Add at least one line."));
        return {};
    }
    if (!dm.requireCurrentBranchWrite(err))
        return {};
    // The order belongs to the branch that is current now; a branch_id in the header is not looked
    // at.
    const int branch = dm.currentBranchId();
    TransactionGuard tx(dm.database());
    if (!tx.isActive()) {
        fail(err, tx.error());
        return {};
    }
    // Drawn once the guard is active, so the number and the row that takes it fall in the same
    // transaction. An empty number means the series has run out, and nothing has been inserted
    // yet.
    const QString orderId = dm.generatePurchaseOrderId();
    if (orderId.isEmpty()) {
        fail(err, DatabaseManager::numberSeriesFullMessage());
        return {};
    }
    QSqlQuery q(dm.database());
    // The status is chosen by whether the key is present, not by its value: a header without
    // "status" gives "Draft", while one that carries the key is stored with what it holds.
    if (!run(q,
             QStringLiteral("INSERT INTO purchase_orders (order_id, supplier_id, supplier_name, supplier_phone, "
                            "order_date, expected_date, subtotal, discount, total, status, notes, created_by, "
                            "branch_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)"),
             {orderId, text(header, "supplier_id"), text(header, "supplier_name"), text(header, "supplier_phone"),
              text(header, "order_date"), text(header, "expected_date"), number(header, "subtotal"),
              number(header, "discount"), number(header, "total"),
              header.contains(QStringLiteral("status")) ? text(header, "status") : QStringLiteral("Draft"),
              text(header, "notes"), text(header, "created_by"), branch})) {
        fail(err, errorText(q, QStringLiteral("Could not save the purchase order.")));
        return {};
    }
    if (!writePurchaseOrderLines(q, orderId, lines, err))
        return {};
    dm.queueLocalSyncRecord(QStringLiteral("purchase_order"), orderId, QStringLiteral("create"),
                            purchaseOrderPayload(header, orderId, lines), QString());
    // The number is handed back only after the commit has succeeded, so a caller holding one can
    // look the order up.
    if (!tx.commit()) {
        fail(err, tx.error());
        return {};
    }
    return orderId;
}

// Updates the header row in place but deletes the lines and inserts them anew, so a line's own row
// does not outlive an edit. The caller must therefore pass the full set of lines, not just the
// changed ones.
bool PurchaseOrders::updatePurchaseOrder(const QString& orderId, const QVariantMap& header,
                                         const QList<QVariantMap>& lines, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (orderId.isEmpty() || lines.isEmpty())
        return fail(err, QStringLiteral("Invalid data."));
    if (!dm.requireCurrentBranchWrite(err))
        return false;
    const int branch = dm.currentBranchId();
    TransactionGuard tx(dm.database());
    if (!tx.isActive())
        return fail(err, tx.error());
    const QVariantMap stored = dm.getPurchaseOrder(orderId);
    // An order of another branch gets the same answer as a missing one: editing an order of branch
    // 2 while branch 1 is current reports "not found".
    if (stored.isEmpty() || stored.value(QStringLiteral("branch_id")).toInt() != branch)
        return fail(err, QStringLiteral("Purchase order not found."));
    if (isConvertedOrder(stored))
        return fail(err, QStringLiteral("Already converted — cannot edit."));
    QSqlQuery q(dm.database());
    // The status guard keeps an order converted meanwhile from being rewritten.
    if (!run(q,
             QStringLiteral("UPDATE purchase_orders SET supplier_id=?, supplier_name=?, supplier_phone=?, order_date=?, "
                            "expected_date=?, subtotal=?, discount=?, total=?, notes=?, status=?, "
                            "updated_at=datetime('now','localtime') WHERE order_id=? AND branch_id=? "
                            "AND COALESCE(status,'')<>'Converted'"),
             {text(header, "supplier_id"), text(header, "supplier_name"), text(header, "supplier_phone"),
              text(header, "order_date"), text(header, "expected_date"), number(header, "subtotal"),
              number(header, "discount"), number(header, "total"), text(header, "notes"),
              header.contains(QStringLiteral("status")) ? text(header, "status") : text(stored, "status"), orderId,
              branch}))
        return fail(err, errorText(q, QStringLiteral("Could not save the purchase order.")));
    // The order was found in this branch just above, so no changed row is put down to the status
    // guard. This has to be settled before the lines are deleted, or a converted order would lose
    // them.
    if (q.numRowsAffected() != 1)
        return fail(err, QStringLiteral("Already converted — cannot edit."));
    // The statement names no branch; the header update before it has already shown that the order
    // belongs to the current one.
    if (!run(q, QStringLiteral("DELETE FROM purchase_order_lines WHERE order_id=?"), {orderId}))
        return fail(err, errorText(q, QStringLiteral("Could not replace the order lines.")));
    if (!writePurchaseOrderLines(q, orderId, lines, err))
        return false;
    dm.queueLocalSyncRecord(QStringLiteral("purchase_order"), orderId, QStringLiteral("update"),
                            purchaseOrderPayload(header, orderId, lines), QString());
    return tx.commit() || fail(err, tx.error());
}

bool PurchaseOrders::deletePurchaseOrder(const QString& orderId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.requireCurrentBranchWrite(err))
        return false;
    // Taken once and used for both the stored-branch test and the DELETE, so the two speak of the
    // same branch.
    const int branch = dm.currentBranchId();
    TransactionGuard tx(dm.database());
    if (!tx.isActive())
        return fail(err, tx.error());
    const QVariantMap stored = dm.getPurchaseOrder(orderId);
    if (stored.isEmpty() || stored.value(QStringLiteral("branch_id")).toInt() != branch)
        return fail(err, QStringLiteral("Not found."));
    if (isConvertedOrder(stored))
        return fail(err, QStringLiteral("Converted order cannot be deleted."));
    QSqlQuery q(dm.database());
    // The lines go first: the outcome does not hang on the connection's foreign-key switch.
    if (!run(q, QStringLiteral("DELETE FROM purchase_order_lines WHERE order_id=?"), {orderId}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the order lines.")));
    if (!run(q,
             QStringLiteral("DELETE FROM purchase_orders WHERE order_id=? AND branch_id=? "
                            "AND COALESCE(status,'')<>'Converted'"),
             {orderId, branch}))
        return fail(err, errorText(q, QStringLiteral("Could not remove the purchase order.")));
    // The lines are already deleted at this point, so this return has to come before the commit:
    // the order and its lines go together or not at all.
    if (q.numRowsAffected() != 1)
        return fail(err, QStringLiteral("Converted order cannot be deleted."));
    // The row is gone, so the number is what the other side gets to find its copy by.
    dm.queueLocalSyncRecord(QStringLiteral("purchase_order"), orderId, QStringLiteral("delete"),
                            {{QStringLiteral("order_id"), orderId}}, QString());
    return tx.commit() || fail(err, tx.error());
}

// SQL text and binds are built side by side: branch first, then search, then limit and offset. The
// placeholders are positional, so moving one of these steps means moving its values too.
QList<QVariantMap> PurchaseOrders::getAllPurchaseOrders(const QString& search, int limit, int offset)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantList binds;
    QString sql = QStringLiteral("SELECT %1 FROM purchase_orders WHERE 1=1").arg(QLatin1String(kPurchaseOrderListColumns));
    sql += dm.invoiceBranchPredicate(QString(), &binds, dm.remoteApplying());
    sql += purchaseOrderSearch(search, &binds);
    sql += QStringLiteral(" ORDER BY id DESC");
    // A limit of 20 with an offset of -5 reads LIMIT 20 OFFSET 0. Without a positive limit the
    // offset is ignored.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(dm.database());
    // A failed read comes back as an empty list, the same as a search with no match.
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

// Uses the same branch predicate and search as getAllPurchaseOrders, so the count fits the pages
// as long as both get the same search text. A change to one filter belongs in both. A failed read
// counts as 0.
int PurchaseOrders::countPurchaseOrders(const QString& search)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantList binds;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM purchase_orders WHERE 1=1");
    sql += dm.invoiceBranchPredicate(QString(), &binds, dm.remoteApplying());
    sql += purchaseOrderSearch(search, &binds);
    QSqlQuery q(dm.database());
    return run(q, sql, binds) && q.next() ? q.value(0).toInt() : 0;
}

QList<QVariantMap> PurchaseOrders::getOpenPurchaseOrdersForSupplier(const QString& supplierId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // A blank supplier is answered without a query; otherwise it would match orders stored with an
    // empty supplier_id.
    if (supplierId.trimmed().isEmpty())
        return {};
    // The supplier goes in first because its placeholder stands before those the branch predicate
    // adds.
    QVariantList binds{supplierId};
    // COALESCE matters here: NULL NOT IN (...) is NULL in SQL and would drop the row, so an order
    // without a status would be missing from the open ones.
    const QString sql =
        QStringLiteral("SELECT order_id, order_date, expected_date, total, status FROM purchase_orders "
                       "WHERE supplier_id=? AND COALESCE(status,'') NOT IN ('Converted','Cancelled')")
        + dm.invoiceBranchPredicate(QString(), &binds, dm.remoteApplying()) + QStringLiteral(" ORDER BY id DESC");
    QSqlQuery q(dm.database());
    if (!run(q, sql, binds))
        return {};
    return allRows(q);
}

// Opens no transaction of its own. The caller must hold one, or the new status and its outbox row
// could be stored one without the other.
bool PurchaseOrders::markOrderRow(const QString& orderId, const QString& purchaseId, int branchId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // One text for three cases, since a count of no changed rows does not tell them apart: no such
    // order, an order of another branch, or one already converted.
    const QString noRow = QStringLiteral("Purchase Order not found or already converted.");
    QSqlQuery q(dm.database());
    if (!run(q,
             QStringLiteral("UPDATE purchase_orders SET status='Converted', converted_purchase=?, "
                            "updated_at=datetime('now','localtime') WHERE order_id=? AND branch_id=? "
                            "AND COALESCE(status,'')<>'Converted'"),
             {purchaseId, orderId, branchId}))
        return fail(err, errorText(q, noRow));
    if (q.numRowsAffected() != 1)
        return fail(err, noRow);
    // Read after the update, so the record sent carries the new status and converted_purchase
    // along with the lines.
    QVariantMap payload = dm.getPurchaseOrder(orderId);
    payload.insert(QStringLiteral("lines"), DatabaseManager::syncLinesVariant(dm.getPurchaseOrderLines(orderId)));
    dm.queueLocalSyncRecord(QStringLiteral("purchase_order"), orderId, QStringLiteral("update"), payload, QString());
    return true;
}

// Gives markOrderRow the transaction and the branch check it expects, for a purchase that is
// already there. purchaseId is tested only for being non-empty; that it names a real purchase is
// up to the caller.
bool PurchaseOrders::markPurchaseOrderConverted(const QString& orderId, const QString& purchaseId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (orderId.isEmpty() || purchaseId.isEmpty())
        return fail(err, QStringLiteral("Invalid conversion reference."));
    if (!dm.requireCurrentBranchWrite(err))
        return false;
    TransactionGuard tx(dm.database());
    if (!tx.isActive())
        return fail(err, tx.error());
    if (!markOrderRow(orderId, purchaseId, dm.currentBranchId(), err))
        return false;
    return tx.commit() || fail(err, tx.error());
}

// Prepares header and lines from the stored order and leaves the writing to createPurchase. The
// tests here run before that write and serve to give a clear reason early.
QString PurchaseOrders::convertPurchaseOrderToPurchase(const QString& orderId, const QVariantMap& purchaseHeader,
                                                       QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap order = dm.getPurchaseOrder(orderId);
    if (order.isEmpty()) {
        fail(err, QStringLiteral("Purchase order not found."));
        return {};
    }
    if (isConvertedOrder(order)) {
        fail(err, QStringLiteral("Already converted."));
        return {};
    }
    const QList<QVariantMap> orderLines = dm.getPurchaseOrderLines(orderId);
    if (orderLines.isEmpty()) {
        fail(err, QStringLiteral("No lines."));
        return {};
    }

    // Works on a copy in which the two sources are merged by field: supplier, date and notes come
    // from the caller where filled in, the amounts from the order.
    QVariantMap header = purchaseHeader;
    for (const char* key : {"supplier_id", "supplier_name", "supplier_phone"}) {
        if (text(header, key).isEmpty())
            header.insert(QLatin1String(key), order.value(QLatin1String(key)));
    }
    if (text(header, "purchase_date").isEmpty())
        header.insert(QStringLiteral("purchase_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    // Set without looking at the caller's values: a header with a total of 900 for an order of
    // 1000 is posted as 1000, in step with the lines taken from the same order.
    for (const char* key : {"subtotal", "discount", "total"})
        header.insert(QLatin1String(key), number(order, key));
    // Filled in only when the key is missing, so an amount given by the caller, 0 included,
    // stands. Without one the purchase is posted as unpaid.
    if (!header.contains(QStringLiteral("paid")))
        header.insert(QStringLiteral("paid"), 0.0);
    if (!header.contains(QStringLiteral("payment_method")))
        header.insert(QStringLiteral("payment_method"), QStringLiteral("Cash"));
    if (text(header, "notes").isEmpty())
        header.insert(QStringLiteral("notes"), QStringLiteral("Converted from Purchase Order %1").arg(orderId));
    // The purchase marks the order inside its own transaction, only while the order is
    // still open: a second conversion can never post the stock twice.
    header.insert(QStringLiteral("_source_purchase_order"), orderId);

    QList<QVariantMap> lines;
    for (const QVariantMap& orderLine : orderLines) {
        QVariantMap line;
        // Copied key by key, so columns that belong to the order line alone, such as its order_id,
        // do not reach the purchase line.
        for (const char* key : {"item_id", "item_name", "sku", "qty", "unit_cost", "line_total", "serial_no", "bonus_qty"})
            line.insert(QLatin1String(key), orderLine.value(QLatin1String(key)));
        // "A, B" names the serials "A" and "B": a stored " B" would never match at sale.
        line.insert(QStringLiteral("serials"), SaleEdits::splitSerials(text(orderLine, "serial_no")));
        lines.append(line);
    }
    return dm.createPurchase(header, lines, err);
}
