/*
 * Keeps password logins on the device in the offline_credentials table of the session database, so
 * that a member can sign in again without the cloud. Saving goes through a clash check, a fresh
 * salt and a hash into one row per uid. Signing in finds the row by e-mail or username, checks the
 * password, then swaps the session fields to that member and opens the business database, putting
 * the old fields back if a later step fails. Password checks share one routine that also rewrites
 * rows kept in an older hash form. Failures are explained through m_lastError and, for the offline
 * sign-in, also m_offlineFailure.
 */
#include "auth/authmanager.h"

#include "auth/authshared.h"
#include "auth/sessiontokens.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/passwordhash.h"
#include "data/databasemanager.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

using AuthShared::kPhpApi;
const QString kIncorrectPassword = QStringLiteral("Incorrect password.");

using AuthShared::openSessionDatabase;

// Looks the table up in sqlite_master instead of creating it, so the callers that only ask or
// delete never change the schema.
bool credentialsTableExists(QSqlDatabase db)
{
    if (!db.isValid())
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral(
               "SELECT 1 FROM sqlite_master WHERE type='table' AND name='offline_credentials'"))
        && q.next();
}

// Bound values are never NULL: "no username" is the empty text the CASE tests below
// compare with.
QString text(const QString& value)
{
    // A null QString is bound as SQL NULL, and NULL='' is not true, so the CASE would fall through
    // to ELSE and replace a stored name with NULL.
    return value.isNull() ? QStringLiteral("") : value;
}

// What is stored for a password: Argon2id over "<salt>:<password>", so the salt column
// keeps its meaning for rows of both forms.
QString storedHashFor(const QString& password, const QString& salt)
{
    // offlinePasswordMatches builds the same "salt:password" text; a change of order or separator
    // in one place alone would make every saved Argon2 row fail. Callers treat an empty result as
    // a failed hash and do not store it.
    return PasswordHash::hash(salt + QLatin1Char(':') + password);
}

} // namespace

// Can be called before any write, as an existing table is left as it is; for the same reason a
// column added to this statement would not reach devices that already have the table. The uid key
// gives each member one row and is what ON CONFLICT(uid) relies on when saving. Usernames have no
// unique constraint, so the save method checks them itself.
bool AuthManager::ensureLocalCredentialsTable()
{
    QSqlDatabase db = openSessionDatabase();
    if (!db.isValid()) {
        m_lastError = QStringLiteral("Could not open the local session database.");
        return false;
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS offline_credentials ("
                               "uid TEXT PRIMARY KEY, business_id TEXT NOT NULL, email TEXT NOT NULL, "
                               "username TEXT, display_name TEXT, salt TEXT NOT NULL, "
                               "password_hash TEXT NOT NULL)"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    return true;
}

// Hex SHA-256 of the UTF-8 text "salt:password": salt "ab" with password "secret" hashes
// "ab:secret" into 64 lowercase digits. In this code it only checks rows that are not yet in
// Argon2 form, which would stop matching if the text or the encoding changed.
QString AuthManager::hashPassword(const QString& password, const QString& salt)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + QLatin1Char(':') + password).toUtf8(), QCryptographicHash::Sha256)
            .toHex());
}

