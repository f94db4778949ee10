#pragma once

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <utility>

// One party's own documents for its ledger page, read through the party's index in the
// branches the user sees, and the one-purchase payment that settles and posts together.
namespace PartyDocuments {

// One page of a list a ledger tab shows, and how many rows the whole list holds.
struct Page
{
    int total = 0;
    QList<QVariantMap> rows;
};

// A list of one party's rows of one table, in one order, as a tab pages it: the rows dated
// from..to (both included, as LedgerRows::inRange takes them: a row without a readable date
// always belongs; no range, every row). A page is read off the party's index in the list's
// order and counted off it, so it costs the rows it shows, not the party's history; rows
// not dated year first (day first, or no date) are few and found off the same index.
struct Listing
{
    QString table;      // "<table> <alias>"
    QString alias;      // the row's alias in every part below
    QString columns;    // what a row holds
    QString party;      // which rows are the party's: one "?" for each party value
    QString dateColumn; // "<alias>.<column>"
    QString extra;      // further conditions (" AND ..."), or empty
    bool byDate = true; // by date then row; otherwise by row alone
    bool ascending = false;
    // Where every row of the list is a statement row of the party's kept month sums (see
    // PartyMonthSums): its kind and the SQL of its key from the one party value bound. Then
    // a party whose kept rows are all dated year first is not looked through for others.
    QString keptKind;
    QString keptKey = QStringLiteral("?");
};
// `limit` 0 only counts. Empty for no party or a failed read (logged).
Page listingPage(const Listing& listing, const QVariantList& party, const QDate& from, const QDate& to, int offset,
                 int limit);
// Which rows to read, told the list's count: (offset, limit). A pager's page is chosen so,
// with the list counted once.
using Window = std::function<std::pair<int, int>(int total)>;
Page listingPage(const Listing& listing, const QVariantList& party, const QDate& from, const QDate& to,
                 const Window& window);

// The customer's sales (customerSales' columns and order) and the supplier's purchases
// (supplierPurchases'), one page of those dated from..to; invalid dates: all of them.
// `paidOnly`: only those with something paid on them.
Page customerSalesPage(const QString& customerId, const QDate& from, const QDate& to, int offset, int limit,
                       bool paidOnly = false);
Page customerSalesPage(const QString& customerId, const QDate& from, const QDate& to, const Window& window,
                       bool paidOnly = false);
Page supplierPurchasesPage(const QString& supplierId, const QDate& from, const QDate& to, int offset, int limit,
                           bool paidOnly = false);
Page supplierPurchasesPage(const QString& supplierId, const QDate& from, const QDate& to, const Window& window,
                           bool paidOnly = false);

// The party's payments against its opening balance dated from..to, oldest first, with the
// columns of DatabaseManager::getPartnerDuePaymentHistory. `kind` "customer" / "supplier".
QList<QVariantMap> duePaymentsIn(const QString& kind, const QString& partyId, const QDate& from, const QDate& to);

// What was returned against each of `documents`, as the supplier's statement counts it:
// its purchase returns and, under `materialName`, its material returns less their refunds,
// by the document they name (the statement's returns of other documents are not read).
QHash<QString, double> supplierReturnsAgainst(const QString& supplierId, const QString& materialName,
                                              const QStringList& documents);

// The customer's sales, latest sale date first (then the newest row): id, sale_id,
// customer_id, customer_name, customer_phone, sale_date, total, paid, due_discount,
// advance_applied, payment_method, notes. Empty for no customer or a failed read.
QList<QVariantMap> customerSales(const QString& customerId);

// The supplier's purchases, newest row first: id, purchase_id, supplier_id, supplier_name,
// supplier_phone, purchase_date, invoice_no, total, paid, due_discount, payment_method, notes.
QList<QVariantMap> supplierPurchases(const QString& supplierId);

// What was returned to the supplier against each document number (trimmed, as the
// returns name it), summed; numbers left blank are not listed.
QHash<QString, double> supplierReturnsByDocument(const QString& supplierId);

// The customer's sale returns, newest first, with the columns of the returns list.
QList<QVariantMap> customerSaleReturns(const QString& customerId);

// Settles `amount` + `discount` of one purchase's due and posts the amount out of
// `accountId` dated `paymentDate` ("yyyy-MM-dd"), in one transaction: a refused posting
// leaves the due as it was. A discount alone posts nothing. False with the reason in `err`.
bool payPurchaseDue(const QString& purchaseId, double amount, const QString& method, double discount,
                    int accountId, const QString& paymentDate, const QString& description, QString* err = nullptr);

} // namespace PartyDocuments
