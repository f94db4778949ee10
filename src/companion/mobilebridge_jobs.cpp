/*
 * Serves the companion screens' repair jobs and warranty lists. The paged lists and the count go
 * to the data layer, with the limit and offset bounded first. A write tests a repair right, then,
 * for a new job or a deletion, the branch, and only then calls RepairJobs; a refusal comes back as
 * false or an empty id, with its text left through setError(). An edit starts from the stored job,
 * so what a screen sends is merged or picked over column by column before it is written.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "data/repairs/warrantylist.h"

#include <QDate>

namespace {

constexpr double kJobAdvanceTolerance = 0.009;
// The warranty page is held between 1 and this many rows, so a limit of 0 asks for one row and
// 50000 asks for 10000.
constexpr int kWarrantyPageMost = 10000;

// The action is the tail of the right's name: "edit" asks for "repair.edit".
bool mayDoRepairs(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("repair.") + action);
}

// The job's own columns a full update writes. A screen that sends only what it changed
// keeps the rest as stored, and the money columns move only through a collection.
const QStringList& jobEditColumns()
{
    // A key that is not listed here is dropped from an edit without a message, so a new editable
    // column must be added here to be saved.
    static const QStringList columns{
        QStringLiteral("customer_id"), QStringLiteral("device_id"), QStringLiteral("problem"),
        QStringLiteral("diagnosis"), QStringLiteral("technician_id"), QStringLiteral("technician_name"),
        QStringLiteral("priority"), QStringLiteral("status"), QStringLiteral("estimated_cost"),
        QStringLiteral("delivery_date"), QStringLiteral("job_date"), QStringLiteral("notes"),
        QStringLiteral("repair_type"), QStringLiteral("sale_invoice"), QStringLiteral("sale_serial"),
        QStringLiteral("product_name"), QStringLiteral("warranty_status")};
    return columns;
}

// Copied from the stored job whatever the screen sends. The merge writes these last, so adding one
// to jobEditColumns() as well would not open it to edits.
const QStringList& jobMoneyColumns()
{
    static const QStringList columns{QStringLiteral("advance"), QStringLiteral("paid_amount"),
                                     QStringLiteral("payment_method"), QStringLiteral("account_id")};
    return columns;
}

// For a job stored with paid_amount 200, a screen sending status "Ready" and paid_amount 900 gets
// "Ready" written and 200 kept, with the other columns as stored. The presence of a key decides,
// not its value, so a key sent empty replaces the stored text with an empty one.
QVariantMap jobMergedForEdit(const QVariantMap& stored, const QVariantMap& screen)
{
    QVariantMap job;
    for (const QString& column : jobEditColumns())
        job.insert(column, screen.contains(column) ? screen.value(column) : stored.value(column));
    // A new technician without a name is named from the register, not after the old one.
    const QString technicianName = QStringLiteral("technician_name");
    // Has to follow the loop, which has just put the stored name in. The name is blanked even when
    // the id sent equals the stored one.
    if (screen.contains(QStringLiteral("technician_id")) && !screen.contains(technicianName))
        job.insert(technicianName, QString());
    for (const QString& column : jobMoneyColumns())
        job.insert(column, stored.value(column));
    return job;
}

// The state of a warranty on `today`, as the tracking list names it.
QString warrantyState(const QString& end, const QDate& today)
{
    // The dash that status() can answer becomes a word here, because warrantyTracking() compares
    // with "Unknown" and shows the same text on the row.
    const QString state = WarrantyList::status(end, today);
    return state == QStringLiteral("—") ? QStringLiteral("Unknown") : state;
}

} // namespace

QVariantList MobileBridge::jobs(const QString& search, const QString& status, int limit, int offset)
{
    return rowsToList(DatabaseManager::instance().getAllJobs(search, status, MobileQuery::listLimit(limit), qMax(0, offset)));
}

int MobileBridge::jobCount(const QString& search, const QString& status)
{
    return DatabaseManager::instance().countJobs(search, status);
}

QVariantMap MobileBridge::jobDetails(const QString& jobId)
{
    return DatabaseManager::instance().getJob(jobId);
}

QVariantList MobileBridge::warrantyLookup(const QString& invoiceOrSerial)
{
    // A blank search is answered with an empty list before any lookup; other text goes on as
    // typed, untrimmed.
    if (invoiceOrSerial.trimmed().isEmpty())
        return {};
    return rowsToList(RepairJobs::findSoldProductByInvoiceOrSerial(invoiceOrSerial));
}

// Turns the status word into a filter, reads one page, then names each row's state from its end
// date. The day is taken once, so the read and the states shown use the same date even if the call
// runs past midnight.
QVariantList MobileBridge::warrantyTracking(const QString& search, const QString& status, int limit, int offset)
{
    // The state filter runs in the read, before the page is cut, so a page is never short
    // of rows that a later page would have held.
    const QDate today = QDate::currentDate();
    // An empty status or "All" leaves this filter as it is. A word that is not recognised gives an
    // empty list, not the whole one.
    WarrantyList::Filter filter = WarrantyList::Filter::All;
    bool keepUnknownOnly = false;
    if (status == QLatin1String("Active"))
        filter = WarrantyList::Filter::Active;
    else if (status == QLatin1String("Expiring soon"))
        filter = WarrantyList::Filter::ExpiringSoon;
    else if (status == QLatin1String("Expired"))
        filter = WarrantyList::Filter::Expired;
    else if (status == QLatin1String("Unknown"))
        keepUnknownOnly = true;
    else if (!status.isEmpty() && status != QLatin1String("All"))
        return {};
    QList<QVariantMap> rows;
    if (!WarrantyList::rows(search.trimmed(), filter, today, qBound(1, limit, kWarrantyPageMost), qMax(0, offset),
                            &rows))
        return {};
    QVariantList out;
    for (const QVariantMap& row : std::as_const(rows)) {
        // Keeps the date part of a value that also holds a time: "2025-03-01 10:00:00" becomes
        // "2025-03-01". The state is worked out from this same text, so the two shown columns
        // agree.
        const QString end = row.value(QStringLiteral("warranty_end")).toString().left(10);
        const QString state = warrantyState(end, today);
        if (keepUnknownOnly && state != QLatin1String("Unknown"))
            continue;
        out.append(QVariantMap{{QStringLiteral("sale_id"), row.value(QStringLiteral("sale_id"))},
                               {QStringLiteral("sale_date"), row.value(QStringLiteral("sale_date")).toString().left(10)},
                               {QStringLiteral("customer_name"), row.value(QStringLiteral("customer_name"))},
                               {QStringLiteral("customer_phone"), row.value(QStringLiteral("customer_phone"))},
                               {QStringLiteral("item_name"), row.value(QStringLiteral("item_name"))},
                               {QStringLiteral("sku"), row.value(QStringLiteral("sku"))},
                               {QStringLiteral("serial_no"), row.value(QStringLiteral("serial_no"))},
                               {QStringLiteral("warranty_label"), row.value(QStringLiteral("warranty_label"))},
                               {QStringLiteral("warranty_end"), end},
                               {QStringLiteral("warranty_status"), state}});
    }
    return out;
}

// Changes the status alone, without the read and merge that updateJob() makes.
bool MobileBridge::updateJobStage(const QString& jobId, const QString& status)
{
    if (!mayDoRepairs(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to update jobsheets."));
        return false;
    }
    if (!RepairJobs::updateJobStatus(jobId, status)) {
        setError(QStringLiteral("Could not update jobsheet status."));
        return false;
    }
    return true;
}

// Gives back the new job's id, or an empty string when it was refused or could not be stored.
QString MobileBridge::addJob(const QVariantMap& data)
{
    if (!mayDoRepairs(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to create jobsheets."));
        return {};
    }
    if (!inFinancialBranch())
        return {};
    DatabaseManager& dm = DatabaseManager::instance();
    const double paid = data.value(QStringLiteral("paid_amount")).toDouble();
    const int accountId = data.value(QStringLiteral("account_id")).toInt();
    const QString method = data.value(QStringLiteral("payment_method")).toString();
    // A missing, zero or negative amount means no advance, and then neither method nor account is
    // asked for. With 500 and account_id 0 the job is refused before anything is written.
    const bool pays = paid > kJobAdvanceTolerance;
    if (pays && (accountId <= 0 || !dm.isPaymentMethodEnabled(method))) {
        setError(QStringLiteral("Select an enabled payment method and account for the advance."));
        return {};
    }
    // The advance taken now is what the job records as paid and what is posted, inside the
    // job's own transaction: a job never shows money that no account holds. The number
    // is always drawn here, never taken from the screen.
    QVariantMap job = data;
    job.remove(QStringLiteral("job_id"));
    // Both columns take the one figure, over whatever the screen put in "advance": paid_amount 500
    // with advance 300 is handed on as 500 and 500.
    job.insert(QStringLiteral("advance"), pays ? paid : 0.0);
    job.insert(QStringLiteral("paid_amount"), pays ? paid : 0.0);
    const QString id = RepairJobs::addJobWithAdvance(job);
    if (id.isEmpty()) {
        setError(dm.lastError());
        return {};
    }
    setError(QString());
    return id;
}

bool MobileBridge::updateJob(const QString& id, const QVariantMap& data)
{
    if (!mayDoRepairs(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit jobsheets."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap stored = dm.getJob(id);
    // Stopping here matters for the merge too: with an empty stored job, each column the screen
    // left out would be handed on blank.
    if (stored.isEmpty()) {
        setError(QStringLiteral("This repair job does not belong to the selected branch."));
        return false;
    }
    if (!RepairJobs::updateJob(id, jobMergedForEdit(stored, data))) {
        setError(dm.lastError());
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::deleteJob(const QString& id)
{
    if (!mayDoRepairs(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete jobsheets."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    if (!RepairJobs::deleteJob(id)) {
        setError(QStringLiteral("Could not delete jobsheet."));
        return false;
    }
    return true;
}

// Gathers what was sent into one change, so QC, parts and photo are saved in a single call. When
// nothing usable was sent it succeeds without writing.
bool MobileBridge::saveJobAdvanced(const QString& jobId, const QString& qcStatus, const QString& qcNotes,
                                   const QString& partsJson, const QString& photoPath)
{
    if (!mayDoRepairs(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to update jobsheets."));
        return false;
    }
    if (jobId.trimmed().isEmpty()) {
        setError(QStringLiteral("Jobsheet ID is required."));
        return false;
    }
    QVariantMap fields;
    if (!qcStatus.trimmed().isEmpty()) {
        // "Diagnosis" is not stored as a QC status: its notes go to the job's diagnosis column,
        // and qc_status and qc_notes are left out of the change.
        if (qcStatus == QLatin1String("Diagnosis")) {
            fields.insert(QStringLiteral("diagnosis"), qcNotes);
        } else {
            fields.insert(QStringLiteral("qc_status"), qcStatus);
            // A null text means no notes were sent and the column is left out; an empty but
            // non-null text is passed on.
            if (!qcNotes.isNull())
                fields.insert(QStringLiteral("qc_notes"), qcNotes);
        }
    }
    // An empty JSON array counts as no parts sent. Trimming serves the test only, and the text is
    // stored as it came.
    const QString parts = partsJson.trimmed();
    if (!parts.isEmpty() && parts != QLatin1String("[]"))
        fields.insert(QStringLiteral("parts_json"), partsJson);
    if (!photoPath.trimmed().isEmpty())
        fields.insert(QStringLiteral("photo_path"), photoPath);
    if (fields.isEmpty())
        return true;
    // The job of this branch only, the change and its sync record committed together.
    if (!RepairJobs::updateJobWorkshop(jobId, fields)) {
        setError(DatabaseManager::instance().lastError());
        return false;
    }
    setError(QString());
    return true;
}
