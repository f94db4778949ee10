#include "data/returns/sizeexchange.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/documents/duesettlements.h"
#include "data/returns/returnedtax.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

using DataErrors::fail;

namespace SizeExchange {

namespace {

constexpr double kTolerance = 0.0001;

struct SaleAmounts
{
    double total = 0;
    double paid = 0;
    double dueDiscount = 0;
    int branch = 0;
    bool found = false;
};

SaleAmounts readSale(const QSqlDatabase& db, const QString& saleId, QString* err)
{
    SaleAmounts s;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), COALESCE(due_discount,0), "
                             "COALESCE(branch_id,0) FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    if (!q.exec()) {
        fail(err, q.lastError().text());
        return s;
    }
    if (q.next()) {
        s.total = q.value(0).toDouble();
        s.paid = q.value(1).toDouble();
        s.dueDiscount = q.value(2).toDouble();
        s.branch = q.value(3).toInt();
        s.found = true;
    }
    return s;
}

// The VAT of the exchanged sale on a value at its lines' price (nothing when its VAT is
// inside its prices, or it has none) and, for the new sale, the tax inside a value so priced.
struct ExchangeVat
{
    double onPrice = 0.0;
    double inValue = 0.0;
};

ExchangeVat exchangeVat(const QSqlDatabase& db, const QString& saleId, int branchId, int itemId)
{
    const ReturnedTax::Rates rates = ReturnedTax::of(db, saleId, branchId);
    if (!rates.any())
        return {};
    const double onPrice = rates.onPrice(itemId);
    // Inside the price: the value carries it already.
    return {onPrice, onPrice > 0.0 ? 0.0 : rates.inValue(itemId)};
}

} // namespace

double charged(const QString& saleId, int itemId, double value)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QString err;
    const SaleAmounts sale = readSale(db, saleId, &err);
    if (!sale.found)
        return value;
    return value + ReturnedTax::onValue(value, exchangeVat(db, saleId, sale.branch, itemId).onPrice);
}

