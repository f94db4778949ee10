#include "data/stock/lowstockmarks.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace LowStockMarks {

namespace {

const char* const kLowMarksTable =
    "CREATE TABLE low_stock_marks (item_id INTEGER NOT NULL, branch_id INTEGER NOT NULL, qty REAL NOT NULL, "
    "PRIMARY KEY (item_id, branch_id)) WITHOUT ROWID";
// A branch's marks in stock order, and every branch's (All Branches).
const char* const kLowMarksIndexes[] = {
    "CREATE INDEX idx_low_stock_marks_branch ON low_stock_marks(branch_id, qty)",
    "CREATE INDEX idx_low_stock_marks_qty ON low_stock_marks(qty)",
};
// Products checked at each opening, from one picked at random.
constexpr int kLowMarksStretch = 512;

// The marks the rows give, of the pairs meeting `pairs` (a condition on ib; empty: all).
QString lowMarksOf(const QString& pairs)
{
    return QStringLiteral("SELECT ib.branch_id, ib.item_id, COALESCE(bs.qty,0) FROM item_branches ib "
                          "JOIN items i ON i.id = ib.item_id LEFT JOIN item_branch_stock bs "
                          "ON bs.item_id = ib.item_id AND bs.branch_id = ib.branch_id "
                          "WHERE i.min_stock > 0 AND COALESCE(bs.qty,0) <= i.min_stock%1")
        .arg(pairs.isEmpty() ? QString() : QStringLiteral(" AND ") + pairs);
}

// Marks the pairs of `item` (in `branch`, when given) afresh from what the rows now say.
QString lowMarksRefresh(const QString& item, const QString& branch = QString())
{
    QString mine = QStringLiteral("item_id = %1").arg(item);
    QString theirs = QStringLiteral("ib.item_id = %1").arg(item);
    if (!branch.isEmpty()) {
        mine += QStringLiteral(" AND branch_id = %1").arg(branch);
        theirs += QStringLiteral(" AND ib.branch_id = %1").arg(branch);
    }
    // An upsert, not "OR IGNORE": the statement that fires the trigger could override that.
    return QStringLiteral("DELETE FROM low_stock_marks WHERE %1; "
                          "INSERT INTO low_stock_marks (branch_id, item_id, qty) %2 "
                          "ON CONFLICT(item_id, branch_id) DO NOTHING;")
        .arg(mine, lowMarksOf(theirs));
}

struct LowMarksTrigger
{
    QString name;
    QString create;
};

QList<LowMarksTrigger> lowMarksTriggers()
{
    const auto make = [](const char* name, const char* when, const QString& body) {
        return LowMarksTrigger{QLatin1String(name), QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END")
                                                        .arg(QLatin1String(name), QLatin1String(when), body)};
    };
    const QString newPair = lowMarksRefresh(QStringLiteral("NEW.item_id"), QStringLiteral("NEW.branch_id"));
    const QString oldPair = lowMarksRefresh(QStringLiteral("OLD.item_id"), QStringLiteral("OLD.branch_id"));
    return {
        make("trg_ibs_low_marks_insert", "AFTER INSERT ON item_branch_stock", newPair),
        make("trg_ibs_low_marks_delete", "AFTER DELETE ON item_branch_stock", oldPair),
        make("trg_ibs_low_marks_update", "AFTER UPDATE OF qty, item_id, branch_id ON item_branch_stock",
             oldPair + QLatin1Char(' ') + newPair),
        make("trg_ib_low_marks_insert", "AFTER INSERT ON item_branches", newPair),
        make("trg_ib_low_marks_delete", "AFTER DELETE ON item_branches", oldPair),
        make("trg_ib_low_marks_update", "AFTER UPDATE OF item_id, branch_id ON item_branches",
             oldPair + QLatin1Char(' ') + newPair),
        // A product's branch rows may be there before the product (a sync brings them in any order).
        make("trg_items_low_marks_insert", "AFTER INSERT ON items", lowMarksRefresh(QStringLiteral("NEW.id"))),
        make("trg_items_low_marks_delete", "AFTER DELETE ON items", lowMarksRefresh(QStringLiteral("OLD.id"))),
        make("trg_items_low_marks_update", "AFTER UPDATE OF id, min_stock ON items",
             lowMarksRefresh(QStringLiteral("OLD.id")) + QLatin1Char(' ') + lowMarksRefresh(QStringLiteral("NEW.id"))),
    };
}

bool lowMarksTablesPresent(const QSqlDatabase& db)
{
    return OpenSchema::countOf(
               db, "table", {QStringLiteral("items"), QStringLiteral("item_branches"), QStringLiteral("item_branch_stock")})
        == 3;
}

// The table, its indexes and its triggers as this version makes them, word for word.
bool lowMarksInPlace(const QSqlDatabase& db)
{
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE tbl_name = 'low_stock_marks' "
                       "OR name LIKE 'trg\\_%\\_low\\_marks\\_%' ESCAPE '\\'"),
        [](const OpenSchema::Object& o) {
            return o.table == QLatin1String("low_stock_marks")
                || OpenSchema::like(u"trg\\_%\\_low\\_marks\\_%", o.name, u'\\');
        });
    if (!rows)
        return false;
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    if (stored.value(QStringLiteral("low_stock_marks")) != QLatin1String(kLowMarksTable))
        return false;
    for (const char* index : kLowMarksIndexes) {
        const QString sql = QLatin1String(index);
        const QString name = sql.section(QLatin1Char(' '), 2, 2);
        if (stored.value(name) != sql)
            return false;
    }
    for (const LowMarksTrigger& t : lowMarksTriggers()) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

