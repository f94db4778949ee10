#include "data/returns/returnedtax.h"

#include "core/money.h"

#include "core/paidlinevalue.h"

#include "data/modulehooks.h"
#include "data/sales/salereturnedsums.h"

#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace ReturnedTax {

namespace {

constexpr double kCent = 0.01;

double cents(double v)
{
    return Money::cents(v);
}

} // namespace

double Rates::onPrice(int itemId) const
{
    return lineKept ? perItem.value(itemId) : invoiceOnPrice;
}

double Rates::inValue(int itemId) const
{
    if (!lineKept)
        return invoiceInValue;
    const double rate = perItem.value(itemId);
    return rate > 0 ? rate / (1.0 + rate) : 0.0;
}

double onValue(double value, double rate)
{
    return rate > 0 && value > 0 ? cents(value * rate) : 0.0;
}

Rates of(const QSqlDatabase& db, const QString& saleId, int branchId)
{
    Rates r;
    if (saleId.isEmpty())
        return r;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(tax,0), COALESCE(total,0), base_total, base_tax, COALESCE(subtotal,0), "
                             "COALESCE(discount,0) FROM sales WHERE sale_id=?"));
    q.addBindValue(saleId);
    if (!q.exec() || !q.next())
        return r;
    const double tax = q.value(0).toDouble();
    const double total = q.value(1).toDouble();
    double baseTotal = q.value(2).toDouble();
    double baseTax = q.value(3).toDouble();
    const double subtotal = q.value(4).toDouble();
    const double discount = q.value(5).toDouble();
    if (q.value(2).isNull()) {
        // Stored before its base was kept: its figures are after its returns.
        const SaleReturnedSums::Sums back = SaleReturnedSums::of(db, saleId, branchId);
        baseTotal = total + back.total;
        baseTax = tax + back.tax;
    }
    if (baseTax <= 0.0)
        return r;
    if (const std::optional<QHash<int, double>> perItem = ModuleHooks::lineTaxRates(db, saleId, branchId)) {
        r.lineKept = true;
        r.perItem = *perItem;
        // A line's own VAT is on its price before the bill's discount, a line goes back at what
        // was paid for it: its VAT is that much more of the value paid.
        if (const double share = PaidLineValue::invoiceShare(subtotal, discount); share > 0.0 && share < 1.0) {
            for (double& rate : r.perItem)
                rate /= share;
        }
        return r;
    }
    // Of what is left on the invoice, its tax is this share (a return takes it off in that
    // share of its value, so the share stays).
    if (tax > 0.0 && total > 0.0)
        r.invoiceInValue = qMin(1.0, tax / total);
    const double goods = baseTotal - baseTax;
    if (r.invoiceInValue > 0.0 && r.invoiceInValue < 1.0 && goods > 0.0
        && std::abs(subtotal - discount + baseTax - baseTotal) < kCent)
        r.invoiceOnPrice = r.invoiceInValue / (1.0 - r.invoiceInValue);
    return r;
}

} // namespace ReturnedTax
