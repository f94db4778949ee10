// Quotations: priced offers that move no stock. A quotation, its lines, the posting of
// its advance and its outbox row commit together or not at all.

#include "data/databasemanager.h"

#include "data/documents/documentday.h"
#include "data/documents/numbermarks.h"
#include "data/documents/orderdocuments.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

using namespace OrderDocuments;

// Writes the lines in list order and stops at the first one that fails. Lines inserted before the
// failure stay in the open transaction, so the caller must return without committing to be rid of
// them.
bool insertQuotationLines(const QSqlDatabase& db, const QString& quotationId, int branchId,
                          const QList<QVariantMap>& lines, QString* err)
{
    QSqlQuery q(db);
    // The marks must match the bind list one for one: the quotation number, the eleven columns of
    // kLineColumns, then the branch, thirteen in all. A column added to kLineColumns needs another
    // mark here and in the sale_order_lines insert, and another value from lineValues().
    const QString sql = QStringLiteral("INSERT INTO quotation_lines (quotation_id, %1, branch_id) "
                                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)")
                            .arg(QLatin1String(kLineColumns));
    for (const QVariantMap& line : lines) {
        QVariantList binds{quotationId};
        // The serial text goes in as the caller gave it: it is neither checked against
        // item_serials nor reserved there, as a sale order line would be.
        binds << lineValues(line, textValue(line, "serial_no")) << branchId;
        if (!StockSql::run(q, sql, binds))
            return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not save the quotation line.")));
    }
    return true;
}

// Builds the outbox record from the caller's header, not from the saved row. The number, branch
// and lines are inserted last, so they replace any header keys of the same name.
QVariantMap quotationSyncPayload(const QVariantMap& header, const QString& quotationId, int branchId,
                                 const QList<QVariantMap>& lines)
{
    QVariantMap payload = header;
    payload.insert(QStringLiteral("quotation_id"), quotationId);
    // The branch it was written in, whatever the caller's header said.
    payload.insert(QStringLiteral("branch_id"), branchId);
    payload.insert(QStringLiteral("lines"), DatabaseManager::syncLinesVariant(lines));
    return payload;
}

QString quotationAdvanceDescription(const QString& quotationId)
{
    return QStringLiteral("Advance received for quotation %1").arg(quotationId);
}

} // namespace

// Checks branch, lines and advance before opening the transaction, then writes the header, the
// lines and the advance posting in that order. Returns the new number; an empty string means
// nothing was saved, and the reason is passed through err.
QString DatabaseManager::createQuotation(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err)
{
    int branchId = 0;
    if (!selectedBranchForWrite(&branchId, err))
        return {};
    if (lines.isEmpty()) {
        StockSql::fail(err, QStringLiteral("Add at least one line."));
        return {};
    }
    const Advance advance = Advance::of(header);
    // An empty refusal text means the advance is accepted. Asking before the transaction opens
    // means a refused header draws no number and writes no row.
    if (const QString refusal = newAdvanceRefusal(header, advance); !refusal.isEmpty()) {
        StockSql::fail(err, refusal);
        return {};
    }

    TransactionGuard tx(m_db, QStringLiteral("create_quotation"));
    if (!tx.isActive()) {
        StockSql::fail(err, tx.error());
        return {};
    }
    const QString quotationId = generateQuotationId();
    // Without a number the header would have no key for its lines, posting and outbox record to
    // refer to, so an exhausted series ends the save here.
    if (quotationId.isEmpty()) {
        StockSql::fail(err, numberSeriesFullMessage());
        return {};
    }
    static constexpr HeaderTable kQuotationHeader{"quotations", "quotation_id", "quotation_date", "valid_until", false,
                                                  "Could not save the quotation."};
    if (!insertHeader(m_db, kQuotationHeader, quotationId, header, advance, branchId,
                      invoiceSettingsSnapshotJson(branchId), err))
        return {};
    if (!insertQuotationLines(m_db, quotationId, branchId, lines, err))
        return {};
    // The advance is taken on the quotation's day, however late the quotation is entered.
    const DocumentDay::Scope quotationDay(text(header, "quotation_date"));
    // The scope object above is not read again, but it must stay a named local declared before
    // this posting: it sets the thread's document day and puts the former one back when the
    // function returns. A header without a recorded advance posts nothing.
    if (advance.recorded()
        && !linkPaymentToAccount(advance.accountId, advance.amount, true, QStringLiteral("Quotation Advance"),
                                 quotationAdvanceDescription(quotationId), advance.method, quotationId,
                                 quotationId, err))
        return {};
    queueLocalSyncRecord(QStringLiteral("quotation"), quotationId, QStringLiteral("create"),
                         quotationSyncPayload(header, quotationId, branchId, lines), QString());
    if (!tx.commit()) {
        StockSql::fail(err, tx.error());
        return {};
    }
    // Its advance is kept for its own sale: it is spent when the document is turned into one.
    return quotationId;
}

