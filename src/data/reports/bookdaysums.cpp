/*
 * Expenses, job sheets and purchase returns are each summed per branch and day into a small SQLite
 * table, so that a period is answered by adding a few kept rows instead of scanning documents. One
 * description per book generates the table, its triggers, the query that fills it and the query
 * that checks it, so all of them count a document the same way. At open, or later for a large
 * book, the stored schema and a sample of days are compared with the documents, and the sums are
 * made again when they differ. The answer is remembered per file and book in a map shared by all
 * connections under a mutex. The period readers consult it first and return nullopt when the sums
 * can't be used, which is not the same as a period of zeros.
 */
#include "data/reports/bookdaysums.h"
#include "data/schema/openschema.h"

#include "data/schema/keptafteropen.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDir>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

namespace BookDaySums {

namespace {

// One column of a sums table with the SQL that computes it. The same expression runs against NEW
// and OLD in the triggers and against the alias d in the fill and the check, so it may read
// nothing but the document's own row.
struct Column
{
    const char* name;
    const char* expr; // of the document row %1
};

// Everything that differs between the books. Changing any text here changes the generated table or
// trigger SQL, which inPlace() compares with the stored one, so the sums are rebuilt when the book
// is next ensured.
struct KeptBook
{
    Book book;
    const char* documents;
    const char* date;      // the document row %1's date
    const char* sums;
    QList<Column> keys;    // after branch_id and day
    // agree() adds up the first figure and compares it with COUNT(*) of the dated documents, so it
    // has to be exactly 1 for each document.
    QList<Column> figures; // the first is the count of documents
    // An update that touches none of these columns fires no trigger. Each column read by the date,
    // a key or a figure must therefore be listed, or the sums would drift from the documents.
    const char* watched;   // the columns an update moves the sums by
};

// Amounts are kept as whole millionths, so 12.34 becomes 12340000 and taking a document off
// removes exactly what adding it put in, where floating sums would leave remainders. A job with
// paid_amount 500 and due_discount 50 gives paid_micro 450000000; once cancelled it still gives
// that, while its live figures become 0. The COALESCEs keep the results from being NULL, which the
// NOT NULL columns would refuse. The key `named` tells a NULL category from an empty one, since
// both are stored as ''.
const QList<KeptBook>& keptBooks()
{
    static const QList<KeptBook> books = {
        {Book::Expenses,
         "expenses",
         "%1.expense_date",
         "expense_day_sums",
         {{"category", "COALESCE(%1.category,'')"}, {"named", "(%1.category IS NOT NULL)"}},
         {{"expense_count", "1"}, {"amount_micro", "CAST(ROUND(COALESCE(%1.amount,0) * 1000000) AS INTEGER)"}},
         "amount, category, expense_date, branch_id"},
        // Only a cancelled job is left out of the income (a job without a status counts);
        // what a job took counts whatever became of it since. What it took is money: its
        // paid total as DocumentDue::jobPaid reads it (the advance alone until a collection
        // was recorded) less the collections' discounts that total holds.
        {Book::Jobs,
         "jobsheets",
         "%1.job_date",
         "job_day_sums",
         {},
         {{"job_count", "1"},
          {"paid_micro", "CAST(ROUND(((CASE WHEN COALESCE(%1.paid_amount,0) > 0.009 THEN COALESCE(%1.paid_amount,0) "
                         "ELSE COALESCE(%1.advance,0) END) - COALESCE(%1.due_discount,0)) * 1000000) AS INTEGER)"},
          {"live_count", "(COALESCE(%1.status,'') <> 'Cancelled')"},
          {"estimate_micro", "(CASE WHEN COALESCE(%1.status,'') <> 'Cancelled' THEN "
                             "CAST(ROUND(COALESCE(%1.estimated_cost,0) * 1000000) AS INTEGER) ELSE 0 END)"},
          {"live_paid_micro", "(CASE WHEN COALESCE(%1.status,'') <> 'Cancelled' THEN "
                              "CAST(ROUND(((CASE WHEN COALESCE(%1.paid_amount,0) > 0.009 THEN COALESCE(%1.paid_amount,0) "
                              "ELSE COALESCE(%1.advance,0) END) - COALESCE(%1.due_discount,0)) * 1000000) AS INTEGER) "
                              "ELSE 0 END)"},
          {"due_discount_micro", "(CASE WHEN COALESCE(%1.status,'') <> 'Cancelled' THEN "
                                 "CAST(ROUND(COALESCE(%1.due_discount,0) * 1000000) AS INTEGER) ELSE 0 END)"}},
         "estimated_cost, paid_amount, advance, due_discount, status, job_date, branch_id"},
        // A return without a return date counts by the day it was recorded.
        {Book::PurchaseReturns,
         "purchase_returns",
         "COALESCE(NULLIF(%1.return_date,''), %1.created_at)",
         "purchase_return_day_sums",
         {},
         {{"return_count", "1"}, {"total_micro", "CAST(ROUND(COALESCE(%1.total_amount,0) * 1000000) AS INTEGER)"}},
         "total_amount, return_date, created_at, branch_id"},
    };
    return books;
}

// Each Book value needs an entry in keptBooks(): one without an entry gets the first, the
// expenses.
const KeptBook& keptBook(Book book)
{
    for (const KeptBook& b : keptBooks()) {
        if (b.book == book)
            return b;
    }
    return keptBooks().first();
}

// Every %1 in the date text is replaced, so the purchase returns' fallback to created_at reads the
// same row as their return_date.
QString dateOf(const KeptBook& b, const QString& row)
{
    return QString::fromLatin1(b.date).arg(row);
}

QString names(const QList<Column>& columns)
{
    QStringList out;
    for (const Column& c : columns)
        out << QLatin1String(c.name);
    return out.join(QStringLiteral(", "));
}

// The expressions in column order; the callers pair them with names() or with the columns by
// position.
QStringList exprs(const QList<Column>& columns, const QString& row)
{
    QStringList out;
    for (const Column& c : columns) {
        const QString expr = QString::fromLatin1(c.expr);
        // The counts are the bare constant 1, and arg() warns when a text has no place marker to
        // fill.
        out << (expr.contains(QLatin1String("%1")) ? expr.arg(row) : expr);
    }
    return out;
}

// branch_id, day and the book's own keys.
QString keyNames(const KeptBook& b)
{
    // This one text serves as the column list, the primary key and the upsert's conflict target,
    // and takeStep() splits it again at ", ", so the separator has to stay the same.
    return b.keys.isEmpty() ? QStringLiteral("branch_id, day") : QStringLiteral("branch_id, day, ") + names(b.keys);
}

// The values for keyNames(), in the same order. A document without a branch goes under branch 0,
// and the day is the first ten characters of the date, so "2024-03-05 14:22:01" counts on
// "2024-03-05".
QStringList keyExprs(const KeptBook& b, const QString& row)
{
    return QStringList{QStringLiteral("COALESCE(%1.branch_id,0)").arg(row),
                       QStringLiteral("substr(%1,1,10)").arg(dateOf(b, row))}
        + exprs(b.keys, row);
}

// SQLite keeps the text of a CREATE statement, and inPlace() compares it with this one character
// for character, so even a change of spacing here causes a rebuild. Without a rowid the rows are
// stored in the order of the primary key: branch, then day.
QString sumsTable(const KeptBook& b)
{
    QStringList columns{QStringLiteral("branch_id INTEGER NOT NULL"), QStringLiteral("day TEXT NOT NULL")};
    // Of the extra keys just `category` is text; another text key would have to be named in this
    // condition to get the right column type.
    for (const Column& c : b.keys)
        columns << QStringLiteral("%1 %2 NOT NULL")
                       .arg(QLatin1String(c.name),
                            QLatin1String(c.name) == QLatin1String("category") ? QStringLiteral("TEXT")
                                                                               : QStringLiteral("INTEGER"));
    for (const Column& c : b.figures)
        columns << QStringLiteral("%1 INTEGER NOT NULL DEFAULT 0").arg(QLatin1String(c.name));
    return QStringLiteral("CREATE TABLE %1 (%2, PRIMARY KEY (%3)) WITHOUT ROWID")
        .arg(QLatin1String(b.sums), columns.join(QStringLiteral(", ")), keyNames(b));
}

// Adds the document `row` to its day; a document without a date is in no day.
QString addStep(const KeptBook& b, const QString& row)
{
    // The first document of a key inserts the row and later ones add to it: expenses of 10 and 5
    // under the same key leave expense_count 2 and amount_micro 15000000.
    QStringList merge;
    for (const Column& c : b.figures)
        merge << QStringLiteral("%1 = %1 + excluded.%1").arg(QLatin1String(c.name));
    return QStringLiteral("INSERT INTO %1 (%2, %3) SELECT %4, %5 WHERE %6 IS NOT NULL ON CONFLICT(%2) DO UPDATE SET %7;")
        .arg(QLatin1String(b.sums), keyNames(b), names(b.figures), keyExprs(b, row).join(QStringLiteral(", ")),
             exprs(b.figures, row).join(QStringLiteral(", ")), dateOf(b, row), merge.join(QStringLiteral(", ")));
}

// Takes the document `row` off its day, found by its whole key.
QString takeStep(const KeptBook& b, const QString& row)
{
    // A document without a date has a NULL day, which equals nothing, so the update touches no
    // row, just as addStep() added none. A row whose last document leaves stays in the table with
    // zeros; the readers skip such rows by their count.
    QStringList take;
    const QStringList figures = exprs(b.figures, row);
    for (int i = 0; i < b.figures.size(); ++i)
        take << QStringLiteral("%1 = %1 - %2").arg(QLatin1String(b.figures.at(i).name), figures.at(i));
    QStringList match;
    const QStringList keys = keyNames(b).split(QStringLiteral(", "));
    const QStringList values = keyExprs(b, row);
    for (int i = 0; i < keys.size(); ++i)
        match << QStringLiteral("%1 = %2").arg(keys.at(i), values.at(i));
    return QStringLiteral("UPDATE %1 SET %2 WHERE %3;")
        .arg(QLatin1String(b.sums), take.join(QStringLiteral(", ")), match.join(QStringLiteral(" AND ")));
}

struct Trigger
{
    QString name;
    QString create;
};

// An update takes the OLD row off before it adds the NEW one, each by its own key. An expense of
// 10 moved from 1 March to 2 March thus lowers the first day by 10 and raises the second by 10,
// and a changed branch or category moves in the same way.
QList<Trigger> triggers(const KeptBook& b)
{
    const QString doc = QLatin1String(b.documents);
    const QString prefix = QStringLiteral("trg_%1_book_day_").arg(doc);
    const QString newRow = QStringLiteral("NEW");
    const QString oldRow = QStringLiteral("OLD");
    return {
        {prefix + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON %2 BEGIN %3 END").arg(prefix, doc, addStep(b, newRow))},
        {prefix + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON %2 BEGIN %3 END").arg(prefix, doc, takeStep(b, oldRow))},
        {prefix + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
             .arg(prefix, QLatin1String(b.watched), doc, takeStep(b, oldRow), addStep(b, newRow))},
    };
}

// The figures of the documents `d` that `where` lets through, by their kept key.
QString documentsByKeySql(const KeptBook& b, const QString& where)
{
    // `where` is appended straight after a condition, so it is either empty, for the whole table,
    // or begins with " AND ".
    QStringList sums;
    for (const QString& f : exprs(b.figures, QStringLiteral("d")))
        sums << QStringLiteral("SUM(%1)").arg(f);
    // The grouping goes by column position: the keys come first in the select, so expenses group
    // by 1 to 4 (branch, day, category, named) and the other two books by 1 and 2.
    QStringList groups;
    for (qsizetype i = 1; i <= 2 + b.keys.size(); ++i)
        groups << QString::number(i);
    return QStringLiteral("SELECT %1, %2 FROM %3 d WHERE %4 IS NOT NULL%5 GROUP BY %6")
        .arg(keyExprs(b, QStringLiteral("d")).join(QStringLiteral(", ")), sums.join(QStringLiteral(", ")),
             QLatin1String(b.documents), dateOf(b, QStringLiteral("d")), where, groups.join(QStringLiteral(", ")));
}

// Tells whether the stored table and triggers are the ones this code would create. `ok` is set to
// false when the schema could not be read and is otherwise left alone, so the caller sets it to
// true beforehand and can tell a failed read from a real difference.
bool inPlace(const QSqlDatabase& db, const KeptBook& b, bool* ok)
{
    const QString sums = QLatin1String(b.sums);
    const QString documents = QLatin1String(b.documents);
    // The underscores of the pattern stand for any character, as LIKE reads them.
    const QString pattern = QStringLiteral("trg_%1_book_day_%").arg(documents);
    // The condition stands here twice, as SQL and as a predicate, and both must let the same
    // objects through; change them together.
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE (type = 'table' AND name = ?) "
                       "OR (type = 'trigger' AND tbl_name = ? AND name LIKE ?)"),
        [&](const OpenSchema::Object& o) {
            return (o.type == QLatin1String("table") && o.name == sums)
                || (o.type == QLatin1String("trigger") && o.table == documents && OpenSchema::like(pattern, o.name));
        },
        {sums, documents, pattern});
    if (!rows) {
        *ok = false;
        return false;
    }
    QHash<QString, QString> stored;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    // A missing table or trigger gives an empty text here, which never equals the expected SQL, so
    // absence counts as a difference.
    if (stored.value(QLatin1String(b.sums)) != sumsTable(b))
        return false;
    for (const Trigger& t : triggers(b)) {
        if (stored.value(t.name) != t.create)
            return false;
    }
    return true;
}

// Makes the sums from nothing, whatever was there before. A failed step returns before the commit,
// and ensureKept() then marks the book as not ready.
bool rebuild(QSqlDatabase& db, const KeptBook& b)
{
    // The table, its figures and the triggers go in together, so no write can fall between
    // the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(QLatin1String(b.sums)),
        sumsTable(b),
        QStringLiteral("INSERT INTO %1 (%2, %3) %4")
            .arg(QLatin1String(b.sums), keyNames(b), names(b.figures), documentsByKeySql(b, QString())),
    };
    // The triggers come after the fill and replace any of the same name whose text was different.
    for (const Trigger& t : triggers(b)) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(t.name);
        steps << t.create;
    }
    QSqlQuery q(db);
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Book day sums could not be made:" << q.lastError().text() << sql.left(160);
            return false;
        }
    }
    return tx.commit();
}

