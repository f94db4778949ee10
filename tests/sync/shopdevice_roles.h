#pragma once

#include <QStringList>

// The everyday work of each built-in role, as commands of the shop device.
namespace RoleDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace RoleDay