// Replaces a stored quotation with the given header and lines. Refusals that need only the stored
// row come first; the row, its lines, the day of earlier postings and any added advance then
// change in one transaction. The customer's advances are applied after the commit.
bool DatabaseManager::updateQuotation(const QString& quotationId, const QVariantMap& header,
                                      const QList<QVariantMap>& lines, QString* err)
{
    int branchId = 0;
    if (!selectedBranchForWrite(&branchId, err))
        return false;
    if (quotationId.isEmpty() || lines.isEmpty())
        return StockSql::fail(err, QStringLiteral("Invalid data."));
    const QVariantMap stored = getQuotation(quotationId);
    if (stored.isEmpty())
        return StockSql::fail(err, QStringLiteral("Quotation not found."));
    if (stored.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, QStringLiteral("This quotation does not belong to the selected branch."));
    if (isConverted(stored, Qt::CaseInsensitive))
        return StockSql::fail(err, alreadyConvertedEditMessage());

    Advance advance;
    double increase = 0;
    if (const QString refusal = editedAdvanceRefusal(header, stored, &advance, &increase); !refusal.isEmpty())
        return StockSql::fail(err, refusal);

    TransactionGuard tx(m_db, QStringLiteral("update_quotation"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    // A header that leaves the status out keeps the stored one, so an ordinary edit does not
    // reopen a cancelled quotation.
    const QString status =
        header.contains(QStringLiteral("status")) ? text(header, "status") : text(stored, "status");
    QSqlQuery q(m_db);
    // Apart from the status, these columns come from the new header and the advance worked out
    // above and are not merged with the stored row, so the caller must send the whole header.
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE quotations SET customer_id=?, customer_name=?, customer_phone=?, "
                                      "quotation_date=?, valid_until=?, subtotal=?, discount=?, total=?, "
                                      "advance_amount=?, advance_payment_method=?, advance_account_id=?, "
                                      "advance_reference=?, status=?, notes=?, updated_at=datetime('now','localtime') "
                                      "WHERE quotation_id=? AND branch_id=?"),
                       {textValue(header, "customer_id"), textValue(header, "customer_name"),
                        textValue(header, "customer_phone"), textValue(header, "quotation_date"),
                        textValue(header, "valid_until"), number(header, "subtotal"), number(header, "discount"),
                        number(header, "total"), advance.amount, advance.method, advance.accountId,
                        advance.reference, status, textValue(header, "notes"), quotationId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not update the quotation.")));
    // The stored row was read before the transaction began. If it has gone or changed branch
    // since, the WHERE matches nothing, and stopping here keeps new lines from being written for
    // it.
    if (q.numRowsAffected() != 1)
        return StockSql::fail(err, QStringLiteral("Quotation not found."));
    // Lines are replaced as a set, with no matching of old to new, so a line missing from the list
    // is removed. The delete must come before the insert or the new lines would go with the old.
    if (!StockSql::run(q, QStringLiteral("DELETE FROM quotation_lines WHERE quotation_id=? AND branch_id=?"),
                       {quotationId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not replace the quotation lines.")));
    if (!insertQuotationLines(m_db, quotationId, branchId, lines, err))
        return false;
    // An advance added now counts on the quotation's day; one taken before moves with a new
    // day.
    const DocumentDay::Scope quotationDay(text(header, "quotation_date"));
    // The postings are found by the quotation number as their reference. The list of notes is
    // empty because a quotation has no stock movements to move.
    if (DocumentDay::differentDay(text(stored, "quotation_date"), text(header, "quotation_date"))
        && !DocumentDay::moveRecords(*this, text(header, "quotation_date"), {}, {quotationId}, branchId, err))
        return false;
    // Only the added part is posted, while the header row holds the full amount. With 500 stored
    // and 800 in the new header, 300 goes to the account; posting 800 would count the first 500
    // twice. The tolerance keeps a rounding remainder from becoming a posting.
    if (increase > kMoneyTolerance
        && !linkPaymentToAccount(advance.accountId, increase, true, QStringLiteral("Quotation Advance"),
                                 quotationAdvanceDescription(quotationId), advance.method, quotationId, quotationId,
                                 err))
        return false;
    queueLocalSyncRecord(QStringLiteral("quotation"), quotationId, QStringLiteral("update"),
                         quotationSyncPayload(header, quotationId, branchId, lines), QString());
    if (!tx.commit())
        return StockSql::fail(err, tx.error());
    // A document closed (cancelled) with its advance leaves it to the customer's credit, which
    // goes onto her open invoices now; an open one keeps it for its own sale.
    if (const QString advanceCustomer = textValue(header, "customer_id").toString().trimmed(); !advanceCustomer.isEmpty()) {
        QString advanceErr;
        // The quotation is already committed, so a failure here is logged and the save still
        // reports success. Returning false would tell the caller that the edit was lost.
        if (!reconcileCustomerAdvances(&advanceErr, advanceCustomer))
            qWarning().noquote() << "Could not apply customer advances after saving quotation:" << advanceErr;
    }
    return true;
}

// Deletes a quotation of the selected branch that is not converted and carries no advance. The
// checks read the stored row, not anything the caller supplies.
bool DatabaseManager::deleteQuotation(const QString& quotationId, QString* err)
{
    int branchId = 0;
    if (!selectedBranchForWrite(&branchId, err))
        return false;
    const QVariantMap stored = getQuotation(quotationId);
    if (stored.isEmpty())
        return StockSql::fail(err, QStringLiteral("Not found."));
    if (stored.value(QStringLiteral("branch_id")).toInt() != branchId)
        return StockSql::fail(err, QStringLiteral("This quotation does not belong to the selected branch."));
    if (isConverted(stored, Qt::CaseSensitive))
        return StockSql::fail(err, QStringLiteral("Converted quotation cannot be deleted."));
    // Deleting does not touch account_transactions, so a quotation with money on it is refused;
    // otherwise its posting would refer to a quotation that no longer exists.
    if (number(stored, "advance_amount") > kMoneyTolerance)
        return StockSql::fail(err, QStringLiteral("This quotation has a recorded advance. Convert it or arrange a "
                                                  "refund before deleting it."));

    TransactionGuard tx(m_db, QStringLiteral("delete_quotation"));
    if (!tx.isActive())
        return StockSql::fail(err, tx.error());
    QSqlQuery q(m_db);
    // The lines go with their header through the cascading key.
    if (!StockSql::run(q, QStringLiteral("DELETE FROM quotations WHERE quotation_id=? AND branch_id=?"),
                       {quotationId, branchId}))
        return StockSql::fail(err, StockSql::errorText(q, QStringLiteral("Could not delete the quotation.")));
    // The number is all a deletion has to carry, since the record only says which quotation to
    // remove.
    queueLocalSyncRecord(QStringLiteral("quotation"), quotationId, QStringLiteral("delete"),
                         {{QStringLiteral("quotation_id"), quotationId}}, QString());
    if (!tx.commit())
        return StockSql::fail(err, tx.error());
    return true;
}
