#include "data/reports/periodlistsums.h"

#include "data/reports/keptsumsql.h"

#include "data/dashboard/daysums.h"
#include "data/postingreads.h"
#include "data/reports/reportreads.h"
#include "data/sales/salefigures.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>

#include <sqlite3.h>

#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <vector>

namespace PeriodListSums {

using KeptSumSql::quoted;
using KeptSumSql::runSteps;

namespace {

const char* const kItemTable =
    "CREATE TABLE item_period_sums (period TEXT NOT NULL, branch_id INTEGER NOT NULL, name_null INTEGER NOT NULL, "
    "name TEXT NOT NULL, item_id INTEGER NOT NULL, listed_null INTEGER NOT NULL, listed_name TEXT NOT NULL, "
    "sku_of_item INTEGER NOT NULL, sku TEXT NOT NULL, row_count INTEGER NOT NULL DEFAULT 0, "
    "qty_micro INTEGER NOT NULL DEFAULT 0, sale_micro INTEGER NOT NULL DEFAULT 0, cost_micro INTEGER NOT NULL DEFAULT 0, "
    "uncosted_micro INTEGER NOT NULL DEFAULT 0, sold_micro INTEGER NOT NULL DEFAULT 0, "
    "priced_sale_micro INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (period, branch_id, name_null, name, item_id, listed_null, listed_name, sku_of_item, sku)) WITHOUT ROWID";
const char* const kCustomerTable =
    "CREATE TABLE customer_period_sums (period TEXT NOT NULL, branch_id INTEGER NOT NULL, name_null INTEGER NOT NULL, "
    "name TEXT NOT NULL, row_count INTEGER NOT NULL DEFAULT 0, total_count INTEGER NOT NULL DEFAULT 0, "
    "total_micro INTEGER NOT NULL DEFAULT 0, paid_micro INTEGER NOT NULL DEFAULT 0, "
    "due_discount_micro INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (period, branch_id, name_null, name)) WITHOUT ROWID";

// The item rows of each kept period added up by name, and the customer rows as kept, each
// with an index in the order the top lists rank them: the top names of a kept month or year
// are the first entries of its index, whatever the number of names sold. The name sums are
// kept by triggers on the item rows, so every writer of those (the document triggers and
// the fill) keeps them too.
const char* const kItemNameTable =
    "CREATE TABLE item_name_period_sums (period TEXT NOT NULL, branch_id INTEGER NOT NULL, "
    "name_null INTEGER NOT NULL, name TEXT NOT NULL, row_count INTEGER NOT NULL DEFAULT 0, "
    "sale_micro INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (period, branch_id, name_null, name)) WITHOUT ROWID";
const char* const kItemRankIndex =
    "CREATE INDEX idx_pls_item_rank ON item_name_period_sums (period, branch_id, sale_micro DESC, name_null, name)";
const char* const kCustomerRankIndex =
    "CREATE INDEX idx_pls_customer_rank ON customer_period_sums (period, branch_id, total_micro DESC, name_null, "
    "name)";

// A period's products' categories and brands, read along their ids off this index alone: a
// product's row holds its texts too, so reading the rows reads most of the catalogue. A sale
// writes none of these columns.
const char* const kProductIndex =
    "CREATE INDEX IF NOT EXISTS idx_items_category_brand_by_id ON items (id, category_id, brand_id)";

// An item row is keyed by the name its lines and returns carry (the top items' name), its
// product, and the name and SKU the item-wise sale lists it by: a returned line is listed
// by its sale's line of the item, its SKU taken from the product when that line kept none
// (`sku_of_item`, read from the product as it is now).
constexpr const char* kItemKeys[] = {"period",    "branch_id",   "name_null",   "name", "item_id",
                                     "listed_null", "listed_name", "sku_of_item", "sku"};
constexpr const char* kItemFigures[] = {"row_count",      "qty_micro",  "sale_micro",       "cost_micro",
                                        "uncosted_micro", "sold_micro", "priced_sale_micro"};
constexpr int kItemKeyCount = int(std::size(kItemKeys));
constexpr int kItemFigureCount = int(std::size(kItemFigures));

// The column "cN" a read over period rows gives an item figure under.
QString itemFigure(const char* figure)
{
    for (int i = 0; i < kItemFigureCount; ++i)
        if (qstrcmp(kItemFigures[i], figure) == 0)
            return QStringLiteral("c%1").arg(kItemKeyCount + i);
    Q_ASSERT(false);
    return QString();
}
constexpr const char* kCustomerKeys[] = {"period", "branch_id", "name_null", "name"};
constexpr const char* kCustomerFigures[] = {"row_count", "total_count", "total_micro", "paid_micro",
                                            "due_discount_micro"};

template <size_t N>
QStringList names(const char* const (&list)[N])
{
    QStringList out;
    for (const char* c : list)
        out << QLatin1String(c);
    return out;
}

QString micro(const QString& expr)
{
    return QStringLiteral("CAST(ROUND((%1) * 1000000) AS INTEGER)").arg(expr);
}

// The kept grains: the year (the date's first four characters) and the month (seven).
const char* const kGrains = "(SELECT 4 AS n UNION ALL SELECT 7) g";

// A sale's date stored year first with a real day.
QString wellFormed(const QString& sale)
{
    return QStringLiteral("(length(substr(%1.sale_date,1,10)) = 10 AND date(substr(%1.sale_date,1,10)) IS "
                          "substr(%1.sale_date,1,10))")
        .arg(sale);
}

// The kept period of the sale under the grain g: its year or month, or "~" and its date.
QString keptPeriod(const QString& sale)
{
    return QStringLiteral("CASE WHEN %1 THEN substr(%2.sale_date,1,g.n) ELSE '~' || %2.sale_date END")
        .arg(wellFormed(sale), sale);
}

// The grains a sale is kept under: both when its date is year first, else one. A date
// stored as anything but text (a number, bytes) is never inside a period's text bounds, so
// a read of the documents counts it in no period: neither do the sums.
QString keptGrains(const QString& sale)
{
    return QStringLiteral("typeof(%1.sale_date) = 'text' AND (g.n = 4 OR %2)").arg(sale, wellFormed(sale));
}

QString times(int sign)
{
    return sign > 0 ? QStringLiteral("") : QStringLiteral("-");
}

// What a line `line` of the sale `sale` adds to its item name, in the item table's column
// order, each figure times `sign`; `period` the SQL of the kept period.
QStringList lineValues(const QString& sale, const QString& line, int sign, const QString& period)
{
    const QString t = times(sign);
    const QString qty = QStringLiteral("%1.qty + COALESCE(%1.bonus_qty,0)").arg(line);
    return {
        period,
        QStringLiteral("COALESCE(%1.branch_id,0)").arg(sale),
        QStringLiteral("(%1.item_name IS NULL)").arg(line),
        QStringLiteral("COALESCE(%1.item_name,'')").arg(line),
        QStringLiteral("COALESCE(%1.item_id,-1)").arg(line),
        QStringLiteral("(%1.item_name IS NULL)").arg(line),
        QStringLiteral("COALESCE(%1.item_name,'')").arg(line),
        QStringLiteral("0"),
        QStringLiteral("COALESCE(%1.sku,'')").arg(line),
        t + QStringLiteral("1"),
        t + micro(QStringLiteral("COALESCE(%1,0)").arg(qty)),
        t + micro(QStringLiteral("COALESCE(%1.line_total,0)").arg(line)),
        t + micro(QStringLiteral("CASE WHEN %1.unit_cost IS NULL THEN 0 ELSE COALESCE((%2) * %1.unit_cost,0) END")
                      .arg(line, qty)),
        t + micro(QStringLiteral("CASE WHEN %1.unit_cost IS NULL THEN COALESCE(%2,0) ELSE 0 END").arg(line, qty)),
        t + micro(QStringLiteral("COALESCE(%1.qty,0)").arg(line)),
        t + micro(QStringLiteral("COALESCE(%1,0)").arg(SaleFigures::pricedLineTotalTerm(line))),
    };
}

// What a returned line `item` of a return on the sale `sale` takes off its item name.
QStringList returnValues(const QString& sale, const QString& item, int sign, const QString& period)
{
    const QString t = times(-sign);
    // The sale's line of the returned item, its name and SKU.
    const auto ofLine = [&](const char* column) {
        return QStringLiteral("(SELECT ol.%1 FROM sale_lines ol WHERE %2 LIMIT 1)")
            .arg(QLatin1String(column), BusinessSummaryReads::returnedLineMatch(QStringLiteral("ol"), sale, item));
    };
    const QString listed = QStringLiteral("COALESCE(%1, %2.item_name)").arg(ofLine("item_name"), item);
    const QString sku = ofLine("sku");
    return {
        period,
        QStringLiteral("COALESCE(%1.branch_id,0)").arg(sale),
        QStringLiteral("(%1.item_name IS NULL)").arg(item),
        QStringLiteral("COALESCE(%1.item_name,'')").arg(item),
        QStringLiteral("COALESCE(%1.item_id,-1)").arg(item),
        QStringLiteral("(%1 IS NULL)").arg(listed),
        QStringLiteral("COALESCE(%1,'')").arg(listed),
        QStringLiteral("(%1 IS NULL)").arg(sku),
        QStringLiteral("COALESCE(%1,'')").arg(sku),
        times(sign) + QStringLiteral("1"),
        t + micro(QStringLiteral("COALESCE(%1.qty,0)").arg(item)),
        t + micro(QStringLiteral("COALESCE(%1.return_amount,0)").arg(item)),
        t + micro(QStringLiteral("COALESCE(%1.qty * COALESCE(%1.unit_cost,0),0)").arg(item)),
        QStringLiteral("0"),
        t + micro(QStringLiteral("COALESCE(%1.qty,0)").arg(item)),
        t + micro(QStringLiteral("COALESCE(%1.return_amount,0)").arg(item)),
    };
}

// What the sale `sale` adds to its customer name.
QStringList customerValues(const QString& sale, int sign, const QString& period)
{
    const QString t = times(sign);
    return {
        period,
        QStringLiteral("COALESCE(%1.branch_id,0)").arg(sale),
        QStringLiteral("(%1.customer_name IS NULL)").arg(sale),
        QStringLiteral("COALESCE(%1.customer_name,'')").arg(sale),
        t + QStringLiteral("1"),
        t + QStringLiteral("(%1.total IS NOT NULL)").arg(sale),
        t + micro(QStringLiteral("COALESCE(%1.total,0)").arg(sale)),
        t + micro(QStringLiteral("COALESCE(%1.paid,0)").arg(sale)),
        t + micro(QStringLiteral("COALESCE(%1.due_discount,0)").arg(sale)),
    };
}

QString aliased(const QStringList& values)
{
    QStringList out;
    for (int i = 0; i < values.size(); ++i)
        out << values.at(i) + QStringLiteral(" AS c") + QString::number(i);
    return out.join(QStringLiteral(", "));
}

// Adds the rows `select` gives (the table's keys, then its figures) to the kept rows.
QString upsert(const QString& table, const QStringList& keys, const QStringList& figures, const QString& select)
{
    QStringList merge;
    for (const QString& f : figures)
        merge << QStringLiteral("%1 = %1 + excluded.%1").arg(f);
    return QStringLiteral("INSERT INTO %1 (%2, %3) %4 ON CONFLICT(%2) DO UPDATE SET %5;")
        .arg(table, keys.join(QStringLiteral(", ")), figures.join(QStringLiteral(", ")), select,
             merge.join(QStringLiteral(", ")));
}

QString itemUpsert(const QString& select)
{
    return upsert(QStringLiteral("item_period_sums"), names(kItemKeys), names(kItemFigures), select);
}

QString customerUpsert(const QString& select)
{
    return upsert(QStringLiteral("customer_period_sums"), names(kCustomerKeys), names(kCustomerFigures), select);
}

// The lines of the sale row `sale` (NEW or OLD of a trigger on sales).
QString saleLinesStep(const QString& sale, int sign)
{
    return itemUpsert(QStringLiteral("SELECT %1 FROM sale_lines l CROSS JOIN %2 WHERE l.sale_id = %3.sale_id AND %4")
                          .arg(aliased(lineValues(sale, QStringLiteral("l"), sign, keptPeriod(sale))),
                               QLatin1String(kGrains), sale, keptGrains(sale)));
}

// What the returns of the sale row `sale` took back.
QString saleReturnsStep(const QString& sale, int sign)
{
    return itemUpsert(QStringLiteral("SELECT %1 FROM sale_returns r JOIN sale_return_items ri ON ri.return_invoice = "
                                     "r.return_invoice CROSS JOIN %2 WHERE r.sale_invoice = %3.sale_id AND "
                                     "r.branch_id = %3.branch_id AND %4")
                          .arg(aliased(returnValues(sale, QStringLiteral("ri"), sign, keptPeriod(sale))),
                               QLatin1String(kGrains), sale, keptGrains(sale)));
}

QString saleCustomerStep(const QString& sale, int sign)
{
    return customerUpsert(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                              .arg(aliased(customerValues(sale, sign, keptPeriod(sale))), QLatin1String(kGrains),
                                   keptGrains(sale)));
}

// A line row `line` (NEW or OLD of a trigger on sale_lines) to its sale.
QString lineStep(const QString& line, int sign)
{
    return itemUpsert(QStringLiteral("SELECT %1 FROM sales s CROSS JOIN %2 WHERE s.sale_id = %3.sale_id AND %4")
                          .arg(aliased(lineValues(QStringLiteral("s"), line, sign, keptPeriod(QStringLiteral("s")))),
                               QLatin1String(kGrains), line, keptGrains(QStringLiteral("s"))));
}

// A return row `ret` (of a trigger on sale_returns) with the lines it has, to its sale.
QString returnStep(const QString& ret, int sign)
{
    return itemUpsert(QStringLiteral("SELECT %1 FROM sales s JOIN sale_return_items ri ON ri.return_invoice = "
                                     "%3.return_invoice CROSS JOIN %2 WHERE s.sale_id = %3.sale_invoice AND "
                                     "s.branch_id = %3.branch_id AND %4")
                          .arg(aliased(returnValues(QStringLiteral("s"), QStringLiteral("ri"), sign,
                                                    keptPeriod(QStringLiteral("s")))),
                               QLatin1String(kGrains), ret, keptGrains(QStringLiteral("s"))));
}

// A returned line row `item` (of a trigger on sale_return_items) to its return's sale.
QString returnedLineStep(const QString& item, int sign)
{
    return itemUpsert(QStringLiteral("SELECT %1 FROM sale_returns r JOIN sales s ON s.sale_id = r.sale_invoice AND "
                                     "s.branch_id = r.branch_id CROSS JOIN %2 WHERE r.return_invoice = "
                                     "%3.return_invoice AND %4")
                          .arg(aliased(returnValues(QStringLiteral("s"), item, sign, keptPeriod(QStringLiteral("s")))),
                               QLatin1String(kGrains), item, keptGrains(QStringLiteral("s"))));
}

// The returns of the sales whose numbers are `saleIds` (an SQL list), as their sales' lines
// list them now: run before a line of those sales changes (sign -1) and after (sign 1).
QString salesReturnsStep(const QString& saleIds, int sign)
{
    return itemUpsert(QStringLiteral("SELECT %1 FROM sales s JOIN sale_returns r ON r.sale_invoice = s.sale_id AND "
                                     "r.branch_id = s.branch_id JOIN sale_return_items ri ON ri.return_invoice = "
                                     "r.return_invoice CROSS JOIN %2 WHERE s.sale_id IN (%3) AND %4")
                          .arg(aliased(returnValues(QStringLiteral("s"), QStringLiteral("ri"), sign,
                                                    keptPeriod(QStringLiteral("s")))),
                               QLatin1String(kGrains), saleIds, keptGrains(QStringLiteral("s"))));
}

struct Trigger
{
    QString name;
    QString create;
};

// What an item row `row` (NEW or OLD of a trigger on item_period_sums) adds to its name.
QString nameSumStep(const QString& row, int sign)
{
    const QString t = times(sign);
    return QStringLiteral("INSERT INTO item_name_period_sums (period, branch_id, name_null, name, row_count, "
                          "sale_micro) VALUES (%1.period, %1.branch_id, %1.name_null, %1.name, %2%1.row_count, "
                          "%2%1.sale_micro) ON CONFLICT(period, branch_id, name_null, name) DO UPDATE SET "
                          "row_count = row_count + excluded.row_count, sale_micro = sale_micro + excluded.sale_micro;")
        .arg(row, t);
}

// What a change of an item row's figures, its key kept, adds to its name.
QString nameDifferenceStep()
{
    return QStringLiteral("INSERT INTO item_name_period_sums (period, branch_id, name_null, name, row_count, "
                          "sale_micro) VALUES (NEW.period, NEW.branch_id, NEW.name_null, NEW.name, NEW.row_count - "
                          "OLD.row_count, NEW.sale_micro - OLD.sale_micro) ON CONFLICT(period, branch_id, name_null, "
                          "name) DO UPDATE SET row_count = row_count + excluded.row_count, sale_micro = sale_micro + "
                          "excluded.sale_micro;");
}

QList<Trigger> makeTriggers()
{
    const QString nw = QStringLiteral("NEW");
    const QString old = QStringLiteral("OLD");
    const auto make = [](const QString& name, const QString& when, const QString& body) {
        return Trigger{name, QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END").arg(name, when, body)};
    };
    const QString sameKey = QStringLiteral("(OLD.period IS NEW.period AND OLD.branch_id IS NEW.branch_id AND "
                                           "OLD.name_null IS NEW.name_null AND OLD.name IS NEW.name)");
    // A sale moved to another number, branch or day takes its lines and returns along.
    const QString moved = QStringLiteral("WHEN OLD.sale_id IS NOT NEW.sale_id OR OLD.branch_id IS NOT NEW.branch_id "
                                         "OR OLD.sale_date IS NOT NEW.sale_date");
    const auto returnsOf = [](const QString& saleIds) {
        return QStringLiteral("WHEN EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice IN (%1))")
            .arg(saleIds);
    };
    return {
        make(QStringLiteral("trg_pls_sales_insert"), QStringLiteral("AFTER INSERT ON sales"),
             saleCustomerStep(nw, 1) + QLatin1Char(' ') + saleLinesStep(nw, 1) + QLatin1Char(' ')
                 + saleReturnsStep(nw, 1)),
        make(QStringLiteral("trg_pls_sales_delete"), QStringLiteral("AFTER DELETE ON sales"), saleCustomerStep(old, -1)),
        // Before the sale goes, while its lines are still there: lines deleted with it by the
        // cascade then find no sale and take nothing off a second time.
        make(QStringLiteral("trg_pls_sales_lines_delete"), QStringLiteral("BEFORE DELETE ON sales"),
             saleLinesStep(old, -1) + QLatin1Char(' ') + saleReturnsStep(old, -1)),
        make(QStringLiteral("trg_pls_sales_update"),
             QStringLiteral("AFTER UPDATE OF customer_name, branch_id, sale_date, total, paid, due_discount ON sales"),
             saleCustomerStep(old, -1) + QLatin1Char(' ') + saleCustomerStep(nw, 1)),
        make(QStringLiteral("trg_pls_sales_move"), QStringLiteral("AFTER UPDATE OF sale_id, branch_id, sale_date ON sales ")
                                                       + moved,
             saleLinesStep(old, -1) + QLatin1Char(' ') + saleReturnsStep(old, -1) + QLatin1Char(' ')
                 + saleLinesStep(nw, 1) + QLatin1Char(' ') + saleReturnsStep(nw, 1)),
        make(QStringLiteral("trg_pls_sale_lines_insert"), QStringLiteral("AFTER INSERT ON sale_lines"), lineStep(nw, 1)),
        make(QStringLiteral("trg_pls_sale_lines_delete"), QStringLiteral("AFTER DELETE ON sale_lines"), lineStep(old, -1)),
        make(QStringLiteral("trg_pls_sale_lines_update"),
             QStringLiteral("AFTER UPDATE OF sale_id, item_id, item_name, sku, qty, bonus_qty, unit_cost, line_total, "
                            "sale_qty, sale_unit_price, unit_price ON sale_lines"),
             lineStep(old, -1) + QLatin1Char(' ') + lineStep(nw, 1)),
        // A returned line is listed by its sale's line of the item: a line added, taken away
        // or changed may list the sale's returns otherwise. They come off before, and back
        // after, and only for a sale that has returns.
        make(QStringLiteral("trg_pls_sale_lines_insert_returns_off"),
             QStringLiteral("BEFORE INSERT ON sale_lines ") + returnsOf(QStringLiteral("NEW.sale_id")),
             salesReturnsStep(QStringLiteral("NEW.sale_id"), -1)),
        make(QStringLiteral("trg_pls_sale_lines_insert_returns_on"),
             QStringLiteral("AFTER INSERT ON sale_lines ") + returnsOf(QStringLiteral("NEW.sale_id")),
             salesReturnsStep(QStringLiteral("NEW.sale_id"), 1)),
        make(QStringLiteral("trg_pls_sale_lines_delete_returns_off"),
             QStringLiteral("BEFORE DELETE ON sale_lines ") + returnsOf(QStringLiteral("OLD.sale_id")),
             salesReturnsStep(QStringLiteral("OLD.sale_id"), -1)),
        make(QStringLiteral("trg_pls_sale_lines_delete_returns_on"),
             QStringLiteral("AFTER DELETE ON sale_lines ") + returnsOf(QStringLiteral("OLD.sale_id")),
             salesReturnsStep(QStringLiteral("OLD.sale_id"), 1)),
        make(QStringLiteral("trg_pls_sale_lines_update_returns_off"),
             QStringLiteral("BEFORE UPDATE OF sale_id, item_id, item_name, sku ON sale_lines ")
                 + returnsOf(QStringLiteral("OLD.sale_id, NEW.sale_id")),
             salesReturnsStep(QStringLiteral("OLD.sale_id, NEW.sale_id"), -1)),
        make(QStringLiteral("trg_pls_sale_lines_update_returns_on"),
             QStringLiteral("AFTER UPDATE OF sale_id, item_id, item_name, sku ON sale_lines ")
                 + returnsOf(QStringLiteral("OLD.sale_id, NEW.sale_id")),
             salesReturnsStep(QStringLiteral("OLD.sale_id, NEW.sale_id"), 1)),
        make(QStringLiteral("trg_pls_sale_returns_insert"), QStringLiteral("AFTER INSERT ON sale_returns"),
             returnStep(nw, 1)),
        // Before the return goes, while its lines are still there.
        make(QStringLiteral("trg_pls_sale_returns_delete"), QStringLiteral("BEFORE DELETE ON sale_returns"),
             returnStep(old, -1)),
        make(QStringLiteral("trg_pls_sale_returns_update"),
             QStringLiteral("AFTER UPDATE OF return_invoice, sale_invoice, branch_id ON sale_returns"),
             returnStep(old, -1) + QLatin1Char(' ') + returnStep(nw, 1)),
        make(QStringLiteral("trg_pls_sale_return_items_insert"), QStringLiteral("AFTER INSERT ON sale_return_items"),
             returnedLineStep(nw, 1)),
        make(QStringLiteral("trg_pls_sale_return_items_delete"), QStringLiteral("AFTER DELETE ON sale_return_items"),
             returnedLineStep(old, -1)),
        make(QStringLiteral("trg_pls_item_names_insert"), QStringLiteral("AFTER INSERT ON item_period_sums"),
             nameSumStep(nw, 1)),
        // A row's figures added to (every write but a fill's first) move its name by the
        // difference, in one step; a row moved to another key moves whole.
        make(QStringLiteral("trg_pls_item_names_update"),
             QStringLiteral("AFTER UPDATE OF row_count, sale_micro ON item_period_sums WHEN ") + sameKey
                 + QStringLiteral(" AND (OLD.row_count IS NOT NEW.row_count OR OLD.sale_micro IS NOT NEW.sale_micro)"),
             nameDifferenceStep()),
        make(QStringLiteral("trg_pls_item_names_move"),
             QStringLiteral("AFTER UPDATE OF period, branch_id, name_null, name ON item_period_sums WHEN NOT ")
                 + sameKey,
             nameSumStep(old, -1) + QLatin1Char(' ') + nameSumStep(nw, 1)),
        make(QStringLiteral("trg_pls_item_names_delete"), QStringLiteral("AFTER DELETE ON item_period_sums"),
             nameSumStep(old, -1)),
        make(QStringLiteral("trg_pls_sale_return_items_update"),
             QStringLiteral("AFTER UPDATE OF return_invoice, item_id, item_name, qty, return_amount, unit_cost "
                            "ON sale_return_items"),
             returnedLineStep(old, -1) + QLatin1Char(' ') + returnedLineStep(nw, 1)),
    };
}

// The triggers as this version writes them, made once: every read of the sums checks them.
const QList<Trigger>& triggers()
{
    static const QList<Trigger> all = makeTriggers();
    return all;
}

// The rows of every line and return of the sales `where` lets through (a condition on the
// sale "s"), each `sign` times, under the period `period` (SQL) and the grains `grains`.
// `names` narrows the rows to some item names: an SQL condition on the name of the row
// alias it is given.
using NameFilter = std::function<QString(const QString& name)>;

QString itemRowsSql(const QString& where, int sign, const QString& period, const QString& grains,
                    const NameFilter& names = {})
{
    const QString g = grains.isEmpty() ? QString() : QStringLiteral(" CROSS JOIN ") + grains;
    const auto narrowed = [&](const QString& alias) { return names ? names(alias) : QString(); };
    return QStringLiteral("SELECT %1 FROM sales s CROSS JOIN sale_lines l ON l.sale_id = s.sale_id%2 WHERE %3%5 "
                          "UNION ALL SELECT %4 FROM sales s CROSS JOIN sale_returns r INDEXED BY idx_sr_sale ON "
                          "r.sale_invoice = s.sale_id AND r.branch_id = s.branch_id CROSS JOIN sale_return_items ri "
                          "ON ri.return_invoice = r.return_invoice%2 WHERE %3%6")
        .arg(aliased(lineValues(QStringLiteral("s"), QStringLiteral("l"), sign, period)), g, where,
             aliased(returnValues(QStringLiteral("s"), QStringLiteral("ri"), sign, period)),
             narrowed(QStringLiteral("(%1.item_name IS NULL), COALESCE(%1.item_name,'')").arg(QStringLiteral("l"))),
             narrowed(QStringLiteral("(%1.item_name IS NULL), COALESCE(%1.item_name,'')").arg(QStringLiteral("ri"))));
}

QString customerRowsSql(const QString& where, int sign, const QString& period, const QString& grains)
{
    const QString g = grains.isEmpty() ? QString() : QStringLiteral(" CROSS JOIN ") + grains;
    return QStringLiteral("SELECT %1 FROM sales s%2 WHERE %3")
        .arg(aliased(customerValues(QStringLiteral("s"), sign, period)), g, where);
}

// The rows of `rows` (keys c0.., figures after them) summed by their keys.
QString grouped(const QString& rows, int keys, int figures)
{
    QStringList k, f;
    for (int i = 0; i < keys; ++i)
        k << QStringLiteral("c%1").arg(i);
    for (int i = keys; i < keys + figures; ++i)
        f << QStringLiteral("SUM(c%1) AS c%1").arg(i);
    return QStringLiteral("SELECT %1, %2 FROM (%3) GROUP BY %1").arg(k.join(QStringLiteral(", ")), f.join(QStringLiteral(", ")),
                                                                    rows);
}

// "1, 2, .., n": the keys of a read in key order.
QString keyOrder(int n)
{
    QStringList out;
    for (int i = 1; i <= n; ++i)
        out << QString::number(i);
    return out.join(QStringLiteral(", "));
}

bool tablesPresent(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                               "('sales','sale_lines','sale_returns','sale_return_items')"))
        || !q.next())
        return false;
    return q.value(0).toInt() == 4;
}

