#pragma once

#include <QStringList>

// What a device reads of what its goods cost, as commands of the shop device: every stored
// cost record by record, and the profit the reports make of them, whole shop and branch by
// branch.
namespace CostReaders {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace CostReaders
