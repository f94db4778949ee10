#include "pages/expenses/fixedassetwidget.h"

#include "pages/shared/placeholderpage.h"

FixedAssetWidget::FixedAssetWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Fixed Assets"));
}

FixedAssetWidget::~FixedAssetWidget() = default;

void FixedAssetWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