// One key's figures, the key as text, the figures in column order; rows that hold nothing
// (every document of theirs moved away) are left out.
using KeyedRows = QMap<QString, QList<qint64>>;

// Used for the kept rows and for the freshly summed ones, so that both sides of the check are
// built alike.
bool readKeyed(QSqlQuery& q, int keyCount, int figureCount, KeyedRows* out)
{
    while (q.next()) {
        QStringList key;
        for (int i = 0; i < keyCount; ++i)
            key << q.value(i).toString();
        QList<qint64> figures;
        bool any = false;
        for (int i = 0; i < figureCount; ++i) {
            figures << q.value(keyCount + i).toLongLong();
            any = any || figures.last() != 0;
        }
        // The separator is a control character, so that neighbouring key parts can't run together
        // into the same text. Rows of zeros are dropped because takeStep() leaves them behind,
        // while a fresh sum has no row for such a key.
        if (any)
            out->insert(key.join(QChar(0x1f)), figures);
    }
    // next() returns false at the end and on an error alike; the error type tells them apart, so a
    // broken read isn't taken for a short result.
    return q.lastError().type() == QSqlError::NoError;
}

// The documents of one branch and day as the triggers would have kept them.
bool freshDay(const QSqlDatabase& db, const KeptBook& b, qint64 branch, const QString& day, KeyedRows* out)
{
    // By the (branch, date) index where the day is one.
    const QString date = dateOf(b, QStringLiteral("d"));
    // Branch 0 stands for documents with a NULL branch as well, so it needs the COALESCE; for
    // other branches the bare column is compared, which an index can serve.
    QString where = branch != 0 ? QStringLiteral(" AND d.branch_id = ?") : QStringLiteral(" AND COALESCE(d.branch_id,0) = ?");
    where += QStringLiteral(" AND substr(%1,1,10) = ?").arg(date);
    QVariantList binds{branch, day};
    // The range selects nothing beyond what substr() does; it is there for the index. For
    // "2024-03-05" it runs from that text up to "2024-03-06", which takes in "2024-03-05
    // 23:59:00". For a text that is no date, date() would give NULL and shut out every row, so the
    // range is left off.
    if (QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).isValid()) {
        where += QStringLiteral(" AND %1 >= ? AND %1 < date(?, '+1 day')").arg(date);
        binds << day << day;
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(documentsByKeySql(b, where)))
        return false;
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    return q.exec() && readKeyed(q, 2 + int(b.keys.size()), int(b.figures.size()), out);
}

