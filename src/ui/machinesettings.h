#pragma once

#include <QSettings>

// The program's settings store of this machine: the same for every business and user.
inline QSettings machineSettings()
{
    return QSettings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
}
