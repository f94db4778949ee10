#include "data/reports/openduesums.h"
#include "data/schema/openschema.h"

#include "data/reports/keptsumsql.h"
#include "data/reports/reportreads.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDebug>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace OpenDueSums {

using KeptSumSql::quoted;
using KeptSumSql::runSteps;

namespace {

const char* const kTable =
    "CREATE TABLE open_due_day_sums (branch_id INTEGER NOT NULL, day TEXT NOT NULL, "
    "sale_count INTEGER NOT NULL DEFAULT 0, total_cents INTEGER NOT NULL DEFAULT 0, "
    "paid_cents INTEGER NOT NULL DEFAULT 0, open_cents INTEGER NOT NULL DEFAULT 0, "
    "total_mills INTEGER NOT NULL DEFAULT 0, paid_mills INTEGER NOT NULL DEFAULT 0, "
    "open_mills INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, day)) WITHOUT ROWID";
const char* const kFillTable = "CREATE TABLE IF NOT EXISTS open_due_sums_fill (head TEXT PRIMARY KEY) WITHOUT ROWID";

constexpr const char* kFigures[] = {"sale_count", "total_cents", "paid_cents", "open_cents",
                                    "total_mills", "paid_mills", "open_mills"};
constexpr int kFigureCount = int(std::size(kFigures));

QString figureList(const QString& prefix = QString())
{
    QStringList out;
    for (const char* f : kFigures)
        out << prefix + QLatin1String(f);
    return out.join(QStringLiteral(", "));
}

// What a sale still owes, as the report counts it.
QString openTerm(const QString& sale)
{
    return QStringLiteral("(COALESCE(%1.total,0) - COALESCE(%1.paid,0) - COALESCE(%1.due_discount,0))").arg(sale);
}

// A sale the report lists: dated as text and owing more than a cent.
QString isOpen(const QString& sale)
{
    return QStringLiteral("typeof(%1.sale_date) = 'text' AND %2 > 0.01").arg(sale, openTerm(sale));
}

// An amount rounded to `decimals` as the report's totals round it, in whole units of that.
QString rounded(const QString& amount, int decimals)
{
    return QStringLiteral("CAST(ROUND(ROUND(%1, %2) * %3) AS INTEGER)")
        .arg(amount)
        .arg(decimals)
        .arg(decimals == 2 ? 100 : 1000);
}

// The kept key and figures of the sale `sale`, each figure `sign` times.
QStringList saleValues(const QString& sale, int sign)
{
    const QString t = sign > 0 ? QString() : QStringLiteral("-");
    const QString total = QStringLiteral("COALESCE(%1.total,0)").arg(sale);
    const QString paid = QStringLiteral("COALESCE(%1.paid,0)").arg(sale);
    const QString open = openTerm(sale);
    return {
        QStringLiteral("COALESCE(%1.branch_id,0)").arg(sale),
        QStringLiteral("substr(%1.sale_date,1,10)").arg(sale),
        t + QStringLiteral("1"),
        t + rounded(total, 2),
        t + rounded(paid, 2),
        t + rounded(open, 2),
        t + rounded(total, 3),
        t + rounded(paid, 3),
        t + rounded(open, 3),
    };
}

// Adds the rows `select` gives (branch, day, figures) to the kept days.
QString upsert(const QString& select)
{
    QStringList merge;
    for (const char* f : kFigures)
        merge << QStringLiteral("%1 = %1 + excluded.%1").arg(QLatin1String(f));
    return QStringLiteral("INSERT INTO open_due_day_sums (branch_id, day, %1) %2 ON CONFLICT(branch_id, day) DO "
                          "UPDATE SET %3;")
        .arg(figureList(), select, merge.join(QStringLiteral(", ")));
}

// The sale row `row` (NEW or OLD) to its day, `sign` times, when `when` holds. A take-off
// is an add of its negative: while a month waits to be filled its day may not be kept yet.
QString saleStep(const QString& row, int sign, const QString& when)
{
    return upsert(QStringLiteral("SELECT %1 WHERE %2").arg(saleValues(row, sign).join(QStringLiteral(", ")), when));
}

struct Trigger
{
    QString name;
    QString create;
};

QList<Trigger> triggers()
{
    const QString nw = QStringLiteral("NEW");
    const QString old = QStringLiteral("OLD");
    const auto make = [](const QString& name, const QString& event, const QString& when, const QString& body) {
        return Trigger{name, QStringLiteral("CREATE TRIGGER %1 %2 WHEN %3 BEGIN %4 END").arg(name, event, when, body)};
    };
    const QString openNew = isOpen(nw);
    const QString openOld = isOpen(old);
    // A sale moves in or out of the open ones when what it owes changes, and to another day
    // or branch when its date or branch does: it comes off as it was and back on as it is.
    // One trigger for both, so a write to a settled sale runs one look at it, not two.
    return {
        make(QStringLiteral("trg_ods_sales_insert"), QStringLiteral("AFTER INSERT ON sales"), openNew,
             saleStep(nw, 1, QStringLiteral("1"))),
        make(QStringLiteral("trg_ods_sales_delete"), QStringLiteral("AFTER DELETE ON sales"), openOld,
             saleStep(old, -1, QStringLiteral("1"))),
        make(QStringLiteral("trg_ods_sales_update"),
             QStringLiteral("AFTER UPDATE OF total, paid, due_discount, branch_id, sale_date ON sales"),
             QStringLiteral("(%1) OR (%2)").arg(openOld, openNew),
             saleStep(old, -1, openOld) + QLatin1Char(' ') + saleStep(nw, 1, openNew)),
    };
}

// Every report read asks: the triggers' words are made once.
const QList<Trigger>& keptTriggers()
{
    static const QList<Trigger> all = triggers();
    return all;
}

bool inPlace(const QSqlDatabase& db, bool* readOk)
{
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name = 'open_due_day_sums' OR "
                       "tbl_name = 'open_due_day_sums' OR name LIKE 'trg\\_ods\\_%' ESCAPE '\\'"),
        [](const OpenSchema::Object& o) {
            return o.name == QLatin1String("open_due_day_sums") || o.table == QLatin1String("open_due_day_sums")
                || OpenSchema::like(u"trg\\_ods\\_%", o.name, u'\\');
        });
    if (!rows) {
        if (readOk)
            *readOk = false;
        return false;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    if (stored.value(QStringLiteral("open_due_day_sums")) != QLatin1String(kTable))
        return false;
    const QList<Trigger>& all = keptTriggers();
    if (stored.size() != all.size() + 1)
        return false;
    for (const Trigger& t : all) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

// The rows of `column` (a stored date, or a kept day) under the listed head `head`: the
// first seven characters, or the whole text when it is shorter, found on an index range.
QString underHead(const QString& column, const QString& head)
{
    return QStringLiteral("%1 >= %2 AND %1 < %2 || char(1114111) AND substr(%1,1,7) = %2").arg(column, quoted(head));
}

// The open sales the condition on "s" lets through, summed by kept day.
QString documentDays(const QString& where)
{
    const QStringList v = saleValues(QStringLiteral("s"), 1);
    QStringList sums;
    for (int i = 2; i < v.size(); ++i)
        sums << QStringLiteral("SUM(%1)").arg(v.at(i));
    return QStringLiteral("SELECT %1, %2, %3 FROM sales s WHERE %4 AND %5 GROUP BY 1, 2")
        .arg(v.at(0), v.at(1), sums.join(QStringLiteral(", ")), where, isOpen(QStringLiteral("s")));
}

QStringList installSteps(const QSqlDatabase& db)
{
    QStringList steps;
    // Triggers of the sums in any wording go first, those of another name included.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'trg\\_ods\\_%' "
                              "ESCAPE '\\'")))
        while (q.next())
            steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(q.value(0).toString());
    steps << QStringList{
        // A few thousand rows at most (a row per branch and day): dropped at once.
        QStringLiteral("DROP TABLE IF EXISTS open_due_day_sums"),
        QLatin1String(kTable),
        QLatin1String(kFillTable),
        QStringLiteral("DELETE FROM open_due_sums_fill"),
        // Every head of the stored dates (their first seven characters, or a whole shorter
        // date), one step of the date index each; only text is walked, as only text is kept.
        QStringLiteral(
            "WITH RECURSIVE h(x) AS (SELECT (SELECT substr(sale_date,1,7) FROM sales WHERE sale_date >= '' AND "
            "sale_date < x'' ORDER BY sale_date LIMIT 1) UNION ALL SELECT (SELECT substr(s.sale_date,1,7) FROM sales s "
            "WHERE s.sale_date > CASE WHEN length(h.x) = 7 THEN h.x || char(1114111) ELSE h.x END AND s.sale_date < x'' "
            "ORDER BY s.sale_date LIMIT 1) FROM h WHERE h.x IS NOT NULL) INSERT OR IGNORE INTO open_due_sums_fill (head) "
            "SELECT x FROM h WHERE x IS NOT NULL"),
    };
    for (const Trigger& t : keptTriggers()) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    return steps;
}

