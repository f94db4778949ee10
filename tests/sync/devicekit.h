#pragma once

// What the device processes of the sync tests share: their one-line answers on stdout, the
// data layer, and one Sync Now that lasts until a first upload it started has ended.

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"

#include <QEventLoop>
#include <QDateTime>
#include <QJsonArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTextStream>
#include <QVariantList>

namespace DeviceKit {

inline QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

inline void say(const QString& line)
{
    // One answer a line: a message of several lines (a refusal naming its account) is said
    // on one.
    out() << QString(line).replace(QLatin1Char('\n'), QLatin1Char(' ')) << Qt::endl;
}

inline DatabaseManager& data()
{
    return DatabaseManager::instance();
}

// One Sync Now; a first upload runs as the background job, and the sync ends with it.
inline bool syncOnce()
{
    SyncManager& sync = SyncManager::instance();
    bool ok = sync.syncNow();
    if (sync.isUploadJobRunning()) {
        QEventLoop wait;
        QObject::connect(&sync.uploadJob(), &UploadJob::finished, &wait, [&](bool done, bool, const QString&) {
            ok = done;
            wait.quit();
        });
        wait.exec();
    }
    return ok;
}

// The rows of a select as "cell|cell|..." texts, in order; one "unreadable: ..." entry when
// the select fails.
inline QJsonArray rowsOf(const QString& sql, const QVariantList& binds = {})
{
    QJsonArray list;
    QSqlQuery q(data().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        return QJsonArray{QStringLiteral("unreadable: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        list.append(cells.join(QLatin1Char('|')));
    }
    return list;
}

// The till's cash account of the branch in use: the one the accounts page mapped, else its
// first cash account.
inline int tillCash()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    const int branch = BranchContext::instance().branchId();
    // The main branch's till mapped while the shop had one branch is the shop's own setting;
    // a business now opens a till of its own at setup, so "its first cash account" would be
    // that empty one, not the till the shop funded.
    QSqlQuery q(data().database());
    q.prepare(QStringLiteral("SELECT a.id FROM settings s JOIN accounts a ON a.id=CAST(s.value AS INTEGER) "
                             "WHERE s.key='pay_account_Cash' AND a.branch_id=?"));
    q.addBindValue(branch);
    if (q.exec() && q.next() && q.value(0).toInt() > 0)
        return q.value(0).toInt();
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id LIMIT 1"));
    q.addBindValue(branch);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// A sale's header as the invoice form fills it for a customer paying cash: the customer's
// name and phone as the customer list holds them, made now, paid into `account`.
inline QVariantMap cashSaleHeader(const QString& customer, double subtotal, double discount, double paid, int account)
{
    const QVariantMap who = data().getCustomer(customer);
    return {{QStringLiteral("customer_id"), customer},
            {QStringLiteral("customer_name"), who.value(QStringLiteral("name"))},
            {QStringLiteral("customer_phone"), who.value(QStringLiteral("phone"))},
            {QStringLiteral("sale_date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
            {QStringLiteral("subtotal"), subtotal},
            {QStringLiteral("discount"), discount},
            {QStringLiteral("total"), subtotal - discount},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
            {QStringLiteral("_cash_to_post"), paid},
            {QStringLiteral("_cash_account_id"), account}};
}

} // namespace DeviceKit
