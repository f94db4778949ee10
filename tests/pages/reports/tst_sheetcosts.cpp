// The balance sheet of the days before today after what changed since: goods bought again at
// another cost, a size bought again at another cost, covers made again at another cost,
// fixed assets and their additional costs bought on credit and paid later, cloth bought on
// credit and paid later. Each earlier day reads its stock at what it was worth then and
// what was owed then, so every day stands on its openings after every step, and the sheet
// names no line as read as it stands today.

#include "data/purchasefixture.h"
#include "reportsfixture.h"
#include "support/testmain.h"

#include "data/assets/assetcosts.h"
#include "data/assets/assetsave.h"
#include "data/databasemanager.h"
#include "data/manufacturing/mfgmaterials.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgpurchases.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/manufacturing/mfgreturns.h"
#include "data/money/accountchart.h"
#include "data/parties/mfgpurchasedue.h"
#include "support/openingswatch.h"
#include "variant/variantservice.h"

#include <QtTest>

#include <cmath>

using namespace ReportsFixture;

namespace {

QString scDay(int ago)
{
    return QDate::currentDate().addDays(-ago).toString(QStringLiteral("yyyy-MM-dd"));
}

// The lines each day of the watch names as read as they stand today.
QStringList scNamed()
{
    QStringList named;
    for (int ago = 3; ago >= 0; --ago) {
        const OpeningsCheck::Day d = OpeningsCheck::compare(dm().database(), scDay(ago));
        if (!d.todayOnly.isEmpty())
            named << d.day + QStringLiteral(": ") + d.todayOnly.join(QStringLiteral("; "));
    }
    return named;
}

} // namespace

