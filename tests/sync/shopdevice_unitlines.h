#pragma once

#include <QStringList>

// Lines of a product sold in a unit of its own, as commands of the shop device: by weight, by
// the carton.
namespace UnitLines {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace UnitLines
