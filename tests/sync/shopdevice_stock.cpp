// Stock kept by size and colour and by bin, as commands of the shop device (shopdevice.cpp),
// each through the calls its window makes:
//
//   matrix <sku> <price> <size,...> <colour,...>  a product kept by size and colour (the
//                               product form's variant matrix), no stock yet; of a product on
//                               file, those sizes added to it                 -> "OK matrix"
//   bin <code>                  warehouse stock on (the settings page's switch) and a
//                               warehouse of that code in the branch in use   -> "OK bin"
//   binsoff <move|keep>         the settings page's warehouse stock switched off and saved, the
//                               stock of the other warehouses moved to the Main Store (its
//                               question answered Yes) or left where it lies (No)  -> "OK binsoff"
//   delbin <code>               the warehouse page's Delete of that warehouse  -> "OK delbin"
//   editbin <code> <name>       the warehouse page's Edit saved with another name -> "OK editbin"
//   binlist                     the warehouse page's list of the branch in use
//                                                     -> "OK binlist <code|name|active>,..."
//   pullpage <records>          the records a pull asks the server for at a time -> "OK pullpage"
//   buy <sku> <qty> [bin]       the purchase form's purchase of a product or of one size and
//                               colour (its SKU), into the bin (else the main store), unpaid
//                                                                              -> "OK buy <id>"
//   sellform <sku> <qty> <customer> <paid> [bin|-] [pos]  the sales form's sale: a size and
//                               colour (its SKU) picked in the variant dialog is a line of its
//                               product with that size and colour; from the bin (else the
//                               main store). With `pos`, the point of sale's line, which names
//                               the size and colour by its own SKU          -> "OK sellform <id>"
//   editform <sale> <qty> [bin]  the sales form's save of the invoice opened for editing: its
//                               first line's quantity changed, the warehouse box on the bin
//                                                                              -> "OK editform"
//   stockby <sku>               the product's stock in the branch in use: its figure, each
//                               size and colour's and each bin's, what the movements make of
//                               them, and whether they all agree            -> "OK stockby <json>"
//   sellsizes <customer> <paid> <off %> <invoice discount> <sku>,<sku>,...  the sales form's
//                               sale of one of each size and colour (their SKUs), each line
//                               that much off its price, the invoice's discount given
//                                                                             -> "OK sellsizes <id>"
//   exchange <sale> <new sku> [old sku]  one unit of the sale's first line (or of the line of the
//                               size and colour the old SKU names) exchanged for the size and
//                               colour the new SKU names, at what the customer paid for it, as
//                               the size exchange dialog completes it
//                                                          -> "OK exchange <return> <new sale>"
//   prune                       every sent outbox row aged past the days they are kept, and
//                               the clean-up run as it runs after an upload  -> "OK prune <removed>"
//   send <sku> <qty> <branch code>  the branch transfer page's New Transfer from the branch in
//                               use, sent and not received                      -> "OK send <number>"
//   receive <number> <sku> <good> [damaged] [short]  the page's Receive of that product on the
//                               transfer, in the branch in use                   -> "OK receive"
//   received <number>           the transfer as this device holds it: its status and each
//                               line's "sku|sent|received|damaged|short"  -> "OK received <json>"
//   stockvalue                  the opening page's stock value of the whole shop (the branch in
//                               use for a user who sees one branch)      -> "OK stockvalue <value>"

#include "shopdevice_stock.h"

#include "auth/authmanager.h"
#include "core/paidlinevalue.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/returns/sizeexchange.h"
#include "sync/outboxpruner.h"
#include "sync/stocktransferservice.h"
#include "sync/syncmanager.h"
#include "variant/variantservice.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <cmath>
#include <map>

using DeviceKit::data;
using DeviceKit::out;
using DeviceKit::say;

namespace StockDay {

namespace {

QVariant stockScalar(const QString& sql, const QVariantList& binds = {})
{
    return SyncFixture::scalar(sql, binds);
}

int productOf(const QString& sku, QVariantMap* variant)
{
    const QVariantMap v = Variant::VariantService::instance().getVariantBySku(sku);
    if (!v.isEmpty()) {
        *variant = v;
        return v.value(QStringLiteral("item_id")).toInt();
    }
    return stockScalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
}

int binId(const QString& code)
{
    if (code.isEmpty() || code == QLatin1String("-"))
        return 0;
    return stockScalar(QStringLiteral("SELECT id FROM warehouses WHERE code=? AND branch_id=?"),
                       {code.toUpper(), data().currentBranchId()})
        .toInt();
}

int stockTill()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return stockScalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id LIMIT 1"),
                       {data().currentBranchId()})
        .toInt();
}

