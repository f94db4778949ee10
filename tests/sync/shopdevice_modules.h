#pragma once

#include <QStringList>

// Salaries, loans and installment contracts, as commands of the shop device, each through
// the call its page makes.
namespace ModuleDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace ModuleDay
