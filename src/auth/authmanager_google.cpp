#include "auth/authmanager.h"
#include "auth/googleloopback.h"
#include "auth/googleoauthconfig.h"

#include "core/testhooks.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

constexpr int kDefaultBrowserWaitMs = 180000;

struct OAuthSettings
{
    QString configuredId;
    QString configuredSecret;
    QString endpointBase;
    int browserWaitMs = kDefaultBrowserWaitMs;
};

OAuthSettings buildTimeSettings()
{
    OAuthSettings settings;
#ifdef ORVANE_GOOGLE_DESKTOP_CLIENT_ID_DEFAULT
    settings.configuredId = QStringLiteral(ORVANE_GOOGLE_DESKTOP_CLIENT_ID_DEFAULT);
#endif
#ifdef ORVANE_GOOGLE_DESKTOP_CLIENT_SECRET_DEFAULT
    settings.configuredSecret = QStringLiteral(ORVANE_GOOGLE_DESKTOP_CLIENT_SECRET_DEFAULT);
#endif
    return settings;
}

OAuthSettings& oauthSettings()
{
    static OAuthSettings settings = buildTimeSettings();
    static const bool registered = [] {
        TestHooks::addReset([] { oauthSettings() = buildTimeSettings(); });
        return true;
    }();
    Q_UNUSED(registered);
    return settings;
}

QUrl endpoint(const QString& googleHost, const QString& path)
{
    QString base = oauthSettings().endpointBase;
    if (base.isEmpty())
        base = qEnvironmentVariable("ORVANE_GOOGLE_OAUTH_BASE_URL").trimmed();
    if (base.isEmpty())
        base = googleHost;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

const QByteArray kBrowserAnswer =
    GoogleLoopbackRedirect::answerPage("Google Sign-In successful", "You can close this window and return to Brantwell.");

// Waits for the reply without a time limit of its own and returns its whole body.
QByteArray waitForBody(QNetworkReply* reply)
{
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    const QByteArray body = reply->readAll();
    reply->deleteLater();
    return body;
}

// Google's error answer names the failure in "error" and "error_description"; the rest of
// the body may hold tokens and is never shown.
QString tokenAnswerSummary(const QJsonObject& answer)
{
    QStringList parts;
    for (const char* key : {"error", "error_description"}) {
        const QString value = answer.value(QLatin1String(key)).toString().trimmed();
        if (!value.isEmpty())
            parts << value.left(200);
    }
    return parts.isEmpty() ? QStringLiteral("(no error given)") : parts.join(QStringLiteral(": "));
}

} // namespace

QString GoogleOAuth::clientId()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVANE_GOOGLE_DESKTOP_CLIENT_ID").trimmed();
    return fromEnvironment.isEmpty() ? oauthSettings().configuredId.trimmed() : fromEnvironment;
}

QString GoogleOAuth::clientSecret()
{
    const QString fromEnvironment = qEnvironmentVariable("ORVANE_GOOGLE_DESKTOP_CLIENT_SECRET").trimmed();
    return fromEnvironment.isEmpty() ? oauthSettings().configuredSecret : fromEnvironment;
}

void GoogleOAuth::setConfiguredClient(const QString& clientId, const QString& clientSecret)
{
    oauthSettings().configuredId = clientId;
    oauthSettings().configuredSecret = clientSecret;
}

QString GoogleOAuth::configuredClientId()
{
    return oauthSettings().configuredId.trimmed();
}

QString GoogleOAuth::configuredClientSecret()
{
    return oauthSettings().configuredSecret;
}

QUrl GoogleOAuth::googleEndpoint(const QString& googleHost, const QString& path)
{
    return endpoint(googleHost, path);
}

QUrl GoogleOAuth::authorizationEndpoint()
{
    return endpoint(QStringLiteral("https://accounts.google.com"), QStringLiteral("/o/oauth2/v2/auth"));
}

QUrl GoogleOAuth::tokenEndpoint()
{
    return endpoint(QStringLiteral("https://oauth2.googleapis.com"), QStringLiteral("/token"));
}

QUrl GoogleOAuth::userInfoEndpoint()
{
    return endpoint(QStringLiteral("https://www.googleapis.com"), QStringLiteral("/oauth2/v3/userinfo"));
}

void GoogleOAuth::setEndpointBase(const QString& base)
{
    oauthSettings().endpointBase = base.trimmed();
}

int GoogleOAuth::browserWaitMs()
{
    return oauthSettings().browserWaitMs;
}

