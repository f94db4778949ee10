#pragma once

#include <QString>
#include <QStringList>

// Why a sale invoice cannot be deleted, filled in with what stands in the way (a count, a
// contract's or a return's number, a serial). The data layer refuses with these; the sales
// page shows them in the window's language through the phrase table's rows of the same
// patterns.
namespace SaleDeletionRefusals {

inline constexpr char kReturnsLinked[] = "This invoice still has %1 linked sale return(s). Delete the return first.";
inline constexpr char kRmaLinked[] = "This invoice is linked to an RMA record and cannot be deleted.";
inline constexpr char kContractStands[] =
    "This invoice is the sale of installment contract %1 and cannot be deleted while the contract stands.";
inline constexpr char kMadeByExchange[] =
    "This invoice was made by the size exchange of return %1. Delete the return first.";
inline constexpr char kSerialMovedOn[] = "Serial %1 is no longer assigned to this invoice; it cannot be deleted.";

inline QStringList patterns()
{
    return {QLatin1String(kReturnsLinked), QLatin1String(kRmaLinked), QLatin1String(kContractStands),
            QLatin1String(kMadeByExchange), QLatin1String(kSerialMovedOn)};
}

} // namespace SaleDeletionRefusals
