#pragma once

#include <QString>
#include <QVariantMap>

// Storage side of the sync outbox: the single way a record enters `sync_outbox`. It
// writes on the data layer's main connection, so a caller's open transaction covers the
// outbox row too. The sync engine above registers a callback to schedule its push.
namespace SyncOutbox {

QString queueRecord(const QString& recordType, const QString& recordId, const QString& operation,
                    const QString& businessId, const QVariantMap& payload, const QString& deviceId);

} // namespace SyncOutbox
