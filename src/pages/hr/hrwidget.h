#pragma once

#include "data/hr/hremployees.h"
#include "pages/shared/listpagekit.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class LazyHost;
class ActionProgress;
class BackgroundRead;
class SlicedAction;
namespace HrAttendance {
class MarkAll;
}
namespace HrPayroll {
class Generation;
}

// The page "HR & Payroll": eight HR pages behind a sidebar of its own (Employees, Salary
// Setup, Attendance, Monthly Salary, Reports, Attendance Report, Holidays, Leave). A page is
// built, and reads its data, when it is first opened (showTab or its sidebar button); its
// controls are then built once, visible and enabled, and each action checks the branch and
// the permission when it is used. The main window calls refreshData on every show and, when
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
    // The user is coming to the page through the sidebar entry of that label: the next
    // refreshData reads that page (when built) instead of the one on show, which showTab is
    // about to replace; the replaced one reads when it is next opened. An unknown label
    // changes nothing; showTab ends it.
    void prepareTab(const QString& tabName);

    // Salary slips (hrwidget_payroll.cpp). The Monthly Salary list addresses a slip by its
    // row on the page shown (m_payroll holds that page); a row outside it does nothing.
    void generateMonthlyPayroll(const QString& month, const QStringList& employeeIds);
    void payPayrollRow(int row);
    void cancelPayrollRow(int row);
    void showPayslipDialog();
    void printPayslipForRow(int row);
    QString buildPayslipHtml(const QVariantMap& record) const;

    // Salary history dialogs (hrwidget_salarydialogs.cpp); read-only.
    void showEmployeeSalaryDialog(const QString& employeeId);
    void showPayrollDetailsDialog(int row);
    void showSalaryLedgerDialog(const QString& employeeId);

    // The Monthly Salary list (hrwidget_payrolllist.cpp): the generate dialog for the
    // pickers' month, the salary history and the list's PDF.
    void openGenerateSalaryDialog();
    void renderPayrollTable();
    void showSalaryHistoryDialog();
    void savePayrollReportPdf();

    // The register row's menu as its "⋯" button opens it now, parented to the register (the
    // keyboard and the tests reach it here); nullptr for a row that is not an employee.
    QMenu* employeeRowMenu(int row);
    // A Monthly Salary row's actions menu (Details, Pay, Cancel) as its painted button opens
    // it now, parented to the list; nullptr for a row outside the page.
    QMenu* payrollRowMenu(int row);
    // What a click on a status of the daily sheet's row does: stores `status` for that
    // employee and day, or says why not (the keyboard and the bench reach it here); false for
    // a row outside the page or an unknown status.
    bool markDailyRow(int row, const QString& status);

