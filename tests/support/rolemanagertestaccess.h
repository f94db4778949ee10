#pragma once

#include "auth/rolemanager.h"

#include <QString>
#include <QVariantMap>

// The role manager's private cache steps, which the tests reach (the manager names this
// class its friend). One definition for every test of a program.
class RoleManagerTestAccess
{
public:
    static RoleManager& rm() { return RoleManager::instance(); }
    static bool ensureLocalSchema() { return rm().ensureLocalSchema(); }
    static bool cacheCurrentEmployee(const QVariantMap& employee, const QVariantMap& role)
    {
        return rm().cacheCurrentEmployee(employee, role);
    }
    static QVariantMap cachedEmployee() { return rm().cachedEmployee(); }
    static QVariantMap cachedRole() { return rm().cachedRole(); }
    static bool loadFromLocalCache() { return rm().loadFromLocalCache(); }
    static void setBusinessId(const QString& businessId) { rm().m_businessId = businessId; }
};
