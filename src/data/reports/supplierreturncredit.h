#pragma once

// What a purchase return leaves a supplier owing the shop. A return takes its value off what
// the shop owes that supplier (his purchases' dues and his opening balance); what it comes to
// beyond that is his debt to the shop: the shop's asset, never a payable below nothing, and
// never set against another supplier's payable. Read for the few suppliers that have returns;
// purchases and returns that name no supplier are one supplier of no name.

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

namespace SupplierReturnCredit {

struct Supplier
{
    double returned = 0; // the value of his returns dated before the day
    double open = 0;     // what his purchases dated before the day still owe, each never below 0
    double opening = 0;  // what was still owed of his opening balance as the day ended
    // What his returns come to beyond what he is owed.
    double credit() const;
};

// The branch conditions of the view on the returns (alias "pr"), the purchases (alias "p")
// and the suppliers' opening balances (alias "supplier_branch_balances").
struct Filters
{
    QString returns;
    QString purchases;
    QString openings;
};

// Each supplier with returns dated before `end` ("yyyy-MM-dd", the day after the day read),
// his purchases as they stand now (the caller undoes what was paid on them after the day),
// his opening balance as it stood then. Keyed by the returns' supplier id. Empty when the
// read fails (logged).
QHash<QString, Supplier> suppliers(const QSqlDatabase& db, const Filters& filters, const QString& end);

// The credit of every supplier of the map, added up.
double credit(const QHash<QString, Supplier>& suppliers);

// The same credit as it stands before `end` (his purchases as they stand), as one SQL term
// to read beside other figures of one statement; appends its values to `binds` in the order
// of its marks.
QString creditTerm(const Filters& filters, const QString& end, QVariantList* binds);

} // namespace SupplierReturnCredit
