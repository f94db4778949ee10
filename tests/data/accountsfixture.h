#pragma once

// Shared set-up of the money account tests: one database per test executable, opened
// once; the owner of business "B1" signed in; the main branch and a second branch
// ("DHK"). reset() empties the money tables between test functions, so each function
// starts from the same two branches without opening a database again.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "core/ids.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/fixturebasics.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace AccountsFixture {

using FixtureBasics::dm;
using FixtureBasics::exec;
using FixtureBasics::outboxCount;
using FixtureBasics::scalar;

struct World
{
    std::unique_ptr<TestEnvironment> env;
    int mainBranch = 0;
    int otherBranch = 0;
};

inline World& world()
{
    static World w;
    return w;
}

// The main branch, where the fixture's rows go unless a test names another.
inline int branch()
{
    return world().mainBranch;
}

inline void signInOwner()
{
    AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")},
                                        {QStringLiteral("display_name"), QStringLiteral("Rahim")}},
                                       QStringLiteral("u1"), QStringLiteral("B1"), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
}

// Opens the database and lays out the two branches; call from initTestCase().
inline bool setUp()
{
    World& w = world();
    w.env = std::make_unique<TestEnvironment>();
    if (!TestEnvironment::openDatabase())
        return false;
    signInOwner();
    w.mainBranch = dm().mainBranchId();
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                             "VALUES ('default', ?, 'Dhaka', 'DHK', 'Active', 0)"));
    q.addBindValue(Ids::newUuid());
    if (w.mainBranch <= 0 || !q.exec())
        return false;
    w.otherBranch = q.lastInsertId().toInt();
    BranchContext::instance().refreshBranches();
    return BranchContext::instance().setCurrentBranch(w.mainBranch);
}

inline void tearDown()
{
    world().env.reset();
}

// Empties the money tables and puts the session back to the owner in the main branch.
inline bool reset()
{
    dm().setRemoteSyncInProgress(false);
    signInOwner();
    BranchContext& ctx = BranchContext::instance();
    ctx.setAllBranchesMode(false);
    if (!ctx.setCurrentBranch(world().mainBranch))
        return false;
    return SqlTest::execAll({QStringLiteral("DELETE FROM account_transactions"), QStringLiteral("DELETE FROM accounts"),
                             QStringLiteral("DELETE FROM payment_links"), QStringLiteral("DELETE FROM sync_outbox"),
                             QStringLiteral("DELETE FROM account_branch_sums"),
                             QStringLiteral("DELETE FROM account_transaction_dup_checks"),
                             QStringLiteral("DELETE FROM sales"), QStringLiteral("DELETE FROM purchases"),
                             QStringLiteral("DELETE FROM document_numbers_given"), QStringLiteral("DELETE FROM retired_documents"),
                             QStringLiteral("DELETE FROM due_settlements"),
                             QStringLiteral("DELETE FROM jobsheets"), QStringLiteral("DELETE FROM assets"),
                             QStringLiteral("DELETE FROM customers"), QStringLiteral("DELETE FROM suppliers"),
                             QStringLiteral("DELETE FROM branch_settings"),
                             QStringLiteral("DELETE FROM settings WHERE key LIKE 'pay_account_%'")});
}

inline int addAccount(const QString& name, int branchId = 0, double opening = 0.0,
                      const QVariant& type = QStringLiteral("Asset"), const QVariant& closed = 0)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
                             "VALUES (?,?,?,?,?,?)"));
    q.addBindValue(name);
    q.addBindValue(type.isNull() ? QVariant(QStringLiteral("")) : type);
    q.addBindValue(QStringLiteral("AC-") + name);
    q.addBindValue(opening);
    q.addBindValue(closed);
    q.addBindValue(branchId > 0 ? branchId : world().mainBranch);
    if (!q.exec()) {
        qWarning().noquote() << "addAccount failed:" << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

struct Posting
{
    int account = 0;
    double debit = 0.0;
    double credit = 0.0;
    QString reference;
    QString type = QStringLiteral("Sell");
    QString time = QStringLiteral("2024-05-01 10:00:00");
    QString description = QStringLiteral("Posting");
    QVariant firestoreId;
    int branch = 0;
};

// A posting written straight into the ledger, as other devices' rows and old files hold them.
inline int addPosting(const Posting& p)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, description, "
                             "payment_method, reference, debit, credit, branch_id, firestore_id) "
                             "VALUES (?,?,?,?,'Cash',?,?,?,?,?)"));
    q.addBindValue(p.account);
    q.addBindValue(p.time);
    q.addBindValue(p.type);
    q.addBindValue(p.description);
    q.addBindValue(p.reference);
    q.addBindValue(p.debit);
    q.addBindValue(p.credit);
    q.addBindValue(p.branch > 0 ? p.branch : world().mainBranch);
    q.addBindValue(p.firestoreId.isValid() ? p.firestoreId : QVariant(QMetaType::fromType<QString>()));
    if (!q.exec()) {
        qWarning().noquote() << "addPosting failed:" << q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

inline bool addLink(const QString& payRef, const QString& invoiceRef)
{
    return exec(QStringLiteral("INSERT INTO payment_links (pay_ref, invoice_ref, amount) VALUES (?,?,1)"),
                {payRef, invoiceRef});
}

inline double storedBalance(int accountId)
{
    return scalar(QStringLiteral("SELECT balance FROM accounts WHERE id=?"), {accountId}).toDouble();
}

inline int postingCount()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt();
}

// The file as the last release left it: its kept sums without the postings' identity marks
// (the column, the triggers' clauses that add them up, the trigger of a new sync id and the
// list of marks due all away); the amounts and counts kept as they were.
inline bool downgradeToLastRelease()
{
    static const QString clause = QStringLiteral(", identity_sum = identity_sum ");
    for (const char* name : {"trg_acctx_sums_insert", "trg_acctx_sums_delete", "trg_acctx_sums_update"}) {
        QString sql = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"), {QLatin1String(name)}).toString();
        for (qsizetype at = sql.indexOf(clause); at >= 0; at = sql.indexOf(clause)) {
            qsizetype end = at + clause.size() + 2; // the sign and its space
            int depth = 0;
            do {
                if (sql.at(end) == QLatin1Char('('))
                    ++depth;
                else if (sql.at(end) == QLatin1Char(')'))
                    --depth;
                ++end;
            } while (depth > 0 && end < sql.size());
            sql.remove(at, end - at);
        }
        if (sql.isEmpty() || sql.contains(QLatin1String("identity_sum"))
            || !exec(QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(name))) || !exec(sql))
            return false;
    }
    for (const char* sql : {"DROP TRIGGER IF EXISTS trg_acctx_identity_update", "DROP TABLE IF EXISTS account_marks_due",
                            "ALTER TABLE account_branch_sums DROP COLUMN identity_sum"}) {
        if (!exec(QLatin1String(sql)))
            return false;
    }
    return true;
}

} // namespace AccountsFixture
