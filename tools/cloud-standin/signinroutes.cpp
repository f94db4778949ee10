// Google's OAuth endpoints for installed applications (authorization, token, user info) and
// the control commands the sign-in tests need: accounts without a business and a look at
// what a setup left on the server.

#include "standingoogle.h"
#include "standinserver.h"

#include <QCryptographicHash>
#include <QHash>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

#include <memory>

namespace Standin {
namespace {

// The defaults let a test sign in without describing an account first.
struct GoogleAccount
{
    QString email = QStringLiteral("owner@example.com");
    QString name = QStringLiteral("Google Owner");
    QString picture = QStringLiteral("https://example.com/owner.png");
};

// What authorize remembers about a consent until exchange redeems the code. It is filled by
// position there, so the order of the fields matters.
struct PendingCode
{
    QString clientId;
    QString redirectUri;
    // Never empty in a stored code, since authorize insists on 43 characters. Exchange relies on
    // this to recognise a code it does not know.
    QString challenge;
    GoogleAccount account;
};

// One instance is shared by all the handlers of this module: the control commands configure it,
// authorize adds codes, exchange turns codes into tokens, and userInfo looks the tokens up.
struct GoogleState
{
    // Empty until the google.client command sets it, and authorize refuses everyone until then.
    QString clientId;
    QString clientSecret;
    GoogleAccount account;
    bool issueAccessToken = true;
    // Has an effect only while issueAccessToken is on as well.
    bool issueRefreshToken = true;
    QHash<QString, PendingCode> codes;             // one use each
    // Tokens map to a copy of the account taken at consent, so a later google.account command does
    // not change whom an existing token stands for.
    QHash<QString, GoogleAccount> accessTokens;
    QHash<QString, GoogleAccount> refreshTokens;
};

// Lets googleAccountOf reach the state from outside the handlers. The pointer is weak so that it
// does not keep the state alive: once the handlers that own it are gone, lock() gives null instead
// of old tokens. A later registration takes the place of an earlier one.
std::weak_ptr<GoogleState>& registeredState()
{
    static std::weak_ptr<GoogleState> state;
    return state;
}

// Id128 gives 32 hex digits without braces or dashes, so the token can go into a URL or a form
// unescaped.
QString randomToken(const QString& prefix)
{
    return prefix + QUuid::createUuid().toString(QUuid::Id128);
}

// The token client expects errors in this OAuth form and not in that of Reply::error. The status
// is 400 for each of them, invalid_client included.
Reply oauthError(const QString& error, const QString& description)
{
    return Reply::json({{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}}, 400);
}

// The S256 method of PKCE. A SHA-256 hash has 32 bytes, which make 44 base64 characters with one
// "=" at the end; without it 43 remain, the length authorize demands. The URL alphabet and the
// missing padding both matter, as exchange compares the texts exactly.
QString challengeOf(const QString& verifier)
{
    return QString::fromLatin1(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The consent page: the account configured by the test consents at once, and the browser
// is sent back to the loopback address with the code and the state.
Reply authorize(GoogleState& google, Request& r)
{
    const auto value = [&r](const char* key) {
        return r.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    const QString redirect = value("redirect_uri");
    // Without the test for empty, a request with no client_id would match a client that has not
    // been configured yet.
    if (value("client_id") != google.clientId || google.clientId.isEmpty())
        return oauthError(QStringLiteral("invalid_client"), QStringLiteral("The OAuth client was not found."));
    // The colon is part of the prefix, so a port has to follow the address. "localhost" is not
    // accepted in its place.
    if (!redirect.startsWith(QLatin1String("http://127.0.0.1:")))
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("redirect_uri must be a loopback address."));
    if (value("response_type") != QLatin1String("code") || value("code_challenge_method") != QLatin1String("S256")
        || value("code_challenge").size() != 43)
        return oauthError(QStringLiteral("invalid_request"), QStringLiteral("PKCE S256 with a code challenge is required."));
    const QString code = randomToken(QStringLiteral("code-"));
    // The account is copied now, so changing it between consent and exchange does not affect this
    // sign-in.
    google.codes.insert(code, PendingCode{google.clientId, redirect, value("code_challenge"), google.account});
    QUrl back(redirect);
    // The state was decoded when read and has to be encoded again, or a character such as & would
    // cut it short: a&b goes back as a%26b. Giving both values to one arg() call also keeps a "%1"
    // inside the state from being replaced. Note that setQuery drops any query the redirect
    // address already had.
    back.setQuery(QStringLiteral("code=%1&state=%2")
                      .arg(code, QString::fromLatin1(QUrl::toPercentEncoding(value("state")))));
    Reply reply;
    reply.status = 302;
    reply.contentType = "text/plain";
    reply.headers.append({QByteArrayLiteral("Location"), back.toEncoded()});
    return reply;
}

// Redeems a code or a refresh token. The grant type and the client are checked first, so a request
// with wrong client credentials does not use up its code.
Reply exchange(Server& server, GoogleState& google, Request& r)
{
    const QUrlQuery form(QString::fromLatin1(r.body));
    const auto value = [&form](const char* key) {
        return form.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };
    const QString grant = value("grant_type");
    if (grant != QLatin1String("authorization_code") && grant != QLatin1String("refresh_token"))
        return oauthError(QStringLiteral("unsupported_grant_type"),
                          QStringLiteral("Only authorization_code and refresh_token are supported."));
    if (value("client_id") != google.clientId || value("client_secret") != google.clientSecret)
        return oauthError(QStringLiteral("invalid_client"), QStringLiteral("Unauthorized client."));
    // Hands out a further access token for the same account. The refresh token stays valid and is
    // not sent again, there is no ID token in this answer, and the two issue switches are not
    // consulted.
    if (grant == QLatin1String("refresh_token")) {
        const auto known = google.refreshTokens.constFind(value("refresh_token"));
        if (known == google.refreshTokens.constEnd())
            return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("Token has been expired or revoked."));
        const QString access = randomToken(QStringLiteral("google-access-"));
        google.accessTokens.insert(access, known.value());
        return Reply::json({{QStringLiteral("access_token"), access},
                            {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                            {QStringLiteral("expires_in"), 3599}});
    }
    // Taking the code removes it before the remaining checks, so a failed attempt uses it up too:
    // after a wrong verifier, a second try with the right one gets invalid_grant. An unknown code
    // yields a default PendingCode, recognised by its empty challenge.
    const PendingCode pending = google.codes.take(value("code"));
    if (pending.challenge.isEmpty())
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("Malformed auth code."));
    // Must be the same text as in the authorization request, port included.
    if (pending.redirectUri != value("redirect_uri"))
        return oauthError(QStringLiteral("redirect_uri_mismatch"), QStringLiteral("Bad Request"));
    const QString verifier = value("code_verifier");
    // Only the client that started the sign-in knows the verifier; hashing it must give the
    // challenge that came with the authorization request.
    if (verifier.size() < 43 || challengeOf(verifier) != pending.challenge)
        return oauthError(QStringLiteral("invalid_grant"), QStringLiteral("Invalid code verifier."));

    // A random text and not a signed token, so nothing can be read from it. It has to be made
    // known to the server before the answer goes out, because the client may use it at once.
    const QString idToken = randomToken(QStringLiteral("google-id-"));
    // The business API's Google route accepts the token for this account.
    server.control({{QStringLiteral("cmd"), QStringLiteral("google.token")},
                    {QStringLiteral("id_token"), idToken},
                    {QStringLiteral("email"), pending.account.email},
                    {QStringLiteral("name"), pending.account.name}});
    QJsonObject answer{{QStringLiteral("id_token"), idToken},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), 3599},
                       {QStringLiteral("scope"), QStringLiteral("openid email profile")}};
    // With the access token switched off, the answer carries the ID token alone, and no refresh
    // token even if that switch is on.
    if (google.issueAccessToken) {
        const QString access = randomToken(QStringLiteral("google-access-"));
        google.accessTokens.insert(access, pending.account);
        answer.insert(QStringLiteral("access_token"), access);
        if (google.issueRefreshToken) {
            const QString refresh = randomToken(QStringLiteral("google-refresh-"));
            google.refreshTokens.insert(refresh, pending.account);
            answer.insert(QStringLiteral("refresh_token"), refresh);
        }
    }
    return Reply::json(answer);
}

Reply userInfo(GoogleState& google, Request& r)
{
    // Also the answer after google.expire_access, which is how a test makes a client fall back on
    // its refresh token.
    if (!google.accessTokens.contains(r.bearer))
        return Reply::error(401, QStringLiteral("Invalid Credentials"));
    const GoogleAccount account = google.accessTokens.value(r.bearer);
    // The subject is derived from the email, so the same address has the same id in every run, and
    // a different address counts as a different user.
    return Reply::json({{QStringLiteral("sub"), QString::fromLatin1(QCryptographicHash::hash(account.email.toUtf8(),
                                                                                              QCryptographicHash::Md5)
                                                                         .toHex())},
                        {QStringLiteral("email"), account.email},
                        {QStringLiteral("name"), account.name},
                        {QStringLiteral("picture"), account.picture}});
}

// Read-only view of one user, found by email: the user, the businesses and the devices registered
// across all of them.
QJsonObject accountState(Server& server, const QJsonObject& c)
{
    const qint64 userId = server.auth().userByEmail(c.value(QStringLiteral("email")).toString());
    // An id of 0 or less means that no user has this email.
    if (userId <= 0)
        return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), QStringLiteral("no such user")}};
    QJsonArray devices;
    QSqlQuery rows = server.store().run(
        QStringLiteral("SELECT business_id, device_uuid, name, platform, device_code FROM devices WHERE user_id=?"
                       " ORDER BY business_id, device_code"),
        {userId});
    while (rows.next())
        devices.append(QJsonObject{{QStringLiteral("business_id"), rows.value(0).toLongLong()},
                                   {QStringLiteral("device_uuid"), rows.value(1).toString()},
                                   {QStringLiteral("name"), rows.value(2).toString()},
                                   {QStringLiteral("platform"), rows.value(3).toString()},
                                   {QStringLiteral("device_code"), rows.value(4).toString()}});
    QJsonObject state{{QStringLiteral("user"), server.auth().userJson(userId)},
                      {QStringLiteral("businesses"), server.auth().businessesJson(userId)},
                      {QStringLiteral("devices"), devices}};
    const QString password = c.value(QStringLiteral("password")).toString();
    // password_ok appears only when a password was sent, so its absence means "not asked" and not
    // "wrong".
    if (!password.isEmpty())
        state.insert(QStringLiteral("password_ok"), server.auth().checkPassword(userId, password));
    return state;
}

