#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Repair job sheets of the repair counter: the job record itself (create, full update,
// status, delete with the reversal of its postings), the collection of a job's due with
// its posting, and the look-up of the sold product a repair refers to. The job reads
// (getJob, getAllJobs, countJobs) and the job number are the facade's own.
//
// Every write goes to the selected branch (or, while pulled records are applied, to the
// live branch the record names), runs in one transaction with its outbox row and leaves
// the reason of a refusal in DatabaseManager::lastError() (the collection in `err`).
namespace RepairJobs {

// The job number, or empty text on failure.
QString addJob(const QVariantMap& data);
// A new job together with its advance: the "Job Advance" credit of `advance` into the
// record's account_id, referenced by the new job number, commits with the job or neither
// is kept. A paid advance needs an account. The job number, or empty text with the reason
// in DatabaseManager::lastError().
QString addJobWithAdvance(const QVariantMap& data);
// A caller sends the whole job: a key it leaves out clears that column.
bool updateJob(const QString& jobId, const QVariantMap& data);
// Only a job of the write branch; the whole job is queued, so another device applying the
// record through updateJob keeps every column.
bool updateJobStatus(const QString& jobId, const QString& status);
// The workshop's own fields of a job of the write branch: those of diagnosis, qc_status,
// qc_notes, parts_json and photo_path that `fields` holds, as text; the job is queued whole
// with the change. Nothing given changes nothing and succeeds; a job not in the branch is
// refused with the reason in lastError().
bool updateJobWorkshop(const QString& jobId, const QVariantMap& fields);
// The job, its "Job Advance" and "Job Collection" postings and their payment links go
// together, or nothing changes. The account balances move with the deleted postings.
bool deleteJob(const QString& jobId);

// Raises the job's paid total by amount + discount and posts the cash (never the discount)
// into the account as a "Job Collection", all in one transaction. Cash needs an account,
// and amount + discount may not exceed what is left on the job. paymentDate: yyyy-MM-dd
// or empty for now.
bool collectJobPayment(const QString& jobId, double amount, const QString& paymentMethod, int accountId,
                       QString* err = nullptr, double discount = 0.0, const QString& paymentDate = QString());

// Lines of the visible sales whose invoice number or line serial is the query (any letter
// case); only when nothing matches whole, the lines where either holds the query. Newest
// sale first, at most 50, each with "warranty_active" and "warranty_status".
QList<QVariantMap> findSoldProductByInvoiceOrSerial(const QString& query);

} // namespace RepairJobs
