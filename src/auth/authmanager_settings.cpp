#include "auth/authmanager.h"

#include "auth/rolemanager.h"
#include "auth/settingskeyclasses.h"
#include "cloud/firebaseclient.h"
#include "data/settings/businessmode.h"
#include "data/settings/permissioncheck.h"
#include "data/databasemanager.h"
#include "data/sync/syncoutbox.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

#include <optional>

// What this device last agreed on with the cloud for each setting (the value it queued or
// received) lives in `settings_sync_marks`. A save queues only the keys whose value moved
// away from that mark, so one device's save no longer overwrites values that another
// device changed in the meantime.

namespace {

const QString kSettingsType = QStringLiteral("settings");
const QString kWholeMapType = QStringLiteral("business_settings");
const QString kQueueFailed = QStringLiteral("Could not add business settings to the sync queue.");
const QString kBusinessUnreadable = QStringLiteral("Business document could not be loaded.");
const QString kTokenRefreshFailed = QStringLiteral("Could not refresh the authentication session.");

QSqlDatabase mainDatabase()
{
    return DatabaseManager::instance().database();
}

// Every settings row in ascending key order; nullopt (with the query's message) when the
// table cannot be read.
std::optional<QMap<QString, QString>> readSettings(QString* error)
{
    QSqlQuery q(mainDatabase());
    if (!q.exec(QStringLiteral("SELECT key, value FROM settings"))) {
        *error = q.lastError().text();
        return std::nullopt;
    }
    QMap<QString, QString> rows;
    while (q.next())
        rows.insert(q.value(0).toString(), q.value(1).toString());
    return rows;
}

bool ensureMarksTable(QSqlDatabase db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS settings_sync_marks ("
                                 "key TEXT PRIMARY KEY, value TEXT, updated_at TEXT)"));
}

QHash<QString, QString> readMarks(QSqlDatabase db)
{
    QHash<QString, QString> marks;
    if (!ensureMarksTable(db))
        return marks;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT key, value FROM settings_sync_marks"))) {
        while (q.next())
            marks.insert(q.value(0).toString(), q.value(1).toString());
    }
    return marks;
}

void writeMark(QSqlDatabase db, const QString& key, const QString& value)
{
    if (!ensureMarksTable(db))
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO settings_sync_marks (key, value, updated_at) "
                             "VALUES (?, ?, datetime('now','localtime')) ON CONFLICT(key) DO UPDATE SET "
                             "value=excluded.value, updated_at=excluded.updated_at"));
    q.addBindValue(key);
    q.addBindValue(value);
    if (!q.exec())
        qWarning().noquote() << "Could not record the synced value of setting" << key << ":" << q.lastError().text();
}

// A value changed since this device last agreed on it with the cloud. A key never agreed
// on counts as changed unless it still holds its factory default, which would otherwise
// replace a real value of another device.
bool changedSinceSync(const QHash<QString, QString>& marks, const QString& key, const QString& value)
{
    const auto mark = marks.constFind(key);
    if (mark != marks.cend())
        return *mark != value;
    return !SettingsKeyClasses::isFactoryDefault(key, value);
}

// The keys of the unsent whole-map record of the business (document-store sessions).
QVariantMap unsentWholeMap(const QString& businessId)
{
    QSqlQuery q(mainDatabase());
    q.prepare(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? AND record_id='settings' "
                             "AND business_id=? AND status IN ('pending','failed') ORDER BY id DESC LIMIT 1"));
    q.addBindValue(kWholeMapType);
    q.addBindValue(businessId);
    if (!q.exec() || !q.next())
        return {};
    return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().toVariantMap();
}

bool unsentSettingRecord(const QString& key, const QString& businessId)
{
    QSqlQuery q(mainDatabase());
    q.prepare(QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type='settings' AND record_id=? "
                             "AND business_id=? AND status IN ('pending','failed') LIMIT 1"));
    q.addBindValue(key);
    q.addBindValue(businessId);
    return q.exec() && q.next();
}

