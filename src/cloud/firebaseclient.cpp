#include "cloud/firebaseclient.h"

#include "cloud/cloudmask.h"
#include "cloud/firebaseclient_endpoints.h"

#include "core/testhooks.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

namespace {

QString firebaseProjectFromIdToken(const QString& idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 2)
        return QString();
    const QByteArray payload = QByteArray::fromBase64(parts.at(1).toLatin1(),
                                                      QByteArray::Base64UrlEncoding);
    const QJsonDocument doc = QJsonDocument::fromJson(payload);
    if (!doc.isObject())
        return QString();
    const QJsonValue aud = doc.object().value(QStringLiteral("aud"));
    return aud.isString() ? aud.toString() : QString();
}

QUrl withApiKey(QUrl url, const QString& apiKey)
{
    QUrlQuery query(url);
    query.removeQueryItem(QStringLiteral("key"));
    query.addQueryItem(QStringLiteral("key"), apiKey);
    url.setQuery(query);
    return url;
}

bool isUsableSegment(const QString& segment)
{
    return !segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String("..");
}

} // namespace

FirebaseClient& FirebaseClient::instance()
{
    static FirebaseClient client;
    return client;
}

FirebaseClient::FirebaseClient()
{
    m_network.setTransferTimeout(8000);
    TestHooks::addReset([this] { reset(); });
}

FirebaseClient::~FirebaseClient() = default;

void FirebaseClient::reset()
{
    m_projectId.clear();
    m_apiKey.clear();
    m_authDomain.clear();
    m_databaseId.clear();
    m_idToken.clear();
    m_localId.clear();
    m_businessIdOverride.clear();
    m_lastError.clear();
}

void FirebaseClient::configure(const QString& projectId, const QString& apiKey,
                               const QString& authDomain, const QString& databaseId)
{
    m_projectId = projectId.trimmed();
    m_apiKey = apiKey.trimmed();
    m_authDomain = authDomain.trimmed();
    m_databaseId = databaseId.trimmed();
    if (m_databaseId.isEmpty())
        m_databaseId = QStringLiteral("(default)");
    m_lastError.clear();
}

bool FirebaseClient::isConfigured() const
{
    return !m_projectId.isEmpty() && !m_apiKey.isEmpty();
}

void FirebaseClient::setLocalId(const QString& localId)
{
    m_localId = localId.trimmed();
}

