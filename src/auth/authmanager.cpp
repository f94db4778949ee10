#include "auth/authmanager.h"

#include "core/testhooks.h"
#include "data/sessioninfo.h"

AuthManager& AuthManager::instance()
{
    static AuthManager manager;
    return manager;
}

AuthManager::AuthManager()
{
    TestHooks::addReset([this] { resetForTesting(); });
}

void AuthManager::resetForTesting()
{
    m_currentUser.clear();
    m_firebaseUid.clear();
}

QString AuthManager::businessId() const
{
    return SessionInfo::current().businessId;
}

QString AuthManager::authProvider() const
{
    return SessionInfo::current().provider;
}

bool AuthManager::isOfflineMode() const
{
    return SessionInfo::current().offline;
}

void AuthManager::setSession(const QVariantMap& user, const QString& cloudUserId, const QString& businessId,
                             const QString& provider, bool offline)
{
    m_currentUser = user;
    m_firebaseUid = cloudUserId.trimmed();

    SessionInfo& info = SessionInfo::current();
    const QString deviceId = info.deviceId; // the device identity outlives a sign-in
    info = SessionInfo();
    info.deviceId = deviceId;
    info.userId = m_firebaseUid;
    info.email = user.value(QStringLiteral("email")).toString();
    info.username = user.value(QStringLiteral("username")).toString();
    info.displayName = user.value(QStringLiteral("display_name")).toString();
    if (info.displayName.isEmpty())
        info.displayName = user.value(QStringLiteral("name")).toString();
    info.role = user.value(QStringLiteral("role")).toString();
    info.businessId = businessId.trimmed();
    info.provider = provider;
    info.offline = offline;
    emit sessionChanged();
}

void AuthManager::setBusinessId(const QString& businessId)
{
    SessionInfo::current().businessId = businessId.trimmed();
    emit sessionChanged();
}

void AuthManager::clearSession()
{
    resetForTesting();
    const QString deviceId = SessionInfo::current().deviceId;
    SessionInfo::current() = SessionInfo();
    SessionInfo::current().deviceId = deviceId;
    emit sessionChanged();
}
