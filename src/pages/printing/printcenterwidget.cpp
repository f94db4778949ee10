#include "pages/printing/printcenterwidget.h"

#include "pages/shared/placeholderpage.h"

PrintCenterWidget::PrintCenterWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Print Center"));
}

PrintCenterWidget::~PrintCenterWidget() = default;

void PrintCenterWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
