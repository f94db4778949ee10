/*
 * Signs a user in by email, by username, through Google or with a login saved on this device, and
 * gathers the result in the manager's session fields. Where the business API is configured it
 * decides alone: the account is read, a business chosen, its database selected, the device
 * registered and the session saved. Without it, Firebase signs the user in and a stored profile
 * supplies the business. Online logins that end in failure go through failSignIn, while a saved
 * login returns a plain false so that its caller can try another way.
 */
#include "auth/authmanager.h"
#include "auth/authshared.h"
#include "auth/driveaccount.h"

#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"

#include <QDebug>

namespace {

using AuthShared::kPhpApi;
const QString kDeviceName = QStringLiteral("ORVANE Desktop");
const QString kDevicePlatform = QStringLiteral("desktop");

// The provider lives in a function-local static, so it exists at the first call whatever order the
// program's static objects are built in. It is returned by reference because the setter and the
// reset both assign through it.
std::function<QString()>& driveEmailProvider()
{
    static std::function<QString()> provider;
    // The initializer of a static runs once, so repeated calls still add a single reset. The
    // lambda enters this function again only when the reset itself runs.
    static const bool registered = [] {
        TestHooks::addReset([] { driveEmailProvider() = nullptr; });
        return true;
    }();
    Q_UNUSED(registered);
    return provider;
}

// Signing in as another Google account than the one the Drive backup uses must not keep
// uploading this business's backups into the previous account's Drive.
void resetDriveForDifferentAccount(const QString& accountEmail, const DriveDisconnectHook& disconnect)
{
    // An empty answer means there is nothing to disconnect, and addresses that differ only in case
    // count as the same account. An empty accountEmail differs from any connected address and
    // therefore leads to the disconnect.
    const QString current = DriveAccount::connectedEmail();
    if (current.isEmpty() || current.compare(accountEmail, Qt::CaseInsensitive) == 0)
        return;
    if (disconnect)
        disconnect();
    qInfo().noquote() << "Google Drive integration reset for account change from" << current << "to"
                      << accountEmail;
}

} // namespace

// Replaces whatever provider was set before. Passing an empty function takes connectedEmail() back
// to reporting no account.
void DriveAccount::setConnectedEmailProvider(std::function<QString()> provider)
{
    driveEmailProvider() = std::move(provider);
}

// Asks the provider anew on each call and keeps no copy, so the answer follows the provider's
// state. A missing provider and a blank answer both give an empty text.
QString DriveAccount::connectedEmail()
{
    const auto& provider = driveEmailProvider();
    return provider ? provider().trimmed() : QString();
}

// The business API answers with every business the account belongs to. The session opens
// the business the account owns; an account that owns none and belongs to several is asked
// which one to open. A business is never taken silently, since anybody can add an account
// to their own business and would then have its holder working in their books.
bool AuthManager::chooseApiBusiness()
{
    // Cleared before anything can fail, so neither a refused choice nor an account without a
    // business leaves the previous session's business in the fields.
    m_businessId.clear();
    m_business.clear();
    QVariantList candidates;
    QVariantMap owned;
    for (const QVariant& entry : ApiClient::instance().businesses()) {
        const QVariantMap business = entry.toMap();
        if (business.value(QStringLiteral("id")).toString().isEmpty())
            continue;
        candidates << business;
        // The first owned business wins, because owned is no longer empty when later ones are
        // reached. With a member entry A followed by owner entries B and C, all three become
        // candidates and B is opened without a question.
        if (owned.isEmpty()
            && business.value(QStringLiteral("role")).toString().trimmed().compare(QLatin1String("owner"),
                                                                                  Qt::CaseInsensitive)
                   == 0)
            owned = business;
    }
    // Order of preference: the owned business, then a sole candidate, then the chooser's answer.
    // With no candidates at all, chosen stays empty and the method still returns true.
    QVariantMap chosen = owned;
    if (chosen.isEmpty() && candidates.size() == 1)
        chosen = candidates.first().toMap();
    if (chosen.isEmpty() && candidates.size() > 1) {
        // The answer is an index into candidates. With three of them, 0 to 2 are accepted;
        // anything else, including the -1 used when no chooser is set, ends the sign-in with a
        // message that tells the two cases apart.
        const int index = m_businessChooser ? m_businessChooser(candidates) : -1;
        if (index < 0 || index >= candidates.size()) {
            m_lastError = m_businessChooser
                              ? QStringLiteral("No business was chosen. Sign in again and choose the business to open.")
                              : QStringLiteral("This account belongs to several businesses; choose one on the sign-in "
                                               "screen.");
            return false;
        }
        chosen = candidates.at(index).toMap();
    }
    // An account without a business arrives here with an empty map and so gets an empty id.
    // Callers have to test m_businessId after a true result to tell this case from an opened
    // business.
    m_businessId = chosen.value(QStringLiteral("id")).toString();
    m_business = chosen;
    // Gives a name only for an owner whose shown name is blank or equals the part of the email
    // before the @. Shown as "shop1", with an email starting "shop1@" and an owner_name of "Main
    // Owner", the user becomes "Main Owner"; a name that differs from the email part is kept.
    if (const QString owner = AuthShared::ownerSetupName(m_business, m_displayName, m_email); !owner.isEmpty())
        m_displayName = owner;
    m_user.insert(QStringLiteral("uid"), m_uid);
    m_user.insert(QStringLiteral("business_id"), m_businessId);
    return true;
}

