/*
 * Connects a Google account for Drive and keeps its tokens usable. connectAccount runs the browser
 * sign-in, trades the returned code for tokens and stores them; later runs load them from the
 * token file, and ensureValidToken renews the access token once it has expired. All requests shown
 * here go through httpRequest, which adds the current access token and blocks in waitFor with a
 * nested event loop, so other events of the thread run during a call. The tokens, expiry, email,
 * folder id and last error are shared members without a lock. Failures return false or an empty
 * value, many with the reason in m_lastError.
 */
#include "backup/googledriveclient.h"

#include "auth/googleloopback.h"
#include "auth/googleoauthconfig.h"
#include "core/secretprotector.h"
#include "core/testhooks.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrlQuery>

namespace {

// The longest wait for one request, two minutes; waitFor aborts the request after that.
constexpr int kRequestTimeoutMs = 120000;
// Used when a token answer states no expires_in.
constexpr int kDefaultLifetimeSeconds = 3600;
// Drive's resumable upload takes chunks in whole multiples of 256 KiB, except for the last one, so
// the chunk size is kept to this unit.
constexpr qint64 kChunkUnit = 256 * 1024;
constexpr qint64 kDefaultChunkSize = 8 * 1024 * 1024;
// A test reloads the token file through this reset alone.
constexpr char kResetName[] = "google-drive-client";
const QString kGoogleApiBase = QStringLiteral("https://www.googleapis.com");
// drive.file reaches just the files this app created or was given, not the user's whole Drive. The
// email scope is what lets fetchUserEmail read the address.
const QString kScope = QStringLiteral("https://www.googleapis.com/auth/drive.file "
                                      "https://www.googleapis.com/auth/userinfo.email");
const QString kAccountAccessPage = QStringLiteral("https://myaccount.google.com/permissions");
const QByteArray kUserAgent = "Brantwell/1.0";
const QByteArray kBrowserAnswer =
    GoogleLoopbackRedirect::answerPage("Google Drive connected", "You can close this window and return to ORVANE.");

struct DriveSettings
{
    QString apiBase;
    qint64 chunkSize = kDefaultChunkSize;
};

DriveSettings& driveSettings()
{
    // The reset is registered once, on the first call. Its lambda calls this function again, but
    // only when a reset runs, after both statics are set up.
    static DriveSettings settings;
    static const bool registered = [] {
        TestHooks::addReset([] { driveSettings() = DriveSettings(); });
        return true;
    }();
    Q_UNUSED(registered);
    return settings;
}

QByteArray formBody(const QList<std::pair<QString, QString>>& fields)
{
    QByteArray body;
    for (const auto& [key, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Both sides are percent-encoded, so a '+', '&' or '=' inside a token or a code cannot be
        // read as form syntax: "a+b" is sent as "a%2Bb".
        body += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

QString protectToken(const QString& token, const char* description, bool* ok)
{
    // An absent token is stored as an empty string and is no failure. `ok` is set to false but
    // never to true, so one flag can gather the outcome of several calls.
    if (token.isEmpty())
        return {};
    const QString stored = SecretProtector::protect(token.toUtf8(), QString::fromLatin1(description));
    if (stored.isEmpty())
        *ok = false;
    return stored;
}

// Only the protected form is read: a value in any other form counts as no token.
QString unprotectToken(const QString& stored)
{
    if (!SecretProtector::isProtectedForm(stored))
        return {};
    QByteArray clear;
    if (!SecretProtector::unprotect(stored, &clear))
        return {};
    return QString::fromUtf8(clear);
}

// The returned pointer belongs to `storage` and holds until that buffer is changed or destroyed.
const char* storedText(QByteArray& storage, const QString& value)
{
    storage = value.toUtf8();
    return storage.constData();
}

} // namespace

GoogleDriveClient& GoogleDriveClient::instance()
{
    static GoogleDriveClient client;
    return client;
}

GoogleDriveClient::GoogleDriveClient(QObject* parent)
    : QObject(parent)
{
    // Building the client may already send requests and wait for them, when a stored refresh token
    // is found and the access token has expired or the email or folder is unknown.
    reset();
    // The members are cleared first because loadTokens leaves them as they were when the file is
    // missing or is not a JSON object. Unlike reset(), this hook sends no request.
    TestHooks::addReset(kResetName, [this] {
        m_accessToken.clear();
        m_refreshToken.clear();
        m_tokenExpiry = QDateTime();
        m_email.clear();
        m_folderId.clear();
        m_lastError.clear();
        loadTokens();
    });
}

GoogleDriveClient::~GoogleDriveClient() = default;

void GoogleDriveClient::reset()
{
    // Without a stored refresh token, or when renewal fails, the client stays as loaded and asks
    // Google for nothing more.
    if (!loadTokens() || !ensureValidToken())
        return;
    // The email and the folder are looked up when the file lacked them, so a complete file with an
    // unexpired token causes no request here.
    if (m_email.isEmpty())
        m_email = fetchUserEmail();
    if (m_folderId.isEmpty())
        ensureBackupFolder();
}

const char* GoogleDriveClient::oauthClientIdForDesktopSignIn()
{
    // The buffer is static so that the pointer outlives the call; the next call of this function
    // rewrites it, so callers that need the text longer must copy it.
    static QByteArray storage;
    return storedText(storage, GoogleOAuth::configuredClientId());
}

const char* GoogleDriveClient::oauthClientSecretForDesktopSignIn()
{
    static QByteArray storage;
    return storedText(storage, GoogleOAuth::configuredClientSecret());
}

void GoogleDriveClient::setApiBase(const QString& base)
{
    QString trimmed = base.trimmed();
    while (trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    driveSettings().apiBase = trimmed;
}

QUrl GoogleDriveClient::apiBase()
{
    const QString base = driveSettings().apiBase;
    return QUrl(base.isEmpty() ? kGoogleApiBase : base);
}

void GoogleDriveClient::setUploadChunkSize(qint64 bytes)
{
    // Rounds down to whole units: 1000000 bytes give 3 units, or 786432 bytes. Less than one unit,
    // zero or a negative size selects the 8 MiB default.
    const qint64 units = bytes / kChunkUnit;
    driveSettings().chunkSize = units > 0 ? units * kChunkUnit : kDefaultChunkSize;
}

qint64 GoogleDriveClient::uploadChunkSize()
{
    return driveSettings().chunkSize;
}

QString GoogleDriveClient::tokensPath() const
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    // The folder is created here, so both reading and writing can rely on the path; QSaveFile does
    // not create missing folders.
    QDir().mkpath(base);
    return QDir::toNativeSeparators(base + QStringLiteral("/google_drive_tokens.json"));
}

bool GoogleDriveClient::loadTokens()
{
    QFile file(tokensPath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Broken JSON gives a document that is no object, and the members then keep their former
    // values.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    m_accessToken = unprotectToken(o.value(QStringLiteral("access_token")).toString());
    m_refreshToken = unprotectToken(o.value(QStringLiteral("refresh_token")).toString());
    m_email = o.value(QStringLiteral("email")).toString();
    m_folderId = o.value(QStringLiteral("folder_id")).toString();
    const QString expiry = o.value(QStringLiteral("expiry")).toString();
    // The time was saved without an offset and is read as local time, matching saveTokens. Missing
    // or unreadable text gives an invalid time, which makes ensureValidToken renew the token.
    m_tokenExpiry = expiry.isEmpty() ? QDateTime() : QDateTime::fromString(expiry, Qt::ISODate);
    // The refresh token alone decides success, since an access token can be renewed from it but
    // not the other way round.
    return !m_refreshToken.isEmpty();
}

bool GoogleDriveClient::saveTokens() const
{
    // Both protectToken calls report into this flag, and it is checked before the file is touched,
    // so a failure leaves the former file in place.
    bool protectedOk = true;
    QJsonObject o;
    o.insert(QStringLiteral("access_token"), protectToken(m_accessToken, "Google Drive access token", &protectedOk));
    o.insert(QStringLiteral("refresh_token"),
             protectToken(m_refreshToken, "Google Drive refresh token", &protectedOk));
    o.insert(QStringLiteral("email"), m_email);
    o.insert(QStringLiteral("folder_id"), m_folderId);
    o.insert(QStringLiteral("expiry"),
             m_tokenExpiry.isValid() ? m_tokenExpiry.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
                                     : QString());
    // A token that cannot be sealed is never written in the clear; the state in memory
    // stays valid for this run.
    if (!protectedOk) {
        qWarning() << "Google Drive tokens could not be protected; the token file was not written.";
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the real one at commit(), so an
    // interrupted write does not destroy the tokens already stored.
    QSaveFile file(tokensPath());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // Access is narrowed to the owner before the first byte is written, not after.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

bool GoogleDriveClient::ensureValidToken()
{
    // An access token without a valid expiry is treated as expired and renewed.
    if (!m_accessToken.isEmpty() && m_tokenExpiry.isValid() && QDateTime::currentDateTime() < m_tokenExpiry)
        return true;
    return refreshAccessToken();
}

bool GoogleDriveClient::refreshAccessToken()
{
    if (m_refreshToken.isEmpty()) {
        m_lastError = QStringLiteral("No refresh token");
        return false;
    }
    const QByteArray body = formBody({{QStringLiteral("client_id"), GoogleOAuth::configuredClientId()},
                                      {QStringLiteral("client_secret"), GoogleOAuth::configuredClientSecret()},
                                      {QStringLiteral("refresh_token"), m_refreshToken},
                                      {QStringLiteral("grant_type"), QStringLiteral("refresh_token")}});
    const QString previous = m_accessToken;
    // httpRequest adds a Bearer header whenever an access token is set. The token endpoint
    // identifies the client by the form fields, so the old token is taken out for this one
    // request.
    m_accessToken.clear();
    int status = 0;
    const QByteArray answer = httpRequest(QStringLiteral("POST"), GoogleOAuth::tokenEndpoint(), body,
                                          QStringLiteral("application/x-www-form-urlencoded"), &status);
    if (status != 200) {
        // The old token comes back with its old expiry, so the next ensureValidToken tries the
        // renewal again if that time has passed.
        m_accessToken = previous;
        m_lastError = QStringLiteral("Token refresh failed (%1): %2")
                          .arg(status)
                          .arg(QString::fromUtf8(answer.left(300)));
        return false;
    }
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    m_accessToken = o.value(QStringLiteral("access_token")).toString();
    const int lifetime = o.value(QStringLiteral("expires_in")).toInt(kDefaultLifetimeSeconds);
    // The token counts as expired a minute early, so a request started just before the limit does
    // not reach Google with a dead token: 3600 seconds are kept as 3540.
    m_tokenExpiry = QDateTime::currentDateTime().addSecs(lifetime - 60);
    const QString renewed = o.value(QStringLiteral("refresh_token")).toString();
    // Google often sends no new refresh token on renewal; the present one then stays in use and
    // must not be overwritten with an empty value.
    if (!renewed.isEmpty())
        m_refreshToken = renewed;
    // A failed save does not fail the renewal: the new token still serves this run.
    saveTokens();
    return !m_accessToken.isEmpty();
}

bool GoogleDriveClient::connectAccount(QWidget* parentForDialogs)
{
    Q_UNUSED(parentForDialogs); // the browser is the flow's only window
    const QString clientId = GoogleOAuth::configuredClientId();
    if (clientId.isEmpty()) {
        m_lastError = QStringLiteral("This installation has no Google OAuth client, so Google Drive cannot be connected.");
        return false;
    }
    GoogleLoopbackRedirect listener;
    QString listenError;
    // Listening starts before the browser opens, because the redirect address comes from the
    // listener and Google's answer may arrive at once.
    if (!listener.listen(&listenError)) {
        m_lastError = QStringLiteral("Cannot start local auth server: %1").arg(listenError);
        return false;
    }
    const QString redirectUri = listener.redirectUri();
    // The verifier stays here and just its hash goes to the browser. Google later compares the
    // two, so a code caught on the way cannot be exchanged without the verifier. The state is
    // passed to wait() to tie the callback to this attempt.
    const QString verifier = GoogleLoopbackRedirect::newCodeVerifier();
    const QString state = GoogleLoopbackRedirect::newState();

    QUrl authorization = GoogleOAuth::authorizationEndpoint();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), kScope.trimmed());
    // Offline access together with forced consent makes Google issue a refresh token again for an
    // account that had already agreed; without one the connection would end with the first access
    // token.
    query.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("consent"));
    query.addQueryItem(QStringLiteral("code_challenge"), GoogleLoopbackRedirect::codeChallenge(verifier));
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    authorization.setQuery(query);

    if (!QDesktopServices::openUrl(authorization)) {
        m_lastError = QStringLiteral("Cannot open browser for Google sign-in.");
        return false;
    }
    // Blocks until the browser comes back or browserWaitMs() has passed. An answer with neither
    // error nor code is reported below as timed out or cancelled.
    const GoogleLoopbackRedirect::Result callback =
        listener.wait(state, GoogleOAuth::browserWaitMs(), kBrowserAnswer);
    if (!callback.error.isEmpty()) {
        m_lastError = QStringLiteral("Google authorization error: %1").arg(callback.error);
        return false;
    }
    if (callback.code.isEmpty()) {
        m_lastError = QStringLiteral("Authorization timed out or was cancelled.");
        return false;
    }

    // The exchange must repeat the redirect address of the authorization request exactly, so the
    // same string is passed on.
    const QString exchangeError = exchangeCodeForTokens(callback.code, redirectUri, verifier);
    if (!exchangeError.isEmpty() || m_refreshToken.isEmpty() || m_accessToken.isEmpty()) {
        if (!exchangeError.isEmpty())
            m_lastError = exchangeError;
        return false;
    }
    m_email = fetchUserEmail();
    // A missing folder does not undo the sign-in: the account stays connected and the problem is
    // just logged.
    if (!ensureBackupFolder())
        qWarning().noquote() << "ensureBackupFolder:" << m_lastError;
    // The exchange has already saved the tokens, but before the email and folder id were known;
    // this second save adds them.
    saveTokens();
    emit connectionChanged(true);
    return true;
}

QString GoogleDriveClient::exchangeCodeForTokens(const QString& code, const QString& redirectUri,
                                                 const QString& verifier)
{
    const QByteArray body = formBody({{QStringLiteral("code"), code},
                                      {QStringLiteral("client_id"), GoogleOAuth::configuredClientId()},
                                      {QStringLiteral("client_secret"), GoogleOAuth::configuredClientSecret()},
                                      {QStringLiteral("redirect_uri"), redirectUri},
                                      {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                      {QStringLiteral("code_verifier"), verifier}});
    // Keeps a former account's token out of the request that follows, since httpRequest would send
    // it as a Bearer header.
    m_accessToken.clear();
    int status = 0;
    const QByteArray answer = httpRequest(QStringLiteral("POST"), GoogleOAuth::tokenEndpoint(), body,
                                          QStringLiteral("application/x-www-form-urlencoded"), &status);
    if (status != 200) {
        m_lastError = QStringLiteral("Token exchange failed (%1): %2")
                          .arg(status)
                          .arg(QString::fromUtf8(answer.left(400)));
        return m_lastError;
    }
    const QJsonObject o = QJsonDocument::fromJson(answer).object();
    m_accessToken = o.value(QStringLiteral("access_token")).toString();
    m_refreshToken = o.value(QStringLiteral("refresh_token")).toString();
    const int lifetime = o.value(QStringLiteral("expires_in")).toInt(kDefaultLifetimeSeconds);
    m_tokenExpiry = QDateTime::currentDateTime().addSecs(lifetime - 60);
    if (m_accessToken.isEmpty()) {
        m_lastError = QStringLiteral("No access_token in response");
        return m_lastError;
    }
    // Without a refresh token the connection would last about an hour, so this counts as a failure
    // and tells the user how to make Google issue one.
    if (m_refreshToken.isEmpty()) {
        m_lastError = QStringLiteral("No refresh_token received. Revoke app access at %1 and try again.")
                          .arg(kAccountAccessPage);
        return m_lastError;
    }
    saveTokens();
    return {};
}

QString GoogleDriveClient::fetchUserEmail()
{
    // May renew the token first. An empty result stands for any failure, so callers treat it as an
    // unknown address.
    if (!ensureValidToken())
        return {};
    int status = 0;
    const QByteArray answer =
        httpRequest(QStringLiteral("GET"),
                    GoogleOAuth::googleEndpoint(kGoogleApiBase, QStringLiteral("/oauth2/v2/userinfo")), {}, {},
                    &status);
    if (status != 200)
        return {};
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("email")).toString();
}

void GoogleDriveClient::disconnectAccount()
{
    // Memory and file are cleared before the signal goes out, so a directly connected slot already
    // finds the client disconnected.
    m_accessToken.clear();
    m_refreshToken.clear();
    m_email.clear();
    m_folderId.clear();
    m_tokenExpiry = QDateTime();
    QFile::remove(tokensPath());
    emit connectionChanged(false);
}

bool GoogleDriveClient::waitFor(QNetworkReply* reply, int timeoutMs)
{
    // A reply that has already finished will not signal again, and the loop would then run for the
    // full timeout.
    if (reply->isFinished())
        return true;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    loop.exec();
    if (reply->isFinished())
        return true;
    // A timed-out request is stopped here, but the reply still belongs to the caller, which must
    // delete it.
    reply->abort();
    return false;
}

QByteArray GoogleDriveClient::httpRequest(const QString& method, const QUrl& url, const QByteArray& body,
                                          const QString& contentType, int* httpStatus,
                                          QList<std::pair<QByteArray, QByteArray>> extraHeaders)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent);
    // Redirects are not followed, so the Bearer header is not carried to another address; the
    // caller gets the 3xx status itself.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_accessToken.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + m_accessToken.toUtf8());
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    // Set last, so a caller's header replaces one of the same name set above.
    for (const auto& [name, value] : extraHeaders)
        request.setRawHeader(name, value);

    QNetworkReply* reply = nullptr;
    // Method names are matched in upper case; any other text gives no reply and an empty answer.
    // GET and DELETE ignore the body.
    if (method == QLatin1String("GET"))
        reply = m_nam.get(request);
    else if (method == QLatin1String("POST"))
        reply = m_nam.post(request, body);
    else if (method == QLatin1String("PATCH"))
        reply = m_nam.sendCustomRequest(request, "PATCH", body);
    else if (method == QLatin1String("DELETE"))
        reply = m_nam.deleteResource(request);
    else if (method == QLatin1String("PUT"))
        reply = m_nam.put(request, body);
    if (!reply) {
        m_lastError = QStringLiteral("Unknown HTTP method");
        return {};
    }
    QByteArray answer;
    // On a timeout httpStatus is not written, so callers start it at 0 and read 0 as no HTTP
    // answer.
    if (!waitFor(reply, kRequestTimeoutMs)) {
        m_lastError = QStringLiteral("Network timeout");
    } else {
        const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int status = code.isValid() ? code.toInt() : 0;
        if (httpStatus)
            *httpStatus = status;
        answer = reply->readAll();
        // The answer is dropped only when no HTTP status arrived, as with a failed connection. For
        // a status such as 400 the body is kept, because callers quote it in their error text.
        if (reply->error() != QNetworkReply::NoError && status == 0) {
            m_lastError = reply->errorString();
            answer.clear();
        }
    }
    reply->deleteLater();
    return answer;
}
