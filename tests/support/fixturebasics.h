#pragma once

// The small readers every data fixture offers its tests, defined once. The fixtures bring
// them in with using-declarations, so test files that open different fixtures with
// `using namespace` still compile together in one unity unit: each name is the same
// function whichever fixture it is reached through.

#include "data/databasemanager.h"
#include "support/sqltestutil.h"

#include <QString>
#include <QVariant>

namespace FixtureBasics {

using SqlTest::exec;
using SqlTest::scalar;

inline DatabaseManager& dm()
{
    return DatabaseManager::instance();
}

// The data layer's main connection.
inline QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

// The first column of a statement's first row, as a count or an amount (0 when nothing).
inline int count(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toInt();
}

inline double num(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toDouble();
}

// The rows of a table (a fixed name of the test), those matching `where` when given.
inline int rows(const QString& table, const QString& where = QString(), const QVariantList& binds = {})
{
    return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)
                     + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                 binds);
}

// Rows in the outbox, of one record type and operation when given.
inline int outboxCount(const QString& recordType = QString(), const QString& operation = QString())
{
    return count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE (COALESCE(?,'')='' OR record_type=?) "
                                "AND (COALESCE(?,'')='' OR operation=?)"),
                 {recordType, recordType, operation, operation});
}

// A money account of `branch` written straight into the chart, holding nothing yet; its id.
inline int ledgerAccount(const char* name, const char* subType, int branch)
{
    exec(QStringLiteral("INSERT INTO accounts (name, account_type, sub_type, balance, is_closed, branch_id) "
                        "VALUES (?, 'Asset', ?, 0, 0, ?)"),
         {QLatin1String(name), QLatin1String(subType), branch});
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE name=?"), {QLatin1String(name)}).toInt();
}

// One sale's posting on `account` at `time`, in the ledger's own columns (debit: money out,
// credit: money in).
inline bool salePosting(int account, int branch, const char* time, double debit, double credit)
{
    return exec(QStringLiteral("INSERT INTO account_transactions (account_id, branch_id, transaction_time, type, "
                               "debit, credit) VALUES (?, ?, ?, 'Sell', ?, ?)"),
                {account, branch, QLatin1String(time), debit, credit});
}

} // namespace FixtureBasics
