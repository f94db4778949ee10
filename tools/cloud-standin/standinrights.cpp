#include "standinrights.h"

#include "standinserver.h"
#include "standinstore.h"

#include "core/rolecatalogue.h"

#include <QHash>
#include <QStringList>

namespace Standin {

namespace {

const QStringList& salaryTypes()
{
    static const QStringList types{
        QStringLiteral("hr_payroll"),          QStringLiteral("hr_payroll_items"),
        QStringLiteral("hr_payroll_item"),     QStringLiteral("hr_salary_history"),
        QStringLiteral("hr_salary_components"), QStringLiteral("hr_salary_component"),
        QStringLiteral("hr_salary_advances"),  QStringLiteral("hr_salary_advance"),
    };
    return types;
}

// Documents whose deletion is an action of their module; everything else a document
// carries with it (its lines, movements and postings) follows the document's own right.
const QHash<QString, QString>& deletingModules()
{
    static const QHash<QString, QString> modules{
        {QStringLiteral("sales"), QStringLiteral("sales")},
        {QStringLiteral("sale"), QStringLiteral("sales")},
        {QStringLiteral("sale_returns"), QStringLiteral("sales")},
        {QStringLiteral("sale_return"), QStringLiteral("sales")},
        {QStringLiteral("quotations"), QStringLiteral("sales")},
        {QStringLiteral("quotation"), QStringLiteral("sales")},
        {QStringLiteral("sale_orders"), QStringLiteral("sales")},
        {QStringLiteral("sale_order"), QStringLiteral("sales")},
        {QStringLiteral("purchases"), QStringLiteral("purchase")},
        {QStringLiteral("purchase"), QStringLiteral("purchase")},
        {QStringLiteral("purchase_returns"), QStringLiteral("purchase")},
        {QStringLiteral("purchase_return"), QStringLiteral("purchase")},
        {QStringLiteral("purchase_orders"), QStringLiteral("purchase")},
        {QStringLiteral("purchase_order"), QStringLiteral("purchase")},
        {QStringLiteral("customers"), QStringLiteral("customers")},
        {QStringLiteral("customer"), QStringLiteral("customers")},
        {QStringLiteral("suppliers"), QStringLiteral("suppliers")},
        {QStringLiteral("supplier"), QStringLiteral("suppliers")},
        {QStringLiteral("items"), QStringLiteral("inventory")},
        {QStringLiteral("products"), QStringLiteral("inventory")},
        {QStringLiteral("product"), QStringLiteral("inventory")},
        {QStringLiteral("jobsheets"), QStringLiteral("repair")},
        {QStringLiteral("expenses"), QStringLiteral("expenses")},
        {QStringLiteral("accounts"), QStringLiteral("accounts")},
        {QStringLiteral("assets"), QStringLiteral("fixed_assets")},
        {QStringLiteral("installment_contracts"), QStringLiteral("sales")},
    };
    return modules;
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
        rights.m_all = true;
        return rights;
    }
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
    if (!branchRole.isEmpty()) {
        permissions = parseObject(branchRole).value(QStringLiteral("permissions")).toObject();
        stored = true;
    } else {
        const QString setting = store.scalar(
            QStringLiteral("SELECT payload FROM sync_records WHERE business_id = ? AND record_type = 'settings'"
                           " AND record_id = ? AND deleted = 0"),
            {businessId, QStringLiteral("role_def_") + id}).toString();
        if (!setting.isEmpty()) {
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

QString Rights::rightForWrite(const QString& recordType, const QString& recordId, bool deleting)
{
    const QString type = recordType.trimmed().toLower();
    if (type == QLatin1String("roles") || type == QLatin1String("branch_roles")
        || (type == QLatin1String("settings") && recordId.trimmed().toLower().startsWith(QLatin1String("role_def_"))))
        return QStringLiteral("roles.manage");
    if (type == QLatin1String("employees") || type == QLatin1String("members") || type == QLatin1String("branch_users"))
        return QStringLiteral("users.manage");
    if (isSalaryType(type))
        return QStringLiteral("salary.view");
    if (deleting) {
        if (type.startsWith(QLatin1String("hr_")))
            return QStringLiteral("hr.delete");
        const QString module = deletingModules().value(type);
        if (!module.isEmpty())
            return module + QStringLiteral(".delete");
    }
    return {};
}

bool Rights::isSalaryType(const QString& recordType)
{
    return salaryTypes().contains(recordType.trimmed().toLower());
}

QJsonObject Rights::withoutPay(const QJsonObject& employee)
{
    QJsonObject copy = employee;
    for (const char* key : {"salary", "basic_salary", "salary_amount", "hourly_rate"})
        copy.remove(QLatin1String(key));
    return copy;
}

QString Rights::salaryTypesSql()
{
    QStringList quoted;
    for (const QString& type : salaryTypes())
        quoted << QLatin1Char('\'') + type + QLatin1Char('\'');
    return quoted.join(QLatin1Char(','));
}

} // namespace Standin
