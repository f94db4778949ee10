#pragma once

// What a due collection settles of a sale or a purchase beyond the money postings that name
// the document: a discount allowed on its due, the share of a customer's (supplier's)
// payment spread onto it, an advance applied to it. Each is a record of its own
// (`due_settlements`), written in the collection's transaction and never changed; taking
// one back is another record with the opposite signs. The records travel to the other
// devices, so every device adds up the same ones into the document's paid amount, due
// discount and applied advance (data/documents/documentfigures.h).

#include "core/recordrights.h"
#include "data/documents/documentfigures.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace DueSettlements {

// Where a settlement came from, as stored in `source`: the names the server's rule for
// who may write each kind reads too (core/recordrights.h).
inline constexpr const char* kCollection = RecordRights::DueSources::kCollection;
inline constexpr const char* kPartnerCollection = RecordRights::DueSources::kPartnerCollection;
inline constexpr const char* kAdvance = RecordRights::DueSources::kAdvance;
inline constexpr const char* kInstallment = RecordRights::DueSources::kInstallment;
inline constexpr const char* kReversal = RecordRights::DueSources::kReversal;
// Parts paid that no posting names the document for:
inline constexpr const char* kOrderAdvance = RecordRights::DueSources::kOrderAdvance;
inline constexpr const char* kDownPayment = RecordRights::DueSources::kDownPayment;
inline constexpr const char* kExchange = RecordRights::DueSources::kExchange;
inline constexpr const char* kUnposted = RecordRights::DueSources::kUnposted;

struct Share
{
    QString documentId;
    double paid = 0.0;     // added to the document's paid amount (the advance part included)
    double discount = 0.0; // added to its due discount
    double advance = 0.0;  // of `paid`, what came from an advance
    QString uid;           // the record's identity; empty: a random one
};

// The identity of the next advance applied to a sale: the same on every device that applies
// the customer's advance to it from the same records, so two devices that each applied it
// before hearing of the other hold one record, not two.
QString advanceUid(QSqlDatabase db, int branchId, const QString& customerId, const QString& saleId);
// The same for a supplier's advance applied to a purchase.
QString advanceUid(QSqlDatabase db, DocumentFigures::Kind kind, int branchId, const QString& partyId,
                   const QString& documentId);

// The identity of a record that stands for one fact of the document's own records (the
// order it was converted from, the contract it carries, the exchange it came of): the same
// on every device that writes it from those records, so writing it again, here or there,
// keeps one record.
QString fixedUid(const char* source, const QString& documentId, const QString& fact = QString());

// Writes one record per share that moves anything, inside the caller's transaction. The
// document's stored figures are the caller's to move. False with the reason in `error`.
bool record(QSqlDatabase db, DocumentFigures::Kind kind, const QList<Share>& shares, const char* source,
            const QString& partnerDueUid, const QString& settledOn, int branchId, QString* error);

// The stored type of a document kind ("sale", "purchase").
QString typeOf(DocumentFigures::Kind kind);

// A deleted document's settlements taken back, inside the deletion's transaction: one record
// per party payment spread onto it (and one for the rest) with the opposite signs of what
// they settled, so that nothing of them counts under its number again. The money a party's
// payment had put on the document is the party's again: its advance (returnedAdvanceSql).
bool takeBackForDeletion(QSqlDatabase db, DocumentFigures::Kind kind, const QString& documentId, int branchId,
                         QString* error);

// The document came back after its deletion (a change made apart met it): what the deletion
// took back of its settlements counts again. Written once whichever device puts it back. Of
// what the deletion made its customer's advance (an advance it had applied, her payment's
// share), no more comes back than she holds unapplied now (`advanceLeft`): it may have gone
// onto another invoice since.
bool putBackAfterDeletion(QSqlDatabase db, DocumentFigures::Kind kind, const QString& documentId, int branchId,
                          QString* error, double advanceLeft = 0.0);
// Of what the deletions of a sale made its customer's advance, what is not back on it yet.
double advanceFreedNotBack(QSqlDatabase db, const QString& saleId);
// A sale that comes back after its deletion takes back from the customer's other invoices of
// the branch, newest first, the advance her deletion freed and that was applied to them since
// (up to `needed`), each by a record of its own that is the same on every device, so that the
// sale stands with every payment it had and those invoices are open again. The invoices whose
// figures changed are added to `changed`; `*taken` is what came back.
bool takeBackAdvanceApplied(QSqlDatabase db, const QString& saleId, const QString& customerId, int branchId,
                            double needed, double* taken, QStringList* changed, QString* error);

// What the payments of the document's party that still stand put on it: what its deletion
// gives the party back as an advance.
double partyPaymentsOn(QSqlDatabase db, DocumentFigures::Kind kind, const QString& documentId);

// SQL of what deletions gave back to a party as an advance in a branch: `party` and `branch`
// are SQL (a bound mark, a column) naming the customer (supplier) and the branch. The money
// of a payment that was itself taken back goes with it.
QString returnedAdvanceSql(DocumentFigures::Kind kind, const QString& party, const QString& branch);

// The indexes the reads above (and those of the advances applied) go through; made at open.
void prepare(QSqlDatabase db);

// What the document's records say was paid into (out of) no account: its `unposted` records
// (with the ones that took part of them back) and the money of its own collections made
// without an account (a collection into an account is its posting; its record holds only
// the discount). The part of its paid amount that no account holds.
double unpostedPart(const QSqlDatabase& db, DocumentFigures::Kind kind, const QString& documentId);

} // namespace DueSettlements
