#pragma once

// The master data page and its dialogs share the stock forms' look: 36-pixel white fields
// with a blue focus border, 38-pixel bar buttons, compact row actions, glyph buttons,
// caption labels and the conversion rate box.

#include "pages/shared/stockformkit.h"

namespace MasterDataKit = StockFormKit;

// The permission module the master data page and its dialogs check.
inline const QString kMasterDataModule = QStringLiteral("inventory");
