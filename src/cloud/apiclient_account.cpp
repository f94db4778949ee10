// Account, sign-in, business, owner-credential, username and device endpoints.

#include "cloud/apiclient.h"

#include "core/secretprotector.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>

namespace {
QString encodedQueryValue(const QString& text)
{
    // Encodes the text as UTF-8 and escapes everything except letters, digits and "-", ".", "_",
    // "~", so a typed "&" or "=" cannot end the value: "a&b" becomes "a%26b". The result is plain
    // ASCII, which is why fromLatin1() loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The setting holds the protected form of the key, not the key itself. Under another name the
// stored value would not be found, and registrationKey() would make a different key.
const char kDeviceKeySetting[] = "cloud/deviceKey";

// The key this machine registers with: made at its first registration and kept protected.
// Once the server holds it, the device is registered from this machine only, so no other
// member takes the device's code by naming its id. Empty when it cannot be kept protected
// (the registration then goes as an earlier release's, without one).
QString registrationKey()
{
    QSettings settings;
    const QString stored = settings.value(QLatin1String(kDeviceKeySetting)).toString();
    QByteArray clear;
    // A stored value that cannot be opened, or opens to nothing, counts as missing: the code below
    // then makes a new key and overwrites the old entry.
    if (!stored.isEmpty() && SecretProtector::unprotect(stored, &clear) && !clear.isEmpty())
        return QString::fromLatin1(clear);
    QByteArray random(32, Qt::Uninitialized);
    // fillRange() counts 32-bit words, so 32 bytes are 8 words. The size has to stay a multiple of
    // 4, since the buffer starts uninitialized and a remainder would not be filled.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
    // 32 bytes give 43 characters without the padding. This text, not the raw bytes, is what gets
    // protected and sent, so the stored and the fresh path return the same string.
    const QByteArray key = random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QString sealed = SecretProtector::protect(key, QStringLiteral("ORVANE device key"));
    if (sealed.isEmpty())
        return {};
    settings.setValue(QLatin1String(kDeviceKeySetting), sealed);
    // Writes the sealed key out now, before registerDevice() sends the key to the server, instead
    // of leaving it to a later flush.
    settings.sync();
    return QString::fromLatin1(key);
}
} // namespace

// The common end of registration and both sign-ins. The token is checked before any member is
// written, so an answer without one fails and leaves the earlier session as it was.
bool ApiClient::applyAuthResponse(const QVariantMap& json)
{
    const QString token = json.value(QStringLiteral("token")).toString();
    const QVariantMap user = json.value(QStringLiteral("user")).toMap();
    const QVariantList businesses = json.value(QStringLiteral("businesses")).toList();
    if (token.isEmpty()) {
        m_lastError = QStringLiteral("Invalid server response");
        return false;
    }
    m_token = token;
    // Set together with the token, after the request has returned, so the pair names the base URL
    // in force at that moment. Changing one without the other would break the rule that ties a
    // token to its host.
    m_tokenBaseUrl = m_baseUrl;
    m_user = user;
    m_businesses = businesses;
    return true;
}

bool ApiClient::registerAccount(const QString& name, const QString& email, const QString& password,
                                const QString& businessName, const QVariantMap& settings)
{
    QVariantMap body{{QStringLiteral("name"), name},
                     {QStringLiteral("email"), email},
                     {QStringLiteral("password"), password},
                     {QStringLiteral("business_name"), businessName},
                     {QStringLiteral("device_uuid"), deviceUuid()}};
    if (!settings.isEmpty())
        body.insert(QStringLiteral("settings"), settings);
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/auth/register"), &body, &answer))
        return false;
    return applyAuthResponse(answer);
}

bool ApiClient::login(const QString& emailOrUsername, const QString& password)
{
    // The trimmed name goes out under both "identity" and "email", whichever of the two was typed.
    // The password is sent exactly as entered, spaces included.
    const QString identity = emailOrUsername.trimmed();
    const QVariantMap body{{QStringLiteral("identity"), identity},
                           {QStringLiteral("email"), identity},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("device_uuid"), deviceUuid()}};
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/auth/login"), &body, &answer))
        return false;
    return applyAuthResponse(answer);
}

bool ApiClient::loginWithGoogleIdToken(const QString& idToken)
{
    // Trimming serves the emptiness test alone; the token itself is sent unchanged.
    if (idToken.trimmed().isEmpty()) {
        m_lastError = QStringLiteral("Google ID token is empty");
        return false;
    }
    const QVariantMap body{{QStringLiteral("id_token"), idToken},
                           {QStringLiteral("device_uuid"), deviceUuid()}};
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/auth/google"), &body, &answer))
        return false;
    return applyAuthResponse(answer);
}

