#pragma once

#include <QString>

#include <functional>

// The batch side of moving a warehouse's stock into another of its branch. A medicine's
// stock lives in its dated batches, which only the pharmacy module above this layer may
// move; it installs how a warehouse's batches move, and moving the other warehouses' stock
// to the Main Store calls it on this layer's connection inside its transaction, so the
// batches go with the rest of the stock or nothing moves.
namespace WarehouseBatchMoves {

// Everything the batches hold in `fromWarehouse` moved to `toWarehouse`, by movements that
// travel, the items' stock following; false with the reason.
using Move = std::function<bool(int fromWarehouse, int toWarehouse, QString* err)>;

// Installed once at start-up (and by a test that needs it); an empty one uninstalls.
void install(Move move);

// The installed move; true and nothing moved where none is installed (a build without the
// pharmacy keeps no batches).
bool moveAll(int fromWarehouse, int toWarehouse, QString* err);

} // namespace WarehouseBatchMoves
