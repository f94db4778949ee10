#pragma once

// Sign-out, and a Google sign-in as another account than the Drive backup's, disconnect
// Google Drive, so the next user of the machine does not inherit the account. The session
// reaches the backup service through the hooks this installs.
namespace DriveSessionBinding {

void install();

} // namespace DriveSessionBinding
