#pragma once

#include "data/parties/partydocuments.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

// A customer's and a supplier's dated account statements with their running balances, and
// every payment received from or made to them. Pure reads on the data layer's connection,
// scoped to the branches the user sees: nothing here writes, queues or reconciles.
namespace PartyLedger {

// What the customer owes, row by row: sales, advances, returns, repairs, branch opening
// balances and payments applied to them, by date then reference (a row stored day first
// by the day it names, rows without a readable date last). Matched by the id, or by the
// name when no id is given (then without opening rows). Empty for no customer or a failed
// read.
QList<QVariantMap> customerLedger(const QString& customerId, const QString& customerName);

// What the shop owes the supplier from the purchase book alone: purchases, returns,
// branch opening balances and payments applied to them.
QList<QVariantMap> supplierLedgerBase(const QString& supplierId, const QString& supplierName);
// The base statement with the supplier's material purchases and returns and its fixed
// assets and their extra costs; re-sorted and re-balanced once anything was added.
QList<QVariantMap> supplierLedger(const QString& supplierId, const QString& supplierName);

// A statement read from a day on: what stood before it as one balance, and the rows dated
// on or after `from` (and those without a readable date) with their running balances
// counted on from it. What stood before the day comes from the party's kept month sums and
// the rows of the day's own month before it.
struct Window
{
    double broughtForward = 0.0;
    bool anythingBefore = false; // some row is dated before `from`
    QList<QVariantMap> rows;
};
Window customerLedgerFrom(const QString& customerId, const QDate& from);
Window supplierLedgerFrom(const QString& supplierId, const QDate& from);

// A row's day: the first ten characters as yyyy-MM-dd, else as dd/MM/yyyy; invalid when
// neither.
QDate rowDay(const QString& text);
// How old a due of `date` is on `today`: 0 current (today or later, or no readable date),
// 1: 1-30 days, 2: 31-60, 3: 61-90, 4: over 90.
int ageBucket(const QDate& date, const QDate& today);

// One page of a statement over the days from..to (both included; rows without a readable
// date always belong), as the ledger tab shows it. Pages are cut from the latest row back,
// so the last page is full and the short one, if any, the oldest. What stands before the
// range and before the page comes from the party's kept month sums and the rows of the
// months the range or the page cuts into, so a page costs what it shows and the months it
// touches, not the party's history (on a file without the sums the statement is read whole).
struct Page
{
    double broughtForward = 0.0; // the balance before the range's first day
    bool anythingBefore = false;  // some row is dated before the range
    int total = 0;                // rows in the range
    int page = 0;                 // the page shown (0 the oldest), within the pages there are
    int first = 0;                // the range's index of rows.first()
    QList<QVariantMap> rows;      // the page's rows, balances counted over the whole history
    // Over the whole range: the customer's sales (totals, and what settled them, advances
    // applied included) or the supplier's purchases (totals, and what was paid on them), the
    // supplier's returns, and the open part of those documents by age (LedgerRows buckets:
    // current, 1-30, 31-60, 61-90 and over 90 days), each document's part never below 0.
    double documents = 0.0;
    double settled = 0.0;
    double returns = 0.0;
    double aging[5] = {0, 0, 0, 0, 0};
    // The supplier's returns by the document they were made against (purchase returns by
    // the purchase they name, material returns, less their refunds, by their purchase).
    QHash<QString, double> returnsByDocument;
};
// `page` as the pager holds it (a page beyond the last shows the last).
Page customerLedgerPage(const QString& customerId, const QDate& from, const QDate& to, int pageSize, int page);
Page supplierLedgerPage(const QString& supplierId, const QDate& from, const QDate& to, int pageSize, int page);

// Posted material purchases of the supplier (matched by its name in any letter case and
// without outer blanks), with adjusted returns added back to their total and paid.
QList<QVariantMap> mfgSupplierPurchases(const QString& supplierId, const QString& supplierName);
// One page of the supplier's (by its stored name) in that order, of those dated from..to
// (PartyDocuments::listingPage); invalid dates: all of them.
PartyDocuments::Page mfgSupplierPurchasesPage(const QString& supplierId, const QDate& from, const QDate& to, int offset,
                                              int limit);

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
