#include "pages/pharmacy/pharmacywidget.h"

#include "pages/shared/placeholderpage.h"

PharmacyWidget::PharmacyWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Pharmacy"));
}

PharmacyWidget::~PharmacyWidget() = default;

void PharmacyWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
