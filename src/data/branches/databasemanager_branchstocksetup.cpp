/*
 * Builds the SQLite side of stock kept per branch, mostly as triggers, so that a plain write to
 * items or item_warehouse_stock moves the branch totals without further C++ code.
 * ensureBranchStockSupport makes the table, fills it from the catalogue, installs the triggers and
 * then hands over to ensureItemBranchSupport, whose one-time seeding reads that filled table.
 * Triggers and methods share state through rows of the settings table: the selected branch, the
 * warehouse switch and the override that withStockBranchOverride puts in force around one write.
 * The setup methods leave their failure text in m_lastError, while the two audits only read and
 * report through an error pointer.
 */
#include "data/databasemanager.h"
#include "data/schema/openschema.h"

#include "data/postingreads.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

// Per-branch stock: the item_branch_stock table and the triggers that keep it in step
// with product and warehouse stock, the product-to-branch assignments, the one-shot
// branch override of the stock triggers, and the ownership audits that must pass
// before the branch stock may rely on warehouses and adjustments.

namespace {

// The branch a product stock change is credited to: the override when it holds a value,
// else the current branch; NULL when that gives no branch.
const QString kBranchExpr = QStringLiteral(
    "NULLIF(CAST(COALESCE(NULLIF((SELECT value FROM settings WHERE key='stock_branch_override'),''), "
    "(SELECT value FROM settings WHERE key='current_branch_id'), '0') AS INTEGER),0)");
// The branch a bin row counts for: its own branch_id, or its warehouse's branch when that is 0 or
// NULL. A row with branch_id 0 in warehouse 4, which belongs to branch 2, counts for branch 2.
const QString kWhBranchNew = QStringLiteral(
    "COALESCE(NULLIF(NEW.branch_id,0),(SELECT branch_id FROM warehouses WHERE id=NEW.warehouse_id))");
// The same rule for the row as it was before the write, so that an update or delete takes the
// quantity from the branch that had been given it.
const QString kWhBranchOld = QStringLiteral(
    "COALESCE(NULLIF(OLD.branch_id,0),(SELECT branch_id FROM warehouses WHERE id=OLD.warehouse_id))");
// Bins feed the branch totals only while warehouses are on and no override holds a value. This is
// the exact opposite of kItemsFeedCondition: the two must be changed together, or a sale that
// lowers both the bin and the product stock would be counted twice or not at all.
const QString kWhSyncEnabled = QStringLiteral(
    "COALESCE((SELECT value FROM settings WHERE key='warehouse_enabled'),'0')='1' AND "
    "COALESCE((SELECT value FROM settings WHERE key='stock_branch_override'),'')='' ");

// Tail of a trigger whose WHEN has already been opened, hence the leading AND. A stock write is
// refused in all-branches mode, when no branch is selected, and when the branch is absent, not
// Active or deleted. RAISE(ABORT) undoes the statement that fired the trigger, so the product row
// keeps its old stock.
const QString kItemsGuardCondition = QStringLiteral(
    "AND ( COALESCE((SELECT value FROM settings WHERE key='all_branches_mode'),'0')='1' OR %1 IS NULL OR  "
    "NOT EXISTS(SELECT 1 FROM branches WHERE id=%1 AND status='Active' AND (deleted_at IS NULL OR deleted_at='')) "
    ") BEGIN SELECT RAISE(ABORT,'Stock write requires an authorized selected branch.'); END");

// Product stock feeds the branch totals while warehouses are off, or while an override names the
// branch. With warehouses on and no override the bin triggers do it instead, and a change of
// items.stock alone leaves the branch total as it was.
const QString kItemsFeedCondition = QStringLiteral(
    "(COALESCE((SELECT value FROM settings WHERE key='warehouse_enabled'),'0')<>'1' OR "
    "COALESCE((SELECT value FROM settings WHERE key='stock_branch_override'),'')<>'')");

// An insert that lands on a bin's row (an upsert) raises what that row holds.
const QString kWhRaisesHeld = QStringLiteral(
    "EXISTS(SELECT 1 FROM item_warehouse_stock o WHERE o.item_id=NEW.item_id AND o.warehouse_id=NEW.warehouse_id "
    "AND COALESCE(o.qty,0)<COALESCE(NEW.qty,0))");

// A bin below zero is refused but while the pulled stock rebuild writes that branch's bins
// from their movements (its one-shot "pulled_stock_rebuild" row naming the branch): sales
// made apart on two devices may have taken more than the bin held, and the bin then counts
// what its movements add up to, as the branch's stock does. A bin already below zero may be
// filled from there (%2: the write raises it), so a purchase smaller than the shortfall is not
// refused.
const QString kWhGuardCondition = QStringLiteral(
    "WHEN COALESCE((SELECT value FROM settings WHERE key='warehouse_enabled'),'0')='1' AND "
    "(COALESCE((SELECT value FROM settings WHERE key='all_branches_mode'),'0')='1' OR (COALESCE(NEW.qty,0)<-0.0000001 "
    "AND NOT (%2) AND COALESCE((SELECT value FROM settings WHERE key='pulled_stock_rebuild'),'')<>CAST(%1 AS TEXT)) "
    "OR %1 IS NULL OR %1<>(SELECT branch_id FROM warehouses WHERE id=NEW.warehouse_id) OR "
    "(COALESCE((SELECT value FROM settings WHERE key='stock_branch_override'),(SELECT value FROM settings "
    "WHERE key='current_branch_id'),'0')<>CAST(%1 AS TEXT)) OR NOT EXISTS(SELECT 1 FROM branches WHERE id=%1 "
    "AND status='Active' AND (deleted_at IS NULL OR deleted_at='')) OR NOT EXISTS(SELECT 1 FROM item_branches "
    "WHERE item_id=NEW.item_id AND branch_id=%1)) BEGIN SELECT RAISE(ABORT,'Warehouse stock write requires an "
    "assigned product and selected branch.'); END");

// Names dropped before the product triggers are built again. Those are created with a plain CREATE
// TRIGGER, which fails on a name that is taken, so a trigger added to that group has to be listed
// here as well.
const char* const kItemTriggers[] = {"trg_items_branch_stock_upd", "trg_items_branch_stock_ins",
                                     "trg_items_branch_stock_del", "trg_items_branch_stock_guard_upd",
                                     "trg_items_branch_stock_guard_ins"};

// A trigger's name paired with its statement, so that one list can serve the comparison, the drop
// and the creation.
struct NamedTrigger
{
    // Must equal the name inside sql: the stored text is looked up by it, and the DROP uses it.
    const char* name;
    // The whole CREATE TRIGGER statement. It is executed and also compared character for
    // character, so a single changed space is enough to have the triggers built again.
    QString sql;
};

// Two guards run before a bin is written and three feeds after it. Besides the quantity check, the
// guards demand that the row's branch is the warehouse's own, that it is the overriding or current
// branch, that it is Active, and that the product is assigned to it in item_branches. All of this
// applies only while warehouse_enabled is '1'.
QList<NamedTrigger> warehouseTriggers()
{
    // The update guard lets a bin climb from -5 to -2, since the write raises it, but refuses a
    // drop from 1 to -2 outside a rebuild. The update feed takes the whole old quantity out and
    // puts the whole new one in, which also covers a change of branch: 10 becoming 7 within one
    // branch turns a total of 25 into 15 and then 22, while a move from branch 1 to branch 2 takes
    // 10 from the first and gives 7 to the second.
    return {
        {"trg_item_wh_stock_guard_ins",
         QStringLiteral("CREATE TRIGGER trg_item_wh_stock_guard_ins BEFORE INSERT ON item_warehouse_stock ")
             + kWhGuardCondition.arg(kWhBranchNew, kWhRaisesHeld)},
        {"trg_item_wh_stock_guard_upd",
         QStringLiteral("CREATE TRIGGER trg_item_wh_stock_guard_upd BEFORE UPDATE OF qty,branch_id,warehouse_id "
                        "ON item_warehouse_stock ")
             + kWhGuardCondition.arg(kWhBranchNew, QStringLiteral("COALESCE(NEW.qty,0)>COALESCE(OLD.qty,0)"))},
        {"trg_item_wh_stock_ins",
         QStringLiteral("CREATE TRIGGER trg_item_wh_stock_ins AFTER INSERT ON item_warehouse_stock WHEN %1 BEGIN "
                        "INSERT INTO item_branch_stock(item_id,branch_id,qty,updated_at) VALUES(NEW.item_id,%2,"
                        "NEW.qty,datetime('now','localtime')) ON CONFLICT(item_id,branch_id) DO UPDATE SET "
                        "qty=qty+excluded.qty,updated_at=excluded.updated_at; END")
             .arg(kWhSyncEnabled, kWhBranchNew)},
        {"trg_item_wh_stock_upd",
         QStringLiteral("CREATE TRIGGER trg_item_wh_stock_upd AFTER UPDATE OF qty,branch_id,warehouse_id ON "
                        "item_warehouse_stock WHEN %1 BEGIN UPDATE item_branch_stock SET qty=qty-OLD.qty,"
                        "updated_at=datetime('now','localtime') WHERE item_id=OLD.item_id AND branch_id=%2; "
                        "INSERT INTO item_branch_stock(item_id,branch_id,qty,updated_at) VALUES(NEW.item_id,%3,"
                        "NEW.qty,datetime('now','localtime')) ON CONFLICT(item_id,branch_id) DO UPDATE SET "
                        "qty=qty+excluded.qty,updated_at=excluded.updated_at; END")
             .arg(kWhSyncEnabled, kWhBranchOld, kWhBranchNew)},
        {"trg_item_wh_stock_del",
         QStringLiteral("CREATE TRIGGER trg_item_wh_stock_del AFTER DELETE ON item_warehouse_stock WHEN %1 BEGIN "
                        "UPDATE item_branch_stock SET qty=qty-OLD.qty,updated_at=datetime('now','localtime') "
                        "WHERE item_id=OLD.item_id AND branch_id=%2; END")
             .arg(kWhSyncEnabled, kWhBranchOld)},
    };
}

// Three outcomes, so that a query that could not run is not mistaken for an absent table. The
// callers take Missing as nothing to do and Failed as an error.
enum class ProbeResult { Missing, Present, Failed };

// Answers by whether the statement yields at least one row; the row's content is not looked at.
// *error is written only on failure and must not be null.
ProbeResult probe(const QSqlDatabase& db, const QString& sql, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) {
        *error = q.lastError().text();
        return ProbeResult::Failed;
    }
    // No row is a normal answer here, so *error stays as the caller left it.
    return q.next() ? ProbeResult::Present : ProbeResult::Missing;
}

