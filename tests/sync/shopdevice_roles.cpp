// The everyday work of each built-in role, as commands of the shop device (shopdevice.cpp),
// each through the calls its window makes:
//
//   serialitem <sku> <price>    a product kept by serial / IMEI, no stock yet   -> "OK serialitem"
//   buyserials <sku> <serial,...>  a purchase of those units from the shop's supplier, as
//                               the purchase form posts it                    -> "OK buyserials <id>"
//   variantitem <sku> <price>   a product kept by size (M, L) and colour (Blue), 5 of each
//                               bought                                         -> "OK variantitem"
//   buyvariant <variant sku> <qty> <paid>  a purchase of that size and colour from the shop's
//                               supplier, part paid from the till          -> "OK buyvariant <id>"
//   batchitem <sku> <price>     a product bought in a dated batch of 10       -> "OK batchitem"
//   dish <sku> <price>          a menu dish                                    -> "OK dish"
//   medicine <sku> <price>      a medicine made in the medicine form and bought in one dated
//                               batch of 20 on the pharmacy purchase form      -> "OK medicine <purchase id>"
//   sellmedicine <sku> <qty> <customer>  the pharmacy point of sale's sale, first expiry first
//                                                                              -> "OK sellmedicine <sale id>"
//   phsync                      one pharmacy Sync Now           -> "OK phsync <records still waiting>"
//   serials <sku>               what the sale form's serial picker lists       -> "OK serials <n> <serial,...>"
//   sellserial <sku> <customer> <serial> [size sku]  the unit, picked in the sale form's serial
//                               picker (and found again by its typed IMEI), sold and paid; with a
//                               size and colour's SKU, one of it is the invoice's first line
//                                                                              -> "OK sellserial <sale id>"
//   sellitem <sku> <qty> <customer> <paid>  the sale form's sale of a product kept by
//                               batch or by nothing                           -> "OK sellitem <sale id>"
//   sellvariant <variant sku> <qty> <customer>  a size and colour sold, paid   -> "OK sellvariant <sale id>"
//   returnserial <sale>         the sale's serial unit brought back, refunded in cash
//                                                                              -> "OK returnserial <number>"
//   rstorder <sku> [open]       a takeaway order of the dish, placed and paid (left with
//                               the kitchen when `open`)                       -> "OK rstorder <order no>"
//   kitchen                     every line of the running orders marked Ready on the
//                               kitchen display                                -> "OK kitchen <lines>"
//   jobsheet <serial>           a warranty repair of the unit sold under that serial, found
//                               by the job sheet's invoice / serial search     -> "OK jobsheet <job>"
//   expense <amount>            an office expense paid from the till          -> "OK expense <id>"
//   staff <name>                an HR employee, marked present today          -> "OK staff <id>"
//   unit <sku> <serial>         the unit's row here          -> "OK unit <status> <cost> <branch code>" or "OK unit none"
//   rmaunit <serial> sent|credit|repair|rejected|replacement <serial>  the unit's RMA case saved as
//                               the RMA page saves it after its look-up: sent to its supplier, or
//                               credited by him (the decision "Credit Note"), or received back from
//                               him repaired, turned down ("Rejected") or with another unit in its
//                               place (its "Replacement Serial"); opened by the first save, edited after
//                                                                              -> "OK rmaunit <case number>"
//   unsent                      every outbox row not taken by the server, with its state
//                               and reason                                     -> "OK unsent <json>"
//   unitsoff                    the movements written so far, and their records still to go
//                               out, keep no units, as the last release wrote them -> "OK unitsoff <movements>"
//   lastrelease                 the file as the last release left it: its movements have no
//                               units column (the next start upgrades it)      -> "OK lastrelease"
//   unitsunread <sku>           the file as the last release left it after it pulled movements
//                               naming the product's units it could not read: no units column,
//                               none of the product's units on file            -> "OK unitsunread <units>"
//   oldaccount <account> <balance>  the account's copy as a device of the last release sends
//                               it (that figure, no stamp of the books it was read from), pushed
//                               to the server at once; "_" in the name for a space -> "OK oldaccount"
//   newmedicine <sku> <price>   a medicine made in the medicine form, nothing bought
//                                                                              -> "OK newmedicine <item code>"
//   promote <email> <role id>   the member given another role on the server   -> "OK promote"

#include "shopdevice_roles.h"

#include "cloud/apiclient.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/settings/sessioninfo.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hremployees.h"
#include "data/repairs/repairjobs.h"
#include "data/repairs/rmaentry.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyservice.h"
#include "restaurant/restaurantservice.h"
#include "sync/branchpull.h"
#include "variant/variantservice.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::rowsOf;
using DeviceKit::say;

namespace RoleDay {

namespace {

int itemBySku(const QString& sku)
{
    return scalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
}

int tillCash()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id LIMIT 1"),
                  {BranchContext::instance().branchId()})
        .toInt();
}

QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

