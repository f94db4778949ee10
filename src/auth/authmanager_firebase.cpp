#include "auth/authmanager.h"

#include "cloud/firebaseclient.h"

#include <QDebug>
#include <QUuid>

namespace {

const QString kNotConfigured = QStringLiteral("Firebase is not configured.");
// A token this close to its expiry is renewed before it is used.
constexpr qint64 kExpiryMarginSecs = 120;

} // namespace

// The client answers a missing document and a failed read alike (an empty map), but
// reports only the failure through syncError.
bool AuthManager::readStoreDocument(const QString& collection, const QString& documentId, QVariantMap* document)
{
    document->clear();
    FirebaseClient& store = FirebaseClient::instance();
    if (!store.isConfigured())
        return false;
    bool failed = false;
    const QMetaObject::Connection watch =
        QObject::connect(&store, &FirebaseClient::syncError, [&failed](const QString&) { failed = true; });
    *document = store.fetchRootDocument(collection, documentId);
    QObject::disconnect(watch);
    if (failed)
        document->clear();
    return !failed;
}

namespace {

QString readFailure(const QString& fallback)
{
    const FirebaseClient& store = FirebaseClient::instance();
    if (!store.isConfigured())
        return kNotConfigured;
    return store.lastError().isEmpty() ? fallback : store.lastError();
}

} // namespace

bool AuthManager::signInFirebaseWithGoogleIdToken(const QString& idToken)
{
    const Publisher publish{this};
    FirebaseClient& store = FirebaseClient::instance();
    if (!store.isConfigured()) {
        m_lastError = kNotConfigured;
        return false;
    }
    QString uid;
    QString token;
    QString refresh;
    QDateTime expiry;
    if (!store.signInWithGoogleIdToken(idToken, &uid, &token, &refresh, &expiry)) {
        m_lastError = store.lastError();
        return false;
    }
    m_uid = uid;
    takeStoreTokens(token, refresh, expiry);
    return true;
}

void AuthManager::takeStoreTokens(const QString& token, const QString& refresh, const QDateTime& expiry)
{
    if (!token.isEmpty())
        m_idToken = token;
    if (!refresh.isEmpty())
        m_refreshToken = refresh;
    if (expiry.isValid())
        m_tokenExpiry = expiry;
}

bool AuthManager::refreshFirebaseToken()
{
    if (m_refreshToken.isEmpty()) {
        m_lastError = QStringLiteral("No refresh token available.");
        return false;
    }
    FirebaseClient& store = FirebaseClient::instance();
    QString token;
    QString refresh;
    QDateTime expiry;
    if (!store.refreshIdToken(m_refreshToken, &token, &refresh, &expiry)) {
        m_lastError = store.lastError();
        return false;
    }
    takeStoreTokens(token, refresh, expiry);
    saveLocalSession();
    emit tokenRefreshed();
    return true;
}

bool AuthManager::ensureValidFirebaseToken()
{
    if (m_idToken.isEmpty() && m_refreshToken.isEmpty())
        return false;
    if (m_tokenExpiry.isValid()
        && QDateTime::currentDateTimeUtc().secsTo(m_tokenExpiry) > kExpiryMarginSecs) {
        FirebaseClient::instance().setAuthToken(m_idToken);
        return true;
    }
    return refreshFirebaseToken();
}

AuthManager::ProfileLoad AuthManager::fetchUserProfile(const QString& uid)
{
    const Publisher publish{this};
    QVariantMap profile;
    if (!readStoreDocument(QStringLiteral("users"), uid, &profile)) {
        m_lastError = readFailure(QStringLiteral("The online user profile could not be loaded."));
        return ProfileLoad::ReadFailed;
    }
    m_user = profile;
    if (profile.isEmpty())
        return ProfileLoad::Missing;
    // An empty profile value leaves what the session already knows.
    const auto takeIfSet = [&profile](const char* key, QString& field) {
        const QString value = profile.value(QLatin1String(key)).toString();
        if (!value.isEmpty())
            field = value;
    };
    takeIfSet("email", m_email);
    takeIfSet("display_name", m_displayName);
    takeIfSet("username", m_username);
    m_businessId = profile.value(QStringLiteral("business_id")).toString();
    const QString provider = profile.value(QStringLiteral("auth_provider")).toString();
    if (provider != m_authProvider)
        qWarning().noquote() << "Auth provider changed from" << m_authProvider << "to Firebase profile value"
                             << provider;
    m_authProvider = provider;
    return m_businessId.isEmpty() ? ProfileLoad::NoBusiness : ProfileLoad::Found;
}

bool AuthManager::loadUserProfile(const QString& uid)
{
    return fetchUserProfile(uid) == ProfileLoad::Found;
}

bool AuthManager::loadBusiness(const QString& businessId)
{
    QVariantMap business;
    if (!readStoreDocument(QStringLiteral("businesses"), businessId, &business)) {
        // The cached record stays: a failed read says nothing about the business.
        m_lastError = readFailure(QStringLiteral("Business document could not be loaded."));
        return false;
    }
    m_business = business;
    return !m_business.isEmpty();
}

bool AuthManager::createUserDocument(const QVariantMap& user)
{
    const QString uid = user.value(QStringLiteral("uid")).toString();
    if (uid.isEmpty())
        return false;
    return FirebaseClient::instance().writeRootDocument(QStringLiteral("users"), uid, user);
}

bool AuthManager::createBusinessDocument(const QVariantMap& business)
{
    const QString id = business.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return false;
    return FirebaseClient::instance().writeRootDocument(QStringLiteral("businesses"), id, business);
}

QString AuthManager::generateBusinessId()
{
    return QStringLiteral("biz_%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8));
}