// As many documents as kept, and a few days (the two latest and three picked at random) as
// their documents add up.
bool agree(const QSqlDatabase& db, const KeptBook& b)
{
    // Comparing the counts finds documents added or deleted while no trigger was in place. With no
    // documents and no sums both sides are 0, no day is drawn, and the two agree.
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT (SELECT COALESCE(SUM(%1),0) FROM %2), (SELECT COUNT(*) FROM %3 d WHERE %4 IS NOT NULL)")
                    .arg(QLatin1String(b.figures.first().name), QLatin1String(b.sums), QLatin1String(b.documents),
                         dateOf(b, QStringLiteral("d"))))
        || !q.next() || q.value(0).toLongLong() != q.value(1).toLongLong())
        return false;
    q.finish();
    // The unit drawn is a branch with a day, so the two latest may be one day in two branches.
    // UNION drops a pair drawn twice, which leaves at most five to sum again.
    if (!q.exec(QStringLiteral("SELECT branch_id, day FROM (SELECT DISTINCT branch_id, day FROM %1 ORDER BY day DESC "
                               "LIMIT 2) UNION SELECT branch_id, day FROM (SELECT DISTINCT branch_id, day FROM %1 "
                               "ORDER BY random() LIMIT 3)")
                    .arg(QLatin1String(b.sums))))
        return false;
    QList<std::pair<qint64, QString>> days;
    while (q.next())
        days.append({q.value(0).toLongLong(), q.value(1).toString()});
    q.finish();
    for (const auto& [branch, day] : std::as_const(days)) {
        KeyedRows fresh;
        if (!freshDay(db, b, branch, day, &fresh))
            return false;
        QSqlQuery k(db);
        k.setForwardOnly(true);
        if (!k.prepare(QStringLiteral("SELECT %1, %2 FROM %3 WHERE branch_id = ? AND day = ?")
                           .arg(keyNames(b), names(b.figures), QLatin1String(b.sums))))
            return false;
        k.addBindValue(branch);
        k.addBindValue(day);
        KeyedRows held;
        // Both maps hold the whole key with its figures, so a missing category, an extra one or a
        // single differing amount makes the day disagree.
        if (!k.exec() || !readKeyed(k, 2 + int(b.keys.size()), int(b.figures.size()), &held) || held != fresh)
            return false;
    }
    return true;
}

