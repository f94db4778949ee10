#pragma once

#include <QStringList>

// The Sync Conflicts list, the owner's choice and Link Account, as commands of the shop device.
namespace MeetingsDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace MeetingsDay
