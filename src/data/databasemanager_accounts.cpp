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
    q.exec(QStringLiteral("UPDATE accounts SET balance = (SELECT COALESCE(SUM(t.credit),0) - "
                          "COALESCE(SUM(t.debit),0) FROM account_transactions t WHERE %1) "
                          "WHERE EXISTS (SELECT 1 FROM account_transactions t WHERE %1)")
               .arg(match));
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
