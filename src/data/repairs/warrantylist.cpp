/*
 * Keeps a list of the sale lines that carry a warranty, answers searches, counts and pages over
 * it, and traces one line back to its purchase and supplier. SQL triggers copy a line's branch and
 * end date into warranty_lines and tally them in warranty_end_counts; purchase serials are split
 * into purchase_line_serials. ensureSchema has to run on a connection first, since it builds these
 * tables and records whether trigram search may be used there. The reads build SQL text and a bind
 * list side by side, so both must grow in the same order. Matches read by runMatches can be
 * filtered and counted again in memory.
 */
#include "data/repairs/warrantylist.h"
#include "data/schema/openschema.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/repairs/heldunits.h"
#include "data/schema/triggermarks.h"
#include "data/schema/trigramindex.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSqlError>
#include <QSqlQuery>

#include <sqlite3.h>

#include <cstddef>
#include <iterator>

namespace WarrantyList {

namespace {

// ensureKept counts these names in the database, so a trigger added to kSetup must be added here
// too, or its absence would go unnoticed. The line triggers delete a row before they insert it, so
// that the count triggers see the old row leave: a REPLACE would fire the delete trigger only with
// SQLite's recursive triggers switched on, and the old date would stay counted.
const char* const kTriggers[] = {
    "trg_warranty_lines_ins",   "trg_warranty_lines_del",    "trg_warranty_lines_upd",    "trg_warranty_sale_ins",
    "trg_warranty_sale_branch", "trg_warranty_counts_ins", "trg_warranty_counts_del", "trg_warranty_counts_upd",
};

// A sale's insert claims the warranty lines already written for it. Asked at every sale
// written, it looks for them first: the list of the sale's lines its update reads is made
// into a table of its own at every run, and a new sale seldom has lines yet.
const char kSaleInsTrigger[] =
    "CREATE TRIGGER trg_warranty_sale_ins AFTER INSERT ON sales WHEN EXISTS (SELECT 1 FROM sale_lines l "
    "JOIN warranty_lines w ON w.line_id = l.id WHERE l.sale_id = NEW.sale_id) BEGIN "
    "UPDATE warranty_lines SET branch_id = COALESCE(NEW.branch_id, 0) "
    "WHERE line_id IN (SELECT id FROM sale_lines WHERE sale_id = NEW.sale_id) "
    "AND branch_id <> COALESCE(NEW.branch_id, 0); END";
// The same trigger as the version before wrote it: it keeps the same rows, so a file that
// holds it has it replaced, its list kept.
const char kPreviousSaleIns[] =
    "CREATE TRIGGER trg_warranty_sale_ins AFTER INSERT ON sales BEGIN "
    "UPDATE warranty_lines SET branch_id = COALESCE(NEW.branch_id, 0) "
    "WHERE line_id IN (SELECT id FROM sale_lines WHERE sale_id = NEW.sale_id) "
    "AND branch_id <> COALESCE(NEW.branch_id, 0); END";

// A line has a warranty when it names a plan and an end; its branch is its sale's. A line
// may come before its sale (a pulled document), so the sale's insert claims its lines too.
const char* const kSetup[] = {
    "DROP TRIGGER IF EXISTS trg_warranty_lines_ins",
    "DROP TRIGGER IF EXISTS trg_warranty_lines_del",
    "DROP TRIGGER IF EXISTS trg_warranty_lines_upd",
    "DROP TRIGGER IF EXISTS trg_warranty_sale_ins",
    "DROP TRIGGER IF EXISTS trg_warranty_sale_branch",
    "DROP TRIGGER IF EXISTS trg_warranty_counts_ins",
    "DROP TRIGGER IF EXISTS trg_warranty_counts_del",
    "DROP TRIGGER IF EXISTS trg_warranty_counts_upd",
    "DROP TABLE IF EXISTS warranty_lines",
    "DROP TABLE IF EXISTS warranty_end_counts",
    "CREATE TABLE warranty_lines (line_id INTEGER PRIMARY KEY, branch_id INTEGER NOT NULL DEFAULT 0, "
    "warranty_end TEXT NOT NULL)",
    "CREATE INDEX idx_warranty_lines_branch_end ON warranty_lines(branch_id, warranty_end, line_id)",
    "CREATE INDEX idx_warranty_lines_end ON warranty_lines(warranty_end, line_id)",
    "CREATE TABLE warranty_end_counts (branch_id INTEGER NOT NULL, warranty_end TEXT NOT NULL, "
    "n INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, warranty_end)) WITHOUT ROWID",
    "INSERT INTO warranty_lines (line_id, branch_id, warranty_end) "
    "SELECT l.id, COALESCE(s.branch_id, 0), l.warranty_end FROM sale_lines l LEFT JOIN sales s ON s.sale_id = l.sale_id "
    "WHERE l.warranty_id > 0 AND COALESCE(l.warranty_end, '') <> ''",
    "INSERT INTO warranty_end_counts (branch_id, warranty_end, n) "
    "SELECT branch_id, warranty_end, COUNT(*) FROM warranty_lines GROUP BY branch_id, warranty_end",
    "CREATE TRIGGER trg_warranty_lines_ins AFTER INSERT ON sale_lines "
    "WHEN NEW.warranty_id > 0 AND COALESCE(NEW.warranty_end, '') <> '' BEGIN "
    "DELETE FROM warranty_lines WHERE line_id = NEW.id; "
    "INSERT INTO warranty_lines (line_id, branch_id, warranty_end) VALUES (NEW.id, "
    "COALESCE((SELECT branch_id FROM sales WHERE sale_id = NEW.sale_id), 0), NEW.warranty_end); END",
    "CREATE TRIGGER trg_warranty_lines_del AFTER DELETE ON sale_lines BEGIN "
    "DELETE FROM warranty_lines WHERE line_id = OLD.id; END",
    "CREATE TRIGGER trg_warranty_lines_upd AFTER UPDATE OF id, sale_id, warranty_id, warranty_end ON sale_lines BEGIN "
    "DELETE FROM warranty_lines WHERE line_id = OLD.id OR line_id = NEW.id; "
    "INSERT INTO warranty_lines (line_id, branch_id, warranty_end) SELECT NEW.id, "
    "COALESCE((SELECT branch_id FROM sales WHERE sale_id = NEW.sale_id), 0), NEW.warranty_end "
    "WHERE NEW.warranty_id > 0 AND COALESCE(NEW.warranty_end, '') <> ''; END",
    kSaleInsTrigger,
    "CREATE TRIGGER trg_warranty_sale_branch AFTER UPDATE OF branch_id ON sales "
    "WHEN COALESCE(OLD.branch_id, 0) <> COALESCE(NEW.branch_id, 0) BEGIN "
    "UPDATE warranty_lines SET branch_id = COALESCE(NEW.branch_id, 0) "
    "WHERE line_id IN (SELECT id FROM sale_lines WHERE sale_id = NEW.sale_id); END",
    "CREATE TRIGGER trg_warranty_counts_ins AFTER INSERT ON warranty_lines BEGIN "
    "INSERT INTO warranty_end_counts (branch_id, warranty_end, n) VALUES (NEW.branch_id, NEW.warranty_end, 1) "
    "ON CONFLICT (branch_id, warranty_end) DO UPDATE SET n = n + 1; END",
    "CREATE TRIGGER trg_warranty_counts_del AFTER DELETE ON warranty_lines BEGIN "
    "UPDATE warranty_end_counts SET n = n - 1 WHERE branch_id = OLD.branch_id AND warranty_end = OLD.warranty_end; "
    "DELETE FROM warranty_end_counts WHERE branch_id = OLD.branch_id AND warranty_end = OLD.warranty_end AND n <= 0; "
    "END",
    "CREATE TRIGGER trg_warranty_counts_upd AFTER UPDATE OF branch_id, warranty_end ON warranty_lines BEGIN "
    "UPDATE warranty_end_counts SET n = n - 1 WHERE branch_id = OLD.branch_id AND warranty_end = OLD.warranty_end; "
    "DELETE FROM warranty_end_counts WHERE branch_id = OLD.branch_id AND warranty_end = OLD.warranty_end AND n <= 0; "
    "INSERT INTO warranty_end_counts (branch_id, warranty_end, n) VALUES (NEW.branch_id, NEW.warranty_end, 1) "
    "ON CONFLICT (branch_id, warranty_end) DO UPDATE SET n = n + 1; END",
};

// Each serial a purchase line received, one row per serial: a line's text may list several
// serials separated by commas (blanks ignored). The text is split as a JSON array built
// from json_quote, whose escapes never hold a comma, so any text splits without error.
const char* const kSerialTriggers[] = {"trg_purchase_line_serials_ins", "trg_purchase_line_serials_del",
                                       "trg_purchase_line_serials_upd"};

// For 'A1, B2' the blanks go first, giving A1,B2; json_quote makes "A1,B2"; replacing each comma
// by "," gives "A1","B2"; and the brackets turn that into a two-element array for json_each. A
// null or empty text becomes one empty element, which is why each use also tests value <> ''. The
// argument has to be a string literal, because it is joined to the text around it.
#define ORVANE_SERIAL_PIECES(col)                                                                                      \
    "json_each('[' || replace(json_quote(replace(COALESCE(" col ", ''), ' ', '')), ',', '\",\"') || ']')"

// The key (serial, line_id) ignores case, so AB1 and ab1 on one line make one row. The triggers
// say ON CONFLICT DO NOTHING where the first fill says INSERT OR IGNORE: inside a trigger, SQLite
// lets the conflict rule of the outer statement override an OR IGNORE, and a repeated serial could
// then fail the write of the purchase line.
const char* const kSerialSetup[] = {
    "DROP TRIGGER IF EXISTS trg_purchase_line_serials_ins",
    "DROP TRIGGER IF EXISTS trg_purchase_line_serials_del",
    "DROP TRIGGER IF EXISTS trg_purchase_line_serials_upd",
    "DROP TABLE IF EXISTS purchase_line_serials",
    "CREATE TABLE purchase_line_serials (serial TEXT NOT NULL COLLATE NOCASE, line_id INTEGER NOT NULL, "
    "PRIMARY KEY (serial, line_id)) WITHOUT ROWID",
    "CREATE INDEX idx_purchase_line_serials_line ON purchase_line_serials(line_id)",
    "INSERT OR IGNORE INTO purchase_line_serials (serial, line_id) SELECT j.value, pl.id FROM purchase_lines pl, "
    ORVANE_SERIAL_PIECES("pl.serial_no") " j WHERE COALESCE(pl.serial_no, '') <> '' AND j.value <> ''",
    "CREATE TRIGGER trg_purchase_line_serials_ins AFTER INSERT ON purchase_lines "
    "WHEN COALESCE(NEW.serial_no, '') <> '' BEGIN "
    "INSERT INTO purchase_line_serials (serial, line_id) SELECT value, NEW.id FROM "
    ORVANE_SERIAL_PIECES("NEW.serial_no") " WHERE value <> '' ON CONFLICT DO NOTHING; END",
    "CREATE TRIGGER trg_purchase_line_serials_del AFTER DELETE ON purchase_lines BEGIN "
    "DELETE FROM purchase_line_serials WHERE line_id = OLD.id; END",
    "CREATE TRIGGER trg_purchase_line_serials_upd AFTER UPDATE OF id, serial_no ON purchase_lines BEGIN "
    "DELETE FROM purchase_line_serials WHERE line_id = OLD.id OR line_id = NEW.id; "
    "INSERT INTO purchase_line_serials (serial, line_id) SELECT value, NEW.id FROM "
    ORVANE_SERIAL_PIECES("NEW.serial_no") " WHERE value <> '' ON CONFLICT DO NOTHING; END",
};

#undef ORVANE_SERIAL_PIECES

// Serves both for parsing ends and for binding dates into SQL. With year first and zero-padded
// fields, text order equals date order, and the comparisons and sorting on warranty_end depend on
// that.
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

// A valid date exactly as written, in SQLite's words: what status() calls a date. The
// modifier makes SQLite carry an impossible day (February 30) over into the next month
// instead of passing it through unchanged.
const char kValidEnd[] = " AND date(w.warranty_end, '+0 days') IS w.warranty_end ";

// The append helpers rely on the aliases w, l and s, and WHERE 1=1 lets each of them start its
// condition with AND. The inner join to sales leaves out a kept line whose sale has not been
// written yet.
const char kListFrom[] = " FROM warranty_lines w JOIN sale_lines l ON l.id = w.line_id "
                         "JOIN sales s ON s.sale_id = l.sale_id WHERE 1=1 ";

// Tells by connection name whether both search indexes are there, as ensureSchema found them. A
// connection without an entry reads as false, and its searches then fall back to LIKE.
QHash<QString, bool>& warrantySearchIndexed()
{
    static QHash<QString, bool> indexed;
    return indexed;
}

// Returns false with the SQL and the binds untouched when the index cannot answer, so the caller
// can still add another condition. Otherwise the binds of the line match come first and those of
// the held serials second, as their placeholders do in the text.
bool appendIndexedSearch(const QString& text, QString* sql, QVariantList* binds)
{
    const QString match = indexedLineMatch(text, QStringLiteral("l"), LineMatch::Everything, binds);
    if (match.isEmpty())
        return false;
    // A unit handed over by an RMA case carries the line's warranty: its serial finds the
    // line too (the few exchanged units are read directly).
    *sql += QStringLiteral(" AND (") + match + QStringLiteral(" OR ")
            + HeldUnits::heldSerialCondition(QStringLiteral("l"), text, binds) + QStringLiteral(") ");
    return true;
}

void appendLikeSearch(const QString& text, QString* sql, QVariantList* binds);

// Adds the typed text as one more condition: through the trigram indexes where they can answer,
// otherwise as LIKE patterns. Blank text adds nothing, so the read keeps all its lines.
void appendSearch(const QString& search, QString* sql, QVariantList* binds)
{
    const QString text = search.trimmed();
    if (text.isEmpty() || appendIndexedSearch(text, sql, binds))
        return;
    appendLikeSearch(text, sql, binds);
}

// The search as a pattern tested on each line: for a read that tests few lines.
void appendLikeSearch(const QString& text, QString* sql, QVariantList* binds)
{
    *sql += QStringLiteral(" AND (l.serial_no LIKE ? ESCAPE '\\' OR s.sale_id LIKE ? ESCAPE '\\' "
                           "OR s.customer_name LIKE ? ESCAPE '\\' OR l.item_name LIKE ? ESCAPE '\\' "
                           "OR l.sku LIKE ? ESCAPE '\\' OR ");
    const QString pattern = StockSql::likeContains(text);
    // The count must equal the five LIKE placeholders above. heldSerialCondition adds its own
    // binds afterwards, so the pattern has to be bound five times before that call.
    for (int i = 0; i < 5; ++i)
        binds->append(pattern);
    *sql += HeldUnits::heldSerialCondition(QStringLiteral("l"), text, binds) + QStringLiteral(") ");
}

// The serials shown are those the customer holds now, each exchanged unit in place of the
// one it replaced; "exchanged" says which.
void showHeldUnits(QList<QVariantMap>* rows)
{
    // Each sale is listed once, so a page with several lines of one sale asks for its exchanges a
    // single time, and one forSales call serves the whole page.
    QStringList sales;
    for (const QVariantMap& row : std::as_const(*rows)) {
        const QString sale = row.value(QStringLiteral("sale_id")).toString();
        if (!sales.contains(sale))
            sales << sale;
    }
    const QList<HeldUnits::Exchange> exchanges = HeldUnits::forSales(sales);
    if (exchanges.isEmpty())
        return;
    for (QVariantMap& row : *rows) {
        const QString serial = row.value(QStringLiteral("serial_no")).toString();
        const QString sale = row.value(QStringLiteral("sale_id")).toString();
        const int item = row.value(QStringLiteral("item_id")).toInt();
        // Worked out from the serials as sold, so it has to come before serial_no is overwritten
        // below. Rows without an exchange keep their serial text and get no "exchanged" key at
        // all.
        const QString exchanged = HeldUnits::exchangeText(serial, sale, item, exchanges);
        if (exchanged.isEmpty())
            continue;
        row.insert(QStringLiteral("serial_no"), HeldUnits::heldSerials(serial, sale, item, exchanges));
        row.insert(QStringLiteral("exchanged"), exchanged);
    }
}

// With today at 2024-03-01, Active takes ends from 2024-03-01 on, Expired those before it, and
// ExpiringSoon 2024-03-01 to 2024-03-31, both days included. These bounds must agree with status()
// and passes(), or a page would disagree with its labels and counts. The three dated filters leave
// out ends that are not valid dates; All adds no condition and so keeps them.
void appendFilter(Filter filter, const QDate& today, QString* sql, QVariantList* binds)
{
    const QString first = today.toString(kDateFormat);
    switch (filter) {
    case Filter::All:
        return;
    case Filter::Active:
        *sql += QStringLiteral(" AND w.warranty_end >= ? ") + QLatin1String(kValidEnd);
        binds->append(first);
        return;
    case Filter::Expired:
        *sql += QStringLiteral(" AND w.warranty_end < ? ") + QLatin1String(kValidEnd);
        binds->append(first);
        return;
    case Filter::ExpiringSoon:
        *sql += QStringLiteral(" AND w.warranty_end BETWEEN ? AND ? ") + QLatin1String(kValidEnd);
        binds->append(first);
        binds->append(today.addDays(30).toString(kDateFormat));
        return;
    }
}

// Sorts a group of n lines with the same end by the very words status() returns, so a change of
// wording there must be made here too, or the lines would fall into undated. Lines expiring soon
// are active as well: 3 lines ending in 10 days add 3 to soon and 3 to active.
void addToCounts(const QString& end, int n, const QDate& today, Counts* out)
{
    const QString s = status(end, today);
    if (s == QLatin1String("Expired")) {
        out->expired += n;
    } else if (s == QLatin1String("Expiring soon")) {
        out->soon += n;
        out->active += n;
    } else if (s == QLatin1String("Active")) {
        out->active += n;
    } else {
        out->undated += n;
    }
}

QString text(const QSqlQuery& q, int column)
{
    return q.value(column).toString();
}

// A row of the list from the columns line id, sale id, sale date, customer, item, serial,
// warranty plan, end, customer phone, SKU and item id, in that order.
QVariantMap listRow(const QSqlQuery& q, const QDate& today)
{
    // Read once because the status is derived from it below. Both the raw text and the status go
    // into the row, so an end that cannot be parsed is still shown as it was written.
    const QString end = text(q, 7);
    return {{QStringLiteral("line_id"), q.value(0).toInt()},
            {QStringLiteral("sale_id"), text(q, 1)},
            {QStringLiteral("sale_date"), text(q, 2)},
            {QStringLiteral("customer_name"), text(q, 3)},
            {QStringLiteral("item_name"), text(q, 4)},
            {QStringLiteral("serial_no"), text(q, 5)},
            {QStringLiteral("warranty_label"), text(q, 6)},
            {QStringLiteral("warranty_end"), end},
            {QStringLiteral("status"), status(end, today)},
            {QStringLiteral("customer_phone"), text(q, 8)},
            {QStringLiteral("sku"), text(q, 9)},
            {QStringLiteral("item_id"), q.value(10).toInt()}};
}

} // namespace

namespace {

// Makes a kept table and its triggers afresh, filled from the rows already there, unless
// every trigger is in place.
template <std::size_t T, std::size_t S>
bool ensureKept(QSqlDatabase& db, const char* const (&triggers)[T], const char* const (&setup)[S], const char* what)
{
    QSqlQuery q(db);
    QStringList own;
    for (const char* name : triggers)
        own << QLatin1String(name);
    // A trigger of an older version whose insert gives way to an upsert's conflict rule is
    // written again over the rows it kept.
    {
        // The complete setup list is handed to recreate together with the stale names gathered
        // below, and dropping and recreating share one transaction. The block ends that
        // transaction before the count, so the second guard further down does not start inside it.
        QStringList setupStatements;
        for (const char* sql : setup)
            setupStatements << QLatin1String(sql);
        QStringList stale;
        TransactionGuard tx(db);
        if (!tx.isActive())
            return false;
        for (const QString& name : std::as_const(own)) {
            if (!TriggerMarks::dropStale(db, name, &stale))
                return false;
        }
        if (!TriggerMarks::recreate(db, stale, setupStatements) || !tx.commit())
            return false;
    }
    // An empty result means the count itself failed, which is not the same as no trigger being
    // there: rebuilding on a failed read could throw away a good table.
    const std::optional<int> present = OpenSchema::countOf(db, "trigger", own);
    if (!present)
        return false;
    // One missing trigger is enough to start over. With 7 of 8 present, some writes may have
    // passed the kept table by, and nothing in it tells which rows are wrong, so it is dropped and
    // filled again from the source rows.
    if (*present == int(T))
        return true;

    // The table is filled and its triggers made together, so no write falls between them.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    // The order inside setup matters: old triggers and tables are dropped, new tables filled, and
    // the triggers made last. Were the count triggers already there, filling warranty_lines would
    // write the counts too, and the grouped insert after it would collide with the same keys.
    for (const char* sql : setup) {
        if (!q.exec(QLatin1String(sql))) {
            qWarning() << what << "could not be set up:" << q.lastError().text();
            return false;
        }
    }
    return tx.commit();
}

} // namespace

// Builds a condition on the given line alias from the trigram indexes of sale lines and sales. An
// empty result means the index cannot answer, not that nothing matches, so callers must test for
// it and search another way; binds is unchanged in that case. LineMatch::Everything looks in all
// indexed line columns plus sale number and customer name, the other choice in serials and sale
// numbers alone.
QString indexedLineMatch(const QString& text, const QString& lineAlias, LineMatch what, QVariantList* binds)
{
    const QString trimmed = text.trimmed();
    if (!TrigramIndex::answers(trimmed)
        || !warrantySearchIndexed().value(DatabaseManager::instance().database().connectionName()))
        return QString();
    const QString phrase = TrigramIndex::phrase(trimmed);
    const bool everything = what == LineMatch::Everything;
    const QSqlDatabase db = DatabaseManager::instance().database();
    // The part in braces is a full-text column filter, which confines the phrase to the columns it
    // names. The line ids have to be asked for before the sale ids, because each call appends to
    // binds and the text below places the lines' placeholders first.
    const QString lines = TrigramIndex::matchingIds(
        db, QStringLiteral("sale_lines_search"), everything ? phrase : QStringLiteral("{serial_no} : ") + phrase,
        {trimmed}, binds, everything ? QStringList() : QStringList{QStringLiteral("serial_no")});
    const QString sales = TrigramIndex::matchingIds(
        db, QStringLiteral("sales_search"),
        (everything ? QStringLiteral("{sale_id customer_name} : ") : QStringLiteral("{sale_id} : ")) + phrase, {trimmed},
        binds,
        everything ? QStringList{QStringLiteral("sale_id"), QStringLiteral("customer_name")}
                   : QStringList{QStringLiteral("sale_id")});
    // A matching sale brings in all its lines, and UNION drops a line found both ways. The sales
    // index yields sales.id while lines refer to sale_id, hence the join through sales. The
    // three-argument arg() fills all places in one pass, so a percent sign and digit inside an
    // inserted part is not taken for a place to fill.
    return QStringLiteral("%1.id IN (%2 UNION SELECT x.id FROM sales y JOIN sale_lines x ON x.sale_id = y.sale_id "
                          "WHERE y.id IN (%3))")
        .arg(lineAlias, lines, sales);
}

namespace {

// The sale's insert trigger of the version before, where it is, replaced by this version's.
bool replacePreviousSaleTrigger(QSqlDatabase& db)
{
    // Compares the stored text of the trigger and not just its name, since both versions carry the
    // same name.
    const std::optional<QList<OpenSchema::Object>> stored =
        OpenSchema::named(db, "trigger", {QStringLiteral("trg_warranty_sale_ins")});
    if (!stored)
        return false;
    // No trigger, or one with another text, is left to ensureKept and counts as success. The
    // comparison is exact, so kPreviousSaleIns must keep its spelling to the last blank, or files
    // that hold that trigger would no longer be recognised.
    if (stored->isEmpty() || stored->first().sql != QLatin1String(kPreviousSaleIns))
        return true;
    QSqlQuery q(db);
    // The drop and the new trigger belong to one transaction: if the drop alone took effect,
    // ensureKept would find a trigger missing and rebuild the whole list.
    TransactionGuard tx(db);
    if (!tx.isActive() || !q.exec(QStringLiteral("DROP TRIGGER trg_warranty_sale_ins"))
        || !q.exec(QLatin1String(kSaleInsTrigger))) {
        qWarning() << "Warranty list: the sale trigger could not be made again:" << q.lastError().text();
        return false;
    }
    return tx.commit();
}

} // namespace

// Has to run for each connection whose searches should use the indexes, because the flag is kept
// by connection name. The result covers the two kept tables only: without the search indexes the
// lists still work through LIKE, so that is not reported as a failure.
bool ensureSchema(QSqlDatabase& db)
{
    // Comes before ensureKept so that the full set of names is in place when the triggers are
    // counted. The result is not needed, because the older trigger keeps the same rows and the
    // list stays right with either one.
    replacePreviousSaleTrigger(db);
    const bool lines = ensureKept(db, kTriggers, kSetup, "Warranty list");
    const bool serials = ensureKept(db, kSerialTriggers, kSerialSetup, "Purchase serial list");
    // The search reads the sales' own trigram index for numbers and customers beside this one.
    bool salesIndexed = false;
    {
        const std::optional<QList<OpenSchema::Object>> rows =
            OpenSchema::select(db, QStringLiteral("SELECT name FROM sqlite_master WHERE name = 'sales_search'"),
                               [](const OpenSchema::Object& o) { return o.name == QLatin1String("sales_search"); });
        salesIndexed = rows && !rows->isEmpty();
    }
    // indexedLineMatch reads both indexes, so the line index is ensured only when sales_search is
    // already there. Whatever creates sales_search therefore has to run before this, or the
    // connection stays on LIKE until ensureSchema runs again. The insert replaces an earlier
    // answer for the same connection.
    warrantySearchIndexed().insert(
        db.connectionName(),
        salesIndexed && TrigramIndex::ensure(db, "sale_lines_search", "sale_lines", {"serial_no", "item_name", "sku"}));
    return lines && serials;
}

QString status(const QString& endText, const QDate& today)
{
    // An impossible day such as 2024-02-30 fails to parse and gets the dash, just as kValidEnd
    // keeps it out of the dated filters.
    const QDate end = QDate::fromString(endText, kDateFormat);
    if (!end.isValid())
        return QStringLiteral("—");
    // With today at 2024-03-01, an end on 2024-02-29 gives -1 and is expired, 2024-03-01 gives 0
    // and still counts as covered, 2024-03-31 gives 30 and is expiring soon, and 2024-04-01 gives
    // 31 and is active.
    const qint64 days = today.daysTo(end);
    if (days < 0)
        return QStringLiteral("Expired");
    return days > 30 ? QStringLiteral("Active") : QStringLiteral("Expiring soon");
}

int Counts::total(Filter filter) const
{
    switch (filter) {
    case Filter::Active:
        return active;
    case Filter::Expired:
        return expired;
    case Filter::ExpiringSoon:
        return soon;
    case Filter::All:
        break;
    }
    // soon is left out because those lines are already part of active. With 5 active, 2 of them
    // soon, 3 expired and 1 undated, the total is 9 and not 11.
    return active + expired + undated;
}

// Adds up the lines per end date and lets addToCounts sort each date into its class, so the kept
// tally holds nothing that depends on today and needs no work when the day changes. On failure it
// returns false and leaves the counts at zero.
bool counts(const QString& search, const QDate& today, Counts* out)
{
    *out = Counts();
    BranchContext& ctx = BranchContext::instance();
    QString sql;
    QVariantList binds;
    if (search.trimmed().isEmpty()) {
        // The tally is kept by branch and date, so across branches one date can come back in
        // several rows; addToCounts adds them up, and no grouping is needed here. This spares
        // reading the warranty lines themselves when nothing is searched.
        sql = QStringLiteral("SELECT warranty_end, n FROM warranty_end_counts w WHERE n > 0 ")
              + ctx.branchFilterSql(QStringLiteral("w.branch_id"));
        binds = ctx.branchFilterBindValues();
    } else {
        sql = QStringLiteral("SELECT w.warranty_end, COUNT(*)") + QLatin1String(kListFrom)
              + ctx.branchFilterSql(QStringLiteral("w.branch_id"));
        // The branch values go in before appendSearch adds its own, because the branch filter
        // stands first in the text.
        binds = ctx.branchFilterBindValues();
        appendSearch(search, &sql, &binds);
        sql += QStringLiteral(" GROUP BY w.warranty_end");
    }
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "Warranty counts could not be read:" << q.lastError().text();
        return false;
    }
    while (q.next())
        addToCounts(text(q, 0), q.value(1).toInt(), today, out);
    return true;
}

