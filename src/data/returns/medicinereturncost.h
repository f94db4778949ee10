#pragma once

#include <QSqlDatabase>
#include <QString>

// What a medicine's sale return takes back into the books: the cost its batch movements gave
// back to the stock. A return books its units into the batch lines they were sold from, at
// their cost; when two returns of one sale made apart took more of a batch line than it sold,
// the units beyond it move to the sale's other batch (out of one, into another, each at its
// own cost, as the latest return's own movements), so the stock gets back what the sale took
// out. The return's lines of a medicine then carry what all the return's movements of it
// come to, so the cost of goods, every report reading the returned lines and the stock agree,
// on every device, whichever of the return and its movements arrives first.
namespace MedicineReturnCost {

// Sets the cost of the medicine lines of `returnInvoice` to what the return's batch
// movements of each medicine come to ("SALE_RETURN" movements of the return), where those
// hold the lines' whole quantity; the lines of a medicine whose movements are not all here
// yet (or that came back outside its batches) keep the cost they carry. Lines of one
// medicine keep their own costs, the difference shared over their units. Nothing for a file
// without medicine batches. False with the reason when it could not be read or written.
bool settle(const QSqlDatabase& db, const QString& returnInvoice, QString* err = nullptr);

} // namespace MedicineReturnCost
