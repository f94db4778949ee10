#pragma once

// The companion HR tests: the companion's three branches (the owner in branch 3), people
// written straight into the HR tables, roles holding only the HR rights a case needs, and
// the HR rows of the outbox as "record_type record_id operation".

#include "auth/rolemanager.h"
#include "companionfixture.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace HrBridgeFixture {

using namespace CompanionFixture;

// A person with one assignment per listed branch.
inline bool seedEmployee(const QString& employeeId, const QString& name, const QList<int>& branches,
                         const QString& status = QStringLiteral("Active"), double salary = 15000)
{
    if (!exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, phone, firestore_id) VALUES (?,?,?,?)"),
              {employeeId, name, QStringLiteral("01711000000"), employeeId}))
        return false;
    for (int branch : branches) {
        if (!exec(QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, department, "
                                 "designation, joining_date, salary, status) VALUES (?,?,?,'Sales','Cashier',"
                                 "'2024-03-01',?,?)"),
                  {QStringLiteral("as-%1-%2").arg(employeeId).arg(branch), employeeId, branch, salary, status}))
            return false;
    }
    return true;
}

// A role of branch 3 granting exactly `keys`, taken by a user signed in to the business.
inline bool signInWithRights(const QString& roleId, const QStringList& keys)
{
    QStringList granted;
    for (const QString& key : keys)
        granted << QStringLiteral("\"%1\":true").arg(key);
    if (!exec(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_roles (role_id TEXT PRIMARY KEY, branch_id INTEGER NOT "
                             "NULL, name TEXT NOT NULL, permissions_json TEXT NOT NULL, updated_at TEXT NOT NULL, "
                             "UNIQUE(branch_id, name COLLATE NOCASE))"))
        || !exec(QStringLiteral("INSERT OR REPLACE INTO branch_roles (role_id, branch_id, name, permissions_json, "
                                "updated_at) VALUES (?, 3, ?, ?, datetime('now'))"),
                 {roleId, roleId, QStringLiteral("{%1}").arg(granted.join(QLatin1Char(',')))}))
        return false;
    signIn(QStringLiteral("clerk-1"), roleId, 3, kCompanionBusiness);
    return true;
}

// Every insert into the outbox fails while this is in place (a temporary trigger).
inline bool closeOutbox(bool closed)
{
    return closed ? exec(QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS hr_bridge_outbox_closed BEFORE INSERT ON "
                                        "sync_outbox BEGIN SELECT RAISE(ABORT, 'outbox closed'); END"))
                  : exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.hr_bridge_outbox_closed"));
}

inline QStringList hrOutboxRows()
{
    QStringList rows;
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT record_type, record_id, operation FROM sync_outbox WHERE record_type LIKE 'hr%' "
                          "ORDER BY id"));
    while (q.next())
        rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return rows;
}

// The outbox payload of the newest row queued under the record id.
inline QVariantMap outboxPayload(const QString& recordId)
{
    return QJsonDocument::fromJson(
               scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_id=? ORDER BY id DESC LIMIT 1"),
                      {recordId})
                   .toString()
                   .toUtf8())
        .object()
        .toVariantMap();
}

} // namespace HrBridgeFixture
