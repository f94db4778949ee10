#pragma once

#include <QSqlDatabase>

#include <QString>

// Schema of the restaurant module (the `rst_` tables, the menu columns of `items` and
// `categories`, the seed floors, tables, stations and counter) and the repair pass over
// stored sales. An invalid handle means Qt's default connection; a closed connection
// makes each function do nothing. Failures are not reported: every later run retries.
namespace Restaurant {

// Creates what is missing; safe at every start and before every restaurant write. Rows
// that replicate get a uuid: rows older than the uuid columns get one derived from what
// identified them before (a floor's or table's id, an order's number), so every device
// gives an old row the same identity; new rows get a random one from their writer.
void ensureSchema(QSqlDatabase db);

// Corrects sales written by older versions (blank dates, item names, line totals and
// phones; zero totals), once per file behind the settings marker "rst_sales_repair_version",
// in one transaction. Paid amounts are never changed: a restaurant sale paid above its
// total is money that came in, so it is listed for review instead. Every corrected sale is
// listed in `rst_sale_repairs` so that the restaurant service can hand it to the outbox in
// its branch (the file's open knows no branch yet). Returns false when the pass failed and
// will run again at the next open.
bool repairRestaurantSales(QSqlDatabase db);
inline constexpr char kSalesRepairMarker[] = "rst_sales_repair_version";
inline constexpr int kSalesRepairVersion = 1;

// `ensureSchema` on the data layer's main connection, for code that holds no handle.
void ensureSchemaOnAppDb();

// An order merged into another is closed as "Cancelled" (so its lines are nowhere twice and
// it is never billed) and carries in `merged_into` the number of the order that took its
// lines. It was neither sold nor cancelled by anyone: every count of orders or of
// cancellations leaves it out with this condition on the order table's alias.
QString notMergedAway(const QString& alias);

// Whether a line of this item type takes and checks stock: every type but "Service" and
// "Menu" (trimmed, any letter case); the empty type too.
bool isStockTrackedItemType(const QString& itemType);

} // namespace Restaurant
