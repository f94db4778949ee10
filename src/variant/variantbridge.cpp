/*
 * Passes variant calls from a QObject facade to the one shared VariantService and turns the
 * outcomes into values that Qt's meta-object callers can take. Reads hand back the service's
 * answer directly. Writes collect the service's error text and end in result(), which builds the
 * reply map and emits changed() on success, so listeners hear of a write only through that path.
 * The facade keeps no data of its own between calls.
 */
#include "variant/variantbridge.h"

#include "variant/variantservice.h"

namespace {

Variant::VariantService& service()
{
    return Variant::VariantService::instance();
}

// Lets the host construct the facade through the meta-type system.
const int kRegistered = qRegisterMetaType<VariantBridge*>("VariantBridge*");

} // namespace

VariantBridge::VariantBridge(QObject* parent)
    : QObject(parent)
{
    Q_UNUSED(kRegistered)
}

VariantBridge::~VariantBridge() = default;

// Starts from a copy of `extra`, so its keys are in the reply on failure too, and an "ok" key in
// it would be overwritten. changed() is emitted before the return: directly connected slots run
// before the caller has its answer. "error" is added only on failure.
QVariantMap VariantBridge::result(bool ok, const QString& error, const QVariantMap& extra)
{
    QVariantMap answer = extra;
    answer.insert(QStringLiteral("ok"), ok);
    if (ok)
        emit changed();
    else
        answer.insert(QStringLiteral("error"), error);
    return answer;
}

bool VariantBridge::itemHasVariants(int itemId) const
{
    return service().itemHasVariants(itemId);
}

QVariantList VariantBridge::variantsForItem(int itemId, bool activeOnly) const
{
    // Each map is wrapped in a QVariant, in the order the service gives.
    QVariantList list;
    for (const QVariantMap& row : service().variantsForItem(itemId, activeOnly))
        list.append(row);
    return list;
}

QVariantMap VariantBridge::variantMatrix(int itemId, int warehouseId) const
{
    return service().variantMatrix(itemId, warehouseId);
}

QVariantMap VariantBridge::getVariant(int variantId) const
{
    return service().getVariant(variantId);
}

QVariantMap VariantBridge::resolveBarcodeOrSku(const QString& code) const
{
    return service().resolveBarcodeOrSku(code);
}

QVariantMap VariantBridge::addVariant(const QVariantMap& data)
{
    QString err;
    const int id = service().addVariant(data, &err);
    // Only a positive id counts as success; 0 or less gives the error text and no "id".
    return id > 0 ? result(true, QString(), {{QStringLiteral("id"), id}}) : result(false, err);
}

QVariantMap VariantBridge::updateVariant(int variantId, const QVariantMap& data)
{
    QString err;
    const bool ok = service().updateVariant(variantId, data, &err);
    return result(ok, err);
}

QVariantMap VariantBridge::deleteVariant(int variantId)
{
    QString err;
    const bool ok = service().deleteVariant(variantId, &err);
    return result(ok, err);
}

QVariantMap VariantBridge::createVariantMatrix(int itemId, const QStringList& sizes, const QStringList& colors,
                                               const QVariantMap& prices)
{
    QString err;
    const int created = service().createVariantMatrix(itemId, sizes, colors, prices, &err);
    // Zero created without an error text is a success. A count of 3 with an error text gives ok
    // false, with "created" still 3.
    return result(created >= 0 && err.isEmpty(), err, {{QStringLiteral("created"), created}});
}

double VariantBridge::variantStock(int variantId, int warehouseId) const
{
    return service().variantStock(variantId, warehouseId);
}

QVariantMap VariantBridge::adjustVariantStock(int variantId, double delta, int warehouseId, const QString& note)
{
    QString err;
    if (!service().adjustVariantStock(variantId, delta, warehouseId, note, 0.0, &err))
        return result(false, err);
    // The caller gave only a difference, so the resulting stock is read back for the same variant
    // and warehouse, before changed() goes out.
    return result(true, QString(), {{QStringLiteral("stock"), service().variantStock(variantId, warehouseId)}});
}

QVariantMap VariantBridge::setVariantStock(int variantId, double quantity, int warehouseId)
{
    QString err;
    if (!service().setVariantStock(variantId, quantity, warehouseId, &err))
        return result(false, err);
    // Echoes the quantity asked for, without a second read.
    return result(true, QString(), {{QStringLiteral("stock"), quantity}});
}

QString VariantBridge::suggestSku(int itemId, const QString& size, const QString& color) const
{
    return service().suggestVariantSku(itemId, size, color);
}

QVariantMap VariantBridge::setItemHasVariants(int itemId, bool enabled)
{
    QString err;
    const bool ok = service().setItemHasVariants(itemId, enabled, &err);
    return result(ok, err);
}
