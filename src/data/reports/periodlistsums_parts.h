#pragma once

// What the files of the period list sums share: the kept tables and their columns, the SQL
// of what a sale's lines, returns and customer add to them, the triggers, the plan of a
// period's reads, and the check of a kept month against its documents. Internal to those
// files (periodlistsums*.cpp); everything else goes through periodlistsums.h.
#include "data/reports/periodlistsums.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <iterator>
#include <optional>

namespace PeriodListSums::Parts {

// The kept tables and their indexes as this version writes them.
extern const char* const kItemTable;
extern const char* const kCustomerTable;
extern const char* const kItemNameTable;
extern const char* const kItemRankIndex;
extern const char* const kCustomerRankIndex;
extern const char* const kProductIndex;

// An item row is keyed by the name its lines and returns carry (the top items' name), its
// product, and the name and SKU the item-wise sale lists it by: a returned line is listed
// by its sale's line of the item, its SKU taken from the product when that line kept none
// (`sku_of_item`, read from the product as it is now).
inline constexpr const char* kItemKeys[] = {"period",      "branch_id",   "name_null",   "name", "item_id",
                                            "listed_null", "listed_name", "sku_of_item", "sku"};
inline constexpr const char* kItemFigures[] = {"row_count",      "qty_micro",  "sale_micro",       "cost_micro",
                                               "uncosted_micro", "sold_micro", "priced_sale_micro"};
inline constexpr int kItemKeyCount = int(std::size(kItemKeys));
inline constexpr int kItemFigureCount = int(std::size(kItemFigures));
inline constexpr const char* kCustomerKeys[] = {"period", "branch_id", "name_null", "name"};
inline constexpr const char* kCustomerFigures[] = {"row_count", "total_count", "total_micro", "paid_micro",
                                                   "due_discount_micro"};

// The kept grains: the year (the date's first four characters) and the month (seven).
inline constexpr const char* kGrains = "(SELECT 4 AS n UNION ALL SELECT 7) g";

template <size_t N>
QStringList names(const char* const (&list)[N])
{
    QStringList out;
    for (const char* c : list)
        out << QLatin1String(c);
    return out;
}

// The column "cN" a read over period rows gives an item figure under.
QString itemFigure(const char* figure);
QString times(int sign);
// A sale's date stored year first with a real day.
QString wellFormed(const QString& sale);
// The kept period of the sale under the grain g: its year or month, or "~" and its date.
QString keptPeriod(const QString& sale);
// Adds the rows `select` gives (the table's keys, then its figures) to the kept rows.
QString itemUpsert(const QString& select);
QString customerUpsert(const QString& select);

struct Trigger
{
    QString name;
    QString create;
};

// The triggers as this version writes them, made once: every read of the sums checks them.
const QList<Trigger>& triggers();
// The triggers as the versions before wrote them, the latest first: they add up the same
// (they were only written to cost less), so a file that holds one of them keeps its sums.
const QList<QList<Trigger>>& previousTriggers();
void dropTriggers(QSqlDatabase& db);

// The rows of every line and return of the sales `where` lets through (a condition on the
// sale "s"), each `sign` times, under the period `period` (SQL) and the grains `grains`.
// `names` narrows the rows to some item names: an SQL condition on the name of the row
// alias it is given.
using NameFilter = std::function<QString(const QString& name)>;
QString itemRowsSql(const QString& where, int sign, const QString& period, const QString& grains,
                    const NameFilter& names = {});
QString customerRowsSql(const QString& where, int sign, const QString& period, const QString& grains);
// The rows of `rows` (keys c0.., figures after them) summed by their keys.
QString grouped(const QString& rows, int keys, int figures);
// "1, 2, .., n": the keys of a read in key order.
QString keyOrder(int n);

bool tablesPresent(const QSqlDatabase& db);
// Whether the tables and triggers are in place as this version writes them.
bool inPlace(const QSqlDatabase& db, bool* readOk);
// A file whose tables are in place with the triggers of a version before gets this version's
// in one transaction; false when it holds anything else or the change failed (nothing
// changed then).
bool replacePreviousTriggers(QSqlDatabase& db);

using Rows = QList<QStringList>;
Rows readRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, bool* ok);

// The month ("yyyy-MM") of a sale picked at random; empty when there is none or its date
// is not of a real month.
QString randomMonth(const QSqlDatabase& db, bool* ok);
QVariantList monthBounds(const QString& month);
// The kept month `month` against its documents, row by row: whether they agree; `ok` false
// when either could not be read.
bool documentsAgree(const QSqlDatabase& db, const QString& month, bool* ok);
// The kept month of a sale picked at random is what its documents (or the day sums of the
// sales, where they are kept) add up to.
bool sumsAgree(const QSqlDatabase& db);

// The date bounds of a run of days, as a read of the documents compares them.
QVariantList dayBounds(const QDate& from, const QDate& to);

// The spans of a period that hold anything for the branch view, and whether the file holds
// rows of sales dated any other way in it: one statement asks them all.
struct Plan
{
    QList<Span> spans;
    bool odd = false;
    QDate from, to;
    // The branches the view lets through that each kept period holds rows of.
    QHash<QString, QList<qint64>> branches;
};
std::optional<Plan> planOf(const QSqlDatabase& db, const QString& table, const QDate& from, const QDate& to,
                           const QString& saleFilter);

// The rows of the plan's period as the kept periods, the kept rows of sales dated any other
// way, and the documents of the days left over give them (keys c0.., figures after), in
// `binds` the values to bind.
QString periodRows(const Plan& plan, const QString& table, const QStringList& keys, const QStringList& figures,
                   const QString& saleFilter, const std::function<QString(const QString& where, int sign)>& documents,
                   QVariantList* binds, const NameFilter& names = {});

} // namespace PeriodListSums::Parts
