#include "restaurant/restaurantschema.h"

namespace Restaurant {
void ensureSchema(QSqlDatabase db) { Q_UNUSED(db); }
void repairRestaurantSales(QSqlDatabase db) { Q_UNUSED(db); }
}
