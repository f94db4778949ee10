#pragma once

// The part of a sale's (purchase's) paid amount taken into no account, linked into one
// ("Link Account"): a posting of the part under the document's number and a record taking
// the part back from no account, written together. Each link takes a place among the
// document's links, the same on every device that holds the same records; its posting names
// that place (`link_of`), so that the server takes one link of a place and refuses a second
// one made on another device before it heard of the first. The device refused takes its own
// link out again (its posting never reached the server); when both links name the same
// account and amount nothing else differs and they are one, otherwise the meeting is listed
// and the owner chooses the account (sync/recordmeetings.h).

#include "data/documents/documentfigures.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace LinkedParts {

// The field (and column) of a posting that names the link's place.
inline constexpr char kLinkOf[] = "link_of";

// The place of the next link of the document, and the record that takes `amount` of its
// part back from no account there: two devices linking the same amount at the same place
// write one record, of another amount two.
QString nextPlace(const QSqlDatabase& db, DocumentFigures::Kind kind, const QString& documentId);
QString takeBackUid(const QString& place, double amount);

// Names the link's place on the posting just written (`transactionId`) and queues the
// posting again with it, inside the caller's transaction.
bool notePlace(const QSqlDatabase& db, qlonglong transactionId, const QString& place, QString* err);

// The document a posting's copy is the link of ("sale" or "purchase", its number), or an
// empty kind for a posting of no link.
struct LinkedDocument
{
    QString kind;
    QString documentId;
};
LinkedDocument documentOf(const QVariantMap& postingCopy);
// What a posting's copy moves: its credit less its debit, whichever way.
double amountOf(const QVariantMap& postingCopy);

// The links a side of a link meeting names (its postings), else the one its copy is.
QList<QVariantMap> piecesOf(const QVariantMap& side);
// The record of the part a link's posting wrote: the one its place and amount name, or the one
// the server names of a link of the last release (`link_record`).
QString recordOf(const QVariantMap& postingCopy);

// This device's link the server refused (it met the links the server holds of the same part,
// `heldPieces`): its posting, which the server never held, is taken out, and its record of
// the part when it is not the one the link in force at its place wrote. The document's
// figures and the account follow. In the caller's transaction.
bool dropRefused(const QString& postingSyncId, const QVariantList& heldPieces, QString* err);

// The owner's choice of the other side: each link in force taken back as a person's change
// (its posting deleted everywhere, its part in no account again), and each one set aside made
// again from its copy, into the account it named, never beyond what the document still holds
// in no account. In the caller's transaction, in the document's branch.
bool takeBack(const QVariantMap& postingCopy, QString* err);
bool makeAgain(const QVariantMap& postingCopy, QString* err);

} // namespace LinkedParts
