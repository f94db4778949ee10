#pragma once

// The statement readers the ledger reads share (partyledger.cpp and partyledgerpaging.cpp).

#include <QList>
#include <QString>
#include <QVariantMap>

namespace PartyLedgerSql {

// Which rows of a statement one read takes, by the date they are stored with.
struct Slice
{
    enum Mode
    {
        All,
        YearFirst, // stored year first, with lo <= date < hi as text (no hi: no upper end)
        Other,     // stored any other way (day first, or no readable date)
    };
    Mode mode = All;
    QString lo;
    QString hi;
};

// True when the text starts with a year-first day (yyyy-MM-dd).
bool isYearFirst(const QString& text);
// A row's place in the statement: a year-first date as stored, a day-first one turned year
// first, and "~" (after every date) for a row without a readable date.
QString sortKey(const QString& text);

// The statement's rows of the slice, in statement order, without balances: the columns of
// the customer or the supplier statement and "description". The supplier's hold its
// material, fixed-asset and extra-cost rows. False when a read failed.
bool customerRows(const QString& customerId, const QString& customerName, const Slice& slice,
                  QList<QVariantMap>& out);
bool supplierRows(const QString& supplierId, const QString& supplierName, const Slice& slice,
                  QList<QVariantMap>& out);

// Statement order: by sortKey of the date, then reference, ties kept as read.
void sortRows(QList<QVariantMap>& rows);
// Sets each row's numeric debit and credit and its balance after it, counted on from
// `balance` (a customer owes debit less credit, the shop owes a supplier credit less debit).
void runBalances(QList<QVariantMap>& rows, double& balance, bool supplier);

// The material book's name of the supplier (its stored name); empty when it has none.
QString materialName(const QString& supplierId);

} // namespace PartyLedgerSql
