#pragma once

// What a pulled sale line that carries no cost of its own cost on the device that sold it.
// A line carries its cost (what its product, its size, its batches or a dish's ingredients
// cost where and when it was sold); a device of an earlier release sent lines without it,
// and those are costed by the rule the selling device used: what the size costs in the
// sale's branch (SizeCost), else what the product costs there (its branch row's price, the
// catalogue's where the row holds none). Never by what the pulling device looks at: the
// branch in its header, or an assignment it has not pulled yet.

#include <QSqlDatabase>
#include <QVariant>

#include <optional>

namespace PulledLineCost {

// The line's own cost when it carries a usable one.
std::optional<double> carried(const QVariant& given);

// `variantId` 0 for a line of no size.
double byTheSellersRule(const QSqlDatabase& db, int itemId, int variantId, int saleBranch);

} // namespace PulledLineCost
