#include "pages/sales/saleswidget.h"

#include "pages/shared/placeholderpage.h"

SalesWidget::SalesWidget(QWidget* parent)
    : QWidget(parent)
{
    PlaceholderPage::build(this, QStringLiteral("Sales Invoice"));
}

SalesWidget::~SalesWidget() = default;

void SalesWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}

bool SalesWidget::isFormVisible() const
{
    return m_formVisible;
}

void SalesWidget::startNewSale()
{
    PlaceholderPage::record(this, QStringLiteral("startNewSale"));
    showForm();
}

void SalesWidget::sellItem(int itemId)
{
    PlaceholderPage::record(this, QStringLiteral("sellItem"), {QString::number(itemId)});
}

void SalesWidget::performDashboardSaleAction(const QString& saleId, const QString& action)
{
    PlaceholderPage::record(this, QStringLiteral("performDashboardSaleAction"), {saleId, action});
}

void SalesWidget::startSaleFromDocument(const QString& sourceType, const QString& sourceId)
{
    PlaceholderPage::record(this, QStringLiteral("startSaleFromDocument"), {sourceType, sourceId});
    showForm();
}

void SalesWidget::showForm()
{
    if (m_formVisible)
        return;
    m_formVisible = true;
    emit formModeChanged(true);
}
