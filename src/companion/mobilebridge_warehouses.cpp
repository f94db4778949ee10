/*
 * Serves the companion screens' calls on warehouses, their stock, stock transfers and the
 * inventory feature switches, passing the work on to DatabaseManager or StockTransferService.
 * Writes share one pattern: clear the last error, check the user's permission, make the call, and
 * on refusal or failure set a reason and return false, 0 or an empty string. A transfer is created
 * through the data layer, but its submit, approve and reject steps go through the transfer
 * service. That service keeps a last error of its own, so each step notes it beforehand to tell a
 * new reason from an old one.
 */
#include "companion/mobilebridge.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge_p.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "sync/stocktransferservice.h"

#include <QDate>
#include <QSqlQuery>

#include <cmath>

namespace {

// Quantities are doubles while serials are counted whole, so the two are compared with this slack:
// 3 serials match a quantity of 3.00005, but no number of serials matches 2.5.
constexpr double kTransferQtyTolerance = 0.0001;

// The action completes the permission name, so "create" asks for "inventory.create". Creating and
// submitting a transfer ask for "create", approving and rejecting for "edit", so a role can be
// allowed to raise transfers without deciding on them.
bool mayDoWarehouses(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("inventory.") + action);
}

// The feature switches hang on the settings permission, not an inventory one: a user who may edit
// warehouses can still be refused here.
bool maySwitchInventoryFeatures()
{
    return RoleManager::instance().hasPermission(QStringLiteral("settings.edit"));
}

// Keeps the order and any duplicates, because the caller needs the full count and looks for
// repeats itself. A missing value gives an empty list.
QStringList transferSerials(const QVariant& value)
{
    QStringList serials;
    for (const QVariant& serial : value.toList()) {
        const QString text = serial.toString().trimmed();
        // Blank entries must not count as units: "A1", " ", "A2" gives two serials, not three.
        if (!text.isEmpty())
            serials.append(text);
    }
    return serials;
}

// True when the serial is in stock for this item, in the current branch and on the given
// warehouse's shelf. The same number on another shelf or in another branch does not count.
bool serialOnShelf(int itemId, const QString& serial, int warehouseId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT 1 FROM item_serials WHERE item_id=? AND serial_no=? AND status='In Stock' "
                             "AND branch_id=? AND warehouse_id=? LIMIT 1"));
    // The placeholders are positional, so the binds must keep the statement's order: item, serial,
    // branch, warehouse.
    q.addBindValue(itemId);
    q.addBindValue(serial);
    q.addBindValue(dm.currentBranchId());
    q.addBindValue(warehouseId);
    // A query that fails reads the same as a serial that is not there, so the transfer is refused
    // rather than let through unchecked.
    return q.exec() && q.next();
}

// The service reports an unknown transfer or one in another status only by its result, so
// a reason it left from an earlier call is not taken for this one.
QString transferStepError(const QString& before, const QString& fallback)
{
    // With "A" before and "B" after, "B" is shown; with "A" both times, or nothing after, the
    // fallback is.
    const QString after = StockTransferService::instance().lastError();
    return after.isEmpty() || after == before ? fallback : after;
}

} // namespace

// This and the next three reads leave the last error alone, so a screen can ask for them without
// wiping the reason a failed call left.
bool MobileBridge::isWarehouseEnabled() const
{
    return DatabaseManager::instance().isWarehouseEnabled();
}

bool MobileBridge::isBonusEnabled() const
{
    return DatabaseManager::instance().isBonusEnabled();
}

bool MobileBridge::isBatchExpiryEnabled() const
{
    return DatabaseManager::instance().isBatchExpiryEnabled();
}

int MobileBridge::expiryWarningDays() const
{
    return DatabaseManager::instance().expiryWarningDays();
}

