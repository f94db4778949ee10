#pragma once

#include <QString>
#include <QStringList>

// Why a sale or purchase return cannot be deleted, filled in with what stands in the way.
// The data layer refuses with these; the return pages show them in the window's language
// through the phrase table's rows of the same patterns, a serial's status with them.
namespace ReturnDeletionRefusals {

inline constexpr char kSerialMovedOn[] =
    "Serial %1 has moved on since the return (status: %2); the return cannot be deleted.";
// A supplier's credit note an RMA case booked as a purchase return is the case's: it is taken
// back by changing the case's decision, which puts the unit back where it was.
inline constexpr char kRmaCreditNote[] =
    "Return %1 is the supplier's credit note of RMA case %2; change the case's decision to take it back.";

inline QStringList patterns()
{
    return {QLatin1String(kSerialMovedOn), QLatin1String(kRmaCreditNote)};
}

// The statuses a serial can have moved on to, as the phrase table names them.
inline QStringList serialStatuses()
{
    return {QStringLiteral("Sold"), QStringLiteral("Reserved"), QStringLiteral("Supplier Return")};
}

} // namespace ReturnDeletionRefusals
