#include "auth/authmanager.h"
#include "auth/authshared.h"

#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/sync/joinedfile.h"

#include <QDebug>
#include <QSqlQuery>

namespace {

bool firstSyncDue(const QVariantMap& state)
{
    return state.value(QStringLiteral("last_sync_time")).toString().isEmpty();
}

} // namespace

void AuthManager::takeApiSessionUser(bool includeUsername)
{
    const ApiClient& api = ApiClient::instance();
    m_user = api.user();
    m_uid = m_user.value(QStringLiteral("id")).toString();
    m_email = m_user.value(QStringLiteral("email")).toString();
    // An account made by signing in with a new e-mail is named after the address's local
    // part; the name the owner gave at setup, kept with the session, is the better one.
    const QString serverName = m_user.value(QStringLiteral("name")).toString();
    const bool madeFromEmail = serverName.trimmed().isEmpty()
        || serverName.trimmed().compare(m_email.section(QLatin1Char('@'), 0, 0), Qt::CaseInsensitive) == 0;
    if (!madeFromEmail || m_displayName.trimmed().isEmpty())
        m_displayName = serverName;
    if (includeUsername)
        m_username = m_user.value(QStringLiteral("username")).toString().trimmed();
    m_business.clear();
    for (const QVariant& entry : api.businesses()) {
        const QVariantMap business = entry.toMap();
        if (business.value(QStringLiteral("id")).toString() == m_businessId) {
            m_business = business;
            break;
        }
    }
    if (const QString owner = AuthShared::ownerSetupName(m_business, m_displayName, m_email); !owner.isEmpty())
        m_displayName = owner;
}

bool AuthManager::tryRestoreSession()
{
    const Publisher publish{this};
    ensureDeviceId();
    // A restore that does not end signed in leaves nothing behind that would read as a
    // session (isLoggedIn(), the data layer's session facts). An account waiting for setup
    // is the exception: setup continues from it.
    const auto refuse = [this] {
        const QString message = m_lastError;
        clearSessionFields();
        m_lastError = message;
        return false;
    };
    if (!loadLocalSession() || m_uid.isEmpty())
        return refuse();
    if (m_businessId.isEmpty()) {
        m_needsSetup = true;
        return false;
    }
    if (!selectBusinessDatabase())
        return refuse();

    if (!usesBusinessApi()) {
        FirebaseClient& store = FirebaseClient::instance();
        store.setBusinessId(m_businessId);
        if (!m_idToken.isEmpty())
            store.setAuthToken(m_idToken);
        if (store.isConfigured() && !m_refreshToken.isEmpty()) {
            if (ensureValidFirebaseToken()) {
                m_offlineMode = false;
                loadUserProfile(m_uid);
                loadBusiness(m_businessId);
            } else {
                m_offlineMode = true;
                announceOfflineMode(true);
                qWarning().noquote() << "Offline mode: token refresh failed:" << m_lastError;
            }
        } else if (m_idToken.isEmpty()) {
            m_offlineMode = true;
            announceOfflineMode(true);
        }
        m_needsSetup = false;
        return true;
    }

    ApiClient& api = ApiClient::instance();
    api.setDeviceUuid(m_deviceId);
    api.setToken(m_idToken);
    if (api.token().isEmpty()) {
        m_lastError = QStringLiteral("Saved PHP API session is missing. Please sign in again.");
        return refuse();
    }
    if (api.currentSession()) {
        takeApiSessionUser(true);
        m_offlineMode = false;
    } else if (api.lastHttpStatus() == 401 || api.lastHttpStatus() == 403) {
        if (!clearLocalSession())
            qWarning().noquote() << "The expired session stays saved:" << m_lastError;
        api.setToken(QString());
        m_lastError = QStringLiteral("Your cloud session has expired. Please sign in again.");
        return refuse();
    } else {
        m_offlineMode = true;
        announceOfflineMode(true);
    }
    m_needsSetup = false;
    return bootstrapCloudAndLocal();
}

