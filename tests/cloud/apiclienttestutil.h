#pragma once

#include "cloud/apiclient.h"
#include "support/cloudstandin.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTcpServer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

// A loopback port on which nothing listens: connecting to it is refused. The port stays
// bound (never listening) for the rest of the test program, so no other program of a
// parallel run can be handed it and answer, or hold, what was meant to be refused.
inline quint16 closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    socklen_t size = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0) {
        qFatal("closedPort: no loopback port could be bound");
    }
    return ntohs(at.sin_port); // the descriptor is left open on purpose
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
