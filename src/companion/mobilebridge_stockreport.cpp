#include "companion/mobilebridge.h"

#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/settings/quantitytext.h"
#include "data/reports/reportreads.h"
#include "data/stock/stockvalue.h"
#include "data/stock/transitstock.h"

// The companion's stock list: the catalogue records of the branch view that match a search,
// each with its stock in its units, its value at purchase and at sale prices (with its goods
// on their way between two places of the view, still the shop's) and, for an item kept by
// model, its models. The list is held to the screens' ceiling, so a search
// costs what it shows, not the whole catalogue.

QVariantList MobileBridge::stockReport(const QString& search)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QList<QVariantMap> items =
        dm.getAllItems(search, 0, 0, false, QString(), 0, -1, -1, MobileQuery::kMostListRows, false);
    // The stock in view as the sheet values it (a medicine's good units at what their
    // batches cost, each size at its own): one read for the products of the list.
    QList<int> ids;
    ids.reserve(items.size());
    for (const QVariantMap& item : items)
        ids << item.value(QStringLiteral("id")).toInt();
    const QHash<int, QHash<int, StockValue::Held>> held = StockValue::byBranch(dm.database(), ids);
    // The goods on their way between two places of the view, product by product at what
    // they cost: one grouped read of the transfers still open.
    QHash<int, TransitStock::Value> transit;
    for (const QVariantList& row :
         ReportReads::allRows(dm.database(),
                              QStringLiteral("SELECT p.item_id, TOTAL(p.qty), TOTAL(p.qty * p.unit_cost) FROM (%1) p "
                                             "GROUP BY p.item_id")
                                  .arg(TransitStock::pendingSql(TransitStock::branchView())),
                              {}, 3)) {
        TransitStock::Value v;
        v.qty = row.value(1).toDouble();
        v.value = row.value(2).toDouble();
        v.read = true;
        transit.insert(row.value(0).toInt(), v);
    }
    QVariantList out;
    out.reserve(items.size());
    for (QVariantMap item : items) {
        const double stock = item.value(QStringLiteral("stock")).toDouble();
        item.insert(QStringLiteral("stock_qty"), item.value(QStringLiteral("stock")));
        QString text = QuantityText::stockQty(stock, item.value(QStringLiteral("unit_short")).toString(),
                                              item.value(QStringLiteral("conversion_rate")).toDouble(),
                                              item.value(QStringLiteral("secondary_unit_short")).toString());
        if (item.value(QStringLiteral("has_variants")).toInt() != 0)
            text.prepend(QStringLiteral("Variants \u00b7 "));
        item.insert(QStringLiteral("stock_display"), text);
        const TransitStock::Value onTheWay = transit.value(item.value(QStringLiteral("id")).toInt());
        item.insert(QStringLiteral("stock_cost_value"),
                    StockValue::inView(held.value(item.value(QStringLiteral("id")).toInt())).value + onTheWay.value);
        item.insert(QStringLiteral("stock_sale_value"),
                    (stock + onTheWay.qty) * item.value(QStringLiteral("sale_price")).toDouble());
        if (onTheWay.qty > 0) {
            item.insert(QStringLiteral("in_transit_qty"), onTheWay.qty);
            item.insert(QStringLiteral("in_transit_value"), onTheWay.value);
        }
        const QList<QVariantMap> models = dm.getItemModels(item.value(QStringLiteral("id")).toInt());
        if (!models.isEmpty()) {
            QVariantList list;
            QStringList parts;
            for (const QVariantMap& m : models) {
                list << m;
                parts << QStringLiteral("%1: %2").arg(m.value(QStringLiteral("name")).toString(),
                                                      QString::number(m.value(QStringLiteral("stock")).toDouble(), 'f', 0));
            }
            item.insert(QStringLiteral("models"), list);
            item.insert(QStringLiteral("model_display"), parts.join(QStringLiteral("  \u00b7  ")));
        }
        out << item;
    }
    return out;
}
