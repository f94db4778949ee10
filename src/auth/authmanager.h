#pragma once

#include "auth/sessionhooks.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QWidget;

// The one session of the process: who is signed in, to which business, from which device,
// through which cloud back end ("php_api" = the business API, anything else = the document
// store) and whether it runs offline. It mirrors those facts into SessionInfo on every
// change, so the data layer can read them without linking this service. Operations return
// false (or an empty value) and leave a user-readable message in lastError(). GUI thread
// only; cloud calls wait in the clients' nested event loops.
class AuthManager : public QObject
{
    Q_OBJECT

public:
    // How the first synchronisation of a device treats data already on it.
    enum InitialSyncPolicy {
        CloudWinsIfLocalEmpty = 0,
        MergeByRecordId = 1,
        PreferCloudOnConflict = 2,
        PreferLocalOnConflict = 3,
    };
    Q_ENUM(InitialSyncPolicy)

    // Why the last loginOfflineLocal() failed. The username sign-in uses it: a wrong
    // password for a login saved on this device stops there, without asking the cloud.
    enum class OfflineLoginFailure {
        None,
        MissingInput,
        Storage,
        NoSavedLogin,
        WrongPassword,
        BusinessDatabase,
        SessionSave,
    };

    // What reading the document-store profile found. A read that failed is not the same as
    // an account without a business: the first must not send an owner to business setup.
    enum class ProfileLoad { Found, NoBusiness, Missing, ReadFailed };

    // Which settings a queue call sends: only those changed since this device last sent or
    // received them, or all of them (the full upload of the local data set).
    enum class SettingsScope { ChangedKeys, AllKeys };

    static AuthManager& instance();
    ~AuthManager() override;

    AuthManager(const AuthManager&) = delete;
    AuthManager& operator=(const AuthManager&) = delete;

    // ---- Session model (authmanager.cpp) ------------------------------------------------
    bool isLoggedIn() const;
    bool isOfflineMode() const { return m_offlineMode; }
    bool needsBusinessSetup() const { return m_needsSetup; }
    QString firebaseUid() const { return m_uid; }
    QString businessId() const { return m_businessId; }
    QString deviceId() const { return m_deviceId; }
    QString email() const { return m_email; }
    QString displayName() const { return m_displayName; }
    QString username() const { return m_username; }
    QString photoUrl() const { return m_photoUrl; }
    QString authProvider() const { return m_authProvider; }
    QString lastError() const { return m_lastError; }
    QDateTime sessionExpiresAt() const { return m_tokenExpiry; }
    QVariantMap currentUser() const { return m_user; }
    QVariantMap currentBusiness() const { return m_business; }
    bool usesBusinessApi() const;
    QString roleId() const;
    QString roleName() const;
    bool hasPermission(const QString& permission) const;

    void setRememberMe(bool remember);
    bool rememberMe() const;
    QString ensureDeviceId();

    // Takes a session established elsewhere (the companion facade, test fixtures): the
    // user record, the cloud user id, the business and its record, the provider and the
    // offline flag.
    void setSession(const QVariantMap& user, const QString& cloudUserId, const QString& businessId,
                    const QString& provider, bool offline, const QVariantMap& business = QVariantMap());

    // Which of several businesses to open, asked of the user by the sign-in screen: the
    // businesses (id, name, role) in, the index chosen out, -1 when the user chose none.
    // Without one, an account that owns no business and belongs to several cannot sign in.
    using BusinessChooser = std::function<int(const QVariantList& businesses)>;
    void setBusinessChooser(BusinessChooser chooser);

    // Services above this layer install their entry points here (see sessionhooks.h).
    void setSyncHooks(SessionSyncHooks hooks);
    const SessionSyncHooks& syncHooks() const { return m_syncHooks; }
    void setDriveDisconnectHook(DriveDisconnectHook hook);

    // ---- Local session store (authmanager_store.cpp) ------------------------------------
    bool ensureSessionTable();
    bool saveLocalSession() const;
    bool loadLocalSession();
    // Deletes the saved session row; false (and lastError()) when it could not be deleted.
    bool clearLocalSession();

