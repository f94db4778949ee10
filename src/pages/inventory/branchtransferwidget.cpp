#include "pages/inventory/branchtransferwidget.h"

#include "pages/shared/placeholderpage.h"

BranchTransferWidget::BranchTransferWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Branch Transfer"));
}

BranchTransferWidget::~BranchTransferWidget() = default;

void BranchTransferWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
