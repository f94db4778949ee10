#include "data/databasemanager.h"

#include <QSqlQuery>

void DatabaseManager::recalculateAccountBalances()
{
    if (!tableExists(QStringLiteral("accounts")) || !tableExists(QStringLiteral("account_transactions")))
        return;
    // A transaction counts for an account when both its account and its branch match.
    const bool branchScoped = hasColumn(QStringLiteral("accounts"), QStringLiteral("branch_id"))
                              && hasColumn(QStringLiteral("account_transactions"), QStringLiteral("branch_id"));
    const QString match = branchScoped
        ? QStringLiteral("t.account_id = accounts.id AND t.branch_id IS accounts.branch_id")
        : QStringLiteral("t.account_id = accounts.id");
    QSqlQuery q(database());
    // Every open sums every posting of every account. This index holds the amounts in the
    // order in which idx_acctx_account hands the rows over (id breaks ties as the rowid
    // does there), so SQLite reads them from the index alone and adds them up in the same
    // order: the same balances, bit for bit, without a table lookup per posting.
    if (branchScoped) {
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_acctx_balance_branch ON account_transactions"
                              "(account_id, branch_id, transaction_time, id, credit, debit)"));
        q.exec(QStringLiteral("DROP INDEX IF EXISTS idx_acctx_balance"));
    } else {
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_acctx_balance ON account_transactions"
                              "(account_id, transaction_time, id, credit, debit)"));
    }
    // The pass reads each of those index pages once: filling the connection's large page
    // cache with them only costs fresh memory at every open. It runs with a small cache,
    // and the connection gets its own size back afterwards.
    int cacheSize = 0;
    const bool resizeCache = q.exec(QStringLiteral("PRAGMA cache_size")) && q.next();
    if (resizeCache) {
        cacheSize = q.value(0).toInt();
        q.finish();
        q.exec(QStringLiteral("PRAGMA cache_size = -2048"));
    }
    q.exec(QStringLiteral("UPDATE accounts SET balance = (SELECT COALESCE(SUM(t.credit),0) - "
                          "COALESCE(SUM(t.debit),0) FROM account_transactions t WHERE %1) "
                          "WHERE EXISTS (SELECT 1 FROM account_transactions t WHERE %1)")
               .arg(match));
    if (resizeCache)
        q.exec(QStringLiteral("PRAGMA cache_size = %1").arg(cacheSize));
}

QStringList DatabaseManager::standardPaymentMethods()
{
    return {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"),
            QStringLiteral("Nagad"), QStringLiteral("Bank"), QStringLiteral("Cheque"),
            QStringLiteral("Bank Transfer")};
}

QString DatabaseManager::normalizePaymentMethod(const QString& method)
{
    const QString m = method.trimmed();
    if (m.isEmpty())
        return m;
    static const QStringList plain = {QStringLiteral("Cash"), QStringLiteral("Card"),
                                      QStringLiteral("bKash"), QStringLiteral("Nagad"),
                                      QStringLiteral("Bank"), QStringLiteral("Cheque")};
    for (const QString& p : plain) {
        if (m.compare(p, Qt::CaseInsensitive) == 0)
            return p;
    }
    if (m.compare(QLatin1String("Check"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Cheque");
    if (m.contains(QLatin1String("Transfer"), Qt::CaseInsensitive))
        return QStringLiteral("Bank Transfer");
    return m;
}
