/*
 * Signs users in, creates accounts, renews tokens and links a password, each through one blocking
 * POST to Firebase Authentication. The methods share a shape: check the configuration and input,
 * build the body, send it with postAuth, turn a refusal into a fail() message with the sent
 * secrets masked, then copy the answer into the caller's optional out-parameters. They differ in
 * what they do to the client's own session: Google sign-in and, by default, password sign-in
 * replace the token and m_localId and emit signals, refreshing and linking replace the token
 * alone, and creating an account leaves both as they were.
 */
#include "cloud/firebaseclient.h"

#include "cloud/cloudmessages.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {

using CloudMessages::kNotConfiguredLong;

const QString kNotConfigured = QStringLiteral("Firebase is not configured.");

// Firebase Authentication's provider id for Google identities.
const char* const kGoogleProviderId = "google.com";

QByteArray compactJson(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// E-mail and password go as typed: the service decides what it accepts.
QJsonObject credentialsBody(const QString& email, const QString& password)
{
    return {{QStringLiteral("email"), email},
            {QStringLiteral("password"), password},
            {QStringLiteral("returnSecureToken"), true}};
}

// A body that is not JSON, or whose top level is not an object, becomes an empty object, so the
// lookups that follow yield empty strings and end in the callers' own checks for a missing token.
QJsonObject jsonObjectOf(const QByteArray& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    return doc.isObject() ? doc.object() : QJsonObject();
}

// The "message" of the service's "error" object, or empty.
QString serviceMessage(const QByteArray& body)
{
    const QJsonObject error = jsonObjectOf(body).value(QStringLiteral("error")).toObject();
    const QJsonValue message = error.value(QStringLiteral("message"));
    return message.isUndefined() ? QString() : message.toString();
}

// Kept apart from serviceMessage() because that one returns an empty string both for a missing
// message and for one that is empty or not text; callers replace their own wording only when the
// key is present.
bool hasServiceMessage(const QByteArray& body)
{
    return jsonObjectOf(body).value(QStringLiteral("error")).toObject().contains(
        QStringLiteral("message"));
}

// Lifetime texts arrive as JSON strings ("3600"); a token is treated as expired a
// minute early so that a refresh starts before the service refuses it.
void writeExpiry(QDateTime* expiryOut, const QJsonValue& lifetime)
{
    // "3600" gives an expiry 3540 seconds from now. A missing value, a JSON number or unreadable
    // text converts to 0, and then the caller's variable keeps what it held.
    const qint64 seconds = lifetime.toString().toLongLong();
    if (expiryOut && seconds > 0)
        *expiryOut = QDateTime::currentDateTime().addSecs(seconds - 60);
}

// Out-parameters are optional and default to nullptr in the declarations, so each write goes
// through this check.
void writeOut(QString* out, const QString& value)
{
    if (out)
        *out = value;
}

// The session values of a successful sign-in answer, for the caller's out-parameters.
void writeSession(const QJsonObject& obj, const QString& localId, const QString& idToken,
                  QString* localIdOut, QString* idTokenOut, QString* refreshTokenOut,
                  QDateTime* expiryOut)
{
    writeOut(localIdOut, localId);
    writeOut(idTokenOut, idToken);
    writeOut(refreshTokenOut, obj.value(QStringLiteral("refreshToken")).toString());
    writeExpiry(expiryOut, obj.value(QStringLiteral("expiresIn")));
}

} // namespace

// With updateCurrentSession false this only checks the credentials and hands the tokens out: the
// client keeps its present token and user, and no success signal is emitted. Failures are
// signalled in both cases.
bool FirebaseClient::signInWithEmailPassword(const QString& email, const QString& password,
                                             QString* localIdOut, QString* idTokenOut,
                                             QString* refreshTokenOut, QDateTime* expiryOut,
                                             bool updateCurrentSession)
{
    if (!isConfigured()) {
        fail(kNotConfiguredLong, true);
        return false;
    }
    const QJsonObject body = credentialsBody(email, password);
    const Reply reply = postAuth(authUrl(QStringLiteral("signInWithPassword")), compactJson(body),
                                 QStringLiteral("application/json"));

    if (!reply.ok()) {
        // The text is picked in order of growing detail: the generic wording, then the parser's
        // error when the body is not JSON (a proxy's HTML page, say), then the service's own
        // message. The last two cannot both apply, since a message can only come from a body that
        // parsed.
        QString text = QStringLiteral("Firebase auth failed");
        QJsonParseError parseError;
        QJsonDocument::fromJson(reply.body, &parseError);
        if (parseError.error != QJsonParseError::NoError)
            text = parseError.errorString();
        if (hasServiceMessage(reply.body))
            text = serviceMessage(reply.body);
        // The password is passed along so that fail() can mask it should the answer echo it.
        fail(text, true, {password});
        return false;
    }

    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!doc.isObject()) {
        fail(QStringLiteral("Invalid auth response from Firebase."), true);
        return false;
    }
    const QJsonObject obj = doc.object();
    const QString idToken = obj.value(QStringLiteral("idToken")).toString();
    const QString localId = obj.value(QStringLiteral("localId")).toString();
    // Checked before any state changes, so an answer without a token leaves the current session in
    // place.
    if (idToken.isEmpty()) {
        fail(QStringLiteral("No idToken returned by Firebase Authentication."), true);
        return false;
    }
    if (updateCurrentSession) {
        setAuthToken(idToken);
        m_localId = localId;
    }
    // The out-parameters are filled before the signals below, so a slot that runs directly from
    // them already finds the caller's values and the client's session up to date.
    writeSession(obj, localId, idToken, localIdOut, idTokenOut, refreshTokenOut, expiryOut);

    if (updateCurrentSession) {
        emit authStateChanged(m_localId, true);
        emit syncFinished(true, QStringLiteral("Firebase auth successful"));
    }
    return true;
}

