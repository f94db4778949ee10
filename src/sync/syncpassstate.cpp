/*
 * Keeps small text marks per business and name in one table of the database file the caller hands
 * in. Every function works on that connection and creates the table first if it is missing, so no
 * set-up call has to come before them. Reads answer an empty text both for a missing mark and for
 * a failure, writes answer false on failure, and the overloads taking a plain C name pass through
 * to the QString ones.
 */
#include "sync/syncpassstate.h"

#include "sync/ownversions.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace SyncPassState {

// The primary key on business and name is what lets setValue() replace a mark instead of adding a
// second one.
bool ensureTable(QSqlDatabase db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS sync_pass_state (business_id TEXT NOT NULL, name TEXT NOT NULL, "
                              "value TEXT NOT NULL, PRIMARY KEY (business_id, name)) WITHOUT ROWID")))
        return true;
    qWarning() << "[SYNC] the pass state could not be kept:" << q.lastError().text();
    return false;
}

QString value(QSqlDatabase db, const QString& businessId, const QString& name)
{
    if (!ensureTable(db))
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM sync_pass_state WHERE business_id=? AND name=?"));
    q.addBindValue(businessId);
    q.addBindValue(name);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

bool setValue(QSqlDatabase db, const QString& businessId, const QString& name, const QString& value)
{
    if (!ensureTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_pass_state (business_id, name, value) VALUES (?,?,?)"));
    q.addBindValue(businessId);
    q.addBindValue(name);
    q.addBindValue(value);
    return q.exec();
}

// Needed because value() returns an empty text for a name never kept as well as for one kept
// empty.
bool has(QSqlDatabase db, const QString& businessId, const QString& name)
{
    if (!ensureTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sync_pass_state WHERE business_id=? AND name=?"));
    q.addBindValue(businessId);
    q.addBindValue(name);
    return q.exec() && q.next();
}

QString value(QSqlDatabase db, const QString& businessId, const char* name)
{
    // The conversion to QString also picks the other overload; passing `name` on as it is would
    // call this function again without end.
    return value(db, businessId, QString::fromLatin1(name));
}

bool setValue(QSqlDatabase db, const QString& businessId, const char* name, const QString& value)
{
    return setValue(db, businessId, QString::fromLatin1(name), value);
}

bool reset(QSqlDatabase db, const QString& businessId)
{
    if (!ensureTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM sync_pass_state WHERE business_id=?"));
    q.addBindValue(businessId);
    return q.exec();
}

// There is no business in the condition, so every business in the file is covered. Only rows
// already there change; a business without the mark stays without one.
bool readOwnRecordsAgain(QSqlDatabase db)
{
    if (!ensureTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sync_pass_state SET value='0' WHERE name=?"));
    q.addBindValue(QString::fromLatin1(kPullSkipsOwn));
    if (q.exec()) {
        // Nor does the pull pass over what the file noted of its own pushes.
        OwnVersions::forgetAll(db);
        return true;
    }
    qWarning() << "[SYNC] the restored file could not be set to read its own records:" << q.lastError().text();
    return false;
}

} // namespace SyncPassState
