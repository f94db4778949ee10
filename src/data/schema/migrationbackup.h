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
// message = noProviderMessage(). While a FreshFileScope is alive the provider is not
// asked and the result is usable without a package (packagePath empty).
Result run();

// A database file that the current open has just created holds nothing a backup could
// save, and writing one per migration step of an empty file is pure cost. The open keeps
// one of these alive while it migrates such a file; scopes nest.
class FreshFileScope
{
public:
    explicit FreshFileScope(bool fresh);
    ~FreshFileScope();

    FreshFileScope(const FreshFileScope&) = delete;
    FreshFileScope& operator=(const FreshFileScope&) = delete;

private:
    bool m_previous;
};

// True only between the start and the end of an open that created its file.
bool isFreshFile();

QString noProviderMessage();

// A backup the user finds in the backup history, taken before an operation that reshapes
// the data (the switch to warehouse stock). The backup service installs it beside the
// migration provider; without it, run() answers.
void setHistoryProvider(Provider provider);
Result runForHistory();

} // namespace MigrationBackup
