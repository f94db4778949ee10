/*
 * Gives the sign-in side two callbacks that look up the backup service when called: one
 * disconnects Drive, the other returns its account email, or empty when disconnected.
 */
#include "backup/drivesessionbinding.h"

#include "auth/authmanager.h"
#include "auth/driveaccount.h"
#include "backup/backupmanager.h"

namespace DriveSessionBinding {

void install()
{
    AuthManager::instance().setDriveDisconnectHook([] { BackupManager::instance().disconnectGoogleDrive(); });
    DriveAccount::setConnectedEmailProvider([] {
        BackupManager& backup = BackupManager::instance();
        return backup.isDriveConnected() ? backup.driveAccountEmail() : QString();
    });
}

} // namespace DriveSessionBinding
