/*
 * Signs a companion user in and out and brings each new session to a usable state: a branch
 * chosen, the employee loaded, sync status set and listeners told. Password, Google and business
 * setup sign-ins that end online meet in finishLogin, while sessions opened from credentials saved
 * on the device take shorter paths of their own. Failures leave their text in m_lastError through
 * setError, and m_syncStatus holds "online", "offline" or "error" for the screens. Employee and
 * branches are loaded before a branch is settled, because that choice tests access.
 */
#include "companion/mobilebridge.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge_p.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/syncmanager.h"

#include <QDebug>

namespace {

// Automatic sync of a companion session: push soon after a change, pull every 45 s.
constexpr int kCompanionPushDebounceMs = 1500;
constexpr int kCompanionPullIntervalMs = 45000;

} // namespace

// Tries the current branch, then the main one, then the accessible ones in list order, and stops
// at the first that is accepted. With no current branch, main branch 1 out of reach and 4 and 7
// accessible, it tries 4, then 7. If none is accepted it returns silently and the selection stays
// as it was.
void MobileBridge::settleSessionBranch()
{
    BranchContext& branches = BranchContext::instance();
    if (branches.isSingleBranchMode() || branches.isAllBranches())
        return;
    const int current = branches.branchId();
    if (current > 0 && branches.canAccessBranch(current))
        return;
    const int mainId = DatabaseManager::instance().mainBranchId();
    // setCurrentBranch is part of the test, so a refused switch falls through to the list below
    // instead of ending the search.
    if (mainId > 0 && branches.canAccessBranch(mainId) && branches.setCurrentBranch(mainId))
        return;
    for (const QVariantMap& branch : branches.accessibleBranches()) {
        // A missing or non-numeric id becomes 0 here and is skipped by the test for a positive id.
        const int id = branch.value(QStringLiteral("id")).toInt();
        if (id > 0 && branches.setCurrentBranch(id))
            return;
    }
}

// True does not by itself mean online: it also covers offline mode and an account still waiting
// for business setup. The text sent with loginFinished tells these outcomes apart.
bool MobileBridge::login(const QString& usernameOrEmail, const QString& password, bool remember)
{
    setError(QString());
    AuthManager& auth = AuthManager::instance();
    const QString id = usernameOrEmail.trimmed();

    // A login saved on this device first: it opens the shop without the network.
    if (auth.loginOfflineLocal(id, password)) {
        // The outcome of the upgrade is read from isOfflineMode, not from this call. If the
        // session became a cloud one, finishLogin completes it; otherwise the user still gets in
        // offline.
        auth.upgradeOfflineSessionToCloud(id, password);
        if (!auth.isOfflineMode())
            return finishLogin(remember, password);
        auth.setRememberMe(remember);
        BranchContext& branches = BranchContext::instance();
        branches.refreshBranches();
        RoleManager::instance().loadCurrentEmployee(false);
        branches.refreshBranches();
        settleSessionBranch();
        m_syncStatus = QStringLiteral("offline");
        emit syncStatusChanged();
        emit stateChanged();
        emit loginFinished(true, QStringLiteral("Offline mode"));
        return true;
    }

    // A username saved here with another password stops here: the cloud is not asked.
    const QString offlineError = auth.lastError();
    // The wrong password is recognised by the failure code or by the message text. An id with "@"
    // skips this stop, so an email whose local login failed still goes on to the cloud.
    if (!id.contains(QLatin1Char('@'))
        && (auth.lastOfflineLoginFailure() == AuthManager::OfflineLoginFailure::WrongPassword
            || offlineError.contains(QLatin1String("Incorrect password"), Qt::CaseInsensitive))) {
        setError(offlineError);
        emit loginFinished(false, m_lastError);
        return false;
    }

    const bool ok = id.contains(QLatin1Char('@')) ? auth.loginWithEmailPassword(id, password)
                                                  : auth.loginWithUsernamePassword(id, password);
    // An account without a business is not signed in yet: it goes to business setup, as
    // a Google account does, instead of a sync and "Signed in" without a shop.
    if (ok && auth.needsBusinessSetup()) {
        // finishLogin is not reached here, so this path chooses no branch and runs no sync;
        // completeGoogleBusinessSetup does that once setup succeeds.
        emit stateChanged();
        emit loginFinished(true, QStringLiteral("Business setup required"));
        return true;
    }
    if (ok)
        return finishLogin(remember, password);
    setError(auth.lastError());
    emit loginFinished(false, m_lastError);
    return false;
}

bool MobileBridge::loginWithGoogle()
{
    setError(QString());
    AuthManager& auth = AuthManager::instance();
    if (!auth.loginWithGoogle(nullptr)) {
        setError(auth.lastError());
        emit loginFinished(false, m_lastError);
        return false;
    }
    if (auth.needsBusinessSetup()) {
        emit stateChanged();
        emit loginFinished(true, QStringLiteral("Business setup required"));
        return true;
    }
    // The empty password makes finishLogin skip saving offline credentials, since a Google sign-in
    // has none to give.
    return finishLogin(true, QString());
}