bool complete(const QVariantMap& returnHeader, const QVariantMap& returnLine, const QVariantMap& saleHeader,
              const QVariantMap& saleLine, Outcome* out, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    const QString oldSale = returnHeader.value(QStringLiteral("sale_invoice")).toString().trimmed();

    TransactionGuard tx(db);
    if (!tx.isActive())
        return fail(err, QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));

    QString readErr;
    const SaleAmounts before = readSale(db, oldSale, &readErr);
    if (!readErr.isEmpty())
        return fail(err, readErr);
    const double dueBefore = qMax(0.0, before.total - before.paid - before.dueDiscount);

    // The line goes back with the VAT the sale charged on it, as any return gives it back,
    // and the new item is charged the VAT the same way: the old sale keeps no VAT of goods
    // it no longer holds, the new one carries its own.
    const ExchangeVat vat =
        exchangeVat(db, oldSale, before.branch, returnLine.value(QStringLiteral("item_id")).toInt());
    QVariantMap line = returnLine;
    QVariantMap header = returnHeader;
    const double vatBack = ReturnedTax::onValue(returnLine.value(QStringLiteral("return_amount")).toDouble(), vat.onPrice);
    line.insert(QStringLiteral("return_amount"), returnLine.value(QStringLiteral("return_amount")).toDouble() + vatBack);
    header.insert(QStringLiteral("total_amount"), returnHeader.value(QStringLiteral("total_amount")).toDouble() + vatBack);
    QVariantMap sale = saleHeader;
    const double priced = saleHeader.value(QStringLiteral("total")).toDouble();
    const double newValue = priced + ReturnedTax::onValue(priced, vat.onPrice);
    sale.insert(QStringLiteral("total"), newValue);
    sale.insert(QStringLiteral("tax"), vat.onPrice > 0.0 ? newValue - priced : ReturnedTax::onValue(priced, vat.inValue));

    // What the return settles of the old invoice's due goes on the return as it is written;
    // its outbox rows follow once its store credit is known too.
    const double settled = qMin(header.value(QStringLiteral("total_amount")).toDouble(), dueBefore);
    header.insert(QStringLiteral("due_adjust"), settled);
    header.insert(QStringLiteral("store_credit"), 0.0);
    QString returnErr;
    QList<int> movementIds;
    const QString returnNo = dm.createSaleReturnImpl(header, {line}, &returnErr, false, &movementIds);
    if (returnNo.isEmpty())
        return fail(err, returnErr.isEmpty() ? QStringLiteral("Could not create return.") : returnErr);

    // The return settled the old invoice's due first; what the customer had paid beyond the
    // invoice's new total pays for the new sale.
    const SaleAmounts after = readSale(db, oldSale, &readErr);
    if (!after.found)
        return fail(err, readErr.isEmpty() ? QStringLiteral("Return requires an accessible original sale in the current "
                                                            "branch.")
                                           : readErr);
    // The invoice stays open for total - paid - due_discount; below zero the customer has paid
    // beyond it, but never more than was actually paid (a waived due is no money).
    const double overpaid = qMin(after.paid, qMax(0.0, after.paid + after.dueDiscount - after.total));
    const double carried = qMin(overpaid, qMax(0.0, newValue));
    const double credit = qMax(0.0, overpaid - carried);

    QSqlQuery q(db);
    // The carried value leaves the old invoice and pays for the new sale, each a record of
    // its own named by the exchange's return, so every device moves it the same way.
    if (carried > kTolerance) {
        q.prepare(QStringLiteral("UPDATE sales SET paid=paid-? WHERE sale_id=?"));
        q.addBindValue(carried);
        q.addBindValue(oldSale);
        if (!q.exec())
            return fail(err, q.lastError().text());
        QString recordErr;
        if (!DueSettlements::record(db, DocumentFigures::Kind::Sale,
                                    {{oldSale, -carried, 0.0, 0.0, QString()}},
                                    DueSettlements::kExchange, QString(), QString(), dm.currentBranchId(), &recordErr))
            return fail(err, recordErr);
    }
    // The paid value now belongs to the new sale: deleting the return later gives the old
    // sale its total back but not this paid value, so the customer then owes for both.
    if (credit > kTolerance) {
        q.prepare(QStringLiteral("UPDATE sale_returns SET store_credit=? WHERE return_invoice=?"));
        q.addBindValue(credit);
        q.addBindValue(returnNo);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    // The return and the old invoice's new amounts travel before the new sale.
    for (int movementId : std::as_const(movementIds)) {
        if (!dm.queueStockMovementSyncRecord(movementId))
            return fail(err, QStringLiteral("Could not queue the returned stock for sync."));
    }
    if (!dm.queueSaleReturnSync(returnNo, QStringLiteral("upsert")) || !dm.queueSaleDueSync(oldSale))
        return fail(err, QStringLiteral("Could not queue the return for sync."));

    sale.insert(QStringLiteral("paid"), carried);
    sale.insert(QStringLiteral("_paid_source"), QLatin1String(DueSettlements::kExchange));
    sale.insert(QStringLiteral("notes"),
                QStringLiteral("Exchange from %1 (return %2)").arg(oldSale, returnNo));
    QString saleErr;
    const QString saleNo = dm.createSale(sale, {saleLine}, &saleErr);
    if (saleNo.isEmpty())
        return fail(err, saleErr.isEmpty() ? QStringLiteral("Could not save the sale.") : saleErr);

    if (!tx.commit())
        return fail(err, QStringLiteral("Could not commit the exchange: %1").arg(tx.error()));
    if (out)
    {
        const double due = qMax(0.0, newValue - carried);
        *out = {returnNo, saleNo, carried, due, credit, qMin(due, qMax(0.0, settled)),
                header.value(QStringLiteral("total_amount")).toDouble(), newValue};
    }
    return true;
}

} // namespace SizeExchange
