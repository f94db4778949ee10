// Sale orders: what a customer ordered before the invoice. While open an order holds
// its lines' quantities and names its serials 'Reserved', moving no stock. An order, its
// lines, its reservations, its advance posting, the handover of its quotation and its
// outbox rows commit together or not at all.

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/documents/numbermarks.h"
#include "data/documents/orderdocuments.h"
#include "data/postingreads.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace {

using namespace OrderDocuments;
using SaleEdits::isStockTracked;
using SaleEdits::qtyText;

// The branch an order is written in: the current one, never in All Branches mode; 0 when
// refused.
int saleOrderWriteBranch(const DatabaseManager& db)
{
    // Callers treat 0 as refusal and must test for it before using the result as a branch_id.
    const int id = db.currentBranchId();
    return BranchContext::instance().mayWriteIn(id) ? id : 0;
}

QString saleOrderBranchMessage()
{
    return QStringLiteral("Sale order belongs to another or unresolved branch.");
}

QString saleOrderAdvanceDescription(const QString& orderId)
{
    return QStringLiteral("Advance received for sale order %1").arg(orderId);
}

// Frees the serials this order holds, found by the order number that writeSaleOrderLine() put in
// ref_note. The status test leaves alone a serial that is no longer 'Reserved', even if it still
// names the order. An order without serials matches no rows, and that is success.
bool releaseOrderSerials(const QSqlDatabase& db, const QString& orderId, int branchId, QString* err)
{
    QSqlQuery q(db);
    if (StockSql::run(q,
                      QStringLiteral("UPDATE item_serials SET status='In Stock', ref_note=NULL "
                                     "WHERE status='Reserved' AND ref_note=? AND branch_id=?"),
                      {orderId, branchId}))
        return true;
    return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not release the reserved serials.")));
}

QVariantMap saleOrderSyncPayload(const QVariantMap& header, const QString& orderId, int branchId,
                                 const QList<QVariantMap>& lines)
{
    QVariantMap payload = header;
    // This key only tells createSaleOrder() that the advance was already posted. It is an
    // instruction for one save and not part of the order, so it is kept out of the record.
    payload.remove(QStringLiteral("_advance_transferred"));
    payload.insert(QStringLiteral("order_id"), orderId);
    payload.insert(QStringLiteral("branch_id"), branchId);
    payload.insert(QStringLiteral("lines"), DatabaseManager::syncLinesVariant(lines));
    return payload;
}

// The open-order condition, written exactly as the partial index that holds open orders
// states it. The index is named: on a file without planner statistics SQLite would as
// soon take the branch index and read every order the branch ever took.
constexpr char kOpenOrder[] = "COALESCE(o.status,'') NOT IN ('Converted','Cancelled')";

} // namespace