// The sync identity of a local money account, for a "pay_account_" value; empty when the
// value is no positive id of an existing account.
QString accountReference(const QString& value)
{
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    if (!ok || id <= 0)
        return QString();
    QSqlQuery q(mainDatabase());
    q.prepare(QStringLiteral("SELECT COALESCE(NULLIF(firestore_id,''), CAST(id AS TEXT)) FROM accounts WHERE id=?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// The local account a pulled reference names; a sync identity wins over a numeric id.
QString localAccountFor(const QString& reference)
{
    QSqlQuery q(mainDatabase());
    q.prepare(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? OR CAST(id AS TEXT)=? "
                             "ORDER BY (firestore_id=?) DESC LIMIT 1"));
    q.addBindValue(reference);
    q.addBindValue(reference);
    q.addBindValue(reference);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

// Only keys other devices may receive are taken from a cloud map: device-local values of
// another device (its logo path, its cash drawer, its selected branch) never land here.
QVariantMap replicatedOnly(const QVariantMap& settings)
{
    QVariantMap kept;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        if (SettingsKeyClasses::isSyncable(it.key()) && !SettingsKeyClasses::isBusinessMode(it.key()))
            kept.insert(it.key(), it.value());
    }
    return kept;
}

} // namespace

bool AuthManager::readBusinessDocument(QVariantMap* business)
{
    if (!ensureValidFirebaseToken()) {
        if (m_lastError.isEmpty())
            m_lastError = kTokenRefreshFailed;
        return false;
    }
    if (!readStoreDocument(QStringLiteral("businesses"), m_businessId, business)) {
        const QString message = FirebaseClient::instance().lastError();
        m_lastError = message.isEmpty() ? kBusinessUnreadable : message;
        return false;
    }
    if (business->isEmpty()) {
        m_lastError = kBusinessUnreadable;
        return false;
    }
    return true;
}

bool AuthManager::queueCurrentBusinessSettings(bool skipFactoryDefaults, SettingsScope scope)
{
    if (m_businessId.isEmpty()) {
        m_lastError = QStringLiteral("Business settings cannot be queued before business setup.");
        return false;
    }
    return usesBusinessApi() ? queueBusinessApiSettings(skipFactoryDefaults, scope)
                             : queueDocumentStoreSettings(scope);
}

bool AuthManager::queueBusinessApiSettings(bool skipFactoryDefaults, SettingsScope scope)
{
    QSqlDatabase db = mainDatabase();
    QSqlQuery retire(db);
    retire.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=NULL, "
                                  "updated_at=datetime('now','localtime') WHERE business_id=? "
                                  "AND record_type='business_settings' AND status IN ('pending','failed')"));
    retire.addBindValue(m_businessId);
    retire.exec();

    QString error;
    const auto settings = readSettings(&error);
    if (!settings) {
        m_lastError = error;
        return false;
    }
    const QHash<QString, QString> marks = readMarks(db);
    const QString updatedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);

    // One transaction: the records and their marks are stored together, and the push
    // starts once, after the commit.
    TransactionGuard tx(db);
    bool failed = false;
    for (auto it = settings->cbegin(); it != settings->cend(); ++it) {
        const QString& key = it.key();
        const QString& value = it.value();
        if (SettingsKeyClasses::isBusinessMode(key) || !SettingsKeyClasses::isSyncable(key))
            continue;
        if (skipFactoryDefaults && SettingsKeyClasses::isFactoryDefault(key, value))
            continue;
        if (scope == SettingsScope::ChangedKeys && !changedSinceSync(marks, key, value))
            continue;
        // A setting the user's role may not change stays on this device (the cloud would
        // refuse it for good).
        if (!PermissionCheck::maySend(kSettingsType, key))
            continue;
        QVariantMap payload{{QStringLiteral("key"), key},
                            {QStringLiteral("value"), value},
                            {QStringLiteral("updated_at"), updatedAt}};
        if (SettingsKeyClasses::isAccountRef(key)) {
            const QString reference = accountReference(value);
            if (!reference.isEmpty())
                payload.insert(QStringLiteral("account_ref"), reference);
        }
        if (SyncOutbox::queueRecord(kSettingsType, key, QStringLiteral("upsert"), m_businessId, payload, QString())
                .isEmpty()) {
            failed = true;
            continue;
        }
        writeMark(db, key, value);
    }
    queueLogoRecord(settings->value(QStringLiteral("shop_logo")), settings->value(QStringLiteral("_shop_logo_sig")),
                    skipFactoryDefaults, updatedAt, &failed);
    if (tx.isActive() && !tx.commit()) {
        m_lastError = tx.error();
        return false;
    }
    if (failed) {
        m_lastError = kQueueFailed;
        return false;
    }
    m_lastError.clear();
    return true;
}

