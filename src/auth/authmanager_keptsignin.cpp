#include "auth/authmanager.h"

#include "auth/authshared.h"
#include "cloud/apiclient.h"
#include "core/secretprotector.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// A member who signs in by typing while the cloud cannot be reached works from the device's
// saved login, with no session of the cloud. What she typed is kept sealed for her until the
// cloud answers; then the device signs in with it, as she would have, and syncs. The password
// is never stored readable: it is sealed by the secret protector, and forgotten once the cloud
// took it or refused it, and when she signs out.

namespace {

using AuthShared::kPhpApi;
using AuthShared::openSessionDatabase;

const QString kKeptSignInDescription = QStringLiteral("ORVANE sign-in kept for vEdizu Cloud");
const QString kOfflineLoginProvider = QStringLiteral("offline");

const QString kWaitsForCloud = QStringLiteral(
    "vEdizu Cloud cannot be reached. This device signs in with the password you typed as soon as it answers; "
    "your changes are kept and upload then.");
const QString kSignInAgain = QStringLiteral(
    "This device is signed in offline, so it cannot reach vEdizu Cloud. Connect to the internet, "
    "sign out and sign in again with your username/email and password. Your pending changes are "
    "safe and will upload after that.");
const QString kNotInBusiness = QStringLiteral(
    "vEdizu Cloud signed you in, but your account is no longer a member of this business. Ask the owner to add "
    "you again, then sign out and sign in again; your pending changes are safe.");

bool ensureKeptSignInTable(const QSqlDatabase& db)
{
    if (!db.isValid())
        return false;
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS kept_cloud_signin (uid TEXT PRIMARY KEY, "
                                 "business_id TEXT NOT NULL, identity TEXT NOT NULL, sealed_password TEXT NOT NULL, "
                                 "kept_at TEXT NOT NULL)"));
}

bool numericBusiness(const QString& businessId)
{
    bool numeric = false;
    return businessId.trimmed().toLongLong(&numeric, 10) > 0 && numeric;
}

} // namespace

bool AuthManager::isOfflineApiLogin() const
{
    // The business API's businesses are numbered; the document store's are named.
    return isLoggedIn() && m_offlineMode && m_authProvider == kOfflineLoginProvider && numericBusiness(m_businessId)
        && ApiClient::instance().isConfigured();
}

bool AuthManager::hasSignInKeptForCloud() const
{
    QSqlDatabase db = openSessionDatabase();
    if (m_uid.isEmpty() || !ensureKeptSignInTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM kept_cloud_signin WHERE uid=? AND business_id=?"));
    q.addBindValue(m_uid);
    q.addBindValue(m_businessId);
    return q.exec() && q.next();
}

AuthManager::CloudNotice AuthManager::cloudNotice() const
{
    if (!isLoggedIn() || !m_offlineMode)
        return {};
    if (!m_cloudRefusal.isEmpty())
        return {QStringLiteral("Sign in again"), m_cloudRefusal};
    if (isOfflineApiLogin()) {
        if (hasSignInKeptForCloud())
            return {QStringLiteral("Offline · signs in when online"), kWaitsForCloud};
        return {QStringLiteral("Offline · sign in again"), kSignInAgain};
    }
    if (usesBusinessApi())
        return {QStringLiteral("Offline"),
                QStringLiteral("vEdizu Cloud cannot be reached. This device goes back online by itself as soon as it "
                               "answers; your changes are kept and upload then.")};
    return {};
}

void AuthManager::keepSignInForCloud(const QString& identity, const QString& password)
{
    QSqlDatabase db = openSessionDatabase();
    if (m_uid.isEmpty() || !numericBusiness(m_businessId) || identity.trimmed().isEmpty() || password.isEmpty()
        || !ensureKeptSignInTable(db))
        return;
    const QString sealed = SecretProtector::protect(password.toUtf8(), kKeptSignInDescription);
    if (sealed.isEmpty()) {
        // Nothing readable is ever kept instead: the header then says to sign in again.
        qWarning().noquote() << "The typed sign-in could not be sealed; it is not kept for the cloud.";
        return;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO kept_cloud_signin (uid, business_id, identity, sealed_password, "
                             "kept_at) VALUES (?,?,?,?,?)"));
    q.addBindValue(m_uid);
    q.addBindValue(m_businessId);
    q.addBindValue(identity.trimmed());
    q.addBindValue(sealed);
    q.addBindValue(QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    if (!q.exec())
        qWarning().noquote() << "The typed sign-in could not be kept for the cloud:" << q.lastError().text();
}

void AuthManager::forgetSignInForCloud(const QString& uid)
{
    QSqlDatabase db = openSessionDatabase();
    if (uid.isEmpty() || !ensureKeptSignInTable(db))
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM kept_cloud_signin WHERE uid=?"));
    q.addBindValue(uid);
    if (!q.exec())
        qWarning().noquote() << "The kept sign-in could not be forgotten:" << q.lastError().text();
}

bool AuthManager::readSignInKeptForCloud(QString* identity, QString* password) const
{
    QSqlDatabase db = openSessionDatabase();
    if (m_uid.isEmpty() || !ensureKeptSignInTable(db))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT identity, sealed_password FROM kept_cloud_signin WHERE uid=? AND business_id=?"));
    q.addBindValue(m_uid);
    q.addBindValue(m_businessId);
    if (!q.exec() || !q.next())
        return false;
    QByteArray clear;
    if (!SecretProtector::unprotect(q.value(1).toString(), &clear))
        return false;
    *identity = q.value(0).toString();
    *password = QString::fromUtf8(clear);
    clear.fill('\0');
    return true;
}

bool AuthManager::signInWithKeptSignIn()
{
    QString identity;
    QString password;
    if (!readSignInKeptForCloud(&identity, &password)) {
        // A sealed copy this device can no longer open is of no use to anybody.
        if (hasSignInKeptForCloud())
            forgetSignInForCloud(m_uid);
        m_lastError = kSignInAgain;
        return false;
    }
    const bool online = upgradeOfflineSessionToCloud(identity, password);
    password.fill(QLatin1Char('\0'));
    if (online) {
        forgetSignInForCloud(m_uid);
        m_cloudRefusal.clear();
        m_lastError.clear();
        return true;
    }
    const int status = ApiClient::instance().lastHttpStatus();
    if (status == 401 || status == 403 || status == 422) {
        forgetSignInForCloud(m_uid);
        m_cloudRefusal = AuthShared::kCloudRefusedPassword;
    } else if (status >= 200 && status < 300) {
        // The cloud took the password, and this business is not among the account's.
        forgetSignInForCloud(m_uid);
        m_cloudRefusal = kNotInBusiness;
    }
    m_lastError = m_cloudRefusal.isEmpty() ? kWaitsForCloud : m_cloudRefusal;
    m_offlineMode = true;
    announceOfflineMode(true);
    return false;
}
