#pragma once

#include <QStringList>

// Each module's own figures read against its records, its figures as every device must hold
// them, and the module work the randomized run adds (salary advances, productions), as
// commands of the shop device.
namespace ModuleFigures {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace ModuleFigures