// By file and book, so that every connection to the file (a report job's, the run that
// checks the sums after the open) reads the same answer.
QHash<QString, bool>& ready()
{
    static QHash<QString, bool> known;
    return known;
}

// Guards ready(), which connections on different threads may use; touch the map only while holding
// this lock.
QMutex& readyLock()
{
    static QMutex lock;
    return lock;
}

// The key is the file's path, not the connection's name. Cleaning the path and its separators
// makes differently written forms of one path, such as "C:\shop\a.db" and "C:/shop/a.db" on
// Windows, share an entry.
QString readyKey(const QSqlDatabase& db, const KeptBook& b)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(db.databaseName())) + QLatin1Char('|') + QLatin1String(b.sums);
}

void setReady(const QSqlDatabase& db, const KeptBook& b, bool isReady)
{
    QMutexLocker lock(&readyLock());
    ready().insert(readyKey(db, b), isReady);
}

// Checks one book, rebuilds it if needed and records the outcome, a failure included, so that the
// readers turn away from sums that could not be confirmed. The costlier agree() runs only once the
// schema matches.
bool ensureKept(QSqlDatabase& db, const KeptBook& b)
{
    bool ok = true;
    bool isReady = inPlace(db, b, &ok) && agree(db, b);
    // When the schema could not be read nothing is known to be wrong with the sums, so they are
    // not rebuilt, just marked as not ready.
    if (ok && !isReady)
        isReady = rebuild(db, b);
    setReady(db, b, isReady);
    return isReady;
}