// The chooser is called in the middle of the sign-in and must return its answer directly. Without
// one, an API account that owns no business but belongs to several cannot get past
// chooseApiBusiness().
void AuthManager::setBusinessChooser(BusinessChooser chooser)
{
    m_businessChooser = std::move(chooser);
}

// Moves the ApiClient's accepted login into the session fields, so a login must have succeeded
// just before. The user is taken first because the Drive check and the business choice read the
// email and name. False means that no business was chosen among several; having none returns true
// with m_needsSetup set.
bool AuthManager::takeApiSignIn()
{
    takeApiSessionUser(true);
    m_idToken = ApiClient::instance().token();
    // An API session is kept here with its token alone. A refresh token or expiry left from an
    // earlier Firebase session would otherwise be saved beside a token it does not belong to.
    m_refreshToken.clear();
    m_tokenExpiry = QDateTime();
    m_authProvider = kPhpApi;
    resetDriveForDifferentAccount(m_email, m_driveDisconnect);
    if (!chooseApiBusiness())
        return false;
    m_needsSetup = m_businessId.isEmpty();
    m_offlineMode = false;
    return true;
}

// Returns false in every case so that callers can end with one return statement. The error is
// stored before the session is published and the signal sent. Session fields are left alone, so a
// caller that must drop them does so first.
bool AuthManager::failSignIn(const QString& message)
{
    m_lastError = message;
    publishSession();
    emit loginFailed(message);
    return false;
}

// A failure is only logged, because the online sign-in has already succeeded and stands without
// the offline copy.
void AuthManager::cacheOfflineLogin(const QString& password)
{
    if (!saveLocalOfflineCredentials(m_email, m_username, password))
        qWarning().noquote() << "Could not cache offline credentials:" << m_lastError;
}

// A null password means there was none to cache, as with Google. The error is cleared after
// caching, so a message left by device registration or by the cache is not published with a
// successful session. Publishing precedes the signal, so directly connected slots run after it.
void AuthManager::completeSignIn(const QString* password)
{
    bootstrapCloudAndLocal();
    if (password)
        cacheOfflineLogin(*password);
    m_lastError.clear();
    publishSession();
    emit loginSucceeded(m_uid, m_businessId);
}

// Registers this device with the business and adopts the code the server returns for document
// numbers. Only a failed registration gives false; when the code is not adopted, just the log line
// is left out. Both callers select the business database first and treat false as a warning.
bool AuthManager::registerThisDevice(qint64 businessId)
{
    ApiClient& api = ApiClient::instance();
    QString code;
    if (!api.registerDevice(businessId, kDeviceName, kDevicePlatform, &code)) {
        m_lastError = api.lastError();
        return false;
    }
    if (DatabaseManager::adoptAssignedDeviceCode(QString::number(businessId), code))
        qInfo().noquote() << "Device code for document numbers:" << DatabaseManager::numberingDeviceTag();
    return true;
}

