#pragma once

#include <QString>
#include <QStringList>

// Why a return cannot be saved, filled in with what stands in the way. The data layer
// refuses with these; the return pages show them in the window's language through the
// phrase table's rows of the same patterns.
namespace ReturnSaveRefusals {

// A contract's down payment, schedule and collections stand on its sale: the goods come back
// once the contract no longer stands, as the sale's deletion waits for it.
inline constexpr char kContractStands[] =
    "This invoice is the sale of installment contract %1 and cannot be returned while the contract stands.";

inline QStringList patterns()
{
    return {QLatin1String(kContractStands)};
}

} // namespace ReturnSaveRefusals
