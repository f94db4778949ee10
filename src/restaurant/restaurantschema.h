#pragma once

#include <QSqlDatabase>

namespace Restaurant {
void ensureSchema(QSqlDatabase db);
void repairRestaurantSales(QSqlDatabase db);
}
