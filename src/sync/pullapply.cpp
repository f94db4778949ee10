#include "sync/pullapply.h"

#include "core/recordrights.h"
#include "data/databasemanager.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"

#include <QDebug>

namespace PullApply {

namespace {

// Applying an advance writes its settlement, which only the work that may spend a customer's
// advance writes; a device of any other role (the kitchen, a viewer of the books) is not sent
// the records that tell what is left of an advance either, and leaves it to the devices that
// are.
bool mayApplyPulledAdvances()
{
    RecordRights::RecordWrite settlement;
    settlement.recordType = QStringLiteral("due_settlements");
    settlement.written = {{QStringLiteral("source"), QLatin1String(RecordRights::DueSources::kAdvance)},
                          {QStringLiteral("document_type"), QStringLiteral("sale")}};
    return PermissionCheck::maySend(settlement);
}

} // namespace

void installCore()
{
    using PullFrame::Applier;
    PullFrame::setApplier(Applier::Roles, &applyBranchRole);
    PullFrame::setApplier(Applier::BranchSettings, &applyBranchSetting);
    PullFrame::setApplier(Applier::Settings, &applyShopSetting);
    PullFrame::setApplier(Applier::Customers, &applyCustomer);
    PullFrame::setManyApplier(Applier::Customers, &applyCustomersTogether);
    PullFrame::setApplier(Applier::Suppliers, &applySupplier);
    PullFrame::setManyApplier(Applier::Suppliers, &applySuppliersTogether);
    PullFrame::setApplier(Applier::Products, &applyProduct);
    PullFrame::setApplier(Applier::StockMovements, &applyStockMovement);
    PullFrame::setApplier(Applier::Warehouses, &applyWarehouse);
    // A pulled movement writes its own row only; stock figures follow in the rebuild.
    PullFrame::setWritableColumns(QStringLiteral("stock_movements"),
                                  {QStringLiteral("item_id"), QStringLiteral("branch_id"),
                                   QStringLiteral("warehouse_id"), QStringLiteral("qty"),
                                   QStringLiteral("unit_cost"), QStringLiteral("movement"), QStringLiteral("note"),
                                   QStringLiteral("created_at"), QStringLiteral("movement_date"),
                                   QStringLiteral("serials_json"), QStringLiteral("unit_status"),
                                   QStringLiteral("variant_id")});
    // Every product is recomputed only after the business feed was pulled from its start;
    // the document store hands every movement in again at each pull, so what it touched
    // is already all that can have changed.
    PullFrame::addRunFinishedHook(QStringLiteral("pulled-stock-rebuild"), [](bool fullRepull) {
        rebuildPulledItemStock(fullRepull && SessionInfo::current().usesBusinessApi());
    });
    // A pulled advance (or the invoice it was waiting for, whichever came last) is applied
    // once the run has written both: only customers with advance money left are visited.
    PullFrame::addRunFinishedHook(QStringLiteral("pulled-customer-advances"), [](bool) {
        if (!mayApplyPulledAdvances())
            return;
        QString error;
        if (!DatabaseManager::instance().reconcileCustomerAdvances(&error))
            qWarning().noquote() << "Could not apply pulled customer advances:" << error;
    });
}

} // namespace PullApply