bool AuthManager::bootstrapCloudAndLocal()
{
    const Publisher publish{this};
    if (m_uid.isEmpty() || m_businessId.isEmpty())
        return false;
    if (!selectBusinessDatabase())
        return false;
    if (!applyBusinessSettingsToLocal())
        return false;
    if (usesBusinessApi()) {
        ApiClient& api = ApiClient::instance();
        api.setToken(m_idToken);
        api.setDeviceUuid(m_deviceId);
        m_lastError.clear();
        if (!m_offlineMode && firstSyncDue(deviceSyncState())) {
            // Before the first pull: a file with nothing of its own has nothing to re-send.
            JoinedFile::markIfEmpty(DatabaseManager::instance().database());
            callPullAllRemote();
        }
        // Automatic sync starts when the sign-in that called this ends (see Publisher).
        return true;
    }
    FirebaseClient::instance().setBusinessId(m_businessId);
    ensureValidFirebaseToken();
    const bool firstSync = firstSyncDue(deviceSyncState());
    if (firstSync)
        JoinedFile::markIfEmpty(DatabaseManager::instance().database());
    if (firstSync)
        runInitialSync(MergeByRecordId);
    return true;
}

bool AuthManager::runInitialSync(InitialSyncPolicy policy)
{
    if (usesBusinessApi())
        return !m_offlineMode && callPullAllRemote();
    FirebaseClient& store = FirebaseClient::instance();
    if (m_businessId.isEmpty() || !store.isConfigured() || m_offlineMode)
        return false;
    ensureValidFirebaseToken();
    store.setBusinessId(m_businessId);
    if (policy != CloudWinsIfLocalEmpty && !isLocalDatabaseEmpty())
        callPushPendingOnly();
    return callPullAllRemote();
}

bool AuthManager::isLocalDatabaseEmpty() const
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    for (const char* table : {"customers", "sales", "items", "purchases", "jobsheets"}) {
        QSqlQuery q(db);
        // A table that cannot be counted (not made yet) holds nothing.
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))) && q.next()
            && q.value(0).toLongLong() > 0)
            return false;
    }
    return true;
}

bool AuthManager::tryReconnectOnlineSession()
{
    const Publisher publish{this};
    if (m_uid.isEmpty() || m_businessId.isEmpty()) {
        m_lastError = QStringLiteral("No saved account is available to reconnect.");
        return false;
    }
    // A session opened from the saved login signs in to the business API with what was typed
    // (kept sealed for it), or says what to do; it has no document store to go back to.
    if (ApiClient::instance().isConfigured() && (isOfflineApiLogin() || hasSignInKeptForCloud())) {
        if (!signInWithKeptSignIn())
            return false;
        return bootstrapCloudAndLocal();
    }
    if (usesBusinessApi()) {
        ApiClient& api = ApiClient::instance();
        api.setDeviceUuid(m_deviceId);
        api.setToken(m_idToken);
        if (!api.currentSession()) {
            m_lastError = api.lastError();
            m_offlineMode = true;
            return false;
        }
        takeApiSessionUser(false);
    } else {
        if (!ensureValidFirebaseToken()) {
            if (m_lastError.isEmpty())
                m_lastError = QStringLiteral("Could not reconnect to the online account.");
            m_offlineMode = true;
            return false;
        }
        FirebaseClient& store = FirebaseClient::instance();
        const ProfileLoad profile = fetchUserProfile(m_uid);
        if (profile != ProfileLoad::Found || m_businessId.isEmpty()) {
            m_lastError = profile == ProfileLoad::ReadFailed && !store.lastError().isEmpty()
                ? store.lastError()
                : QStringLiteral("The online user profile could not be loaded.");
            m_offlineMode = true;
            return false;
        }
        loadBusiness(m_businessId);
        store.setBusinessId(m_businessId);
    }
    m_offlineMode = false;
    saveLocalSession();
    announceOfflineMode(false);
    announceSessionChanged();
    return bootstrapCloudAndLocal();
}

bool AuthManager::logout(bool clearLocalBusinessData)
{
    // Sign-out is the same either way; local business data stays on the device.
    Q_UNUSED(clearLocalBusinessData)
    const Publisher publish{this};
    // The saved session goes first: when it stays, so does the signed-in session, and the
    // caller says why, instead of a sign-out screen over a token left on the device.
    if (!clearLocalSession())
        return false;
    forgetSignInForCloud(m_uid);
    setRememberMe(false);
    if (m_syncHooks.stopAutoSync)
        m_syncHooks.stopAutoSync();
    if (m_driveDisconnect)
        m_driveDisconnect();
    if (usesBusinessApi() && !m_idToken.isEmpty()) {
        // Ends the session on the server when it can be reached; the client forgets the
        // token either way, so sign-out also completes offline.
        ApiClient& api = ApiClient::instance();
        api.setToken(m_idToken);
        api.logout();
    }
    FirebaseClient::instance().setBusinessId(QString());
    clearSessionFields();
    publishSession();
    emit loggedOut();
    announceSessionChanged();
    return true;
}

bool AuthManager::removeDeviceAndClearLocalData()
{
    return logout(true);
}