bool ensureSupplier(QString* err)
{
    if (!data().getSupplier(QStringLiteral("SUP-1")).isEmpty())
        return true;
    return !data()
                .addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                              {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                              {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                             err)
                .isEmpty();
}

// The purchase form's save of lines from the shop's supplier, unpaid (or `paid` from the till).
QString purchaseOf(const QList<QVariantMap>& lines, QString* err, double paid = 0)
{
    if (!ensureSupplier(err))
        return {};
    double total = 0;
    for (const QVariantMap& line : lines)
        total += line.value(QStringLiteral("line_total")).toDouble();
    const QVariantMap header{{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                             {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                             {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
                             {QStringLiteral("purchase_date"), today()},
                             {QStringLiteral("invoice_no"), QStringLiteral("RT-%1").arg(QDateTime::currentMSecsSinceEpoch())},
                             {QStringLiteral("subtotal"), total},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), total},
                             {QStringLiteral("paid"), paid},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("_cash_account_id"), tillCash()}};
    return data().createPurchase(header, lines, err);
}

QVariantMap purchaseLine(int item, double qty, double cost)
{
    const QVariantMap row = data().getItem(item);
    return {{QStringLiteral("item_id"), item},
            {QStringLiteral("item_name"), row.value(QStringLiteral("name"))},
            {QStringLiteral("sku"), row.value(QStringLiteral("sku"))},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("line_total"), qty * cost},
            {QStringLiteral("serials"), QStringList()},
            {QStringLiteral("bonus_qty"), 0}};
}

