#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

// One party's own documents for its ledger page, read through the party's index in the
// branches the user sees, and the one-purchase payment that settles and posts together.
namespace PartyDocuments {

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
