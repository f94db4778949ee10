#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QShowEvent;
class QStackedWidget;
class QTimer;

// The "Employees & Roles" page: the team list with the employee form on one tab, the role
// editor with its permission matrix on the other. Everything it shows comes from
// RoleManager; every change goes back through it.
class RoleManagementWidget : public QWidget
{
    Q_OBJECT

public:
    explicit RoleManagementWidget(QWidget* parent = nullptr);
    ~RoleManagementWidget() override;

    void showToast(const QString& text, bool ok);
    int employeesWithRole(const QString& roleId) const;
    int moduleCountForRole(const QString& roleId) const;

    // Milliseconds since the epoch; the freshness rule asks it instead of the system clock
    // so that a test can move time on.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

public slots:
    void reload();
    void refreshEmployees();
    void newEmployee();
    void employeeSelected();
    void filterEmployees(const QString& text);
    void saveEmployee();
    void loadRole();
    void saveRole();
    void createRole();
    void deleteRole();
    void applyPreset(int preset);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void finishReloadUi();
    void applyFreshnessRule();
    qint64 nowMs() const;
    QString displayRoleId(const QVariantMap& employee, int branchId) const;

    // Employees tab (rolemanagementwidget_employees.cpp).
    QWidget* buildEmployeesTab();
    void setEditMode(bool isNew);
    void updateRoleHint();
    void showFormError(const QString& text);
    void selectEmployeeByUid(const QString& uid);
    // The employee form's branch list and the roles of the branch it shows; `roleId` is
    // selected (a role of another branch by its own role here, else shown as it is).
    void fillFormBranches(int branchId);
    void fillFormRoles(int branchId, const QString& roleId);
    int formBranchId() const;

    // Roles & Permissions tab (rolemanagementwidget_roles.cpp).
    QWidget* buildRolesTab();
    void fillBranchSelector();
    void cellToggled(const QString& module, const QString& action, bool on);
    void rowAllClicked(const QString& module, bool on);
    void syncRowAll(const QString& module);
    void toggleColumn(const QString& action);
    void updateRoleSummary();
    void setRoleEditable(bool editable);
    QString selectedRoleId() const;

    QStackedWidget* m_stack = nullptr;
    QPushButton* m_tabEmployees = nullptr;
    QPushButton* m_tabRoles = nullptr;
    QLabel* m_toast = nullptr;
    QTimer* m_toastTimer = nullptr;
    bool m_loading = false;
    bool m_forceRefresh = false;
    bool m_lastLoadOk = false;
    qint64 m_lastLoadMs = 0;
    QPushButton* m_refreshBtn = nullptr;
    QList<QVariantMap> m_employeesCache;
    QMap<QString, QMap<QString, QVariant>> m_rolesCache;
    QStringList m_roleOrder;

    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
    QLabel* m_countPill = nullptr;
    QLabel* m_emptyLabel = nullptr;
    QLabel* m_formTitle = nullptr;
    QLabel* m_formHint = nullptr;
    QLabel* m_formError = nullptr;
    QLabel* m_formDone = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_email = nullptr;
    QLineEdit* m_username = nullptr;
    QLineEdit* m_password = nullptr;
    QWidget* m_passwordBox = nullptr;
    QComboBox* m_role = nullptr;
    QComboBox* m_formBranch = nullptr;
    QWidget* m_formBranchBox = nullptr;
    QLabel* m_roleHint = nullptr;
    QComboBox* m_status = nullptr;
    QPushButton* m_newEmployee = nullptr;
    QPushButton* m_saveEmployee = nullptr;
    QString m_selectedUid;

    QComboBox* m_roleSel = nullptr;
    QComboBox* m_branchSel = nullptr;
    QWidget* m_branchBox = nullptr;
    QLabel* m_roleSummary = nullptr;
    QLabel* m_lockBanner = nullptr;
    QPushButton* m_btnNewRole = nullptr;
    QPushButton* m_btnDeleteRole = nullptr;
    QList<QPushButton*> m_presetButtons;
    QList<QPushButton*> m_columnButtons;
    QPushButton* m_saveRoleTop = nullptr;
    QMap<QString, QMap<QString, QCheckBox*>> m_matrix;
    QMap<QString, QCheckBox*> m_rowAll;
    QMap<QString, QCheckBox*> m_special;

    Clock m_clock;

    friend class TestRoleManagementWidget;
};