// A variant's line as the point of sale and the invoice form write it.
QVariantMap variantLine(int variantId, double qty, double price)
{
    const QVariantMap v = Variant::VariantService::instance().getVariant(variantId);
    return {{QStringLiteral("item_id"), v.value(QStringLiteral("item_id"))},
            {QStringLiteral("item_name"), QStringLiteral("%1 (%2 / %3)")
                                              .arg(v.value(QStringLiteral("item_name")).toString(),
                                                   v.value(QStringLiteral("size")).toString(),
                                                   v.value(QStringLiteral("color")).toString())},
            {QStringLiteral("sku"), v.value(QStringLiteral("sku"))},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("sale_qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("line_total"), qty * price},
            {QStringLiteral("variant_id"), variantId},
            {QStringLiteral("variant_size"), v.value(QStringLiteral("size"))},
            {QStringLiteral("variant_color"), v.value(QStringLiteral("color"))}};
}

// The sale form's save of its lines, paid in full into the till.
QString saleOfLines(const QString& customer, const QList<QVariantMap>& lines, QString* err)
{
    double total = 0;
    for (const QVariantMap& line : lines)
        total += line.value(QStringLiteral("line_total")).toDouble();
    const QVariantMap header = DeviceKit::cashSaleHeader(customer, total, 0, total, tillCash());
    return data().createSale(header, lines, err);
}

QString saleOf(const QString& customer, const QVariantMap& line, QString* err)
{
    return saleOfLines(customer, {line}, err);
}

void serialItem(const QStringList& w)
{
    QString err;
    const int id = data().addItem({{QStringLiteral("name"), QStringLiteral("Handset %1").arg(w.value(1))},
                                   {QStringLiteral("sku"), w.value(1)},
                                   {QStringLiteral("sale_price"), w.value(2).toDouble()},
                                   {QStringLiteral("purchase_price"), w.value(2).toDouble() * 0.7},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("track_serial"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                  {}, &err);
    say(id > 0 ? QStringLiteral("OK serialitem") : QStringLiteral("ERROR serialitem ") + err);
}

void buySerials(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const QStringList serials = w.value(2).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const double cost = data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
    QVariantMap line = purchaseLine(item, serials.size(), cost);
    line.insert(QStringLiteral("serials"), serials);
    QString err;
    const QString id = purchaseOf({line}, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR buyserials ") + err : QStringLiteral("OK buyserials ") + id);
}

void variantItem(const QStringList& w)
{
    QString err;
    const double price = w.value(2).toDouble();
    const int id = data().addItem({{QStringLiteral("name"), QStringLiteral("Shirt %1").arg(w.value(1))},
                                   {QStringLiteral("sku"), w.value(1)},
                                   {QStringLiteral("sale_price"), price},
                                   {QStringLiteral("purchase_price"), 0},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                  {}, &err);
    Variant::VariantService& vs = Variant::VariantService::instance();
    const QStringList sizes{QStringLiteral("M"), QStringLiteral("L")};
    if (id <= 0
        || vs.createVariantMatrix(id, sizes, {QStringLiteral("Blue")},
                                  {{QStringLiteral("purchase_price"), price * 0.6}, {QStringLiteral("sale_price"), price}},
                                  &err)
               != 2) {
        say(QStringLiteral("ERROR variantitem ") + err);
        return;
    }
    QList<QVariantMap> lines;
    for (const QString& size : sizes) {
        const int variant =
            vs.getVariantBySku(QStringLiteral("%1-%2-BLUE").arg(w.value(1), size)).value(QStringLiteral("id")).toInt();
        QVariantMap line = variantLine(variant, 5, price * 0.6);
        line.insert(QStringLiteral("unit_cost"), price * 0.6);
        lines << line;
    }
    say(purchaseOf(lines, &err).isEmpty() ? QStringLiteral("ERROR variantitem ") + err : QStringLiteral("OK variantitem"));
}

void buyVariant(const QStringList& w)
{
    const QVariantMap v = Variant::VariantService::instance().getVariantBySku(w.value(1));
    const int variant = v.value(QStringLiteral("id")).toInt();
    if (variant <= 0) {
        say(QStringLiteral("ERROR buyvariant no variant ") + w.value(1));
        return;
    }
    const double cost = v.value(QStringLiteral("purchase_price")).toDouble();
    QVariantMap line = variantLine(variant, w.value(2).toDouble(), cost);
    line.insert(QStringLiteral("unit_cost"), cost);
    line.insert(QStringLiteral("serials"), QStringList());
    line.insert(QStringLiteral("bonus_qty"), 0);
    QString err;
    const QString id = purchaseOf({line}, &err, w.value(3).toDouble());
    say(id.isEmpty() ? QStringLiteral("ERROR buyvariant ") + err : QStringLiteral("OK buyvariant ") + id);
}

void batchItem(const QStringList& w)
{
    QString err;
    const double price = w.value(2).toDouble();
    const int id = data().addItem({{QStringLiteral("name"), QStringLiteral("Syrup %1").arg(w.value(1))},
                                   {QStringLiteral("sku"), w.value(1)},
                                   {QStringLiteral("sale_price"), price},
                                   {QStringLiteral("purchase_price"), price * 0.5},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                  {}, &err);
    if (id <= 0) {
        say(QStringLiteral("ERROR batchitem ") + err);
        return;
    }
    QVariantMap line = purchaseLine(id, 10, price * 0.5);
    line.insert(QStringLiteral("batch_no"), QStringLiteral("B-%1").arg(w.value(1)));
    line.insert(QStringLiteral("expiry_date"), QDate::currentDate().addYears(1).toString(Qt::ISODate));
    say(purchaseOf({line}, &err).isEmpty() ? QStringLiteral("ERROR batchitem ") + err : QStringLiteral("OK batchitem"));
}

void dish(const QStringList& w)
{
    QString err;
    Restaurant::RestaurantService::instance().ensureSchema();
    const int id = data().addItem({{QStringLiteral("name"), QStringLiteral("Kacchi %1").arg(w.value(1))},
                                   {QStringLiteral("sku"), w.value(1)},
                                   {QStringLiteral("sale_price"), w.value(2).toDouble()},
                                   {QStringLiteral("is_active"), 1},
                                   {QStringLiteral("item_type"), QStringLiteral("Menu")}},
                                  {}, &err);
    say(id > 0 ? QStringLiteral("OK dish") : QStringLiteral("ERROR dish ") + err);
}

// The medicine form's save of a new medicine, then the pharmacy purchase form's purchase
// of one dated batch of 20.
void medicine(const QStringList& w)
{
    QString err;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize(&err)) {
        say(QStringLiteral("ERROR medicine ") + err);
        return;
    }
    const double price = w.value(2).toDouble();
    const int id = Pharmacy::MedicineCatalog(data().database())
                       .save({{QStringLiteral("item_id"), 0},
                              {QStringLiteral("name"), QStringLiteral("Napa %1").arg(w.value(1))},
                              {QStringLiteral("sku"), w.value(1)},
                              {QStringLiteral("strength"), QStringLiteral("500 mg")},
                              {QStringLiteral("purchase_price"), price * 0.6},
                              {QStringLiteral("mrp"), price},
                              {QStringLiteral("sale_price"), price},
                              {QStringLiteral("unit_mapping_status"), QStringLiteral("Unknown")}},
                             &err);
    if (id <= 0) {
        say(QStringLiteral("ERROR medicine ") + err);
        return;
    }
    if (!ensureSupplier(&err)) {
        say(QStringLiteral("ERROR medicine ") + err);
        return;
    }
    Pharmacy::PurchaseIn in;
    in.supplierId = QStringLiteral("SUP-1");
    in.supplierName = QStringLiteral("Rahim Traders");
    in.invoiceNo = QStringLiteral("PH-%1").arg(w.value(1));
    in.accountId = tillCash();
    Pharmacy::PurchaseLineIn line;
    line.itemId = id;
    line.batchNo = QStringLiteral("B-%1").arg(w.value(1));
    line.expiryDate = QDate::currentDate().addYears(2).toString(Qt::ISODate);
    line.qty = 20;
    line.rate = price * 0.6;
    line.mrp = price;
    in.lines << line;
    const QString purchase = service.purchase(in, &err);
    say(purchase.isEmpty() ? QStringLiteral("ERROR medicine ") + err : QStringLiteral("OK medicine ") + purchase);
}

// The pharmacy point of sale: the medicine, its batch first to expire, paid in full.
void sellMedicine(const QStringList& w)
{
    QString err;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize(&err)) {
        say(QStringLiteral("ERROR sellmedicine ") + err);
        return;
    }
    const int item = itemBySku(w.value(1));
    const double qty = w.value(2).toDouble();
    const double price = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    Pharmacy::SaleIn in;
    in.customerId = w.value(3);
    in.customerName = data().getCustomer(w.value(3)).value(QStringLiteral("name")).toString();
    in.paid = qty * price;
    in.accountId = tillCash();
    in.lines << Pharmacy::SaleLineIn{item, qty, price, {}, {}};
    const QString sale = service.sale(in, &err);
    say(sale.isEmpty() ? QStringLiteral("ERROR sellmedicine ") + err : QStringLiteral("OK sellmedicine ") + sale);
}

// One pharmacy Sync Now: what waits to go out after it.
void pharmacySync()
{
    QString err;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize(&err) || !service.syncNow(&err)) {
        say(QStringLiteral("ERROR phsync ") + err);
        return;
    }
    say(QStringLiteral("OK phsync %1").arg(service.pendingSync()));
}

void serials(const QStringList& w)
{
    QStringList found;
    for (const QVariantMap& row : data().getAvailableSerials(itemBySku(w.value(1))))
        found << row.value(QStringLiteral("serial_no")).toString();
    say(QStringLiteral("OK serials %1 %2").arg(found.size()).arg(found.join(QLatin1Char(','))));
}

void sellSerial(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const QString wanted = w.value(3);
    bool listed = false;
    for (const QVariantMap& row : data().getAvailableSerials(item))
        listed = listed || row.value(QStringLiteral("serial_no")).toString() == wanted;
    if (!listed) {
        say(QStringLiteral("ERROR sellserial the serial picker does not list ") + wanted);
        return;
    }
    // The same unit typed at the point of sale.
    QString typed;
    if (data().posItemBySerial(wanted.toLower(), &typed).value(QStringLiteral("id")).toInt() != item || typed != wanted) {
        say(QStringLiteral("ERROR sellserial a typed IMEI finds nothing for ") + wanted);
        return;
    }
    const QVariantMap row = data().getItem(item);
    const double price = row.value(QStringLiteral("sale_price")).toDouble();
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), row.value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), 1},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), price},
                           {QStringLiteral("serial_no"), wanted}};
    QList<QVariantMap> lines{line};
    if (!w.value(4).isEmpty()) {
        const QVariantMap size = Variant::VariantService::instance().getVariantBySku(w.value(4));
        if (size.isEmpty()) {
            say(QStringLiteral("ERROR sellserial no size ") + w.value(4));
            return;
        }
        const int sizeItem = size.value(QStringLiteral("item_id")).toInt();
        lines.prepend(variantLine(size.value(QStringLiteral("id")).toInt(), 1,
                                  data().getItem(sizeItem).value(QStringLiteral("sale_price")).toDouble()));
    }
    QString err;
    const QString id = saleOfLines(w.value(2), lines, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR sellserial ") + err : QStringLiteral("OK sellserial ") + id);
}

