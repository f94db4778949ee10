#pragma once

#include <QString>

class QSqlDatabase;

// Numbers of the manufacturing documents. Each series carries this machine's device code
// ("RM-<code>-00013"): raw materials and recipes travel under their code, purchases and
// productions under their branch and number, returns' stock rows under their number, so
// two devices drawing the same number would overwrite each other's record. A number is
// never drawn twice: above the largest in use, and above the largest of the series that
// was deleted outright (kept by RecordNumbers::retire).
namespace MfgNumbers {

enum class Series { RawMaterial, Purchase, Return, Recipe, Production };

// "RM", "MPUR", "MRET", "RCP", "PRD".
QString kind(Series series);

// The series' prefix on this machine: kind, "-", device code, "-".
QString prefix(Series series);

// The next free number of the series, at least five digits. Empty only when the series
// is used up or cannot be read.
QString next(const QSqlDatabase& db, Series series);

// The series that draws numbers for `column` of `table` with `prefix` ("RM-", as the
// callers name it, or the full device prefix); false for anything else, so that no other
// name ever reaches the statement text.
bool seriesOf(const QString& table, const QString& column, const QString& prefix, Series* series);

} // namespace MfgNumbers
