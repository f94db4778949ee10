/*
 * Holds one process-wide callback that moves batches between warehouses and passes its result and
 * reason back; with none installed, the move counts as done.
 */
#include "data/stock/warehousebatchmoves.h"

namespace {

WarehouseBatchMoves::Move& installedWarehouseBatchMove()
{
    static WarehouseBatchMoves::Move move;
    return move;
}

} // namespace

namespace WarehouseBatchMoves {

void install(Move move)
{
    installedWarehouseBatchMove() = std::move(move);
}

bool moveAll(int fromWarehouse, int toWarehouse, QString* err)
{
    const Move& move = installedWarehouseBatchMove();
    return !move || move(fromWarehouse, toWarehouse, err);
}

} // namespace WarehouseBatchMoves
