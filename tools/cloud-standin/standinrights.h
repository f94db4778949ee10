#pragma once

#include <QJsonObject>
#include <QSet>
#include <QString>

namespace Standin {

class Store;

// The rights a member holds, as the program grants them: the owner and admins hold every
// key; anybody else holds the keys their role grants. A business keeps its changed role
// definitions as synced records (a branch role, or a "role_def_<role>" setting); a role
// without one grants what the program's built-in role grants (core/rolecatalogue.h).
class Rights
{
public:
    // The rights of `role` in a business of the business API.
    static Rights forApiMember(Store& store, qint64 businessId, const QString& role);
    // The rights of a role whose stored definition (its "permissions" as Firestore fields or
    // as plain JSON) is given; an empty definition falls back to the built-in role.
    static Rights forRole(const QString& role, const QSet<QString>& storedKeys, bool hasStoredDefinition);

    bool holdsAll() const { return m_all; }
    bool holds(const QString& key) const { return m_all || m_keys.contains(key); }

    // The right a change of this record type needs beyond membership, empty when any member
    // may make it: role definitions need "roles.manage", member and employee accounts
    // "users.manage", salary records "salary.view", and deleting a document needs the
    // delete right of its module ("sales.delete" for a sale).
    static QString rightForWrite(const QString& recordType, const QString& recordId, bool deleting);
    // Salary records are read only by holders of "salary.view"; an employee record is
    // read without its pay.
    static bool isSalaryType(const QString& recordType);
    static QJsonObject withoutPay(const QJsonObject& employee);
    static QString salaryTypesSql(); // "'hr_payroll','hr_payroll_items',..." for NOT IN (...)

    // The permission keys of a plain JSON map ({"sales.delete": true, ...}).
    static QSet<QString> keysOfJson(const QJsonObject& permissions);

private:
    bool m_all = false;
    QSet<QString> m_keys;
};

} // namespace Standin
