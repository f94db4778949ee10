#include "data/databasemanager.h"
#include "data/parties/partyledger.h"

// The facade keeps the statement reads under the names the pages and the companion were
// written against; the reads themselves, their paging and their kept month sums are
// PartyLedger's.

QList<QVariantMap> DatabaseManager::getCustomerLedger(const QString& customerId, const QString& customerName)
{
    return PartyLedger::customerLedger(customerId, customerName);
}

QList<QVariantMap> DatabaseManager::getSupplierLedger(const QString& supplierId, const QString& supplierName)
{
    return PartyLedger::supplierLedger(supplierId, supplierName);
}

QList<QVariantMap> DatabaseManager::getCustomerPaymentHistory(const QString& customerId)
{
    return PartyLedger::customerPaymentHistory(customerId);
}

QList<QVariantMap> DatabaseManager::getSupplierPaymentHistory(const QString& supplierId)
{
    return PartyLedger::supplierPaymentHistory(supplierId);
}

QList<QVariantMap> DatabaseManager::getMfgSupplierPurchases(const QString& supplierId, const QString& supplierName)
{
    return PartyLedger::mfgSupplierPurchases(supplierId, supplierName);
}
