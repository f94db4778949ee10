#pragma once

#include "auth/authmanager.h"
#include "auth/rolemanager.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <initializer_list>

// The signed-in person as shown on documents and stamped on postings. Both read the
// session as it is at the call and never return an empty text, so no caller has to test.

namespace EmployeeUtilDetail {

inline QString firstFilled(std::initializer_list<QString> candidates)
{
    for (const QString& c : candidates) {
        const QString t = c.trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

inline QString recordValue(const QVariantMap& record, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString t = record.value(QLatin1String(key)).toString().trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

} // namespace EmployeeUtilDetail

inline QString currentEmployeeName()
{
    using namespace EmployeeUtilDetail;
    const RoleManager& roles = RoleManager::instance();
    const AuthManager& auth = AuthManager::instance();
    // A member record made on the server when the account was opened by signing in is
    // named after the e-mail's local part; the name the owner gave, kept with the session,
    // is the better one then (as in the header).
    QString member = roles.employeeName().trimmed();
    if (!member.isEmpty() && !auth.displayName().trimmed().isEmpty()) {
        for (const QString& email : {roles.employeeEmail(), auth.email()}) {
            const QString local = email.trimmed().section(QLatin1Char('@'), 0, 0);
            if (email.contains(QLatin1Char('@')) && member.compare(local, Qt::CaseInsensitive) == 0) {
                member.clear();
                break;
            }
        }
    }
    QString name = firstFilled({member, auth.displayName(), auth.username()});
    if (name.isEmpty())
        name = recordValue(auth.currentUser(), {"name", "display_name", "full_name", "owner_name"});
    if (name.isEmpty())
        name = auth.email().trimmed();
    if (name.isEmpty())
        name = recordValue(auth.currentBusiness(), {"owner_name", "name", "shop_name"});
    return name.isEmpty() ? QStringLiteral("Admin") : name;
}

inline QString currentEmployeeRole()
{
    using namespace EmployeeUtilDetail;
    const RoleManager& roles = RoleManager::instance();
    const QString role = firstFilled({roles.roleName(), AuthManager::instance().roleName()});
    if (!role.isEmpty())
        return role;
    return roles.isOwner() ? QStringLiteral("Owner") : QStringLiteral("Staff");
}
