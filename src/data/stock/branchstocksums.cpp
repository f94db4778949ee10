#include "data/stock/branchstocksums.h"

#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace BranchStockSums {

namespace {

const char* const kMarksTable =
    "CREATE TABLE branch_stock_marks (branch_id INTEGER NOT NULL, item_id INTEGER NOT NULL, qty REAL NOT NULL DEFAULT 0, "
    "value_micro INTEGER NOT NULL DEFAULT 0, item_value_micro INTEGER NOT NULL DEFAULT 0, "
    "low INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, item_id)) WITHOUT ROWID";
const char* const kSumsTable =
    "CREATE TABLE branch_stock_sums (branch_id INTEGER PRIMARY KEY, value_micro INTEGER NOT NULL DEFAULT 0, "
    "item_value_micro INTEGER NOT NULL DEFAULT 0, low_count INTEGER NOT NULL DEFAULT 0)";
const char* const kMarkIndexes[] = {
    "CREATE INDEX idx_branch_stock_marks_item ON branch_stock_marks(item_id)",
    // The low products of a branch in stock order: the opening page's stock alerts.
    "CREATE INDEX idx_branch_stock_marks_low ON branch_stock_marks(branch_id, qty) WHERE low = 1",
};

// The pairs a change touches, as a condition on `alias` (or on bare columns when empty).
QString pairsOf(const QString& alias, const QString& item, const QString& branch)
{
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    QString sql = QStringLiteral("%1item_id = %2").arg(p, item);
    if (!branch.isEmpty())
        sql += QStringLiteral(" AND %1branch_id = %2").arg(p, branch);
    return sql;
}

// Every mark as the rows now stand, of the pairs meeting `pairs` (a condition on ib).
QString freshMarks(const QString& pairs)
{
    return QStringLiteral(
               "SELECT ib.branch_id, ib.item_id, COALESCE(bs.qty,0), "
               "CAST(ROUND(COALESCE(bs.qty,0) * COALESCE(ib.purchase_price,0) * 1000000) AS INTEGER), "
               "CAST(ROUND(COALESCE(bs.qty,0) * COALESCE(i.purchase_price,0) * 1000000) AS INTEGER), "
               "CASE WHEN COALESCE(bs.qty,0) <= 0 OR (i.min_stock > 0 AND COALESCE(bs.qty,0) <= i.min_stock) "
               "THEN 1 ELSE 0 END "
               "FROM item_branches ib JOIN items i ON i.id = ib.item_id "
               "LEFT JOIN item_branch_stock bs ON bs.item_id = ib.item_id AND bs.branch_id = ib.branch_id "
               "WHERE i.item_type != 'Service'%1")
        .arg(pairs.isEmpty() ? QString() : QStringLiteral(" AND ") + pairs);
}

// Takes the touched pairs' marks off their branches' sums, marks them afresh and adds them
// back: whatever changed, the sums follow what the rows now say.
QString refreshPairs(const QString& item, const QString& branch = QString())
{
    const QString m = pairsOf(QStringLiteral("m"), item, branch);
    QString sql;
    sql += QStringLiteral("UPDATE branch_stock_sums SET "
                          "value_micro = value_micro - (SELECT COALESCE(SUM(m.value_micro),0) FROM branch_stock_marks m "
                          "WHERE m.branch_id = branch_stock_sums.branch_id AND %1), "
                          "item_value_micro = item_value_micro - (SELECT COALESCE(SUM(m.item_value_micro),0) "
                          "FROM branch_stock_marks m WHERE m.branch_id = branch_stock_sums.branch_id AND %1), "
                          "low_count = low_count - (SELECT COALESCE(SUM(m.low),0) FROM branch_stock_marks m "
                          "WHERE m.branch_id = branch_stock_sums.branch_id AND %1) "
                          "WHERE branch_id IN (SELECT m.branch_id FROM branch_stock_marks m WHERE %1); ")
               .arg(m);
    sql += QStringLiteral("DELETE FROM branch_stock_marks WHERE %1; ").arg(pairsOf(QString(), item, branch));
    sql += QStringLiteral("INSERT INTO branch_stock_marks (branch_id, item_id, qty, value_micro, item_value_micro, low) "
                          "%1; ")
               .arg(freshMarks(pairsOf(QStringLiteral("ib"), item, branch)));
    sql += QStringLiteral("INSERT INTO branch_stock_sums (branch_id, value_micro, item_value_micro, low_count) "
                          "SELECT m.branch_id, SUM(m.value_micro), SUM(m.item_value_micro), SUM(m.low) "
                          "FROM branch_stock_marks m WHERE %1 GROUP BY m.branch_id "
                          "ON CONFLICT(branch_id) DO UPDATE SET value_micro = value_micro + excluded.value_micro, "
                          "item_value_micro = item_value_micro + excluded.item_value_micro, "
                          "low_count = low_count + excluded.low_count;")
               .arg(m);
    return sql;
}

struct StockTrigger
{
    QString name;
    QString create;
};

QList<StockTrigger> stockTriggers()
{
    const auto make = [](const char* name, const char* when, const QString& body) {
        return StockTrigger{QLatin1String(name),
                            QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END")
                                .arg(QLatin1String(name), QLatin1String(when), body)};
    };
    const QString newPair = refreshPairs(QStringLiteral("NEW.item_id"), QStringLiteral("NEW.branch_id"));
    const QString oldPair = refreshPairs(QStringLiteral("OLD.item_id"), QStringLiteral("OLD.branch_id"));
    return {
        make("trg_ibs_stock_marks_insert", "AFTER INSERT ON item_branch_stock", newPair),
        make("trg_ibs_stock_marks_delete", "AFTER DELETE ON item_branch_stock", oldPair),
        make("trg_ibs_stock_marks_update", "AFTER UPDATE OF qty, item_id, branch_id ON item_branch_stock",
             oldPair + QLatin1Char(' ') + newPair),
        make("trg_ib_stock_marks_insert", "AFTER INSERT ON item_branches", newPair),
        make("trg_ib_stock_marks_delete", "AFTER DELETE ON item_branches", oldPair),
        make("trg_ib_stock_marks_update", "AFTER UPDATE OF purchase_price, item_id, branch_id ON item_branches",
             oldPair + QLatin1Char(' ') + newPair),
        make("trg_items_stock_marks_insert", "AFTER INSERT ON items", refreshPairs(QStringLiteral("NEW.id"))),
        make("trg_items_stock_marks_delete", "AFTER DELETE ON items", refreshPairs(QStringLiteral("OLD.id"))),
        make("trg_items_stock_marks_update", "AFTER UPDATE OF id, item_type, min_stock, purchase_price ON items",
             refreshPairs(QStringLiteral("OLD.id")) + QLatin1Char(' ') + refreshPairs(QStringLiteral("NEW.id"))),
    };
}

bool tablesPresent(QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                                 "('items','item_branches','item_branch_stock')"))
        && q.next() && q.value(0).toInt() == 3;
}

