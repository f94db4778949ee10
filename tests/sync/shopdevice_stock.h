#pragma once

#include <QStringList>

// Stock kept by size and colour and by bin, and the outbox's clean-up, as commands of the
// shop device.
namespace StockDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace StockDay
