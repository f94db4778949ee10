#pragma once

// What each item name and each customer name sold, kept per branch, year and month by
// triggers on the sales, their lines and their returns, so that the business summary's top
// items and top customers, and the item-wise sale (desktop and companion), of a month or a
// year read one row per name and kept period instead of every line and invoice of the
// period. An item row is kept per product and per the name and SKU the item-wise sale lists
// it by, so one row serves both reads.
//
// A line (and what its returns took back) counts on its sale's date, as the summary's
// figures count it. Sales dated year first with a real day ("yyyy-MM-dd…") are kept under
// their year ("yyyy") and their month ("yyyy-MM"); a sale dated any other way is kept under
// "~" and its whole stored date, so a period finds it by the same text comparison a read of
// the documents makes. The days of a period that do not fill a month are read from the
// documents themselves (a month of which most days are asked is read as the kept month less
// the days left out), so "This Month" and "This Year" cost the names sold, not the sales.
// The top lists cost less still: each name's sums of a kept period are kept once more in
// the order the lists rank them, and a month or a year reads the first entries of that
// order, the names its odd days hold added in, not every name it sold.
//
// The cost of a line that kept no unit cost follows its product's purchase price as it is
// now: such lines keep their quantity under the product, priced when read. Amounts and
// quantities are whole millionths. Opening a file trusts the sums when every trigger is in
// place word for word, nothing is left to fill and the month of a sale picked at random adds
// up to the kept day sums of the sales (and, after the window shows, to its documents row by
// row, in the background); else they are filled afresh month by month off the interface
// thread (PeriodListFill), the reads going to the documents until that is done.
#include "data/reports/businesssummaryreads.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

