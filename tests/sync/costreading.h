#pragma once

// A device's reading of what its goods cost (the shop device's "costs"), for the tests that
// compare a device that joined late, restored or looks at another branch with the device
// that made the records.

#include "shoptill.h"

#include <QJsonDocument>
#include <QJsonObject>

// Empty, with the reason in `error`, when the device did not answer.
inline QJsonObject costsOn(ShopTill& device, QString* error)
{
    return QJsonDocument::fromJson(device.ask(QStringLiteral("costs"), error).section(QLatin1Char(' '), 2).toUtf8()).object();
}
