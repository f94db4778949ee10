#include "sync/syncmanager.h"

#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "sync/branchpull.h"
#include "sync/pullchecks.h"
#include "sync/pullframe.h"
#include "sync/pullmasters.h"
#include "sync/recordtypenames.h"
#include "sync/remotesyncscope.h"
#include "sync/syncpassstate.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

// Applying the pulled rows of one record type: the rows are read (or handed in), their
// branch ownership is resolved against the local branches, and each row goes to the
// applier of its type under the remote-apply guards, so nothing written here is queued
// back to the cloud.

namespace {

// How far before the point a collection's last read reached the next one starts: a
// document stamped by a clock a little behind is still read. Clocks further off are
// caught by the whole read once a day.
constexpr qint64 kCollectionOverlapSecs = 3600;
const QString kCollectionStampFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

bool isUnsetBusiness(const QString& id)
{
    return id.isEmpty() || id == QLatin1String("default") || id == QLatin1String("default_business");
}

// Record types that are owned by a branch: a row of one of them that names no branch
// belongs to the Main branch in a business of several branches (rows written before
// branches were tagged).
const QSet<QString>& legacyBranchTypes()
{
    static const QSet<QString> set = {
        QStringLiteral("sales"),           QStringLiteral("purchases"),        QStringLiteral("sale_returns"),
        QStringLiteral("purchase_returns"), QStringLiteral("stock_movements"), QStringLiteral("expenses"),
        QStringLiteral("quotations"),      QStringLiteral("sale_orders"),      QStringLiteral("purchase_orders"),
        QStringLiteral("jobsheets"),       QStringLiteral("rma_records"),      QStringLiteral("stock_adjustments"),
        QStringLiteral("account_transactions"), QStringLiteral("installment_contracts"),
        QStringLiteral("hr_attendance"),   QStringLiteral("hr_payroll"),       QStringLiteral("hr_payroll_items"),
        QStringLiteral("hr_salary_advances"), QStringLiteral("hr_salary_history"), QStringLiteral("hr_leaves"),
    };
    return set;
}

void assignLegacyRows(const QString& typeKey, QList<QVariantMap>& rows, const PullFrame::BranchDirectory& dir)
{
    if (dir.activeCount < 2 || dir.mainBranch <= 0)
        return;
    const int main = dir.mainBranch;
    const QString mainUuid = dir.mainUuid;
    const QString mainCode = dir.mainCode;
    int assigned = 0;
    if (typeKey == QLatin1String("products")) {
        for (QVariantMap& row : rows) {
            if (row.contains(QStringLiteral("branch_assignments")))
                continue;
            row.insert(QStringLiteral("branch_assignments"),
                       QVariantList{QVariantMap{{QStringLiteral("branch_uuid"), mainUuid},
                                                {QStringLiteral("branch_code"), mainCode}}});
            ++assigned;
        }
    } else if (legacyBranchTypes().contains(typeKey)) {
        for (QVariantMap& row : rows) {
            if (!row.value(QStringLiteral("branch_uuid")).toString().trimmed().isEmpty()
                || row.value(QStringLiteral("branch_id")).toInt() >= 1)
                continue;
            row.insert(QStringLiteral("branch_id"), main);
            for (const QString key : {QStringLiteral("lines"), QStringLiteral("items")}) {
                if (!row.contains(key))
                    continue;
                QVariantList list = row.value(key).toList();
                for (QVariant& element : list) {
                    QVariantMap line = element.toMap();
                    if (line.contains(QStringLiteral("branch_id")) && line.value(QStringLiteral("branch_id")).toInt() < 1) {
                        line.insert(QStringLiteral("branch_id"), main);
                        element = line;
                    }
                }
                row.insert(key, list);
            }
            ++assigned;
        }
    }
    if (assigned > 0)
        qInfo() << "[SYNC PULL] legacy untagged" << typeKey << "row(s) assigned to Main branch:" << assigned;
}

// Record types whose un-pushed local edit wins over a pulled copy: the key of a pulled
// row's identity (the sync id when that is empty, as the appliers read it) and the types
// the record's edits wait under in the outbox.
struct EditableType
{
    QString idKey;
    QList<QString> outboxTypes;
};

const QHash<QString, EditableType>& editableTypes()
{
    static const QHash<QString, EditableType> types = [] {
        QHash<QString, EditableType> m;
        const auto put = [&m](const char* type, const char* idKey, std::initializer_list<const char*> outbox) {
            EditableType t{QLatin1String(idKey), {}};
            for (const char* o : outbox)
                t.outboxTypes << QLatin1String(o);
            m.insert(QLatin1String(type), t);
        };
        put("customers", "customer_id", {"customers", "customer"});
        put("suppliers", "supplier_id", {"suppliers", "supplier"});
        put("quotations", "quotation_id", {"quotations", "quotation"});
        put("sale_orders", "order_id", {"sale_orders", "sale_order"});
        put("purchase_orders", "order_id", {"purchase_orders", "purchase_order"});
        put("sales", "sale_id", {"sales", "sale"});
        put("purchases", "purchase_id", {"purchases", "purchase"});
        put("jobsheets", "job_id", {"jobsheets", "jobsheet", "job"});
        put("devices", "device_id", {"devices", "device"});
        put("technicians", "employee_id", {"technicians", "technician"});
        put("assets", "asset_code", {"assets", "asset"});
        // The master lists, under the identity they travel with.
        put("categories", "firestore_id", {"category", "categories"});
        put("brands", "firestore_id", {"brand", "brands"});
        put("units", "firestore_id", {"unit", "units"});
        put("warranties", "firestore_id", {"warranty", "warranties"});
        return m;
    }();
    return types;
}

// True when the pulled row's record has an edit here that was not pushed yet.
bool keepsUnsentLocalEdit(const QString& typeKey, const QVariantMap& row)
{
    const auto type = editableTypes().constFind(typeKey);
    if (type == editableTypes().cend())
        return false;
    QString id = row.value(type->idKey).toString().trimmed();
    if (id.isEmpty())
        id = row.value(QStringLiteral("firestore_id")).toString().trimmed();
    if (id.isEmpty() || !SyncManager::hasPendingLocalChange(id, type->outboxTypes))
        return false;
    qInfo() << "[SYNC PULL] kept local un-pushed edit of" << typeKey << id;
    return true;
}

// The rows whose record has an edit here that was not pushed yet, by their place in `rows`:
// as keepsUnsentLocalEdit() says of each, in one read of the outbox for all of them.
QSet<qsizetype> rowsKeptForUnsentLocalEdits(const QString& typeKey, const QList<QVariantMap>& rows)
{
    QSet<qsizetype> kept;
    const auto type = editableTypes().constFind(typeKey);
    if (type == editableTypes().cend() || type->outboxTypes.isEmpty())
        return kept;
    QList<QString> ids;
    ids.reserve(rows.size());
    QJsonArray wanted;
    for (const QVariantMap& row : rows) {
        QString id = row.value(type->idKey).toString().trimmed();
        if (id.isEmpty())
            id = row.value(QStringLiteral("firestore_id")).toString().trimmed();
        ids << id;
        if (!id.isEmpty())
            wanted.append(id);
    }
    if (wanted.isEmpty())
        return kept;
    QStringList marks;
    for (qsizetype i = 0; i < type->outboxTypes.size(); ++i)
        marks << QStringLiteral("?");
    PostingReads::KeptStatement& q = PostingReads::query(
        DatabaseManager::instance().database(),
        QStringLiteral("SELECT DISTINCT record_id FROM sync_outbox WHERE record_type IN (%1) "
                       "AND record_id IN (SELECT value FROM json_each(?)) "
                       "AND operation<>'delete' AND status IN ('pending','failed')")
            .arg(marks.join(QLatin1Char(','))));
    for (const QString& outboxType : type->outboxTypes)
        q.addBindValue(outboxType);
    q.addBindValue(QString::fromUtf8(QJsonDocument(wanted).toJson(QJsonDocument::Compact)));
    QSet<QString> pending;
    if (q.exec()) {
        while (q.next())
            pending.insert(q.value(0).toString());
    }
    q.finish();
    if (pending.isEmpty())
        return kept;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (ids.at(i).isEmpty() || !pending.contains(ids.at(i)))
            continue;
        qInfo() << "[SYNC PULL] kept local un-pushed edit of" << typeKey << ids.at(i);
        kept.insert(i);
    }
    return kept;
}

} // namespace