class TestSheetCosts : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_till = 0;
    QString m_supplier;

    QString buy(int ago, int item, double qty, double cost, const QVariantMap& extra = {})
    {
        QVariantMap h = PurchaseFixture::purchaseHeader(qty * cost, qty * cost);
        h.insert(QStringLiteral("supplier_id"), m_supplier);
        h.insert(QStringLiteral("supplier_name"), QStringLiteral("Acme"));
        h.insert(QStringLiteral("purchase_date"), scDay(ago));
        h.insert(QStringLiteral("invoice_no"), QString());
        h.insert(QStringLiteral("_cash_to_post"), qty * cost);
        h.insert(QStringLiteral("_cash_account_id"), m_till);
        QVariantMap line = PurchaseFixture::purchaseLine(item, qty, cost);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            line.insert(it.key(), it.value());
        return PurchaseFixture::postPurchase(h, {line});
    }

    QString sell(int ago, int item, double qty, double price, const QVariantMap& extra = {})
    {
        QVariantMap h = SaleFixture::header(qty * price);
        h.insert(QStringLiteral("sale_date"), scDay(ago) + QStringLiteral(" 10:00:00"));
        h.insert(QStringLiteral("_cash_to_post"), qty * price);
        h.insert(QStringLiteral("_cash_account_id"), m_till);
        QVariantMap line = SaleFixture::line(item, qty, price);
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            line.insert(it.key(), it.value());
        QString err;
        const QString id = dm().createSale(h, {line}, &err);
        if (id.isEmpty())
            qWarning() << "sale:" << err;
        return id;
    }

    // A run of 5 covers from 6 kg of cloth priced at `clothCost`, with 10 of labour.
    bool makeCovers(int ago, int cover, const QString& recipe, double clothCost)
    {
        MfgProductions::Save run;
        run.run.date = scDay(ago);
        run.run.recipeCode = recipe;
        run.run.labourCost = 10;
        run.run.materials = {{QStringLiteral("CLOTH"), 6, clothCost}};
        run.run.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        run.finalize = true;
        QString err;
        if (!MfgProductions::save(run, nullptr, nullptr, &err))
            qWarning() << "production:" << err;
        return err.isEmpty();
    }

    bool buyCloth(int ago, double kg, double cost, double paid, QString* number = nullptr)
    {
        MfgPurchases::Save s;
        s.purchase.date = scDay(ago);
        s.purchase.supplier = QStringLiteral("Mill Co");
        s.purchase.lines = {{QStringLiteral("CLOTH"), kg, QStringLiteral("KG"), cost}};
        s.paidChanged = paid > 0;
        s.paid = paid;
        s.method = QStringLiteral("Cash");
        s.accountId = m_till;
        s.post = true;
        QString err;
        if (!MfgPurchases::save(s, number, &err)) {
            qWarning() << "material purchase:" << err;
            return false;
        }
        return true;
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    void init()
    {
        resetWithoutTrading(m_session);
        for (const char* table :
             {"asset_additional_cost_payments", "asset_additional_costs", "assets", "mfg_stock_ledger",
              "mfg_purchase_items", "mfg_purchase_payments", "mfg_purchases", "mfg_production_materials",
              "mfg_production_outputs", "mfg_productions", "mfg_recipe_items", "mfg_recipe_outputs", "mfg_recipes",
              "mfg_raw_materials", "item_variants", "item_variant_stock"})
            QVERIFY(exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table))));
        QString err;
        m_till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                              {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                              {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                             0, &err);
        QVERIFY2(m_till > 0, qPrintable(err));
        QVERIFY2(dm().linkPaymentToAccount(m_till, 50000, true, QStringLiteral("Opening Balance"),
                                           QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                           QStringLiteral("OPEN-TILL"), QString(), &err, scDay(3)),
                 qPrintable(err));
        m_supplier = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                       {QStringLiteral("phone"), QStringLiteral("01811000007")}},
                                      &err);
        QVERIFY2(!m_supplier.isEmpty(), qPrintable(err));
    }

    // Fans bought at 100 two days ago, 4 sold yesterday, 10 more bought today at 200 and 3
    // sold at 150 a fan: two days ago the 10 are worth 1,000, yesterday the 6 left 600,
    // whatever the fans cost today.
    void goodsBoughtAgainAtAnotherCost()
    {
        OpeningsCheck::Watch watch(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        const int fan = SaleFixture::newItem(QStringLiteral("Fan"), 100);
        QVERIFY(!buy(2, fan, 10, 100).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(!sell(1, fan, 4, 300).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(!buy(0, fan, 10, 200).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(!sell(0, fan, 3, 300).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QCOMPARE(BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), scDay(1)).inventory, 600.0);
        QCOMPARE(scNamed(), QStringList());
    }

    // A shirt of size M bought at 300 yesterday and at 500 today: yesterday's 2 are worth 600.
    void aSizeBoughtAgainAtAnotherCost()
    {
        OpeningsCheck::Watch watch(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        const int shirt = SaleFixture::newItem(QStringLiteral("Shirt"), 300);
        QString err;
        const int m = Variant::VariantService::instance().addVariant(
            {{QStringLiteral("item_id"), shirt}, {QStringLiteral("size"), QStringLiteral("M")},
             {QStringLiteral("color"), QStringLiteral("Blue")}, {QStringLiteral("sale_price"), 900}},
            &err);
        QVERIFY2(m > 0, qPrintable(err));
        const QVariantMap sized{{QStringLiteral("variant_id"), m}};
        QVERIFY(!buy(1, shirt, 2, 300, sized).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(!buy(0, shirt, 2, 500, sized).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(!sell(0, shirt, 1, 900, sized).isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QCOMPARE(BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), scDay(1)).inventory, 600.0);
        QCOMPARE(scNamed(), QStringList());
    }

    // Cloth bought on credit two days ago, 2 kg of it sent back today and the rest paid today;
    // covers made of it yesterday (with 10 of labour) and again today of cloth priced higher:
    // yesterday the covers are worth what yesterday's run made them, and the cloth was owed.
    void coversMadeAgainAtAnotherCost()
    {
        OpeningsCheck::Watch watch(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        MfgMaterials::Material cloth;
        cloth.code = QStringLiteral("CLOTH");
        cloth.name = QStringLiteral("Cloth");
        QString err;
        QVERIFY2(MfgMaterials::save(0, cloth, nullptr, &err), qPrintable(err));
        const int cover = SaleFixture::newItem(QStringLiteral("Cover"), 40);
        MfgRecipes::Recipe recipe;
        recipe.code = QStringLiteral("RCP-COVER");
        recipe.description = QStringLiteral("Cover");
        recipe.batchSize = 5;
        recipe.ingredients = {{QStringLiteral("CLOTH"), 6, QStringLiteral("KG"), 20}};
        recipe.outputs = {{cover, QStringLiteral("Cover"), 5, QStringLiteral("pcs"), 100}};
        QString code;
        QVERIFY2(MfgRecipes::save(recipe, true, &code, &err), qPrintable(err));
        QString owed;
        QVERIFY(buyCloth(2, 10, 20, 0, &owed));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(makeCovers(1, cover, code, 20));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(buyCloth(0, 10, 40, 400));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(makeCovers(0, cover, code, 30));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY2(MfgReturns::save(QString(), owed, QDate::currentDate(), QStringLiteral("Torn"), QString(),
                                  {{QStringLiteral("CLOTH"), 2, QStringLiteral("KG"), 20}}, 0, QStringLiteral("Cash"),
                                  m_till, nullptr, &err),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY2(MfgPurchaseDue::payMfgPurchaseDue(owed, 160, QStringLiteral("Cash"), m_till, &err, scDay(0)),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        // Today's run issues its cloth at the moving average, 480 / 14 a kilogram, a rate the
        // stock's kept sums hold to the millionth: yesterday's goods are read to the cent.
        const double yesterdays =
            BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), scDay(1)).inventory;
        QCOMPARE(std::round(yesterdays * 100) / 100, 130.0);
        QCOMPARE(scNamed(), QStringList());
    }

    // A shelf of 5,000 bought yesterday with 1,000 paid, 2,500 of the rest paid today; a
    // repair of it yesterday for 600 on credit, paid today: yesterday 4,000 and 600 were owed.
    void anAssetBoughtOnCreditAndPaidLater()
    {
        OpeningsCheck::Watch watch(dm().database(), QDate::currentDate().addDays(-3), QDate::currentDate());
        AssetSave::Input in;
        in.name = QStringLiteral("Shelf");
        in.category = QStringLiteral("Furniture");
        in.price = 5000;
        in.paid = 1000;
        in.accountId = m_till;
        in.supplierId = m_supplier;
        in.purchaseDate = scDay(1);
        const AssetSave::Outcome bought = AssetSave::save(in);
        QVERIFY2(bought.ok, qPrintable(bought.text));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        const int shelf = scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {bought.code}).toInt();
        AssetCosts::CostInput repair;
        repair.assetId = shelf;
        repair.date = scDay(1);
        repair.amount = 600;
        repair.supplierId = m_supplier;
        const AssetCosts::Outcome cost = AssetCosts::addCost(repair);
        QVERIFY2(cost.ok, qPrintable(cost.text));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QString err;
        QVERIFY2(dm().payFixedAssetDue(shelf, 2500, QStringLiteral("Cash"), m_till, scDay(0), &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        const AssetCosts::Outcome paid = AssetCosts::payCostDue(cost.id, 600, m_till, QStringLiteral("Cash"), scDay(0));
        QVERIFY2(paid.ok, qPrintable(paid.text));
        ORVANE_VERIFY_SHEET_STANDS(watch);
        const BalanceSheetReads::Totals yesterday = BalanceSheetReads::totals(
            BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), scDay(1)));
        QCOMPARE(yesterday.fixedAssetPayable, 4600.0);
        QCOMPARE(scNamed(), QStringList());
    }
};

ORVANE_TEST_MAIN(TestSheetCosts)
#include "tst_sheetcosts.moc"
