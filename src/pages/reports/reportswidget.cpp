#include "pages/reports/reportswidget.h"

#include "pages/shared/placeholderpage.h"

ReportsWidget::ReportsWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Reports"));
}

ReportsWidget::~ReportsWidget() = default;

void ReportsWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
