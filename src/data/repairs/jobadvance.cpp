// A new job sheet and the advance the customer paid at intake, written as one.

#include "data/databasemanager.h"

#include "core/money.h"
#include "data/documents/documentday.h"
#include "data/repairs/repairjobs.h"
#include "data/transactionguard.h"

namespace {

constexpr double kSmallestAdvance = 0.0001;

} // namespace

QString RepairJobs::addJobWithAdvance(const QVariantMap& given)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return QString();
    // The sheet's money to the cent, as the advance's posting takes it.
    QVariantMap data = given;
    for (const char* key : {"advance", "estimated_cost"})
        if (data.contains(QLatin1String(key)))
            data.insert(QLatin1String(key), Money::cents(data.value(QLatin1String(key)).toDouble()));
    const double advance = data.value(QStringLiteral("advance")).toDouble();
    const int accountId = data.value(QStringLiteral("account_id")).toInt();
    const bool paid = advance > kSmallestAdvance;
    // Money taken at the counter that no account holds would be on the job and nowhere else.
    if (paid && accountId <= 0) {
        dm.setLastError(QStringLiteral("Select a deposit account for the advance."));
        return QString();
    }
    TransactionGuard tx(dm.database(), QStringLiteral("add_job_with_advance"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return QString();
    }
    const QString jobId = addJob(data);
    if (jobId.isEmpty())
        return QString();
    if (paid) {
        QString err;
        // Taken at intake: it counts on the job's day, however late the sheet is entered.
        const DocumentDay::Scope jobDay(data.value(QStringLiteral("job_date")).toString());
        if (!dm.linkPaymentToAccount(accountId, advance, true, QStringLiteral("Job Advance"),
                                     QStringLiteral("Job Sheet Advance"),
                                     data.value(QStringLiteral("payment_method")).toString(), jobId, jobId, &err)) {
            dm.setLastError(QStringLiteral("The advance could not be posted: %1").arg(err));
            return QString();
        }
    }
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return QString();
    }
    return jobId;
}
