#pragma once

#include "installment/installmentagreementdb.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantMap>

// The readers of guarantor agreements and the two services their writes share (the audit
// row and the sync record). They work on the data layer's main connection and see only
// live rows of the branches the user may read.
namespace InstallmentAgreementDb {

enum class Status { NotCreated = 0, Draft = 1, Completed = 2 };

// "Not Created", "Draft", "Completed"; empty for a value outside the enum.
QString statusText(Status status);

// The live agreement of the contract, or an empty record.
QVariantMap agreementForContract(const QString& contractId);
// The live agreement with that identity, or an empty record.
QVariantMap agreementById(const QString& agreementId);
// The live guarantors of the agreement, first guarantor before second.
QList<QVariantMap> guarantors(const QString& agreementId);
Status statusForContract(const QString& contractId);
// First values of a new agreement (applicant_name, mobile, agreement_date = today), or an
// empty record when the contract cannot be read.
QVariantMap prefillForContract(const QString& contractId);

// ---- Module internals, shared with the agreement writes --------------------------------

// The query's current row, one key per column.
QVariantMap rowToMap(const QSqlQuery& q);
// The business stamped on records and sync payloads: the signed-in one, else "default".
QString currentBusiness();
// Queues one outbox record. Called inside the writer's transaction so the change and its
// record commit together; false when the record could not be queued (the caller then
// rolls back). Nothing is queued, and true returned, for an empty id or while pulled
// records are being applied.
bool queueSync(const QString& type, const QString& id, const QString& op, const QVariantMap& payload);
// One row of the installment audit log on `db`, inside the caller's transaction; false when
// the insert failed.
bool audit(QSqlDatabase db, const QString& contractId, const QString& action, const QString& detail);

} // namespace InstallmentAgreementDb