// Returns one page in end-date order. A limit of zero or less means the whole list, in which case
// the offset is not used, and a negative offset is taken as zero. The output is cleared first, so
// it is empty after a failed read.
bool rows(const QString& search, Filter filter, const QDate& today, int limit, int offset, QList<QVariantMap>* out)
{
    out->clear();
    BranchContext& ctx = BranchContext::instance();
    // Across all branches the list is read in end-date order off its own index; the branch
    // index would make SQLite sort every line of the shop for one page.
    const QString branchColumn = ctx.isAllBranches() ? QStringLiteral("+w.branch_id") : QStringLiteral("w.branch_id");
    // listRow reads these columns by position, for instance the end at 7 and the item id at 10.
    // The same order is repeated in firstRows, so a change must be made in all three places.
    const QString columns = QStringLiteral("SELECT l.id, s.sale_id, s.sale_date, s.customer_name, l.item_name, "
                                           "l.serial_no, l.warranty_label, w.warranty_end, s.customer_phone, l.sku, "
                                           "l.item_id");
    QString sql;
    QVariantList binds = ctx.branchFilterBindValues();
    // The line id settles ties between equal ends. Without it, lines with the same end could
    // change places from one page read to the next, and a line could show up twice or be skipped.
    // Both indexes on warranty_lines end in line_id, so they can supply this order.
    const QString order = QStringLiteral(" ORDER BY w.warranty_end, w.line_id");
    if (search.trimmed().isEmpty() && limit > 0) {
        // The page's lines are picked off the kept lines' index alone; only those 25 are
        // joined to their sales.
        QString page = QStringLiteral("SELECT w.line_id, w.warranty_end FROM warranty_lines w WHERE 1=1 ")
                       + ctx.branchFilterSql(branchColumn);
        appendFilter(filter, today, &page, &binds);
        page += order + QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
        // The order is stated again because a join does not promise to keep the order of its
        // subquery. Naming the subquery w lets the same ORDER BY text serve inside and outside.
        // All placeholders lie inside the subquery, so the binds gathered so far already fit.
        sql = columns + QStringLiteral(" FROM (") + page
              + QStringLiteral(") w JOIN sale_lines l ON l.id = w.line_id JOIN sales s ON s.sale_id = l.sale_id") + order;
    } else {
        // A search has to test columns of the line and the sale, so the joins come before the page
        // is cut. The binds follow the text: branch, filter, search, then limit and offset.
        sql = columns + QLatin1String(kListFrom) + ctx.branchFilterSql(branchColumn);
        appendFilter(filter, today, &sql, &binds);
        appendSearch(search, &sql, &binds);
        sql += order;
        if (limit > 0) {
            sql += QStringLiteral(" LIMIT ? OFFSET ?");
            binds << limit << qMax(0, offset);
        }
    }
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "Warranty list could not be read:" << q.lastError().text();
        return false;
    }
    while (q.next())
        out->append(listRow(q, today));
    showHeldUnits(out);
    return true;
}

