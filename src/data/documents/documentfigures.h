#pragma once

// A sale's derived figures (`paid`, `total`, `tax`, so its due and status) are the sum of
// its own records, and a purchase's `paid` the same way: what it came to when it was made or last edited, less what its returns
// took off, with its payments as the postings that name it. Each record travels on its
// own, so every device that holds the same records derives the same figures, whatever
// order they arrived in and whichever device's copy of the sale header came last.
//
// A copy of the sale sent to another device carries what of its figures came from records
// (`SaleSums`). The receiver keeps the sender's part that no record explains (cash taken
// without an account, an advance applied) and adds its own records to it:
//   paid  = sent paid  − sent posted − sent settled + sent returned paid
//                      + own posted  + own settled  − own returned paid
//   total = sent total + sent returned total − own returned total   (tax the same way)
//   due discount    = sent due discount − sent settled discount + own settled discount
//   applied advance = sent advance      − sent settled advance  + own settled advance
// where "settled" are the records of what due collections settled beyond the postings
// (data/documents/duesettlements.h).
// A posting or a return that arrives on its own moves the stored figures by its amount,
// so the figures stay that sum between copies of the header.

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace DocumentFigures {

enum class Kind
{
    Sale,
    Purchase
};

// The figures' records of a sale, or of a purchase (`posted` then debit − credit, its
// returns lower only its paid amount).
struct SaleSums
{
    double posted = 0.0;        // credit − debit of the postings naming the sale, return refunds aside
    double returnedTotal = 0.0; // what its returns took off the total
    double returnedPaid = 0.0;  // ... off the paid amount
    double returnedTax = 0.0;   // ... off the tax
    double settledPaid = 0.0;     // what its due settlements added to the paid amount
    double settledDiscount = 0.0; // ... to its due discount
    double settledAdvance = 0.0;  // ... to its applied advance (part of settledPaid)
    int records = 0;            // how many postings, returns and settlements these sums hold
};

SaleSums saleSums(const QSqlDatabase& db, const QString& saleId);
SaleSums documentSums(const QSqlDatabase& db, Kind kind, const QString& documentId);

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

// The figures a pulled copy comes to here, by the rule above.
struct Figures
{
    double total = 0.0;
    double paid = 0.0;
    double tax = 0.0;
    double dueDiscount = 0.0;
    double advanceApplied = 0.0;
};
Figures derivedFromCopy(const QVariantMap& copy, const SaleSums& sent, const SaleSums& own);

} // namespace DocumentFigures
