#pragma once

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// A customer's and a supplier's dated account statements with their running balances, and
// every payment received from or made to them. Pure reads on the data layer's connection,
// scoped to the branches the user sees: nothing here writes, queues or reconciles.
namespace PartyLedger {

// What the customer owes, row by row: sales, advances, returns, repairs, branch opening
// balances and payments applied to them, by date then reference. Matched by the id, or by
// the name when no id is given (then without opening rows). Empty for no customer or a
// failed read.
QList<QVariantMap> customerLedger(const QString& customerId, const QString& customerName);

// What the shop owes the supplier from the purchase book alone: purchases, returns,
// branch opening balances and payments applied to them.
QList<QVariantMap> supplierLedgerBase(const QString& supplierId, const QString& supplierName);
// The base statement with the supplier's material purchases and returns and its fixed
// assets and their extra costs; re-sorted and re-balanced once anything was added.
QList<QVariantMap> supplierLedger(const QString& supplierId, const QString& supplierName);

// A statement read from a day on: what stood before it as one balance, and the rows dated
// on or after `from` (and those without a readable date) with their running balances
// counted on from it. Rows before the day are summed as they are read, never kept.
struct Window
{
    double broughtForward = 0.0;
    bool anythingBefore = false; // some row is dated before `from`
    QList<QVariantMap> rows;
};
Window customerLedgerFrom(const QString& customerId, const QDate& from);
Window supplierLedgerFrom(const QString& supplierId, const QDate& from);

// Posted material purchases of the supplier (matched by its name in any letter case and
// without outer blanks), with adjusted returns added back to their total and paid.
QList<QVariantMap> mfgSupplierPurchases(const QString& supplierId, const QString& supplierName);

// Figures of the material purchases, in the visible branches; 0 or empty where the
// material tables do not exist in this file. Only posted purchases count.
// Value of the purchases dated from..to (both included), before their adjusted returns.
double mfgPurchaseTotal(const QString& fromIso, const QString& toIso);
// The same value per day ("yyyy-MM-dd") that has any; `ok` is false when the read failed.
QMap<QString, double> mfgPurchaseDays(const QString& fromIso, const QString& toIso, bool* ok = nullptr);
// Open dues of purchases whose supplier text names no supplier record; never below 0.
double mfgUnlinkedSupplierDue();
// Every open due of the material purchases; never below 0.
double mfgPurchaseDueTotal();
// The value of every material return, adjusted or not.
double mfgPurchaseReturnTotal();
// The value of the material returns dated from..to (both included), adjusted or not.
double mfgPurchaseReturnTotal(const QString& fromIso, const QString& toIso);
// Each material's stock (never below 0) at its average cost.
double mfgRawStockValue();
// The purchases with a due, largest first: supplier, purchase_no, due.
QList<QVariantMap> mfgDuePurchases(int limit);

// Invoice payments and due payments of the customer, oldest first.
QList<QVariantMap> customerPaymentHistory(const QString& customerId);
// Invoice payments, due payments and material purchase payments of the supplier.
QList<QVariantMap> supplierPaymentHistory(const QString& supplierId);

} // namespace PartyLedger
