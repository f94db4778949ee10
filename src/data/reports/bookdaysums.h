#pragma once

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Sums of each branch and day of the books the period statements read beside the invoices:
// the expenses (by category), the job sheets and the purchase returns, kept by triggers in
// the very statement that writes one, so a period's figures read a row per day (and
// category), however many documents those days hold. Amounts are kept in whole millionths, as the
// invoices' day sums are (DocumentDaySums).
//
// A row without a date is in no period (a date compared with nothing is neither before nor
// after a day) and is not kept. A row's day is the first ten characters of its stored date:
// against a period's "yyyy-MM-dd" bounds it compares as the whole date does.
namespace BookDaySums {

enum class Book { Expenses, Jobs, PurchaseReturns };

// Creates the tables and their triggers; a file missing any of them, or holding one of
// other words, has its sums made afresh from the documents (one pass). The kept sums are
// then checked against the documents (their count, and a few days summed afresh); sums that
// disagree are made afresh. Run once when the file opens, after the branch columns exist.
// Writers of `expenses`, `jobsheets` and `purchase_returns` must not use INSERT OR REPLACE:
// its implied delete fires no trigger.
bool ensureSchema(QSqlDatabase& db);

// ensureSchema for one book.
bool ensureBook(QSqlDatabase& db, Book book);

// At open: ensureSchema for the books with few documents; the others are not read (kept()
// is false) until KeptAfterOpen's run has made and checked them. Returns those left to it.
QList<Book> ensureAtOpen(QSqlDatabase& db);

// Whether the book's sums are kept on the file `db` is open on (any connection to it).
bool kept(const QSqlDatabase& db, Book book);

// A period as the statements bound it: `from` "yyyy-MM-dd", or empty for no first day, and
// `before` the day after its last, "yyyy-MM-dd". Every read below is nullopt when the sums
// are not kept, the bounds are not days, or the read failed: the caller then reads the
// documents. `branchFilter` is the data layer's branch filter on "branch_id".

struct Category
{
    QString category; // as stored; empty for an expense without one
    bool named = true; // false: the expenses stored without a category
    double amount = 0;
};

// The period's expenses by their category as stored.
std::optional<QList<Category>> expenseCategories(const QSqlDatabase& db, const QString& from, const QString& before,
                                                 const QString& branchFilter);

// The period's expenses by lower(category) (an expense without one under ""), with the total.
std::optional<QMap<QString, double>> expensesByLowerCategory(const QSqlDatabase& db, const QString& from,
                                                             const QString& before, const QString& branchFilter);

// The period's expenses by day ("yyyy-MM-dd"), days without any left out.
std::optional<QMap<QString, double>> expenseDays(const QSqlDatabase& db, const QString& from, const QString& before,
                                                 const QString& branchFilter);

struct Jobs
{
    int count = 0;       // every job
    double paid = 0;     // the money every job took, whatever became of it since (no discount)
    int liveCount = 0;   // the jobs not cancelled
    double estimate = 0; // their estimated costs
    double livePaid = 0; // the money they took
    double dueDiscount = 0; // the discounts allowed on their dues

    Jobs& operator+=(const Jobs& other);
};

std::optional<Jobs> jobs(const QSqlDatabase& db, const QString& from, const QString& before, const QString& branchFilter);

// The period's job sheets by day ("yyyy-MM-dd"), days without any left out.
std::optional<QMap<QString, Jobs>> jobDays(const QSqlDatabase& db, const QString& from, const QString& before,
                                           const QString& branchFilter);

struct Returns
{
    int count = 0;
    double total = 0;
};

// The period's purchase returns, each on its return date (the day it was recorded when it
// has none).
std::optional<Returns> purchaseReturns(const QSqlDatabase& db, const QString& from, const QString& before,
                                       const QString& branchFilter);

} // namespace BookDaySums
