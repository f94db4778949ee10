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
constexpr char kReadScopeKey[] = "pull_read_scope";
constexpr char kReadBranchesKey[] = "pull_read_branches";
constexpr char kServedScopeKey[] = "pull_served_scope";
constexpr char kServedBranchesKey[] = "pull_served_branches";

// Whether `now` reads a type, a part or a branch `before` left out. A device that kept no
// branches yet was served every branch until now. One that was given none (a cashier of a
// shop whose second branch came before her branch did) was served none of them: every branch
// given since is read.
bool readsMore(const Scope& now, const Scope& before)
{
    const QStringList left = now.unreadable.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& out : before.unreadable.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!left.contains(out))
            return true;
    }
    if (before.branches.isEmpty() || before.branches == QLatin1String("*"))
        return false;
    const QStringList had = before.branches == QLatin1String(kReadScopeNoBranch)
        ? QStringList()
        : before.branches.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList given = now.branches == QLatin1String(kReadScopeNoBranch)
        ? QStringList()
        : now.branches.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& branch : given) {
        if (!had.contains(branch))
            return true;
    }
    return false;
}

std::optional<Scope> keptScope(QSqlDatabase db, const QString& business, const char* scopeKey, const char* branchesKey)
{
    const bool scopeKept = SyncPassState::has(db, business, QLatin1String(scopeKey));
    const bool branchesKept = SyncPassState::has(db, business, QLatin1String(branchesKey));
    if (!scopeKept && !branchesKept)
        return std::nullopt;
    Scope kept{SyncPassState::value(db, business, scopeKey), SyncPassState::value(db, business, branchesKey)};
    if (kept.branches.isEmpty() && branchesKept)
        kept.branches = QLatin1String(kReadScopeNoBranch);
    return kept;
}

} // namespace

std::optional<Scope> ofThisDevice()
{
    const RoleManager& roles = RoleManager::instance();
    if (roles.roleId().isEmpty())
        return std::nullopt;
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
    return Scope{unreadable.join(QLatin1Char(',')),
                 given.isEmpty() ? QString::fromLatin1(kReadScopeNoBranch) : given.join(QLatin1Char(','))};
}

std::optional<Scope> ofServer(const QVariantMap& servedAs)
{
    if (!servedAs.contains(QStringLiteral("unreadable")) || !servedAs.contains(QStringLiteral("branches")))
        return std::nullopt;
    QString branches = servedAs.value(QStringLiteral("branches")).toString().trimmed().toLower();
    if (branches.isEmpty())
        branches = QLatin1String(kReadScopeNoBranch);
    return Scope{servedAs.value(QStringLiteral("unreadable")).toString().trimmed(), branches};
}

Reading::Reading(QSqlDatabase db, const QString& business)
    : m_db(db)
    , m_business(business)
    , m_here{kReadScopeKey, kReadBranchesKey, keptScope(db, business, kReadScopeKey, kReadBranchesKey), std::nullopt}
    , m_served{kServedScopeKey, kServedBranchesKey, keptScope(db, business, kServedScopeKey, kServedBranchesKey),
               std::nullopt}
{
    m_here.now = m_here.kept;
    m_served.now = m_served.kept;
}

void Reading::keep(Track& track, const Scope& now)
{
    // Kept as text even when empty (the state's value is never null): a role that reads
    // everything leaves nothing out.
    const auto text = [](const QString& value) { return value.isEmpty() ? QStringLiteral("") : value; };
    if (!track.kept || track.kept->unreadable != now.unreadable)
        SyncPassState::setValue(m_db, m_business, track.scopeKey, text(now.unreadable));
    if (!track.kept || track.kept->branches != now.branches)
        SyncPassState::setValue(m_db, m_business, track.branchesKey, text(now.branches));
    track.kept = now;
}

bool Reading::weigh(Track& track, const Scope& now)
{
    const bool more = track.now && readsMore(now, *track.now);
    if (!more && now != track.now)
        keep(track, now);
    track.now = now;
    return more;
}

bool Reading::widenedHere()
{
    const std::optional<Scope> now = ofThisDevice();
    return now && weigh(m_here, *now);
}

bool Reading::servedMore(const QVariantMap& servedAs, qint64 askedFrom)
{
    const std::optional<Scope> now = ofServer(servedAs);
    return now && weigh(m_served, *now) && askedFrom > 0;
}

void Reading::completed()
{
    for (Track* track : {&m_here, &m_served}) {
        if (track->now && track->now != track->kept)
            keep(*track, *track->now);
    }
}

} // namespace PullReadScope
