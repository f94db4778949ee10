#include "sync/pullapply.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "auth/settingskeyclasses.h"
#include "core/branchsettingskeys.h"
#include "core/shopsettingskeys.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "sync/conflictmanager.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>

// Pulled branch roles, branch settings and shop settings. Roles and branch settings are
// owned by one branch: a row must name a branch this device has, and a local copy that
// differs from the pulled one is kept and the pair stored as an open conflict.

namespace PullApply {

namespace {

using PullFrame::RowContext;
using PullFrame::RowResult;

// Text that is never bound as NULL (the columns are NOT NULL and an absent value is "").
QString configText(const QVariant& value)
{
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

bool configBranchExists(QSqlDatabase db, int branchId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM branches WHERE id=? AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"));
    q.addBindValue(branchId);
    return q.exec() && q.next();
}

QVariantMap permissionMap(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

QString compactJson(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

// The role table belongs to the role service, which makes it with its local schema.
bool ensureRoleTable(QSqlDatabase db)
{
    QSqlQuery probe(db);
    if (probe.exec(QStringLiteral("SELECT 1 FROM branch_roles LIMIT 1")))
        return true;
    return RoleManager::instance().initialize();
}

} // namespace

RowResult applyBranchRole(RowContext& ctx)
{
    ctx.rowError.clear();
    const QVariantMap& row = ctx.row;
    const QString roleId = row.value(QStringLiteral("id")).toString().trimmed();
    const int branch = row.value(QStringLiteral("branch_id")).toInt();
    const QString name = row.value(QStringLiteral("name")).toString().trimmed();
    if (branch < 1 || name.isEmpty() || !roleId.startsWith(QStringLiteral("br_%1_").arg(branch))) {
        ctx.syncError = QStringLiteral("Rejected branch role payload with invalid branch ownership or role identity.");
        return RowResult::NotApplied;
    }
    QSqlDatabase db = DatabaseManager::instance().database();
    if (!configBranchExists(db, branch)) {
        ctx.syncError = QStringLiteral("Rejected branch role for an unknown local branch.");
        return RowResult::NotApplied;
    }
    if (!ensureRoleTable(db)) {
        ctx.syncError = QStringLiteral("The local role table could not be prepared.");
        return RowResult::NotApplied;
    }

    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT branch_id, name, permissions_json, updated_at FROM branch_roles WHERE role_id=?"));
    q.addBindValue(roleId);
    if (!q.exec()) {
        ctx.syncError = q.lastError().text();
        return RowResult::PassedOver;
    }
    QVariantMap local;
    if (q.next()) {
        if (q.value(0).toInt() != branch) {
            ctx.syncError = QStringLiteral("Rejected branch role identity already owned by another branch.");
            return RowResult::PassedOver;
        }
        local = {{QStringLiteral("id"), roleId},
                 {QStringLiteral("branch_id"), branch},
                 {QStringLiteral("name"), q.value(1).toString()},
                 {QStringLiteral("permissions"), permissionMap(q.value(2))},
                 {QStringLiteral("updated_at"), q.value(3).toString()}};
    }
    q.finish();

    // The pulled role is compared in the shape of the local one: keys the sender adds
    // (its branch uuid, its business) are no difference.
    const QVariantMap remote{{QStringLiteral("id"), roleId},
                             {QStringLiteral("branch_id"), branch},
                             {QStringLiteral("name"), name},
                             {QStringLiteral("permissions"), permissionMap(row.value(QStringLiteral("permissions")))},
                             {QStringLiteral("updated_at"), configText(row.value(QStringLiteral("updated_at")))}};
    QVariantMap payload;
    if (!local.isEmpty()) {
        const ConflictManager::Resolution decision = ConflictManager::instance().evaluate(
            QStringLiteral("branch_roles"), roleId, ctx.businessId, local, remote, &payload, QString(), QString());
        if (decision == ConflictManager::KeepBothManual || decision == ConflictManager::UseLocal)
            return RowResult::Applied;
    }
    if (payload.isEmpty())
        payload = remote;

    q.prepare(QStringLiteral("INSERT INTO branch_roles (role_id, branch_id, name, permissions_json, updated_at) "
                             "VALUES (?,?,?,?,?) ON CONFLICT(role_id) DO UPDATE SET branch_id=excluded.branch_id, "
                             "name=excluded.name, permissions_json=excluded.permissions_json, "
                             "updated_at=excluded.updated_at"));
    q.addBindValue(roleId);
    q.addBindValue(branch);
    q.addBindValue(payload.value(QStringLiteral("name")).toString().trimmed());
    q.addBindValue(compactJson(permissionMap(payload.value(QStringLiteral("permissions")))));
    q.addBindValue(configText(payload.value(QStringLiteral("updated_at"))));
    if (!q.exec()) {
        ctx.syncError = q.lastError().text();
        return RowResult::NotApplied;
    }
    // The signed-in user may hold this role: what they may do changes now, not at the next
    // sign-in.
    RoleManager::instance().refreshPermissionsFromLocal();
    return RowResult::Applied;
}

RowResult applyBranchSetting(RowContext& ctx)
{
    ctx.rowError.clear();
    const QVariantMap& row = ctx.row;
    const QString key = row.value(QStringLiteral("setting_key")).toString().trimmed();
    if (BranchSettingsKeys::isDeviceLocalOnly(key))
        return RowResult::Applied; // this device keeps its own value
    if (key.isEmpty() || !row.contains(QStringLiteral("value"))) {
        ctx.syncError = QStringLiteral("Rejected branch settings payload with missing key or value.");
        return RowResult::NotApplied;
    }

    QSqlDatabase db = DatabaseManager::instance().database();
    const QString uuid = row.value(QStringLiteral("branch_uuid")).toString().trimmed();
    int branch = row.value(QStringLiteral("branch_id")).toInt();
    if (!uuid.isEmpty()) {
        // A named branch this device does not have waits for it; it never falls back to
        // another branch.
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND (deleted_at IS NULL OR deleted_at='') "
                                 "ORDER BY id LIMIT 1"));
        q.addBindValue(uuid);
        if (!q.exec() || !q.next()) {
            ctx.syncError = QStringLiteral("Rejected branch settings for an unknown local branch.");
            return RowResult::NotApplied;
        }
        branch = q.value(0).toInt();
    }
    if (branch <= 0) {
        ctx.syncError = QStringLiteral("Rejected branch settings: could not resolve branch.");
        return RowResult::PassedOver;
    }
    if (!configBranchExists(db, branch)) {
        ctx.syncError = QStringLiteral("Rejected branch settings for an unknown local branch.");
        return RowResult::NotApplied;
    }

    // A till's account arrives as the sender's local id with the account's sync identity:
    // it is stored as this device's id of that account, and waits for the account to
    // arrive when it is not here yet. A record without the identity (an older sender) is
    // taken as it came.
    QString remoteValue = configText(row.value(QStringLiteral("value")));
    if (SettingsKeyClasses::isAccountRef(key)) {
        const QString reference = configText(row.value(QStringLiteral("account_ref"))).trimmed();
        if (!reference.isEmpty()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? OR CAST(id AS TEXT)=? "
                                     "ORDER BY (firestore_id=?) DESC LIMIT 1"));
            q.addBindValue(reference);
            q.addBindValue(reference);
            q.addBindValue(reference);
            if (!q.exec() || !q.next()) {
                // A branch this user may not open never sends its accounts here: its till
                // stays its own business.
                if (!BranchContext::instance().canAccessBranch(branch))
                    return RowResult::Applied;
                ctx.syncError = QStringLiteral("Branch setting %1 names an account not on this device yet.").arg(key);
                return RowResult::NotApplied;
            }
            remoteValue = q.value(0).toString();
        }
    }