// Also serves password accounts, because login can end in the same setup state. A failure is
// reported by the return value and m_lastError without loginFinished; success emits it through
// finishLogin.
bool MobileBridge::completeGoogleBusinessSetup(const QString& businessName, const QString& businessMode,
                                               const QString& ownerName, const QString& phone, const QString& address,
                                               const QString& shopSub, const QString& businessEmail,
                                               const QString& tax, const QString& currency, const QString& language,
                                               const QString& invoicePrefix, const QString& invoiceHeading,
                                               const QString& invoiceType, const QString& footerText,
                                               const QString& website, const QString& username,
                                               const QString& password)
{
    setError(QString());
    AuthManager& auth = AuthManager::instance();
    if (!auth.needsBusinessSetup()) {
        setError(QStringLiteral("Business setup is not required for this account."));
        return false;
    }
    // The session service owns the rules of setup (the business modes it accepts, the
    // username and password lengths of each kind of account): one rule, one place.
    if (!auth.completeBusinessSetup(businessName, businessMode, ownerName, phone, address, shopSub, businessEmail, tax,
                                    currency, language, invoicePrefix, invoiceHeading, invoiceType, footerText,
                                    website, username, password)) {
        setError(auth.lastError());
        return false;
    }
    // finishLogin emits stateChanged only after its sync attempt, so this earlier signal lets
    // listeners react to the finished setup first.
    emit stateChanged();
    return finishLogin(true, QString());
}

// Returns true whatever happens inside: the user is already signed in, so a failed credential save
// or sync is only recorded in m_lastError.
bool MobileBridge::finishLogin(bool remember, const QString& offlinePassword)
{
    AuthManager& auth = AuthManager::instance();
    RoleManager& roles = RoleManager::instance();
    BranchContext& branches = BranchContext::instance();
    auth.setRememberMe(remember);
    branches.refreshBranches();
    roles.loadCurrentEmployee(true);
    branches.refreshBranches();
    settleSessionBranch();

    // Read once, so the credential save, the status and the sync all act on the same answer.
    const bool online = !auth.isOfflineMode();
    if (!offlinePassword.isEmpty() && online) {
        // The employee's username is preferred, and the account's own is used when the employee
        // has none.
        QString username = roles.employeeUsername();
        if (username.isEmpty())
            username = auth.username();
        if (!auth.saveLocalOfflineCredentials(auth.email(), username, offlinePassword)) {
            qWarning() << "Online sign-in succeeded, but offline credentials could not be saved:" << auth.lastError();
            setError(QStringLiteral("Signed in, but offline login could not be enabled: %1").arg(auth.lastError()));
        }
    }

    SyncManager& sync = SyncManager::instance();
    sync.startAutoSync(kCompanionPushDebounceMs, kCompanionPullIntervalMs);
    m_syncStatus = online ? QStringLiteral("online") : QStringLiteral("offline");
    if (online) {
        qInfo().noquote() << "[ANDROID-MB] post-login branch context: business=" + auth.businessId()
                          << "roleBranchId=" + QString::number(roles.roleBranchId())
                          << "activeBranchId=" + QString::number(branches.branchId())
                          << "branchUuid=" + branches.branchUuid();
        QString syncError;
        if (!MobileSync::run(&syncError)) {
            m_syncStatus = QStringLiteral("error");
            // m_lastError holds a single message, so a sync failure replaces an earlier credential
            // warning.
            setError(syncError);
            qWarning().noquote() << "[ANDROID-MB] post-login sync failed:" << syncError;
        }
    }
    // Runs after the sync attempt so it can work with what that brought in, and also runs offline
    // or when the sync failed.
    sync.refreshBranchSettings();
    emit syncStatusChanged();
    emit stateChanged();
    emit loginFinished(true, QStringLiteral("Signed in"));
    return true;
}

// Stays on the device's saved credentials: unlike login, it attempts no cloud upgrade, and it
// turns remember on.
bool MobileBridge::loginOffline(const QString& usernameOrEmail, const QString& password)
{
    setError(QString());
    AuthManager& auth = AuthManager::instance();
    if (!auth.loginOfflineLocal(usernameOrEmail, password)) {
        setError(auth.lastError());
        emit loginFinished(false, m_lastError);
        return false;
    }
    auth.setRememberMe(true);
    RoleManager::instance().loadCurrentEmployee(false);
    settleSessionBranch();
    SyncManager::instance().startAutoSync(kCompanionPushDebounceMs, kCompanionPullIntervalMs);
    m_syncStatus = QStringLiteral("offline");
    emit syncStatusChanged();
    emit stateChanged();
    emit loginFinished(true, QStringLiteral("Offline mode"));
    return true;
}

// False when nobody is signed in, so the question arises only for a live session.
bool MobileBridge::needsOfflineLoginSetup() const
{
    const AuthManager& auth = AuthManager::instance();
    return auth.isLoggedIn() && !auth.hasOfflineCredentialsForCurrentUser();
}

bool MobileBridge::setOfflineLogin(const QString& username, const QString& password)
{
    setError(QString());
    AuthManager& auth = AuthManager::instance();
    const bool ok = auth.setOfflineLogin(username, password);
    if (!ok)
        setError(auth.lastError());
    return ok;
}

// When the session cannot be ended, it returns before touching the status or emitting signals, so
// the screens keep showing that session.
bool MobileBridge::logout()
{
    // The session service stops automatic sync itself once the session is gone; when it
    // cannot end the session, sync keeps running for the session that stays.
    AuthManager& auth = AuthManager::instance();
    if (!auth.logout(false)) {
        setError(auth.lastError());
        return false;
    }
    SyncManager::instance().stopAutoSync();
    // "offline" also marks a working offline session, so the sync status alone does not show that
    // the user has signed out.
    m_syncStatus = QStringLiteral("offline");
    emit syncStatusChanged();
    emit stateChanged();
    return true;
}
