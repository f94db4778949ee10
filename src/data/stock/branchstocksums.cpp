/*
 * Keeps ready-made stock values and low-stock counts in SQLite tables, so a caller reads a few
 * sums instead of adding up the stock rows. SQL triggers on the stock, assignment, product and
 * branch tables do the upkeep, taking a product's old marks off the sums and adding fresh ones.
 * ensureSchema has to run on a connection first: it compares the stored definitions and figures
 * with what this code would make, rebuilds them where they differ, and records the outcome under
 * the connection's name. The reading functions look at that record under a shared lock and return
 * no figures where the sums are not kept.
 */
#include "data/stock/branchstocksums.h"
#include "data/schema/openschema.h"

#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace BranchStockSums {

namespace {

// One row for each pair of branch and product. Money is held in whole millionths because the
// triggers add and subtract it over and over: integers come out exact, where a REAL sum would
// drift from its marks and fail the check in stockSumsSound. The text is also what the stored
// definition is compared with, so even a changed space here causes a rebuild.
const char* const kMarksTable =
    "CREATE TABLE branch_stock_marks (branch_id INTEGER NOT NULL, item_id INTEGER NOT NULL, qty REAL NOT NULL DEFAULT 0, "
    "value_micro INTEGER NOT NULL DEFAULT 0, item_value_micro INTEGER NOT NULL DEFAULT 0, "
    "low INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, item_id)) WITHOUT ROWID";
// A branch's row outlives its marks: when the last one goes, the triggers bring the sums down to 0
// and leave the row standing.
const char* const kSumsTable =
    "CREATE TABLE branch_stock_sums (branch_id INTEGER PRIMARY KEY, value_micro INTEGER NOT NULL DEFAULT 0, "
    "item_value_micro INTEGER NOT NULL DEFAULT 0, low_count INTEGER NOT NULL DEFAULT 0)";
// They are created without a DROP of their own, since dropping the marks table in rebuildStockSums
// takes its indexes along. stockSumsInPlace compares tables and triggers but not these texts.
const char* const kMarkIndexes[] = {
    "CREATE INDEX idx_branch_stock_marks_item ON branch_stock_marks(item_id)",
    // The low products of a branch in stock order: the opening page's stock alerts.
    "CREATE INDEX idx_branch_stock_marks_low ON branch_stock_marks(branch_id, qty) WHERE low = 1",
};

// The pairs a change touches, as a condition on `alias` (or on bare columns when empty).
QString pairsOf(const QString& alias, const QString& item, const QString& branch)
{
    // For "m", "NEW.item_id" and "NEW.branch_id" this gives "m.item_id = NEW.item_id AND
    // m.branch_id = NEW.branch_id". With no branch the condition covers the product in every
    // branch, which is what a change to the product itself needs.
    const QString p = alias.isEmpty() ? QString() : alias + QLatin1Char('.');
    QString sql = QStringLiteral("%1item_id = %2").arg(p, item);
    if (!branch.isEmpty())
        sql += QStringLiteral(" AND %1branch_id = %2").arg(p, branch);
    return sql;
}

// Every mark as the rows now stand, of the pairs meeting `pairs` (a condition on ib).
QString freshMarks(const QString& pairs)
{
    // The assignment decides whether a pair has a mark; the stock row is optional. An assigned
    // product without stock counts as quantity 0 and so as low, while stock without an assignment
    // gets no mark. A quantity of 2.5 at a price of 1.2 is stored as 3000000. With a minimum of 5,
    // a quantity of 5 is low and 6 is not; with a minimum of 0, only a quantity of 0 or less is.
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
    // The four statements depend on their order: the old marks must come off the sums while they
    // can still be read. With a branch sum of 10000000 and a mark going from 3000000 to 4500000,
    // the sum passes through 7000000 and ends at 11500000.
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
    // The table has no alias in this statement, so the condition is built on bare column names.
    sql += QStringLiteral("DELETE FROM branch_stock_marks WHERE %1; ").arg(pairsOf(QString(), item, branch));
    sql += QStringLiteral("INSERT INTO branch_stock_marks (branch_id, item_id, qty, value_micro, item_value_micro, low) "
                          "%1; ")
               .arg(freshMarks(pairsOf(QStringLiteral("ib"), item, branch)));
    // The first mark of a branch finds no sums row and inserts one; later ones add to the row that
    // is there. If the pair no longer qualifies, say because the product became a service, the
    // grouped SELECT returns nothing and the subtraction above stands.
    sql += QStringLiteral("INSERT INTO branch_stock_sums (branch_id, value_micro, item_value_micro, low_count) "
                          "SELECT m.branch_id, SUM(m.value_micro), SUM(m.item_value_micro), SUM(m.low) "
                          "FROM branch_stock_marks m WHERE %1 GROUP BY m.branch_id "
                          "ON CONFLICT(branch_id) DO UPDATE SET value_micro = value_micro + excluded.value_micro, "
                          "item_value_micro = item_value_micro + excluded.item_value_micro, "
                          "low_count = low_count + excluded.low_count;")
               .arg(m);
    return sql;
}

// ---- Over every branch: one mark a product ------------------------------------------------

const char* const kTotalMarksTable =
    "CREATE TABLE stock_total_marks (item_id INTEGER PRIMARY KEY, qty REAL NOT NULL DEFAULT 0, "
    "low INTEGER NOT NULL DEFAULT 0)";
// The CHECK allows a single row. The triggers only ever update it, so rebuildTotals has to insert
// it even for an empty catalogue; without it each update would silently change nothing.
const char* const kTotalSumsTable =
    "CREATE TABLE stock_total_sums (id INTEGER PRIMARY KEY CHECK (id = 1), low_count INTEGER NOT NULL DEFAULT 0)";
// The low products over every branch in stock order: the opening page's stock alerts.
const char* const kTotalMarksIndex = "CREATE INDEX idx_stock_total_marks_low ON stock_total_marks(qty) WHERE low = 1";
// Products checked against their rows at each opening, from one picked at random.
constexpr int kMarksStretch = 512;

// The marks over every branch of the products meeting `items` (a condition on i; empty:
// every product): a product counts where it is assigned to a branch of the file and is not
// a service, with its stock in every branch of the file added up.
QString freshTotals(const QString& items)
{
    // Low is judged on the added-up quantity, so this count is not the sum of the branches' low
    // counts. A product with a minimum of 5 that has 4 in one branch and 3 in another is low in
    // both, yet with 7 in all it is not low here. Stock rows of a branch missing from the branch
    // list are left out.
    return QStringLiteral(
               "SELECT t.id, t.qty, CASE WHEN t.qty <= 0 OR (t.min_stock > 0 AND t.qty <= t.min_stock) "
               "THEN 1 ELSE 0 END FROM (SELECT i.id, i.min_stock, COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs "
               "WHERE bs.item_id = i.id AND bs.branch_id IN (SELECT id FROM branches)),0) AS qty FROM items i "
               "WHERE i.item_type != 'Service' AND EXISTS(SELECT 1 FROM item_branches ib WHERE ib.item_id = i.id "
               "AND ib.branch_id IN (SELECT id FROM branches))%1) t")
        .arg(items.isEmpty() ? QString() : QStringLiteral(" AND ") + items);
}

// Takes the marks of the products `items` (a test on a product id, "= NEW.item_id" say) off
// the count, marks them afresh and adds them back.
QString refreshTotals(const QString& items)
{
    // As with the pairs, the count is reduced before the marks are deleted. The test is pasted
    // behind both "item_id" and "i.id", so it must begin with an operator, such as "= OLD.id" or
    // "IN (...)".
    return QStringLiteral("UPDATE stock_total_sums SET low_count = low_count - (SELECT COALESCE(SUM(low),0) "
                          "FROM stock_total_marks WHERE item_id %1); "
                          "DELETE FROM stock_total_marks WHERE item_id %1; "
                          "INSERT INTO stock_total_marks (item_id, qty, low) %2; "
                          "UPDATE stock_total_sums SET low_count = low_count + (SELECT COALESCE(SUM(low),0) "
                          "FROM stock_total_marks WHERE item_id %1);")
        .arg(items, freshTotals(QStringLiteral("i.id ") + items));
}

// The products a branch holds or is assigned, as a test on a product id.
QString productsOfBranch(const QString& branch)
{
    // Both tables are read because either can change a product's mark: an assignment decides
    // whether it is counted at all, a stock row how much it has.
    return QStringLiteral("IN (SELECT item_id FROM item_branch_stock WHERE branch_id = %1 "
                          "UNION SELECT item_id FROM item_branches WHERE branch_id = %1)")
        .arg(branch);
}

// The text in `create` serves twice: a rebuild executes it, and the checks compare it with what
// SQLite stored under `name`.
struct StockTrigger
{
    QString name;
    QString create;
};

QList<StockTrigger> stockTriggers()
{
    // Each name has to fit the pattern trg_%_stock_marks_% that stockSumsInPlace searches for. A
    // trigger named otherwise would never be found there, and the sums would be rebuilt at each
    // check.
    const auto make = [](const char* name, const char* when, const QString& body) {
        return StockTrigger{QLatin1String(name),
                            QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END")
                                .arg(QLatin1String(name), QLatin1String(when), body)};
    };
    // An update refreshes the old pair and then the new one. When a stock row moves from branch 1
    // to branch 2, the first pass marks branch 1 without it and the second marks branch 2 with it.
    // When the pair stays the same, the second pass takes off what the first added and adds it
    // again, so nothing is counted twice.
    const QString newPair = refreshPairs(QStringLiteral("NEW.item_id"), QStringLiteral("NEW.branch_id"));
    const QString oldPair = refreshPairs(QStringLiteral("OLD.item_id"), QStringLiteral("OLD.branch_id"));
    // The UPDATE OF lists name the columns freshMarks reads, so editing another column of a
    // product costs nothing. A column newly used in freshMarks has to be added here too, or its
    // changes would leave stale marks.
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

QList<StockTrigger> totalTriggers()
{
    // These names carry "stock_totals" where the other list has "stock_marks", which keeps the two
    // schema searches apart. The WHEN tests use IS NOT rather than <> because it also tells NULL
    // from a value. Purchase prices are not watched, as these marks hold no money. Splitting
    // "update" from "moved" lets a plain quantity change refresh its product once.
    const auto make = [](const char* name, const char* when, const QString& body) {
        return StockTrigger{QLatin1String(name),
                            QStringLiteral("CREATE TRIGGER %1 %2 BEGIN %3 END")
                                .arg(QLatin1String(name), QLatin1String(when), body)};
    };
    // A row moved to another product refreshes that one too.
    return {
        make("trg_ibs_stock_totals_insert", "AFTER INSERT ON item_branch_stock", refreshTotals(QStringLiteral("= NEW.item_id"))),
        make("trg_ibs_stock_totals_delete", "AFTER DELETE ON item_branch_stock", refreshTotals(QStringLiteral("= OLD.item_id"))),
        make("trg_ibs_stock_totals_update",
             "AFTER UPDATE OF qty, item_id, branch_id ON item_branch_stock WHEN NEW.qty IS NOT OLD.qty "
             "OR NEW.item_id IS NOT OLD.item_id OR NEW.branch_id IS NOT OLD.branch_id",
             refreshTotals(QStringLiteral("= OLD.item_id"))),
        make("trg_ibs_stock_totals_moved", "AFTER UPDATE OF item_id ON item_branch_stock WHEN NEW.item_id IS NOT OLD.item_id",
             refreshTotals(QStringLiteral("= NEW.item_id"))),
        make("trg_ib_stock_totals_insert", "AFTER INSERT ON item_branches", refreshTotals(QStringLiteral("= NEW.item_id"))),
        make("trg_ib_stock_totals_delete", "AFTER DELETE ON item_branches", refreshTotals(QStringLiteral("= OLD.item_id"))),
        make("trg_ib_stock_totals_update",
             "AFTER UPDATE OF item_id, branch_id ON item_branches WHEN NEW.item_id IS NOT OLD.item_id "
             "OR NEW.branch_id IS NOT OLD.branch_id",
             refreshTotals(QStringLiteral("= OLD.item_id"))),
        make("trg_ib_stock_totals_moved", "AFTER UPDATE OF item_id ON item_branches WHEN NEW.item_id IS NOT OLD.item_id",
             refreshTotals(QStringLiteral("= NEW.item_id"))),
        make("trg_items_stock_totals_insert", "AFTER INSERT ON items", refreshTotals(QStringLiteral("= NEW.id"))),
        make("trg_items_stock_totals_delete", "AFTER DELETE ON items", refreshTotals(QStringLiteral("= OLD.id"))),
        make("trg_items_stock_totals_update",
             "AFTER UPDATE OF id, item_type, min_stock ON items WHEN NEW.id IS NOT OLD.id "
             "OR NEW.item_type IS NOT OLD.item_type OR NEW.min_stock IS NOT OLD.min_stock",
             refreshTotals(QStringLiteral("= OLD.id"))),
        make("trg_items_stock_totals_moved", "AFTER UPDATE OF id ON items WHEN NEW.id IS NOT OLD.id",
             refreshTotals(QStringLiteral("= NEW.id"))),
        // Which branches count is the branch list's: a branch added or taken away changes the
        // products it holds.
        make("trg_branches_stock_totals_insert", "AFTER INSERT ON branches",
             refreshTotals(productsOfBranch(QStringLiteral("NEW.id")))),
        make("trg_branches_stock_totals_delete", "AFTER DELETE ON branches",
             refreshTotals(productsOfBranch(QStringLiteral("OLD.id")))),
        make("trg_branches_stock_totals_update", "AFTER UPDATE OF id ON branches WHEN NEW.id IS NOT OLD.id",
             refreshTotals(productsOfBranch(QStringLiteral("OLD.id"))) + QLatin1Char(' ')
                 + refreshTotals(productsOfBranch(QStringLiteral("NEW.id")))),
    };
}

// The kept marks of the products from `first` on (kMarksStretch of ids) equal what their
// rows give: `kept` and `fresh` take the bounds as ?1 and ?2.
bool stretchAgrees(const QSqlDatabase& db, const QString& kept, const QString& fresh)
{
    // The remainder is taken before ABS, since SQLite's ABS fails on the smallest 64-bit integer,
    // which RANDOM() can return. With ids from 1 to 2000 the start falls anywhere in that range,
    // moving up to the next existing id if there is a gap. With ids from 1 to 512 the difference
    // is 511, below the stretch, so the check starts at 1 and covers them all.
    QSqlQuery q(db);
    // A catalogue no longer than the stretch is checked whole. The first and last ids are
    // asked apart: a MIN and a MAX in one statement read every product.
    if (!q.exec(QStringLiteral("SELECT id FROM items WHERE id >= (SELECT CASE WHEN hi - lo < %1 THEN lo "
                               "ELSE lo + ABS(RANDOM() % (hi - lo + 1)) END FROM (SELECT (SELECT MIN(id) FROM items) "
                               "AS lo, (SELECT MAX(id) FROM items) AS hi)) ORDER BY id LIMIT 1")
                    .arg(kMarksStretch)))
        return false;
    if (!q.next())
        return true; // no product: nothing to mark
    const qint64 first = q.value(0).toLongLong();
    q.finish();
    // The bounds are numbers this routine made: written into the statement, as the driver
    // counts a bound value for every "?" it meets.
    QString sql = QStringLiteral("SELECT (SELECT COUNT(*) FROM (%1 EXCEPT %2)) + (SELECT COUNT(*) FROM (%2 EXCEPT %1))")
                      .arg(kept, fresh);
    // The bounds are half open: a start of 1500 covers ids 1500 to 2011. Both queries appear twice
    // in the statement, and the replacement reaches every occurrence.
    sql.replace(QLatin1String("?1"), QString::number(first));
    sql.replace(QLatin1String("?2"), QString::number(first + kMarksStretch));
    // EXCEPT is run in both directions because one alone would miss rows present only on the other
    // side. A statement that fails counts as disagreement, which leads ensureSchema to rebuild.
    return q.exec(sql) && q.next() && q.value(0).toInt() == 0;
}

// All the source tables must be there before anything is built, because the triggers are created
// on them. The branch list is asked for separately: only the totals need it, so a database without
// it can still keep the sums of each branch.
bool tablesPresent(QSqlDatabase& db, bool withBranches = false)
{
    QStringList tables{QStringLiteral("items"), QStringLiteral("item_branches"), QStringLiteral("item_branch_stock")};
    if (withBranches)
        tables << QStringLiteral("branches");
    return OpenSchema::countOf(db, "table", tables) == int(tables.size());
}

// The tables and triggers as this version makes them, word for word.
bool stockSumsInPlace(const QSqlDatabase& db)
{
    // The choice of objects is written twice, as SQL and as a test on an object, and the two have
    // to pick the same names. The underscores are escaped because a bare one matches any character
    // in LIKE.
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name IN ('branch_stock_marks', "
                       "'branch_stock_sums') OR name LIKE 'trg\\_%\\_stock\\_marks\\_%' ESCAPE '\\'"),
        [](const OpenSchema::Object& o) {
            return o.name == QLatin1String("branch_stock_marks") || o.name == QLatin1String("branch_stock_sums")
                || OpenSchema::like(u"trg\\_%\\_stock\\_marks\\_%", o.name, u'\\');
        });
    if (!rows)
        return false;
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    // An object that is absent yields an empty string here, which differs from its definition, so
    // missing and altered objects are both caught by one comparison.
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
    // The texts come first as the cheapest test. Figures kept by different triggers could not be
    // relied on anyway, even if they happened to add up.
    if (!stockSumsInPlace(db))
        return false;
    QSqlQuery q(db);
    // The sums must be the marks added up, branch by branch.
    const QString marked = QStringLiteral("SELECT branch_id, SUM(value_micro), SUM(item_value_micro), SUM(low) "
                                          "FROM branch_stock_marks GROUP BY branch_id HAVING SUM(value_micro) <> 0 "
                                          "OR SUM(item_value_micro) <> 0 OR SUM(low) <> 0");
    // Rows of zeros are left out on both sides. A branch that lost its last product keeps a row of
    // zeros but has no marks, and without this filter that difference alone would force a rebuild.
    const QString kept = QStringLiteral("SELECT branch_id, value_micro, item_value_micro, low_count FROM branch_stock_sums "
                                        "WHERE value_micro <> 0 OR item_value_micro <> 0 OR low_count <> 0");
    if (!q.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM (%1 EXCEPT %2)) + (SELECT COUNT(*) FROM (%2 EXCEPT %1))")
                    .arg(marked, kept))
        || !q.next() || q.value(0).toInt() != 0)
        return false;
    // And the marks must be what the rows say, seen on a stretch of products.
    return stretchAgrees(db,
                         QStringLiteral("SELECT branch_id, item_id, qty, value_micro, item_value_micro, low "
                                        "FROM branch_stock_marks WHERE item_id >= ?1 AND item_id < ?2"),
                         freshMarks(QStringLiteral("ib.item_id >= ?1 AND ib.item_id < ?2")));
}

