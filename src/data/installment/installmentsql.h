#pragma once

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/installment/installmentfigures.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// What the installment writers and reads of the data layer share: the record types of
// their outbox rows, the two ways a writer refuses, and the dates the reads compare due
// dates with. Internal to src/data.
namespace InstallmentSql {

inline const QString& contractType()
{
    static const QString type = QStringLiteral("installment_contracts");
    return type;
}

inline const QString& scheduleType()
{
    static const QString type = QStringLiteral("installment_schedule");
    return type;
}

inline const QString& paymentType()
{
    static const QString type = QStringLiteral("installment_payments");
    return type;
}

inline const QString& allocationType()
{
    static const QString type = QStringLiteral("installment_payment_allocations");
    return type;
}

// An installment that still takes money. The partial index of open installments is made
// for exactly this condition, so a statement states it in these words to read that index.
inline constexpr char kOpenStatus[] = "status IN ('Pending','Partial','Overdue')";

// "Within 0.009" of a figure that is itself a sum of rounded amounts: the slack keeps a sum
// such as 500 + 500.009 from falling a binary fraction outside the tolerance it meets on
// paper.
inline constexpr double kMoneySlack = Money::kTolerance + 1e-7;

// The failure is the manager's last error too, and the caller's error text.
inline bool fail(DatabaseManager& dm, QString* err, const QString& message)
{
    dm.setLastError(message);
    if (err)
        *err = message;
    return false;
}

// A refusal the caller alone hears; the manager's last error keeps its earlier text.
inline bool refuse(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// The contract a writer works on: live, readable and of the write branch. False with the
// reason (also the manager's last error) otherwise.
inline bool writableContract(DatabaseManager& dm, const QString& contractId, int branch, QVariantMap* contract,
                             QString* err)
{
    *contract = dm.getInstallmentContract(contractId);
    if (contract->isEmpty())
        return fail(dm, err, QStringLiteral("Contract not found."));
    if (contract->value(QStringLiteral("branch_id")).toInt() != branch)
        return fail(dm, err, QStringLiteral("The contract does not belong to the selected branch."));
    return true;
}

// The driver's message for a failed statement, or `fallback` when it gives none.
inline QString dbError(const QSqlQuery& q, const QString& fallback)
{
    const QString text = q.lastError().text().trimmed();
    return text.isEmpty() ? fallback : text;
}

// Outbox rows are written inside the writer's transaction, so the change and its records
// commit together and a record that cannot be queued fails the write. While pulled records
// are applied nothing is queued (the change came from the cloud), and that is no failure.
inline bool queue(DatabaseManager& dm, const QString& type, const QString& id, const QString& operation,
                  const QVariantMap& payload)
{
    if (dm.isRemoteSyncInProgress())
        return true;
    return !id.isEmpty() && !dm.queueLocalSyncRecord(type, id, operation, payload, QString()).isEmpty();
}

inline const QString& queueFailure()
{
    static const QString text = QStringLiteral("The contract's sync record could not be queued; nothing was saved.");
    return text;
}

// The contract as stored (not as a caller described it).
inline bool queueContract(DatabaseManager& dm, const QString& contractId, QString* error)
{
    if (dm.isRemoteSyncInProgress())
        return true;
    QVariantMap contract = dm.getInstallmentContract(contractId);
    if (contract.isEmpty()) {
        *error = QStringLiteral("The contract could not be read back.");
        return false;
    }
    contract.insert(QLatin1String(InstallmentFigures::kRecordCountKey),
                    InstallmentFigures::recordCount(dm.database(), contractId,
                                                    contract.value(QStringLiteral("branch_id")).toInt()));
    if (!queue(dm, contractType(), contractId, QStringLiteral("upsert"), contract)) {
        *error = queueFailure();
        return false;
    }
    return true;
}

// Every schedule row of the contract as stored; the schedule ids in `dropped` go out as
// deletes so other devices lose those rows too.
inline bool queueSchedule(DatabaseManager& dm, const QString& contractId, const QStringList& dropped, int branchId,
                          QString* error)
{
    if (dm.isRemoteSyncInProgress())
        return true;
    const int records = InstallmentFigures::recordCount(dm.database(), contractId, branchId);
    for (QVariantMap row : dm.getInstallmentSchedule(contractId)) {
        row.insert(QLatin1String(InstallmentFigures::kRecordCountKey), records);
        const QString id = row.value(QStringLiteral("schedule_id")).toString();
        if (!id.isEmpty() && !queue(dm, scheduleType(), id, QStringLiteral("upsert"), row)) {
            *error = queueFailure();
            return false;
        }
    }
    for (const QString& id : dropped) {
        const QVariantMap payload{{QStringLiteral("schedule_id"), id},
                                  {QStringLiteral("contract_id"), contractId},
                                  {QStringLiteral("branch_id"), branchId}};
        if (!queue(dm, scheduleType(), id, QStringLiteral("delete"), payload)) {
            *error = queueFailure();
            return false;
        }
    }
    return true;
}

inline bool queueContractAndSchedule(DatabaseManager& dm, const QString& contractId, const QStringList& dropped,
                                     int branchId, QString* error)
{
    return queueContract(dm, contractId, error) && queueSchedule(dm, contractId, dropped, branchId, error);
}

inline QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// Due dates are stored as yyyy-MM-dd (the writers refuse any other form), so a day is
// compared as text against its bounds and the index on the due date is used: "due before
// today" is `due_date < today`, "due on or before D" is `due_date < D + 1 day`.
inline QString todayText()
{
    return dayText(QDate::currentDate());
}

// A due date as the writers store it: yyyy-MM-dd of a real day, or empty when the text is
// not one.
inline QString storedDueDate(const QString& text)
{
    const QDate day = QDate::fromString(text.trimmed(), Qt::ISODate);
    return day.isValid() ? dayText(day) : QString();
}

} // namespace InstallmentSql