// Whether the tables and triggers are in place as this version writes them.
bool inPlace(const QSqlDatabase& db, bool* readOk)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table','trigger','index') AND "
                               "(name IN ('item_period_sums','customer_period_sums','item_name_period_sums',"
                               "'idx_pls_item_rank','idx_pls_customer_rank') OR "
                               "name LIKE 'trg\\_pls\\_%' ESCAPE '\\')"))) {
        if (readOk)
            *readOk = false;
        return false;
    }
    QHash<QString, QString> stored;
    while (q.next())
        stored.insert(q.value(0).toString(), q.value(1).toString());
    if (stored.value(QStringLiteral("item_period_sums")) != QLatin1String(kItemTable)
        || stored.value(QStringLiteral("customer_period_sums")) != QLatin1String(kCustomerTable)
        || stored.value(QStringLiteral("item_name_period_sums")) != QLatin1String(kItemNameTable)
        || stored.value(QStringLiteral("idx_pls_item_rank")) != QLatin1String(kItemRankIndex)
        || stored.value(QStringLiteral("idx_pls_customer_rank")) != QLatin1String(kCustomerRankIndex))
        return false;
    const QList<Trigger>& all = triggers();
    if (stored.size() != all.size() + 5)
        return false;
    for (const Trigger& t : all) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