bool SyncManager::hasPendingLocalChange(const QString& recordId, const QList<QString>& recordTypes)
{
    if (recordId.trimmed().isEmpty() || recordTypes.isEmpty())
        return false;
    QStringList marks;
    for (int i = 0; i < recordTypes.size(); ++i)
        marks << QStringLiteral("?");
    // Asked for every pulled record: the statement is kept, a few texts in all.
    PostingReads::KeptStatement& q = PostingReads::query(
        DatabaseManager::instance().database(),
        QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type IN (%1) AND record_id=? "
                       "AND operation<>'delete' AND status IN ('pending','failed') LIMIT 1")
            .arg(marks.join(QLatin1Char(','))));
    for (const QString& type : recordTypes)
        q.addBindValue(type);
    q.addBindValue(recordId);
    const bool pending = q.exec() && q.next();
    q.finish();
    return pending;
}

int SyncManager::activeLocalBranchCount()
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM branches WHERE deleted_at IS NULL OR deleted_at=''")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

namespace {

// A posting kept before its business had a second branch names its branch by this file's
// number only, which means nothing on another device once there are two; its account,
// found by the sync id the posting carries, is in one branch on every device.
void placeByAccount(const QString& typeKey, QVariantMap& row)
{
    if (typeKey != QLatin1String("account_transactions")
        || !row.value(QStringLiteral("branch_uuid")).toString().trimmed().isEmpty()
        || !row.value(QStringLiteral("branch_code")).toString().trimmed().isEmpty())
        return;
    const QString account = row.value(QStringLiteral("account_firestore_id")).toString().trimmed();
    if (account.isEmpty())
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT b.branch_uuid FROM accounts a JOIN branches b ON b.id=a.branch_id "
                             "WHERE a.firestore_id=? AND COALESCE(b.branch_uuid,'')<>'' LIMIT 1"));
    q.addBindValue(account);
    if (q.exec() && q.next())
        row.insert(QStringLiteral("branch_uuid"), q.value(0).toString());
}

} // namespace

