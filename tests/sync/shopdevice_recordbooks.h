#pragma once

#include <QStringList>

// The shop's books record by record, as a command of the shop device.
namespace ShopBooks {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace ShopBooks
