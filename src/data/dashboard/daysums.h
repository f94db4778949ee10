#pragma once

#include <QDate>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

#include <optional>

// Sums of the sales and purchases of each branch and day (for sales also what was paid,
// what is open and the lines' profit), kept by triggers in the very
// statement that writes a document, so a period's figures read at most one row per day
// of the period, however many documents those days hold. Amounts are kept in whole
// millionths: integer sums do not depend on the order documents were added or removed in.
namespace DocumentDaySums {

// Creates the tables and their triggers; a file missing any trigger, or holding one of
// another wording, has its sums made afresh from the documents (one pass), unless that
// wording is an earlier one of the same figures: such a trigger is replaced. Run once when
// the file opens, after the branch columns exist. Writers of `sales` and `purchases` must
// not use INSERT OR REPLACE: its implied delete fires no trigger.
bool ensureSchema(QSqlDatabase& db);

struct Day
{
    double total = 0.0;
    double dueDiscount = 0.0; // sales only, as the three below
    int count = 0;
    double paid = 0.0;
    double open = 0.0;   // each invoice's total less paid and due discount, never below 0
    double profit = 0.0; // the lines' totals less their cost (the product's price where none was recorded)
};

// The kept days of `table` ("sales" or "purchases") from..to, both included, in the
// branch view given as the data layer's branch filter (" AND branch_id ..." or empty).
// nullopt when the sums are not kept on this file or the read failed.
std::optional<QMap<QDate, Day>> read(const QSqlDatabase& db, const QString& table, const QDate& from,
                                     const QDate& to, const QString& branchFilter);

} // namespace DocumentDaySums
