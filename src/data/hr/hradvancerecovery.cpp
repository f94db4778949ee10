/*
 * Recomputes what one employee's salary advances have had recovered, from the salary slips instead
 * of by steps. The slips' history snapshots are summed per advance sync id, the sums are compared
 * with the stored advances, and those that differ are written and queued. A slip that cannot be
 * fully accounted for ends the run before the first write, so no advance is changed on partial
 * sums.
 */
#include "data/hr/hradvancerecovery.h"

#include "data/databasemanager.h"
#include "data/hr/hrsyncqueue.h"
#include "data/hr/hrwrite.h"
#include "data/stock/stocksql.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>

#include <algorithm>
#include <cmath>

namespace HrAdvanceRecovery {

namespace {

// Half of a hundredth: smaller differences count as rounding of doubles and neither stop the run
// nor cause an update.
constexpr double kRecoveryTolerance = 0.005;

bool recoveryFailed(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

} // namespace

bool settle(const QString& employeeId, QString* why)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // What each slip standing here kept back, by advance: its history's advance items (a slip
    // whose payment was reversed gave them back then).
    QHash<QString, double> recovered;
    // The newest history row tied to the slip's id is preferred, then the newest of the same
    // employee and month. With neither, the snapshot is NULL and reads as an empty list.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT p.advance, COALESCE((SELECT h.snapshot_json FROM hr_salary_history h "
                                      "WHERE h.payroll_id=p.id ORDER BY h.id DESC LIMIT 1), (SELECT h.snapshot_json FROM "
                                      "hr_salary_history h WHERE h.employee_id=p.employee_id AND h.month=p.month ORDER BY "
                                      "h.id DESC LIMIT 1)) FROM hr_payroll p WHERE p.employee_id=? AND "
                                      "COALESCE(p.advances_returned_at,'')=''"),
                       {employeeId}))
        return recoveryFailed(why, q.lastError().text());
    while (q.next()) {
        double named = 0;
        for (const QJsonValue& v : QJsonDocument::fromJson(q.value(1).toString().toUtf8()).array()) {
            const QJsonObject item = v.toObject();
            if (item.value(QStringLiteral("type")).toString().compare(QLatin1String("Advance"), Qt::CaseInsensitive) != 0)
                continue;
            const double amount = item.value(QStringLiteral("amount")).toDouble();
            // Added before the id test, so components count towards the slip's total too: an
            // advance record of 300 and a component of 200 match a slip advance of 500, of which
            // 300 is recovered.
            named += amount;
            // A component of type Advance is no advance record: it recovers none.
            if (!item.value(QStringLiteral("id")).toString().startsWith(QLatin1String("advance-")))
                continue;
            const QString advance = item.value(QStringLiteral("advance_sync_id")).toString().trimmed();
            if (advance.isEmpty())
                return true; // named by a row number of the device that made it: left as it stands
            recovered[advance] += amount;
        }
        // With 500 kept back and only 300 named, nothing tells which advance the other 200 belongs
        // to. True here means left unchanged, not settled.
        if (std::fabs(named - q.value(0).toDouble()) >= kRecoveryTolerance)
            return true;
    }
    q.finish();
    if (!StockSql::run(q,
                       QStringLiteral("SELECT id, COALESCE(firestore_id,''), amount, COALESCE(recovered_amount,0) FROM "
                                      "hr_salary_advances WHERE employee_id=? AND COALESCE(reversed_at,'')=''"),
                       {employeeId}))
        return recoveryFailed(why, q.lastError().text());
    struct Advance
    {
        int id;
        QString syncId;
        double amount;
        double recovered;
    };
    // Gathered before any write, because the updates reuse q and would end the read.
    QList<Advance> changed;
    while (q.next()) {
        const Advance a{q.value(0).toInt(), q.value(1).toString().trimmed(), q.value(2).toDouble(), q.value(3).toDouble()};
        if (a.syncId.isEmpty())
            continue;
        // Capped at the advance's own amount: 700 and 500 from two slips on an advance of 1000
        // give 1000. An advance that no slip names goes back to 0.
        const double should = std::min(a.amount, recovered.value(a.syncId));
        if (std::fabs(should - a.recovered) >= kRecoveryTolerance)
            changed.append({a.id, a.syncId, a.amount, should});
    }
    q.finish();
    for (const Advance& a : std::as_const(changed)) {
        const double remaining = std::max(0.0, a.amount - a.recovered);
        // Of an advance of 1000, 0 recovered is Pending, 400 is Partial with 600 remaining, and
        // 1000 is Applied.
        const QString status = a.recovered < kRecoveryTolerance ? QStringLiteral("Pending")
                               : remaining < kRecoveryTolerance ? QStringLiteral("Applied")
                                                                 : QStringLiteral("Partial");
        if (!StockSql::run(q, QStringLiteral("UPDATE hr_salary_advances SET recovered_amount=?, remaining_amount=?, status=? "
                                             "WHERE id=?"),
                           {a.recovered, remaining, status, a.id}))
            return recoveryFailed(why, q.lastError().text());
        q.finish();
        const QVariantMap row =
            HrSyncQueue::storedRow(QStringLiteral("hr_salary_advances"), QStringLiteral("id"), QString::number(a.id));
        if (row.isEmpty() || !HrSyncQueue::queue(QStringLiteral("hr_salary_advances"), a.syncId, QStringLiteral("upsert"), row))
            return recoveryFailed(why, HrWrite::syncFailure());
    }
    return true;
}

} // namespace HrAdvanceRecovery
