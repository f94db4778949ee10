// Repair job records: numbering lives with the other document numbers, the reads with the
// print center's lists; here are the writes.

#include "data/repairs/repairjobs.h"

#include "data/databasemanager.h"
#include "data/money/accountpostings.h"
#include "data/parties/recordnumbers.h"
#include "data/parties/recordtext.h"
#include "data/repairs/jobrecord.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const char kJobNotInBranchMessage[] = "This repair job does not belong to the selected branch.";

// Pulled records go to the live branch they name; everything else to the selected branch.
bool jobBranchForWrite(DatabaseManager& dm, const QVariantMap& data, int* branchId, QString* err)
{
    if (dm.isRemoteSyncInProgress()) {
        // A missing or non-numeric branch_id becomes 0 here. Such a record, like one that names an
        // unknown or deleted branch, falls through to the selected branch instead of being
        // refused.
        const int recordBranch = data.value(QStringLiteral("branch_id")).toInt();
        if (recordBranch > 0) {
            QSqlQuery q(dm.database());
            if (StockSql::run(q,
                              QStringLiteral("SELECT 1 FROM branches WHERE id=? AND (deleted_at IS NULL OR deleted_at='')"),
                              {recordBranch})
                && q.next()) {
                *branchId = recordBranch;
                return true;
            }
        }
    }
    return dm.selectedBranchForWrite(branchId, err);
}

// A name in the record wins over the technicians table, which is asked only when there is an id
// without a name. An unknown id or a failed query gives empty text, so a missing name never stops
// the job from being written.
QString technicianNameFor(DatabaseManager& dm, const QString& technicianId, const QString& givenName)
{
    if (!givenName.isEmpty() || technicianId.isEmpty())
        return givenName;
    QSqlQuery q(dm.database());
    if (StockSql::run(q, QStringLiteral("SELECT name FROM technicians WHERE employee_id=?"), {technicianId}) && q.next())
        return q.value(0).toString();
    return QString();
}

// An absent key or text that is not a number gives 0, so the column gets a number and not null. In
// a full update this means that leaving out "advance" or "paid_amount" sets it to 0.
QVariant numberOf(const QVariantMap& data, const char* key)
{
    return data.value(QLatin1String(key)).toDouble();
}

// A text whose absent key stores `fallback` (on create, the table's own defaults).
QVariant textOr(const QVariantMap& data, const char* key, const QString& fallback)
{
    // Presence of the key decides, not its content: a "priority" that is present but empty goes
    // through RecordText::value and does not become the fallback.
    return data.contains(QLatin1String(key)) ? RecordText::value(data, QLatin1String(key), false) : QVariant(fallback);
}

// Both the number and the branch must match, so a job stored under another branch counts as
// absent. A query that fails also gives false, and the callers then refuse the write.
bool jobInBranch(DatabaseManager& dm, const QString& jobId, int branchId)
{
    QSqlQuery q(dm.database());
    return StockSql::run(q, QStringLiteral("SELECT 1 FROM jobsheets WHERE job_id=? AND branch_id=?"), {jobId, branchId})
        && q.next();
}

// The selected branch for a write on a job already stored (status, delete); false with the
// reason in lastError().
bool selectedJobBranch(DatabaseManager& dm, int* branchId)
{
    if (!dm.isOpen())
        return false;
    QString err;
    if (dm.selectedBranchForWrite(branchId, &err))
        return true;
    dm.setLastError(err);
    return false;
}

// What a create and a full update share: the write branch and the technician's name.
struct JobWrite
{
    // Stays 0 until jobBranchForWrite has chosen a branch; the write goes on only after that
    // succeeded.
    int branchId = 0;
    QString technicianId;
    QString technicianName;
};

// Both callers run this before they open their transaction, so a refused branch leaves nothing to
// undo. The technician fields are filled only once the branch is settled.
bool startJobWrite(DatabaseManager& dm, const QVariantMap& data, const char* operation, JobWrite* write)
{
    QString err;
    if (!jobBranchForWrite(dm, data, &write->branchId, &err)) {
        dm.setLastError(err);
        qWarning().noquote() << QLatin1String(operation) + QStringLiteral(" refused:") << err
                             << "ctxBranch=" << dm.currentBranchId();
        return false;
    }
    // Trimmed first, so an id or name of blanks counts as empty in technicianNameFor: a blank name
    // with a real id still triggers the look-up.
    write->technicianId = data.value(QStringLiteral("technician_id")).toString().trimmed();
    write->technicianName =
        technicianNameFor(dm, write->technicianId, data.value(QStringLiteral("technician_name")).toString().trimmed());
    return true;
}

