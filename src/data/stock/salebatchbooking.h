#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <functional>

// The medicine lines of a sale leave their dated batches in the same transaction as the
// sale itself. The pharmacy module, above this layer, installs how (which lines are
// medicines, which batches they take); every local sale posting and sale edit calls it
// on this layer's connection before its commit, and a refusal rolls the whole document
// back. Sales pulled from other devices never call it: their batch movements arrive with
// them.
namespace SaleBatchBooking {

// A line's key in a sale's line records naming the batches chosen for it: a list of maps
// {batch_id, qty} whose quantities add up to the line's. Without it the line takes its
// batches earliest expiry first. It never travels in the sale's sync record.
inline constexpr char kPicksKey[] = "_batch_picks";

struct Line
{
    qint64 saleLineId = 0;
    int itemId = 0;
    QString itemName;
    double qty = 0;       // what leaves stock, bonus included, in base units
    double unitPrice = 0; // per base unit
    int warehouseId = 0;  // 0: none named by the sale
    QList<QPair<qint64, double>> picks;
};

struct Request
{
    QString saleId;
    // The sale held batches already (an edit): they are given back before the lines book.
    bool replacing = false;
    QList<Line> lines; // the stock-tracked lines kept by item (not by variant)
    // Filled by the booking: what one unit of each line booked from batches cost, its
    // batches' cost weighted by what each gave, by sale line id.
    QHash<qint64, double>* lineCosts = nullptr;
};

using Booking = std::function<bool(const Request& request, QString* err)>;

// Installed once at start-up (and by a test that needs it); an empty one uninstalls.
void install(Booking booking);
bool installed();

// True without an installed booking: a shop without the module sells no batches.
bool book(const Request& request, QString* err);

// A line sold from batches costs what its batches cost (not the product's average): its
// unit_cost is written as `costs` has it. False with the reason when a line was not written.
bool writeLineCosts(const QSqlDatabase& db, const QHash<qint64, double>& costs, QString* err);

// The picks of a line record (empty when it names none).
QList<QPair<qint64, double>> picksOf(const QVariant& value);

// What a sale took from which batch travels with the sale's record, under this key: its
// batch lines as the module keeps them, each naming its batch by the batch's identity. Every
// device that holds the sale holds them too, and reads, costs and takes back the sale alike.
inline constexpr char kCarriedKey[] = "batch_lines";
// The sale's batch lines as its record carries them (empty: none, or no module).
using CarriedRead = std::function<QVariantList(const QSqlDatabase& db, const QString& saleId)>;
// A pulled sale's batch lines written here, in place of those held, on `db` inside the
// caller's transaction; false with the reason.
using CarriedWrite =
    std::function<bool(const QSqlDatabase& db, const QString& saleId, const QVariantList& lines, QString* err)>;
void installCarried(CarriedRead read, CarriedWrite write);
QVariantList carried(const QSqlDatabase& db, const QString& saleId);
// A record without the key keeps the lines held (true then, as without a module).
bool takeCarried(const QSqlDatabase& db, const QString& saleId, const QVariantMap& record, QString* err);

} // namespace SaleBatchBooking
