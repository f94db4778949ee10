#include "cloud/apiclient.h"

#include "cloud/cloudmask.h"
#include "core/testhooks.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUuid>

#include <atomic>
#include <thread>

namespace {

// Answers from this size on are read on a thread of their own: a pulled page of a thousand
// sales is a megabyte of JSON, tens of milliseconds of the interface thread's time to read
// into maps.
constexpr qsizetype kAnswerReadApartBytes = 64 * 1024;

// `data` read as a JSON object into `answer` (empty when it is none); true when it is one,
// the parser's outcome in `parseError`.
// A large answer on the interface thread is read apart while its event loop goes on (the
// user's input waiting), as it did while the answer arrived.
bool readAnswer(const QByteArray& data, QVariantMap* answer, QJsonParseError* parseError)
{
    const auto read = [&data, answer, parseError] {
        const QJsonDocument document = QJsonDocument::fromJson(data, parseError);
        const bool isObject = parseError->error == QJsonParseError::NoError && document.isObject();
        *answer = isObject ? document.object().toVariantMap() : QVariantMap();
        return isObject;
    };
    QCoreApplication* app = QCoreApplication::instance();
    if (data.size() < kAnswerReadApartBytes || !app || QThread::currentThread() != app->thread())
        return read();
    bool isObject = false;
    std::atomic<bool> done{false};
    QEventLoop wait;
    std::thread reader([&] {
        isObject = read();
        done.store(true);
        QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
    if (!done.load())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    reader.join();
    return isObject;
}

constexpr int kSnippetChars = 300;
const char kDeviceUuidKey[] = "cloud/deviceUuid";

QString normaliseBaseUrl(const QString& url)
{
    QString text = url.trimmed();
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    if (text.endsWith(QLatin1String("/v1"), Qt::CaseInsensitive))
        text.chop(3);
    return text;
}

std::function<QString()>& replicationHoldCheck()
{
    static std::function<QString()> check;
    return check;
}

// Failures that happen before the request leaves this machine or before any byte of it
// reaches the server's HTTP layer: re-sending such a request elsewhere cannot repeat it.
bool neverReachedServer(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
        return true;
    default:
        return false;
    }
}

// Whether an answer says that this host cannot serve the API (wrong host, proxy, portal,
// server down) rather than that the API refused the request. A refusal in the API's own
// words (401, 403, 422 with a JSON body) is an answer: another host would not decide
// otherwise, and taking the request there would hand it to a host that did not refuse it.
bool hostUnavailable(int status, bool nonJson)
{
    if (status == 0)
        return true;
    if (status < 300)
        return nonJson;
    if (status < 400 || status == 404 || status >= 500)
        return true;
    return nonJson;
}

// The session token and every text of the request body, as a server might echo them back in
// an error page or message. The log masks all of them.
QStringList secretsOf(const QString& token, const QVariantMap* body)
{
    QStringList secrets;
    if (!token.isEmpty())
        secrets.append(token);
    std::function<void(const QVariant&)> collect = [&](const QVariant& value) {
        if (value.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = value.toMap();
            for (const QVariant& v : map)
                collect(v);
        } else if (value.typeId() == QMetaType::QVariantList) {
            const QVariantList list = value.toList();
            for (const QVariant& v : list)
                collect(v);
        } else if (value.typeId() == QMetaType::QString) {
            secrets.append(value.toString());
        }
    };
    if (body)
        collect(*body);
    return secrets;
}

// The session token and the credentials of the request body. An error message masks only
// these: it is shown to the person who typed the rest (names, e-mail addresses).
QStringList credentialsOf(const QString& token, const QVariantMap* body)
{
    static const QRegularExpression credentialKey(QStringLiteral("pass|token|secret|key|code"),
                                                  QRegularExpression::CaseInsensitiveOption);
    QStringList secrets;
    if (!token.isEmpty())
        secrets.append(token);
    if (body) {
        for (auto it = body->cbegin(); it != body->cend(); ++it) {
            if (!credentialKey.match(it.key()).hasMatch())
                continue;
            const QVariantMap field{{it.key(), it.value()}};
            secrets.append(secretsOf(QString(), &field));
        }
    }
    return secrets;
}

} // namespace

namespace {

void logAuthenticationRequest(const QString& where, const QString& realm)
{
    qWarning().noquote() << "Cloud server requested HTTP authentication for" << where << "realm:" << realm;
}

// The realm of a challenge the network library would have answered (Basic, Digest, NTLM,
// Negotiate); null for any other.
QString challengeRealm(const QByteArray& wwwAuthenticate)
{
    static const QRegularExpression challenge(QStringLiteral("^\\s*(basic|digest|ntlm|negotiate)\\b(.*)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression realm(QStringLiteral("realm\\s*=\\s*\"([^\"]*)\""),
                                          QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch scheme = challenge.match(QString::fromUtf8(wwwAuthenticate));
    if (!scheme.hasMatch())
        return QString();
    const QString found = realm.match(scheme.captured(2)).captured(1);
    return found.isNull() ? QStringLiteral("") : found;
}

} // namespace

ApiClient& ApiClient::instance()
{
    static ApiClient client;
    return client;
}

ApiClient::ApiClient()
    : QObject(nullptr)
{
    // No credentials are ever supplied: the exchange ends with the server's 401, which the
    // normal outcome rules handle.
    connect(&m_network, &QNetworkAccessManager::authenticationRequired, this,
            [](QNetworkReply* reply, QAuthenticator* authenticator) {
                logAuthenticationRequest(reply ? reply->url().host() + reply->url().path() : QStringLiteral("unknown URL"),
                                         authenticator ? authenticator->realm() : QString());
            });
    TestHooks::addReset([this] { reset(); });
}

ApiClient::~ApiClient() = default;

void ApiClient::reset()
{
    dropPullAhead();
    m_baseUrl.clear();
    m_fallbackBaseUrl.clear();
    m_timeoutMs = 30000;
    m_token.clear();
    m_tokenBaseUrl.clear();
    m_businesses.clear();
    m_user.clear();
    m_deviceUuid.clear();
    m_unsentReport = -1;
    m_waitingElsewhere.clear();
    m_waitingTold = false;
    m_servedAs.clear();
    m_lastError.clear();
    m_lastStatus = 0;
    m_lastNonJson = false;
    m_network.clearAccessCache();
    m_network.clearConnectionCache();
    m_direct.close();
}

void ApiClient::configure(const QString& baseUrl, int timeoutMs, const QString& fallbackBaseUrl)
{
    m_baseUrl = normaliseBaseUrl(baseUrl);
    m_fallbackBaseUrl = normaliseBaseUrl(fallbackBaseUrl);
    m_timeoutMs = timeoutMs;
    m_direct.close();
    // A token kept from before any host was named belongs to the host named now.
    if (!m_token.isEmpty() && m_tokenBaseUrl.isEmpty())
        m_tokenBaseUrl = m_baseUrl;
}

bool ApiClient::isConfigured() const { return !m_baseUrl.isEmpty(); }
QString ApiClient::lastError() const { return m_lastError; }
int ApiClient::lastHttpStatus() const { return m_lastStatus; }
QString ApiClient::token() const { return m_token; }
void ApiClient::setToken(const QString& token)
{
    // A stored session's token was issued by the host the client is configured for.
    m_token = token;
    m_tokenBaseUrl = token.isEmpty() ? QString() : m_baseUrl;
}
bool ApiClient::isLoggedIn() const { return !m_token.isEmpty(); }
QVariantList ApiClient::businesses() const { return m_businesses; }
QVariantMap ApiClient::user() const { return m_user; }

void ApiClient::setDeviceUuid(const QString& deviceUuid)
{
    m_deviceUuid = deviceUuid.trimmed();
    if (m_deviceUuid.isEmpty())
        return;
    // Every push and pull names the device again: the settings file is only rewritten (and
    // synced to the disk, hundreds of milliseconds on a busy one) when the name changes.
    QSettings settings;
    if (settings.value(QLatin1String(kDeviceUuidKey)).toString() == m_deviceUuid)
        return;
    settings.setValue(QLatin1String(kDeviceUuidKey), m_deviceUuid);
    settings.sync();
}

QString ApiClient::deviceUuid()
{
    if (!m_deviceUuid.isEmpty())
        return m_deviceUuid;
    QSettings settings;
    m_deviceUuid = settings.value(QLatin1String(kDeviceUuidKey)).toString();
    if (m_deviceUuid.isEmpty()) {
        m_deviceUuid = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        settings.setValue(QLatin1String(kDeviceUuidKey), m_deviceUuid);
        settings.sync();
    }
    return m_deviceUuid;
}

void ApiClient::setReplicationHoldCheck(std::function<QString()> check)
{
    replicationHoldCheck() = std::move(check);
}

bool ApiClient::replicationHeld()
{
    const auto& check = replicationHoldCheck();
    const QString message = check ? check() : QString();
    if (message.isEmpty())
        return false;
    m_lastError = message;
    return true;
}

bool ApiClient::requireIds(std::initializer_list<qint64> ids, const QString& message)
{
    for (qint64 id : ids) {
        if (id <= 0) {
            m_lastError = message;
            return false;
        }
    }
    return true;
}

QString ApiClient::safeResponseSnippet(const QByteArray& data, int maxChars)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = QString::fromUtf8(data.left(3 * qMax(0, maxChars)));
    text.replace(tags, QStringLiteral(" "));
    text = CloudMask::masked(text).simplified();
    if (text.size() > maxChars)
        text = text.left(maxChars) + QStringLiteral("...");
    return text;
}

QUrl ApiClient::requestUrl(const QString& path, const QString& query) const
{
    QUrl url(m_baseUrl + QStringLiteral("/v1") + path, QUrl::TolerantMode);
    if (!query.isEmpty())
        url.setQuery(query, QUrl::TolerantMode);
    return url;
}

QNetworkRequest ApiClient::getRequest(const QUrl& url, const QString& token) const
{
    QNetworkRequest req(url);
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    req.setRawHeader("Accept", "application/json");
    if (!token.isEmpty())
        req.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // A redirect is reported, never followed: following it would hand the bearer token and
    // the body to whatever host the Location names.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return req;
}

bool ApiClient::request(const QString& method, const QString& path, const QVariantMap* body,
                        QVariantMap* outJson, const QString& query, Replay replay)
{
    const QByteArray payload = body
        ? QJsonDocument(QJsonObject::fromVariantMap(*body)).toJson(QJsonDocument::Compact)
        : QByteArray();
    return requestBytes(method, path, payload, body, outJson, query, replay);
}

bool ApiClient::requestBytes(const QString& method, const QString& path, const QByteArray& payload,
                             const QVariantMap* body, QVariantMap* outJson, const QString& query, Replay replay)
{
    m_lastError.clear();
    m_lastStatus = 0;
    m_lastNonJson = false;

    if (!isConfigured()) {
        m_lastError = QStringLiteral("Cloud server URL is not configured");
        return false;
    }
    const QUrl url = requestUrl(path, query);
    const QString host = url.host().toLower();
    if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1")
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        m_lastError = QStringLiteral("HTTPS is required for the cloud server");
        return false;
    }
    const bool isGet = method == QLatin1String("GET");
    const bool isPost = method == QLatin1String("POST");
    const bool isPut = method == QLatin1String("PUT");
    const bool isDelete = method == QLatin1String("DELETE");
    if (!isGet && !isPost && !isPut && !isDelete) {
        m_lastError = QStringLiteral("Unsupported method");
        return false;
    }