void sizes(const QStringList& w)
{
    QString err;
    const double price = w.value(2).toDouble();
    // A product already on file takes the new sizes on its form's matrix.
    int id = stockScalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {w.value(1)}).toInt();
    if (id <= 0)
        id = data().addItem({{QStringLiteral("name"), QStringLiteral("Kurti %1").arg(w.value(1))},
                             {QStringLiteral("sku"), w.value(1)},
                             {QStringLiteral("sale_price"), price},
                             {QStringLiteral("purchase_price"), price * 0.6},
                             {QStringLiteral("is_active"), 1},
                             {QStringLiteral("item_type"), QStringLiteral("Product")}},
                            {}, &err);
    const QStringList sizeList = w.value(3).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList colourList = w.value(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (id <= 0
        || Variant::VariantService::instance().createVariantMatrix(id, sizeList, colourList, {}, &err)
               != sizeList.size() * colourList.size()) {
        say(QStringLiteral("ERROR matrix ") + err);
        return;
    }
    say(QStringLiteral("OK matrix"));
}

void bin(const QStringList& w)
{
    QString err;
    if (!data().setWarehouseEnabled(true, &err)
        || (binId(w.value(1)) <= 0
            && data().addWarehouse({{QStringLiteral("code"), w.value(1)}, {QStringLiteral("name"), w.value(1)}}, &err)
                   <= 0)) {
        say(QStringLiteral("ERROR bin ") + err);
        return;
    }
    say(QStringLiteral("OK bin"));
}

void binsOff(const QStringList& w)
{
    QString err;
    // As the page saves it: the stock moved first, then the switch, then the shop's settings
    // queued for the other devices.
    if ((w.value(1) == QLatin1String("move") && !data().consolidateAllStockToMain(&err))
        || !data().setWarehouseEnabled(false, &err)) {
        say(QStringLiteral("ERROR binsoff ") + err);
        return;
    }
    if (!AuthManager::instance().queueCurrentBusinessSettings(false)) {
        say(QStringLiteral("ERROR binsoff ") + AuthManager::instance().lastError());
        return;
    }
    say(QStringLiteral("OK binsoff"));
}

void deleteBin(const QStringList& w)
{
    QString err;
    const int id = binId(w.value(1));
    if (id <= 0 || !data().deleteWarehouse(id, &err)) {
        say(QStringLiteral("ERROR delbin ") + (err.isEmpty() ? QStringLiteral("no such bin") : err));
        return;
    }
    say(QStringLiteral("OK delbin"));
}

void editBin(const QStringList& w)
{
    QString err;
    const int id = binId(w.value(1));
    QVariantMap record = data().getWarehouse(id);
    record.insert(QStringLiteral("name"), w.value(2));
    if (id <= 0 || !data().updateWarehouse(id, record, &err)) {
        say(QStringLiteral("ERROR editbin ") + (err.isEmpty() ? QStringLiteral("no such bin") : err));
        return;
    }
    say(QStringLiteral("OK editbin"));
}

void binList()
{
    QStringList bins;
    for (const QVariantMap& w : data().getAllWarehouses(false))
        bins << QStringLiteral("%1|%2|%3").arg(w.value(QStringLiteral("code")).toString(),
                                               w.value(QStringLiteral("name")).toString(),
                                               w.value(QStringLiteral("is_active")).toString());
    bins.sort();
    say(QStringLiteral("OK binlist ") + bins.join(QLatin1Char(',')));
}

