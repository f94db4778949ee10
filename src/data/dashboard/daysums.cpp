#include "data/dashboard/daysums.h"

#include "data/transactionguard.h"

#include <QHash>
#include <QSqlQuery>

namespace DocumentDaySums {

namespace {

struct KeptTable
{
    const char* documents; // the documents' table
    const char* dateColumn;
    const char* sums;      // the kept table
    bool invoice;          // sales: due discounts, paid, open and the lines' profit too
};

constexpr KeptTable kDaySumTables[] = {
    {"sales", "sale_date", "sale_day_sums", true},
    {"purchases", "purchase_date", "purchase_day_sums", false},
};

// A sale line's profit in millionths, as the invoice list works it out: its total less its
// cost, the product's purchase price standing in for a cost never recorded. `price` is the
// product's purchase price to use, by default the one stored now.
QString lineProfitMicro(const QString& line, const QString& price = QString())
{
    const QString cost = price.isEmpty()
        ? QStringLiteral("(SELECT i.purchase_price FROM items i WHERE i.id = %1.item_id)").arg(line)
        : price;
    return QStringLiteral("CAST(ROUND((COALESCE(%1.line_total, %1.qty*%1.unit_price) - %1.qty*COALESCE(%1.unit_cost, "
                          "%2, 0)) * 1000000) AS INTEGER)")
        .arg(line, cost);
}

// The kept day of a sale, as a row value: (branch, day).
QString saleDayKey(const QString& row)
{
    return QStringLiteral("COALESCE(%1.branch_id,0), COALESCE(substr(%1.sale_date,1,10),'')").arg(row);
}

// Adds (sign 1) or takes off (sign -1) the profit of the lines of the sale `row` to its day.
QString saleLinesProfitStep(const QString& row, int sign)
{
    return QStringLiteral("UPDATE sale_day_sums SET profit_micro = profit_micro %1 (SELECT COALESCE(SUM(%2),0) "
                          "FROM sale_lines l WHERE l.sale_id = %3.sale_id) WHERE (branch_id, day) = (%4);")
        .arg(sign > 0 ? QStringLiteral("+") : QStringLiteral("-"), lineProfitMicro(QStringLiteral("l")), row,
             saleDayKey(row));
}

// Adds or takes off one line's profit to the day of its sale, where the sale is stored: a
// line that comes before its sale is counted when the sale arrives, and a line deleted with
// its sale was already taken off before the sale went. The day is found by its whole key
// (a sale number is unique, so there is at most one): written as `IN (SELECT …)`, SQLite
// searched by the branch alone and visited every kept day of the branch for each line.
// `dayMatch` is that earlier wording's, for recognising files that still hold it.
QString lineProfitStep(const QString& line, int sign, const QString& dayMatch = QStringLiteral("="))
{
    return QStringLiteral("UPDATE sale_day_sums SET profit_micro = profit_micro %1 %2 WHERE (branch_id, day) %5 "
                          "(SELECT %3 FROM sales s WHERE s.sale_id = %4.sale_id);")
        .arg(sign > 0 ? QStringLiteral("+") : QStringLiteral("-"), lineProfitMicro(line), saleDayKey(QStringLiteral("s")),
             line, dayMatch);
}

// The profit of the never-costed lines of one product moves when its purchase price does.
QString productPriceStep(const QString& oldPrice, const QString& newPrice, const QString& itemId)
{
    const QString delta = QStringLiteral("%1 - %2").arg(lineProfitMicro(QStringLiteral("l"), newPrice),
                                                        lineProfitMicro(QStringLiteral("l"), oldPrice));
    return QStringLiteral("UPDATE sale_day_sums SET profit_micro = profit_micro + (SELECT COALESCE(SUM(%1),0) "
                          "FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id WHERE l.item_id = %2 "
                          "AND l.unit_cost IS NULL AND COALESCE(s.branch_id,0) = sale_day_sums.branch_id "
                          "AND COALESCE(substr(s.sale_date,1,10),'') = sale_day_sums.day) "
                          "WHERE (branch_id, day) IN (SELECT %3 FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id "
                          "WHERE l.item_id = %2 AND l.unit_cost IS NULL);")
        .arg(delta, itemId, saleDayKey(QStringLiteral("s")));
}

QString daySumMicro(const QString& row, const char* column)
{
    return QStringLiteral("CAST(ROUND(COALESCE(%1.%2,0) * 1000000) AS INTEGER)").arg(row, QLatin1String(column));
}

QString daySumKey(const KeptTable& t, const QString& row)
{
    return QStringLiteral("COALESCE(%1.branch_id,0), COALESCE(substr(%1.%2,1,10),'')")
        .arg(row, QLatin1String(t.dateColumn));
}

// An invoice's open part, never below 0, in millionths.
QString openMicro(const QString& row)
{
    return QStringLiteral("CAST(ROUND(MAX(0, COALESCE(%1.total,0)-COALESCE(%1.paid,0)-COALESCE(%1.due_discount,0)) "
                          "* 1000000) AS INTEGER)")
        .arg(row);
}

// Adds (sign 1) or takes off (sign -1) one document's figures from its day.
QString daySumStep(const KeptTable& t, const QString& row, int sign)
{
    const QString zero = QStringLiteral("0");
    const QString discount = t.invoice ? daySumMicro(row, "due_discount") : zero;
    const QString paid = t.invoice ? daySumMicro(row, "paid") : zero;
    const QString open = t.invoice ? openMicro(row) : zero;
    if (sign > 0)
        return QStringLiteral("INSERT INTO %1 (branch_id, day, total_micro, due_discount_micro, doc_count, paid_micro, "
                              "open_micro) VALUES (%2, %3, %4, 1, %5, %6) ON CONFLICT(branch_id, day) DO UPDATE SET "
                              "total_micro = total_micro + excluded.total_micro, "
                              "due_discount_micro = due_discount_micro + excluded.due_discount_micro, "
                              "doc_count = doc_count + 1, paid_micro = paid_micro + excluded.paid_micro, "
                              "open_micro = open_micro + excluded.open_micro;")
            .arg(QLatin1String(t.sums), daySumKey(t, row), daySumMicro(row, "total"), discount, paid, open);
    return QStringLiteral("UPDATE %1 SET total_micro = total_micro - %2, due_discount_micro = due_discount_micro - %3, "
                          "doc_count = doc_count - 1, paid_micro = paid_micro - %6, open_micro = open_micro - %7 "
                          "WHERE branch_id = COALESCE(%4.branch_id,0) AND day = COALESCE(substr(%4.%5,1,10),'');")
        .arg(QLatin1String(t.sums), daySumMicro(row, "total"), discount, row, QLatin1String(t.dateColumn), paid, open);
}

QString daySumTable(const KeptTable& t)
{
    return QStringLiteral("CREATE TABLE %1 (branch_id INTEGER NOT NULL, day TEXT NOT NULL, "
                          "total_micro INTEGER NOT NULL DEFAULT 0, due_discount_micro INTEGER NOT NULL DEFAULT 0, "
                          "doc_count INTEGER NOT NULL DEFAULT 0, paid_micro INTEGER NOT NULL DEFAULT 0, "
                          "open_micro INTEGER NOT NULL DEFAULT 0, profit_micro INTEGER NOT NULL DEFAULT 0, "
                          "PRIMARY KEY (branch_id, day)) WITHOUT ROWID")
        .arg(QLatin1String(t.sums));
}

struct DaySumObject
{
    QString name;
    QString create;
};

// The triggers that carry a sale line's profit to its day; `dayMatch` as lineProfitStep's.
QList<DaySumObject> saleLineTriggers(const QString& dayMatch)
{
    const QString lines = QStringLiteral("trg_sale_lines_day_profit_");
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    return {
        {lines + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON sale_lines BEGIN %2 END")
             .arg(lines, lineProfitStep(newRow, 1, dayMatch))},
        {lines + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON sale_lines BEGIN %2 END")
             .arg(lines, lineProfitStep(oldRow, -1, dayMatch))},
        {lines + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF sale_id, item_id, qty, unit_price, "
                        "line_total, unit_cost ON sale_lines BEGIN %2 %3 END")
             .arg(lines, lineProfitStep(oldRow, -1, dayMatch), lineProfitStep(newRow, 1, dayMatch))},
    };
}

// Earlier wordings of triggers that kept the very same figures, by trigger name: a file
// holding one has the trigger replaced, its sums kept (making them afresh reads every
// document and line of the file, seconds on a large one).
QHash<QString, QString> earlierTriggerWordings(const KeptTable& t)
{
    QHash<QString, QString> earlier;
    if (t.invoice) {
        for (const DaySumObject& trigger : saleLineTriggers(QStringLiteral("IN")))
            earlier.insert(trigger.name, trigger.create);
    }
    return earlier;
}

QList<DaySumObject> daySumTriggers(const KeptTable& t)
{
    const QString doc = QLatin1String(t.documents);
    const QString prefix = QStringLiteral("trg_%1_day_sums_").arg(doc);
    QString watched = QStringLiteral("total, branch_id, ") + QLatin1String(t.dateColumn);
    if (t.invoice)
        watched += QStringLiteral(", due_discount, paid, sale_id");
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    QList<DaySumObject> triggers = {
        {prefix + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON %2 BEGIN %3 %4 END")
             .arg(prefix, doc, daySumStep(t, newRow, 1), t.invoice ? saleLinesProfitStep(newRow, 1) : QString())},
        {prefix + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON %2 BEGIN %3 END").arg(prefix, doc, daySumStep(t, oldRow, -1))},
        {prefix + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 %6 %7 END")
             .arg(prefix, watched, doc, daySumStep(t, oldRow, -1), daySumStep(t, newRow, 1),
                  t.invoice ? saleLinesProfitStep(oldRow, -1) : QString(),
                  t.invoice ? saleLinesProfitStep(newRow, 1) : QString())},
    };
    if (!t.invoice)
        return triggers;
    // Before the sale goes, while its lines are still there: lines deleted with it by the
    // cascade then find no sale and take nothing off a second time.
    triggers.append({prefix + QStringLiteral("profit_delete"),
                     QStringLiteral("CREATE TRIGGER %1profit_delete BEFORE DELETE ON sales BEGIN %2 END")
                         .arg(prefix, saleLinesProfitStep(oldRow, -1))});
    triggers.append(saleLineTriggers(QStringLiteral("=")));
    const QString items = QStringLiteral("trg_items_day_profit_");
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
bool daySumsInPlace(QSqlDatabase& db, const KeptTable& t, bool* ok, QList<DaySumObject>* reworded)
{
    QSqlQuery q(db);
    QHash<QString, QString> stored;
    if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('trigger','table') AND "
                               "(name LIKE 'trg\\_%1\\_day\\_sums\\_%' ESCAPE '\\' OR name = '%2' "
                               "OR name LIKE 'trg\\_sale\\_lines\\_day\\_profit\\_%' ESCAPE '\\' "
                               "OR name LIKE 'trg\\_items\\_day\\_profit\\_%' ESCAPE '\\')")
                    .arg(QLatin1String(t.documents), QLatin1String(t.sums)))) {
        *ok = false;
        return false;
    }
    while (q.next())
        stored.insert(q.value(0).toString(), q.value(1).toString());
    if (stored.value(QLatin1String(t.sums)) != daySumTable(t))
        return false;
    const QHash<QString, QString> earlier = earlierTriggerWordings(t);
    for (const DaySumObject& trigger : daySumTriggers(t)) {
        const QString held = stored.value(trigger.name);
        if (held == trigger.create)
            continue;
        if (held.isEmpty() || earlier.value(trigger.name) != held)
            return false;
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
        if (!q.exec(QStringLiteral("DROP TRIGGER %1").arg(trigger.name)) || !q.exec(trigger.create))
            return false;
    }
    return tx.commit();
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
    const QString d = QStringLiteral("d");
    const QString zero = QStringLiteral("0");
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(sums),
        daySumTable(t),
        QStringLiteral("INSERT INTO %1 (branch_id, day, total_micro, due_discount_micro, doc_count, paid_micro, "
                       "open_micro) SELECT %2, SUM(%3), SUM(%4), COUNT(*), SUM(%5), SUM(%6) FROM %7 d GROUP BY 1, 2")
            .arg(sums, daySumKey(t, d), daySumMicro(d, "total"), t.invoice ? daySumMicro(d, "due_discount") : zero,
                 t.invoice ? daySumMicro(d, "paid") : zero, t.invoice ? openMicro(d) : zero,
                 QLatin1String(t.documents)),
    };
    if (t.invoice) {
        // Lines of a product without a recorded cost move with its price.
        steps << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_sale_lines_uncosted ON sale_lines(item_id) "
                                "WHERE unit_cost IS NULL");
        steps << QStringLiteral("UPDATE sale_day_sums SET profit_micro = p.profit FROM (SELECT %1 AS b, %2 AS dy, "
                                "SUM(%3) AS profit FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id "
                                "GROUP BY 1, 2) p WHERE sale_day_sums.branch_id = p.b AND sale_day_sums.day = p.dy")
                     .arg(QStringLiteral("COALESCE(s.branch_id,0)"), QStringLiteral("COALESCE(substr(s.sale_date,1,10),'')"),
                          lineProfitMicro(QStringLiteral("l")));
    }
    for (const DaySumObject& trigger : daySumTriggers(t)) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.name);
        steps << trigger.create;
    }
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql))
            return false;
    }
    return tx.commit();
}

