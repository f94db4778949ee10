/*
 * Records whose local and cloud versions disagree are kept here as open rows in sync_conflicts,
 * listed for the session's business, and settled on this device when the cloud version is chosen.
 * Both versions are stored as JSON text and come back from the listing in that form, while
 * applying a choice takes an already parsed map. Applying sends that map through the pull's own
 * routines, by one of three routes: deletion, business API or document store. It leaves the
 * sync_conflicts row as it is, so closing the conflict is up to the caller. The failure reason
 * travels through m_lastSyncError, which is borrowed for the call and then put back.
 */
#include "sync/conflictentries.h"
#include "sync/syncmanager.h"

#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "sync/recordtypenames.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

// An empty map becomes "{}", so a payload column filled from here holds a JSON object even when
// one side had no data.
QString compactJson(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

// Returns false on a missing key, a closed database or a failed insert. It does not look for an
// open conflict on the same record, so a repeated call tries to insert another row. Device ids may
// be empty.
bool SyncManager::saveConflict(const QString& recordType, const QString& recordId,
                               const QString& businessId, const QVariantMap& localData,
                               const QVariantMap& remoteData, const QString& localDeviceId,
                               const QString& remoteDeviceId)
{
    if (recordType.isEmpty() || recordId.isEmpty() || businessId.isEmpty())
        return false;
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return false;
    QSqlQuery q(dbm.database());
    q.prepare(QStringLiteral(
        "INSERT INTO sync_conflicts (conflict_id, record_type, record_id, business_id, "
        "local_device_id, remote_device_id, local_payload, remote_payload, status, created_at, "
        "resolved_at) VALUES (:conflict_id, :record_type, :record_id, :business_id, "
        ":local_device_id, :remote_device_id, :local_payload, :remote_payload, 'open', "
        "datetime('now','localtime'), NULL)"));
    // The random UUID keeps two conflicts on the same record apart; the record type in front only
    // makes the id readable.
    q.bindValue(QStringLiteral(":conflict_id"),
                QStringLiteral("conflict_%1_%2").arg(recordType, QUuid::createUuid().toString(QUuid::WithoutBraces)));
    q.bindValue(QStringLiteral(":record_type"), recordType);
    q.bindValue(QStringLiteral(":record_id"), recordId);
    q.bindValue(QStringLiteral(":business_id"), businessId);
    q.bindValue(QStringLiteral(":local_device_id"), localDeviceId);
    q.bindValue(QStringLiteral(":remote_device_id"), remoteDeviceId);
    q.bindValue(QStringLiteral(":local_payload"), compactJson(localData));
    q.bindValue(QStringLiteral(":remote_payload"), compactJson(remoteData));
    if (!q.exec()) {
        qWarning() << "[SYNC] could not store sync conflict:" << q.lastError().text();
        return false;
    }
    return true;
}

QList<QVariantMap> SyncManager::openConflicts(int limit) const
{
    // Conflicts are stored under the session's business; a business API session has no
    // document-store business, so it lists by its own.
    const SessionInfo& session = SessionInfo::current();
    const QString business = session.usesBusinessApi() ? session.businessId.trimmed()
                                                       : FirebaseClient::instance().currentBusinessId();
    // The placeholder ids stand for no real business, so they give an empty list before the
    // database is touched.
    if (business.isEmpty() || business == QLatin1String("default")
        || business == QLatin1String("default_business"))
        return {};
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return {};
    // A file of an earlier release lists each meeting once.
    ConflictEntries::prepare();
    QSqlQuery q(dbm.database());
    // created_at is written in whole seconds, so id decides the order of conflicts stored within
    // the same second.
    q.prepare(QStringLiteral(
        "SELECT conflict_id, record_type, record_id, business_id, local_device_id, remote_device_id, "
        "local_payload, remote_payload, status, created_at FROM sync_conflicts "
        "WHERE status='open' AND business_id=? ORDER BY created_at DESC, id DESC LIMIT ?"));
    q.addBindValue(business);
    // SQLite reads a negative LIMIT as no limit, so a limit of 0 or less lists every open
    // conflict.
    q.addBindValue(limit > 0 ? limit : -1);
    if (!q.exec()) {
        qWarning() << "Failed to load sync conflicts:" << q.lastError().text();
        return {};
    }
    // The keys follow the SELECT list by position. A column added there needs its key at the same
    // place here and a higher loop bound.
    static const char* const keys[] = {"conflict_id", "record_type", "record_id", "business_id",
                                       "local_device_id", "remote_device_id", "local_payload",
                                       "remote_payload", "status", "created_at"};
    QList<QVariantMap> rows;
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < 10; ++i)
            row.insert(QLatin1String(keys[i]), q.value(i));
        rows.append(row);
    }
    return rows;
}

