#include "data/money/accountserverbalance.h"

#include "data/settings/sessioninfo.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace AccountServerBalance {

namespace {

struct HeldSum
{
    bool found = false;
    int branchId = 0;
    qint64 net = 0;   // whole millionths, as the kept sums hold them
    qint64 count = 0;
};

// The account's kept sum in its own branch.
HeldSum heldSum(const QSqlDatabase& db, int accountId)
{
    HeldSum s;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT a.branch_id, COALESCE(s.net_micro,0), COALESCE(s.posting_count,0) FROM accounts a "
                             "LEFT JOIN account_branch_sums s ON s.account_id=a.id AND s.branch_id=a.branch_id "
                             "WHERE a.id=?"));
    q.addBindValue(accountId);
    if (q.exec() && q.next()) {
        s.found = true;
        s.branchId = q.value(0).toInt();
        s.net = q.value(1).toLongLong();
        s.count = q.value(2).toLongLong();
    }
    return s;
}

// This device's postings of the account that wait to be sent: no copy on the server can
// hold them yet. Read from the few rows that wait, not from the account's postings.
qint64 unsentNet(const QSqlDatabase& db, int accountId, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "SELECT COALESCE(SUM(CAST(ROUND((COALESCE(t.credit,0) - COALESCE(t.debit,0)) * 1000000) AS INTEGER)),0) "
        "FROM sync_outbox o JOIN account_transactions t ON t.firestore_id=o.record_id "
        "WHERE o.status IN ('pending','failed') AND o.operation<>'delete' "
        "AND o.record_type IN ('account_transactions','account_transaction') AND t.account_id=? AND t.branch_id=?"));
    q.addBindValue(accountId);
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toLongLong() : 0;
}

bool ensureTable(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS account_server_balances (account_id INTEGER PRIMARY KEY, "
                                 "balance REAL NOT NULL, stamp TEXT, base_micro INTEGER NOT NULL DEFAULT 0)"));
}

} // namespace

QString stampOf(const QSqlDatabase& db, int accountId)
{
    const HeldSum s = heldSum(db, accountId);
    const QByteArray key = QStringLiteral("%1|%2|%3|%4|%5")
                               .arg(SessionInfo::current().deviceId)
                               .arg(accountId)
                               .arg(s.branchId)
                               .arg(s.net)
                               .arg(s.count)
                               .toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
}

void noteCopy(const QSqlDatabase& db, int accountId, const QVariantMap& copy)
{
    if (accountId < 1 || !copy.contains(QStringLiteral("balance")))
        return;
    bool numeric = false;
    const double figure = copy.value(QStringLiteral("balance")).toDouble(&numeric);
    if (!numeric || !std::isfinite(figure))
        return;
    const QString stamp = copy.value(QLatin1String(kStampKey)).toString().trimmed();
    if (!ensureTable(db))
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT balance, COALESCE(stamp,'') FROM account_server_balances WHERE account_id=?"));
    q.addBindValue(accountId);
    if (q.exec() && q.next()) {
        // The same figure come back (this device's own copy, which the server kept as it was;
        // an older device's copy without a stamp stating the same amount): what this device
        // counted since it first came still counts.
        const bool same = stamp.isEmpty() ? std::fabs(q.value(0).toDouble() - figure) < 0.005
                                          : stamp == q.value(1).toString();
        if (same)
            return;
    }
    q.finish();
    const HeldSum s = heldSum(db, accountId);
    if (!s.found)
        return;
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO account_server_balances (account_id, balance, stamp, base_micro) "
                             "VALUES (?,?,?,?)"));
    q.addBindValue(accountId);
    q.addBindValue(figure);
    q.addBindValue(stamp);
    q.addBindValue(s.net - unsentNet(db, accountId, s.branchId));
    if (!q.exec())
        qWarning().noquote() << "Could not keep the server's balance of account" << accountId << q.lastError().text();
}

std::optional<double> known(const QSqlDatabase& db, int accountId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT balance, base_micro FROM account_server_balances WHERE account_id=?"));
    q.addBindValue(accountId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const double figure = q.value(0).toDouble();
    const qint64 base = q.value(1).toLongLong();
    q.finish();
    const HeldSum s = heldSum(db, accountId);
    return std::round((figure + double(s.net - base) / 1000000.0) * 100.0) / 100.0;
}

} // namespace AccountServerBalance