// Refreshes the user and the business list for the token already held; the token stays as it is.
// Both members are replaced after the answer passes its check, so a failure keeps the earlier
// values.
bool ApiClient::currentSession()
{
    if (m_token.isEmpty()) {
        m_lastError = QStringLiteral("No API session token is available");
        return false;
    }
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), QStringLiteral("/auth/me"), nullptr, &answer))
        return false;
    const QVariantMap user = answer.value(QStringLiteral("user")).toMap();
    // Read as text, so a numeric and a string id both pass, while a missing user or id gives an
    // empty text and is refused.
    if (user.value(QStringLiteral("id")).toString().isEmpty()) {
        m_lastError = QStringLiteral("Invalid current-session response");
        return false;
    }
    m_user = user;
    m_businesses = answer.value(QStringLiteral("businesses")).toList();
    return true;
}

bool ApiClient::verifyPassword(const QString& password)
{
    if (m_token.isEmpty()) {
        m_lastError = QStringLiteral("No API session token is available");
        // No request was made, so the status is set by hand: callers that look at lastHttpStatus()
        // see a refused session and not the status of some earlier call.
        m_lastStatus = 401;
        return false;
    }
    const QVariantMap body{{QStringLiteral("password"), password}};
    return request(QStringLiteral("POST"), QStringLiteral("/auth/verify-password"), &body, nullptr);
}

bool ApiClient::logout()
{
    // Sent before the members are cleared, because the request needs the token. The local session
    // ends whatever the outcome; the result just tells whether the server was told.
    const bool ok = request(QStringLiteral("POST"), QStringLiteral("/auth/logout"), nullptr, nullptr);
    m_token.clear();
    m_tokenBaseUrl.clear();
    m_businesses.clear();
    m_user.clear();
    return ok;
}

bool ApiClient::createBusiness(const QString& name, const QString& ownerName, const QString& phone,
                               const QString& address, const QVariantMap& settings,
                               qint64* createdBusinessId)
{
    QVariantMap body{{QStringLiteral("name"), name}};
    if (!ownerName.isEmpty())
        body.insert(QStringLiteral("owner_name"), ownerName);
    if (!phone.isEmpty())
        body.insert(QStringLiteral("phone"), phone);
    if (!address.isEmpty())
        body.insert(QStringLiteral("address"), address);
    if (!settings.isEmpty())
        body.insert(QStringLiteral("settings"), settings);
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/businesses"), &body, &answer))
        return false;
    const qint64 id = answer.value(QStringLiteral("id")).toLongLong();
    const QString createdName = answer.value(QStringLiteral("name")).toString();
    // A missing or non-numeric id converts to 0 and is refused here. The server has already
    // answered by then, so false does not prove that no business was created.
    if (id < 1 || createdName.isEmpty()) {
        m_lastError = QStringLiteral("Invalid business-create response");
        return false;
    }
    if (createdBusinessId)
        *createdBusinessId = id;
    // Lets businesses() show the new entry without another session request. It carries just these
    // three keys, whatever else the answer held.
    m_businesses.append(QVariantMap{{QStringLiteral("id"), id},
                                    {QStringLiteral("name"), createdName},
                                    {QStringLiteral("role"), answer.value(QStringLiteral("role")).toString()}});
    return true;
}

