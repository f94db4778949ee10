#pragma once

class QSqlDatabase;

// Unlock codes of devices written before codes were sealed are sealed at open, so no code
// stays readable in the file. Internal to src/data.
namespace DeviceUnlockCodes {

// The number of codes sealed; a code that cannot be sealed is left and tried at the next open.
int sealStored(const QSqlDatabase& db);

} // namespace DeviceUnlockCodes
