#pragma once

#include <QString>

#include <functional>

// Every versioned schema migration needs a verified backup of the database before it
// changes the schema. Taking one is the backup service's job, and that service sits
// above the data layer, so it installs itself here when it starts; the migrations ask
// through run(). With no service installed there is no backup, and so no migration.
namespace MigrationBackup {

struct Result
{
    bool ok = false;       // a package was written
    bool verified = false; // and it passed verification after it was written
    QString packagePath;   // where the package lies (empty when none)
    QString message;       // why there is no usable backup (empty on success)

    // The only state in which a migration may go on.
    bool usable() const { return ok && verified; }
};

using Provider = std::function<Result()>;

// Installed by the backup service at start-up; an empty function uninstalls it.
void setProvider(Provider provider);
bool hasProvider();

// Takes the pre-migration backup. Without a provider: ok and verified false and
// message = noProviderMessage().
Result run();

QString noProviderMessage();

} // namespace MigrationBackup
