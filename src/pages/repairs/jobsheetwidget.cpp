#include "pages/repairs/jobsheetwidget.h"

#include "pages/shared/placeholderpage.h"

JobSheetWidget::JobSheetWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Job Sheet"));
}

JobSheetWidget::~JobSheetWidget() = default;

void JobSheetWidget::refreshList()
{
    PlaceholderPage::record(this, QStringLiteral("refreshList"));
}

void JobSheetWidget::applyGlobalSearch(const QString& text)
{
    PlaceholderPage::record(this, QStringLiteral("applyGlobalSearch"), {text});
}

void JobSheetWidget::runJobSheetGuide()
{
    PlaceholderPage::record(this, QStringLiteral("runJobSheetGuide"));
}