    const QString sentBase = m_baseUrl; // a nested call may switch hosts meanwhile
    // ... or change m_token. The token goes only to the host that issued it: a request that
    // moved to the other host goes there without it.
    const QString sentToken = m_tokenBaseUrl.isEmpty() || m_tokenBaseUrl == m_baseUrl ? m_token : QString();

    int status = 0;
    QByteArray data;
    QByteArray wwwAuthenticate;
    QString contentType;
    QString location;
    QString networkError;
    QNetworkReply::NetworkError errorCode = QNetworkReply::NoError;
    bool timedOut = false;
    if (isPost || isPut) {
        // A redirect is reported, never followed: nothing here follows one.
        DirectHttp::Headers headers{{"Content-Type", "application/json"}, {"Accept", "application/json"}};
        if (!sentToken.isEmpty())
            headers.append({"Authorization", "Bearer " + sentToken.toUtf8()});
        DirectHttp::Result answer = m_direct.send(method.toLatin1(), url, headers, payload, m_timeoutMs);
        status = answer.status;
        data = std::move(answer.body);
        wwwAuthenticate = answer.header("WWW-Authenticate");
        contentType = QString::fromUtf8(answer.header("Content-Type"));
        location = QString::fromUtf8(answer.header("Location"));
        networkError = answer.errorString;
        errorCode = answer.error;
        timedOut = answer.timedOut;
        // As the network library reports a challenge it is given; none is ever answered.
        if (status == 401 && !wwwAuthenticate.isEmpty()) {
            const QString realm = challengeRealm(wwwAuthenticate);
            if (!realm.isNull())
                logAuthenticationRequest(url.host() + url.path(), realm);
        }
    } else {
        // The pull page asked for ahead is this very request: its answer is already on its way.
        QNetworkReply* reply = nullptr;
        if (isGet && m_ahead && m_aheadUrl == url && m_aheadToken == sentToken) {
            reply = std::exchange(m_ahead, nullptr);
            m_aheadUrl.clear();
            m_aheadToken.clear();
        } else {
            const QNetworkRequest req = getRequest(url, sentToken);
            reply = isGet ? m_network.get(req) : m_network.deleteResource(req);
        }
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        connect(&timer, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        timer.start(m_timeoutMs);
        if (!reply->isFinished())
            loop.exec();
        timer.stop();

        status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        data = reply->isOpen() ? reply->readAll() : QByteArray();
        wwwAuthenticate = reply->rawHeader("WWW-Authenticate");
        contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
        location = QString::fromUtf8(reply->rawHeader("Location"));
        networkError = reply->errorString();
        errorCode = reply->error();
        reply->deleteLater();
    }
    m_lastStatus = status;

    QVariantMap answer;
    QJsonParseError parseError{};
    const bool isObject = readAnswer(data, &answer, &parseError);
    if (outJson)
        *outJson = answer;
    const bool nonJson = !data.isEmpty() && !isObject;

    // Only an answer of the host still in use moves the client: when a call made while this
    // one waited has already switched, this answer is about the host that was left, and
    // switching again would send every later call back to it.
    if (hostUnavailable(status, nonJson) && m_baseUrl == sentBase && !m_fallbackBaseUrl.isEmpty()
        && m_fallbackBaseUrl != m_baseUrl) {
        const QString former = m_baseUrl;
        m_baseUrl = m_fallbackBaseUrl;
        m_fallbackBaseUrl.clear();
        const bool repeatable = isGet || replay == Replay::Safe
            || (status == 0 && !timedOut && neverReachedServer(errorCode));
        if (repeatable) {
            qWarning().noquote() << "API endpoint unavailable; retrying via fallback host:"
                                 << QUrl(m_baseUrl).host();
            const QString target = m_baseUrl;
            const bool ok = requestBytes(method, path, payload, body, outJson, query, replay);
            // Unless the client was configured afresh meanwhile.
            if (m_baseUrl == target && m_fallbackBaseUrl.isEmpty())
                m_fallbackBaseUrl = former;
            return ok;
        }
        // The first host may have acted on it: report this call's own outcome, and let the
        // next call start on the other host.
        m_fallbackBaseUrl = former;
        qWarning().noquote() << "API endpoint unavailable; not repeating" << method << url.path()
                             << "- later calls go to:" << QUrl(m_baseUrl).host();
    }

    if (timedOut) {
        m_lastError = QStringLiteral("Request timed out");
        return false;
    }
    // An answer in order needs none of the masking below, which walks the whole body (a
    // push page holds hundreds of records).
    if (!nonJson && status >= 200 && status <= 299)
        return true;
    // What the server or the network library says may quote the request; an error message
    // never repeats its credentials, the log none of its values.
    const QStringList credentials = credentialsOf(sentToken, body);
    const QStringList secrets = secretsOf(sentToken, body);
    if (status == 0) {
        m_lastError = networkError.isEmpty() ? QStringLiteral("Network error")
                                             : CloudMask::masked(networkError, credentials);
        return false;
    }
    if (nonJson) {
        m_lastNonJson = true;
        QString kind;
        if (status >= 300 && status <= 399)
            kind = QStringLiteral("a redirect%1").arg(
                location.isEmpty() ? QString() : QStringLiteral(" to ") + location);
        else if (contentType.contains(QLatin1String("html"), Qt::CaseInsensitive))
            kind = QStringLiteral("an HTML page instead of JSON (web server / firewall / PHP error page)");
        else if (parseError.error != QJsonParseError::NoError)
            kind = QStringLiteral("a response that is not valid JSON (%1)").arg(parseError.errorString());
        else
            kind = QStringLiteral("JSON that is not an object");
        m_lastError = CloudMask::masked(
            QStringLiteral("Server returned %1 (HTTP %2)").arg(kind, QString::number(status)), credentials);
        qWarning().noquote() << "API" << method << url.path() << "-> HTTP" << status
                             << "Content-Type:"
                             << (contentType.isEmpty() ? QStringLiteral("(none)") : contentType)
                             << "non-JSON body:"
                             << safeResponseSnippet(CloudMask::masked(data, secrets).toUtf8(), kSnippetChars);
        return false;
    }
    if (status >= 200 && status <= 299)
        return true;

    if (data.isEmpty()) {
        m_lastNonJson = true;
        qWarning().noquote() << "API" << method << url.path() << "-> HTTP" << status
                             << "empty response body";
    }
    m_lastError = CloudMask::masked(answer.value(QStringLiteral("message")).toString(), credentials);
    if (m_lastError.isEmpty())
        m_lastError = QStringLiteral("Server error (HTTP %1%2)")
                          .arg(QString::number(status),
                               data.isEmpty() ? QStringLiteral(", empty response") : QString());
    qWarning().noquote() << "API" << method << url.path() << "->" << status
                         << CloudMask::masked(m_lastError, secrets)
                         << (wwwAuthenticate.isNull()
                                 ? QString()
                                 : QStringLiteral("WWW-Authenticate: ")
                                       + CloudMask::masked(wwwAuthenticate, secrets));
    // Only the token this request carried can have been refused.
    if (status == 401 && !sentToken.isEmpty() && sentToken == m_token) {
        m_token.clear();
        m_tokenBaseUrl.clear();
    }
    return false;
}
