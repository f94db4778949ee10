#pragma once

#include <QList>
#include <QVariantMap>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

// The branches of the signed-in business as the business API lists them: counters, a
// table, edit / deactivate / assign-users actions for the selected row and a form that
// adds a branch. Every change goes to the server; the local branch table follows only
// through the branch pull that runs after each successful change. Built through
// BranchSelector::createBranchManagerWidget.
class BranchManagerPage : public QWidget
{
    Q_OBJECT

public:
    BranchManagerPage(qint64 businessId, QWidget* parent);
    ~BranchManagerPage() override;

    // Copies the server's branch list into the local database and, when that changed
    // anything, reloads the branch context. Failures are only logged.
    static void syncLocalBranches();

    void reloadTable();

private:
    bool selectedBranch(QVariantMap* out);
    void editSelected();
    void deactivateSelected();
    void usersOfSelected();
    void addBranch();

    qint64 m_businessId = 0;
    QList<QVariantMap> m_list;
    QLabel* m_total = nullptr;
    QLabel* m_active = nullptr;
    QLabel* m_inactive = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_statusLine = nullptr;
    QPushButton* m_editButton = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_codeEdit = nullptr;
    QLineEdit* m_addressEdit = nullptr;
    QLineEdit* m_phoneEdit = nullptr;
    QCheckBox* m_assignProducts = nullptr;
    QCheckBox* m_openCashAccount = nullptr;
};