using Rows = QList<QStringList>;

Rows readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, bool* ok)
{
    Rows out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!ReportReads::run(q, sql, binds)) {
        *ok = false;
        return out;
    }
    const int columns = q.record().count();
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << q.value(c).toString();
        out << row;
    }
    return out;
}

// The kept month `month` (its days `bounds`) adds up, branch by branch, to what the kept
// day sums of the sales give for those days: the customers' count, totals, paid and due
// discounts to the millionth, the items' cost of goods within a millionth a line (a line
// that kept no cost is priced once on its quantity here, once a line there). It reads about
// thirty day rows and the month's kept rows, whatever the number of the month's sales.
bool monthAgreesWithDays(const QSqlDatabase& db, const QString& month, const QVariantList& bounds, bool* ok)
{
    const QString days = QStringLiteral(
        "SELECT branch_id, SUM(doc_count), SUM(total_micro), SUM(paid_micro), SUM(due_discount_micro), "
        "SUM(cogs_micro) FROM sale_day_sums WHERE day >= ? AND day < ? AND length(day) = 10 AND date(day) IS day "
        "GROUP BY branch_id HAVING SUM(doc_count) <> 0 ORDER BY 1");
    const QString customers = QStringLiteral(
        "SELECT branch_id, SUM(row_count), SUM(total_micro), SUM(paid_micro), SUM(due_discount_micro) "
        "FROM customer_period_sums WHERE period = ? GROUP BY branch_id HAVING SUM(row_count) <> 0 ORDER BY 1");
    const QString items = QStringLiteral(
        "SELECT branch_id, SUM(cost_micro) + TOTAL(CASE WHEN uncosted_micro <> 0 THEN uncosted_micro * "
        "COALESCE((SELECT i.purchase_price FROM items i WHERE i.id = item_id),0) ELSE 0 END), SUM(row_count), "
        "SUM(sale_micro) FROM item_period_sums WHERE period = ? GROUP BY branch_id HAVING SUM(row_count) <> 0 "
        "ORDER BY 1");
    const Rows dayRows = readRows(db, days, bounds, ok);
    Rows dayCustomers;
    QHash<QString, double> dayCost;
    for (const QStringList& r : dayRows) {
        dayCustomers << r.mid(0, 5);
        dayCost.insert(r.value(0), r.value(5).toDouble());
    }
    if (readRows(db, customers, {month}, ok) != dayCustomers || !*ok)
        return false;
    QHash<QString, std::pair<double, double>> keptCost;
    Rows itemTotals;
    for (const QStringList& r : readRows(db, items, {month}, ok)) {
        keptCost.insert(r.value(0), {r.value(1).toDouble(), r.value(2).toDouble()});
        itemTotals << QStringList{r.value(0), r.value(2), r.value(3)};
    }
    if (!*ok)
        return false;
    // The name sums the top items rank by add up to the item rows, branch by branch.
    const QString nameTotals = QStringLiteral(
        "SELECT branch_id, SUM(row_count), SUM(sale_micro) FROM item_name_period_sums WHERE period = ? "
        "GROUP BY branch_id HAVING SUM(row_count) <> 0 ORDER BY 1");
    if (readRows(db, nameTotals, {month}, ok) != itemTotals || !*ok)
        return false;
    QStringList branches = dayCost.keys() + keptCost.keys();
    for (const QString& b : std::as_const(branches)) {
        const auto kept = keptCost.value(b);
        if (std::abs(kept.first - dayCost.value(b)) > std::abs(kept.second) + 1)
            return false;
    }
    return true;
}

// The month ("yyyy-MM") of a sale picked at random; empty when there is none or its date
// is not of a real month.
QString randomMonth(const QSqlDatabase& db, bool* ok)
{
    const Rows rows = readRows(db,
                               QStringLiteral("SELECT substr(sale_date,1,7) FROM sales WHERE rowid >= "
                                              "(SELECT ABS(RANDOM()) % (MAX(rowid) + 1) FROM sales) "
                                              "ORDER BY rowid LIMIT 1"),
                               {}, ok);
    const QString month = rows.isEmpty() ? QString() : rows.first().value(0);
    return QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd")).isValid() ? month : QString();
}

QVariantList monthBounds(const QString& month)
{
    const QDate first = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    return {first.toString(Qt::ISODate), first.addMonths(1).toString(Qt::ISODate)};
}

