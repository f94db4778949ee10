/*
 * Keeps one process-wide set of callbacks and forwards stock questions and stock changes to it.
 * Each forwarding function first checks that its callback is set. Reads then fall back to zero,
 * false or an empty result, while the writes return false with a message. The check for a product
 * kept by size and colour asks the items table directly, so it answers even before `install` has
 * run.
 */
#include "data/stock/variantstockhooks.h"

#include "data/postingreads.h"

namespace VariantStockHooks {

namespace {

// Built on the first call, so `install` may run early in start-up whatever the order of static
// initialisation. Callers hold a reference into this object, so the set must not be replaced while
// a hook is running.
Hooks& installedVariantStockHooks()
{
    static Hooks hooks;
    return hooks;
}

} // namespace

// Replaces the whole set: a member left empty in `hooks` also drops the callback installed before
// it.
void install(Hooks hooks)
{
    installedVariantStockHooks() = std::move(hooks);
}

double stock(int variantId, int warehouseId)
{
    const Hooks& h = installedVariantStockHooks();
    return h.stock && variantId > 0 ? h.stock(variantId, warehouseId) : 0.0;
}

double cost(int variantId)
{
    const Hooks& h = installedVariantStockHooks();
    return h.cost && variantId > 0 ? h.cost(variantId) : 0.0;
}

bool adjust(const Change& change, QString* err)
{
    const Hooks& h = installedVariantStockHooks();
    if (!h.adjust) {
        if (err)
            *err = QStringLiteral("Size and colour stock cannot be changed: the variant module is not available.");
        return false;
    }
    // The hook writes to a local string, so it gets a valid pointer even when the caller passed
    // none, and a refusal without a reason can still be given a text.
    QString reason;
    if (h.adjust(change, &reason))
        return true;
    if (err)
        *err = reason.isEmpty() ? QStringLiteral("Insufficient variant stock.") : reason;
    return false;
}

bool adjust(int variantId, double delta, int warehouseId, const QString& note, double unitCost, QString* err,
            const QString& movement)
{
    Change change;
    change.variantId = variantId;
    change.delta = delta;
    // A negative warehouse becomes 0, so -1 is posted as no warehouse. The overload taking a
    // Change passes its warehouse on as it stands.
    change.warehouseId = qMax(0, warehouseId);
    change.movement = movement;
    change.note = note;
    change.unitCost = unitCost;
    return adjust(change, err);
}

bool itemHasVariants(int itemId)
{
    const Hooks& h = installedVariantStockHooks();
    return h.itemHasVariants && itemId > 0 && h.itemHasVariants(itemId);
}

QList<QVariantMap> variantsForItem(int itemId, bool activeOnly)
{
    const Hooks& h = installedVariantStockHooks();
    return h.variantsForItem && itemId > 0 ? h.variantsForItem(itemId, activeOnly) : QList<QVariantMap>();
}

QVariantMap variant(int variantId)
{
    const Hooks& h = installedVariantStockHooks();
    return h.variant && variantId > 0 ? h.variant(variantId) : QVariantMap();
}

bool adjustTransferredRow(int variantId, int branchId, int warehouseId, double delta, QString* err)
{
    const Hooks& h = installedVariantStockHooks();
    if (!h.adjustTransferredRow) {
        if (err)
            *err = QStringLiteral("Size and colour stock cannot be changed: the variant module is not available.");
        return false;
    }
    // Unlike the reads, the ids go to the hook unchecked, and `err` is handed over as it came,
    // null included.
    return h.adjustTransferredRow(variantId, branchId, warehouseId, delta, err);
}

bool applyRemoteVariants(int itemId, const QVariantList& variants, QString* err)
{
    const Hooks& h = installedVariantStockHooks();
    if (!h.applyRemoteVariants) {
        if (err)
            *err = QStringLiteral("Sizes and colours cannot be applied: the variant module is not available.");
        return false;
    }
    return h.applyRemoteVariants(itemId, variants, err);
}

bool branchStockMatchesVariants(int itemId, int branchId, QString* err)
{
    const Hooks& h = installedVariantStockHooks();
    return !h.branchStockMatchesVariants || h.branchStockMatchesVariants(itemId, branchId, err);
}

bool keptByVariant(const QSqlDatabase& db, int itemId)
{
    if (itemId < 1)
        return false;
    // An unknown item, a NULL flag and a failed read all give false, so false does not prove that
    // the product has no variants.
    PostingReads::KeptStatement& q =
        PostingReads::query(db, QStringLiteral("SELECT COALESCE(has_variants,0) FROM items WHERE id=?"));
    q.addBindValue(itemId);
    const bool kept = q.exec() && q.next() && q.value(0).toInt() == 1;
    // The statement is held by reference and outlives this call, so its cursor is closed here,
    // after the value was taken from the row.
    q.finish();
    return kept;
}

QString refusalFor(const QString& itemName)
{
    return QStringLiteral("%1 is kept by size and colour: choose a size and colour for it.").arg(itemName);
}

} // namespace VariantStockHooks
