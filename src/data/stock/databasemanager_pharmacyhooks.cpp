/*
 * Keeps the callbacks through which the pharmacy module books and gives back medicine batches, and
 * forwards calls to them. The module installs its hooks first; after that, sales, adjustments and
 * deletions reach it through the functions here. The hooks live in function-local statics shared
 * by the whole process, and installing again replaces them. With no hook, booking a sale passes
 * quietly, an adjustment fails, and a deletion is refused if the document still owns batch rows.
 */
#include "data/databasemanager.h"

#include "data/stock/adjustmentbatchbooking.h"
#include "data/stock/salebatchbooking.h"

#include <QSqlError>
#include <QSqlQuery>

// The batch side of deleting a sale or purchase belongs to the pharmacy module, which
// stands on this layer; it installs how it is undone here, and the deletions call it.

namespace {

struct PharmacyReversals
{
    DatabaseManager::PharmacyBatchReversal sale;
    DatabaseManager::PharmacyBatchReversal purchase;
};

// A static inside a function is built on first use, so a hook can be installed even during the
// static initialisation of another source file.
PharmacyReversals& pharmacyReversals()
{
    static PharmacyReversals hooks;
    return hooks;
}

SaleBatchBooking::Booking& installedSaleBooking()
{
    static SaleBatchBooking::Booking booking;
    return booking;
}

// The two hooks belong together: read collects the batch lines of a sale as a list, write takes
// such a list back for a sale.
struct CarriedLines
{
    SaleBatchBooking::CarriedRead read;
    SaleBatchBooking::CarriedWrite write;
};

CarriedLines& carriedLines()
{
    static CarriedLines hooks;
    return hooks;
}

struct AdjustmentHooks
{
    AdjustmentBatchBooking::Booking booking;
    AdjustmentBatchBooking::Reversal reversal;
};

AdjustmentHooks& adjustmentHooks()
{
    static AdjustmentHooks hooks;
    return hooks;
}

} // namespace

namespace AdjustmentBatchBooking {

void install(Booking booking, Reversal reversal)
{
    adjustmentHooks() = {std::move(booking), std::move(reversal)};
}

// Both hooks are needed; with just one of them book and reverse refuse, so no adjustment is booked
// that could not be reversed.
bool installed()
{
    return adjustmentHooks().booking && adjustmentHooks().reversal;
}

// Unlike booking a sale, a missing engine is an error here, not a reason to skip.
bool book(const Line& line, QString* err)
{
    if (!installed()) {
        if (err)
            *err = QStringLiteral("the pharmacy stock engine is not available in this build.");
        return false;
    }
    return adjustmentHooks().booking(line, err);
}

bool reverse(const QString& adjustmentNo, int itemId, QString* err)
{
    if (!installed()) {
        if (err)
            *err = QStringLiteral("the pharmacy stock engine is not available in this build.");
        return false;
    }
    return adjustmentHooks().reversal(adjustmentNo, itemId, err);
}

} // namespace AdjustmentBatchBooking

