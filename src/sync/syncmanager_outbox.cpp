#include "sync/syncmanager.h"

#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "sync/outboxpageread.h"
#include "sync/readapart.h"
#include "sync/syncsupport.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace {

bool usableBusinessId(const QString& businessId)
{
    return !businessId.isEmpty() && businessId != QLatin1String("default")
        && businessId != QLatin1String("default_business");
}

// The columns of the query's current row under the given keys, in select order.
QVariantMap rowWithKeys(const QSqlQuery& q, std::initializer_list<const char*> keys)
{
    QVariantMap row;
    int i = 0;
    for (const char* key : keys)
        row.insert(QLatin1String(key), q.value(i++));
    return row;
}

using SyncSupport::databaseReady;

// Whether the waiting rows may need tidying (SyncManager::tidyWaitingRows), asked on the
// reader apart: nearly always nothing is to tidy, and on a large file whose pages are on disk
// even the look-ups of its small indexes waited there each time the timer asked whether
// anything waits. True where it cannot be asked apart.
bool waitingRowsMayNeedTidying(QSqlDatabase db)
{
    bool needed = true;
    QString error;
    const ReadApart::Outcome asked = ReadApart::run(
        db,
        [&needed](QSqlDatabase on, QString* failure) {
            QSqlQuery q(on);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral(
                    "SELECT EXISTS(SELECT 1 FROM sync_outbox WHERE business_id IS NULL OR TRIM(business_id)='') "
                    "OR NOT EXISTS(SELECT 1 FROM settings WHERE key='outbox_long_ids_shortened' AND value='1') "
                    "OR EXISTS(SELECT 1 FROM sync_outbox WHERE record_type='branch_settings' AND LENGTH(record_id) > 64 "
                    "AND status IN ('pending','failed'))"))
                || !q.next()) {
                *failure = q.lastError().text();
                return false;
            }
            needed = q.value(0).toInt() != 0;
            return true;
        },
        &error);
    return asked != ReadApart::Outcome::Read || needed;
}

// Older versions gave rows 36- or 38-character ids; the business API takes 32 digits.
void shortenLegacyOutboxIds(QSqlDatabase db)
{
    // Only an older version wrote long ids, so a file is looked at once; the mark lives
    // in the file, so a restored older file is looked at again.
    QSqlQuery done(db);
    if (done.exec(QStringLiteral("SELECT 1 FROM settings WHERE key='outbox_long_ids_shortened' AND value='1'"))
        && done.next())
        return;
    done.finish();
    QSqlQuery scan(db);
    if (!scan.exec(QStringLiteral("SELECT id FROM sync_outbox WHERE LENGTH(outbox_id) > 32 "
                                  "AND status IN ('pending','failed')"))) {
        qWarning() << "Could not inspect pending sync outbox IDs:" << scan.lastError().text();
        return;
    }
    QList<qint64> ids;
    while (scan.next())
        ids << scan.value(0).toLongLong();
    for (qint64 id : ids) {
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE sync_outbox SET outbox_id=? WHERE id=? "
                                      "AND status IN ('pending','failed')"));
        update.addBindValue(SyncOutbox::newOutboxId());
        update.addBindValue(id);
        if (!update.exec()) {
            qWarning() << "Could not shorten legacy sync outbox ID:" << update.lastError().text();
            return;
        }
    }
    QSqlQuery mark(db);
    if (!mark.exec(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES('outbox_long_ids_shortened', '1')")))
        qWarning() << "Could not keep the outbox id clean-up mark:" << mark.lastError().text();
}

// Branch settings records were once keyed by "<branch uuid>:<setting key>", which can run
// past what the business API accepts; the settings writer now keys them by the SHA-1 of
// "<branch uuid>|<setting key>".
void shortenBranchSettingsIds(QSqlDatabase db)
{
    QSqlQuery scan(db);
    if (!scan.exec(QStringLiteral(
            "SELECT id, record_id, payload FROM sync_outbox WHERE record_type='branch_settings' "
            "AND LENGTH(record_id) > 64 AND status IN ('pending','failed')")))
        return;
    struct Row
    {
        qint64 id;
        QString recordId;
        QString payload;
    };
    QList<Row> rows;
    while (scan.next())
        rows.append({scan.value(0).toLongLong(), scan.value(1).toString(), scan.value(2).toString()});

    for (const Row& row : rows) {
        QString branchUuid;
        QString key;
        const QJsonDocument doc = QJsonDocument::fromJson(row.payload.toUtf8());
        if (doc.isObject()) {
            branchUuid = doc.object().value(QStringLiteral("branch_uuid")).toString().trimmed();
            key = doc.object().value(QStringLiteral("setting_key")).toString().trimmed();
        }
        const int colon = row.recordId.indexOf(QLatin1Char(':'));
        if (key.isEmpty() && colon > 0) {
            if (branchUuid.isEmpty())
                branchUuid = row.recordId.left(colon);
            key = row.recordId.mid(colon + 1);
        }
        if (key.isEmpty())
            continue;
        const QString seedUuid =
            !branchUuid.isEmpty() ? branchUuid : (colon >= 0 ? row.recordId.left(colon) : row.recordId);
        const QString newId = QString::fromLatin1(
            QCryptographicHash::hash((seedUuid + QLatin1Char('|') + key).toUtf8(),
                                     QCryptographicHash::Sha1)
                .toHex());
        QSqlQuery update(db);
        update.prepare(QStringLiteral(
            "UPDATE sync_outbox SET record_id=?, status='pending', last_error=NULL "
            "WHERE id=? AND status IN ('pending','failed')"));
        update.addBindValue(newId);
        update.addBindValue(row.id);
        if (update.exec())
            qInfo() << "[SYNC] shortened branch_settings record_id to" << newId << "for key" << key;
        else
            qWarning() << "Could not shorten branch_settings record_id:" << update.lastError().text();
    }
}

} // namespace

