/*
 * Maps each document series to its kind and to the table and column that hold its numbers, and has
 * RecordNumbers draw the next one. kMfgSeries is the single source for both directions: from a
 * series to its names, and in seriesOf from names back to the series.
 */
#include "data/manufacturing/mfgnumbers.h"

#include "data/parties/recordnumbers.h"

namespace {

struct MfgSeriesRow
{
    MfgNumbers::Series series;
    const char* kind;
    const char* table;
    const char* column;
};

constexpr MfgSeriesRow kMfgSeries[] = {
    {MfgNumbers::Series::RawMaterial, "RM", "mfg_raw_materials", "code"},
    {MfgNumbers::Series::Purchase, "MPUR", "mfg_purchases", "purchase_no"},
    {MfgNumbers::Series::Return, "MRET", "mfg_purchase_returns", "return_no"},
    {MfgNumbers::Series::Recipe, "RCP", "mfg_recipes", "recipe_code"},
    {MfgNumbers::Series::Production, "PRD", "mfg_productions", "production_no"},
};

// Padded with zeros, so 13 is written 00013.
constexpr int kMfgNumberWidth = 5;

const MfgSeriesRow& mfgSeriesRow(MfgNumbers::Series series)
{
    // Matched by value and not by position, so the order of the rows above does not matter.
    for (const MfgSeriesRow& row : kMfgSeries) {
        if (row.series == series)
            return row;
    }
    return kMfgSeries[0];
}

} // namespace

namespace MfgNumbers {

QString kind(Series series)
{
    return QLatin1String(mfgSeriesRow(series).kind);
}

QString prefix(Series series)
{
    return RecordNumbers::seriesPrefix(kind(series));
}

QString next(const QSqlDatabase& db, Series series)
{
    const MfgSeriesRow& row = mfgSeriesRow(series);
    return RecordNumbers::draw(db, QLatin1String(row.table), QLatin1String(row.column), prefix(series),
                               kMfgNumberWidth);
}

bool seriesOf(const QString& table, const QString& column, const QString& prefixText, Series* series)
{
    for (const MfgSeriesRow& row : kMfgSeries) {
        const QString kindText = QLatin1String(row.kind);
        if (table != QLatin1String(row.table) || column != QLatin1String(row.column))
            continue;
        // Takes "RM-" or the full device prefix; "RM" without the dash is refused.
        if (prefixText != kindText + QLatin1Char('-') && prefixText != prefix(row.series))
            continue;
        if (series)
            *series = row.series;
        return true;
    }
    return false;
}

} // namespace MfgNumbers