// Adds up what open sale orders hold of one item, in the current branch or, for an admin-like user
// in All Branches mode, over the live branches. A line of 5 with a bonus of 1 holds 6; a negative
// bonus counts as 0. Pass an order number to leave that order out of the sum.
double DatabaseManager::getReservedStock(int itemId, const QString& excludeOrderId)
{
    if (itemId <= 0)
        return 0;
    const BranchContext& ctx = BranchContext::instance();
    // The binds are positional and must be appended in the order their marks stand in the SQL
    // below: item in the join, then branch, then the excluded order.
    QVariantList binds{itemId};
    QString scope;
    // This scope carries no mark of its own, so no branch is bound here; the other case adds one
    // mark and one value together.
    if (ctx.isAllBranches() && ctx.isAdminLike()) {
        scope = QStringLiteral("o.branch_id IN (SELECT id FROM branches WHERE %1)").arg(QLatin1String(StockSql::kLiveBranch));
    } else {
        const int branchId = currentBranchId();
        // A result of 0 can therefore also mean that the branch is unset or not open to this user,
        // not only that nothing is reserved.
        if (branchId <= 0 || !ctx.canAccessBranch(branchId))
            return 0;
        scope = QStringLiteral("o.branch_id=?");
        binds.append(branchId);
    }
    // The same flag decides both the extra bind and the extra condition in the SQL, so the number
    // of values and marks stays equal.
    const bool excluding = !excludeOrderId.trimmed().isEmpty();
    if (excluding)
        binds.append(excludeOrderId);
    // The open orders' index is named so the planner never walks every order line of the
    // item; a file where that index could not be made still counts (INDEXED BY would make
    // the read fail, and nothing would look reserved).
    PostingReads::KeptStatement& indexCheck = PostingReads::query(
        m_db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='index' AND name='idx_sale_orders_open_branch'"));
    // True only when the index row is found. If the check itself fails, the query is built without
    // INDEXED BY, which costs speed but gives the same sum.
    const bool openIndex = indexCheck.exec() && indexCheck.next();
    indexCheck.finish();
    // The bonus leaves stock at sale just as the quantity does, so it is held too.
    PostingReads::KeptStatement& q = PostingReads::query(
        m_db, QStringLiteral("SELECT COALESCE(SUM(l.qty + MAX(0, COALESCE(l.bonus_qty,0))),0) FROM sale_orders o "
                             "%4JOIN sale_order_lines l ON l.order_id=o.order_id AND l.item_id=? WHERE %1 AND %2%3")
                  .arg(scope, QLatin1String(kOpenOrder),
                       excluding ? QStringLiteral(" AND o.order_id<>?") : QString(),
                       openIndex ? QStringLiteral("INDEXED BY idx_sale_orders_open_branch ") : QString()));
    // For item 7 in branch 2 with order X left out, the values go in as 7, 2, X. In All Branches
    // mode the same call binds 7, X.
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    const bool read = q.exec() && q.next();
    const double reserved = read ? q.value(0).toDouble() : 0.0;
    if (!read)
        qWarning().noquote() << "Reserved stock could not be read:" << q.lastError().text();
    q.finish();
    return std::isfinite(reserved) ? reserved : 0.0;
}

// Checks one line, stores it and reserves its serials. The caller must have the transaction open
// and the order's header row written, because getReservedStock() reaches lines through their
// header. On false the line may be partly written, so the caller must not commit. The creating
// flag changes only the wording of refusals.
bool DatabaseManager::writeSaleOrderLine(const QString& orderId, int branchId, const QVariantMap& line, bool creating,
                                         QString* err)
{
    const int itemId = line.value(QStringLiteral("item_id")).toInt();
    const double qty = number(line, "qty");
    // An item id of 0 or less is not looked up; it gives the same empty map as an unknown item,
    // and both are refused below.
    const QVariantMap item = itemId > 0 ? getItem(itemId, false) : QVariantMap();
    const QString invalidLine = QStringLiteral("Invalid product or quantity.");
    if (item.isEmpty())
        return StockSql::fail(err, creating ? QStringLiteral("Item not found.") : invalidLine);
    // Written as a negated test so that a quantity that is not a number is refused along with zero
    // and negatives.
    if (!(qty > 0))
        return StockSql::fail(err, creating ? QStringLiteral("Invalid quantity.") : invalidLine);
    const QString name = text(item, "name");

    // Item types that are not stock tracked skip this check and can be ordered in any quantity.
    if (isStockTracked(text(item, "item_type"))) {
        // The order's own lines written before this one count as reserved: on an update the
        // old lines are gone by now, so nothing of this order is counted twice.
        const double reserved = getReservedStock(itemId);
        const double stock = number(item, "stock");
        const double wanted = qty + qMax(0.0, number(line, "bonus_qty"));
        // Using up the stock exactly is allowed. With 10 in stock and 4 reserved, a line of 6
        // passes (4 + 6 = 10), while 6 with a bonus of 1 is refused (4 + 7 = 11).
        if (reserved + wanted > stock)
            return StockSql::fail(err, (creating ? QStringLiteral("Not enough stock to reserve %1. Actual stock: %2, "
                                                                  "already reserved: %3, requested: %4")
                                                 : QStringLiteral("Not enough stock to reserve %1. Actual stock: %2, "
                                                                  "other reserved: %3, requested: %4"))
                                           .arg(name, qtyText(stock), qtyText(reserved), qtyText(qty)));
    }

    const bool tracking = isSerialTrackingEnabled();
    const QString serialText = tracking ? text(line, "serial_no").trimmed() : QString();
    // Serials are checked and reserved only when tracking is on and the item itself asks for it.
    // For other items the text is just stored with the line, and with tracking off an empty text
    // is stored.
    const bool serialChecked = tracking && item.value(QStringLiteral("track_serial")).toInt() != 0;
    QStringList serials;
    QSqlQuery q(m_db);
    if (serialChecked) {
        // Nothing between two commas is skipped, but a blank between them is kept as a piece. For
        // a quantity of 2, "A1,,A2" passes the count, while "A1, ,A2" gives three pieces and fails
        // it.
        const QStringList pieces = serialText.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (pieces.size() != static_cast<qlonglong>(qty))
            return StockSql::fail(err, creating ? QStringLiteral("Select %1 serial(s) for %2")
                                                      .arg(static_cast<qlonglong>(qty))
                                                      .arg(name)
                                                : QStringLiteral("Serial count does not match quantity."));
        // Compared in upper case, so "ab1" and "AB1" on one line count as the same serial. The
        // serial itself keeps the caller's spelling for the lookups that follow.
        QSet<QString> seen;
        for (const QString& piece : pieces) {
            const QString serial = piece.trimmed();
            if (serial.isEmpty() || seen.contains(serial.toUpper()))
                return StockSql::fail(err, creating ? QStringLiteral("Duplicate or empty serial selected.")
                                                    : QStringLiteral("Duplicate or empty serial."));
            seen.insert(serial.toUpper());
            serials.append(serial);
        }
        // Looks at each serial before the line is stored, so the refusal can name the one that is
        // taken. A serial already used by an earlier line of this order is 'Reserved' by now and
        // is refused here too.
        for (const QString& serial : std::as_const(serials)) {
            if (!StockSql::run(q,
                               QStringLiteral("SELECT status FROM item_serials WHERE item_id=? AND serial_no=? "
                                              "AND branch_id=?"),
                               {itemId, serial, branchId})
                || !q.next() || q.value(0).toString() != QLatin1String("In Stock"))
                return StockSql::fail(err, QStringLiteral("Serial '%1' is not available for reservation.").arg(serial));
        }
    }

    // The order number and then the eleven shared columns fill the twelve marks. No branch is
    // stored on the line: an order line belongs to a branch only through its header.
    QVariantList binds{orderId};
    binds << lineValues(line, serialText);
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO sale_order_lines (order_id, %1) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)")
                           .arg(QLatin1String(kLineColumns)),
                       binds))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not save the sale order line.")));
    for (const QString& serial : std::as_const(serials)) {
        // The status is tested again inside the update, so finding and taking the serial are one
        // step. If no row changes, the serial was not free and the order is given up. The order
        // number in ref_note is what releaseOrderSerials() later searches for.
        if (!StockSql::run(q,
                           QStringLiteral("UPDATE item_serials SET status='Reserved', ref_note=? WHERE item_id=? "
                                          "AND serial_no=? AND branch_id=? AND status='In Stock'"),
                           {orderId, itemId, serial, branchId})
            || q.numRowsAffected() != 1)
            return StockSql::fail(err, QStringLiteral("Could not reserve serial '%1'.").arg(serial));
    }
    return true;
}

