#include "sync/conflictmanager.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"
#include "sync/docconflicts.h"
#include "sync/recordtypenames.h"
#include "sync/remotesyncscope.h"
#include "sync/synctime.h"
#include "sync/syncmanager.h"
#include "sync/syncpassstate.h"
#include "sync/transferreceiptbook.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

namespace {

const QString kNoApplier = QStringLiteral(
    "The cloud version cannot be applied on this device yet. The conflict stays open.");

using SyncSupport::objectMap;

bool isDeleted(const QVariantMap& row)
{
    return !row.value(QStringLiteral("deleted_at")).toString().isEmpty();
}

// A sale's, a purchase's or a return's copy is a whole document only with its number and its
// lines: anything less (a deletion's record, the figures a row of the outbox carried) sent as
// the chosen version would stand on the server as a document of nothing.
bool isWholeDocument(const QString& recordType, const QVariantMap& copy)
{
    const QString type = recordType.trimmed().toLower();
    const bool sale = type == QLatin1String("sale") || type == QLatin1String("sales");
    const bool purchase = type == QLatin1String("purchase") || type == QLatin1String("purchases");
    const bool saleReturn = type.startsWith(QLatin1String("sale_return"));
    const bool purchaseReturn = type.startsWith(QLatin1String("purchase_return"));
    if (!sale && !purchase && !saleReturn && !purchaseReturn)
        return true;
    const char* idKey = sale ? "sale_id" : purchase ? "purchase_id" : "return_invoice";
    return !copy.value(QLatin1String(idKey)).toString().trimmed().isEmpty()
        && !copy.value(QStringLiteral("lines")).toList().isEmpty();
}

// A conflict's cloud side that is a pulled deletion (its tombstone), not a record.
bool isCloudDeletion(const QVariantMap& remote)
{
    return remote.value(QStringLiteral("deleted")).toBool() && remote.contains(QStringLiteral("collection"));
}

} // namespace

ConflictManager& ConflictManager::instance()
{
    static ConflictManager manager;
    return manager;
}

ConflictManager::ConflictManager()
{
    TestHooks::addReset([this] { resetForTesting(); });
}

void ConflictManager::resetForTesting()
{
    m_defaultPolicy = UpdatedAtWins;
    m_applier = nullptr;
    m_lastError.clear();
    m_applyingChosen = false;
}

ConflictManager::Policy ConflictManager::policyForType(const QString& recordType) const
{
    static const char* const manualParts[] = {"sale",    "purchase", "payment", "branch_settings",
                                              "branch_roles", "journal", "account_transaction"};
    const QString type = recordType.toLower();
    for (const char* part : manualParts) {
        if (type.contains(QLatin1String(part)))
            return Manual;
    }
    return m_defaultPolicy;
}

QDateTime ConflictManager::parseTimestamp(const QVariantMap& row)
{
    static const char* const keys[] = {"updated_at", "updatedAt", "modified_at", "sync_version",
                                       "created_at"};
    for (const char* key : keys) {
        const auto it = row.constFind(QLatin1String(key));
        if (it == row.constEnd())
            continue;
        const QMetaType::Type type = static_cast<QMetaType::Type>(it->metaType().id());
        if (type == QMetaType::Int || type == QMetaType::LongLong)
            return QDateTime::fromSecsSinceEpoch(it->toLongLong(), Qt::UTC);
        const QDateTime dt = SyncTime::parse(it->toString());
        if (dt.isValid())
            return dt;
    }
    return {};
}

bool ConflictManager::payloadsEqual(const QVariantMap& a, const QVariantMap& b)
{
    static const char* const ignored[] = {"updated_at", "created_at", "sync_version", "device_id",
                                          "photo_b64",  "has_photo",  SyncPassState::kDocumentStampField};
    QVariantMap x = a;
    QVariantMap y = b;
    for (const char* key : ignored) {
        x.remove(QLatin1String(key));
        y.remove(QLatin1String(key));
    }
    // QJsonObject keeps its keys sorted, so the texts compare key by key.
    return QJsonDocument(QJsonObject::fromVariantMap(x)).toJson(QJsonDocument::Compact)
        == QJsonDocument(QJsonObject::fromVariantMap(y)).toJson(QJsonDocument::Compact);
}

