/*
 * Keeps account of records that did not get through synchronisation, mainly as rows of
 * sync_outbox. A push answer enters through park(), which turns the refused rows dead and stores
 * the server's words behind a fixed mark in last_error. That prefix tells a refusal from a row
 * given up for another reason, so count(), newest(), the clean-up of settings and the SQL
 * condition match on it. The counting and listing functions keep to the session's business and
 * answer zero or empty when there is none or the database is closed; waiting() adds pulled records
 * from sync_pull_quarantine.
 */
#include "sync/refusedrecords.h"

#include "auth/settingskeyclasses.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "sync/pullchecks.h"
#include "sync/pullquarantine.h"
#include "sync/refusedresend.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>


namespace RefusedRecords {

// Stored rows carry this text, so changing it would cut them off from the queries that match on
// it. It is also put into LIKE patterns and a quoted SQL literal, which works because it holds no
// percent sign, underscore or apostrophe.
QString reasonMark()
{
    return QStringLiteral("Refused by vEdizu Cloud: ");
}

// Expects the server's words without the mark; a last_error value as stored would not match.
// stillGoesSql() repeats the same opening words, and the two must stay equal.
bool isRoleRefusal(const QString& reason)
{
    return reason.startsWith(QLatin1String("Your role does not allow"));
}

// Only the beginning is compared, so the server may add details after it. This text too is
// repeated in stillGoesSql().
bool isBranchRefusal(const QString& reason)
{
    return reason.startsWith(QLatin1String("This record is of a branch you are not given"));
}

// The outer parentheses let a caller join the condition with AND without the inner OR taking over.
// The last percent sign of each pattern has no digit after it, so arg() leaves it as the LIKE
// wildcard.
QString stillGoesSql()
{
    // The reasons as park() stores them: the mark and the server's words, constants only.
    static const QString sql =
        QStringLiteral("(status IN ('pending','failed') OR (status='dead' AND (last_error LIKE '%1%2%' "
                       "OR last_error LIKE '%1%3%')))")
            .arg(reasonMark(), QStringLiteral("Your role does not allow"),
                 QStringLiteral("This record is of a branch you are not given"));
    return sql;
}

int park(QSqlDatabase db, const QList<QVariantMap>& refusals, const QStringList& sent)
{
    const QSet<QString> ids(sent.cbegin(), sent.cend());
    int parked = 0;
    QSqlQuery q(db);
    // The status test leaves a row alone that is no longer waiting, so a refusal listed twice is
    // counted once. Without COALESCE a null retry_count would stay null after the addition.
    q.prepare(QStringLiteral("UPDATE sync_outbox SET status='dead', retry_count=COALESCE(retry_count,0)+1, "
                             "last_error=?, updated_at=datetime('now','localtime') "
                             "WHERE outbox_id=? AND status IN ('pending','failed')"));
    QSqlQuery row(db);
    row.prepare(QStringLiteral("SELECT business_id, record_type, COALESCE(payload,'') FROM sync_outbox WHERE outbox_id=?"));
    for (const QVariantMap& refusal : refusals) {
        const QString outboxId = refusal.value(QStringLiteral("outbox_id")).toString();
        // An id that was not part of this push parks nothing, even if the answer names it.
        if (outboxId.isEmpty() || !ids.contains(outboxId))
            continue;
        // Line breaks and runs of blanks shrink to single blanks. An empty message with status 422
        // becomes "The record was not accepted (HTTP 422).", which counts as neither a role nor a
        // branch refusal.
        QString why = refusal.value(QStringLiteral("message")).toString().simplified();
        if (why.isEmpty())
            why = QStringLiteral("The record was not accepted (HTTP %1).")
                      .arg(refusal.value(QStringLiteral("status")).toInt());
        // Read before it is parked: whether this device counted the change as the user's.
        row.addBindValue(outboxId);
        // A failed read does not stop the parking; the three values are then just empty.
        const bool known = row.exec() && row.next();
        const QString business = known ? row.value(0).toString() : QString();
        const QString recordType = known ? row.value(1).toString() : QString();
        const QString payload = known ? row.value(2).toString() : QString();
        row.finish();
        q.addBindValue(reasonMark() + why);
        q.addBindValue(outboxId);
        if (!q.exec()) {
            qWarning() << "[SYNC PUSH] could not park a refused record:" << q.lastError().text();
            continue;
        }
        // Zero rows means the row had left the waiting states, so it is neither counted nor noted
        // for resending.
        if (q.numRowsAffected() > 0) {
            ++parked;
            if (isRoleRefusal(why) || isBranchRefusal(why))
                RefusedResend::noteRefused(db, business, recordType, payload, why,
                                           refusal.value(QStringLiteral("needs")).toString());
            qWarning().noquote() << "vEdizu sync push: refused" << refusal.value(QStringLiteral("record_type")).toString()
                                 << refusal.value(QStringLiteral("record_id")).toString() << "-" << why;
        }
    }
    // A language choice or a default queued by an earlier version goes once refused.
    if (parked > 0)
        dropRefusedSettingsNobodySends(db);
    return parked;
}

// Works in two passes: the candidates are read and judged in C++, then deleted by id. A failed
// read returns 0 with nothing deleted.
int dropRefusedSettingsNobodySends(QSqlDatabase db)
{
    // Dead rows are few, and the status index finds them.
    QSqlQuery q(db);
    // A "settings" row has its key in record_id, a "branch_settings" row in its payload.
    // json_valid comes first because json_extract raises an error on malformed JSON, which would
    // fail the whole query.
    q.prepare(QStringLiteral(
        "SELECT id, CASE WHEN record_type='settings' THEN record_id WHEN json_valid(payload) THEN "
        "json_extract(payload, '$.setting_key') END, CASE WHEN json_valid(payload) THEN json_extract(payload, '$.value') "
        "END FROM sync_outbox WHERE status='dead' AND last_error LIKE ? AND record_type IN ('settings','branch_settings')"));
    q.addBindValue(reasonMark() + QLatin1Char('%'));
    if (!q.exec()) {
        qWarning() << "[SYNC PUSH] could not read the refused settings:" << q.lastError().text();
        return 0;
    }
    QList<qint64> nobodySends;
    while (q.next()) {
        const QString key = q.value(1).toString();
        // The language goes whatever its value; another key goes only when its value also passes
        // as a new file's default.
        if (key == QLatin1String("language") || SettingsKeyClasses::isNewFileDefault(key, q.value(2).toString()))
            nobodySends << q.value(0).toLongLong();
    }
    q.finish();
    int dropped = 0;
    QSqlQuery drop(db);
    // The status is tested again so that a row no longer dead by now is kept.
    drop.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE id=? AND status='dead'"));
    for (const qint64 id : std::as_const(nobodySends)) {
        drop.addBindValue(id);
        if (!drop.exec()) {
            qWarning() << "[SYNC PUSH] could not drop a refused setting:" << drop.lastError().text();
            continue;
        }
        dropped += drop.numRowsAffected();
    }
    return dropped;
}

namespace {

// The placeholder ids count as no business; callers test for the empty string.
QString sessionBusiness()
{
    const QString business = SessionInfo::current().businessId.trimmed();
    return business == QLatin1String("default") || business == QLatin1String("default_business") ? QString()
                                                                                                   : business;
}

} // namespace

// Counts every dead row whatever its reason: with five dead rows of which three carry the mark,
// this gives 5 and count() gives 3.
int unsent()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QString business = sessionBusiness();
    if (business.isEmpty() || !dm.isOpen())
        return 0;
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status='dead'"));
    q.addBindValue(business);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

int count()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QString business = sessionBusiness();
    if (business.isEmpty() || !dm.isOpen())
        return 0;
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status='dead' "
                             "AND last_error LIKE ?"));
    q.addBindValue(business);
    q.addBindValue(reasonMark() + QLatin1Char('%'));
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QList<QVariantMap> newest(int limit)
{
    QList<QVariantMap> rows;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString business = sessionBusiness();
    // SQLite reads a negative LIMIT as no limit, so such values are stopped here.
    if (business.isEmpty() || !dm.isOpen() || limit <= 0)
        return rows;
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT record_type, record_id, last_error, updated_at FROM sync_outbox "
                             "WHERE business_id=? AND status='dead' AND last_error LIKE ? "
                             "ORDER BY id DESC LIMIT ?"));
    q.addBindValue(business);
    q.addBindValue(reasonMark() + QLatin1Char('%'));
    q.addBindValue(limit);
    if (!q.exec())
        return rows;
    // Cutting by length is enough, since the query returns only rows that begin with the mark.
    const int mark = int(reasonMark().size());
    while (q.next())
        rows.append({{QStringLiteral("record_type"), q.value(0).toString()},
                     {QStringLiteral("record_id"), q.value(1).toString()},
                     {QStringLiteral("reason"), q.value(2).toString().mid(mark)},
                     {QStringLiteral("updated_at"), q.value(3).toString()}});
    return rows;
}

