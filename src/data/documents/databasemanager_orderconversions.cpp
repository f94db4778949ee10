// Quotations becoming sales or sale orders, and sale orders becoming sales. A source is
// converted once, in its own branch, by the one guarded marking below; the sale posting
// marks its source with it inside the sale's transaction.

#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/documents/orderdocuments.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QSqlQuery>

namespace {

using namespace OrderDocuments;

// The branch a conversion is recorded in: the current one, never in All Branches mode; 0
// when refused.
int conversionBranch(const DatabaseManager& db)
{
    const int id = db.currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    // An id below 1, All Branches mode and a branch the user cannot access all collapse to 0, so
    // callers need just one test, branchId <= 0, before they write.
    return id >= 1 && !ctx.isAllBranches() && ctx.canAccessBranch(id) ? id : 0;
}

QString conversionToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

bool emptyText(const QVariantMap& m, const char* key)
{
    return text(m, key).isEmpty();
}

} // namespace

// Builds the sync payload from the stored rows: the whole header row plus its lines under "lines".
// It reads by number alone, without the branch scope of getQuotation and getSaleOrder, so callers
// must have checked the branch first. If the header row is missing, the payload holds just
// "lines".
QVariantMap DatabaseManager::orderDocumentPayload(bool quotation, const QString& id)
{
    QSqlQuery q(m_db);
    QVariantMap payload;
    if (StockSql::run(q,
                      quotation ? QStringLiteral("SELECT * FROM quotations WHERE quotation_id=?")
                                : QStringLiteral("SELECT * FROM sale_orders WHERE order_id=?"),
                      {id})
        && q.next())
        payload = StockSql::rowMap(q);
    StockSql::run(q,
                  quotation ? QStringLiteral("SELECT * FROM quotation_lines WHERE quotation_id=? ORDER BY id")
                            : QStringLiteral("SELECT * FROM sale_order_lines WHERE order_id=? ORDER BY id"),
                  {id});
    payload.insert(QStringLiteral("lines"), syncLinesVariant(StockSql::allRows(q)));
    return payload;
}

// Reads the document back at the moment of the call, so it has to come after every UPDATE of that
// document. Called earlier, it would queue the old status or advance. The callers here run it
// inside their transaction, before the commit.
void DatabaseManager::queueOrderDocument(bool quotation, const QString& id)
{
    queueLocalSyncRecord(quotation ? QStringLiteral("quotation") : QStringLiteral("sale_order"), id,
                         QStringLiteral("update"), orderDocumentPayload(quotation, id), QString());
}

// Marks the source and decides in the same statement whether it may be marked: the status test
// sits in the WHERE clause, so a second conversion matches no row even if the caller's earlier
// read was out of date. It opens no transaction of its own; the caller's one has to cover it.
bool DatabaseManager::markSourceRow(bool quotation, const QString& sourceId, const QString& targetId, int branchId,
                                    const QString& noRowMessage, QString* err)
{
    QSqlQuery q(m_db);
    // COALESCE is needed because a NULL status compared with <> gives NULL, which would leave such
    // a row unmarked. NOCASE makes 'converted' count as converted too. The values are bound in the
    // order target, source, branch.
    const bool ran = StockSql::run(
        q,
        quotation ? QStringLiteral("UPDATE quotations SET status='Converted', converted_to=?, "
                                   "updated_at=datetime('now','localtime') WHERE quotation_id=? AND branch_id=? "
                                   "AND COALESCE(status,'') COLLATE NOCASE <> 'Converted'")
                  : QStringLiteral("UPDATE sale_orders SET status='Converted', converted_sale=?, "
                                   "updated_at=datetime('now','localtime') WHERE order_id=? AND branch_id=? "
                                   "AND COALESCE(status,'') COLLATE NOCASE <> 'Converted'"),
        {targetId, sourceId, branchId});
    if (!ran)
        return StockSql::fail(err, StockSql::errorText(q, noRowMessage));
    // The statement can succeed and still change nothing. Zero rows means that the number is
    // unknown, the row is in another branch or it is already converted; all three give
    // noRowMessage.
    if (q.numRowsAffected() != 1)
        return StockSql::fail(err, noRowMessage);
    return true;
}

