#pragma once

#include <QString>

// The shop's books are for the account that runs the program: where the platform has file
// modes, the folder that holds them is 0700 and each file 0600, whatever the umask says.
// Elsewhere (Windows) the folder's inherited permissions already belong to the user.
namespace OwnerOnly {

// Takes the group's and others' rights on an existing folder away (the owner's stay as they
// are); false when its mode could not be set.
bool restrictFolder(const QString& path);
// The same for an existing file, or creates it empty with mode 0600 when it does not exist
// yet (so it is never readable by others, not even for a moment); false when neither worked.
bool restrictFile(const QString& path);

} // namespace OwnerOnly
