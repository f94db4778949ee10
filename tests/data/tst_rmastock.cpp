// What an RMA case does in stock as it is saved step by step: the unit handed to the
// customer leaves stock, the faulty unit stays out of sellable stock while it is in the
// shop or away, and what the supplier sends back comes in unless it goes on to the customer.
// Each case is a list of saves; the result is read from the stock, the serial register and
// the movements, and every save of one state again changes nothing.

#include "partiesfixture.h"
#include "support/stockidentities.h"
#include "support/testmain.h"

#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/parties/partyduesums.h"
#include "data/parties/partyledger.h"
#include "data/repairs/heldunits.h"
#include "data/repairs/rmaentry.h"
#include "data/repairs/warrantylist.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/statementreads.h"
#include "support/openingswatch.h"

using namespace PartiesFixture;

namespace {

struct Step
{
    const char* customerStatus;
    const char* newSerial = "";
    const char* replacement = "";
    bool sent = false;
    bool received = false;
    const char* decision = "Pending";
};

int gItem = 0;

bool shop()
{
    const int b = branch();
    return exec(QStringLiteral("INSERT INTO items (item_code, name, sku, track_serial) VALUES ('IT-R','Zeta Z5','SKU-Z5',1)"))
        && (gItem = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='IT-R'")).toInt()) > 0
        && exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price) "
                               "VALUES (?,?,15000,20000)"),
                {gItem, b})
        && exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,2)"), {gItem, b})
        && exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_cost, ref_note, sold_at, "
                               "branch_id) VALUES (?,'011','Sold',15000,'S-9','2026-01-02 10:00:00',?), "
                               "(?,'029','In Stock',15000,'P-1',NULL,?), (?,'037','In Stock',15000,'P-1',NULL,?)"),
                {gItem, b, gItem, b, gItem, b})
        && exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, sale_date, branch_id) "
                               "VALUES ('S-9','Nasrin','2026-01-02 10:00:00',?)"),
                {b})
        && exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, serial_no, "
                               "warranty_id, warranty_label, warranty_end) "
                               "VALUES ('S-9',?,'Zeta Z5',1,20000,'011',1,'1 Year','2099-01-02')"),
                {gItem});
}

QString caseNoOf(int id)
{
    return id > 0 ? scalar(QStringLiteral("SELECT rma_no FROM rma_records WHERE id=?"), {id}).toString() : QString();
}

// A save of the case of the sold unit "011", or of another unit with the product as given
// (0: none, as the page's look-up of a unit from the shop's own stock once left it).
bool save(int* rmaId, const Step& step, const QString& serial = QStringLiteral("011"), int itemId = -1)
{
    RmaEntry::CaseInput in;
    in.editId = *rmaId;
    in.itemId = itemId < 0 ? gItem : itemId;
    in.saleId = serial == QLatin1String("011") ? QStringLiteral("S-9") : QString();
    in.oldSerial = serial;
    const QString newSn = QString::fromUtf8(step.newSerial);
    const QString repl = QString::fromUtf8(step.replacement);
    in.effectiveNew = newSn.isEmpty() ? repl : newSn;
    in.supplierSerial = repl;
    in.sent = step.sent;
    in.received = step.received;
    const QString cust = QString::fromUtf8(step.customerStatus);
    // The page keeps the purchase and supplier its serial look-up found.
    const RmaEntry::SerialHistory history = RmaEntry::lookupSerial(serial);
    in.caseRow = {{QStringLiteral("rma_no"), caseNoOf(*rmaId)},    {QStringLiteral("old_serial"), in.oldSerial},
                  {QStringLiteral("new_serial"), in.effectiveNew},        {QStringLiteral("item_id"), in.itemId},
                  {QStringLiteral("sale_id"), in.saleId},                 {QStringLiteral("customer"), QStringLiteral("Nasrin")},
                  {QStringLiteral("customer_status"), cust},              {QStringLiteral("status"), cust},
                  {QStringLiteral("supplier_status"), QStringLiteral("Not Sent")}};
    in.track = {{QStringLiteral("supplier_status"), QStringLiteral("Not Sent")},
                {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                {QStringLiteral("supplier_id"), history.purchase.value(QStringLiteral("supplier_id"))},
                {QStringLiteral("purchase_id"), history.purchase.value(QStringLiteral("purchase_id"))},
                {QStringLiteral("decision"), QString::fromUtf8(step.decision)},
                {QStringLiteral("replacement_serial"), repl},
                {QStringLiteral("sent_date"), step.sent ? QVariant(QStringLiteral("2026-02-01")) : QVariant()},
                {QStringLiteral("received_date"), step.received ? QVariant(QStringLiteral("2026-02-10")) : QVariant()}};
    RmaEntry::SaveResult result;
    if (!RmaEntry::saveCase(in, &result)) {
        qWarning().noquote() << "save failed:" << dm().lastError();
        return false;
    }
    *rmaId = result.rmaId;
    return true;
}

// "stock=<qty> 011:<status> 029:<status> ..." for every serial of the product (the case's
// product when none is named).
QString state(int item = 0)
{
    if (item <= 0)
        item = gItem;
    QString out = QStringLiteral("stock=%1").arg(
        scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {item}).toDouble());
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT serial_no, status FROM item_serials WHERE item_id=? ORDER BY serial_no"));
    q.addBindValue(item);
    if (q.exec())
        while (q.next())
            out += QStringLiteral(" %1:%2").arg(q.value(0).toString(), q.value(1).toString());
    return out;
}

