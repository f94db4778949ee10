#pragma once

#include <QString>
#include <QStringList>

// Why a purchase cannot be deleted, filled in with what stands in the way (a serial, an
// item's name, the batch engine's reason). The data layer refuses with these; the purchases
// page shows them in the window's language through the phrase table's rows of the same
// patterns.
namespace PurchaseDeletionRefusals {

inline constexpr char kBatchesNotReversed[] = "Pharmacy batch stock could not be reversed: %1";
inline constexpr char kSerialGone[] = "Serial %1 is no longer available; this purchase cannot be deleted.";
inline constexpr char kStockShort[] = "Not enough stock to reverse purchase line for %1.";

inline QStringList patterns()
{
    return {QLatin1String(kBatchesNotReversed), QLatin1String(kSerialGone), QLatin1String(kStockShort)};
}

} // namespace PurchaseDeletionRefusals