// Writes the header, then the lines with their reservations, then the handover of a source
// quotation, then the advance posting, all in one transaction. Returns the new order number, or an
// empty string with the reason passed through err.
QString DatabaseManager::createSaleOrder(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    const int branchId = saleOrderWriteBranch(*this);
    if (branchId <= 0) {
        StockSql::fail(err, QStringLiteral("Select an authorized branch before creating a sale order."));
        return {};
    }
    if (lines.isEmpty()) {
        StockSql::fail(err, QStringLiteral("Add at least one line."));
        return {};
    }
    const Advance advance = Advance::of(header);
    const QString customerId = text(header, "customer_id").trimmed();
    if (const QString refusal = newAdvanceRefusal(header, advance); !refusal.isEmpty()) {
        StockSql::fail(err, refusal);
        return {};
    }
    // Set when the advance came over with a quotation. Its money is then not posted again below;
    // the flag goes to handOverQuotation() instead.
    const bool advanceTaken = header.value(QStringLiteral("_advance_transferred")).toBool();
    const QString sourceQuotation = text(header, "source_quotation").trimmed();

    TransactionGuard tx(m_db, QStringLiteral("create_sale_order"));
    if (!tx.isActive()) {
        StockSql::fail(err, tx.error());
        return {};
    }
    const QString orderId = generateSaleOrderId();
    // Lines, reserved serials and the advance all refer to the order by this number, so nothing is
    // written without one.
    if (orderId.isEmpty()) {
        StockSql::fail(err, numberSeriesFullMessage());
        return {};
    }
    static constexpr HeaderTable kSaleOrderHeader{"sale_orders", "order_id", "order_date", "delivery_date", true,
                                                  "Could not save the sale order."};
    // The header has to go in before the lines: the reserved quantity is read by joining lines to
    // sale_orders, and a line without its header would not be counted.
    if (!insertHeader(m_db, kSaleOrderHeader, orderId, header, advance, branchId, invoiceSettingsSnapshotJson(branchId),
                      err))
        return {};
    // Lines are checked and stored one at a time, so each sees what the earlier ones took. With 10
    // in stock and nothing reserved, a line of 6 followed by a line of 5 for the same item fails
    // at the second (6 + 5 = 11).
    for (const QVariantMap& line : lines) {
        if (!writeSaleOrderLine(orderId, branchId, line, true, err))
            return {};
    }
    // The quotation is marked in this transaction: a second save of the same conversion
    // finds it converted instead of making a second order.
    const bool handingOver = advanceTaken || !sourceQuotation.isEmpty();
    // Either a named quotation or the transferred flag leads here. A refusal drops the whole
    // order, so an order is not left behind with its quotation still unmarked.
    if (handingOver
        && !handOverQuotation(sourceQuotation, orderId, customerId, advance.amount, advanceTaken,
                              branchId, err))
        return {};
    // The advance is taken on the order's day, however late the order is entered.
    const DocumentDay::Scope orderDay(text(header, "order_date"));
    // A transferred advance of 500 is stored on the order's header but posted nowhere here; a new
    // advance of 500 is posted once, under the order's number.
    if (!advanceTaken && advance.recorded()
        && !linkPaymentToAccount(advance.accountId, advance.amount, true, QStringLiteral("Sale Order Advance"),
                                 saleOrderAdvanceDescription(orderId), advance.method, orderId, orderId, err))
        return {};
    queueLocalSyncRecord(QStringLiteral("sale_order"), orderId, QStringLiteral("create"),
                         saleOrderSyncPayload(header, orderId, branchId, lines), QString());
    // The handover concerns the quotation as well as the order, so the quotation is queued in the
    // same transaction as the order's own record.
    if (handingOver)
        queueOrderDocument(true, sourceQuotation);
    if (!tx.commit()) {
        StockSql::fail(err, tx.error());
        return {};
    }
    // Its advance is kept for its own sale: it is spent when the document is turned into one.
    return orderId;
}