bool FirebaseClient::isNoBusiness(const QString& businessId)
{
    const QString id = businessId.trimmed();
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

QString FirebaseClient::currentBusinessId() const
{
    const QString id = m_businessIdOverride.trimmed();
    return isNoBusiness(id) ? QString() : id;
}

void FirebaseClient::setBusinessId(const QString& businessId)
{
    m_businessIdOverride = businessId.trimmed();
}

QString FirebaseClient::resolvedBusinessId(const QString& businessId) const
{
    const QString id = businessId.trimmed();
    return id.isEmpty() ? currentBusinessId() : id;
}

bool FirebaseClient::setAuthToken(const QString& idToken)
{
    m_idToken = idToken.trimmed();
    if (m_idToken.isEmpty())
        return false;
    const QString tokenProject = firebaseProjectFromIdToken(m_idToken);
    if (!tokenProject.isEmpty() && tokenProject != m_projectId) {
        qWarning() << "Firebase project config does not match the signed-in token;"
                   << "using token project" << tokenProject;
        m_projectId = tokenProject;
    }
    return true;
}

QString FirebaseClient::normalizedCollectionPath(const QString& collection,
                                                 const QString& businessId) const
{
    const QString coll = collection.trimmed();
    if (coll.isEmpty())
        return QString();
    const QString business = businessId.trimmed();
    if (isNoBusiness(business))
        return QString();
    // Business ids and collection names come from data; a "/" in the id or an empty,
    // "." or ".." segment anywhere could move the path out of the business.
    if (business.contains(QLatin1Char('/')) || !isUsableSegment(business))
        return QString();
    for (const QString& segment : coll.split(QLatin1Char('/'), Qt::KeepEmptyParts)) {
        if (!isUsableSegment(segment))
            return QString();
    }
    return QStringLiteral("businesses/%1/%2").arg(business, coll);
}

// ---- Endpoints -----------------------------------------------------------------------

QUrl FirebaseClient::authUrl(const QString& operation) const
{
    return withApiKey(QUrl(FirebaseEndpoints::authBase() + QStringLiteral("/v1/accounts:") + operation),
                      m_apiKey);
}

QUrl FirebaseClient::tokenUrl() const
{
    return withApiKey(QUrl(FirebaseEndpoints::tokenBase() + QStringLiteral("/v1/token")), m_apiKey);
}

QUrl FirebaseClient::firestoreUrl(const QStringList& pathSegments) const
{
    QByteArray encoded = FirebaseEndpoints::firestoreBase().toUtf8();
    const QStringList fixed = {QStringLiteral("v1"), QStringLiteral("projects"), m_projectId,
                               QStringLiteral("databases"), m_databaseId,
                               QStringLiteral("documents")};
    for (const QString& segment : fixed + pathSegments) {
        if (!isUsableSegment(segment) || segment.contains(QLatin1Char('/')))
            return QUrl();
        encoded += '/' + FirebaseEndpoints::encodedSegment(segment);
    }
    return withApiKey(QUrl::fromEncoded(encoded, QUrl::StrictMode), m_apiKey);
}

bool FirebaseClient::isAuthEndpoint(const QUrl& url) const
{
    // The ID token is never sent to the authentication services themselves. An emulator
    // may share its host with other services, so compare by base, not by host alone.
    const QString target = url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toLower();
    for (const QString& base : {FirebaseEndpoints::authBase(), FirebaseEndpoints::tokenBase()}) {
        if (target.startsWith(base.toLower() + QLatin1Char('/')))
            return true;
    }
    return false;
}

// ---- Requests ------------------------------------------------------------------------

QNetworkReply* FirebaseClient::sendRequest(const QString& method, const QUrl& url,
                                           const QByteArray& body, const QString& contentType)
{
    QNetworkRequest request(url);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    if (!isAuthEndpoint(url) && !m_idToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_idToken.toUtf8());

    if (method == QLatin1String("GET"))
        return m_network.get(request);
    if (method == QLatin1String("POST"))
        return m_network.post(request, body);
    if (method == QLatin1String("PATCH"))
        return m_network.sendCustomRequest(request, "PATCH", body);
    if (method == QLatin1String("PUT"))
        return m_network.put(request, body);
    if (method == QLatin1String("DELETE"))
        return m_network.deleteResource(request);
    return nullptr;
}

FirebaseClient::Reply FirebaseClient::waitFor(QNetworkReply* reply)
{
    Reply result;
    if (!reply)
        return result;
    result.sent = true;
    if (!reply->isFinished()) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
    }
    result.body = reply->readAll();
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    m_lastRefusal.clear();
    if (result.status == 403) {
        const QString said = QJsonDocument::fromJson(result.body)
                                 .object()
                                 .value(QStringLiteral("error"))
                                 .toObject()
                                 .value(QStringLiteral("message"))
                                 .toString()
                                 .simplified();
        m_lastRefusal = said.isEmpty() ? QStringLiteral("Missing or insufficient permissions.") : said;
    }
    if (reply->error() != QNetworkReply::NoError)
        result.errorText = reply->errorString();
    reply->deleteLater();
    return result;
}

FirebaseClient::Reply FirebaseClient::send(const QString& method, const QUrl& url,
                                           const QByteArray& body, const QString& contentType)
{
    return waitFor(sendRequest(method, url, body, contentType));
}

FirebaseClient::Reply FirebaseClient::postAuth(const QUrl& url, const QByteArray& body,
                                               const QString& contentType)
{
    // Built here rather than through sendRequest: these requests never carry a token.
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return waitFor(m_network.post(request, body));
}

void FirebaseClient::fail(const QString& message, bool signal, const QStringList& secrets)
{
    // Failure texts quote server replies and network errors, which may repeat the token,
    // the key in the URL or what the request sent; callers log them and show them.
    m_lastError = masked(message, secrets);
    if (signal)
        emit syncError(m_lastError);
}

QString FirebaseClient::masked(const QString& text, const QStringList& secrets) const
{
    return CloudMask::masked(text, QStringList{m_idToken, m_apiKey} + secrets);
}
