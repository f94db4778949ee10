/*
 * Takes an account from sign-in to a working business, and later changes its password or username.
 * completeBusinessSetup checks the form and picks one of two routes: completeBusinessApiSetup for
 * the business API, or completeDocumentStoreSetup, which links the password, claims a business and
 * registers the username in that order. Both routes fill the same session members (m_uid,
 * m_businessId, m_user, m_business), then prepare the local data and announce the login. Failures
 * return false with the reason in m_lastError, while registerUsername can also return true and
 * leave a notice there.
 */
#include "auth/authmanager.h"

#include "auth/authshared.h"
#include "auth/passwordrule.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/money/startingcash.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

using AuthShared::kPhpApi;
const QString kOffline = QStringLiteral("offline");
const QString kGooglePassword = QStringLiteral("google+password");
const QString kNeedsBusinessSession = QStringLiteral("A valid vEdizu business session is required.");
// This text is also a signal: registerUsername returns true with it in m_lastError, and
// completeDocumentStoreSetup compares against the same constant to stop setup. Wrapping it in a
// longer message would break that comparison.
const QString kUsernameTakenOnline =
    QStringLiteral("Username saved locally, but this username is already used online by another account.");

// The first day's till, as a branch added later gets one. A failure does not undo the
// business made in the cloud: the accounts page still offers the account.
void openFirstTill()
{
    QString error;
    if (!StartingCash::openForNewBusiness(nullptr, &error))
        qWarning().noquote() << error;
}

