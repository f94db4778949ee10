#pragma once

#include "data/branchaccesspolicy.h"

#include <QObject>
#include <QString>

// The current employee's role and the branch it is bound to. It answers the branch
// context's access questions (installed as its access policy on first use) and tells it
// to re-check the selection whenever access changes.
class RoleManager : public QObject, public BranchAccessPolicy
{
    Q_OBJECT

public:
    static RoleManager& instance();
    ~RoleManager() override;

    QString roleId() const { return m_roleId; }
    bool isOwner() const { return m_roleId == QLatin1String("owner"); }
    bool isAdminLike() const override { return isOwner() || m_roleId == QLatin1String("admin"); }
    int roleBranchId() const override { return m_roleBranchId; }
    QString employeeUid() const { return m_employeeUid; }

    QStringList userIdentities() const override;

    // Where the employee loaders (cloud, local cache) deliver the employee; emits
    // accessChanged.
    void setCurrentEmployee(const QString& employeeUid, const QString& roleId, int roleBranchId);
    void clearCurrentEmployee();

signals:
    void accessChanged();

private:
    RoleManager();
    void resetForTesting();

    QString m_employeeUid;
    QString m_roleId;
    int m_roleBranchId = 0;
};
