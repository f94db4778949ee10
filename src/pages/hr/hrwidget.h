#pragma once

#include "data/hr/hremployees.h"
#include "pages/shared/listpagekit.h"

#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QVBoxLayout;

// The page "HR & Payroll": eight HR pages behind a sidebar of its own (Employees, Salary
// Setup, Attendance, Monthly Salary, Reports, Attendance Report, Holidays, Leave). Every
// control is built once, visible and enabled; each action checks the branch and the
// permission when it is used. The main window calls refreshData on every show and, when
// the user came through its HR sidebar entry, showTab with that entry's label.
class HRWidget : public QWidget
{
    Q_OBJECT

public:
    explicit HRWidget(QWidget* parent = nullptr);
    ~HRWidget() override;

    // Reloads what the pages show; queues nothing (each write queues its own rows).
    void refreshData();
    // The page whose label matches (trimmed, any letter case; "Payroll" is Monthly
    // Salary); an unknown label changes nothing.
    void showTab(const QString& tabName);

private:
    void setupUI();
    QWidget* buildEmployeesPage();
    QWidget* buildUnavailablePage(const QString& icon, const QString& title, const QString& subtitle,
                                  const QString& accent, const QString& notice);

    // Employees page (hrwidget_employees.cpp).
    void loadEmployees();
    void renderEmployeeTable();
    QMenu* employeeRowMenu(QWidget* parent, const QVariantMap& record);
    void refreshSummaryCards();
    void showEmployeeProfileDialog(const QString& employeeId, int branchId);
    void deactivateEmployee(const QString& employeeId, const QString& name);
    void showEmployeeSalaryDialog(const QString& employeeId);
    void showSalaryLedgerDialog(const QString& employeeId);

    // Employee add and edit dialog (hrwidget_employeedialog.cpp).
    void showEmployeeDialog(const QString& employeeId);

    QStackedWidget* pageStack = nullptr;
    QButtonGroup* navGroup = nullptr;
    QList<QPushButton*> m_navButtons;
    QTableWidget* employeeTable = nullptr;
    QLabel* employeesSummaryLabel = nullptr;
    QLabel* employeesActiveLabel = nullptr;
    QLabel* employeesPayrollLabel = nullptr;
    // The register is read a page at a time; this is the page shown.
    QList<QVariantMap> m_employees;
    HrEmployees::Summary m_employeeSummary;
    ListPageKit::Pager m_employeePager;
};