// Days are compared as text in SQL, which puts them in calendar order only in this padded form;
// "2024-3-5" would sort after "2024-10-01".
bool isDay(const QString& text)
{
    return text.size() == 10 && QDate::fromString(text, QStringLiteral("yyyy-MM-dd")).isValid();
}

// The kept rows of the period: `select` over the sums table, `groupBy` after the period's
// conditions. nullopt when not kept, the bounds are not days, or the read failed.
std::optional<QSqlQuery> readPeriod(const QSqlDatabase& db, Book book, const QString& select, const QString& from,
                                    const QString& before, const QString& branchFilter, const QString& tail)
{
    // The period includes `from` and excludes `before`, so March 2024 is "2024-03-01" to
    // "2024-04-01". An empty `from` means since the first kept day, but `before` is always
    // required.
    const KeptBook& b = keptBook(book);
    if ((!from.isEmpty() && !isDay(from)) || !isDay(before) || !kept(db, book))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // `branchFilter` is put in as SQL right after this range, so it has to bring its own leading "
    // AND " and name the sums table's columns.
    const QString range = from.isEmpty() ? QStringLiteral("day < ?") : QStringLiteral("day >= ? AND day < ?");
    if (!q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3%4 %5")
                       .arg(select, QLatin1String(b.sums), range, branchFilter, tail)))
        return std::nullopt;
    if (!from.isEmpty())
        q.addBindValue(from);
    q.addBindValue(before);
    if (!q.exec())
        return std::nullopt;
    return q;
}

