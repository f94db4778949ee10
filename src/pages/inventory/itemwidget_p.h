#pragma once

#include "data/settings/businessmode.h"

#include <QStringList>

class QWidget;

// Helpers the product form's source files share.
namespace ItemFormDetail {

// The shop's business mode as the product form reads it: through the pharmacy service's
// connection, General when the service cannot start.
Pharmacy::BusinessMode currentMode();

// The modal serial prompt of the opening stock: at least `requiredQty` serials, no two equal
// ignoring letter case. Empty when cancelled or when `requiredQty` is 0 or less.
QStringList promptSerialListForOpening(const QString& itemName, int requiredQty, QWidget* parent,
                                       const QStringList& existing);

// The restaurant section's line on a recipe: what one portion of it costs now and its share
// of the sale price, or how to give the dish one.
QString recipeCostText(const QString& recipeCode, double salePrice);

} // namespace ItemFormDetail
