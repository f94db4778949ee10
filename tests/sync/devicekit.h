#pragma once

// What the device processes of the sync tests share: their one-line answers on stdout, the
// data layer, and one Sync Now that lasts until a first upload it started has ended.

#include "data/databasemanager.h"
#include "sync/syncmanager.h"
#include "sync/uploadjob.h"

#include <QEventLoop>
#include <QTextStream>

namespace DeviceKit {

inline QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

inline void say(const QString& line)
{
    out() << line << Qt::endl;
}

inline DatabaseManager& data()
{
    return DatabaseManager::instance();
}

// One Sync Now; a first upload runs as the background job, and the sync ends with it.
inline bool syncOnce()
{
    SyncManager& sync = SyncManager::instance();
    bool ok = sync.syncNow();
    if (sync.isUploadJobRunning()) {
        QEventLoop wait;
        QObject::connect(&sync.uploadJob(), &UploadJob::finished, &wait, [&](bool done, bool, const QString&) {
            ok = done;
            wait.quit();
        });
        wait.exec();
    }
    return ok;
}

} // namespace DeviceKit
