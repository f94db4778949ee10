#include "data/dashboard/daysums.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace DocumentDaySums {

namespace {

struct KeptTable
{
    const char* documents; // the documents' table
    const char* dateColumn;
    const char* sums;      // the kept table
    bool invoice;          // sales: advances, tax, the lines' cost and the returns too
};

constexpr KeptTable kDaySumTables[] = {
    {"sales", "sale_date", "sale_day_sums", true},
    {"purchases", "purchase_date", "purchase_day_sums", false},
};

// The kept figures in the table's column order (after branch_id and day).
constexpr const char* kSumColumns[] = {
    "total_micro",   "due_discount_micro", "doc_count", "paid_micro",     "open_micro",    "over_micro",
    "discount_micro", "advance_micro",     "tax_micro", "cogs_micro",     "returned_micro", "settled_count",
    "partial_count", "unpaid_count",
};
constexpr int kSumColumnCount = int(std::size(kSumColumns));
constexpr int kCogsColumn = 9; // then returned_micro

// Triggers of earlier versions that kept other figures; they go when the sums are made.
constexpr const char* kRetiredTriggers[] = {
    "trg_sales_day_sums_profit_delete", "trg_sale_lines_day_profit_insert", "trg_sale_lines_day_profit_delete",
    "trg_sale_lines_day_profit_update", "trg_items_day_profit_update",      "trg_items_day_profit_insert",
    "trg_items_day_profit_delete",
};

QString micro(const QString& expr)
{
    return QStringLiteral("CAST(ROUND((%1) * 1000000) AS INTEGER)").arg(expr);
}

QString col(const QString& row, const char* column)
{
    return QStringLiteral("COALESCE(%1.%2,0)").arg(row, QLatin1String(column));
}

// What a document still owes (sales) or is still owed (purchases).
QString openExpr(const QString& row)
{
    return QStringLiteral("(%1 - %2 - %3)").arg(col(row, "total"), col(row, "paid"), col(row, "due_discount"));
}

// One document's figures, in the order of kSumColumns.
QStringList documentFigures(const KeptTable& t, const QString& row)
{
    const QString zero = QStringLiteral("0");
    const QString open = openExpr(row);
    const QString paid = col(row, "paid");
    return {
        micro(col(row, "total")),
        micro(col(row, "due_discount")),
        QStringLiteral("1"),
        micro(paid),
        micro(QStringLiteral("MAX(0, %1)").arg(open)),
        micro(QStringLiteral("MAX(0, %1 - %2)").arg(paid, col(row, "total"))),
        micro(col(row, "discount")),
        t.invoice ? micro(col(row, "advance_applied")) : zero,
        t.invoice ? micro(col(row, "tax")) : zero,
        zero,
        zero,
        QStringLiteral("(CASE WHEN %1 <= 0.009 THEN 1 ELSE 0 END)").arg(open),
        QStringLiteral("(CASE WHEN %1 > 0.009 AND %2 > 0.009 THEN 1 ELSE 0 END)").arg(open, paid),
        QStringLiteral("(CASE WHEN %1 > 0.009 AND %2 <= 0.009 THEN 1 ELSE 0 END)").arg(open, paid),
    };
}

QString daySumKey(const KeptTable& t, const QString& row)
{
    return QStringLiteral("COALESCE(%1.branch_id,0), COALESCE(substr(%1.%2,1,10),'')")
        .arg(row, QLatin1String(t.dateColumn));
}

// The kept day of a sale, as a row value: (branch, day).
QString saleDayKey(const QString& row)
{
    return daySumKey(kDaySumTables[0], row);
}

// The cost of one sale line "l" (bonus quantity included): its own unit cost, else the
// product's purchase price (`price`, by default the one stored now), else nothing.
QString lineCostMicro(const QString& line, const QString& price = QString())
{
    const QString cost = price.isEmpty()
        ? QStringLiteral("(SELECT i.purchase_price FROM items i WHERE i.id = %1.item_id)").arg(line)
        : price;
    return micro(QStringLiteral("(COALESCE(%1.qty,0) + COALESCE(%1.bonus_qty,0)) * COALESCE(%1.unit_cost, %2, 0)")
                     .arg(line, cost));
}

// The cost of what one returned line brought back into stock.
QString returnedCostMicro(const QString& item)
{
    return micro(QStringLiteral("COALESCE(%1.qty,0) * COALESCE(%1.unit_cost,0)").arg(item));
}

QString signOf(int sign)
{
    return sign > 0 ? QStringLiteral("+") : QStringLiteral("-");
}

// Adds (sign 1) or takes off (sign -1) the cost of goods of the sale `row` (its lines less
// what its returns brought back) and what its returns took off its total, to its day.
// `when` narrows it to the updates that move the sale to another day.
QString saleCostStep(const QString& row, int sign, const QString& when = QString())
{
    return QStringLiteral(
               "UPDATE sale_day_sums SET cogs_micro = cogs_micro %1 ((SELECT COALESCE(SUM(%2),0) FROM sale_lines l "
               "WHERE l.sale_id = %3.sale_id) - (SELECT COALESCE(SUM(%4),0) FROM sale_returns r JOIN sale_return_items ri "
               "ON ri.return_invoice = r.return_invoice WHERE r.sale_invoice = %3.sale_id AND r.branch_id = %3.branch_id)), "
               "returned_micro = returned_micro %1 (SELECT COALESCE(SUM(%5),0) FROM sale_returns r "
               "WHERE r.sale_invoice = %3.sale_id AND r.branch_id = %3.branch_id) WHERE (branch_id, day) = (%6)%7;")
        .arg(signOf(sign), lineCostMicro(QStringLiteral("l")), row, returnedCostMicro(QStringLiteral("ri")),
             micro(col(QStringLiteral("r"), "sale_total_lowered")), saleDayKey(row),
             when.isEmpty() ? QString() : QStringLiteral(" AND ") + when);
}

// What a new sale's lines and returns, written before it, add to its day: the cost of
// goods and what the returns took off its total, as saleCostStep adds them, into the day's
// row made here when it is not there yet.
QString newSaleCostStep()
{
    return QStringLiteral(
               "INSERT INTO sale_day_sums (branch_id, day, cogs_micro, returned_micro) VALUES (%1, (SELECT "
               "COALESCE(SUM(%2),0) FROM sale_lines l WHERE l.sale_id = NEW.sale_id) - (SELECT COALESCE(SUM(%3),0) FROM "
               "sale_returns r JOIN sale_return_items ri ON ri.return_invoice = r.return_invoice WHERE r.sale_invoice = "
               "NEW.sale_id AND r.branch_id = NEW.branch_id), (SELECT COALESCE(SUM(%4),0) FROM sale_returns r WHERE "
               "r.sale_invoice = NEW.sale_id AND r.branch_id = NEW.branch_id)) ON CONFLICT(branch_id, day) DO UPDATE SET "
               "cogs_micro = cogs_micro + excluded.cogs_micro, returned_micro = returned_micro + excluded.returned_micro;")
        .arg(saleDayKey(QStringLiteral("NEW")), lineCostMicro(QStringLiteral("l")),
             returnedCostMicro(QStringLiteral("ri")), micro(col(QStringLiteral("r"), "sale_total_lowered")));
}

// Adds or takes off one line's cost to the day of its sale, where the sale is stored: a
// line that comes before its sale is counted when the sale arrives, and a line deleted with
// its sale was already taken off before the sale went. The day is found by its whole key
// (a sale number is unique, so there is at most one): written as `IN (SELECT …)`, SQLite
// searched by the branch alone and visited every kept day of the branch for each line.
// `dayMatch` is that earlier wording's, for recognising files that still hold it.
QString lineCostStep(const QString& line, int sign, const QString& dayMatch = QStringLiteral("="))
{
    return QStringLiteral("UPDATE sale_day_sums SET cogs_micro = cogs_micro %1 %2 WHERE (branch_id, day) %5 "
                          "(SELECT %3 FROM sales s WHERE s.sale_id = %4.sale_id);")
        .arg(signOf(sign), lineCostMicro(line), saleDayKey(QStringLiteral("s")), line, dayMatch);
}

// A returned line brings its cost back off the cost of goods of its sale's day.
QString returnedLineStep(const QString& item, int sign)
{
    return QStringLiteral("UPDATE sale_day_sums SET cogs_micro = cogs_micro %1 %2 WHERE (branch_id, day) = "
                          "(SELECT %3 FROM sale_returns r JOIN sales s ON s.sale_id = r.sale_invoice "
                          "AND s.branch_id = r.branch_id WHERE r.return_invoice = %4.return_invoice);")
        .arg(signOf(-sign), returnedCostMicro(item), saleDayKey(QStringLiteral("s")), item);
}

// A return (with the lines it already has) to its sale's day: the cost it brought back and
// what it took off the sale's total.
QString returnStep(const QString& row, int sign)
{
    return QStringLiteral("UPDATE sale_day_sums SET cogs_micro = cogs_micro %1 (SELECT COALESCE(SUM(%2),0) "
                          "FROM sale_return_items ri WHERE ri.return_invoice = %3.return_invoice), "
                          "returned_micro = returned_micro %4 %5 WHERE (branch_id, day) = (SELECT %6 FROM sales s "
                          "WHERE s.sale_id = %3.sale_invoice AND s.branch_id = %3.branch_id);")
        .arg(signOf(-sign), returnedCostMicro(QStringLiteral("ri")), row, signOf(sign),
             micro(col(row, "sale_total_lowered")), saleDayKey(QStringLiteral("s")));
}

// The cost of the never-costed lines of one product moves when its purchase price does.
QString productPriceStep(const QString& oldPrice, const QString& newPrice, const QString& itemId)
{
    const QString delta = QStringLiteral("%1 - %2").arg(lineCostMicro(QStringLiteral("l"), newPrice),
                                                        lineCostMicro(QStringLiteral("l"), oldPrice));
    return QStringLiteral("UPDATE sale_day_sums SET cogs_micro = cogs_micro + (SELECT COALESCE(SUM(%1),0) "
                          "FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id WHERE l.item_id = %2 "
                          "AND l.unit_cost IS NULL AND COALESCE(s.branch_id,0) = sale_day_sums.branch_id "
                          "AND COALESCE(substr(s.sale_date,1,10),'') = sale_day_sums.day) "
                          "WHERE (branch_id, day) IN (SELECT %3 FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id "
                          "WHERE l.item_id = %2 AND l.unit_cost IS NULL);")
        .arg(delta, itemId, saleDayKey(QStringLiteral("s")));
}

QString columnList()
{
    QStringList names;
    for (const char* c : kSumColumns)
        names << QLatin1String(c);
    return names.join(QStringLiteral(", "));
}

// Adds (sign 1) or takes off (sign -1) one document's figures from its day.
QString daySumStep(const KeptTable& t, const QString& row, int sign)
{
    const QStringList figures = documentFigures(t, row);
    if (sign > 0) {
        QStringList merge;
        for (const char* c : kSumColumns)
            merge << QStringLiteral("%1 = %1 + excluded.%1").arg(QLatin1String(c));
        return QStringLiteral("INSERT INTO %1 (branch_id, day, %2) VALUES (%3, %4) ON CONFLICT(branch_id, day) "
                              "DO UPDATE SET %5;")
            .arg(QLatin1String(t.sums), columnList(), daySumKey(t, row), figures.join(QStringLiteral(", ")),
                 merge.join(QStringLiteral(", ")));
    }
    QStringList take;
    for (int i = 0; i < kSumColumnCount; ++i)
        take << QStringLiteral("%1 = %1 - %2").arg(QLatin1String(kSumColumns[i]), figures.at(i));
    return QStringLiteral("UPDATE %1 SET %2 WHERE branch_id = COALESCE(%3.branch_id,0) "
                          "AND day = COALESCE(substr(%3.%4,1,10),'');")
        .arg(QLatin1String(t.sums), take.join(QStringLiteral(", ")), row, QLatin1String(t.dateColumn));
}

QString daySumTable(const KeptTable& t)
{
    QStringList columns;
    for (const char* c : kSumColumns)
        columns << QStringLiteral("%1 INTEGER NOT NULL DEFAULT 0").arg(QLatin1String(c));
    return QStringLiteral("CREATE TABLE %1 (branch_id INTEGER NOT NULL, day TEXT NOT NULL, %2, "
                          "PRIMARY KEY (branch_id, day)) WITHOUT ROWID")
        .arg(QLatin1String(t.sums), columns.join(QStringLiteral(", ")));
}

struct DaySumObject
{
    QString name;
    QString create;
};

// The triggers that carry a sale line's cost to its day; `dayMatch` as lineCostStep's.
QList<DaySumObject> saleLineTriggers(const QString& dayMatch)
{
    const QString lines = QStringLiteral("trg_sale_lines_day_cost_");
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    return {
        {lines + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sale_lines BEGIN %2 END")
             .arg(lines, lineCostStep(newRow, 1, dayMatch))},
        {lines + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON sale_lines BEGIN %2 END")
             .arg(lines, lineCostStep(oldRow, -1, dayMatch))},
        {lines + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF sale_id, item_id, qty, bonus_qty, unit_cost "
                        "ON sale_lines BEGIN %2 %3 END")
             .arg(lines, lineCostStep(oldRow, -1, dayMatch), lineCostStep(newRow, 1, dayMatch))},
    };
}

