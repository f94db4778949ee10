#pragma once

#include <QString>

// A receipt taken back out (a reversed production, say) is a stock movement "OUT" of the
// received quantity at the receipt's own unit cost, noted like the receipt with this
// ending. The cost replay takes such a row's value out at that cost, so the average is
// what it was before the receipt, where a plain issue would leave the receipt's cost in it.
namespace ReceiptReversal {

inline QString noteOf(const QString& receiptNote)
{
    return receiptNote + QStringLiteral(" (reversed)");
}

inline bool isReversalNote(const QString& note)
{
    return note.endsWith(QLatin1String(" (reversed)"));
}

} // namespace ReceiptReversal