bool MobileBridge::setWarehouseEnabled(bool enabled)
{
    setError(QString());
    if (!maySwitchInventoryFeatures()) {
        setError(QStringLiteral("You do not have permission to change warehouse settings."));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().setWarehouseEnabled(enabled, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Could not update warehouse setting.") : error);
        return false;
    }
    // The setting is already saved here, so a sync problem is only a warning: the error text may
    // be filled while the call returns true. Callers must judge success by the return value, here
    // and in the other three setters.
    setError(MobileSync::queueSettingsWarning(QStringLiteral("Warehouse setting saved; cloud sync could not be queued: %1")));
    return true;
}

bool MobileBridge::setBonusEnabled(bool enabled)
{
    setError(QString());
    if (!maySwitchInventoryFeatures()) {
        setError(QStringLiteral("You do not have permission to change bonus settings."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    // The mode is read only from an open database; otherwise General stands in for it.
    const int mode = db.isOpen() ? Pharmacy::businessMode(db) : Pharmacy::General;
    // Only switching on depends on the mode. Switching off works in any mode, so a shop that has
    // left General can still turn bonus off.
    if (enabled && mode != Pharmacy::General) {
        setError(QStringLiteral("Bonus is available only in General Business Mode."));
        return false;
    }
    dm.setBonusEnabled(enabled);
    setError(MobileSync::queueSettingsWarning(QStringLiteral("Bonus setting saved; cloud sync could not be queued: %1")));
    return true;
}

bool MobileBridge::setBatchExpiryEnabled(bool enabled)
{
    setError(QString());
    if (!maySwitchInventoryFeatures()) {
        setError(QStringLiteral("You do not have permission to change batch/expiry settings."));
        return false;
    }
    DatabaseManager::instance().setBatchExpiryEnabled(enabled);
    setError(MobileSync::queueSettingsWarning(QStringLiteral("Batch/expiry setting saved; cloud sync could not be queued: %1")));
    return true;
}

bool MobileBridge::setExpiryWarningDays(int days)
{
    setError(QString());
    if (!maySwitchInventoryFeatures()) {
        setError(QStringLiteral("You do not have permission to change expiry warning days."));
        return false;
    }
    DatabaseManager::instance().setExpiryWarningDays(days);
    setError(MobileSync::queueSettingsWarning(QStringLiteral("Expiry warning days saved; cloud sync could not be queued: %1")));
    return true;
}

// The window is the stored number of warning days, so changing that setting changes this list. A
// limit of 0 or less becomes 100, while 25 stays 25.
QVariantList MobileBridge::expiryAlertBatches(int limit)
{
    DatabaseManager& dm = DatabaseManager::instance();
    return rowsToList(dm.expiryAlertBatches(dm.expiryWarningDays(), limit > 0 ? limit : 100));
}

// Like the other reads that clear the error first, this keeps a reason left by an earlier call
// from being taken for this one's.
QVariantList MobileBridge::getWarehouses(bool activeOnly)
{
    setError(QString());
    return rowsToList(DatabaseManager::instance().getAllWarehouses(activeOnly));
}

QVariantMap MobileBridge::getWarehouse(int id)
{
    setError(QString());
    return DatabaseManager::instance().getWarehouse(id);
}

QVariantMap MobileBridge::getWarehouseDetails(int warehouseId)
{
    setError(QString());
    return DatabaseManager::instance().getWarehouseDetails(warehouseId);
}

// Returns the new warehouse's id, or 0 with the reason in the last error.
int MobileBridge::addWarehouse(const QVariantMap& data)
{
    setError(QString());
    if (!mayDoWarehouses(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to add warehouses."));
        return 0;
    }
    QString error;
    const int id = DatabaseManager::instance().addWarehouse(data, &error);
    // Any id below 1 counts as failure and reaches the caller as plain 0. The data layer's own
    // reason is preferred; the general text fills in when it gave none.
    if (id <= 0) {
        setError(error.isEmpty() ? QStringLiteral("Failed to add warehouse.") : error);
        return 0;
    }
    return id;
}

bool MobileBridge::updateWarehouse(int id, const QVariantMap& data)
{
    setError(QString());
    if (!mayDoWarehouses(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit warehouses."));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().updateWarehouse(id, data, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Failed to update warehouse.") : error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteWarehouse(int id)
{
    setError(QString());
    if (!mayDoWarehouses(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete warehouses."));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().deleteWarehouse(id, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Failed to delete warehouse.") : error);
        return false;
    }
    return true;
}

QVariantList MobileBridge::getWarehouseStockList(int warehouseId, const QString& search, bool lowStockOnly)
{
    setError(QString());
    return rowsToList(DatabaseManager::instance().getWarehouseStockList(warehouseId, search, lowStockOnly));
}

QVariantList MobileBridge::getWarehouseLowStock(int warehouseId)
{
    setError(QString());
    return rowsToList(DatabaseManager::instance().getWarehouseLowStock(warehouseId));
}

QVariantList MobileBridge::getWarehouseOutOfStock(int warehouseId)
{
    setError(QString());
    return rowsToList(DatabaseManager::instance().getWarehouseOutOfStock(warehouseId));
}

// Returns the new transfer's number, or an empty string with the reason set. All lines are checked
// and rebuilt before the data layer is called, so one bad line refuses the whole transfer before
// anything is handed over.
QString MobileBridge::createStockTransfer(const QVariantMap& header, const QVariantList& lines)
{
    setError(QString());
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isWarehouseEnabled()) {
        setError(QStringLiteral("Warehouse management is not enabled."));
        return {};
    }
    if (!mayDoWarehouses(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to create stock transfers."));
        return {};
    }
    if (lines.isEmpty()) {
        setError(QStringLiteral("Add at least one product line."));
        return {};
    }
    const bool serialsTracked = dm.isSerialTrackingEnabled();
    // The serial checks below look on this warehouse's shelf. A header without the key gives 0.
    const int fromWarehouse = header.value(QStringLiteral("from_warehouse_id")).toInt();
    QList<QVariantMap> rebuilt;
    for (const QVariant& element : lines) {
        const QVariantMap line = element.toMap();
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        // The finite test is needed beside the sign test: NaN <= 0 is false, so a NaN quantity
        // would otherwise pass. A missing product or quantity converts to 0 and is refused here
        // too.
        if (itemId < 1 || !std::isfinite(qty) || qty <= 0) {
            setError(QStringLiteral("Each line needs a valid product and quantity > 0."));
            return {};
        }
        // The line is built anew from checked values, so other keys a screen sends are dropped,
        // including serials for a product that is not serial-tracked.
        QVariantMap kept{{QStringLiteral("item_id"), itemId}, {QStringLiteral("qty"), qty}};
        // A serial-tracked unit is a numbered thing on a shelf: it goes with the stock, so
        // the warehouse's serial book keeps matching its quantity.
        if (serialsTracked && dm.getItem(itemId, false).value(QStringLiteral("track_serial")).toInt() != 0) {
            QStringList serials = transferSerials(line.value(QStringLiteral("serials")));
            // The count is taken before removeDuplicates shortens the list. For quantity 3 and
            // serials A, B, B the count of 3 matches, but one duplicate is removed, so the line is
            // refused.
            const qsizetype given = serials.size();
            if (serials.removeDuplicates() > 0 || std::fabs(double(given) - qty) > kTransferQtyTolerance) {
                setError(QStringLiteral("Give one serial number for each unit of a serial-tracked product."));
                return {};
            }
            // The data layer moves only the serials it finds on the source shelf; one
            // that is elsewhere would leave the books a unit apart, so it is refused here.
            for (const QString& serial : std::as_const(serials)) {
                if (!serialOnShelf(itemId, serial, fromWarehouse)) {
                    setError(QStringLiteral("Serial %1 is not in stock at the source warehouse.").arg(serial));
                    return {};
                }
            }
            kept.insert(QStringLiteral("serials"), serials);
        }
        rebuilt.append(kept);
    }
    // The data layer numbers the transfer and the signed-in user is its author; a screen
    // chooses neither.
    QVariantMap dated = MobileQuery::withoutControlKeys(header);
    dated.remove(QStringLiteral("transfer_no"));
    const QString author = displayName().trimmed();
    // Insert replaces whatever author the header carried. "Admin" stands in for a blank display
    // name, as it does when a transfer is approved.
    dated.insert(QStringLiteral("created_by"), author.isEmpty() ? QStringLiteral("Admin") : author);
    // A date the screen sent is kept as it is; only a missing or empty one becomes today by this
    // machine's clock, as yyyy-MM-dd.
    if (dated.value(QStringLiteral("transfer_date")).toString().isEmpty())
        dated.insert(QStringLiteral("transfer_date"), QDate::currentDate().toString(Qt::ISODate));
    QString error;
    const QString number = dm.createStockTransfer(dated, rebuilt, &error);
    if (number.isEmpty()) {
        setError(error.isEmpty() ? QStringLiteral("Failed to create stock transfer.") : error);
        return {};
    }
    return number;
}

QVariantList MobileBridge::getStockTransfers(const QString& search, int limit)
{
    setError(QString());
    return rowsToList(DatabaseManager::instance().getStockTransfers(search, QString(), QString(),
                                                                   MobileQuery::listLimit(limit), 0));
}

QVariantMap MobileBridge::getStockTransfer(const QString& transferNo)
{
    setError(QString());
    return DatabaseManager::instance().getStockTransfer(transferNo);
}

// Takes the numeric id, whereas getStockTransfer and the status steps take the transfer number as
// text.
QVariantList MobileBridge::getStockTransferLines(int transferId)
{
    setError(QString());
    return rowsToList(DatabaseManager::instance().getStockTransferLines(transferId));
}

QVariantList MobileBridge::getAllItemsForTransfer(const QString& search, int limit)
{
    return products(search, limit);
}

// Reads through the transfer service, not the data layer, and leaves the last error as it was.
QVariantList MobileBridge::branchStockTransfers(int branchId, const QString& status)
{
    return rowsToList(StockTransferService::instance().listTransfers(branchId, status));
}

bool MobileBridge::submitStockTransfer(const QString& transferNo)
{
    setError(QString());
    if (!mayDoWarehouses(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to submit stock transfers."));
        return false;
    }
    StockTransferService& transfers = StockTransferService::instance();
    // Must be read before the step runs: afterwards an old reason could not be told from a new
    // one.
    const QString before = transfers.lastError();
    if (!transfers.submitForApproval(transferNo.trimmed())) {
        setError(transferStepError(before, QStringLiteral("Only a draft transfer can be submitted for approval.")));
        return false;
    }
    return true;
}

bool MobileBridge::approveStockTransfer(const QString& transferNo)
{
    setError(QString());
    if (!mayDoWarehouses(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to approve stock transfers."));
        return false;
    }
    StockTransferService& transfers = StockTransferService::instance();
    const QString before = transfers.lastError();
    // The approver recorded is the signed-in user; the caller has no parameter to name someone
    // else.
    const QString author = displayName().trimmed();
    if (!transfers.approve(transferNo.trimmed(), author.isEmpty() ? QStringLiteral("Admin") : author)) {
        setError(transferStepError(before, QStringLiteral("Only a draft or submitted transfer can be approved.")));
        return false;
    }
    return true;
}

bool MobileBridge::rejectStockTransfer(const QString& transferNo, const QString& reason)
{
    setError(QString());
    if (!mayDoWarehouses(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to reject stock transfers."));
        return false;
    }
    StockTransferService& transfers = StockTransferService::instance();
    const QString before = transfers.lastError();
    // The number is trimmed, but the reason goes on exactly as typed, even when empty.
    if (!transfers.reject(transferNo.trimmed(), reason)) {
        setError(transferStepError(before, QStringLiteral("Only a submitted transfer can be rejected.")));
        return false;
    }
    return true;
}
