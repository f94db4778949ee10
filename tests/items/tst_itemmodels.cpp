// Brand models and the per-model stock of items.

#include "itemfixture.h"
#include "support/testmain.h"

using namespace ItemFixture;

// Exercises brand models through the DatabaseManager singleton: their names, their stock and
// average cost on an item, and the model ids that sale lines and stock movements carry. A fresh
// brand and item are created before each test, so tests share just the session and those two ids.
// Each test calls the manager and compares its answers with rows read back, while raw SQL sets up
// states such as a negative stock. Within a test, later steps rely on rows left by earlier ones.
class TstItemModels : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    // A failed check here makes Qt Test skip the test function, so the tests can take both ids as
    // positive. Sales S1 and S2 exist for the sale_lines rows that the tests insert.
    void init()
    {
        m_session.reset();
        DatabaseManager& db = DatabaseManager::instance();
        m_brand = db.addMaster(QStringLiteral("brands"), {{"name", "Acme"}});
        m_item = db.addItem(product(QStringLiteral("Phone"), QStringLiteral("PH-1")), {}, nullptr);
        QVERIFY(m_brand > 0 && m_item > 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id) VALUES ('S1'), ('S2')")));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void namesPerBrand()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int other = db.addMaster(QStringLiteral("brands"), {{"name", "Other"}});
        const int x1 = db.addBrandModel(m_brand, QStringLiteral("  X1 "), QStringLiteral(" x "), &err);
        QVERIFY(x1 > 0);
        // Names are trimmed and compared without regard to case, so "x1" collides with the earlier
        // "  X1 " and 0 comes back in place of an id.
        QCOMPARE(db.addBrandModel(m_brand, QStringLiteral("x1"), {}, &err), 0);
        QCOMPARE(err, QStringLiteral("This model already exists for the brand."));
        QCOMPARE(db.addBrandModel(m_brand, QStringLiteral("   "), {}, &err), 0);
        QCOMPARE(err, QStringLiteral("Brand and Model name are required."));
        QVERIFY(db.addBrandModel(other, QStringLiteral("X1"), {}, &err) > 0);
        const int x2 = db.addBrandModel(m_brand, QStringLiteral("X2"), {}, &err);
        // A rename meets the same uniqueness rule within the brand, but the model's own row does
        // not count against it, as the next call shows.
        QVERIFY(!db.updateBrandModel(x2, QStringLiteral("X1"), {}, &err));
        QVERIFY(db.updateBrandModel(x1, QStringLiteral("X1"), {}, &err)); // its own name in another case

        // The sale line keeps its own copy of the model name, which the rename below has to
        // rewrite. The same row then blocks the deletion of x1.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, qty, model_id, model_name) VALUES ('S1', ?, 1, ?, 'x1')"),
                     {m_item, x1}));
        QVERIFY(db.updateBrandModel(x1, QStringLiteral("X1 Pro"), QStringLiteral("XP"), &err));
        QCOMPARE(scalar(QStringLiteral("SELECT model_name FROM sale_lines")).toString(), QStringLiteral("X1 Pro"));
        QVERIFY(!db.deleteBrandModel(x1, &err));
        QCOMPARE(err, QStringLiteral("This model is used in purchases/sales and cannot be deleted."));
        const QList<QVariantMap> models = db.getBrandModels(m_brand);
        QCOMPARE(models.size(), 2);
        QCOMPARE(models.first().value("short_code").toString(), QStringLiteral("XP"));
    }

    void stockAndAverageCost()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int model = db.addBrandModel(m_brand, QStringLiteral("M"), {}, &err);
        // The cost is averaged by quantity: (4 x 100 + 6 x 150) / 10 = 130.
        QVERIFY(db.applyModelStock(m_item, model, 4, 100, 0, &err));
        QVERIFY(db.applyModelStock(m_item, model, 6, 150, 0, &err));
        QList<QVariantMap> rows = db.getItemModels(m_item);
        QCOMPARE(rows.first().value("stock").toDouble(), 10.0);
        QCOMPARE(rows.first().value("purchase_price").toDouble(), 130.0);
        // The model's stock is the product's, which holds none in a branch: at its price.
        QCOMPARE(db.getBrandModels(m_brand).first().value("stock_value").toDouble(), 800.0);

        QVERIFY(!db.applyModelStock(m_item, model, -11, 0, 0, &err));
        QCOMPARE(err, QStringLiteral("Insufficient stock for model M (available 10.00)."));
        // This takes 0.00005 more than the 10 in stock and still passes, so the check has a small
        // tolerance. The next removal of 2 finds nothing left and is refused.
        QVERIFY(db.applyModelStock(m_item, model, -10.00005, 0, 0, &err));
        QVERIFY(db.applyModelStock(m_item, model, -2, 0, 0, &err) == false);

        // A negative stock counts as nothing in the average.
        QVERIFY(exec(QStringLiteral("UPDATE item_models SET stock=-2, purchase_price=100")));
        // The old -2 enters the average as 0, giving 4 x 150 / 4 = 150; weighted as -2 it would
        // give (-200 + 600) / 2 = 200. The stock itself does add up, from -2 to 2.
        QVERIFY(db.applyModelStock(m_item, model, 4, 150, 0, &err));
        rows = db.getItemModels(m_item);
        QCOMPARE(rows.first().value("purchase_price").toDouble(), 150.0);
        QCOMPARE(rows.first().value("stock").toDouble(), 2.0);
        QVERIFY(!db.deleteBrandModel(model, &err));
        QCOMPARE(err, QStringLiteral("This model still has stock. Adjust its stock to zero first."));

        QVERIFY(db.applyModelStock(0, model, 5, 0, 0, &err)); // no model: passes through
        // Removed with SQL because deleteBrandModel has just refused a model with stock;
        // applyModelStock must then notice that the model row is gone.
        QVERIFY(exec(QStringLiteral("DELETE FROM brand_models WHERE id=?"), {model}));
        QVERIFY(!db.applyModelStock(m_item, model, 1, 0, 0, &err));
        QCOMPARE(err, QStringLiteral("Model not found."));
    }

    void setItemModelsKeepsStockedOnes()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int a = db.addBrandModel(m_brand, QStringLiteral("A"), {}, &err);
        const int b = db.addBrandModel(m_brand, QStringLiteral("B"), {}, &err);
        QVERIFY(db.setItemModels(m_item, {{{"model_id", a}, {"stock", 3}, {"sale_price", 9}}, {{"model_id", b}}}, true, &err));
        QVERIFY(db.itemHasModels(m_item));
        // With false the given stock of 99 is ignored and 3 stays, while the sale price is
        // updated. Model B is left out of the list and holds no stock, so its row goes.
        QVERIFY(db.setItemModels(m_item, {{{"model_id", a}, {"stock", 99}, {"sale_price", 10}}}, false, &err));
        QList<QVariantMap> rows = db.getItemModels(m_item);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("stock").toDouble(), 3.0);
        QCOMPARE(rows.first().value("sale_price").toDouble(), 10.0);
        QVERIFY(db.setItemModels(m_item, {}, false, &err));
        QCOMPARE(db.getItemModels(m_item).size(), 1); // still holds stock
        QVERIFY(!db.setItemModels(0, {}, false, &err));
        QCOMPARE(err, QStringLiteral("Invalid product."));
    }

    void documentLines()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int a = db.addBrandModel(m_brand, QStringLiteral("A"), {}, &err);
        const int b = db.addBrandModel(m_brand, QStringLiteral("B"), {}, &err);
        // S1 sells the item once as A and once as B, so no single model can be resolved and the
        // answer is 0. Both S2 lines carry A, so A is the answer.
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, model_id, qty) VALUES ('S1', ?, ?, 1), "
                                    "('S1', ?, ?, 1), ('S2', ?, ?, 1), ('S2', ?, ?, 1)"),
                     {m_item, a, m_item, b, m_item, a, m_item, a}));
        QCOMPARE(db.resolveSaleLineModel(QStringLiteral("S1"), m_item), 0);
        QCOMPARE(db.resolveSaleLineModel(QStringLiteral("S2"), m_item), a);
        QVERIFY(db.documentHasModels(QStringLiteral("sale_lines"), QStringLiteral("sale_id"), QStringLiteral("S2")));
        QVERIFY(!db.documentHasModels(QStringLiteral("sale_lines"), QStringLiteral("sale_id"), QStringLiteral("S9")));
        QVERIFY(!db.documentHasModels(QStringLiteral("items"), QStringLiteral("id"), QStringLiteral("1")));

        // A negative bonus is not subtracted: A gets 2, not 1, while B gets 2 + 1 = 3. The line
        // with model 0 changes no model stock and does not fail the batch.
        QVERIFY(db.applyModelLines({{{"item_id", m_item}, {"model_id", a}, {"qty", 2}, {"bonus_qty", -1}},
                                    {{"item_id", m_item}, {"model_id", b}, {"qty", 2}, {"bonus_qty", 1}},
                                    {{"item_id", m_item}, {"model_id", 0}, {"qty", 5}}},
                                   1, &err));
        QList<QVariantMap> rows = db.getItemModels(m_item);
        QCOMPARE(rows.at(0).value("stock").toDouble(), 2.0);
        QCOMPARE(rows.at(1).value("stock").toDouble(), 3.0);

        // MAX(id) is NULL on an empty table and converts to 0, so the new id is 1 or more and
        // never taken.
        const int movement = scalar(QStringLiteral("SELECT MAX(id) FROM stock_movements")).toInt() + 1;
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (id, item_id, qty, note) VALUES (?, ?, 1, 'PUR-9 / x')"),
                     {movement, m_item}));
        // Passing the movement id also stamps the model on that movement. The reversal finds the
        // row by its note pattern and uses the stamp to take the quantity back: 2 + 1 - 1 = 2.
        QVERIFY(db.applyModelStock(m_item, a, 1, 0, movement, &err));
        QCOMPARE(scalar(QStringLiteral("SELECT model_id FROM stock_movements WHERE id=?"), {movement}).toInt(), a);
        QVERIFY(db.reverseModelMovements(QStringLiteral("PUR-9 %"), &err));
        QCOMPARE(db.getItemModels(m_item).at(0).value("stock").toDouble(), 2.0);
    }

private:
    Session m_session;
    int m_brand = 0;
    int m_item = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstItemModels)
#include "tst_itemmodels.moc"
