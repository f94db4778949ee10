#pragma once

// The prices a branch may hold for a product, in the order the branch price columns and
// the item record's price keys follow. Internal to src/data.
inline constexpr const char* kPriceKeys[] = {"purchase_price", "sale_price", "wholesale_price"};