// The kept month `month` against its documents, row by row: whether they agree; `ok` false
// when either could not be read.
bool documentsAgree(const QSqlDatabase& db, const QString& month, bool* ok)
{
    const QVariantList bounds = monthBounds(month);
    const QString where = QStringLiteral("s.sale_date >= ? AND s.sale_date < ? AND ") + wellFormed(QStringLiteral("s"));
    const QString period = QStringLiteral("'%1'").arg(month);
    const QString items = grouped(itemRowsSql(where, 1, period, QString()), kItemKeyCount, kItemFigureCount)
        + QStringLiteral(" HAVING SUM(%1) <> 0 ORDER BY %2").arg(itemFigure("row_count"), keyOrder(kItemKeyCount));
    const QString keptItems = QStringLiteral("SELECT %1, %2 FROM item_period_sums WHERE period = ? AND row_count <> 0 "
                                             "ORDER BY %3")
                                  .arg(names(kItemKeys).join(QStringLiteral(", ")),
                                       names(kItemFigures).join(QStringLiteral(", ")), keyOrder(kItemKeyCount));
    const QString customers = grouped(customerRowsSql(where, 1, period, QString()), 4, 5)
        + QStringLiteral(" HAVING SUM(c4) <> 0 ORDER BY 1, 2, 3, 4");
    const QString keptCustomers =
        QStringLiteral("SELECT %1, %2 FROM customer_period_sums WHERE period = ? AND row_count <> 0 "
                       "ORDER BY 1, 2, 3, 4")
            .arg(names(kCustomerKeys).join(QStringLiteral(", ")), names(kCustomerFigures).join(QStringLiteral(", ")));
    // The name sums row by row against the item rows they add up.
    const QString namesOfItems = QStringLiteral(
        "SELECT branch_id, name_null, name, SUM(row_count), SUM(sale_micro) FROM item_period_sums WHERE period = ? "
        "GROUP BY 1, 2, 3 HAVING SUM(row_count) <> 0 OR SUM(sale_micro) <> 0 ORDER BY 1, 2, 3");
    const QString keptNames = QStringLiteral(
        "SELECT branch_id, name_null, name, row_count, sale_micro FROM item_name_period_sums WHERE period = ? "
        "AND (row_count <> 0 OR sale_micro <> 0) ORDER BY 1, 2, 3");
    return readRows(db, items, bounds + bounds, ok) == readRows(db, keptItems, {month}, ok)
        && readRows(db, customers, bounds, ok) == readRows(db, keptCustomers, {month}, ok)
        && readRows(db, namesOfItems, {month}, ok) == readRows(db, keptNames, {month}, ok);
}

// The kept month of a sale picked at random is what its documents add up to: a file opened
// now and then has had its months looked at over time. Where the day sums of the sales are
// kept, the month is held against them (a background run holds it against its documents
// after the window shows); else against the month's documents here.
bool sumsAgree(const QSqlDatabase& db)
{
    bool ok = true;
    const QString month = randomMonth(db, &ok);
    if (!ok)
        return false;
    if (month.isEmpty())
        return true;
    const bool agree = DocumentDaySums::kept(db, QStringLiteral("sales"))
        ? monthAgreesWithDays(db, month, monthBounds(month), &ok)
        : documentsAgree(db, month, &ok);
    return agree && ok;
}

void dropTriggers(QSqlDatabase& db)
{
    QSqlQuery q(db);
    for (const Trigger& t : triggers())
        q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name));
}

// The date bounds of a run of days, as a read of the documents compares them.
QVariantList dayBounds(const QDate& from, const QDate& to)
{
    return {from.toString(Qt::ISODate), to.addDays(1).toString(Qt::ISODate)};
}

// The spans of a period that hold anything for the branch view, and whether the file holds
// rows of sales dated any other way in it: one statement asks them all.
struct Plan
{
    QList<Span> spans;
    bool odd = false;
    QDate from, to;
    // The branches the view lets through that each kept period holds rows of.
    QHash<QString, QList<qint64>> branches;
};

std::optional<Plan> planOf(const QSqlDatabase& db, const QString& table, const QDate& from, const QDate& to,
                           const QString& saleFilter)
{
    Plan plan;
    plan.from = from;
    plan.to = to;
    const QList<Span> all = spans(from, to);
    QStringList probes;
    QVariantList binds;
    for (const Span& p : all) {
        if (p.kept.isEmpty()) {
            probes << QStringLiteral("EXISTS (SELECT 1 FROM sales s WHERE s.sale_date >= ? AND s.sale_date < ? AND %1%2)")
                          .arg(wellFormed(QStringLiteral("s")), saleFilter);
            binds << dayBounds(p.from, p.to);
        } else {
            // Its branches, one step of the key each; none when it holds nothing in view.
            probes << QStringLiteral("(WITH RECURSIVE b(id) AS (SELECT (SELECT MIN(branch_id) FROM %1 WHERE period = ?) "
                                     "UNION ALL SELECT (SELECT MIN(branch_id) FROM %1 WHERE period = ? AND branch_id > "
                                     "b.id) FROM b WHERE b.id IS NOT NULL) SELECT group_concat(s.branch_id) FROM "
                                     "(SELECT id AS branch_id FROM b WHERE id IS NOT NULL) s WHERE 1=1%2)")
                          .arg(table, saleFilter);
            binds << p.kept << p.kept;
        }
    }
    probes << QStringLiteral("EXISTS (SELECT 1 FROM %1 s WHERE s.period >= '~' || ? AND s.period < '~' || ?%2)")
                  .arg(table, saleFilter);
    binds << dayBounds(from, to);
    QSqlQuery q(db);
    if (!ReportReads::run(q, QStringLiteral("SELECT ") + probes.join(QStringLiteral(", ")), binds) || !q.next())
        return std::nullopt;
    for (int i = 0; i < all.size(); ++i) {
        const Span& p = all.at(i);
        if (!p.kept.isEmpty()) {
            if (q.value(i).isNull())
                continue;
            QList<qint64>& ids = plan.branches[p.kept];
            for (const QString& id : q.value(i).toString().split(QLatin1Char(',')))
                ids << id.toLongLong();
        } else if (!q.value(i).toBool()) {
            continue;
        }
        plan.spans << p;
    }
    plan.odd = q.value(int(all.size())).toBool();
    return plan;
}

// The rows of the plan's period as the kept periods, the kept rows of sales dated any other
// way, and the documents of the days left over give them (keys c0.., figures after), in
// `binds` the values to bind. A period that is one kept year or month reads its rows in
// key order, one run per name.
QString periodRows(const Plan& plan, const QString& table, const QStringList& keys, const QStringList& figures,
                   const QString& saleFilter, const std::function<QString(const QString& where, int sign)>& documents,
                   QVariantList* binds, const NameFilter& names = {})
{
    const QString keptNames = names ? names(QStringLiteral("s.name_null, s.name")) : QString();
    QStringList parts;
    const QStringList keyColumns = keys.mid(1);
    const auto keptColumns = [&](int sign) {
        QStringList c;
        for (int i = 0; i < keyColumns.size(); ++i)
            c << QStringLiteral("s.%1 AS c%2").arg(keyColumns.at(i)).arg(i + 1);
        for (int i = 0; i < figures.size(); ++i)
            c << QStringLiteral("%1s.%2 AS c%3").arg(times(sign), figures.at(i)).arg(keys.size() + i);
        return QStringLiteral("'' AS c0, ") + c.join(QStringLiteral(", "));
    };
    const QString where = QStringLiteral("s.sale_date >= ? AND s.sale_date < ? AND ") + wellFormed(QStringLiteral("s"))
        + saleFilter;
    for (const Span& p : plan.spans) {
        if (!p.kept.isEmpty()) {
            parts << QStringLiteral("SELECT %1 FROM %2 s WHERE s.period = ?%3%4")
                         .arg(keptColumns(p.sign), table, saleFilter, keptNames);
            *binds << p.kept;
            continue;
        }
        const QString select = documents(where, p.sign);
        // Each statement of the documents binds the bounds once per part it has.
        for (int i = 0; i < select.count(QStringLiteral("s.sale_date >= ?")); ++i)
            *binds << dayBounds(p.from, p.to);
        parts << select;
    }
    // Sales dated any other way, by the text comparison a read of the documents makes.
    if (plan.odd) {
        parts << QStringLiteral("SELECT %1 FROM %2 s WHERE s.period >= '~' || ? AND s.period < '~' || ?%3%4")
                     .arg(keptColumns(1), table, saleFilter, keptNames);
        *binds << dayBounds(plan.from, plan.to);
    }
    if (parts.isEmpty())
        return QStringLiteral("SELECT %1 FROM %2 s WHERE 0").arg(keptColumns(1), table);
    return parts.join(QStringLiteral(" UNION ALL "));
}

} // namespace

QList<Span> spans(const QDate& from, const QDate& to)
{
    QList<Span> out;
    if (!from.isValid() || !to.isValid() || from > to)
        return out;
    // Months read whole from their kept sums, by year.
    QList<QDate> months;
    for (QDate m(from.year(), from.month(), 1); m <= to; m = m.addMonths(1)) {
        const QDate last = m.addMonths(1).addDays(-1);
        const QDate a = std::max(from, m);
        const QDate b = std::min(to, last);
        const qint64 asked = a.daysTo(b) + 1;
        const qint64 days = m.daysTo(last) + 1;
        if (asked == days) {
            months << m;
        } else if (asked <= days - asked) {
            out.append({QString(), a, b, 1});
        } else {
            months << m;
            if (a > m)
                out.append({QString(), m, a.addDays(-1), -1});
            if (b < last)
                out.append({QString(), b.addDays(1), last, -1});
        }
    }
    for (int i = 0; i < months.size();) {
        const int year = months.at(i).year();
        int j = i;
        while (j < months.size() && months.at(j).year() == year)
            ++j;
        const int count = j - i;
        // A year kept whole costs about what a few of its months do.
        if (count >= 7) {
            out.append({QString::number(year), {}, {}, 1});
            for (int month = 1; month <= 12; ++month) {
                const QDate m(year, month, 1);
                if (!months.mid(i, count).contains(m))
                    out.append({m.toString(QStringLiteral("yyyy-MM")), {}, {}, -1});
            }
        } else {
            for (int k = i; k < j; ++k)
                out.append({months.at(k).toString(QStringLiteral("yyyy-MM")), {}, {}, 1});
        }
        i = j;
    }
    return out;
}

