#pragma once

#include "data/databasemanager.h"

// The device list's count for a search as a statement with its values, made here
// (interface thread) and run on any connection (DatabaseManager::runListCount): a search's
// count walks every device, so the list reads it off the interface thread while its first
// page is already shown. countDevices reads the same statement.
namespace DeviceCount {

DatabaseManager::ListCountRead read(const QString& search);

} // namespace DeviceCount
