#pragma once

// The customer due report's count and totals, kept per branch and day by triggers on the
// sales: how many sales of the day are open (owing more than a cent after payments and due
// discounts), and what their totals, payments and open dues add up to. The report's Total
// row adds each figure as shown, rounded to the money's decimals first, so the sums are kept
// in whole cents and in whole thousandths (a currency of three decimals), each sale rounded
// before it is added: a year then reads one row per day and branch, not its tens of
// thousands of open sales.
//
// A sale is kept under the first ten characters of its stored date: a period runs from a
// day to the day after another ("yyyy-MM-dd" both), and a stored date compares with such a
// bound as its first ten characters do, so the kept days of a period are the sales a read
// of the documents finds. Only dates stored as text are kept (nothing else falls inside a
// period's text bounds).
//
// Opening a file trusts the sums when the table and every trigger are in place word for
// word, nothing is left to fill and a few days (the latest kept, one picked at random and
// the day of a sale picked at random) add up as their documents do; else the empty table
// and the triggers go in in one short transaction, with every month of the stored dates
// listed, and the background run after the window shows (PeriodListFill) fills them a month
// to a transaction. Until the list is empty the report reads the documents.
#include <QSqlDatabase>
#include <QString>

#include <optional>

namespace OpenDueSums {

// Checks the sums at an open and puts them in place empty, listed to fill, when they are
// missing or wrong. False when they could not be read or made. Writers of the sales must not
// use INSERT OR REPLACE: its implied delete fires no trigger.
bool ensureSchema(QSqlDatabase& db);

// The empty table and the triggers, with every month of the stored dates listed to fill, in
// one transaction.
bool install(QSqlDatabase& db);

// Whether months are listed to fill; how many.
bool fillPending(const QSqlDatabase& db);
qint64 fillLeft(const QSqlDatabase& db);

// Fills the next listed month from its documents: its open sales as of one read, less what
// the triggers kept of them meanwhile, added in a transaction of its own, and takes it off
// the list. 1 when it did, 0 when the list is empty, -1 when it failed.
int fillNext(QSqlDatabase& db);

// Install, then every fill.
bool rebuild(QSqlDatabase& db);

// Whether the sums are in place and filled on the file `db` is open on (any connection).
bool kept(const QSqlDatabase& db);

struct Totals
{
    int count = 0;
    double total = 0, paid = 0, open = 0;
};

// The open sales of the days `from` up to the day before `end` (both "yyyy-MM-dd"), in the
// branch view `branchFilter` (DatabaseManager::branchFilterSql for the alias "d"), each
// amount rounded to `decimals` (2 or 3) before it was added. nullopt when the sums are not
// kept, the bounds are not days, `decimals` is neither, or the read failed: the caller then
// reads the documents.
std::optional<Totals> read(const QSqlDatabase& db, const QString& from, const QString& end,
                           const QString& branchFilter, int decimals);

} // namespace OpenDueSums
