#pragma once

#include "sync/pullframe.h"

#include <QList>
#include <QVariantMap>

// Pulled master lists (categories, brands, units, warranties) and unit conversions.
// Masters carry no sync identity: a master is the same master on every device when its
// name is, ignoring case; a pulled master is only ever added, never renamed or removed.
namespace PullMasters {

// One pulled master row: added when no master of its list has its name.
PullFrame::RowResult applyRow(PullFrame::RowContext& ctx);

// Before pulled units are applied one by one: creates the missing units of the list, then
// brings each unit's conversions in line with its pulled `conversions` (a conversion a
// product still uses is kept). False when a unit or conversion could not be placed.
bool unitsPrePass(const QList<QVariantMap>& rows);

} // namespace PullMasters