void sellItem(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    const double qty = w.value(2).toDouble();
    const QVariantMap row = data().getItem(item);
    const double price = row.value(QStringLiteral("sale_price")).toDouble();
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), row.value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), qty * price},
                           {QStringLiteral("serial_no"), QString()}};
    QString err;
    const QString id = saleOf(w.value(3), line, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR sellitem ") + err : QStringLiteral("OK sellitem ") + id);
}

void sellVariant(const QStringList& w)
{
    Variant::VariantService& vs = Variant::VariantService::instance();
    const QVariantMap v = vs.getVariantBySku(w.value(1));
    const int variant = v.value(QStringLiteral("id")).toInt();
    if (variant <= 0) {
        say(QStringLiteral("ERROR sellvariant no variant ") + w.value(1));
        return;
    }
    const double price = data().getItem(v.value(QStringLiteral("item_id")).toInt()).value(QStringLiteral("sale_price")).toDouble();
    QString err;
    const QString id = saleOf(w.value(3), variantLine(variant, w.value(2).toDouble(), price), &err);
    say(id.isEmpty() ? QStringLiteral("ERROR sellvariant ") + err : QStringLiteral("OK sellvariant ") + id);
}

// The return form: the sale's serial line, its unit ticked, the refund paid from the till.
void returnSerial(const QStringList& w)
{
    const QString saleId = w.value(1);
    QVariantMap sold;
    for (const QVariantMap& line : data().getSaleLines(saleId)) {
        if (!line.value(QStringLiteral("serial_no")).toString().isEmpty()) {
            sold = line;
            break;
        }
    }
    if (sold.isEmpty()) {
        say(QStringLiteral("ERROR returnserial the sale lists no serial unit"));
        return;
    }
    const QString serial = sold.value(QStringLiteral("serial_no")).toString();
    const int item = sold.value(QStringLiteral("item_id")).toInt();
    if (data().getReturnedQtyForSaleLine(saleId, item, serial) > 0) {
        say(QStringLiteral("ERROR returnserial already returned"));
        return;
    }
    const double price = sold.value(QStringLiteral("unit_price")).toDouble();
    const QVariantMap sale = data().getSale(saleId);
    const QVariantMap header{{QStringLiteral("sale_invoice"), saleId},
                             {QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                             {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                             {QStringLiteral("total_amount"), price},
                             {QStringLiteral("refund_amount"), price},
                             {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                             {QStringLiteral("account_id"), tillCash()}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), sold.value(QStringLiteral("item_name"))},
                           {QStringLiteral("qty"), 1},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("return_amount"), price},
                           {QStringLiteral("serial_no"), serial}};
    QString err;
    const QString number = data().createSaleReturn(header, {line}, &err);
    say(number.isEmpty() ? QStringLiteral("ERROR returnserial ") + err : QStringLiteral("OK returnserial ") + number);
}

