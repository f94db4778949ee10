#include "data/databasemanager.h"

// Quotations and orders are read whole for printing: the header carries the creator and the
// invoice settings snapshot saved with the document.

QVariantMap DatabaseManager::getQuotation(const QString& quotationId)
{
    return scopedDocumentHeader(QStringLiteral("quotations"), QStringLiteral("quotation_id"), quotationId);
}

QList<QVariantMap> DatabaseManager::getQuotationLines(const QString& quotationId)
{
    if (getQuotation(quotationId).isEmpty())
        return {};
    return documentLines(QStringLiteral("quotation_lines"), QStringLiteral("quotation_id"), quotationId);
}

QVariantMap DatabaseManager::getSaleOrder(const QString& orderId)
{
    return scopedDocumentHeader(QStringLiteral("sale_orders"), QStringLiteral("order_id"), orderId);
}

QList<QVariantMap> DatabaseManager::getSaleOrderLines(const QString& orderId)
{
    if (getSaleOrder(orderId).isEmpty())
        return {};
    return documentLines(QStringLiteral("sale_order_lines"), QStringLiteral("order_id"), orderId);
}

QVariantMap DatabaseManager::getPurchaseOrder(const QString& orderId)
{
    return scopedDocumentHeader(QStringLiteral("purchase_orders"), QStringLiteral("order_id"), orderId);
}

QList<QVariantMap> DatabaseManager::getPurchaseOrderLines(const QString& orderId)
{
    if (getPurchaseOrder(orderId).isEmpty())
        return {};
    return documentLines(QStringLiteral("purchase_order_lines"), QStringLiteral("order_id"), orderId);
}