QString utcNowIso()
{
    // UTC at whole seconds with a trailing Z, so timestamps written on devices in different time
    // zones sort correctly as plain text.
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

// The business API keys businesses by positive integers.
qint64 positiveBusinessId(const QString& text)
{
    // Zero stands for "not a usable id", which callers test with <= 0. For example " 42 " gives
    // 42, while "-5", "12abc", a number too large for qint64 and a document store id such as
    // "biz_..." all give 0.
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

// A whole UUID: an id of a few hex digits can collide with another business's, and a
// document write would then replace that business.
QString newDocumentStoreBusinessId()
{
    return QStringLiteral("biz_%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

bool updateOfflineUsername(const QString& username, const QString& uid, const QString& businessId,
                           QString* error)
{
    QSqlQuery update(DatabaseManager::instance().sessionDatabase());
    // The placeholders are filled by position, so the bind calls must stay in the order username,
    // uid, business_id. An UPDATE that matches no row still executes without error, so true means
    // the statement ran, not that a credential row existed. Setup relies on this: it registers the
    // username before saveLocalOfflineCredentials is called.
    update.prepare(QStringLiteral("UPDATE offline_credentials SET username=? WHERE uid=? AND business_id=?"));
    update.addBindValue(username);
    update.addBindValue(uid);
    update.addBindValue(businessId);
    if (update.exec())
        return true;
    *error = update.lastError().text();
    return false;
}

} // namespace

// ---- Account password and username ----------------------------------------------------------

bool AuthManager::linkEmailPassword(const QString& email, const QString& password)
{
    const Publisher publish{this};
    if (m_uid.isEmpty()) {
        m_lastError = QStringLiteral("Sign in before changing the account password.");
        return false;
    }
    if (m_authProvider == kPhpApi) {
        // The email only confirms which account is meant: surrounding spaces and letter case are
        // ignored, and anything else that differs from m_email is refused before the server is
        // contacted.
        if (email.trimmed().compare(m_email, Qt::CaseInsensitive) != 0) {
            m_lastError = QStringLiteral("The account email cannot be changed here.");
            return false;
        }
        if (!PasswordRule::ownerPasswordLongEnough(password)) {
            m_lastError = PasswordRule::ownerRefusal();
            return false;
        }
        const qint64 businessId = positiveBusinessId(m_businessId);
        if (businessId <= 0) {
            m_lastError = kNeedsBusinessSession;
            return false;
        }
        ApiClient& api = ApiClient::instance();
        // The server goes first, so a refusal leaves the offline credential as it was. The current
        // username is sent along with the new password.
        if (!api.setOwnerCredentials(businessId, m_username, password)) {
            m_lastError = api.lastError();
            return false;
        }
        if (!saveLocalOfflineCredentials(m_email, m_username, password)) {
            // By now the server already has the new password, so false here does not mean that
            // nothing changed. The message says so and wraps the reason that
            // saveLocalOfflineCredentials left in m_lastError.
            m_lastError = QStringLiteral(
                "Password changed on the server, but the local offline credential could not be updated: %1")
                              .arg(m_lastError);
            return false;
        }
        m_user.insert(QStringLiteral("password_configured"), true);
        m_lastError.clear();
        return true;
    }
    if (m_authProvider == kOffline) {
        m_lastError = QStringLiteral("Sign in online to your vEdizu account before changing its password.");
        return false;
    }

    // Cleared first so that text found after a failed token check comes from that check and not
    // from an earlier operation. The general "Session expired" message is used only when the check
    // gave no reason.
    m_lastError.clear();
    if (!ensureValidFirebaseToken()) {
        if (m_lastError.isEmpty())
            m_lastError = QStringLiteral(
                "Session expired. Please sign out and sign in again with Google, then try linking password.");
        return false;
    }
    if (m_idToken.isEmpty()) {
        m_lastError = QStringLiteral("Sign in first (e.g. with Google) before linking password.");
        return false;
    }
    FirebaseClient& store = FirebaseClient::instance();
    QString token;
    QString refresh;
    QDateTime expiry;
    if (!store.linkEmailPasswordToCurrentUser(email, password, m_idToken, &token, &refresh, &expiry)) {
        m_lastError = store.lastError();
        return false;
    }
    // Linking hands back a new set of tokens. They replace the session's tokens before the profile
    // is written and the session saved, so that later steps do not go on with the old ones.
    takeStoreTokens(token, refresh, expiry);
    m_email = email;

    QVariantMap user = m_user;
    if (user.isEmpty())
        readStoreDocument(QStringLiteral("users"), m_uid, &user);
    user.insert(QStringLiteral("email"), email);
    user.insert(QStringLiteral("auth_provider"), kGooglePassword);
    user.insert(QStringLiteral("updated_at"), utcNowIso());
    // Without a uid the map is not a complete profile: if neither m_user nor the store supplied
    // one, it holds just the three fields set above. Nothing is written then, and during setup
    // claimOrCreateBusiness builds the full document from m_email and m_authProvider.
    if (!user.value(QStringLiteral("uid")).toString().isEmpty()) {
        store.writeRootDocument(QStringLiteral("users"), m_uid, user);
        m_user = user;
    }
    m_authProvider = kGooglePassword;
    saveLocalSession();
    m_lastError.clear();
    return true;
}

// Saves the username under one of two schemes, chosen by provider. A business API session must
// succeed on the server and then locally. Other sessions save locally first and treat the online
// part as best effort, so a true result can come with a notice in m_lastError that callers have to
// read.
bool AuthManager::registerUsername(const QString& usernameIn)
{
    const Publisher publish{this};
    if (m_uid.isEmpty() || m_businessId.isEmpty()) {
        m_lastError = QStringLiteral("Sign in and complete Business Setup before saving a username.");
        return false;
    }
    const QString username = usernameIn.trimmed();
    // The key is the lower-case form used for the length check, the local row and the document id
    // in "usernames". The business API branch stores the trimmed name with its case kept: "
    // Shop.One " becomes "Shop.One" there and "shop.one" otherwise.
    const QString key = username.toLower();
    if (key.size() < 3) {
        m_lastError = QStringLiteral("Username must be at least 3 characters.");
        return false;
    }

    if (m_authProvider == kPhpApi) {
        const qint64 businessId = positiveBusinessId(m_businessId);
        if (businessId <= 0) {
            m_lastError = kNeedsBusinessSession;
            return false;
        }
        ApiClient& api = ApiClient::instance();
        if (!api.setOwnerCredentials(businessId, username, QString())) {
            m_lastError = api.lastError();
            return false;
        }
        if (!ensureLocalCredentialsTable())
            return false;
        QString error;
        if (!updateOfflineUsername(username, m_uid, m_businessId, &error)) {
            m_lastError = QStringLiteral(
                "Username saved on the server, but the local offline username could not be updated: %1")
                              .arg(error);
            return false;
        }
        m_username = username;
        m_user.insert(QStringLiteral("username"), username);
        saveLocalSession();
        m_lastError.clear();
        announceSessionChanged();
        return true;
    }

    if (!ensureLocalCredentialsTable())
        return false;
    QString error;
    // Once this local update succeeds, every later exit returns true: being offline, having no
    // valid token, a name taken online or a failed upload only change the text in m_lastError.
    if (!updateOfflineUsername(key, m_uid, m_businessId, &error)) {
        m_lastError = error;
        return false;
    }
    m_username = key;
    m_user.insert(QStringLiteral("username"), key);
    saveLocalSession();

    if (m_authProvider == kOffline) {
        m_lastError =
            QStringLiteral("Username saved on this device only. Sign in to vEdizu online to save it to your account.");
        announceSessionChanged();
        return true;
    }
    m_lastError.clear();
    if (!ensureValidFirebaseToken()) {
        m_lastError = QStringLiteral("Username saved locally. Online sync pending: %1")
                          .arg(m_lastError.isEmpty() ? QStringLiteral("No valid Firebase token available.")
                                                     : m_lastError);
        announceSessionChanged();
        return true;
    }
    FirebaseClient& store = FirebaseClient::instance();
    QVariantMap owner;
    readStoreDocument(QStringLiteral("usernames"), key, &owner);
    // A mapping that carries this account's own uid does not block, so saving the same username
    // again simply rewrites it. For a name held by another uid the online mapping stays untouched,
    // while the local change above remains.
    if (!owner.isEmpty() && owner.value(QStringLiteral("uid")).toString() != m_uid) {
        m_lastError = kUsernameTakenOnline;
        announceSessionChanged();
        return true;
    }
    const QVariantMap mapping{{QStringLiteral("uid"), m_uid},
                              {QStringLiteral("email"), m_email},
                              {QStringLiteral("created_at"), utcNowIso()}};
    if (!store.writeRootDocument(QStringLiteral("usernames"), key, mapping)) {
        m_lastError = QStringLiteral("Username saved locally. Online sync pending: %1").arg(store.lastError());
        announceSessionChanged();
        return true;
    }
    QVariantMap user = m_user;
    user.insert(QStringLiteral("username"), key);
    user.insert(QStringLiteral("uid"), m_uid);
    // The profile is uploaded only once it names a business, so a user still without one does not
    // get a partial document. m_user takes the extended map only when the write succeeded.
    if (!user.value(QStringLiteral("business_id")).toString().isEmpty()
        && store.writeRootDocument(QStringLiteral("users"), m_uid, user))
        m_user = user;
    m_lastError.clear();
    saveLocalSession();
    announceSessionChanged();
    return true;
}

// ---- Business setup -------------------------------------------------------------------------

bool AuthManager::completeBusinessSetup(const QString& businessName, const QString& businessMode,
                                        const QString& ownerName, const QString& phone, const QString& address,
                                        const QString& shopSub, const QString& email, const QString& tax,
                                        const QString& currency, const QString& language,
                                        const QString& invoicePrefix, const QString& invoiceHeading,
                                        const QString& invoiceType, const QString& footerText,
                                        const QString& website, const QString& username, const QString& password)
{
    const Publisher publish{this};
    const auto fail = [this](const QString& message) {
        m_lastError = message;
        return false;
    };
    // The three flags are exclusive and exactly one is true. A kPhpApi session adds a business to
    // its account, any other session registers a new account if the API is configured, and the
    // document store is used when it is not. Registration creates the user itself, which is why it
    // alone may start with an empty m_uid.
    const bool apiConfigured = ApiClient::instance().isConfigured();
    const bool businessApiSession = m_authProvider == kPhpApi;
    const bool registration = !businessApiSession && apiConfigured;
    const bool documentStore = !businessApiSession && !registration;

    QString loginEmail = email.trimmed();
    if (loginEmail.isEmpty())
        loginEmail = m_email;
    const QString name = businessName.trimmed();
    const QString lowerUsername = username.trimmed().toLower();
    static const QStringList kModes{QStringLiteral("General"),    QStringLiteral("Pharmacy"),
                                    QStringLiteral("Footwear"),   QStringLiteral("Clothing"),
                                    QStringLiteral("Restaurant"), QStringLiteral("Grocery")};

    if (m_uid.isEmpty() && !registration)
        return fail(QStringLiteral("Not authenticated."));
    if (name.isEmpty())
        return fail(QStringLiteral("Business name is required."));
    if (!kModes.contains(businessMode))
        return fail(QStringLiteral("Select a valid business type."));
    if (loginEmail.isEmpty())
        return fail(QStringLiteral("An email address is required for the owner login."));
    // A business API session skips this check because completeBusinessApiSetup applies a stricter
    // pattern to the username. Likewise, the owner password rule for both API cases is checked
    // there.
    if (!businessApiSession && lowerUsername.size() < 3)
        return fail(QStringLiteral("Username must be at least 3 characters."));
    if (registration && password.size() < 8)
        return fail(QStringLiteral("Password must be at least 8 characters for cloud registration."));
    // The owner's password: the one rule the sign-in card and the setup page state.
    if (documentStore && !PasswordRule::ownerPasswordLongEnough(password))
        return fail(PasswordRule::ownerRefusal());

    // Both routes keep this map under "settings" in m_business. It holds loginEmail, so a blank
    // email field has already been replaced by the session's email.
    const QVariantMap settings{
        {QStringLiteral("shop_name"), name},
        {QStringLiteral("business_mode"), businessMode},
        {QStringLiteral("shop_sub"), shopSub.trimmed()},
        {QStringLiteral("shop_phone"), phone.trimmed()},
        {QStringLiteral("shop_address"), address.trimmed()},
        {QStringLiteral("shop_email"), loginEmail},
        {QStringLiteral("shop_tax"), tax.trimmed()},
        {QStringLiteral("currency"), currency.trimmed()},
        {QStringLiteral("language"), language.trimmed()},
        {QStringLiteral("invoice_prefix"), invoicePrefix.trimmed()},
        {QStringLiteral("invoice_heading"), invoiceHeading.trimmed()},
        {QStringLiteral("invoice_type"), invoiceType.trimmed()},
        {QStringLiteral("footer_text"), footerText.trimmed()},
        {QStringLiteral("website"), website.trimmed()},
    };

    // This route gets the username with its case kept, while the document store route below gets
    // the lower-case form that serves as its "usernames" key.
    if (!documentStore)
        return completeBusinessApiSetup(registration, loginEmail, username.trimmed(), password, name,
                                        ownerName.trimmed(), phone.trimmed(), address.trimmed(), settings);
    const QVariantMap businessFields{
        {QStringLiteral("currency"), currency.trimmed()},
        {QStringLiteral("shop_sub"), shopSub.trimmed()},
        {QStringLiteral("tax"), tax.trimmed()},
        {QStringLiteral("website"), website.trimmed()},
    };
    return completeDocumentStoreSetup(loginEmail, lowerUsername, password, name, ownerName.trimmed(),
                                      phone.trimmed(), address.trimmed(), businessFields, settings);
}

bool AuthManager::completeBusinessApiSetup(bool registration, const QString& loginEmail, const QString& username,
                                           const QString& password, const QString& businessName,
                                           const QString& ownerName, const QString& phone,
                                           const QString& address, const QVariantMap& settings)
{
    const auto fail = [this](const QString& message) {
        m_lastError = message;
        return false;
    };
    // The anchors make the whole name match: "shop_1" passes, while "ab" is too short and "shop
    // owner" fails on the space.
    static const QRegularExpression kUsernamePattern(QStringLiteral("^[A-Za-z0-9._-]{3,64}$"));
    if (username.size() < 3 || !kUsernamePattern.match(username).hasMatch())
        return fail(QStringLiteral("Username must be 3-64 characters: letters, numbers, dot, underscore or hyphen."));
    if (!PasswordRule::ownerPasswordLongEnough(password))
        return fail(PasswordRule::ownerRefusal());

    ApiClient& api = ApiClient::instance();
    // Must come before the next line, which passes m_deviceId on to the client.
    ensureDeviceId();
    api.setDeviceUuid(m_deviceId);

    qint64 businessId = 0;
    // A retry after a later step failed continues with the business this setup already
    // created; creating it again would leave a second business on the server.
    const bool resume = !registration && !m_setupCreatedBusinessId.isEmpty()
        && m_setupCreatedBusinessId == m_businessId;
    if (resume) {
        businessId = positiveBusinessId(m_businessId);
        api.setToken(m_idToken);
    } else if (registration) {
        const QString accountName = ownerName.isEmpty() ? businessName : ownerName;
        if (!api.registerAccount(accountName, loginEmail, password, businessName, settings))
            return fail(api.lastError());
        // The session is taken over from the server's reply at once, before any later step can
        // fail. The old refresh token and expiry are dropped because they belonged to the previous
        // session.
        m_user = api.user();
        m_uid = m_user.value(QStringLiteral("id")).toString();
        m_email = m_user.value(QStringLiteral("email")).toString();
        m_displayName = m_user.value(QStringLiteral("name")).toString();
        m_idToken = api.token();
        m_refreshToken.clear();
        m_tokenExpiry = QDateTime();
        // From here a retry of completeBusinessSetup counts as a business API session, so it does
        // not register the same account a second time.
        m_authProvider = kPhpApi;
        // The first entry with a non-empty id decides. If that id is not a positive number,
        // businessId stays 0 and the check below refuses it.
        for (const QVariant& entry : api.businesses()) {
            const QString id = entry.toMap().value(QStringLiteral("id")).toString();
            if (!id.isEmpty()) {
                businessId = positiveBusinessId(id);
                break;
            }
        }
        // The account exists at this point although setup fails. With no created business
        // recorded, a retry goes to createBusiness under the new session.
        if (businessId <= 0)
            return fail(QStringLiteral("Registration succeeded but the server returned no business."));
    } else {
        api.setToken(m_idToken);
        if (!api.createBusiness(businessName, ownerName, phone, address, settings, &businessId))
            return fail(api.lastError());
    }

    m_businessId = QString::number(businessId);
    // Recorded as soon as the business exists and cleared only after the last step has succeeded.
    // A failure in between, for example in setOwnerCredentials, leaves both ids equal (say "42"),
    // and the next attempt resumes with business 42.
    m_setupCreatedBusinessId = m_businessId;
    m_business = QVariantMap{{QStringLiteral("id"), m_businessId},
                             {QStringLiteral("name"), businessName},
                             {QStringLiteral("owner_name"), ownerName},
                             {QStringLiteral("phone"), phone},
                             {QStringLiteral("address"), address},
                             {QStringLiteral("settings"), settings},
                             {QStringLiteral("role"), QStringLiteral("owner")}};
    m_user.insert(QStringLiteral("business_id"), m_businessId);
    m_needsSetup = false;
    if (!ownerName.isEmpty())
        m_displayName = ownerName;

    // Needs the business id set above, and comes before the steps that write settings, till and
    // offline login, so that these land in this business's database.
    if (!selectBusinessDatabase())
        return false;
    if (!api.setOwnerCredentials(businessId, username, password))
        return fail(api.lastError());
    // Taken into the session only after the server accepted it, so a refused username is not shown
    // as the owner's.
    m_username = username;
    m_user.insert(QStringLiteral("username"), username);
    if (!registerThisDevice(businessId))
        return fail(m_lastError);
    // Saved before the local steps below, so the online session is kept even if one of them fails.
    // It is saved again once the offline login is stored.
    saveLocalSession();
    m_offlineMode = false;
    bootstrapCloudAndLocal();
    if (!applyBusinessSettingsToLocal())
        return false;
    openFirstTill();
    if (!saveLocalOfflineCredentials(loginEmail, username, password))
        return fail(QStringLiteral("Business created and saved online, but the offline login could not be saved: %1")
                        .arg(m_lastError));
    saveLocalSession();
    m_setupCreatedBusinessId.clear();
    // The session is complete and the error cleared before the signals go out, because directly
    // connected slots run inside the emit and may read this state.
    m_lastError.clear();
    publishSession();
    emit loginSucceeded(m_uid, m_businessId);
    announceSessionChanged();
    return true;
}

// Every step up to the business write must succeed online. The order matters: the password link
// renews the tokens used by the writes, and registerUsername refuses to run until
// claimOrCreateBusiness has set m_businessId.
bool AuthManager::completeDocumentStoreSetup(const QString& loginEmail, const QString& username,
                                             const QString& password, const QString& businessName,
                                             const QString& ownerName, const QString& phone,
                                             const QString& address, const QVariantMap& businessFields,
                                             const QVariantMap& settings)
{
    // An account that already signs in with a password skips the link, so a retry after a later
    // failure does not link twice. An offline session ends here, since linkEmailPassword refuses
    // it.
    if (m_authProvider != QLatin1String("password") && m_authProvider != kGooglePassword
        && !linkEmailPassword(loginEmail, password))
        return false;
    if (!claimOrCreateBusiness(businessName, ownerName, phone, address))
        return false;
    if (!registerUsername(username))
        return false;
    // Setup gives the owner a username to sign in with; one that belongs to another account
    // online would not sign this owner in anywhere but here.
    if (m_lastError == kUsernameTakenOnline)
        return false;

    // The form's values are laid over the business that was claimed or created. Keys not named
    // here, such as "id" and "created_at", survive, while the currency from the form replaces the
    // initial "BDT".
    m_business.insert(QStringLiteral("name"), businessName);
    m_business.insert(QStringLiteral("owner_uid"), m_uid);
    m_business.insert(QStringLiteral("email"), loginEmail);
    m_business.insert(QStringLiteral("phone"), phone);
    m_business.insert(QStringLiteral("address"), address);
    for (auto it = businessFields.cbegin(); it != businessFields.cend(); ++it)
        m_business.insert(it.key(), it.value());
    m_business.insert(QStringLiteral("settings"), settings);
    FirebaseClient& store = FirebaseClient::instance();
    if (!store.writeRootDocument(QStringLiteral("businesses"), m_businessId, m_business)) {
        m_lastError = store.lastError();
        return false;
    }
    m_needsSetup = false;
    if (!ownerName.isEmpty())
        m_displayName = ownerName;
    // The store client is pointed at the new business before bootstrapCloudAndLocal runs.
    store.setBusinessId(m_businessId);
    saveLocalSession();
    bootstrapCloudAndLocal();
    if (!applyBusinessSettingsToLocal())
        return false;
    openFirstTill();
    if (!saveLocalOfflineCredentials(loginEmail, username, password))
        return false;
    m_lastError.clear();
    publishSession();
    emit loginSucceeded(m_uid, m_businessId);
    announceSessionChanged();
    return true;
}

// Leaves m_businessId set to the one business this user's profile names. The profile is written
// first and acts as the claim; the business document follows only if the claim is ours. This keeps
// two setups running for the same user from ending with a business each.
bool AuthManager::claimOrCreateBusiness(const QString& businessName, const QString& ownerName, const QString& phone,
                                        const QString& address)
{
    FirebaseClient& store = FirebaseClient::instance();
    const auto adoptExisting = [this] {
        if (!loadUserProfile(m_uid) || m_businessId.isEmpty())
            return false;
        m_needsSetup = false;
        loadBusiness(m_businessId);
        return true;
    };
    // Covers a retry, or a setup finished on another device: a profile that already names a
    // business is used as it is, and nothing new is created.
    if (adoptExisting())
        return true;

    const QString newId = newDocumentStoreBusinessId();
    const QString now = utcNowIso();
    const QVariantMap user{
        {QStringLiteral("uid"), m_uid},
        {QStringLiteral("email"), m_email},
        {QStringLiteral("display_name"), ownerName.isEmpty() ? m_displayName : ownerName},
        {QStringLiteral("photo_url"), m_photoUrl},
        {QStringLiteral("business_id"), newId},
        {QStringLiteral("role"), QStringLiteral("owner")},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("auth_provider"), m_authProvider.isEmpty() ? QStringLiteral("google") : m_authProvider},
        {QStringLiteral("username"), m_username},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
        {QStringLiteral("business_id_locked"), true},
    };
    // Creation can fail because another device wrote the profile after the first look, so the
    // profile is loaded once more before the failure is reported.
    if (!createUserDocument(user)) {
        if (adoptExisting())
            return true;
        m_lastError = store.lastError();
        return false;
    }
    // Read back to see whose claim was stored. If this run proposed biz_A but the profile says
    // biz_B, the session moves to biz_B and no document is written for biz_A. An empty read counts
    // as our own claim, and the map just sent is used instead.
    QVariantMap written;
    readStoreDocument(QStringLiteral("users"), m_uid, &written);
    const QString claimed = written.value(QStringLiteral("business_id")).toString();
    if (!claimed.isEmpty() && claimed != newId) {
        m_businessId = claimed;
        m_user = written;
        loadBusiness(m_businessId);
        return true;
    }
    m_businessId = newId;
    m_user = written.isEmpty() ? user : written;

    // The document is created, never replaced: a business of that id that already exists
    // belongs to somebody else.
    QVariantMap existing;
    // A false result means the read itself failed; true with an empty map means the id is free.
    // The two must stay apart, or a network error would pass for a free id.
    if (!readStoreDocument(QStringLiteral("businesses"), newId, &existing)) {
        m_lastError = store.lastError();
        return false;
    }
    if (!existing.isEmpty()) {
        m_lastError = QStringLiteral("A business with this id already exists online. Please try again.");
        return false;
    }
    const QVariantMap business{
        {QStringLiteral("id"), newId},
        {QStringLiteral("name"), businessName},
        {QStringLiteral("owner_uid"), m_uid},
        {QStringLiteral("email"), m_email},
        {QStringLiteral("phone"), phone},
        {QStringLiteral("address"), address},
        {QStringLiteral("currency"), QStringLiteral("BDT")},
        {QStringLiteral("status"), QStringLiteral("active")},
        {QStringLiteral("created_at"), now},
        {QStringLiteral("updated_at"), now},
    };
    // A failed create is still accepted if the business can then be loaded under newId. Only when
    // both fail does setup stop.
    if (createBusinessDocument(business)) {
        m_business = business;
    } else if (!loadBusiness(newId)) {
        m_lastError = store.lastError();
        return false;
    }
    return true;
}
