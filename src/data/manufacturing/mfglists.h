#pragma once

#include <QString>
#include <QVariantList>

class QSqlQuery;

// The statements of the manufacturing page's lists, each with the count of the rows it
// lists under the same condition. Every list reads one branch; the user's search text is
// bound, and matched as typed (its '%' and '_' stand for themselves).
namespace MfgLists {

struct Statement
{
    QString sql;
    QVariantList binds;
};

struct ListQuery
{
    Statement rows;
    Statement count;
};

// Id, code, name, category, unit, opening stock, current stock, average cost, stock
// value and the active flag of the active materials, by name, in one branch: the opening
// is its "Opening" receipts, the stock receipts minus issues, the average the plain
// weighted average of every receipt (not the moving average of MfgStock), the value stock
// times average. Read from the ledger's kept sums, one row per material.
ListQuery rawMaterials(int branchId, const QString& search);

// The branch's material purchases, newest first: id, number, date, supplier, net total,
// paid, due, status, returned. With both dates (yyyy-MM-dd), only those dated from..to,
// both included. The search looks in number, supplier, status and date, where a date typed
// as 15-01-2025, 15/1/2025 or 15.01.2025 is looked for as 2025-01-15.
ListQuery purchases(int branchId, const QString& search, const QString& fromIso = QString(),
                    const QString& toIso = QString());

// The branch's purchase returns, newest first: id, number, date, purchase number,
// supplier, number of lines, amount, refunded, refund method.
ListQuery returns(int branchId, const QString& search);

// Every recipe (recipes belong to the whole business), newest first: id, code, name, the
// outputs ("Bun (10.0 pcs), Crumb (24.0 )", or the older single finished product when it
// has none), batch size, estimated cost, allocation method, status. The search looks in
// code, name, the single finished product and the outputs' names.
ListQuery recipes(const QString& search);

// The branch's production runs, newest entered first: id, number, date, the outputs as
// for recipes, total cost, allocation method, status, expiry date ('' when none). With
// both dates (yyyy-MM-dd), only runs dated from..to (the date's first ten characters),
// both included. The search looks in number, finished product, status, date (a date typed
// day first is looked for as yyyy-MM-dd) and the outputs' names; a text of three
// characters or more reads only the runs holding it, found through MfgSearch's indexes.
ListQuery productions(int branchId, const QString& search, const QString& fromIso = QString(),
                      const QString& toIso = QString());

// A date typed day first (dd-MM-yyyy, d-M-yyyy, with '-', '/' or '.') as yyyy-MM-dd; any
// other text, an invalid date among them, as it is.
QString dateSearchText(const QString& text);

// Prepares and runs the statement on `q`.
bool run(QSqlQuery& q, const Statement& statement);

} // namespace MfgLists
