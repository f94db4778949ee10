/*
 * Decides which branch the signed-in user works in and may see, and turns that into the SQL filter
 * for queries. An access question goes to the installed policy first, then to the `branch_users`
 * rows, and last to the sole main branch. loadFromDatabase has to run before a branch can be
 * chosen, since setCurrentBranch searches the list it fills. The choice is kept in memory and as a
 * stored id, and a switch updates both before listeners hear of it. All-branches mode lies over
 * the choice, whose id stays underneath.
 */
#include "data/branches/branchcontext.h"

#include "core/testhooks.h"
#include "data/branches/branchaccesspolicy.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/sessioninfo.h"

#include <QDateTime>
#include <QDebug>
#include <QSet>
#include <QSqlQuery>

namespace {

// Used until the roles service installs its own: nobody is admin-like, no role is bound
// to a branch, and the session's user id is the only identity.
class DefaultAccessPolicy final : public BranchAccessPolicy
{
public:
    bool isAdminLike() const override { return false; }
    int roleBranchId() const override { return 0; }
    QStringList userIdentities() const override { return {SessionInfo::current().userId}; }
};

DefaultAccessPolicy& defaultPolicy()
{
    static DefaultAccessPolicy policy;
    return policy;
}

// Handed out by reference to the pointer, so setAccessPolicy can assign through it; null means the
// default policy answers.
BranchAccessPolicy*& installedPolicy()
{
    static BranchAccessPolicy* policy = nullptr;
    return policy;
}

// Branch users are asked for again at most once a minute per branch.
constexpr qint64 kBranchUserRefreshMs = 60000;

bool writeAllBranchesMode(bool on)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('all_branches_mode', ?)"));
    q.addBindValue(on ? QStringLiteral("1") : QStringLiteral("0"));
    return q.exec();
}

} // namespace

BranchContext& BranchContext::instance()
{
    static BranchContext ctx;
    return ctx;
}

BranchContext::BranchContext()
{
    TestHooks::addReset([this] { resetForTesting(); });
}

BranchContext::~BranchContext() = default;

// Emits nothing and leaves the stored branch id alone. Clearing m_lastUserSync lets the next
// access check ask for branch users at once.
void BranchContext::resetForTesting()
{
    m_branchId = 0;
    m_branchUuid.clear();
    m_branchName.clear();
    m_branchCode.clear();
    m_allBranches = false;
    m_branches.clear();
    m_lastUserSync.clear();
}

// Only the pointer is kept and nothing here deletes it: the policy must outlive its use, or be
// replaced by null first, which brings the default back.
void BranchContext::setAccessPolicy(BranchAccessPolicy* policy)
{
    installedPolicy() = policy;
}

BranchAccessPolicy& BranchContext::accessPolicy()
{
    BranchAccessPolicy* policy = installedPolicy();
    return policy ? *policy : static_cast<BranchAccessPolicy&>(defaultPolicy());
}

bool BranchContext::isAdminLike() const
{
    return accessPolicy().isAdminLike();
}

int BranchContext::roleBranchId() const
{
    return accessPolicy().roleBranchId();
}