// Applied after SQLite has added the whole numbers, so the conversion to floating point comes once
// per total: 1234560000 gives 1234.56.
double money(const QVariant& micro)
{
    return double(micro.toLongLong()) / 1000000.0;
}

// Reads six columns from `at` on, in the order jobSums() selects them; the two must change
// together. `at` is 0 for a plain total and 1 when the day comes first.
Jobs jobsOf(const QSqlQuery& q, int at)
{
    Jobs j;
    j.count = q.value(at).toInt();
    j.paid = money(q.value(at + 1));
    j.liveCount = q.value(at + 2).toInt();
    j.estimate = money(q.value(at + 3));
    j.livePaid = money(q.value(at + 4));
    j.dueDiscount = money(q.value(at + 5));
    return j;
}

QString jobSums()
{
    return QStringLiteral("SUM(job_count), SUM(paid_micro), SUM(live_count), SUM(estimate_micro), "
                          "SUM(live_paid_micro), SUM(due_discount_micro)");
}

} // namespace

Jobs& Jobs::operator+=(const Jobs& o)
{
    count += o.count;
    paid += o.paid;
    liveCount += o.liveCount;
    estimate += o.estimate;
    livePaid += o.livePaid;
    dueDiscount += o.dueDiscount;
    return *this;
}

bool ensureSchema(QSqlDatabase& db)
{
    bool all = true;
    // ensureKept() stands before `&& all`, so a failure in one book doesn't keep the later ones
    // from being ensured.
    for (const KeptBook& b : keptBooks())
        all = ensureKept(db, b) && all;
    return all;
}

// For a book that ensureAtOpen() left: this checks or fills it and, if that works, turns its
// remembered answer to ready.
bool ensureBook(QSqlDatabase& db, Book book)
{
    return ensureKept(db, keptBook(book));
}

// Returns the books too large to check now; each stays unused until ensureBook() or ensureSchema()
// has dealt with it. A book that was tried and failed is not in the list; its failure shows only
// through kept().
QList<Book> ensureAtOpen(QSqlDatabase& db)
{
    QList<Book> left;
    for (const KeptBook& b : keptBooks()) {
        // The check counts the book's documents, and the fill sums them all.
        if (KeptAfterOpen::smallEnough(db, b.documents)) {
            ensureKept(db, b);
        } else {
            // Recorded explicitly, because with no entry kept() would go by the schema alone and
            // let sums be read whose figures have not been checked in this run.
            setReady(db, b, false);
            left.append(b.book);
        }
    }
    return left;
}

bool kept(const QSqlDatabase& db, Book book)
{
    const KeptBook& b = keptBook(book);
    {
        // The lock covers just the lookup and is released before the schema is queried below.
        QMutexLocker lock(&readyLock());
        const auto known = ready().constFind(readyKey(db, b));
        if (known != ready().cend())
            return known.value();
    }
    // A file no open of this program has looked at: the sums are kept when their table and
    // triggers are in place.
    bool ok = true;
    // This answer isn't remembered, so until the book is ensured each call reads the schema again.
    // The figures themselves are not compared here.
    return inPlace(db, b, &ok) && ok;
}

