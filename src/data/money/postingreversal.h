#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class DatabaseManager;

// Taking a deleted document's postings back out of the ledger, inside the deletion's
// transaction. Internal to src/data.
namespace PostingReversal {

// `postings` are the document's own postings of the current branch (id, account_id,
// debit, credit, reference), `invoiceRefs` the references its payment links name it by.
// Refuses, before changing anything, when an account would be left below zero; otherwise
// deletes the postings and their payment links and sets each account's stored balance to
// the ledger's figure. The postings' sync identities go to *syncIds and the accounts
// changed to *accounts, for the outbox.
bool reverse(DatabaseManager& dm, const QList<QVariantMap>& postings, const QStringList& invoiceRefs,
             QStringList* syncIds, QList<int>* accounts, QString* err);

} // namespace PostingReversal
