#include "data/hr/hrsyncqueue.h"

#include "core/ids.h"
#include "data/databasemanager.h"
#include "data/hr/hrsyncid.h"
#include "data/sync/syncoutbox.h"
#include "data/stock/stocksql.h"

#include <QDateTime>
#include <QSet>

namespace {

bool isHrQueueTable(const QString& table)
{
    return HrSyncQueue::tables().contains(table);
}

// Payroll lines and salary history name their payroll by local row id, which means another
// row on every other device: they travel with the payroll's employee and month as well.
void hrAddPayrollKeys(const QString& table, QVariantMap* row)
{
    if (table != QLatin1String("hr_payroll_items") && table != QLatin1String("hr_salary_history"))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    if (StockSql::run(q, QStringLiteral("SELECT employee_id, month FROM hr_payroll WHERE id=?"),
                      {row->value(QStringLiteral("payroll_id")).toInt()})
        && q.next()) {
        row->insert(QStringLiteral("payroll_employee_id"), q.value(0).toString());
        row->insert(QStringLiteral("payroll_month"), q.value(1).toString());
    }
}

// An advance's account is another account (or none) on every other device: it travels as
// the account's own identity as well.
void hrAddAdvanceAccount(const QString& table, QVariantMap* row)
{
    if (table != QLatin1String("hr_salary_advances"))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    if (StockSql::run(q, QStringLiteral("SELECT COALESCE(firestore_id,'') FROM accounts WHERE id=?"),
                      {row->value(QStringLiteral("payment_account_id")).toInt()})
        && q.next() && !q.value(0).toString().trimmed().isEmpty())
        row->insert(QStringLiteral("payment_account_ref"), q.value(0).toString().trimmed());
}

// Whether the newest row of the record still waiting to go out is its deletion.
bool hrWaitsDeleted(const QString& table, const QString& recordId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return StockSql::run(q,
                         QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type=? AND record_id=? AND "
                                        "status IN ('pending','failed') ORDER BY id DESC LIMIT 1"),
                         {table, recordId.trimmed()})
        && q.next() && q.value(0).toString() == QLatin1String("delete");
}

} // namespace

namespace HrSyncQueue {

const QStringList& tables()
{
    static const QStringList list = {
        QStringLiteral("hr_employees"),       QStringLiteral("hr_employee_branches"),
        QStringLiteral("hr_attendance"),      QStringLiteral("hr_salary_components"),
        QStringLiteral("hr_salary_advances"), QStringLiteral("hr_payroll"),
        QStringLiteral("hr_payroll_items"),   QStringLiteral("hr_salary_history"),
        QStringLiteral("hr_holidays"),        QStringLiteral("hr_leaves"),
    };
    return list;
}

bool queue(const QString& table, const QString& recordId, const QString& operation, const QVariantMap& payload)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (table.isEmpty() || recordId.trimmed().isEmpty() || dm.isRemoteSyncInProgress())
        return true;
    QVariantMap record = payload;
    record.insert(QStringLiteral("firestore_id"), recordId);
    // A record made again under the key of one whose deletion still waits (the month generated
    // again after a cancel) goes out after that deletion, not in its place: the server weighs
    // the cancel of the making it took away on its own.
    if (operation != QLatin1String("delete") && !payload.value(QStringLiteral("made_uid")).toString().trimmed().isEmpty()
        && hrWaitsDeleted(table, recordId))
        SyncOutbox::expectNewRecord(table, recordId);
    // The session's business, or none yet: a row queued before the business is known is
    // given it by the push, so a change made then is not lost.
    return !dm.queueLocalSyncRecord(table, recordId, operation, record, QString()).isEmpty();
}

QString newMadeMark()
{
    return Ids::newUuid();
}

bool queueDelete(const QString& table, const QStringList& ids, const QString& made)
{
    QSet<QString> seen;
    for (const QString& raw : ids) {
        const QString id = raw.trimmed();
        if (id.isEmpty() || seen.contains(id))
            continue;
        seen.insert(id);
        QVariantMap marker{
            {QStringLiteral("firestore_id"), id},
            {QStringLiteral("deleted_at"), QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        };
        if (!made.trimmed().isEmpty())
            marker.insert(QStringLiteral("made_uid"), made.trimmed());
        if (!queue(table, id, QStringLiteral("delete"), marker))
            return false;
    }
    return true;
}

QString localSyncId(const QString& table, int localId)
{
    if (isHrQueueTable(table)) {
        QSqlQuery q(DatabaseManager::instance().database());
        if (StockSql::run(q, QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(table), {localId}) && q.next()) {
            QVariantMap row = StockSql::rowMap(q);
            q.finish();
            if (table == QLatin1String("hr_employee_branches"))
                return row.value(QStringLiteral("assignment_id")).toString();
            hrAddPayrollKeys(table, &row);
            return HrSync::idFor(table, row);
        }
    }
    return QString::number(localId);
}

QVariantMap storedRow(const QString& table, const QString& keyColumn, const QString& key)
{
    if (!isHrQueueTable(table))
        return {};
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q, QStringLiteral("SELECT * FROM %1 WHERE %2=? LIMIT 1").arg(table, keyColumn), {key})
        || !q.next())
        return {};
    QVariantMap row = StockSql::rowMap(q);
    q.finish();
    row.remove(QStringLiteral("id"));
    hrAddPayrollKeys(table, &row);
    hrAddAdvanceAccount(table, &row);
    return row;
}

} // namespace HrSyncQueue
