#include "data/reports/periodlistsums.h"

#include "data/reports/periodlistsums_parts.h"

#include "data/reports/keptsumsql.h"
#include "data/transactionguard.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringList>

// Making the kept tables, listing the months to fill and filling them.
namespace PeriodListSums {

using namespace Parts;
using KeptSumSql::quoted;
using KeptSumSql::runSteps;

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
    // The version before's triggers add up the same: its sums are kept, the triggers replaced.
    if (!inPlace(db, &readOk) && readOk)
        replacePreviousTriggers(db);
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

} // namespace PeriodListSums