// Earlier wordings of triggers that kept the very same figures, by trigger name: a file
// holding one has the trigger replaced, its sums kept (making them afresh reads every
// document and line of the file, seconds on a large one).
// A trigger of this version that an earlier one did without is listed with no words.
QHash<QString, QString> earlierTriggerWordings(const KeptTable& t)
{
    QHash<QString, QString> earlier;
    if (t.invoice) {
        for (const DaySumObject& trigger : saleLineTriggers(QStringLiteral("IN")))
            earlier.insert(trigger.name, trigger.create);
        const QString prefix = QStringLiteral("trg_sales_day_sums_");
        earlier.insert(prefix + QStringLiteral("insert"),
                       QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sales BEGIN %2 %3 END")
                           .arg(prefix, daySumStep(t, QStringLiteral("NEW"), 1), saleCostStep(QStringLiteral("NEW"), 1)));
        earlier.insert(prefix + QStringLiteral("insert_docs"), QString());
    }
    return earlier;
}

QList<DaySumObject> daySumTriggers(const KeptTable& t)
{
    const QString doc = QLatin1String(t.documents);
    const QString prefix = QStringLiteral("trg_%1_day_sums_").arg(doc);
    QString watched = QStringLiteral("total, branch_id, ") + QLatin1String(t.dateColumn)
        + QStringLiteral(", due_discount, paid, discount");
    if (t.invoice)
        watched += QStringLiteral(", sale_id, advance_applied, tax");
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    // A sale moved to another number, branch or day takes its cost of goods along.
    const QString moved = QStringLiteral("(OLD.sale_id IS NOT NEW.sale_id OR OLD.branch_id IS NOT NEW.branch_id "
                                         "OR substr(OLD.sale_date,1,10) IS NOT substr(NEW.sale_date,1,10))");
    QList<DaySumObject> triggers = {
        {prefix + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON %2 BEGIN %3 END").arg(prefix, doc, daySumStep(t, newRow, 1))},
        {prefix + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON %2 BEGIN %3 END").arg(prefix, doc, daySumStep(t, oldRow, -1))},
        {prefix + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 %6 %7 END")
             .arg(prefix, watched, doc, daySumStep(t, oldRow, -1), daySumStep(t, newRow, 1),
                  t.invoice ? saleCostStep(oldRow, -1, moved) : QString(),
                  t.invoice ? saleCostStep(newRow, 1, moved) : QString())},
    };
    if (!t.invoice)
        return triggers;
    // A new sale seldom has lines or returns yet (they are written after it): their cost is
    // asked for only when there are some. It adds to its day whichever of the two insert
    // triggers runs first.
    triggers.append({prefix + QStringLiteral("insert_docs"),
                     QStringLiteral("CREATE TRIGGER %1insert_docs AFTER INSERT ON sales WHEN EXISTS (SELECT 1 FROM "
                                    "sale_lines l WHERE l.sale_id = NEW.sale_id) OR EXISTS (SELECT 1 FROM sale_returns r "
                                    "WHERE r.sale_invoice = NEW.sale_id AND +r.branch_id = NEW.branch_id) BEGIN %2 END")
                         .arg(prefix, newSaleCostStep())});
    // Before the sale goes, while its lines are still there: lines deleted with it by the
    // cascade then find no sale and take nothing off a second time.
    triggers.append({prefix + QStringLiteral("cost_delete"),
                     QStringLiteral("CREATE TRIGGER %1cost_delete BEFORE DELETE ON sales BEGIN %2 END")
                         .arg(prefix, saleCostStep(oldRow, -1))});
    triggers.append(saleLineTriggers(QStringLiteral("=")));
    const QString returns = QStringLiteral("trg_sale_returns_day_cost_");
    triggers.append({returns + QStringLiteral("insert"),
                     QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sale_returns BEGIN %2 END")
                         .arg(returns, returnStep(newRow, 1))});
    // Before the return goes, while its lines are still there (the cascade deletes them
    // after it, when they no longer find their sale).
    triggers.append({returns + QStringLiteral("delete"),
                     QStringLiteral("CREATE TRIGGER %1delete BEFORE DELETE ON sale_returns BEGIN %2 END")
                         .arg(returns, returnStep(oldRow, -1))});
    triggers.append({returns + QStringLiteral("update"),
                     QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF sale_invoice, branch_id, sale_total_lowered "
                                    "ON sale_returns BEGIN %2 %3 END")
                         .arg(returns, returnStep(oldRow, -1), returnStep(newRow, 1))});
    const QString returned = QStringLiteral("trg_sale_return_items_day_cost_");
    triggers.append({returned + QStringLiteral("insert"),
                     QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sale_return_items BEGIN %2 END")
                         .arg(returned, returnedLineStep(newRow, 1))});
    triggers.append({returned + QStringLiteral("delete"),
                     QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON sale_return_items BEGIN %2 END")
                         .arg(returned, returnedLineStep(oldRow, -1))});
    triggers.append({returned + QStringLiteral("update"),
                     QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF return_invoice, qty, unit_cost "
                                    "ON sale_return_items BEGIN %2 %3 END")
                         .arg(returned, returnedLineStep(oldRow, -1), returnedLineStep(newRow, 1))});
    const QString items = QStringLiteral("trg_items_day_cost_");
    const QString zero = QStringLiteral("0");
    triggers.append({items + QStringLiteral("update"),
                     QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF purchase_price ON items "
                                    "WHEN OLD.purchase_price IS NOT NEW.purchase_price BEGIN %2 END")
                         .arg(items, productPriceStep(QStringLiteral("OLD.purchase_price"),
                                                      QStringLiteral("NEW.purchase_price"), QStringLiteral("NEW.id")))});
    triggers.append({items + QStringLiteral("insert"),
                     QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON items BEGIN %2 END")
                         .arg(items, productPriceStep(zero, QStringLiteral("NEW.purchase_price"), QStringLiteral("NEW.id")))});
    triggers.append({items + QStringLiteral("delete"),
                     QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON items BEGIN %2 END")
                         .arg(items, productPriceStep(QStringLiteral("OLD.purchase_price"), zero, QStringLiteral("OLD.id")))});
    return triggers;
}

