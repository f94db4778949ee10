#include "pages/pharmacy/pharmacybatchexpirypage.h"

#include "pages/shared/placeholderpage.h"

PharmacyBatchExpiryPage::PharmacyBatchExpiryPage(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Batch & Expiry"));
}

PharmacyBatchExpiryPage::~PharmacyBatchExpiryPage() = default;

void PharmacyBatchExpiryPage::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}

void PharmacyBatchExpiryPage::setSearch(const QString& text)
{
    PlaceholderPage::record(this, QStringLiteral("setSearch"), {text});
}
