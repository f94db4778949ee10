#pragma once

#include <QString>
#include <QStringList>

#include <iterator>

// The identity mark of a posting that the kept sums of the accounts add up beside its amount
// (data/money/databasemanager_accounts.cpp), as SQL: the triggers, the whole pass over the
// ledger and the pass that fills the marks of an older file (AccountMarksFill) use this one
// expression, so each counts a posting alike.
namespace LedgerMarks {

// A number read from the last characters of the posting's sync id (the varying part of
// every form of it), the same on every device that holds the posting. Each character has a
// weight of its own, so that ids of the same characters in another order mark apart; a mark
// stays below 2^34, and the sums of marks of a ledger of any size a shop keeps stay whole
// numbers. The expression is short: every statement that writes a posting compiles the
// triggers with it. `row` is the alias ("NEW", "OLD"), or empty for the table's own row.
inline QString identityMark(const QString& row = QString())
{
    static constexpr int kWeights[] = {10991661, 5113935, 11323961, 1791277, 8666681, 8215237, 10107807, 6206811};
    const QString p = row.isEmpty() ? QString() : row + QLatin1Char('.');
    QStringList terms;
    for (int k = 0; k < int(std::size(kWeights)); ++k)
        terms << QStringLiteral("COALESCE(unicode(substr(%1firestore_id,%2,1)),0)*%3").arg(p).arg(-(k + 1)).arg(kWeights[k]);
    return QLatin1Char('(') + terms.join(QLatin1Char('+')) + QLatin1Char(')');
}

} // namespace LedgerMarks
