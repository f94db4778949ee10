#include "data/reports/periodlistsums.h"

#include "data/reports/periodlistsums_parts.h"

#include "data/reports/keptsumsql.h"
#include "data/schema/openschema.h"
#include "data/reports/reportreads.h"
#include "data/sales/salefigures.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariantList>

#include <algorithm>
#include <cstring>
#include <functional>

namespace PeriodListSums {

namespace Parts {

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

// The column "cN" a read over period rows gives an item figure under.
QString itemFigure(const char* figure)
{
    for (int i = 0; i < kItemFigureCount; ++i)
        if (qstrcmp(kItemFigures[i], figure) == 0)
            return QStringLiteral("c%1").arg(kItemKeyCount + i);
    Q_ASSERT(false);
    return QString();
}

QString micro(const QString& expr)
{
    return QStringLiteral("CAST(ROUND((%1) * 1000000) AS INTEGER)").arg(expr);
}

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
// order, each figure times `sign`; `period` the SQL of the kept period. Its sale is what was
// paid for it (the invoice's discount shared out), read through `share` where the sale is
// not in the statement.
QStringList lineValues(const QString& sale, const QString& line, int sign, const QString& period,
                       const QString& share = QString())
{
    const QString t = times(sign);
    const QString paidShare = share.isEmpty() ? SaleFigures::invoiceShareTerm(sale) : share;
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
        t + micro(SaleFigures::paidLineValueTerm(QStringLiteral("%1.line_total").arg(line), paidShare)),
        t + micro(QStringLiteral("CASE WHEN %1.unit_cost IS NULL THEN 0 ELSE COALESCE((%2) * %1.unit_cost,0) END")
                      .arg(line, qty)),
        t + micro(QStringLiteral("CASE WHEN %1.unit_cost IS NULL THEN COALESCE(%2,0) ELSE 0 END").arg(line, qty)),
        t + micro(QStringLiteral("COALESCE(%1.qty,0)").arg(line)),
        t + micro(SaleFigures::paidLineValueTerm(SaleFigures::pricedLineTotalTerm(line), paidShare)),
    };
}

// What a returned line `item` of a return on the sale `sale` takes off its item name. With
// `withoutLine` (the SQL of a line's id) the sale's lines are read as they were without that
// one.
QStringList returnValues(const QString& sale, const QString& item, int sign, const QString& period,
                         const QString& withoutLine = QString())
{
    const QString t = times(-sign);
    // The sale's line of the returned item, its name and SKU.
    const QString without = withoutLine.isEmpty() ? QString() : QStringLiteral(" AND ol.id IS NOT %1").arg(withoutLine);
    const auto ofLine = [&](const char* column) {
        return QStringLiteral("(SELECT ol.%1 FROM sale_lines ol WHERE %2%3 LIMIT 1)")
            .arg(QLatin1String(column), BusinessSummaryReads::returnedLineMatch(QStringLiteral("ol"), sale, item),
                 without);
    };
    const QString listed = QStringLiteral("COALESCE(%1, %2.item_name)").arg(ofLine("item_name"), item);
    const QString sku = ofLine("sku");
    // What it took back, on the footing of its sale's lines: what was paid for them.
    const QString paid = BusinessSummaryReads::returnedPaidSql(sale, item, without);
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
        t + micro(paid),
        t + micro(QStringLiteral("COALESCE(%1.qty * COALESCE(%1.unit_cost,0),0)").arg(item)),
        QStringLiteral("0"),
        t + micro(QStringLiteral("COALESCE(%1.qty,0)").arg(item)),
        t + micro(paid),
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

// What a new sale adds to its customer name, the year and the month each in a statement of
// its own: without the grains to read there is no table of them made at every sale.
QString newSaleCustomerStep()
{
    const QString sale = QStringLiteral("NEW");
    const QString year = QStringLiteral("CASE WHEN %1 THEN substr(NEW.sale_date,1,4) ELSE '~' || NEW.sale_date END")
                             .arg(wellFormed(sale));
    const QString text = QStringLiteral("typeof(NEW.sale_date) = 'text'");
    return customerUpsert(QStringLiteral("SELECT %1 WHERE %2").arg(aliased(customerValues(sale, 1, year)), text))
        + QLatin1Char(' ')
        + customerUpsert(QStringLiteral("SELECT %1 WHERE %2 AND %3")
                             .arg(aliased(customerValues(sale, 1, QStringLiteral("substr(NEW.sale_date,1,7)"))), text,
                                  wellFormed(sale)));
}

// How this version writes the triggers, or how the versions before wrote them (a file whose
// triggers are one of those has them replaced, its sums kept: they all add the same). The
// version before wrote a new line's rows by a SELECT, and the one before it read the grains
// after the sale and matched the returns of a sale by IN.
enum class TriggerForm { Current, Previous, BeforePrevious };

// A line row `line` (NEW or OLD of a trigger on sale_lines) to its sale. The grains come
// first: as the outer loop they are read as they are made, where an inner one is written
// to a table of its own at every line.
QString lineStep(const QString& line, int sign, TriggerForm form)
{
    if (form == TriggerForm::BeforePrevious)
        return itemUpsert(QStringLiteral("SELECT %1 FROM sales s CROSS JOIN %2 WHERE s.sale_id = %3.sale_id AND %4")
                              .arg(aliased(lineValues(QStringLiteral("s"), line, sign, keptPeriod(QStringLiteral("s")))),
                                   QLatin1String(kGrains), line, keptGrains(QStringLiteral("s"))));
    return itemUpsert(QStringLiteral("SELECT %1 FROM %2 CROSS JOIN sales s WHERE s.sale_id = %3.sale_id AND %4")
                          .arg(aliased(lineValues(QStringLiteral("s"), line, sign, keptPeriod(QStringLiteral("s")))),
                               QLatin1String(kGrains), line, keptGrains(QStringLiteral("s"))));
}

// The sale of a new line, as trg_pls_sale_lines_insert* read it: `what` of the grain of `n`
// characters ("WHEN": whether the line is kept under it, a year for every sale dated in text,
// a month for those of a real day; "period": its kept period), by a look-up of the sale. A
// sale number is unique, so there is one sale at most.
QString newLineGrain(int n, const QString& what)
{
    const QString sale = QStringLiteral("FROM sales s WHERE s.sale_id = NEW.sale_id");
    const QString length = QString::number(n);
    if (what == QLatin1String("WHEN")) {
        return n == 4 ? QStringLiteral("(SELECT typeof(s.sale_date) = 'text' %1)").arg(sale)
                      : QStringLiteral("(SELECT typeof(s.sale_date) = 'text' AND %1 %2)")
                            .arg(wellFormed(QStringLiteral("s")), sale);
    }
    return n == 4 ? QStringLiteral("(SELECT CASE WHEN %1 THEN substr(s.sale_date,1,%2) ELSE '~' || s.sale_date END %3)")
                        .arg(wellFormed(QStringLiteral("s")), length, sale)
                  : QStringLiteral("(SELECT substr(s.sale_date,1,%1) %2)").arg(length, sale);
}

// What a new line adds to its item under the grain of `n` characters, as plain values: an
// INSERT ... SELECT into the item rows (which have triggers of their own) copies its rows
// into a table of their own at every line written.
QString newLineStep(int n)
{
    QStringList values = lineValues(QStringLiteral("s"), QStringLiteral("NEW"), 1, newLineGrain(n, QStringLiteral("period")),
                                    QStringLiteral("(SELECT %1 FROM sales s WHERE s.sale_id = NEW.sale_id)")
                                        .arg(SaleFigures::invoiceShareTerm(QStringLiteral("s"))));
    values[1] = QStringLiteral("(SELECT COALESCE(s.branch_id,0) FROM sales s WHERE s.sale_id = NEW.sale_id)");
    return itemUpsert(QStringLiteral("VALUES (%1)").arg(values.join(QStringLiteral(", "))));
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

// The returns of the sales whose numbers are `saleIds` (one number, or an SQL list), as
// their sales' lines list them now: run before a line of those sales changes (sign -1) and
// after (sign 1). One number is matched by "=": "IN" of a single value makes a table of it
// at every run.
QString salesReturnsStep(const QStringList& saleIds, int sign, TriggerForm form, const QString& withoutLine = QString())
{
    const QString sales = saleIds.size() == 1 && form != TriggerForm::BeforePrevious
        ? QStringLiteral("s.sale_id = %1").arg(saleIds.constFirst())
        : QStringLiteral("s.sale_id IN (%1)").arg(saleIds.join(QStringLiteral(", ")));
    return itemUpsert(QStringLiteral("SELECT %1 FROM sales s JOIN sale_returns r ON r.sale_invoice = s.sale_id AND "
                                     "r.branch_id = s.branch_id JOIN sale_return_items ri ON ri.return_invoice = "
                                     "r.return_invoice CROSS JOIN %2 WHERE %3 AND %4")
                          .arg(aliased(returnValues(QStringLiteral("s"), QStringLiteral("ri"), sign,
                                                    keptPeriod(QStringLiteral("s")), withoutLine)),
                               QLatin1String(kGrains), sales, keptGrains(QStringLiteral("s"))));
}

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

QList<Trigger> makeTriggers(TriggerForm form)
{
    const QString nw = QStringLiteral("NEW");
    const QString old = QStringLiteral("OLD");
    const auto make = [](const QString& name, const QString& when, const QString& body) {
        return Trigger{name, QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END").arg(name, when, body)};
    };
    const QString sameKey = QStringLiteral("(OLD.period IS NEW.period AND OLD.branch_id IS NEW.branch_id AND "
                                           "OLD.name_null IS NEW.name_null AND OLD.name IS NEW.name)");
    // A sale moved to another number, branch or day takes its lines and returns along; one
    // whose discount or subtotal changed reads them again at what was paid for them now.
    const QString moved = QStringLiteral("WHEN OLD.sale_id IS NOT NEW.sale_id OR OLD.branch_id IS NOT NEW.branch_id "
                                         "OR OLD.sale_date IS NOT NEW.sale_date OR OLD.subtotal IS NOT NEW.subtotal "
                                         "OR OLD.discount IS NOT NEW.discount");
    // Asked at every line written: each number by "=" (see salesReturnsStep).
    const auto returnsOf = [form](const QStringList& saleIds) {
        if (form == TriggerForm::BeforePrevious)
            return QStringLiteral("WHEN EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice IN (%1))")
                .arg(saleIds.join(QStringLiteral(", ")));
        QStringList any;
        for (const QString& id : saleIds)
            any << QStringLiteral("EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice = %1)").arg(id);
        return QStringLiteral("WHEN ") + any.join(QStringLiteral(" OR "));
    };
    const QStringList newSale{QStringLiteral("NEW.sale_id")};
    const QStringList oldSale{QStringLiteral("OLD.sale_id")};
    const QStringList bothSales{QStringLiteral("OLD.sale_id"), QStringLiteral("NEW.sale_id")};
    QList<Trigger> all;
    if (form == TriggerForm::BeforePrevious) {
        all << make(QStringLiteral("trg_pls_sales_insert"), QStringLiteral("AFTER INSERT ON sales"),
                    saleCustomerStep(nw, 1) + QLatin1Char(' ') + saleLinesStep(nw, 1) + QLatin1Char(' ')
                        + saleReturnsStep(nw, 1));
    } else {
        // A new sale seldom has lines or returns yet (they are written after it): what they
        // add is asked for only when there are some.
        all << make(QStringLiteral("trg_pls_sales_insert"), QStringLiteral("AFTER INSERT ON sales"),
                    form == TriggerForm::Current ? newSaleCustomerStep() : saleCustomerStep(nw, 1))
            << make(QStringLiteral("trg_pls_sales_insert_docs"),
                    QStringLiteral("AFTER INSERT ON sales WHEN EXISTS (SELECT 1 FROM sale_lines l WHERE l.sale_id = "
                                   "NEW.sale_id) OR EXISTS (SELECT 1 FROM sale_returns r WHERE r.sale_invoice = "
                                   "NEW.sale_id)"),
                    saleLinesStep(nw, 1) + QLatin1Char(' ') + saleReturnsStep(nw, 1));
    }
    all << QList<Trigger>{
        make(QStringLiteral("trg_pls_sales_delete"), QStringLiteral("AFTER DELETE ON sales"), saleCustomerStep(old, -1)),
        // Before the sale goes, while its lines are still there: lines deleted with it by the
        // cascade then find no sale and take nothing off a second time.
        make(QStringLiteral("trg_pls_sales_lines_delete"), QStringLiteral("BEFORE DELETE ON sales"),
             saleLinesStep(old, -1) + QLatin1Char(' ') + saleReturnsStep(old, -1)),
        make(QStringLiteral("trg_pls_sales_update"),
             QStringLiteral("AFTER UPDATE OF customer_name, branch_id, sale_date, total, paid, due_discount ON sales"),
             saleCustomerStep(old, -1) + QLatin1Char(' ') + saleCustomerStep(nw, 1)),
        make(QStringLiteral("trg_pls_sales_move"),
             QStringLiteral("AFTER UPDATE OF sale_id, branch_id, sale_date, subtotal, discount ON sales ")
                                                       + moved,
             saleLinesStep(old, -1) + QLatin1Char(' ') + saleReturnsStep(old, -1) + QLatin1Char(' ')
                 + saleLinesStep(nw, 1) + QLatin1Char(' ') + saleReturnsStep(nw, 1)),
    };
    if (form == TriggerForm::Current) {
        all << make(QStringLiteral("trg_pls_sale_lines_insert"),
                    QStringLiteral("AFTER INSERT ON sale_lines WHEN ") + newLineGrain(4, QStringLiteral("WHEN")),
                    newLineStep(4))
            << make(QStringLiteral("trg_pls_sale_lines_insert_month"),
                    QStringLiteral("AFTER INSERT ON sale_lines WHEN ") + newLineGrain(7, QStringLiteral("WHEN")),
                    newLineStep(7));
    } else {
        all << make(QStringLiteral("trg_pls_sale_lines_insert"), QStringLiteral("AFTER INSERT ON sale_lines"),
                    lineStep(nw, 1, form));
    }
    all << QList<Trigger>{
        make(QStringLiteral("trg_pls_sale_lines_delete"), QStringLiteral("AFTER DELETE ON sale_lines"), lineStep(old, -1, form)),
        make(QStringLiteral("trg_pls_sale_lines_update"),
             QStringLiteral("AFTER UPDATE OF sale_id, item_id, item_name, sku, qty, bonus_qty, unit_cost, line_total, "
                            "sale_qty, sale_unit_price, unit_price ON sale_lines"),
             lineStep(old, -1, form) + QLatin1Char(' ') + lineStep(nw, 1, form)),
        // A returned line is listed by its sale's line of the item: a line added, taken away
        // or changed may list the sale's returns otherwise. They come off before, and back
        // after, and only for a sale that has returns.
        // After the line is written (a trigger before it costs more at every line, even when it
        // does nothing), reading the sale's lines as they were without it.
        form == TriggerForm::Current
            ? make(QStringLiteral("trg_pls_sale_lines_insert_returns_off"),
                   QStringLiteral("AFTER INSERT ON sale_lines ") + returnsOf(newSale),
                   salesReturnsStep(newSale, -1, form, QStringLiteral("NEW.id")))
            : make(QStringLiteral("trg_pls_sale_lines_insert_returns_off"),
                   QStringLiteral("BEFORE INSERT ON sale_lines ") + returnsOf(newSale),
                   salesReturnsStep(newSale, -1, form)),
        make(QStringLiteral("trg_pls_sale_lines_insert_returns_on"),
             QStringLiteral("AFTER INSERT ON sale_lines ") + returnsOf(newSale),
             salesReturnsStep(newSale, 1, form)),
        make(QStringLiteral("trg_pls_sale_lines_delete_returns_off"),
             QStringLiteral("BEFORE DELETE ON sale_lines ") + returnsOf(oldSale),
             salesReturnsStep(oldSale, -1, form)),
        make(QStringLiteral("trg_pls_sale_lines_delete_returns_on"),
             QStringLiteral("AFTER DELETE ON sale_lines ") + returnsOf(oldSale),
             salesReturnsStep(oldSale, 1, form)),
        // Its returns are read at what was paid for its lines: a line repriced moves them too.
        make(QStringLiteral("trg_pls_sale_lines_update_returns_off"),
             QStringLiteral("BEFORE UPDATE OF sale_id, item_id, item_name, sku, qty, line_total, sale_qty, "
                            "sale_unit_price, unit_price ON sale_lines ")
                 + returnsOf(bothSales),
             salesReturnsStep(bothSales, -1, form)),
        make(QStringLiteral("trg_pls_sale_lines_update_returns_on"),
             QStringLiteral("AFTER UPDATE OF sale_id, item_id, item_name, sku, qty, line_total, sale_qty, "
                            "sale_unit_price, unit_price ON sale_lines ")
                 + returnsOf(bothSales),
             salesReturnsStep(bothSales, 1, form)),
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
    return all;
}

// The triggers as this version writes them, made once: every read of the sums checks them.
const QList<Trigger>& triggers()
{
    static const QList<Trigger> all = makeTriggers(TriggerForm::Current);
    return all;
}

const QList<QList<Trigger>>& previousTriggers()
{
    static const QList<QList<Trigger>> all = {makeTriggers(TriggerForm::Previous),
                                              makeTriggers(TriggerForm::BeforePrevious)};
    return all;
}

// The rows of every line and return of the sales `where` lets through (a condition on the
// sale "s"), each `sign` times, under the period `period` (SQL) and the grains `grains`.
// `names` narrows the rows to some item names: an SQL condition on the name of the row
// alias it is given.
QString itemRowsSql(const QString& where, int sign, const QString& period, const QString& grains,
                    const NameFilter& names)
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
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name IN "
                       "('sales','sale_lines','sale_returns','sale_return_items')"),
        [](const OpenSchema::Object& o) {
            return o.type == QLatin1String("table")
                && (o.name == QLatin1String("sales") || o.name == QLatin1String("sale_lines")
                    || o.name == QLatin1String("sale_returns") || o.name == QLatin1String("sale_return_items"));
        });
    return rows && rows->size() == 4;
}

namespace {

// Whether the tables are in place as this version writes them, with `expected` as the
// triggers.
bool inPlaceWith(const QSqlDatabase& db, const QList<Trigger>& expected, bool* readOk)
{
    static const QStringList kept = {QStringLiteral("item_period_sums"), QStringLiteral("customer_period_sums"),
                                     QStringLiteral("item_name_period_sums"), QStringLiteral("idx_pls_item_rank"),
                                     QStringLiteral("idx_pls_customer_rank")};
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('table','trigger','index') AND "
                       "(name IN ('item_period_sums','customer_period_sums','item_name_period_sums',"
                       "'idx_pls_item_rank','idx_pls_customer_rank') OR "
                       "name LIKE 'trg\\_pls\\_%' ESCAPE '\\')"),
        [](const OpenSchema::Object& o) {
            return (o.type == QLatin1String("table") || o.type == QLatin1String("trigger")
                    || o.type == QLatin1String("index"))
                && (kept.contains(o.name) || OpenSchema::like(u"trg\\_pls\\_%", o.name, u'\\'));
        });
    if (!rows) {
        if (readOk)
            *readOk = false;
        return false;
    }
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    if (stored.value(QStringLiteral("item_period_sums")) != QLatin1String(kItemTable)
        || stored.value(QStringLiteral("customer_period_sums")) != QLatin1String(kCustomerTable)
        || stored.value(QStringLiteral("item_name_period_sums")) != QLatin1String(kItemNameTable)
        || stored.value(QStringLiteral("idx_pls_item_rank")) != QLatin1String(kItemRankIndex)
        || stored.value(QStringLiteral("idx_pls_customer_rank")) != QLatin1String(kCustomerRankIndex))
        return false;
    if (stored.size() != expected.size() + 5)
        return false;
    for (const Trigger& t : expected) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

} // namespace

// Whether the tables and triggers are in place as this version writes them.
bool inPlace(const QSqlDatabase& db, bool* readOk)
{
    return inPlaceWith(db, triggers(), readOk);
}

bool replacePreviousTriggers(QSqlDatabase& db)
{
    for (const QList<Trigger>& earlier : previousTriggers()) {
        if (!inPlaceWith(db, earlier, nullptr))
            continue;
        TransactionGuard tx(db);
        if (!tx.isActive())
            return false;
        QHash<QString, QString> current;
        for (const Trigger& t : triggers())
            current.insert(t.name, t.create);
        QSqlQuery q(db);
        // Those of before that are gone or written otherwise now go; then this version's that
        // are not there are made.
        for (const Trigger& t : earlier) {
            if (current.value(t.name) == t.create)
                continue;
            if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name))) {
                qWarning().noquote() << "Period list sums: a trigger could not be dropped:" << q.lastError().text();
                return false;
            }
        }
        QHash<QString, QString> previous;
        for (const Trigger& t : earlier)
            previous.insert(t.name, t.create);
        for (const Trigger& t : triggers()) {
            if (previous.value(t.name) == t.create)
                continue;
            if (!q.exec(t.create)) {
                qWarning().noquote() << "Period list sums: a trigger could not be made again:" << q.lastError().text();
                return false;
            }
        }
        return tx.commit();
    }
    return false;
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
                   QVariantList* binds, const NameFilter& names)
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

} // namespace Parts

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

} // namespace PeriodListSums
