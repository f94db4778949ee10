// The five tab pages (dashboard, contract list, warnings, collection, collection history)
// are not built yet: each says so plainly, and its refresh reads nothing. This file goes
// when they land.

#include "pages/installment/installmentwidget.h"

#include "pages/installment/installmentwidget_p.h"
#include "pages/shared/placeholderpage.h"

namespace {

QWidget* instPendingTab(const QString& title)
{
    QWidget* page = InstPage::newPage();
    PlaceholderPage::build(page, title);
    return page;
}

} // namespace

void InstallmentWidget::setupDashboardPage()
{
    dashPage = instPendingTab(QStringLiteral("Dashboard"));
}

void InstallmentWidget::refreshDashboardCards()
{
}

void InstallmentWidget::setupListPage()
{
    listPage = instPendingTab(QStringLiteral("Installment List"));
}

void InstallmentWidget::refreshList()
{
}

void InstallmentWidget::setupWarningPage()
{
    warnPage = instPendingTab(QStringLiteral("Installment Warning"));
}

void InstallmentWidget::refreshWarnings()
{
}

void InstallmentWidget::setupCollectionPage()
{
    collectPage = instPendingTab(QStringLiteral("Collection"));
}

void InstallmentWidget::reloadCollectContracts(const QString&)
{
}

void InstallmentWidget::setupHistoryPage()
{
    histPage = instPendingTab(QStringLiteral("Collection History"));
}

void InstallmentWidget::refreshHistory()
{
}
