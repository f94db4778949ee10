#include "restaurant/restaurantservice.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/schema/trigramindex.h"
#include "restaurant/restaurantservice_p.h"

#include <QSqlQuery>
#include <QVariantList>

// The menu is the shop's catalogue seen through the restaurant columns: the categories,
// the dishes and products of a category or a search, and the staff who wait at tables.

namespace Restaurant {

using namespace ServiceDetail;

namespace {

constexpr int kMenuItemLimit = 500;
// Matches of the products' trigram index below which they are read and sorted.
constexpr int kFewMenuMatches = 2000;

// Whether the products' trigram index (where the file has it) names fewer than
// kFewMenuMatches items for the phrase.
bool fewMenuMatches(const QSqlDatabase& db, const QString& text)
{
    QVariantList binds;
    const QString ids =
        TrigramIndex::matchingIds(db, QStringLiteral("items_search"), TrigramIndex::phrase(text), {text}, &binds);
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM (%1 LIMIT ?)").arg(ids)))
        return false;
    for (const QVariant& value : std::as_const(binds))
        q.addBindValue(value);
    q.addBindValue(kFewMenuMatches);
    return q.exec() && q.next() && q.value(0).toInt() < kFewMenuMatches;
}

constexpr int kWaiterLimit = 200;

// The waiter of a restaurant: these words in the designation ("Head Waiter", "SERVER",
// "Chief Steward" and the Bengali word for waiter, written with the nukta sign), or a
// restaurant department.
const char kWaiterCondition[] =
    " AND (COALESCE(a.designation, e.designation) LIKE '%waiter%' OR COALESCE(a.designation, e.designation) LIKE "
    "'%server%' OR COALESCE(a.designation, e.designation) LIKE '%steward%' OR COALESCE(a.designation, e.designation) "
    "LIKE ? OR COALESCE(a.department, e.department) LIKE '%restaurant%')";

QString waiterBengaliPattern()
{
    return QStringLiteral("%") + QString::fromUtf16(u"\u0993\u09AF\u09BC\u09C7\u099F\u09BE\u09B0")
        + QStringLiteral("%");
}

} // namespace

QList<QVariantMap> RestaurantService::menuCategories() const
{
    QList<QVariantMap> out;
    QSqlQuery q(db());
    if (!q.exec(QStringLiteral("SELECT id, name, COALESCE(parent_id,0) FROM categories "
                               "WHERE active=1 OR active IS NULL ORDER BY COALESCE(sort_order,0), name COLLATE NOCASE")))
        return out;
    while (q.next()) {
        out.append({{QStringLiteral("id"), q.value(0).toInt()},
                    {QStringLiteral("name"), q.value(1).toString()},
                    {QStringLiteral("parent_id"), q.value(2).toInt()}});
    }
    return out;
}

QList<QVariantMap> RestaurantService::menuItems(int categoryId, const QString& search) const
{
    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    // The branch's own stock where one branch is chosen (every branch's for an
    // administrator's All Branches view); the catalogue's figure with no branch at all.
    const bool branchView = dm.branchStockActive() || (ctx.isAllBranches() && ctx.isAdminLike());
    const QString stock = branchView ? dm.branchStockExpr(QStringLiteral("i")) : QStringLiteral("COALESCE(i.stock,0)");
    // A dish has no stock of its own: its own switch says whether the kitchen serves it.
    // The list is read in name order through the name index (of the category, when one is
    // given) and stops at the cap, so the menu's first screen costs the same with 500 or
    // 50,000 items; the active test is written so that no type index is preferred to it.
    QString sql = QStringLiteral(
                      "SELECT i.id, i.name, i.sale_price, i.image_path, i.category_id, i.item_type, "
                      "CASE WHEN i.item_type='Product' THEN (CASE WHEN %1 > 0 THEN 1 ELSE 0 END) "
                      "ELSE (CASE WHEN COALESCE(i.is_available,1)<>0 THEN 1 ELSE 0 END) END AS is_available, "
                      "%1 AS stock, COALESCE(i.is_veg,0) AS is_veg, COALESCE(i.kitchen_station,'') AS kitchen_station, "
                      "COALESCE(i.cooking_time_min,0) AS cooking_time_min, COALESCE(i.vat_percent,0) AS vat_percent, "
                      "COALESCE(i.food_cost,0) AS food_cost FROM items i "
                      "WHERE COALESCE(i.is_active,1)=1 AND i.item_type IN ('Menu','Product')")
                      .arg(stock);
    QVariantList binds;
    if (categoryId > 0) {
        sql += QStringLiteral(" AND i.category_id=?");
        binds << categoryId;
    }
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        // A rare text of three characters or more: the few items the products' trigram index
        // names as holding it (a superset of what LIKE matches) are read and sorted, instead
        // of a walk of the name index that finds nothing before the end of the catalogue.
        // A common or short text walks the name index until the list is full.
        if (TrigramIndex::answers(text) && fewMenuMatches(db(), text)) {
            sql.replace(QStringLiteral("FROM items i WHERE"), QStringLiteral("FROM items i NOT INDEXED WHERE"));
            sql += QStringLiteral(" AND i.id IN (%1)")
                       .arg(TrigramIndex::matchingIds(db(), QStringLiteral("items_search"), TrigramIndex::phrase(text),
                                                      {text}, &binds));
        }
        sql += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR i.item_code LIKE ? ESCAPE '\\')");
        binds << likeContains(text) << likeContains(text);
    }
    // Only what the branch may sell: a sale refuses an item not assigned to it.
    if (dm.itemScopeActive()) {
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM item_branches ib WHERE ib.item_id=i.id AND ib.branch_id=?)");
        binds << dm.currentBranchId();
    }
    sql += QStringLiteral(" ORDER BY i.name COLLATE NOCASE LIMIT %1").arg(kMenuItemLimit);

    QList<QVariantMap> out;
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant& bind : binds)
        q.addBindValue(bind);
    if (!q.exec())
        return out;
    while (q.next())
        out.append(rowMap(q));
    return out;
}

