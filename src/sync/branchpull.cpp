#include "sync/branchpull.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QDebug>
#include <QHash>

namespace BranchPull {
namespace {

// Local branch ids of the business by code, as the merge matched them.
QHash<QString, int> localIdsByCode(const QString& businessId)
{
    QHash<QString, int> ids;
    // Branches made before the business was known carry no business id of their own; the
    // merge counts them as this business's (a branch of the exact id wins a shared code).
    for (const QVariantMap& branch : DatabaseManager::instance().getBranches(false)) {
        const QString owner = branch.value(QStringLiteral("business_id")).toString();
        const QString code = branch.value(QStringLiteral("code")).toString();
        if (owner == businessId)
            ids.insert(code, branch.value(QStringLiteral("id")).toInt());
        else if ((owner.isEmpty() || owner == QLatin1String("default")) && !ids.contains(code))
            ids.insert(code, branch.value(QStringLiteral("id")).toInt());
    }
    return ids;
}

// The user lists of the active branches the server named, by local branch id. A branch
// whose list could not be read is left out, so its local rows stay as they are.
QHash<int, QList<QVariantMap>> branchUserLists(qint64 businessId, const QList<QVariantMap>& serverBranches)
{
    ApiClient& api = ApiClient::instance();
    const QHash<QString, int> localIds = localIdsByCode(QString::number(businessId));
    QHash<int, QList<QVariantMap>> lists;
    for (const QVariantMap& branch : serverBranches) {
        if (branch.value(QStringLiteral("status")).toString().compare(QLatin1String("Inactive"), Qt::CaseInsensitive)
            == 0)
            continue;
        const qint64 serverId = branch.value(QStringLiteral("id")).toLongLong();
        const int localId =
            localIds.value(branch.value(QStringLiteral("code")).toString().trimmed().toUpper(), 0);
        if (serverId <= 0 || localId <= 0)
            continue;
        QList<QVariantMap> users;
        if (!api.listBranchUsers(businessId, serverId, &users)) {
            qWarning() << "branch user pull failed for branch" << localId << ":" << api.lastError();
            continue;
        }
        lists.insert(localId, users);
    }
    return lists;
}

} // namespace

qint64 businessNumber()
{
    bool ok = false;
    const qint64 id = AuthManager::instance().businessId().trimmed().toLongLong(&ok, 10);
    return ok && id > 0 ? id : 0;
}

Result pull()
{
    Result result;
    const qint64 id = businessNumber();
    if (id <= 0) {
        result.error = QStringLiteral("No business selected.");
        qWarning() << "branch pull skipped:" << result.error;
        return result;
    }
    ApiClient& api = ApiClient::instance();
    QList<QVariantMap> branches;
    if (!api.listBranches(id, &branches)) {
        result.error = api.lastError();
        qWarning() << "branch pull failed:" << result.error;
        return result;
    }
    DatabaseManager& db = DatabaseManager::instance();
    if (!db.isOpen() && !db.open()) {
        result.error = db.lastError();
        qWarning() << "branch pull: database not open:" << result.error;
        return result;
    }
    const QString businessId = QString::number(id);
    result.branchesChanged = db.syncBranchesFromServer(businessId, branches);
    result.ok = true;

    const QStringList identities = RoleManager::instance().userIdentities();
    const QHash<int, QList<QVariantMap>> lists = branchUserLists(id, branches);
    QString error;
    if (!db.storeOwnBranchUsers(businessId, identities, lists, &result.assignmentsChanged, &error))
        qWarning() << "branch pull: own branch assignments not stored:" << error;

    // Admin-like users reach every branch whatever `branch_users` says, so for them only a
    // changed branch list is worth a reload (which also ends All Branches mode).
    BranchContext& context = BranchContext::instance();
    if (result.branchesChanged || (result.assignmentsChanged && !context.isAdminLike())) {
        context.refreshBranches();
        result.contextReloaded = true;
    }
    return result;
}

} // namespace BranchPull
