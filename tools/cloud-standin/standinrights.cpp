/*
 * Turns a member's role into a set of permission keys and answers from it what the member may
 * write and be served. forApiMember looks up the stored role definition in sync_records, reduces
 * it through keysOfJson and hands it to forRole, which chooses between every key, the stored keys
 * and the built-in ones. The other methods then pass the keys, with the flag for holding them all,
 * to the rule table in RecordRights; the pharmacy rule and the text forms are worked out here. The
 * store is read only while the rights are built, so a changed role needs a new object.
 */
#include "standinrights.h"

#include "standinserver.h"
#include "standinstore.h"

#include "core/rolecatalogue.h"

#include <QHash>
#include <QStringList>

namespace Standin {

namespace {

QStringList rightsNames(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names)
        list << QLatin1String(name);
    return list;
}

} // namespace

QSet<QString> Rights::keysOfJson(const QJsonObject& permissions)
{
    QSet<QString> keys;
    for (auto it = permissions.constBegin(); it != permissions.constEnd(); ++it) {
        const QJsonValue v = it.value();
        const bool granted = v.isBool() ? v.toBool()
                             : v.isDouble() ? v.toDouble() != 0
                             : v.isString() ? (v.toString() == QLatin1String("true") || v.toString() == QLatin1String("1"))
                                            : false;
        // A key outside the catalogue (a "*", say) grants nothing, as in the program.
        if (granted && RoleCatalogue::isCatalogKey(it.key()))
            keys.insert(it.key());
    }
    return keys;
}

Rights Rights::forRole(const QString& role, const QSet<QString>& storedKeys, bool hasStoredDefinition)
{
    Rights rights;
    const QString id = role.trimmed().toLower();
    if (id == QLatin1String("owner") || id == QLatin1String("admin")) {
        // m_keys stays empty here, so whoever reads it has to test m_all first, as holds() and
        // grantedText() do.
        rights.m_all = true;
        return rights;
    }
    // The flag decides, not the size of the set: a stored definition that grants nothing leaves
    // the role without keys, while a role with no definition goes on to the built-in one.
    if (hasStoredDefinition) {
        rights.m_keys = storedKeys;
        return rights;
    }
    const QVariantMap defaults = RoleCatalogue::defaultPermissions(id);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        if (it.value().toBool())
            rights.m_keys.insert(it.key());
    }
    return rights;
}

Rights Rights::forApiMember(Store& store, qint64 businessId, const QString& role)
{
    // Owner and admin are settled before any query, so a definition stored under either name has
    // no effect.
    const QString id = role.trimmed().toLower();
    if (id == QLatin1String("owner") || id == QLatin1String("admin"))
        return forRole(id, {}, false);
    // A branch role's record, else the single-branch definition kept as a setting.
    QJsonObject permissions;
    bool stored = false;
    const QString branchRole = store.scalar(
        QStringLiteral("SELECT payload FROM sync_records WHERE business_id = ? AND record_type = 'branch_roles'"
                       " AND record_id = ? AND deleted = 0"),
        {businessId, id}).toString();
    // Any non-empty branch payload settles the matter: without a "permissions" object the set is
    // empty, and the setting is not consulted.
    if (!branchRole.isEmpty()) {
        permissions = parseObject(branchRole).value(QStringLiteral("permissions")).toObject();
        stored = true;
    } else {
        const QString setting = store.scalar(
            QStringLiteral("SELECT payload FROM sync_records WHERE business_id = ? AND record_type = 'settings'"
                           " AND record_id = ? AND deleted = 0"),
            {businessId, QStringLiteral("role_def_") + id}).toString();
        if (!setting.isEmpty()) {
            // The setting's "value" is JSON held as text, hence the second parse; text that is no
            // JSON object gives an empty object, and the built-in role applies.
            const QJsonObject definition =
                parseObject(parseObject(setting).value(QStringLiteral("value")).toString());
            if (definition.contains(QStringLiteral("permissions"))) {
                permissions = definition.value(QStringLiteral("permissions")).toObject();
                stored = true;
            }
        }
    }
    return forRole(id, keysOfJson(permissions), stored);
}

QString Rights::refusalFor(const RecordWrite& write) const
{
    return RecordRights::refusalFor(write, keys());
}

QJsonObject Rights::keptRecord(const RecordWrite& write) const
{
    return RecordRights::keptRecord(write, keys());
}

// The movement type is matched by its start after trimming and upper-casing: " sale_return "
// counts as SALE, so sales.edit alone allows it, while a member with only inventory.edit is told
// "sales.create or sales.edit".
QString Rights::pharmacyRefusal(const QString& recordType, const QJsonObject& payload) const
{
    if (m_all)
        return {};
    const QString type = recordType.trimmed().toLower();
    QStringList keys;
    if (type == QLatin1String("medicine_batch_movement")) {
        const QString movement = payload.value(QStringLiteral("movement_type")).toString().trimmed().toUpper();
        if (movement.startsWith(QLatin1String("SALE")))
            keys = rightsNames({"sales.create", "sales.edit"});
        else if (movement.startsWith(QLatin1String("PURCHASE")))
            keys = rightsNames({"purchase.create", "purchase.edit", "inventory.create", "inventory.edit"});
        else
            keys = rightsNames({"inventory.create", "inventory.edit"});
    } else if (type == QLatin1String("medicine_batch")) {
        // A batch is made by a stock receipt and edited on the stock pages.
        keys = rightsNames({"purchase.create", "inventory.create", "inventory.edit"});
    } else {
        keys = rightsNames({"inventory.create", "inventory.edit"});
    }
    // The local list hides the method of the same name, so this-> is needed to reach the member's
    // keys.
    return this->keys().holdsAny(keys) ? QString() : keys.join(QLatin1String(" or "));
}

QJsonObject Rights::forReader(const QString& recordType, const QJsonObject& payload) const
{
    return RecordRights::forReader(recordType, payload, keys());
}

bool Rights::mayRead(const QString& recordType) const
{
    return RecordRights::mayRead(recordType, keys());
}

// The names come from the rule table, not from a request, and are quoted as they stand, so a name
// there must not contain an apostrophe.
QString Rights::unreadableTypesSql() const
{
    QStringList quoted;
    for (const QString& name : RecordRights::unreadableTypes(keys()))
        quoted << QLatin1Char('\'') + name + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

QStringList Rights::unreadableScopes() const
{
    return RecordRights::unreadableScopes(keys());
}

QStringList Rights::unreadableTypes() const
{
    return RecordRights::unreadableTypes(keys());
}

QString Rights::grantedText() const
{
    if (m_all)
        return QStringLiteral("*");
    // A QSet has no fixed order; sorting makes equal grants give equal text, which ServedAs::field
    // relies on for its mark.
    QStringList granted(m_keys.cbegin(), m_keys.cend());
    granted.sort();
    return granted.join(QLatin1Char(','));
}

bool Rights::mayReadRecord(const QString& recordType, const QJsonObject& payload) const
{
    return RecordRights::mayReadRecord(recordType, payload, keys());
}

RecordRead Rights::readRule(const QString& recordType)
{
    return RecordRights::readRule(recordType);
}

QStringList Rights::knownTypes()
{
    return RecordRights::knownTypes();
}

bool Rights::isKnownType(const QString& recordType)
{
    return RecordRights::isKnownType(recordType);
}

} // namespace Standin