    QVariantMap local;
    {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT value, updated_at FROM branch_settings WHERE branch_id=? AND setting_key=?"));
        q.addBindValue(branch);
        q.addBindValue(key);
        if (!q.exec()) {
            ctx.syncError = q.lastError().text();
            return RowResult::NotApplied;
        }
        if (q.next())
            local = {{QStringLiteral("branch_id"), branch},
                     {QStringLiteral("setting_key"), key},
                     {QStringLiteral("value"), q.value(0).toString()},
                     {QStringLiteral("updated_at"), q.value(1).toString()}};
    }
    const QVariantMap remote{{QStringLiteral("branch_id"), branch},
                             {QStringLiteral("setting_key"), key},
                             {QStringLiteral("value"), remoteValue},
                             {QStringLiteral("updated_at"), configText(row.value(QStringLiteral("updated_at")))}};
    QVariantMap payload;
    if (!local.isEmpty()) {
        const QString conflictId = (uuid.isEmpty() ? QString::number(branch) : uuid) + QLatin1Char(':') + key;
        const ConflictManager::Resolution decision = ConflictManager::instance().evaluate(
            QStringLiteral("branch_settings"), conflictId, ctx.businessId, local, remote, &payload, QString(), QString());
        if (decision == ConflictManager::KeepBothManual || decision == ConflictManager::UseLocal)
            return RowResult::Applied;
    }
    if (payload.isEmpty())
        payload = remote;