namespace {

const char* const kFillTable = "CREATE TABLE IF NOT EXISTS period_sums_fill (period TEXT PRIMARY KEY) WITHOUT ROWID";

// The sales of the listed date head `head` (the first seven characters of their dates, or
// the whole date when it is shorter), found on the date index.
QString headSales(const QString& head)
{
    if (head.size() < 7)
        return QStringLiteral("s.sale_date = %1").arg(quoted(head));
    return QStringLiteral("s.sale_date >= %1 AND s.sale_date < %1 || char(1114111) AND substr(s.sale_date,1,7) = %1")
        .arg(quoted(head));
}

// The kept rows of a date head: its month, and the rows of its sales dated any other way.
QString headRows(const QString& head)
{
    if (head.size() < 7)
        return QStringLiteral("period = %1").arg(quoted(QLatin1Char('~') + head));
    return QStringLiteral("period = %1 OR (period >= %2 AND period < %2 || char(1114111))")
        .arg(quoted(head), quoted(QLatin1Char('~') + head));
}

// A fill works a month out into these tables of its own connection, with no lock on the
// file's writes: the month as its documents give it, less what the file keeps for it, both
// as of one moment.
const char* const kFillItems =
    "CREATE TEMP TABLE IF NOT EXISTS pls_fill_items (period TEXT, branch_id INTEGER, name_null INTEGER, name TEXT, "
    "item_id INTEGER, listed_null INTEGER, listed_name TEXT, sku_of_item INTEGER, sku TEXT, row_count INTEGER, "
    "qty_micro INTEGER, sale_micro INTEGER, cost_micro INTEGER, uncosted_micro INTEGER, sold_micro INTEGER, "
    "priced_sale_micro INTEGER)";
const char* const kFillCustomers =
    "CREATE TEMP TABLE IF NOT EXISTS pls_fill_customers (period TEXT, branch_id INTEGER, name_null INTEGER, "
    "name TEXT, row_count INTEGER, total_count INTEGER, total_micro INTEGER, paid_micro INTEGER, "
    "due_discount_micro INTEGER)";

QString columnList(const char* const* list, int count, const QString& prefix)
{
    QStringList f;
    for (int i = 0; i < count; ++i)
        f << prefix + QLatin1String(list[i]);
    return f.join(QStringLiteral(", "));
}

// The steps that work out the listed entry `entry` into the fill's tables, in one read of
// the file: a month ("yyyy-MM") with the sales of its head dated any other way, or the
// sales of another head ("~" and the head).
QStringList workOutSteps(const QString& entry)
{
    const bool month = !entry.startsWith(QLatin1Char('~'));
    const QString head = month ? entry : entry.mid(1);
    // A sale of a real day under its month (its year follows the month), any other under
    // its stored date.
    const QString where = headSales(head) + QStringLiteral(" AND typeof(s.sale_date) = 'text' AND (g.n = 7) = ")
        + wellFormed(QStringLiteral("s"));
    const QString period = keptPeriod(QStringLiteral("s"));
    const int itemFigures = int(std::size(kItemFigures));
    const int customerFigures = int(std::size(kCustomerFigures));
    const QString itemColumns = names(kItemKeys).join(QStringLiteral(", ")) + QStringLiteral(", ")
        + columnList(kItemFigures, itemFigures, QString());
    const QString customerColumns = names(kCustomerKeys).join(QStringLiteral(", ")) + QStringLiteral(", ")
        + columnList(kCustomerFigures, customerFigures, QString());
    return {
        QLatin1String(kFillItems),
        QLatin1String(kFillCustomers),
        QStringLiteral("DELETE FROM pls_fill_items"),
        QStringLiteral("DELETE FROM pls_fill_customers"),
        QStringLiteral("BEGIN"),
        QStringLiteral("INSERT INTO pls_fill_items (%1) %2").arg(itemColumns, grouped(itemRowsSql(where, 1, period, QLatin1String(kGrains)), kItemKeyCount, kItemFigureCount)),
        QStringLiteral("INSERT INTO pls_fill_items (%1) SELECT %2, %3 FROM main.item_period_sums WHERE %4")
            .arg(itemColumns, names(kItemKeys).join(QStringLiteral(", ")),
                 columnList(kItemFigures, itemFigures, QStringLiteral("-")), headRows(head)),
        QStringLiteral("INSERT INTO pls_fill_customers (%1) %2")
            .arg(customerColumns, grouped(customerRowsSql(where, 1, period, QLatin1String(kGrains)), 4, 5)),
        QStringLiteral("INSERT INTO pls_fill_customers (%1) SELECT %2, %3 FROM main.customer_period_sums WHERE %4")
            .arg(customerColumns, names(kCustomerKeys).join(QStringLiteral(", ")),
                 columnList(kCustomerFigures, customerFigures, QStringLiteral("-")), headRows(head)),
        QStringLiteral("COMMIT"),
    };
}

// The steps that add what the fill worked out to the kept rows, and a month's part to its
// year too. What was written since the fill's read is kept by the triggers on top: the
// month ends as its documents are now, and the year, kept by the triggers since the list
// was made, as the sum of its months once they are all filled.
QStringList addSteps(const QString& entry)
{
    const bool month = !entry.startsWith(QLatin1Char('~'));
    const int itemFigures = int(std::size(kItemFigures));
    const int customerFigures = int(std::size(kCustomerFigures));
    const auto sums = [](const char* const* list, int count) {
        QStringList f;
        for (int i = 0; i < count; ++i)
            f << QStringLiteral("SUM(%1)").arg(QLatin1String(list[i]));
        return f.join(QStringLiteral(", "));
    };
    const QString itemSums = sums(kItemFigures, itemFigures);
    const QString customerSums = sums(kCustomerFigures, customerFigures);
    const QString itemKeys = names(kItemKeys).join(QStringLiteral(", "));
    const QString itemKeysOfYear = names(kItemKeys).mid(1).join(QStringLiteral(", "));
    QStringList steps{
        itemUpsert(QStringLiteral("SELECT %1, %2 FROM pls_fill_items WHERE 1 GROUP BY %1").arg(itemKeys, itemSums)),
        customerUpsert(QStringLiteral("SELECT period, branch_id, name_null, name, %1 FROM pls_fill_customers WHERE 1 "
                                      "GROUP BY period, branch_id, name_null, name")
                           .arg(customerSums)),
    };
    if (month) {
        const QString year = quoted(entry.left(4));
        steps << itemUpsert(QStringLiteral("SELECT %1, %4, %2 FROM pls_fill_items WHERE period = %3 GROUP BY %4")
                                .arg(year, itemSums, quoted(entry), itemKeysOfYear))
              << customerUpsert(QStringLiteral("SELECT %1, branch_id, name_null, name, %2 FROM pls_fill_customers "
                                               "WHERE period = %3 GROUP BY branch_id, name_null, name")
                                    .arg(year, customerSums, quoted(entry)));
    }
    return steps;
}

// What install() runs in its transaction.
// The kept tables and the names they are set aside under when made afresh.
constexpr std::pair<const char*, const char*> kKeptTables[] = {
    {"item_period_sums", "retired_item_period_sums"},
    {"customer_period_sums", "retired_customer_period_sums"},
    {"item_name_period_sums", "retired_item_name_period_sums"},
};

// The kept tables' names, or their set-aside names, as an SQL list.
QString keptTableList(bool retired)
{
    QStringList names;
    for (const auto& [table, aside] : kKeptTables)
        names << QStringLiteral("'%1'").arg(QLatin1String(retired ? aside : table));
    return names.join(QLatin1Char(','));
}

// The set-aside tables still in the file; nullopt when that could not be read.
std::optional<QStringList> retiredTables(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN (%1)")
                    .arg(keptTableList(true))))
        return std::nullopt;
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// The steps that set the sums' tables aside before they are made afresh. Dropping them
// frees every page they hold (a few hundred megabytes on a shop of a million sales: seconds
// of the open when a new version changes them), so they are renamed here, which touches the
// schema only, and dropped by the background fill (dropRetired). The triggers that write
// them go first: a rename would carry them over to the set-aside tables.
QStringList setAsideSteps(const QSqlDatabase& db)
{
    QStringList steps;
    QSet<QString> present;
    QStringList triggerNames;
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT type, name FROM sqlite_master WHERE (type = 'table' AND name IN (%1, %2)) "
                              "OR (type = 'trigger' AND name LIKE 'trg\\_pls\\_%' ESCAPE '\\')")
                   .arg(keptTableList(false), keptTableList(true)))) {
        while (q.next()) {
            if (q.value(0).toString() == QLatin1String("trigger"))
                triggerNames << q.value(1).toString();
            else
                present.insert(q.value(1).toString());
        }
    }
    for (const QString& name : std::as_const(triggerNames))
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name);
    // The ranking indexes keep their names through a rename, and the new tables make them
    // again; they only exist on files this version already wrote.
    steps << QStringLiteral("DROP INDEX IF EXISTS idx_pls_item_rank")
          << QStringLiteral("DROP INDEX IF EXISTS idx_pls_customer_rank");
    steps << QStringLiteral("PRAGMA legacy_alter_table = ON");
    for (const auto& [table, retired] : kKeptTables) {
        if (!present.contains(QLatin1String(table)))
            continue;
        // A table set aside by an earlier open whose fill never ran is dropped now.
        if (present.contains(QLatin1String(retired)))
            steps << QStringLiteral("DROP TABLE %1").arg(QLatin1String(retired));
        steps << QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(QLatin1String(table), QLatin1String(retired));
    }
    steps << QStringLiteral("PRAGMA legacy_alter_table = OFF");
    return steps;
}

QStringList installSteps(const QSqlDatabase& db)
{
    QStringList steps = setAsideSteps(db);
    steps << QStringList{
        QLatin1String(kItemTable),
        QLatin1String(kCustomerTable),
        QLatin1String(kItemNameTable),
        QLatin1String(kItemRankIndex),
        QLatin1String(kCustomerRankIndex),
        QLatin1String(kFillTable),
        QStringLiteral("DELETE FROM period_sums_fill"),
        // Every head of the stored dates, one step of the date index each: a real month is
        // listed as it is, any other head (or a stored date shorter than one) after "~".
        // Only text is walked (numbers sort before it, bytes after: x'' is the least of
        // those), as only text is kept; a head of bytes would also be found again and again.
        QStringLiteral(
            "WITH RECURSIVE h(x) AS (SELECT (SELECT substr(sale_date,1,7) FROM sales WHERE sale_date >= '' AND "
            "sale_date < x'' ORDER BY sale_date LIMIT 1) UNION ALL SELECT (SELECT substr(s.sale_date,1,7) FROM sales s "
            "WHERE s.sale_date > CASE WHEN length(h.x) = 7 THEN h.x || char(1114111) ELSE h.x END AND s.sale_date < x'' "
            "ORDER BY s.sale_date LIMIT 1) FROM h WHERE h.x IS NOT NULL) INSERT OR IGNORE INTO period_sums_fill (period) "
            "SELECT CASE WHEN length(x) = 7 AND date(x || '-01') IS x || '-01' THEN x ELSE '~' || x END FROM h "
            "WHERE x IS NOT NULL"),
    };
    for (const Trigger& t : triggers()) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    return steps;
}

} // namespace

bool install(QSqlDatabase& db)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    if (!runSteps(db, installSteps(db), "Period list sums could not be made:"))
        return false;
    return tx.commit();
}

int checkMonthAgainstDocuments(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("BEGIN")))
        return -1;
    bool ok = true;
    const QString month = randomMonth(db, &ok);
    const bool agree = month.isEmpty() || documentsAgree(db, month, &ok);
    q.exec(QStringLiteral("COMMIT"));
    if (!ok)
        return -1;
    if (agree)
        return 1;
    qInfo().noquote() << QStringLiteral("Period list sums: the kept month %1 differs from its documents").arg(month);
    return 0;
}