// A random UUID of 36 characters, made anew for each stored hash, so two members with the same
// password still get different hashes.
QString AuthManager::makeSalt()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The stored text itself tells which hash form to check against. A match may also rewrite the row,
// so a caller must not count on the salt and hash it read still being the stored ones afterwards.
// A failed rewrite is only logged: the password was right, and the old row keeps working.
bool AuthManager::offlinePasswordMatches(const QString& uid, const QString& password, const QString& salt,
                                         const QString& storedHash)
{
    bool upgrade = false;
    if (PasswordHash::isArgon2(storedHash)) {
        if (!PasswordHash::verify(salt + QLatin1Char(':') + password, storedHash))
            return false;
        upgrade = PasswordHash::needsRehash(storedHash);
    } else {
        if (!PasswordHash::equalConstantTime(hashPassword(password, salt).toLatin1(), storedHash.toLatin1()))
            return false;
        upgrade = true; // the fast first-version hash
    }
    // The plain password is at hand only during a successful check, so this is the moment when a
    // row can move to the new form. Salt and hash change in one UPDATE, since either without the
    // other would lock the member out.
    if (upgrade) {
        const QString newSalt = makeSalt();
        const QString newHash = storedHashFor(password, newSalt);
        QSqlQuery q(openSessionDatabase());
        // The old hash in the WHERE clause guards a row that changed after it was read: the update
        // then touches no row and the newer password stays.
        q.prepare(QStringLiteral(
            "UPDATE offline_credentials SET salt=?, password_hash=? WHERE uid=? AND password_hash=?"));
        q.addBindValue(newSalt);
        q.addBindValue(newHash);
        q.addBindValue(uid);
        q.addBindValue(storedHash);
        // The empty test comes first, so a failed hash never reaches the table.
        if (newHash.isEmpty() || !q.exec())
            qWarning().noquote() << "Could not store the offline password in its new form:" << q.lastError().text();
    }
    return true;
}

// Saves a login for the signed-in member, taking uid, business and display name from the session.
// An empty username is allowed and leaves a stored one in place.
bool AuthManager::saveLocalOfflineCredentials(const QString& email, const QString& username,
                                              const QString& password)
{
    QString mail = email.trimmed();
    // A blank address, such as one made only of spaces, falls back to the session's e-mail.
    if (mail.isEmpty())
        mail = m_email;
    if (m_uid.isEmpty() || m_businessId.isEmpty() || mail.isEmpty() || password.isEmpty()) {
        m_lastError = QStringLiteral("Sign in and complete business setup before saving offline credentials.");
        return false;
    }
    return saveOfflineCredentialsForMember(m_uid, m_businessId, mail, username, m_displayName, password);
}

// Inserts or updates the row of the given member, who need not be the one signed in. Each refusal
// sets m_lastError, and success clears it.
bool AuthManager::saveOfflineCredentialsForMember(const QString& uid, const QString& businessId,
                                                  const QString& email, const QString& username,
                                                  const QString& displayName, const QString& password)
{
    if (uid.isEmpty() || businessId.isEmpty() || email.trimmed().isEmpty() || password.isEmpty()) {
        m_lastError = QStringLiteral("Incomplete offline credential data.");
        return false;
    }
    if (!ensureLocalCredentialsTable())
        return false;
    QSqlDatabase db = openSessionDatabase();
    const QString name = username.trimmed();
    // Sign-in matches usernames without regard to case and takes one row, so a name held by two
    // members could open the wrong account: "Shop1" and "shop1" count as the same. The uid<>? test
    // lets a member save again under their own name.
    if (!name.isEmpty()) {
        QSqlQuery clash(db);
        clash.prepare(QStringLiteral("SELECT 1 FROM offline_credentials WHERE lower(username)=? AND uid<>? LIMIT 1"));
        clash.addBindValue(name.toLower());
        clash.addBindValue(uid);
        if (clash.exec() && clash.next()) {
            m_lastError = QStringLiteral("This username is already used by another account on this device.");
            return false;
        }
    }
    const QString salt = makeSalt();
    const QString hash = storedHashFor(password, salt);
    // Checked before the INSERT, so a failed hash leaves an earlier saved login as it was.
    if (hash.isEmpty()) {
        m_lastError = QStringLiteral("Could not protect the offline password on this device.");
        return false;
    }
    QSqlQuery q(db);
    // `excluded` is the row that was to be inserted. With "shop1" stored, saving '' keeps "shop1"
    // and saving "till2" replaces it. The display name has no such test: an empty one overwrites
    // the stored one here, unlike in updateOfflineMemberProfile.
    q.prepare(QStringLiteral(
        "INSERT INTO offline_credentials (uid, business_id, email, username, display_name, salt, password_hash) "
        "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT(uid) DO UPDATE SET business_id=excluded.business_id, "
        "email=excluded.email, display_name=excluded.display_name, salt=excluded.salt, "
        "password_hash=excluded.password_hash, "
        "username=CASE WHEN excluded.username='' THEN offline_credentials.username ELSE excluded.username END"));
    q.addBindValue(uid);
    q.addBindValue(businessId);
    q.addBindValue(email.trimmed().toLower());
    q.addBindValue(text(name));
    q.addBindValue(text(displayName));
    q.addBindValue(salt);
    q.addBindValue(hash);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    m_lastError.clear();
    return true;
}

