#pragma once

namespace Restaurant {

// Registers the module with the data layer: its tables and menu columns with the
// catalogue's, the repair of stored restaurant sales, menu dishes sold without stock,
// merged orders left out of order counts, and a menu dish's recipe saved with the product.
// Called once at start-up, before the first open; calling it again changes nothing.
void registerModule();

} // namespace Restaurant