void GoogleOAuth::setBrowserWaitMs(int ms)
{
    oauthSettings().browserWaitMs = ms > 0 ? ms : kDefaultBrowserWaitMs;
}

bool AuthManager::acquireGoogleIdToken(QString* idTokenOut, QString* emailOut, QString* displayNameOut,
                                       QString* photoUrlOut, QWidget* parent)
{
    Q_UNUSED(parent); // the flow shows no window of its own
    m_lastError.clear();
    const QString clientId = GoogleOAuth::clientId();
    if (clientId.isEmpty()) {
        m_lastError = QStringLiteral(
            "Google sign-in needs a Google OAuth Desktop client ID in ORVANE_GOOGLE_DESKTOP_CLIENT_ID.");
        return false;
    }
    const QString verifier = GoogleLoopbackRedirect::newCodeVerifier();
    const QString challenge = GoogleLoopbackRedirect::codeChallenge(verifier);
    const QString state = GoogleLoopbackRedirect::newState();

    GoogleLoopbackRedirect listener;
    if (!listener.listen(nullptr)) {
        m_lastError = QStringLiteral("Cannot start local OAuth listener.");
        return false;
    }
    const QString redirect = listener.redirectUri();

    QUrl authorization = GoogleOAuth::authorizationEndpoint();
    QUrlQuery request;
    request.addQueryItem(QStringLiteral("client_id"), clientId);
    request.addQueryItem(QStringLiteral("redirect_uri"), redirect);
    request.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    request.addQueryItem(QStringLiteral("scope"), QStringLiteral("openid email profile"));
    request.addQueryItem(QStringLiteral("access_type"), QStringLiteral("offline"));
    request.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account consent"));
    request.addQueryItem(QStringLiteral("code_challenge"), challenge);
    request.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    request.addQueryItem(QStringLiteral("state"), state);
    authorization.setQuery(request);

    if (!QDesktopServices::openUrl(authorization)) {
        m_lastError = QStringLiteral("Could not open browser for Google Sign-In.");
        return false;
    }
    // Only the redirect that carries this flow's state counts; anything else that reaches
    // the port is answered and ignored.
    const GoogleLoopbackRedirect::Result callback =
        listener.wait(state, GoogleOAuth::browserWaitMs(), kBrowserAnswer);

    if (!callback.error.isEmpty()) {
        m_lastError = QStringLiteral("Google authorization error: %1").arg(callback.error);
        return false;
    }
    if (callback.code.isEmpty()) {
        m_lastError = !callback.arrived && callback.strayRequest
                          ? QStringLiteral("Google OAuth state validation failed.")
                          : QStringLiteral("Google Sign-In timed out or was cancelled.");
        return false;
    }

    QNetworkAccessManager network;
    QUrlQuery form;
    const auto add = [&form](const QString& key, const QString& value) {
        form.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                          QString::fromLatin1(QUrl::toPercentEncoding(value)));
    };
    add(QStringLiteral("code"), callback.code);
    add(QStringLiteral("client_id"), clientId);
    add(QStringLiteral("client_secret"), GoogleOAuth::clientSecret());
    add(QStringLiteral("redirect_uri"), redirect);
    add(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    add(QStringLiteral("code_verifier"), verifier);
    QNetworkRequest tokenRequest(GoogleOAuth::tokenEndpoint());
    tokenRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    const QJsonObject tokens =
        QJsonDocument::fromJson(waitForBody(network.post(tokenRequest, form.toString(QUrl::FullyEncoded).toLatin1())))
            .object();
    const QString idToken = tokens.value(QStringLiteral("id_token")).toString();
    if (idToken.isEmpty()) {
        m_lastError = QStringLiteral("Google did not return an id_token. Response: %1").arg(tokenAnswerSummary(tokens));
        return false;
    }

    QString email;
    QString name;
    QString picture;
    const QString accessToken = tokens.value(QStringLiteral("access_token")).toString();
    if (!accessToken.isEmpty()) {
        QNetworkRequest infoRequest(GoogleOAuth::userInfoEndpoint());
        infoRequest.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());
        const QJsonObject info = QJsonDocument::fromJson(waitForBody(network.get(infoRequest))).object();
        email = info.value(QStringLiteral("email")).toString();
        name = info.value(QStringLiteral("name")).toString();
        picture = info.value(QStringLiteral("picture")).toString();
    }
    if (idTokenOut)
        *idTokenOut = idToken;
    if (emailOut)
        *emailOut = email;
    if (displayNameOut)
        *displayNameOut = name;
    if (photoUrlOut)
        *photoUrlOut = picture;
    return true;
}