// Marks the quotation as converted to the order and makes sure its advance ends up on the order
// alone. With advanceTaken the order already carries the amount, which is only verified; without
// it the amount is copied to the order here. For example, a quotation with 500 and an order with 0
// end as 0 and 500. A false return can come after the marking has been written, so the caller must
// not commit then.
bool DatabaseManager::handOverQuotation(const QString& quotationId, const QString& orderId, const QString& customerId,
                                        double orderAdvance, bool advanceTaken, int branchId, QString* err)
{
    const QString unverified = QStringLiteral("The quotation advance could not be verified; no sale order was saved.");
    // An empty number gives an empty map, which both branches below refuse.
    const QVariantMap quotation = quotationId.isEmpty() ? QVariantMap() : getQuotation(quotationId);
    const double quoted = number(quotation, "advance_amount");
    if (advanceTaken) {
        // The amounts are doubles, so they are compared within kMoneyTolerance, not for equality:
        // 500 against 450 is refused. In this case the customer has to match even when the advance
        // is zero.
        if (quotation.isEmpty() || isConverted(quotation, Qt::CaseInsensitive)
            || std::fabs(quoted - orderAdvance) > kMoneyTolerance || text(quotation, "customer_id") != customerId)
            return StockSql::fail(err, unverified);
    } else {
        if (quotation.isEmpty())
            return StockSql::fail(err, QStringLiteral("Quotation not found."));
        if (isConverted(quotation, Qt::CaseInsensitive))
            return StockSql::fail(err, QStringLiteral("The quotation was already converted."));
        // Copying the quotation's amount would overwrite the advance the order already has: with
        // 500 quoted and 200 on the order, the 200 would be lost. So the pair is refused before
        // anything is written.
        if (quoted > kMoneyTolerance && orderAdvance > kMoneyTolerance)
            return StockSql::fail(err, QStringLiteral("Both documents already contain an advance. The advances must "
                                                      "be reconciled before conversion."));
        // The advance was paid by the quotation's customer; it follows only to that customer.
        if (quoted > kMoneyTolerance && text(quotation, "customer_id") != customerId)
            return StockSql::fail(err, QStringLiteral("The customer cannot be changed because this quotation has a "
                                                      "recorded advance."));
    }
    // A quotation without a branch reads as 0 here and so does not match a real branch id.
    if (quotation.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, QStringLiteral("This quotation does not belong to the selected branch."));
    // The marking comes before the money: only the call that changes the status goes on to move
    // the advance, so it cannot be moved twice.
    if (!markSourceRow(true, quotationId, orderId, branchId, QStringLiteral("The quotation was already converted."),
                       err))
        return false;
    if (quoted <= kMoneyTolerance)
        return true;
    // The money stays where the quotation's save posted it; the order carries it from now on.
    QSqlQuery q(m_db);
    // Skipped when advanceTaken is set, as the order then holds the amount already. Method,
    // account and reference travel with the amount, so the order still tells how and where it was
    // paid.
    if (!advanceTaken
        && !StockSql::run(q,
                          QStringLiteral("UPDATE sale_orders SET advance_amount=?, advance_payment_method=?, "
                                         "advance_account_id=?, advance_reference=? WHERE order_id=? AND branch_id=?"),
                          {quoted, quotation.value(QStringLiteral("advance_payment_method")),
                           quotation.value(QStringLiteral("advance_account_id")).toInt(),
                           quotation.value(QStringLiteral("advance_reference")), orderId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not move the quotation advance.")));
    // Runs in both cases, so that the amount does not stand on two documents. Only the amount is
    // cleared; the quotation keeps its payment method, account and reference.
    if (!StockSql::run(q, QStringLiteral("UPDATE quotations SET advance_amount=0 WHERE quotation_id=? AND branch_id=?"),
                       {quotationId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not move the quotation advance.")));
    return true;
}

// Marks a quotation as converted to a sale, in a transaction of its own. Repeating the call with
// the same sale succeeds without writing; a different sale is refused.
bool DatabaseManager::markQuotationConverted(const QString& quotationId, const QString& saleId, QString* err)
{
    if (quotationId.isEmpty() || saleId.isEmpty())
        return StockSql::fail(err, QStringLiteral("Invalid conversion reference."));
    const QString noRow = QStringLiteral("Quotation not found or already converted.");
    const int branchId = conversionBranch(*this);
    const QVariantMap quotation = getQuotation(quotationId);
    // getQuotation also returns nothing for a quotation outside the user's scope, so unknown, out
    // of scope and wrong branch give the same message.
    if (branchId <= 0 || quotation.isEmpty() || quotation.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, noRow);
    if (isConverted(quotation, Qt::CaseInsensitive)) {
        // The link is already the wanted one, so the call reports success and queues no second
        // sync record.
        if (text(quotation, "converted_to") == saleId)
            return true;
        return StockSql::fail(err, QStringLiteral("Quotation has already been converted to another document."));
    }
    // Status change and sync record belong together: the record is queued before the commit, and
    // each failure returns without reaching the commit.
    TransactionGuard tx(m_db, QStringLiteral("mark_quotation_converted"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    if (!markSourceRow(true, quotationId, saleId, branchId, noRow, err))
        return false;
    queueOrderDocument(true, quotationId);
    return tx.commit() || StockSql::fail(err, tx.error());
}

// The sale order counterpart of markQuotationConverted: same order of checks, same acceptance of a
// repeated call, but converted_sale holds the target.
bool DatabaseManager::markSaleOrderConverted(const QString& orderId, const QString& saleId, QString* err)
{
    if (orderId.isEmpty() || saleId.isEmpty())
        return StockSql::fail(err, QStringLiteral("Invalid conversion reference."));
    const int branchId = conversionBranch(*this);
    if (branchId <= 0)
        return StockSql::fail(err, QStringLiteral("Sale order conversion is disabled in All Branches mode."));
    const QVariantMap order = getSaleOrder(orderId);
    // This comparison is needed besides the read: in single branch mode getSaleOrder applies no
    // branch condition, so it can return an order of another branch or of none (branch_id 0).
    if (order.isEmpty() || order.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, QStringLiteral("Sale order is unassigned or belongs to another branch."));
    if (isConverted(order, Qt::CaseInsensitive)) {
        if (text(order, "converted_sale") == saleId)
            return true;
        return StockSql::fail(err, QStringLiteral("Sale order has already been converted to another document."));
    }
    TransactionGuard tx(m_db, QStringLiteral("mark_sale_order_converted"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    if (!markSourceRow(false, orderId, saleId, branchId, QStringLiteral("Sale Order not found or already converted."),
                       err))
        return false;
    queueOrderDocument(false, orderId);
    return tx.commit() || StockSql::fail(err, tx.error());
}

// Links a quotation to an order that is already saved and moves the advance if that has not
// happened yet. Both documents must exist before the call, since the order's customer and advance
// are read from its row.
bool DatabaseManager::markQuotationConvertedToSaleOrder(const QString& quotationId, const QString& orderId,
                                                        QString* err)
{
    if (quotationId.isEmpty() || orderId.isEmpty())
        return StockSql::fail(err, QStringLiteral("Invalid conversion reference."));
    const QVariantMap quotation = getQuotation(quotationId);
    const QVariantMap order = getSaleOrder(orderId);
    const int branchId = conversionBranch(*this);
    // Only the order's branch is compared here; the quotation's is compared in handOverQuotation.
    if (quotation.isEmpty() || order.isEmpty() || branchId <= 0
        || order.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, QStringLiteral("Quotation or sale order not found."));
    // This has to come before handOverQuotation, which refuses every converted quotation. Without
    // it, confirming a link that already exists would fail.
    if (isConverted(quotation, Qt::CaseInsensitive)) {
        if (text(quotation, "converted_to") == orderId)
            return true;
        return StockSql::fail(err, QStringLiteral("Quotation has already been converted to another document."));
    }
    TransactionGuard tx(m_db, QStringLiteral("mark_quotation_to_order"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    // The order's own advance is passed with advanceTaken false, so an advance on both sides is
    // refused, and one on the quotation alone is moved.
    if (!handOverQuotation(quotationId, orderId, text(order, "customer_id").trimmed(), number(order, "advance_amount"),
                           false, branchId, err))
        return false;
    // Both documents are queued because the handover can change both rows, and after it, so that
    // the payloads carry the moved advance.
    queueOrderDocument(true, quotationId);
    queueOrderDocument(false, orderId);
    return tx.commit() || StockSql::fail(err, tx.error());
}

// Shared by both conversions to a sale. It checks the source, merges saleHeader over the source's
// values and leaves the saving to createSale; it writes nothing itself. A refusal returns an empty
// string with the reason in err.
QString DatabaseManager::convertSourceToSale(bool quotation, const QString& sourceId, const QVariantMap& saleHeader,
                                             QString* err)
{
    const QVariantMap source = quotation ? getQuotation(sourceId) : getSaleOrder(sourceId);
    if (source.isEmpty()) {
        StockSql::fail(err, quotation ? QStringLiteral("Quotation not found.") : QStringLiteral("Sale order not found."));
        return {};
    }
    // getSaleOrder can return orders of other branches in single branch mode, so the branch is
    // compared here. getQuotation does not have that exception.
    if (!quotation) {
        const int branchId = conversionBranch(*this);
        if (branchId <= 0 || source.value(QStringLiteral("branch_id")).toInt() != branchId) {
            StockSql::fail(err, QStringLiteral("Unassigned or cross-branch sale orders cannot be converted."));
            return {};
        }
    }
    if (isConverted(source, Qt::CaseSensitive)) {
        StockSql::fail(err, QStringLiteral("Already converted."));
        return {};
    }
    const QList<QVariantMap> sourceLines = quotation ? getQuotationLines(sourceId) : getSaleOrderLines(sourceId);
    if (sourceLines.isEmpty()) {
        StockSql::fail(err, QStringLiteral("No lines."));
        return {};
    }
    const double advance = number(source, "advance_amount");
    // Without a recorded advance the customer may be changed. An empty customer in saleHeader is
    // no change, since the source's customer is filled in below.
    if (advance > kMoneyTolerance && !emptyText(saleHeader, "customer_id")
        && text(saleHeader, "customer_id") != text(source, "customer_id")) {
        StockSql::fail(err, quotation ? QStringLiteral("The customer cannot be changed because this quotation has a "
                                                       "recorded advance.")
                                      : QStringLiteral("The customer cannot be changed because this sale order has a "
                                                       "recorded advance."));
        return {};
    }

    QVariantMap h = saleHeader;
    // The caller's values win; an empty one counts as not given and is taken from the source.
    for (const char* key : {"customer_id", "customer_name", "customer_phone"}) {
        if (emptyText(saleHeader, key))
            h.insert(QLatin1String(key), source.value(QLatin1String(key)));
    }
    if (emptyText(saleHeader, "sale_date"))
        h.insert(QStringLiteral("sale_date"), conversionToday());
    h.insert(quotation ? QStringLiteral("source_quotation") : QStringLiteral("source_sale_order"), sourceId);
    // Unlike the customer fields, these amounts come from the source even if saleHeader has its
    // own.
    for (const char* key : {"subtotal", "discount", "total"})
        h.insert(QLatin1String(key), number(source, key));
    const double total = number(source, "total");
    // The advance covers at most the total, and paid lies between the applied advance and the
    // total. With total 1000, advance 300 and 500 in saleHeader, applied is 300 and paid 500. With
    // 0 in saleHeader paid is still 300. An advance of 1200 gives 1000 for both.
    const double applied = qMin(advance, total);
    const double paid = qMin(total, qMax(applied, number(saleHeader, "paid")));
    h.insert(QStringLiteral("paid"), paid);
    h.insert(QStringLiteral("advance_applied"), applied);
    // "_cash_account_id" wins by being present, even with the value 0; "account_id" is then
    // ignored.
    const int accountId = saleHeader.contains(QStringLiteral("_cash_account_id"))
        ? saleHeader.value(QStringLiteral("_cash_account_id")).toInt()
        : saleHeader.value(QStringLiteral("account_id")).toInt();
    if (accountId > 0) {
        // Only the part beyond the advance is posted, because the advance was posted when it was
        // received: paid 500 with 300 applied posts 200.
        h.insert(QStringLiteral("_cash_to_post"), qMax(0.0, paid - applied));
        h.insert(QStringLiteral("_cash_account_id"), accountId);
    } else if (paid - applied > kMoneyTolerance) {
        // Money beyond the advance must land in an account, or the sale would show it paid
        // while no account holds it.
        StockSql::fail(err, QStringLiteral("Sale payment does not match the applied advance and selected account."));
        return {};
    }
    // Here the key's presence decides, not its content, so an empty method from the caller stays
    // empty. Otherwise the advance's method is used, then "Cash".
    if (!saleHeader.contains(QStringLiteral("payment_method"))) {
        const QString method = text(source, "advance_payment_method");
        h.insert(QStringLiteral("payment_method"), method.isEmpty() ? QStringLiteral("Cash") : method);
    }
    if (emptyText(saleHeader, "notes"))
        h.insert(QStringLiteral("notes"),
                 (quotation ? QStringLiteral("Converted from Quotation %1") : QStringLiteral("Converted from Sale Order %1"))
                     .arg(sourceId));

    QList<QVariantMap> lines;
    for (const QVariantMap& sourceLine : sourceLines) {
        QVariantMap line;
        // Only the named fields are copied, so other columns of the source line, such as its row
        // id, do not reach the sale. A field the source lacks is inserted as an invalid QVariant.
        for (const char* key : {"item_id", "item_name", "sku", "qty", "unit_price", "line_total", "serial_no",
                                "bonus_qty", "sale_unit_id", "conversion_rate", "sale_unit_short"})
            line.insert(QLatin1String(key), sourceLine.value(QLatin1String(key)));
        lines.append(line);
    }
    return createSale(h, lines, err);
}

QString DatabaseManager::convertQuotationToSale(const QString& quotationId, const QVariantMap& saleHeader, QString* err)
{
    return convertSourceToSale(true, quotationId, saleHeader, err);
}

QString DatabaseManager::convertSaleOrderToSale(const QString& orderId, const QVariantMap& saleHeader, QString* err)
{
    return convertSourceToSale(false, orderId, saleHeader, err);
}

// Creates a confirmed order from the quotation's header and lines, then has
// markQuotationConvertedToSaleOrder confirm the link. The order number is returned only when both
// steps succeed.
QString DatabaseManager::convertQuotationToSaleOrder(const QString& quotationId, QString* err)
{
    const QVariantMap quotation = getQuotation(quotationId);
    if (quotation.isEmpty()) {
        StockSql::fail(err, QStringLiteral("Quotation not found."));
        return {};
    }
    if (isConverted(quotation, Qt::CaseSensitive)) {
        StockSql::fail(err, QStringLiteral("Already converted."));
        return {};
    }
    const QList<QVariantMap> quotationLines = getQuotationLines(quotationId);
    if (quotationLines.isEmpty()) {
        StockSql::fail(err, QStringLiteral("No lines."));
        return {};
    }
    QVariantMap header;
    // The advance is left out of the copied fields. If it were set here as the order's own,
    // handOverQuotation would find an advance on both documents and, with advanceTaken false,
    // refuse.
    for (const char* key : {"customer_id", "customer_name", "customer_phone", "subtotal", "discount", "total"})
        header.insert(QLatin1String(key), quotation.value(QLatin1String(key)));
    header.insert(QStringLiteral("order_date"), conversionToday());
    header.insert(QStringLiteral("status"), QStringLiteral("Confirmed"));
    // Ties the order to its quotation; the sale order list reads this column back.
    header.insert(QStringLiteral("source_quotation"), quotationId);
    header.insert(QStringLiteral("notes"), QStringLiteral("From Quotation %1").arg(quotationId));
    QList<QVariantMap> lines;
    for (const QVariantMap& quoted : quotationLines) {
        QVariantMap line;
        for (const char* key : {"item_id", "item_name", "sku", "qty", "unit_price", "line_total", "serial_no"})
            line.insert(QLatin1String(key), quoted.value(QLatin1String(key)));
        lines.append(line);
    }
    // The order's save hands the advance over and marks the quotation in its transaction;
    // the marking below then finds it done and confirms it.
    const QString orderId = createSaleOrder(header, lines, err);
    if (orderId.isEmpty())
        return {};
    if (!markQuotationConvertedToSaleOrder(quotationId, orderId, err))
        return {};
    return orderId;
}