// Whether the file keeps the sums as this version does: wholly (true), not at all or in a
// way that may have kept other figures (false), or with triggers in an earlier wording of
// the same figures, listed in `reworded` (true).
bool daySumsInPlace(const QSqlDatabase& db, const KeptTable& t, bool* ok, QList<DaySumObject>* reworded)
{
    QHash<QString, QString> stored;
    const QString own = QStringLiteral("trg\\_%1\\_day\\_sums\\_%").arg(QLatin1String(t.documents));
    const QString sums = QLatin1String(t.sums);
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('trigger','table') AND "
                       "(name LIKE '%1' ESCAPE '\\' OR name = '%2' "
                       "OR name LIKE 'trg\\_sale\\_%\\_day\\_%' ESCAPE '\\' "
                       "OR name LIKE 'trg\\_items\\_day\\_%' ESCAPE '\\')")
            .arg(own, sums),
        [&](const OpenSchema::Object& o) {
            return (o.type == QLatin1String("trigger") || o.type == QLatin1String("table"))
                && (OpenSchema::like(own, o.name, u'\\') || o.name == sums
                    || OpenSchema::like(u"trg\\_sale\\_%\\_day\\_%", o.name, u'\\')
                    || OpenSchema::like(u"trg\\_items\\_day\\_%", o.name, u'\\'));
        });
    if (!rows) {
        *ok = false;
        return false;
    }
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    if (stored.value(QLatin1String(t.sums)) != daySumTable(t))
        return false;
    if (t.invoice) {
        for (const char* retired : kRetiredTriggers) {
            if (stored.contains(QLatin1String(retired)))
                return false;
        }
    }
    const QHash<QString, QString> earlier = earlierTriggerWordings(t);
    for (const DaySumObject& trigger : daySumTriggers(t)) {
        const QString held = stored.value(trigger.name);
        if (held == trigger.create)
            continue;
        const auto before = earlier.constFind(trigger.name);
        if (before == earlier.cend() || before.value() != held)
            return false;
        if (reworded)
            reworded->append(trigger);
    }
    return true;
}

