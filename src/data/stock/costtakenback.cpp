#include "data/stock/costtakenback.h"

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/stock/itemcostreplay.h"

#include <cmath>

namespace ItemCost {

bool writeTakenBack(DatabaseManager& dm, int itemId, int branchId, double stockBefore, double quantity,
                    double unitCost, QString* err)
{
    if (itemId < 1 || !(quantity > 0) || !(unitCost > 0) || !(stockBefore > Money::kQtyEpsilon))
        return true;
    const QVariantMap prices = dm.itemBranchPrices(itemId, branchId);
    if (!prices.contains(QStringLiteral("purchase_price")))
        return true;
    CostReplay cost{stockBefore, prices.value(QStringLiteral("purchase_price")).toDouble()};
    const double before = cost.average;
    cost.unreceive(quantity, unitCost);
    if (cost.stock <= Money::kQtyEpsilon || !(cost.average > 0) || std::fabs(cost.average - before) < 1e-9)
        return true;
    if (dm.setBranchPurchasePrice(itemId, cost.average))
        return true;
    if (err)
        *err = QStringLiteral("Could not update the purchase price.");
    return false;
}

} // namespace ItemCost