using Rows = QList<QStringList>;

Rows readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, bool* ok)
{
    Rows out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!ReportReads::run(q, sql, binds)) {
        *ok = false;
        return out;
    }
    const int columns = 2 + kFigureCount;
    while (q.next()) {
        QStringList row;
        for (int c = 0; c < columns; ++c)
            row << q.value(c).toString();
        out << row;
    }
    return out;
}

// The kept day `day` of every branch is what its open sales add up to.
bool dayAgrees(const QSqlDatabase& db, const QString& day, bool* ok)
{
    const QString where = QStringLiteral("s.sale_date >= ? AND s.sale_date < ? || char(1114111) AND "
                                         "substr(s.sale_date,1,10) = ?");
    QStringList nonZero;
    for (const char* f : kFigures)
        nonZero << QStringLiteral("%1 <> 0").arg(QLatin1String(f));
    const QString keptRows = QStringLiteral("SELECT branch_id, day, %1 FROM open_due_day_sums WHERE day = ? AND (%2) "
                                            "ORDER BY 1")
                                 .arg(figureList(), nonZero.join(QStringLiteral(" OR ")));
    return readRows(db, documentDays(where) + QStringLiteral(" ORDER BY 1"), {day, day, day}, ok)
        == readRows(db, keptRows, {day}, ok);
}