namespace {

// Roles and branch settings are stored in a conflict as this device has them, with the
// local branch number. The pull places a bare branch number only in a one-branch shop, so
// the branch's uuid goes with it.
void nameConflictBranch(QSqlDatabase db, QVariantMap& data)
{
    // A missing or non-numeric branch_id converts to 0 and leaves the map unchanged, as does a
    // uuid or code already present.
    const int branch = data.value(QStringLiteral("branch_id")).toInt();
    if (branch <= 0 || !data.value(QStringLiteral("branch_uuid")).toString().trimmed().isEmpty()
        || !data.value(QStringLiteral("branch_code")).toString().trimmed().isEmpty())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(branch_uuid,''), COALESCE(code,'') FROM branches WHERE id=?"));
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return;
    // The code is added only when the branch has no uuid, so at most one of the two is filled in.
    if (!q.value(0).toString().isEmpty())
        data.insert(QStringLiteral("branch_uuid"), q.value(0).toString());
    else if (!q.value(1).toString().isEmpty())
        data.insert(QStringLiteral("branch_code"), q.value(1).toString());
}

} // namespace

// Returns true once the pull routine reports success. On failure the reason goes to error, which
// may be null and is not written on success.
bool SyncManager::applyChosenCloudVersion(const QString& recordType, const QString& recordId,
                                          const QVariantMap& data, QString* error)
{
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (recordType.trimmed().isEmpty() || recordId.isEmpty() || data.isEmpty())
        return fail(QStringLiteral("The cloud version is empty and cannot be saved on this device."));
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return fail(QStringLiteral("The local database is not open."));
    QVariantMap row = data;
    nameConflictBranch(dbm.database(), row);

    const SessionInfo& session = SessionInfo::current();
    const QString before = m_lastSyncError;
    // Cleared first, so that an older sync error cannot be reported as the reason for this
    // failure.
    m_lastSyncError.clear();
    bool applied = false;
    // Both marks are required: a row with deleted=true but no collection is applied as an ordinary
    // record.
    const bool deletion = row.value(QStringLiteral("deleted")).toBool() && row.contains(QStringLiteral("collection"));
    if (deletion) {
        // The cloud deleted the record: its deletion is applied as the pull applies one,
        // refused with the reason while it still cannot go.
        QVariantMap tombstone = row;
        tombstone.remove(QStringLiteral("deleted"));
        tombstone.remove(QStringLiteral("reason"));
        // The caller's recordId replaces any record_id in the row, so the deletion hits the record
        // that was asked for.
        tombstone.insert(QStringLiteral("record_id"), recordId);
        const QString business =
            session.usesBusinessApi() ? session.businessId.trimmed() : FirebaseClient::instance().currentBusinessId();
        // The flag holds for this one call. Its previous value is restored, not plain false, so an
        // outer caller that had set it keeps its setting.
        const bool wasFailing = std::exchange(m_deletionsFailInsteadOfParking, true);
        applied = applyDeletionTombstone(tombstone, business);
        m_deletionsFailInsteadOfParking = wasFailing;
    } else if (session.usesBusinessApi()) {
        const QVariantMap record{{QStringLiteral("record_type"), RecordTypeNames::apiRecordType(recordType)},
                                 {QStringLiteral("record_id"), recordId},
                                 {QStringLiteral("payload"), row}};
        applied = applyOneRemote(record, session.businessId.trimmed());
    } else {
        // The pull gets this one-row list by pointer, so the list has to live until the call
        // returns.
        const QList<QVariantMap> rows{row};
        applied = pullRemoteRecords(RecordTypeNames::documentStoreCollection(recordType),
                                    FirebaseClient::instance().currentBusinessId(), &rows);
    }
    // The reason is copied before the earlier error is put back; in the other order it would be
    // lost.
    const QString reason = m_lastSyncError;
    m_lastSyncError = before;
    if (applied)
        return true;
    return fail(reason.isEmpty() ? QStringLiteral("The cloud version of %1 %2 could not be saved on this device.")
                                       .arg(recordType, recordId)
                                 : reason);
}
