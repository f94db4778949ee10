// A phone shop with a repair counter on disk, for pictures of its screens at their real
// size: a technician, a supplier, customers, a serial-tracked phone with a one-year warranty
// bought three at a time, a customer's own phone taken in with an advance and delivered with
// its due collected, and one phone sold on an invoice, brought back, replaced from stock, sent
// to the supplier and received back repaired, the RMA case saved at each step. A number of
// earlier warranted sales (default 0) fills the warranty list.
// Run by hand: ./bench_repairshop <out.db> [earlier sales]; then, for the job invoice preview,
// ORVANE_SCREENSHOT_DB=<out.db> ORVANE_SCREENSHOT_SIZE=1280x720 ORVANE_SCREENSHOT_PAGE=<job sheets>
// ORVANE_SCREENSHOT_SUBPAGE=1 ORVANE_SCREENSHOT_CLICK=Invoice bash scripts/screenshot

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "data/repairs/rmaentry.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

// Prepares the statement, binds the values by position and runs it on the caller's query, which
// keeps the result so the caller can step through it with next(). True means only that the
// statement ran: a SELECT that finds no row also returns true, so the lookups below test next() as
// well. A failure is printed here with its SQL, and callers need only pass the false on.
bool repairShopRun(QSqlQuery& q, const QString& sql, const QVariantList& binds = {})
{
    q.prepare(sql);
    // Values fill the ? marks in list order, so the order of the list must match that of the marks
    // in the SQL.
    for (const QVariant& b : binds)
        q.addBindValue(b);
    if (q.exec())
        return true;
    std::fprintf(stderr, "failed: %s\n  %s\n", qPrintable(q.lastError().text()), qPrintable(sql));
    return false;
}

// Hands ok back unchanged, so a call can be wrapped in a condition and still report its failure.
// The text is the manager's last error at this moment, so wrap the failing call directly, with no
// other database call in between.
bool said(bool ok, const char* step)
{
    if (!ok)
        std::fprintf(stderr, "%s: %s\n", step, qPrintable(DatabaseManager::instance().lastError()));
    return ok;
}

// Joins the day and a time of day into the text form the date columns take: 6 May 2024 with
// "12:00:00" gives "2024-05-06 12:00:00". The space comes from the end of the date format, and the
// time is appended unchecked, so it must already be HH:mm:ss.
QString dayText(const QDate& d, const char* time)
{
    return d.toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time);
}

