#include "data/returns/returnlowered.h"

#include "core/money.h"

#include "core/paidlinevalue.h"

#include "data/returns/returnedtax.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace ReturnLowered {

namespace {

constexpr double kLoweredCent = 0.005;

double loweredCents(double v)
{
    return Money::cents(v);
}

bool loweredFail(QString* err, const QSqlQuery& q)
{
    if (err)
        *err = q.lastError().text();
    return false;
}

// The refunds posted under the return's number: money paid out (a sale's) or taken in (a
// purchase's), with its sign.
bool refundsUnder(const QSqlDatabase& db, const QString& returnNo, bool paidOut, double* sum, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(SUM(COALESCE(debit,0)-COALESCE(credit,0)),0) FROM account_transactions "
                             "WHERE reference=? AND COALESCE(type,'') LIKE '%Return%'"));
    q.addBindValue(returnNo);
    if (!q.exec() || !q.next())
        return loweredFail(err, q);
    *sum = paidOut ? q.value(0).toDouble() : -q.value(0).toDouble();
    return true;
}

} // namespace

bool ofSaleReturn(const QSqlDatabase& db, const QString& returnNo, SaleFigures* out, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sale_invoice, COALESCE(sale_total_lowered,0), COALESCE(sale_paid_lowered,0), "
                             "COALESCE(sale_tax_lowered,0) FROM sale_returns WHERE return_invoice=?"));
    q.addBindValue(returnNo);
    if (!q.exec())
        return loweredFail(err, q);
    if (!q.next())
        return false;
    const QString saleNo = q.value(0).toString();
    SaleFigures own{q.value(1).toDouble(), q.value(2).toDouble(), q.value(3).toDouble()};
    q.prepare(QStringLiteral("SELECT COALESCE(total,0), COALESCE(paid,0), COALESCE(tax,0), COALESCE(branch_id,0), "
                             "COALESCE(subtotal,0), COALESCE(discount,0) FROM sales WHERE sale_id=?"));
    q.addBindValue(saleNo);
    if (!q.exec())
        return loweredFail(err, q);
    if (!q.next())
        return false;
    // What the sale held before this return: its figures now, with what the return takes off
    // them now given back.
    const double totalBefore = std::max(0.0, q.value(0).toDouble() + own.total);
    const double taxBefore = std::max(0.0, q.value(2).toDouble() + own.tax);
    const ReturnedTax::Rates vat = ReturnedTax::of(db, saleNo, q.value(3).toInt());
    const double subtotal = q.value(4).toDouble();
    const double discount = q.value(5).toDouble();

    // The most the customer paid for a unit of each product (and size) on the sale, after
    // the line's discount and its share of the invoice's.
    QHash<QString, double> price;
    q.prepare(QStringLiteral("SELECT item_id, COALESCE(variant_id,0), COALESCE(unit_price,0), COALESCE(qty,0), "
                             "COALESCE(line_total,0), COALESCE(sale_qty,0), COALESCE(sale_unit_price,0) FROM sale_lines "
                             "WHERE sale_id=?"));
    q.addBindValue(saleNo);
    if (!q.exec())
        return loweredFail(err, q);
    while (q.next()) {
        const double qty = q.value(3).toDouble();
        const double paid = qty > 0
            ? PaidLineValue::perUnit(PaidLineValue::lineTotal(q.value(4).toDouble(), q.value(5).toDouble(),
                                                              q.value(6).toDouble(), qty, q.value(2).toDouble()),
                                     qty, subtotal, discount)
            : q.value(2).toDouble() * PaidLineValue::invoiceShare(subtotal, discount);
        for (const QString& key : {q.value(0).toString() + QLatin1Char('|') + q.value(1).toString(), q.value(0).toString()}) {
            double& p = price[key];
            p = std::max(p, paid);
        }
    }

    double linesValue = 0.0;
    double linesTax = 0.0;
    q.prepare(QStringLiteral("SELECT item_id, COALESCE(variant_id,0), COALESCE(qty,0), return_amount, "
                             "tax_amount FROM sale_return_items WHERE return_invoice=?"));
    q.addBindValue(returnNo);
    if (!q.exec())
        return loweredFail(err, q);
    while (q.next()) {
        const int item = q.value(0).toInt();
        const double qty = std::max(0.0, q.value(2).toDouble());
        const QString variantKey = q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        const double unit = price.contains(variantKey) ? price.value(variantKey) : price.value(q.value(0).toString());
        // A line goes back at no more than was paid for it, with the VAT it carried.
        const double charged = qty * unit;
        // A line keeps its goods' value and its VAT apart; one of an older version keeps the
        // value alone, its VAT inside it.
        const bool taxKept = !q.value(4).isNull();
        const double tax = std::max(0.0, q.value(4).toDouble());
        // A cent either way where VAT was taken out of the value and put on it apart, none
        // where the line carries no VAT: as the server values a return's lines.
        const double most = charged + ReturnedTax::onValue(charged, vat.onPrice(item)) + (tax > 0.0 ? kLoweredCent * 2 : 1e-6);
        const double value =
            q.value(3).isNull() ? charged + ReturnedTax::onValue(charged, vat.onPrice(item)) : q.value(3).toDouble() + tax;
        const double taken = std::clamp(value, 0.0, most);
        linesValue += taken;
        linesTax += std::min(taxKept ? tax : loweredCents(taken * vat.inValue(item)), taken);
    }
    double refunded = 0.0;
    if (!refundsUnder(db, returnNo, true, &refunded, err))
        return false;

    SaleFigures f;
    f.total = loweredCents(std::min(linesValue, totalBefore));
    // A sale returned whole owes no tax, whatever the cents of its lines' VAT.
    f.tax = loweredCents(f.total >= totalBefore - kLoweredCent ? taxBefore : std::min({linesTax, f.total, taxBefore}));
    // Every refund counts whole, whatever the sale held when the return was made and whatever
    // its lines are worth: one beyond what the customer paid for the goods (a release that
    // offered a unit at its price before the discounts) is owed back, never lost from the books.
    f.paid = loweredCents(std::max(0.0, refunded));
    *out = f;
    return true;
}

