#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QUuid>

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

// The sync identity of the movement taking the receipt of sync identity `receiptIdentity`
// back out: the same on every device, so the receipt taken back on two devices apart is
// taken back once.
inline QString identityOf(const QString& receiptIdentity)
{
    static const QUuid space = QUuid::fromString(QStringLiteral("{0b7e3f52-9d4a-4c61-8f2e-6a5d1c3b9e07}"));
    return QStringLiteral("movement_") + QUuid::createUuidV5(space, QStringLiteral("reversal-of:") + receiptIdentity)
                                             .toString(QUuid::WithoutBraces);
}

// The running average cost of the item just before the movement `receiptId`, as the
// item's movements before it give it (0 when they give none): what a receipt taken back out
// of stock it alone held leaves the item costing.
double costBefore(const QSqlDatabase& db, int itemId, qint64 receiptId);

} // namespace ReceiptReversal