// One save of the case, as the entry form makes it.
bool saveCase(int* rmaId, const QString& custStatus, bool sent, bool received, int item, const QString& saleId)
{
    const QDate today = QDate::currentDate();
    RmaEntry::CaseInput in;
    // 0 on the first call, which opens the case; later calls pass the id that the first one stored
    // through rmaId, so they all save the same case.
    in.editId = *rmaId;
    in.itemId = item;
    in.saleId = saleId;
    // Both serials must be among those bought in fillRepairDay: ZT5-011 is the phone sold to this
    // customer, and ZT5-029 is still unsold and replaces it. Change them there and here together.
    in.oldSerial = QStringLiteral("ZT5-011");
    in.effectiveNew = QStringLiteral("ZT5-029");
    in.sent = sent;
    in.received = received;
    QString rmaNo;
    // A later save reads back the number the case already has and sends it again in its row. On
    // the first save there is no row to read, and the number stays empty.
    if (*rmaId > 0) {
        QSqlQuery q(DatabaseManager::instance().database());
        if (repairShopRun(q, QStringLiteral("SELECT rma_no FROM rma_records WHERE id=?"), {*rmaId}) && q.next())
            rmaNo = q.value(0).toString();
    }
    const QString date = today.toString(QStringLiteral("yyyy-MM-dd"));
    // Apart from the number and the two status fields, which both take custStatus, this row is the
    // same at every save. The sale date is today because the phone is sold earlier in the same
    // run, and the warranty end is one year on, to agree with the '1 Year' warranty of the item.
    in.caseRow = {{QStringLiteral("rma_no"), rmaNo},
                  {QStringLiteral("rma_date"), date},
                  {QStringLiteral("old_serial"), in.oldSerial},
                  {QStringLiteral("new_serial"), in.effectiveNew},
                  {QStringLiteral("item_id"), item},
                  {QStringLiteral("item_name"), QStringLiteral("Zeta Z5")},
                  {QStringLiteral("brand"), QStringLiteral("Zeta")},
                  {QStringLiteral("model"), QStringLiteral("Z5")},
                  {QStringLiteral("customer"), QStringLiteral("Karim Hossain")},
                  {QStringLiteral("customer_phone"), QStringLiteral("01712000002")},
                  {QStringLiteral("sale_id"), saleId},
                  {QStringLiteral("sale_date"), date},
                  {QStringLiteral("warranty_until"), today.addYears(1).toString(QStringLiteral("yyyy-MM-dd"))},
                  {QStringLiteral("purchase_price"), 15000.0},
                  {QStringLiteral("selling_price"), 20000.0},
                  {QStringLiteral("reason_category"), QStringLiteral("Display Problem")},
                  {QStringLiteral("reason"), QStringLiteral("Screen flickers")},
                  {QStringLiteral("customer_status"), custStatus},
                  {QStringLiteral("status"), custStatus},
                  {QStringLiteral("supplier_name"), QStringLiteral("Acme Telecom")},
                  {QStringLiteral("supplier_phone"), QStringLiteral("01812000000")},
                  {QStringLiteral("supplier_status"), QStringLiteral("Not Sent")}};
    // The dates follow the two flags, and a step not yet reached has a null date rather than an
    // empty text. Over the four saves: no dates at first, then the sent date, then the received
    // and actual return dates too, which the last save repeats.
    in.track = {{QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
                {QStringLiteral("supplier_name"), QStringLiteral("Acme Telecom")},
                {QStringLiteral("supplier_status"), QStringLiteral("Not Sent")},
                {QStringLiteral("decision"), QStringLiteral("Repair")},
                {QStringLiteral("sent_by"), QStringLiteral("Rahim")},
                {QStringLiteral("expected_return_date"), today.addDays(7).toString(QStringLiteral("yyyy-MM-dd"))},
                {QStringLiteral("sent_date"), sent ? QVariant(date) : QVariant()},
                {QStringLiteral("received_date"), received ? QVariant(date) : QVariant()},
                {QStringLiteral("actual_return_date"), received ? QVariant(date) : QVariant()},
                {QStringLiteral("received_condition"), received ? QStringLiteral("Repaired") : QString()}};
    RmaEntry::SaveResult result;
    // The id is handed back only after a successful save, so a failed one leaves the caller's
    // value as it was.
    if (!said(RmaEntry::saveCase(in, &result), "RMA"))
        return false;
    *rmaId = result.rmaId;
    return true;
}

// Builds the shop's day in order of dependence: lookup rows and parties, the phone item, its
// purchase, the earlier sales, the repair job, and last the sale with its RMA case. Each stage
// uses ids or serials made by one before it, so the stages can't be reordered freely. The first
// failure prints its reason in most cases and returns false at once, leaving the rows written so
// far.
bool fillRepairDay(int earlierSales)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    const int branch = dm.currentBranchId();
    const QDate today = QDate::currentDate();
    // The ids written here, SUP-0001, CUS-NAS and CUS-KAR, are repeated as literals in the
    // purchase, the job, the sale and the RMA case, so a change to one must be made in all of
    // them.
    if (!repairShopRun(q, QStringLiteral("INSERT INTO warranties (name, duration, duration_type) VALUES ('1 Year', 1, 'Year')"))
        || !repairShopRun(q, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, "
                                            "branch_id) VALUES ('Cash', 'Asset', 'AC-CASH', 0, 0, ?)"),
                          {branch})
        || !repairShopRun(q, QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES "
                                            "('SUP-0001', 'Acme Telecom', '01812000000')"))
        || !repairShopRun(q, QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES "
                                            "('CUS-NAS', 'Nasrin Akter', '01712000001'), "
                                            "('CUS-KAR', 'Karim Hossain', '01712000002')")))
        return false;
    // Both lookups reuse the one query object, so each value is copied out before the next prepare
    // discards the result. 0 stands for a failed statement or no row.
    const int warranty = repairShopRun(q, QStringLiteral("SELECT id FROM warranties")) && q.next() ? q.value(0).toInt() : 0;
    const int cash = repairShopRun(q, QStringLiteral("SELECT id FROM accounts WHERE name='Cash'")) && q.next()
                         ? q.value(0).toInt()
                         : 0;
    // Ties the Cash payment method to this account before any money moves; the advance and the
    // final collection below both name Cash and this same account id.
    if (!dm.setMappedAccountForPayment(QStringLiteral("Cash"), cash))
        return false;
    // One error text shared by the item, the purchase, the sell lambda and the collection. Print
    // it straight after the failing call.
    QString err;
    const int phone = dm.addItem({{QStringLiteral("name"), QStringLiteral("Zeta Z5")},
                                  {QStringLiteral("sku"), QStringLiteral("ZT-Z5")},
                                  {QStringLiteral("purchase_price"), 15000.0},
                                  {QStringLiteral("sale_price"), 20000.0},
                                  {QStringLiteral("track_serial"), 1},
                                  {QStringLiteral("warranty_id"), warranty},
                                  {QStringLiteral("is_active"), 1}},
                                 {}, &err);
    if (phone <= 0) {
        std::fprintf(stderr, "item: %s\n", qPrintable(err));
        return false;
    }
    // The three named serials must stay first: the loop of earlier sales starts at index 3 and so
    // never sells them. The generated ones are padded to five digits, so i = 0 gives ZT5-E00001.
    QStringList serials{QStringLiteral("ZT5-011"), QStringLiteral("ZT5-029"), QStringLiteral("ZT5-037")};
    for (int i = 0; i < earlierSales; ++i)
        serials << QStringLiteral("ZT5-E%1").arg(i + 1, 5, 10, QLatin1Char('0'));
    // The quantity is taken from the serial list, so the line always has one serial per unit. With
    // 5 earlier sales there are 8 units, and the purchase totals 8 * 15000 = 120000.
    const double units = serials.size();
    const QVariantMap purchase{{QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
                               {QStringLiteral("supplier_name"), QStringLiteral("Acme Telecom")},
                               {QStringLiteral("purchase_date"), today.toString(QStringLiteral("yyyy-MM-dd"))},
                               {QStringLiteral("invoice_no"), QStringLiteral("AT-501")},
                               {QStringLiteral("subtotal"), units * 15000},
                               {QStringLiteral("total"), units * 15000},
                               {QStringLiteral("paid"), 0},
                               {QStringLiteral("payment_method"), QStringLiteral("Due")}};
    // The returned text is empty when the purchase fails. It must come before any sale, since it
    // brings in every serial sold later.
    if (dm.createPurchase(purchase,
                          {{{QStringLiteral("item_id"), phone},
                            {QStringLiteral("item_name"), QStringLiteral("Zeta Z5")},
                            {QStringLiteral("qty"), units},
                            {QStringLiteral("unit_cost"), 15000.0},
                            {QStringLiteral("line_total"), units * 15000},
                            {QStringLiteral("serials"), serials}}},
                          &err)
            .isEmpty()) {
        std::fprintf(stderr, "purchase: %s\n", qPrintable(err));
        return false;
    }

    // Sells one phone by its serial, unpaid, and returns the sale id, or an empty text with the
    // reason in err. It captures by reference, so phone, warranty and err must outlive its use; it
    // is called only inside this function.
    const auto sell = [&](const QString& serial, const QString& customerId, const QString& name, const QString& date) {
        const QVariantMap header{{QStringLiteral("customer_id"), customerId},
                                 {QStringLiteral("customer_name"), name},
                                 {QStringLiteral("sale_date"), date},
                                 {QStringLiteral("subtotal"), 20000.0},
                                 {QStringLiteral("total"), 20000.0},
                                 {QStringLiteral("paid"), 0},
                                 {QStringLiteral("payment_method"), QStringLiteral("Due")}};
        return dm.createSale(header,
                             {{{QStringLiteral("item_id"), phone},
                               {QStringLiteral("item_name"), QStringLiteral("Zeta Z5")},
                               {QStringLiteral("qty"), 1},
                               {QStringLiteral("unit_price"), 20000.0},
                               {QStringLiteral("line_total"), 20000.0},
                               {QStringLiteral("serial_no"), serial},
                               {QStringLiteral("warranty_id"), warranty}}},
                             &err);
    };
    for (int i = 0; i < earlierSales; ++i) {
        // Spreads the sales over the last 400 days and then starts again: i = 0 is today, i = 399
        // is 399 days ago, i = 400 is today once more. The oldest lie beyond the one-year
        // warranty, so a long enough run gives the list both running and expired ones.
        const QDate when = today.addDays(-(i % 400));
        if (sell(serials.at(3 + i), QString(), QStringLiteral("Customer %1").arg(i + 1), dayText(when, "12:00:00")).isEmpty()) {
            std::fprintf(stderr, "earlier sale %d: %s\n", i, qPrintable(err));
            return false;
        }
    }

    // The customer's own phone, taken in this morning.
    const QString device = dm.addDevice({{QStringLiteral("customer_id"), QStringLiteral("CUS-NAS")},
                                         {QStringLiteral("category"), QStringLiteral("Mobile")},
                                         {QStringLiteral("brand"), QStringLiteral("Zeta")},
                                         {QStringLiteral("model"), QStringLiteral("Z5 Lite")},
                                         {QStringLiteral("imei"), QStringLiteral("356789012345678")}});
    // The technician is added only if the device was, as || stops at the first true side. said
    // gets a plain false here, so it prints and returns false.
    if (device.isEmpty() || dm.addTechnician({{QStringLiteral("employee_id"), QStringLiteral("T-1")},
                                             {QStringLiteral("name"), QStringLiteral("Jamal Uddin")}})
                                .isEmpty())
        return said(false, "device or technician");
    // The advance of 500 is given both as the advance and as the amount paid. Against the estimate
    // of 2500 it leaves 2000, the sum collected after delivery.
    const QString jobId = RepairJobs::addJobWithAdvance(
        {{QStringLiteral("customer_id"), QStringLiteral("CUS-NAS")},
         {QStringLiteral("device_id"), device},
         {QStringLiteral("problem"), QStringLiteral("No display after a fall")},
         {QStringLiteral("technician_id"), QStringLiteral("T-1")},
         {QStringLiteral("technician_name"), QStringLiteral("Jamal Uddin")},
         {QStringLiteral("priority"), QStringLiteral("High")},
         {QStringLiteral("status"), QStringLiteral("Received")},
         {QStringLiteral("estimated_cost"), 2500.0},
         {QStringLiteral("advance"), 500.0},
         {QStringLiteral("paid_amount"), 500.0},
         {QStringLiteral("payment_method"), QStringLiteral("Cash")},
         {QStringLiteral("account_id"), cash},
         {QStringLiteral("job_date"), dayText(today, "11:30:00")},
         {QStringLiteral("delivery_date"), today.addDays(2).toString(QStringLiteral("yyyy-MM-dd"))},
         {QStringLiteral("repair_type"), QStringLiteral("Non-Warranty Repair (General Paid Repair)")},
         {QStringLiteral("created_by"), QStringLiteral("Rahim")}});
    if (!said(!jobId.isEmpty(), "job"))
        return false;
    // The job passes through each status by its own call, in this order, and the first refusal
    // ends the fill.
    for (const char* status : {"Diagnosis", "Repairing", "Ready", "Delivered"})
        if (!said(RepairJobs::updateJobStatus(jobId, QLatin1String(status)), "job status"))
            return false;
    // 2000 is the estimate of 2500 less the advance of 500; change all three figures together.
    if (!RepairJobs::collectJobPayment(jobId, 2000, QStringLiteral("Cash"), cash, &err)) {
        std::fprintf(stderr, "collection: %s\n", qPrintable(err));
        return false;
    }

    // The phone sold this morning and brought back in the afternoon.
    const QString saleId = sell(QStringLiteral("ZT5-011"), QStringLiteral("CUS-KAR"), QStringLiteral("Karim Hossain"),
                                dayText(today, "10:15:00"));
    if (saleId.isEmpty()) {
        std::fprintf(stderr, "sale: %s\n", qPrintable(err));
        return false;
    }
    // Starts at 0 so that the first save creates the case, and then carries its id from one save
    // to the next.
    int rmaId = 0;
    // Four saves of one case: replaced from stock, sent to the supplier, received back, completed.
    // && keeps them in order and skips the rest once one fails.
    return saveCase(&rmaId, QStringLiteral("Replaced"), false, false, phone, saleId)
        && saveCase(&rmaId, QStringLiteral("Replaced"), true, false, phone, saleId)
        && saveCase(&rmaId, QStringLiteral("Replaced"), true, true, phone, saleId)
        && saveCase(&rmaId, QStringLiteral("Completed"), true, true, phone, saleId);
}

} // namespace

// Exit codes: 2 when the output path is missing, 1 when opening, filling or writing fails, 0 once
// the copy is written.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out.db> [earlier sales]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Text that is not a number becomes 0 and a negative count is raised to 0, so "abc" and "-5"
    // both mean no earlier sales.
    const int earlier = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 0;
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("owner"), 0);
    QElapsedTimer fill;
    fill.start();
    if (!fillRepairDay(earlier))
        return 1;
    std::printf("filled a repair counter with %d earlier sales in %.1f s\n", earlier, msSince(fill) / 1000.0);
    // The shop is filled in the manager's own database and copied to the given path only at the
    // end, so a fill that fails never reaches this write.
    const bool written = writeShopCopy(DatabaseManager::instance().database(), out);
    if (!written)
        return 1;
    std::printf("written: %s\n", qPrintable(out));
    return 0;
}
