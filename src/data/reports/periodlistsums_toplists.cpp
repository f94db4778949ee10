#include "data/reports/periodlistsums.h"

#include "data/reports/periodlistsums_parts.h"

#include "data/reports/keptsumsql.h"
#include "data/reports/reportreads.h"

#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

// The top items and top customers of a period, read off the name sums in the order they rank.
namespace PeriodListSums {

using namespace Parts;
using KeptSumSql::quoted;

namespace {

// A name as the top lists key it: whether it is none, and its text.
using NameKey = std::pair<bool, QString>;

// Where a top list ranks its names: the kept table with a row per period, branch and name,
// its figures (the first the count of rows), which of them ranks (largest first) and, for
// the customers, which counts the sales holding a total (a name none of whose sales holds
// one comes last, as a sum of nothing does); and the columns the documents' rows (as
// periodRows gives them) hold the same figures under.
struct RankTable
{
    QString table, index;
    QStringList figures;
    QStringList rowColumns;
    int key = 1;
    int keyCount = -1;
};

struct Ranked
{
    NameKey name;
    std::vector<qint64> f;
    bool ranks(const RankTable& t) const { return t.keyCount < 0 || f[size_t(t.keyCount)] > 0; }
};

// `a` comes before `b` in the list: the ranking figure largest first, a name without one
// last, equal ones by name as SQLite orders text.
bool before(const RankTable& t, const Ranked& a, const Ranked& b)
{
    const bool ra = a.ranks(t), rb = b.ranks(t);
    if (ra != rb)
        return ra;
    if (ra && a.f[size_t(t.key)] != b.f[size_t(t.key)])
        return a.f[size_t(t.key)] > b.f[size_t(t.key)];
    if (a.name.first != b.name.first)
        return !a.name.first;
    return a.name.second.toUtf8() < b.name.second.toUtf8();
}

// One kept period and branch the period takes whole: its names walked down the ranking
// index, and its rows looked up by name.
struct RankList
{
    QString period;
    qint64 branch = 0;
    std::unique_ptr<QSqlQuery> walk, lookup;
    qint64 last = 0;
    bool done = false;
};

// The names of the period in the order of its top list, each with its figures over the
// period, as far as they rank the first `limit`: the kept periods the period takes whole
// are walked down their ranking indexes side by side, and the names its days of documents
// and its sales dated any other way hold are added up first. A name met is looked up in
// every kept period, so its figures are whole; a name not met yet has in no kept period
// more than where that walk stands, nor anything from the documents, so the walks stop
// once `limit` names rank above the sum of those. A month or a year then reads its first
// few index entries, not every name it sold. nullopt when the period takes a kept period
// off (a year less some months) or its days hold many names, where grouping every row is
// as quick; or a read failed.
// The first names of a period's top list, the kept periods and branches it took whole and
// the rest of it (days of documents and sales dated any other way).
struct RankedPeriod
{
    std::vector<Ranked> names;
    QList<std::pair<QString, qint64>> kept;
    Plan days;
};

std::optional<RankedPeriod> rankedNames(const QSqlDatabase& db, const Plan& plan, const RankTable& t,
                                               const QStringList& keys, const QStringList& rowFigures,
                                               const QString& rowTable, const QString& saleFilter,
                                               const std::function<QString(const QString& where, int sign)>& documents,
                                               int limit)
{
    RankedPeriod ranked;
    Plan& days = ranked.days;
    days = plan;
    days.spans.clear();
    if (limit <= 0)
        return ranked;
    std::vector<RankList> lists;
    for (const Span& p : plan.spans) {
        if (p.kept.isEmpty()) {
            days.spans << p;
            continue;
        }
        if (p.sign < 0)
            return std::nullopt;
        for (const qint64 branch : plan.branches.value(p.kept)) {
            RankList l;
            l.period = p.kept;
            l.branch = branch;
            ranked.kept.append({l.period, l.branch});
            lists.push_back(std::move(l));
        }
    }
    const QString figures = t.figures.join(QStringLiteral(", "));
    for (RankList& l : lists) {
        l.walk = std::make_unique<QSqlQuery>(db);
        l.lookup = std::make_unique<QSqlQuery>(db);
        l.lookup->setForwardOnly(true);
        if (!ReportReads::run(*l.walk,
                              QStringLiteral("SELECT name_null, name, %1 FROM %2 INDEXED BY %3 WHERE period = ? AND "
                                             "branch_id = ? ORDER BY %4 DESC, name_null, name")
                                  .arg(figures, t.table, t.index, t.figures.at(t.key)),
                              {l.period, l.branch})
            || !l.lookup->prepare(QStringLiteral("SELECT %1 FROM %2 WHERE period = ? AND branch_id = ? AND "
                                                 "name_null = ? AND name = ?")
                                      .arg(figures, t.table)))
            return std::nullopt;
    }
    const int count = int(t.figures.size());
    const auto addFrom = [&](size_t except, Ranked& r) {
        for (size_t i = 0; i < lists.size(); ++i) {
            if (i == except)
                continue;
            QSqlQuery& q = *lists[i].lookup;
            q.bindValue(0, lists[i].period);
            q.bindValue(1, lists[i].branch);
            q.bindValue(2, r.name.first ? 1 : 0);
            q.bindValue(3, r.name.second);
            if (!q.exec())
                return false;
            if (q.next())
                for (int c = 0; c < count; ++c)
                    r.f[size_t(c)] += q.value(c).toLongLong();
            q.finish();
        }
        return true;
    };
    QHash<NameKey, size_t> seen;
    std::vector<Ranked> met;
    // The `limit` largest ranking figures of the names met that are listed, smallest on top.
    std::priority_queue<qint64, std::vector<qint64>, std::greater<qint64>> best;
    const auto meet = [&](Ranked&& r) {
        if (r.f[0] > 0 && r.ranks(t)) {
            best.push(r.f[size_t(t.key)]);
            if (int(best.size()) > limit)
                best.pop();
        }
        seen.insert(r.name, met.size());
        met.push_back(std::move(r));
    };
    if (!days.spans.isEmpty() || days.odd) {
        QVariantList binds;
        QStringList sums;
        for (const QString& c : t.rowColumns)
            sums << QStringLiteral("SUM(%1)").arg(c);
        const QString sql = QStringLiteral("SELECT c2, c3, %2 FROM (%1) GROUP BY c2, c3")
                                .arg(periodRows(days, rowTable, keys, rowFigures, saleFilter, documents, &binds),
                                     sums.join(QStringLiteral(", ")));
        QSqlQuery q(db);
        if (!ReportReads::run(q, sql, binds))
            return std::nullopt;
        std::vector<Ranked> held;
        while (q.next()) {
            Ranked r{{q.value(0).toInt() != 0, q.value(1).toString()}, std::vector<qint64>(size_t(count))};
            for (int c = 0; c < count; ++c)
                r.f[size_t(c)] = q.value(2 + c).toLongLong();
            held.push_back(std::move(r));
            // Each is looked up in every kept period: past a few thousand names the walks
            // save nothing.
            if (held.size() * std::max<size_t>(lists.size(), 1) > 4000 && !lists.empty())
                return std::nullopt;
        }
        for (Ranked& r : held) {
            if (!addFrom(lists.size(), r))
                return std::nullopt;
            meet(std::move(r));
        }
    }
    for (;;) {
        bool moved = false;
        for (size_t i = 0; i < lists.size(); ++i) {
            RankList& l = lists[i];
            if (l.done)
                continue;
            if (!l.walk->next()) {
                l.done = true;
                continue;
            }
            moved = true;
            Ranked r{{l.walk->value(0).toInt() != 0, l.walk->value(1).toString()}, std::vector<qint64>(size_t(count))};
            for (int c = 0; c < count; ++c)
                r.f[size_t(c)] = l.walk->value(2 + c).toLongLong();
            l.last = r.f[size_t(t.key)];
            if (seen.contains(r.name))
                continue;
            if (!addFrom(i, r))
                return std::nullopt;
            meet(std::move(r));
        }
        if (!moved)
            break;
        // The most a name not met yet adds up to: where each walk stands (nothing in a walk
        // that has ended or stands below nothing).
        qint64 reach = 0;
        for (const RankList& l : lists)
            if (!l.done)
                reach += std::max<qint64>(l.last, 0);
        if (int(best.size()) == limit && best.top() > reach)
            break;
    }
    std::vector<Ranked>& out = ranked.names;
    for (Ranked& r : met)
        if (r.f[0] > 0)
            out.push_back(std::move(r));
    std::sort(out.begin(), out.end(), [&t](const Ranked& a, const Ranked& b) { return before(t, a, b); });
    if (int(out.size()) > limit)
        out.resize(size_t(limit));
    return ranked;
}

} // namespace

namespace {

// The figures of the names ranked first, in their order: each name's rows of every kept
// period and branch looked up by key, and its rows of the days and the sales dated any
// other way. A line that kept no cost at its product's purchase price as it is now.
template <typename Documents>
std::optional<QList<BusinessSummaryReads::TopItem>> itemFiguresOf(const QSqlDatabase& db, const RankedPeriod& ranked,
                                                                  const QString& saleFilter, const Documents& documents)
{
    QList<BusinessSummaryReads::TopItem> out;
    if (ranked.names.empty())
        return out;
    const QString cost = QStringLiteral("TOTAL(%1) + TOTAL(CASE WHEN %2 <> 0 THEN %2 * COALESCE((SELECT i.purchase_price "
                                        "FROM items i WHERE i.id = %3),0) ELSE 0 END)");
    struct Sum
    {
        double qty = 0, sale = 0, cost = 0;
    };
    QHash<NameKey, Sum> sums;
    if (!ranked.kept.isEmpty()) {
        // One statement: the names by their key in each kept period and branch.
        QStringList named;
        bool unnamed = false;
        for (const Ranked& r : ranked.names) {
            if (r.name.first)
                unnamed = true;
            else
                named << quoted(r.name.second);
        }
        QStringList parts;
        QVariantList binds;
        const QString part = QStringLiteral("SELECT name_null, name, qty_micro, sale_micro, cost_micro, uncosted_micro, "
                                            "item_id FROM item_period_sums WHERE period = ? AND branch_id = ? AND %1");
        for (const auto& [period, branch] : ranked.kept) {
            if (!named.isEmpty()) {
                parts << part.arg(QStringLiteral("name_null = 0 AND name IN (%1)").arg(named.join(QStringLiteral(", "))));
                binds << period << branch;
            }
            if (unnamed) {
                parts << part.arg(QStringLiteral("name_null = 1 AND name = ''"));
                binds << period << branch;
            }
        }
        QSqlQuery q(db);
        if (!ReportReads::run(q,
                              QStringLiteral("SELECT name_null, name, TOTAL(qty_micro), TOTAL(sale_micro), %2 FROM (%1) "
                                             "GROUP BY name_null, name")
                                  .arg(parts.join(QStringLiteral(" UNION ALL ")),
                                       cost.arg(QStringLiteral("cost_micro"), QStringLiteral("uncosted_micro"),
                                                QStringLiteral("item_id"))),
                              binds))
            return std::nullopt;
        while (q.next()) {
            Sum& sum = sums[{q.value(0).toInt() != 0, q.value(1).toString()}];
            sum.qty += q.value(2).toDouble();
            sum.sale += q.value(3).toDouble();
            sum.cost += q.value(4).toDouble();
        }
    }
    if (!ranked.days.spans.isEmpty() || ranked.days.odd) {
        QStringList chosen;
        for (const Ranked& r : ranked.names)
            chosen << QStringLiteral("(%1, %2)").arg(r.name.first ? 1 : 0).arg(quoted(r.name.second));
        const NameFilter only = [chosen](const QString& name) {
            return QStringLiteral(" AND (%1) IN (VALUES %2)").arg(name, chosen.join(QStringLiteral(", ")));
        };
        QVariantList binds;
        const QString rows = periodRows(ranked.days, QStringLiteral("item_period_sums"), names(kItemKeys),
                                        names(kItemFigures), saleFilter, documents(only), &binds, only);
        const QString sql = QStringLiteral("SELECT c2, c3, TOTAL(%2), TOTAL(%3), %4 FROM (%1) GROUP BY c2, c3")
                                .arg(rows, itemFigure("qty_micro"), itemFigure("sale_micro"),
                                     cost.arg(itemFigure("cost_micro"), itemFigure("uncosted_micro"), QStringLiteral("c4")));
        QSqlQuery q(db);
        if (!ReportReads::run(q, sql, binds))
            return std::nullopt;
        while (q.next()) {
            Sum& sum = sums[{q.value(0).toInt() != 0, q.value(1).toString()}];
            sum.qty += q.value(2).toDouble();
            sum.sale += q.value(3).toDouble();
            sum.cost += q.value(4).toDouble();
        }
    }
    for (const Ranked& r : ranked.names) {
        const Sum sum = sums.value(r.name);
        out.append({r.name.first ? QString() : r.name.second, sum.qty / 1000000.0, sum.sale / 1000000.0,
                    sum.cost / 1000000.0});
    }
    return out;
}

} // namespace

std::optional<QList<BusinessSummaryReads::TopItem>> topItems(const QSqlDatabase& db, const QString& from,
                                                             const QString& to, const QString& saleFilter, int limit)
{
    const QDate a = QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
    const QDate b = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    if (!a.isValid() || !b.isValid() || !kept(db))
        return std::nullopt;
    QList<BusinessSummaryReads::TopItem> out;
    if (a > b)
        return out;
    // The names that sold most first, on the few figures that rank them; then their figures.
    const auto plan = planOf(db, QStringLiteral("item_period_sums"), a, b, saleFilter);
    if (!plan)
        return std::nullopt;
    QVariantList binds;
    const auto documents = [](const NameFilter& names) {
        return [names](const QString& where, int sign) {
            return itemRowsSql(where, sign, QStringLiteral("''"), QString(), names);
        };
    };
    const RankTable byName{QStringLiteral("item_name_period_sums"), QStringLiteral("idx_pls_item_rank"),
                           {QStringLiteral("row_count"), QStringLiteral("sale_micro")},
                           {itemFigure("row_count"), itemFigure("sale_micro")}, 1, -1};
    if (const auto ranked = rankedNames(db, *plan, byName, names(kItemKeys), names(kItemFigures),
                                        QStringLiteral("item_period_sums"), saleFilter, documents({}), limit))
        return itemFiguresOf(db, *ranked, saleFilter, documents);
    const QString ranked = QStringLiteral("SELECT c2, c3 FROM (%1) GROUP BY c2, c3 HAVING TOTAL(%3) > 0 "
                                          "ORDER BY TOTAL(%4) DESC, c2, c3 LIMIT %2")
                               .arg(periodRows(*plan, QStringLiteral("item_period_sums"), names(kItemKeys),
                                               names(kItemFigures), saleFilter, documents({}), &binds))
                               .arg(limit)
                               .arg(itemFigure("row_count"), itemFigure("sale_micro"));
    QSqlQuery q(db);
    if (!ReportReads::run(q, ranked, binds))
        return std::nullopt;
    QStringList chosen;
    QList<std::pair<bool, QString>> order;
    while (q.next()) {
        const bool unnamed = q.value(0).toInt() != 0;
        const QString name = q.value(1).toString();
        order.append({unnamed, name});
        chosen << QStringLiteral("(%1, '%2')").arg(unnamed ? 1 : 0).arg(QString(name).replace(QLatin1Char('\''),
                                                                                            QStringLiteral("''")));
    }
    if (order.isEmpty())
        return out;
    const NameFilter only = [chosen](const QString& name) {
        return QStringLiteral(" AND (%1) IN (VALUES %2)").arg(name, chosen.join(QStringLiteral(", ")));
    };
    binds.clear();
    const QString rows = periodRows(*plan, QStringLiteral("item_period_sums"), names(kItemKeys), names(kItemFigures),
                                    saleFilter, documents(only), &binds, only);
    // A line that kept no cost at its product's purchase price as it is now.
    const QString sql = QStringLiteral("SELECT c2, c3, TOTAL(%2), TOTAL(%3), TOTAL(%4) + TOTAL(CASE WHEN %5 <> 0 THEN "
                                       "%5 * COALESCE((SELECT i.purchase_price FROM items i WHERE i.id = c4),0) "
                                       "ELSE 0 END) FROM (%1) GROUP BY c2, c3")
                            .arg(rows, itemFigure("qty_micro"), itemFigure("sale_micro"), itemFigure("cost_micro"),
                                 itemFigure("uncosted_micro"));
    if (!ReportReads::run(q, sql, binds))
        return std::nullopt;
    QHash<std::pair<bool, QString>, BusinessSummaryReads::TopItem> figures;
    while (q.next()) {
        BusinessSummaryReads::TopItem item;
        const bool unnamed = q.value(0).toInt() != 0;
        item.name = unnamed ? QString() : q.value(1).toString();
        item.qty = q.value(2).toDouble() / 1000000.0;
        item.sale = q.value(3).toDouble() / 1000000.0;
        item.cost = q.value(4).toDouble() / 1000000.0;
        figures.insert({unnamed, q.value(1).toString()}, item);
    }
    for (const auto& key : std::as_const(order))
        out.append(figures.value(key));
    return out;
}

std::optional<QList<BusinessSummaryReads::TopCustomer>> topCustomers(const QSqlDatabase& db, const QString& from,
                                                                     const QString& to, const QString& saleFilter,
                                                                     int limit)
{
    const QDate a = QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
    const QDate b = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    if (!a.isValid() || !b.isValid() || !kept(db))
        return std::nullopt;
    QList<BusinessSummaryReads::TopCustomer> out;
    if (a > b)
        return out;
    QVariantList binds;
    const auto plan = planOf(db, QStringLiteral("customer_period_sums"), a, b, saleFilter);
    if (!plan)
        return std::nullopt;
    const RankTable byName{QStringLiteral("customer_period_sums"), QStringLiteral("idx_pls_customer_rank"),
                           names(kCustomerFigures),
                           {QStringLiteral("c4"), QStringLiteral("c5"), QStringLiteral("c6"), QStringLiteral("c7"),
                            QStringLiteral("c8")},
                           2, 1};
    const auto customerDocuments = [](const QString& where, int sign) {
        return customerRowsSql(where, sign, QStringLiteral("''"), QString());
    };
    if (const auto ranked = rankedNames(db, *plan, byName, names(kCustomerKeys), names(kCustomerFigures),
                                        QStringLiteral("customer_period_sums"), saleFilter, customerDocuments, limit)) {
        for (const Ranked& r : ranked->names) {
            BusinessSummaryReads::TopCustomer c;
            c.name = r.name.first ? QStringLiteral("(Walk-in)") : r.name.second;
            c.total = double(r.f[2]) / 1000000.0;
            c.paid = double(r.f[3]) / 1000000.0;
            c.dueDiscount = double(r.f[4]) / 1000000.0;
            out.append(c);
        }
        return out;
    }
    const QString rows = periodRows(*plan, QStringLiteral("customer_period_sums"), names(kCustomerKeys),
                                    names(kCustomerFigures), saleFilter,
                                    [](const QString& where, int sign) {
                                        return customerRowsSql(where, sign, QStringLiteral("''"), QString());
                                    },
                                    &binds);
    // A name none of whose sales holds a total comes last, as a sum of nothing does.
    const QString sql = QStringLiteral("SELECT c2, c3, SUM(c6), SUM(c7), SUM(c8) FROM (%1) GROUP BY c2, c3 "
                                       "HAVING SUM(c4) > 0 ORDER BY CASE WHEN SUM(c5) > 0 THEN SUM(c6) END DESC, "
                                       "c2, c3 LIMIT %2")
                            .arg(rows)
                            .arg(limit);
    QSqlQuery q(db);
    if (!ReportReads::run(q, sql, binds))
        return std::nullopt;
    while (q.next()) {
        BusinessSummaryReads::TopCustomer c;
        c.name = q.value(0).toInt() ? QStringLiteral("(Walk-in)") : q.value(1).toString();
        c.total = q.value(2).toDouble() / 1000000.0;
        c.paid = q.value(3).toDouble() / 1000000.0;
        c.dueDiscount = q.value(4).toDouble() / 1000000.0;
        out.append(c);
    }
    return out;
}

} // namespace PeriodListSums
