#pragma once

#include "ui/uistyle.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

// How a report column is shown and whether it adds up. A totals row sums only columns
// that are amounts or counts of things (never an opening or closing balance, an id, a
// phone number or an average), each in its own format and decimals. The formatter holds
// what it needs of the shop's settings, so it also runs on a report job's thread.
namespace ReportCells {

enum class Format { Text, Money, Count, Quantity, Percent, StockQty };

struct Column
{
    Format format = Format::Text;
    int decimals = 0;
    bool summable = true;
    // A stock quantity reads its item's units from the row: the primary unit at `unitsAt`,
    // the conversion rate after it and the secondary unit after that.
    int unitsAt = -1;
};

inline Column text() { return {Format::Text, 0, false}; }
inline Column money(bool summable = true) { return {Format::Money, 2, summable}; }
inline Column count(bool summable = true) { return {Format::Count, 0, summable}; }
inline Column quantity(int decimals, bool summable = true) { return {Format::Quantity, decimals, summable}; }
inline Column percent() { return {Format::Percent, 1, false}; }
// A quantity written with its item's units (2.5 Box at 12 Pcs a Box: "2 Box 6 Pcs"). The row
// holds after its report columns the primary unit (at `unitsAt`), the rate, the secondary
// unit and 1 when either unit is named. It adds up only while no row carries units, so a
// totals row never mixes boxes with pieces.
inline Column stockQty(int unitsAt, bool summable = true) { return {Format::StockQty, 2, summable, unitsAt}; }

struct Formatter
{
    UiStyle::CurrencyFormat currency;
    bool grocery = false;

    // The shop's settings now (interface thread).
    static Formatter current();
    QString money(double v) const;
    QString cell(const QVariant& value, const Column& column) const;
    // Cell `c` of a row read from the database; a stock quantity takes its units from the
    // row's own later values.
    QString rowCell(const QVariantList& row, int c, const Column& column) const;
    QList<QStringList> rowCells(const QList<QVariantList>& rows, const QList<Column>& columns, int width) const;
    // The totals row's cell of column `c`, from the sums of every value of the rows (their
    // units flags included): empty for a column that does not add up, and for a stock
    // quantity when some row carries units.
    QString total(const QList<double>& sums, int c, const Column& column) const;
    // The totals row of rows already written as texts: each summable column adds the
    // figures as shown (so the total is the sum of what is above it), in the decimals of
    // its widest figure; money stays money. Runs on a report job's thread, so a long list
    // is not read back while the window waits.
    QStringList totalsOf(const QList<QStringList>& rows, int colCount, const QList<Column>& columns) const;
};

// Rows kept as the values read, each written as texts only when it is shown, printed or
// saved: a list of tens of thousands of items or invoices costs the page on show, not its
// length. One value per column, in the column's format.
struct ValueRows
{
    QList<QVariantList> values;
    QList<Column> columns;
    Formatter format;
    // Rows made only when they are shown, in place of `values`: `made` rows, the value of
    // row r in column c given by `valueAt(r, c)` (a long list kept by its reader in its own
    // form is then never copied out row by row).
    std::function<QVariant(int r, int c)> valueAt;
    // The same rows in an order of their own, for what only adds them up (the totals): a
    // list put in order only as far as it is shown is not sorted for its totals.
    std::function<QVariant(int r, int c)> unorderedAt;
    // The figures of money or quantity column `c` of every row, in any order, as the numbers
    // its values are: a long list adds up without a value made per cell. False when the
    // column is not given so (its values are then read one by one).
    std::function<bool(int c, std::vector<double>* figures)> figuresOf;
    int made = 0;

    int size() const { return valueAt ? made : int(values.size()); }
    // Row `r`, one value per column.
    QVariantList row(int r) const;
    // Rows `start` to `start + count` (every row from `start` when `count` is negative).
    QList<QStringList> texts(int start = 0, int count = -1) const;
    // The totals row the texts of every row would add up to (Formatter::totalsOf): each
    // figure rounded to what it shows before it is added, without writing a single text.
    QStringList totals(int colCount) const;
};

// A statement row (label, amount) of the balance sheet: a heading has no amount; a total
// line's label begins with "Subtotal", "Total" or "Balance Check" in any letter case.
bool isStatementHeading(const QStringList& row);
bool isStatementTotal(const QString& label);
// The stock status of a quantity against its item's minimum: "Out of Stock" at 0 or below,
// "Low" at or below a minimum above 0, else "OK".
QString stockStatus(double qty, double minimum);

// The program's own texts read back as numbers: money with its sign before or after it,
// thousands grouped, a minus written as "−" (U+2212) or "-". An em dash (no value), a
// percentage and a number with a unit are not numbers.
bool parseNumber(const QString& text, double* out);
// The same with the currency sign given (for a report job's thread).
bool parseNumber(const QString& text, double* out, const QString& currencySymbol);
// Digits after the decimal point of a number text (0 without one).
int decimalsOf(const QString& text);

} // namespace ReportCells