ConflictManager::Resolution ConflictManager::evaluate(const QString& recordType, const QString& recordId,
                                                      const QString& businessId,
                                                      const QVariantMap& localData,
                                                      const QVariantMap& remoteData,
                                                      QVariantMap* winningPayloadOut,
                                                      const QString& localDeviceId,
                                                      const QString& remoteDeviceId)
{
    const auto win = [winningPayloadOut](const QVariantMap& payload) {
        if (winningPayloadOut)
            *winningPayloadOut = payload;
    };
    if (localData.isEmpty() && remoteData.isEmpty())
        return NoConflict;
    // The user already picked the cloud's copy of this record: weighing it again would only
    // open the same conflict once more.
    if (m_applyingChosen && !remoteData.isEmpty()) {
        win(remoteData);
        return UseRemote;
    }
    if (localData.isEmpty()) {
        win(remoteData);
        return UseRemote;
    }
    if (remoteData.isEmpty()) {
        win(localData);
        return UseLocal;
    }

    const QDateTime localTime = parseTimestamp(localData);
    const QDateTime remoteTime = parseTimestamp(remoteData);
    const bool bothValid = localTime.isValid() && remoteTime.isValid();
    const bool localDeleted = isDeleted(localData);
    const bool remoteDeleted = isDeleted(remoteData);
    if (localDeleted && !remoteDeleted && (!bothValid || localTime >= remoteTime)) {
        win(localData);
        return UseLocal;
    }
    if (remoteDeleted && !localDeleted && (!bothValid || remoteTime >= localTime)) {
        win(remoteData);
        return UseRemote;
    }
    if (payloadsEqual(localData, remoteData)) {
        win(remoteData);
        return Identical;
    }

    const Policy policy = policyForType(recordType);
    switch (policy) {
    case PreferRemote:
        win(remoteData);
        return UseRemote;
    case PreferLocal:
        win(localData);
        return UseLocal;
    case UpdatedAtWins:
        if (remoteTime.isValid() && (!localTime.isValid() || remoteTime >= localTime)) {
            win(remoteData);
            return UseRemote;
        }
        if (localTime.isValid()) {
            win(localData);
            return UseLocal;
        }
        win(remoteData);
        return UseRemote;
    case Manual:
        break;
    }

    const QString business = businessId.isEmpty() ? AuthManager::instance().businessId() : businessId;
    const QString localDevice = localDeviceId.isEmpty() ? AuthManager::instance().deviceId() : localDeviceId;
    SyncManager::instance().saveConflict(recordType, recordId, business, localData, remoteData,
                                         localDevice, remoteDeviceId);
    emit conflictRecorded(QString(), recordType, recordId);
    win(localData);
    return KeepBothManual;
}

QString ConflictManager::summaryOf(const QVariantMap& row, const std::function<QString(const char*)>& words)
{
    const auto said = [&words](const char* english) { return words ? words(english) : QString::fromUtf8(english); };
    const QVariantMap entry = objectMap(row.value(QStringLiteral("local_payload")).toString());
    if (entry.value(QStringLiteral("kind")).toString() == QLatin1String("oversold"))
        return said("Batch %1 of %2\nsold beyond its stock on devices apart:\n%3 more than it held")
            .arg(entry.value(QStringLiteral("batch_no")).toString(), entry.value(QStringLiteral("medicine")).toString(),
                 QString::number(entry.value(QStringLiteral("shortfall")).toDouble(), 'g', 10));
    return QStringLiteral("%1 %2").arg(row.value(QStringLiteral("record_type")).toString(),
                                       row.value(QStringLiteral("record_id")).toString());
}

void ConflictManager::setOwnResolver(const QString& recordType, OwnResolver resolver)
{
    for (auto& entry : m_ownResolvers) {
        if (entry.first == recordType) {
            entry.second = std::move(resolver);
            return;
        }
    }
    m_ownResolvers.append({recordType, std::move(resolver)});
}

bool ConflictManager::hasOwnResolver(const QString& recordType) const
{
    for (const auto& entry : m_ownResolvers) {
        if (entry.first == recordType && entry.second)
            return true;
    }
    return false;
}

