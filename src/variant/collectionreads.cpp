#include "variant/collectionreads.h"

#include "data/catalogue/itemlistcounts.h"
#include "data/databasemanager.h"
#include "variant/variantservice.h"
#include "variant/variantservice_p.h"

#include <QDebug>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

namespace Variant::Collections {

namespace {

// The products in the read scope with their stock and sale price, as SQL pieces over `i`.
struct CollectionScope
{
    QString from;  // " FROM items i ... WHERE <scope> AND i.item_type != 'Service'"
    QString stock; // the product's stock
    QString price; // its sale price
    QVariantList binds;
};

// Once found on a connection's file the variant tables stay: the answer is kept.
bool variantTablesPresent(const QSqlDatabase& db)
{
    static QHash<QString, bool> present;
    if (present.value(db.connectionName()))
        return true;
    QSqlQuery q(db);
    const bool found = q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' "
                                             "AND name IN ('item_variants','item_variant_stock')"))
        && q.next() && q.value(0).toInt() == 2;
    if (found)
        present.insert(db.connectionName(), true);
    return found;
}

std::optional<CollectionScope> collectionScope(const QSqlDatabase& db, bool productsFirst)
{
    const Detail::ReadScope scope = Detail::readScope();
    if (!scope.allowed)
        return std::nullopt;
    CollectionScope out;
    QString plain;
    // The cards' page is read in name order off the name index, so the products lead the
    // join there (CROSS JOIN keeps them first); the figures read every product anyway and
    // are led by the branch's rows.
    if (scope.all) {
        out.from = QStringLiteral(" FROM items i WHERE EXISTS (SELECT 1 FROM item_branches ibs WHERE ibs.item_id=i.id "
                                  "AND ibs.branch_id IN (SELECT id FROM branches))");
        plain = QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                               "AND bs.branch_id IN (SELECT id FROM branches)),0)");
        out.price = QStringLiteral("COALESCE(i.sale_price,0)");
    } else {
        out.from = QStringLiteral(" FROM items i %1 item_branches ibp ON ibp.item_id=i.id AND ibp.branch_id=? "
                                  "LEFT JOIN item_branch_stock bst ON bst.item_id=i.id AND bst.branch_id=? WHERE 1=1")
                       .arg(productsFirst ? QStringLiteral("CROSS JOIN") : QStringLiteral("JOIN"));
        out.binds << scope.branchId << scope.branchId;
        plain = QStringLiteral("COALESCE(bst.qty,0)");
        out.price = QStringLiteral("COALESCE(ibp.sale_price, i.sale_price, 0)");
    }
    out.from += QStringLiteral(" AND COALESCE(i.item_type,'') != 'Service'");
    out.stock = plain;
    if (variantTablesPresent(db)) {
        // The variants' stock, in the same scope, where the product is kept by variant: led by
        // the product's variants (CROSS JOIN keeps the order), each one's stock row found
        // by variant and branch; led by the branch, every variant stock row of the branch
        // would be read for each product.
        QVariantList variantBinds;
        const QString variantScope = Detail::scopeBranchClause(scope, QStringLiteral("s"), &variantBinds);
        QString scoped = variantScope;
        if (!variantBinds.isEmpty())
            scoped.replace(QLatin1Char('?'), QString::number(variantBinds.first().toInt()));
        out.stock = QStringLiteral("CASE WHEN i.has_variants=1 AND EXISTS (SELECT 1 FROM item_variants v "
                                   "WHERE v.item_id=i.id) THEN COALESCE((SELECT SUM(s.quantity) FROM item_variants v "
                                   "CROSS JOIN item_variant_stock s ON s.variant_id=v.id WHERE v.item_id=i.id%1),0) ELSE %2 END")
                        .arg(scoped, plain);
    }
    return out;
}

bool runCollectionRead(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "Collections could not be read:" << q.lastError().text();
        return false;
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "Collections could not be read:" << q.lastError().text();
        return false;
    }
    return true;
}

const QString kCollectionKey = QStringLiteral("lower(TRIM(COALESCE(i.collection,'')))");

// The overview as kept in the file: [products, without, variants, stock, value, [key, name, count]...].
QString keptText(const Overview& o)
{
    QJsonArray a{o.products, o.withoutCollection, o.variants, o.stock, o.value};
    for (const Tab& t : o.tabs)
        a.append(QJsonArray{t.key, t.name, t.count});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

std::optional<Overview> fromKeptText(const QString& text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    const QJsonArray a = doc.array();
    if (!doc.isArray() || a.size() < 5)
        return std::nullopt;
    Overview o;
    o.products = a.at(0).toInt();
    o.withoutCollection = a.at(1).toInt();
    o.variants = a.at(2).toInt();
    o.stock = a.at(3).toDouble();
    o.value = a.at(4).toDouble();
    for (qsizetype i = 5; i < a.size(); ++i) {
        const QJsonArray t = a.at(i).toArray();
        if (t.size() != 3)
            return std::nullopt;
        o.tabs.append({t.at(0).toString(), t.at(1).toString(), t.at(2).toInt()});
    }
    return o;
}

std::optional<Overview> readOverview(QSqlDatabase db, const CollectionScope& scope)
{
    const bool variants = variantTablesPresent(db);
    // One grouped pass: per collection its count, stock, value and variants; the spelling of
    // the product first in name order (SQLite takes the bare column from the MIN row).
    const QString sql =
        QStringLiteral("SELECT %1 AS k, MIN(i.name COLLATE NOCASE), TRIM(COALESCE(i.collection,'')), COUNT(*), "
                       "SUM(%2), SUM(%3 * (%2)), SUM(%4)")
            .arg(kCollectionKey, scope.stock, scope.price,
                 variants ? QStringLiteral("CASE WHEN i.has_variants=1 THEN (SELECT COUNT(*) FROM item_variants v "
                                           "WHERE v.item_id=i.id) ELSE 0 END")
                          : QStringLiteral("0"))
        + scope.from + QStringLiteral(" GROUP BY k ORDER BY k");
    QSqlQuery q(db);
    if (!runCollectionRead(q, sql, scope.binds))
        return std::nullopt;
    Overview out;
    while (q.next()) {
        const int count = q.value(3).toInt();
        out.products += count;
        out.stock += q.value(4).toDouble();
        out.value += q.value(5).toDouble();
        out.variants += q.value(6).toInt();
        const QString key = q.value(0).toString();
        if (key.isEmpty())
            out.withoutCollection += count;
        else
            out.tabs.append({key, q.value(2).toString(), count});
    }
    return out;
}

} // namespace