namespace PeriodListSums {

// Creates the tables and triggers and checks them. Run once when the file opens, after the
// branch columns exist. Sums found missing or wrong are not made here: one short transaction
// puts the empty tables and the triggers in place and lists the months to fill (see
// fillPending and fillNext), which a background run then fills. Writers of the sales, their
// lines and their returns must not use INSERT OR REPLACE: its implied delete fires no trigger.
bool ensureSchema(QSqlDatabase& db, bool agreementKnown = false);
// Whether the file keeps the sums word for word, none is left to fill and they agree with
// the documents; reads only.
bool sound(const QSqlDatabase& db);

// Puts the tables and triggers in place empty, with every month of the sales (and the
// stored dates that are not a real day) listed to fill, in one short transaction.
bool install(QSqlDatabase& db);

// The same for the connection of a background run, in a transaction of its own.
bool installApart(QSqlDatabase& db);

// The kept month of a sale picked at random against its documents, row by row, in one read
// of the file: 1 when they agree (or there is no such month), 0 when they do not, -1 when it
// could not be read. It reads the month's lines: a background run's check, the open's own
// being against the kept day sums.
int checkMonthAgainstDocuments(QSqlDatabase& db);

// Whether months are listed to fill on the file `db` is open on.
bool fillPending(const QSqlDatabase& db);
// Drops the tables an install set aside (see install), each in a transaction of its own:
// work for the background fill's connection, not the interface's.
bool dropRetired(QSqlDatabase& db);
bool retiredLeft(const QSqlDatabase& db);
// The months left to fill.
qint64 fillLeft(const QSqlDatabase& db);

// Fills the next listed month from its documents, its year by the difference, in one
// transaction of its own, and takes it off the list: 1 when it did, 0 when the list is
// empty, -1 when it failed. Writes meanwhile keep the sums by their triggers; a month is
// written again whole from its documents, so a write is counted once whenever it falls.
int fillNext(QSqlDatabase& db);

// Makes the sums afresh from the documents at once: install, then every fill.
bool rebuild(QSqlDatabase& db);

// Whether the sums are kept and filled on the file `db` is open on (any connection to it).
bool kept(const QSqlDatabase& db);

// Makes the index the item-wise sale reads its products' categories and brands off (by id,
// without the rest of each product's row). Run when the file opens; false when it could not
// be made (the read then takes them from the products' rows).
bool ensureProductIndex(QSqlDatabase& db);

// One span of a period: a kept year or month, or a run of days read from the documents
// (`from`..`to` both included), added (sign 1) or taken off (sign -1).
struct Span
{
    QString kept; // "yyyy" or "yyyy-MM"; empty for days
    QDate from, to;
    int sign = 1;
};

// The spans whose signed sum is the days from..to, both included.
QList<Span> spans(const QDate& from, const QDate& to);

// The `limit` item names that sold most over from..to ("yyyy-MM-dd"), as
// BusinessSummaryReads::itemSalesSql counts them, largest sale first; `saleFilter` is the
// branch condition on the sales alias "s". nullopt when the sums are not kept or a read failed.
std::optional<QList<BusinessSummaryReads::TopItem>> topItems(const QSqlDatabase& db, const QString& from,
                                                             const QString& to, const QString& saleFilter, int limit);

// The `limit` customer names ("(Walk-in)" for none) whose sales of the period add up most,
// with what was paid on them and allowed off their dues; the same terms.
std::optional<QList<BusinessSummaryReads::TopCustomer>> topCustomers(const QSqlDatabase& db, const QString& from,
                                                                     const QString& to, const QString& saleFilter,
                                                                     int limit);

// What a line's sale is in the item-wise sale: its stored total, or, as the companion reads
// it, priced from its quantities when it kept none (SaleFigures::pricedLineTotalTerm).
enum class LineSale { Stored, Priced };

// The item-wise sale of from..to ("yyyy-MM-dd"), in the columns, rows and figures
// BusinessSummaryReads::itemWiseSaleSql gives, largest sale first and equal sales by name
// and SKU. The category, brand, SKU a returned line takes from its product, and the cost of
// a line that kept none are the products' as they are now. nullopt when the sums are not
// kept or a read failed.
std::optional<QList<QVariantList>> itemWiseSale(const QSqlDatabase& db, const QString& from, const QString& to,
                                                const QString& saleFilter, LineSale lineSale);

// One row of the item-wise sale as read, before it is written out: the sale, quantity sold
// and bonus in whole millionths.
struct ItemWiseRow
{
    bool unnamed = false;
    QString name, sku;
    QByteArray category, brand;
    qint64 sale = 0, sold = 0, bonus = 0;
    double cost = 0;
};

// The rows of itemWiseSale in its order, as read: a page writes out only the rows it shows.
std::optional<std::vector<ItemWiseRow>> itemWiseRows(const QSqlDatabase& db, const QString& from, const QString& to,
                                                     const QString& saleFilter, LineSale lineSale);

// A text of a read as SQLite holds it (UTF-8): `bytes` is none for no text at all; `wide`,
// when the text is not plain ASCII, where it is kept as Qt's driver reads it.
struct ItemWiseText
{
    const char* bytes = nullptr;
    int size = 0;
    int wide = -1;
};

class ItemWiseTexts;

// The rows of itemWiseSale as read, each where it was made, and their order: the rows at
// the first `ordered` places of `order` come first in the list's order, the rest after them
// in no order until orderRest() sorts them (a page shows its first rows long before any
// other is asked for). A row's name and SKU stay the read's texts until a row is written.
struct ItemWiseRead
{
    struct Row
    {
        bool unnamed = false;
        ItemWiseText name, sku;
        QByteArray category, brand;
        qint64 sale = 0, sold = 0, bonus = 0;
        double cost = 0;
    };
    std::vector<Row> rows;
    std::vector<int> order;
    int ordered = 0;
    std::shared_ptr<const ItemWiseTexts> texts;

    QString text(const ItemWiseText& t) const;
    // The row at `at` of `rows` with its texts made.
    ItemWiseRow row(size_t at) const;
    // Whether `a` comes before `b` (as itemWiseBefore orders them).
    bool before(const Row& a, const Row& b) const;
    void orderRest();
};

// itemWiseRows with only the first `first` rows put in order (all when negative).
std::optional<ItemWiseRead> itemWiseRead(const QSqlDatabase& db, const QString& from, const QString& to,
                                         const QString& saleFilter, LineSale lineSale, int first);

// Whether `a` comes before `b` in the item-wise sale: the larger sale, then no name before
// a name, then by name and SKU.
bool itemWiseBefore(const ItemWiseRow& a, const ItemWiseRow& b);

// The values itemWiseSale gives for `row`.
QVariantList itemWiseValues(const ItemWiseRow& row);

} // namespace PeriodListSums
