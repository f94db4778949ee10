/*
 * Checks a cost that came with a line, or works one out from the item tables. The two functions
 * share no state and neither calls the other, so an empty result from the first leaves the
 * fallback to the caller.
 */
#include "data/sales/pulledlinecost.h"

#include "data/postingreads.h"
#include "data/stock/sizecost.h"

#include <cmath>

namespace PulledLineCost {

// Zero counts as a carried cost; null, non-numeric, non-finite or negative values give nullopt.
std::optional<double> carried(const QVariant& given)
{
    if (!given.isValid() || given.isNull())
        return std::nullopt;
    bool ok = false;
    const double cost = given.toDouble(&ok);
    if (!ok || !std::isfinite(cost) || cost < 0)
        return std::nullopt;
    return cost;
}

double byTheSellersRule(const QSqlDatabase& db, int itemId, int variantId, int saleBranch)
{
    const QString productCost =
        QStringLiteral("(SELECT COALESCE(ib.purchase_price, i.purchase_price) FROM items i LEFT JOIN item_branches ib "
                       "ON ib.item_id=i.id AND ib.branch_id=?1 WHERE i.id=?2)");
    // The selling device costs a size at its own cost where it has one above nothing, else
    // at the product's.
    const bool sized = variantId > 0 && SizeCost::kept(db);
    PostingReads::KeptStatement& q = PostingReads::query(
        db, sized ? QStringLiteral("SELECT %1, COALESCE((SELECT %2 FROM item_variants v WHERE v.id=?3), 0)")
                        .arg(productCost,
                             SizeCost::unitCostSql(QStringLiteral("v.id"), QStringLiteral("?1"),
                                                   QStringLiteral("(SELECT ib.purchase_price FROM item_branches ib "
                                                                  "WHERE ib.item_id=v.item_id AND ib.branch_id=?1)")))
                  : QStringLiteral("SELECT %1, 0").arg(productCost));
    // Bind order follows the numbering: ?1 branch, ?2 item, ?3 size, the last present only in the
    // sized query.
    q.addBindValue(saleBranch);
    q.addBindValue(itemId);
    if (sized)
        q.addBindValue(variantId);
    double cost = 0.0;
    if (q.exec() && q.next()) {
        const double sizeCost = q.value(1).toDouble();
        // A size cost of 0 means none: 0 with a product cost of 40 gives 40, while 55 gives 55.
        cost = sizeCost > 0 ? sizeCost : q.value(0).toDouble();
    }
    q.finish();
    // A failed query or missing item also ends as 0.
    return std::isfinite(cost) && cost > 0 ? cost : 0.0;
}

} // namespace PulledLineCost
