#pragma once

#include "sync/pullframe.h"

#include <QPair>
#include <QSet>
#include <QString>

// The appliers of pulled configuration (branch roles, branch settings, shop settings),
// parties (customers, suppliers), products and stock movements, and the stock rebuild
// that brings branch and warehouse stock in line with the pulled movements after a run.
// Everything runs on the GUI thread inside the pull's guards.
namespace PullApply {

// Installs the appliers above with the pull frame, the columns a pulled stock movement may
// write, and the stock rebuild as a run-finished hook. Safe to call more than once.
void installCore();

PullFrame::RowResult applyBranchRole(PullFrame::RowContext& ctx);
PullFrame::RowResult applyBranchSetting(PullFrame::RowContext& ctx);
PullFrame::RowResult applyShopSetting(PullFrame::RowContext& ctx);
PullFrame::RowResult applyCustomer(PullFrame::RowContext& ctx);
// New customers of a run written together, each as applyCustomer writes it alone; the
// rest, and all of them when that write fails, are left to applyCustomer.
QList<bool> applyCustomersTogether(QList<QVariantMap>& rows, const QString& businessId);
PullFrame::RowResult applySupplier(PullFrame::RowContext& ctx);
// The same for new suppliers and applySupplier.
QList<bool> applySuppliersTogether(QList<QVariantMap>& rows, const QString& businessId);
PullFrame::RowResult applyProduct(PullFrame::RowContext& ctx);
PullFrame::RowResult applyStockMovement(PullFrame::RowContext& ctx);
// A pulled warehouse (bin), placed with the movements that waited for it; its deletion, the
// stock it holds here going to its branch's Main Store.
PullFrame::RowResult applyWarehouse(PullFrame::RowContext& ctx);
bool applyWarehouseDeletion(const QString& identity, QString* error);
// A pulled movement into a bin `code` of `branch` that is not here (yet): the branch's Main
// Store holds it until the bin arrives (noted for then). That Main Store's id; 0 with why
// when there is none.
int holdMovementForBin(const QString& movementId, int branch, const QString& code, QString* error);

// The installment contracts whose figures pulled records put right, sent again once the pull
// is over (outside its guards) where this device holds more of their records than the copies
// it pulled counted, so the server's copy ends equal to the devices'; the number queued.
int queueRederivedInstallments();
// How many contracts queueRederivedInstallments() queued since this was last asked, for the
// push that follows the pull in the same Sync Now.
int takeQueuedInstallmentCount();

// ---- Pulled stock ------------------------------------------------------------------------

// The signed quantity of a movement in SQL, for a table alias ("" for none): an "OUT"
// counts minus its absolute quantity, an "IN" its absolute quantity, any other kind as
// stored. The pulled movements and the rebuild use this one rule.
QString signedQtySql(const QString& alias = QString());
double signedQty(const QString& movement, double qty);

// What the movements applied since the last rebuild touched: (item, branch) pairs, the
// branch 0 for a movement that names no branch.
QSet<QPair<int, int>>& pairsNeedingStockRebuild();

// Recomputes `item_branch_stock`, the rows of each size and colour and, with warehouses, the
// warehouse rows of the branch from the movements: every product and branch with movements
// when `forceFull`, otherwise what the pulled movements marked (see PulledStockRebuild: a few
// pairs at once, more in the background, resumed from the marks after a quit).
void rebuildPulledItemStock(bool forceFull);

// The warehouse stock mode was pulled: the first time this device finds it on (since it was
// last switched here), every branch that holds stock here gets its Main Store and every
// product is marked to be counted again from its movements at the end of the pull, so its
// stock and its sizes' lie there as on the device that switched it on.
void warehouseModePulled();

// The ids of movements that came from the server, so the push side never uploads them as
// missing.
void ensureServerKnownMovementsTable();
void markServerKnownMovement(const QString& firestoreId);

} // namespace PullApply
