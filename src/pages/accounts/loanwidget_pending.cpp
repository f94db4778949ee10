#include "pages/accounts/loanwidget.h"

#include "pages/shared/placeholderpage.h"
#include "ui/dialogs.h"

#include <QTabWidget>

// The repayment dialog, the history, schedule and report tabs and the details, edit and
// delete dialogs are not built yet: their tabs say so, and so does every action that
// would open one.

namespace {

QWidget* pendingLoanTab(const QString& title)
{
    auto* page = new QWidget;
    PlaceholderPage::build(page, title);
    return page;
}

void loanActionNotAvailable(QWidget* parent, const QString& title)
{
    Dialogs::information(parent, title, QStringLiteral("This is not available yet."));
}

} // namespace

QWidget* LoanWidget::buildHistoryTab()
{
    return pendingLoanTab(QStringLiteral("Repayment History"));
}

QWidget* LoanWidget::buildScheduleTab()
{
    return pendingLoanTab(QStringLiteral("Installment Schedule"));
}

QWidget* LoanWidget::buildReportTab()
{
    return pendingLoanTab(QStringLiteral("Reports"));
}

void LoanWidget::refreshHistory() {}
void LoanWidget::fillHistoryPage() {}
void LoanWidget::refreshSchedule() {}
void LoanWidget::refreshReport() {}
void LoanWidget::fillReportPage() {}

bool LoanWidget::showRepaymentDialog(int)
{
    loanActionNotAvailable(this, QStringLiteral("Repayment"));
    return false;
}

void LoanWidget::showEditInfoDialog(int)
{
    loanActionNotAvailable(this, QStringLiteral("Edit Loan Info"));
}

void LoanWidget::showLoanDetails(int)
{
    loanActionNotAvailable(this, QStringLiteral("Loan Details"));
}

void LoanWidget::deleteLoan(int)
{
    loanActionNotAvailable(this, QStringLiteral("Delete Loan"));
}

void LoanWidget::deleteRepayment(int)
{
    loanActionNotAvailable(this, QStringLiteral("Delete Repayment"));
}

void LoanWidget::openSchedule(int)
{
    m_tabs->setCurrentIndex(ScheduleTab);
}

void LoanWidget::openHistory(int)
{
    m_tabs->setCurrentIndex(HistoryTab);
}
