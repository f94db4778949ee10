// Lines of a product sold in a unit of its own, as a command of the shop device
// (shopdevice.cpp), through the call the sales form makes:
//
//   sellunit <sku> <qty> <customer> <paid> <unit> <rate>  the sales form's sale of `qty` of the
//                               product (its own unit: a fraction for one sold by weight) in the
//                               unit picked, `rate` of that unit to one of the product's (12 pcs
//                               to a carton), at the product's price, the paid part into the till
//                                                                        -> "OK sellunit <sale id>"

#include "shopdevice_unitlines.h"

#include "data/databasemanager.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDateTime>

using DeviceKit::data;
using DeviceKit::say;
using DeviceKit::tillCash;

namespace UnitLines {

namespace {

void sellUnit(const QStringList& w)
{
    const int item = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {w.value(1)}).toInt();
    const QVariantMap product = data().getItem(item);
    const double qty = w.value(2).toDouble();
    const double rate = w.value(6).toDouble() > 0 ? w.value(6).toDouble() : 1.0;
    const double price = product.value(QStringLiteral("sale_price")).toDouble();
    const double total = qty * price;
    const double paid = w.value(4).toDouble();
    const QVariantMap who = data().getCustomer(w.value(3));
    const QVariantMap header{{QStringLiteral("customer_id"), w.value(3)},
                             {QStringLiteral("customer_name"), who.value(QStringLiteral("name"))},
                             {QStringLiteral("customer_phone"), who.value(QStringLiteral("phone"))},
                             {QStringLiteral("sale_date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                             {QStringLiteral("subtotal"), total},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), total},
                             {QStringLiteral("paid"), paid},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("_cash_to_post"), paid},
                             {QStringLiteral("_cash_account_id"), tillCash()}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), product.value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), total},
                           {QStringLiteral("sale_qty"), qty * rate},
                           {QStringLiteral("sale_unit_short"), w.value(5)},
                           {QStringLiteral("conversion_rate"), rate},
                           {QStringLiteral("sale_unit_price"), price / rate},
                           {QStringLiteral("serial_no"), QString()}};
    QString err;
    const QString id = data().createSale(header, {line}, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR sellunit ") + err : QStringLiteral("OK sellunit ") + id);
}

} // namespace

bool handle(const QStringList& w)
{
    if (w.value(0) != QLatin1String("sellunit"))
        return false;
    sellUnit(w);
    return true;
}

} // namespace UnitLines