// Creates an account for somebody else while the present user stays signed in: the new tokens go
// only to the out-parameters, and neither m_idToken nor m_localId is touched. Failures are kept in
// lastError() without a signal.
bool FirebaseClient::createEmailPasswordAccount(const QString& email, const QString& password,
                                                QString* localIdOut, QString* idTokenOut,
                                                QString* refreshTokenOut, QDateTime* expiryOut)
{
    if (!isConfigured()) {
        fail(kNotConfigured, false);
        return false;
    }
    const QJsonObject body = credentialsBody(email, password);
    const Reply reply = postAuth(authUrl(QStringLiteral("signUp")), compactJson(body),
                                 QStringLiteral("application/json"));

    const QJsonDocument doc = QJsonDocument::fromJson(reply.body);
    if (!reply.ok() || !doc.isObject()) {
        // Masking comes before the cut to 500 characters. Cut first, a credential lying across the
        // limit would leave a fragment that no longer matches the value to be masked.
        fail(QStringLiteral("Could not create employee account: %1")
                 .arg(masked(QString::fromUtf8(reply.body), {password}).left(500)),
             false, {password});
        return false;
    }
    const QJsonObject obj = doc.object();
    const QString idToken = obj.value(QStringLiteral("idToken")).toString();
    const QString localId = obj.value(QStringLiteral("localId")).toString();
    // Unlike password sign-in, this also requires the localId, because the caller needs it to
    // refer to the new account.
    if (idToken.isEmpty() || localId.isEmpty()) {
        fail(QStringLiteral("Firebase did not return a new employee account."), false);
        return false;
    }
    writeSession(obj, localId, idToken, localIdOut, idTokenOut, refreshTokenOut, expiryOut);
    return true;
}

bool FirebaseClient::signInWithGoogleIdToken(const QString& googleIdToken, QString* localIdOut,
                                             QString* idTokenOut, QString* refreshTokenOut,
                                             QDateTime* expiryOut)
{
    if (!isConfigured()) {
        fail(kNotConfiguredLong, true);
        return false;
    }
    const QString googleToken = googleIdToken.trimmed();
    if (googleToken.isEmpty()) {
        fail(QStringLiteral("Google id_token is empty."), true);
        return false;
    }
    QJsonObject body;
    // postBody is itself a form-style string carried inside the JSON, of the shape
    // "id_token=<token>&providerId=google.com".
    body.insert(QStringLiteral("postBody"),
                QStringLiteral("id_token=%1&providerId=").arg(googleToken)
                    + QLatin1String(kGoogleProviderId));
    body.insert(QStringLiteral("requestUri"), QStringLiteral("http://localhost"));
    body.insert(QStringLiteral("returnIdpCredential"), true);
    body.insert(QStringLiteral("returnSecureToken"), true);
    const Reply reply = postAuth(authUrl(QStringLiteral("signInWithIdp")), compactJson(body),
                                 QStringLiteral("application/json"));

    if (!reply.ok()) {
        QString text = QStringLiteral("Google \u2192 Firebase auth failed");
        if (hasServiceMessage(reply.body))
            text = serviceMessage(reply.body);
        fail(text, true, {googleToken});
        return false;
    }
    const QJsonObject obj = jsonObjectOf(reply.body);
    const QString idToken = obj.value(QStringLiteral("idToken")).toString();
    const QString localId = obj.value(QStringLiteral("localId")).toString();
    // Both values must be present before the session is replaced, so the client never pairs a new
    // token with the previous user's id here.
    if (idToken.isEmpty() || localId.isEmpty()) {
        fail(QStringLiteral("Invalid Firebase response for Google sign-in."), true);
        return false;
    }
    setAuthToken(idToken);
    m_localId = localId;
    writeSession(obj, localId, idToken, localIdOut, idTokenOut, refreshTokenOut, expiryOut);
    emit authStateChanged(m_localId, true);
    emit syncFinished(true, QStringLiteral("Google Firebase auth successful"));
    return true;
}

