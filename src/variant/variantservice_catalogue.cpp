/*
 * Reads many products' variants in one statement and groups them by product id. Both overloads
 * share one private read, where a null list means the whole catalogue. A refused read scope and a
 * failed query both give an empty hash, just like having no variants.
 */
#include "variant/variantservice.h"

#include "variant/variantservice_p.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace Variant {

using namespace Detail;

QHash<int, QList<QVariantMap>> VariantService::variantsByItem() const
{
    return variantsOfItems(nullptr);
}

QHash<int, QList<QVariantMap>> VariantService::variantsByItem(const QList<int>& itemIds) const
{
    // Null means every product, so an empty page must stop here.
    if (itemIds.isEmpty())
        return {};
    return variantsOfItems(&itemIds);
}

QHash<int, QList<QVariantMap>> VariantService::variantsOfItems(const QList<int>* itemIds) const
{
    QHash<int, QList<QVariantMap>> byItem;
    const ReadScope scope = readScope();
    if (!scope.allowed)
        return byItem;
    QVariantList binds;
    // The scope limits only the stock subquery: a variant without stock there is still listed,
    // with 0.
    const QString stockScope = scopeBranchClause(scope, QStringLiteral("s"), &binds);
    QString only;
    if (itemIds) {
        QStringList ids;
        for (int id : *itemIds)
            ids << QString::number(id);
        // Ids are ints written into the text, so `binds` holds the scope's values alone.
        only = QStringLiteral(" AND v.item_id IN (%1)").arg(ids.join(QLatin1Char(',')));
    }
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT v.id, v.item_id, v.sku, v.size, v.color, v.min_stock, v.is_active, v.sort_order, "
                             "COALESCE((SELECT SUM(s.quantity) FROM item_variant_stock s WHERE s.variant_id=v.id")
              + stockScope
              + QStringLiteral("),0) AS stock FROM item_variants v JOIN items i ON i.id=v.item_id "
                               "WHERE i.has_variants=1")
              + only + QStringLiteral(" ORDER BY v.item_id, v.sort_order, v.size, v.color"));
    for (const QVariant& b : std::as_const(binds))
        q.addBindValue(b);
    if (!q.exec())
        return byItem;
    const QSqlRecord rec = q.record();
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        row.insert(QStringLiteral("stock"), q.value(QStringLiteral("stock")).toDouble());
        // Column 1 is item_id, so the SELECT order matters; appending keeps the ORDER BY order
        // within each product.
        byItem[q.value(1).toInt()].append(row);
    }
    return byItem;
}

} // namespace Variant