    // ---- Offline credentials and offline sign-in (authmanager_offline.cpp) --------------
    bool ensureLocalCredentialsTable();
    // The hash of the first version: SHA-256 hex of "<salt>:<password>". Rows in that form
    // are still accepted and are stored again as Argon2id after the next sign-in.
    static QString hashPassword(const QString& password, const QString& salt);
    static QString makeSalt();
    bool saveLocalOfflineCredentials(const QString& email, const QString& username, const QString& password);
    bool saveOfflineCredentialsForMember(const QString& uid, const QString& businessId, const QString& email,
                                         const QString& username, const QString& displayName,
                                         const QString& password);
    void updateOfflineMemberProfile(const QString& uid, const QString& username, const QString& displayName);
    // False (and lastError()) when the member's saved offline login could not be removed;
    // true also when there was none.
    bool removeOfflineCredentialsForMember(const QString& uid);
    bool hasLocalOfflineCredentials() const;
    bool hasOfflineCredentialsForCurrentUser() const;
    QString localPasswordHashForCurrentUser() const;
    bool setOfflineLogin(const QString& username, const QString& password);
    bool loginOfflineLocal(const QString& usernameOrEmail, const QString& password);
    bool verifyCurrentUserPassword(const QString& password);
    OfflineLoginFailure lastOfflineLoginFailure() const { return m_offlineFailure; }
    // Removes the saved offline logins whose e-mail or username is the identity (trimmed,
    // any letter case); true when one was removed.
    bool discardOfflineLogin(const QString& usernameOrEmail);
    // After the cloud answered a sign-in with the identity of a saved offline login: a
    // refused password (401, 422) or a refused, inactive member (403) drops that login, so
    // an old password stops opening the device. No answer, throttling and server errors
    // keep it. True when a login was dropped.
    bool discardOfflineLoginAfterCloudRefusal(const QString& usernameOrEmail, int httpStatus);

    // ---- Restore, bootstrap, reconnect and sign-out (authmanager_restore.cpp) -----------
    bool tryRestoreSession();
    bool bootstrapCloudAndLocal();
    bool runInitialSync(InitialSyncPolicy policy);
    bool isLocalDatabaseEmpty() const;
    bool tryReconnectOnlineSession();
    // False, with lastError() and nothing changed, when the saved session cannot be removed:
    // a signed-out device must not keep the session's tokens.
    bool logout(bool clearLocalBusinessData = false);
    bool removeDeviceAndClearLocalData();

    // ---- A typed sign-in kept for the cloud (authmanager_keptsignin.cpp) -----------------
    // A member who signs in by typing while vEdizu Cloud cannot be reached opens the shop
    // from this device's saved login; what she typed is kept sealed (core/secretprotector.h)
    // until the cloud answers, and the device then signs in there with it by itself
    // (tryReconnectOnlineSession), or says what to do when the cloud refuses it.
    //
    // What the header says of such a session: a short text and the plain words of what
    // happens or what to do (its tool tip); both empty when the session is online.
    struct CloudNotice
    {
        QString text;
        QString detail;
    };
    CloudNotice cloudNotice() const;
    // Opened from the saved login of a business of the business API, not signed in there yet.
    bool isOfflineApiLogin() const;
    bool hasSignInKeptForCloud() const;

    // ---- Document store session profile (authmanager_firebase.cpp) ----------------------
    bool signInFirebaseWithGoogleIdToken(const QString& idToken);
    bool refreshFirebaseToken();
    bool ensureValidFirebaseToken();
    // True when a profile was found and it names a business. A failed read leaves the
    // client's message in lastError(); fetchUserProfile() tells the cases apart.
    bool loadUserProfile(const QString& uid);
    ProfileLoad fetchUserProfile(const QString& uid);
    bool loadBusiness(const QString& businessId);
    bool createUserDocument(const QVariantMap& user);
    bool createBusinessDocument(const QVariantMap& business);
    static QString generateBusinessId();

    // ---- Business settings replication (authmanager_settings.cpp) -----------------------
    bool saveBusinessSettings(const QVariantMap& settings);
    bool applyBusinessSettingsToLocal();
    bool queueCurrentBusinessSettings(bool skipFactoryDefaults,
                                      SettingsScope scope = SettingsScope::ChangedKeys);
    bool applyRemoteSetting(const QVariantMap& payload);
    bool refreshBusinessSettingsFromCloud();