void restaurantOrder(const QStringList& w)
{
    const int item = itemBySku(w.value(1));
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    rst.ensureSchema();
    QString err;
    const QVariantMap row = data().getItem(item);
    const int order = rst.placeOrder({{QStringLiteral("order_type"), QStringLiteral("Takeaway")}},
                                     {{{QStringLiteral("item_id"), item},
                                       {QStringLiteral("name"), row.value(QStringLiteral("name"))},
                                       {QStringLiteral("qty"), 1},
                                       {QStringLiteral("unit_price"), row.value(QStringLiteral("sale_price"))}}},
                                     &err);
    if (order <= 0) {
        say(QStringLiteral("ERROR rstorder ") + err);
        return;
    }
    if (w.value(2) != QLatin1String("open")) {
        const double total = rst.orderById(order).value(QStringLiteral("grand_total")).toDouble();
        if (rst.completeOrder(order, total, QStringLiteral("Cash"), &err, tillCash()).isEmpty()) {
            say(QStringLiteral("ERROR rstorder ") + err);
            return;
        }
    }
    say(QStringLiteral("OK rstorder ") + rst.orderById(order).value(QStringLiteral("order_no")).toString());
}

void kitchen()
{
    Restaurant::RestaurantService& rst = Restaurant::RestaurantService::instance();
    rst.ensureSchema();
    int lines = 0;
    for (const QVariantMap& order : rst.ongoingOrders()) {
        for (const QVariantMap& item : rst.orderItems(order.value(QStringLiteral("id")).toInt())) {
            QString err;
            for (const char* status : {"Accepted", "Cooking", "Ready"}) {
                if (!rst.updateItemKitchenStatus(item.value(QStringLiteral("id")).toInt(), QLatin1String(status), QString(),
                                                 &err)) {
                    say(QStringLiteral("ERROR kitchen ") + err);
                    return;
                }
            }
            ++lines;
        }
    }
    say(QStringLiteral("OK kitchen %1").arg(lines));
}

void jobSheet(const QStringList& w)
{
    const QList<QVariantMap> found = RepairJobs::findSoldProductByInvoiceOrSerial(w.value(1));
    if (found.isEmpty()) {
        say(QStringLiteral("ERROR jobsheet the invoice / serial search finds nothing for ") + w.value(1));
        return;
    }
    const QVariantMap& sold = found.first();
    const QVariantMap record{{QStringLiteral("customer_id"), sold.value(QStringLiteral("customer_id"))},
                             {QStringLiteral("device_id"), QString()},
                             {QStringLiteral("problem"), QStringLiteral("No power")},
                             {QStringLiteral("diagnosis"), QString()},
                             {QStringLiteral("technician_id"), QString()},
                             {QStringLiteral("technician_name"), QString()},
                             {QStringLiteral("priority"), QStringLiteral("Normal")},
                             {QStringLiteral("status"), QStringLiteral("Pending")},
                             {QStringLiteral("estimated_cost"), 0},
                             {QStringLiteral("advance"), 0},
                             {QStringLiteral("paid_amount"), 0},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                             {QStringLiteral("account_id"), 0},
                             {QStringLiteral("job_date"), today()},
                             {QStringLiteral("delivery_date"), QDate::currentDate().addDays(3).toString(Qt::ISODate)},
                             {QStringLiteral("notes"), QString()},
                             {QStringLiteral("repair_type"), QStringLiteral("Warranty Free Repair (No Charge)")},
                             {QStringLiteral("sale_invoice"), sold.value(QStringLiteral("sale_id"))},
                             {QStringLiteral("sale_serial"), sold.value(QStringLiteral("serial_no"))},
                             {QStringLiteral("product_name"), sold.value(QStringLiteral("item_name"))},
                             {QStringLiteral("warranty_status"), sold.value(QStringLiteral("warranty_status"))},
                             {QStringLiteral("created_by"), QStringLiteral("Staff")}};
    const QString job = RepairJobs::addJobWithAdvance(record);
    say(job.isEmpty() ? QStringLiteral("ERROR jobsheet ") + data().lastError() : QStringLiteral("OK jobsheet ") + job);
}