// The marks of a stretch of products from one picked at random equal what their rows say.
bool lowMarksAgree(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // A catalogue no longer than the stretch is checked whole. The first and last ids are
    // asked apart: a MIN and a MAX in one statement read every product.
    if (!q.exec(QStringLiteral("SELECT id FROM items WHERE id >= (SELECT CASE WHEN hi - lo < %1 THEN lo "
                               "ELSE lo + ABS(RANDOM() % (hi - lo + 1)) END FROM (SELECT (SELECT MIN(id) FROM items) "
                               "AS lo, (SELECT MAX(id) FROM items) AS hi)) ORDER BY id LIMIT 1")
                    .arg(kLowMarksStretch)))
        return false;
    if (!q.next())
        return true; // no product: nothing to mark
    const qint64 first = q.value(0).toLongLong();
    const QString kept = QStringLiteral("SELECT branch_id, item_id, qty FROM low_stock_marks "
                                        "WHERE item_id >= ?1 AND item_id < ?2");
    const QString fresh = lowMarksOf(QStringLiteral("ib.item_id >= ?1 AND ib.item_id < ?2"));
    q.finish();
    // The bounds are numbers made here, written into the statement: bound, the driver wanted
    // a value for every "?" it met, refused the statement, and the marks were made afresh at
    // every opening.
    QString sql = QStringLiteral("SELECT (SELECT COUNT(*) FROM (%1 EXCEPT %2)) + (SELECT COUNT(*) FROM (%2 EXCEPT %1))")
                      .arg(kept, fresh);
    sql.replace(QLatin1String("?1"), QString::number(first));
    sql.replace(QLatin1String("?2"), QString::number(first + kLowMarksStretch));
    return q.exec(sql) && q.next() && q.value(0).toInt() == 0;
}

bool rebuildLowMarks(QSqlDatabase& db)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QStringList steps{QStringLiteral("DROP TABLE IF EXISTS low_stock_marks"), QLatin1String(kLowMarksTable)};
    for (const char* index : kLowMarksIndexes)
        steps << QLatin1String(index);
    steps << QStringLiteral("INSERT INTO low_stock_marks (branch_id, item_id, qty) ") + lowMarksOf(QString())
                 + QStringLiteral(" ON CONFLICT(item_id, branch_id) DO NOTHING");
    for (const LowMarksTrigger& t : lowMarksTriggers()) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Low stock marks could not be kept:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

// Per connection name; report jobs look it up on their own threads.
QHash<QString, bool>& lowMarksReady()
{
    static QHash<QString, bool> kept;
    return kept;
}

QMutex& lowMarksReadyLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

bool ensureSchema(QSqlDatabase& db, bool agreementKnown)
{
    const bool kept = lowMarksTablesPresent(db)
        && ((lowMarksInPlace(db) && (agreementKnown || lowMarksAgree(db))) || rebuildLowMarks(db));
    QMutexLocker lock(&lowMarksReadyLock());
    lowMarksReady().insert(db.connectionName(), kept);
    return kept;
}

bool sound(QSqlDatabase& db)
{
    return lowMarksTablesPresent(db) && lowMarksInPlace(db) && lowMarksAgree(db);
}

bool kept(const QSqlDatabase& db)
{
    {
        QMutexLocker lock(&lowMarksReadyLock());
        const auto known = lowMarksReady().constFind(db.connectionName());
        if (known != lowMarksReady().cend())
            return known.value();
    }
    return lowMarksInPlace(db);
}

QString freshMarksSql()
{
    return lowMarksOf(QString());
}

} // namespace LowStockMarks