QString ConflictManager::resolutionCollection(const QString& recordType)
{
    const QString type = recordType.toLower();
    if (type.contains(QLatin1String("customer")))
        return QStringLiteral("customers");
    if (type.contains(QLatin1String("product")) || type.contains(QLatin1String("item")))
        return QStringLiteral("products");
    if (type.contains(QLatin1String("supplier")))
        return QStringLiteral("suppliers");
    if (type.contains(QLatin1String("job")))
        return QStringLiteral("jobsheets");
    if (type.contains(QLatin1String("sale")) && !type.contains(QLatin1String("return")))
        return QStringLiteral("sales");
    if (type.contains(QLatin1String("purchase")) && !type.contains(QLatin1String("return")))
        return QStringLiteral("purchases");
    return recordType;
}

bool ConflictManager::writeChosenToCloud(const QString& recordType, const QString& recordId,
                                         const QString& businessId, const QVariantMap& chosen)
{
    if (SyncManager::cloudSignInRequired(&m_lastError))
        return false;
    const SessionInfo& session = SessionInfo::current();
    if (session.usesBusinessApi()) {
        bool numeric = false;
        const qint64 business = businessId.toLongLong(&numeric, 10);
        if (!numeric || business <= 0) {
            m_lastError = QStringLiteral("The active vEdizu business ID is invalid.");
            return false;
        }
        const QString outboxId = SyncOutbox::newOutboxId();
        const QVariantMap record{{QStringLiteral("outbox_id"), outboxId},
                                 {QStringLiteral("record_type"), RecordTypeNames::apiRecordType(recordType)},
                                 {QStringLiteral("record_id"), recordId},
                                 {QStringLiteral("operation"), QStringLiteral("upsert")},
                                 {QStringLiteral("payload"), chosen}};
        ApiClient& api = ApiClient::instance();
        api.setDeviceUuid(session.deviceId);
        QList<QVariantMap> acked;
        QList<QVariantMap> conflicts;
        QList<QVariantMap> refused;
        if (!api.pushRecords(business, {record}, &acked, &conflicts, &refused)) {
            m_lastError = api.lastError();
            return false;
        }
        for (const QVariantMap& ack : std::as_const(acked)) {
            if (ack.value(QStringLiteral("outbox_id")).toString() == outboxId)
                return true;
        }
        for (const QVariantMap& refusal : std::as_const(refused)) {
            if (refusal.value(QStringLiteral("outbox_id")).toString() == outboxId
                && !refusal.value(QStringLiteral("message")).toString().isEmpty()) {
                m_lastError = refusal.value(QStringLiteral("message")).toString();
                return false;
            }
        }
        m_lastError = QStringLiteral("vEdizu Cloud did not accept the chosen version. The conflict stays open.");
        return false;
    }

    FirebaseClient& firebase = FirebaseClient::instance();
    QVariantMap stamped = chosen;
    stamped.insert(QLatin1String(SyncPassState::kDocumentStampField),
                   QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")));
    if (!firebase.createOrUpdateDocument(resolutionCollection(recordType), recordId, stamped, businessId)) {
        m_lastError = firebase.lastError();
        return false;
    }
    return true;
}

bool ConflictManager::resolveConflict(const QString& conflictId, Resolution choice)
{
    m_lastError.clear();
    if (conflictId.isEmpty() || (choice != UseLocal && choice != UseRemote))
        return false;
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen())
        return false;
    // A sale changed on two devices apart: the choice is made here as a person's change, with
    // its stock and money, and travels to the other devices with the conflict.
    if (DocConflicts::isDocumentConflict(conflictId)) {
        if (!DocConflicts::resolve(conflictId, choice == UseLocal, &m_lastError)) {
            qWarning() << "[SYNC] conflict" << conflictId << "stays open:" << m_lastError;
            return false;
        }
        emit conflictResolved(conflictId, choice);
        return true;
    }
    // Two receipts of one transfer made apart: the choice is a change of the transfer, which
    // carries it to every device (keep local: the receipt set aside).
    if (TransferReceiptBook::isMeeting(conflictId)) {
        if (!TransferReceiptBook::resolve(conflictId, choice == UseLocal, &m_lastError)) {
            qWarning() << "[SYNC] conflict" << conflictId << "stays open:" << m_lastError;
            return false;
        }
        emit conflictResolved(conflictId, choice);
        return true;
    }
    QSqlDatabase db = dbm.database();

    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT record_type, record_id, business_id, local_payload, remote_payload "
                                "FROM sync_conflicts WHERE conflict_id=? AND status='open'"));
    read.addBindValue(conflictId);
    if (!read.exec() || !read.next())
        return false;
    const QString recordType = read.value(0).toString();
    const QString recordId = read.value(1).toString();
    const QString businessId = read.value(2).toString();
    const QVariantMap chosen =
        objectMap((choice == UseLocal ? read.value(3) : read.value(4)).toString());
    read.finish();

    for (const auto& [type, resolver] : std::as_const(m_ownResolvers)) {
        if (type != recordType || !resolver)
            continue;
        TransactionGuard own(db, QStringLiteral("resolve_own_conflict"));
        if (!own.isActive()) {
            m_lastError = own.error();
            return false;
        }
        QSqlQuery closed(db);
        closed.prepare(QStringLiteral("UPDATE sync_conflicts SET status='resolved', "
                                      "resolved_at=datetime('now','localtime') WHERE conflict_id=? AND status='open'"));
        closed.addBindValue(conflictId);
        if (!resolver(conflictId, choice, &m_lastError) || !closed.exec() || !own.commit()) {
            if (m_lastError.isEmpty())
                m_lastError = closed.lastError().text().isEmpty() ? own.error() : closed.lastError().text();
            return false;
        }
        emit conflictResolved(conflictId, choice);
        return true;
    }
    // The chosen version goes to the cloud, which a restored backup's pause keeps closed.
    if (RestoreHold::isActive()) {
        m_lastError = RestoreHold::message();
        return false;
    }

    if (choice == UseRemote && !m_applier) {
        m_lastError = kNoApplier;
        return false;
    }
    // The cloud's version of a record another device deleted is the deletion itself: the
    // cloud holds it already, so nothing is written there, and this device applies it as
    // it would a pulled one (which may still refuse it, saying why).
    const bool cloudDeleted = choice == UseRemote && isCloudDeletion(chosen);
    if (!cloudDeleted && !isWholeDocument(recordType, chosen)) {
        m_lastError = QStringLiteral("The version kept of %1 is not a whole document, so it cannot be sent as the "
                                     "chosen one. The conflict stays open.")
                          .arg(recordId);
        qWarning() << "[SYNC] conflict" << conflictId << "stays open:" << m_lastError;
        return false;
    }
    if (!cloudDeleted && !writeChosenToCloud(recordType, recordId, businessId, chosen)) {
        qWarning() << "[SYNC] conflict" << conflictId << "stays open: cloud write failed:" << m_lastError;
        return false;
    }

    TransactionGuard tx(db, QStringLiteral("resolve_conflict"));
    if (!tx.isActive()) {
        m_lastError = tx.error();
        return false;
    }
    if (choice == UseRemote) {
        // The chosen version came from the cloud; it must not travel back as a new change.
        QString error;
        bool applied = false;
        {
            const RemoteSyncScope remote;
            m_applyingChosen = true;
            applied = m_applier(recordType, recordId, chosen, &error);
            m_applyingChosen = false;
        }
        if (!applied) {
            m_lastError = error.isEmpty() ? QStringLiteral("The chosen version could not be saved on this device.")
                                          : error;
            return false;
        }
    }
    // The chosen version is now in the cloud, so the record's parked row has nothing left
    // to send.
    QSqlQuery settle(db);
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=NULL, "
                                  "updated_at=datetime('now','localtime') WHERE record_type=? "
                                  "AND record_id=? AND business_id=? AND status='conflict'"));
    settle.addBindValue(recordType);
    settle.addBindValue(recordId);
    settle.addBindValue(businessId);
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("UPDATE sync_conflicts SET status='resolved', "
                                "resolved_at=datetime('now','localtime') WHERE conflict_id=? "
                                "AND status='open'"));
    mark.addBindValue(conflictId);
    if (!settle.exec() || !mark.exec() || mark.numRowsAffected() != 1) {
        m_lastError = settle.lastError().text().isEmpty() ? mark.lastError().text() : settle.lastError().text();
        return false;
    }
    if (!tx.commit()) {
        m_lastError = tx.error();
        return false;
    }
    emit conflictResolved(conflictId, choice);
    return true;
}

QList<QVariantMap> ConflictManager::openConflicts(int limit) const
{
    return SyncManager::instance().openConflicts(limit);
}

int ConflictManager::openConflictCount() const
{
    return int(openConflicts().size());
}