bool AuthManager::queueDocumentStoreSettings(SettingsScope scope)
{
    QString error;
    const auto settings = readSettings(&error);
    if (!settings) {
        m_lastError = error;
        return false;
    }
    QSqlDatabase db = mainDatabase();
    const QHash<QString, QString> marks = readMarks(db);
    // The outbox keeps one unsent record and replaces its payload: keys of an earlier
    // save that has not been sent yet must stay in it.
    QVariantMap payload = unsentWholeMap(m_businessId);
    QStringList queuedKeys;
    if (!PermissionCheck::maySend(kWholeMapType, QStringLiteral("settings"))) {
        m_lastError.clear();
        return true;
    }
    for (auto it = settings->cbegin(); it != settings->cend(); ++it) {
        if (SettingsKeyClasses::isBusinessMode(it.key()) || !SettingsKeyClasses::isSyncable(it.key()))
            continue;
        if (scope == SettingsScope::ChangedKeys && !changedSinceSync(marks, it.key(), it.value()))
            continue;
        payload.insert(it.key(), it.value());
        queuedKeys << it.key();
    }
    if (queuedKeys.isEmpty()) {
        m_lastError.clear();
        return true;
    }
    TransactionGuard tx(db);
    if (SyncOutbox::queueRecord(kWholeMapType, QStringLiteral("settings"), QStringLiteral("upsert"), m_businessId,
                                payload, QString())
            .isEmpty()) {
        m_lastError = kQueueFailed;
        return false;
    }
    for (const QString& key : queuedKeys)
        writeMark(db, key, settings->value(key));
    if (tx.isActive() && !tx.commit()) {
        m_lastError = tx.error();
        return false;
    }
    m_lastError.clear();
    return true;
}

bool AuthManager::applyRemoteSetting(const QVariantMap& payload)
{
    const QString key = payload.value(QStringLiteral("key")).toString().trimmed();
    const bool logo = key == QLatin1String("shop_logo_data");
    if (key.isEmpty() || SettingsKeyClasses::isBusinessMode(key)
        || (!logo
            && !SettingsKeyClasses::isPulledBusinessWide(key, !DatabaseManager::instance().branchSettingsScoped())))
        return true;
    // A local change that has not been sent yet wins until it has been pushed.
    if (unsentSettingRecord(key, m_businessId))
        return true;
    const QString value = payload.value(QStringLiteral("value")).toString();
    if (logo)
        return applyPulledLogo(value);

    QString local = value;
    if (SettingsKeyClasses::isAccountRef(key)) {
        const QString reference = payload.value(QStringLiteral("account_ref")).toString().trimmed();
        if (reference.isEmpty()) {
            local = QString();
        } else {
            local = localAccountFor(reference);
            if (local.isEmpty()) {
                qWarning().noquote() << "[SYNC PULL] Setting" << key << "refers to an account not present locally:"
                                     << reference;
                return true;
            }
        }
    }
    QSqlDatabase db = mainDatabase();
    // A value that was not stored must be pulled again: it is not counted as applied.
    if (!Pharmacy::setSettingValue(db, key, local)) {
        m_lastError = QStringLiteral("Could not save the setting \"%1\" locally.").arg(key);
        return false;
    }
    writeMark(db, key, local);
    return true;
}

