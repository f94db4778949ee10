#pragma once

#include <QList>
#include <QString>

// Removing the postings a document left in the money accounts.
namespace AccountPostings {

// Every posting of `reference` in `branchId` goes, each with its deletion record for the
// other devices and its account's new balance queued. Runs in the caller's transaction
// when there is one (a savepoint of its own otherwise a transaction); any failure undoes
// the whole removal and gives false with the reason. The accounts touched are added to
// `affectedAccounts` once each. No posting of that reference is not a failure.
bool deleteByReference(const QString& reference, int branchId, QString* err = nullptr,
                       QList<int>* affectedAccounts = nullptr);

} // namespace AccountPostings
