#include "sync/refusedresend.h"

#include "core/recordcodes.h"
#include "core/recordrights.h"
#include "core/rolecatalogue.h"
#include "data/branches/branchcontext.h"
#include "data/branches/branchaccesspolicy.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/recordtypenames.h"
#include "sync/refusedrecords.h"
#include "sync/syncpassstate.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <optional>

namespace RefusedResend {

namespace {

// The rights the parked rows were last sent under.
constexpr char kRefusedRightsMark[] = "refused_rights_mark";
// The rights this device held when the cloud refused a change they allowed here (the view is
// older than the server's), and those under which that was already sent again once.
constexpr char kRefusedUnderStaleView[] = "refused_stale_view";
constexpr char kResentForStaleView[] = "resent_stale_view";
// The mark of the rights the server last said it weighed this device's pushes by.
constexpr char kServedRightsMark[] = "served_rights_mark";

std::atomic<int>& resentSinceAsked()
{
    static std::atomic<int> count{0};
    return count;
}

QString resendBranchUuid(QSqlDatabase db, int branchId)
{
    if (branchId <= 0)
        return QString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(branch_uuid,'') FROM branches WHERE id=?"));
    q.addBindValue(branchId);
    return q.exec() && q.next() ? q.value(0).toString().trimmed().toLower() : QString();
}

// The branches the owner gave the signed-in user, as this device holds them.
QStringList resendGivenBranches(QSqlDatabase db, const QString& business, const QStringList& identities)
{
    QStringList given;
    if (identities.isEmpty())
        return given;
    QStringList marks;
    for (qsizetype i = 0; i < identities.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT DISTINCT lower(COALESCE(b.branch_uuid,'')) FROM branch_users u JOIN branches b "
                             "ON b.id=u.branch_id WHERE u.business_id=? AND u.user_id IN (%1) "
                             "AND lower(COALESCE(u.status,'Active'))='active'")
                  .arg(marks.join(QLatin1Char(','))));
    q.addBindValue(business);
    for (const QString& id : identities)
        q.addBindValue(id);
    if (q.exec()) {
        while (q.next())
            given << q.value(0).toString();
    }
    given.sort();
    return given;
}

// Queues the parked rows of the business again: those the cloud refused, or (`everyParked`)
// every row the outbox gave up on. Open conflicts are not touched: they wait for a choice;
// nor are the meetings' own entries (the server's record of what it refused) and the rows
// held back for a code another record holds, which go again under their new code once the
// code's meeting gives it (sync/codemeetings.h). -1 when the outbox could not be changed
// (nothing is).
int queueParkedAgain(QSqlDatabase db, const QString& business, bool everyParked)
{
    const QString refusedOnly =
        (everyParked ? QString() : QStringLiteral(" AND last_error LIKE ?"))
        + QStringLiteral(" AND record_type<>'sync_conflicts' AND COALESCE(last_error,'') NOT LIKE ?");
    const QString refusedMark = RefusedRecords::reasonMark() + QLatin1Char('%');
    const QString heldBack = QLatin1Char('%') + QLatin1String(RecordCodes::kHeldBack) + QLatin1Char('%');
    TransactionGuard tx(db, QStringLiteral("refused_resend"));
    if (!tx.isActive()) {
        qWarning() << "[SYNC] parked records not queued again:" << tx.error();
        return -1;
    }
    // A later row of the record carries it as it stands (a change made since, or the same
    // record queued again): the parked one would only send an older copy after it.
    QSqlQuery drop(db);
    drop.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE business_id=? AND status='dead'") + refusedOnly
                 + QStringLiteral(" AND EXISTS (SELECT 1 FROM sync_outbox later WHERE later.record_type="
                                  "sync_outbox.record_type AND later.record_id=sync_outbox.record_id "
                                  "AND later.business_id=sync_outbox.business_id AND later.id>sync_outbox.id)"));
    drop.addBindValue(business);
    if (!everyParked)
        drop.addBindValue(refusedMark);
    drop.addBindValue(heldBack);
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT id FROM sync_outbox WHERE business_id=? AND status='dead'") + refusedOnly
                 + QStringLiteral(" ORDER BY id"));
    read.addBindValue(business);
    if (!everyParked)
        read.addBindValue(refusedMark);
    read.addBindValue(heldBack);
    if (!drop.exec() || !read.exec()) {
        qWarning() << "[SYNC] parked records not queued again:" << drop.lastError().text() << read.lastError().text();
        return -1;
    }
    QList<qint64> ids;
    while (read.next())
        ids << read.value(0).toLongLong();
    read.finish();
    // Each under a new outbox id: a server may keep the ids it refused.
    QSqlQuery queue(db);
    queue.prepare(QStringLiteral("UPDATE sync_outbox SET status='pending', retry_count=0, last_error=NULL, outbox_id=?, "
                                 "updated_at=datetime('now','localtime') WHERE id=? AND status='dead'"));
    int queued = 0;
    for (const qint64 id : std::as_const(ids)) {
        queue.addBindValue(SyncOutbox::newOutboxId());
        queue.addBindValue(id);
        if (!queue.exec()) {
            qWarning() << "[SYNC] a parked record not queued again:" << queue.lastError().text();
            return -1;
        }
        queued += queue.numRowsAffected();
    }
    if (!tx.commit()) {
        qWarning() << "[SYNC] parked records not queued again:" << tx.error();
        return -1;
    }
    if (queued > 0) {
        resentSinceAsked() += queued;
        qInfo() << "[SYNC] parked records queued again:" << queued;
    }
    return queued;
}

} // namespace

