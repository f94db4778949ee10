#pragma once

#include <QSqlDatabase>

#include <QList>
#include <QString>
#include <QVariantMap>

// The expiry exchange: a customer brings back goods that expired after the sale, the shop
// takes them into its expired-stock pool and hands the same product out again, with no
// invoice and no cash; the cost of what is handed out is booked as a non-cash expense.
//
// Everything runs on the data layer's main connection. Writes check the user's right, the
// current branch and All Branches mode themselves, run in one transaction with their
// outbox rows inside it, and report failure as false (or an empty number) with one
// user-readable message in `err`. Reads are scoped to the current branch (all branches for
// the owner or an admin in All Branches mode) and give empty results on failure.
namespace Expiry {

// The category of the replacement-cost expense an exchange books.
inline const QString kExpenseCategory = QStringLiteral("Expiry Replacement");
inline const QString kStatusCompleted = QStringLiteral("Completed");
inline const QString kStatusCancelled = QStringLiteral("Cancelled");

// ---- Posting (expiryservice_post.cpp) --------------------------------------------------
// What the customer bought in the current branch, newest sale first and each sale's lines
// in invoice order, at most `limit` lines, each with what is still open for exchange
// (sale_id, sale_date, item_id, item_name, sku, variant_id, variant_size, variant_color,
// sold_qty, unit_price, unit_cost, main_stock, batch_no, expiry_date, returned_qty,
// exchanged_qty, used_qty, available_qty, display_name). `main_stock` is what the exchange
// can hand out: the branch's stock of the product (or of the variant), in the main
// warehouse when warehouses are on.
QList<QVariantMap> customerSoldLines(const QString& customerId, const QString& search, int limit);

// Posts one exchange and returns its number (branch prefix, device code, "-EXC-", six
// digits). Header keys: customer_id, customer_name, customer_phone, exchange_date, reason,
// notes, created_by. Line keys: qty (taken back), new_qty (handed out; qty when absent),
// item_id, variant_id, sale_id (the invoice), item_name, sku, variant_size, variant_color,
// unit_price, unit_cost, sale_date, batch_no, expiry_date.
QString createExchange(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);

// Hands the exchange's record (header, every line) to the outbox on the main connection,
// inside the caller's transaction; false when the outbox refused it. Nothing is queued for
// a blank number or while pulled records are applied (true then).
bool queueExpiryExchangeSync(const QString& exchangeNo, const QString& operation);

// ---- Cancel and disposal (expiryservice_cancel.cpp) -------------------------------------
// Undoes a completed exchange made in this branch on this device: fresh goods back into
// stock (and their batches), expired goods out of the pool, the replacement expense
// removed, status "Cancelled".
bool cancelExchange(const QString& exchangeNo, QString* err = nullptr);
// Writes `qty` of the branch's pool row (item, variant) off.
bool disposeExpired(int itemId, int variantId, double qty, const QString& note, QString* err = nullptr);

// ---- Reads and reports (expiryservice_reads.cpp) ----------------------------------------
QVariantMap getExchange(const QString& exchangeNo);
QList<QVariantMap> getExchangeItems(const QString& exchangeNo);
// One page of exchange headers, newest first, of every status; dates are yyyy-MM-dd and
// inclusive (empty: no bound). `totalOut` receives the number of matching exchanges.
QList<QVariantMap> listExchanges(const QString& search, const QString& fromDate, const QString& toDate, int limit,
                                 int offset, int* totalOut = nullptr);
QList<QVariantMap> reportByCustomer(const QString& from, const QString& to, const QString& search);
QList<QVariantMap> reportByProduct(const QString& from, const QString& to, const QString& search);
QList<QVariantMap> reportMonthly(const QString& from, const QString& to);
QList<QVariantMap> reportExpiredStock(const QString& search);
// The branch part of the reports' statements, taken where the session's branch is read
// (the interface thread), for the same reports read on a connection of their own.
struct ReportScope
{
    QString exchanges; // the exchanges, as "x"
    QString sales;     // the sales, as "s"
    QString pool;      // the expired stock, as "p"
};
ReportScope reportScope();
// The history's page as listExchanges reads it, on a connection of its own.
QList<QVariantMap> listExchanges(const QSqlDatabase& db, const ReportScope& scope, const QString& search,
                                 const QString& fromDate, const QString& toDate, int limit, int offset,
                                 int* totalOut = nullptr);
QList<QVariantMap> reportByCustomer(const QSqlDatabase& db, const ReportScope& scope, const QString& from,
                                    const QString& to, const QString& search);
QList<QVariantMap> reportByProduct(const QSqlDatabase& db, const ReportScope& scope, const QString& from,
                                   const QString& to, const QString& search);
QList<QVariantMap> reportMonthly(const QSqlDatabase& db, const ReportScope& scope, const QString& from, const QString& to);
QList<QVariantMap> reportExpiredStock(const QSqlDatabase& db, const ReportScope& scope, const QString& search);
// exchanges, qty, cost of the completed exchanges of the period; expired_qty and
// expired_value of the pool now.
QVariantMap summary(const QString& from, const QString& to);

// ---- Challan (expirychallan.cpp) ---------------------------------------------------------
// The printable document of one exchange (HTML, every value from the data escaped); empty
// when there is no such exchange in scope.
QString challanHtml(const QString& exchangeNo);

} // namespace Expiry