// Builds the search without running it, so runMatches needs nothing but a connection and this
// value. The choice between trigram and LIKE is made here, for DatabaseManager's current
// connection. CROSS JOIN holds SQLite to the order of tables as written, and the plus before
// branch_id keeps the branch index from being used.
MatchRead matchRead(const QString& search)
{
    MatchRead read;
    BranchContext& ctx = BranchContext::instance();
    // The sale lines are read in their stored order and each looked up once; walking the
    // kept lines in end-date order would jump about the file for every line.
    read.sql = QStringLiteral("SELECT w.line_id, w.warranty_end FROM sale_lines l CROSS JOIN warranty_lines w "
                              "CROSS JOIN sales s WHERE w.line_id = l.id AND s.sale_id = l.sale_id ")
               + ctx.branchFilterSql(QStringLiteral("+w.branch_id"));
    read.binds = ctx.branchFilterBindValues();
    appendSearch(search, &read.sql, &read.binds);
    // runMatches relies on this order to parse each run of equal dates once, and the matches come
    // out in the same order as the pages of rows().
    read.sql += QStringLiteral(" ORDER BY w.warranty_end, w.line_id");
    return read;
}

namespace {

// SQLite calls this while a statement runs and interrupts the statement when it returns anything
// but zero. The pointer is the address of the caller's stop function, so its type must match the
// cast here.
int matchReadStopped(void* stopped)
{
    return (*static_cast<const std::function<bool()>*>(stopped))() ? 1 : 0;
}

} // namespace