bool installApart(QSqlDatabase& db)
{
    QStringList steps{QStringLiteral("BEGIN IMMEDIATE")};
    steps << installSteps(db) << QStringLiteral("COMMIT");
    if (runSteps(db, steps, "Period list sums could not be made:"))
        return true;
    KeptSumSql::rolledBack(db);
    return false;
}

bool retiredLeft(const QSqlDatabase& db)
{
    const std::optional<QStringList> left = retiredTables(db);
    return left && !left->isEmpty();
}

bool dropRetired(QSqlDatabase& db)
{
    const std::optional<QStringList> left = retiredTables(db);
    if (!left)
        return false;
    for (const QString& table : *left) {
        const QString step = QStringLiteral("DROP TABLE IF EXISTS %1").arg(table);
        if (!runSteps(db, {QStringLiteral("BEGIN IMMEDIATE"), step, QStringLiteral("COMMIT")},
                      "Period list sums could not drop a table set aside:")) {
            KeptSumSql::rolledBack(db);
            return false;
        }
    }
    return true;
}

bool fillPending(const QSqlDatabase& db)
{
    // False on a file that never listed any (made before the list was kept).
    return KeptSumSql::fillListed(db, "period_sums_fill");
}

qint64 fillLeft(const QSqlDatabase& db)
{
    return KeptSumSql::fillCount(db, "period_sums_fill");
}

int fillNext(QSqlDatabase& db)
{
    // Months and other heads in date order.
    QString entry;
    if (const int listed = KeptSumSql::firstListed(db, "period_sums_fill", "period", &entry,
                                                   "Period list sums could not be filled:");
        listed <= 0)
        return listed;
    const auto fail = [&db] { return KeptSumSql::rolledBack(db); };
    // The whole month is read with no lock on the file's writes; only adding it up holds one.
    if (!runSteps(db, workOutSteps(entry), "Period list sums could not be filled:"))
        return fail();
    QStringList steps{QStringLiteral("BEGIN IMMEDIATE")};
    steps << addSteps(entry);
    steps << QStringLiteral("DELETE FROM period_sums_fill WHERE period = %1").arg(quoted(entry))
          << QStringLiteral("COMMIT");
    if (!runSteps(db, steps, "Period list sums could not be filled:"))
        return fail();
    return 1;
}

bool rebuild(QSqlDatabase& db)
{
    if (!install(db))
        return false;
    for (;;) {
        const int step = fillNext(db);
        if (step < 0)
            return false;
        if (step == 0)
            return dropRetired(db);
    }
}

bool sound(const QSqlDatabase& db)
{
    bool readOk = true;
    return tablesPresent(db) && inPlace(db, &readOk) && readOk && !fillPending(db) && sumsAgree(db);
}

// `agreementKnown`: the sums were found to agree with the documents apart from this open
// (see KeptSumsVouch).
bool ensureSchema(QSqlDatabase& db, bool agreementKnown)
{
    if (!tablesPresent(db))
        return false;
    {
        QSqlQuery q(db);
        q.exec(QLatin1String(kFillTable));
    }
    bool readOk = true;
    if (inPlace(db, &readOk)) {
        // A fill under way goes on in the background; sums filled are checked.
        if (fillPending(db) || agreementKnown || sumsAgree(db))
            return true;
    }
    if (!readOk)
        return false;
    if (install(db))
        return true;
    // Sums that could not be made are not read: without the triggers the reports read the
    // documents.
    dropTriggers(db);
    return false;
}

bool ensureProductIndex(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QLatin1String(kProductIndex));
}

bool kept(const QSqlDatabase& db)
{
    return inPlace(db, nullptr) && !fillPending(db);
}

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

namespace {

// A read run through SQLite itself, each column taken as the type it holds: a kept year
// is tens of thousands of rows, and a value object made per cell costs more than the read.
class ItemWiseStatement
{
public:
    ItemWiseStatement(sqlite3* connection, const QString& sql, const QVariantList& binds)
    {
        const QByteArray text = sql.toUtf8();
        if (sqlite3_prepare_v2(connection, text.constData(), int(text.size()), &m_st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_st);
            m_st = nullptr;
            return;
        }
        for (int i = 0; i < binds.size(); ++i) {
            const QVariant& v = binds.at(i);
            int rc = SQLITE_OK;
            switch (v.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(m_st, i + 1, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(m_st, i + 1, v.toDouble());
                break;
            default: {
                const QString s = v.toString();
                if (!v.isValid() || s.isNull()) {
                    rc = sqlite3_bind_null(m_st, i + 1);
                } else {
                    const QByteArray utf8 = s.toUtf8();
                    rc = sqlite3_bind_text(m_st, i + 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
                }
            }
            }
            if (rc != SQLITE_OK) {
                sqlite3_finalize(m_st);
                m_st = nullptr;
                return;
            }
        }
    }
    ~ItemWiseStatement() { sqlite3_finalize(m_st); }
    ItemWiseStatement(const ItemWiseStatement&) = delete;
    ItemWiseStatement& operator=(const ItemWiseStatement&) = delete;

    bool prepared() const { return m_st != nullptr; }
    bool next()
    {
        m_rc = m_st ? sqlite3_step(m_st) : SQLITE_ERROR;
        return m_rc == SQLITE_ROW;
    }
    // True once every row was read.
    bool finished() const { return m_rc == SQLITE_DONE; }
    bool onRow() const { return m_rc == SQLITE_ROW; }
    // Runs again with its one value `id`, standing on its first row if it has one.
    bool lookUp(qint64 id)
    {
        sqlite3_reset(m_st);
        if (sqlite3_bind_int64(m_st, 1, id) != SQLITE_OK)
            return false;
        m_rc = sqlite3_step(m_st);
        return m_rc == SQLITE_ROW || m_rc == SQLITE_DONE;
    }
    qint64 integer(int c) const { return sqlite3_column_int64(m_st, c); }
    double real(int c) const { return sqlite3_column_double(m_st, c); }
    // The bytes of a text column as SQLite holds them (UTF-8), valid until the next call on
    // that column or row; `size` their count.
    const char* bytes(int c, int* size) const
    {
        const auto* b = reinterpret_cast<const char*>(sqlite3_column_text(m_st, c));
        *size = sqlite3_column_bytes(m_st, c);
        return b;
    }
    // A text column that is not plain ASCII, as Qt's driver reads it: through SQLite's UTF-16.
    QString wideText(int c) const
    {
        return QString(reinterpret_cast<const QChar*>(sqlite3_column_text16(m_st, c)),
                       sqlite3_column_bytes16(m_st, c) / int(sizeof(QChar)));
    }

private:
    sqlite3_stmt* m_st = nullptr;
    int m_rc = SQLITE_ERROR;
};

bool plainAscii(const char* bytes, int size)
{
    quint64 any = 0;
    int k = 0;
    for (; k + 8 <= size; k += 8) {
        quint64 w;
        std::memcpy(&w, bytes + k, 8);
        any |= w;
    }
    for (; k < size; ++k)
        any |= static_cast<unsigned char>(bytes[k]);
    return (any & 0x8080808080808080ULL) == 0;
}

} // namespace

// Texts of a read kept one after another as SQLite gave them (UTF-8), in blocks that never
// move: keys are printed and compared on their bytes, and a text is made a QString only
// when its row is written out.
class ItemWiseTexts
{
public:
    ItemWiseText keep(const char* b, int size)
    {
        ItemWiseText t;
        t.size = size;
        if (!b)
            return t;
        if (size == 0) {
            t.bytes = "";
            return t;
        }
        if (m_left < size) {
            const qsizetype block = std::max<qsizetype>(kBlock, size);
            m_blocks.push_back(std::make_unique_for_overwrite<char[]>(size_t(block)));
            m_at = m_blocks.back().get();
            m_left = block;
        }
        std::memcpy(m_at, b, size_t(size));
        t.bytes = m_at;
        m_at += size;
        m_left -= size;
        return t;
    }
    // A text that is not plain ASCII, as Qt's driver reads it.
    void widen(ItemWiseText& t, QString wide)
    {
        t.wide = int(m_wide.size());
        m_wide.push_back(std::move(wide));
    }
    static bool same(const ItemWiseText& t, const char* b, int size)
    {
        return t.size == size && (size == 0 || std::memcmp(t.bytes, b, size_t(size)) == 0);
    }
    static bool same(const ItemWiseText& a, const ItemWiseText& b) { return same(a, b.bytes, b.size); }
    QString string(const ItemWiseText& t) const
    {
        if (!t.bytes)
            return QString();
        return t.wide >= 0 ? m_wide[size_t(t.wide)] : QString::fromLatin1(t.bytes, t.size);
    }
    // How `a` and `b` compare as QStrings do (by UTF-16 code units): plain ASCII on its bytes.
    int compare(const ItemWiseText& a, const ItemWiseText& b) const
    {
        if (a.wide < 0 && b.wide < 0) {
            const int n = std::min(a.size, b.size);
            const int c = n > 0 ? std::memcmp(a.bytes, b.bytes, size_t(n)) : 0;
            return c != 0 ? c : (a.size < b.size ? -1 : a.size > b.size ? 1 : 0);
        }
        if (a.wide >= 0 && b.wide >= 0)
            return m_wide[size_t(a.wide)].compare(m_wide[size_t(b.wide)]);
        if (a.wide >= 0)
            return m_wide[size_t(a.wide)].compare(QLatin1String(b.bytes, b.size));
        return -m_wide[size_t(b.wide)].compare(QLatin1String(a.bytes, a.size));
    }

private:
    static constexpr qsizetype kBlock = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> m_blocks;
    char* m_at = nullptr;
    qsizetype m_left = 0;
    std::vector<QString> m_wide;
};

namespace {

// Keeps the text column `c` of the statement's row, its bytes `b` (`size` of them) as read.
ItemWiseText keepText(ItemWiseTexts& texts, const ItemWiseStatement& q, int c, const char* b, int size)
{
    ItemWiseText t = texts.keep(b, size);
    // The bytes are copied first: reading the column as UTF-16 lets go of them.
    if (b && !plainAscii(b, size))
        texts.widen(t, q.wideText(c));
    return t;
}

// Keeps the text column `c` of the statement's row.
ItemWiseText keepText(ItemWiseTexts& texts, const ItemWiseStatement& q, int c)
{
    int size = 0;
    const char* b = q.bytes(c, &size);
    return keepText(texts, q, c, b, size);
}

// What the item-wise sale takes from a product as it is now.
struct ItemWiseProduct
{
    double price = 0;
    qint64 category = -1, brand = -1;
    ItemWiseText sku;
};

// A print of a key (flags, a product, texts' bytes) to find it by: equal keys print the same.
quint64 itemWisePrint(quint64 h, qint64 n)
{
    h = (h ^ quint64(n)) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 29);
}
quint64 itemWisePrint(quint64 h, const char* bytes, int size)
{
    int i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 w;
        std::memcpy(&w, bytes + i, 8);
        h = (h ^ w) * 0x9e3779b97f4a7c15ULL;
        h ^= h >> 29;
    }
    quint64 w = 0;
    if (i < size)
        std::memcpy(&w, bytes + i, size_t(size - i));
    return itemWisePrint(h ^ w, qint64(size));
}

// Entries found by their key's print, each match checked on the keys themselves: the rows of
// a period are merged with a probe or two each, without a node made per row. A slot holds 32
// bits of the print, which also place it: a month of a large shop lists tens of thousands
// of keys, and the index is made afresh for every read.
class ItemWiseIndex
{
public:
    // The entry `same` matches under `print`; else -1, `fresh` noted under it.
    template <typename Same>
    int findOrAdd(quint64 print, int fresh, const Same& same)
    {
        if ((m_used + 1) * 2 > m_slots.size())
            grow();
        const quint32 h = spread(print);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = h & mask;; i = (i + 1) & mask) {
            Slot& s = m_slots[i];
            if (s.at < 0) {
                s = {h, fresh};
                ++m_used;
                return -1;
            }
            if (s.h == h && same(s.at))
                return s.at;
        }
    }

