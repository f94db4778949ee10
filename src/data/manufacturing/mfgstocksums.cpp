/*
 * Keeps one row of running totals per material and branch, so stock reads need not scan the
 * ledger. The same share expressions feed the insert, delete and update triggers and the initial
 * fill, which is what keeps the totals equal to a fresh sum over the ledger. When the table or a
 * trigger is absent, everything is dropped, made again and refilled in one transaction; otherwise
 * the call ends after a schema check.
 */
#include "data/manufacturing/mfgstocksums.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace {

// The primary key is also the conflict target of the triggers' upsert, so it must stay exactly
// these two columns.
constexpr char kMfgSumsTable[] =
    "CREATE TABLE IF NOT EXISTS mfg_stock_sums ("
    "material_code TEXT NOT NULL, "
    "branch_id INTEGER NOT NULL, "
    "opening_micro INTEGER NOT NULL DEFAULT 0, "
    "net_micro INTEGER NOT NULL DEFAULT 0, "
    "receipt_micro INTEGER NOT NULL DEFAULT 0, "
    "value_micro INTEGER NOT NULL DEFAULT 0, "
    "issue_micro INTEGER NOT NULL DEFAULT 0, "
    "row_count INTEGER NOT NULL DEFAULT 0, "
    "PRIMARY KEY (material_code, branch_id)) WITHOUT ROWID";

constexpr const char* kMfgSumsTriggers[] = {"trg_mfg_stock_sums_ins", "trg_mfg_stock_sums_del",
                                            "trg_mfg_stock_sums_upd"};

// The key and the five shares of one ledger row (%1: NEW, OLD or the table's alias), in
// millionths: the opening, the net quantity, the quantity and value of a receipt, and the
// value an issue takes out at the cost it carries.
QStringList mfgRowShares(const QString& row)
{
    // Each row is rounded to whole millionths before it is summed (0.1 becomes 100000), so taking
    // a row away removes exactly what adding it put in, with no floating-point drift.
    const QString micro = QStringLiteral("CAST(ROUND(%1*1000000) AS INTEGER)");
    const QString in = QStringLiteral("COALESCE(%1.qty_in,0)").arg(row);
    const QString out = QStringLiteral("COALESCE(%1.qty_out,0)").arg(row);
    // Positions matter: 0 and 1 are the key, 2 to 6 the shares in the column order of both INSERT
    // statements. Null codes and branches become '' and 0 because the key columns are NOT NULL.
    return {QStringLiteral("COALESCE(%1.material_code,'')").arg(row), QStringLiteral("COALESCE(%1.branch_id,0)").arg(row),
            QStringLiteral("CASE WHEN %1.transaction_type='Opening' THEN %2 ELSE 0 END").arg(row, micro.arg(in)),
            micro.arg(in) + QLatin1Char('-') + micro.arg(out),
            QStringLiteral("CASE WHEN %1>0 THEN %2 ELSE 0 END").arg(in, micro.arg(in)),
            QStringLiteral("CASE WHEN %1>0 THEN %2 ELSE 0 END")
                .arg(in, micro.arg(in + QStringLiteral("*COALESCE(%1.unit_cost,0)").arg(row))),
            QStringLiteral("CASE WHEN %1>0 THEN %2 ELSE 0 END")
                .arg(out, micro.arg(out + QStringLiteral("*COALESCE(%1.unit_cost,0)").arg(row)))};
}

// Adds (sign +1) or takes away (sign -1) one row's shares.
QString mfgApplyShares(const QString& row, int sign)
{
    QStringList values = mfgRowShares(row);
    const QString s = sign > 0 ? QString() : QStringLiteral("-");
    // Starts at 2 so the key is never negated. The brackets are needed because the net share is a
    // difference: for 5 in and 2 out, -(5-2) is -3, while -5-2 would be -7.
    for (int i = 2; i < values.size(); ++i)
        values[i] = s + QLatin1Char('(') + values[i] + QLatin1Char(')');
    values << s + QLatin1Char('1');
    // The first row of a key inserts its shares as the totals; later ones add to them through
    // "excluded". Deleting the last ledger row of a key leaves its sums row in place with a
    // row_count of 0.
    return QStringLiteral("INSERT INTO mfg_stock_sums (material_code, branch_id, opening_micro, net_micro, "
                          "receipt_micro, value_micro, issue_micro, row_count) VALUES (%1) "
                          "ON CONFLICT(material_code, branch_id) DO UPDATE SET "
                          "opening_micro=opening_micro+excluded.opening_micro, net_micro=net_micro+excluded.net_micro, "
                          "receipt_micro=receipt_micro+excluded.receipt_micro, "
                          "value_micro=value_micro+excluded.value_micro, issue_micro=issue_micro+excluded.issue_micro, "
                          "row_count=row_count+excluded.row_count;")
        .arg(values.join(QStringLiteral(", ")));
}