namespace SaleBatchBooking {

void install(Booking booking)
{
    installedSaleBooking() = std::move(booking);
}

bool installed()
{
    return bool(installedSaleBooking());
}

// True also means "nothing to book": without a hook or without a sale id the sale goes on.
bool book(const Request& request, QString* err)
{
    const Booking& booking = installedSaleBooking();
    if (!booking || request.saleId.isEmpty())
        return true;
    // The hook always gets a valid pointer for its reason, even if the caller passed none, and a
    // failure without a reason still ends in a readable message.
    QString why;
    if (booking(request, &why))
        return true;
    if (err)
        *err = why.isEmpty() ? QStringLiteral("The medicine batches of this sale could not be booked.") : why;
    return false;
}

// Sets the unit cost of each sale line, keyed by line id. It stops at the first failure and leaves
// the lines already updated as they are, so undoing them is up to the caller's transaction.
bool writeLineCosts(const QSqlDatabase& db, const QHash<qint64, double>& costs, QString* err)
{
    if (costs.isEmpty())
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sale_lines SET unit_cost=? WHERE id=?"));
    for (auto it = costs.cbegin(); it != costs.cend(); ++it) {
        q.addBindValue(it.value());
        q.addBindValue(it.key());
        if (!q.exec()) {
            if (err)
                *err = q.lastError().text();
            return false;
        }
    }
    return true;
}

// Turns a list of maps into pairs of batch id and quantity, in the same order: batch_id 7 with qty
// 2.5 becomes (7, 2.5). A missing field reads as 0 and the entry is kept.
QList<QPair<qint64, double>> picksOf(const QVariant& value)
{
    QList<QPair<qint64, double>> picks;
    for (const QVariant& entry : value.toList()) {
        const QVariantMap pick = entry.toMap();
        picks.append({pick.value(QStringLiteral("batch_id")).toLongLong(), pick.value(QStringLiteral("qty")).toDouble()});
    }
    return picks;
}

void installCarried(CarriedRead read, CarriedWrite write)
{
    carriedLines() = {std::move(read), std::move(write)};
}

// An empty list can mean that no read hook is installed, that the sale id is empty or that the
// hook found nothing.
QVariantList carried(const QSqlDatabase& db, const QString& saleId)
{
    const CarriedRead& read = carriedLines().read;
    return read && !saleId.isEmpty() ? read(db, saleId) : QVariantList();
}

bool takeCarried(const QSqlDatabase& db, const QString& saleId, const QVariantMap& record, QString* err)
{
    const auto lines = record.constFind(QLatin1String(kCarriedKey));
    const CarriedWrite& write = carriedLines().write;
    // A record without the key is accepted untouched. A key with an empty list is different: it is
    // still passed to the hook.
    if (lines == record.cend() || !write || saleId.isEmpty())
        return true;
    return write(db, saleId, lines->toList(), err);
}

} // namespace SaleBatchBooking

void DatabaseManager::setPharmacyBatchReversals(PharmacyBatchReversal sale, PharmacyBatchReversal purchase)
{
    pharmacyReversals() = {std::move(sale), std::move(purchase)};
}

// Asks for both hooks, while each reversal below needs only its own.
bool DatabaseManager::hasPharmacyBatchReversals()
{
    return pharmacyReversals().sale && pharmacyReversals().purchase;
}

// Without the module a document can still own batch rows (a file written by a program
// that had it): giving them back is then refused, never skipped.
bool DatabaseManager::documentHasPharmacyBatches(const char* sql, const QString& documentId, QString* err)
{
    // The SQL must have exactly one placeholder, for the document id.
    QSqlQuery q(m_db);
    q.prepare(QLatin1String(sql));
    q.addBindValue(documentId);
    // If the lookup fails, the answer is "has batches": the callers negate it, so the deletion is
    // refused when ownership cannot be established.
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return true;
    }
    if (!q.next())
        return false;
    if (err)
        *err = QStringLiteral("Medicine batches of this document cannot be given back: the pharmacy module is not "
                              "available.");
    return true;
}

// An installed hook decides alone. Without one the reversal succeeds only when the sale owns no
// batch rows, and err is filled by whichever side refused.
bool DatabaseManager::reversePharmacySaleBatches(const QString& saleId, QString* err)
{
    if (const PharmacyBatchReversal& reverse = pharmacyReversals().sale)
        return reverse(saleId, err);
    return !documentHasPharmacyBatches("SELECT 1 FROM sale_line_batches WHERE sale_id=? LIMIT 1", saleId, err);
}

// Works as for sales, but ownership is read from the batches themselves, which carry the purchase
// id.
bool DatabaseManager::reversePharmacyPurchaseBatches(const QString& purchaseId, QString* err)
{
    if (const PharmacyBatchReversal& reverse = pharmacyReversals().purchase)
        return reverse(purchaseId, err);
    return !documentHasPharmacyBatches("SELECT 1 FROM medicine_batches WHERE purchase_id=? LIMIT 1", purchaseId,
                                       err);
}