// Common end of the email and Google logins over the API. True covers two outcomes, a finished
// sign-in and an account that still needs setup, which the emitted signal tells apart.
bool AuthManager::finishApiSignIn(const QString* password)
{
    if (!takeApiSignIn()) {
        // The message is copied before the fields are cleared so that it survives for failSignIn.
        // The client's token is dropped too, or the abandoned login would go on being used for
        // later requests.
        const QString message = m_lastError;
        clearSessionFields();
        ApiClient::instance().setToken(QString());
        return failSignIn(message);
    }
    // Without a business there is no database to select and nothing to register the device with.
    // The session is saved, but the password is not cached and loginSucceeded is not emitted.
    if (m_needsSetup) {
        saveLocalSession();
        publishSession();
        emit needsSetup();
    } else {
        if (!selectBusinessDatabase())
            return failSignIn(m_lastError);
        // Signing in does not wait for the registry; numbers keep the code this machine has.
        if (!registerThisDevice(m_businessId.toLongLong()))
            qWarning().noquote() << "Device registration failed:" << m_lastError;
        // Comes after the database selection, so a failure there returns before this method writes
        // the session row.
        saveLocalSession();
        completeSignIn(password);
    }
    announceSessionChanged();
    return true;
}

// Turns the profile result into one of three outcomes: a failed read ends the sign-in, a found
// profile with a business opens it, and anything else goes to setup. A profile found without a
// business id therefore counts as needing setup.
bool AuthManager::finishDocumentStoreSignIn(ProfileLoad profile, const QString* password)
{
    // A profile that could not be read is not an account without a business: sending the
    // owner to setup would create a second business for it.
    if (profile == ProfileLoad::ReadFailed)
        return failSignIn(m_lastError);
    if (profile == ProfileLoad::Found && !m_businessId.isEmpty()) {
        m_needsSetup = false;
        loadBusiness(m_businessId);
        FirebaseClient::instance().setBusinessId(m_businessId);
        saveLocalSession();
        completeSignIn(password);
    } else {
        m_needsSetup = true;
        m_businessId.clear();
        saveLocalSession();
        publishSession();
        emit needsSetup();
    }
    announceSessionChanged();
    return true;
}

// The email is trimmed but the password is used exactly as typed, so a password made of spaces
// passes the check for empty input. When the API is configured its refusal is final, with no
// second try at Firebase.
bool AuthManager::loginWithEmailPassword(const QString& emailIn, const QString& password)
{
    const Publisher publish{this};
    m_lastError.clear();
    m_needsSetup = false;
    m_offlineMode = false;
    const QString email = emailIn.trimmed();
    if (email.isEmpty() || password.isEmpty())
        return failSignIn(QStringLiteral("Email and password are required."));

    ensureSessionTable();
    ensureDeviceId();
    ApiClient& api = ApiClient::instance();
    // The device id has to be with the client before the login request is made, which is why
    // ensureDeviceId() runs ahead of this.
    api.setDeviceUuid(m_deviceId);

    if (api.isConfigured()) {
        if (!api.login(email, password))
            return failSignIn(api.lastError());
        return finishApiSignIn(&password);
    }

    FirebaseClient& store = FirebaseClient::instance();
    QString uid;
    QString token;
    QString refresh;
    QDateTime expiry;
    if (!store.signInWithEmailPassword(email, password, &uid, &token, &refresh, &expiry, true))
        return failSignIn(store.lastError());
    // The uid and tokens are stored before the profile is fetched, since the fetch is keyed by
    // m_uid. The email is stored before the Drive check that compares it with the connected
    // account.
    m_uid = uid;
    takeStoreTokens(token, refresh, expiry);
    m_email = email;
    m_authProvider = QStringLiteral("password");
    resetDriveForDifferentAccount(m_email, m_driveDisconnect);

    return finishDocumentStoreSignIn(fetchUserProfile(m_uid), &password);
}