// Sends the caller's own map instead of reading the row back, which is enough here because create
// and full update expect the whole job from the caller. It has to run inside the caller's open
// transaction, so that the outbox row commits together with the job.
void queueJobWrite(DatabaseManager& dm, const QVariantMap& data, const QString& jobId, const JobWrite& write,
                   const QString& operation)
{
    QVariantMap payload = data;
    // These three keys are overwritten with what was really stored: the number may have been
    // generated, the branch chosen by jobBranchForWrite and the name looked up from the id.
    payload.insert(QStringLiteral("job_id"), jobId);
    payload.insert(QStringLiteral("branch_id"), write.branchId);
    payload.insert(QStringLiteral("technician_name"), write.technicianName);
    dm.queueLocalSyncRecord(QStringLiteral("job"), jobId, operation, payload, QString());
}

// The end of an update of one stored job of the branch. SQLite counts a matched row also
// when nothing in it changed, so no row means no job of that number in this branch (a job
// elsewhere is not this branch's), and nothing is queued for it; otherwise the whole job
// goes out with the change.
bool finishJobUpdate(DatabaseManager& dm, TransactionGuard& tx, const QSqlQuery& update, const QString& jobId,
                     int branchId, const char* notFoundMessage)
{
    // Returning before the commit leaves the transaction uncommitted. A null notFoundMessage
    // leaves lastError() as it was.
    if (update.numRowsAffected() <= 0) {
        if (notFoundMessage)
            dm.setLastError(QLatin1String(notFoundMessage));
        return false;
    }
    // Must come after the UPDATE and before the commit: the row is read back on the same
    // connection, so the payload holds the new values, and the outbox row shares the fate of the
    // change.
    if (!JobRecord::queueWholeJob(dm, jobId, branchId, QStringLiteral("update")))
        return false;
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return false;
    }
    return true;
}

} // namespace

// Settles the branch, technician, number and date first, and only then opens the transaction that
// holds the insert and its outbox row. The number is returned only after the commit, so a caller
// holding a non-empty result has a stored job.
QString RepairJobs::addJob(const QVariantMap& data)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return QString();
    JobWrite write;
    if (!startJobWrite(dm, data, "addJob", &write))
        return QString();
    // A number that comes with the record is kept, as a job from another device must keep its own;
    // only an empty or blank one is replaced by a generated number.
    QString jobId = data.value(QStringLiteral("job_id")).toString().trimmed();
    if (jobId.isEmpty())
        jobId = dm.generateJobId();
    // Still empty means generateJobId had no number to give, which is reported as a full number
    // series.
    if (jobId.isEmpty()) {
        dm.setLastError(DatabaseManager::numberSeriesFullMessage());
        return QString();
    }
    QString jobDate = data.value(QStringLiteral("job_date")).toString();
    if (jobDate.isEmpty())
        jobDate = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));

    TransactionGuard tx(dm.database(), QStringLiteral("add_repair_job"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return QString();
    }
    QSqlQuery q(dm.database());
    // The 24 values are bound by position, so a new column needs its name, its placeholder and its
    // value at the same place in all three lists. An absent status is stored as "Received" and an
    // absent priority as "Medium".
    const bool inserted = StockSql::run(
        q,
        QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, device_id, problem, diagnosis, technician_id, "
                       "technician_name, priority, status, estimated_cost, advance, delivery_date, job_date, notes, "
                       "repair_type, sale_invoice, sale_serial, product_name, warranty_status, paid_amount, "
                       "payment_method, account_id, created_by, branch_id) "
                       "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
        {jobId, textOr(data, "customer_id", QStringLiteral("")), textOr(data, "device_id", QStringLiteral("")),
         RecordText::value(data, QStringLiteral("problem"), false),
         RecordText::value(data, QStringLiteral("diagnosis"), false), write.technicianId, write.technicianName,
         textOr(data, "priority", QStringLiteral("Medium")), textOr(data, "status", QStringLiteral("Received")),
         numberOf(data, "estimated_cost"), numberOf(data, "advance"),
         RecordText::value(data, QStringLiteral("delivery_date"), false), jobDate,
         RecordText::value(data, QStringLiteral("notes"), false),
         textOr(data, "repair_type", QStringLiteral("Non-Warranty")),
         RecordText::value(data, QStringLiteral("sale_invoice"), false),
         RecordText::value(data, QStringLiteral("sale_serial"), false),
         RecordText::value(data, QStringLiteral("product_name"), false),
         RecordText::value(data, QStringLiteral("warranty_status"), false), numberOf(data, "paid_amount"),
         RecordText::value(data, QStringLiteral("payment_method"), false),
         data.value(QStringLiteral("account_id")).toInt(), textOr(data, "created_by", QStringLiteral("")), write.branchId});
    if (!inserted) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("The repair job could not be saved.")));
        qWarning() << "addJob failed:" << dm.lastError();
        return QString();
    }
    queueJobWrite(dm, data, jobId, write, QStringLiteral("create"));
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return QString();
    }
    return jobId;
}

