#pragma once

#include <QString>

namespace WriteProbe {

// Whether a file of ours can be created and written in the folder. The probe is a new
// file of a random name, created exclusively and removed again, so nothing already there
// (a planted link, another program's file) is ever opened, truncated or removed.
bool folderTakesWrites(const QString& folder);

} // namespace WriteProbe
