#pragma once

#include <QSettings>
#include <QString>

#include <memory>

// Shared by the update manager's source files only.
namespace UpdateFiles {

// "updater.ini" in the data folder, opened afresh for every read and write so that a
// value written by one step is on disk before the next one reads it.
std::unique_ptr<QSettings> iniFile(const QString& dir);

} // namespace UpdateFiles
