/*
 * Keeps one process-wide backup function and calls it on request, giving a message to the result
 * when no function is installed or a failed backup gives no reason.
 */
#include "data/migrationbackup.h"

namespace MigrationBackup {

namespace {
Provider& provider()
{
    static Provider p;
    return p;
}
} // namespace

void setProvider(Provider p) { provider() = std::move(p); }

bool hasProvider() { return static_cast<bool>(provider()); }

QString noProviderMessage()
{
    return QStringLiteral("No backup service is available to back up the database before the migration.");
}

Result run()
{
    if (!provider()) {
        Result none;
        none.message = noProviderMessage();
        return none;
    }
    Result r = provider()();
    // A usable result passes through with its message as it is.
    if (!r.usable() && r.message.isEmpty())
        r.message = QStringLiteral("The backup taken before the migration could not be verified.");
    return r;
}

} // namespace MigrationBackup
