#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <limits>

// The warranties the shop has sold: every sale line with a warranty plan and an end date,
// for the warranty tracking page and its details dialog.
//
// The list reads `warranty_lines`, one row per such sale line with its branch and end date,
// kept by triggers on `sale_lines` and `sales`, and the figures read `warranty_end_counts`,
// the number of those lines per branch and end date. A page is read in end-date order off
// their index and the three figures from a few hundred count rows, however many sales the
// shop has made. A search reads the branch's warranty lines once per pause of the typing.
namespace WarrantyList {

// Creates the two tables and their triggers and fills them from the sale lines when they
// are new (or when a trigger went missing); the same for `purchase_line_serials`, each
// serial a purchase line received, which the details dialog's purchase look-up reads; and
// the trigram index over the sale lines' serial, name and SKU that a search of three
// characters or more reads. Run when the file opens.
bool ensureSchema(QSqlDatabase& db);

// What a look-up of sold lines matches: the warranty page's search (serial, name and SKU of
// the line, number and customer of its sale), or the repair counter's (serial, invoice).
enum class LineMatch { Everything, SerialOrInvoice };

// The condition "<lineAlias>.id IN (...)" naming the sale lines that hold `text`, read off
// the trigram indexes of the lines and of the sales, its two values appended to `binds`;
// empty where the indexes cannot answer (fewer than three characters, no index on the file).
QString indexedLineMatch(const QString& text, const QString& lineAlias, LineMatch what, QVariantList* binds);

// "Active", "Expiring soon" (0 to 30 days left, both ends included), "Expired", or "—"
// when `endText` is not exactly a yyyy-MM-dd date.
QString status(const QString& endText, const QDate& today);

enum class Filter { All = 0, Active = 1, Expired = 2, ExpiringSoon = 3 };

struct Counts
{
    int active = 0; // the expiring ones included
    int soon = 0;
    int expired = 0;
    int undated = 0; // end text that is no date: listed under "All" only

    int total(Filter filter) const;
};

// The branch-scoped warranties whose serial, invoice, customer, item or SKU holds `search`
// (trimmed; the user's % and _ match themselves), counted by status before any filter.
// False when the read failed (the counts are then all 0).
bool counts(const QString& search, const QDate& today, Counts* out);

// One page of the list in end-date order: keys line_id, sale_id, sale_date, customer_name,
// customer_phone, item_name, sku, serial_no, warranty_label, warranty_end and status. `limit` <= 0 reads every
// row (the export). False when the read failed.
bool rows(const QString& search, Filter filter, const QDate& today, int limit, int offset, QList<QVariantMap>* out);

// A searched list is read once per search text: the matching lines in end-date order, each
// with its end date as a day number (kUndated when the end is no date). The figures, the
// filtered total and any page then come from this list without reading the sales again.
struct Match
{
    static constexpr qint64 kUndated = std::numeric_limits<qint64>::min();
    int lineId = 0;
    qint64 endDay = kUndated;
};
bool matches(const QString& search, QList<Match>* out);
// The same read in two steps, for a page that runs it on a connection of its own: the
// statement is made here (the branch view and the search are read on the interface thread)
// and run on any connection. `stopped`, polled while it runs, ends it early (false).
struct MatchRead
{
    QString sql;
    QVariantList binds;
};
MatchRead matchRead(const QString& search);
bool runMatches(const QSqlDatabase& db, const MatchRead& read, QList<Match>* out,
                const std::function<bool()>& stopped = {});
// A searched list's first `limit` rows (the keys of rows()) in end-date order under the
// filter, found among the first `reach` of the branch view's warranties in that order
// only: a search that matches often fills its first page from a few hundred lines however
// many the shop has sold, and one that matches seldom is cut short at `reach` rather than
// read through. The rows are then the first rows of the list as far as they go; the list
// goes on past them only when fewer than `limit` were found. False when the read failed.
bool firstRows(const QString& search, Filter filter, const QDate& today, int limit, int reach,
               QList<QVariantMap>* out);
Counts countMatches(const QList<Match>& matches, const QDate& today);
bool passes(const Match& match, Filter filter, const QDate& today);
// The rows of these sale lines, in the order given (the same keys as rows()).
bool rowsByIds(const QList<int>& lineIds, const QDate& today, QList<QVariantMap>* out);

// Everything the details dialog shows about one sold line of the current branch view: the
// line and its sale, the customer, the purchase and supplier the unit came from and the
// supplier's warranty from the RMA cases. Empty when the line is not found there.
// Keys: the sale line's and sale's columns under their own names, plus customer_shown_id,
// customer_email, customer_address, customer_type, purchase_found, product_supplier_found,
// purchase_id, purchase_cost, supplier_id, supplier_name, supplier_phone, supplier_email,
// supplier_address, supplier_contact, purchase_date, purchase_invoice, supplier_warranty_until.
QVariantMap details(int saleLineId);

// The first serial of a line's serial text (split at commas, semicolons and white space).
QString firstSerial(const QString& serialText);

} // namespace WarrantyList