QList<QVariantMap> RestaurantService::waiters() const
{
    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    QString scope;
    QVariantList scopeBinds;
    // A person's terms in a branch (designation, department, status) are their assignment
    // there, as the HR page writes them; the person's own columns are what older files
    // and people without an assignment have.
    const int branch = ctx.isAllBranches() ? 0 : dm.currentBranchId();
    // Where employees are assigned to branches, a branch's waiters are its own (and those
    // not assigned to any branch yet).
    if (!ctx.isSingleBranchMode() && !ctx.isAllBranches() && dm.currentBranchId() > 0) {
        scope = QStringLiteral(" AND (EXISTS (SELECT 1 FROM hr_employee_branches a WHERE a.employee_id=e.employee_id "
                               "AND a.branch_id=?) OR NOT EXISTS (SELECT 1 FROM hr_employee_branches a "
                               "WHERE a.employee_id=e.employee_id))");
        scopeBinds << dm.currentBranchId();
    }
    const auto run = [&](bool onlyWaiters) {
        QList<QVariantMap> out;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT e.id, e.name FROM hr_employees e LEFT JOIN hr_employee_branches a "
                                 "ON a.employee_id=e.employee_id AND a.branch_id=? "
                                 "WHERE COALESCE(a.status, e.status, 'Active') NOT IN ('Inactive','Resigned','Terminated')")
                  + scope + (onlyWaiters ? QLatin1String(kWaiterCondition) : QLatin1String(""))
                  + QStringLiteral(" ORDER BY e.name COLLATE NOCASE LIMIT %1").arg(kWaiterLimit));
        q.addBindValue(branch);
        for (const QVariant& bind : scopeBinds)
            q.addBindValue(bind);
        if (onlyWaiters)
            q.addBindValue(waiterBengaliPattern());
        if (!q.exec())
            return out;
        while (q.next())
            out.append({{QStringLiteral("id"), q.value(0).toInt()}, {QStringLiteral("name"), q.value(1).toString()}});
        return out;
    };
    QList<QVariantMap> named = run(true);
    return named.isEmpty() ? run(false) : named;
}

} // namespace Restaurant
