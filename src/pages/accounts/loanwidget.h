#pragma once

#include "data/loans/loanservice.h"
#include "pages/shared/listpagekit.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QPair>
#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QTableWidget;
class QTimer;

// The Loans page: loans the shop took and gave, with summary cards over them and four tabs
// (the loans, their repayment history, one loan's installment schedule and a report), and
// the dialogs that record loans and repayments, show a loan, edit and delete it.
//
// A refresh reads the branch's loans once and shares the list between the pickers, the
// cards and the tabs; only the tab in view is rebuilt, the others when they are shown. The
// long lists show one page of rows at a time, so a show or a keystroke costs a page.
class LoanWidget : public QWidget
{
    Q_OBJECT

public:
    explicit LoanWidget(QWidget* parent = nullptr);
    ~LoanWidget() override;

    // The new loan dialog; true when a loan was saved.
    bool showLoanDialog();
    // A repayment of a loan taken or a collection of a loan given; true when saved.
    bool showRepaymentDialog(int loanId);
    void showEditInfoDialog(int loanId);
    void showLoanDetails(int loanId);
    void deleteLoan(int loanId);
    void deleteRepayment(int paymentId);
    // Bring one loan's schedule or repayments to the front.
    void openSchedule(int loanId);
    void openHistory(int loanId);
    // The loan of the current row of the loans list; 0 when there is none.
    int selectedLoanId() const;

    // The CSV export of a tab: the table's headers without its "Action" column, and a row
    // for every record the tab's filters keep (not only the page in view), one cell per
    // column of the table, money as numbers. `rows` runs once the user has chosen the file.
    void exportTable(QTableWidget* table, const QString& title, const QString& fileName,
                     const std::function<QList<QVariantList>()>& rows);

public slots:
    void refreshData();

signals:
    // Money moved through an account: a loan, a repayment or a deletion was saved.
    void accountsChanged();

private:
    enum LoanTab { LoansTab = 0, HistoryTab = 1, ScheduleTab = 2, ReportTab = 3, LoanTabCount = 4 };

    void setupUi();
    QWidget* buildLoansTab();
    QWidget* buildHistoryTab();
    QWidget* buildScheduleTab();
    QWidget* buildReportTab();
    void refreshSummaryCards();
    void refreshLoans();
    void fillLoanPage();
    void refreshHistory();
    void fillHistoryPage();
    void refreshSchedule();
    void refreshReport();
    void fillReportPage();
    void reloadLoanCombos();
    void ensureLoanPickers();
    // Rebuilds the tab now when it is in view, else when it is next shown.
    void refreshTab(int index);
    void tabShown(int index);
    // The tab's content, made now when it was not yet.
    QWidget* builtTab(int index);
    void buildLoanRowButtons(int row, const QVariantMap& loan);
    // The history's filters as they stand: the loan (0 for all), the dates (null when the
    // date filter is off) and the search text.
    struct HistoryFilter
    {
        int loanId = 0;
        QDate from;
        QDate to;
        QString search;
    };
    HistoryFilter historyFilter() const;
    // The row menu of one loan, made when its "Actions" button is pressed.
    QMenu* loanRowMenu(int loanId, QWidget* button);

protected:
    void showEvent(QShowEvent* event) override;

private:

    QTabWidget* m_tabs = nullptr;
    QLabel* m_cardBorrowed = nullptr;
    QLabel* m_cardRepaid = nullptr;
    QLabel* m_cardOutstanding = nullptr;
    QLabel* m_cardInterest = nullptr;
    QLabel* m_cardOverdue = nullptr;
    // The figures of loans given, under the cards of loans taken.
    QLabel* m_cardLent = nullptr;
    QLabel* m_cardCollected = nullptr;
    QLabel* m_cardDueFromBorrowers = nullptr;
    QLabel* m_cardInterestReceived = nullptr;
    QLineEdit* m_search = nullptr;
    QComboBox* m_filterType = nullptr;
    QComboBox* m_filterStatus = nullptr;
    QTableWidget* m_loanTable = nullptr;
    QLabel* m_loanCount = nullptr;
    QComboBox* m_histLoan = nullptr;
    QDateEdit* m_histFrom = nullptr;
    QDateEdit* m_histTo = nullptr;
    QCheckBox* m_histUseDates = nullptr;
    QLineEdit* m_histSearch = nullptr;
    QTableWidget* m_histTable = nullptr;
    QLabel* m_histTotals = nullptr;
    QComboBox* m_schedLoan = nullptr;
    QLabel* m_schedInfo = nullptr;
    QTableWidget* m_schedTable = nullptr;
    QLabel* m_schedTotals = nullptr;
    QDateEdit* m_repFrom = nullptr;
    QDateEdit* m_repTo = nullptr;
    QComboBox* m_repType = nullptr;
    QTableWidget* m_repTable = nullptr;
    QLabel* m_repTotals = nullptr;
    bool m_loading = false;
    bool m_everRefreshed = false;
    bool m_pickersStale = true;

    // The branch's loans as the last refresh read them, and the loans tab's share of them.
    QList<QVariantMap> m_loans;
    QList<QVariantMap> m_loanRows;
    ListPageKit::Pager m_loanPager;
    QTimer* m_searchPause = nullptr;
    // The repayment history shows a page of the payments its filters keep; the count and
    // the totals come from one statement over all of them.
    ListPageKit::Pager m_histPager;
    QTimer* m_histSearchPause = nullptr;
    LoanService::PaymentTotals m_histSums;
    // The report's loans (the refresh's list narrowed to the type) and what each was paid
    // in the period.
    ListPageKit::Pager m_repPager;
    QList<QVariantMap> m_repRows;
    QHash<int, LoanService::PeriodPaid> m_repPeriod;
    bool m_stale[LoanTabCount] = {true, true, true, true};
};
