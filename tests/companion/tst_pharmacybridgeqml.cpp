// The pharmacy facade as a screen's script sees it: published as `pharmacy`, called with
// script arrays and objects, its answers read as script values.

#include "pharmacy/pharmacybridge.h"
#include "pharmacybridgefixture.h"
#include "support/testmain.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlError>
#include <QQmlExpression>

using namespace PharmacyBridgeFixture;

class TstPharmacyBridgeQml : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
    }
    void cleanup() { m_env.reset(); }

    // The confirmation round trip as a screen writes it: the `confirm` array of the first
    // answer goes back as the confirmations of the second call, which posts once.
    void screenConfirmsAndSells()
    {
        const int rx = addPharmacyItem(QStringLiteral("Cef 200"), true, 50, true);
        QVERIFY(stockBatch(rx, m_shop.mainWh, QStringLiteral("C1"), 5, isoInDays(300)) > 0);
        PharmacyBridge bridge;
        QQmlEngine engine;
        engine.rootContext()->setContextProperty(QStringLiteral("pharmacy"), &bridge);
        engine.rootContext()->setContextProperty(QStringLiteral("medicine"), rx);
        QQmlExpression sell(engine.rootContext(), nullptr, QStringLiteral(R"((function() {
            var changes = 0;
            pharmacy.changed.connect(function() { changes++; });
            var cart = [{ itemId: medicine, qty: 2, unitPrice: 40 }];
            var first = pharmacy.sale(cart, 0, 0, "Cash", "", [], 0);
            if (first.ok || first.confirm.length !== 1 || first.confirm[0] !== "RX")
                return "no confirmation: " + JSON.stringify(first);
            var second = pharmacy.sale(cart, 0, 0, "Cash", "", first.confirm, 0);
            var stock = pharmacy.batchInventory();
            return (second.ok ? "sold" : second.error) + "/" + changes + "/" + stock.rows[0].qty_good + "/"
                + stock.cards[0].key;
        })())"));
        const QString answer = sell.evaluate().toString();
        QVERIFY2(!sell.hasError(), qPrintable(sell.error().toString()));
        QCOMPARE(answer, QStringLiteral("sold/1/3/expired"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    PharmacyShop m_shop;
};

ORVANE_TEST_MAIN(TstPharmacyBridgeQml)
#include "tst_pharmacybridgeqml.moc"