bool putRightSaleReturn(const QSqlDatabase& db, const QString& returnNo, QString* err)
{
    SaleFigures f;
    if (!ofSaleReturn(db, returnNo, &f, err))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sale_returns SET sale_total_lowered=?, sale_paid_lowered=?, sale_tax_lowered=? "
                             "WHERE return_invoice=?"));
    q.addBindValue(f.total);
    q.addBindValue(f.paid);
    q.addBindValue(f.tax);
    q.addBindValue(returnNo);
    return q.exec() || loweredFail(err, q);
}

bool putRightPurchaseReturn(const QSqlDatabase& db, const QString& returnNo, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM purchase_returns r JOIN purchases p ON p.purchase_id=r.purchase_invoice "
                             "WHERE r.return_invoice=?"));
    q.addBindValue(returnNo);
    if (!q.exec())
        return loweredFail(err, q);
    if (!q.next())
        return false;
    q.finish();
    double refunded = 0.0;
    if (!refundsUnder(db, returnNo, false, &refunded, err))
        return false;
    // Every refund counts whole, as for a sale's return.
    q.prepare(QStringLiteral("UPDATE purchase_returns SET purchase_paid_lowered=? WHERE return_invoice=?"));
    q.addBindValue(loweredCents(std::max(0.0, refunded)));
    q.addBindValue(returnNo);
    return q.exec() || loweredFail(err, q);
}

RefundOf refundOf(const QSqlDatabase& db, const QString& reference, const QString& type)
{
    const QString ref = reference.trimmed();
    if (ref.isEmpty() || !type.contains(QLatin1String("Return"), Qt::CaseInsensitive))
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 'sale', sale_invoice FROM sale_returns WHERE return_invoice=? UNION ALL "
                             "SELECT 'purchase', purchase_invoice FROM purchase_returns WHERE return_invoice=? LIMIT 1"));
    q.addBindValue(ref);
    q.addBindValue(ref);
    if (!q.exec() || !q.next())
        return {};
    return {q.value(0).toString(), ref, q.value(1).toString()};
}

} // namespace ReturnLowered