// Tries the login saved on this device, then the API, and only without an API the store's username
// table. Typed as " Sam ", the name is looked up as "sam", while "Sam" is kept for display should
// the API return no username.
bool AuthManager::loginWithUsernamePassword(const QString& usernameIn, const QString& password)
{
    const Publisher publish{this};
    m_lastError.clear();
    const QString typed = usernameIn.trimmed();
    const QString identity = typed.toLower();

    if (loginWithSavedLogin(identity, password))
        return true;
    // A wrong password for a login this device knows is not tried against the cloud.
    if (m_offlineFailure == OfflineLoginFailure::WrongPassword)
        return failSignIn(m_lastError);

    ApiClient& api = ApiClient::instance();
    if (api.isConfigured()) {
        ensureSessionTable();
        ensureDeviceId();
        api.setDeviceUuid(m_deviceId);
        if (!api.login(identity, password))
            return failSignIn(api.lastError());
        takeApiSessionUser(true);
        if (m_username.isEmpty())
            m_username = typed;
        m_idToken = api.token();
        m_authProvider = kPhpApi;
        m_offlineMode = false;
        if (!chooseApiBusiness()) {
            const QString message = m_lastError;
            clearSessionFields();
            api.setToken(QString());
            return failSignIn(message);
        }
        // Unlike the email and Google logins, a username login does not lead to setup: an account
        // without a business is refused. The flag is set first because failSignIn publishes the
        // session.
        if (m_businessId.isEmpty()) {
            m_needsSetup = true;
            return failSignIn(QStringLiteral("This account has no business assigned."));
        }
        m_needsSetup = false;
        if (!selectBusinessDatabase())
            return failSignIn(m_lastError);
        // A machine's first sign-in to a business may come by username: it needs its own
        // device code as much as one that came by e-mail.
        if (!registerThisDevice(m_businessId.toLongLong()))
            qWarning().noquote() << "Device registration failed:" << m_lastError;
        saveLocalSession();
        completeSignIn(&password);
        announceSessionChanged();
        return true;
    }

    if (identity.isEmpty())
        return failSignIn(QStringLiteral("Username required."));
    // Firebase is given an email and password, so the username must first be turned into an email.
    // A failed read and a missing entry end with the same message.
    QVariantMap mapping;
    if (!readStoreDocument(QStringLiteral("usernames"), identity, &mapping) || mapping.isEmpty())
        return failSignIn(QStringLiteral("Username not found."));
    const QString email = mapping.value(QStringLiteral("email")).toString();
    if (email.isEmpty())
        return failSignIn(QStringLiteral("Username map has no email."));
    m_username = identity;
    // The API was found unconfigured above, so this call goes on to the Firebase branch.
    return loginWithEmailPassword(email, password);
}

// Gets a Google id token first and then hands it to the API or to Firebase. No password is
// involved, so both finish methods receive nullptr and no offline login is cached.
bool AuthManager::loginWithGoogle(QWidget* parent)
{
    const Publisher publish{this};
    m_lastError.clear();
    m_needsSetup = false;
    m_offlineMode = false;
    ensureSessionTable();
    ensureDeviceId();

    QString idToken;
    QString googleEmail;
    QString googleName;
    QString googlePicture;
    if (!acquireGoogleIdToken(&idToken, &googleEmail, &googleName, &googlePicture, parent))
        return failSignIn(m_lastError);

    ApiClient& api = ApiClient::instance();
    if (api.isConfigured()) {
        api.setDeviceUuid(m_deviceId);
        if (!api.loginWithGoogleIdToken(idToken))
            return failSignIn(api.lastError());
        // Set once the API has accepted the token, so a refused login keeps the earlier picture,
        // and before finishApiSignIn() saves the session.
        m_photoUrl = googlePicture;
        return finishApiSignIn(nullptr);
    }

    m_email = googleEmail;
    m_displayName = googleName;
    m_photoUrl = googlePicture;
    m_authProvider = QStringLiteral("google");
    resetDriveForDifferentAccount(m_email, m_driveDisconnect);
    if (!signInFirebaseWithGoogleIdToken(idToken))
        return failSignIn(m_lastError);
    return finishDocumentStoreSignIn(fetchUserProfile(m_uid), nullptr);
}

