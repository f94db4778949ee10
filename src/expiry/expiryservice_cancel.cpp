// Undoing an exchange and writing expired goods off the pool.

#include "expiry/expiryservice.h"
#include "expiry/expiryservice_p.h"

#include "data/databasemanager.h"
#include "data/documents/documentday.h"
#include "data/settings/permissioncheck.h"
#include "data/stock/batchdraws.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace Expiry {

using namespace Detail;

namespace {

// The medicine batches an exchange drew come back exactly as they were booked.
bool restoreMedicineBatches(const QString& exchangeNo, QString* err)
{
    // The engine finds the draws by the exchange number, which stands in for a sale's number here.
    // It runs within cancelExchange's transaction, so a failure must reach that caller as false.
    Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
    if (!pharmacy.initialize(err))
        return false;
    const std::unique_ptr<Pharmacy::StockEngine> engine = pharmacy.makeEngine(false);
    if (!engine->reverseSale(exchangeNo))
        return failWith(err, engine->lastError());
    return true;
}

} // namespace

// Checks come first, without writing; then one transaction reverses pool, stock, batches, expense
// and status in turn. Each early return after the guard is opened leaves without a commit, so a
// half-undone exchange is never kept.
bool cancelExchange(const QString& exchangeNo, QString* err)
{
    if (!PermissionCheck::has(QStringLiteral("sales.delete")))
        return failWith(err, QStringLiteral("You do not have permission to cancel expiry exchanges."));
    // writeBranch has already put its reason into `err`, so nothing is added here.
    const int branch = writeBranch(err);
    if (branch <= 0)
        return false;
    const QVariantMap header = getExchange(exchangeNo);
    if (header.isEmpty() || header.value(QStringLiteral("branch_id")).toInt() != branch)
        return failWith(err, QStringLiteral("Exchange not found."));
    if (header.value(QStringLiteral("status")).toString() != kStatusCompleted)
        return failWith(err, QStringLiteral("This exchange is already cancelled."));
    // From here on the number stored in the record is used, not the text the caller passed, for
    // the log lookup, the batches and the status update.
    const QString number = header.value(QStringLiteral("exchange_no")).toString();

    QSqlDatabase db = D();
    // Only the device that took the goods in holds them in its pool and handed the fresh
    // ones out of its stock; a copy pulled from another device has neither to give back.
    {
        QSqlQuery q(db);
        if (!runSql(q,
                    QStringLiteral("SELECT 1 FROM expired_stock_log WHERE ref_no=? AND log_type='EXCHANGE_IN' "
                                   "AND branch_id=? AND COALESCE(pulled,0)=0 LIMIT 1"),
                    {number, branch})
            || !q.next())
            return failWith(err, QStringLiteral("This exchange was recorded on another device; cancel it there."));
    }
    const QList<QVariantMap> lines = getExchangeItems(number);

    TransactionGuard tx(db);
    if (!tx.isActive())
        return failWith(err, tx.error());
    // A cancelled exchange counts nowhere: the goods come back on its own day, which reads
    // as if it had never been made.
    const DocumentDay::Scope exchangeDay(header.value(QStringLiteral("exchange_date")).toString());

    // These flags collect which kinds of batch stock the lines touched. Both reversals work on the
    // whole exchange number, so they run once after the loop, not once per line.
    bool medicine = false;
    bool batches = false;
    for (const QVariantMap& line : lines) {
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const int variantId = line.value(QStringLiteral("variant_id")).toInt();
        QString stepError;
        // The pool gives up `qty`, what the customer brought back, while sellable stock below
        // regains `new_qty`, what was handed out. For 3 returned and 2 handed out, the pool loses
        // 3 and stock gains 2. If part was disposed of since, the pool is short and the whole
        // cancellation fails.
        if (!takeExpiredStock(db, branch, itemId, variantId, line.value(QStringLiteral("qty")).toDouble(),
                              QStringLiteral("CANCEL"), number, QStringLiteral("Exchange cancelled"), &stepError))
            return failWith(err, displayName(line) + QStringLiteral(": ") + stepError
                                     + QStringLiteral(" (already disposed?)"));
        const double newQty = line.value(QStringLiteral("new_qty")).toDouble();
        // A line that handed out nothing has no stock to return, and it must not mark a batch kind
        // for reversal either.
        if (newQty > kQtyTolerance) {
            if (!moveMainStock(db, branch, itemId, variantId, line.value(QStringLiteral("warehouse_id")).toInt(), newQty,
                               line.value(QStringLiteral("unit_cost")).toDouble(),
                               QStringLiteral("Cancel Expiry Exchange %1").arg(number), &stepError))
                return failWith(err, stepError);
            (isMedicine(db, itemId) ? medicine : batches) = true;
        }
    }
    // Failure of the batch return is read from this text alone, so it has to be empty before the
    // call.
    QString stepError;
    if (batches) {
        BatchDraws::giveBack(db, number, branch, &stepError);
        if (!stepError.isEmpty())
            return failWith(err, stepError);
    }
    if (medicine && !restoreMedicineBatches(number, err))
        return false;

    // The replacement expense goes with its sync record; one already removed by hand, or
    // changed into another kind of expense, is left as it is.
    DatabaseManager& dm = DatabaseManager::instance();
    const int expenseId = header.value(QStringLiteral("expense_id")).toInt();
    // An exchange without a linked expense gives an empty map and skips the removal, as does an
    // expense that can no longer be found.
    const QVariantMap expense = expenseId > 0 ? dm.getExpense(expenseId, branch) : QVariantMap();
    if (!expense.isEmpty() && expense.value(QStringLiteral("category")).toString() == kExpenseCategory) {
        QString title;
        if (!dm.deleteExpense(expenseId, branch, expense.value(QStringLiteral("title")).toString(), &title, &stepError))
            return failWith(err, QStringLiteral("The replacement expense could not be removed: ") + stepError);
    }

    // The header was read before the transaction began, so the status is tested again in the WHERE
    // clause. If it is no longer Completed, no row changes, and the count check below turns that
    // into a failure that undoes the steps above.
    QSqlQuery q(db);
    if (!runSql(q,
                QStringLiteral("UPDATE expiry_exchanges SET status=?, cancelled_at=datetime('now','localtime') "
                               "WHERE exchange_no=? AND branch_id=? AND status=?"),
                {kStatusCancelled, number, branch, kStatusCompleted}))
        return failWith(err, sqlError(q));
    if (q.numRowsAffected() != 1)
        return failWith(err, QStringLiteral("This exchange is already cancelled."));
    // Queued after the status change and before the commit, so the cancellation and its outbox
    // record are kept or dropped together.
    if (!queueExpiryExchangeSync(number, QStringLiteral("upsert")))
        return failWith(err, QStringLiteral("The cancellation could not be queued for sync; nothing was changed."));
    if (!tx.commit())
        return failWith(err, tx.error());
    return true;
}

// Disposal touches only the pool and its log: sellable stock left long before, when the goods were
// sold. The cost written off is the pool's average at this moment.
bool disposeExpired(int itemId, int variantId, double qty, const QString& note, QString* err)
{
    if (!PermissionCheck::has(QStringLiteral("inventory.edit")))
        return failWith(err, QStringLiteral("You do not have permission to dispose of expired stock."));
    // The negated comparison also rejects NaN, for which every comparison is false; isfinite()
    // then rejects infinity.
    if (!(qty > kQtyTolerance) || !std::isfinite(qty))
        return failWith(err, QStringLiteral("Enter a quantity."));
    const int branch = writeBranch(err);
    if (branch <= 0)
        return false;
    QSqlDatabase db = D();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return failWith(err, tx.error());
    // A negative variant id is treated as 0, the key of goods without a variant. The empty
    // reference keeps this log row apart from those of exchanges.
    if (!takeExpiredStock(db, branch, itemId, std::max(0, variantId), qty, QStringLiteral("DISPOSE"), QString(), note,
                          err))
        return false;
    if (!tx.commit())
        return failWith(err, tx.error());
    return true;
}

} // namespace Expiry
