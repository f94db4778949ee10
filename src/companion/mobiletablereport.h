#pragma once

// The companion's table reports. A table key only names a statement, its bind values and
// the columns that hold money; a few add a step of their own over the rows (stock keys turn
// quantities into the item's units, the profit reports add a margin, the payment-account
// report its closing balance). One runner in mobilebridge_tablereports.cpp reads the rows
// through the branch view, runs the key's steps and shapes the record the screens read:
// {"rows": row records ("cell_0".., "_columnCount"), "count": number of rows}.
//
// Each family of keys lives in a file of its own and answers only for its own keys:
//   mobilebridge_salestables.cpp  sales, repair jobs, purchases, profit analysis
//   mobilebridge_stocktables.cpp  stock, customers, suppliers, expenses, payments
// Internal to orvane_companion; the tests read the statements' plans through table().

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

namespace MobileTableReport {

// The closed period of a call, as text: "yyyy-MM-dd" for its first and last day, and the
// day after the last, so a date column compares sargably (col >= from AND col < dayAfter)
// and the branch's date index narrows the read to the period.
struct Period {
    QString from;
    QString to;
    QString dayAfter;
};

using Rows = QList<QVariantList>;
// A key's own step over its rows; false, with the reason in *error, stops the report (the
// screens then get the empty map and the reason as the last error).
using Step = std::function<bool(Rows& rows, QString* error)>;

struct Table {
    QString sql;
    QVariantList binds;
    QList<int> moneyColumns;
    // false for a statement that confines itself to the branch view (it names its branch
    // clause and binds); the runner then does not rewrite it.
    bool scopeToBranchView = true;
    // Where set, reads the rows first (from kept sums, through the branch view); nullopt sends
    // the runner to the statement.
    std::function<std::optional<Rows>()> keptRows;
    // Runs on the rows as read, before the money columns become money text.
    Step beforeMoney;
    // false where beforeMoney formats the row itself.
    bool formatMoney = true;
    // Runs after the money columns are formatted; `read` holds the rows as the statement
    // delivered them (numbers, not their money text).
    std::function<bool(Rows& rows, const Rows& read, QString* error)> afterMoney;
};

// The table of `key` for the period: false when the key is not a table key of that family.
// A key of a family is always answered (a read that cannot run fails at run time, with its
// reason), so "Unknown report." means only that no family names the key.
bool salesTable(const QString& key, const Period& period, Table* table);
bool stockTable(const QString& key, const Period& period, Table* table);

// Every table key, the union of the families' key lists.
bool isTableKey(const QString& key);
const QStringList& salesTableKeys();
const QStringList& stockTableKeys();

// The pieces the families share.
// Every row has exactly `expected` cells; else false with "<name> returned an incomplete
// row; refresh the report and try again." in *error. No rows pass.
bool hasExpectedColumns(const Rows& rows, int expected, const QString& reportName, QString* error);
// The listed columns of every row as money text (a cell that is not a number reads as 0;
// an index at or beyond a row's length is skipped).
void formatMoneyRows(Rows& rows, const QList<int>& columns);
// "12.3%": profit / sales * 100 with one decimal, 0 when there are no sales.
QString marginText(double profit, double sales);
// {"rows": row records, "count": rows}.
QVariantMap resultWithRows(const Rows& rows);
// The row records alone.
QVariantList flatRows(const Rows& rows);

} // namespace MobileTableReport
