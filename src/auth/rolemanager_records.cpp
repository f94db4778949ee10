/*
 * Keeps role definitions as JSON text in the settings table and turns loosely typed ids, statuses
 * and permission maps into strict values. Definitions pass through run() both ways, and
 * parseJsonObject() turns the stored text back into a map. sanitizedPermissions() filters a map
 * key by key and leaves each value to grantValue(). Input that cannot be read ends as 0, false or
 * an empty map.
 */
#include "auth/rolemanager_records.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace RoleRecords {

QString nowUtc()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'"));
}

bool isGlobalRoleId(const QString& roleId)
{
    const QString id = roleId.trimmed().toLower();
    return id == QLatin1String("owner") || id == QLatin1String("admin");
}

int branchFromRoleId(const QString& roleId)
{
    const QString id = roleId.trimmed().toLower();
    if (!id.startsWith(QLatin1String("br_")))
        return 0;
    // The search starts behind "br_": in "br_12_cashier" it finds index 5, so the two characters
    // from index 3 give 12. "br_12" (no second underscore, -1) and "br__x" (index 3) both give 0.
    const qsizetype underscore = id.indexOf(QLatin1Char('_'), 3);
    if (underscore <= 3)
        return 0;
    bool ok = false;
    const int branch = id.mid(3, underscore - 3).toInt(&ok, 10);
    return ok ? branch : 0;
}

QString roleDocId(const QString& roleId)
{
    return roleId.trimmed().toLower();
}

QSqlQuery run(const QString& sql, const QVariantList& binds)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    if (!db.isOpen())
        return q; // inactive: the caller reads it as a failed statement
    q.prepare(sql);
    for (const QVariant& value : binds)
        q.addBindValue(value);
    q.exec();
    return q;
}

QVariantMap readRoleDef(const QString& roleId)
{
    QSqlQuery q = run(QStringLiteral("SELECT value FROM settings WHERE key=?"),
                      {QLatin1String(kRoleDefPrefix) + roleId});
    // A failed statement and a missing row look the same to the caller: both give an empty map.
    if (!q.isActive() || !q.next())
        return {};
    const QString value = q.value(0).toString();
    if (value.trimmed().isEmpty())
        return {};
    return parseJsonObject(value);
}

bool writeRoleDef(const QString& roleId, const QString& json)
{
    return run(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"),
               {QLatin1String(kRoleDefPrefix) + roleId, json})
        .isActive();
}

QString statusOf(const QVariantMap& employee)
{
    // Only a missing key counts as active; a status that is present but empty stays empty and
    // fails isActiveStatus().
    return employee.contains(QStringLiteral("status")) ? employee.value(QStringLiteral("status")).toString()
                                                       : QStringLiteral("active");
}

bool isActiveStatus(const QString& status)
{
    return status.compare(QLatin1String("active"), Qt::CaseInsensitive) == 0;
}

qint64 phpBusinessId()
{
    bool ok = false;
    const qint64 id = AuthManager::instance().businessId().toLongLong(&ok, 10);
    return ok ? id : 0;
}

qint64 phpMemberNumericId(const QVariantMap& member)
{
    // An id that is 0 or not a number does not end the search: user_id "0" with uid "17" gives 17.
    for (const char* key : {"user_id", "uid", "id"}) {
        bool ok = false;
        const qint64 id = member.value(QLatin1String(key)).toString().toLongLong(&ok, 10);
        if (ok && id > 0)
            return id;
    }
    return 0;
}

bool grantValue(const QVariant& value)
{
    // QVariant::toBool() would take nearly any non-empty text as true, so "no" would grant; the
    // stored type decides here instead.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
    }
    default:
        return false;
    }
}

QVariantMap sanitizedPermissions(const QVariant& map)
{
    const QVariantMap source = map.toMap();
    QVariantMap result;
    for (auto it = source.cbegin(); it != source.cend(); ++it) {
        // A catalogue key that is refused stays in the result as false, while an unknown key is
        // dropped.
        if (RoleManager::isCatalogKey(it.key()))
            result.insert(it.key(), grantValue(it.value()));
    }
    return result;
}

QString compactJson(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

QVariantMap parseJsonObject(const QString& text, bool* isObject)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Valid JSON that is not an object, such as "[1]", counts as a failure too; the flag tells
    // that from a real "{}".
    if (isObject)
        *isObject = doc.isObject();
    return doc.isObject() ? doc.object().toVariantMap() : QVariantMap();
}

} // namespace RoleRecords
