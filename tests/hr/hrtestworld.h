#pragma once

// Set-up shared by the HR tests: one database per test program run, opened once from the
// fixture's ready copy; the owner of business "B1" signed in; the main branch and a second
// branch ("CTG"). resetHr() empties the HR tables and the outbox between test functions.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/ids.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QSqlQuery>
#include <QStringList>

#include <memory>

namespace HrTestWorld {

struct State
{
    std::unique_ptr<TestEnvironment> env;
    int mainBranch = 0;
    int otherBranch = 0;
};

inline State& state()
{
    static State s;
    return s;
}

inline void signInAs(const QString& roleId)
{
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")},
                                        {QStringLiteral("display_name"), QStringLiteral("Owner")}},
                                       QStringLiteral("u1"), QStringLiteral("B1"), QStringLiteral("php_api"), false);
    // Any role but the owner's is a role of the main branch.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), roleId,
                                               roleId == QLatin1String("owner") ? 0 : state().mainBranch);
}

inline bool open()
{
    State& s = state();
    s.env = std::make_unique<TestEnvironment>();
    if (!TestEnvironment::openDatabase())
        return false;
    signInAs(QStringLiteral("owner"));
    s.mainBranch = DatabaseManager::instance().mainBranchId();
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                             "VALUES ('default', ?, 'Chattogram', 'CTG', 'Active', 0)"));
    q.addBindValue(Ids::newUuid());
    if (s.mainBranch <= 0 || !q.exec())
        return false;
    s.otherBranch = q.lastInsertId().toInt();
    BranchContext::instance().refreshBranches();
    return BranchContext::instance().setCurrentBranch(s.mainBranch);
}

inline void close()
{
    state().env.reset();
}

inline int mainBranch()
{
    return state().mainBranch;
}

inline int otherBranch()
{
    return state().otherBranch;
}

inline bool useBranch(int branchId)
{
    BranchContext& ctx = BranchContext::instance();
    ctx.setAllBranchesMode(false);
    return ctx.setCurrentBranch(branchId);
}

// The owner in the main branch, no HR rows, an empty outbox.
inline bool resetHr()
{
    DatabaseManager::instance().setRemoteSyncInProgress(false);
    signInAs(QStringLiteral("owner"));
    // A test may have taken the stored branch away behind the branch context's back.
    if (!SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('current_branch_id', ?)"),
                       {QString::number(mainBranch())})
        || !useBranch(mainBranch()))
        return false;
    return SqlTest::execAll({QStringLiteral("DELETE FROM hr_employee_branches"), QStringLiteral("DELETE FROM hr_employees"),
                             QStringLiteral("DELETE FROM hr_used_employee_ids"), QStringLiteral("DELETE FROM technicians"),
                             QStringLiteral("DELETE FROM sync_outbox"),
                             QStringLiteral("DELETE FROM settings WHERE key IN ('hr_departments','hr_designations')")});
}

// A person with one assignment per listed branch, written straight into the tables.
inline bool seedEmployee(const QString& employeeId, const QString& name, const QList<int>& branches,
                         const QString& status = QStringLiteral("Active"), double salary = 12000)
{
    if (!SqlTest::exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, phone) VALUES (?, ?, '01711000000')"),
                       {employeeId, name}))
        return false;
    for (int branch : branches) {
        if (!SqlTest::exec(QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id, "
                                          "department, designation, joining_date, salary, status) "
                                          "VALUES (?, ?, ?, 'Sales', 'Cashier', '2024-03-01', ?, ?)"),
                           {QStringLiteral("as-%1-%2").arg(employeeId).arg(branch), employeeId, branch, salary, status}))
            return false;
    }
    return true;
}

// The outbox rows in the order they were written: "record_type record_id operation".
inline QStringList outboxRows()
{
    QStringList rows;
    QSqlQuery q(DatabaseManager::instance().database());
    q.exec(QStringLiteral("SELECT record_type, record_id, operation FROM sync_outbox ORDER BY id"));
    while (q.next())
        rows << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    return rows;
}

} // namespace HrTestWorld
