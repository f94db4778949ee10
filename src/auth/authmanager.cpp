/*
 * Holds the state of the signed-in session and copies it into SessionInfo whenever the code here
 * changes it. Sign-in code changes the fields while holding a Publisher; when the outermost
 * Publisher ends, the session key from before is compared with the one after, and a new signed-in
 * key starts automatic sync. Role questions go to RoleManager first, with the user record as the
 * fallback for the role id. Work belonging to higher layers runs through installed hooks, and a
 * missing hook gives a warning or an empty result instead of a crash. The device id outlives
 * sessions, because it is kept in its own file.
 */
#include "auth/authmanager.h"

#include "auth/authshared.h"
#include "auth/rolemanager.h"
#include "core/rolecatalogue.h"
#include "auth/sessiontokens.h"
#include "core/secretprotector.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QUuid>

namespace {

using AuthShared::kPhpApi;
const QString kRememberMeKey = QStringLiteral("Auth/RememberMe");
const QString kTokenDescription = QStringLiteral("ORVANE API session");
// The device key of the sync state that tells whether this device has synchronised with
// the business yet; the literal key, not the device id.
const QString kSyncStateDevice = QStringLiteral("desktop");
// Automatic sync of a session: a push soon after each change, and a pull every 45 s on the
// business API, every 3 minutes on the document store (whose pull reads every collection).
constexpr int kAutoPushDebounceMs = 1500;
constexpr int kApiAutoPullMs = 45000;
constexpr int kStoreAutoPullMs = 180000;

} // namespace

QString protectApiToken(const QString& token)
{
    return SecretProtector::protect(token.toUtf8(), kTokenDescription);
}

// Three outcomes: text not in protected form comes back unchanged, protected text is opened, and
// protected text that cannot be opened gives an empty string. A caller therefore has to treat
// empty as having no token.
QString unprotectApiToken(const QString& stored)
{
    if (!SecretProtector::isProtectedForm(stored))
        return stored;
    QByteArray clear;
    if (!SecretProtector::unprotect(stored, &clear))
        return QString();
    return QString::fromUtf8(clear);
}

AuthManager& AuthManager::instance()
{
    static AuthManager manager;
    return manager;
}

AuthManager::AuthManager()
{
    // Capturing this is sound because the only instance is the function-local static in
    // instance(), which lives until the process exits.
    TestHooks::addReset([this] { resetForTesting(); });
    ensureDeviceId();
}

AuthManager::~AuthManager() = default;

// The device id must be emptied before ensureDeviceId(), which otherwise returns the cached value
// without reading the file again.
void AuthManager::resetForTesting()
{
    clearSessionFields();
    m_lastError.clear();
    m_offlineFailure = OfflineLoginFailure::None;
    m_syncHooks = SessionSyncHooks();
    m_driveDisconnect = nullptr;
    m_businessChooser = nullptr;
    m_deviceId.clear();
    ensureDeviceId();
    publishSession();
}

// Only empties the members; SessionInfo keeps the old facts until a caller publishes.
void AuthManager::clearSessionFields()
{
    m_uid.clear();
    m_idToken.clear();
    m_refreshToken.clear();
    m_tokenExpiry = QDateTime();
    m_email.clear();
    m_displayName.clear();
    m_username.clear();
    m_photoUrl.clear();
    m_authProvider.clear();
    m_businessId.clear();
    m_user.clear();
    m_business.clear();
    m_needsSetup = false;
    m_offlineMode = false;
    m_cloudRefusal.clear();
}

void AuthManager::publishSession() const
{
    // The role is the role service's to publish.
    SessionInfo& info = SessionInfo::current();
    info.userId = m_uid;
    info.email = m_email;
    info.username = m_username;
    info.displayName = m_displayName;
    info.businessId = m_businessId;
    info.businessName = m_business.value(QStringLiteral("name")).toString();
    info.deviceId = m_deviceId;
    info.provider = m_authProvider;
    info.offline = m_offlineMode;
}

AuthManager::Publisher::Publisher(AuthManager* self)
    : m_self(self)
{
    // Only the outermost operation records the key. With one operation nested in another the count
    // goes 0, 1, 2, 1, 0, and the key is taken at the first step and compared at the last.
    if (m_self->m_sessionOperations++ == 0)
        m_self->m_sessionKeyAtStart = m_self->signedInSessionKey();
}

AuthManager::Publisher::~Publisher()
{
    m_self->publishSession();
    if (--m_self->m_sessionOperations > 0)
        return;
    // After a sign-out the key is empty, so nothing starts; an unchanged key means the same
    // session is still open and its sync is left alone.
    const QString key = m_self->signedInSessionKey();
    if (!key.isEmpty() && key != m_self->m_sessionKeyAtStart)
        m_self->callStartAutoSync(kAutoPushDebounceMs, m_self->usesBusinessApi() ? kApiAutoPullMs : kStoreAutoPullMs);
}

// User u1 in business b7 gives "u1|b7|0" online and "u1|b7|1" offline, so coming back online
// counts as a different session even though user and business are the same.
QString AuthManager::signedInSessionKey() const
{
    if (!isLoggedIn())
        return QString();
    return m_uid + QLatin1Char('|') + m_businessId + QLatin1Char('|') + (m_offlineMode ? QLatin1Char('1') : QLatin1Char('0'));
}