bool rewordTriggers(QSqlDatabase& db, const QList<DaySumObject>& triggers)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QSqlQuery q(db);
    for (const DaySumObject& trigger : triggers) {
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.name)) || !q.exec(trigger.create))
            return false;
    }
    return tx.commit();
}

// The kept figures of the documents `d` that `where` lets through, grouped by their day:
// one statement per figure group, each SELECT yielding (branch, day, figures...).
QString documentsByDaySql(const KeptTable& t, const QString& where)
{
    QStringList sums;
    for (const QString& f : documentFigures(t, QStringLiteral("d")))
        sums << QStringLiteral("SUM(%1)").arg(f);
    return QStringLiteral("SELECT %1, %2 FROM %3 d%4 GROUP BY 1, 2")
        .arg(daySumKey(t, QStringLiteral("d")), sums.join(QStringLiteral(", ")), QLatin1String(t.documents), where);
}

// The day key of the sale "s", its parts named b and dy.
QString namedSaleDayKey()
{
    return QStringLiteral("COALESCE(s.branch_id,0) AS b, COALESCE(substr(s.sale_date,1,10),'') AS dy");
}

// The lines' cost, the returned cost and the returned value of the sales `s` that `where`
// lets through, by day: (b, dy, v).
QString linesCostByDaySql(const QString& where)
{
    return QStringLiteral("SELECT %1, SUM(%2) AS v FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id%3 GROUP BY 1, 2")
        .arg(namedSaleDayKey(), lineCostMicro(QStringLiteral("l")), where);
}