bool ApiClient::setOwnerCredentials(qint64 businessId, const QString& username, const QString& password)
{
    const QString name = username.trimmed();
    // An empty username means "leave it unchanged" and passes, so a password can be changed alone;
    // "ab" is refused. The length is measured after trimming.
    if (businessId < 1 || (!name.isEmpty() && name.size() < 3)) {
        m_lastError = QStringLiteral("A valid business and username are required.");
        return false;
    }
    QVariantMap body;
    if (!name.isEmpty())
        body.insert(QStringLiteral("username"), name);
    if (!password.isEmpty())
        body.insert(QStringLiteral("password"), password);
    if (body.isEmpty()) {
        m_lastError = QStringLiteral("Enter a username or a new password.");
        return false;
    }
    const QString path = QStringLiteral("/businesses/%1/owner-credentials").arg(businessId);
    QVariantMap answer;
    bool ok = request(QStringLiteral("PUT"), path, &body, &answer);
    // Some web servers refuse PUT outright (405, or their own 403/501 page): say it with POST.
    if (!ok && (m_lastStatus == 405
                || (m_lastNonJson && (m_lastStatus == 403 || m_lastStatus == 501)))) {
        qWarning().noquote() << "PUT owner-credentials rejected (HTTP" << m_lastStatus
                             << ") - retrying with POST";
        // Drops whatever the refused PUT left behind, so the checks below judge the POST answer
        // alone.
        answer.clear();
        ok = request(QStringLiteral("POST"), path, &body, &answer);
    }
    if (!ok)
        return false;
    // A successful status is not enough: the answer must also carry a true "ok".
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        m_lastError = QStringLiteral("Server did not confirm the update (unexpected response)");
        return false;
    }
    if (name.isEmpty())
        return true;
    const QString saved = answer.value(QStringLiteral("username")).toString();
    // The comparison is case-sensitive. For a requested "Anna", an answer of "anna" gets the
    // letter-case message, and an empty or different name gets the other one. Both return false
    // although the server confirmed the update, so a password sent along may already be in force.
    if (saved == name)
        return true;
    if (!saved.isEmpty() && saved.compare(name, Qt::CaseInsensitive) == 0)
        m_lastError = QStringLiteral(
            "The server saved the username in a different letter case. Please upload the updated "
            "vEdizu API files (Auth.php, auth.php, members.php).");
    else
        m_lastError = QStringLiteral("Server confirmed a different username than requested");
    return false;
}

// Both output pointers must be valid, as they are written without a check, and they are written on
// success only. checkUsernameAvailable() passes its own locals for this reason.
bool ApiClient::fetchUsernameAvailability(const QString& username, bool* available,
                                          QString* serverReason)
{
    QVariantMap answer;
    if (!request(QStringLiteral("GET"),
                 QStringLiteral("/auth/username-available?username=") + encodedQueryValue(username),
                 nullptr, &answer))
        return false;
    *available = answer.value(QStringLiteral("available")).toBool();
    *serverReason = answer.value(QStringLiteral("reason")).toString();
    return true;
}

// The result tells whether the question was answered, not whether the name is free: a taken name
// returns true with *available false. Callers have to read both.
bool ApiClient::checkUsernameAvailable(const QString& username, bool* available, QString* reason)
{
    if (available)
        *available = false;
    if (reason)
        reason->clear();
    const QString name = username.trimmed();
    // Puts the same text in lastError() and *reason, for refusals decided before anything is sent.
    auto refuse = [this, reason](const QString& message) {
        m_lastError = message;
        if (reason)
            *reason = message;
        return false;
    };
    if (name.size() < 3)
        return refuse(QStringLiteral("Username must be at least 3 characters."));
    if (!isConfigured() || !isLoggedIn())
        return refuse(QStringLiteral("Internet connection and server login are required to verify username."));

    bool free = false;
    QString serverReason;
    if (!fetchUsernameAvailability(name, &free, &serverReason)) {
        if (reason)
            *reason = m_lastError;
        return false;
    }
    if (available)
        *available = free;
    if (reason) {
        *reason = serverReason;
        // The server's own text wins. The default is used for a taken name without one; a free
        // name without a text leaves *reason empty.
        if (reason->isEmpty() && !free)
            *reason = QStringLiteral("Username is already in use");
    }
    // Sets the error text even though the call returns true, so lastError() explains a taken name
    // to callers that passed no reason.
    if (!free)
        m_lastError = reason ? *reason : QStringLiteral("Username is already in use on the server.");
    return true;
}

bool ApiClient::registerDevice(qint64 businessId, const QString& deviceName, const QString& platform,
                               QString* deviceCode)
{
    // Cleared first, so a failed request cannot leave an earlier code in the caller's variable.
    if (deviceCode)
        deviceCode->clear();
    QVariantMap body{{QStringLiteral("device_uuid"), deviceUuid()},
                     {QStringLiteral("name"), deviceName},
                     {QStringLiteral("platform"), platform}};
    // The first call also creates and stores the key. When none can be kept, the field is left out
    // instead of being sent empty.
    if (const QString key = registrationKey(); !key.isEmpty())
        body.insert(QStringLiteral("device_key"), key);
    QVariantMap answer;
    if (!request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/devices").arg(businessId), &body, &answer))
        return false;
    if (deviceCode) {
        // Upper-casing has to come before the removal: "ab-12" becomes "AB12", whereas the other
        // order would strip the small letters and leave "12". A missing code gives an empty text,
        // and the registration still counts as done.
        static const QRegularExpression notAllowed(QStringLiteral("[^A-Z0-9]"));
        *deviceCode = answer.value(QStringLiteral("device_code")).toString().toUpper().remove(notAllowed);
    }
    return true;
}
