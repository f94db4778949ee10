#pragma once

#include <QStringList>

// A pharmacy's batches on several devices, as commands of the shop device.
namespace PharmacyDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace PharmacyDay