bool BranchContext::canAccessBranch(int branchId) const
{
    if (branchId <= 0)
        return false;
    BranchAccessPolicy& policy = accessPolicy();
    if (policy.isAdminLike())
        return true;
    const int roleBranch = policy.roleBranchId();
    if (roleBranch == branchId)
        return true;
    // A role bound to another branch settles it: with the role on branch 3, branch 5 is refused
    // even if `branch_users` lists the user there.
    if (roleBranch > 0)
        return false;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A branch not asked for yet counts from 0, so its first check asks at once. The time is noted
    // before the call, so checks in the following 60000 ms do not ask again, whatever came of it.
    if (now - m_lastUserSync.value(branchId, 0) > kBranchUserRefreshMs) {
        m_lastUserSync.insert(branchId, now);
        policy.refreshBranchUsers(branchId);
    }

    QStringList identities;
    {
        QSet<QString> seen;
        for (const QString& raw : policy.userIdentities()) {
            const QString id = raw.trimmed();
            if (!id.isEmpty() && !seen.contains(id)) {
                seen.insert(id);
                identities << id;
            }
        }
    }
    // With no identity the answer is no, even for a sole main branch: the fallback at the end is
    // not reached.
    if (identities.isEmpty())
        return false;

    // One mark per identity, so three ids give IN (?,?,?). The values must then be bound in the
    // order of the text: business, branch, identities.
    QStringList marks;
    for (int i = 0; i < identities.size(); ++i)
        marks << QStringLiteral("?");
    // Asked once or more for every pulled page and posting: the statement stays prepared.
    PostingReads::KeptStatement& q = PostingReads::query(
        DatabaseManager::instance().database(),
        QStringLiteral("SELECT COUNT(*) FROM branch_users WHERE business_id = ? AND branch_id = ? "
                       "AND user_id IN (%1) AND LOWER(COALESCE(status,'Active')) = 'active'")
            .arg(marks.join(QLatin1Char(','))));
    q.addBindValue(SessionInfo::current().businessId.trimmed());
    q.addBindValue(branchId);
    for (const QString& id : identities)
        q.addBindValue(id);
    const bool assigned = q.exec() && q.next() && q.value(0).toInt() > 0;
    // The statement outlives this call, so no destructor ends its read; the count has to be taken
    // before this.
    q.finish();
    if (assigned)
        return true;

    // A shop with only its main branch must stay usable for users nobody has assigned.
    return m_branches.size() == 1 && m_branches.first().value(QStringLiteral("id")).toInt() == branchId
           && m_branches.first().value(QStringLiteral("is_main")).toInt() == 1;
}

// The list is read afresh, not taken from m_branches. For a bound role, comparing ids gives the
// same answer as canAccessBranch.
QList<QVariantMap> BranchContext::accessibleBranches() const
{
    const QList<QVariantMap> all = DatabaseManager::instance().getBranches(true);
    if (isAdminLike())
        return all;
    const int roleBranch = roleBranchId();
    QList<QVariantMap> result;
    for (const QVariantMap& branch : all) {
        const int id = branch.value(QStringLiteral("id")).toInt();
        if (roleBranch > 0 ? id == roleBranch : canAccessBranch(id))
            result << branch;
    }
    return result;
}

void BranchContext::takeEntry(const QVariantMap& entry)
{
    m_branchId = entry.value(QStringLiteral("id")).toInt();
    m_branchUuid = entry.value(QStringLiteral("branch_uuid")).toString();
    m_branchName = entry.value(QStringLiteral("name")).toString();
    m_branchCode = entry.value(QStringLiteral("code")).toString();
}

// Tries the stored branch, then the main one, then the first the user can access; failing all, the
// context holds branch 0 and the filters match no row.
void BranchContext::loadFromDatabase()
{
    DatabaseManager& db = DatabaseManager::instance();
    // Filled before any access check: canAccessBranch looks here for the sole main branch.
    m_branches = db.getBranches(true);
    const int saved = db.currentBranchId();

    bool taken = false;
    for (const QVariantMap& entry : std::as_const(m_branches)) {
        if (entry.value(QStringLiteral("id")).toInt() == saved) {
            if (canAccessBranch(saved)) {
                takeEntry(entry);
                m_allBranches = false;
                taken = true;
            }
            break;
        }
    }

    if (!taken && !m_branches.isEmpty()) {
        // setCurrentBranch emits when it changes the branch; the listeners are told again
        // below, which is harmless.
        const QList<QVariantMap> branches = m_branches;
        // Walks a copy, because setCurrentBranch emits and a listener that reloads would replace
        // m_branches during the loop.
        for (const QVariantMap& entry : branches) {
            const int id = entry.value(QStringLiteral("id")).toInt();
            if (entry.value(QStringLiteral("is_main")).toInt() == 1 && canAccessBranch(id)) {
                taken = setCurrentBranch(id);
                break;
            }
        }
        for (int i = 0; !taken && i < branches.size(); ++i) {
            const int id = branches.at(i).value(QStringLiteral("id")).toInt();
            if (canAccessBranch(id))
                taken = setCurrentBranch(id);
        }
    }

    // Example: memory holds branch 2 while the stored id is 9, which is no longer listed.
    // setCurrentBranch(2) returns true without storing, and 2 is written here.
    if (taken && db.currentBranchId() != m_branchId) {
        // The branch taken may already have been the one in memory, in which case the
        // switch above stored nothing; the guards read the stored id, so store it.
        db.setCurrentBranchId(m_branchId);
    }
    if (!taken) {
        m_branchId = 0;
        m_branchUuid.clear();
        m_branchName.clear();
        m_branchCode.clear();
        m_allBranches = false;
        db.setCurrentBranchId(0);
    }

    // Every load ends all-branches mode, in memory and in the settings table, so the mode does not
    // carry over a refresh.
    m_allBranches = false;
    writeAllBranchesMode(false);
    emit branchesListChanged();
    announceBranchChanged();
}

