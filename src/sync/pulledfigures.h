#pragma once

// A pulled sale's (and purchase's) figures are what its records here make (see
// data/documents/documentfigures.h), never what the pulled header states: every record the
// pull applies puts right the document it names, and so does every copy of the document.
// And the documents whose copy on the server states other figures than the records here
// make, which this device sends again once the pull is over so the server's copy ends equal
// too.

#include "data/documents/documentfigures.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace PulledFigures {

// Puts into a pulled copy of a document of `kind` the figures its records here make (`total`,
// `paid`, `tax`, `due_discount`, `advance_applied`) and, for a sale, the base it carries
// (`base_total`, `base_tax`); notes what the copy stated, for queueMerged(). A copy from a
// device of an older version, which carries none of its records' sums, keeps what it states
// beyond the records here as its own part (written by settle()).
void readCopy(DocumentFigures::Kind kind, QVariantMap& header, const QString& id);
// The pulled copy read by readCopy() was written: its older copy's part is kept and the
// document's figures are put right.
void settle(DocumentFigures::Kind kind, const QString& id);

// A pulled posting was written: it was under `oldReference` (nothing when it is new) and is
// under `newReference`. The documents it paid and pays are put right.
void postingWritten(const QString& oldReference, const QString& oldType, bool existed, const QString& newReference,
                    const QString& newType);
// A pulled deletion took away a posting that was under this reference.
void postingRemoved(const QString& reference, const QString& type);

// A pulled sale return was written or taken away: its sale is put right.
void returnWritten(const QString& saleId);
// The same for a purchase return's purchase.
void purchaseReturnWritten(const QString& purchaseId);

// A pulled settlement of a due was written (or, with `after` empty, deleted): the documents it
// settled before and settles now are put right.
struct Settlement
{
    bool purchase = false;
    QString documentId; // empty: nothing
    // What it settles (the applier bounds a pulled settlement by its document with them).
    double paid = 0.0;
    double discount = 0.0;
    double advance = 0.0;
};
void settlementWritten(const Settlement& before, const Settlement& after);

// Queues again, outside the pull, every document noted since the last call whose figures here
// differ from those of the copy last pulled, when this device holds more of its records than
// that copy counted (or no copy came: a record alone moved it); the number queued.
int queueMerged();
// How many queueMerged() queued since this was last asked.
int takeQueuedCount();

} // namespace PulledFigures
