#include "pages/hr/hrwidget.h"

#include "pages/shared/placeholderpage.h"

HRWidget::HRWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Human Resources"));
}

HRWidget::~HRWidget() = default;

void HRWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}

void HRWidget::showTab(const QString& tabName)
{
    PlaceholderPage::record(this, QStringLiteral("showTab"), {tabName});
}