QString returnedCostByDaySql(const QString& where)
{
    return QStringLiteral("SELECT %1, SUM(%2) AS v FROM sale_return_items ri JOIN sale_returns r "
                          "ON r.return_invoice = ri.return_invoice JOIN sales s ON s.sale_id = r.sale_invoice "
                          "AND s.branch_id = r.branch_id%3 GROUP BY 1, 2")
        .arg(namedSaleDayKey(), returnedCostMicro(QStringLiteral("ri")), where);
}

QString returnedValueByDaySql(const QString& where)
{
    return QStringLiteral("SELECT %1, SUM(%2) AS v FROM sale_returns r JOIN sales s ON s.sale_id = r.sale_invoice "
                          "AND s.branch_id = r.branch_id%3 GROUP BY 1, 2")
        .arg(namedSaleDayKey(), micro(col(QStringLiteral("r"), "sale_total_lowered")), where);
}

bool rebuildDaySums(QSqlDatabase& db, const KeptTable& t)
{
    // The table, its figures and the triggers go in together, so no write can fall
    // between the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QSqlQuery q(db);
    const QString sums = QLatin1String(t.sums);
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(sums),
        daySumTable(t),
        QStringLiteral("INSERT INTO %1 (branch_id, day, %2) %3").arg(sums, columnList(), documentsByDaySql(t, QString())),
    };
    if (t.invoice) {
        // Lines of a product without a recorded cost move with its price.
        steps << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_lines_uncosted ON sale_lines(item_id) "
                                "WHERE unit_cost IS NULL");
        const QString merge = QStringLiteral("UPDATE sale_day_sums SET %1 FROM (%2) p "
                                             "WHERE sale_day_sums.branch_id = p.b AND sale_day_sums.day = p.dy");
        steps << merge.arg(QStringLiteral("cogs_micro = cogs_micro + p.v"), linesCostByDaySql(QString()));
        steps << merge.arg(QStringLiteral("cogs_micro = cogs_micro - p.v"), returnedCostByDaySql(QString()));
        steps << merge.arg(QStringLiteral("returned_micro = returned_micro + p.v"), returnedValueByDaySql(QString()));
        for (const char* retired : kRetiredTriggers)
            steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(retired));
    }
    for (const DaySumObject& trigger : daySumTriggers(t)) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.name);
        steps << trigger.create;
    }
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Day sums could not be made:" << q.lastError().text() << sql.left(160);
            return false;
        }
    }
    return tx.commit();
}