QString rightsMark()
{
    // Read through what the data layer is given (the roles service installs it), so a
    // push never sets the roles service up where nothing else has.
    const SessionInfo& session = SessionInfo::current();
    const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
    if (session.role.trimmed().isEmpty() || !keys || !DatabaseManager::instance().isOpen())
        return QString();
    QSqlDatabase db = DatabaseManager::instance().database();
    QStringList granted;
    if (keys->all()) {
        granted << QStringLiteral("*");
    } else {
        for (const QString& key : RoleCatalogue::permissionCatalog()) {
            if (keys->holds(key))
                granted << key;
        }
    }
    BranchContext& context = BranchContext::instance();
    const BranchAccessPolicy& policy = context.accessPolicy();
    const QString here =
        QStringList{session.role.trimmed().toLower(), granted.join(QLatin1Char(',')),
                    context.isSingleBranchMode() ? QStringLiteral("one") : resendBranchUuid(db, policy.roleBranchId()),
                    resendGivenBranches(db, session.businessId.trimmed(), policy.userIdentities()).join(QLatin1Char(','))}
            .join(QLatin1Char('|'));
    // The rights the server weighs her pushes by, where it says so, decide too: the owner may
    // change them (and change them back) between two of the window's looks.
    const QString served = SyncPassState::value(db, session.businessId.trimmed(), kServedRightsMark);
    return served.isEmpty() ? here : here + QStringLiteral("|served:") + served;
}

void noteRefused(QSqlDatabase db, const QString& business, const QString& recordType, const QString& payload,
                 const QString& reason, const QString& needs)
{
    if (business.isEmpty())
        return;
    const QString mark = rightsMark();
    if (mark.isEmpty())
        return;
    // Refused under the rights the server holds now: what was refused goes again once they
    // change, not before.
    if (mark.contains(QLatin1String("|served:"))) {
        SyncPassState::setValue(db, business, kRefusedRightsMark, mark);
        return;
    }
    if (SyncPassState::value(db, business, kResentForStaleView) == mark)
        return;
    bool allowedHere = false;
    if (RefusedRecords::isRoleRefusal(reason)) {
        // The role held here grants a right the server named.
        for (const QString& key : needs.split(QStringLiteral(" or "), Qt::SkipEmptyParts))
            allowedHere = allowedHere || PermissionCheck::has(key.trimmed());
    } else if (RefusedRecords::isBranchRefusal(reason)) {
        // The record is of a branch this device counts as the user's: the one her role is
        // bound to and those given to her, or the main branch when she was given none.
        const BranchAccessPolicy& policy = BranchContext::accessPolicy();
        QStringList mine = resendGivenBranches(db, business, policy.userIdentities());
        if (const QString bound = resendBranchUuid(db, policy.roleBranchId()); !bound.isEmpty())
            mine << bound;
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT lower(COALESCE(branch_uuid,'')) FROM branches WHERE is_main=1 "
                                 "AND (deleted_at IS NULL OR deleted_at='') ORDER BY id LIMIT 1"));
        const QString main = q.exec() && q.next() ? q.value(0).toString() : QString();
        if (mine.isEmpty())
            mine << main;
        const QStringList branches =
            RecordRights::recordBranches(RecordTypeNames::apiRecordType(recordType),
                                         QJsonDocument::fromJson(payload.toUtf8()).object(), main);
        allowedHere = branches.isEmpty();
        for (const QString& branch : branches)
            allowedHere = allowedHere || mine.contains(branch.toLower());
    }
    if (allowedHere)
        SyncPassState::setValue(db, business, kRefusedUnderStaleView, mark);
}

int afterRightsChange(QSqlDatabase db, const QString& business, bool afterPull)
{
    if (business.isEmpty())
        return 0;
    const QString mark = rightsMark();
    if (mark.isEmpty())
        return 0;
    const bool changed = SyncPassState::value(db, business, kRefusedRightsMark) != mark;
    // Refused for rights this device counted as the user's: a pull has read her branches
    // again since, so what it refused goes once more, once for rights as they stand here.
    const bool staleView = afterPull && SyncPassState::value(db, business, kRefusedUnderStaleView) == mark
                           && SyncPassState::value(db, business, kResentForStaleView) != mark;
    if (!changed && !staleView)
        return 0;
    const int queued = queueParkedAgain(db, business, false);
    if (queued < 0)
        return 0;
    SyncPassState::setValue(db, business, kRefusedRightsMark, mark);
    SyncPassState::setValue(db, business, kRefusedUnderStaleView, QStringLiteral(""));
    if (staleView)
        SyncPassState::setValue(db, business, kResentForStaleView, mark);
    return queued;
}

bool noteServed(QSqlDatabase db, const QString& business, const QVariantMap& servedAs)
{
    const QString mark = servedAs.value(QStringLiteral("mark")).toString().trimmed();
    if (business.isEmpty() || mark.isEmpty() || SyncPassState::value(db, business, kServedRightsMark) == mark)
        return false;
    SyncPassState::setValue(db, business, kServedRightsMark, mark);
    return true;
}

int sendAgain(QSqlDatabase db, const QString& business)
{
    return business.isEmpty() ? 0 : std::max(0, queueParkedAgain(db, business, true));
}

int takeQueuedCount()
{
    return resentSinceAsked().exchange(0);
}

} // namespace RefusedResend