// Settings follow the branch: the currency is read again even while a caller holds this
// object's signals back.
void BranchContext::announceBranchChanged()
{
    // Comes before the signal, so that directly connected slots run with the currency already
    // reloaded.
    DatabaseManager::instance().reloadCurrency();
    emit branchChanged();
}

void BranchContext::refreshBranches()
{
    loadFromDatabase();
}

// True also when the branch was already current, in which case nothing is stored or announced. A
// refusal leaves the present branch as it was.
bool BranchContext::setCurrentBranch(int branchId)
{
    for (const QVariantMap& entry : std::as_const(m_branches)) {
        if (entry.value(QStringLiteral("id")).toInt() != branchId || !canAccessBranch(branchId))
            continue;
        // Choosing the same id still counts as a change in all-branches mode, because the name and
        // code then read "All Branches" and "ALL" and must be taken from the entry again.
        if (branchId != m_branchId || m_allBranches) {
            takeEntry(entry);
            if (m_allBranches) {
                m_allBranches = false;
                writeAllBranchesMode(false);
            }
            DatabaseManager::instance().setCurrentBranchId(branchId);
            announceBranchChanged();
        }
        return true;
    }
    qWarning() << "BranchContext: denied or unknown branch id" << branchId;
    return false;
}

bool BranchContext::setAllBranchesMode(bool enabled)
{
    if (enabled && (!isAdminLike() || isSingleBranchMode()))
        return false;
    if (enabled == m_allBranches)
        return true;
    // Written before memory changes: if the write fails, the mode stays as it was and nobody is
    // told.
    if (!writeAllBranchesMode(enabled))
        return false;

    m_allBranches = enabled;
    if (!enabled) {
        // Reloading puts back the real name and code and does the announcing. The result is false
        // when no accessible branch was found.
        loadFromDatabase();
        return m_branchId > 0;
    }
    m_branchName = QStringLiteral("All Branches");
    m_branchCode = QStringLiteral("ALL");
    announceBranchChanged();
    return true;
}

// The mode goes first, as ending it reloads and may already settle the branch. An empty list means
// there is nothing to choose from, so the second check is skipped.
void BranchContext::recheckAccess()
{
    if (m_allBranches && !isAdminLike())
        setAllBranchesMode(false);
    if (!m_branches.isEmpty() && (m_branchId <= 0 || !canAccessBranch(m_branchId)))
        loadFromDatabase();
}

QVariantMap BranchContext::currentBranchMap() const
{
    return {{QStringLiteral("id"), m_branchId},
            {QStringLiteral("uuid"), m_branchUuid},
            {QStringLiteral("name"), m_branchName},
            {QStringLiteral("code"), m_branchCode},
            {QStringLiteral("all"), m_allBranches}};
}

// Goes together with branchFilterBindValues: for branch 4 and column `branch_id` this gives " AND
// branch_id = ? " and the other gives {4}. The text starts with AND, so the query needs a
// condition before it.
QString BranchContext::branchFilterSql(const QString& column) const
{
    // The right is asked again here, so a user who has lost it is narrowed to m_branchId even
    // before recheckAccess runs.
    if (m_allBranches && isAdminLike())
        return QStringLiteral(" AND %1 IN (SELECT id FROM branches) ").arg(column);
    if (m_branchId > 0)
        return QStringLiteral(" AND %1 = ? ").arg(column);
    // Without a branch the query finds nothing, rather than the rows of every branch.
    return QStringLiteral(" AND 0=1 ");
}

// The cases must stay in step with branchFilterSql: only the single-branch text holds a mark, so
// only that case returns a value.
QVariantList BranchContext::branchFilterBindValues() const
{
    if (m_allBranches && isAdminLike())
        return {};
    if (m_branchId > 0)
        return {m_branchId};
    return {};
}