// The marks over every branch: tables, index and triggers word for word.
bool totalsInPlace(const QSqlDatabase& db)
{
    // Unlike the check for the branch sums, this one includes the index, so a change to its text
    // also leads to a rebuild.
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name IN ('stock_total_marks', "
                       "'stock_total_sums', 'idx_stock_total_marks_low') "
                       "OR name LIKE 'trg\\_%\\_stock\\_totals\\_%' ESCAPE '\\'"),
        [](const OpenSchema::Object& o) {
            return o.name == QLatin1String("stock_total_marks") || o.name == QLatin1String("stock_total_sums")
                || o.name == QLatin1String("idx_stock_total_marks_low")
                || OpenSchema::like(u"trg\\_%\\_stock\\_totals\\_%", o.name, u'\\');
        });
    if (!rows)
        return false;
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    if (stored.value(QStringLiteral("stock_total_marks")) != QLatin1String(kTotalMarksTable)
        || stored.value(QStringLiteral("stock_total_sums")) != QLatin1String(kTotalSumsTable)
        || stored.value(QStringLiteral("idx_stock_total_marks_low")) != QLatin1String(kTotalMarksIndex))
        return false;
    for (const StockTrigger& t : totalTriggers()) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

// The count is its marks' and the marks of a stretch of products are their rows'.
bool totalsSound(QSqlDatabase& db)
{
    if (!totalsInPlace(db))
        return false;
    QSqlQuery q(db);
    // IS gives a plain yes or no even when the sums row is missing: NULL IS 0 is false, where =
    // would give NULL. The second column makes sure that there is exactly one row.
    if (!q.exec(QStringLiteral("SELECT (SELECT low_count FROM stock_total_sums WHERE id = 1) "
                               "IS (SELECT COALESCE(SUM(low),0) FROM stock_total_marks), "
                               "(SELECT COUNT(*) FROM stock_total_sums)"))
        || !q.next() || !q.value(0).toBool() || q.value(1).toInt() != 1)
        return false;
    q.finish();
    return stretchAgrees(db, QStringLiteral("SELECT item_id, qty, low FROM stock_total_marks "
                                            "WHERE item_id >= ?1 AND item_id < ?2"),
                         freshTotals(QStringLiteral("i.id >= ?1 AND i.id < ?2")));
}

