#include "data/syncoutbox.h"

namespace SyncOutbox {

// Placeholder until the outbox lands: nothing is queued, and an empty id says so.
QString queueRecord(const QString&, const QString&, const QString&, const QString&,
                    const QVariantMap&, const QString&)
{
    return QString();
}

} // namespace SyncOutbox