bool SyncManager::syncServerBranchesBeforePull(bool* branchesAdded, QString* error)
{
    if (branchesAdded)
        *branchesAdded = false;
    const int before = activeLocalBranchCount();
    const BranchPull::Result result = BranchPull::pull();
    PullFrame::invalidateBranchDirectory();
    if (!result.ok) {
        qWarning() << "[MB-DIAG] pre-pull: listBranches FAILED:" << result.error << "HTTP"
                   << ApiClient::instance().lastHttpStatus() << "localBranches=" << before;
        const int roleBranch = BranchContext::instance().roleBranchId();
        if (roleBranch > 0) {
            QSqlQuery q(DatabaseManager::instance().database());
            q.prepare(QStringLiteral("SELECT 1 FROM branches WHERE id=? AND (deleted_at IS NULL OR deleted_at='') "
                                     "AND status='Active' AND COALESCE(branch_uuid,'')<>''"));
            q.addBindValue(roleBranch);
            if (q.exec() && q.next()) {
                qInfo() << "[MB-DIAG] pre-pull: using cached assigned branch for Branch Admin; continuing scoped data pull"
                        << roleBranch;
                return true;
            }
        }
        if (before <= 1) {
            if (error)
                *error = QStringLiteral("Multi-Branch: branch list could not be downloaded; pull postponed so data is "
                                        "not placed on the wrong branch.");
            return false;
        }
        return true;
    }
    const int after = activeLocalBranchCount();
    qInfo() << "[MB-DIAG] pre-pull: syncBranchesFromServer changed=" << result.branchesChanged
            << "local before =" << before << "local after =" << after;
    if (branchesAdded)
        *branchesAdded = after > before;
    return true;
}

bool SyncManager::refreshBranchSettings()
{
    if (RestoreHold::isActive())
        return false;
    BranchContext& ctx = BranchContext::instance();
    if (ctx.isSingleBranchMode())
        return true;
    const SessionInfo& session = SessionInfo::current();
    const QString business = session.businessId.trimmed();
    bool ok = true;
    if (!business.isEmpty() && !session.userId.isEmpty()) {
        m_lastSyncError.clear();
        ok = pullRemoteRecords(QStringLiteral("branch_settings"), business, nullptr);
        if (!ok)
            qInfo() << "[BRANCH SETTINGS] cloud refresh skipped/failed, using local copy:" << m_lastSyncError;
    }
    emit ctx.branchSettingsReloaded();
    return ok;
}

