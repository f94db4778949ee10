#pragma once

#include "data/databasemanager.h"
#include "data/writehold.h"

#include <QSettings>
#include <QString>
#include <QStringList>

// After a backup is restored, the local file holds older data than the cloud copy. The
// hold keeps every cloud transfer for that database file paused until the user resumes
// it, so cloud data does not overwrite what was just restored. It lives in the data
// layer because the sync engine and the cloud clients, which sit below the backup
// service, must read it. Everything is inline so that all callers share one flag.
namespace RestoreHold {

inline const char* key()
{
    return "restore/cloud_sync_hold_dbs";
}

// The held paths are compared exactly as the data layer reports them: no case folding,
// no separator or relative-part normalisation.
inline void setFor(const QString& path, bool on)
{
    QSettings settings;
    QStringList held = settings.value(QLatin1String(key())).toStringList();
    held.removeAll(path);
    if (on)
        held.append(path);
    settings.setValue(QLatin1String(key()), held);
    settings.sync();
}

inline void set(bool on)
{
    setFor(DatabaseManager::instance().databasePath(), on);
}

// Also while a restore runs: nothing goes to or comes from the cloud meanwhile.
inline bool isActive()
{
    if (WriteHold::isOn())
        return true;
    const QSettings settings;
    return settings.value(QLatin1String(key()))
        .toStringList()
        .contains(DatabaseManager::instance().databasePath(), Qt::CaseSensitive);
}

// Raised only around Cloud Repair's own push; the two push operations honour it.
inline bool& allowUpload()
{
    static bool allow = false;
    return allow;
}

inline QString message()
{
    if (WriteHold::isOn())
        return WriteHold::message();
    return QStringLiteral("Cloud sync is paused because a backup was restored. Resume it from "
                          "Backup & Restore > Restore Backup.");
}

} // namespace RestoreHold
