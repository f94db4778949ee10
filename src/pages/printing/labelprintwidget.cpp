#include "pages/printing/labelprintwidget.h"

#include "pages/shared/placeholderpage.h"

LabelPrintWidget::LabelPrintWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Label Print"));
}

LabelPrintWidget::~LabelPrintWidget() = default;

void LabelPrintWidget::printProductLabel(int itemId)
{
    PlaceholderPage::record(this, QStringLiteral("printProductLabel"), {QString::number(itemId)});
}