bool rebuildTotals(QSqlDatabase& db)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    // The tables are created without IF NOT EXISTS, which SQLite would not keep in the stored
    // text, so the word-for-word comparison would then never succeed. The marks are filled before
    // the count, which is added up from them.
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS stock_total_marks"),
        QStringLiteral("DROP TABLE IF EXISTS stock_total_sums"),
        QLatin1String(kTotalMarksTable),
        QLatin1String(kTotalSumsTable),
        QLatin1String(kTotalMarksIndex),
        QStringLiteral("INSERT INTO stock_total_marks (item_id, qty, low) ") + freshTotals(QString()),
        QStringLiteral("INSERT INTO stock_total_sums (id, low_count) SELECT 1, COALESCE(SUM(low),0) FROM stock_total_marks"),
    };
    for (const StockTrigger& t : totalTriggers()) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        // The first failing step ends the rebuild before the commit. ensureSchema then records the
        // totals as not kept, and allBranchFigures returns nothing on this connection.
        if (!q.exec(sql)) {
            qWarning().noquote() << "Stock sums over every branch could not be kept:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

bool rebuildStockSums(QSqlDatabase& db)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    // The triggers sit on the source tables, so dropping the marks tables does not remove them.
    // That is why each is dropped by name further down before it is created again.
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
    // Branches without any mark get no row here; the insert in refreshPairs adds one when their
    // first mark appears.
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

// The reference is handed out without locking, so a caller must hold stockSumsReadyLock for as
// long as it uses the map. The same goes for stockSumsReady.
QHash<QString, bool>& totalsReady()
{
    static QHash<QString, bool> kept;
    return kept;
}

// One lock guards both maps, so a reader that needs both answers gets a pair written by the same
// ensureSchema call.
QMutex& stockSumsReadyLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

bool ensureSchema(QSqlDatabase& db, bool agreementKnown)
{
    // The alternatives run from cheap to costly and stop at the first success: definitions alone
    // if the caller vouches for the figures, then the full check, then a rebuild. Even with
    // `agreementKnown`, changed definitions still lead on to the check and the rebuild.
    const bool kept = tablesPresent(db)
        && ((agreementKnown && stockSumsInPlace(db)) || stockSumsSound(db) || rebuildStockSums(db));
    // The totals are tried only once the branch sums are kept, since allBranchFigures reads from
    // both.
    const bool totals = kept && tablesPresent(db, true)
        && ((agreementKnown && totalsInPlace(db)) || totalsSound(db) || rebuildTotals(db));
    // The lock is taken after the checks and rebuilds, so readers on other threads do not wait for
    // them.
    QMutexLocker lock(&stockSumsReadyLock());
    stockSumsReady().insert(db.connectionName(), kept);
    totalsReady().insert(db.connectionName(), totals);
    // Only the branch sums decide the result. Totals that could not be kept show up through
    // allBranchesReady instead.
    return kept;
}

bool sound(QSqlDatabase& db)
{
    // Only checks: it rebuilds nothing and leaves the recorded answers as they are. A missing
    // source table, the branch list included, gives false.
    return tablesPresent(db) && stockSumsSound(db) && tablesPresent(db, true) && totalsSound(db);
}

bool ready(const QSqlDatabase& db)
{
    QMutexLocker lock(&stockSumsReadyLock());
    // A connection that never went through ensureSchema counts as not ready.
    return stockSumsReady().value(db.connectionName(), false);
}

bool kept(const QSqlDatabase& db)
{
    {
        // The inner scope releases the lock before the schema is read below. A recorded answer is
        // final, also when it is false; only an unknown connection goes on to the schema.
        QMutexLocker lock(&stockSumsReadyLock());
        const auto known = stockSumsReady().constFind(db.connectionName());
        if (known != stockSumsReady().cend())
            return known.value();
    }
    // This compares definitions only and does not check the figures themselves.
    return stockSumsInPlace(db);
}

std::optional<Figures> figures(const QSqlDatabase& db, int branchId)
{
    // No value means that the sums are not kept here, the branch id is not positive or the query
    // failed, so the caller has to work the figures out another way. A branch without a sums row
    // is no failure: it returns a Figures with nothing filled in.
    if (!ready(db) || branchId <= 0)
        return std::nullopt;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value_micro, item_value_micro, low_count FROM branch_stock_sums WHERE branch_id=?"));
    q.addBindValue(branchId);
    if (!q.exec())
        return std::nullopt;
    Figures f;
    if (q.next()) {
        // Millionths become money only at this point, so 2500000 is returned as 2.5.
        f.valueAtBranchPrice = double(q.value(0).toLongLong()) / 1000000.0;
        f.valueAtProductPrice = double(q.value(1).toLongLong()) / 1000000.0;
        f.low = q.value(2).toInt();
    }
    return f;
}

bool allBranchesReady(const QSqlDatabase& db)
{
    QMutexLocker lock(&stockSumsReadyLock());
    // Both answers are needed because the values come from the branch sums and the low count from
    // the totals.
    return stockSumsReady().value(db.connectionName(), false) && totalsReady().value(db.connectionName(), false);
}

std::optional<Figures> allBranchFigures(const QSqlDatabase& db)
{
    if (!allBranchesReady(db))
        return std::nullopt;
    QSqlQuery q(db);
    // Values can be added over the branches, limited to those in the branch list, but low counts
    // cannot, as a product low in two branches would count twice; that figure comes from the
    // totals row. If the row is missing, the third column is NULL and no figures are returned.
    if (!q.exec(QStringLiteral("SELECT COALESCE(SUM(value_micro),0), COALESCE(SUM(item_value_micro),0), "
                               "(SELECT low_count FROM stock_total_sums WHERE id = 1) FROM branch_stock_sums "
                               "WHERE branch_id IN (SELECT id FROM branches)"))
        || !q.next() || q.value(2).isNull())
        return std::nullopt;
    Figures f;
    f.valueAtBranchPrice = double(q.value(0).toLongLong()) / 1000000.0;
    f.valueAtProductPrice = double(q.value(1).toLongLong()) / 1000000.0;
    f.low = q.value(2).toInt();
    return f;
}

QString freshBranchMarksSql()
{
    // An empty condition selects all pairs; the columns come in the order of branch_stock_marks,
    // so the result can be compared with that table directly.
    return freshMarks(QString());
}

QString freshTotalMarksSql()
{
    // Gives product id, quantity and low flag for every counted product, in the column order of
    // stock_total_marks.
    return freshTotals(QString());
}

} // namespace BranchStockSums