QString SyncManager::queueRecord(const QString& recordType, const QString& recordId,
                                 const QString& operation, const QString& businessId,
                                 const QVariantMap& payload, const QString& deviceId)
{
    // The outbox storage calls back into schedulePush() once the row is stored.
    return SyncOutbox::queueRecord(recordType, recordId, operation, businessId, payload, deviceId);
}

void SyncManager::tidyWaitingRows()
{
    const SessionInfo& session = SessionInfo::current();
    if (!session.usesBusinessApi() || !usableBusinessId(session.businessId) || !databaseReady())
        return;
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery adopt(db);
    adopt.prepare(QStringLiteral(
        "UPDATE sync_outbox SET business_id=? WHERE business_id IS NULL OR TRIM(business_id)=''"));
    adopt.addBindValue(session.businessId);
    adopt.exec();
    shortenLegacyOutboxIds(db);
    shortenBranchSettingsIds(db);
}

QList<QVariantMap> SyncManager::pendingRecords(int limit)
{
    const SessionInfo& session = SessionInfo::current();
    const QString business = session.businessId;
    if (!usableBusinessId(business) || !databaseReady())
        return {};
    QSqlDatabase db = DatabaseManager::instance().database();

    // A push tidies the waiting rows once before its first page; a caller outside a push
    // gets them tidied here, when anything is to tidy.
    if (!m_pushTidied && waitingRowsMayNeedTidying(db))
        tidyWaitingRows();

    // Read apart, as a push's page is: after a failed push the timer asks whether anything
    // waits, and on a large file whose pages are on disk that read waited there.
    QList<QVariantMap> rows;
    QString error;
    if (!OutboxPageRead::read(db, business, limit, &rows, &error)) {
        qWarning() << "Failed to load pending sync records:" << error;
        return {};
    }
    return rows;
}

bool SyncManager::readPushPage(int limit, QList<QVariantMap>* page)
{
    page->clear();
    const QString business = SessionInfo::current().businessId;
    if (!usableBusinessId(business) || !databaseReady())
        return true;
    if (!m_pushTidied)
        tidyWaitingRows();
    QString error;
    // The page read while the one before it was in flight, if that one came back whole.
    if (OutboxPageRead::takeAhead(DatabaseManager::instance().database(), business, limit, page))
        return true;
    if (OutboxPageRead::read(DatabaseManager::instance().database(), business, limit, page, &error))
        return true;
    m_lastSyncError = error;
    qWarning() << "Failed to load pending sync records:" << error;
    return false;
}

int SyncManager::pendingCount(int limit)
{
    const QString business = SessionInfo::current().businessId;
    if (!usableBusinessId(business) || !databaseReady())
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM sync_outbox "
                             "WHERE status IN ('pending', 'failed') AND business_id=? LIMIT ?)"));
    q.addBindValue(business);
    q.addBindValue(limit > 0 ? limit : 100);
    if (!q.exec() || !q.next()) {
        qWarning() << "Failed to count pending sync records:" << q.lastError().text();
        return 0;
    }
    return q.value(0).toInt();
}

qint64 SyncManager::waitingRowCount()
{
    const QString business = SessionInfo::current().businessId;
    if (!usableBusinessId(business) || !databaseReady())
        return 0;
    return waitingRowCount(DatabaseManager::instance().database(), business);
}

qint64 SyncManager::waitingRowCount(QSqlDatabase db, const QString& business)
{
    QSqlQuery q(db);
    // The condition is written as the waiting rows' index has it (idx_sync_outbox_waiting_order,
    // business and time over the waiting rows only), so the count reads that index alone.
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status IN ('pending', 'failed')"));
    q.addBindValue(business);
    if (!q.exec() || !q.next()) {
        qWarning() << "Failed to count the waiting sync records:" << q.lastError().text();
        return -1;
    }
    return q.value(0).toLongLong();
}