// Reads the matches as pairs of line id and day number, with no dates compared to today, so the
// result still holds when the filter or the day changes. False means failed or stopped, and out
// may then hold part of the matches; callers must not show it as a full result.
bool runMatches(const QSqlDatabase& db, const MatchRead& read, QList<Match>* out, const std::function<bool()>& stopped)
{
    out->clear();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // A read given up (the search changed) ends inside SQLite too, not only between rows:
    // its sort holds back the first row until every line has been read.
    sqlite3* handle = stopped ? PostingReads::sqliteHandle(db) : nullptr;
    // The handler is called about once every 10000 steps of SQLite's virtual machine. Without a
    // handle the read runs to its end, and a stop is noticed in the final check. The const_cast is
    // there because SQLite takes a plain void pointer; the handler casts back to const.
    if (handle)
        sqlite3_progress_handler(handle, 10000, &matchReadStopped, const_cast<std::function<bool()>*>(&stopped));
    // Clears the handler on all ways out. It holds the address of the caller's stop function, and
    // left in place it would be called with a dead pointer by the next statement on this
    // connection.
    const auto unwatch = qScopeGuard([handle] {
        if (handle)
            sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    });
    if (!StockSql::run(q, read.sql, read.binds)) {
        // An interrupted statement reports an error like any other, so a stop asked for by the
        // caller is kept out of the log.
        if (!(stopped && stopped()))
            qWarning() << "Warranty search could not be read:" << q.lastError().text();
        return false;
    }
    // Hold the end text parsed last and its day number. An end that is no valid date gets
    // kUndated, a marker that passes() and countMatches() test before they do any arithmetic with
    // the day.
    QString lastEnd;
    qint64 lastDay = Match::kUndated;
    while (q.next()) {
        const QString end = text(q, 1);
        // Rows come in end-date order, so one parse serves a whole run of equal dates.
        if (end != lastEnd || out->isEmpty()) {
            const QDate date = QDate::fromString(end, kDateFormat);
            lastDay = date.isValid() ? date.toJulianDay() : Match::kUndated;
            lastEnd = end;
        }
        out->append({q.value(0).toInt(), lastDay});
    }
    // An interrupted step ends the rows like their end does.
    return !(stopped && stopped()) && !q.lastError().isValid();
}

