#include "sync/pullreadscope.h"

#include "auth/rolemanager.h"
#include "core/recordrights.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/syncpassstate.h"

#include <QStringList>

namespace PullReadScope {

namespace {

// The branches kept when none was given: apart from a device that kept nothing yet, which
// was served every branch. (An earlier version kept none as an empty text.)
constexpr char kReadScopeNoBranch[] = "-";

} // namespace

// Kept as the types and parts left out ("part:<name>"), and the branches given ("*": all
// of them, an admin's or a shop of one branch; "-": none).
bool widened(QSqlDatabase db, const QString& business)
{
    const RoleManager& roles = RoleManager::instance();
    if (roles.roleId().isEmpty())
        return false;
    const RecordRights::Keys keys = RecordRights::Keys::ofRole(roles.roleId(), roles.permissions());
    QStringList unreadable = RecordRights::unreadableTypes(keys);
    for (const QString& part : RecordRights::unreadableScopes(keys))
        unreadable << QStringLiteral("part:") + part;
    const BranchContext& context = BranchContext::instance();
    QStringList given;
    if (context.isAdminLike() || context.isSingleBranchMode()) {
        given << QStringLiteral("*");
    } else {
        for (const QVariantMap& branch : DatabaseManager::instance().getBranches(true)) {
            if (context.canAccessBranch(branch.value(QStringLiteral("id")).toInt()))
                given << branch.value(QStringLiteral("branch_uuid")).toString().trimmed().toLower();
        }
        given.sort();
    }

    const QString scopeKey = QStringLiteral("pull_read_scope");
    const QString branchesKey = QStringLiteral("pull_read_branches");
    const QString before = SyncPassState::value(db, business, scopeKey);
    QString givenBefore = SyncPassState::value(db, business, branchesKey);
    if (givenBefore.isEmpty() && SyncPassState::has(db, business, branchesKey))
        givenBefore = QLatin1String(kReadScopeNoBranch);
    bool more = false;
    for (const QString& left : before.split(QLatin1Char(','), Qt::SkipEmptyParts))
        more = more || !unreadable.contains(left);
    // A device that kept no branches yet was served every branch until now. One that was
    // given none (a cashier of a shop whose second branch came before her branch did) was
    // served none of them: every branch given since is read.
    if (!givenBefore.isEmpty() && givenBefore != QLatin1String("*")) {
        const QStringList had = givenBefore == QLatin1String(kReadScopeNoBranch)
            ? QStringList()
            : givenBefore.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& branch : std::as_const(given))
            more = more || !had.contains(branch);
    }
    // Kept as text even when empty (the state's value is never null): a role that reads
    // everything leaves nothing out.
    const QString scope = unreadable.isEmpty() ? QStringLiteral("") : unreadable.join(QLatin1Char(','));
    const QString branches = given.isEmpty() ? QString::fromLatin1(kReadScopeNoBranch) : given.join(QLatin1Char(','));
    if (scope != before)
        SyncPassState::setValue(db, business, scopeKey, scope);
    if (branches != givenBefore)
        SyncPassState::setValue(db, business, branchesKey, branches);
    return more;
}

} // namespace PullReadScope
