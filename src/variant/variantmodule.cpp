#include "variant/variantmodule.h"

#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "data/stock/variantstockhooks.h"
#include "variant/variantmend.h"
#include "variant/variantschema.h"
#include "variant/variantservice.h"

#include <QDebug>

namespace Variant {

namespace {

// Pharmacy 10, variants 20, expiry 30: each module's tables may use the ones ranked before.
constexpr int kSchemaRank = 20;

// A product's variants as its sync record carries them: every variant, active or not, with
// its own alert level (the product's, which a size without one takes, is read from the
// product on each device) and its prices in each of the product's branches, whatever branch
// this device looks at when the record is made; stock travels as movements of its own.
QVariantList variantsPayload(int itemId)
{
    QVariantList list;
    for (const QVariantMap& row : VariantService::instance().variantsAsRecorded(itemId))
        list.append(row);
    return list;
}

} // namespace

void registerModule()
{
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, kSchemaRank, QStringLiteral("Variant schema"),
                                [](QSqlDatabase db, QString* err) { return ensureSchema(db, err); },
                                QLatin1String(kSchemaMarker), kSchemaVersion});
    // Products an earlier pull made of a variant's SKU go back into their variants.
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Mends, kSchemaRank,
                                QStringLiteral("Size and colour products could not be folded into their variants"),
                                [](QSqlDatabase db, QString* err) {
                                    int mended = 0;
                                    if (!mendShadowProducts(db, &mended, err))
                                        return false;
                                    if (mended > 0)
                                        qInfo() << "Folded" << mended
                                                << "product(s) made of a variant's SKU into their variants";
                                    return true;
                                }});

    DatabaseManager::setItemVariantsPayload(&variantsPayload);

    // Every document's variant lines read and change variant stock through the service.
    VariantStockHooks::Hooks hooks;
    hooks.stock = [](int variantId, int warehouseId) {
        return VariantService::instance().availableVariantStock(variantId, warehouseId);
    };
    hooks.adjust = [](const VariantStockHooks::Change& c, QString* err) {
        return VariantService::instance().adjustVariantStock(c.variantId, c.delta, c.warehouseId, c.note, c.unitCost,
                                                             err, c.movement);
    };
    hooks.cost = [](int variantId) { return VariantService::instance().variantCost(variantId); };
    hooks.itemHasVariants = [](int itemId) { return VariantService::instance().itemHasVariants(itemId); };
    hooks.variantsForItem = [](int itemId, bool activeOnly) {
        return VariantService::instance().variantsForItem(itemId, activeOnly);
    };
    hooks.variant = [](int variantId) { return VariantService::instance().getVariant(variantId); };
    hooks.adjustTransferredRow = [](int variantId, int branchId, int warehouseId, double delta, QString* err) {
        return VariantService::instance().adjustTransferredVariantRow(variantId, branchId, warehouseId, delta, err);
    };
    hooks.applyRemoteVariants = [](int itemId, const QVariantList& variants, QString* err) {
        return VariantService::instance().applyRemoteVariants(itemId, variants, err);
    };
    hooks.branchStockMatchesVariants = [](int itemId, int branchId, QString* err) {
        return VariantService::instance().branchStockMatchesVariants(itemId, branchId, err);
    };
    VariantStockHooks::install(std::move(hooks));

    // A product's variant flag, written with the product record, follows the service's rule.
    DatabaseManager::setVariantFlagSwitch([](int itemId, bool enabled, QString* err) {
        return VariantService::instance().setItemHasVariants(itemId, enabled, err);
    });
}

} // namespace Variant