bool matches(const QString& search, QList<Match>* out)
{
    return runMatches(DatabaseManager::instance().database(), matchRead(search), out);
}

// Searches no further than the first lines of the view, reach of them, and returns at most limit
// matches. With reach 500 and limit 25, a match in place 501 is not returned, so a short result
// does not prove that there are no more matches. A limit or reach of zero or less gives an empty
// result and counts as success.
bool firstRows(const QString& search, Filter filter, const QDate& today, int limit, int reach, QList<QVariantMap>* out)
{
    out->clear();
    if (limit <= 0 || reach <= 0)
        return true;
    BranchContext& ctx = BranchContext::instance();
    // The unary plus leaves the value as it is but stops SQLite from using an index on the column,
    // so the end-date index can supply the order across all branches.
    const QString branchColumn = ctx.isAllBranches() ? QStringLiteral("+w.branch_id") : QStringLiteral("w.branch_id");
    // Both queries below use this same text and these same values, so the reach is counted over
    // exactly the view that is then walked.
    QString scope = ctx.branchFilterSql(branchColumn);
    QVariantList scopeBinds = ctx.branchFilterBindValues();
    appendFilter(filter, today, &scope, &scopeBinds);
    const QString order = QStringLiteral(" ORDER BY w.warranty_end, w.line_id");
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // The last line within reach, off the kept lines' index alone; none when the whole
    // view is within reach.
    QVariantList binds = scopeBinds;
    // OFFSET counts from zero: a reach of 500 skips 499 lines and reads the 500th, the last one
    // that may be looked at.
    binds << reach - 1;
    if (!StockSql::run(q, QStringLiteral("SELECT w.warranty_end, w.line_id FROM warranty_lines w WHERE 1=1 ") + scope
                              + order + QStringLiteral(" LIMIT 1 OFFSET ?"),
                       binds)) {
        qWarning() << "Warranty search could not be read:" << q.lastError().text();
        return false;
    }
    // No row means the view has fewer lines than the reach, and the walk then needs no bound.
    const bool bounded = q.next();
    const QString lastEnd = bounded ? text(q, 0) : QString();
    const int lastLine = bounded ? q.value(1).toInt() : 0;
    // Ends the first statement before q is used for the next one. The two values are copied out
    // above because the row can no longer be read after this.
    q.finish();
    // The lines are walked in the index's order, each joined to its sale and tested against
    // the text, and the walk stops at the page's last match or at the reach, whichever
    // comes first. (The trigram indexes would gather every match of the shop first.)
    binds = scopeBinds;
    QString sql = QStringLiteral("SELECT l.id, s.sale_id, s.sale_date, s.customer_name, l.item_name, l.serial_no, "
                                 "l.warranty_label, w.warranty_end, s.customer_phone, l.sku, l.item_id "
                                 "FROM warranty_lines w JOIN sale_lines l ON l.id = w.line_id "
                                 "JOIN sales s ON s.sale_id = l.sale_id WHERE 1=1 ")
                  + scope;
    if (bounded) {
        sql += QStringLiteral(" AND w.warranty_end <= ? AND (w.warranty_end < ? OR w.line_id <= ?) ");
        binds << lastEnd << lastEnd << lastLine;
    }
    const QString typed = search.trimmed();
    if (!typed.isEmpty())
        appendLikeSearch(typed, &sql, &binds);
    sql += order + QStringLiteral(" LIMIT ?");
    // Comes last, after the binds of the filter, the bound and the search, as its placeholder ends
    // the statement.
    binds << limit;
    if (!StockSql::run(q, sql, binds)) {
        qWarning() << "Warranty search could not be read:" << q.lastError().text();
        return false;
    }
    while (q.next())
        out->append(listRow(q, today));
    showHeldUnits(out);
    return true;
}

