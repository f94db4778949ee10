#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class BranchAccessPolicy;

// The branch the user works in, or the read-only All Branches view. It keeps the list of
// active branches, answers whether the user may use a branch, and hands out the SQL
// fragment that scopes a query to the current selection. The selection itself is stored
// in `settings` ("current_branch_id", "all_branches_mode") so that the data-layer guards
// and the database triggers follow it.
class BranchContext : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int branchId READ branchId NOTIFY branchChanged)
    Q_PROPERTY(QString branchUuid READ branchUuid NOTIFY branchChanged)
    Q_PROPERTY(QString branchName READ branchName NOTIFY branchChanged)
    Q_PROPERTY(QString branchCode READ branchCode NOTIFY branchChanged)
    Q_PROPERTY(bool isAllBranches READ isAllBranches NOTIFY branchChanged)

public:
    static BranchContext& instance();
    ~BranchContext() override;

    // The roles service installs its policy here; nullptr puts the built-in default back.
    // The policy must outlive its installation.
    static void setAccessPolicy(BranchAccessPolicy* policy);
    static BranchAccessPolicy& accessPolicy();
    bool isAdminLike() const;
    int roleBranchId() const;

    int branchId() const { return m_branchId; }
    QString branchUuid() const { return m_branchUuid; }
    QString branchName() const { return m_branchName; }
    QString branchCode() const { return m_branchCode; }
    bool isAllBranches() const { return m_allBranches; }
    bool isSingleBranchMode() const { return m_branches.size() <= 1; }

    QList<QVariantMap> availableBranches() const { return m_branches; }
    QList<QVariantMap> accessibleBranches() const;
    bool canAccessBranch(int branchId) const;
    // Whether a document may be written in that branch: a real branch the user may reach,
    // never while All Branches is shown.
    bool mayWriteIn(int branchId) const { return branchId >= 1 && !m_allBranches && canAccessBranch(branchId); }

    Q_INVOKABLE bool setCurrentBranch(int branchId);
    Q_INVOKABLE bool setAllBranchesMode(bool enabled);
    Q_INVOKABLE void refreshBranches();

    QVariantMap currentBranchMap() const;

    // " AND <column> ..." for the current selection; bind branchFilterBindValues() at the
    // fragment's "?".
    QString branchFilterSql(const QString& column) const;
    QVariantList branchFilterBindValues() const;

public slots:
    // Run when the user's role or permissions were (re)loaded.
    void recheckAccess();

signals:
    void branchChanged();
    void branchSettingsReloaded();
    void branchesListChanged();

private:
    BranchContext();
    void loadFromDatabase();
    void resetForTesting();
    void takeEntry(const QVariantMap& entry);
    void announceBranchChanged();

    int m_branchId = 0;
    QString m_branchUuid;
    QString m_branchName;
    QString m_branchCode;
    bool m_allBranches = false;
    QList<QVariantMap> m_branches;
    // Branch id -> time (ms since epoch) the branch users were last asked for.
    mutable QHash<int, qint64> m_lastUserSync;
};