void expense(const QStringList& w)
{
    DatabaseManager::ExpenseInput in;
    in.title = QStringLiteral("Tea and snacks");
    in.category = QStringLiteral("Office");
    in.amount = w.value(1).toDouble();
    in.date = today();
    in.paymentMethod = QStringLiteral("Cash");
    in.accountId = tillCash();
    QString title;
    QString err;
    const int id = data().saveExpense(0, BranchContext::instance().branchId(), in, &title, &err);
    say(id > 0 ? QStringLiteral("OK expense %1").arg(id) : QStringLiteral("ERROR expense ") + title + QLatin1Char(' ') + err);
}

void staff(const QStringList& w)
{
    HrEmployees::Terms terms;
    terms.department = QStringLiteral("Sales");
    terms.designation = QStringLiteral("Helper");
    terms.joiningDate = today();
    terms.salary = 12000;
    const HrEmployees::Outcome made = HrEmployees::create(w.value(1), QStringLiteral("01511000000"), terms);
    if (!made.ok) {
        say(QStringLiteral("ERROR staff ") + made.title + QLatin1Char(' ') + made.text);
        return;
    }
    const HrAttendance::Mark mark = HrAttendance::mark(made.employeeId, w.value(1), QDate::currentDate(),
                                                       QStringLiteral("Present"));
    if (mark.refusal != HrAttendance::Refusal::None) {
        say(QStringLiteral("ERROR staff attendance ") + mark.title + QLatin1Char(' ') + mark.text);
        return;
    }
    say(QStringLiteral("OK staff ") + made.employeeId);
}

void unit(const QStringList& w)
{
    const QJsonArray rows = rowsOf(QStringLiteral("SELECT replace(COALESCE(s.status,''),' ','_'), printf('%.2f', "
                                                  "COALESCE(s.purchase_cost,0)), COALESCE(b.code,'-') FROM item_serials s "
                                                  "LEFT JOIN branches b ON b.id=s.branch_id WHERE s.item_id=? "
                                                  "AND s.serial_no=?"),
                                   {itemBySku(w.value(1)), w.value(2)});
    say(QStringLiteral("OK unit ") + (rows.isEmpty() ? QStringLiteral("none") : rows.first().toString().replace(QLatin1Char('|'), QLatin1Char(' '))));
}

void rmaUnit(const QStringList& w)
{
    const QString serial = w.value(1);
    const RmaEntry::SerialHistory history = RmaEntry::lookupSerial(serial);
    const int caseId = scalar(QStringLiteral("SELECT id FROM rma_records WHERE old_serial=? AND branch_id=?"),
                              {serial, BranchContext::instance().branchId()})
                           .toInt();
    const QVariantMap opened = caseId > 0 ? RmaEntry::loadCase(caseId) : QVariantMap();
    const QString supplierId = history.purchase.value(QStringLiteral("supplier_id")).toString();
    const QString purchaseId = history.purchase.value(QStringLiteral("purchase_id")).toString();
    const QString step = w.value(2);
    static const QHash<QString, QString> decisions{{QStringLiteral("sent"), QStringLiteral("Pending")},
                                                   {QStringLiteral("credit"), QStringLiteral("Credit Note")},
                                                   {QStringLiteral("repair"), QStringLiteral("Repair")},
                                                   {QStringLiteral("rejected"), QStringLiteral("Rejected")},
                                                   {QStringLiteral("replacement"), QStringLiteral("Replacement")}};
    if (!decisions.contains(step)) {
        say(QStringLiteral("ERROR rmaunit no step ") + step);
        return;
    }
    const bool received = step != QLatin1String("sent") && step != QLatin1String("credit");
    const QString replacement = step == QLatin1String("replacement") ? w.value(3) : QString();
    RmaEntry::CaseInput in;
    in.editId = caseId;
    in.itemId = history.itemId;
    in.oldSerial = serial;
    in.supplierSerial = replacement;
    in.sent = true;
    in.received = received;
    in.caseRow = {{QStringLiteral("rma_no"), opened.value(QStringLiteral("rma_no"))},
                  {QStringLiteral("rma_date"), today()},
                  {QStringLiteral("old_serial"), serial},
                  {QStringLiteral("item_id"), history.itemId},
                  {QStringLiteral("customer_status"), QStringLiteral("Pending")},
                  {QStringLiteral("status"), QStringLiteral("Pending")},
                  {QStringLiteral("supplier_name"), history.purchase.value(QStringLiteral("supplier_name"))},
                  {QStringLiteral("purchase_id"), purchaseId}};
    in.track = {{QStringLiteral("supplier_id"), supplierId},
                {QStringLiteral("supplier_name"), history.purchase.value(QStringLiteral("supplier_name"))},
                {QStringLiteral("purchase_id"), purchaseId},
                {QStringLiteral("supplier_status"), QStringLiteral("Sent to Supplier")},
                {QStringLiteral("sent_date"), opened.value(QStringLiteral("sent_date"), today())},
                {QStringLiteral("decision"), decisions.value(step)},
                {QStringLiteral("received_date"), received ? QVariant(today()) : QVariant()},
                {QStringLiteral("replacement_serial"), replacement},
                {QStringLiteral("credit_note_no"), QStringLiteral("CN-7")}};
    RmaEntry::SaveResult result;
    if (!RmaEntry::saveCase(in, &result)) {
        say(QStringLiteral("ERROR rmaunit ") + data().lastError());
        return;
    }
    say(QStringLiteral("OK rmaunit ") + result.rmaNo);
}

