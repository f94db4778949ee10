/*
 * Keeps a table of running totals in step with production runs through SQL triggers built from
 * string templates. ensure first asks the schema whether the table and triggers are there; if not,
 * one transaction recreates the triggers and refills the table from the runs. Triggers and refill
 * share the same key and per-row rounding, so both count a row alike. From then on SQLite does the
 * updating, with no call from C++.
 */
#include "data/manufacturing/mfgfinishedsums.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <iterator>

namespace {

// Keyed so that the branch's rows come in the report's order (by product name).
constexpr char kFinishedSumsTable[] =
    "CREATE TABLE IF NOT EXISTS mfg_finished_sums ("
    "branch_id INTEGER NOT NULL, "
    "product_name TEXT NOT NULL, "
    "product_id INTEGER NOT NULL, "
    "unit TEXT NOT NULL, "
    "qty_micro INTEGER NOT NULL DEFAULT 0, "
    "cost_micro INTEGER NOT NULL DEFAULT 0, "
    "row_count INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (branch_id, product_name, product_id, unit)) WITHOUT ROWID";

// The check, its count and the drops all use these names; one added here also needs its CREATE
// TRIGGER in ensure and another placeholder in the check's IN list.
constexpr const char* kFinishedSumsTriggers[] = {"trg_mfg_finished_sums_out_ins", "trg_mfg_finished_sums_out_del",
                                                 "trg_mfg_finished_sums_out_upd", "trg_mfg_finished_sums_run_upd",
                                                 "trg_mfg_finished_sums_run_del"};

// Rounds each row to whole millionths before any summing, NULL as 0: 2.5 becomes 2500000. A row
// taken away gives the same integer as when it was added, so the two cancel exactly.
QString micro(const QString& value)
{
    return QStringLiteral("CAST(ROUND(COALESCE(%1,0)*1000000) AS INTEGER)").arg(value);
}

// Adds the rows `select` gives (branch, name, product, unit, quantity, cost, rows).
QString addRows(const QString& select)
{
    // A key already present gets the figures added, negative ones included; when its last output
    // goes, the row stays with a row_count of 0. The select must have a WHERE clause, as SQLite
    // could otherwise take ON for a join condition, and a trigger body needs the closing
    // semicolon.
    return QStringLiteral("INSERT INTO mfg_finished_sums (branch_id, product_name, product_id, unit, qty_micro, "
                          "cost_micro, row_count) %1 ON CONFLICT(branch_id, product_name, product_id, unit) DO UPDATE "
                          "SET qty_micro=qty_micro+excluded.qty_micro, cost_micro=cost_micro+excluded.cost_micro, "
                          "row_count=row_count+excluded.row_count;")
        .arg(select);
}

// One output row (%1: NEW or OLD) added (+) or taken away (-), when its run is Completed.
QString outputShare(const QString& row, const QString& sign)
{
    // The run is looked up as it stands when the trigger fires; if it isn't Completed or isn't
    // there, nothing is selected and no sum changes. With a minus sign, 2.5 units give -2500000
    // and a row count of -1.
    return addRows(QStringLiteral("SELECT COALESCE(p.branch_id,0), COALESCE(%1.product_name,''), "
                                  "COALESCE(%1.product_id,0), COALESCE(%1.unit,''), %2%3, %2%4, %2(1) "
                                  "FROM mfg_productions p WHERE p.id=%1.production_id AND p.status='Completed'")
                       .arg(row, sign, micro(row + QStringLiteral(".output_qty")),
                            micro(row + QStringLiteral(".line_cost"))));
}

// Every output of one run (%1: NEW or OLD) added or taken away, when the run is Completed.
QString runShare(const QString& run, const QString& sign)
{
    // Status and branch come from the trigger's OLD or NEW row, as the table itself already holds
    // the new values. Thanks to GROUP BY a run without outputs yields no row, where bare sums
    // would yield one with NULLs.
    return addRows(QStringLiteral("SELECT COALESCE(%1.branch_id,0), COALESCE(o.product_name,''), "
                                  "COALESCE(o.product_id,0), COALESCE(o.unit,''), %2SUM(%3), %2SUM(%4), %2COUNT(*) "
                                  "FROM mfg_production_outputs o WHERE o.production_id=%1.id AND %1.status='Completed' "
                                  "GROUP BY 2, 3, 4")
                       .arg(run, sign, micro(QStringLiteral("o.output_qty")), micro(QStringLiteral("o.line_cost"))));
}

// The return value only tells whether the schema could be read; the answer goes to *complete.
// Objects are matched by name, so a changed trigger body doesn't reach a file that already has the
// full set.
bool finishedSumsComplete(const QSqlDatabase& db, bool* complete)
{
    QStringList triggers;
    QVariantList binds;
    for (const char* name : kFinishedSumsTriggers) {
        triggers << QLatin1String(name);
        binds << QLatin1String(name);
    }
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name FROM sqlite_master WHERE (type='table' AND name='mfg_finished_sums') "
                       "OR (type='trigger' AND name IN (?,?,?,?,?))"),
        [&](const OpenSchema::Object& o) {
            // Makes the same test as the SQL above, so the two must change together.
            return (o.type == QLatin1String("table") && o.name == QLatin1String("mfg_finished_sums"))
                || (o.type == QLatin1String("trigger") && triggers.contains(o.name));
        },
        binds);
    if (!rows)
        return false;
    *complete = rows->size() == 1 + qsizetype(std::size(kFinishedSumsTriggers));
    return true;
}

} // namespace