// A line of the product, or of the size and colour the SKU names. The purchase form names a
// size and colour by its own SKU; the sales form by the product's, with the size and colour.
QVariantMap lineOf(const QString& sku, double qty, double price, bool variantSku)
{
    QVariantMap variant;
    const int item = productOf(sku, &variant);
    const QVariantMap product = data().getItem(item);
    QVariantMap line{{QStringLiteral("item_id"), item},
                     {QStringLiteral("item_name"), product.value(QStringLiteral("name"))},
                     {QStringLiteral("sku"), product.value(QStringLiteral("sku"))},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("sale_qty"), qty},
                     {QStringLiteral("unit_price"), price},
                     {QStringLiteral("unit_cost"), price},
                     {QStringLiteral("line_total"), qty * price},
                     {QStringLiteral("serial_no"), QString()},
                     {QStringLiteral("serials"), QStringList()},
                     {QStringLiteral("bonus_qty"), 0}};
    if (!variant.isEmpty()) {
        line.insert(QStringLiteral("variant_id"), variant.value(QStringLiteral("id")));
        line.insert(QStringLiteral("variant_size"), variant.value(QStringLiteral("size")));
        line.insert(QStringLiteral("variant_color"), variant.value(QStringLiteral("color")));
        if (variantSku)
            line.insert(QStringLiteral("sku"), variant.value(QStringLiteral("sku")));
    }
    return line;
}

