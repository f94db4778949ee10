#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// The signed-in session. It mirrors the facts the data layer needs into SessionInfo, so
// code below this layer can read them without linking the sign-in service.
class AuthManager : public QObject
{
    Q_OBJECT

public:
    static AuthManager& instance();

    QString businessId() const;
    QString authProvider() const;
    bool isOfflineMode() const;
    QVariantMap currentUser() const { return m_currentUser; }
    QString firebaseUid() const { return m_firebaseUid; }

    // Records a session that has been established (online or from the offline cache).
    // `user` is the cached profile map; `cloudUserId` the session's user id on the cloud
    // provider.
    void setSession(const QVariantMap& user, const QString& cloudUserId, const QString& businessId,
                    const QString& provider, bool offline);
    void setBusinessId(const QString& businessId);
    void clearSession();

signals:
    void sessionChanged();

private:
    AuthManager();
    void resetForTesting();

    QVariantMap m_currentUser;
    QString m_firebaseUid;
};
