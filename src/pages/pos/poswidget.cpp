#include "pages/pos/poswidget.h"

#include "pages/shared/placeholderpage.h"

PosWidget::PosWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Point of Sale"));
}

PosWidget::~PosWidget() = default;

void PosWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}
