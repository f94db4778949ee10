#pragma once

#include <QStringList>

// A shop that grows a branch while its members work, as commands of the shop device: what
// the opening page reads, the window's refresh of who the user is, the Sync Center's Send
// Again and what the cloud says waits on the members' devices.
namespace BranchWork {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace BranchWork