// Trades a refresh token for a new ID token and makes that the client's token. m_localId stays as
// it is and no signal is emitted on success, as the user has not changed.
bool FirebaseClient::refreshIdToken(const QString& refreshToken, QString* idTokenOut,
                                    QString* refreshTokenOut, QDateTime* expiryOut)
{
    if (!isConfigured()) {
        fail(kNotConfigured, false);
        return false;
    }
    const QString token = refreshToken.trimmed();
    if (token.isEmpty()) {
        fail(QStringLiteral("refresh_token is empty"), false);
        return false;
    }
    // This endpoint takes a form body rather than JSON, so the token is percent-encoded: "a/b+c"
    // is sent as "a%2Fb%2Bc", where a bare "+" would be read as a blank.
    const QByteArray body = "grant_type=refresh_token&refresh_token="
                            + QUrl::toPercentEncoding(token);
    const Reply reply = postAuth(tokenUrl(), body,
                                 QStringLiteral("application/x-www-form-urlencoded"));
    if (!reply.ok()) {
        fail(QStringLiteral("Token refresh failed: %1")
                 .arg(masked(QString::fromUtf8(reply.body), {token}).left(300)),
             false, {token});
        return false;
    }
    const QJsonObject obj = jsonObjectOf(reply.body);
    // The token endpoint names its fields with underscores (id_token, refresh_token, expires_in),
    // unlike the idToken and expiresIn of the sign-in answers, which is why writeSession() is not
    // used here.
    const QString idToken = obj.value(QStringLiteral("id_token")).toString();
    if (idToken.isEmpty()) {
        fail(QStringLiteral("No id_token in refresh response"), false);
        return false;
    }
    setAuthToken(idToken);
    writeOut(idTokenOut, idToken);
    const QString newRefresh = obj.value(QStringLiteral("refresh_token")).toString();
    // When the answer brings no new refresh token, the one passed in is handed back, so the caller
    // can store the out-parameter without checking it.
    writeOut(refreshTokenOut, newRefresh.isEmpty() ? refreshToken : newRefresh);
    writeExpiry(expiryOut, obj.value(QStringLiteral("expires_in")));
    return true;
}

// Adds an e-mail and password to the account that currentIdToken belongs to, by updating that
// account instead of signing up a new one. The e-mail is trimmed here, the password goes exactly
// as given.
bool FirebaseClient::linkEmailPasswordToCurrentUser(const QString& email, const QString& password,
                                                    const QString& currentIdToken,
                                                    QString* idTokenOut, QString* refreshTokenOut,
                                                    QDateTime* expiryOut)
{
    if (!isConfigured()) {
        fail(kNotConfigured, false);
        return false;
    }
    const QString current = currentIdToken.trimmed();
    if (current.isEmpty()) {
        fail(QStringLiteral("Current idToken required to link credentials."), false);
        return false;
    }
    QJsonObject body;
    body.insert(QStringLiteral("idToken"), current);
    body.insert(QStringLiteral("email"), email.trimmed());
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("returnSecureToken"), true);
    const Reply reply = postAuth(authUrl(QStringLiteral("update")), compactJson(body),
                                 QStringLiteral("application/json"));
    // Told apart from a refusal, because a request that was not sent has no answer to draw a
    // message from.
    if (!reply.sent) {
        fail(QStringLiteral("Network request failed."), false);
        return false;
    }
    if (!reply.ok()) {
        QString text = QStringLiteral("Link email/password failed");
        if (QJsonDocument::fromJson(reply.body).isObject()) {
            if (hasServiceMessage(reply.body))
                text = serviceMessage(reply.body);
            // The two token codes are compared whole and replaced by advice. The next two are
            // searched for, so a longer code such as CREDENTIAL_TOO_OLD_LOGIN_AGAIN matches as
            // well, and they stay at the front of the text.
            if (text == QLatin1String("TOKEN_EXPIRED") || text == QLatin1String("INVALID_ID_TOKEN")) {
                text = QStringLiteral("Session expired. Please sign out and sign in again with "
                                      "Google, then try linking password.");
            } else if (text.contains(QLatin1String("EMAIL_EXISTS"))
                       || text.contains(QLatin1String("CREDENTIAL_TOO_OLD"))) {
                text = QStringLiteral("%1 \u2014 try signing out and back in with Google, then "
                                      "link password again.")
                           .arg(text);
            }
        }
        fail(text, false, {current, password});
        return false;
    }
    const QJsonObject obj = jsonObjectOf(reply.body);
    const QString idToken = obj.value(QStringLiteral("idToken")).toString();
    if (!idToken.isEmpty()) {
        // Stored as received: linking keeps the account, so its project cannot change.
        m_idToken = idToken;
        writeOut(idTokenOut, idToken);
    }
    const QString newRefresh = obj.value(QStringLiteral("refreshToken")).toString();
    // Without a new refresh token the caller's variable is left alone, so a value it already holds
    // survives; refreshIdToken() writes the old token back instead.
    if (!newRefresh.isEmpty())
        writeOut(refreshTokenOut, newRefresh);
    writeExpiry(expiryOut, obj.value(QStringLiteral("expiresIn")));
    return true;
}