bool AuthManager::applyBusinessSettingsToLocal()
{
    const QVariantMap settings = m_business.value(QStringLiteral("settings")).toMap();
    if (settings.isEmpty())
        return true;
    DatabaseManager& data = DatabaseManager::instance();
    if (!data.isOpen() && (m_businessId.isEmpty() || !data.switchToBusinessDatabase(m_businessId))) {
        m_lastError = data.lastError().isEmpty() ? QStringLiteral("Could not open the local business database.")
                                                 : data.lastError();
        return false;
    }
    QSqlDatabase db = data.database();
    TransactionGuard tx(db);
    if (!tx.isActive()) {
        m_lastError = tx.error();
        return false;
    }

    // The mode is chosen once at setup: a business record can set it on a database that
    // has none yet, but never change it.
    const QString mode = settings.value(QStringLiteral("business_mode")).toString().trimmed();
    if (!mode.isEmpty()) {
        const Pharmacy::BusinessMode wanted = Pharmacy::modeFromString(mode);
        const QString stored = Pharmacy::settingValue(db, QStringLiteral("business_mode"), QVariant()).toString();
        if (stored.trimmed().isEmpty() || Pharmacy::modeFromString(stored) == wanted) {
            QString error;
            if (!Pharmacy::setBusinessMode(db, wanted, &error)) {
                m_lastError = error;
                return false; // the guard rolls back
            }
        } else {
            qWarning().noquote() << "Business mode" << stored << "is locked; the business record's" << mode
                                 << "was not applied";
        }
    }

    const bool businessApi = usesBusinessApi();
    const QVariantMap unsent = businessApi ? QVariantMap() : unsentWholeMap(m_businessId);
    const QVariantMap incoming = replicatedOnly(settings);
    QSqlQuery exists(db);
    exists.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    QSqlQuery write(db);
    write.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"));
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it) {
        const QString& key = it.key();
        if (businessApi) {
            // The business record only fills keys this device does not have or still
            // holds at their factory default.
            exists.addBindValue(key);
            if (exists.exec() && exists.next()
                && !SettingsKeyClasses::isFactoryDefault(key, exists.value(0).toString())) {
                exists.finish();
                continue;
            }
            exists.finish();
        } else if (unsent.contains(key)) {
            continue; // a local change waiting to be sent wins
        }
        write.addBindValue(key);
        write.addBindValue(it.value());
        if (!write.exec()) {
            m_lastError = write.lastError().text();
            return false;
        }
        writeMark(db, key, it.value().toString());
    }
    if (!tx.commit()) {
        m_lastError = tx.error();
        return false;
    }
    data.reloadCurrency();
    m_lastError.clear();
    return true;
}

bool AuthManager::saveBusinessSettings(const QVariantMap& settings)
{
    if (m_businessId.isEmpty()) {
        m_lastError = QStringLiteral("Business settings cannot be saved before business setup.");
        return false;
    }
    if (settings.contains(QStringLiteral("business_mode"))) {
        const QString wanted = settings.value(QStringLiteral("business_mode")).toString().trimmed();
        const QString current = Pharmacy::modeToString(Pharmacy::businessMode(mainDatabase()));
        if (wanted.compare(current, Qt::CaseInsensitive) != 0) {
            m_lastError = QStringLiteral("Business mode is locked after setup and cannot be changed.");
            return false;
        }
    }
    if (usesBusinessApi()) {
        m_business.insert(QStringLiteral("settings"), settings);
        if (!applyBusinessSettingsToLocal())
            return false;
        m_lastError = QStringLiteral("Settings saved locally. The PHP API has no business-settings update endpoint yet.");
        return true;
    }
    // The keys are merged into the business document as it is now, not written over it
    // from this device's copy: other devices' newer values stay.
    QVariantMap business;
    if (!readBusinessDocument(&business))
        return false;
    QVariantMap merged = business.value(QStringLiteral("settings")).toMap();
    const QVariantMap incoming = replicatedOnly(settings);
    for (auto it = incoming.cbegin(); it != incoming.cend(); ++it)
        merged.insert(it.key(), it.value());
    business.insert(QStringLiteral("settings"), merged);
    if (!FirebaseClient::instance().writeRootDocument(QStringLiteral("businesses"), m_businessId, business)) {
        m_lastError = FirebaseClient::instance().lastError();
        return false;
    }
    m_business = business;
    m_lastError.clear();
    return true;
}

bool AuthManager::refreshBusinessSettingsFromCloud()
{
    if (m_businessId.isEmpty()) {
        m_lastError = QStringLiteral("Business settings cannot be refreshed before business setup.");
        return false;
    }
    if (usesBusinessApi())
        return applyBusinessSettingsToLocal();
    QVariantMap business;
    if (!readBusinessDocument(&business))
        return false;
    m_business = business;
    return applyBusinessSettingsToLocal();
}
