#pragma once

// Shared set-up of the branch and settings tests: an opened database with the branch
// tables, the few branch-owned tables these tests write, and helpers to add branches and
// sign a user in with a role.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/ids.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace BranchFixture {

using SqlTest::exec;
using SqlTest::scalar;

// Opens the data layer. Its branch migration made a main branch for the "default"
// business, selected it and gave it the stock and product assignments; these tests lay
// out their own branches, so they start from branch tables without any rows.
inline bool openDatabase()
{
    if (!TestEnvironment::openDatabase())
        return false;
    for (const char* sql : {"DELETE FROM item_branch_stock", "DELETE FROM item_branches", "DELETE FROM branches",
                            "DELETE FROM sqlite_sequence WHERE name='branches'",
                            "DELETE FROM settings WHERE key='current_branch_id'"}) {
        if (!exec(QLatin1String(sql)))
            return false;
    }
    return true;
}

inline int addBranch(const QString& name, const QString& code, const QString& status = QStringLiteral("Active"),
                     bool isMain = false, const QString& businessId = QStringLiteral("default"),
                     const QString& uuid = Ids::newUuid(), const QString& invoicePrefix = QString())
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main, "
                             "invoice_prefix) VALUES (?,?,?,?,?,?,?)"));
    q.addBindValue(businessId);
    q.addBindValue(uuid);
    q.addBindValue(name);
    q.addBindValue(code);
    q.addBindValue(status);
    q.addBindValue(isMain ? 1 : 0);
    q.addBindValue(invoicePrefix);
    if (!q.exec()) {
        qWarning().noquote() << "addBranch failed:" << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

inline int addItem(const QString& name, double catalogueStock = 0)
{
    static int serial = 0;
    ++serial;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO items (item_code, name, sku, stock) VALUES (?,?,?,?)"));
    q.addBindValue(QStringLiteral("FX-%1").arg(serial));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("FXSKU-%1").arg(serial));
    q.addBindValue(catalogueStock);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

inline bool assignItem(int itemId, int branchId)
{
    return exec(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id) VALUES (?,?)"),
                {itemId, branchId});
}

inline bool setStock(int itemId, int branchId, double qty)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?)"),
                {itemId, branchId, qty});
}

inline QString setting(const QString& key)
{
    return scalar(QStringLiteral("SELECT value FROM settings WHERE key=?"), {key}).toString();
}

inline bool hasSetting(const QString& key)
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key=?"), {key}).toInt() > 0;
}

// Signs `userId` in to `businessId` and loads an employee with `roleId` bound to
// `roleBranchId` (0: none). An empty role id leaves no employee loaded.
inline void signIn(const QString& userId, const QString& roleId, int roleBranchId = 0,
                   const QString& businessId = QStringLiteral("B1"))
{
    AuthManager::instance().setSession({{QStringLiteral("uid"), userId}}, userId, businessId,
                                       QStringLiteral("php_api"), false);
    if (roleId.isEmpty())
        RoleManager::instance().clearCurrentEmployee();
    else
        RoleManager::instance().setCurrentEmployee(userId, roleId, roleBranchId);
}

} // namespace BranchFixture