    // Empty, its slots kept.
    void clear()
    {
        if (m_used == 0)
            return;
        std::fill(m_slots.begin(), m_slots.end(), Slot{});
        m_used = 0;
    }

private:
    struct Slot
    {
        quint32 h = 0;
        int at = -1;
    };
    static quint32 spread(quint64 x)
    {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return quint32(x);
    }
    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(std::max<size_t>(1024, old.size() * 2), Slot{});
        const size_t mask = m_slots.size() - 1;
        for (const Slot& s : old) {
            if (s.at < 0)
                continue;
            size_t i = s.h & mask;
            while (m_slots[i].at >= 0)
                i = (i + 1) & mask;
            m_slots[i] = s;
        }
    }
    std::vector<Slot> m_slots;
    size_t m_used = 0;
};

// A name and SKU the item-wise sale lists rows by, and its first part.
struct ItemWiseListed
{
    bool unnamed = false;
    ItemWiseText name, sku;
    int firstPart = -1;
};

// What one product adds to a listed name and SKU.
struct ItemWisePart
{
    qint64 item = 0;
    // The listed key it adds to (of a part listed by its product's SKU: its own key until
    // the products are read).
    int listed = -1;
    int next = -1;
    // Where it was first read: the parts are added up in that order.
    int seq = 0;
    qint64 rows = 0, qty = 0, sale = 0, costed = 0, uncosted = 0, sold = 0;

    static ItemWisePart first(qint64 item, int listed, int seq)
    {
        ItemWisePart part;
        part.item = item;
        part.listed = listed;
        part.seq = seq;
        return part;
    }
};

// A product and name whose returns are listed by the product's SKU as it is now.
struct ItemWiseBySku
{
    qint64 item = 0;
    bool unnamed = false;
    ItemWiseText name;
};

// The lists a read works in, apart from the rows it gives. A month of a large shop fills
// tens of megabytes of them, and memory taken afresh costs a fault per page: they are kept
// for the next read, emptied but not given back.
struct ItemWiseWork
{
    std::vector<ItemWiseListed> listed;
    std::vector<ItemWisePart> parts, skuParts;
    std::vector<ItemWiseBySku> skuKeys;
    ItemWiseIndex listedIndex, skuIndex;
    std::vector<qint64> ids;
    std::vector<int> placeInRun, asked, rowOf;
    std::vector<ItemWiseProduct> products;
    std::vector<char> wanted;

    void clear()
    {
        listed.clear();
        parts.clear();
        skuParts.clear();
        skuKeys.clear();
        listedIndex.clear();
        skuIndex.clear();
        ids.clear();
        placeInRun.clear();
        asked.clear();
        rowOf.clear();
        products.clear();
        wanted.clear();
    }
};

// One set of lists, for the read that finds it free (another read at the same time works
// in lists of its own). Never destroyed: a report job may still be reading as the program
// ends.
struct SharedItemWiseWork
{
    std::mutex lock;
    ItemWiseWork work;
};
SharedItemWiseWork& sharedItemWiseWork()
{
    static auto* shared = new SharedItemWiseWork;
    return *shared;
}

} // namespace

bool itemWiseBefore(const ItemWiseRow& a, const ItemWiseRow& b)
{
    if (a.sale != b.sale)
        return a.sale > b.sale;
    if (a.unnamed != b.unnamed)
        return a.unnamed;
    if (a.name != b.name)
        return a.name < b.name;
    return a.sku < b.sku;
}

QString ItemWiseRead::text(const ItemWiseText& t) const
{
    return texts ? texts->string(t) : QString();
}

ItemWiseRow ItemWiseRead::row(size_t at) const
{
    const Row& r = rows[at];
    return {r.unnamed, text(r.name), text(r.sku), r.category, r.brand, r.sale, r.sold, r.bonus, r.cost};
}

bool ItemWiseRead::before(const Row& a, const Row& b) const
{
    if (a.sale != b.sale)
        return a.sale > b.sale;
    if (a.unnamed != b.unnamed)
        return a.unnamed;
    if (const int c = texts->compare(a.name, b.name); c != 0)
        return c < 0;
    return texts->compare(a.sku, b.sku) < 0;
}

void ItemWiseRead::orderRest()
{
    std::sort(order.begin() + ordered, order.end(),
              [this](int x, int y) { return before(rows[size_t(x)], rows[size_t(y)]); });
    ordered = int(order.size());
}