// Replaces the editable columns in one statement, so the caller must load the job, change it and
// send it all back. created_by and due_discount are not in the SET list and keep their stored
// values.
bool RepairJobs::updateJob(const QString& jobId, const QVariantMap& data)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return false;
    JobWrite write;
    if (!startJobWrite(dm, data, "updateJob", &write))
        return false;
    // Checked ahead of the UPDATE so that a job of another branch is refused with a clear message
    // and no transaction is opened for it.
    if (!jobInBranch(dm, jobId, write.branchId)) {
        dm.setLastError(QLatin1String(kJobNotInBranchMessage));
        return false;
    }
    // Unlike textOr this has no fallback, so an absent "status" or "job_date" does not get the
    // default that addJob would give it.
    const auto text = [&data](const char* key) { return RecordText::value(data, QLatin1String(key), false); };

    TransactionGuard tx(dm.database(), QStringLiteral("update_repair_job"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return false;
    }
    QSqlQuery q(dm.database());
    // The values follow the order of the SET list, with the job number and branch last for the
    // WHERE clause. repair_type is the one text here that falls back to a default when its key is
    // absent.
    const bool ran = StockSql::run(
        q,
        QStringLiteral("UPDATE jobsheets SET customer_id=?, device_id=?, problem=?, diagnosis=?, technician_id=?, "
                       "technician_name=?, priority=?, status=?, estimated_cost=?, advance=?, delivery_date=?, "
                       "job_date=?, notes=?, repair_type=?, sale_invoice=?, sale_serial=?, product_name=?, "
                       "warranty_status=?, paid_amount=?, payment_method=?, account_id=?, "
                       "updated_at=datetime('now','localtime') WHERE job_id=? AND branch_id=?"),
        {text("customer_id"), text("device_id"), text("problem"), text("diagnosis"), write.technicianId,
         write.technicianName,
         text("priority"), text("status"), numberOf(data, "estimated_cost"), numberOf(data, "advance"),
         text("delivery_date"), text("job_date"), text("notes"), textOr(data, "repair_type", QStringLiteral("Non-Warranty")),
         text("sale_invoice"), text("sale_serial"), text("product_name"), text("warranty_status"),
         numberOf(data, "paid_amount"), text("payment_method"), data.value(QStringLiteral("account_id")).toInt(), jobId,
         write.branchId});
    if (!ran) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("The repair job could not be saved.")));
        qWarning() << "updateJob failed:" << dm.lastError();
        return false;
    }
    // No row matched although the check above found the job, so nothing is queued and the
    // transaction is left uncommitted.
    if (q.numRowsAffected() <= 0)
        return false;
    queueJobWrite(dm, data, jobId, write, QStringLiteral("update"));
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return false;
    }
    return true;
}

// The status is stored exactly as given, without a check against a list. JobStatusCounts compares
// whole text with letter case, so "ready" would be counted as in progress and not as ready.
bool RepairJobs::updateJobStatus(const QString& jobId, const QString& status)
{
    DatabaseManager& dm = DatabaseManager::instance();
    int branchId = 0;
    if (!selectedJobBranch(dm, &branchId))
        return false;
    TransactionGuard tx(dm.database(), QStringLiteral("repair_job_status"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return false;
    }
    QSqlQuery q(dm.database());
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE jobsheets SET status=?, updated_at=datetime('now','localtime') "
                                      "WHERE job_id=? AND branch_id=?"),
                       {status, jobId, branchId}))
        return false;
    return finishJobUpdate(dm, tx, q, jobId, branchId, nullptr);
}

bool RepairJobs::updateJobWorkshop(const QString& jobId, const QVariantMap& fields)
{
    // This list decides what may be written. Column names go into the SQL text from here and never
    // from the keys of `fields`, whose values are only bound; other keys are ignored.
    static const QStringList kWorkshopColumns{QStringLiteral("diagnosis"), QStringLiteral("qc_status"),
                                              QStringLiteral("qc_notes"), QStringLiteral("parts_json"),
                                              QStringLiteral("photo_path")};
    QString assignments;
    QVariantList binds;
    for (const QString& column : kWorkshopColumns) {
        if (!fields.contains(column))
            continue;
        // Text and binds grow in step. With qc_status and photo_path given, the text is
        // "qc_status=?,photo_path=?," and the trailing comma is needed, because updated_at follows
        // directly in the statement.
        assignments += column + QStringLiteral("=?,");
        binds.append(fields.value(column).toString());
    }
    // Decided before the database is touched, so a call without a workshop field succeeds even
    // when no database is open or no branch is selected.
    if (binds.isEmpty())
        return true;
    DatabaseManager& dm = DatabaseManager::instance();
    int branchId = 0;
    if (!selectedJobBranch(dm, &branchId))
        return false;
    TransactionGuard tx(dm.database(), QStringLiteral("repair_job_workshop"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return false;
    }
    // Appended after the column values because the WHERE placeholders stand last in the statement.
    binds << jobId << branchId;
    QSqlQuery q(dm.database());
    if (!StockSql::run(q,
                       QStringLiteral("UPDATE jobsheets SET %1updated_at=datetime('now','localtime') "
                                      "WHERE job_id=? AND branch_id=?")
                           .arg(assignments),
                       binds)) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("The repair job could not be saved.")));
        return false;
    }
    return finishJobUpdate(dm, tx, q, jobId, branchId, kJobNotInBranchMessage);
}

