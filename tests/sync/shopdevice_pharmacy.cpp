// A pharmacy's batches on several devices, as commands of the shop device (shopdevice.cpp),
// each through the calls its window makes:
//
//   phbuy <sku> <batch> <qty> <rate> [days] [bin]  the pharmacy purchase form's purchase of one
//                               batch of the medicine (expiring in `days`, a year by default), into
//                               the warehouse of that code of the branch in use (else the main one),
//                               unpaid
//                                                                              -> "OK phbuy <purchase id>"
//   medstock <sku>              the medicine's stock in the branch in use as the product list
//                               shows it, and each of its batches as the Batch & Expiry page
//                               lists them (good/damaged)      -> "OK medstock <stock> <batch>=<good>/<damaged>,..."
//   phbatches                   the Batch & Expiry page's cards: rows, stock value, expired and
//                               near expiry                     -> "OK phbatches <rows> <worth> <expired> <near>"
//   phdash                      the Pharmacy Dashboard's cards of today: medicine sales, sale
//                               returns, medicine profit, medicine stock, stock value
//                                                       -> "OK phdash <sales> <returns> <profit> <stock> <value>"
//   phreturn <sale> <sku> <qty> <condition>  the pharmacy Returns tab: the sale's batch lines of the
//                               medicine, earliest first, taken back in that condition, off
//                               what the sale owes and the rest refunded from the till
//                                                                           -> "OK phreturn <number>"
//   formreturn <sale> <sku> <qty> <condition>  the return form's return of the sale's line in that
//                               condition, refunded from the till           -> "OK formreturn <number>"
//   phexchange <sale> <sku> <qty>  the expiry exchange page: that much of the sale's medicine
//                               taken back expired and handed out fresh   -> "OK phexchange <number>"
//   expired                     the Expired Stock report               -> "OK expired <name>=<qty>/<value>,..."
//   phheld                      the pharmacy's pulled records waiting to be applied
//                                                     -> "OK phheld <json of type|key|status|tries|reason>"
//   phconflicts                 the open pharmacy stock conflicts               -> "OK phconflicts <n>"
//   holdsync on|off             a restored backup's pause of cloud sync put on (or resumed)
//                                                                              -> "OK holdsync"
//   phdamage <sku> <batch> <qty>  the Batch & Expiry page's Mark Damaged on that batch of the
//                               medicine in the main warehouse                -> "OK phdamage"
//   phadjust <sku> <batch> <qty>  the Batch & Expiry page's Adjust quantity of that batch of the
//                               medicine in the main warehouse to `qty`, reason "Shelf count"
//                                                                              -> "OK phadjust"
//   warehousestock on|off       the settings page's warehouse stock switch, as the owner saves it
//                               (the branch's Main Store seeded when on; the shop's settings
//                               queued for the other devices)                  -> "OK warehousestock"
//   phcheck                     the start-up check of the medicines whose batches hold more than
//                               their stock                                    -> "OK phcheck <medicines>"
//   medvalue                    the medicines' stock value as each reader shows it: the Batch &
//                               Expiry page's Stock Value card, the Pharmacy Dashboard's, the
//                               pharmacy Stock Valuation report's cost total, the Business
//                               Summary's stock value and the balance sheet's stock, the last two
//                               less the plain products' stock at their price
//                                   -> "OK medvalue <batches> <dashboard> <valuation> <summary> <sheet>"
//   medprofit                   today's profit of the medicines' sales as each reader shows it: the
//                               books' (the profit and loss's net profit and product cost, as the
//                               Business Summary shows them), the Medicine Profit report's cost and
//                               profit, the Pharmacy Dashboard's "Medicine Profit" and the profit of
//                               the Business Summary's Top Selling Items
//                   -> "OK medprofit <net profit> <product cost> <report cost> <report profit> <dashboard> <top items>"
//   saleprofits                 today's profit of the sales as every other reader of a profit
//                               by item, customer, employee, invoice or day adds it up, each
//                               through the call its window makes: the Item-wise Sale Report of
//                               the documents and of the kept sums, the Profit Analysis' items,
//                               the Customer-wise Sales, the Employee Profit, the dashboard's
//                               invoices (their totals and the rows of their page), the Business
//                               Summary's trend days, and the companion's item-wise sale, profit
//                               analysis and customer-wise sales
//                               -> "OK saleprofits <itemwise> <kept> <analysis> <customers> <employees>
//                                   <invoices> <invoice rows> <trend> <companion itemwise> <analysis> <customers>"
//   savefile <path>             a copy of the device's database, as it stands, at `path` -> "OK savefile"
//   lastreleasemirrors          the file as the last release left it: each pulled batch movement
//                               of the good stock kept a movement of its own for the product, and
//                               nothing was mended yet              -> "OK lastreleasemirrors <written>"