void AuthManager::announceSessionChanged()
{
    // Published before the signal, so that a directly connected slot reading SessionInfo finds the
    // new facts.
    publishSession();
    emit sessionChanged();
}

void AuthManager::announceOfflineMode(bool offline)
{
    publishSession();
    emit offlineModeChanged(offline);
}

// ---- Accessors -----------------------------------------------------------------------------

bool AuthManager::isLoggedIn() const
{
    // A user whose business is still to be set up has a uid but does not count as logged in.
    return !m_uid.isEmpty() && !m_businessId.isEmpty() && !m_needsSetup;
}

bool AuthManager::usesBusinessApi() const
{
    return m_authProvider == kPhpApi;
}

QString AuthManager::roleId() const
{
    const QString role = RoleManager::instance().roleId();
    if (!role.isEmpty())
        return role;
    // A "role_id" key that is present wins even when its value is empty; "role" is read only when
    // the key is absent.
    if (m_user.contains(QStringLiteral("role_id")))
        return m_user.value(QStringLiteral("role_id")).toString();
    return m_user.value(QStringLiteral("role")).toString();
}

QString AuthManager::roleName() const
{
    const QString name = RoleManager::instance().roleName();
    return name.isEmpty() ? RoleCatalogue::displayName(roleId()) : name;
}

bool AuthManager::hasPermission(const QString& permission) const
{
    return RoleManager::instance().hasPermission(permission);
}

// ---- Remember-me and device identity -------------------------------------------------------

void AuthManager::setRememberMe(bool remember)
{
    QSettings settings;
    settings.setValue(kRememberMeKey, remember);
    settings.sync();
}

bool AuthManager::rememberMe() const
{
    return QSettings().value(kRememberMeKey, false).toBool();
}

// Also runs inside the constructor, so nothing called from here may use AuthManager::instance():
// the static would still be under construction.
QString AuthManager::ensureDeviceId()
{
    if (!m_deviceId.isEmpty())
        return m_deviceId;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    QSettings file(QDir(folder).filePath(QStringLiteral("device.ini")), QSettings::IniFormat);
    QString id = file.value(QStringLiteral("device_id")).toString().trimmed();
    // A missing, empty or blank entry gets a new id, written to the file at once so that the next
    // start finds the same one.
    if (id.isEmpty()) {
        id = QStringLiteral("dev_%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        file.setValue(QStringLiteral("device_id"), id);
        file.sync();
    }
    m_deviceId = id;
    publishSession();
    return m_deviceId;
}

// ---- Sessions set up elsewhere -------------------------------------------------------------

void AuthManager::setSession(const QVariantMap& user, const QString& cloudUserId, const QString& businessId,
                             const QString& provider, bool offline, const QVariantMap& business)
{
    // Cleared first so that tokens, photo and setup state of an earlier session cannot carry over
    // into this one.
    clearSessionFields();
    m_user = user;
    m_business = business;
    // Trimmed because isLoggedIn() tests only for emptiness; an id of spaces would otherwise pass
    // as signed in.
    m_uid = cloudUserId.trimmed();
    m_businessId = businessId.trimmed();
    m_authProvider = provider;
    m_offlineMode = offline;
    m_email = user.value(QStringLiteral("email")).toString();
    m_username = user.value(QStringLiteral("username")).toString();
    m_displayName = user.value(QStringLiteral("display_name")).toString();
    if (m_displayName.isEmpty())
        m_displayName = user.value(QStringLiteral("name")).toString();
    announceSessionChanged();
}

// ---- Hooks of the services above -----------------------------------------------------------

void AuthManager::setSyncHooks(SessionSyncHooks hooks)
{
    // Replaces the whole set: a hook left empty in the new set is uninstalled.
    m_syncHooks = std::move(hooks);
}

void AuthManager::setDriveDisconnectHook(DriveDisconnectHook hook)
{
    m_driveDisconnect = std::move(hook);
}

void AuthManager::callStartAutoSync(int pushDebounceMs, int pullIntervalMs)
{
    if (m_syncHooks.startAutoSync)
        m_syncHooks.startAutoSync(pushDebounceMs, pullIntervalMs);
    else
        qWarning() << "[SYNC] No sync engine is installed; automatic sync was not started.";
}

// False covers both a missing hook and a pull that reported failure; only the log tells them
// apart.
bool AuthManager::callPullAllRemote()
{
    if (m_syncHooks.pullAllRemote)
        return m_syncHooks.pullAllRemote();
    qWarning() << "[SYNC PULL] No sync engine is installed; nothing was pulled.";
    return false;
}

bool AuthManager::callPushPendingOnly()
{
    if (m_syncHooks.pushPendingOnly)
        return m_syncHooks.pushPendingOnly();
    qWarning() << "[SYNC PUSH] No sync engine is installed; nothing was pushed.";
    return false;
}

QVariantMap AuthManager::deviceSyncState() const
{
    return m_syncHooks.deviceState ? m_syncHooks.deviceState(kSyncStateDevice, m_businessId) : QVariantMap();
}

// Works on m_businessId, so the business must be in the session before this is called. On failure
// the database's message becomes lastError().
bool AuthManager::selectBusinessDatabase()
{
    DatabaseManager& db = DatabaseManager::instance();
    if (db.switchToBusinessDatabase(m_businessId))
        return true;
    m_lastError = db.lastError();
    qWarning().noquote() << "Could not select the local database for business" << m_businessId << ":"
                         << m_lastError;
    return false;
}