// The latest kept day, one picked at random and the day of a sale picked at random.
bool sumsAgree(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral(
            "SELECT (SELECT MAX(day) FROM open_due_day_sums), (SELECT day FROM open_due_day_sums ORDER BY random() "
            "LIMIT 1), (SELECT substr(sale_date,1,10) FROM sales WHERE rowid >= (SELECT ABS(RANDOM()) % "
            "(MAX(rowid) + 1) FROM sales) AND typeof(sale_date) = 'text' ORDER BY rowid LIMIT 1)"))
        || !q.next())
        return false;
    QStringList days;
    for (int i = 0; i < 3; ++i) {
        if (!q.value(i).isNull() && !days.contains(q.value(i).toString()))
            days << q.value(i).toString();
    }
    q.finish();
    bool ok = true;
    for (const QString& day : std::as_const(days)) {
        if (!dayAgrees(db, day, &ok) || !ok)
            return false;
    }
    return true;
}

bool validDay(const QString& text)
{
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

} // namespace

bool install(QSqlDatabase& db)
{
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    if (!runSteps(db, installSteps(db), "Open due sums could not be made:"))
        return false;
    return tx.commit();
}

bool fillPending(const QSqlDatabase& db)
{
    return KeptSumSql::fillListed(db, "open_due_sums_fill");
}

qint64 fillLeft(const QSqlDatabase& db)
{
    return KeptSumSql::fillCount(db, "open_due_sums_fill");
}