// Changes the names only, never the salt or hash, so the password stays valid. A blank argument
// keeps the stored value, and a member with no saved login is left without one, because an UPDATE
// adds no row.
void AuthManager::updateOfflineMemberProfile(const QString& uid, const QString& username,
                                             const QString& displayName)
{
    if (uid.isEmpty() || !ensureLocalCredentialsTable())
        return;
    QSqlQuery q(openSessionDatabase());
    q.prepare(QStringLiteral("UPDATE offline_credentials SET "
                             "username=CASE WHEN ?='' THEN username ELSE ? END, "
                             "display_name=CASE WHEN ?='' THEN display_name ELSE ? END WHERE uid=?"));
    const QString name = text(username.trimmed());
    const QString display = text(displayName.trimmed());
    // Placeholders are filled by position: each name is bound twice, once for the ='' test and
    // once for the ELSE value, and uid comes last.
    q.addBindValue(name);
    q.addBindValue(name);
    q.addBindValue(display);
    q.addBindValue(display);
    q.addBindValue(uid);
    q.exec();
}

// Also returns true when the member had no saved login, since a DELETE that matches no row still
// succeeds.
bool AuthManager::removeOfflineCredentialsForMember(const QString& uid)
{
    if (uid.isEmpty()) {
        m_lastError = QStringLiteral("No member was given whose offline login to remove.");
        return false;
    }
    if (!ensureLocalCredentialsTable())
        return false;
    QSqlQuery q(openSessionDatabase());
    q.prepare(QStringLiteral("DELETE FROM offline_credentials WHERE uid=?"));
    q.addBindValue(uid);
    if (!q.exec()) {
        // A removed member must not keep signing in on this device without the cloud.
        m_lastError = QStringLiteral("Could not remove the member's offline login: %1").arg(q.lastError().text());
        qWarning().noquote() << m_lastError;
        return false;
    }
    // Reached only once the row is gone; after a failed DELETE the sign-in kept for the cloud is
    // left alone too.
    forgetSignInForCloud(uid);
    return true;
}

// Tells whether any member has a login saved here, whoever is signed in. A missing database or
// table counts as none.
bool AuthManager::hasLocalOfflineCredentials() const
{
    QSqlDatabase db = openSessionDatabase();
    if (!credentialsTableExists(db))
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM offline_credentials LIMIT 1")) && q.next();
}

