#pragma once

// A remembered sign-in left on this machine as an earlier session would have left it: the
// session row of the base database and "remember me" on. Shared by the start-up tests, the
// start-up benchmark and the seeding tool of scripts/screenshot.

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "modules/modules.h"

#include <QSqlQuery>
#include <QString>

namespace ShellSeed {

// Writes the session row (the token in clear; the session seals it when it reads it) and
// closes the data layer again, so that start-up opens it itself.
inline bool rememberSession(const QString& uid, const QString& businessId, const QString& provider,
                            const QString& token, bool remember, QString* error = nullptr)
{
    // The seeding tool and the start-up benchmark open the file before any start-up ran.
    Modules::registerAll();
    DatabaseManager& data = DatabaseManager::instance();
    AuthManager& auth = AuthManager::instance();
    bool ok = data.open() && auth.ensureSessionTable();
    if (ok) {
        QSqlQuery q(data.sessionDatabase());
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO app_session (id, firebase_uid, business_id, email, "
                                 "display_name, login_provider, id_token, device_id) VALUES (1, ?, ?, ?, ?, ?, ?, ?)"));
        for (const QString& value : {uid, businessId, QStringLiteral("owner@example.com"), QStringLiteral("Shop Owner"),
                                     provider, token, QStringLiteral("device-seed-1")})
            q.addBindValue(value);
        ok = q.exec();
    }
    if (!ok && error)
        *error = data.lastError().isEmpty() ? auth.lastError() : data.lastError();
    auth.setRememberMe(remember);
    data.closeSessionDatabase();
    data.close();
    return ok;
}

struct Owner
{
    QString uid;
    QString businessId;
    QString token;
};

// Registers an owner with a first business on the business API at `baseUrl` and remembers
// that owner's session on this machine.
inline bool rememberNewOwner(const QString& baseUrl, const QString& email, Owner* owner, QString* error = nullptr)
{
    ApiClient& api = ApiClient::instance();
    api.configure(baseUrl, 30000, QString());
    if (!api.registerAccount(QStringLiteral("Shop Owner"), email, QStringLiteral("password1"),
                             QStringLiteral("Corner Shop"), {})) {
        if (error)
            *error = api.lastError();
        return false;
    }
    owner->token = api.token();
    owner->uid = api.user().value(QStringLiteral("id")).toString();
    owner->businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
    api.setToken(QString());
    return rememberSession(owner->uid, owner->businessId, QStringLiteral("php_api"), owner->token, true, error);
}

// Signs an existing account of the business API at `baseUrl` in and remembers its session
// on this machine (a cashier's till, say).
inline bool rememberExistingAccount(const QString& baseUrl, const QString& email, const QString& password,
                                    Owner* account, QString* error = nullptr)
{
    ApiClient& api = ApiClient::instance();
    api.configure(baseUrl, 30000, QString());
    if (!api.login(email, password)) {
        if (error)
            *error = api.lastError();
        return false;
    }
    account->token = api.token();
    account->uid = api.user().value(QStringLiteral("id")).toString();
    account->businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
    api.setToken(QString());
    return rememberSession(account->uid, account->businessId, QStringLiteral("php_api"), account->token, true, error);
}

} // namespace ShellSeed
