/*
 * Turns a request for a backup into one Result by calling a function installed beforehand, and
 * keeps two such functions and a fresh-file flag for the whole process. run looks at the flag
 * first and then at its provider; runForHistory calls its own provider and falls back to run.
 */
#include "data/schema/migrationbackup.h"

namespace MigrationBackup {

namespace {
Provider& provider()
{
    static Provider p;
    return p;
}

Provider& historyProvider()
{
    static Provider p;
    return p;
}

bool& freshFile()
{
    static bool fresh = false;
    return fresh;
}
} // namespace

void setProvider(Provider p) { provider() = std::move(p); }

bool hasProvider() { return static_cast<bool>(provider()); }

QString noProviderMessage()
{
    return QStringLiteral("No backup service is available to back up the database before the migration.");
}

FreshFileScope::FreshFileScope(bool fresh)
    : m_previous(freshFile())
{
    freshFile() = fresh;
}

FreshFileScope::~FreshFileScope() { freshFile() = m_previous; }

bool isFreshFile() { return freshFile(); }

Result run()
{
    // Tested before the provider, so a newly created file can migrate even with no service
    // installed.
    if (freshFile()) {
        Result skipped;
        skipped.ok = true;
        skipped.verified = true;
        return skipped;
    }
    if (!provider()) {
        Result none;
        none.message = noProviderMessage();
        return none;
    }
    Result r = provider()();
    // A message from the provider is kept; only an empty one is filled in.
    if (!r.usable() && r.message.isEmpty())
        r.message = QStringLiteral("The backup taken before the migration could not be verified.");
    return r;
}

void setHistoryProvider(Provider p) { historyProvider() = std::move(p); }

Result runForHistory()
{
    if (!historyProvider())
        return run();
    Result r = historyProvider()();
    if (!r.usable() && r.message.isEmpty())
        r.message = QStringLiteral("The backup could not be verified.");
    return r;
}

} // namespace MigrationBackup
