#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

class QSqlDatabase;

// The postings a deletion of a sale or a purchase took out of the ledger, as this device held
// them. A change made on another device apart may bring the document back; it then comes
// back with these same postings, posted again.
//
// The deleting device keeps its postings as it deletes them (should its deletion meet a change
// at the server), and names the document in each posting's deletion record; a device whose
// change met that deletion keeps the postings it removes as it pulls those records. A posting
// taken out by anything else names no document and is never kept.
namespace DeletedPostings {

// What a posting's deletion record names of the document whose deletion took it out.
inline constexpr char kTypeField[] = "deleted_with_type";
inline constexpr char kDocumentField[] = "deleted_with_document";

// The deletion record of the posting `syncId` taken out by the deletion of the document, as
// it travels.
QVariantMap deletionRecord(const QString& syncId, const QString& documentType, const QString& documentId);

// The table, made at open.
void prepare(QSqlDatabase db);

// The posting `syncId` (a row of account_transactions here, every column as stored) kept as
// taken out by the deletion of the document; inside the caller's transaction.
bool keep(QSqlDatabase db, const QString& documentType, const QString& documentId, const QString& syncId,
          const QVariantMap& row, QString* error = nullptr);
// The same for the posting as it stands here now (nothing kept when it is not here).
bool keepHeld(QSqlDatabase db, const QString& documentType, const QString& documentId, const QString& syncId,
              QString* error = nullptr);

struct Taken
{
    QString syncId;
    QVariantMap row;
};
// The postings kept as taken out by deletions of the document, oldest first.
QList<Taken> of(QSqlDatabase db, const QString& documentType, const QString& documentId);
// The document has its posting back (or kept it): nothing of it is kept any more.
void drop(QSqlDatabase db, const QString& syncId);
// Nothing is kept for the document any more.
void dropDocument(QSqlDatabase db, const QString& documentType, const QString& documentId);

} // namespace DeletedPostings