// The limit applies to each list by itself, not to the counts: with limit 20, 35 dead rows and 4
// listed pulled ones, rows holds 24 entries and unsent is 35. A limit of zero or less gives the
// counts alone.
Waiting waiting(int limit)
{
    Waiting result;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString business = sessionBusiness();
    if (business.isEmpty() || !dm.isOpen())
        return result;
    QSqlDatabase db = dm.database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status='dead'"));
    q.addBindValue(business);
    if (q.exec() && q.next())
        result.unsent = q.value(0).toInt();
    result.unapplied = PullQuarantine::count(db, business);
    if (limit <= 0)
        return result;
    const QString mark = reasonMark();
    q.prepare(QStringLiteral("SELECT record_type, record_id, COALESCE(last_error,''), updated_at FROM sync_outbox "
                             "WHERE business_id=? AND status='dead' ORDER BY id DESC LIMIT ?"));
    q.addBindValue(business);
    q.addBindValue(limit);
    if (q.exec()) {
        while (q.next()) {
            QString reason = q.value(2).toString();
            // Rows given up for other reasons have no mark, so it is cut only where present.
            if (reason.startsWith(mark))
                reason = reason.mid(mark.size());
            result.rows.append({{QStringLiteral("direction"), QStringLiteral("sent")},
                                {QStringLiteral("record_type"), q.value(0).toString()},
                                {QStringLiteral("record_id"), q.value(1).toString()},
                                {QStringLiteral("reason"), reason},
                                {QStringLiteral("resolver"), QStringLiteral("owner")},
                                {QStringLiteral("updated_at"), q.value(3).toString()}});
        }
    }
    if (result.unapplied > 0) {
        // Type and id break ties between equal times, which keeps the order steady from call to
        // call.
        q.prepare(QStringLiteral("SELECT record_type, record_id, COALESCE(error,''), updated_at FROM sync_pull_quarantine "
                                 "WHERE business_id=? AND COALESCE(held_for_branch,'')='' "
                                 "ORDER BY updated_at DESC, record_type, record_id LIMIT ?"));
        q.addBindValue(business);
        q.addBindValue(limit);
        if (q.exec()) {
            while (q.next()) {
                const QString reason = q.value(2).toString();
                result.rows.append({{QStringLiteral("direction"), QStringLiteral("applied")},
                                    {QStringLiteral("record_type"), q.value(0).toString()},
                                    {QStringLiteral("record_id"), q.value(1).toString()},
                                    {QStringLiteral("reason"), reason},
                                    {QStringLiteral("resolver"), PullChecks::isRefusal(reason) ? QStringLiteral("refused")
                                                                                               : QStringLiteral("arrival")},
                                    {QStringLiteral("updated_at"), q.value(3).toString()}});
            }
        }
    }
    return result;
}

} // namespace RefusedRecords