namespace MfgFinishedSums {

bool ensure(const QSqlDatabase& db, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = QStringLiteral("MFG finished sums: %1").arg(why);
        return false;
    };
    bool complete = false;
    if (!finishedSumsComplete(db, &complete))
        return fail(QStringLiteral("the schema could not be read."));
    if (complete)
        return true;

    TransactionGuard tx(db);
    if (!tx.isActive())
        return fail(tx.error());
    QStringList statements{QLatin1String(kFinishedSumsTable)};
    // CREATE TRIGGER fails on a name that exists, so what is left of a partial set goes first.
    for (const char* name : kFinishedSumsTriggers)
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name));
    const QString plus;
    const QString minus = QStringLiteral("-");
    // An update takes the old row away, then adds the new one, which also moves figures between
    // keys: 2 units changed to 3 is -2000000, then +3000000. A run that becomes Completed only
    // adds, since its OLD half selects nothing.
    statements
        << QStringLiteral("CREATE TRIGGER trg_mfg_finished_sums_out_ins AFTER INSERT ON mfg_production_outputs BEGIN "
                          "%1 END")
               .arg(outputShare(QStringLiteral("NEW"), plus))
        << QStringLiteral("CREATE TRIGGER trg_mfg_finished_sums_out_del AFTER DELETE ON mfg_production_outputs BEGIN "
                          "%1 END")
               .arg(outputShare(QStringLiteral("OLD"), minus))
        << QStringLiteral("CREATE TRIGGER trg_mfg_finished_sums_out_upd AFTER UPDATE OF production_id, product_id, "
                          "product_name, unit, output_qty, line_cost ON mfg_production_outputs BEGIN %1 %2 END")
               .arg(outputShare(QStringLiteral("OLD"), minus), outputShare(QStringLiteral("NEW"), plus))
        << QStringLiteral("CREATE TRIGGER trg_mfg_finished_sums_run_upd AFTER UPDATE OF status, branch_id ON "
                          "mfg_productions WHEN OLD.status IS 'Completed' OR NEW.status IS 'Completed' BEGIN %1 %2 END")
               .arg(runShare(QStringLiteral("OLD"), minus), runShare(QStringLiteral("NEW"), plus))
        << QStringLiteral("CREATE TRIGGER trg_mfg_finished_sums_run_del AFTER DELETE ON mfg_productions "
                          "WHEN OLD.status IS 'Completed' BEGIN %1 END")
               .arg(runShare(QStringLiteral("OLD"), minus))
        << QStringLiteral("DELETE FROM mfg_finished_sums")
        << QStringLiteral("INSERT INTO mfg_finished_sums (branch_id, product_name, product_id, unit, qty_micro, "
                          "cost_micro, row_count) SELECT COALESCE(p.branch_id,0), COALESCE(o.product_name,''), "
                          "COALESCE(o.product_id,0), COALESCE(o.unit,''), SUM(%1), SUM(%2), COUNT(*) "
                          "FROM mfg_production_outputs o JOIN mfg_productions p ON p.id=o.production_id "
                          "WHERE p.status='Completed' GROUP BY 1, 2, 3, 4")
               .arg(micro(QStringLiteral("o.output_qty")), micro(QStringLiteral("o.line_cost")));
    QSqlQuery q(db);
    // The order matters: the table may already hold rows, so it is emptied just before the refill,
    // or they would clash with the new ones on the primary key.
    for (const QString& sql : std::as_const(statements)) {
        if (!q.exec(sql))
            return fail(q.lastError().text());
    }
    if (!tx.commit())
        return fail(tx.error());
    return true;
}

} // namespace MfgFinishedSums