// The phones S1-S3 of a new product at 15,000 each: brought in through Stock In (`paid`
// below 0), or bought from the supplier Acme on one purchase with `paid` of it paid out of a
// till opened with 50,000. The product's id; 0 when it could not be set up.
int phonesS1ToS3(double paid, QString* supplier)
{
    QString err;
    const int phone = dm().addItem({{QStringLiteral("name"), QStringLiteral("Phone X")},
                                    {QStringLiteral("sku"), QStringLiteral("PX")},
                                    {QStringLiteral("purchase_price"), 15000},
                                    {QStringLiteral("sale_price"), 20000},
                                    {QStringLiteral("track_serial"), 1},
                                    {QStringLiteral("is_active"), 1}},
                                   {}, &err);
    const QStringList units{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("S3")};
    if (phone <= 0) {
        qWarning() << "phone:" << err;
        return 0;
    }
    if (paid < 0) {
        if (dm().stockIn(phone, 3, 15000, QString(), units, &err, QString()))
            return phone;
        qWarning() << "stock in:" << err;
        return 0;
    }
    *supplier = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                  {QStringLiteral("phone"), QStringLiteral("01811000042")}},
                                 &err);
    const int till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                                  {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                  {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                                 0, &err);
    if (supplier->isEmpty() || till <= 0
        || !dm().linkPaymentToAccount(till, 50000, true, QStringLiteral("Opening Balance"),
                                      QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                      QStringLiteral("OPEN-TILL"), QString(), &err)) {
        qWarning() << "supplier or till:" << err;
        return 0;
    }
    QVariantMap header{{QStringLiteral("supplier_id"), *supplier},
                       {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                       {QStringLiteral("purchase_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                       {QStringLiteral("subtotal"), 45000},
                       {QStringLiteral("total"), 45000},
                       {QStringLiteral("paid"), paid},
                       {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
    if (paid > 0) {
        header.insert(QStringLiteral("_cash_to_post"), paid);
        header.insert(QStringLiteral("_cash_account_id"), till);
    }
    const QVariantMap line{{QStringLiteral("item_id"), phone},     {QStringLiteral("item_name"), QStringLiteral("Phone X")},
                           {QStringLiteral("qty"), 3},             {QStringLiteral("unit_cost"), 15000},
                           {QStringLiteral("line_total"), 45000},  {QStringLiteral("serials"), units}};
    if (dm().createPurchase(header, {line}, &err).isEmpty()) {
        qWarning() << "purchase:" << err;
        return 0;
    }
    return phone;
}

// What the shop owes Acme as each supplier reader reads it (the supplier list, the ledger
// and statement, the due reports' kept sums, the financial statements, the Business
// Summary, the balance sheet's payable and advances), and what the sheet holds out for
// repair: "list= ledger= ...", so one that reads otherwise shows which.
QString supplierReaders(const QString& supplier)
{
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    const QList<QVariantMap> ledger = PartyLedger::supplierLedger(supplier, QString());
    const BalanceSheetReads::Figures sheet =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), today);
    const BusinessSummaryReads::Summary summary =
        BusinessSummaryReads::read(dm().database(), today, today, BusinessSummaryReads::branchViewScope());
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    return QStringLiteral("list=%1 ledger=%2 dueSums=%3 statements=%4 summary=%5 sheetPayable=%6 sheetAdvances=%7 "
                          "outForRepair=%8")
        .arg(money(dm().getSupplierDue(supplier)),
             money(ledger.isEmpty() ? 0.0 : ledger.last().value(QStringLiteral("balance")).toDouble()),
             money(PartyDueSums::supplierPurchaseDueTotal(dm().database(), dm().currentBranchId()).value_or(-1)),
             money(FinancialStatements::supplierPayable()), money(summary.figures.supplierDue),
             money(BalanceSheetReads::totals(sheet).supplierPayable),
             money(sheet.supplierAdvance + sheet.supplierReturnCredit), money(sheet.outForRepair));
}

// The same when the shop owes Acme `owed` (below 0: Acme owes the shop) and holds `held`
// out for repair.
QString readersOwing(double owed, double held)
{
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    const QString payable = money(qMax(0.0, owed));
    return QStringLiteral("list=%1 ledger=%2 dueSums=%1 statements=%1 summary=%1 sheetPayable=%1 sheetAdvances=%3 "
                          "outForRepair=%4")
        .arg(payable, money(owed), money(qMax(0.0, -owed)), money(held));
}

int movements()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=? AND movement='RMA'"), {gItem}).toInt();
}

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TstRmaStock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetParties());
        QVERIFY(SqlTest::execAll(
            {QStringLiteral("DELETE FROM rma_histories"), QStringLiteral("DELETE FROM rma_supplier_returns"),
             QStringLiteral("DELETE FROM rma_records"), QStringLiteral("DELETE FROM rma_stock_moves"),
             QStringLiteral("DELETE FROM rma_stock_movements"), QStringLiteral("DELETE FROM stock_movements"),
             QStringLiteral("DELETE FROM item_serials"), QStringLiteral("DELETE FROM item_branch_stock"),
             QStringLiteral("DELETE FROM item_branches"), QStringLiteral("DELETE FROM sale_lines"),
             QStringLiteral("DELETE FROM sales"), QStringLiteral("DELETE FROM purchase_lines"),
             QStringLiteral("DELETE FROM purchase_returns"), QStringLiteral("DELETE FROM purchase_return_items"),
             QStringLiteral("DELETE FROM supplier_branch_balances"), QStringLiteral("DELETE FROM partner_due_payments"),
             QStringLiteral("DELETE FROM purchases"), QStringLiteral("DELETE FROM items")}));
        QVERIFY(shop());
    }

    void stepsMoveEachUnitOnce_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("moves");
        QTest::newRow("taken in") << QList<Step>{{"Received"}} << "stock=2 011:RMA 029:In Stock 037:In Stock" << 0;
        QTest::newRow("replaced from stock") << QList<Step>{{"Replaced", "029"}}
                                             << "stock=1 011:RMA 029:Sold 037:In Stock" << 1;
        QTest::newRow("replacement changed to another unit")
            << QList<Step>{{"Replaced", "029"}, {"Replaced", "037"}} << "stock=1 011:RMA 029:In Stock 037:Sold" << 3;
        QTest::newRow("replacement withdrawn") << QList<Step>{{"Replaced", "029"}, {"Pending", "029"}}
                                               << "stock=2 011:RMA 029:In Stock 037:In Stock" << 2;
        QTest::newRow("faulty unit sent") << QList<Step>{{"Replaced", "029"}, {"Replaced", "029", "", true}}
                                          << "stock=1 011:At Supplier 029:Sold 037:In Stock" << 1;
        QTest::newRow("repaired unit back into stock")
            << QList<Step>{{"Replaced", "029"}, {"Replaced", "029", "", true}, {"Replaced", "029", "", true, true}}
            << "stock=2 011:In Stock 029:Sold 037:In Stock" << 2;
        QTest::newRow("supplier's unit into stock")
            << QList<Step>{{"Replaced", "029", "", true}, {"Replaced", "029", "050", true, true}}
            << "stock=2 011:Supplier Replaced 029:Sold 037:In Stock 050:In Stock" << 2;
        QTest::newRow("supplier turned it down")
            << QList<Step>{{"Replaced", "029", "", true}, {"Replaced", "029", "", true, true, "Rejected"}}
            << "stock=1 011:Written Off 029:Sold 037:In Stock" << 1;
        QTest::newRow("customer waits for the repaired unit")
            << QList<Step>{{"Received", "", "", true}, {"Completed", "", "", true, true}}
            << "stock=2 011:Sold 029:In Stock 037:In Stock" << 0;
        QTest::newRow("customer gets the supplier's unit")
            << QList<Step>{{"Received", "", "", true}, {"Replaced", "", "050", true, true}}
            << "stock=2 011:Supplier Replaced 029:In Stock 037:In Stock 050:Sold" << 0;
        QTest::newRow("claim refused") << QList<Step>{{"Received"}, {"Rejected"}}
                                       << "stock=2 011:Sold 029:In Stock 037:In Stock" << 0;
        // The sold unit the customer brought back is the shop's once she has another: the
        // supplier's credit sends it back to him against its purchase.
        QTest::newRow("credited after a replacement from stock")
            << QList<Step>{{"Replaced", "029", "", true}, {"Replaced", "029", "", true, false, "Credit Note"}}
            << "stock=1 011:Supplier Return 029:Sold 037:In Stock" << 2;
    }

    void stepsMoveEachUnitOnce()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, expected);
        QFETCH(int, moves);
        // The sold unit came in on a purchase from Acme.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, total, "
                                    "paid, branch_id) VALUES ('P-0','SUP-A','Acme','2025-12-01',15000,0,?)"),
                     {branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, "
                                    "serial_no) VALUES ('P-0',?,'Zeta Z5',1,15000,'011')"),
                     {gItem}));
        int id = 0;
        for (const Step& step : steps)
            QVERIFY(save(&id, step));
        QCOMPARE(state(), expected);
        QCOMPARE(movements(), moves);
        // The last state saved again moves nothing more.
        QVERIFY(save(&id, steps.last()));
        QCOMPARE(state(), expected);
        QCOMPARE(movements(), moves);
        // The stock is what the movements say.
        QCOMPARE(scalar(QStringLiteral("SELECT 2 + COALESCE(SUM(qty),0) FROM stock_movements WHERE item_id=?"), {gItem})
                     .toDouble(),
                 scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {gItem}).toDouble());
    }

    // A unit of the shop's own stock ("029", bought on P-1, never sold) sent to its supplier
    // leaves stock while the case holds it, whatever the page passed for its product: the
    // case finds it from the purchase line. It is back in stock only as a repaired unit, and
    // a unit the supplier sends in its place comes in.
    void stockUnitLeavesStockWhileAway_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sent") << QList<Step>{{"Pending", "", "", true}}
                              << "stock=1 011:Sold 029:At Supplier 037:In Stock";
        QTest::newRow("supplier's unit in its place")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "050", true, true}}
            << "stock=2 011:Sold 029:Supplier Replaced 037:In Stock 050:In Stock";
        QTest::newRow("back repaired") << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, true}}
                                       << "stock=2 011:Sold 029:In Stock 037:In Stock";
        QTest::newRow("written off")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, true, "Rejected"}}
            << "stock=1 011:Sold 029:Written Off 037:In Stock";
        QTest::newRow("held in the shop") << QList<Step>{{"Pending"}} << "stock=1 011:Sold 029:RMA 037:In Stock";
    }
    void stockUnitLeavesStockWhileAway()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, expected);
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_name, purchase_date, branch_id) "
                                    "VALUES ('P-1','Acme','2025-12-01',?)"),
                     {branch()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, "
                                    "serial_no) VALUES ('P-1',?,'Zeta Z5',1,15000,'029')"),
                     {gItem}));
        QCOMPARE(RmaEntry::lookupSerial(QStringLiteral("029")).itemId, gItem);
        int id = 0;
        for (const Step& step : steps)
            QVERIFY(save(&id, step, QStringLiteral("029"), 0));
        QCOMPARE(scalar(QStringLiteral("SELECT item_id FROM rma_records WHERE id=?"), {id}).toInt(), gItem);
        QCOMPARE(state(), expected);
        QVERIFY(save(&id, steps.last(), QStringLiteral("029"), 0));
        QCOMPARE(state(), expected);
        QCOMPARE(scalar(QStringLiteral("SELECT 2 + COALESCE(SUM(qty),0) FROM stock_movements WHERE item_id=?"), {gItem})
                     .toDouble(),
                 scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=?"), {gItem}).toDouble());
    }

    // The product of a serial is read from the register when no line names it; a serial no
    // one knows names none, and its case is refused with the reason, storing nothing.
    void aCaseNeedsItsProduct()
    {
        QCOMPARE(RmaEntry::lookupSerial(QStringLiteral("037")).itemId, gItem);
        QCOMPARE(RmaEntry::lookupSerial(QStringLiteral("NOPE")).itemId, 0);
        int id = 0;
        QVERIFY(!save(&id, {"Pending", "", "", true}, QStringLiteral("NOPE"), 0));
        QVERIFY(dm().lastError().contains(QStringLiteral("Serial NOPE is not a unit of any product here")));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_records")).toInt(), 0);
        QCOMPARE(state(), QStringLiteral("stock=2 011:Sold 029:In Stock 037:In Stock"));
    }

    // Three phones S1-S3 of the shop's own stock at 15,000, brought in through Stock In or
    // bought from Acme; S3 taken into a case. While the case holds it the unit is still the
    // shop's, out for repair: the sheet stands on its openings at every step, however the
    // case ends. Back repaired or replaced by the supplier, nothing is lost; turned down by
    // the supplier and written off, the 15,000 is a loss; credited by the supplier (a credit
    // note), it goes back to him as a purchase return kept as his credit: it comes off what
    // the shop owes him, or he owes it to the shop, on every supplier reader. A credit
    // stepped back is taken back whole.
    void aUnitOutForRepairStaysTheShops_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<double>("lost");
        QTest::addColumn<double>("paid"); // below 0: Stock In, no supplier
        QTest::addColumn<double>("owed"); // what the shop owes Acme after the steps
        QTest::newRow("held in the shop") << QList<Step>{{"Pending"}} << "stock=2 S1:In Stock S2:In Stock S3:RMA" << 0.0
                                          << -1.0 << 0.0;
        QTest::newRow("at the supplier") << QList<Step>{{"Pending"}, {"Pending", "", "", true}}
                                         << "stock=2 S1:In Stock S2:In Stock S3:At Supplier" << 0.0 << -1.0 << 0.0;
        QTest::newRow("back repaired")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, true}}
            << "stock=3 S1:In Stock S2:In Stock S3:In Stock" << 0.0 << -1.0 << 0.0;
        QTest::newRow("replaced by the supplier")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "S9", true, true}}
            << "stock=3 S1:In Stock S2:In Stock S3:Supplier Replaced S9:In Stock" << 0.0 << -1.0 << 0.0;
        QTest::newRow("written off")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, true, "Rejected"}}
            << "stock=2 S1:In Stock S2:In Stock S3:Written Off" << 15000.0 << -1.0 << 0.0;
        QTest::newRow("a credit note, the purchase owed")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, false, "Credit Note"}}
            << "stock=2 S1:In Stock S2:In Stock S3:Supplier Return" << 0.0 << 0.0 << 30000.0;
        QTest::newRow("a credit note, the purchase paid")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, false, "Credit Note"}}
            << "stock=2 S1:In Stock S2:In Stock S3:Supplier Return" << 0.0 << 45000.0 << -15000.0;
        QTest::newRow("a credit note taken back")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, false, "Credit Note"},
                           {"Pending", "", "", true}}
            << "stock=2 S1:In Stock S2:In Stock S3:At Supplier" << 0.0 << 0.0 << 45000.0;
        QTest::newRow("a credit note, then back repaired")
            << QList<Step>{{"Pending", "", "", true}, {"Pending", "", "", true, false, "Credit Note"},
                           {"Pending", "", "", true, true, "Repair"}}
            << "stock=3 S1:In Stock S2:In Stock S3:In Stock" << 0.0 << 0.0 << 45000.0;
    }
    void aUnitOutForRepairStaysTheShops()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QString, expected);
        QFETCH(double, lost);
        QFETCH(double, paid);
        QFETCH(double, owed);
        OpeningsCheck::Watch openingsWatch(dm().database());
        QString supplier;
        const int phone = phonesS1ToS3(paid, &supplier);
        QVERIFY(phone > 0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        int id = 0;
        for (const Step& step : steps) {
            QVERIFY(save(&id, step, QStringLiteral("S3"), phone));
            ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        }
        QCOMPARE(state(phone), expected);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const StatementReads::Figures toDate =
            StatementReads::figures(dm().database(), QString(), today, StatementReads::branchViewScope());
        QCOMPARE(toDate.writtenOff, lost);
        QCOMPARE(toDate.netProfit(), -lost);
        // A unit still at the supplier is held out for repair at its cost.
        const double held = expected.contains(QLatin1String("S3:At Supplier")) ? 15000.0 : 0.0;
        if (!supplier.isEmpty())
            QCOMPARE(supplierReaders(supplier), readersOwing(owed, held));
        // The last state saved again changes nothing more.
        QVERIFY(save(&id, steps.last(), QStringLiteral("S3"), phone));
        QCOMPARE(state(phone), expected);
        if (!supplier.isEmpty())
            QCOMPARE(supplierReaders(supplier), readersOwing(owed, held));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A credit note sends the unit back against the purchase it was bought on: a unit that
    // came in through Stock In was bought on none, and its credit note is refused with the
    // reason, the case and the stock left as they were.
    void aCreditNoteNeedsThePurchase()
    {
        QString supplier;
        const int phone = phonesS1ToS3(-1, &supplier);
        QVERIFY(phone > 0);
        int id = 0;
        QVERIFY(save(&id, {"Pending", "", "", true}, QStringLiteral("S3"), phone));
        QVERIFY(!save(&id, {"Pending", "", "", true, false, "Credit Note"}, QStringLiteral("S3"), phone));
        QCOMPARE(dm().lastError(), QStringLiteral("A credit note sends the unit back against the purchase it was bought "
                                                  "on, and no purchase here holds serial S3."));
        QCOMPARE(state(phone), QStringLiteral("stock=2 S1:In Stock S2:In Stock S3:At Supplier"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")).toInt(), 0);
    }

    // A case stored without its product reads it from its serial when opened, so its next
    // save moves the unit.
    void aCaseStoredWithoutItsProductFindsIt()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, item_id, customer_status, branch_id) "
                                    "VALUES ('RMA-OLD','037',0,'Pending',?)"),
                     {branch()}));
        const int id = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no='RMA-OLD'")).toInt();
        const QVariantMap opened = RmaEntry::loadCase(id);
        QCOMPARE(opened.value(QStringLiteral("item_id")).toInt(), gItem);
        int editId = id;
        QVERIFY(save(&editId, {"Pending", "", "", true}, QStringLiteral("037"), opened.value(QStringLiteral("item_id")).toInt()));
        QCOMPARE(state(), QStringLiteral("stock=1 011:Sold 029:In Stock 037:At Supplier"));
    }

    // The supplier's unit comes into stock only when the shop does not hold it already: a
    // replacement serial that is in stock (in any letter case) is refused and the case,
    // the stock and the register stay as they were; a new one comes in, once.
    void aUnitInStockCannotComeBackFromTheSupplier_data()
    {
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("taken");
        QTest::newRow("a unit in stock") << "029" << false;
        QTest::newRow("a unit in stock, other case") << "zx-4" << false;
        QTest::newRow("a new unit, spaces around") << " 050 " << true;
    }
    void aUnitInStockCannotComeBackFromTheSupplier()
    {
        QFETCH(QString, replacement);
        QFETCH(bool, taken);
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_cost, branch_id) "
                                    "VALUES (?,'ZX-4','In Stock',15000,?)"),
                     {gItem, branch()}));
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=3 WHERE item_id=?"), {gItem}));
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, movement, note) "
                                    "VALUES (?,?,3,'IN','opening')"),
                     {gItem, branch()}));
        const auto identities = [] {
            const QStringList faults = StockIdentities::faults();
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
        };
        identities();
        int id = 0;
        QVERIFY(save(&id, {"Received", "", "", true}));
        const QString before = state();
        const QByteArray repl = replacement.toUtf8();
        const bool saved = save(&id, {"Received", "", repl.constData(), true, true});
        QCOMPARE(saved, taken);
        if (taken) {
            QCOMPARE(state(), QStringLiteral("stock=4 011:Supplier Replaced 029:In Stock 037:In Stock 050:In Stock "
                                             "ZX-4:In Stock"));
            QVERIFY(save(&id, {"Received", "", repl.constData(), true, true}));
            QCOMPARE(state(), QStringLiteral("stock=4 011:Supplier Replaced 029:In Stock 037:In Stock 050:In Stock "
                                             "ZX-4:In Stock"));
        } else {
            QCOMPARE(dm().lastError(), QStringLiteral("Serial '%1': this unit is already in stock for Zeta Z5.")
                                           .arg(replacement.toUpper()));
            QCOMPARE(state(), before);
        }
        identities();
    }

    // The serial look-up of a new case finds a number in any letter case: the sold line,
    // and the register where nothing sold or bought it.
    void theLookupIgnoresCase()
    {
        QVERIFY(exec(QStringLiteral("UPDATE sale_lines SET serial_no='Zt-011' WHERE sale_id='S-9'")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, purchase_cost, branch_id) "
                                    "VALUES (?,'ZX-4','In Stock',15000,?)"),
                     {gItem, branch()}));
        QCOMPARE(RmaEntry::lookupSerial(QStringLiteral(" zt-011 ")).sale.value(QStringLiteral("sale_id")).toString(),
                 QStringLiteral("S-9"));
        const RmaEntry::SerialHistory unit = RmaEntry::lookupSerial(QStringLiteral("zx-4"));
        QVERIFY(unit.sale.isEmpty());
        QCOMPARE(unit.serial.value(QStringLiteral("item_id")).toInt(), gItem);
        QCOMPARE(unit.serial.value(QStringLiteral("status")).toString(), QStringLiteral("In Stock"));
    }

    // The unit handed over carries the rest of the warranty: the warranty list, its search
    // and the RMA serial look-up find it under the sale, and the faulty unit no longer
    // shows there as the customer's.
    void theReplacementCarriesTheWarranty()
    {
        int id = 0;
        QVERIFY(save(&id, {"Replaced", "029"}));
        const QDate today = QDate::currentDate();
        QList<QVariantMap> rows;
        QVERIFY(WarrantyList::rows(QString(), WarrantyList::Filter::All, today, 25, 0, &rows));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("serial_no")).toString(), QStringLiteral("029"));
        QCOMPARE(rows.first().value(QStringLiteral("exchanged")).toString(), QStringLiteral("011 → 029 (%1)").arg(caseNoOf(id)));
        QCOMPARE(rows.first().value(QStringLiteral("warranty_end")).toString(), QStringLiteral("2099-01-02"));
        QList<WarrantyList::Match> found;
        QVERIFY(WarrantyList::matches(QStringLiteral("029"), &found));
        QCOMPARE(found.size(), 1);
        QCOMPARE(WarrantyList::details(found.first().lineId).value(QStringLiteral("serial_no")).toString(),
                 QStringLiteral("029"));
        const RmaEntry::SerialHistory again = RmaEntry::lookupSerial(QStringLiteral("029"));
        QCOMPARE(again.sale.value(QStringLiteral("sale_id")).toString(), QStringLiteral("S-9"));
        QCOMPARE(again.sale.value(QStringLiteral("warranty_end")).toString(), QStringLiteral("2099-01-02"));
        // Stepped back, the warranty is the faulty unit's again.
        QVERIFY(save(&id, {"Pending", "029"}));
        QVERIFY(WarrantyList::rows(QString(), WarrantyList::Filter::All, today, 25, 0, &rows));
        QCOMPARE(rows.first().value(QStringLiteral("serial_no")).toString(), QStringLiteral("011"));
        QVERIFY(HeldUnits::originOf(QStringLiteral("029")).saleId.isEmpty());
    }

    // The product's transactions list what the case moved, under its number and customer.
    void theProductsTransactionsShowTheCase()
    {
        int id = 0;
        QVERIFY(save(&id, {"Replaced", "029"}));
        const QList<QVariantMap> trades = dm().getItemTransactionHistory(gItem, 25, 0);
        QCOMPARE(trades.size(), 2); // the sale and the replacement
        bool seen = false;
        for (const QVariantMap& t : trades) {
            if (t.value(QStringLiteral("transaction_type")).toString() != QLatin1String("RMA Replacement"))
                continue;
            seen = true;
            QCOMPARE(t.value(QStringLiteral("invoice_no")).toString(), caseNoOf(id));
            QCOMPARE(t.value(QStringLiteral("party")).toString(), QStringLiteral("Nasrin"));
            QCOMPARE(t.value(QStringLiteral("qty")).toDouble(), 1.0);
        }
        QVERIFY(seen);
    }
};

ORVANE_TEST_MAIN(TstRmaStock)
#include "tst_rmastock.moc"
