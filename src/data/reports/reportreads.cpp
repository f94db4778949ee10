/*
 * Reads what the reports pages need from SQLite: the creator names behind the employee filter, and
 * table reports as a summary, one page or a full pass in chunks. Names are found by repeated MIN
 * queries that step past the last value found, then trimmed, deduplicated and sorted in memory.
 * The table readers build their SQL from the same PagedStatement and follow its `then` link
 * recursively, so linked statements read as one list. Nothing is shared between calls: every
 * function works on the connection it is given, and failures come back as false, an empty list or
 * `ok` unset.
 */
#include "data/reports/reportreads.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <limits>

namespace ReportReads {

namespace {

// The names of one table's creators with `where` ("branch_id=?", "branch_id IS NULL" or
// "1") holding, one index seek per name.
void creatorsOf(const QSqlDatabase& db, const QString& table, const QString& where, const QVariant& bind,
                QStringList* out)
{
    // MIN without GROUP BY returns a row even when nothing matches, so the end of the names shows
    // as a NULL value rather than a missing row. Rows with a NULL creator fail the comparison and
    // are never reported. For creators Ann, Bob, Bob the query runs three times: Ann, Bob, NULL.
    const QString next =
        QStringLiteral("SELECT MIN(created_by) FROM %1 WHERE %2 AND created_by > ?").arg(table, where);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(next))
        return;
    QString last = QString(QLatin1String(""));
    for (int guard = 0; guard < 100000; ++guard) {
        if (!bind.isNull())
            q.bindValue(0, bind);
        // A null `bind` means `where` has no placeholder of its own, so the last name moves from
        // position 1 to position 0.
        q.bindValue(bind.isNull() ? 0 : 1, last);
        if (!q.exec() || !q.next() || q.value(0).isNull())
            return;
        last = q.value(0).toString();
        out->append(last);
    }
}

// The branch ids a table's rows carry, one seek per id, and whether some row has none.
QList<qint64> branchIdsOf(const QSqlDatabase& db, const QString& table, bool* hasNull)
{
    QList<qint64> ids;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.prepare(QStringLiteral("SELECT MIN(branch_id) FROM %1 WHERE branch_id > ?").arg(table))) {
        // Starting from the lowest value rather than 0 lets negative ids be found too.
        qint64 last = std::numeric_limits<qint64>::min();
        for (int guard = 0; guard < 100000; ++guard) {
            q.bindValue(0, last);
            if (!q.exec() || !q.next() || q.value(0).isNull())
                break;
            last = q.value(0).toLongLong();
            ids.append(last);
        }
    }
    // NULL never satisfies `branch_id > ?`, so the walk above cannot see these rows and they need
    // a query of their own.
    QSqlQuery n(db);
    *hasNull = n.exec(QStringLiteral("SELECT 1 FROM %1 WHERE branch_id IS NULL LIMIT 1").arg(table)) && n.next();
    return ids;
}

// The branch view a filter of DatabaseManager::branchFilterSql stands for: one branch, the
// branches of the branches table, every row (no filter), or nothing.
void creatorsInView(const QSqlDatabase& db, const QString& table, const QString& filter, QStringList* out)
{
    const QString f = filter.trimmed();
    // Without a filter each branch is still walked apart, which keeps `branch_id` fixed in every
    // creator query. Only this view takes in rows that have no branch.
    if (f.isEmpty()) {
        bool hasNull = false;
        for (qint64 id : branchIdsOf(db, table, &hasNull))
            creatorsOf(db, table, QStringLiteral("branch_id=?"), id, out);
        if (hasNull)
            creatorsOf(db, table, QStringLiteral("branch_id IS NULL"), QVariant(), out);
        return;
    }
    // `\S*` admits a table alias before the column: "AND s.branch_id=3" captures 3. The alias is
    // dropped, since the queries here name the table without one. The anchors keep a filter with
    // further conditions from passing as a single branch.
    static const QRegularExpression one(QStringLiteral("^AND\\s+\\S*branch_id=(\\d+)$"));
    const QRegularExpressionMatch m = one.match(f);
    if (m.hasMatch()) {
        creatorsOf(db, table, QStringLiteral("branch_id=?"), m.captured(1).toLongLong(), out);
        return;
    }
    // The table's own branch ids are walked and checked against the known ones, so a branch
    // without rows costs no creator query, and ids no longer in `branches` are left out.
    if (f.endsWith(QLatin1String("IN (SELECT id FROM branches)"))) {
        bool hasNull = false;
        QSet<qint64> known;
        QSqlQuery b(db);
        if (b.exec(QStringLiteral("SELECT id FROM branches")))
            while (b.next())
                known.insert(b.value(0).toLongLong());
        for (qint64 id : branchIdsOf(db, table, &hasNull))
            if (known.contains(id))
                creatorsOf(db, table, QStringLiteral("branch_id=?"), id, out);
    }
    // Anything else ("AND 0=1") sees no documents.
}

} // namespace

