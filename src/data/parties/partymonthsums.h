#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

// What each row of a customer's and a supplier's statement adds to its month, kept per
// party, branch and month by triggers on every table the statements read, so that a
// statement shown from any day, or over the party's whole history, reads one row a month
// for what stood before its page instead of every document the party ever had.
//
// Kinds: "customer" (sales, quotation and sale-order advances, sale returns, repairs,
// branch openings, payments applied to the opening), "supplier" (purchases, purchase
// returns, branch openings, payments applied to the opening, fixed assets and their
// extra costs) and "material" (posted material purchases with their adjusted returns
// added back, material returns), the last keyed by the supplier text as the material book
// stores it, trimmed and in lower case, as the statement matches it.
//
// A row's month is the first seven characters of its date when the date is stored year
// first; rows dated otherwise (day first, or no readable date) are kept under the month ""
// and read one by one. Amounts are whole millionths. Opening a file trusts the sums when
// every trigger is in place word for word and the kept months of a few parties picked at
// random (every customer and supplier of a small shop) are what their statements' rows add
// up to, else they are made afresh in one pass (a file of an older version gets them that
// way once).
namespace PartyMonthSums {

// Creates the tables and triggers, checks them and rebuilds them where needed. Run once when
// the file opens, after the material tables and the branch columns exist. Writers of the
// statement's tables must not use INSERT OR REPLACE: its implied delete fires no trigger.
// `agreementKnown`: the sums were found to agree with the documents apart from this open (see
// KeptSumsVouch); only their tables and triggers are looked at.
bool ensureSchema(QSqlDatabase& db, bool agreementKnown = false);
// Whether the file keeps the sums word for word and a few parties' months agree with their
// statements; reads only.
bool sound(QSqlDatabase& db);

// Drops the triggers when a table they read lacks a column they name (a file an older
// version rebuilt): they would fail every write of the file's own upgrade. The sums are then
// made afresh by ensureSchema. Run when the file opens, before its upgrade.
void dropWhenTablesChanged(QSqlDatabase& db);

// Whether the sums are kept on this connection's file.
bool ready(const QSqlDatabase& db);

// Drops the tables and triggers and makes them afresh from the statement's tables.
bool rebuild(QSqlDatabase& db);

// One month of a party as the sums keep it (over the branches asked for).
struct Month
{
    QString month; // "yyyy-MM", or "" for the rows not dated year first
    qint64 debit = 0;
    qint64 credit = 0;
    qint64 rows = 0;
    qint64 docDebit = 0;  // customer: sales' totals; supplier: purchases' paid parts
    qint64 docCredit = 0; // customer: what settled the sales; supplier: purchases' totals
    qint64 docDue = 0;    // customer: the sales' open parts, each never below 0
    qint64 returns = 0;   // supplier: what the returns took back
};

// The party's months in month order, summed over the branches `branchFilter` (a
// DatabaseManager::branchFilterSql text for the alias "m") lets through. `parties` are
// (kind, key) pairs read together. `ok` is false when the read failed.
QList<Month> months(const QSqlDatabase& db, const QList<QPair<QString, QString>>& parties, const QString& branchFilter,
                    bool* ok);

// The SQL that makes `yyyy-MM` of a stored date, "" for one not stored year first.
QString monthOf(const QString& dateSql);

} // namespace PartyMonthSums