// Whether table `name` is there: answered from the open's one read of the schema where it
// knows (a full pass over the schema table each time otherwise), else asked of SQLite.
ProbeResult tableProbe(const QSqlDatabase& db, const char* name, QString* error)
{
    const QString table = QString::fromLatin1(name);
    if (const std::optional<bool> known = OpenSchema::has(db, "table", table))
        return *known ? ProbeResult::Present : ProbeResult::Missing;
    return probe(db, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name='%1'").arg(table), error);
}

// Whether every trigger of `wanted` is stored under its name in exactly these words (SQLite
// keeps a trigger's statement as it was given).
bool triggersAsWritten(const QSqlDatabase& db, const QList<NamedTrigger>& wanted)
{
    QStringList names;
    // Collects the names first so that one lookup fetches all the triggers, rather than one per
    // trigger.
    for (const NamedTrigger& t : wanted)
        names << QLatin1String(t.name);
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::named(db, "trigger", names);
    // When the stored triggers cannot be read the answer is no. The caller then builds them again,
    // which costs time but ends with the right text.
    if (!rows)
        return false;
    // Keyed by name, because the rows need not come back in the order of the wanted list.
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    for (const NamedTrigger& t : wanted) {
        // A trigger that is not stored yields a null string here, which differs from any
        // statement, so missing and changed triggers are handled alike. One mismatch is enough for
        // the caller to rebuild its whole set.
        if (stored.value(QLatin1String(t.name)) != t.sql)
            return false;
    }
    return true;
}

// Whether the table has a column of that name; false with *error when it cannot be read.
bool columnListHas(const QSqlDatabase& db, const QString& pragma, const QString& column, bool* has, QString* error)
{
    QSqlQuery q(db);
    if (!q.exec(pragma)) {
        *error = q.lastError().text();
        return false;
    }
    *has = false;
    while (q.next()) {
        // Field 1 of table_info is the column name. The comparison is case-sensitive, unlike
        // SQLite's own handling of column names.
        if (q.value(1).toString() == column)
            *has = true;
    }
    return true;
}

// COUNT(*) of a statement; false with *error when it fails or yields no row.
bool countRows(const QSqlDatabase& db, const QString& sql, int* count, QString* error)
{
    QSqlQuery q(db);
    // A true return is the only case in which *count is written.
    if (!q.exec(sql) || !q.next()) {
        *error = q.lastError().text();
        return false;
    }
    *count = q.value(0).toInt();
    return true;
}

// Branch stock and product assignments only apply where there is a product table;
// Failed leaves failureText (with the reason for %1) in *message.
ProbeResult itemsTable(const QSqlDatabase& db, const QString& failureText, QString* message)
{
    QString error;
    const ProbeResult presence =
        tableProbe(db, "items", &error);
    // *message is touched only for Failed; on Missing the caller has no text to pass on and
    // reports success.
    if (presence == ProbeResult::Failed)
        *message = failureText.arg(error);
    return presence;
}

// The table argument only serves the messages; the statement carries its own name. With CREATE
// TABLE IF NOT EXISTS an existing table is kept with the columns it has, so a column added to the
// statement does not reach a file that already holds the table.
bool createTable(const QSqlDatabase& db, const char* table, const char* sql, QString* message)
{
    QSqlQuery q(db);
    if (q.exec(QLatin1String(sql)))
        return true;
    qWarning().noquote() << QLatin1String(table) + QStringLiteral(" create failed:") << q.lastError().text();
    *message = QStringLiteral("Could not create %1: %2").arg(QLatin1String(table), q.lastError().text());
    return false;
}

} // namespace