// The return value says whether the schema could be read; *complete is set only then, and is true
// when the table and all three triggers are found, four objects in all.
bool mfgSumsComplete(const QSqlDatabase& db, bool* complete)
{
    QStringList triggers;
    QVariantList binds;
    for (const char* name : kMfgSumsTriggers) {
        triggers << QLatin1String(name);
        binds << QLatin1String(name);
    }
    // The SQL text and the lambda state the same condition and must be changed together. Triggers
    // are matched by name only, so new trigger wording under an old name does not by itself cause
    // a rebuild.
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master WHERE (type='table' AND "
                       "name='mfg_stock_sums' AND sql LIKE '%issue_micro%') "
                       "OR (type='trigger' AND name IN (?,?,?))"),
        [&](const OpenSchema::Object& o) {
            // A table of an earlier release keeps no issues' value: it is made again.
            return (o.type == QLatin1String("table") && o.name == QLatin1String("mfg_stock_sums")
                    && o.sql.contains(QLatin1String("issue_micro")))
                || (o.type == QLatin1String("trigger") && triggers.contains(o.name));
        },
        binds);
    if (!rows)
        return false;
    *complete = rows->size() == 4;
    return true;
}

bool mfgSumsFail(QString* error, const QSqlQuery& q)
{
    if (error)
        *error = QStringLiteral("MFG stock sums: %1").arg(q.lastError().text());
    return false;
}

} // namespace

namespace MfgStockSums {

bool ensure(const QSqlDatabase& db, QString* error)
{
    bool complete = false;
    if (!mfgSumsComplete(db, &complete)) {
        if (error)
            *error = QStringLiteral("MFG stock sums: the schema could not be read.");
        return false;
    }
    if (complete)
        return true;

    TransactionGuard tx(db);
    if (!tx.isActive()) {
        if (error)
            *error = QStringLiteral("MFG stock sums: %1").arg(tx.error());
        return false;
    }
    QSqlQuery q(db);
    // The drop comes first because CREATE TABLE IF NOT EXISTS would keep a table with the older
    // columns.
    QStringList statements{QStringLiteral("DROP TABLE IF EXISTS mfg_stock_sums"), QLatin1String(kMfgSumsTable)};
    for (const char* name : kMfgSumsTriggers)
        statements << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(name));
    // An update takes the old shares away and adds the new ones, so a row moved from branch 1 to 2
    // corrects both. Its column list names every column the shares read; a share using another
    // column needs it listed there as well.
    statements << QStringLiteral("CREATE TRIGGER trg_mfg_stock_sums_ins AFTER INSERT ON mfg_stock_ledger BEGIN %1 END")
                      .arg(mfgApplyShares(QStringLiteral("NEW"), 1))
               << QStringLiteral("CREATE TRIGGER trg_mfg_stock_sums_del AFTER DELETE ON mfg_stock_ledger BEGIN %1 END")
                      .arg(mfgApplyShares(QStringLiteral("OLD"), -1))
               << QStringLiteral("CREATE TRIGGER trg_mfg_stock_sums_upd AFTER UPDATE OF material_code, branch_id, "
                                 "transaction_type, qty_in, qty_out, unit_cost ON mfg_stock_ledger BEGIN %1 %2 END")
                      .arg(mfgApplyShares(QStringLiteral("OLD"), -1), mfgApplyShares(QStringLiteral("NEW"), 1));
    const QStringList shares = mfgRowShares(QStringLiteral("l"));
    // GROUP BY 1, 2 groups on the coalesced key, so rows with a null code and with '' merge into
    // one; grouped apart, they would collide on the primary key. The triggers watch the ledger,
    // not this table, so the fill is not counted twice.
    statements << QStringLiteral("INSERT INTO mfg_stock_sums (material_code, branch_id, opening_micro, net_micro, "
                                 "receipt_micro, value_micro, issue_micro, row_count) SELECT %1, %2, SUM(%3), SUM(%4), "
                                 "SUM(%5), SUM(%6), SUM(%7), COUNT(*) FROM mfg_stock_ledger l GROUP BY 1, 2")
                      .arg(shares.at(0), shares.at(1), shares.at(2), shares.at(3), shares.at(4), shares.at(5),
                           shares.at(6));
    for (const QString& sql : std::as_const(statements)) {
        if (!q.exec(sql))
            return mfgSumsFail(error, q);
    }
    if (!tx.commit()) {
        if (error)
            *error = QStringLiteral("MFG stock sums: %1").arg(tx.error());
        return false;
    }
    return true;
}

} // namespace MfgStockSums
