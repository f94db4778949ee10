// A clothing shop's day through the services its pages call: two products kept by size and
// colour, their opening stock from the matrix, a purchase of variants, a sale at the point
// of sale and one on an invoice, an exchange of a sold size, a write-off and a found piece
// of one variant each, a variant sent to the second branch, and the shop's own records
// coming back in a pull. At the end each variant's stock, each product's (the sum of its
// variants, in both branches), Collections, the stock report's sums, the low-stock count
// and the sale lines' costs agree with the sums done by hand, and no variant has a
// product of its own.

#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"
#include "data/returns/sizeexchange.h"
#include "data/settings/businessmode.h"
#include "support/testmain.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pullframe.h"
#include "sync/stocktransferservice.h"
#include "sync/syncmanager.h"
#include "variant/collectionreads.h"
#include "variant/variantservice.h"

#include "../sync/syncfixture.h"
#include "support/openingswatch.h"

#include <QDate>

#include <memory>

namespace {

QString clothingToday()
{
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

class TestClothingDay : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aClothingDay();

private:
    int matrixProduct(const QString& name, const QString& sku, const QString& collection, const QStringList& sizes,
                      const QStringList& colors, double sale, double cost, double minStock = 0);
    int variant(const QString& sku) const;
    QVariantMap variantLine(int variantId, double qty, double price) const;
    void checkTheDay();

    std::unique_ptr<TestEnvironment> m_env;
    SyncFixture::Business m_biz;
    int m_kurti = 0;
    int m_jeans = 0;
};

void TestClothingDay::init()
{
    m_env = std::make_unique<TestEnvironment>();
    m_biz = SyncFixture::open();
    QVERIFY(m_biz.mainBranch > 0 && m_biz.secondBranch > 0);
    SessionInfo::current().provider = QStringLiteral("php_api");
    QVERIFY(SyncManager::instance().initialize());
    PullApply::installCore();
    installPullAppliersDocuments();
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY(Pharmacy::setBusinessMode(dm.database(), Pharmacy::Clothing, nullptr));
    SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','0')"));
}

void TestClothingDay::cleanup()
{
    for (int g = int(PullFrame::Applier::Roles); g <= int(PullFrame::Applier::Technicians); ++g) {
        if (PullFrame::Applier(g) != PullFrame::Applier::Masters)
            PullFrame::setApplier(PullFrame::Applier(g), {});
    }
    m_env.reset();
}

// A product as the product form saves one with a size × colour matrix: the product, its
// variants at their own prices, then each variant's opening stock.
int TestClothingDay::matrixProduct(const QString& name, const QString& sku, const QString& collection,
                                   const QStringList& sizes, const QStringList& colors, double sale, double cost,
                                   double minStock)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    const int id = dm.addItem({{QStringLiteral("name"), name},
                               {QStringLiteral("sku"), sku},
                               {QStringLiteral("collection"), collection},
                               {QStringLiteral("sale_price"), sale},
                               {QStringLiteral("min_stock"), minStock},
                               {QStringLiteral("item_type"), QStringLiteral("Product")},
                               {QStringLiteral("purchase_price"), 0}},
                              {}, &err);
    if (id <= 0) {
        qWarning() << "product" << err;
        return 0;
    }
    Variant::VariantService& vs = Variant::VariantService::instance();
    if (vs.createVariantMatrix(id, sizes, colors, {{QStringLiteral("purchase_price"), cost}, {QStringLiteral("sale_price"), sale}},
                               &err)
        != int(sizes.size() * colors.size())) {
        qWarning() << "matrix" << err;
        return 0;
    }
    return id;
}

int TestClothingDay::variant(const QString& sku) const
{
    return Variant::VariantService::instance().getVariantBySku(sku).value(QStringLiteral("id")).toInt();
}

// A sale line of a variant as the point of sale and the invoice form write it.
QVariantMap TestClothingDay::variantLine(int variantId, double qty, double price) const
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