// Replaces an open order's header and lines and works out its reservations afresh. Old serials are
// released and old lines deleted before the new lines are checked; that order matters, because the
// checks read the current state of both tables.
bool DatabaseManager::updateSaleOrder(const QString& orderId, const QVariantMap& header,
                                      const QList<QVariantMap>& lines, QString* err)
{
    if (orderId.isEmpty() || lines.isEmpty())
        return StockSql::fail(err, QStringLiteral("Invalid data."));
    const QVariantMap stored = getSaleOrder(orderId);
    if (stored.isEmpty())
        return StockSql::fail(err, QStringLiteral("Sale order not found."));
    const int branchId = saleOrderWriteBranch(*this);
    if (branchId <= 0 || stored.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, saleOrderBranchMessage());
    if (isConverted(stored, Qt::CaseInsensitive))
        return StockSql::fail(err, alreadyConvertedEditMessage());

    Advance advance;
    double added = 0;
    if (const QString refusal = editedAdvanceRefusal(header, stored, &advance, &added); !refusal.isEmpty())
        return StockSql::fail(err, refusal);

    TransactionGuard tx(m_db, QStringLiteral("update_sale_order"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    // Must run before the lines are written. writeSaleOrderLine() accepts only serials that are
    // 'In Stock', so an order that keeps serial A1 would otherwise be refused its own reservation.
    if (!releaseOrderSerials(m_db, orderId, branchId, err))
        return false;
    // The stored status stands unless the header names one, so editing lines or notes alone does
    // not change it.
    const QString status =
        header.contains(QStringLiteral("status")) ? text(header, "status") : text(stored, "status");
    QSqlQuery q(m_db);
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE sale_orders SET customer_id=?, customer_name=?, customer_phone=?, "
                                      "order_date=?, delivery_date=?, subtotal=?, discount=?, total=?, notes=?, "
                                      "advance_amount=?, advance_payment_method=?, advance_account_id=?, "
                                      "advance_reference=?, status=?, updated_at=datetime('now','localtime') "
                                      "WHERE order_id=? AND branch_id=?"),
                       {textValue(header, "customer_id"), textValue(header, "customer_name"),
                        textValue(header, "customer_phone"), textValue(header, "order_date"),
                        textValue(header, "delivery_date"), number(header, "subtotal"), number(header, "discount"),
                        number(header, "total"), textValue(header, "notes"), advance.amount, advance.method,
                        advance.accountId, advance.reference, status, orderId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not update the sale order.")));
    // Ends the update if the row read before the transaction has since gone or moved to another
    // branch. Returning without a commit also takes back the release of the serials above.
    if (q.numRowsAffected() != 1)
        return StockSql::fail(err, QStringLiteral("Sale order changed branch or was modified concurrently."));
    // Order lines are written without a branch, so the branch is tested through the header row.
    // Once the old lines are gone, getReservedStock() no longer counts them: an order raised from
    // 6 to 8 is measured as 8 against the stock, not as 14.
    if (!StockSql::run(q,
                       QStringLiteral("DELETE FROM sale_order_lines WHERE order_id=? AND EXISTS (SELECT 1 FROM "
                                      "sale_orders WHERE order_id=? AND branch_id=?)"),
                       {orderId, orderId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not replace the sale order lines.")));
    for (const QVariantMap& line : lines) {
        if (!writeSaleOrderLine(orderId, branchId, line, false, err))
            return false;
    }
    // An advance added now counts on the order's day; one taken before moves with a new day.
    const DocumentDay::Scope orderDay(text(header, "order_date"));
    // Only postings that refer to the order number are moved. The notes are empty because an order
    // reserves stock without making movements.
    if (DocumentDay::differentDay(text(stored, "order_date"), text(header, "order_date"))
        && !DocumentDay::moveRecords(*this, text(header, "order_date"), {}, {orderId}, branchId, err))
        return false;
    // Posts just the part added by this edit: raising an advance from 200 to 350 posts 150. The
    // order row already holds the full 350 from the update above.
    if (added > kMoneyTolerance
        && !linkPaymentToAccount(advance.accountId, added, true, QStringLiteral("Sale Order Advance"),
                                 saleOrderAdvanceDescription(orderId), advance.method, orderId, orderId, err))
        return false;
    queueLocalSyncRecord(QStringLiteral("sale_order"), orderId, QStringLiteral("update"),
                         saleOrderSyncPayload(header, orderId, branchId, lines), QString());
    if (!tx.commit())
        return StockSql::fail(err, tx.error());
    // A document closed (cancelled) with its advance leaves it to the customer's credit, which
    // goes onto her open invoices now; an open one keeps it for its own sale.
    if (const QString advanceCustomer = textValue(header, "customer_id").toString().trimmed(); !advanceCustomer.isEmpty()) {
        QString advanceErr;
        // Runs after the commit, so its failure cannot undo the order. It is logged, and the
        // caller is still told that the save succeeded.
        if (!reconcileCustomerAdvances(&advanceErr, advanceCustomer))
            qWarning().noquote() << "Could not apply customer advances after saving sale order:" << advanceErr;
    }
    return true;
}

// Deletes an order of the current branch that is neither converted nor carrying an advance, and
// gives its serials back to stock in the same transaction.
bool DatabaseManager::deleteSaleOrder(const QString& orderId, QString* err)
{
    const QVariantMap stored = getSaleOrder(orderId);
    if (stored.isEmpty())
        return StockSql::fail(err, QStringLiteral("Not found."));
    const int branchId = saleOrderWriteBranch(*this);
    if (branchId <= 0 || stored.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, saleOrderBranchMessage());
    if (isConverted(stored, Qt::CaseSensitive))
        return StockSql::fail(err, QStringLiteral("Converted order cannot be deleted."));
    // The delete leaves account postings alone, so an order with money recorded on it has to be
    // settled first.
    if (number(stored, "advance_amount") > kMoneyTolerance)
        return StockSql::fail(err, QStringLiteral("This sale order has a recorded advance. Convert it or arrange a "
                                                  "refund before deleting it."));

    TransactionGuard tx(m_db, QStringLiteral("delete_sale_order"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    // Serials are tied to the order only by the number in ref_note. Without this step they would
    // stay 'Reserved' for an order that no longer exists and could not be picked for another.
    if (!releaseOrderSerials(m_db, orderId, branchId, err))
        return false;
    QSqlQuery q(m_db);
    if (!StockSql::run(q, QStringLiteral("DELETE FROM sale_orders WHERE order_id=? AND branch_id=?"),
                       {orderId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not delete the sale order.")));
    queueLocalSyncRecord(QStringLiteral("sale_order"), orderId, QStringLiteral("delete"),
                         {{QStringLiteral("order_id"), orderId}}, QString());
    if (!tx.commit())
        return StockSql::fail(err, tx.error());
    return true;
}
