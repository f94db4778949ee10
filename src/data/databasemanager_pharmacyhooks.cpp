#include "data/databasemanager.h"

// The batch side of deleting a sale or purchase belongs to the pharmacy module, which
// stands on this layer; it installs how it is undone here, and the deletions call it.

namespace {

struct PharmacyReversals
{
    DatabaseManager::PharmacyBatchReversal sale;
    DatabaseManager::PharmacyBatchReversal purchase;
};

PharmacyReversals& pharmacyReversals()
{
    static PharmacyReversals hooks;
    return hooks;
}

} // namespace

void DatabaseManager::setPharmacyBatchReversals(PharmacyBatchReversal sale, PharmacyBatchReversal purchase)
{
    pharmacyReversals() = {std::move(sale), std::move(purchase)};
}

bool DatabaseManager::hasPharmacyBatchReversals()
{
    return pharmacyReversals().sale && pharmacyReversals().purchase;
}

bool DatabaseManager::reversePharmacySaleBatches(const QString& saleId, QString* err)
{
    const PharmacyBatchReversal& reverse = pharmacyReversals().sale;
    return !reverse || reverse(saleId, err);
}

bool DatabaseManager::reversePharmacyPurchaseBatches(const QString& purchaseId, QString* err)
{
    const PharmacyBatchReversal& reverse = pharmacyReversals().purchase;
    return !reverse || reverse(purchaseId, err);
}
