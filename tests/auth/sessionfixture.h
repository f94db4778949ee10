#pragma once

// Shared set-up of the session tests: a private environment with the data layer open, fast
// password hashing, the sync engine bound to the session with every call it receives
// written down (and passed on to the real engine), and direct access to the session
// tables on the base file.

#include "auth/authmanager.h"
#include "core/passwordhash.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "sync/sessionsyncbinding.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QtTest>

#include <memory>

namespace SessionFixture {

inline AuthManager& auth()
{
    return AuthManager::instance();
}

inline DatabaseManager& data()
{
    return DatabaseManager::instance();
}

// The sync calls the session made, in order: "start 1500 45000", "stop", "pull", "push".
inline QStringList& syncCalls()
{
    static QStringList calls;
    return calls;
}

// Binds the real sync engine to the session and records every call on the way through.
inline void bindRecordedSync()
{
    syncCalls().clear();
    SessionSyncBinding::install();
    const SessionSyncHooks real = auth().syncHooks();
    SessionSyncHooks recorded = real;
    recorded.startAutoSync = [real](int push, int pull) {
        syncCalls() << QStringLiteral("start %1 %2").arg(push).arg(pull);
        real.startAutoSync(push, pull);
    };
    recorded.stopAutoSync = [real] {
        syncCalls() << QStringLiteral("stop");
        real.stopAutoSync();
    };
    recorded.pullAllRemote = [real] {
        syncCalls() << QStringLiteral("pull");
        return real.pullAllRemote();
    };
    recorded.pushPendingOnly = [real] {
        syncCalls() << QStringLiteral("push");
        return real.pushPendingOnly();
    };
    auth().setSyncHooks(recorded);
}

// Every session signal from now on, in the order it came: "offline 1", "login <uid>
// <business>", "logged out", "session", "refreshed". The connections end with `context`.
inline std::shared_ptr<QStringList> recordSessionSignals(QObject* context)
{
    const auto log = std::make_shared<QStringList>();
    QObject::connect(&auth(), &AuthManager::offlineModeChanged, context,
                     [log](bool offline) { *log << QStringLiteral("offline %1").arg(offline); });
    QObject::connect(&auth(), &AuthManager::loginSucceeded, context, [log](const QString& uid, const QString& biz) {
        *log << QStringLiteral("login %1 %2").arg(uid, biz);
    });
    QObject::connect(&auth(), &AuthManager::loggedOut, context, [log] { *log << QStringLiteral("logged out"); });
    QObject::connect(&auth(), &AuthManager::sessionChanged, context, [log] { *log << QStringLiteral("session"); });
    QObject::connect(&auth(), &AuthManager::tokenRefreshed, context, [log] { *log << QStringLiteral("refreshed"); });
    return log;
}

class Environment
{
public:
    Environment()
        : m_env(std::make_unique<TestEnvironment>())
    {
        PasswordHash::setMinimalLimitsForTesting(true);
        bindRecordedSync();
    }
    ~Environment() { PasswordHash::setMinimalLimitsForTesting(false); }

    TestEnvironment& env() { return *m_env; }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

using SqlTest::exec;
using SqlTest::scalar;

inline QSqlDatabase sessionDb()
{
    return data().sessionDatabase();
}

inline QSqlDatabase mainDb()
{
    return data().database();
}

} // namespace SessionFixture
