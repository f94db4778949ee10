#pragma once

#include <QDate>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Sums of the sales and purchases of each branch and day, kept by triggers in the very
// statement that writes a document, its lines or its returns, so a period's figures (and a
// figure to date) read at most one row per day, however many documents those days hold.
// Amounts are kept in whole millionths: integer sums do not depend on the order documents
// were added or removed in.
//
// A sale's figures stay on the day of the sale, its returns included: a return writes the
// sale's total (and tax) down, and the cost of what came back into stock comes off the
// cost of goods of that same day, so a day's net sales and its cost of goods always match.
namespace DocumentDaySums {

// Creates the tables and their triggers; a file missing any trigger, or holding one of
// another wording, has its sums made afresh from the documents (one pass), unless that
// wording is an earlier one of the same figures: such a trigger is replaced. The kept sums
// are then checked against the documents (their count, and a few days summed afresh); sums
// that disagree are made afresh. Run once when the file opens, after the branch columns
// exist. Writers of `sales` and `purchases` must not use INSERT OR REPLACE: its implied
// delete fires no trigger.
// `agreementKnown`: the sums were found to agree with the documents apart from this open (see
// KeptSumsVouch); only their tables and triggers are looked at.
bool ensureSchema(QSqlDatabase& db, bool agreementKnown = false);
// Whether the file keeps the sums word for word and they agree with the documents; reads only.
bool sound(QSqlDatabase& db);

struct Day
{
    double total = 0.0;       // the documents' totals, after the returns took their part
    double dueDiscount = 0.0; // discounts allowed when a due was settled
    int count = 0;
    double paid = 0.0;
    double open = 0.0;       // each document's total less paid and due discount, never below 0
    double overpaid = 0.0;   // each document's paid above its total
    double discount = 0.0;   // the invoices' own discounts
    // Sales only.
    double advanceApplied = 0.0; // advances taken earlier and used on the sales
    double tax = 0.0;            // tax collected with the sales, after the returns took their part
    double cogs = 0.0;           // cost of the lines, less the cost of what their returns took back
    double returned = 0.0;       // what the returns took off the sales' totals
    int settled = 0;             // sales nothing is owed on
    int partial = 0;             // part paid
    int unpaid = 0;              // nothing paid

    // What the sales earned: their totals less due discounts and the tax they collected.
    double netSales() const { return total - dueDiscount - tax; }
    double profit() const { return netSales() - cogs; }
    Day& operator+=(const Day& other);
};

// Whether the sums are kept on the file `db` is open on (any connection to it).
bool kept(const QSqlDatabase& db, const QString& table);

// The kept days of `table` ("sales" or "purchases") from..to, both included, in the
// branch view given as the data layer's branch filter (" AND branch_id ..." or empty).
// nullopt when the sums are not kept on this file or the read failed.
std::optional<QMap<QDate, Day>> read(const QSqlDatabase& db, const QString& table, const QDate& from,
                                     const QDate& to, const QString& branchFilter);

// The days of the period summed; an invalid `from` reads from the first day (documents
// without a readable date included), an invalid `to` up to the last. On a file whose sums
// are not kept, the documents themselves are added up the same way. nullopt when a read
// failed.
std::optional<Day> sum(const QSqlDatabase& db, const QString& table, const QDate& from, const QDate& to,
                       const QString& branchFilter);

// The period's days ("yyyy-MM-dd") that have documents, as sum() reads them.
std::optional<QMap<QString, Day>> days(const QSqlDatabase& db, const QString& table, const QDate& from,
                                       const QDate& to, const QString& branchFilter);

} // namespace DocumentDaySums
