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
                             QStringLiteral("DELETE FROM hr_attendance"), QStringLiteral("DELETE FROM hr_leaves"),
                             QStringLiteral("DELETE FROM hr_holidays"), QStringLiteral("DELETE FROM hr_payroll_items"),
                             QStringLiteral("DELETE FROM hr_salary_history"), QStringLiteral("DELETE FROM hr_payroll"),
                             QStringLiteral("DELETE FROM hr_salary_components"),
                             QStringLiteral("DELETE FROM hr_salary_advances"),
                             QStringLiteral("DELETE FROM payment_links"), QStringLiteral("DELETE FROM account_transactions"),
                             QStringLiteral("DELETE FROM accounts"),
                             QStringLiteral("DELETE FROM settings WHERE key IN ('hr_departments','hr_designations',"
                                            "'hr_weekly_holidays')")});
}

// A role of the main branch holding only the listed permissions, taken by the signed-in user.
inline bool signInWithPermissions(const QString& roleId, const QStringList& keys)
{
    QStringList granted;
    for (const QString& key : keys)
        granted << QStringLiteral("\"%1\":true").arg(key);
    // The roles service makes its table on first use; a test may come first.
    if (!SqlTest::exec(QStringLiteral("CREATE TABLE IF NOT EXISTS branch_roles (role_id TEXT PRIMARY KEY, branch_id "
                                      "INTEGER NOT NULL, name TEXT NOT NULL, permissions_json TEXT NOT NULL, updated_at "
                                      "TEXT NOT NULL, UNIQUE(branch_id, name COLLATE NOCASE))"))
        || !SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO branch_roles (role_id, branch_id, name, permissions_json, "
                                      "updated_at) VALUES (?, ?, ?, ?, datetime('now'))"),
                          {roleId, mainBranch(), roleId, QStringLiteral("{%1}").arg(granted.join(QLatin1Char(',')))}))
        return false;
    signInAs(roleId);
    return true;
}

// A money account of the main branch holding `opening` through one opening posting.
inline int cashAccount(double opening, const QString& name = QStringLiteral("Cash"))
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
                             "VALUES (?, 'Asset', ?, 0, 0, ?)"));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("AC-") + name);
    q.addBindValue(mainBranch());
    if (!q.exec())
        return 0;
    const int id = q.lastInsertId().toInt();
    if (opening > 0
        && !SqlTest::exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                         "description, payment_method, reference, debit, credit, branch_id) "
                                         "VALUES (?, '2024-01-01 09:00:00', 'Opening', 'Opening', 'Cash', ?, 0, ?, ?)"),
                          {id, QStringLiteral("OPEN-%1").arg(id), opening, mainBranch()}))
        return 0;
    return id;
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

// resetHr() and Karim (E1), active in the main branch alone.
inline bool resetWithKarim()
{
    return resetHr() && seedEmployee(QStringLiteral("E1"), QStringLiteral("Karim"), {mainBranch()});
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

// The HR rows of the outbox only, in the order they were written.
inline QStringList hrOutboxRows()
{
    QStringList rows;
    for (const QString& row : outboxRows()) {
        if (row.startsWith(QLatin1String("hr_")))
            rows << row;
    }
    return rows;
}

} // namespace HrTestWorld
