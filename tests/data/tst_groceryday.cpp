// A grocery's day through the services its pages call: biscuits bought by the carton of 12
// and sold by the piece, rice by the kilogram to the gram, a return of half a kilogram, a
// decimal write-off, warehouses switched on, a move into the godown and a sale after it.
// At the end each product's branch stock is the sum of its warehouses and of its
// movements (also once a pull has rebuilt it from them), no sale took more than its store
// held, the low-stock count is right and every quantity and amount keeps its decimals.

#include "stockfixture.h"
#include "support/testmain.h"

#include "data/dashboard/dashboardreads.h"
#include "data/settings/businessmode.h"
#include "data/settings/quantitytext.h"
#include "sync/pullapply.h"
#include "support/openingswatch.h"

#include <QDate>

using namespace StockFixture;

namespace {

double groceryMovements(int itemId, int branchId)
{
    // Signed as the stock rebuild reads them.
    return scalar(QStringLiteral("SELECT TOTAL(CASE WHEN UPPER(movement)='OUT' THEN -ABS(qty) WHEN UPPER(movement)='IN' "
                                 "THEN ABS(qty) ELSE qty END) FROM stock_movements WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

// The stock rows know their warehouse but not the branch, so the branch is reached through the
// warehouses table. The sum takes in the store and the godown together.
double groceryBins(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT TOTAL(ws.qty) FROM item_warehouse_stock ws JOIN warehouses w "
                                 "ON w.id=ws.warehouse_id WHERE ws.item_id=? AND w.branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

// Header of a sale paid in full with no discount: subtotal, total and paid are the same figure.
// The digits and colons in the format string are copied as they stand, so the time is fixed at ten
// o'clock today.
QVariantMap grocerySaleHeader(double total)
{
    return {{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
            {QStringLiteral("sale_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd 10:00:00"))},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), total}};
}

} // namespace

// One long test whose steps build on each other: each quantity checked at the end is the result of
// the steps before it, so a change to one step moves the expected figures of those after it.
class TestGroceryDay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { reset(m_session); }
    // Lets go of the environment while the test run is still active, before the test object with
    // its session is destroyed.
    void cleanupTestCase() { m_session.env.reset(); }

    void aGroceryDay();

private:
    Session m_session;
};

void TestGroceryDay::aGroceryDay()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Set before the units, products and documents are made, so the whole day runs in grocery
    // mode.
    QVERIFY(Pharmacy::setBusinessMode(dm.database(), Pharmacy::Grocery, nullptr));
    const int branch = m_session.biz.mainBranch;
    QString err;
    const int carton = dm.addMaster(QStringLiteral("units"), {{"name", "Carton"}, {"short_name", "ctn"}}, &err);
    const int piece = dm.addMaster(QStringLiteral("units"), {{"name", "Piece"}, {"short_name", "pcs"}}, &err);
    const int kilo = dm.addMaster(QStringLiteral("units"), {{"name", "Kilogram"}, {"short_name", "kg"}}, &err);
    QVERIFY2(carton > 0 && piece > 0 && kilo > 0, qPrintable(err));
    int conversion = 0;
    // One carton is 12 pieces. The id of the saved conversion comes back through the last argument
    // and is stored on the biscuit below, next to the rate itself.
    QVERIFY2(dm.saveUnitConversion(carton, piece, 12, &err, &conversion), qPrintable(err));

    // Stock, prices and the minimum of the biscuit are all per carton, its main unit: 300 is the
    // price of a carton, which makes a piece 300 / 12 = 25, and min_stock 2 means two cartons. The
    // piece is just the secondary unit for selling.
    QVariantMap biscuit = product(QStringLiteral("Biscuit"), QStringLiteral("BISC"), 300);
    biscuit.insert(QStringLiteral("purchase_price"), 240);
    biscuit.insert(QStringLiteral("unit_id"), carton);
    biscuit.insert(QStringLiteral("secondary_unit_id"), piece);
    biscuit.insert(QStringLiteral("conversion_rate"), 12);
    biscuit.insert(QStringLiteral("unit_conversion_id"), conversion);
    biscuit.insert(QStringLiteral("min_stock"), 2);
    // Rice has a single unit and no conversion, so its quantities are plain kilograms with
    // decimals.
    QVariantMap rice = product(QStringLiteral("Miniket Rice"), QStringLiteral("RICE"), 75);
    rice.insert(QStringLiteral("purchase_price"), 60);
    rice.insert(QStringLiteral("unit_id"), kilo);
    rice.insert(QStringLiteral("min_stock"), 15);
    const int bisc = dm.addItem(biscuit, {}, &err);
    const int riceId = dm.addItem(rice, {}, &err);
    QVERIFY2(bisc > 0 && riceId > 0, qPrintable(err));