QStringList documentCreators(const QSqlDatabase& db, const QString& salesFilter, const QString& purchasesFilter)
{
    QStringList raw;
    creatorsInView(db, QStringLiteral("sales"), salesFilter, &raw);
    creatorsInView(db, QStringLiteral("purchases"), purchasesFilter, &raw);
    creatorsOf(db, QStringLiteral("jobsheets"), QStringLiteral("1"), QVariant(), &raw);
    QStringList names;
    QSet<QString> seen;
    // Duplicates are judged after trimming but with regard to case: "Ann " and "Ann" merge, "Ann"
    // and "ann" both stay. The stable sort then keeps such a pair in the order found.
    for (const QString& r : raw) {
        const QString name = r.trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
        seen.insert(name);
        names.append(name);
    }
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// On failure the first error text is kept and the figures stay as they were. Sums are matched by
// column position and the longer list wins: {10, 0} plus {5, 2, 7} gives {15, 2, 7}.
void addSummary(PagedSummary* summary, const PagedSummary& more)
{
    if (!more.ok) {
        summary->ok = false;
        if (summary->error.isEmpty())
            summary->error = more.error;
        return;
    }
    summary->rows += more.rows;
    for (int c = 0; c < more.sums.size(); ++c) {
        if (c < summary->sums.size())
            summary->sums[c] += more.sums.at(c);
        else
            summary->sums.append(more.sums.at(c));
    }
}

namespace {

PagedSummary readOwnSummary(const QSqlDatabase& db, const PagedStatement& statement)
{
    PagedSummary out;
    QStringList select{QStringLiteral("COUNT(*)")};
    // TOTAL gives 0.0 over no rows, where SUM gives NULL. A column outside `cells` selects 0, so
    // the later results keep their positions.
    for (int c : statement.summed)
        select.append(QStringLiteral("TOTAL(%1)").arg(statement.cells.value(c, QStringLiteral("0"))));
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(QStringLiteral("SELECT %1 %2").arg(select.join(QLatin1Char(',')), statement.fromWhere))) {
        out.error = q.lastError().text();
        return out;
    }
    // Binds are numbered from 0 although the cells come first in the SQL, so the cells must hold
    // no placeholders.
    for (int i = 0; i < statement.binds.size(); ++i)
        q.bindValue(i, statement.binds.at(i));
    if (!q.exec() || !q.next()) {
        out.error = q.lastError().text();
        return out;
    }
    out.ok = true;
    out.rows = q.value(0).toInt();
    for (int i = 0; i < statement.cells.size(); ++i)
        out.sums.append(0.0);
    // Results follow `summed`, sums follow `cells`: with four cells and `summed` {1, 3}, result 1
    // goes to column 1 and result 2 to column 3, while columns 0 and 2 stay 0.
    for (int i = 0; i < statement.summed.size(); ++i) {
        const int c = statement.summed.at(i);
        if (c >= 0 && c < out.sums.size())
            out.sums[c] = q.value(i + 1).toDouble();
    }
    return out;
}

} // namespace

PagedSummary readSummary(const QSqlDatabase& db, const PagedStatement& statement)
{
    PagedSummary out = readOwnSummary(db, statement);
    if (out.ok && statement.then)
        addSummary(&out, readSummary(db, *statement.then));
    return out;
}

namespace {

// Leaves `q` before its first row. `orderedFrom` replaces `fromWhere` under the same binds, so
// both need the same placeholders in the same order.
bool runRows(QSqlQuery& q, const PagedStatement& statement, const QString& tail, QString* error)
{
    q.setForwardOnly(true);
    const QString sql = QStringLiteral("SELECT %1 %2 %3 %4")
                            .arg(statement.cells.join(QLatin1Char(',')),
                                 statement.orderedFrom.isEmpty() ? statement.fromWhere : statement.orderedFrom,
                                 statement.orderBy, tail);
    if (!q.prepare(sql)) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    for (int i = 0; i < statement.binds.size(); ++i)
        q.bindValue(i, statement.binds.at(i));
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    return true;
}

QVariantList rowValues(const QSqlQuery& q, int columns)
{
    QVariantList row;
    row.reserve(columns);
    for (int c = 0; c < columns; ++c)
        row.append(q.value(c));
    return row;
}

} // namespace

