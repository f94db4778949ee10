#include "data/money/accountserverbalance.h"

#include "data/postingreads.h"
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
    QString syncId;
    qint64 net = 0;   // whole millionths, as the kept sums hold them
    qint64 count = 0;
    qint64 identities = 0; // the postings' identity marks added up
};

// The account's kept sum in its own branch.
HeldSum heldSum(const QSqlDatabase& db, int accountId)
{
    HeldSum s;
    // Read with every queued copy of an account, so once for each posting into it: kept
    // prepared.
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT a.branch_id, COALESCE(s.net_micro,0), COALESCE(s.posting_count,0), "
                           "TRIM(COALESCE(a.firestore_id,'')), COALESCE(s.identity_sum,0) FROM accounts a "
                           "LEFT JOIN account_branch_sums s ON s.account_id=a.id AND s.branch_id=a.branch_id "
                           "WHERE a.id=?"));
    q.addBindValue(accountId);
    if (q.exec() && q.next()) {
        s.found = true;
        s.branchId = q.value(0).toInt();
        s.net = q.value(1).toLongLong();
        s.count = q.value(2).toLongLong();
        s.syncId = q.value(3).toString();
        s.identities = q.value(4).toLongLong();
    }
    q.finish();
    return s;
}

QString stampOfSum(const HeldSum& s, int accountId)
{
    // By the account's sync id, which every device holds alike; an account that never had one
    // is this device's alone.
    const QString account = s.syncId.isEmpty()
                                ? QStringLiteral("local:%1:%2").arg(SessionInfo::current().deviceId).arg(accountId)
                                : s.syncId;
    // Which postings, not only what they come to: a posting taken away and another of the
    // same amount put in its place is another state of the books.
    const QByteArray key = QStringLiteral("%1|%2|%3|%4").arg(account).arg(s.net).arg(s.count).arg(s.identities).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(20));
}

std::optional<double> postedBalanceOfSum(const HeldSum& s)
{
    if (!s.found || s.count <= 0)
        return std::nullopt;
    return double(s.net) / 1000000.0;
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

// The figures noted, one row an account; `pending` marks one whose pull is not over yet.
// Files of the version before the mark get it here.
bool ensureTable(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS account_server_balances (account_id INTEGER PRIMARY KEY, "
                               "balance REAL NOT NULL, stamp TEXT, base_micro INTEGER NOT NULL DEFAULT 0, "
                               "pending INTEGER NOT NULL DEFAULT 0)")))
        return false;
    if (q.exec(QStringLiteral("SELECT pending FROM account_server_balances LIMIT 0")))
        return true;
    return q.exec(QStringLiteral("ALTER TABLE account_server_balances ADD COLUMN pending INTEGER NOT NULL DEFAULT 0"));
}

struct Noted
{
    double figure = 0.0;
    QString stamp;
    qint64 base = 0;
    bool pending = false;
};

std::optional<Noted> noted(const QSqlDatabase& db, int accountId)
{
    // A file of the version before the mark holds only figures kept at once.
    for (const char* pending : {"pending", "0"}) {
        QSqlQuery q(db);
        if (!q.prepare(QStringLiteral("SELECT balance, COALESCE(stamp,''), base_micro, %1 FROM "
                                      "account_server_balances WHERE account_id=?")
                           .arg(QLatin1String(pending))))
            continue;
        q.addBindValue(accountId);
        if (!q.exec() || !q.next())
            return std::nullopt;
        // A figure kept from a copy that named no state of the books (a device of an earlier
        // release sent it) is no figure of the server's: it may lack postings sent before it.
        if (q.value(1).toString().trimmed().isEmpty())
            return std::nullopt;
        return Noted{q.value(0).toDouble(), q.value(1).toString(), q.value(2).toLongLong(), q.value(3).toInt() != 0};
    }
    return std::nullopt;
}

} // namespace

QString stampOf(const QSqlDatabase& db, int accountId)
{
    return stampOfSum(heldSum(db, accountId), accountId);
}

std::optional<double> postedBalance(const QSqlDatabase& db, int accountId)
{
    return postedBalanceOfSum(heldSum(db, accountId));
}

