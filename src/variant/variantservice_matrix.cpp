#include "variant/variantservice.h"

#include "data/databasemanager.h"
#include "variant/variantservice_p.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace Variant {

using namespace Detail;

namespace {

QString matrixKey(const QString& size, const QString& color)
{
    return size + QLatin1Char('|') + color;
}

int firstId(QSqlDatabase db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

} // namespace

int VariantService::createVariantMatrix(int itemId, const QStringList& sizes, const QStringList& colors,
                                        const QVariantMap& priceOverrides, QString* err)
{
    if (!ensureReady(err) || itemId < 1)
        return 0;
    if (sizes.isEmpty() && colors.isEmpty()) {
        fail(err, QStringLiteral("At least one size or colour is required"));
        return 0;
    }
    const QStringList sizeList = sizes.isEmpty() ? QStringList{QString()} : sizes;
    const QStringList colorList = colors.isEmpty() ? QStringList{QString()} : colors;

    QSet<QString> existing;
    for (const QVariantMap& row : variantsForItem(itemId, false))
        existing.insert(matrixKey(row.value(QStringLiteral("size")).toString(),
                                  row.value(QStringLiteral("color")).toString()));

    int created = 0;
    for (const QString& rawSize : sizeList) {
        for (const QString& rawColor : colorList) {
            const QString size = trimmedText(rawSize);
            const QString color = trimmedText(rawColor);
            if (existing.contains(matrixKey(size, color)))
                continue;
            QVariantMap record{{QStringLiteral("item_id"), itemId},
                               {QStringLiteral("size"), size},
                               {QStringLiteral("color"), color}};
            for (const char* key : {"purchase_price", "sale_price", "wholesale_price"}) {
                const QString k = QLatin1String(key);
                if (priceOverrides.contains(k))
                    record.insert(k, priceOverrides.value(k));
            }
            QString addError;
            if (addVariant(record, &addError) > 0)
                ++created;
            else
                noteFirst(err, addError);
        }
    }
    if (created > 0)
        setItemHasVariants(itemId, true, nullptr);
    return created;
}

bool VariantService::applyRemoteVariant(int itemId, const QVariantMap& remote, QString* err)
{
    QSqlDatabase conn = db();
    const QString size = textOf(remote, QStringLiteral("size"));
    const QString color = textOf(remote, QStringLiteral("color"));
    QString sku = textOf(remote, QStringLiteral("sku"));

    // A SKU is only this product's identity on this device when no other product holds
    // it: generated SKUs fall back to local product ids, so another device's "P42-RED"
    // may well name a different local product. Such a variant is matched by size and
    // colour within its own product and keeps its local SKU.
    if (!sku.isEmpty()
        && firstId(conn, QStringLiteral("SELECT id FROM item_variants WHERE sku=? AND item_id<>? LIMIT 1"),
                   {sku, itemId})
               > 0) {
        qWarning().noquote() << "Pulled variant SKU" << sku << "belongs to another local product; kept the local SKU.";
        sku.clear();
    }
    int localId = 0;
    if (!sku.isEmpty())
        localId = firstId(conn, QStringLiteral("SELECT id FROM item_variants WHERE sku=? AND item_id=? ORDER BY id LIMIT 1"),
                          {sku, itemId});
    if (localId == 0)
        localId = firstId(conn,
                          QStringLiteral("SELECT id FROM item_variants WHERE item_id=? AND size=? AND color=? "
                                         "ORDER BY id LIMIT 1"),
                          {itemId, size, color});

    QVariantMap record{{QStringLiteral("item_id"), itemId},
                       {QStringLiteral("size"), size},
                       {QStringLiteral("color"), color}};
    if (!sku.isEmpty())
        record.insert(QStringLiteral("sku"), sku);
    for (const char* key : {"barcode", "min_stock", "is_active", "sort_order"}) {
        const QString k = QLatin1String(key);
        if (remote.contains(k))
            record.insert(k, remote.value(k));
    }
    if (localId == 0) {
        localId = addVariant(record, err);
        if (localId < 1)
            return false;
    } else {
        // item_id is not a column updateVariant writes, so a variant never changes product.
        record.remove(QStringLiteral("item_id"));
        if (!updateVariant(localId, record, err))
            return false;
    }

    // The size's prices in each of the product's branches; a record of an earlier release
    // names one branch for the prices it carries itself.
    QVariantList branchPrices;
    if (remote.contains(QStringLiteral("branch_prices"))) {
        branchPrices = remote.value(QStringLiteral("branch_prices")).toList();
    } else if (const QString uuid = remote.value(QStringLiteral("price_branch_uuid")).toString().trimmed(); !uuid.isEmpty()) {
        QVariantMap entry{{QStringLiteral("branch_uuid"), uuid}};
        for (const char* key : {"purchase_price", "sale_price", "wholesale_price"}) {
            if (remote.contains(QLatin1String(key)))
                entry.insert(QLatin1String(key), remote.value(QLatin1String(key)));
        }
        branchPrices.append(entry);
    }
    for (const QVariant& element : std::as_const(branchPrices)) {
        const QVariantMap entry = element.toMap();
        QVariantMap prices;
        for (const char* key : {"purchase_price", "sale_price", "wholesale_price"}) {
            const QString k = QLatin1String(key);
            // A price sent as null is no price (the size's own then), stored as such.
            if (entry.contains(k))
                prices.insert(k, entry.value(k).isNull() ? QVariant(QMetaType::fromType<double>()) : entry.value(k));
        }
        if (prices.isEmpty())
            continue;
        int branchId = 0;
        for (const char* key : {"branch_uuid", "branch_code"}) {
            const QString named = entry.value(QLatin1String(key)).toString().trimmed();
            if (branchId > 0 || named.isEmpty())
                continue;
            QSqlQuery b(conn);
            b.prepare(qstrcmp(key, "branch_uuid") == 0
                          ? QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND status='Active' "
                                           "AND (deleted_at IS NULL OR deleted_at='') LIMIT 1")
                          : QStringLiteral("SELECT id FROM branches WHERE lower(code)=lower(?) AND status='Active' "
                                           "AND (deleted_at IS NULL OR deleted_at='') LIMIT 1"));
            b.addBindValue(named);
            if (!b.exec())
                return fail(err, b.lastError().text());
            branchId = b.next() ? b.value(0).toInt() : 0;
        }
        // A branch this device does not know: its prices are not ours to keep, and the size is
        // merged all the same. A branch the product is not assigned to here yet keeps them: the
        // product's assignment may be pulled after the product, and the size is then sold
        // there at the price it was made with.
        if (branchId <= 0)
            continue;
        if (!saveBranchPrices(conn, localId, branchId, prices, err))
            return false;
    }
    return true;
}

bool VariantService::applyRemoteVariants(int itemId, const QVariantList& variants, QString* err)
{
    if (!ensureReady(err) || itemId < 1)
        return false;
    if (variants.isEmpty())
        return true;
    if (!setItemHasVariants(itemId, true, err))
        return false;
    for (const QVariant& element : variants) {
        const QVariantMap remote = element.toMap();
        if (remote.isEmpty())
            continue;
        if (!applyRemoteVariant(itemId, remote, err))
            return false;
    }
    emit variantChanged(itemId);
    return true;
}

} // namespace Variant