// Applies the rules of appendFilter to a match already read, so changing the filter needs no new
// search. Undated matches pass under All alone, as they do in the SQL.
bool passes(const Match& match, Filter filter, const QDate& today)
{
    if (filter == Filter::All)
        return true;
    if (match.endDay == Match::kUndated)
        return false;
    // The difference of Julian day numbers equals what daysTo() gives in status(): 0 is the end
    // day itself, still active, and 30 is the last day that counts as expiring soon.
    const qint64 days = match.endDay - today.toJulianDay();
    switch (filter) {
    case Filter::Active:
        return days >= 0;
    case Filter::Expired:
        return days < 0;
    case Filter::ExpiringSoon:
        return days >= 0 && days <= 30;
    case Filter::All:
        break;
    }
    return true;
}

// Gives the totals addToCounts would give for the same lines, from day numbers instead of texts. A
// line expiring soon is counted in active first and then in soon as well, which Counts::total
// depends on.
Counts countMatches(const QList<Match>& matches, const QDate& today)
{
    Counts c;
    for (const Match& m : matches) {
        if (m.endDay == Match::kUndated) {
            ++c.undated;
            continue;
        }
        const qint64 days = m.endDay - today.toJulianDay();
        if (days < 0) {
            ++c.expired;
            continue;
        }
        ++c.active;
        if (days <= 30)
            ++c.soon;
    }
    return c;
}

