#include "pages/reports/reportcells.h"

#include <cmath>

namespace ReportCells {

// Reads the settings once, so amounts written with this formatter keep one symbol and one number
// of decimals.
Formatter Formatter::current()
{
    Formatter f;
    f.currency = UiStyle::currentCurrencyFormat();
    f.grocery = UiStyle::groceryBusinessMode();
    return f;
}

// Works on a copy, leaving the formatter's currency as it was: a currency with 0 decimals prints
// 2, one with 3 keeps 3.
QString Formatter::money(double v) const
{
    // Two decimals, unless the currency itself has more.
    UiStyle::CurrencyFormat c = currency;
    if (c.decimals <= 2)
        c.decimals = 2;
    return UiStyle::formatMoneyAmount(v, c);
}

// A null gives a blank cell for text and counts, but reads as 0 for money, quantities and
// percentages.
QString Formatter::cell(const QVariant& value, const Column& column) const
{
    switch (column.format) {
    case Format::Text:
        return value.isNull() ? QString() : value.toString();
    case Format::Money:
        return money(value.toDouble());
    case Format::Count:
        return value.isNull() ? QString() : QString::number(value.toLongLong());
    case Format::Quantity:
        // As stored, on screen and in the exports alike: up to three decimals, trailing zeros
        // dropped (0.335, not 0.34; 2, not 2.000).
        return UiStyle::qty(value.toDouble());
    case Format::Percent:
        // The value is already a percentage and is not multiplied: 12.34 becomes 12.3%.
        return QString::number(value.toDouble(), 'f', 1) + QLatin1Char('%');
    case Format::StockQty:
        return UiStyle::qty(value.toDouble());
    }
    return value.toString();
}

// Needs the whole row, because a stock quantity may take its unit details from three neighbouring
// cells: with unitsAt 5 these are cells 5, 6 and 7. A negative unitsAt means a plain quantity.
QString Formatter::rowCell(const QVariantList& row, int c, const Column& column) const
{
    const QVariant value = row.value(c);
    if (column.format != Format::StockQty || column.unitsAt < 0)
        return cell(value, column);
    if (value.isNull())
        return QString();
    return UiStyle::stockQty(value.toDouble(), row.value(column.unitsAt).toString(),
                             row.value(column.unitsAt + 1).toDouble(), row.value(column.unitsAt + 2).toString());
}

// A negative width takes each row in full. Otherwise width is only an upper limit, so a shorter
// row stays short and isn't padded. Cells beyond the column list use a default Column.
QList<QStringList> Formatter::rowCells(const QList<QVariantList>& rows, const QList<Column>& columns, int width) const
{
    QList<QStringList> out;
    out.reserve(rows.size());
    for (const QVariantList& v : rows) {
        QStringList cells;
        const int n = width < 0 ? int(v.size()) : qMin(width, int(v.size()));
        for (int c = 0; c < n; ++c)
            cells.append(rowCell(v, c, columns.value(c)));
        out.append(cells);
    }
    return out;
}

QString Formatter::total(const QList<double>& sums, int c, const Column& column) const
{
    if (!column.summable || column.format == Format::Text || column.format == Format::Percent)
        return QString();
    // The sum three places after unitsAt decides whether a stock total can be shown: with unitsAt
    // 6, a positive sums[9] leaves the total blank.
    if (column.format == Format::StockQty && column.unitsAt >= 0 && sums.value(column.unitsAt + 3) > 0)
        return QString();
    return cell(sums.value(c), column);
}

// Adds up texts that are already formatted. Columns without a description start as summable, and
// the texts themselves then decide.
QStringList Formatter::totalsOf(const QList<QStringList>& rows, int colCount, const QList<Column>& columns) const
{
    QList<double> sum(colCount, 0.0);
    QList<bool> summable(colCount, true);
    QList<bool> seen(colCount, false);
    QList<bool> isCurrency(colCount, false);
    QList<int> decimals(colCount, 0);
    const QString symbol = currency.symbol;
    for (int c = 0; c < colCount && c < columns.size(); ++c)
        summable[c] = columns.at(c).summable && columns.at(c).format != Format::Text
            && columns.at(c).format != Format::Percent;
    for (const QStringList& row : rows) {
        for (int c = 0; c < colCount; ++c) {
            if (!summable.at(c))
                continue;
            const QString v = row.value(c).trimmed();
            if (v.isEmpty())
                continue;
            double d = 0;
            if (!parseNumber(v, &d, symbol)) {
                // One text that isn't a number rules out the column for good, so a partial sum is
                // never shown. Blank cells are skipped and do no such harm.
                summable[c] = false;
                continue;
            }
            sum[c] += d;
            seen[c] = true;
            if (v.contains(QChar(0x09F3)) || (!symbol.isEmpty() && v.contains(symbol)))
                isCurrency[c] = true;
            // The total keeps the finest precision met: 1.5 and 2.25 give 3.75.
            decimals[c] = qMax(decimals.at(c), decimalsOf(v));
        }
    }
    QStringList out;
    for (int c = 0; c < colCount; ++c) {
        if (c == 0) {
            out.append(QStringLiteral("Total"));
            continue;
        }
        // A column with nothing but blanks gets a blank total, not a 0.
        if (!summable.at(c) || !seen.at(c)) {
            out.append(QString());
            continue;
        }
        const bool isMoney = isCurrency.at(c) || (c < columns.size() && columns.at(c).format == Format::Money);
        out.append(isMoney ? money(sum.at(c)) : QString::number(sum.at(c), 'f', decimals.at(c)));
    }
    return out;
}

// With valueAt set, the row is put together cell by cell over the described columns. Otherwise the
// stored row is returned, or an empty one if r is out of range.
QVariantList ValueRows::row(int r) const
{
    if (!valueAt)
        return values.value(r);
    QVariantList out;
    out.reserve(columns.size());
    for (int c = 0; c < columns.size(); ++c)
        out.append(valueAt(r, c));
    return out;
}

QList<QStringList> ValueRows::texts(int start, int count) const
{
    // Clamping comes first, so the count below can't run past the end: of 10 rows, start 8 and
    // count 5 give the last 2. A negative count means all remaining rows.
    start = qBound(0, start, size());
    const int n = count < 0 ? size() - start : qMin(count, size() - start);
    if (!valueAt)
        return format.rowCells(values.mid(start, n), columns, int(columns.size()));
    QList<QVariantList> rows;
    rows.reserve(n);
    for (int r = start; r < start + n; ++r)
        rows.append(row(r));
    return format.rowCells(rows, columns, int(columns.size()));
}

QStringList ValueRows::totals(int colCount) const
{
    const int moneyDecimals = qMax(2, format.currency.decimals);
    QStringList out;
    std::vector<double> figures;
    for (int c = 0; c < colCount; ++c) {
        if (c == 0) {
            out.append(QStringLiteral("Total"));
            continue;
        }
        const Column column = columns.value(c);
        const bool summable = c < columns.size() && column.summable
            && (column.format == Format::Money || column.format == Format::Count || column.format == Format::Quantity);
        if (!summable) {
            // A quantity with units or anything else not plainly a figure adds up as its texts do.
            if (c < columns.size() && column.format == Format::StockQty) {
                // Asks for the totals up to this column and keeps the last one. All rows are
                // formatted again for each such column.
                out.append(format.totalsOf(texts(), c + 1, columns).value(c));
                continue;
            }
            out.append(QString());
            continue;
        }
        const int decimals = column.format == Format::Money ? moneyDecimals
            : column.format == Format::Count                ? 0
                                                            : 3;
        const double scale = std::pow(10.0, decimals);
        double sum = 0;
        bool seen = false;
        // Rounds each figure before adding, so the total matches the visible cells: three amounts
        // of 0.333 show as 0.33 and total 0.99, not 1.00. Figures that aren't finite are left out
        // and don't count as seen.
        const auto add = [&](double d) {
            if (!std::isfinite(d))
                return;
            // Rounded as the text writes it: a figure that lands on a half after scaling is
            // written out, since the scaling itself may have rounded it there.
            const double x = d * scale;
            // Taking the floor keeps the fraction between 0 and 1 for negatives too: -2.5 gives
            // 0.5, so the test for a half works on both sides of zero.
            const double frac = x - std::floor(x);
            sum += std::fabs(frac - 0.5) < 1e-6 ? QString::number(d, 'f', decimals).toDouble() : std::round(x) / scale;
            seen = true;
        };
        figures.clear();
        // Tries to get the whole column in one call and falls back to single cells if figuresOf
        // returns false. Counts stay out of this path because plain doubles can't mark a null,
        // which a count has to skip.
        if (valueAt && figuresOf && column.format != Format::Count && figuresOf(c, &figures)) {
            for (const double d : figures)
                add(d);
        } else {
            const int n = size();
            // A sum doesn't depend on row order, so unorderedAt may replace valueAt here, provided
            // it yields the same values over all rows. With no callback the stored rows are read.
            const auto& at = valueAt && unorderedAt ? unorderedAt : valueAt;
            for (int r = 0; r < n; ++r) {
                const QVariant v = at ? at(r, c) : values.at(r).value(c);
                // An empty count is no figure; money and quantities show a null as 0.
                if (v.isNull() && column.format == Format::Count)
                    continue;
                add(column.format == Format::Count ? double(v.toLongLong()) : v.toDouble());
            }
        }
        if (!seen)
            out.append(QString());
        else
            out.append(column.format == Format::Money      ? format.money(sum)
                       : column.format == Format::Quantity ? UiStyle::qty(sum)
                                                           : QString::number(sum, 'f', decimals));
    }
    return out;
}

// Zero or less is out of stock whatever the minimum. A minimum of 0 turns the low level off, and
// reaching it exactly counts as low: with a minimum of 5, 5 is Low and 6 is OK.
QString stockStatus(double qty, double minimum)
{
    if (qty <= 0)
        return QStringLiteral("Out of Stock");
    if (minimum > 0 && qty <= minimum)
        return QStringLiteral("Low");
    return QStringLiteral("OK");
}

// Looks up the current currency symbol on every call; a loop can fetch it once and pass it to the
// other overload, as totalsOf does.
bool parseNumber(const QString& text, double* out)
{
    return parseNumber(text, out, UiStyle::currentCurrencyFormat().symbol);
}

// Undoes the formatting step by step: with the symbol $, "−$ 1,250.50" becomes "− 1250.50", then
// "- 1250.50", then -1250.50. On failure it returns false and leaves *out untouched.
bool parseNumber(const QString& text, double* out, const QString& symbol)
{
    QString v = text;
    v.remove(QChar(0x09F3));
    if (!symbol.isEmpty())
        v.remove(symbol);
    v.remove(QLatin1Char(','));
    v = v.trimmed();
    // Percentages are refused along with blanks and a lone dash, so a column of percentage texts
    // is never added up.
    if (v.isEmpty() || v == QChar(0x2014) || v.endsWith(QLatin1Char('%')))
        return false;
    if (v.startsWith(QChar(0x2212)))
        v[0] = QLatin1Char('-');
    // The sign may stand before a symbol that was taken out: "− 25.00".
    if (v.size() > 1 && v.at(0) == QLatin1Char('-') && v.at(1).isSpace())
        v = QLatin1Char('-') + v.mid(1).trimmed();
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

// Counts the digits straight after the last dot and stops at the first other character: "1,250.50"
// gives 2, "7" gives 0.
int decimalsOf(const QString& text)
{
    const int dot = text.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return 0;
    int n = 0;
    for (int i = dot + 1; i < text.size() && text.at(i).isDigit(); ++i)
        ++n;
    return n;
}

// A heading has a second cell that is present but empty; a row with a single cell doesn't qualify.
bool isStatementHeading(const QStringList& row)
{
    return row.size() >= 2 && row.at(1).isEmpty();
}

// Compares only the start of the label and ignores case, so "Subtotal" with more words after it
// still matches.
bool isStatementTotal(const QString& label)
{
    return label.startsWith(QLatin1String("Subtotal"), Qt::CaseInsensitive)
        || label.startsWith(QLatin1String("Total "), Qt::CaseInsensitive)
        || label.startsWith(QLatin1String("TOTAL"), Qt::CaseInsensitive)
        || label.startsWith(QLatin1String("Balance Check"), Qt::CaseInsensitive);
}

} // namespace ReportCells