void TestClothingDay::aClothingDay()
{
    DatabaseManager& dm = DatabaseManager::instance();
    Variant::VariantService& vs = Variant::VariantService::instance();
    QString err;
    m_kurti = matrixProduct(QStringLiteral("Cotton Kurti"), QStringLiteral("KURTI"), QStringLiteral("Summer"),
                            {QStringLiteral("M"), QStringLiteral("L")}, {QStringLiteral("Red"), QStringLiteral("Blue")},
                            1000, 600);
    m_jeans = matrixProduct(QStringLiteral("Slim Jeans"), QStringLiteral("JEANS"), QStringLiteral("Denim"),
                            {QStringLiteral("30"), QStringLiteral("32")}, {QStringLiteral("Blue")}, 1500, 900, 8);
    QVERIFY(m_kurti > 0 && m_jeans > 0);
    const int mRed = variant(QStringLiteral("KURTI-M-RED")), lRed = variant(QStringLiteral("KURTI-L-RED"));
    const int mBlue = variant(QStringLiteral("KURTI-M-BLUE")), lBlue = variant(QStringLiteral("KURTI-L-BLUE"));
    const int j30 = variant(QStringLiteral("JEANS-30-BLUE")), j32 = variant(QStringLiteral("JEANS-32-BLUE"));
    for (int v : {mRed, lRed, mBlue, lBlue})
        QVERIFY2(vs.adjustVariantStock(v, 3, 0, QStringLiteral("Opening Stock"), 600, &err), qPrintable(err));
    for (int v : {j30, j32})
        QVERIFY2(vs.adjustVariantStock(v, 4, 0, QStringLiteral("Opening Stock"), 900, &err), qPrintable(err));

    // The purchase, at cost.
    auto purchaseLine = [&](int v, double qty, double cost) {
        QVariantMap line = variantLine(v, qty, cost);
        line.insert(QStringLiteral("unit_cost"), cost);
        line.insert(QStringLiteral("line_total"), qty * cost);
        return line;
    };
    QVERIFY2(!dm.createPurchase({{QStringLiteral("supplier_name"), QStringLiteral("Fabric House")},
                                 {QStringLiteral("purchase_date"), clothingToday()},
                                 {QStringLiteral("subtotal"), 3900},
                                 {QStringLiteral("total"), 3900},
                                 {QStringLiteral("paid"), 0}},
                                {purchaseLine(lRed, 2, 600), purchaseLine(j32, 3, 900)}, &err)
                  .isEmpty(),
             qPrintable(err));

    // A point-of-sale sale of two sizes, an invoice sale, a plain line of a product kept by
    // variant refused.
    const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                             {QStringLiteral("sale_date"), clothingToday() + QStringLiteral(" 11:00:00")},
                             {QStringLiteral("subtotal"), 3000},
                             {QStringLiteral("total"), 3000},
                             {QStringLiteral("paid"), 3000}};
    const QString pos = dm.createSale(header, {variantLine(lRed, 2, 1000), variantLine(mBlue, 1, 1000)}, &err);
    QVERIFY2(!pos.isEmpty(), qPrintable(err));
    QVariantMap invoice = header;
    invoice.insert(QStringLiteral("customer_name"), QStringLiteral("Nasrin"));
    invoice.insert(QStringLiteral("paid"), 0);
    const QString inv = dm.createSale(invoice, {variantLine(j30, 2, 1500)}, &err);
    QVERIFY2(!inv.isEmpty(), qPrintable(err));
    QVariantMap bare = variantLine(j30, 1, 1500);
    bare.remove(QStringLiteral("variant_id"));
    QVERIFY(dm.createSale(header, {bare}, &err).isEmpty());
    QCOMPARE(err, QStringLiteral("Slim Jeans is kept by size and colour: choose a size and colour for it."));

    // An L / Red from the point of sale exchanged for an L / Blue, as the exchange dialog posts it.
    SizeExchange::Outcome outcome;
    const QVariantMap returned = variantLine(lRed, 1, 1000);
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    QVERIFY2(SizeExchange::complete({{QStringLiteral("sale_invoice"), pos},
                                     {QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                     {QStringLiteral("return_date"), clothingToday()},
                                     {QStringLiteral("reason"), QStringLiteral("Size/Colour Exchange")},
                                     {QStringLiteral("refund_method"), QStringLiteral("Exchange")},
                                     {QStringLiteral("refund_amount"), 0.0},
                                     {QStringLiteral("total_amount"), 1000.0}},
                                    {{QStringLiteral("item_id"), m_kurti},
                                     {QStringLiteral("item_name"), QStringLiteral("Cotton Kurti")},
                                     {QStringLiteral("qty"), 1},
                                     {QStringLiteral("unit_price"), 1000},
                                     {QStringLiteral("return_amount"), 1000},
                                     {QStringLiteral("variant_id"), lRed},
                                     {QStringLiteral("variant_size"), QStringLiteral("L")},
                                     {QStringLiteral("variant_color"), QStringLiteral("Red")}},
                                    {{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                     {QStringLiteral("sale_date"), clothingToday()},
                                     {QStringLiteral("subtotal"), 1000.0},
                                     {QStringLiteral("total"), 1000.0},
                                     {QStringLiteral("payment_method"), QStringLiteral("Exchange")}},
                                    variantLine(lBlue, 1, 1000), &outcome, &err),
             qPrintable(err));
    Q_UNUSED(returned)
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    // The customer had paid: the even exchange leaves nothing owed.
    QCOMPARE(outcome.due, 0.0);

    // One damaged pair written off, one kurti found; both through their variants.
    const auto adjust = [&](const QString& type, const QString& reason, int v, double qty) {
        const QVariantMap line = variantLine(v, qty, 0);
        return dm.createStockAdjustment({{QStringLiteral("adj_type"), type},
                                         {QStringLiteral("adjustment_date"), clothingToday()},
                                         {QStringLiteral("reason"), reason}},
                                        {{{QStringLiteral("item_id"), line.value(QStringLiteral("item_id"))},
                                          {QStringLiteral("variant_id"), v},
                                          {QStringLiteral("variant_size"), line.value(QStringLiteral("variant_size"))},
                                          {QStringLiteral("variant_color"), line.value(QStringLiteral("variant_color"))},
                                          {QStringLiteral("sku"), line.value(QStringLiteral("sku"))},
                                          {QStringLiteral("qty"), qty},
                                          {QStringLiteral("unit_cost"), 0}}},
                                        &err);
    };
    QVERIFY2(!adjust(QStringLiteral("Stock Decrease"), QStringLiteral("Damaged"), j32, 1).isEmpty(), qPrintable(err));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    QVERIFY2(!adjust(QStringLiteral("Stock Increase"), QStringLiteral("Stock Found"), mRed, 1).isEmpty(), qPrintable(err));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    // A write-off larger than the variant holds is refused.
    QVERIFY(adjust(QStringLiteral("Stock Decrease"), QStringLiteral("Damaged"), mBlue, 3).isEmpty());
    QCOMPARE(err, QStringLiteral("Insufficient stock for Cotton Kurti (M / Blue) (available 2, requested 3)."));

    // One pair of 30 / Blue sent to the North branch and received there at once.
    StockTransferService& transfers = StockTransferService::instance();
    QVariantMap moved = variantLine(j30, 1, 900);
    moved.insert(QStringLiteral("unit_cost"), 900);
    const QString transfer = transfers.createTransfer(m_biz.mainBranch, m_biz.secondBranch, 0, 0, {moved}, {}, &err);
    QVERIFY2(!transfer.isEmpty(), qPrintable(err));
    QVERIFY2(transfers.dispatchAndReceive(transfer, QStringLiteral("User")), qPrintable(transfers.lastError()));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);

    checkTheDay();

    // The feed brings the shop's own records back: nothing changes, nothing is made anew.
    SqlTest::exec(QStringLiteral("UPDATE sync_outbox SET status='synced'"));
    for (const auto& [outboxType, pulledType] :
         {std::pair{"purchase", "purchases"}, std::pair{"sale", "sales"}, std::pair{"sale_return", "sale_returns"},
          std::pair{"stock_adjustments", "stock_adjustments"}, std::pair{"stock_movement", "stock_movements"}}) {
        const QList<QVariantMap> rows = SyncFixture::outboxPayloads(QLatin1String(outboxType));
        QVERIFY2(!rows.isEmpty(), outboxType);
        QVERIFY2(SyncManager::instance().pullRemoteRecords(QLatin1String(pulledType), QStringLiteral("biz1"), &rows),
                 qPrintable(SyncManager::instance().lastSyncError()));
    }
    PullFrame::runFinishedHooks(false);
    checkTheDay();
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

void TestClothingDay::checkTheDay()
{
    DatabaseManager& dm = DatabaseManager::instance();
    Variant::VariantService& vs = Variant::VariantService::instance();
    const int main = m_biz.mainBranch;
    const int north = m_biz.secondBranch;

    // No variant has a product of its own.
    QCOMPARE(FixtureBasics::count(QStringLiteral("SELECT COUNT(*) FROM items")), 2);
    QCOMPARE(FixtureBasics::count(QStringLiteral("SELECT COUNT(*) FROM items i JOIN item_variants v ON v.sku=i.sku COLLATE NOCASE")), 0);

    // Each variant as summed by hand: opening 3 (kurti) or 4 (jeans), purchased, sold,
    // exchanged, written off, found, sent.
    const QHash<QString, double> expected{{QStringLiteral("KURTI-M-RED"), 3 + 1},
                                          {QStringLiteral("KURTI-L-RED"), 3 + 2 - 2 + 1},
                                          {QStringLiteral("KURTI-M-BLUE"), 3 - 1},
                                          {QStringLiteral("KURTI-L-BLUE"), 3 - 1},
                                          {QStringLiteral("JEANS-30-BLUE"), 4 - 2 - 1},
                                          {QStringLiteral("JEANS-32-BLUE"), 4 + 3 - 1}};
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(qFuzzyCompare(1 + vs.variantStock(vs.getVariantBySku(it.key()).value("id").toInt(), 0), 1 + it.value()),
                 qPrintable(it.key()));
    QCOMPARE(dm.branchStock(m_kurti, main), 12.0);
    QCOMPARE(dm.branchStock(m_jeans, main), 7.0);
    QString err;
    QVERIFY2(vs.syncParentItemStock(m_kurti, &err), qPrintable(err));
    QVERIFY2(vs.syncParentItemStock(m_jeans, &err), qPrintable(err));
    QVERIFY2(vs.branchStockMatchesVariants(m_jeans, north, &err), qPrintable(err));
    QCOMPARE(dm.branchStock(m_jeans, north), 1.0);

    // Collections: two products in their two collections, the stock of their variants.
    const std::optional<Variant::Collections::Overview> overview = Variant::Collections::overview();
    QVERIFY(overview.has_value());
    QCOMPARE(overview->products, 2);
    QCOMPARE(overview->withoutCollection, 0);
    QCOMPARE(overview->variants, 6);
    QCOMPARE(overview->stock, 19.0);
    QCOMPARE(overview->value, 12 * 1000.0 + 7 * 1500.0);
    const std::optional<QList<Variant::Collections::Entry>> cards = Variant::Collections::page({}, 0, 10);
    QVERIFY(cards.has_value());
    QCOMPARE(cards->size(), 2);
    for (const Variant::Collections::Entry& e : *cards) {
        double sum = 0;
        for (const QVariantMap& v : e.variants)
            sum += v.value(QStringLiteral("stock")).toDouble();
        QCOMPARE(e.stock, sum);
    }

    // The stock report's sums add up to the stock, per product and per variant.
    const QVariantMap kurti = dm.getStockBreakdown(m_kurti);
    const auto figure = [](const QVariantMap& m, const char* key) { return m.value(QLatin1String(key)).toDouble(); };
    QCOMPARE(figure(kurti, "total_opening_stock"), 12.0);
    QCOMPARE(figure(kurti, "total_purchase"), 2.0);
    QCOMPARE(figure(kurti, "total_sold"), 4.0);
    QCOMPARE(figure(kurti, "total_sell_return"), 1.0);
    QCOMPARE(figure(kurti, "total_adjust_in"), 1.0);
    QCOMPARE(figure(kurti, "total_unrecorded"), 0.0);
    QCOMPARE(figure(kurti, "current_stock"), 12.0);
    const QVariantMap jeans = dm.getStockBreakdown(m_jeans);
    QCOMPARE(figure(jeans, "total_opening_stock"), 8.0);
    QCOMPARE(figure(jeans, "total_purchase"), 3.0);
    QCOMPARE(figure(jeans, "total_sold"), 2.0);
    QCOMPARE(figure(jeans, "total_adjust_out"), 1.0);
    QCOMPARE(figure(jeans, "total_transfer_out"), 1.0);
    QCOMPARE(figure(jeans, "total_unrecorded"), 0.0);
    for (int item : {m_kurti, m_jeans}) {
        const QHash<int, QVariantMap> perVariant = dm.getVariantStockBreakdowns(item);
        for (const QVariantMap& v : vs.variantsForItem(item, false))
            QCOMPARE(figure(perVariant.value(v.value("id").toInt()), "movements_total"),
                     v.value(QStringLiteral("stock")).toDouble());
    }

    // Only the jeans are under their level of 8.
    const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(QDate::currentDate(), QDate::currentDate());
    QVERIFY(f.lowStock.has_value());
    QCOMPARE(*f.lowStock, 1);

    // Every sale line of a variant costs what that variant was bought at, so the profit of
    // the day's lines is the hand sum: 7,000 sold for 4,200.
    QCOMPARE(FixtureBasics::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines sl JOIN items i ON i.id=sl.item_id "
                                  "WHERE sl.unit_cost<>(CASE i.id WHEN ? THEN 600 ELSE 900 END)"),
                   {m_kurti}),
             0);
    QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT TOTAL(sl.line_total) - TOTAL(%1) FROM sale_lines sl "
                                   "LEFT JOIN items i ON i.id=sl.item_id")
                        .arg(BusinessSummaryReads::lineCostSql()))
                 .toDouble(),
             7000.0 - 4200.0);
}

ORVANE_TEST_MAIN(TestClothingDay)
#include "tst_clothingday.moc"