    // ---- Shop logo (authmanager_logo.cpp) ------------------------------------------------
    bool setShopLogoFromFile(const QString& pathOrUrl);
    QString shopLogoPath() const;

    // ---- Online sign-in, Google authorization, account credentials and business setup --
    //      (authmanager_signin.cpp, authmanager_google.cpp, authmanager_setup.cpp)
    bool loginWithEmailPassword(const QString& email, const QString& password);
    bool loginWithUsernamePassword(const QString& username, const QString& password);
    bool loginWithGoogle(QWidget* parent = nullptr);
    bool upgradeOfflineSessionToCloud(const QString& usernameOrEmail, const QString& password);
    // A typed sign-in on a device that keeps a login for the identity: the saved login opens
    // the session (loginOfflineLocal), then the cloud session is taken up when the cloud
    // answers (upgradeOfflineSessionToCloud), as one sign-in. `accepted`, when given, is
    // called between the two. False, with lastOfflineLoginFailure(), when the saved login did
    // not open the session.
    bool loginWithSavedLogin(const QString& usernameOrEmail, const QString& password,
                             const std::function<void()>& accepted = {});
    // The installed-application OAuth flow in the system browser (PKCE S256, loopback
    // redirect on 127.0.0.1). Out-parameters may be null; they are written only on success.
    bool acquireGoogleIdToken(QString* idTokenOut, QString* emailOut, QString* displayNameOut,
                              QString* photoUrlOut, QWidget* parent = nullptr);
    bool linkEmailPassword(const QString& email, const QString& password);
    bool registerUsername(const QString& username);
    bool completeBusinessSetup(const QString& businessName, const QString& businessMode,
                               const QString& ownerName, const QString& phone, const QString& address,
                               const QString& shopSub, const QString& email, const QString& tax,
                               const QString& currency, const QString& language,
                               const QString& invoicePrefix, const QString& invoiceHeading,
                               const QString& invoiceType, const QString& footerText,
                               const QString& website, const QString& username, const QString& password);

signals:
    void loginSucceeded(const QString& uid, const QString& businessId);
    void loginFailed(const QString& message);
    void needsSetup();
    void loggedOut();
    void sessionChanged();
    void tokenRefreshed();
    void offlineModeChanged(bool offline);

private:
    AuthManager();
    void resetForTesting();

    // Session facts to the data layer: before every signal, and when an operation that may
    // have changed the session ends (a Publisher at its start).
    void publishSession() const;
    // Every operation that may open, change or end the session holds one for its whole run.
    // When the outermost of them ends, the facts are published, and a session it left signed
    // in that it did not find (another user or business, or back online) gets its automatic
    // sync: every way into a session ends here, whatever called it, and only once the whole
    // sign-in is done (a first sync started half-way would run inside the sign-in's own
    // waits for the cloud).
    class Publisher
    {
    public:
        explicit Publisher(AuthManager* self);
        ~Publisher();
        Publisher(const Publisher&) = delete;
        Publisher& operator=(const Publisher&) = delete;

    private:
        AuthManager* m_self;
    };
    // Who is in, in which business, online or not; empty while nobody is signed in.
    QString signedInSessionKey() const;
    int m_sessionOperations = 0;
    QString m_sessionKeyAtStart;
    void announceSessionChanged();
    void announceOfflineMode(bool offline);
    // Empties every session field except the device id and the last error.
    void clearSessionFields();

    // The business API's current user and business list into the session (restore and
    // reconnect); the username only when asked.
    void takeApiSessionUser(bool includeUsername);
    bool selectBusinessDatabase();
    void callStartAutoSync(int pushDebounceMs, int pullIntervalMs);
    bool callPullAllRemote();
    bool callPushPendingOnly();
    QVariantMap deviceSyncState() const;

    // A root document of the document store, or an empty map when it does not exist; false
    // when the read failed (the client's lastError() says why).
    static bool readStoreDocument(const QString& collection, const QString& documentId, QVariantMap* document);
    // The session's business document as the document store holds it now (the token made
    // valid first); false with the message when it cannot be read or does not exist.
    bool readBusinessDocument(QVariantMap* business);