// One kept day read back as whole millionths, in column order.
using DayRow = QList<qint64>;

// What the documents of one branch and day add up to, as the triggers would have kept it.
bool freshDay(const QSqlDatabase& db, const KeptTable& t, qint64 branch, const QString& day, DayRow* out)
{
    const QString dateColumn = QLatin1String(t.dateColumn);
    // The day's documents by the date index where the day is one. The two forms are chosen
    // here, not by an OR in the statement: SQLite cannot plan an index range under
    // "? = '' OR range", and each check then walked every document (about 200 ms a
    // statement on a million sales, twenty of them at each open).
    const bool undated = day.isEmpty();
    const auto where = [&](const QString& row) {
        if (undated)
            return QStringLiteral(" WHERE COALESCE(%1.branch_id,0) = ? AND COALESCE(substr(%1.%2,1,10),'') = ?")
                .arg(row, dateColumn);
        return QStringLiteral(" WHERE COALESCE(%1.branch_id,0) = ? AND COALESCE(substr(%1.%2,1,10),'') = ? "
                              "AND %1.%2 >= ? AND %1.%2 < date(?, '+1 day')")
            .arg(row, dateColumn);
    };
    *out = DayRow(kSumColumnCount, 0);
    // Adds the figures of every row the statement gives (after its branch and day) into `into` from `at` on.
    const auto read = [&](const QString& sql, DayRow* into, int at, int count) {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return false;
        q.addBindValue(branch);
        for (int i = 0; i < (undated ? 1 : 3); ++i)
            q.addBindValue(day);
        if (!q.exec())
            return false;
        while (q.next()) {
            for (int i = 0; i < count; ++i)
                (*into)[at + i] += q.value(2 + i).toLongLong();
        }
        return true;
    };
    bool ok = read(documentsByDaySql(t, where(QStringLiteral("d"))), out, 0, kSumColumnCount);
    if (t.invoice) {
        DayRow extra(3, 0); // the lines' cost, the cost returned, the value returned
        ok = ok && read(linesCostByDaySql(where(QStringLiteral("s"))), &extra, 0, 1)
            && read(returnedCostByDaySql(where(QStringLiteral("s"))), &extra, 1, 1)
            && read(returnedValueByDaySql(where(QStringLiteral("s"))), &extra, 2, 1);
        (*out)[kCogsColumn] = extra.at(0) - extra.at(1);
        (*out)[kCogsColumn + 1] = extra.at(2);
    }
    return ok;
}

// The kept sums agree with the documents: as many documents as kept, and a few days (the
// two latest and three picked at random) what their documents add up to.
bool daySumsAgree(const QSqlDatabase& db, const KeptTable& t)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT (SELECT COALESCE(SUM(doc_count),0) FROM %1), (SELECT COUNT(*) FROM %2)")
                    .arg(QLatin1String(t.sums), QLatin1String(t.documents)))
        || !q.next() || q.value(0).toLongLong() != q.value(1).toLongLong())
        return false;
    q.finish();
    if (!q.exec(QStringLiteral("SELECT branch_id, day, %1 FROM (SELECT * FROM %2 ORDER BY day DESC LIMIT 2) "
                               "UNION SELECT branch_id, day, %1 FROM (SELECT * FROM %2 ORDER BY random() LIMIT 3)")
                    .arg(columnList(), QLatin1String(t.sums))))
        return false;
    QList<std::pair<std::pair<qint64, QString>, DayRow>> kept;
    while (q.next()) {
        DayRow row;
        for (int i = 0; i < kSumColumnCount; ++i)
            row << q.value(2 + i).toLongLong();
        kept.append({{q.value(0).toLongLong(), q.value(1).toString()}, row});
    }
    for (const auto& [key, row] : std::as_const(kept)) {
        DayRow fresh;
        if (!freshDay(db, t, key.first, key.second, &fresh) || fresh != row)
            return false;
    }
    return true;
}