SentBalance sentBalance(const QSqlDatabase& db, int accountId)
{
    const HeldSum s = heldSum(db, accountId);
    return {stampOfSum(s, accountId), postedBalanceOfSum(s)};
}

void noteCopy(const QSqlDatabase& db, int accountId, const QVariantMap& copy)
{
    if (accountId < 1 || !copy.contains(QStringLiteral("balance")))
        return;
    bool numeric = false;
    const double figure = copy.value(QStringLiteral("balance")).toDouble(&numeric);
    if (!numeric || !std::isfinite(figure))
        return;
    // A copy that does not name the state of the books its figure was read from (sent by a
    // device of an earlier release) cannot tell which postings the figure holds: it may be
    // read before postings the server had already, and is never taken for the server's.
    const QString stamp = copy.value(QLatin1String(kStampKey)).toString().trimmed();
    if (stamp.isEmpty() || !ensureTable(db))
        return;
    if (const std::optional<Noted> held = noted(db, accountId)) {
        // The same figure come back (this device's own copy, which the server kept as it was;
        // the same books' figure sent by another device): what this device counted since it
        // first came still counts.
        if (stamp == held->stamp)
            return;
    }
    if (!heldSum(db, accountId).found)
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO account_server_balances (account_id, balance, stamp, base_micro, "
                             "pending) VALUES (?,?,?,0,1)"));
    q.addBindValue(accountId);
    q.addBindValue(figure);
    q.addBindValue(stamp);
    if (!q.exec())
        qWarning().noquote() << "Could not keep the server's balance of account" << accountId << q.lastError().text();
}

void settlePulled(const QSqlDatabase& db)
{
    QList<int> waiting;
    QList<QPair<int, QString>> settled;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT account_id, pending, COALESCE(stamp,''), base_micro FROM account_server_balances")))
            return; // nothing noted on this file yet
        while (q.next()) {
            if (q.value(1).toInt() != 0)
                waiting << q.value(0).toInt();
            else
                settled.append({q.value(0).toInt(), q.value(2).toString()});
        }
    }
    // A figure read from the very books this device holds now is their sum: what it counted
    // from, it counts from again. Its own postings, sent before the figure's books held them
    // and taken back since (a meeting's choice), left its count off by their amount, and the
    // same figure coming back again changes nothing by itself.
    for (const auto& [accountId, stamp] : std::as_const(settled)) {
        const HeldSum s = heldSum(db, accountId);
        if (!s.found || stamp.isEmpty() || stampOfSum(s, accountId) != stamp)
            continue;
        QSqlQuery same(db);
        same.prepare(QStringLiteral("UPDATE account_server_balances SET base_micro=?, balance=? WHERE account_id=? "
                                    "AND base_micro<>?"));
        same.addBindValue(s.net);
        same.addBindValue(double(s.net) / 1000000.0);
        same.addBindValue(accountId);
        same.addBindValue(s.net);
        if (!same.exec())
            qWarning().noquote() << "Could not keep the server's balance of account" << accountId << same.lastError().text();
    }
    QSqlQuery put(db);
    put.prepare(QStringLiteral("UPDATE account_server_balances SET base_micro=?, pending=0 WHERE account_id=?"));
    for (int accountId : std::as_const(waiting)) {
        const HeldSum s = heldSum(db, accountId);
        put.addBindValue(s.found ? s.net - unsentNet(db, accountId, s.branchId) : qint64(0));
        put.addBindValue(accountId);
        if (!put.exec())
            qWarning().noquote() << "Could not keep the server's balance of account" << accountId
                                 << put.lastError().text();
    }
}

std::optional<double> known(const QSqlDatabase& db, int accountId)
{
    const std::optional<Noted> held = noted(db, accountId);
    if (!held)
        return std::nullopt;
    const HeldSum s = heldSum(db, accountId);
    // A figure whose pull is not over counts from now: what that pull applied, it holds.
    const qint64 moved = held->pending ? unsentNet(db, accountId, s.branchId) : s.net - held->base;
    return std::round((held->figure + double(moved) / 1000000.0) * 100.0) / 100.0;
}

} // namespace AccountServerBalance
