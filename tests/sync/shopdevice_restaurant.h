#pragma once

#include <QStringList>

// Restaurant orders, as commands of the shop device, each through the call the restaurant
// page makes.
namespace RestaurantDay {

// Runs the command the words name and answers it; false when it is not one of these.
bool handle(const QStringList& words);

} // namespace RestaurantDay
