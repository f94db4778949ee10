#pragma once

#include <QStringList>

// New records whose numbers the program draws (products, suppliers, purchases, job sheets),
// as commands of the shop device.
namespace NewRecords {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace NewRecords