    // A purchase in cartons and kilograms.
    QVariantMap purchase{{QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                         {QStringLiteral("purchase_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                         {QStringLiteral("subtotal"), 3930.0},
                         {QStringLiteral("total"), 3930.0},
                         {QStringLiteral("paid"), 0.0}};
    // 10 cartons at 240 are 2400 and 25.5 kg at 60 are 1530, together the 3930 in the header. An
    // empty return value means the purchase failed, with the reason in err; the other document
    // calls below answer in the same way.
    QVERIFY2(!dm.createPurchase(purchase,
                                {{{QStringLiteral("item_id"), bisc}, {QStringLiteral("item_name"), QStringLiteral("Biscuit")},
                                  {QStringLiteral("qty"), 10}, {QStringLiteral("unit_cost"), 240},
                                  {QStringLiteral("line_total"), 2400}},
                                 {{QStringLiteral("item_id"), riceId}, {QStringLiteral("item_name"), QStringLiteral("Miniket Rice")},
                                  {QStringLiteral("qty"), 25.5}, {QStringLiteral("unit_cost"), 60},
                                  {QStringLiteral("line_total"), 1530}}},
                                &err)
                  .isEmpty(),
             qPrintable(err));

    // Seven pieces and 10.125 kg; more rice than there is is refused.
    QVERIFY(dm.createSale(grocerySaleHeader(2250),
                          {{{QStringLiteral("item_id"), riceId}, {QStringLiteral("item_name"), QStringLiteral("Miniket Rice")},
                            {QStringLiteral("qty"), 30}, {QStringLiteral("unit_price"), 75},
                            {QStringLiteral("line_total"), 2250}}},
                          &err)
                .isEmpty());
    // 30 kg were asked for and 25.5 are in stock. The refused sale must leave that stock alone,
    // since the figures further down count on all 25.5 kg.
    QVERIFY2(err.startsWith(QStringLiteral("Insufficient stock for Miniket Rice")), qPrintable(err));
    // The biscuit line holds the sale twice: qty is the stock quantity, 7 / 12 of a carton at 300,
    // while the sale_ fields say 7 pieces at 25. Both come to 175. The rice is 10.125 x 75 =
    // 759.375, entered as 759.38, so the total is 934.38.
    const QString sale = dm.createSale(
        grocerySaleHeader(934.38),
        {{{QStringLiteral("item_id"), bisc}, {QStringLiteral("item_name"), QStringLiteral("Biscuit")},
          {QStringLiteral("qty"), 7.0 / 12.0}, {QStringLiteral("unit_price"), 300}, {QStringLiteral("sale_qty"), 7},
          {QStringLiteral("conversion_rate"), 12}, {QStringLiteral("sale_unit_price"), 25},
          {QStringLiteral("sale_unit_id"), piece}, {QStringLiteral("sale_unit_short"), QStringLiteral("pcs")},
          {QStringLiteral("line_total"), 175}},
         {{QStringLiteral("item_id"), riceId}, {QStringLiteral("item_name"), QStringLiteral("Miniket Rice")},
          {QStringLiteral("qty"), 10.125}, {QStringLiteral("unit_price"), 75}, {QStringLiteral("line_total"), 759.38}}},
        &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));

    // Half a kilogram comes back; 0.275 kg is written off.
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    // 0.5 kg at 75 is 37.5. The return names the sale's invoice, and the sale's own total drops by
    // this amount, which the last check of the test relies on.
    QVERIFY2(!dm.createSaleReturn({{QStringLiteral("sale_invoice"), sale},
                                   {QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                   {QStringLiteral("return_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
                                   {QStringLiteral("total_amount"), 37.5},
                                   {QStringLiteral("refund_amount"), 0.0}},
                                  {{{QStringLiteral("item_id"), riceId},
                                    {QStringLiteral("item_name"), QStringLiteral("Miniket Rice")},
                                    {QStringLiteral("qty"), 0.5}, {QStringLiteral("unit_price"), 75},
                                    {QStringLiteral("return_amount"), 37.5}}},
                                  &err)
                  .isEmpty(),
             qPrintable(err));
    // The watch was opened just before the return. It is checked after the return, after the
    // write-off and again after the move and the refused sale, so a failure points to the steps
    // since the previous check.
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    // The quantity is given as a positive number and the type "Stock Decrease" sets the direction.
    // The value is 0.275 x 60 = 16.5.
    QVERIFY2(!dm.createStockAdjustment({{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                                        {QStringLiteral("adjustment_date"), QDate::currentDate().toString(Qt::ISODate)},
                                        {QStringLiteral("reason"), QStringLiteral("Damaged")}},
                                       {{{QStringLiteral("item_id"), riceId}, {QStringLiteral("qty"), 0.275},
                                         {QStringLiteral("unit_cost"), 60}, {QStringLiteral("line_value"), 16.5}}},
                                       &err)
                  .isEmpty(),
             qPrintable(err));
    // 25.5 - 10.125 + 0.5 - 0.275 = 15.6. Most of these decimals have no exact binary form, so the
    // stock is compared within a small tolerance.
    QVERIFY(qAbs(dm.branchStock(riceId, branch) - 15.6) < 1e-9);
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);

    // Warehouses on, and a move into the godown: three cartons and five kilograms.
    QVERIFY(switchOn());
    // Asked for after the switch. The stock the branch already had counts as lying in this main
    // warehouse, so the move below can draw on it.
    const int store = dm.getMainWarehouseId();
    const int godown = dm.addWarehouse({{"code", "GODOWN"}, {"name", "Back Godown"}}, &err);
    QVERIFY2(store > 0 && godown > 0, qPrintable(err));
    // Both warehouses belong to the same branch: the move shifts 3 cartons and 5 kg between them
    // and leaves the branch stock unchanged. That is why it does not appear in the expected branch
    // figures below.
    QVERIFY2(!dm.createStockTransfer({{"from_warehouse_id", store}, {"to_warehouse_id", godown}},
                                     {{{"item_id", bisc}, {"item_name", "Biscuit"}, {"qty", 3}},
                                      {{"item_id", riceId}, {"item_name", "Miniket Rice"}, {"qty", 5}}},
                                     &err)
                  .isEmpty(),
             qPrintable(err));

    // The store sells only what it holds: 10.6 kg of the 15.6 are left there.
    const auto riceSale = [&](double kg) {
        // Sells rice out of the store by naming its warehouse on the line. The reason for a
        // refusal lands in the err of the test, which the lambda captures by reference.
        return dm.createSale(grocerySaleHeader(kg * 75),
                             {{{QStringLiteral("item_id"), riceId},
                               {QStringLiteral("item_name"), QStringLiteral("Miniket Rice")},
                               {QStringLiteral("qty"), kg}, {QStringLiteral("unit_price"), 75},
                               {QStringLiteral("line_total"), kg * 75}, {QStringLiteral("warehouse_id"), store}}},
                             &err);
    };
    // 12 kg is chosen to lie between the two figures: the branch has 15.6, enough for it, but the
    // store has 10.6. A check against the branch total alone would let the sale through.
    QVERIFY(riceSale(12).isEmpty());
    QCOMPARE(err, QStringLiteral("Insufficient branch stock for Miniket Rice (have 10.6, need 12)"));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    QVERIFY2(!riceSale(2.345).isEmpty(), qPrintable(err));

    // A pull rebuilds a product's stock from its movements: it must come to the same.
    for (int pass = 0; pass < 2; ++pass) {
        // The first pass looks at the stock as the documents left it, the second at the stock
        // after the rebuild, against the same figures: 9.41667 cartons and 13.255 kg.
        const double biscuits = 10.0 - 7.0 / 12.0;
        const double kilos = 25.5 - 10.125 + 0.5 - 0.275 - 2.345;
        QVERIFY(qAbs(dm.branchStock(bisc, branch) - biscuits) < 1e-9);
        QVERIFY(qAbs(dm.branchStock(riceId, branch) - kilos) < 1e-9);
        // Three records of the same stock must agree for both products: the branch figure, the sum
        // over the warehouses and the signed sum of the movements. A step that wrote to one of
        // them and not the others would show up here.
        for (int item : {bisc, riceId}) {
            QVERIFY(qAbs(groceryBins(item, branch) - dm.branchStock(item, branch)) < 1e-9);
            QVERIFY(qAbs(groceryMovements(item, branch) - dm.branchStock(item, branch)) < 1e-9);
        }
        // The store has what the branch has less what was moved: about 6.41667 cartons here, and
        // 8.255 kg of rice below. The godown was filled once and not sold from, so its figures are
        // still the moved ones.
        QVERIFY(qAbs(dm.getWarehouseStock(bisc, store) - (biscuits - 3)) < 1e-9);
        QCOMPARE(dm.getWarehouseStock(bisc, godown), 3.0);
        QVERIFY(qAbs(dm.getWarehouseStock(riceId, store) - (kilos - 5)) < 1e-9);
        QCOMPARE(dm.getWarehouseStock(riceId, godown), 5.0);

        // As the pages print them: whole cartons and the pieces over, kilograms to the gram.
        QCOMPARE(QuantityText::stockQty(dm.branchStock(bisc, branch), QStringLiteral("ctn"), 12, QStringLiteral("pcs")),
                 QStringLiteral("9 ctn 5 pcs"));
        // 6.41667 cartons are 6 whole ones, and 0.41667 x 12 gives the 5 pieces over.
        QCOMPARE(QuantityText::stockQty(dm.getWarehouseStock(bisc, store), QStringLiteral("ctn"), 12, QStringLiteral("pcs")),
                 QStringLiteral("6 ctn 5 pcs"));
        // With nothing left over the pieces are not printed at all.
        QCOMPARE(QuantityText::stockQty(dm.getWarehouseStock(bisc, godown), QStringLiteral("ctn"), 12, QStringLiteral("pcs")),
                 QStringLiteral("3 ctn"));
        // A rate of 0 and an empty second unit mean there is nothing to split, so the decimals are
        // printed as they are.
        QCOMPARE(QuantityText::stockQty(dm.branchStock(riceId, branch), QStringLiteral("kg"), 0, QString()),
                 QStringLiteral("13.255 kg"));
        QCOMPARE(QuantityText::stockQty(dm.getWarehouseStock(riceId, store), QStringLiteral("kg"), 0, QString()),
                 QStringLiteral("8.255 kg"));

        // Rice is under its 15 kg; the biscuits are over their 2 cartons.
        const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(QDate::currentDate(), QDate::currentDate());
        // The figure is optional, so it is checked for a value before it is read.
        QVERIFY(f.lowStock.has_value());
        QCOMPARE(*f.lowStock, 1);
        // Rebuilt once, between the two passes; the second pass then proves that the rebuild
        // changed nothing.
        if (pass == 0)
            PullApply::rebuildPulledItemStock(true);
    }

    // The amounts as posted, to the paisa.
    QCOMPARE(scalar(QStringLiteral("SELECT line_total FROM sale_lines WHERE sale_id=? AND item_id=?"), {sale, riceId})
                 .toDouble(),
             759.38);
    // The line keeps the 7 pieces as sold next to the carton fraction. The column holds a real
    // number, so SQLite writes it as 7.0 when joining it to text.
    QCOMPARE(scalar(QStringLiteral("SELECT sale_qty || ' ' || sale_unit_short FROM sale_lines WHERE sale_id=? AND item_id=?"),
                    {sale, bisc})
                 .toString(),
             QStringLiteral("7.0 pcs"));
    // 934.38 - 37.5 = 896.88: the return lowers the total of the sale, while the rice line above
    // still shows the full 759.38.
    QCOMPARE(scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id=?"), {sale}).toDouble(), 934.38 - 37.5);
}

ORVANE_TEST_MAIN(TestGroceryDay)
#include "tst_groceryday.moc"