// Returns the main branch's id, or 0 with a text in m_lastError. A successful call leaves
// m_lastError as it found it.
int DatabaseManager::requireMainBranch(const QString& fallbackMessage)
{
    const QString before = m_lastError;
    // Cleared so that, after the call, any text found there is known to come from ensureMainBranch
    // and not from an earlier failure.
    m_lastError.clear();
    const int id = ensureMainBranch(currentBizId());
    if (id >= 1) {
        // Puts back what was there before, including an earlier error the caller may still want to
        // report.
        m_lastError = before;
        return id;
    }
    // The more exact reason wins; the caller's text fills in only when ensureMainBranch gave none.
    if (m_lastError.isEmpty())
        m_lastError = fallbackMessage;
    return 0;
}

// Can be run again on a file that is already set up: tables and indexes are made only if absent,
// the backfill is skipped when its mark matches, and triggers are replaced only when their text
// differs. False means that a step failed and that m_lastError holds the reason.
bool DatabaseManager::ensureBranchStockSupport()
{
    QString error;
    const ProbeResult items = itemsTable(m_db, QStringLiteral("Could not inspect items table: %1"), &error);
    if (items != ProbeResult::Present) {
        if (items == ProbeResult::Failed)
            m_lastError = error;
        // A file without a product table has nothing to set up and counts as success; only a
        // failed look at the schema returns false.
        return items == ProbeResult::Missing;
    }
    // UNIQUE(item_id, branch_id) is what the ON CONFLICT clauses of the feed triggers and the
    // INSERT OR IGNORE of the backfill rest on. Without it each stock change would fail or add
    // another row for the same product and branch.
    if (!createTable(m_db, "item_branch_stock",
                     "CREATE TABLE IF NOT EXISTS item_branch_stock ( id INTEGER PRIMARY KEY AUTOINCREMENT, item_id "
                     "INTEGER NOT NULL, branch_id INTEGER NOT NULL, qty REAL NOT NULL DEFAULT 0, updated_at TEXT "
                     "DEFAULT (datetime('now','localtime')), UNIQUE(item_id, branch_id))",
                     &error)) {
        m_lastError = error;
        return false;
    }
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ibs_branch ON item_branch_stock(branch_id)"))
        || !q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ibs_item ON item_branch_stock(item_id)"))) {
        m_lastError = QStringLiteral("Could not create branch stock indexes: %1").arg(q.lastError().text());
        return false;
    }

    // Needed before the backfill, which credits this branch and also makes its id part of the
    // mark.
    const int mainId = requireMainBranch(QStringLiteral("Could not find or create the Main Branch for branch stock."));
    if (mainId < 1)
        return false;

    // Every product ends with a main-branch row; the whole catalogue stock only goes to
    // the main branch when no branch holds any of it yet. Both inserts read every product,
    // so they run only when products were added since they last ran (or the main branch
    // changed): the mark holds the main branch and the highest product id they saw.
    QString topMark;
    // COALESCE turns the NULL that MAX gives on an empty table into 0, so a catalogue without
    // products has a mark too.
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM items")) || !q.next()) {
        m_lastError = q.lastError().text();
        return false;
    }
    // With main branch 3 and highest product id 120 the mark is "3:120". Adding product 121 makes
    // it "3:121", which no longer matches the stored one, so the inserts run again.
    topMark = QStringLiteral("%1:%2").arg(mainId).arg(q.value(0).toLongLong());
    // Ends the read of items before the inserts below go over the same table.
    q.finish();
    bool backfilled = false;
    {
        // A query of its own in its own block, so its result is released before anything is
        // written. If it cannot be prepared or run, backfilled stays false and the inserts run;
        // they skip what is already there.
        QSqlQuery seen(m_db);
        seen.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key='branch_stock_backfill_mark' AND value=?"));
        seen.addBindValue(topMark);
        backfilled = seen.exec() && seen.next();
    }
    if (!backfilled) {
        // Takes only products without a row in any branch. Product 7 with stock 12 and no row gets
        // 12 in the main branch, whereas product 8, whose 5 pieces already sit in branch 2, is
        // left out so that they are not counted twice.
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, ?, "
                                 "COALESCE(stock,0) FROM items WHERE id NOT IN (SELECT item_id FROM item_branch_stock)"));
        q.addBindValue(mainId);
        if (!q.exec()) {
            m_lastError = q.lastError().text();
            return false;
        }
        // Gives the remaining products, such as product 8 above, a main-branch row of 0. It has to
        // come second: run first, it would give every product a row, and the insert above would
        // then find none to credit with its stock.
        q.prepare(QStringLiteral("INSERT OR IGNORE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, ?, 0 "
                                 "FROM items WHERE id NOT IN (SELECT item_id FROM item_branch_stock WHERE branch_id = ?)"));
        q.addBindValue(mainId);
        q.addBindValue(mainId);
        if (!q.exec()) {
            m_lastError = q.lastError().text();
            return false;
        }
        // A file without a settings table yet simply runs this again next time.
        QSqlQuery mark(m_db);
        // Written only after both inserts succeeded, so a failed backfill is tried again on the
        // next call.
        mark.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES('branch_stock_backfill_mark', ?)"));
        mark.addBindValue(topMark);
        mark.exec();
    }

    // Differences up to 0.0000001 count as no change, so saving a product with its stock untouched
    // passes even without a selected branch. The guards do not look at warehouse_enabled: a real
    // stock change needs a valid branch even when the bins are what feeds the totals.
    const QString guardUpdate = QStringLiteral("CREATE TRIGGER trg_items_branch_stock_guard_upd BEFORE UPDATE OF stock ON items "
                                               "WHEN ABS(COALESCE(NEW.stock,0)-COALESCE(OLD.stock,0))>0.0000001 ")
        + kItemsGuardCondition.arg(kBranchExpr);
    // A new product with no stock can be inserted without a selected branch; opening stock needs
    // one.
    const QString guardInsert = QStringLiteral("CREATE TRIGGER trg_items_branch_stock_guard_ins BEFORE INSERT ON items "
                                               "WHEN ABS(COALESCE(NEW.stock,0))>0.0000001 ")
        + kItemsGuardCondition.arg(kBranchExpr);
    // Adds the difference, not the new stock, because items.stock is the sum over branches. A
    // change from 10 to 7 puts -3 on the selected branch, so its 6 becomes 3 while the other
    // branches keep theirs. A product without a row for the branch gets one holding just the
    // difference.
    const QString feedUpdate = QStringLiteral("CREATE TRIGGER trg_items_branch_stock_upd AFTER UPDATE OF stock ON items WHEN "
                               "ABS(COALESCE(NEW.stock,0) - COALESCE(OLD.stock,0)) > 0.0000001 AND %1 BEGIN  "
                               "INSERT INTO item_branch_stock (item_id, branch_id, qty, updated_at)  VALUES (NEW.id, "
                               "%2, COALESCE(NEW.stock,0) - COALESCE(OLD.stock,0), datetime('now','localtime'))  "
                               "ON CONFLICT(item_id, branch_id) DO UPDATE SET qty = qty + excluded.qty, updated_at "
                               "= excluded.updated_at; END")
                                   .arg(kItemsFeedCondition, kBranchExpr);
    // For a new product the whole opening stock is the difference, so it goes to the selected
    // branch in full. Zero stock adds no row here; the backfill gives the product its main-branch
    // row later.
    const QString feedInsert = QStringLiteral("CREATE TRIGGER trg_items_branch_stock_ins AFTER INSERT ON items WHEN "
                               "COALESCE(NEW.stock,0) <> 0 AND %1 BEGIN  INSERT INTO item_branch_stock (item_id, "
                               "branch_id, qty, updated_at)  VALUES (NEW.id, %2, COALESCE(NEW.stock,0), "
                               "datetime('now','localtime'))  ON CONFLICT(item_id, branch_id) DO UPDATE SET qty = "
                               "qty + excluded.qty, updated_at = excluded.updated_at; END")
                                   .arg(kItemsFeedCondition, kBranchExpr);
    // Removes the product's rows in all branches, with no condition on the warehouse switch or the
    // override.
    const QString feedDelete = QStringLiteral("CREATE TRIGGER trg_items_branch_stock_del AFTER DELETE ON items BEGIN DELETE FROM "
                                              "item_branch_stock WHERE item_id = OLD.id; END");
    const QList<NamedTrigger> warehouse = warehouseTriggers();

    // Stays false when stock_movements is absent as well, and the movement trigger is then left
    // out of both the comparison and the creation.
    bool movementsHaveBranch = false;
    if (!columnListHas(m_db, QStringLiteral("PRAGMA table_info(stock_movements)"), QStringLiteral("branch_id"),
                       &movementsHaveBranch, &error)) {
        m_lastError = QStringLiteral("Could not inspect stock_movements columns: %1").arg(error);
        return false;
    }
    // Without an effective branch the movement keeps what it was inserted with:
    // branch_id is NOT NULL, so writing NULL there would refuse the movement itself.
    const QString movementBranch = QStringLiteral("CREATE TRIGGER trg_stock_movements_branch AFTER INSERT ON stock_movements WHEN "
                                                  "COALESCE(NEW.branch_id,0) = 0 AND %1 IS NOT NULL BEGIN UPDATE stock_movements "
                                                  "SET branch_id = %1 WHERE id = NEW.id; END")
                                       .arg(kBranchExpr);

    // Every file carries the current text of these triggers. One that holds them all word
    // for word is left as it is: made again at every open, they changed the schema of every
    // file at every open.
    QList<NamedTrigger> wanted{{"trg_items_branch_stock_guard_upd", guardUpdate},
                               {"trg_items_branch_stock_guard_ins", guardInsert},
                               {"trg_items_branch_stock_upd", feedUpdate},
                               {"trg_items_branch_stock_ins", feedInsert},
                               {"trg_items_branch_stock_del", feedDelete}};
    // The trigger lists must cover everything created below. A trigger left out of the comparison
    // would keep its old text in files where all the others match.
    wanted += warehouse;
    if (movementsHaveBranch)
        wanted.append({"trg_stock_movements_branch", movementBranch});
    // The assignments are still checked on this path, because their table, trigger and seeding
    // have their own state.
    if (triggersAsWritten(m_db, wanted))
        return ensureItemBranchSupport();

    // From here all triggers are replaced, even if only one differed.
    for (const char* trigger : kItemTriggers) {
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(trigger)))) {
            m_lastError = QStringLiteral("Could not replace branch stock triggers: %1").arg(q.lastError().text());
            return false;
        }
    }
    if (!q.exec(guardUpdate) || !q.exec(guardInsert)) {
        m_lastError = QStringLiteral("Could not create fail-closed stock guards: %1").arg(q.lastError().text());
        return false;
    }
    if (!q.exec(feedUpdate)) {
        qWarning().noquote() << "branch stock update trigger failed:" << q.lastError().text();
        m_lastError = QStringLiteral("Could not create branch stock update trigger: %1").arg(q.lastError().text());
        return false;
    }
    if (!q.exec(feedInsert)) {
        qWarning().noquote() << "branch stock insert trigger failed:" << q.lastError().text();
        m_lastError = QStringLiteral("Could not create branch stock insert trigger: %1").arg(q.lastError().text());
        return false;
    }
    if (!q.exec(feedDelete)) {
        m_lastError = QStringLiteral("Could not create branch stock delete trigger: %1").arg(q.lastError().text());
        return false;
    }

    // All the old ones are dropped before the first is created, since the statements have no IF
    // NOT EXISTS and would fail on a name in use.
    for (const NamedTrigger& t : warehouse) {
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(QLatin1String(t.name)))) {
            m_lastError = QStringLiteral("Could not replace warehouse stock trigger %1: %2")
                              .arg(QLatin1String(t.name), q.lastError().text());
            return false;
        }
    }
    for (const NamedTrigger& t : warehouse) {
        // item_warehouse_stock must exist by now: SQLite refuses to create a trigger on an absent
        // table, and the method then returns false.
        if (!q.exec(t.sql)) {
            m_lastError = QStringLiteral("Could not create branch/warehouse stock synchronization triggers: %1")
                              .arg(q.lastError().text());
            return false;
        }
    }

    if (movementsHaveBranch) {
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS trg_stock_movements_branch"))) {
            m_lastError = q.lastError().text();
            return false;
        }
        if (!q.exec(movementBranch)) {
            m_lastError = QStringLiteral("Could not create stock movement branch trigger: %1").arg(q.lastError().text());
            return false;
        }
    }
    // Comes last because the seeding reads item_branch_stock, which has to be made and filled by
    // then.
    return ensureItemBranchSupport();
}