std::optional<Overview> overview()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const std::optional<CollectionScope> scope = collectionScope(db, false);
    if (!scope)
        return std::nullopt;
    // The grouped pass reads every product of the scope: its answer is kept (in the file too,
    // so a later session's first show reads it) until a product, its stock, prices or sizes
    // and colours change. The cards' pages are short reads and are not kept.
    const Detail::ReadScope readScope = Detail::readScope();
    const QString key = QStringLiteral("collections|overview|%1|%2")
                            .arg(readScope.all ? QStringLiteral("all") : QString::number(readScope.branchId))
                            .arg(variantTablesPresent(db) ? 1 : 0);
    const std::optional<qint64> version = ItemListCounts::version(db, ItemListCounts::List::Collections);
    if (version) {
        if (const std::optional<QString> text = ItemListCounts::lookupKeptText(db, key, *version)) {
            if (std::optional<Overview> kept = fromKeptText(*text)) {
                kept->keptAs = key + QLatin1Char('|') + QString::number(*version);
                return kept;
            }
        }
    }
    std::optional<Overview> read = readOverview(db, *scope);
    if (read && version) {
        ItemListCounts::storeKeptText(db, key, *version, keptText(*read));
        read->keptAs = key + QLatin1Char('|') + QString::number(*version);
    }
    return read;
}


std::optional<QList<Entry>> page(const Filter& filter, int offset, int limit)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    const std::optional<CollectionScope> scope = collectionScope(db, filter.order == Order::Name);
    if (!scope)
        return std::nullopt;
    QList<Entry> entries;
    if (limit <= 0)
        return entries;
    QString where;
    QVariantList binds = scope->binds;
    if (!filter.everyCollection) {
        where += QStringLiteral(" AND %1 = ?").arg(kCollectionKey);
        // An empty key is bound as empty text, never as NULL.
        const QString key = filter.collectionKey.trimmed().toLower();
        binds << (key.isEmpty() ? QStringLiteral("") : key);
    }
    const QString text = filter.text.trimmed();
    if (!text.isEmpty()) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        where += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.sku LIKE ? ESCAPE '\\')");
        const QString pattern = QLatin1Char('%') + escaped + QLatin1Char('%');
        binds << pattern << pattern;
    }
    QString order;
    switch (filter.order) {
    case Order::StockHighFirst: order = QStringLiteral("stock DESC, "); break;
    case Order::StockLowFirst: order = QStringLiteral("stock ASC, "); break;
    case Order::PriceHighFirst: order = QStringLiteral("price DESC, "); break;
    case Order::Name: break;
    }
    const QString sql =
        QStringLiteral("SELECT i.id, i.name, i.sku, i.image_path, i.gender, i.size_system, i.min_stock, "
                       "TRIM(COALESCE(i.collection,'')), %1 AS stock, %2 AS price, i.has_variants")
            .arg(scope->stock, scope->price)
        + scope->from + where + QStringLiteral(" ORDER BY ") + order
        + QStringLiteral("i.name COLLATE NOCASE, i.id LIMIT ? OFFSET ?");
    binds << limit << qMax(0, offset);
    QSqlQuery q(db);
    if (!runCollectionRead(q, sql, binds))
        return std::nullopt;
    QList<int> withVariants;
    while (q.next()) {
        Entry e;
        e.id = q.value(0).toInt();
        e.row = {{QStringLiteral("id"), e.id},
                 {QStringLiteral("name"), q.value(1)},
                 {QStringLiteral("sku"), q.value(2)},
                 {QStringLiteral("image_path"), q.value(3)},
                 {QStringLiteral("gender"), q.value(4)},
                 {QStringLiteral("size_system"), q.value(5)},
                 {QStringLiteral("min_stock"), q.value(6)}};
        e.collection = q.value(7).toString();
        e.stock = q.value(8).toDouble();
        e.price = q.value(9).toDouble();
        if (q.value(10).toInt() == 1)
            withVariants << e.id;
        entries.append(e);
    }
    if (!withVariants.isEmpty()) {
        const QHash<int, QList<QVariantMap>> variants = VariantService::instance().variantsByItem(withVariants);
        for (Entry& e : entries)
            e.variants = variants.value(e.id);
    }
    return entries;
}

} // namespace Variant::Collections
