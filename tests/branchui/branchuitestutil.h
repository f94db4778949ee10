#pragma once

// Shared set-up of the branch tests that talk to the cloud stand-in: an owner with a
// business on the stand-in, the same owner signed in locally with an open database, and
// helpers to read what the stand-in was sent.

#include "branch/branchfixture.h"
#include "cloud/apiclienttestutil.h"

#include <QComboBox>
#include <QJsonDocument>

namespace BranchUiTest {

// Signs the stand-in account `userId` of `businessId` in locally with `role`.
inline void signInLocally(qint64 userId, qint64 businessId, const QString& role)
{
    const QString uid = QString::number(userId);
    AuthManager::instance().setSession({{QStringLiteral("id"), uid}, {QStringLiteral("user_id"), uid}}, uid,
                                       QString::number(businessId), QStringLiteral("php_api"), false);
    RoleManager::instance().setCurrentEmployee(uid, role, 0);
}

// An open database holding only the business's main branch, as after sign-in, with the
// branch context loaded.
inline bool openLocalBusiness()
{
    if (!BranchFixture::openDatabase() || !BranchFixture::exec(QStringLiteral("DELETE FROM branches")))
        return false;
    if (DatabaseManager::instance().mainBranchId() <= 0)
        return false;
    BranchContext::instance().refreshBranches();
    return true;
}

// A technician member of the owner's business (created while the client is signed in as
// the owner); its user id, 0 on failure.
inline qint64 addMember(qint64 businessId, const QString& name, const QString& email, const QString& username)
{
    QVariantMap member;
    if (!ApiClient::instance().createMember(businessId, name, email, username, QStringLiteral("secret1"),
                                            QStringLiteral("technician"), &member)) {
        qWarning().noquote() << "createMember failed:" << ApiClient::instance().lastError();
        return 0;
    }
    return member.value(QStringLiteral("user_id")).toLongLong();
}

// The requests that change something (anything but GET), as "METHOD path".
inline QStringList writes(CloudStandin& standin)
{
    QStringList out;
    for (const QJsonValue& v : standin.journal()) {
        const QJsonObject e = v.toObject();
        if (e.value(QStringLiteral("method")).toString() != QLatin1String("GET"))
            out << e.value(QStringLiteral("method")).toString() + QLatin1Char(' ') + e.value(QStringLiteral("path")).toString();
    }
    return out;
}

// The JSON body of the only request of `method` and `path`; an empty object (and a failed
// check in the caller) when there is not exactly one.
inline QJsonObject onlyBody(CloudStandin& standin, const QString& method, const QString& path)
{
    const QJsonArray hits = ApiTest::requests(standin, method, path);
    if (hits.size() != 1) {
        qWarning() << "expected one" << method << path << "but saw" << hits.size();
        return {};
    }
    return QJsonDocument::fromJson(hits.at(0).toObject().value(QStringLiteral("body")).toString().toUtf8()).object();
}

inline bool createServerBranch(qint64 businessId, const QString& name, const QString& code)
{
    return ApiClient::instance().createBranch(businessId, {{QStringLiteral("name"), name}, {QStringLiteral("code"), code}});
}

// The stand-in's id of the business's branch with `code`; 0 when there is none.
inline qint64 serverBranchId(qint64 businessId, const QString& code)
{
    QList<QVariantMap> branches;
    ApiClient::instance().listBranches(businessId, &branches);
    for (const QVariantMap& b : std::as_const(branches)) {
        if (b.value(QStringLiteral("code")).toString() == code)
            return b.value(QStringLiteral("id")).toLongLong();
    }
    return 0;
}

inline QStringList comboEntries(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

inline QString branchesPath(qint64 businessId)
{
    return QStringLiteral("/v1/businesses/%1/branches").arg(businessId);
}

} // namespace BranchUiTest
