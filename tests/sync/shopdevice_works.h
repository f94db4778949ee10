#pragma once

#include <QStringList>

// The rest of a role's everyday work, and what its pages let the signed-in user do, as
// commands of the shop device.
namespace RoleWorks {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace RoleWorks