private:
    void setupUI();
    QWidget* buildEmployeesPage();
    QWidget* buildSalarySetupPage();
    QWidget* buildAttendancePage();
    QWidget* buildMonthlySheetPage();
    QWidget* buildHolidaysPage();
    QWidget* buildLeavePage();
    QWidget* buildMonthlySalaryPage();
    QWidget* buildReportsPage();
    // The page a section is built in: made in its scroll area, with its look, before the
    // section's widgets (a build outside a section's first opening gets a page of its own).
    QWidget* takeSectionPage();
    QWidget* m_sectionPage = nullptr;

    // Employees page (hrwidget_employees.cpp).
    void loadEmployees();
    void renderEmployeeTable();
    QMenu* employeeRowMenu(QWidget* parent, const QVariantMap& record);
    void refreshSummaryCards();
    void showEmployeeProfileDialog(const QString& employeeId, int branchId);
    void deactivateEmployee(const QString& employeeId, const QString& name);

    // Employee add and edit dialog (hrwidget_employeedialog.cpp).
    void showEmployeeDialog(const QString& employeeId);

    // Salary components and advances (hrwidget_salarysetup.cpp).
    void refreshSalaryComponents();
    void refreshAdvances();
    void addSalaryComponent();
    void deleteSalaryComponent(int id);
    void addSalaryAdvance();
    void deleteSalaryAdvance(int id);

    // Daily attendance (hrwidget_attendance.cpp).
    void loadDailySheet();
    void paintDailyRow(int row);
    void setDailyStatus(int row, const QString& status, bool save);
    bool upsertAttendance(const QString& empId, const QString& name, const QDate& date, const QString& status);
    // The clicked one of "Present All", "Late All", "Absent All": marks the day, or stops it.
    void applyAll(QPushButton* button, const QString& status);

    // Attendance records and the monthly sheet (hrwidget_monthlysheet.cpp).
    void loadAttendance();
    void renderAttendanceTable();
    void renderMonthlySheet();
    // renderMonthlySheet once the events queued now are handled, however many ask first.
    void queueMonthlySheet();
    bool m_sheetDrawQueued = false;
    // The marks, leave or holidays the month grid shows changed: it is drawn again now when
    // it is on show, otherwise when it is next opened.
    void monthlySheetChanged();
    void saveMonthlySheetPdf();
    int countAbsentDays(const QString& employeeId, const QString& month) const;

    // Holidays and working days (hrwidget_holidays.cpp).
    void loadHolidayPage();
    void saveWeeklyHolidays();
    void addHolidays();
    void deleteHoliday(int id);
    bool isOffDay(const QDate& d, QString* reason) const;
    QSet<int> weeklyHolidays() const;
    int countWorkingDaysInMonth(const QString& month) const;

    // Leave (hrwidget_leave.cpp).
    void loadLeavePage();
    void addLeave();
    void deleteLeave(int id);
    bool isEmployeeOnLeave(const QString& employeeId, const QDate& d, QString* reason) const;

    // The section of that index, built first when it was not yet, made current.
    void openHrPage(int index);
    bool isHrPageBuilt(int index) const;

    QStackedWidget* pageStack = nullptr;
    QList<LazyHost*> m_hrPages;
    // Built sections a refresh passed over while another was on show; each reads its data
    // again when it is next opened.
    QSet<int> m_staleSections;
    void reloadSection(int index);
    int m_preparedSection = -1;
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

    // Monthly Salary: the month of the pickers, its slips and the month's tiles.
    QString payrollPickerMonth() const;
    void loadPayroll();
    void fillPayrollRowMenu(QMenu* menu, int row);
    QComboBox* payrollMonthCombo = nullptr;
    QComboBox* payrollYearCombo = nullptr;
    QTableWidget* payrollTable = nullptr;
    QLineEdit* payrollSearchEdit = nullptr;
    QComboBox* payrollFilterEmployee = nullptr;
    QComboBox* payrollFilterStatus = nullptr;
    QTimer* payrollSearchPause = nullptr;
    QLabel* payrollSummaryLabel = nullptr;
    QLabel* payrollDueLabel = nullptr;
    QLabel* payrollPaidLabel = nullptr;
    QLabel* payrollPendingLabel = nullptr;
    QList<QVariantMap> m_payroll;
    // A month's salaries are made a slice of employees at a time while the page answers;
    // the Generate button stops a run.
    QPushButton* payrollGenerateBtn = nullptr;
    SlicedAction* m_payrollRun = nullptr;
    std::unique_ptr<HrPayroll::Generation> m_generation;

    // Reports (hrwidget_reports.cpp): a tree of the HR reports, one result page each, for
    // the month, year and employee chosen above them.
    void loadReports();
    void onHrReportNavClicked(QTreeWidgetItem* item, int column);
    void refreshHrReport(const QString& key);
    void renderReportTable();
    // Puts a report's rows into the table of its key.
    void fillTable(const QString& key, const QList<QStringList>& rows);
    void saveHrReportPdf();
    QTreeWidget* hrReportNav = nullptr;
    QStackedWidget* hrReportStack = nullptr;
    QLabel* hrReportTitle = nullptr;
    QLabel* hrReportSubtitle = nullptr;
    QComboBox* hrReportMonthCombo = nullptr;
    QComboBox* hrReportYearCombo = nullptr;
    QComboBox* hrReportEmpFilter = nullptr;
    QHash<QString, int> hrReportPageIndex;
    QHash<QString, QTableWidget*> hrReportTables;
    QString currentHrReportKey;
    QTableWidget* reportTable = nullptr;
    QLabel* reportSummaryLabel = nullptr;
    QList<QVariantMap> m_reports;

    // Salary Setup.
    QTableWidget* salaryComponentTable = nullptr;
    QTableWidget* salaryAdvanceTable = nullptr;
    // The page's reload: the components, then (once its list exists) the advances.
    std::shared_ptr<std::function<void()>> refreshSetup;
    ListPageKit::Pager m_componentPager;
    ListPageKit::Pager m_advancePager;

    // Attendance: the daily sheet of one date, a page of the branch's employees at a time.
    QDateEdit* dailyDateEdit = nullptr;
    QLabel* dailyBanner = nullptr;
    QLabel* dailyNotice = nullptr;
    QTableWidget* dailyTable = nullptr;
    QList<QString> m_dailyStatus;
    QList<QString> m_dailyEmpIds;
    QList<QString> m_dailyEmpNames;
    ListPageKit::Pager m_dailyPager;
    // The list reads the page of the month's slips it shows, with its filters, from the
    // database; the tiles sum the whole month in a read of their own.
    ListPageKit::Pager m_payrollPager;
    // "Present All" and its like mark the day a slice of employees at a time; the button
    // clicked stops the run, the other two wait.
    QList<QPushButton*> m_markAllButtons;
    SlicedAction* m_markAllRun = nullptr;
    std::unique_ptr<HrAttendance::MarkAll> m_markAll;

    // Attendance Report.
    QDateEdit* sheetFromEdit = nullptr;
    QDateEdit* sheetToEdit = nullptr;
    QTableWidget* sheetTable = nullptr;
    QLabel* sheetLegend = nullptr;
    ListPageKit::Pager m_sheetPager;
    // The sheet's PDF: every employee read a slice at a time, then drawn on a thread of its
    // own; the Save PDF button stops it.
    void drawMonthlySheetPdf(const QString& path, const QString& fromStr, const QString& toStr);
    QPushButton* sheetPdfBtn = nullptr;
    QLabel* sheetPdfLine = nullptr;
    SlicedAction* m_sheetRead = nullptr;
    std::unique_ptr<BackgroundRead> m_sheetDraw;
    std::unique_ptr<ActionProgress> m_sheetDrawProgress;

    // Holidays.
    QList<QCheckBox*> weekdayChecks;
    QDateEdit* holidayFromEdit = nullptr;
    QDateEdit* holidayToEdit = nullptr;
    QLineEdit* holidayNameEdit = nullptr;
    QTableWidget* holidayTable = nullptr;
    ListPageKit::Pager m_holidayPager;

    // Leave.
    QComboBox* leaveEmpCombo = nullptr;
    QDateEdit* leaveFromEdit = nullptr;
    QDateEdit* leaveToEdit = nullptr;
    QLineEdit* leaveReasonEdit = nullptr;
    QTableWidget* leaveTable = nullptr;
    ListPageKit::Pager m_leavePager;
};