// Fetches full rows for chosen matches, in the order of the ids given. An id with no line or no
// sale is left out, and an id given twice yields its row twice. The end is read from the sale line
// itself and not from the kept list, and these rows carry no customer phone or SKU.
bool rowsByIds(const QList<int>& lineIds, const QDate& today, QList<QVariantMap>* out)
{
    out->clear();
    if (lineIds.isEmpty())
        return true;
    QString marks;
    QVariantList binds;
    for (int id : lineIds) {
        // One placeholder is added per id, so three ids give ?,?,? and three binds.
        marks += marks.isEmpty() ? QStringLiteral("?") : QStringLiteral(",?");
        binds << id;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT l.id, s.sale_id, s.sale_date, s.customer_name, l.item_name, l.serial_no, "
                                      "l.warranty_label, l.warranty_end, l.item_id FROM sale_lines l "
                                      "JOIN sales s ON s.sale_id = l.sale_id WHERE l.id IN (%1)")
                           .arg(marks),
                       binds)) {
        qWarning() << "Warranty rows could not be read:" << q.lastError().text();
        return false;
    }
    // IN returns rows in whatever order SQLite finds them, so they are held by id here and picked
    // out below in the order asked for.
    QHash<int, QVariantMap> byId;
    while (q.next()) {
        const QString end = text(q, 7);
        byId.insert(q.value(0).toInt(), {{QStringLiteral("line_id"), q.value(0).toInt()},
                                         {QStringLiteral("sale_id"), text(q, 1)},
                                         {QStringLiteral("sale_date"), text(q, 2)},
                                         {QStringLiteral("customer_name"), text(q, 3)},
                                         {QStringLiteral("item_name"), text(q, 4)},
                                         {QStringLiteral("serial_no"), text(q, 5)},
                                         {QStringLiteral("warranty_label"), text(q, 6)},
                                         {QStringLiteral("warranty_end"), end},
                                         {QStringLiteral("status"), status(end, today)},
                                         {QStringLiteral("item_id"), q.value(8).toInt()}});
    }
    for (int id : lineIds) {
        const auto it = byId.constFind(id);
        if (it != byId.cend())
            out->append(it.value());
    }
    showHeldUnits(out);
    return true;
}

// Takes the first serial out of a text that may list several, parted by commas, semicolons or
// blanks: "SN1, SN2" gives SN1. A text of nothing but separators gives an empty string, which
// details() takes as no serial.
QString firstSerial(const QString& serialText)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList parts = serialText.split(separators, Qt::SkipEmptyParts);
    return parts.isEmpty() ? QString() : parts.first();
}

namespace {

// The newest purchase line that received `serial`, alone or in a list.
int purchaseLineForSerial(QSqlDatabase db, const QString& serial)
{
    QSqlQuery q(db);
    // MAX over no rows still returns one row holding null, which reads as 0, so 0 stands for not
    // found as well as for a failed read. The serial column ignores case, and the highest line id
    // is taken as the newest purchase.
    if (StockSql::run(q, QStringLiteral("SELECT MAX(line_id) FROM purchase_line_serials WHERE serial = ?"), {serial})
        && q.next())
        return q.value(0).toInt();
    return 0;
}

// Reads the columns by position in the order purchaseColumns lists them in details(), so the two
// have to change together. The date is cut to 10 characters: "2024-03-01 14:20:00" becomes
// 2024-03-01.
void takePurchase(const QSqlQuery& q, QVariantMap* d)
{
    d->insert(QStringLiteral("purchase_found"), true);
    d->insert(QStringLiteral("purchase_id"), q.value(0).toString());
    d->insert(QStringLiteral("purchase_cost"), q.value(1).toDouble());
    d->insert(QStringLiteral("supplier_id"), q.value(2).toString());
    d->insert(QStringLiteral("supplier_name"), q.value(3).toString());
    d->insert(QStringLiteral("supplier_phone"), q.value(4).toString());
    d->insert(QStringLiteral("purchase_date"), q.value(5).toString().left(10));
    d->insert(QStringLiteral("purchase_invoice"), q.value(6).toString());
}

// What the sale or purchase recorded at the time wins over the customer or supplier record, which
// serves only to fill gaps.
void fillIfEmpty(QVariantMap* d, const char* key, const QVariant& value)
{
    if (d->value(QLatin1String(key)).toString().isEmpty())
        d->insert(QLatin1String(key), value.toString());
}

} // namespace

