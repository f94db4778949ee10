#include "pages/sales/salesdocumentwidget.h"

#include "pages/shared/placeholderpage.h"

SalesDocumentWidget::SalesDocumentWidget(Mode mode, QWidget* parent)
    : QWidget(parent)
    , m_mode(mode)
{
    PlaceholderPage::build(this, mode == SaleOrder ? QStringLiteral("Sale Order") : QStringLiteral("Estimate/Quotation"));
}

SalesDocumentWidget::~SalesDocumentWidget() = default;

void SalesDocumentWidget::refreshData()
{
    PlaceholderPage::record(this, QStringLiteral("refreshData"));
}

bool SalesDocumentWidget::isFormVisible() const
{
    return m_formVisible;
}

void SalesDocumentWidget::startSaleOrderFromQuotation(const QString& quotationId)
{
    PlaceholderPage::record(this, QStringLiteral("startSaleOrderFromQuotation"), {quotationId});
    showForm();
}

void SalesDocumentWidget::showForm()
{
    if (m_formVisible)
        return;
    m_formVisible = true;
    emit formModeChanged(true);
}
