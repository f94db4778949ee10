#include "pages/repairs/technicianwidget.h"

#include "pages/shared/placeholderpage.h"

TechnicianWidget::TechnicianWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Technicians"));
}

TechnicianWidget::~TechnicianWidget() = default;

void TechnicianWidget::refreshList()
{
    PlaceholderPage::record(this, QStringLiteral("refreshList"));
}
