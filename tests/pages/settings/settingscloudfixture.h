#pragma once

// Shared by the settings tests that talk to the cloud stand-in: one owner account with its
// business, registered once per test program.

#include "support/cloudstandin.h"
#include "support/testenvironment.h"

#include "cloud/apiclient.h"

#include <QtTest>

namespace SettingsCloudFixture {

// Starts the stand-in and registers an owner; the token and the business id come back.
inline void registerOwner(CloudStandin& standin, const QString& email, QString* token, qint64* businessId)
{
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    TestEnvironment env;
    ApiClient& api = ApiClient::instance();
    api.configure(standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), email, QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    *token = api.token();
    *businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(*businessId > 0);
}

} // namespace SettingsCloudFixture
