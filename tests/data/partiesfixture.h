#pragma once

// Set-up shared by the customer, device and technician tests, on top of the money account
// fixture (two branches, the owner signed in): the repair tables emptied between test
// functions, devices before the customers they belong to.

#include "accountsfixture.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace PartiesFixture {

using namespace AccountsFixture;

inline bool resetParties()
{
    return SqlTest::execAll({QStringLiteral("DELETE FROM devices"), QStringLiteral("DELETE FROM technicians"),
                             QStringLiteral("DELETE FROM hr_used_employee_ids"),
                             QStringLiteral("DELETE FROM retired_record_numbers"),
                             QStringLiteral("DELETE FROM customer_branch_balances")})
        && reset() && SqlTest::execAll({QStringLiteral("DELETE FROM hr_employees")});
}

// A number of this machine's series: the tests write them with the device code T1.
inline QString ours(QString id)
{
    return id.replace(QStringLiteral("-T1-"), QLatin1Char('-') + DatabaseManager::numberingDeviceTag() + QLatin1Char('-'));
}

// The payload of the newest outbox row of that record type and operation.
inline QVariantMap latestOutboxPayload(const QString& recordType, const QString& operation)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? AND operation=? ORDER BY id DESC LIMIT 1"));
    q.addBindValue(recordType);
    q.addBindValue(operation);
    if (!q.exec() || !q.next())
        return {};
    return QJsonDocument::fromJson(q.value(0).toByteArray()).object().toVariantMap();
}

// Everything the outbox holds, as text: what leaves this machine.
inline QString outboxText()
{
    QSqlQuery q(dm().database());
    QString text;
    if (q.exec(QStringLiteral("SELECT payload FROM sync_outbox")))
        while (q.next())
            text += q.value(0).toString();
    return text;
}

} // namespace PartiesFixture
