/*
 * Holds one process-wide source that install() replaces whole; lay() and built() forward to it,
 * answering false or doing nothing while its function is empty.
 */
#include "data/schema/readyfilesource.h"

namespace {

ReadyFileSource::Source& installedReadyFileSource()
{
    // Made on first use, so it exists whenever install() runs.
    static ReadyFileSource::Source source;
    return source;
}

} // namespace

namespace ReadyFileSource {

void install(Source source)
{
    installedReadyFileSource() = std::move(source);
}

bool lay(const QString& path, const QString& businessId)
{
    const Source& source = installedReadyFileSource();
    return source.lay && source.lay(path, businessId);
}

void built(const QSqlDatabase& db, const QString& businessId)
{
    const Source& source = installedReadyFileSource();
    if (source.built)
        source.built(db, businessId);
}

} // namespace ReadyFileSource
