#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QSqlDatabase;

// What this device knows of the server's copy of each sale and purchase, so that a change
// made here names the version it was made from and a change that another device made
// meanwhile is found as a conflict instead of being written over.
//
// The version is the server's, noted when a copy of the document is applied from the feed
// and when the server acknowledges a write of it. The base is the document as it stood
// before the first change made here since that version (its copy, and for a deletion the
// postings it took out of the ledger, with the last stock movement written before it), kept
// until the server takes the change; a deletion's base stays, as the deletion may still
// meet a change made apart. Both tables live in the database file beside the outbox.
namespace EditBases {

// "sale" or "purchase" for any name a sale or a purchase travels by; empty for any other.
QString documentType(const QString& recordType);

void noteVersion(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId,
                 qint64 version);
// A write of a document the server took at `version` (0 or less: it named none).
struct Taken
{
    QString recordType;
    QString recordId;
    qint64 version = 0;
};
// The writes of one pushed page the server took, each with its version: noted, the mark of a
// document made here dropped (the server holds it now), and the base of a change dropped (it
// has served; a deletion's stays, as a change made apart may still bring the document back).
// The page's statements are prepared once, on whichever connection writes the page.
void noteTaken(QSqlDatabase db, const QString& businessId, const QList<Taken>& taken);
// -1 when the server's copy was never seen here.
qint64 version(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId);
// When this device last came to hold a newer version of it (local time), empty when never.
QString notedAt(QSqlDatabase db, const QString& businessId, const QString& recordType, const QString& recordId);

struct Base
{
    bool valid = false;
    QString kind;    // "edit", "delete", or "chosen" / "chosen_delete": the owner's choice of a conflict, sent as it is
    qint64 version = -1;
    QVariantMap copy;                // the document as the server's version left it here
    QList<QVariantMap> postings;     // a deletion's postings, as rows of account_transactions
    qint64 movementMark = 0;         // the last stock movement before the first change
    QString keptAt;                  // when it was kept (local time)
};

// Kept before a person's change of a document whose server copy is known (the caller's
// transaction covers it). A first change keeps its copy; a deletion after an edit keeps the
// edit's copy and mark and adds its postings. `copy` and `postings` are asked only when kept.
void keep(QSqlDatabase db, const QString& recordType, const QString& recordId, const QString& kind,
          const std::function<QVariantMap()>& copy, const std::function<QList<QVariantMap>()>& postings = {});
Base base(QSqlDatabase db, const QString& recordType, const QString& recordId);
// A deletion's postings (rows naming their `id`) read whole from account_transactions, as
// its base keeps them.
QList<QVariantMap> postingRows(QSqlDatabase db, const QList<QVariantMap>& postings);
bool hasBase(QSqlDatabase db, const QString& recordType, const QString& recordId);
// A waiting edit (or the owner's chosen copy) that met the server's deletion of the document at
// `version`: the edit is what every device holds until the owner chooses, so it goes back to
// the server as made from that version.
void rebaseEdit(QSqlDatabase db, const QString& recordType, const QString& recordId, qint64 version);
void drop(QSqlDatabase db, const QString& recordType, const QString& recordId);
// A document made here under a number the server may have held before (one deleted, its
// number given again): nothing known of that earlier one speaks for it, neither version nor
// base.
void forget(QSqlDatabase db, const QString& recordType, const QString& recordId);
// The mark of a document made here, sent with its writes until the server holds it: the
// server tells it from another document it holds under the same number. Empty when the
// document was not made here, or the server has held it since.
QString createdMark(QSqlDatabase db, const QString& recordType, const QString& recordId);
// The server holds the document made here (or another under its number): no mark is sent.
void dropCreatedMark(QSqlDatabase db, const QString& recordType, const QString& recordId);
// The document's next change is the owner's choice of a conflict over it: it goes to the
// server named by the version it was made on, and meets what reached the server after that
// version as any change does. A chosen deletion keeps what the deletion took out (kind
// "chosen_delete"), and once the server takes it, it is kept as any deletion is: a change
// made apart may still meet it.
void keepChosen(QSqlDatabase db, const QString& recordType, const QString& recordId, bool deletion = false);
// The sums of the records the document held when the owner chose its deletion, before the
// choice took its returns back: what the deletion names to the server as made from.
void keepChosenSums(QSqlDatabase db, const QString& recordType, const QString& recordId, const QVariantMap& sums);
// The records kept as deletions whose document has come back from the feed: this device must
// still put back what its deletion took out.
QList<QPair<QString, QString>> returnedDeletions(QSqlDatabase db);
void markReturned(QSqlDatabase db, const QString& recordType, const QString& recordId);

} // namespace EditBases