// The tables and triggers as this version makes them, word for word.
bool stockSumsInPlace(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name IN ('branch_stock_marks', "
                               "'branch_stock_sums') OR name LIKE 'trg\\_%\\_stock\\_marks\\_%' ESCAPE '\\'")))
        return false;
    QHash<QString, QString> stored;
    while (q.next())
        stored.insert(q.value(0).toString(), q.value(1).toString());
    if (stored.value(QStringLiteral("branch_stock_marks")) != QLatin1String(kMarksTable)
        || stored.value(QStringLiteral("branch_stock_sums")) != QLatin1String(kSumsTable))
        return false;
    for (const StockTrigger& t : stockTriggers()) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

bool stockSumsSound(QSqlDatabase& db)
{
    if (!stockSumsInPlace(db))
        return false;
    QSqlQuery q(db);
    // The sums must be the marks added up, branch by branch.
    const QString marked = QStringLiteral("SELECT branch_id, SUM(value_micro), SUM(item_value_micro), SUM(low) "
                                          "FROM branch_stock_marks GROUP BY branch_id HAVING SUM(value_micro) <> 0 "
                                          "OR SUM(item_value_micro) <> 0 OR SUM(low) <> 0");
    const QString kept = QStringLiteral("SELECT branch_id, value_micro, item_value_micro, low_count FROM branch_stock_sums "
                                        "WHERE value_micro <> 0 OR item_value_micro <> 0 OR low_count <> 0");
    if (!q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM (%1 EXCEPT %2)) + (SELECT COUNT(*) FROM (%2 EXCEPT %1))")
                    .arg(marked, kept))
        || !q.next())
        return false;
    return q.value(0).toInt() == 0;
}

bool rebuildStockSums(QSqlDatabase& db)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS branch_stock_marks"),
        QStringLiteral("DROP TABLE IF EXISTS branch_stock_sums"),
        QLatin1String(kMarksTable),
        QLatin1String(kSumsTable),
    };
    for (const char* index : kMarkIndexes)
        steps << QLatin1String(index);
    steps << QStringLiteral("INSERT INTO branch_stock_marks (branch_id, item_id, qty, value_micro, item_value_micro, low) ")
                 + freshMarks(QString());
    steps << QStringLiteral("INSERT INTO branch_stock_sums (branch_id, value_micro, item_value_micro, low_count) "
                            "SELECT branch_id, SUM(value_micro), SUM(item_value_micro), SUM(low) FROM branch_stock_marks "
                            "GROUP BY branch_id");
    for (const StockTrigger& t : stockTriggers()) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Branch stock sums could not be kept:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

// Per connection name; report jobs look it up on their own threads.
QHash<QString, bool>& stockSumsReady()
{
    static QHash<QString, bool> kept;
    return kept;
}

QMutex& stockSumsReadyLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

bool ensureSchema(QSqlDatabase& db)
{
    const bool kept = tablesPresent(db) && (stockSumsSound(db) || rebuildStockSums(db));
    QMutexLocker lock(&stockSumsReadyLock());
    stockSumsReady().insert(db.connectionName(), kept);
    return kept;
}

bool ready(const QSqlDatabase& db)
{
    QMutexLocker lock(&stockSumsReadyLock());
    return stockSumsReady().value(db.connectionName(), false);
}

bool kept(const QSqlDatabase& db)
{
    {
        QMutexLocker lock(&stockSumsReadyLock());
        const auto known = stockSumsReady().constFind(db.connectionName());
        if (known != stockSumsReady().cend())
            return known.value();
    }
    return stockSumsInPlace(db);
}

std::optional<Figures> figures(const QSqlDatabase& db, int branchId)
{
    if (!ready(db) || branchId <= 0)
        return std::nullopt;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value_micro, item_value_micro, low_count FROM branch_stock_sums WHERE branch_id=?"));
    q.addBindValue(branchId);
    if (!q.exec())
        return std::nullopt;
    Figures f;
    if (q.next()) {
        f.valueAtBranchPrice = double(q.value(0).toLongLong()) / 1000000.0;
        f.valueAtProductPrice = double(q.value(1).toLongLong()) / 1000000.0;
        f.low = q.value(2).toInt();
    }
    return f;
}

} // namespace BranchStockSums
