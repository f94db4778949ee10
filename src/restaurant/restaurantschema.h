#pragma once

#include <QSqlDatabase>

// Schema of the restaurant module (the `rst_` tables, the menu columns of `items` and
// `categories`, the seed floors, tables, stations and counter) and the repair pass over
// stored sales. An invalid handle means Qt's default connection; a closed connection
// makes each function do nothing. Failures are not reported: every later run retries.
namespace Restaurant {

void ensureSchema(QSqlDatabase db);
void repairRestaurantSales(QSqlDatabase db);

// `ensureSchema` on the data layer's main connection, for code that holds no handle.
void ensureSchemaOnAppDb();

} // namespace Restaurant