bool SyncManager::markRecordSynced(const QString& outboxId)
{
    if (outboxId.isEmpty() || !databaseReady())
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    // Only a waiting row is settled by an acknowledgement. One that matches nothing (an
    // unknown id, or a row rewritten meanwhile under a new id) changes nothing and says so,
    // so a push never counts it as progress.
    q.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', "
                             "updated_at=datetime('now','localtime') WHERE outbox_id=? "
                             "AND status IN ('pending','failed')"));
    q.addBindValue(outboxId);
    return q.exec() && q.numRowsAffected() > 0;
}

bool SyncManager::markRecordFailed(const QString& outboxId, const QString& error, int retryCount)
{
    if (outboxId.isEmpty() || !databaseReady())
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("UPDATE sync_outbox SET status='failed', retry_count=?, last_error=?, "
                             "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    q.addBindValue(retryCount);
    q.addBindValue(error);
    q.addBindValue(outboxId);
    return q.exec();
}

int SyncManager::requeueParkedRecords(const QString& businessId)
{
    const QString business = businessId.isEmpty() ? SessionInfo::current().businessId : businessId;
    if (business.isEmpty() || !DatabaseManager::instance().isOpen())
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral(
        "UPDATE sync_outbox SET status='pending', retry_count=0, last_error=NULL, "
        "updated_at=datetime('now','localtime') WHERE business_id=? AND status IN ('dead','conflict')"));
    q.addBindValue(business);
    if (!q.exec()) {
        qWarning() << "Could not re-queue parked sync records:" << q.lastError().text();
        return 0;
    }
    const int changed = q.numRowsAffected();
    if (changed > 0)
        schedulePush();
    return changed;
}

int SyncManager::parkedRecordCount() const
{
    const QString business = SessionInfo::current().businessId;
    if (business.isEmpty() || !DatabaseManager::instance().isOpen())
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? "
                             "AND status IN ('dead','conflict')"));
    q.addBindValue(business);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QVariantMap SyncManager::getDeviceState(const QString& deviceId, const QString& businessId)
{
    if (deviceId.isEmpty() || businessId.isEmpty() || !databaseReady())
        return {};
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT device_id, business_id, last_sync_time, last_sync_version, "
                             "sync_status, updated_at FROM sync_state "
                             "WHERE device_id=? AND business_id=?"));
    q.addBindValue(deviceId);
    q.addBindValue(businessId);
    if (!q.exec() || !q.next())
        return {};
    return rowWithKeys(q, {"device_id", "business_id", "last_sync_time", "last_sync_version",
                           "sync_status", "updated_at"});
}

bool SyncManager::updateDeviceState(const QString& deviceId, const QString& businessId,
                                    const QString& syncStatus, qint64 lastSyncVersion,
                                    const QString& lastSyncTime)
{
    if (deviceId.isEmpty() || businessId.isEmpty())
        return false;
    const QString time = lastSyncTime.isEmpty()
        ? QDateTime::currentDateTimeUtc().toString(Qt::ISODate)
        : lastSyncTime;
    const QString status = syncStatus.isEmpty() ? QStringLiteral("idle") : syncStatus;
    if (!databaseReady()) {
        qWarning() << "Failed to update sync state:" << DatabaseManager::instance().lastError();
        return false;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral(
        "INSERT INTO sync_state (device_id, business_id, last_sync_time, last_sync_version, "
        "sync_status, updated_at) VALUES (?, ?, ?, ?, ?, datetime('now','localtime')) "
        "ON CONFLICT(device_id, business_id) DO UPDATE SET last_sync_time=excluded.last_sync_time, "
        "last_sync_version=excluded.last_sync_version, sync_status=excluded.sync_status, "
        "updated_at=excluded.updated_at"));
    q.addBindValue(deviceId);
    q.addBindValue(businessId);
    q.addBindValue(time);
    q.addBindValue(lastSyncVersion);
    q.addBindValue(status);
    // The pull notes where it stands after every run, also one that brought nothing: that
    // note alone leaves the file as quiet for the push as it was.
    const qint64 before = FileChanges::ownChanges(DatabaseManager::instance().database());
    if (!q.exec()) {
        qWarning() << "Failed to update sync state:" << q.lastError().text();
        return false;
    }
    if (m_quietMark.isValid() && before >= 0 && m_quietMark.own == before)
        m_quietMark.own = FileChanges::ownChanges(DatabaseManager::instance().database());
    emit syncStateChanged(deviceId, businessId, status);
    return true;
}