// The same question for the signed-in member alone; false when nobody is signed in.
bool AuthManager::hasOfflineCredentialsForCurrentUser() const
{
    QSqlDatabase db = openSessionDatabase();
    if (m_uid.isEmpty() || !credentialsTableExists(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM offline_credentials WHERE uid=? LIMIT 1"));
    q.addBindValue(m_uid);
    return q.exec() && q.next();
}

// Returns the stored text as it is, in either hash form. It can change without a new password,
// because a successful check may rewrite the row. Empty when nobody is signed in, or when the
// table or the row is missing.
QString AuthManager::localPasswordHashForCurrentUser() const
{
    QSqlDatabase db = openSessionDatabase();
    if (m_uid.isEmpty() || !db.isValid())
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT password_hash FROM offline_credentials WHERE uid=? LIMIT 1"));
    q.addBindValue(m_uid);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// Settles the name with the server first and writes the device's row last, so a refusal by the
// server leaves the saved login as it was.
bool AuthManager::setOfflineLogin(const QString& username, const QString& password)
{
    // A named local lives until the method returns, whichever return is taken; an unnamed
    // temporary would end on this line.
    const Publisher publish{this};
    m_lastError.clear();
    if (m_uid.isEmpty() || m_businessId.isEmpty()) {
        m_lastError = QStringLiteral("Sign in first before setting an offline login.");
        return false;
    }
    const QString name = username.trimmed();
    // The name is measured after trimming, the password as typed: " ab " has 2 characters and is
    // refused, while a password's spaces count towards its 6.
    if (name.size() < 3) {
        m_lastError = QStringLiteral("Username must be at least 3 characters.");
        return false;
    }
    if (password.size() < 6) {
        m_lastError = QStringLiteral("Password must be at least 6 characters.");
        return false;
    }
    if (usesBusinessApi()) {
        // Usernames are unique across the business API: claim it there first.
        ApiClient& api = ApiClient::instance();
        if (!api.isConfigured() || !api.isLoggedIn()) {
            m_lastError = QStringLiteral("Internet connection is required to set username. Without server "
                                         "check, another business could use the same username.");
            return false;
        }
        bool available = false;
        QString reason;
        // Two outcomes are kept apart: a false return means the check could not be made, while
        // `available` holds the answer of a check that was.
        if (!api.checkUsernameAvailable(name, &available, &reason)) {
            m_lastError = api.lastError().isEmpty()
                ? QStringLiteral("Could not reach server to verify username. Check your internet.")
                : api.lastError();
            return false;
        }
        if (!available) {
            m_lastError = reason.isEmpty()
                ? QStringLiteral("This username is already taken on the server. Choose another.")
                : reason;
            return false;
        }
        bool numeric = false;
        const qint64 business = m_businessId.toLongLong(&numeric, 10);
        // The server call takes a number, so it is made only for a positive decimal id: "42" is
        // sent as 42, while "abc" or "0" skips the call and goes on to the local save.
        if (numeric && business > 0 && !api.setOwnerCredentials(business, name, password)) {
            m_lastError = api.lastError().isEmpty() ? QStringLiteral("Server rejected username/password update.")
                                                    : api.lastError();
            return false;
        }
    }
    if (!saveLocalOfflineCredentials(m_email, name, password))
        return false;
    // Set only after the row is stored, so the session never shows a username that the saved login
    // refused.
    m_username = name;
    saveLocalSession();
    announceSessionChanged();
    return true;
}

// Works in two stages. Up to the password check no session field of the member is touched, so a
// typing error leaves a running session alone. After it the fields are switched to the saved
// member, and each failure has to call restore() before returning.
bool AuthManager::loginOfflineLocal(const QString& usernameOrEmail, const QString& password)
{
    const Publisher publish{this};
    m_lastError.clear();
    // The reason is set ahead of the step it belongs to, so a plain return false already carries
    // it; only success sets None.
    m_offlineFailure = OfflineLoginFailure::MissingInput;
    const QString identity = usernameOrEmail.trimmed().toLower();
    if (identity.isEmpty() || password.isEmpty()) {
        m_lastError = QStringLiteral("Username or email and password are required.");
        return false;
    }
    m_offlineFailure = OfflineLoginFailure::Storage;
    if (!ensureLocalCredentialsTable())
        return false;
    QSqlDatabase db = openSessionDatabase();
    QSqlQuery q(db);
    // The typed text is trimmed and lower-cased once and compared with both columns, so the member
    // can enter either the e-mail or the username.
    q.prepare(QStringLiteral("SELECT uid, business_id, email, username, display_name, salt, password_hash "
                             "FROM offline_credentials WHERE lower(email)=? OR lower(username)=? LIMIT 1"));
    q.addBindValue(identity);
    q.addBindValue(identity);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    if (!q.next()) {
        m_offlineFailure = OfflineLoginFailure::NoSavedLogin;
        m_lastError = QStringLiteral("No offline login is saved on this device for this username/email. Sign in "
                                     "online once (Google, or Email + Password) to enable offline login.");
        return false;
    }
    const QString uid = q.value(0).toString();
    const QString businessId = q.value(1).toString();
    const QString email = q.value(2).toString();
    const QString username = q.value(3).toString();
    const QString displayName = q.value(4).toString();
    const QString salt = q.value(5).toString();
    const QString storedHash = q.value(6).toString();
    // The values are copied out above because the query has no current row after this. It is
    // closed before the password check, which may update the same row.
    q.finish();
    if (!offlinePasswordMatches(uid, password, salt, storedHash)) {
        m_offlineFailure = OfflineLoginFailure::WrongPassword;
        m_lastError = kIncorrectPassword;
        return false;
    }

    // A sign-in that fails from here on must not leave a half-opened session behind that
    // isLoggedIn() would report as signed in.
    struct Snapshot
    {
        // Filled by position further down, so the order of these members must match the
        // initialiser. Most are QString, and two swapped ones would still compile and then restore
        // into the wrong fields.
        QString uid, idToken, refreshToken, email, displayName, username, photoUrl, provider, businessId;
        QDateTime expiry;
        QVariantMap user, business;
        bool needsSetup, offline;
    };
    const Snapshot before{m_uid,      m_idToken,        m_refreshToken, m_email,    m_displayName,
                          m_username, m_photoUrl,       m_authProvider, m_businessId, m_tokenExpiry,
                          m_user,     m_business,       m_needsSetup,   m_offlineMode};
    // A session field newly changed below needs a place in Snapshot, in its initialiser and here,
    // or a failed sign-in would leave it altered.
    const auto restore = [this, &before] {
        m_uid = before.uid;
        m_idToken = before.idToken;
        m_refreshToken = before.refreshToken;
        m_email = before.email;
        m_displayName = before.displayName;
        m_username = before.username;
        m_photoUrl = before.photoUrl;
        m_authProvider = before.provider;
        m_businessId = before.businessId;
        m_tokenExpiry = before.expiry;
        m_user = before.user;
        m_business = before.business;
        m_needsSetup = before.needsSetup;
        m_offlineMode = before.offline;
    };

    m_uid = uid;
    m_businessId = businessId;
    m_email = email;
    m_username = username;
    m_displayName = displayName;
    m_authProvider = QStringLiteral("offline");
    m_needsSetup = false;
    m_offlineMode = true;
    m_user = {{QStringLiteral("uid"), uid},
              {QStringLiteral("business_id"), businessId},
              {QStringLiteral("email"), email},
              {QStringLiteral("username"), username},
              {QStringLiteral("display_name"), displayName}};
    // Whatever the previous session held is dropped, so one member's tokens, photo or business
    // record cannot carry over to another.
    m_business.clear();
    m_idToken.clear();
    m_refreshToken.clear();
    m_photoUrl.clear();
    m_tokenExpiry = QDateTime();

    // A member who last signed in online here keeps that session's provider and tokens,
    // so the session can go back online later.
    QSqlQuery saved(db);
    saved.prepare(QStringLiteral("SELECT id_token, refresh_token, token_expiry, photo_url, login_provider "
                                 "FROM app_session WHERE firebase_uid=?"));
    saved.addBindValue(m_uid);
    // Without a saved session row the tokens stay empty and the provider stays "offline".
    if (saved.exec() && saved.next()) {
        m_idToken = unprotectApiToken(saved.value(0).toString());
        m_refreshToken = unprotectApiToken(saved.value(1).toString());
        m_tokenExpiry = QDateTime::fromString(saved.value(2).toString(), Qt::ISODate);
        m_photoUrl = saved.value(3).toString();
        const QString provider = saved.value(4).toString();
        if (!provider.isEmpty())
            m_authProvider = provider;
    }
    saved.finish();

    DatabaseManager& data = DatabaseManager::instance();
    // The empty id is tested first, so the switch is never tried without a business. In that case
    // the message below ignores the database's last error, which would belong to something else.
    if (m_businessId.isEmpty() || !data.switchToBusinessDatabase(m_businessId)) {
        m_offlineFailure = OfflineLoginFailure::BusinessDatabase;
        m_lastError = data.lastError().isEmpty() || m_businessId.isEmpty()
            ? QStringLiteral("The saved account has no local business database.")
            : data.lastError();
        restore();
        return false;
    }
    // Has to follow the reading of the saved session, because m_idToken gets its value there.
    if (usesBusinessApi()) {
        ApiClient::instance().setDeviceUuid(m_deviceId);
        ApiClient::instance().setToken(m_idToken);
    } else {
        FirebaseClient::instance().setBusinessId(m_businessId);
    }
    // Saved before anything is announced, so listeners do not hear of a sign-in that is then taken
    // back.
    if (!saveLocalSession()) {
        m_offlineFailure = OfflineLoginFailure::SessionSave;
        m_lastError = QStringLiteral("Could not save the offline session.");
        restore();
        return false;
    }
    m_offlineFailure = OfflineLoginFailure::None;
    announceOfflineMode(true);
    emit loginSucceeded(m_uid, m_businessId);
    announceSessionChanged();
    return true;
}

// Asks the server first and uses the saved hash only when the server gives no clear verdict. It
// leaves the session fields as they are, apart from m_lastError.
bool AuthManager::verifyCurrentUserPassword(const QString& password)
{
    m_lastError.clear();
    if (password.isEmpty()) {
        m_lastError = QStringLiteral("Enter your password.");
        return false;
    }
    if (m_uid.isEmpty()) {
        m_lastError = QStringLiteral("No user is signed in.");
        return false;
    }
    ApiClient& api = ApiClient::instance();
    if (api.isConfigured() && !api.token().isEmpty()) {
        if (api.verifyPassword(password))
            return true;
        // These three answers are final. If a 422 fell through to the device's copy, a password
        // already replaced on the server could still pass here; a 500, by contrast, says nothing
        // about the password and does fall through.
        switch (api.lastHttpStatus()) {
        case 422:
            m_lastError = kIncorrectPassword;
            return false;
        case 429:
            m_lastError = QStringLiteral("Too many attempts. Try again later.");
            return false;
        case 401:
            m_lastError = QStringLiteral("Your cloud session has expired. Sign out and sign in again, then retry.");
            return false;
        default:
            break; // no answer or a server error: the device's copy decides
        }
    }
    QSqlDatabase db = openSessionDatabase();
    if (!db.isValid()) {
        m_lastError = QStringLiteral("Could not reach the cloud server to verify your password.");
        return false;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT salt, password_hash FROM offline_credentials WHERE uid=? LIMIT 1"));
    q.addBindValue(m_uid);
    // A missing table makes exec() fail and so ends here as well, with the same message as a
    // member who has no saved login.
    if (!q.exec() || !q.next()) {
        m_lastError = QStringLiteral("Could not reach the cloud server to verify your password. Check your "
                                     "internet connection and try again.");
        return false;
    }
    const QString salt = q.value(0).toString();
    const QString storedHash = q.value(1).toString();
    q.finish();
    if (offlinePasswordMatches(m_uid, password, salt, storedHash))
        return true;
    m_lastError = kIncorrectPassword;
    return false;
}

// Removes each row that matches the typed e-mail or username, and returns true only if at least
// one went. m_lastError is not touched, so a message the caller has already set survives.
bool AuthManager::discardOfflineLogin(const QString& usernameOrEmail)
{
    const QString identity = usernameOrEmail.trimmed().toLower();
    QSqlDatabase db = openSessionDatabase();
    if (identity.isEmpty() || !credentialsTableExists(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM offline_credentials WHERE lower(email)=? OR lower(username)=?"));
    q.addBindValue(identity);
    q.addBindValue(identity);
    if (!q.exec()) {
        qWarning().noquote() << "Could not remove the saved offline login:" << q.lastError().text();
        return false;
    }
    return q.numRowsAffected() > 0;
}

// Only 401, 403 and 422 count as a refusal of the sign-in itself. Others, such as 429 or 500, do
// not show that the password is wrong, so the saved login stays usable offline.
bool AuthManager::discardOfflineLoginAfterCloudRefusal(const QString& usernameOrEmail, int httpStatus)
{
    if (httpStatus != 401 && httpStatus != 403 && httpStatus != 422)
        return false;
    const bool removed = discardOfflineLogin(usernameOrEmail);
    if (removed)
        qInfo() << "Saved offline login removed after the cloud refused the sign-in (HTTP" << httpStatus << ")";
    return removed;
}