int fillNext(QSqlDatabase& db)
{
    QString head;
    if (const int listed = KeptSumSql::firstListed(db, "open_due_sums_fill", "head", &head,
                                                   "Open due sums could not be filled:");
        listed <= 0)
        return listed;
    const auto fail = [&db] { return KeptSumSql::rolledBack(db); };
    // The month as its documents give it, less what the triggers kept of it, both as of one
    // read and with no lock on the file's writes; only adding that in holds one. Writes
    // after the read are kept by the triggers on top, so each is counted once.
    const QString columns = QStringLiteral("branch_id, day, ") + figureList();
    const QStringList workOut{
        QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS ods_fill (branch_id INTEGER, day TEXT, %1)").arg(figureList()),
        QStringLiteral("DELETE FROM ods_fill"),
        QStringLiteral("BEGIN"),
        QStringLiteral("INSERT INTO ods_fill (%1) %2").arg(columns, documentDays(underHead(QStringLiteral("s.sale_date"), head))),
        QStringLiteral("INSERT INTO ods_fill (%1) SELECT branch_id, day, %2 FROM main.open_due_day_sums WHERE %3")
            .arg(columns, figureList(QStringLiteral("-")), underHead(QStringLiteral("day"), head)),
        QStringLiteral("COMMIT"),
    };
    if (!runSteps(db, workOut, "Open due sums could not be filled:"))
        return fail();
    QStringList sums;
    for (const char* f : kFigures)
        sums << QStringLiteral("SUM(%1)").arg(QLatin1String(f));
    const QStringList add{
        QStringLiteral("BEGIN IMMEDIATE"),
        upsert(QStringLiteral("SELECT branch_id, day, %1 FROM ods_fill WHERE 1 GROUP BY branch_id, day")
                   .arg(sums.join(QStringLiteral(", ")))),
        QStringLiteral("DELETE FROM open_due_sums_fill WHERE head = %1").arg(quoted(head)),
        QStringLiteral("COMMIT"),
    };
    if (!runSteps(db, add, "Open due sums could not be filled:"))
        return fail();
    return 1;
}

bool rebuild(QSqlDatabase& db)
{
    if (!install(db))
        return false;
    for (;;) {
        const int step = fillNext(db);
        if (step <= 0)
            return step == 0;
    }
}

bool ensureSchema(QSqlDatabase& db)
{
    {
        if (OpenSchema::countOf(db, "table", {QStringLiteral("sales")}).value_or(0) == 0)
            return false;
        QSqlQuery q(db);
        q.exec(QLatin1String(kFillTable));
    }
    bool readOk = true;
    if (inPlace(db, &readOk) && (fillPending(db) || sumsAgree(db)))
        return true;
    if (!readOk)
        return false;
    if (install(db))
        return true;
    // Without the triggers the report reads the documents.
    QSqlQuery q(db);
    for (const Trigger& t : triggers())
        q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name));
    return false;
}

bool kept(const QSqlDatabase& db)
{
    return inPlace(db, nullptr) && !fillPending(db);
}

std::optional<Totals> read(const QSqlDatabase& db, const QString& from, const QString& end,
                           const QString& branchFilter, int decimals)
{
    if ((decimals != 2 && decimals != 3) || !validDay(from) || !validDay(end) || !kept(db))
        return std::nullopt;
    const QString unit = decimals == 2 ? QStringLiteral("cents") : QStringLiteral("mills");
    QSqlQuery q(db);
    if (!ReportReads::run(q,
                          QStringLiteral("SELECT COALESCE(SUM(d.sale_count),0), COALESCE(SUM(d.total_%1),0), "
                                         "COALESCE(SUM(d.paid_%1),0), COALESCE(SUM(d.open_%1),0) FROM "
                                         "open_due_day_sums d WHERE d.day >= ? AND d.day < ?%2")
                              .arg(unit, branchFilter),
                          {from, end})
        || !q.next())
        return std::nullopt;
    // Whole units summed as integers: exact, whatever the order the sales came in.
    const double scale = decimals == 2 ? 100.0 : 1000.0;
    Totals t;
    t.count = int(q.value(0).toLongLong());
    t.total = double(q.value(1).toLongLong()) / scale;
    t.paid = double(q.value(2).toLongLong()) / scale;
    t.open = double(q.value(3).toLongLong()) / scale;
    return t;
}

} // namespace OpenDueSums