void registerSigninRoutes(Server& server)
{
    // Each handler that needs the state captures a copy of this pointer, and those copies keep it
    // alive after this function returns.
    auto google = std::make_shared<GoogleState>();
    Server* s = &server;

    server.addControl(QStringLiteral("google.client"), [google](const QJsonObject& c) {
        google->clientId = c.value(QStringLiteral("client_id")).toString();
        google->clientSecret = c.value(QStringLiteral("client_secret")).toString();
        // Both switches are on unless the command turns them off, so sending it again without them
        // resets them. Codes and tokens already handed out remain.
        google->issueAccessToken = c.value(QStringLiteral("access_token")).toBool(true);
        google->issueRefreshToken = c.value(QStringLiteral("refresh_token")).toBool(true);
        return QJsonObject{};
    });
    server.addControl(QStringLiteral("google.account"), [google](const QJsonObject& c) {
        // Replaces all three fields. One left out becomes empty and does not fall back to the
        // default of GoogleAccount.
        google->account = GoogleAccount{c.value(QStringLiteral("email")).toString(),
                                        c.value(QStringLiteral("name")).toString(),
                                        c.value(QStringLiteral("picture")).toString()};
        return QJsonObject{};
    });
    // An account that has signed up but owns no business yet.
    server.addControl(QStringLiteral("account.create"), [s](const QJsonObject& c) {
        QString error;
        const qint64 id = s->auth().createUser(c.value(QStringLiteral("email")).toString(),
                                               c.value(QStringLiteral("name")).toString(),
                                               c.value(QStringLiteral("username")).toString(),
                                               c.value(QStringLiteral("password")).toString(), &error);
        // The error text is passed on only when no valid id came back.
        if (id <= 0)
            return QJsonObject{{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
        return QJsonObject{{QStringLiteral("user_id"), id}};
    });
    server.addControl(QStringLiteral("account.state"), [s](const QJsonObject& c) { return accountState(*s, c); });

    // The Google endpoints are public because the caller has no session with the business API yet;
    // the handlers check the client, code or token themselves.
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/o/oauth2/v2/auth"), Access::Public,
                    [google](Request& r) { return authorize(*google, r); });
    server.addRoute(QStringLiteral("POST"), QStringLiteral("/token"), Access::Public,
                    [s, google](Request& r) { return exchange(*s, *google, r); });
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/oauth2/v3/userinfo"), Access::Public,
                    [google](Request& r) { return userInfo(*google, r); });
    // Both versions of the user info address give the same answer.
    server.addRoute(QStringLiteral("GET"), QStringLiteral("/oauth2/v2/userinfo"), Access::Public,
                    [google](Request& r) { return userInfo(*google, r); });
    // Every access token handed out so far stops working (refresh tokens still do).
    server.addControl(QStringLiteral("google.expire_access"), [google](const QJsonObject&) {
        // Codes, refresh tokens and ID tokens are left alone, so a client can get a new access
        // token through the refresh grant.
        google->accessTokens.clear();
        return QJsonObject{};
    });
    registeredState() = google;
}

} // namespace

// Gives the email behind an access token issued here. The result is empty when the sign-in module
// is not registered or its state is gone, and when the token is empty, unknown or expired by
// command, so a caller cannot tell these cases apart.
QString googleAccountOf(const QString& accessToken)
{
    const std::shared_ptr<GoogleState> google = registeredState().lock();
    if (!google || accessToken.isEmpty())
        return {};
    const auto it = google->accessTokens.constFind(accessToken);
    return it == google->accessTokens.constEnd() ? QString() : it.value().email;
}

} // namespace Standin

ORVANE_STANDIN_MODULE(signin, Standin::registerSigninRoutes);
