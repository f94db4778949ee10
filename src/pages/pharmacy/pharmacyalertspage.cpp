#include "pages/pharmacy/pharmacyalertspage.h"

#include "pages/shared/placeholderpage.h"

PharmacyAlertsPage::PharmacyAlertsPage(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Medicine Alerts"));
}

PharmacyAlertsPage::~PharmacyAlertsPage() = default;

void PharmacyAlertsPage::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
