#pragma once

// A pulled sale's (and purchase's) figures as its records here make them (see data/documents/documentfigures.h),
// never as the pulled header states them; and the sales whose copy on the server states
// other figures than the records come to, which this device sends again once the pull
// is over so the server's copy ends equal too.

#include "data/documents/documentfigures.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace PulledFigures {

// Puts into a pulled sale header (`total`, `paid`, `tax`) the figures it comes to here.
// A copy that carries no sums of its records is left as sent.
void deriveSaleCopy(QVariantMap& header, const QString& saleId);
// The same for a pulled copy of a document of `kind` (a purchase's paid amount).
void deriveCopy(DocumentFigures::Kind kind, QVariantMap& header, const QString& id);

// A pulled posting was written: its credit − debit was `oldNet` under `oldReference`
// (nothing when it is new) and is `newNet` under `newReference`. The sale or purchase it
// pays moves by the difference.
void postingWritten(const QString& oldReference, const QString& oldType, double oldNet, bool existed,
                    const QString& newReference, const QString& newType, double newNet);

// A pulled sale return took these amounts off its sale.
void returnTookOff(const QString& saleId, double total, double paid, double tax);
// A pulled purchase return took this off its purchase's paid amount.
void purchaseReturnTookOff(const QString& purchaseId, double paid);

// A pulled settlement of a due was written (or, with `after` empty, deleted): the document it
// settled moves from what it was (`before`, empty when new) to what it is.
struct Settlement
{
    bool purchase = false;
    QString documentId; // empty: nothing
    double paid = 0.0;
    double discount = 0.0;
    double advance = 0.0;
};
void settlementWritten(const Settlement& before, const Settlement& after);

// Queues again, outside the pull, every sale noted since the last call whose stored
// figures differ from those of the copy last pulled; the number queued.
int queueMerged();
// How many queueMerged() queued since this was last asked.
int takeQueuedCount();

} // namespace PulledFigures