#include "shopdevice_pharmacy.h"

#include "auth/authmanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "data/dashboard/dashboardlists.h"
#include "data/reports/periodlistsums.h"
#include "data/reports/reportreads.h"
#include "companion/mobilebridge.h"
#include "data/settings/restorehold.h"
#include "expiry/expiryservice.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockcheck.h"
#include "pharmacy/pharmacystockreads.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

using DeviceKit::data;
using DeviceKit::rowsOf;
using DeviceKit::say;

namespace PharmacyDay {

namespace {

QVariant pharmacyScalar(const QString& sql, const QVariantList& binds = {})
{
    return SyncFixture::scalar(sql, binds);
}

int medicineBySku(const QString& sku)
{
    return pharmacyScalar(QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}).toInt();
}

int theTill()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return pharmacyScalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id "
                                         "LIMIT 1"),
                          {BranchContext::instance().branchId()})
        .toInt();
}

QString figure(double v)
{
    return QString::number(v, 'f', 2);
}

Pharmacy::PharmacyService* readyService(const QString& command)
{
    QString err;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    if (!service.initialize(&err)) {
        say(QStringLiteral("ERROR %1 ").arg(command) + err);
        return nullptr;
    }
    return &service;
}

void buy(const QStringList& w)
{
    Pharmacy::PharmacyService* service = readyService(QStringLiteral("phbuy"));
    if (!service)
        return;
    QString err;
    if (data().getSupplier(QStringLiteral("SUP-1")).isEmpty()
        && data()
               .addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                             {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                             {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                            &err)
               .isEmpty()) {
        say(QStringLiteral("ERROR phbuy ") + err);
        return;
    }
    const int item = medicineBySku(w.value(1));
    Pharmacy::PurchaseIn in;
    in.supplierId = QStringLiteral("SUP-1");
    in.supplierName = QStringLiteral("Rahim Traders");
    in.invoiceNo = QStringLiteral("PH-%1-%2").arg(w.value(1), w.value(2));
    in.accountId = theTill();
    if (w.size() > 6) {
        QSqlQuery bin(data().database());
        bin.prepare(QStringLiteral("SELECT id FROM warehouses WHERE code=? AND branch_id=?"));
        bin.addBindValue(w.value(6));
        bin.addBindValue(data().currentBranchId());
        in.warehouseId = bin.exec() && bin.next() ? bin.value(0).toInt() : -1;
        if (in.warehouseId <= 0) {
            say(QStringLiteral("ERROR phbuy no such bin ") + w.value(6));
            return;
        }
    }
    Pharmacy::PurchaseLineIn line;
    line.itemId = item;
    line.batchNo = w.value(2);
    line.expiryDate = QDate::currentDate().addDays(w.size() > 5 ? w.value(5).toInt() : 365).toString(Qt::ISODate);
    line.qty = w.value(3).toDouble();
    line.rate = w.value(4).toDouble();
    line.mrp = data().getItem(item).value(QStringLiteral("sale_price")).toDouble();
    in.lines << line;
    const QString purchase = service->purchase(in, &err);
    say(purchase.isEmpty() ? QStringLiteral("ERROR phbuy ") + err : QStringLiteral("OK phbuy ") + purchase);
}

void medicineStock(const QStringList& w)
{
    if (!readyService(QStringLiteral("medstock")))
        return;
    const int item = medicineBySku(w.value(1));
    const QString name = data().getItem(item).value(QStringLiteral("name")).toString();
    Pharmacy::StockReads::BatchFilter filter;
    filter.search = name;
    QList<QVariantMap> rows;
    QString err;
    if (!Pharmacy::StockReads::batchPage(data().database(), filter, 0, 100, &rows, &err)) {
        say(QStringLiteral("ERROR medstock ") + err);
        return;
    }
    QStringList batches;
    for (const QVariantMap& row : std::as_const(rows)) {
        if (row.value(QStringLiteral("item_id")).toInt() != item)
            continue;
        batches << QStringLiteral("%1=%2/%3")
                       .arg(row.value(QStringLiteral("batch_no")).toString(),
                            figure(row.value(QStringLiteral("qty_good")).toDouble()),
                            figure(row.value(QStringLiteral("qty_damaged")).toDouble()));
    }
    batches.sort();
    say(QStringLiteral("OK medstock %1 %2")
            .arg(figure(data().branchStock(item, BranchContext::instance().branchId())), batches.join(QLatin1Char(','))));
}

void batchCards()
{
    if (!readyService(QStringLiteral("phbatches")))
        return;
    Pharmacy::StockReads::BatchTotals totals;
    QString err;
    if (!Pharmacy::StockReads::batchTotals(data().database(), Pharmacy::StockReads::warningDays(data().database()), &totals,
                                          &err)) {
        say(QStringLiteral("ERROR phbatches ") + err);
        return;
    }
    say(QStringLiteral("OK phbatches %1 %2 %3 %4").arg(totals.rows).arg(figure(totals.worth)).arg(totals.expired).arg(totals.nearExpiry));
}

void dashboard()
{
    if (!readyService(QStringLiteral("phdash")))
        return;
    const QDate today = QDate::currentDate();
    const QMap<QString, double> cards =
        Pharmacy::pharmacyDashboard(data().database(), today, today, today, Pharmacy::MoverLists::Skip).byKey();
    say(QStringLiteral("OK phdash %1 %2 %3 %4 %5")
            .arg(figure(cards.value(QStringLiteral("today_sales"))), figure(cards.value(QStringLiteral("today_return"))),
                 figure(cards.value(QStringLiteral("today_profit"))), figure(cards.value(QStringLiteral("stock_qty"))),
                 figure(cards.value(QStringLiteral("stock_value")))));
}

void pharmacyReturn(const QStringList& w)
{
    Pharmacy::PharmacyService* service = readyService(QStringLiteral("phreturn"));
    if (!service)
        return;
    const QString sale = w.value(1);
    double left = w.value(3).toDouble();
    Pharmacy::SaleReturnIn in;
    in.saleInvoice = sale;
    in.reason = QStringLiteral("Customer brought it back");
    in.accountId = theTill();
    QSqlQuery q(data().database());
    q.prepare(QStringLiteral("SELECT id, qty-returned_qty FROM sale_line_batches WHERE sale_id=? AND item_id=? "
                             "AND qty-returned_qty>0.0001 ORDER BY id"));
    q.addBindValue(sale);
    q.addBindValue(medicineBySku(w.value(2)));
    q.exec();
    while (left > 1e-9 && q.next()) {
        const double take = std::min(left, q.value(1).toDouble());
        in.lines << Pharmacy::SaleReturnLineIn{q.value(0).toLongLong(), take, w.value(4), in.reason};
        left -= take;
    }
    if (in.lines.isEmpty()) {
        say(QStringLiteral("ERROR phreturn the Returns tab lists no batch line of ") + w.value(2));
        return;
    }
    const Pharmacy::SaleReturnMoney money = service->saleReturnMoney(sale, in.lines);
    in.refundAmount = money.refund;
    in.dueAdjust = money.dueAdjust;
    QString err;
    const QString number = service->saleReturn(in, &err);
    say(number.isEmpty() ? QStringLiteral("ERROR phreturn ") + err : QStringLiteral("OK phreturn ") + number);
}

void formReturn(const QStringList& w)
{
    const QString saleId = w.value(1);
    const int item = medicineBySku(w.value(2));
    const double qty = w.value(3).toDouble();
    const double price =
        pharmacyScalar(QStringLiteral("SELECT unit_price FROM sale_lines WHERE sale_id=? AND item_id=? LIMIT 1"),
                       {saleId, item})
            .toDouble();
    const QVariantMap sale = data().getSale(saleId);
    const QVariantMap header{{QStringLiteral("sale_invoice"), saleId},
                             {QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                             {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                             {QStringLiteral("total_amount"), qty * price},
                             {QStringLiteral("refund_amount"), qty * price},
                             {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                             {QStringLiteral("account_id"), theTill()}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), data().getItem(item).value(QStringLiteral("name"))},
                           {QStringLiteral("qty"), qty},
                           {QStringLiteral("unit_price"), price},
                           {QStringLiteral("return_amount"), qty * price},
                           {QStringLiteral("return_condition"), w.value(4)},
                           {QStringLiteral("serial_no"), QString()}};
    QString err;
    const QString number = data().createSaleReturn(header, {line}, &err);
    say(number.isEmpty() ? QStringLiteral("ERROR formreturn ") + err : QStringLiteral("OK formreturn ") + number);
}

void exchange(const QStringList& w)
{
    if (!readyService(QStringLiteral("phexchange")))
        return;
    const QVariantMap sale = data().getSale(w.value(1));
    const int item = medicineBySku(w.value(2));
    QVariantMap line;
    for (const QVariantMap& sold :
         Expiry::customerSoldLines(sale.value(QStringLiteral("customer_id")).toString(), QString(), 50)) {
        if (sold.value(QStringLiteral("sale_id")).toString() == w.value(1)
            && sold.value(QStringLiteral("item_id")).toInt() == item)
            line = sold;
    }
    if (line.isEmpty()) {
        say(QStringLiteral("ERROR phexchange the exchange page lists no line of ") + w.value(2));
        return;
    }
    line.insert(QStringLiteral("qty"), w.value(3).toDouble());
    line.insert(QStringLiteral("new_qty"), w.value(3).toDouble());
    const QVariantMap header{{QStringLiteral("customer_id"), sale.value(QStringLiteral("customer_id"))},
                             {QStringLiteral("customer_name"), sale.value(QStringLiteral("customer_name"))},
                             {QStringLiteral("exchange_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("reason"), QStringLiteral("Expired")},
                             {QStringLiteral("created_by"), QStringLiteral("Staff")}};
    QString err;
    const QString number = Expiry::createExchange(header, {line}, &err);
    say(number.isEmpty() ? QStringLiteral("ERROR phexchange ") + err : QStringLiteral("OK phexchange ") + number);
}

void expiredStock()
{
    QStringList rows;
    for (const QVariantMap& row : Expiry::reportExpiredStock(QString()))
        rows << QStringLiteral("%1=%2/%3")
                    .arg(row.value(QStringLiteral("item_name")).toString().replace(QLatin1Char(' '), QLatin1Char('_')),
                         figure(row.value(QStringLiteral("qty")).toDouble()),
                         figure(row.value(QStringLiteral("cost_value")).toDouble()));
    say(QStringLiteral("OK expired ") + rows.join(QLatin1Char(',')));
}

void heldRecords()
{
    if (!readyService(QStringLiteral("phheld")))
        return;
    say(QStringLiteral("OK phheld ")
        + QString::fromUtf8(QJsonDocument(rowsOf(QStringLiteral("SELECT record_type, record_key, status, tries, "
                                                                "COALESCE(last_error,'') FROM pharmacy_inbox_deferred "
                                                                "ORDER BY id")))
                                .toJson(QJsonDocument::Compact)));
}

void lastReleaseMirrors()
{
    QSqlQuery q(data().database());
    // The log row the engine wrote for each movement it applied from another device, as
    // that release wrote it: "<type> | Batch <no> | <reference>", the good stock only.
    if (!q.exec(QStringLiteral(
            "INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, warehouse_id, branch_id) "
            "SELECT m.item_id, m.qty_delta, m.unit_cost, CASE WHEN m.qty_delta>0 THEN 'IN' ELSE 'OUT' END, "
            "m.movement_type || ' | Batch ' || b.batch_no || ' | ' || COALESCE(m.ref_type,'') || ' ' || "
            "COALESCE(m.ref_id,''), m.warehouse_id, m.branch_id FROM medicine_batch_movements m "
            "JOIN medicine_batches b ON b.id=m.batch_id WHERE m.bucket='good' AND ABS(m.qty_delta)>0.00005 "
            "AND m.movement_type NOT IN ('TRANSFER_IN','TRANSFER_OUT') AND NOT EXISTS (SELECT 1 FROM pharmacy_outbox o "
            "WHERE o.record_type='medicine_batch_movement' AND o.record_key=m.movement_uuid) ORDER BY m.id"))) {
        say(QStringLiteral("ERROR lastreleasemirrors ") + q.lastError().text());
        return;
    }
    const int written = q.numRowsAffected();
    if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS pharmacy_log_row_mend"))) {
        say(QStringLiteral("ERROR lastreleasemirrors ") + q.lastError().text());
        return;
    }
    say(QStringLiteral("OK lastreleasemirrors %1").arg(written));
}

void damage(const QStringList& w)
{
    Pharmacy::PharmacyService* service = readyService(QStringLiteral("phdamage"));
    if (!service)
        return;
    const qint64 batch = pharmacyScalar(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=? AND batch_no=?"),
                                        {medicineBySku(w.value(1)), w.value(2)})
                             .toLongLong();
    QString err;
    if (!service->markBatchDamaged(batch, service->mainWarehouse(), w.value(3).toDouble(), QStringLiteral("Broken strip"),
                                   &err)) {
        say(QStringLiteral("ERROR phdamage ") + err);
        return;
    }
    say(QStringLiteral("OK phdamage"));
}

void adjustBatch(const QStringList& w)
{
    Pharmacy::PharmacyService* service = readyService(QStringLiteral("phadjust"));
    if (!service)
        return;
    const qint64 batch = pharmacyScalar(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=? AND batch_no=?"),
                                        {medicineBySku(w.value(1)), w.value(2)})
                             .toLongLong();
    QString err;
    if (!service->adjustBatch(batch, service->mainWarehouse(), w.value(3).toDouble(), QStringLiteral("Shelf count"), &err)) {
        say(QStringLiteral("ERROR phadjust ") + err);
        return;
    }
    say(QStringLiteral("OK phadjust"));
}

void warehouseStock(const QStringList& w)
{
    const bool on = w.value(1) == QLatin1String("on");
    QString err;
    bool saved = data().setWarehouseEnabled(on, &err) && (!on || data().ensureMainWarehouse(&err) > 0);
    if (saved && !AuthManager::instance().queueCurrentBusinessSettings(false)) {
        err = AuthManager::instance().lastError();
        saved = false;
    }
    say(saved ? QStringLiteral("OK warehousestock") : QStringLiteral("ERROR warehousestock ") + err);
}

void medicineValues()
{
    if (!readyService(QStringLiteral("medvalue")))
        return;
    QSqlDatabase db = data().database();
    const QDate today = QDate::currentDate();
    Pharmacy::StockReads::BatchTotals totals;
    QString err;
    if (!Pharmacy::StockReads::batchTotals(db, Pharmacy::StockReads::warningDays(db), &totals, &err)) {
        say(QStringLiteral("ERROR medvalue ") + err);
        return;
    }
    const double dashboard =
        Pharmacy::pharmacyDashboard(db, today, today, today, Pharmacy::MoverLists::Skip).byKey().value(QStringLiteral("stock_value"));
    Pharmacy::ReportFilter filter;
    filter.pageSize = 0;
    const Pharmacy::ReportResult valuation = Pharmacy::runReport(db, Pharmacy::ReportId::StockValuation, filter);
    if (!valuation.ok()) {
        say(QStringLiteral("ERROR medvalue ") + valuation.error);
        return;
    }
    const QString day = today.toString(Qt::ISODate);
    const double summary =
        BusinessSummaryReads::readFigures(db, day, day, BusinessSummaryReads::branchViewScope()).figures.stockValue;
    data().recalculateChangedItemWeightedAverageCosts();
    const double sheet = BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope()).inventory;
    // The plain products of the branch view, each unit at its branch's price.
    const double plain = pharmacyScalar(QStringLiteral("SELECT TOTAL(bs.qty*ib.purchase_price) FROM item_branch_stock bs "
                                                       "JOIN item_branches ib ON ib.item_id=bs.item_id AND "
                                                       "ib.branch_id=bs.branch_id WHERE ib.branch_id=? AND NOT EXISTS("
                                                       "SELECT 1 FROM medicine_details md WHERE md.item_id=bs.item_id)"),
                                        {BranchContext::instance().branchId()})
                             .toDouble();
    say(QStringLiteral("OK medvalue %1 %2 %3 %4 %5")
            .arg(figure(totals.worth), figure(dashboard),
                 figure(valuation.totals.value(QStringLiteral("cost_val")).toDouble()), figure(summary - plain),
                 figure(sheet - plain)));
}

void medicineProfit()
{
    if (!readyService(QStringLiteral("medprofit")))
        return;
    QSqlDatabase db = data().database();
    data().recalculateChangedItemWeightedAverageCosts();
    const QDate today = QDate::currentDate();
    const QString day = today.toString(Qt::ISODate);
    const BusinessSummaryReads::Summary summary = BusinessSummaryReads::read(db, day, day, BusinessSummaryReads::branchViewScope());
    Pharmacy::ReportFilter filter;
    filter.pageSize = 0;
    filter.from = today;
    filter.to = today;
    const Pharmacy::ReportResult report = Pharmacy::runReport(db, Pharmacy::ReportId::MedicineProfit, filter);
    if (!report.ok()) {
        say(QStringLiteral("ERROR medprofit ") + report.error);
        return;
    }
    const double dashboard =
        Pharmacy::pharmacyDashboard(db, today, today, today, Pharmacy::MoverLists::Skip).byKey().value(QStringLiteral("today_profit"));
    double topItems = 0;
    for (const BusinessSummaryReads::TopItem& item : summary.topItems)
        topItems += item.sale - item.cost;
    const StatementReads::Figures& books = summary.figures.period;
    // Nothing reads as nothing, whatever side of it the sums land.
    const auto shown = [](double v) { return figure(std::round(v * 100.0) / 100.0 + 0.0); };
    say(QStringLiteral("OK medprofit %1 %2 %3 %4 %5 %6")
            .arg(shown(books.netProfit()), shown(books.productCost()),
                 shown(report.totals.value(QStringLiteral("cost")).toDouble()),
                 shown(report.totals.value(QStringLiteral("profit")).toDouble()), shown(dashboard), shown(topItems)));
}

// The sum of column `c` of a companion table report, its money text read back.
double companionColumn(MobileBridge& bridge, const QString& key, const QString& day, int c, QString* error)
{
    const QVariantMap report = bridge.reportData(key, day, day);
    if (!bridge.lastError().isEmpty())
        *error += key + QLatin1Char(' ') + bridge.lastError();
    double sum = 0;
    for (const QVariant& r : report.value(QStringLiteral("rows")).toList()) {
        QString text = r.toMap().value(QStringLiteral("cell_%1").arg(c)).toString();
        text.remove(QLatin1Char(','));
        sum += text.section(QLatin1Char(' '), -1).toDouble();
    }
    return sum;
}

void saleProfits()
{
    if (!readyService(QStringLiteral("saleprofits")))
        return;
    QSqlDatabase db = data().database();
    data().recalculateChangedItemWeightedAverageCosts();
    const QDate today = QDate::currentDate();
    const QString day = today.toString(Qt::ISODate);
    const QVariantList period = ReportReads::period(day, day);
    const QString filter = data().branchFilterSql(QStringLiteral("s"));
    const auto column = [&](const QString& sql, const QVariantList& binds, int width, int c) {
        double sum = 0;
        for (const QVariantList& row : ReportReads::allRows(db, sql, binds, width))
            sum += row.value(c).toDouble();
        return sum;
    };
    QString error;
    const double itemWise = column(BusinessSummaryReads::itemWiseSaleSql(filter), period + period + period, 11, 10);
    double kept = 0;
    if (const auto rows = PeriodListSums::itemWiseSale(db, day, day, filter, PeriodListSums::LineSale::Stored))
        for (const QVariantList& row : *rows)
            kept += row.value(10).toDouble();
    else
        error += QStringLiteral("the item-wise sums are not kept ");
    double analysis = 0;
    for (const QVariantList& row : ReportReads::allRows(db, BusinessSummaryReads::itemSalesSql(filter), period + period + period, 5))
        analysis += row.value(2).toDouble() - row.value(3).toDouble();
    const double customers =
        column(BusinessSummaryReads::customerWiseSalesSql(filter), period + period, 9, 8);
    const double employees =
        column(BusinessSummaryReads::employeeProfitSql(filter, QString()), period + period + period, 5, 3);
    const auto totals = DashboardLists::invoiceTotals(today, today, &error);
    double invoiceRows = 0;
    if (const auto page = DashboardLists::invoicePage(today, today, 0, 100, &error))
        for (const DashboardLists::InvoiceRow& r : *page)
            invoiceRows += r.profit;
    double trend = 0;
    for (const BusinessSummaryReads::TrendDay& d :
         BusinessSummaryReads::read(db, day, day, BusinessSummaryReads::branchViewScope()).trend)
        trend += d.profit;
    MobileBridge bridge;
    const double mobileItems = companionColumn(bridge, QStringLiteral("item_wise_sale"), day, 10, &error);
    const double mobileAnalysis = companionColumn(bridge, QStringLiteral("profit_analysis"), day, 4, &error);
    const double mobileCustomers = companionColumn(bridge, QStringLiteral("customer_wise_sales"), day, 8, &error);
    if (!error.isEmpty()) {
        say(QStringLiteral("ERROR saleprofits ") + error);
        return;
    }
    QStringList shown;
    for (double v : {itemWise, kept, analysis, customers, employees, totals ? totals->profit : 0.0, invoiceRows, trend,
                     mobileItems, mobileAnalysis, mobileCustomers})
        shown << figure(std::round(v * 100.0) / 100.0 + 0.0);
    say(QStringLiteral("OK saleprofits ") + shown.join(QLatin1Char(' ')));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("phbuy"))
        buy(w);
    else if (command == QLatin1String("medstock"))
        medicineStock(w);
    else if (command == QLatin1String("phbatches"))
        batchCards();
    else if (command == QLatin1String("phdash"))
        dashboard();
    else if (command == QLatin1String("phreturn"))
        pharmacyReturn(w);
    else if (command == QLatin1String("formreturn"))
        formReturn(w);
    else if (command == QLatin1String("phexchange"))
        exchange(w);
    else if (command == QLatin1String("expired"))
        expiredStock();
    else if (command == QLatin1String("phheld"))
        heldRecords();
    else if (command == QLatin1String("phconflicts")) {
        if (Pharmacy::PharmacyService* service = readyService(command))
            say(QStringLiteral("OK phconflicts %1").arg(service->openStockConflicts()));
    } else if (command == QLatin1String("holdsync")) {
        RestoreHold::set(w.value(1) == QLatin1String("on"));
        say(QStringLiteral("OK holdsync"));
    } else if (command == QLatin1String("savefile")) {
        QSqlQuery q(data().database());
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(w.value(1));
        say(q.exec() ? QStringLiteral("OK savefile") : QStringLiteral("ERROR savefile ") + q.lastError().text());
    } else if (command == QLatin1String("phdamage"))
        damage(w);
    else if (command == QLatin1String("lastreleasemirrors"))
        lastReleaseMirrors();
    else if (command == QLatin1String("phadjust"))
        adjustBatch(w);
    else if (command == QLatin1String("medvalue"))
        medicineValues();
    else if (command == QLatin1String("medprofit"))
        medicineProfit();
    else if (command == QLatin1String("saleprofits"))
        saleProfits();
    else if (command == QLatin1String("warehousestock"))
        warehouseStock(w);
    else if (command == QLatin1String("phcheck"))
        say(QStringLiteral("OK phcheck %1").arg(Pharmacy::StockCheck::run(data().database()).total));
    else
        return false;
    return true;
}

} // namespace PharmacyDay