// Makes the table that says which branches carry a product, along with its indexes and delete
// trigger, and seeds it once from existing data. It needs item_branch_stock to exist when the
// seeding has not been done. Only the two successful ends with a product table record kMade; a
// failure or a file without products does not.
bool DatabaseManager::ensureItemBranchSupport()
{
    // Made at open (a failed open forgets it again); the assignment of a product then
    // skips it, since running this schema work per product (it drops and makes a
    // trigger, which also makes every prepared statement compile again) would make an
    // import pay for it per row. Rolled back with a writer's transaction, it leaves what
    // the open made.
    static const QString kMade = QStringLiteral("item-branch-support");
    QString error;
    const ProbeResult items =
        itemsTable(m_db, QStringLiteral("Could not inspect items for branch assignment: %1"), &error);
    if (items != ProbeResult::Present) {
        if (items == ProbeResult::Failed)
            m_lastError = error;
        return items == ProbeResult::Missing;
    }
    // The three price columns may be NULL, and the unique pair lets the seeding below run over
    // rows that already exist without doubling or overwriting them.
    if (!createTable(m_db, "item_branches",
                     "CREATE TABLE IF NOT EXISTS item_branches ( id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER "
                     "NOT NULL, branch_id INTEGER NOT NULL, purchase_price REAL, sale_price REAL, wholesale_price "
                     "REAL, assigned_by TEXT, assigned_at TEXT DEFAULT (datetime('now','localtime')), updated_at TEXT "
                     "DEFAULT (datetime('now','localtime')), UNIQUE(item_id, branch_id))",
                     &error)) {
        m_lastError = error;
        return false;
    }
    QSqlQuery q(m_db);
    // Without this trigger the assignments of a deleted product would stay behind, naming an id
    // that is gone.
    const QString assignmentsGo = QStringLiteral("CREATE TRIGGER trg_items_branches_del AFTER DELETE ON items BEGIN DELETE "
                                                 "FROM item_branches WHERE item_id = OLD.id; END");
    // The trigger is made again only when it is missing or in other words.
    const bool assignmentsGoAsWritten = triggersAsWritten(m_db, {{"trg_items_branches_del", assignmentsGo}});
    for (const QString& sql : {QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ib_branch ON item_branches(branch_id)"),
                               QStringLiteral("CREATE INDEX IF NOT EXISTS idx_ib_item ON item_branches(item_id)"),
                               QStringLiteral("DROP TRIGGER IF EXISTS trg_items_branches_del"), assignmentsGo}) {
        // Skips both the DROP and the CREATE, as both contain the trigger's name; the index
        // statements still run and do nothing when the indexes exist.
        if (assignmentsGoAsWritten && sql.contains(QLatin1String("trg_items_branches_del")))
            continue;
        if (!q.exec(sql)) {
            m_lastError =
                QStringLiteral("Could not index or create product assignment trigger: %1").arg(q.lastError().text());
            return false;
        }
    }

    const ProbeResult transfers = tableProbe(m_db, "stock_transfers", &error);
    if (transfers == ProbeResult::Failed) {
        m_lastError = error;
        return false;
    }
    // Placed ahead of the seeding check so that it is also reached in files that were seeded
    // earlier. A file without stock_transfers is passed over.
    if (transfers == ProbeResult::Present
        && !addMigrationColumn(QStringLiteral("stock_transfers"), QStringLiteral("updated_at"), QStringLiteral("TEXT"),
                               &error)) {
        m_lastError = QStringLiteral("Could not add stock_transfers.updated_at: %1").arg(error);
        return false;
    }

    // A failed read is an error here, unlike the backfill mark, so the settings table has to exist
    // by this point.
    if (!q.exec(QStringLiteral("SELECT value FROM settings WHERE key='item_branches_seeded'"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    // Once the flag is set the seeding does not run again, so an assignment removed later is not
    // brought back from old stock or movements.
    if (q.next() && q.value(0).toString() == QLatin1String("1")) {
        PostingReads::connectionLearn(kMade);
        return true;
    }

    // The fallback text is empty because the message set below replaces whatever the call left.
    const int mainId = requireMainBranch(QString());
    if (mainId < 1) {
        m_lastError = QStringLiteral("Could not seed product assignments without a Main Branch.");
        return false;
    }

    // The first source that names a pair decides its row; existing pairs keep their own
    // prices.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, "
                             "wholesale_price, assigned_by) SELECT id, ?, purchase_price, sale_price, wholesale_price, "
                             "'migration' FROM items"));
    // First source: every product is assigned to the main branch at its catalogue prices.
    q.addBindValue(mainId);
    if (!q.exec()) {
        m_lastError = q.lastError().text();
        return false;
    }
    // Second source: branches where the product has stock, below zero included. Zero rows are left
    // out, since they do not show that the branch carries the product.
    if (!q.exec(QStringLiteral(
            "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, wholesale_price, "
            "assigned_by) SELECT i.id, bs.branch_id, i.purchase_price, i.sale_price, i.wholesale_price, 'migration' "
            "FROM item_branch_stock bs JOIN items i ON i.id = bs.item_id WHERE ABS(COALESCE(bs.qty,0)) > 0.0000001"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    bool movementsHaveBranch = false;
    if (!columnListHas(m_db, QStringLiteral("PRAGMA table_info(stock_movements)"), QStringLiteral("branch_id"),
                       &movementsHaveBranch, &error)) {
        m_lastError = error;
        return false;
    }
    // Third source: branches a product has moved through, even if nothing is left there, as long
    // as the branch still exists. With main branch 1, a product with 5 pieces in branch 2 and an
    // old movement in branch 3 ends up assigned to 1, 2 and 3.
    if (movementsHaveBranch
        && !q.exec(QStringLiteral(
            "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, wholesale_price, "
            "assigned_by) SELECT DISTINCT i.id, sm.branch_id, i.purchase_price, i.sale_price, i.wholesale_price, "
            "'migration' FROM stock_movements sm JOIN items i ON i.id = sm.item_id WHERE COALESCE(sm.branch_id,0) > 0 "
            "AND sm.branch_id IN (SELECT id FROM branches)"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    // Set last, so a failure in any source leaves the flag unset and the next call goes through
    // all of them again; pairs already inserted are ignored.
    if (!q.exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('item_branches_seeded','1')"))) {
        m_lastError = q.lastError().text();
        return false;
    }
    PostingReads::connectionLearn(kMade);
    return true;
}

// Returns true when every warehouse and bin can be tied to a branch, or when there are none, and
// otherwise stops at the first problem. It changes nothing in the database. error may be null when
// the caller only needs the answer.
bool DatabaseManager::auditWarehouseOwnership(QString* error)
{
    // Lets each check return its message in one statement and copes with a null error pointer.
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QString dbError;
    const ProbeResult warehouses = tableProbe(m_db, "warehouses", &dbError);
    if (warehouses == ProbeResult::Failed)
        return fail(QStringLiteral("Could not inspect warehouses: %1").arg(dbError));
    if (warehouses == ProbeResult::Missing)
        return true;

    bool hasBranch = false;
    if (!columnListHas(m_db, QStringLiteral("PRAGMA table_info(warehouses)"), QStringLiteral("branch_id"), &hasBranch,
                       &dbError))
        return fail(QStringLiteral("Could not inspect warehouse columns: %1").arg(dbError));
    int warehouseCount = 0;
    if (!countRows(m_db, QStringLiteral("SELECT COUNT(*) FROM warehouses"), &warehouseCount, &dbError))
        return fail(QStringLiteral("Could not count existing warehouses: %1").arg(dbError));

    // Shared by the paths with and without a branch column. It writes to dbError, so the caller
    // must build its message from dbError before another probe runs.
    auto stockTable = [&](ProbeResult* presence) {
        *presence = tableProbe(m_db, "item_warehouse_stock", &dbError);
        return *presence != ProbeResult::Failed;
    };
    ProbeResult stock = ProbeResult::Missing;
    int stockRows = 0;

    // Without the column nobody can say whose stock it is, so this passes only when there are
    // neither warehouses nor bin rows. Bins are checked even with no warehouse left, as their
    // stock would have no owner either.
    if (!hasBranch) {
        if (warehouseCount > 0)
            return fail(QStringLiteral("Warehouse migration stopped: existing warehouses have no branch_id; ownership "
                                       "must be reviewed and assigned explicitly."));
        if (!stockTable(&stock))
            return fail(QStringLiteral("Could not inspect item_warehouse_stock: %1").arg(dbError));
        if (stock == ProbeResult::Missing)
            return true;
        if (!countRows(m_db, QStringLiteral("SELECT COUNT(*) FROM item_warehouse_stock"), &stockRows, &dbError))
            return fail(QStringLiteral("Could not count warehouse stock rows: %1").arg(dbError));
        if (stockRows > 0)
            return fail(QStringLiteral("Warehouse migration stopped: warehouse stock exists without warehouse branch "
                                       "ownership. Review it before migration."));
        return true;
    }

    QSqlQuery q(m_db);
    if (warehouseCount > 0) {
        // The LEFT JOIN keeps warehouses whose branch does not exist: one with branch_id 9 and no
        // such branch comes back with b.id NULL and is reported. An inner join would drop it and
        // let the audit pass. One row is enough, since the message names a single warehouse.
        if (!q.exec(QStringLiteral(
                "SELECT w.id FROM warehouses w LEFT JOIN branches b ON b.id=w.branch_id WHERE COALESCE(w.branch_id,0)<=0 "
                "OR b.id IS NULL OR b.status<>'Active' OR (b.deleted_at IS NOT NULL AND b.deleted_at<>'') LIMIT 1")))
            return fail(QStringLiteral("Could not validate warehouse ownership: %1").arg(q.lastError().text()));
        if (q.next())
            return fail(QStringLiteral("Warehouse migration stopped: warehouse %1 has missing, inactive, or invalid "
                                       "branch ownership.")
                            .arg(q.value(0).toString()));
    }
    if (!stockTable(&stock))
        return fail(QStringLiteral("Could not inspect item_warehouse_stock: %1").arg(dbError));
    if (stock == ProbeResult::Missing)
        return true;
    if (!countRows(m_db, QStringLiteral("SELECT COUNT(*) FROM item_warehouse_stock"), &stockRows, &dbError))
        return fail(QStringLiteral("Could not count warehouse stock rows: %1").arg(dbError));
    bool stockHasBranch = false;
    if (!columnListHas(m_db, QStringLiteral("PRAGMA table_info(item_warehouse_stock)"), QStringLiteral("branch_id"),
                       &stockHasBranch, &dbError))
        return fail(QStringLiteral("Could not inspect warehouse stock columns: %1").arg(dbError));
    // A bin's own branch may be 0 or NULL, because the triggers then use the warehouse's. For a
    // warehouse of branch 2, bins with branch 0 or 2 pass and one with branch 3 stops the audit.
    // Without the column only the warehouse can be checked: it must exist and have a branch.
    const QString conflict =
        stockHasBranch
            ? QStringLiteral("SELECT ws.item_id FROM item_warehouse_stock ws LEFT JOIN warehouses w ON "
                             "w.id=ws.warehouse_id WHERE w.id IS NULL OR COALESCE(w.branch_id,0)<=0 OR "
                             "(COALESCE(ws.branch_id,0)>0 AND ws.branch_id<>w.branch_id) LIMIT 1")
            : QStringLiteral("SELECT ws.item_id FROM item_warehouse_stock ws LEFT JOIN warehouses w ON "
                             "w.id=ws.warehouse_id WHERE w.id IS NULL OR COALESCE(w.branch_id,0)<=0 LIMIT 1");
    if (!q.exec(conflict))
        return fail(QStringLiteral("Could not validate warehouse stock ownership: %1").arg(q.lastError().text()));
    if (q.next())
        return fail(QStringLiteral("Warehouse migration stopped: stock row for product %1 conflicts with its warehouse "
                                   "branch. No ownership was guessed.")
                        .arg(q.value(0).toString()));
    return true;
}

// Applies the warehouse rule to adjustments: each must name an existing, Active branch that is not
// deleted. An absent table passes, and so does an empty one with or without the column. Nothing is
// written to the database.
bool DatabaseManager::auditStockAdjustmentOwnership(QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    QString dbError;
    const ProbeResult adjustments = tableProbe(m_db, "stock_adjustments", &dbError);
    if (adjustments == ProbeResult::Failed)
        return fail(QStringLiteral("Could not inspect stock_adjustments: %1").arg(dbError));
    if (adjustments == ProbeResult::Missing)
        return true;
    bool hasBranch = false;
    if (!columnListHas(m_db, QStringLiteral("PRAGMA table_info(stock_adjustments)"), QStringLiteral("branch_id"),
                       &hasBranch, &dbError))
        return fail(QStringLiteral("Could not inspect stock adjustment columns: %1").arg(dbError));
    int count = 0;
    if (!countRows(m_db, QStringLiteral("SELECT COUNT(*) FROM stock_adjustments"), &count, &dbError))
        return fail(QStringLiteral("Could not count stock adjustments: %1").arg(dbError));

    // Without the column the row count alone decides: no adjustments means nothing to assign, and
    // a single one is enough to stop.
    if (!hasBranch) {
        if (count > 0)
            return fail(QStringLiteral("Stock adjustment migration stopped: existing adjustments have no branch_id. "
                                       "Their branch ownership must be reviewed and assigned explicitly."));
        return true;
    }
    QSqlQuery q(m_db);
    // As with warehouses, the LEFT JOIN makes an adjustment with an unknown branch show up. The
    // number of the first one found goes into the message.
    if (!q.exec(QStringLiteral(
            "SELECT a.adjustment_no FROM stock_adjustments a LEFT JOIN branches b ON b.id=a.branch_id WHERE "
            "COALESCE(a.branch_id,0)<=0 OR b.id IS NULL OR b.status<>'Active' OR (b.deleted_at IS NOT NULL AND "
            "b.deleted_at<>'') LIMIT 1")))
        return fail(QStringLiteral("Could not validate stock adjustment ownership: %1").arg(q.lastError().text()));
    if (q.next())
        return fail(QStringLiteral("Stock adjustment migration stopped: adjustment %1 has missing, inactive, or "
                                   "invalid branch ownership. No branch was guessed.")
                        .arg(q.value(0).toString()));
    return true;
}

// Runs write with the triggers pointed at branchId instead of the current branch. With override 5
// and current branch 1, raising a product's stock from 10 to 12 adds 2 to branch 5. Bin changes do
// not feed the totals meanwhile, so write has to change items.stock for the branch to be credited.
// write must hold a callable: an empty std::function throws when called.
bool DatabaseManager::withStockBranchOverride(int branchId, const std::function<bool(QString*)>& write,
                                              QString* error)
{
    auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Refused before the transaction begins, because 0 would make kBranchExpr NULL and the guards
    // would then reject the write with a less exact message.
    if (branchId < 1)
        return fail(QStringLiteral("A branch is required to credit this stock change."));

    // The override is set, used and taken back under this guard. Every failure below returns
    // before commit, so neither the override nor part of the write is committed by this call.
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(QStringLiteral("Could not start the branch stock write: %1").arg(guard.error()));
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT value FROM settings WHERE key='stock_branch_override'")))
        return fail(QStringLiteral("Could not read the stock branch override: %1").arg(q.lastError().text()));
    // Remembers whether the row existed apart from its value, so that a row with an empty value is
    // put back as such and an absent one is deleted again.
    const bool hadOverride = q.next();
    const QVariant previous = hadOverride ? q.value(0) : QVariant();

    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('stock_branch_override', ?)"));
    // Stored as text because the bin guard compares the setting with the branch cast to TEXT.
    q.addBindValue(QString::number(branchId));
    if (!q.exec())
        return fail(QStringLiteral("Could not set the stock branch override: %1").arg(q.lastError().text()));

    QString writeError;
    // The callback reports failure by returning false; a text is optional, and a general one
    // stands in when it is empty.
    if (!write(&writeError))
        return fail(writeError.isEmpty() ? QStringLiteral("The branch stock write failed.") : writeError);

    // A caller further out may have its own override in force; it gets it back.
    if (hadOverride) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('stock_branch_override', ?)"));
        q.addBindValue(previous);
    } else {
        q.prepare(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'"));
    }
    // Done before the commit, so a committed write does not leave its override in force for later
    // stock changes. If taking it back fails, the write is given up too.
    if (!q.exec())
        return fail(QStringLiteral("Could not clear the stock branch override: %1").arg(q.lastError().text()));
    if (!guard.commit())
        return fail(QStringLiteral("Could not save the branch stock write: %1").arg(guard.error()));
    return true;
}

// Deletes the override whatever its value and whoever set it. Called from inside a write of
// withStockBranchOverride, it would send the rest of that write's product stock to the current
// branch. A failure is only logged, so the caller cannot tell that the override is still there.
void DatabaseManager::clearStockBranchOverride()
{
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("DELETE FROM settings WHERE key='stock_branch_override'")))
        qWarning() << "clearStockBranchOverride:" << q.lastError().text();
}