QHash<QString, bool>& daySumsReady()
{
    static QHash<QString, bool> ready;
    return ready;
}

const KeptTable* keptTable(const QString& table)
{
    for (const KeptTable& t : kDaySumTables) {
        if (table == QLatin1String(t.documents))
            return &t;
    }
    return nullptr;
}

// The stored day sums of the rows the condition (on `day`) lets through, in column order.
QString keptDaysSql(const KeptTable& t, const QString& dayCondition, const QString& branchFilter, bool byDay)
{
    QStringList sums;
    for (const char* c : kSumColumns)
        sums << QStringLiteral("SUM(%1)").arg(QLatin1String(c));
    return QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4%5%6")
        .arg(byDay ? QStringLiteral("day") : QStringLiteral("''"), sums.join(QStringLiteral(", ")),
             QLatin1String(t.sums), dayCondition, branchFilter, byDay ? QStringLiteral(" GROUP BY day") : QString());
}

Day dayOfRow(const DayRow& r);

Day dayFrom(const QSqlQuery& q)
{
    DayRow row;
    for (int i = 0; i < kSumColumnCount; ++i)
        row << q.value(1 + i).toLongLong();
    return dayOfRow(row);
}

// The branch filter of the data layer (" AND branch_id ...") on the row `alias`.
QString filterOn(const QString& branchFilter, const QString& alias)
{
    QString f = branchFilter;
    static const QRegularExpression column(QStringLiteral("\\bbranch_id\\b"));
    return f.replace(column, alias + QStringLiteral(".branch_id"));
}

// What the documents of the period add up to by day, as the kept sums would hold it: for a
// file whose sums are not kept. `from` and `to` "yyyy-MM-dd" or empty (no bound).
std::optional<QMap<QString, DayRow>> documentDays(const QSqlDatabase& db, const KeptTable& t, const QString& from,
                                                  const QString& to, const QString& branchFilter)
{
    const auto where = [&](const QString& row, QVariantList* binds) {
        QString w = QStringLiteral(" WHERE 1=1");
        const QString date = row + QLatin1Char('.') + QLatin1String(t.dateColumn);
        if (!from.isEmpty()) {
            w += QStringLiteral(" AND %1 >= ?").arg(date);
            *binds << from;
        }
        if (!to.isEmpty()) {
            w += QStringLiteral(" AND %1 < date(?, '+1 day')").arg(date);
            *binds << to;
        }
        return w + filterOn(branchFilter, row);
    };
    QMap<QString, DayRow> days;
    const auto read = [&](const QString& sqlTemplate, const QString& row, int at, int count, int sign) {
        QVariantList binds;
        const QString sql = sqlTemplate.arg(where(row, &binds));
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            return false;
        for (const QVariant& v : std::as_const(binds))
            q.addBindValue(v);
        if (!q.exec())
            return false;
        while (q.next()) {
            DayRow& d = days[q.value(1).toString()];
            if (d.isEmpty())
                d = DayRow(kSumColumnCount, 0);
            for (int i = 0; i < count; ++i)
                d[at + i] += sign * q.value(2 + i).toLongLong();
        }
        return true;
    };
    bool ok = read(documentsByDaySql(t, QStringLiteral("%1")), QStringLiteral("d"), 0, kSumColumnCount, 1);
    if (t.invoice) {
        ok = ok && read(linesCostByDaySql(QStringLiteral("%1")), QStringLiteral("s"), kCogsColumn, 1, 1)
            && read(returnedCostByDaySql(QStringLiteral("%1")), QStringLiteral("s"), kCogsColumn, 1, -1)
            && read(returnedValueByDaySql(QStringLiteral("%1")), QStringLiteral("s"), kCogsColumn + 1, 1, 1);
    }
    if (!ok)
        return std::nullopt;
    return days;
}

Day dayOfRow(const DayRow& r)
{
    const auto money = [&r](int i) { return double(r.value(i)) / 1000000.0; };
    Day d;
    d.total = money(0);
    d.dueDiscount = money(1);
    d.count = int(r.value(2));
    d.paid = money(3);
    d.open = money(4);
    d.overpaid = money(5);
    d.discount = money(6);
    d.advanceApplied = money(7);
    d.tax = money(8);
    d.cogs = money(9);
    d.returned = money(10);
    d.settled = int(r.value(11));
    d.partial = int(r.value(12));
    d.unpaid = int(r.value(13));
    return d;
}

} // namespace

