#include "pages/repairs/rmawidget.h"

#include "pages/shared/placeholderpage.h"

RmaWidget::RmaWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("RMA Replace"));
}

RmaWidget::~RmaWidget() = default;

void RmaWidget::refresh()
{
    PlaceholderPage::record(this, QStringLiteral("refresh"));
}