// Gathers what is known about one sale line in steps that build on each other: the line with its
// sale, the units held now, the customer, the purchase, the supplier and the supplier's warranty.
// The result is an empty map when the line does not exist, lies outside the branch filter or
// cannot be read. Later steps that find nothing just leave their keys out or empty.
QVariantMap details(int saleLineId)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    BranchContext& ctx = BranchContext::instance();
    QSqlQuery q(db);
    QVariantList binds{saleLineId};
    binds += ctx.branchFilterBindValues();
    if (!StockSql::run(q,
                       QStringLiteral("SELECT l.sale_id, l.item_id, l.item_name, l.sku, l.qty, l.unit_price, l.line_total, "
                                      "l.serial_no, l.warranty_label, l.warranty_end, s.sale_date, s.customer_id, "
                                      "s.customer_name, s.customer_phone, s.total, s.paid, s.payment_method, s.created_by "
                                      "FROM sale_lines l JOIN sales s ON s.sale_id = l.sale_id WHERE l.id = ? ")
                           + ctx.branchFilterSql(QStringLiteral("s.branch_id")),
                       binds)
        || !q.next())
        return {};
    QVariantMap d = StockSql::rowMap(q);
    // Turns nulls into empty strings, so these keys hold plain text for the caller whatever the
    // row contained.
    for (const char* key : {"sale_id", "item_name", "sku", "serial_no", "warranty_label", "warranty_end", "sale_date",
                            "customer_id", "customer_name", "customer_phone", "payment_method", "created_by"})
        d.insert(QLatin1String(key), d.value(QLatin1String(key)).toString());
    q.finish();
    {
        // showHeldUnits works on a list, so the single row is wrapped in one. This has to come
        // before the serial is taken below: for an exchanged unit the purchase and RMA lookups
        // then start from the unit the customer holds now, not the one first sold.
        QList<QVariantMap> one{d};
        showHeldUnits(&one);
        d = one.first();
    }

    const QString customerId = d.value(QStringLiteral("customer_id")).toString();
    const QString customerPhone = d.value(QStringLiteral("customer_phone")).toString();
    // Starts as the id stored on the sale and is replaced when a customer record is found.
    // customer_id itself stays as the sale has it, so the two can differ when the customer was
    // found by phone.
    d.insert(QStringLiteral("customer_shown_id"), customerId);
    // Tries the stored id first and the phone number next, and stops at the first record found.
    // The column name is put into the SQL text because a name cannot be bound; it comes from this
    // fixed pair, while the value is bound.
    for (const auto& [column, value] : {std::pair{"customer_id", customerId}, std::pair{"phone", customerPhone}}) {
        if (value.isEmpty())
            continue;
        if (!StockSql::run(q,
                           QStringLiteral("SELECT customer_id, name, phone, email, address, customer_type FROM customers "
                                          "WHERE %1 = ? LIMIT 1")
                               .arg(QLatin1String(column)),
                           {value})
            || !q.next())
            continue;
        d.insert(QStringLiteral("customer_shown_id"), q.value(0).toString());
        fillIfEmpty(&d, "customer_name", q.value(1));
        fillIfEmpty(&d, "customer_phone", q.value(2));
        d.insert(QStringLiteral("customer_email"), q.value(3).toString());
        d.insert(QStringLiteral("customer_address"), q.value(4).toString());
        d.insert(QStringLiteral("customer_type"), q.value(5).toString());
        q.finish();
        break;
    }

    // When a line lists several serials, the first alone is used to look for the purchase and the
    // RMA record.
    const QString serial = firstSerial(d.value(QStringLiteral("serial_no")).toString());
    const int itemId = d.value(QStringLiteral("item_id")).toInt();
    const QString purchaseColumns = QStringLiteral("SELECT pl.purchase_id, pl.unit_cost, p.supplier_id, p.supplier_name, "
                                                   "p.supplier_phone, p.purchase_date, p.invoice_no "
                                                   "FROM purchase_lines pl JOIN purchases p ON p.purchase_id = pl.purchase_id ");
    // Records whether either way below led to a purchase. The exact way by serial goes first, and
    // the guess by item is made only when that fails.
    bool found = false;
    if (!serial.isEmpty()) {
        const int line = purchaseLineForSerial(db, serial);
        if (line > 0 && StockSql::run(q, purchaseColumns + QStringLiteral("WHERE pl.id = ?"), {line}) && q.next()) {
            takePurchase(q, &d);
            found = true;
        }
        q.finish();
    }
    // Without a purchase for the serial, the item's latest purchase dated no later than the sale
    // stands in, with the higher line id deciding between equal dates. An empty sale date lifts
    // the date limit, which is why that value is bound twice.
    if (!found && itemId > 0) {
        const QString saleDate = d.value(QStringLiteral("sale_date")).toString();
        if (StockSql::run(q,
                          purchaseColumns
                              + QStringLiteral("WHERE pl.item_id = ? AND (? = '' OR p.purchase_date <= ?) "
                                               "ORDER BY p.purchase_date DESC, pl.id DESC LIMIT 1"),
                          {itemId, saleDate, saleDate})
            && q.next()) {
            takePurchase(q, &d);
            found = true;
        }
        q.finish();
    }
    // Sets the key in both cases, so the caller finds a plain false when there was no purchase.
    d.insert(QStringLiteral("purchase_found"), found);

    const QString supplierId = d.value(QStringLiteral("supplier_id")).toString();
    // The supplier's record adds contact details and fills in a name or phone the purchase left
    // blank. It is looked up only when the purchase names a supplier id.
    if (found && !supplierId.isEmpty()
        && StockSql::run(q,
                         QStringLiteral("SELECT name, phone, email, address, contact_person FROM suppliers "
                                        "WHERE supplier_id = ?"),
                         {supplierId})
        && q.next()) {
        fillIfEmpty(&d, "supplier_name", q.value(0));
        fillIfEmpty(&d, "supplier_phone", q.value(1));
        d.insert(QStringLiteral("supplier_email"), q.value(2).toString());
        d.insert(QStringLiteral("supplier_address"), q.value(3).toString());
        d.insert(QStringLiteral("supplier_contact"), q.value(4).toString());
    }
    q.finish();

    bool productSupplier = false;
    // With no purchase at all, the supplier set on the item is offered instead. The LEFT JOIN
    // keeps the id even when that supplier has no record, and the other fields are then empty
    // strings. product_supplier_found lets the caller tell this supplier from one proven by a
    // purchase.
    if (!found && itemId > 0
        && StockSql::run(q,
                         QStringLiteral("SELECT i.supplier_id, s.name, s.phone, s.email, s.address, s.contact_person "
                                        "FROM items i LEFT JOIN suppliers s ON s.supplier_id = i.supplier_id "
                                        "WHERE i.id = ? AND COALESCE(i.supplier_id, '') <> ''"),
                         {itemId})
        && q.next()) {
        productSupplier = true;
        const char* keys[] = {"supplier_id",    "supplier_name",    "supplier_phone",
                              "supplier_email", "supplier_address", "supplier_contact"};
        // The keys stand in the order of the six selected columns, and the loop pairs them by
        // position.
        for (int i = 0; i < 6; ++i)
            d.insert(QLatin1String(keys[i]), q.value(i).toString());
    }
    q.finish();
    d.insert(QStringLiteral("product_supplier_found"), productSupplier);

    // Finds the newest RMA record that names the serial as the old or the new unit and has a
    // supplier warranty date; records without a date are skipped, so a later one lacking it does
    // not hide an earlier one. When none fits, MAX gives null, which equals no id, and the key is
    // not set.
    if (!serial.isEmpty()
        && StockSql::run(q,
                         QStringLiteral("SELECT supplier_warranty_until FROM rma_records WHERE id = (SELECT MAX(id) FROM "
                                        "(SELECT id FROM rma_records WHERE old_serial = ? "
                                        "AND COALESCE(supplier_warranty_until, '') <> '' "
                                        "UNION ALL SELECT id FROM rma_records WHERE new_serial = ? "
                                        "AND COALESCE(supplier_warranty_until, '') <> ''))"),
                         {serial, serial})
        && q.next())
        d.insert(QStringLiteral("supplier_warranty_until"), q.value(0).toString().left(10));
    return d;
}

} // namespace WarrantyList