// A version that kept no units on its movements: what it wrote and what waits to go out.
void unitsOff()
{
    QSqlQuery q(data().database());
    if (!q.exec(QStringLiteral("UPDATE stock_movements SET serials_json=NULL WHERE serials_json IS NOT NULL"))) {
        say(QStringLiteral("ERROR unitsoff ") + q.lastError().text());
        return;
    }
    const int movements = q.numRowsAffected();
    QSqlQuery rows(data().database());
    rows.exec(QStringLiteral("SELECT id, payload FROM sync_outbox WHERE record_type='stock_movement' "
                             "AND status IN ('pending','failed')"));
    while (rows.next()) {
        QJsonObject payload = QJsonDocument::fromJson(rows.value(1).toString().toUtf8()).object();
        if (!payload.contains(QStringLiteral("serials")))
            continue;
        payload.remove(QStringLiteral("serials"));
        exec(QStringLiteral("UPDATE sync_outbox SET payload=? WHERE id=?"),
             {QString::fromUtf8(QJsonDocument(payload).toJson(QJsonDocument::Compact)), rows.value(0)});
    }
    say(QStringLiteral("OK unitsoff %1").arg(movements));
}

void lastRelease()
{
    QSqlQuery q(data().database());
    if (!q.exec(QStringLiteral("ALTER TABLE stock_movements DROP COLUMN serials_json"))) {
        say(QStringLiteral("ERROR lastrelease ") + q.lastError().text());
        return;
    }
    say(QStringLiteral("OK lastrelease"));
}

// A file of the last release that pulled the movements of units bought on a device of this
// one: it kept the movements (and the stock they make) but could not read their units.
void unitsUnread(const QStringList& w)
{
    QSqlQuery q(data().database());
    q.prepare(QStringLiteral("DELETE FROM item_serials WHERE item_id=?"));
    q.addBindValue(itemBySku(w.value(1)));
    if (!q.exec()) {
        say(QStringLiteral("ERROR unitsunread ") + q.lastError().text());
        return;
    }
    const int units = q.numRowsAffected();
    if (!q.exec(QStringLiteral("ALTER TABLE stock_movements DROP COLUMN serials_json"))) {
        say(QStringLiteral("ERROR unitsunread ") + q.lastError().text());
        return;
    }
    say(QStringLiteral("OK unitsunread %1").arg(units));
}

// What a device of the last release sends of an account: its fields as this file holds them,
// the balance it states, and no stamp (that release named no state of the books).
void oldAccount(const QStringList& w)
{
    const QString name = w.value(1).replace(QLatin1Char('_'), QLatin1Char(' '));
    const int account = scalar(QStringLiteral("SELECT id FROM accounts WHERE name=? ORDER BY id LIMIT 1"), {name}).toInt();
    if (account <= 0 || !AccountChart::queueAccountRecord(account)) {
        say(QStringLiteral("ERROR oldaccount no account ") + name);
        return;
    }
    // The copy this release would send, taken back out of the outbox.
    QSqlQuery q(data().database());
    q.prepare(QStringLiteral("SELECT id, record_type, record_id, payload FROM sync_outbox WHERE record_type IN "
                             "('accounts','account') ORDER BY id DESC LIMIT 1"));
    if (!q.exec() || !q.next()) {
        say(QStringLiteral("ERROR oldaccount ") + q.lastError().text());
        return;
    }
    const QVariant row = q.value(0);
    const QString type = q.value(1).toString();
    const QString id = q.value(2).toString();
    QVariantMap payload = QJsonDocument::fromJson(q.value(3).toString().toUtf8()).object().toVariantMap();
    q.finish();
    exec(QStringLiteral("DELETE FROM sync_outbox WHERE id=?"), {row});
    payload.remove(QStringLiteral("balance_stamp"));
    payload.insert(QStringLiteral("balance"), w.value(2).toDouble());
    const QVariantMap record{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                             {QStringLiteral("record_type"), type},
                             {QStringLiteral("record_id"), id},
                             {QStringLiteral("operation"), QStringLiteral("upsert")},
                             {QStringLiteral("payload"), payload}};
    ApiClient& api = ApiClient::instance();
    QList<QVariantMap> acked, conflicts, refused;
    if (!api.pushRecords(SessionInfo::current().businessId.toLongLong(), {record}, &acked, &conflicts, &refused)
        || acked.size() != 1) {
        say(QStringLiteral("ERROR oldaccount not taken ") + api.lastError());
        return;
    }
    say(QStringLiteral("OK oldaccount"));
}