    // A document-store token answer into the session (authmanager_firebase.cpp); an
    // answer without a token, refresh token or expiry keeps the session's. The client
    // already uses the token it returned.
    void takeStoreTokens(const QString& token, const QString& refresh, const QDateTime& expiry);

    // The typed sign-in of an offline session, sealed in the session database for the
    // signed-in member (authmanager_keptsignin.cpp); a refusal of the cloud in
    // m_cloudRefusal, which the header says until the member signs in again.
    void keepSignInForCloud(const QString& identity, const QString& password);
    void forgetSignInForCloud(const QString& uid);
    bool readSignInKeptForCloud(QString* identity, QString* password) const;
    // Signs in to the cloud with the kept sign-in: true once online (the sign-in forgotten);
    // false with what to do in m_lastError.
    bool signInWithKeptSignIn();
    QString m_cloudRefusal;

    // Offline credentials (authmanager_offline.cpp).
    bool offlinePasswordMatches(const QString& uid, const QString& password, const QString& salt,
                                const QString& storedHash);

    // Settings replication (authmanager_settings.cpp, authmanager_logo.cpp).
    bool queueBusinessApiSettings(bool skipFactoryDefaults, SettingsScope scope);
    bool queueDocumentStoreSettings(SettingsScope scope);
    bool queueLogoRecord(const QString& path, const QString& storedSignature, bool skipFactoryDefaults,
                         const QString& updatedAt, bool* failed);
    bool applyPulledLogo(const QString& base64);

    // Sign-in and setup (authmanager_signin.cpp, authmanager_setup.cpp).
    // The business of a business API sign-in (see authmanager_signin.cpp); false with the
    // message when the account belongs to several and none was chosen.
    bool chooseApiBusiness();
    // A business API sign-in answer into the session: its user and token (the API has no
    // refresh token or expiry), the Drive check, the business, or setup without one.
    bool takeApiSignIn();
    // After a business API sign-in (e-mail or Google): the answer taken, then into the
    // first business with this device registered, or to setup without one. The offline
    // login is cached only when a password is given.
    bool finishApiSignIn(const QString* password);
    // Registers this machine with the business on the business API and takes the device
    // code the server gives it for document numbers. False (the API's message in
    // m_lastError) when the server refused or could not be reached.
    bool registerThisDevice(qint64 businessId);
    // Sets the message, announces loginFailed and returns false.
    bool failSignIn(const QString& message);
    // After a document-store sign-in: into the business the profile names, or to setup.
    // The offline login is cached only when a password is given.
    bool finishDocumentStoreSignIn(ProfileLoad profile, const QString* password);
    void cacheOfflineLogin(const QString& password);
    // The signed-in session with its business chosen: bootstrap, cache the offline login
    // when a password is given, clear the message and announce loginSucceeded.
    void completeSignIn(const QString* password);
    bool claimOrCreateBusiness(const QString& businessName, const QString& ownerName, const QString& phone,
                               const QString& address);
    bool completeBusinessApiSetup(bool registration, const QString& loginEmail, const QString& username,
                                  const QString& password, const QString& businessName,
                                  const QString& ownerName, const QString& phone, const QString& address,
                                  const QVariantMap& settings);
    bool completeDocumentStoreSetup(const QString& loginEmail, const QString& username, const QString& password,
                                    const QString& businessName, const QString& ownerName, const QString& phone,
                                    const QString& address, const QVariantMap& businessFields,
                                    const QVariantMap& settings);
    // The business a setup attempt already created on the server, so that a retry after a
    // later step failed resumes there instead of creating a second business.
    QString m_setupCreatedBusinessId;

    QString m_uid;
    QString m_idToken;
    QString m_refreshToken;
    QDateTime m_tokenExpiry;
    QString m_email;
    QString m_displayName;
    QString m_username;
    QString m_photoUrl;
    QString m_authProvider;
    QString m_businessId;
    QString m_deviceId;
    QString m_lastError;
    QVariantMap m_user;
    QVariantMap m_business;
    bool m_needsSetup = false;
    bool m_offlineMode = false;

    OfflineLoginFailure m_offlineFailure = OfflineLoginFailure::None;
    SessionSyncHooks m_syncHooks;
    DriveDisconnectHook m_driveDisconnect;
    BusinessChooser m_businessChooser;
};
