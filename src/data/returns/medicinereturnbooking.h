#pragma once

// The medicine batch side of one sale return line, booked on the return's connection inside
// its transaction by what the pharmacy module installed (setPharmacyReturnBookings). The
// return posting books a line's batches before it moves the item's stock: only what lands
// in good stock is the item's stock again, and what came back costs what its batches cost.
// Internal to src/data.

#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

namespace MedicineReturnBooking {

struct Booked
{
    bool batches = false; // the line went back into the medicine batches it was sold from
    double good = 0;      // of its quantity, the units that are sellable stock again
    double unitCost = 0;  // what a unit that came back cost: the cost of the batches it went back to
};

// `line` of the return `returnInvoice` against `saleId`: into the sold batch line it names
// (`sale_line_batch_id`), else into the sale's batch lines of its product, first sold
// first, each up to what it still has to take back, in the condition the line (or its
// reason, or the return's) gives. A product the sale took from no batch books nothing
// (`batches` false). What no batch line can take back is counted good, at
// `fallbackUnitCost`, as stock kept outside the batches. False with the reason when the
// pharmacy module refused a booking or is missing.
bool bookSaleLine(const QSqlDatabase& db, const QString& returnInvoice, const QString& saleId,
                  const QVariantMap& header, const QVariantMap& line, double fallbackUnitCost, Booked* booked,
                  QString* err);

} // namespace MedicineReturnBooking
