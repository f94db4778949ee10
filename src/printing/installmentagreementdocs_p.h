#pragma once

// The text helpers of the agreement document, for its own source and its tests.

#include <QString>

namespace InstallmentAgreementDocs {

// ASCII digits as Bengali digits; everything else kept.
QString bn(const QString& s);
// A whole amount without decimals, any other with two; no grouping; Bengali digits.
QString bnMoney(double v);
// yyyy-MM-dd (and anything after) as dd/MM/yyyy in Bengali digits; other text only gets its
// digits made Bengali.
QString bnDate(const QString& iso);
// The trimmed value in bold, escaped, then a dotted blank of at least three dots that
// fills the field to `minLen`; an empty value is the dots alone.
QString dots(const QString& value, int minLen);

} // namespace InstallmentAgreementDocs
