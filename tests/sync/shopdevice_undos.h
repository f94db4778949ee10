#pragma once

#include <QStringList>

// The undos the module pages offer, and the lists they are read back in, as commands of the
// shop device.
namespace UndoDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace UndoDay
