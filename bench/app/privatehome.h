#pragma once

// A private home folder for a benchmark and the program it starts, so both find the same
// files and nothing of the machine's own: the folders of `work` as HOME and the XDG places.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

inline void usePrivateHome(const QTemporaryDir& work)
{
    for (const char* sub : {"home", "data", "config", "cache", "runtime"})
        QDir(work.path()).mkpath(QLatin1String(sub));
    qputenv("HOME", QFile::encodeName(work.filePath(QStringLiteral("home"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(work.filePath(QStringLiteral("data"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.filePath(QStringLiteral("config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(work.filePath(QStringLiteral("cache"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(work.filePath(QStringLiteral("runtime"))));
    QFile::setPermissions(work.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
