/*
 * Gives the phone its catalogue search, product details, product and brand model edits, serial
 * numbers and stock receipts. Reads go straight to the data layer, and its rows are turned into
 * lists for the caller. A write tests the user's right before it reaches the data layer, and
 * reports failure as a zero id or false with the reason in setError. Receipts for plain products
 * go through DatabaseManager, while those for variants go through VariantStockHooks with a
 * warehouse chosen here.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "data/stock/variantstockhooks.h"

namespace {

// A product's details show its newest trades; the screen pages on for older ones.
constexpr int kDetailTradesPage = 100;

// The action is the last part of the permission key, so create is looked up as inventory.create.
bool mayDoInventory(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("inventory.") + action);
}

QString inventoryRefusal(const QString& action)
{
    // The two-argument form of arg fills both places in one pass; for edit it gives "You do not
    // have permission to edit in the inventory module."
    return QStringLiteral("You do not have permission to %1 in the %2 module.").arg(action, QStringLiteral("inventory"));
}

// Keeps order, duplicates and empty entries, so the result has as many texts as the caller sent
// serials.
QStringList serialTexts(const QVariantList& serials)
{
    QStringList texts;
    texts.reserve(serials.size());
    for (const QVariant& serial : serials)
        texts.append(serial.toString());
    return texts;
}

} // namespace

QVariantList MobileBridge::products(const QString& search, int limit)
{
    // The limit goes to the query itself, so a keystroke reads one page of the catalogue
    // and a scanned code that matches exactly comes first.
    return rowsToList(DatabaseManager::instance().getAllItems(search, 0, 0, false, QString(), 0, -1, -1,
                                                              MobileQuery::listLimit(limit), false));
}

QVariantMap MobileBridge::product(int id)
{
    QVariantMap item = DatabaseManager::instance().getItem(id, false);
    // The quantity can then be read as stock_qty as well as stock. An unknown id must stay an
    // empty map, and adding the key would make it look found.
    if (!item.isEmpty())
        item.insert(QStringLiteral("stock_qty"), item.value(QStringLiteral("stock")));
    return item;
}

QVariantMap MobileBridge::itemDetails(int id)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap item = dm.getItem(id, false);
    // An empty map means not found, so it is returned before any key is added and the further
    // reads are skipped.
    if (item.isEmpty())
        return item;
    item.insert(QStringLiteral("transactions"), rowsToList(dm.getItemTransactionHistory(id, kDetailTradesPage, 0)));
    item.insert(QStringLiteral("serials"), rowsToList(dm.getItemSerials(id)));
    item.insert(QStringLiteral("stock_history"), rowsToList(dm.getStockHistoryDetailed(id)));
    item.insert(QStringLiteral("stock_breakdown"), dm.getStockBreakdown(id));
    // Either source is enough: variants known to the stock hooks, or the flag on the product
    // itself. The answer overwrites the flag as 1 or 0, so the caller sees one value whichever
    // source said yes.
    const bool hasVariants =
        VariantStockHooks::itemHasVariants(id) || item.value(QStringLiteral("has_variants")).toInt() != 0;
    item.insert(QStringLiteral("has_variants"), hasVariants ? 1 : 0);
    // The key is present even without variants, as an empty list.
    item.insert(QStringLiteral("variants"),
                hasVariants ? rowsToList(VariantStockHooks::variantsForItem(id, false)) : QVariantList());
    return item;
}

QString MobileBridge::formatStock(double quantity, const QString& primaryUnit, double conversionRate,
                                  const QString& secondaryUnit) const
{
    return QuantityText::stockQty(quantity, primaryUnit, conversionRate, secondaryUnit);
}

int MobileBridge::addItem(const QVariantMap& data, const QVariantList& serials)
{
    if (!mayDoInventory(QStringLiteral("create"))) {
        setError(inventoryRefusal(QStringLiteral("create")));
        return 0;
    }
    QString error;
    const int id = DatabaseManager::instance().addItem(data, serialTexts(serials), &error);
    // An id of zero or less is treated as a failed save. The error is written only then, so a
    // successful add leaves the last error as it was.
    if (id <= 0) {
        setError(error);
        return 0;
    }
    return id;
}

bool MobileBridge::updateItem(int id, const QVariantMap& data)
{
    if (!mayDoInventory(QStringLiteral("edit"))) {
        setError(inventoryRefusal(QStringLiteral("edit")));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().updateItem(id, data, &error)) {
        setError(error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteItem(int id)
{
    if (!mayDoInventory(QStringLiteral("delete"))) {
        setError(inventoryRefusal(QStringLiteral("delete")));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().deleteItem(id, &error)) {
        setError(error);
        return false;
    }
    return true;
}

QString MobileBridge::generateSku(int categoryId)
{
    return DatabaseManager::instance().generateSku(categoryId);
}

QVariantList MobileBridge::itemModels(int itemId)
{
    return rowsToList(DatabaseManager::instance().getItemModels(itemId));
}

QVariantList MobileBridge::brandModels(int brandId)
{
    return rowsToList(DatabaseManager::instance().getBrandModels(brandId));
}

// Brand models are part of the catalogue, so they are kept under the inventory rights
// like the products that carry them.
int MobileBridge::addBrandModel(int brandId, const QString& name, const QString& shortCode)
{
    if (!mayDoInventory(QStringLiteral("create"))) {
        setError(inventoryRefusal(QStringLiteral("create")));
        return 0;
    }
    QString error;
    const int id = DatabaseManager::instance().addBrandModel(brandId, name, shortCode, &error);
    if (id <= 0) {
        // If the data layer fails without giving a reason, the caller would get 0 beside an empty
        // error, so a general text stands in.
        setError(error.isEmpty() ? QStringLiteral("Could not add the model.") : error);
        return 0;
    }
    return id;
}

bool MobileBridge::updateBrandModel(int id, const QString& name, const QString& shortCode)
{
    if (!mayDoInventory(QStringLiteral("edit"))) {
        setError(inventoryRefusal(QStringLiteral("edit")));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().updateBrandModel(id, name, shortCode, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Could not update the model.") : error);
        return false;
    }
    return true;
}

bool MobileBridge::deleteBrandModel(int id)
{
    if (!mayDoInventory(QStringLiteral("delete"))) {
        setError(inventoryRefusal(QStringLiteral("delete")));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().deleteBrandModel(id, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Could not delete the model.") : error);
        return false;
    }
    return true;
}

QVariantList MobileBridge::itemSerials(int itemId)
{
    return rowsToList(DatabaseManager::instance().getItemSerials(itemId));
}

QVariantList MobileBridge::availableSerials(int itemId)
{
    return rowsToList(DatabaseManager::instance().getAvailableSerials(itemId));
}

bool MobileBridge::updateItemSerial(int itemId, const QString& oldSerialNo, const QString& newSerialNo)
{
    // Cleared before the permission check, so an error left by an earlier call cannot be taken for
    // this one's.
    setError(QString());
    RoleManager& roles = RoleManager::instance();
    // Any one of the three rights is enough, unlike the product and brand model edits above, which
    // ask for inventory.edit alone. The refusal names the inventory module whichever was missing.
    if (!roles.hasPermission(QStringLiteral("inventory.edit")) && !roles.hasPermission(QStringLiteral("products.edit"))
        && !roles.hasPermission(QStringLiteral("items.edit"))) {
        setError(inventoryRefusal(QStringLiteral("edit")));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().updateItemSerial(itemId, oldSerialNo, newSerialNo, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Could not update serial number.") : error);
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::serialTrackingEnabled() const
{
    return DatabaseManager::instance().isSerialTrackingEnabled();
}

bool MobileBridge::stockIn(int id, double qty, double unitCost, const QString& note, const QVariantList& serials)
{
    // Receiving stock asks for the create right, not edit.
    if (!mayDoInventory(QStringLiteral("create"))) {
        setError(inventoryRefusal(QStringLiteral("create")));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().stockIn(id, qty, unitCost, note, serialTexts(serials), &error, QString())) {
        setError(error);
        return false;
    }
    return true;
}

bool MobileBridge::stockInVariant(int itemId, int variantId, double qty, double unitCost, const QString& note)
{
    if (!mayDoInventory(QStringLiteral("create"))) {
        setError(inventoryRefusal(QStringLiteral("create")));
        return false;
    }
    // Written as !(qty > 0) so that NaN is refused too; qty <= 0 would let it through.
    if (variantId <= 0 || !(qty > 0)) {
        setError(QStringLiteral("Select a variant and quantity."));
        return false;
    }
    const QVariantMap variant = VariantStockHooks::variant(variantId);
    // An unknown variant reads as an empty map and is refused. A positive itemId must match the
    // variant's own: itemId 7 with a variant of product 9 is refused, while itemId 0 skips the
    // match.
    if (variant.isEmpty() || (itemId > 0 && variant.value(QStringLiteral("item_id")).toInt() != itemId)) {
        setError(QStringLiteral("The selected variant does not belong to this product."));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    // Stays 0 when warehouses are off. When they are on, a main warehouse must be found before any
    // stock is adjusted.
    int warehouseId = 0;
    if (dm.isWarehouseEnabled()) {
        warehouseId = dm.getMainWarehouseId();
        if (warehouseId <= 0) {
            setError(QStringLiteral("Select or configure a warehouse for this branch before receiving stock."));
            return false;
        }
    }
    QString error;
    // An empty note is passed on as "Stock In"; a note of spaces counts as a note and goes through
    // unchanged.
    if (!VariantStockHooks::adjust(variantId, qty, warehouseId, note.isEmpty() ? QStringLiteral("Stock In") : note,
                                   unitCost, &error)) {
        setError(error);
        return false;
    }
    setError(QString());
    return true;
}