std::optional<QList<Category>> expenseCategories(const QSqlDatabase& db, const QString& from, const QString& before,
                                                 const QString& branchFilter)
{
    auto q = readPeriod(db, Book::Expenses, QStringLiteral("category, named, SUM(amount_micro), SUM(expense_count)"),
                        from, before, branchFilter, QStringLiteral("GROUP BY category, named"));
    if (!q)
        return std::nullopt;
    QList<Category> out;
    while (q->next()) {
        // Tested on the count, not the amount: a category whose documents add up to 0 is still
        // listed, while one that all its documents have left is not.
        if (q->value(3).toLongLong() > 0)
            out.append({q->value(0).toString(), q->value(1).toInt() != 0, money(q->value(2))});
    }
    return out;
}

namespace {

// The period's expenses summed by one key of their kept rows (a day, a category).
std::optional<QMap<QString, double>> expensesBy(const QSqlDatabase& db, const QString& key, const QString& from,
                                                const QString& before, const QString& branchFilter)
{
    // `key` is an SQL expression over the sums table and becomes the first column, which the
    // grouping refers to. Grouped by category alone, NULL and empty categories fall together under
    // the empty key.
    auto q = readPeriod(db, Book::Expenses, key + QStringLiteral(", SUM(amount_micro), SUM(expense_count)"), from,
                        before, branchFilter, QStringLiteral("GROUP BY 1"));
    if (!q)
        return std::nullopt;
    QMap<QString, double> out;
    while (q->next()) {
        if (q->value(2).toLongLong() > 0)
            out[q->value(0).toString()] += money(q->value(1));
    }
    return out;
}

} // namespace

// "Rent" and "RENT" are added together under "rent". SQLite's own lower() folds ASCII letters
// only, so accented capitals stay as they are.
std::optional<QMap<QString, double>> expensesByLowerCategory(const QSqlDatabase& db, const QString& from,
                                                             const QString& before, const QString& branchFilter)
{
    return expensesBy(db, QStringLiteral("lower(category)"), from, before, branchFilter);
}

// A day without expenses has no entry, so a caller that shows each day must take a missing one as
// 0.
std::optional<QMap<QString, double>> expenseDays(const QSqlDatabase& db, const QString& from, const QString& before,
                                                 const QString& branchFilter)
{
    return expensesBy(db, QStringLiteral("day"), from, before, branchFilter);
}

// A sum without grouping gives one row even when no day matches, and its NULLs read as 0. An empty
// period is therefore a Jobs of zeros, and nullopt means that the sums gave no answer.
std::optional<Jobs> jobs(const QSqlDatabase& db, const QString& from, const QString& before, const QString& branchFilter)
{
    auto q = readPeriod(db, Book::Jobs, jobSums(), from, before, branchFilter, QString());
    if (!q || !q->next())
        return std::nullopt;
    return jobsOf(*q, 0);
}

std::optional<QMap<QString, Jobs>> jobDays(const QSqlDatabase& db, const QString& from, const QString& before,
                                           const QString& branchFilter)
{
    auto q = readPeriod(db, Book::Jobs, QStringLiteral("day, ") + jobSums(), from, before, branchFilter,
                        QStringLiteral("GROUP BY day"));
    if (!q)
        return std::nullopt;
    QMap<QString, Jobs> out;
    while (q->next()) {
        // Column 1 is job_count, which includes cancelled jobs: a day with nothing but cancelled
        // ones is returned with a liveCount of 0, while a day its jobs were all moved from is
        // skipped.
        if (q->value(1).toLongLong() > 0)
            out[q->value(0).toString()] += jobsOf(*q, 1);
    }
    return out;
}

// As with jobs(), a period without returns gives a count and total of 0, and nullopt is left for
// sums that could not be read.
std::optional<Returns> purchaseReturns(const QSqlDatabase& db, const QString& from, const QString& before,
                                       const QString& branchFilter)
{
    auto q = readPeriod(db, Book::PurchaseReturns, QStringLiteral("SUM(return_count), SUM(total_micro)"), from, before,
                        branchFilter, QString());
    if (!q || !q->next())
        return std::nullopt;
    return Returns{q->value(0).toInt(), money(q->value(1))};
}

} // namespace BookDaySums