std::optional<ItemWiseRead> itemWiseRead(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const QString& saleFilter, LineSale lineSale, int first)
{
    const QDate a = QDate::fromString(from, QStringLiteral("yyyy-MM-dd"));
    const QDate b = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    if (!a.isValid() || !b.isValid() || !kept(db))
        return std::nullopt;
    ItemWiseRead out;
    if (a > b)
        return out;
    sqlite3* handle = PostingReads::sqliteHandle(db);
    if (!handle)
        return std::nullopt;
    const auto plan = planOf(db, QStringLiteral("item_period_sums"), a, b, saleFilter);
    if (!plan)
        return std::nullopt;
    QVariantList binds;
    const QString rows = periodRows(*plan, QStringLiteral("item_period_sums"), names(kItemKeys), names(kItemFigures),
                                    saleFilter,
                                    [](const QString& where, int sign) {
                                        return itemRowsSql(where, sign, QStringLiteral("''"), QString());
                                    },
                                    &binds);
    // Each row with its product as it is now, read as one run in the kept rows' order and
    // added up here: a grouping and a sort in the statement cost several times the read.
    // The categories' and brands' names are read once, not per row.
    QHash<qint64, QByteArray> categories, brands;
    {
        QSqlQuery names(db);
        names.setForwardOnly(true);
        for (auto [table, into] : {std::pair{"categories", &categories}, std::pair{"brands", &brands}}) {
            if (!names.exec(QStringLiteral("SELECT id, name FROM %1").arg(QLatin1String(table))))
                return std::nullopt;
            while (names.next())
                into->insert(names.value(0).toLongLong(), names.value(1).toString().toUtf8());
        }
    }
    const QString sale = itemFigure(lineSale == LineSale::Priced ? "priced_sale_micro" : "sale_micro");
    const QString sql = QStringLiteral("SELECT r.c4, r.c5, r.c6, r.c7, r.c8, r.%2, r.%3, r.%4, r.%5, r.%6, r.%7 FROM (%1) r")
                            .arg(rows, itemFigure("row_count"), itemFigure("qty_micro"), sale, itemFigure("cost_micro"),
                                 itemFigure("uncosted_micro"), itemFigure("sold_micro"));
    ItemWiseStatement q(handle, sql, binds);
    if (!q.prepared())
        return std::nullopt;
    // Each kept row goes straight to the name and SKU it is listed by, apart for each product
    // under it: a product's uncosted lines are priced at its own price, and only a product
    // the period holds rows of gives its category and brand. A returned line whose sale's
    // line kept no SKU is listed by its product's SKU as it is now: those are added up by
    // product and name until the products are read. The texts stay bytes until a row is made.
    auto store = std::make_shared<ItemWiseTexts>();
    ItemWiseTexts& texts = *store;
    // The working lists, kept from the last read where no other read holds them.
    SharedItemWiseWork& shared = sharedItemWiseWork();
    std::unique_lock<std::mutex> held(shared.lock, std::try_to_lock);
    ItemWiseWork own;
    ItemWiseWork& work = held.owns_lock() ? shared.work : own;
    work.clear();
    std::vector<ItemWiseListed>& listed = work.listed;
    std::vector<ItemWisePart>& parts = work.parts;
    std::vector<ItemWisePart>& skuParts = work.skuParts;
    std::vector<ItemWiseBySku>& skuKeys = work.skuKeys;
    ItemWiseIndex& listedIndex = work.listedIndex;
    ItemWiseIndex& skuIndex = work.skuIndex;
    const auto listedPrint = [](bool unnamed, const char* name, int nameSize, const char* sku, int skuSize) {
        return itemWisePrint(itemWisePrint(itemWisePrint(1, qint64(unnamed)), name, nameSize), sku, skuSize);
    };
    int seq = 0;
    while (q.next()) {
        const qint64 item = q.integer(0);
        const bool unnamed = q.integer(1) != 0;
        const bool skuOfItem = q.integer(3) != 0;
        int nameSize = 0;
        const char* name = q.bytes(2, &nameSize);
        ItemWisePart* part = nullptr;
        if (skuOfItem) {
            const quint64 print = itemWisePrint(itemWisePrint(itemWisePrint(2, item), qint64(unnamed)), name, nameSize);
            int at = skuIndex.findOrAdd(print, int(skuKeys.size()), [&](int k) {
                const ItemWiseBySku& key = skuKeys[size_t(k)];
                return key.item == item && key.unnamed == unnamed && ItemWiseTexts::same(key.name, name, nameSize);
            });
            if (at < 0) {
                at = int(skuKeys.size());
                skuKeys.push_back({item, unnamed, keepText(texts, q, 2, name, nameSize)});
                skuParts.push_back(ItemWisePart::first(item, at, seq));
            }
            part = &skuParts[size_t(at)];
        } else {
            int skuSize = 0;
            const char* sku = q.bytes(4, &skuSize);
            int at = listedIndex.findOrAdd(listedPrint(unnamed, name, nameSize, sku, skuSize), int(listed.size()),
                                           [&](int k) {
                                               const ItemWiseListed& l = listed[size_t(k)];
                                               return l.unnamed == unnamed
                                                   && ItemWiseTexts::same(l.name, name, nameSize)
                                                   && ItemWiseTexts::same(l.sku, sku, skuSize);
                                           });
            if (at < 0) {
                at = int(listed.size());
                ItemWiseListed fresh;
                fresh.unnamed = unnamed;
                fresh.name = keepText(texts, q, 2, name, nameSize);
                fresh.sku = keepText(texts, q, 4, sku, skuSize);
                listed.push_back(fresh);
            }
            int p = listed[size_t(at)].firstPart;
            int last = -1;
            while (p >= 0 && parts[size_t(p)].item != item) {
                last = p;
                p = parts[size_t(p)].next;
            }
            if (p < 0) {
                p = int(parts.size());
                (last < 0 ? listed[size_t(at)].firstPart : parts[size_t(last)].next) = p;
                parts.push_back(ItemWisePart::first(item, at, seq));
            }
            part = &parts[size_t(p)];
        }
        ++seq;
        part->rows += q.integer(5);
        part->qty += q.integer(6);
        part->sale += q.integer(7);
        part->costed += q.integer(8);
        part->uncosted += q.integer(9);
        part->sold += q.integer(10);
    }
    if (!q.finished())
        return std::nullopt;
    // The products read once each, as they are now (one that is gone has no SKU, price,
    // category nor brand), and only what is asked of them: their category and brand when the
    // shop names any, off the products' index by id alone (see kProductIndex); their price
    // when they sold lines that kept no cost and their SKU for the returns listed by it, off
    // their rows. Each along the run of ids when the products asked fill most of it, else
    // looked up one by one.
    const bool wantCategory = !categories.isEmpty();
    const bool wantBrand = !brands.isEmpty();
    std::vector<qint64>& ids = work.ids;
    for (const ItemWisePart& p : parts)
        if (p.rows > 0 && (wantCategory || wantBrand || p.uncosted != 0))
            ids.push_back(p.item);
    for (const ItemWisePart& p : skuParts)
        if (p.rows > 0)
            ids.push_back(p.item);
    // Where each product is in `ids` once they are in order and each there once: by its
    // place in the run of ids when they fill most of it, else by a search.
    std::vector<int>& placeInRun = work.placeInRun;
    qint64 low = 0;
    if (!ids.empty()) {
        const auto [lo, hi] = std::minmax_element(ids.begin(), ids.end());
        low = *lo;
        const quint64 span = quint64(*hi - *lo);
        if (span < quint64(ids.size()) * 4) {
            placeInRun.assign(size_t(span) + 1, -1);
            for (const qint64 id : ids)
                placeInRun[size_t(id - low)] = 0;
            ids.clear();
            for (size_t k = 0; k < placeInRun.size(); ++k) {
                if (placeInRun[k] < 0)
                    continue;
                placeInRun[k] = int(ids.size());
                ids.push_back(low + qint64(k));
            }
        } else {
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
    }
    const auto productAt = [&](qint64 id) -> int {
        if (!placeInRun.empty()) {
            const quint64 k = quint64(id - low);
            return k < placeInRun.size() ? placeInRun[size_t(k)] : -1;
        }
        const auto it = std::lower_bound(ids.begin(), ids.end(), id);
        return it != ids.end() && *it == id ? int(it - ids.begin()) : -1;
    };
    std::vector<ItemWiseProduct>& products = work.products;
    products.assign(ids.size(), ItemWiseProduct());
    // What each product is asked for besides its category and brand; a column no product
    // is asked for is not read at all.
    enum : char { kSku = 1, kPrice = 2 };
    std::vector<char>& wanted = work.wanted;
    wanted.assign(ids.size(), 0);
    char anyWanted = 0;
    for (const std::vector<ItemWisePart>* list : {&parts, &skuParts}) {
        for (const ItemWisePart& p : *list) {
            if (p.rows <= 0)
                continue;
            const char what = char((list == &skuParts ? kSku : 0) | (p.uncosted != 0 ? kPrice : 0));
            if (what) {
                wanted[size_t(productAt(p.item))] |= what;
                anyWanted |= what;
            }
        }
    }
    // Reads the `columns` (after the id) of the products at the places `asked` of `ids`
    // (ascending; all when none), each row given to `take` with its place.
    const auto readProducts = [&](const QString& columns, const std::vector<int>* asked, const auto& take) {
        const size_t n = asked ? asked->size() : ids.size();
        const auto placeOf = [&](size_t k) { return asked ? size_t((*asked)[k]) : k; };
        if (n == 0)
            return true;
        const qint64 lo = ids[placeOf(0)], hi = ids[placeOf(n - 1)];
        if (quint64(hi - lo) < quint64(n) * 4) {
            ItemWiseStatement p(handle,
                                QStringLiteral("SELECT id, %1 FROM items WHERE id >= ? AND id <= ? ORDER BY id").arg(columns),
                                {lo, hi});
            size_t k = 0;
            while (p.next()) {
                const qint64 id = p.integer(0);
                while (k < n && ids[placeOf(k)] < id)
                    ++k;
                if (k == n)
                    break;
                if (ids[placeOf(k)] == id)
                    take(p, placeOf(k));
            }
            return p.prepared() && (k == n || p.finished());
        }
        ItemWiseStatement p(handle, QStringLiteral("SELECT id, %1 FROM items WHERE id = ?").arg(columns), {qint64(0)});
        if (!p.prepared())
            return false;
        for (size_t k = 0; k < n; ++k) {
            if (!p.lookUp(ids[placeOf(k)]))
                return false;
            if (p.onRow())
                take(p, placeOf(k));
        }
        return true;
    };
    std::vector<int>& asked = work.asked;
    for (size_t k = 0; k < wanted.size(); ++k)
        if (wanted[k])
            asked.push_back(int(k));
    const bool wantNames = wantCategory || wantBrand;
    // When most of the products are read for their SKU or price, their categories and
    // brands come along in the same read: the index would only be read besides.
    const bool together = wantNames && asked.size() * 2 >= ids.size();
    const QString nameColumns =
        QStringLiteral("%1, %2").arg(QLatin1String(wantCategory ? "COALESCE(category_id,-1)" : "-1"),
                                     QLatin1String(wantBrand ? "COALESCE(brand_id,-1)" : "-1"));
    const QString rowColumns =
        QStringLiteral("%1, %2").arg(QLatin1String((anyWanted & kSku) ? "COALESCE(sku,'')" : "''"),
                                     QLatin1String((anyWanted & kPrice) ? "COALESCE(purchase_price,0)" : "0"));
    const auto takeNames = [&](const ItemWiseStatement& p, size_t at, int c) {
        products[at].category = p.integer(c);
        products[at].brand = p.integer(c + 1);
    };
    const auto takeRow = [&](const ItemWiseStatement& p, size_t at, int c) {
        if (wanted[at] & kSku)
            products[at].sku = keepText(texts, p, c);
        if (wanted[at] & kPrice)
            products[at].price = p.real(c + 1);
    };
    if (together) {
        if (!readProducts(nameColumns + QStringLiteral(", ") + rowColumns, nullptr,
                          [&](const ItemWiseStatement& p, size_t at) {
                              takeNames(p, at, 1);
                              takeRow(p, at, 3);
                          }))
            return std::nullopt;
    } else {
        if (wantNames
            && !readProducts(nameColumns, nullptr,
                             [&](const ItemWiseStatement& p, size_t at) { takeNames(p, at, 1); }))
            return std::nullopt;
        if (anyWanted
            && !readProducts(rowColumns, &asked, [&](const ItemWiseStatement& p, size_t at) { takeRow(p, at, 1); }))
            return std::nullopt;
    }
    // The returns listed by their product's SKU, to the key they list under now.
    for (ItemWisePart& p : skuParts) {
        if (p.rows <= 0)
            continue;
        const ItemWiseBySku& key = skuKeys[size_t(p.listed)];
        const ItemWiseProduct& product = products[size_t(productAt(p.item))];
        const ItemWiseText sku = product.sku;
        const int at = listedIndex.findOrAdd(
            listedPrint(key.unnamed, key.name.bytes, key.name.size, sku.bytes, sku.size), int(listed.size()),
            [&](int k) {
                const ItemWiseListed& l = listed[size_t(k)];
                return l.unnamed == key.unnamed && ItemWiseTexts::same(l.name, key.name)
                    && ItemWiseTexts::same(l.sku, sku);
            });
        if (at < 0) {
            ItemWiseListed fresh;
            fresh.unnamed = key.unnamed;
            fresh.name = key.name;
            fresh.sku = sku;
            listed.push_back(fresh);
        }
        p.listed = at < 0 ? int(listed.size()) - 1 : at;
    }
    // Then each listed key's row, its parts added in the order they were read (a row's
    // place is where its first part was); the largest of the categories and brands as
    // SQLite compares text.
    std::vector<ItemWiseRead::Row> made;
    made.reserve(listed.size());
    std::vector<int>& rowOf = work.rowOf;
    rowOf.assign(listed.size(), -1);
    const ItemWiseProduct none;
    for (size_t i = 0, j = 0; i < parts.size() || j < skuParts.size();) {
        const bool bySku = j < skuParts.size() && (i == parts.size() || skuParts[j].seq < parts[i].seq);
        const ItemWisePart& p = bySku ? skuParts[j++] : parts[i++];
        if (p.rows <= 0)
            continue;
        const int at = productAt(p.item);
        const ItemWiseProduct& product = at >= 0 ? products[size_t(at)] : none;
        const QByteArray category = wantCategory ? categories.value(product.category) : QByteArray();
        const QByteArray brand = wantBrand ? brands.value(product.brand) : QByteArray();
        int& r = rowOf[size_t(p.listed)];
        if (r < 0) {
            const ItemWiseListed& l = listed[size_t(p.listed)];
            r = int(made.size());
            made.push_back({l.unnamed, l.name, l.sku, category, brand});
        } else {
            ItemWiseRead::Row& row = made[size_t(r)];
            row.category = std::max(row.category, category);
            row.brand = std::max(row.brand, brand);
        }
        ItemWiseRead::Row& row = made[size_t(r)];
        row.sale += p.sale;
        row.sold += p.sold;
        row.bonus += p.qty - p.sold;
        row.cost += double(p.costed) / 1000000.0 + double(p.uncosted) / 1000000.0 * product.price;
    }
    // Largest sale first, equal sales by name and SKU: the rows stay where they are and
    // their places are sorted, as far as asked (the rest after them in no order).
    std::vector<int>& order = out.order;
    order.resize(made.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    out.texts = store;
    const auto before = [&out, &made](int x, int y) { return out.before(made[size_t(x)], made[size_t(y)]); };
    if (first >= 0 && size_t(first) < order.size()) {
        std::partial_sort(order.begin(), order.begin() + first, order.end(), before);
        out.ordered = first;
    } else {
        std::sort(order.begin(), order.end(), before);
        out.ordered = int(order.size());
    }
    out.rows = std::move(made);
    return out;
}

std::optional<std::vector<ItemWiseRow>> itemWiseRows(const QSqlDatabase& db, const QString& from, const QString& to,
                                                     const QString& saleFilter, LineSale lineSale)
{
    auto read = itemWiseRead(db, from, to, saleFilter, lineSale, -1);
    if (!read)
        return std::nullopt;
    std::vector<ItemWiseRow> out;
    out.reserve(read->rows.size());
    for (const int i : read->order)
        out.push_back(read->row(size_t(i)));
    return out;
}

QVariantList itemWiseValues(const ItemWiseRow& l)
{
    const double saleValue = double(l.sale) / 1000000.0;
    return QVariantList{l.unnamed ? QVariant() : QVariant(l.name), l.sku, QString::fromUtf8(l.category),
                        QString::fromUtf8(l.brand), double(l.sold) / 1000000.0, double(l.bonus) / 1000000.0,
                        saleValue, 0, saleValue, l.cost, saleValue - l.cost};
}

std::optional<QList<QVariantList>> itemWiseSale(const QSqlDatabase& db, const QString& from, const QString& to,
                                                const QString& saleFilter, LineSale lineSale)
{
    const auto rows = itemWiseRows(db, from, to, saleFilter, lineSale);
    if (!rows)
        return std::nullopt;
    QList<QVariantList> out;
    out.reserve(qsizetype(rows->size()));
    for (const ItemWiseRow& r : *rows)
        out.append(itemWiseValues(r));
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
