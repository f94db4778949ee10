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

// ---- Checks, snapshots and office defaults ---------------------------------------------

// The first thing wrong with an agreement and its guarantor records, in the words the form
// shows; empty when they may be stored.
QString validate(const QVariantMap& a, const QList<QVariantMap>& gl);
// The contract's products (with their shares of the installment price and of the down
// payment) and its figures as compact JSON, frozen when an agreement is made. False with
// "Invalid contract." or "This contract has no products." in `err`; outputs may be null.
bool buildSnapshots(const QString& contractId, QString* productJson, QString* financialJson, QString* err);
// agreement_no, delivery_date, account_number and ledger_number: the trimmed value given in
// `existing`, else the contract number (the start date for the delivery date).
QVariantMap officeDefaults(const QString& contractId, const QVariantMap& existing);

// ---- Writes ----------------------------------------------------------------------------
// Each runs in one transaction on the main connection with its audit row and its outbox
// rows inside, in the selected branch only: All Branches mode and a contract of another
// branch are refused. The rights to write are checked by the caller (the form and menu
// check "sales.edit").

// Creates, revives or edits the agreement of the contract with at most two guarantors (a
// blank guarantor record removes that guarantor). The agreement id, or empty with the
// reason in `err`. Editing a Completed agreement raises its version and keeps the previous
// one in the audit log.
QString save(const QString& contractId, const QVariantMap& aIn, const QList<QVariantMap>& gl, QString* err = nullptr);
// Completed (true) or back to Draft (false).
bool setCompleted(const QString& agreementId, bool completed, QString* err = nullptr);
// Soft-deletes the agreement and its guarantors.
bool remove(const QString& agreementId, QString* err = nullptr);

// ---- Module internals, shared with the agreement writes --------------------------------

QString validateGuarantor(const QVariantMap& g, int index);
bool validMobile(const QString& raw);
bool validNid(const QString& raw);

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