void newMedicine(const QStringList& w)
{
    QString err;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize(&err)) {
        say(QStringLiteral("ERROR newmedicine ") + err);
        return;
    }
    const double price = w.value(2).toDouble();
    const int id = Pharmacy::MedicineCatalog(data().database())
                       .save({{QStringLiteral("item_id"), 0},
                              {QStringLiteral("name"), QStringLiteral("Seclo %1").arg(w.value(1))},
                              {QStringLiteral("sku"), w.value(1)},
                              {QStringLiteral("strength"), QStringLiteral("20 mg")},
                              {QStringLiteral("purchase_price"), price * 0.6},
                              {QStringLiteral("mrp"), price},
                              {QStringLiteral("sale_price"), price},
                              {QStringLiteral("unit_mapping_status"), QStringLiteral("Unknown")}},
                             &err);
    if (id <= 0) {
        say(QStringLiteral("ERROR newmedicine ") + err);
        return;
    }
    say(QStringLiteral("OK newmedicine ") + scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {id}).toString());
}

void unsent()
{
    out() << "OK unsent "
          << QString::fromUtf8(QJsonDocument(rowsOf(QStringLiteral(
                                                 "SELECT record_type, record_id, status, COALESCE(last_error,'') "
                                                 "FROM sync_outbox WHERE status NOT IN ('synced','done') ORDER BY id")))
                                   .toJson(QJsonDocument::Compact))
          << Qt::endl;
}

// The owner's change of a member's role on the server (an administrator reaches every
// branch).
void promote(const QStringList& w)
{
    ApiClient& api = ApiClient::instance();
    QList<QVariantMap> members;
    api.listMembers(BranchPull::businessNumber(), &members);
    QString uid;
    for (const QVariantMap& member : std::as_const(members))
        if (member.value(QStringLiteral("email")).toString().compare(w.value(1), Qt::CaseInsensitive) == 0)
            uid = member.value(QStringLiteral("uid")).toString();
    if (uid.isEmpty()
        || !api.updateMember(BranchPull::businessNumber(), uid, QString(), QString(), w.value(2), QStringLiteral("active"),
                             nullptr)) {
        say(QStringLiteral("ERROR promote ") + (uid.isEmpty() ? QStringLiteral("no such member") : api.lastError()));
        return;
    }
    say(QStringLiteral("OK promote"));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("serialitem"))
        serialItem(w);
    else if (command == QLatin1String("buyserials"))
        buySerials(w);
    else if (command == QLatin1String("variantitem"))
        variantItem(w);
    else if (command == QLatin1String("buyvariant"))
        buyVariant(w);
    else if (command == QLatin1String("batchitem"))
        batchItem(w);
    else if (command == QLatin1String("dish"))
        dish(w);
    else if (command == QLatin1String("serials"))
        serials(w);
    else if (command == QLatin1String("medicine"))
        medicine(w);
    else if (command == QLatin1String("sellmedicine"))
        sellMedicine(w);
    else if (command == QLatin1String("phsync"))
        pharmacySync();
    else if (command == QLatin1String("sellserial"))
        sellSerial(w);
    else if (command == QLatin1String("sellitem"))
        sellItem(w);
    else if (command == QLatin1String("sellvariant"))
        sellVariant(w);
    else if (command == QLatin1String("returnserial"))
        returnSerial(w);
    else if (command == QLatin1String("rstorder"))
        restaurantOrder(w);
    else if (command == QLatin1String("kitchen"))
        kitchen();
    else if (command == QLatin1String("jobsheet"))
        jobSheet(w);
    else if (command == QLatin1String("expense"))
        expense(w);
    else if (command == QLatin1String("staff"))
        staff(w);
    else if (command == QLatin1String("unit"))
        unit(w);
    else if (command == QLatin1String("rmaunit"))
        rmaUnit(w);
    else if (command == QLatin1String("unsent"))
        unsent();
    else if (command == QLatin1String("unitsoff"))
        unitsOff();
    else if (command == QLatin1String("lastrelease"))
        lastRelease();
    else if (command == QLatin1String("unitsunread"))
        unitsUnread(w);
    else if (command == QLatin1String("oldaccount"))
        oldAccount(w);
    else if (command == QLatin1String("newmedicine"))
        newMedicine(w);
    else if (command == QLatin1String("promote"))
        promote(w);
    else
        return false;
    return true;
}

} // namespace RoleDay