bool readPage(const QSqlDatabase& db, const PagedStatement& statement, int offset, int limit,
              QList<QVariantList>* out, QString* error)
{
    out->clear();
    offset = qMax(0, offset);
    limit = qMax(0, limit);
    {
        QSqlQuery q(db);
        if (!runRows(q, statement, QStringLiteral("LIMIT %1 OFFSET %2").arg(limit).arg(offset), error))
            return false;
        while (q.next())
            out->append(rowValues(q, statement.cells.size()));
    }
    if (!statement.then || out->size() >= limit)
        return true;
    // The page reaches past the first statement's rows: the rows that follow fill it. How
    // many rows came before is known from the page, or counted when it began past them all.
    int before = offset + int(out->size());
    // With 25 rows in the first statement and a limit of 10, offset 20 yields 5 rows, so 25 came
    // before and the next statement is read from 0 for 5 more. Offset 40 yields none, so the rows
    // are counted, and the next statement is read from 40 - 25 = 15.
    if (out->isEmpty()) {
        PagedStatement counted = statement;
        counted.summed.clear();
        counted.then.reset();
        const PagedSummary own = readOwnSummary(db, counted);
        if (!own.ok) {
            if (error)
                *error = own.error;
            return false;
        }
        before = own.rows;
    }
    // A separate list is needed because the nested call clears its output first.
    QList<QVariantList> following;
    if (!readPage(db, *statement.then, qMax(0, offset - before), limit - int(out->size()), &following, error))
        return false;
    out->append(following);
    return true;
}

// `error` is written only when a query fails; a stop or a refusing sink returns false and leaves
// it untouched. `stop` is checked once per chunk, not per row. Chunks do not span linked
// statements: with a chunk of 500, 1200 rows arrive as 500, 500 and 200 before the next statement
// begins.
bool readAll(const QSqlDatabase& db, const PagedStatement& statement, int chunk,
             const std::function<bool(const QList<QVariantList>&)>& sink, const std::atomic_bool* stop,
             QString* error)
{
    QSqlQuery q(db);
    if (!runRows(q, statement, QString(), error))
        return false;
    QList<QVariantList> rows;
    const int size = qMax(1, chunk);
    while (q.next()) {
        rows.append(rowValues(q, statement.cells.size()));
        if (rows.size() >= size) {
            if ((stop && stop->load()) || !sink(rows))
                return false;
            rows.clear();
        }
    }
    // Checked again here so a stop raised during the last, partial chunk keeps it from the sink
    // and the next statement from starting.
    if (stop && stop->load())
        return false;
    if (!rows.isEmpty() && !sink(rows))
        return false;
    return !statement.then || readAll(db, *statement.then, chunk, sink, stop, error);
}

// Calendar-aware: "2024-02-28" gives "2024-02-29". Text that is no such date comes back unchanged.
QString dayAfter(const QString& to)
{
    const QDate d = QDate::fromString(to, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? d.addDays(1).toString(QStringLiteral("yyyy-MM-dd")) : to;
}

// Meant for `>= ?` and `< ?`: January 2024 gives {"2024-01-01", "2024-02-01"}, and "2024-01-31
// 23:59:59" still sorts below the end.
QVariantList period(const QString& from, const QString& to)
{
    return {from, dayAfter(to)};
}

bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds.at(i));
    return q.exec();
}

// A NULL value reads as 0, so an aggregate over no rows still succeeds with zeros.
bool firstRow(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, std::initializer_list<double*> out)
{
    QSqlQuery q(db);
    if (!run(q, sql, binds) || !q.next())
        return false;
    int c = 0;
    for (double* v : out)
        *v = q.value(c++).toDouble();
    return true;
}

// No rows and a failed query look the same to the caller.
QList<QVariantList> allRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, int columns)
{
    QList<QVariantList> out;
    QSqlQuery q(db);
    if (!run(q, sql, binds))
        return out;
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < columns; ++c)
            row.append(q.value(c));
        out.append(row);
    }
    return out;
}

} // namespace ReportReads
