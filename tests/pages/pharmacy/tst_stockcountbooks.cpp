// Stock counted up or down reaches the books alike, whichever page counts it. A new
// pharmacy whose only opening is five shirts of size M at 50 (given on the product form's
// Size × Colour table as the shirt was made) buys Seclo, 4 at 5 in one batch (SE-1), and ten
// lamps at 20, both on credit. Batch & Expiry's Adjust quantity counts SE-1 down to 3
// ("shelf count"): a loss of 5 on the profit and loss, the Business Summary and the balance
// sheet's retained earnings, the stock 5 less; counted up to 5, 10 found; the Stock
// Adjustment page counts a Seclo short, then two lamps; the Size × Colour table an M short;
// with warehouse stock kept or not (each count then a count of the bin it names). After
// every step the sheet's Opening Balance Equity is what was opened: the shirts.

#include "support/openingscheck.h"
#include "support/pharmacyshopfixture.h"
#include "support/testmain.h"

#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"
#include "variant/variantservice.h"
#include "support/testenvironment.h"

#include <functional>
#include <memory>

#include <QtTest>

using namespace PharmacyShopFixture;

namespace {

QString countDay()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// The books of today as the pages read them: the Business Summary's net profit of the
// day, the balance sheet's retained earnings and its stock, and the sheet against the
// openings ("" where it stands on them).
struct CountBooks
{
    double profit = 0;
    double retained = 0;
    double stock = 0;
    QString offOpenings;
};

CountBooks readCountBooks()
{
    CountBooks b;
    const QString day = countDay();
    b.profit = BusinessSummaryReads::readFigures(db(), day, day, BusinessSummaryReads::branchViewScope())
                   .figures.period.netProfit();
    DatabaseManager::instance().recalculateChangedItemWeightedAverageCosts();
    const BalanceSheetReads::Figures sheet = BalanceSheetReads::read(db(), BalanceSheetReads::branchViewScope());
    b.retained = sheet.toDate.netProfit();
    b.stock = sheet.inventory;
    const OpeningsCheck::Day d = OpeningsCheck::compare(db(), day);
    if (!d.agrees())
        b.offOpenings = QStringLiteral("equity %1, openings %2, sheet off by %3")
                            .arg(d.equity, 0, 'f', 2)
                            .arg(d.openings, 0, 'f', 2)
                            .arg(d.difference, 0, 'f', 2);
    return b;
}

} // namespace

class TstStockCountBooks : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_env.reset(); }

    void everyCountReachesTheBooks_data();
    void everyCountReachesTheBooks();

private:
    // The Stock Adjustment page's Stock Decrease of `qty` of the item for a count short, in
    // the warehouse chosen (none without warehouse stock); its number.
    QString countShort(int item, double qty, double cost, int warehouse, QString* err);

    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
};

void TstStockCountBooks::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(openPharmacyShop(&m_shop));
    Pharmacy::installDataLayerHooks();
}

QString TstStockCountBooks::countShort(int item, double qty, double cost, int warehouse, QString* err)
{
    QVariantMap header{{QStringLiteral("adj_type"), QStringLiteral("Stock Decrease")},
                       {QStringLiteral("adjustment_date"), countDay()},
                       {QStringLiteral("reason"), QStringLiteral("Physical Count Shortage")}};
    if (warehouse > 0)
        header.insert(QStringLiteral("warehouse_id"), warehouse);
    return DatabaseManager::instance().createStockAdjustment(header,
                                                             {{{QStringLiteral("item_id"), item},
                                                               {QStringLiteral("qty"), qty},
                                                               {QStringLiteral("unit_cost"), cost},
                                                               {QStringLiteral("line_value"), qty * cost}}},
                                                             err);
}

void TstStockCountBooks::everyCountReachesTheBooks_data()
{
    QTest::addColumn<bool>("warehouseStock");
    QTest::newRow("no warehouse stock") << false;
    QTest::newRow("warehouse stock kept") << true;
}

