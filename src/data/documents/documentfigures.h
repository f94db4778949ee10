#pragma once

// A document's derived figures are what its own records present on this device make, never
// a figure carried from elsewhere and never moved by deltas:
//   sale      total  = base total − what its returns took off the total
//             tax    = base tax   − what they took off the tax
//             paid   = the postings that name it (credit − debit, return refunds aside)
//                      + what its due settlements paid − what its returns took off the paid amount
//             due discount    = what its due settlements let go
//             applied advance = of its settlements' paid part, what came from an advance
//   purchase  paid   = the postings that name it (debit − credit) + settled − returned paid
//             due discount = what its due settlements let go
// The base is what the sale came to as saved or last edited, before any return (kept on the
// sale, carried by its copy). Any part paid that no posting carries (an advance applied at
// conversion, a down payment, what an exchange carried over, cash taken without an account)
// is a due settlement of its own (data/documents/duesettlements.h), so every device holding
// the same records shows the same figures whatever order they arrived in, and a device short
// of a record shows less until it arrives, never more.
//
// recompute() is that one function: every writer of a document or of a record naming it calls
// it inside its transaction before the document's outbox row (queueLocalSyncRecord does it for
// every sale and purchase it queues), and the pull after every record it applies.
//
// A copy from a device of an older version carries none of its records' sums: what it states
// beyond the records here is kept on the document as that copy's part (older_copy_*), as such
// a device read copies itself.

#include "core/recordfigures.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace DocumentFigures {

enum class Kind
{
    Sale,
    Purchase
};

// The figures' records of a sale, or of a purchase, and the figures they make: the one
// rule the server keeps too (core/recordfigures.h).
using SaleSums = RecordFigures::Sums;
using Figures = RecordFigures::Figures;

SaleSums saleSums(const QSqlDatabase& db, const QString& saleId);
// `stored`: false for a document about to be written (a pulled copy read before its row is
// there), whose postings under a longer reference ("<id>-DUE") are its own all the same;
// `madeAt` then the time its copy says it was made (a number given again is told by it).
SaleSums documentSums(const QSqlDatabase& db, Kind kind, const QString& documentId, bool stored = true,
                      const QString& madeAt = QString());

// The sale a posting counts for: the sale whose number is the posting's reference, or the
// longest such number that begins the reference followed by a hyphen ("<sale>-DUE").
// Empty when none, or when the posting refunds a return (a return carries its own share).
QString saleOfPosting(const QSqlDatabase& db, const QString& reference, const QString& type);
// As saleOfPosting, for the documents of `kind`.
QString documentOfPosting(const QSqlDatabase& db, Kind kind, const QString& reference, const QString& type);

// The sums as an outgoing copy of the sale carries them, and read back from a pulled one
// (false when the copy carries none: it came from a device that does not send them).
void writeSaleSums(QVariantMap& payload, const SaleSums& sums);
bool readSaleSums(const QVariantMap& row, SaleSums* sums);

// What the records here make of the document's figures; false when it is not stored (or
// the file cannot be read).
bool ofRecords(const QSqlDatabase& db, Kind kind, const QString& documentId, Figures* out);

// Puts the document's stored figures right by its records: written only where they differ.
// `out` gets the figures, `changed` whether any was written. False when it is not stored or
// the write failed (the reason in `error`).
bool recompute(const QSqlDatabase& db, Kind kind, const QString& documentId, Figures* out = nullptr,
               bool* changed = nullptr, QString* error = nullptr, SaleSums* sums = nullptr);

// The stated figures as an outgoing copy carries them: the derived ones and a sale's base.
void writeFigures(QVariantMap& payload, Kind kind, const Figures& figures);
// A copy's base (`base_total`, `base_tax`); false when it carries none (a device of an older
// version): then the base is what it states with what its returns took off, as it counted
// them (`figures_returned_*`), else as this device counts them (`ownReturnedTotal`/`Tax`).
bool readBase(const QVariantMap& copy, double ownReturnedTotal, double ownReturnedTax, double* baseTotal,
              double* baseTax);
// Whether a copy carries its records' sums (a device that derives its figures from records).
bool carriesSums(const QVariantMap& copy);
// Whether a copy comes from a device that makes its figures from its records (it carries the
// sums or its base): none of its stated derived figures is read.
bool fromRecordsDevice(const QVariantMap& copy);

// When a document was made, as its own copy says ("yyyy-MM-dd HH:mm:ss"), so that a pulled
// document keeps the time its device made it; the time now when the copy says none.
QString madeAt(const QVariant& copied);

// A number a device of an earlier version gave again after its document was deleted names
// two documents: the records of the deleted one (those that were here when its deletion was
// applied, and those made before the later document was) are not the later document's. The
// table and triggers that keep what each deletion left; made at open, once the records'
// tables are there.
void prepare(const QSqlDatabase& db);

// Keys of the copy.
inline constexpr const char* kBaseTotal = RecordFigures::kBaseTotal;
inline constexpr const char* kBaseTax = RecordFigures::kBaseTax;

} // namespace DocumentFigures
