#pragma once

// What the reports workspace reads apart from its report blocks: the names recorded on
// documents for the employee filter, and the paged form of a table report (one page of rows
// plus one aggregate pass for the row count and the column sums), so a report over a year of
// a busy shop never brings every row into memory to show twenty of them.

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>

namespace ReportReads {

// The distinct creator names of sales and purchases in the branch view (`salesFilter` and
// `purchasesFilter` as DatabaseManager::branchFilterSql gives them) and of every job sheet,
// trimmed, blank ones dropped, sorted without regard to case. Read by a skip scan over the
// creator indexes: one seek per name, never a pass over the documents. Empty on failure.
QStringList documentCreators(const QSqlDatabase& db, const QString& salesFilter, const QString& purchasesFilter);

// The count of a paged statement's rows and the sums of its summed columns.
struct PagedSummary
{
    bool ok = false;
    int rows = 0;
    QList<double> sums; // one per column; 0 for a column that is not summed
    QString error;
};

// One table report as a paged statement. `cells` are the select expressions, one per
// column; `summed` the columns whose SUM the totals read; `fromWhere` is the FROM clause
// with its WHERE conditions (the branch filter included) and `orderBy` the whole ORDER BY
// clause. Values go through `binds`, in placeholder order of `fromWhere`. `orderedFrom`,
// when set, is the FROM clause (the same conditions, the same binds) the rows are read by in
// order: one that names the index giving the order, which the planner would pass over for a
// range of the period and a sort of all of it; the count and the sums read `fromWhere`.
// `keptSummary`, when set, gives the count and the sums from figures kept apart, each money
// amount rounded to `decimals` before it was added as the shown totals add them; nullopt
// (sums not kept on this file) sends the read to `fromWhere`.
//
// `then`, when set, is a statement of its own whose rows follow this one's, in their own
// order, with the same columns (a few rows kept apart from a list read off its index: the
// goods in transit after a branch's stock): the count, the sums, the pages and a read of
// every row take them in after the first statement's rows.
struct PagedStatement
{
    QStringList cells;
    QList<int> summed;
    QString fromWhere;
    QString orderBy;
    QVariantList binds;
    QString orderedFrom;
    std::function<std::optional<PagedSummary>(const QSqlDatabase& db, int decimals)> keptSummary;
    std::shared_ptr<const PagedStatement> then;
};

// Adds the count and the sums of `more` (the rows that follow) to `summary`; a failed read
// of either makes the whole fail.
void addSummary(PagedSummary* summary, const PagedSummary& more);

PagedSummary readSummary(const QSqlDatabase& db, const PagedStatement& statement);

// Rows [offset, offset + limit) in the statement's order, one value per cell.
bool readPage(const QSqlDatabase& db, const PagedStatement& statement, int offset, int limit,
              QList<QVariantList>* out, QString* error = nullptr);

// Every row, handed over `chunk` rows at a time; stops early (returning false) when `stop`
// is set or `sink` returns false.
bool readAll(const QSqlDatabase& db, const PagedStatement& statement, int chunk,
             const std::function<bool(const QList<QVariantList>&)>& sink, const std::atomic_bool* stop = nullptr,
             QString* error = nullptr);

// The day after `to` as "yyyy-MM-dd": a period ends before it, so a date column stored as
// "yyyy-MM-dd HH:mm:ss" is compared as text and its index serves the range.
QString dayAfter(const QString& to);

// The binds of a period read, `from` to `to` both days included: {from, dayAfter(to)}.
QVariantList period(const QString& from, const QString& to);

// Prepares `sql` on `q` forward only, binds `binds` in placeholder order and runs it.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& binds);

// The first row's values into `out`, in order; false (and `out` untouched) without one.
bool firstRow(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, std::initializer_list<double*> out);

// The rows of a statement read whole, `columns` values each; empty when it fails.
QList<QVariantList> allRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, int columns);

} // namespace ReportReads
