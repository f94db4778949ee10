#pragma once

// Documents stored before their figures were made from their records. Such a sale or
// purchase has no kept base (`base_total` NULL), and its stored figures may hold parts paid
// that no record carries (an order's advance applied at conversion, a contract's down
// payment, what a size exchange carried over, cash taken into no account, a discount or an
// advance written onto it directly) or a figure that earlier versions counted twice.
//
// adopt() takes one such document over: those parts are found from its own records (the
// order it was converted from, the contract that names it, the exchange's return its notes
// name, the stored figure itself where no posting names it at all) and written once as the
// records the program now writes for them (data/documents/duesettlements.h), under fixed
// identities, so every device that takes the same document over writes the same records. Any
// other difference between a stored figure and its records is then put right by
// DocumentFigures::recompute and named once in `figure_corrections`, with both figures, for
// the owner (the Sync page lists them).
//
// The open takes every such document over once (settleStoredOnce): the ones whose figures may
// differ from their records are found by one set-based pass, the rest only get their base.

#include "data/documents/documentfigures.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <utility>

namespace StoredFigures {

// Takes over a document whose base was never kept, inside the caller's transaction; true when
// it has its base now (or already had it).
bool adopt(const QSqlDatabase& db, DocumentFigures::Kind kind, const QString& documentId, QString* error = nullptr);

// Names each figure of `stored` that `records` puts right (recompute, after adopt()).
void noteCorrections(const QSqlDatabase& db, DocumentFigures::Kind kind, const QString& documentId,
                     const DocumentFigures::Figures& stored, const DocumentFigures::Figures& records);

// The correction list's table (the open makes it).
bool ensureSchema(const QSqlDatabase& db);

// Once per file, at open: every stored document taken over. False only when the file could
// not be written (tried again at the next open).
bool settleStoredOnce(const QSqlDatabase& db, QString* error = nullptr);

// Once per file, at open: the documents with returns counted again by this release's rule,
// which counts every refund whole and values a returned unit at what was paid for it. A file
// of the last release kept a document's paid at nothing where its returns refunded more than
// it was paid, and a unit it took back at its price before the discounts; it is read from its
// records as every other device reads it, each figure put right named for the owner. The
// documents whose figures moved are listed in `moved` ("sale"/"purchase", number), for their
// copies to be sent. False only when the file could not be written (tried again at the next
// open).
inline constexpr char kRefundsWholeMarker[] = "document_figures_refunds_whole_v1";
bool recountReturnsOnce(const QSqlDatabase& db, QList<std::pair<DocumentFigures::Kind, QString>>* moved,
                        QString* error = nullptr);

// One figure put right, as the owner is told of it.
struct Correction
{
    QString documentType; // "sale", "purchase"
    QString documentId;
    QString figure;       // "paid", "total", "tax", "due_discount", "advance_applied"
    double stored = 0.0;
    double records = 0.0;
    QString correctedAt;
};
// The corrections not yet dismissed, newest first (at most `limit`).
QList<Correction> corrections(const QSqlDatabase& db, int limit = 50);
// The owner has read them: they are no longer listed.
bool dismissCorrections(const QSqlDatabase& db);

} // namespace StoredFigures
