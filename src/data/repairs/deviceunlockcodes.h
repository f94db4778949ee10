#pragma once

class QSqlDatabase;

// Unlock codes of devices written before codes were sealed are sealed at open, so no code
// stays readable in the file. Internal to src/data.
namespace DeviceUnlockCodes {

// The number of codes sealed; a code that cannot be sealed is left and tried at the next open.
int sealStored(const QSqlDatabase& db);
// Whether a code stored in clear is left for sealStored (true when the file cannot be read).
bool anyToSeal(const QSqlDatabase& db);

} // namespace DeviceUnlockCodes
