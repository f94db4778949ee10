#include "pages/manufacturing/manufacturingwidget.h"

#include "pages/shared/placeholderpage.h"

ManufacturingWidget::ManufacturingWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Manufacturing"));
}

ManufacturingWidget::~ManufacturingWidget() = default;

void ManufacturingWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}

void ManufacturingWidget::setSection(const QString& section)
{
    PlaceholderPage::record(this, QStringLiteral("setSection"), {section});
}