QHash<QString, bool>& daySumsReady()
{
    static QHash<QString, bool> ready;
    return ready;
}

} // namespace

bool ensureSchema(QSqlDatabase& db)
{
    bool all = true;
    for (const KeptTable& t : kDaySumTables) {
        bool ok = true;
        QList<DaySumObject> reworded;
        bool ready = daySumsInPlace(db, t, &ok, &reworded);
        if (ready && !reworded.isEmpty())
            ready = rewordTriggers(db, reworded);
        if (ok && !ready)
            ready = rebuildDaySums(db, t);
        daySumsReady().insert(db.connectionName() + QLatin1Char('|') + QLatin1String(t.documents), ready);
        all = all && ready;
    }
    return all;
}

std::optional<QMap<QDate, Day>> read(const QSqlDatabase& db, const QString& table, const QDate& from,
                                     const QDate& to, const QString& branchFilter)
{
    const KeptTable* kept = nullptr;
    for (const KeptTable& t : kDaySumTables) {
        if (table == QLatin1String(t.documents))
            kept = &t;
    }
    if (!kept || !daySumsReady().value(db.connectionName() + QLatin1Char('|') + table))
        return std::nullopt;
    QMap<QDate, Day> days;
    if (!from.isValid() || !to.isValid() || from > to)
        return days;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT day, SUM(total_micro), SUM(due_discount_micro), SUM(doc_count), SUM(paid_micro), "
                             "SUM(open_micro), SUM(profit_micro) FROM %1 WHERE day >= ? AND day <= ?%2 GROUP BY day")
                  .arg(QLatin1String(kept->sums), branchFilter));
    q.addBindValue(from.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(to.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return std::nullopt;
    while (q.next()) {
        const QDate day = QDate::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            continue;
        Day& d = days[day];
        d.total += double(q.value(1).toLongLong()) / 1000000.0;
        d.dueDiscount += double(q.value(2).toLongLong()) / 1000000.0;
        d.count += q.value(3).toInt();
        d.paid += double(q.value(4).toLongLong()) / 1000000.0;
        d.open += double(q.value(5).toLongLong()) / 1000000.0;
        d.profit += double(q.value(6).toLongLong()) / 1000000.0;
    }
    return days;
}

} // namespace DocumentDaySums
