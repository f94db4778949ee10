#pragma once

#include "cloud/apiclient.h"
#include "support/cloudstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

// The client's private transport, for the tests that check it directly.
class TestApiClientAccess
{
public:
    static bool request(const QString& method, const QString& path, const QVariantMap* body,
                        QVariantMap* out, const QString& query = QString())
    {
        return ApiClient::instance().request(method, path, body, out, query);
    }
    static QString url(const QString& path, const QString& query = QString())
    {
        return ApiClient::instance().requestUrl(path, query).toString(QUrl::FullyEncoded);
    }
    static bool lastNonJson() { return ApiClient::instance().m_lastNonJson; }
    static QString baseUrl() { return ApiClient::instance().m_baseUrl; }
    static QString fallbackUrl() { return ApiClient::instance().m_fallbackBaseUrl; }
};

namespace ApiTest {

// A loopback port on which nothing listens: connecting to it is refused.
inline quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// Journal entries of one method and path (path without the query).
inline QJsonArray requests(CloudStandin& standin, const QString& method, const QString& path)
{
    QJsonArray hits;
    for (const QJsonValue& v : standin.journal()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("method")).toString() == method
            && e.value(QStringLiteral("path")).toString() == path)
            hits.append(e);
    }
    return hits;
}

// The last request the stand-in received.
inline QJsonObject lastRequest(CloudStandin& standin)
{
    const QJsonArray entries = standin.journal();
    return entries.isEmpty() ? QJsonObject() : entries.last().toObject();
}

struct Owner
{
    QString token;
    qint64 businessId = 0;
    qint64 userId = 0;
};

// Registers an account with its first business through the client (which must point at the
// stand-in) and leaves the client signed in as that owner.
inline Owner registerOwner(const QString& email, const QString& password = QStringLiteral("password1"),
                           const QString& businessName = QStringLiteral("Corner Shop"))
{
    ApiClient& api = ApiClient::instance();
    Owner owner;
    if (!api.registerAccount(QStringLiteral("Owner"), email, password, businessName, {})) {
        qWarning().noquote() << "register failed:" << api.lastError();
        return owner;
    }
    owner.token = api.token();
    owner.businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    owner.userId = api.user().value(QStringLiteral("id")).toLongLong();
    return owner;
}

inline QJsonObject respond(int status, const QJsonValue& json = QJsonValue(),
                           const QString& path = QString(), const QString& method = QString())
{
    QJsonObject rule{{QStringLiteral("kind"), QStringLiteral("respond")},
                     {QStringLiteral("status"), status}};
    if (!json.isUndefined() && !json.isNull())
        rule.insert(QStringLiteral("json"), json);
    if (!path.isEmpty())
        rule.insert(QStringLiteral("path"), path);
    if (!method.isEmpty())
        rule.insert(QStringLiteral("method"), method);
    return rule;
}

} // namespace ApiTest
