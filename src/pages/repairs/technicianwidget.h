#pragma once

#include "pages/shared/listpagekit.h"

#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;

// The register of repair technicians (shared by every branch): a searchable, paged list, a
// profile with the technician's job figures, the add and edit dialog, deletion and a CSV
// export. Salaries and income show as "৳ %1" with no decimals, whatever the currency.
class TechnicianWidget : public QWidget
{
    Q_OBJECT

public:
    explicit TechnicianWidget(QWidget* parent = nullptr);

public slots:
    void refreshList();

private slots:
    void onSearchChanged(const QString& text);
    void onExport();

private:
    void setupUI();
    void setupListPage();
    void setupProfilePage();
    void applyStyles();
    void showListPage();
    void showProfilePage(const QString& employeeId);
    bool showTechnicianDialog(const QString& employeeId);
    void deleteTechnician(const QString& employeeId, const QString& name);
    // The row's menu, made as it opens from what the row shows (its id and name).
    void fillRowMenu(QMenu* menu, int row);

    QStackedWidget* stack = nullptr;
    QWidget* listPage = nullptr;
    QWidget* profilePage = nullptr;
    QLineEdit* searchEdit = nullptr;
    QTableWidget* table = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnExport = nullptr;
    QLabel* countLabel = nullptr;
    // Page, rows per page, the last total and the bar under the table.
    ListPageKit::Pager m_pager;
    QLabel* profileName = nullptr;
    QLabel* profileId = nullptr;
    QLabel* profileMobile = nullptr;
    QLabel* profileSkill = nullptr;
    QLabel* profileSalary = nullptr;
    QLabel* profileJoin = nullptr;
    QLabel* profileActive = nullptr;
    QLabel* statAssigned = nullptr;
    QLabel* statCompleted = nullptr;
    QLabel* statPending = nullptr;
    QLabel* statIncome = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnEditFromProfile = nullptr;
    QString currentProfileId;
    QTimer* m_searchPause = nullptr;
};