bool SyncManager::pullRemoteRecords(const QString& recordType, const QString& businessId,
                                    const QList<QVariantMap>* providedRows)
{
    using namespace PullFrame;
    // Records a pull run hands in one at a time were checked with the run.
    const bool inRun = providedRows && PullFrame::inRun();
    if (!inRun && RestoreHold::isActive()) {
        m_lastSyncError = RestoreHold::message();
        return false;
    }
    if (!inRun && cloudSignInRequired(&m_lastSyncError))
        return false;
    const SessionInfo& session = SessionInfo::current();
    const bool phpApi = session.usesBusinessApi();
    FirebaseClient& store = FirebaseClient::instance();
    if (!providedRows && !store.isConfigured())
        return false;
    QString business = businessId.trimmed();
    if (isUnsetBusiness(business))
        business = phpApi ? session.businessId : store.currentBusinessId();
    const QString typeKey = phpApi ? RecordTypeNames::localRecordType(recordType) : recordType.toLower();

    QList<QVariantMap> rows;
    // A document-store collection is read from a little before where its last read
    // reached, by the time every document is written with; the first read, and one a day,
    // is whole.
    QString readName;
    QString readFrom;
    const QString readStarted = QDateTime::currentDateTimeUtc().toString(kCollectionStampFormat);
    if (providedRows) {
        rows = *providedRows;
    } else {
        const QString collection = fetchCollection(typeKey);
        if (collection.isEmpty()) {
            qWarning() << "[SYNC PULL]" << recordType << "-> unrecognized record type, nothing fetched.";
            return false;
        }
        if (!phpApi && DatabaseManager::instance().isOpen()) {
            readName = QLatin1String(SyncPassState::kCollectionReadTo) + collection;
            const QDateTime reached = QDateTime::fromString(
                SyncPassState::value(DatabaseManager::instance().database(), business, readName), Qt::ISODateWithMs);
            if (!m_readCollectionsWhole && reached.isValid())
                readFrom = reached.toUTC().addSecs(-kCollectionOverlapSecs).toString(kCollectionStampFormat);
        }
        rows = readFrom.isEmpty()
            ? store.fetchCollection(collection, business, 100)
            : store.fetchCollectionFrom(collection, QLatin1String(SyncPassState::kDocumentStampField), readFrom, business,
                                        500);
    }
    // Once everything read was applied, the collection's next read starts from the newest
    // document of this one (a whole read: from when it began).
    const auto noteReadReached = [&](const QList<QVariantMap>& read) {
        if (readName.isEmpty() || !store.lastError().isEmpty())
            return;
        QString reached = readFrom.isEmpty() ? readStarted : readFrom;
        for (const QVariantMap& row : read) {
            const QString stamp = row.value(QLatin1String(SyncPassState::kDocumentStampField)).toString();
            if (stamp > reached && QDateTime::fromString(stamp, Qt::ISODateWithMs).isValid())
                reached = stamp;
        }
        SyncPassState::setValue(DatabaseManager::instance().database(), business, readName, reached);
    };
    // The business API pull hands rows in one by one and logs its pages itself.
    if (!providedRows)
        qInfo() << "[SYNC PULL]" << recordType << ": fetched" << rows.size() << "remote row(s); Firebase";

    // Everything below writes remote data: the scope is up from here to every return, and
    // puts back the flag it found.
    RemoteSyncScope scope;
    if (rows.isEmpty()) {
        if (providedRows || store.lastError().isEmpty()) {
            noteReadReached(rows);
            return true;
        }
        qWarning() << "[SYNC PULL]" << recordType << ": treated as failed because the fetch reported an error:"
                   << store.lastError();
        return false;
    }

    // Rows that name their branch are placed first; legacy rows that name none are then
    // given the Main branch (their ids are already local).
    const BranchDirectory& dir = branchDirectory();
    QList<bool> unresolved;
    unresolved.reserve(rows.size());
    int mapped = 0;
    int waiting = 0;
    for (QVariantMap& row : rows) {
        placeByAccount(typeKey, row);
        const BranchResolution r = resolveBranch(row, dir);
        unresolved << (r == BranchResolution::Unresolved);
        mapped += r == BranchResolution::Resolved;
        waiting += r == BranchResolution::Unresolved;
    }
    if (phpApi)
        assignLegacyRows(typeKey, rows, dir);
    if (waiting > 0)
        qInfo() << "[MB-DIAG] pull-map" << typeKey << "rows=" << rows.size() << "localBranches=" << dir.live.size()
                << "mapped=" << mapped << "waitingForBranch=" << waiting;

    DatabaseManager::RemoteApplyGuard applyGuard;
    bool success = true;
    QString rowError;
    if (typeKey == QLatin1String("units") && !PullMasters::unitsPrePass(rows))
        success = false;

    Applier group;
    const bool known = dispatch(typeKey, &group);
    const ApplyFn apply = known ? applier(group) : ApplyFn();
    for (int i = 0; i < rows.size(); ++i) {
        QVariantMap& row = rows[i];
        // Whichever path brought the copy, an edit made here and not pushed yet wins: the
        // copy is older than it.
        if (keepsUnsentLocalEdit(typeKey, row))
            continue;
        if (unresolved.at(i)) {
            QString named = row.value(QStringLiteral("branch_uuid")).toString().trimmed();
            if (named.isEmpty())
                named = row.value(QStringLiteral("branch_code")).toString().trimmed();
            if (named.isEmpty())
                named = QLatin1Char('#') + row.value(QStringLiteral("branch_id")).toString();
            m_lastSyncError = QStringLiteral("A pulled %1 record is waiting for its branch %2 to arrive; will retry.")
                                  .arg(typeKey, named);
            success = false;
            continue;
        }
        if (!known) {
            success = false;
            continue;
        }
        // Larger than the server keeps: kept aside by its size alone, never read further.
        qsizetype bytes = 0;
        if (const QString tooLarge = PullChecks::sizeRefusal(row, &bytes); !tooLarge.isEmpty()) {
            qWarning() << "[SYNC PULL]" << tooLarge;
            m_lastSyncError = tooLarge;
            if (!providedRows)
                PullChecks::parkOversize(typeKey, row, business, bytes);
            success = false;
            continue;
        }
        // Figures out of range or another business's record: kept aside with the reason,
        // never written.
        QString refusal = PullChecks::businessRefusal(row, business);
        if (refusal.isEmpty())
            refusal = PullChecks::figureRefusal(typeKey, row);
        if (!refusal.isEmpty()) {
            qWarning() << "[SYNC PULL]" << refusal;
            m_lastSyncError = refusal;
            // The business API pull parks the record it handed in itself.
            if (!providedRows)
                PullChecks::parkRefused(typeKey, row, business, refusal);
            success = false;
            continue;
        }
        if (!apply) {
            m_lastSyncError = QStringLiteral("Pulled %1 are not applied by this version yet; kept for a newer app version.")
                                  .arg(applierName(group));
            success = false;
            continue;
        }
        RowContext ctx{row, typeKey, business, rowError, m_lastSyncError};
        const RowResult result = apply(ctx);
        if (result == RowResult::Abandon)
            return false;
        if (result == RowResult::NotApplied) {
            if (m_lastSyncError.isEmpty() && !rowError.isEmpty())
                m_lastSyncError = rowError;
            success = false;
        }
    }
    if (!success)
        qWarning() << "Remote pull received records that could not be applied locally; collection:" << typeKey;
    else
        noteReadReached(rows);
    return success;
}

