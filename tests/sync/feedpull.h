#pragma once

// Stands in for the download engine, which is not part of this program yet: it reads the
// business's feed past the device's cursor and records the new cursor, applying nothing.
// Enough for the cycles that only need to know what the cloud holds.

#include "cloud/apiclient.h"
#include "sync/syncmanager.h"

#include <QDateTime>

#include <algorithm>

namespace FeedPull {

inline void install(const QString& business)
{
    const qint64 id = business.toLongLong();
    SyncManager::instance().setPullPass([business, id](QString* error) {
        SyncManager& sync = SyncManager::instance();
        qint64 cursor =
            sync.getDeviceState(QStringLiteral("desktop"), business).value(QStringLiteral("last_sync_version")).toLongLong();
        bool more = true;
        while (more) {
            QList<QVariantMap> records;
            qint64 next = cursor;
            qint64 serverMax = 0;
            if (!ApiClient::instance().pullRecords(id, cursor, 500, &records, &next, &more, true, &serverMax)) {
                *error = ApiClient::instance().lastError();
                return false;
            }
            cursor = std::max(cursor, next);
        }
        return sync.updateDeviceState(QStringLiteral("desktop"), business, QStringLiteral("idle"), cursor,
                                      QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    });
}

} // namespace FeedPull