    const QString value = configText(payload.value(QStringLiteral("value")));
    QString stamp = configText(payload.value(QStringLiteral("updated_at")));
    if (stamp.isEmpty())
        stamp = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    QSqlQuery write(db);
    write.prepare(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) VALUES (?,?,?,?) "
                                 "ON CONFLICT(branch_id, setting_key) DO UPDATE SET value=excluded.value, "
                                 "updated_at=excluded.updated_at"));
    write.addBindValue(branch);
    write.addBindValue(key);
    write.addBindValue(value);
    write.addBindValue(stamp);
    if (!write.exec()) {
        ctx.syncError = write.lastError().text();
        return RowResult::NotApplied;
    }
    if (key == QLatin1String("shop_logo_data") && !DatabaseManager::instance().applyBranchLogoData(branch, value))
        qWarning() << "[BRANCH SETTINGS] the pulled logo of branch" << branch << "could not be stored";
    return RowResult::Applied;
}

namespace {

// A shop setting this program neither applies nor keeps for itself: a key no list of this
// version names (role definitions are known: they stay as this device has them) and this
// file has never stored. A newer version that knows it applies it.
bool shopSettingUnknownHere(QSqlDatabase db, const QString& key)
{
    if (key.isEmpty() || key == QLatin1String("shop_logo_data") || SettingsKeyClasses::isBusinessMode(key)
        || !SettingsKeyClasses::isSyncable(key) || SettingsKeyClasses::isPulledBusinessWide(key, true)
        || SettingsKeyClasses::isAccountRef(key) || key.startsWith(QLatin1String("role_def_")))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key=?"));
    q.addBindValue(key);
    return q.exec() && !q.next();
}

} // namespace

RowResult applyShopSetting(RowContext& ctx)
{
    ctx.rowError.clear();
    const QString key = ctx.row.value(QStringLiteral("key")).toString().trimmed();
    if (shopSettingUnknownHere(DatabaseManager::instance().database(), key)) {
        // Parked by the pull, not dropped: counted as applied it would never come back.
        ctx.syncError = QStringLiteral("Setting %1 is not applied by this version yet; kept for a newer app version.")
                            .arg(key);
        return RowResult::NotApplied;
    }
    AuthManager& auth = AuthManager::instance();
    if (auth.applyRemoteSetting(ctx.row)) {
        if (key == ShopSettingsKeys::warehouses())
            warehouseModePulled();
        return RowResult::Applied;
    }
    if (ctx.syncError.isEmpty())
        ctx.syncError = auth.lastError();
    return RowResult::NotApplied;
}

} // namespace PullApply
