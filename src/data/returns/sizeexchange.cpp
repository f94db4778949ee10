#include "data/returns/sizeexchange.h"

#include "core/exchangerecords.h"
#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/documents/duesettlements.h"
#include "data/returns/returnedtax.h"
#include "data/stock/variantstockhooks.h"
#include "data/transactionguard.h"

#include <QDate>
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

QString carriedUid(const QString& oldSale, const QString& returnNo)
{
    return ExchangeRecords::carried(oldSale, returnNo);
}

QString carriedBackUid(const QString& oldSale, const QString& returnNo)
{
    return ExchangeRecords::takenBack(oldSale, returnNo);
}

QString newSaleNote(const QString& oldSale, const QString& returnNo)
{
    return ExchangeRecords::newSaleNote(oldSale, returnNo);
}

// What an exchange's return names of the size and colour taken instead ("Exchange to L /
// Black"): the exchange dialog writes it so.
const QString kExchangeTo = QStringLiteral("Exchange to ");

} // namespace

bool isExchangeReturn(const QVariantMap& returnCopy)
{
    return returnCopy.value(QStringLiteral("refund_method")).toString() == QLatin1String("Exchange")
        && returnCopy.value(QStringLiteral("notes")).toString().startsWith(kExchangeTo);
}

bool completeAgain(const QVariantMap& returnHeader, const QVariantMap& returnLine, QString* err)
{
    if (!isExchangeReturn(returnHeader))
        return fail(err, QStringLiteral("The return is no exchange's."));
    const QStringList picked = returnHeader.value(QStringLiteral("notes")).toString().mid(kExchangeTo.size())
                                   .split(QStringLiteral(" / "));
    const QString size = picked.value(0).trimmed();
    const QString colour = picked.value(1).trimmed();
    const int item = returnLine.value(QStringLiteral("item_id")).toInt();
    QVariantMap variant;
    for (const QVariantMap& v : VariantStockHooks::variantsForItem(item, true)) {
        if (v.value(QStringLiteral("size")).toString() == size && v.value(QStringLiteral("color")).toString() == colour) {
            variant = v;
            break;
        }
    }
    if (variant.isEmpty())
        return fail(err, QStringLiteral("The size and colour %1 / %2 the exchange took is not a size of this product here.")
                             .arg(size, colour));
    const double qty = returnLine.value(QStringLiteral("qty")).toDouble();
    const double price = returnLine.value(QStringLiteral("unit_price")).toDouble();
    const double newPrice = variant.value(QStringLiteral("sale_price")).toDouble() > 0
        ? variant.value(QStringLiteral("sale_price")).toDouble()
        : price;
    QVariantMap header = returnHeader;
    header.insert(QStringLiteral("refund_amount"), 0.0);
    header.insert(QStringLiteral("total_amount"), price * qty);
    header.insert(QStringLiteral("store_credit"), 0.0);
    header.insert(QStringLiteral("due_adjust"), 0.0);
    header.insert(QStringLiteral("account_id"), 0);
    QVariantMap line = returnLine;
    line.insert(QStringLiteral("return_amount"), price * qty);
    const double value = newPrice * qty;
    const QVariantMap saleHeader{{QStringLiteral("customer_id"), returnHeader.value(QStringLiteral("customer_id"))},
                                 {QStringLiteral("customer_name"), returnHeader.value(QStringLiteral("customer_name"))},
                                 {QStringLiteral("customer_phone"), returnHeader.value(QStringLiteral("customer_phone"))},
                                 {QStringLiteral("sale_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                                 {QStringLiteral("subtotal"), value},
                                 {QStringLiteral("discount"), 0.0},
                                 {QStringLiteral("total"), value},
                                 {QStringLiteral("payment_method"), QStringLiteral("Exchange")}};
    const QString name = DatabaseManager::instance().getItem(item).value(QStringLiteral("name")).toString();
    const QVariantMap saleLine{{QStringLiteral("item_id"), item},
                               {QStringLiteral("item_name"), QStringLiteral("%1 (%2 / %3)").arg(name, size, colour)},
                               {QStringLiteral("sku"), variant.value(QStringLiteral("sku"))},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_price"), newPrice},
                               {QStringLiteral("line_total"), value},
                               {QStringLiteral("sale_qty"), qty},
                               {QStringLiteral("conversion_rate"), 1},
                               {QStringLiteral("variant_id"), variant.value(QStringLiteral("id"))},
                               {QStringLiteral("variant_size"), size},
                               {QStringLiteral("variant_color"), colour}};
    return complete(header, line, saleHeader, saleLine, nullptr, err);
}

QString newSaleOf(const QString& returnNo)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sale_invoice, COALESCE(return_date,'') FROM sale_returns WHERE return_invoice=?"));
    q.addBindValue(returnNo);
    if (!q.exec() || !q.next())
        return {};
    const QString oldSale = q.value(0).toString();
    const QString day = q.value(1).toString().left(10);
    q.finish();
    if (day.isEmpty())
        return {};
    // The new sale is dated the exchange's day and names its return: read through the day's
    // sales only.
    const QDate date = QDate::fromString(day, Qt::ISODate);
    q.prepare(QStringLiteral("SELECT sale_id FROM sales WHERE sale_date>=? AND sale_date<? AND notes=? ORDER BY id LIMIT 1"));
    q.addBindValue(day);
    q.addBindValue(date.isValid() ? date.addDays(1).toString(Qt::ISODate) : day + QLatin1Char('~'));
    q.addBindValue(newSaleNote(oldSale, returnNo));
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

QString returnOfNewSale(const QString& saleId)
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(notes,'') FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    if (!q.exec() || !q.next())
        return {};
    QString oldSale, returnNo;
    const bool made = ExchangeRecords::madeBy(q.value(0).toString(), &oldSale, &returnNo);
    q.finish();
    if (!made)
        return {};
    q.prepare(QStringLiteral("SELECT 1 FROM sale_returns WHERE return_invoice=? AND sale_invoice=?"));
    q.addBindValue(returnNo);
    q.addBindValue(oldSale);
    return q.exec() && q.next() ? returnNo : QString();
}

bool takeBack(const QString& returnNo, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    const QVariantMap ret = dm.getSaleReturn(returnNo);
    if (ret.isEmpty())
        return true;
    const QString oldSale = ret.value(QStringLiteral("sale_invoice")).toString();
    const QString newSale = newSaleOf(returnNo);
    TransactionGuard tx(db, QStringLiteral("exchange_taken_back"));
    if (!tx.isActive())
        return fail(err, tx.error());
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(paid_part),0) FROM due_settlements WHERE sync_uid=?"));
    q.addBindValue(carriedUid(oldSale, returnNo));
    const double carried = q.exec() && q.next() ? -q.value(0).toDouble() : 0.0;
    q.finish();
    if (!dm.deleteSaleReturn(returnNo, err))
        return false;
    // The value the exchange carried off the old invoice comes back to it, by a record of
    // its own; the new sale goes with its stock and what paid it.
    if (carried > kTolerance) {
        QString recordErr;
        if (!DueSettlements::record(db, DocumentFigures::Kind::Sale, {{oldSale, carried, 0.0, 0.0, carriedBackUid(oldSale, returnNo)}},
                                    DueSettlements::kExchange, QString(), QString(),
                                    ret.value(QStringLiteral("branch_id")).toInt(), &recordErr)
            || !DocumentFigures::recompute(db, DocumentFigures::Kind::Sale, oldSale, nullptr, nullptr, &recordErr))
            return fail(err, recordErr);
        if (!dm.queueSaleDueSync(oldSale))
            return fail(err, QStringLiteral("Could not queue %1 for sync.").arg(oldSale));
    }
    if (!newSale.isEmpty() && !dm.getSale(newSale).isEmpty() && !dm.deleteSale(newSale, err, true))
        return false;
    return tx.commit() || fail(err, tx.error());
}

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
                                    {{oldSale, -carried, 0.0, 0.0, carriedUid(oldSale, returnNo)}},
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
    sale.insert(QStringLiteral("notes"), newSaleNote(oldSale, returnNo));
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