// Collects the payment references, deletes the job, retires its number, reverses the postings,
// removes the links and queues the deletion, all in one transaction. Each failure on the way
// returns before the commit, so a job is not left half removed.
bool RepairJobs::deleteJob(const QString& jobId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    int branchId = 0;
    if (!selectedJobBranch(dm, &branchId))
        return false;
    if (!jobInBranch(dm, jobId, branchId)) {
        dm.setLastError(QLatin1String(kJobNotInBranchMessage));
        return false;
    }
    QSqlDatabase db = dm.database();
    TransactionGuard tx(db, QStringLiteral("delete_repair_job"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return false;
    }
    // Read before the links are deleted further down, since they are the only record here of which
    // payment references belong to the job.
    QStringList references;
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT DISTINCT pay_ref FROM payment_links WHERE invoice_ref=? "
                                      "AND pay_type IN ('Job Advance','Job Collection') "
                                      "AND pay_ref IS NOT NULL AND pay_ref<>''"),
                       {jobId})) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("The job's payments could not be read.")));
        return false;
    }
    while (q.next())
        references << q.value(0).toString();
    // An advance is posted under the job number itself and may have no link row. For job J12 with
    // links P3 and P4 the list becomes P3, P4, J12; the contains test keeps a reference from being
    // handled twice.
    if (!references.contains(jobId))
        references << jobId;

    // A job that is no longer there ends the deletion here, before any posting or link is touched.
    if (!StockSql::run(q, QStringLiteral("DELETE FROM jobsheets WHERE job_id=? AND branch_id=?"), {jobId, branchId})
        || q.numRowsAffected() <= 0)
        return false;
    // The number stays given: the job's payments and the other devices still name it.
    if (!RecordNumbers::retire(db, jobId)) {
        dm.setLastError(QStringLiteral("The deleted job's number could not be kept."));
        return false;
    }

    // Limited to the job's branch and the two job payment types, so a reference counts as the
    // job's only when such a posting exists there.
    const QString jobPostings = QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=? "
                                               "AND branch_id=? AND type IN ('Job Advance','Job Collection')");
    for (const QString& reference : std::as_const(references)) {
        if (!StockSql::run(q, jobPostings, {reference, branchId}) || !q.next())
            return false;
        // A link can name a reference without a posting in this branch; it is skipped and does not
        // make the deletion fail.
        if (q.value(0).toInt() == 0)
            continue;
        // Ends the open read before deleteByReference changes the same table; q is prepared anew
        // in the next round.
        q.finish();
        // The kept per-account sums (and the balances, down to nothing when an account's
        // last posting goes) move with each deleted posting: no pass over the whole ledger.
        // The job never goes without its money.
        QString err;
        if (!AccountPostings::deleteByReference(reference, branchId, &err)) {
            dm.setLastError(err.isEmpty() ? QStringLiteral("The job's payments could not be removed.") : err);
            return false;
        }
    }
    // Comes after the loop, when the postings behind the links are gone, and leaves links of other
    // payment types in place.
    if (!StockSql::run(q,
                       QStringLiteral("DELETE FROM payment_links WHERE invoice_ref=? "
                                      "AND pay_type IN ('Job Advance','Job Collection')"),
                       {jobId})) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("The job's payment links could not be removed.")));
        return false;
    }
    // The row is already deleted, so queueWholeJob could not read it; the number and the time of
    // deletion are all this record carries.
    dm.queueLocalSyncRecord(QStringLiteral("job"), jobId, QStringLiteral("delete"),
                            {{QStringLiteral("job_id"), jobId},
                             {QStringLiteral("deleted_at"),
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}},
                            QString());
    // Up to this point nothing is final: a failed commit reports the reason, and the caller must
    // treat the job as still stored.
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return false;
    }
    return true;
}