QList<bool> SyncManager::applyPulledRowsTogether(const QString& recordType, QList<QVariantMap> rows,
                                                 const QString& business)
{
    using namespace PullFrame;
    QList<bool> applied(rows.size(), false);
    const bool phpApi = SessionInfo::current().usesBusinessApi();
    const QString typeKey = phpApi ? RecordTypeNames::localRecordType(recordType) : recordType.toLower();
    Applier group;
    if (!PullFrame::inRun() || rows.size() < 2 || !dispatch(typeKey, &group) || !hasApplier(group))
        return applied;
    const ApplyManyFn many = manyApplier(group);
    if (!many)
        return applied;

    // As pullRemoteRecords takes each row: branches placed, legacy rows given the Main
    // branch, an un-pushed local edit kept (all of those go one at a time and are reported
    // there). The run handed in only rows that passed the checks of a pulled record (size,
    // business, figures).
    RemoteSyncScope scope;
    const BranchDirectory& dir = branchDirectory();
    QList<bool> placed;
    placed.reserve(rows.size());
    for (QVariantMap& row : rows)
        placed << (resolveBranch(row, dir) != BranchResolution::Unresolved);
    if (phpApi)
        assignLegacyRows(typeKey, rows, dir);
    DatabaseManager::RemoteApplyGuard applyGuard;
    const QSet<qsizetype> keptHere = rowsKeptForUnsentLocalEdits(typeKey, rows);
    QList<QVariantMap> ready;
    QList<qsizetype> at;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!placed.at(i) || keptHere.contains(i))
            continue;
        ready << std::move(rows[i]);
        at << i;
    }
    if (ready.size() < 2)
        return applied;
    const QList<bool> done = many(ready, business);
    for (qsizetype k = 0; k < at.size(); ++k)
        applied[at.at(k)] = done.value(k);
    return applied;
}