// True means this device accepted the password, whether or not the cloud did. The cloud's part
// shows in m_offlineMode and m_cloudRefusal afterwards.
bool AuthManager::loginWithSavedLogin(const QString& usernameOrEmail, const QString& password,
                                      const std::function<void()>& accepted)
{
    const Publisher publish{this};
    if (!loginOfflineLocal(usernameOrEmail, password))
        return false;
    // Runs between the local check and the network attempt, so the caller learns of the acceptance
    // without waiting for the server.
    if (accepted)
        accepted();
    // Results of an earlier attempt are dropped before the new one, so only this attempt decides
    // whether a refusal is shown or a login is kept for later.
    m_cloudRefusal.clear();
    forgetSignInForCloud(m_uid);
    if (!upgradeOfflineSessionToCloud(usernameOrEmail, password) && m_offlineMode
        && ApiClient::instance().isConfigured()) {
        // No answer (or a server that cannot answer now): what she typed is kept sealed, and
        // the device signs in with it once the cloud answers. A refusal keeps nothing.
        const int status = ApiClient::instance().lastHttpStatus();
        // A status of 0, 429 or 503 keeps the typed login for a later try, and 401, 403 or 422
        // records a refusal. Others, such as 404, do neither.
        if (status == 0 || status == 429 || status >= 500)
            keepSignInForCloud(usernameOrEmail, password);
        else if (status == 401 || status == 403 || status == 422)
            m_cloudRefusal = AuthShared::kCloudRefusedPassword;
    }
    return true;
}

// Takes a session opened offline online, first with its saved token and then with the typed
// credentials. It needs a business already open, because that one must stay open. Once past the
// first check, a false return puts back the earlier m_lastError, as the offline sign-in itself
// still holds.
bool AuthManager::upgradeOfflineSessionToCloud(const QString& usernameOrEmail, const QString& password)
{
    const Publisher publish{this};
    const QString identity = usernameOrEmail.trimmed();
    if (identity.isEmpty() || password.isEmpty() || m_businessId.isEmpty())
        return false;
    const QString earlierError = m_lastError;
    ApiClient& api = ApiClient::instance();
    if (!api.isConfigured()) {
        m_lastError = earlierError;
        return false;
    }

    bool online = false;
    // Only a token issued by the API is offered to it; a session from another provider goes
    // straight to the typed credentials.
    if (m_authProvider == kPhpApi && !m_idToken.isEmpty()) {
        api.setDeviceUuid(m_deviceId);
        api.setToken(m_idToken);
        if (api.currentSession()) {
            online = true;
        } else {
            qInfo().noquote() << "Saved cloud token rejected (HTTP" << api.lastHttpStatus()
                              << "); signing in again with the typed credentials.";
        }
    }
    if (!online) {
        api.setDeviceUuid(m_deviceId);
        if (api.login(identity, password)) {
            // The open business is looked up instead of chosen again. Working offline in business
            // 7, a list of 3 and 7 takes 7, while a list holding only 3 leaves the session
            // offline.
            for (const QVariant& entry : api.businesses()) {
                const QVariantMap business = entry.toMap();
                if (business.value(QStringLiteral("id")).toString() != m_businessId)
                    continue;
                m_business = business;
                m_idToken = api.token();
                m_refreshToken.clear();
                m_tokenExpiry = QDateTime();
                m_authProvider = kPhpApi;
                online = true;
                break;
            }
            if (online) {
                m_offlineMode = false;
                // Stores the new token in the session row. The saved-token path has no new token
                // and so skips this.
                saveLocalSession();
            } else {
                qWarning().noquote() << "Cloud sign-in succeeded but business" << m_businessId
                                     << "is not in the account's business list; staying offline.";
            }
        } else {
            qInfo().noquote() << "Cloud upgrade after offline login skipped:" << api.lastError();
            // This device accepted the password and the account refuses it: it was changed
            // elsewhere, so the saved copy must not open the shop offline again.
            discardOfflineLoginAfterCloudRefusal(identity, api.lastHttpStatus());
        }
    }
    if (!online) {
        m_lastError = earlierError;
        return false;
    }
    // Both paths meet here. The mode changes before the announcements, so code that reacts to them
    // reads the online state.
    m_offlineMode = false;
    announceOfflineMode(false);
    announceSessionChanged();
    return true;
}