void TstStockCountBooks::everyCountReachesTheBooks()
{
    QFETCH(bool, warehouseStock);
    DatabaseManager& dm = DatabaseManager::instance();
    Pharmacy::PharmacyService& pharmacy = Pharmacy::PharmacyService::instance();
    QString err;
    if (warehouseStock) {
        QVERIFY2(dm.setWarehouseEnabled(true, &err), qPrintable(err));
        QVERIFY2(dm.ensureMainWarehouse(&err) > 0, qPrintable(err));
    }
    const int bin = warehouseStock ? pharmacy.mainWarehouse() : 0;
    QVERIFY(!dm.addSupplier({{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                             {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                             {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                            &err)
                 .isEmpty());
    const int seclo = addPharmacyMedicine({QStringLiteral("Seclo")});
    const int lamp = addItem(QStringLiteral("Lamp"));
    QVERIFY(seclo > 0 && lamp > 0 && assignItem(lamp, m_shop.branch));

    // The pharmacy purchase form's purchase of SE-1, and the purchase form's of the lamps.
    Pharmacy::PurchaseIn in;
    in.supplierId = QStringLiteral("SUP-1");
    in.supplierName = QStringLiteral("Rahim Traders");
    in.invoiceNo = QStringLiteral("RT-1");
    in.paymentMethod = QStringLiteral("Due");
    in.lines << Pharmacy::PurchaseLineIn{seclo, QStringLiteral("SE-1"), {}, pharmacyExpiry(300), 4, 0, 5, 0, 6, {}, 0};
    QVERIFY2(!pharmacy.purchase(in, &err).isEmpty(), qPrintable(err));
    const QVariantMap lamps{{QStringLiteral("item_id"), lamp},
                            {QStringLiteral("item_name"), QStringLiteral("Lamp")},
                            {QStringLiteral("qty"), 10},
                            {QStringLiteral("unit_cost"), 20},
                            {QStringLiteral("line_total"), 200}};
    const QVariantMap bought{{QStringLiteral("supplier_id"), QStringLiteral("SUP-1")},
                             {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                             {QStringLiteral("purchase_date"), countDay()},
                             {QStringLiteral("invoice_no"), QStringLiteral("RT-2")},
                             {QStringLiteral("subtotal"), 200},
                             {QStringLiteral("total"), 200},
                             {QStringLiteral("paid"), 0},
                             {QStringLiteral("payment_method"), QStringLiteral("Due")}};
    QVERIFY2(!dm.createPurchase(bought, {lamps}, &err).isEmpty(), qPrintable(err));
    const qint64 batch = scalar(QStringLiteral("SELECT id FROM medicine_batches WHERE item_id=?"), {seclo}).toLongLong();
    const int shelf = pharmacy.mainWarehouse();
    // The shirt kept by size, its five of M given on the product form's table as it was made.
    const int shirt = addItem(QStringLiteral("Shirt"));
    QVERIFY(shirt > 0 && assignItem(shirt, m_shop.branch));
    Variant::VariantService& sizes = Variant::VariantService::instance();
    const int medium = sizes.addVariant({{QStringLiteral("item_id"), shirt}, {QStringLiteral("size"), QStringLiteral("M")},
                                         {QStringLiteral("purchase_price"), 50}, {QStringLiteral("sale_price"), 90}},
                                        &err);
    QVERIFY2(medium > 0, qPrintable(err));
    QVERIFY2(sizes.adjustVariantStock(medium, 5, bin, QStringLiteral("Opening Stock"), 50, &err), qPrintable(err));

    struct Step
    {
        const char* what;
        std::function<bool(QString*)> count;
        double profit;
        double stock;
    };
    const QList<Step> steps{
        {"bought", [](QString*) { return true; }, 0, 470},
        {"Batch & Expiry counts SE-1 down to 3",
         [&](QString* e) { return pharmacy.adjustBatch(batch, shelf, 3, QStringLiteral("shelf count"), e); }, -5, 465},
        {"Batch & Expiry counts SE-1 up to 5",
         [&](QString* e) { return pharmacy.adjustBatch(batch, shelf, 5, QStringLiteral("shelf count"), e); }, 5, 475},
        {"the Stock Adjustment page counts a Seclo short",
         [&](QString* e) { return !countShort(seclo, 1, 5, bin, e).isEmpty(); }, 0, 470},
        {"the Stock Adjustment page counts two lamps short",
         [&](QString* e) { return !countShort(lamp, 2, 20, bin, e).isEmpty(); }, -40, 430},
        // The product form's Size × Colour table saved with M's cell at 4, as the card moves it.
        {"the Size × Colour table counts an M short",
         [&](QString* e) {
             return sizes.adjustVariantStock(medium, -1, bin, QStringLiteral("Size \u00D7 Colour stock"), 50, e,
                                             QStringLiteral("ADJUST"));
         },
         -90, 380},
    };
    for (const Step& step : steps) {
        QVERIFY2(step.count(&err), qPrintable(QString::fromLatin1(step.what) + QStringLiteral(": ") + err));
        const CountBooks books = readCountBooks();
        const QString what = QString::fromLatin1(step.what);
        QVERIFY2(books.offOpenings.isEmpty(), qPrintable(what + QStringLiteral(": ") + books.offOpenings));
        QVERIFY2(qAbs(books.profit - step.profit) < 0.005,
                 qPrintable(what + QStringLiteral(": net profit %1, not %2").arg(books.profit).arg(step.profit)));
        QVERIFY2(qAbs(books.retained - step.profit) < 0.005,
                 qPrintable(what + QStringLiteral(": retained earnings %1, not %2").arg(books.retained).arg(step.profit)));
        QVERIFY2(qAbs(books.stock - step.stock) < 0.005,
                 qPrintable(what + QStringLiteral(": stock %1, not %2").arg(books.stock).arg(step.stock)));
    }
}

ORVANE_TEST_GUILESS_MAIN(TstStockCountBooks)
#include "tst_stockcountbooks.moc"