Day& Day::operator+=(const Day& o)
{
    total += o.total;
    dueDiscount += o.dueDiscount;
    count += o.count;
    paid += o.paid;
    open += o.open;
    overpaid += o.overpaid;
    discount += o.discount;
    advanceApplied += o.advanceApplied;
    tax += o.tax;
    cogs += o.cogs;
    returned += o.returned;
    settled += o.settled;
    partial += o.partial;
    unpaid += o.unpaid;
    return *this;
}

bool ensureSchema(QSqlDatabase& db, bool agreementKnown)
{
    bool all = true;
    for (const KeptTable& t : kDaySumTables) {
        bool ok = true;
        QList<DaySumObject> reworded;
        bool ready = daySumsInPlace(db, t, &ok, &reworded);
        if (ready && !reworded.isEmpty())
            ready = rewordTriggers(db, reworded);
        if (ok && ready && !(agreementKnown && reworded.isEmpty()) && !daySumsAgree(db, t))
            ready = false;
        if (ok && !ready)
            ready = rebuildDaySums(db, t);
        daySumsReady().insert(db.connectionName() + QLatin1Char('|') + QLatin1String(t.documents), ready);
        all = all && ready;
    }
    return all;
}

bool sound(QSqlDatabase& db)
{
    for (const KeptTable& t : kDaySumTables) {
        bool ok = true;
        QList<DaySumObject> reworded;
        if (!daySumsInPlace(db, t, &ok, &reworded) || !ok || !reworded.isEmpty() || !daySumsAgree(db, t))
            return false;
    }
    return true;
}

bool kept(const QSqlDatabase& db, const QString& table)
{
    const KeptTable* t = keptTable(table);
    if (!t)
        return false;
    const auto known = daySumsReady().constFind(db.connectionName() + QLatin1Char('|') + table);
    if (known != daySumsReady().cend())
        return known.value();
    // Another connection to the file (a report job's): the sums are kept when their table
    // and triggers are in place as the file's own connection left them.
    bool ok = true;
    return daySumsInPlace(db, *t, &ok, nullptr) && ok;
}

std::optional<QMap<QDate, Day>> read(const QSqlDatabase& db, const QString& table, const QDate& from,
                                     const QDate& to, const QString& branchFilter)
{
    const KeptTable* t = keptTable(table);
    if (!t || !kept(db, table))
        return std::nullopt;
    QMap<QDate, Day> days;
    if (!from.isValid() || !to.isValid() || from > to)
        return days;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(keptDaysSql(*t, QStringLiteral("day >= ? AND day <= ?"), branchFilter, true));
    q.addBindValue(from.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(to.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return std::nullopt;
    while (q.next()) {
        const QDate day = QDate::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
        if (day.isValid())
            days[day] += dayFrom(q);
    }
    return days;
}

std::optional<Day> sum(const QSqlDatabase& db, const QString& table, const QDate& from, const QDate& to,
                       const QString& branchFilter)
{
    const KeptTable* t = keptTable(table);
    if (!t)
        return std::nullopt;
    const QString fromText = from.isValid() ? from.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    const QString toText = to.isValid() ? to.toString(QStringLiteral("yyyy-MM-dd")) : QString();
    if (!kept(db, table)) {
        const auto days = documentDays(db, *t, fromText, toText, branchFilter);
        if (!days)
            return std::nullopt;
        Day total;
        for (const DayRow& r : *days)
            total += dayOfRow(r);
        return total;
    }
    QStringList conditions;
    QVariantList binds;
    if (!fromText.isEmpty()) {
        conditions << QStringLiteral("day >= ?");
        binds << fromText;
    }
    if (!toText.isEmpty()) {
        conditions << QStringLiteral("day <= ?");
        binds << toText;
    }
    if (conditions.isEmpty())
        conditions << QStringLiteral("1");
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(keptDaysSql(*t, conditions.join(QStringLiteral(" AND ")), branchFilter, false));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return dayFrom(q);
}

std::optional<QMap<QString, Day>> days(const QSqlDatabase& db, const QString& table, const QDate& from,
                                       const QDate& to, const QString& branchFilter)
{
    const KeptTable* t = keptTable(table);
    if (!t || !from.isValid() || !to.isValid())
        return std::nullopt;
    QMap<QString, Day> out;
    if (from > to)
        return out;
    if (!kept(db, table)) {
        const auto rows = documentDays(db, *t, from.toString(QStringLiteral("yyyy-MM-dd")),
                                       to.toString(QStringLiteral("yyyy-MM-dd")), branchFilter);
        if (!rows)
            return std::nullopt;
        for (auto it = rows->cbegin(); it != rows->cend(); ++it)
            out[it.key()] += dayOfRow(it.value());
        return out;
    }
    const auto kept = read(db, table, from, to, branchFilter);
    if (!kept)
        return std::nullopt;
    for (auto it = kept->cbegin(); it != kept->cend(); ++it)
        out[it.key().toString(QStringLiteral("yyyy-MM-dd"))] += it.value();
    return out;
}

} // namespace DocumentDaySums