void buy(const QStringList& w)
{
    QString err;
    if (data().getSupplier(QStringLiteral("SUP-1")).isEmpty()
        && data().addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                               {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                               {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                              &err)
               .isEmpty()) {
        say(QStringLiteral("ERROR buy supplier ") + err);
        return;
    }
    QVariantMap variant;
    const int item = productOf(w.value(1), &variant);
    const double cost = data().getItem(item).value(QStringLiteral("purchase_price")).toDouble();
    const QVariantMap line = lineOf(w.value(1), w.value(2).toDouble(), cost, true);
    const double total = line.value(QStringLiteral("line_total")).toDouble();
    QVariantMap header{{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                       {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                       {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
                       {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
                       {QStringLiteral("invoice_no"), QStringLiteral("RT-%1").arg(QDateTime::currentMSecsSinceEpoch())},
                       {QStringLiteral("subtotal"), total},
                       {QStringLiteral("discount"), 0},
                       {QStringLiteral("total"), total},
                       {QStringLiteral("paid"), 0},
                       {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                       {QStringLiteral("_cash_account_id"), stockTill()}};
    if (const int where = binId(w.value(3)); where > 0)
        header.insert(QStringLiteral("warehouse_id"), where);
    const QString id = data().createPurchase(header, {line}, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR buy ") + err : QStringLiteral("OK buy ") + id);
}

void sellForm(const QStringList& w)
{
    QVariantMap variant;
    const int item = productOf(w.value(1), &variant);
    const double variantPrice = variant.value(QStringLiteral("sale_price")).toDouble();
    const double price =
        variantPrice > 0 ? variantPrice : data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    QVariantMap line = lineOf(w.value(1), w.value(2).toDouble(), price, w.value(6) == QLatin1String("pos"));
    line.remove(QStringLiteral("unit_cost"));
    line.remove(QStringLiteral("serials"));
    const double total = line.value(QStringLiteral("line_total")).toDouble();
    const double paid = w.value(4).toDouble();
    QVariantMap header = DeviceKit::cashSaleHeader(w.value(3), total, 0, paid, stockTill());
    if (const int where = binId(w.value(5)); where > 0)
        header.insert(QStringLiteral("warehouse_id"), where);
    QString err;
    const QString id = data().createSale(header, {line}, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR sellform ") + err : QStringLiteral("OK sellform ") + id);
}

void sellSizes(const QStringList& w)
{
    const double off = w.value(3).toDouble() / 100.0;
    const double discount = w.value(4).toDouble();
    QList<QVariantMap> lines;
    double subtotal = 0.0;
    for (const QString& sku : w.value(5).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QVariantMap variant;
        const int item = productOf(sku, &variant);
        const double listed = variant.value(QStringLiteral("sale_price")).toDouble() > 0
            ? variant.value(QStringLiteral("sale_price")).toDouble()
            : data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
        QVariantMap line = lineOf(sku, 1.0, listed * (1.0 - off), false);
        line.remove(QStringLiteral("unit_cost"));
        line.remove(QStringLiteral("serials"));
        subtotal += line.value(QStringLiteral("line_total")).toDouble();
        lines << line;
    }
    const double paid = w.value(2).toDouble();
    const QVariantMap header = DeviceKit::cashSaleHeader(w.value(1), subtotal, discount, paid, stockTill());
    QString err;
    const QString id = lines.isEmpty() ? QString() : data().createSale(header, lines, &err);
    say(id.isEmpty() ? QStringLiteral("ERROR sellsizes ") + err : QStringLiteral("OK sellsizes ") + id);
}

void editForm(const QStringList& w)
{
    const QString saleId = w.value(1);
    QVariantMap header = data().getSale(saleId);
    QList<QVariantMap> lines = data().getSaleLines(saleId);
    if (header.isEmpty() || lines.isEmpty()) {
        say(QStringLiteral("ERROR editform no such sale ") + saleId);
        return;
    }
    const double qty = w.value(2).toDouble();
    QVariantMap& first = lines.first();
    first.insert(QStringLiteral("qty"), qty);
    first.insert(QStringLiteral("sale_qty"), qty);
    first.insert(QStringLiteral("line_total"), qty * first.value(QStringLiteral("unit_price")).toDouble());
    double total = 0.0;
    for (const QVariantMap& line : std::as_const(lines))
        total += line.value(QStringLiteral("line_total")).toDouble();
    header.insert(QStringLiteral("subtotal"), total);
    header.insert(QStringLiteral("total"), total);
    if (const int where = binId(w.value(3)); where > 0)
        header.insert(QStringLiteral("warehouse_id"), where);
    QString err;
    say(data().updateSale(saleId, header, lines, &err) ? QStringLiteral("OK editform")
                                                        : QStringLiteral("ERROR editform ") + err);
}

QString qty3(double v)
{
    return QString::number(std::fabs(v) < 0.0005 ? 0.0 : v, 'f', 3);
}

// "<key>|<qty>" rows of a select of a key and a figure, the zero figures left out.
QJsonArray figuresOf(const QString& sql, const QVariantList& binds, std::map<QString, double>* sums = nullptr)
{
    QJsonArray rows;
    QSqlQuery q(data().database());
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (!q.exec())
        return {QStringLiteral("unreadable")};
    while (q.next()) {
        const double v = q.value(1).toDouble();
        if (sums)
            (*sums)[q.value(0).toString()] = v;
        if (std::fabs(v) >= 0.0005)
            rows.append(q.value(0).toString() + QLatin1Char('|') + qty3(v));
    }
    return rows;
}

void stockBy(const QStringList& w)
{
    QVariantMap variant;
    const int item = productOf(w.value(1), &variant);
    const int branch = data().currentBranchId();
    const bool bins = data().isWarehouseEnabled();
    const double product = data().branchStock(item, branch);
    std::map<QString, double> byVariant, byBin, movedByVariant, movedByBin;
    const QString binName = QStringLiteral("COALESCE(w.code, '-')");
    QJsonObject d;
    d.insert(QStringLiteral("product"), qty3(product));
    d.insert(QStringLiteral("variants"),
             figuresOf(QStringLiteral("SELECT v.sku || '@' || %1, s.quantity FROM item_variant_stock s "
                                      "JOIN item_variants v ON v.id=s.variant_id LEFT JOIN warehouses w "
                                      "ON w.id=s.warehouse_id WHERE v.item_id=? AND s.branch_id=? ORDER BY 1")
                           .arg(binName),
                       {item, branch}, &byVariant));
    d.insert(QStringLiteral("bins"),
             bins ? figuresOf(QStringLiteral("SELECT w.code, ws.qty FROM item_warehouse_stock ws JOIN warehouses w "
                                             "ON w.id=ws.warehouse_id WHERE ws.item_id=? AND w.branch_id=? ORDER BY 1"),
                              {item, branch}, &byBin)
                  : QJsonArray());
    // What every movement of the product here adds up to, by size and colour and by bin. Where
    // the branch keeps bins, a movement that names no bin of the branch (one made before they
    // were kept) lies in its Main Store.
    const QString signedQty = QStringLiteral(
        "SUM(CASE WHEN UPPER(m.movement)='OUT' THEN -ABS(m.qty) WHEN UPPER(m.movement)='IN' THEN ABS(m.qty) "
        "ELSE m.qty END)");
    const QString movedBin =
        bins ? QStringLiteral("LEFT JOIN warehouses w ON w.id=COALESCE((SELECT o.id FROM warehouses o WHERE o.id=m.warehouse_id "
                              "AND o.branch_id=m.branch_id), (SELECT o.id FROM warehouses o WHERE o.branch_id=m.branch_id "
                              "ORDER BY COALESCE(o.is_main,0) DESC, o.id LIMIT 1))")
             : QStringLiteral("LEFT JOIN warehouses w ON w.id=m.warehouse_id");
    const QJsonArray movedVariants =
        figuresOf(QStringLiteral("SELECT v.sku || '@' || %1, %2 FROM stock_movements m JOIN item_variants v "
                                 "ON v.id=m.variant_id %3 WHERE m.item_id=? AND m.branch_id=? GROUP BY 1 ORDER BY 1")
                      .arg(binName, signedQty, movedBin),
                  {item, branch}, &movedByVariant);
    const QJsonArray movedBins =
        bins ? figuresOf(QStringLiteral("SELECT %1, %2 FROM stock_movements m %3 WHERE m.item_id=? AND m.branch_id=? "
                                        "GROUP BY 1 ORDER BY 1")
                             .arg(binName, signedQty, movedBin),
                         {item, branch}, &movedByBin)
             : QJsonArray();
    double variantSum = 0.0;
    for (const auto& [key, v] : byVariant)
        variantSum += v;
    double binSum = 0.0;
    for (const auto& [key, v] : byBin)
        binSum += v;
    const bool kept = !Variant::VariantService::instance().variantsForItem(item, false).isEmpty();
    bool agree = (!kept || std::fabs(product - variantSum) < 0.0005) && (!bins || std::fabs(product - binSum) < 0.0005);
    // Every size and colour (and every bin) holds what its movements make.
    const auto sameFigures = [](const QJsonArray& a, const QJsonArray& b) { return a == b; };
    if (kept && !sameFigures(d.value(QStringLiteral("variants")).toArray(), movedVariants))
        agree = false;
    if (bins && !sameFigures(d.value(QStringLiteral("bins")).toArray(), movedBins))
        agree = false;
    d.insert(QStringLiteral("moved_variants"), movedVariants);
    d.insert(QStringLiteral("moved_bins"), movedBins);
    d.insert(QStringLiteral("agree"), agree);
    out() << "OK stockby " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
}

// The size exchange dialog's "Complete": one unit of the sale's first line back, and a new sale
// of the size and colour picked, at its price.
void exchange(const QStringList& w)
{
    const QString saleId = w.value(1);
    const QVariantMap sale = data().getSale(saleId);
    const QList<QVariantMap> lines = data().getSaleLines(saleId);
    const QVariantMap picked = Variant::VariantService::instance().getVariantBySku(w.value(2));
    if (sale.isEmpty() || lines.isEmpty() || picked.isEmpty()) {
        say(QStringLiteral("ERROR exchange no such sale or size ") + w.value(1) + QLatin1Char(' ') + w.value(2));
        return;
    }
    qsizetype at = 0;
    if (!w.value(3).isEmpty()) {
        const QVariantMap returned = Variant::VariantService::instance().getVariantBySku(w.value(3));
        at = -1;
        for (qsizetype i = 0; i < lines.size() && at < 0; ++i)
            if (!returned.isEmpty() && lines.at(i).value(QStringLiteral("variant_id")) == returned.value(QStringLiteral("id")))
                at = i;
        if (at < 0) {
            say(QStringLiteral("ERROR exchange no line of ") + w.value(3));
            return;
        }
    }
    const QVariantMap& line = lines.at(at);
    // What the customer paid for one, after its line's discount and its share of the
    // invoice's, as the dialog reads it.
    const auto number = [&line](const char* key) { return line.value(QLatin1String(key)).toDouble(); };
    const double price = PaidLineValue::perUnit(PaidLineValue::lineTotal(number("line_total"), number("sale_qty"),
                                                                         number("sale_unit_price"), number("qty"),
                                                                         number("unit_price")),
                                                number("qty"), sale.value(QStringLiteral("subtotal")).toDouble(),
                                                sale.value(QStringLiteral("discount")).toDouble());
    const double newPrice = picked.value(QStringLiteral("sale_price")).toDouble() > 0
        ? picked.value(QStringLiteral("sale_price")).toDouble()
        : price;
    const QString size = picked.value(QStringLiteral("size")).toString();
    const QString colour = picked.value(QStringLiteral("color")).toString();
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QString reason = QStringLiteral("Size/Colour Exchange");
    const QVariantMap returnHeader{{QStringLiteral("sale_invoice"), saleId},
                                   {QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                                   {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                                   {QStringLiteral("customer_phone"), sale.value(QStringLiteral("customer_phone"))},
                                   {QStringLiteral("return_date"), today},
                                   {QStringLiteral("reason"), reason},
                                   {QStringLiteral("refund_method"), QStringLiteral("Exchange")},
                                   {QStringLiteral("refund_amount"), 0.0},
                                   {QStringLiteral("total_amount"), price},
                                   {QStringLiteral("store_credit"), 0.0},
                                   {QStringLiteral("due_adjust"), 0.0},
                                   {QStringLiteral("notes"), QStringLiteral("Exchange to %1 / %2").arg(size, colour)},
                                   {QStringLiteral("account_id"), 0}};
    const QVariantMap returnLine{{QStringLiteral("item_id"), line.value(QStringLiteral("item_id"))},
                                 {QStringLiteral("item_name"), line.value(QStringLiteral("item_name"))},
                                 {QStringLiteral("qty"), 1.0},
                                 {QStringLiteral("unit_price"), price},
                                 {QStringLiteral("return_amount"), price},
                                 {QStringLiteral("variant_id"), line.value(QStringLiteral("variant_id"))},
                                 {QStringLiteral("variant_size"), line.value(QStringLiteral("variant_size"))},
                                 {QStringLiteral("variant_color"), line.value(QStringLiteral("variant_color"))},
                                 {QStringLiteral("reason"), reason}};
    const QVariantMap saleHeader{{QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                                 {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                                 {QStringLiteral("customer_phone"), sale.value(QStringLiteral("customer_phone"))},
                                 {QStringLiteral("sale_date"), today},
                                 {QStringLiteral("subtotal"), newPrice},
                                 {QStringLiteral("discount"), 0.0},
                                 {QStringLiteral("total"), newPrice},
                                 {QStringLiteral("payment_method"), QStringLiteral("Exchange")}};
    const QString name = data().getItem(line.value(QStringLiteral("item_id")).toInt()).value(QStringLiteral("name")).toString();
    const QVariantMap saleLine{{QStringLiteral("item_id"), line.value(QStringLiteral("item_id"))},
                               {QStringLiteral("item_name"), QStringLiteral("%1 (%2 / %3)").arg(name, size, colour)},
                               {QStringLiteral("sku"), picked.value(QStringLiteral("sku"))},
                               {QStringLiteral("qty"), 1.0},
                               {QStringLiteral("unit_price"), newPrice},
                               {QStringLiteral("line_total"), newPrice},
                               {QStringLiteral("sale_qty"), 1.0},
                               {QStringLiteral("conversion_rate"), 1},
                               {QStringLiteral("variant_id"), picked.value(QStringLiteral("id"))},
                               {QStringLiteral("variant_size"), size},
                               {QStringLiteral("variant_color"), colour}};
    SizeExchange::Outcome outcome;
    QString err;
    if (!SizeExchange::complete(returnHeader, returnLine, saleHeader, saleLine, &outcome, &err)) {
        say(QStringLiteral("ERROR exchange ") + err);
        return;
    }
    say(QStringLiteral("OK exchange %1 %2").arg(outcome.returnNo, outcome.saleNo));
}

// What the clean-up after an upload removes once the rows are old enough: the rows' clock is
// turned back instead of waiting for it.
void prune()
{
    QSqlQuery q(data().database());
    if (!q.exec(QStringLiteral("UPDATE sync_outbox SET created_at=datetime(created_at, '-%1 days'), "
                               "updated_at=datetime(updated_at, '-%1 days') WHERE status='synced'")
                    .arg(OutboxPruner::kKeepDays + 1))) {
        say(QStringLiteral("ERROR prune ") + q.lastError().text());
        return;
    }
    const int removed = OutboxPruner::prune(data().databasePath());
    say(removed < 0 ? QStringLiteral("ERROR prune the clean-up failed") : QStringLiteral("OK prune %1").arg(removed));
}

int transferBranch(const QString& code)
{
    return stockScalar(QStringLiteral("SELECT id FROM branches WHERE UPPER(code)=UPPER(?) AND COALESCE(deleted_at,'')='' "
                                      "ORDER BY id LIMIT 1"),
                       {code})
        .toInt();
}

void send(const QStringList& w)
{
    QVariantMap variant;
    const int item = productOf(w.value(1), &variant);
    StockTransferService& service = StockTransferService::instance();
    QString err;
    const QString number = service.createTransfer(
        BranchContext::instance().branchId(), transferBranch(w.value(3)), 0, 0,
        {{{QStringLiteral("item_id"), item}, {QStringLiteral("qty"), w.value(2).toDouble()},
          {QStringLiteral("unit_cost"), data().getItem(item).value(QStringLiteral("purchase_price"))}}},
        QString(), &err);
    if (number.isEmpty() || !service.dispatch(number, QStringLiteral("User"))) {
        say(QStringLiteral("ERROR send ") + (err.isEmpty() ? service.lastError() : err));
        return;
    }
    say(QStringLiteral("OK send ") + number);
}

void receive(const QStringList& w)
{
    QVariantMap variant;
    const int item = productOf(w.value(2), &variant);
    StockTransferService& service = StockTransferService::instance();
    const bool ok = service.receive(w.value(1),
                                    {{{QStringLiteral("item_id"), item},
                                      {QStringLiteral("received_qty"), w.value(3).toDouble()},
                                      {QStringLiteral("damaged_qty"), w.value(4, QStringLiteral("0")).toDouble()},
                                      {QStringLiteral("shortage_qty"), w.value(5, QStringLiteral("0")).toDouble()}}},
                                    QStringLiteral("User"));
    say(ok ? QStringLiteral("OK receive") : QStringLiteral("ERROR receive ") + service.lastError());
}

void received(const QStringList& w)
{
    QJsonObject d;
    d.insert(QStringLiteral("status"),
             stockScalar(QStringLiteral("SELECT status FROM stock_transfers WHERE transfer_no=?"), {w.value(1)}).toString());
    d.insert(QStringLiteral("lines"),
             DeviceKit::rowsOf(QStringLiteral("SELECT i.sku, printf('%.3f', l.qty), printf('%.3f', COALESCE(l.received_qty,0)), "
                                              "printf('%.3f', COALESCE(l.damaged_qty,0)), "
                                              "printf('%.3f', COALESCE(l.shortage_qty,0)) FROM stock_transfer_lines l "
                                              "JOIN stock_transfers t ON t.id=l.transfer_id JOIN items i ON i.id=l.item_id "
                                              "WHERE t.transfer_no=? ORDER BY l.id"),
                               {w.value(1)}));
    out() << "OK received " << QString::fromUtf8(QJsonDocument(d).toJson(QJsonDocument::Compact)) << Qt::endl;
}

void stockValue()
{
    BranchContext& ctx = BranchContext::instance();
    const bool whole = ctx.isAdminLike() && !ctx.isAllBranches();
    const int branch = ctx.branchId();
    if (whole)
        ctx.setAllBranchesMode(true);
    const QDate today = QDate::currentDate();
    const std::optional<double> value = DashboardReads::readPeriod(today, today).stockValue;
    if (whole) {
        ctx.setAllBranchesMode(false);
        ctx.setCurrentBranch(branch);
    }
    say(value ? QStringLiteral("OK stockvalue %1").arg(QString::number(*value, 'f', 2))
              : QStringLiteral("ERROR stockvalue unreadable"));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("matrix"))
        sizes(w);
    else if (command == QLatin1String("bin"))
        bin(w);
    else if (command == QLatin1String("binsoff"))
        binsOff(w);
    else if (command == QLatin1String("delbin"))
        deleteBin(w);
    else if (command == QLatin1String("editbin"))
        editBin(w);
    else if (command == QLatin1String("binlist"))
        binList();
    else if (command == QLatin1String("pullpage")) {
        SyncManager::instance().setPullPageSize(w.value(1).toInt());
        say(QStringLiteral("OK pullpage"));
    } else if (command == QLatin1String("buy"))
        buy(w);
    else if (command == QLatin1String("sellform"))
        sellForm(w);
    else if (command == QLatin1String("sellsizes"))
        sellSizes(w);
    else if (command == QLatin1String("editform"))
        editForm(w);
    else if (command == QLatin1String("stockby"))
        stockBy(w);
    else if (command == QLatin1String("exchange"))
        exchange(w);
    else if (command == QLatin1String("prune"))
        prune();
    else if (command == QLatin1String("send"))
        send(w);
    else if (command == QLatin1String("receive"))
        receive(w);
    else if (command == QLatin1String("received"))
        received(w);
    else if (command == QLatin1String("stockvalue"))
        stockValue();
    else
        return false;
    return true;
}

} // namespace StockDay
