#include "pages/sales/saleswidget.h"

#include <QVBoxLayout>

// The invoice form of the sales page: minimal definitions so the page links while the form
// itself is being built.

void SalesWidget::setupFormPage()
{
    formPage = new QWidget;
    formPage->setObjectName(QStringLiteral("saleFormPage"));
    new QVBoxLayout(formPage);
}

void SalesWidget::reloadCustomers() {}
void SalesWidget::reloadAccounts() {}
void SalesWidget::reloadSalesOrdersForCustomer() {}
void SalesWidget::onCustomerPicked(int) {}
void SalesWidget::onSalesOrderPicked(int) {}
void SalesWidget::onSearchItem() {}
void SalesWidget::onItemActivated(int, int) {}
void SalesWidget::searchAndShowItems(const QString&) {}
void SalesWidget::positionItemResults() {}
void SalesWidget::selectItem(const QVariantMap&) {}

QStringList SalesWidget::originalSerialsFor(int itemId) const
{
    return m_editOriginalSerials.value(itemId);
}

double SalesWidget::originalQtyFor(int itemId) const
{
    return m_editOriginalQty.value(itemId, 0.0);
}

bool SalesWidget::pickSerialsForLine(int, const QString&, int, const QStringList&, int, QStringList*)
{
    return false;
}

void SalesWidget::onAddLine() {}
void SalesWidget::addLineFromItem(const QVariantMap&, const QStringList&, int, double, double) {}
void SalesWidget::refreshLinesTable() {}
void SalesWidget::onRemoveLine() {}
void SalesWidget::onDiscountChanged() {}
void SalesWidget::onPaidChanged() {}
void SalesWidget::recalculateTotals() {}

void SalesWidget::setPaymentMethod(const QString& method)
{
    m_payMethod = method;
}

void SalesWidget::onNewSale()
{
    startNewSale();
}

void SalesWidget::onCancelSale()
{
    setFormVisible(false);
}

void SalesWidget::onClearForm()
{
    clearForm();
}

void SalesWidget::clearForm()
{
    m_lines.clear();
    m_editSaleId.clear();
    m_conversionSourceId.clear();
    m_conversionSourceType.clear();
}

void SalesWidget::setEditingLocked(bool) {}

void SalesWidget::editSale(const QString& saleId)
{
    clearForm();
    m_editSaleId = saleId;
    setFormVisible(true);
}

void SalesWidget::onSaveSale() {}
void SalesWidget::viewPayments(const QString&) {}
void SalesWidget::collectDue(const QString&) {}

void SalesWidget::startNewSale()
{
    clearForm();
    setFormVisible(true);
}

void SalesWidget::sellItem(int)
{
    startNewSale();
}

void SalesWidget::startSaleFromDocument(const QString& sourceType, const QString& sourceId)
{
    clearForm();
    m_conversionSourceType = sourceType;
    m_conversionSourceId = sourceId;
    setFormVisible(true);
}

void SalesWidget::performDashboardSaleAction(const QString& saleId, const QString& action)
{
    if (action == QLatin1String("view"))
        viewSale(saleId);
    else if (action == QLatin1String("edit"))
        editSale(saleId);
    else if (action == QLatin1String("due"))
        collectDue(saleId);
    else if (action == QLatin1String("payments"))
        viewPayments(saleId);
    else if (action == QLatin1String("print"))
        printSale(saleId);
    else if (action == QLatin1String("return"))
        emit requestSaleReturn(saleId);
    else if (action == QLatin1String("delete"))
        deleteSale(saleId);
}
