/*
 * Drives VariantBridge against a fresh test database and checks the answers a script caller would
 * get. A write returns a map whose ok flag tells success, with an error text or the new figures
 * beside it, and the changed signal is counted to tell real writes from refused ones. The shared
 * BranchContext decides what a write may do, so each test starts in the Main branch with product
 * 10 assigned to it.
 */
#include "support/testmain.h"
#include "variantfixture.h"

#include "variant/variantbridge.h"

using namespace VariantFixture;

namespace {

// Calls a method by name through the meta-object, as the companion's script engine does.
QVariantMap callMap(QObject* bridge, const char* method, QGenericArgument a = {}, QGenericArgument b = {},
                    QGenericArgument c = {})
{
    QVariantMap answer;
    // A direct connection is needed because a queued call cannot hand back a return value. When no
    // method matches the name and argument types, the answer stays an empty map, so a caller's
    // check of ok fails as well.
    if (!QMetaObject::invokeMethod(bridge, method, Qt::DirectConnection, Q_RETURN_ARG(QVariantMap, answer), a, b, c))
        qWarning() << "invokeMethod failed:" << method;
    return answer;
}

} // namespace

class TstVariantBridge : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_policy = TestPolicy();
        BranchContext::setAccessPolicy(&m_policy);
        QVERIFY(BranchFixture::openDatabase());
        m_main = BranchFixture::addBranch(QStringLiteral("Main"), QStringLiteral("MAIN"), QStringLiteral("Active"), true);
        QVERIFY(BranchFixture::addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK")) > 0);
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_main));
        QCOMPARE(addProduct(10, QStringLiteral("shoe"), QString()), 10);
        QVERIFY(BranchFixture::assignItem(10, m_main));
    }
    void cleanup()
    {
        // BranchContext was given the address of m_policy in init; clearing it here keeps that
        // pointer from outliving the test object.
        BranchContext::setAccessPolicy(nullptr);
        m_env.reset();
    }

    // The host can make one through the meta-type system; its methods answer by name.
    void constructedByName()
    {
        const QMetaType type = QMetaType::fromName("VariantBridge*");
        QVERIFY(type.isValid());
        std::unique_ptr<QObject> made(type.metaObject()->newInstance());
        QVERIFY(qobject_cast<VariantBridge*>(made.get()));
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        const QVariantMap added = callMap(made.get(), "addVariant",
                                          Q_ARG(QVariantMap, (QVariantMap{{"item_id", 10}, {"size", "40"}})));
        QCOMPARE(added.value("ok").toBool(), true);
        QVERIFY(added.value("id").toInt() > 0);
        bool has = false;
        QVERIFY(QMetaObject::invokeMethod(made.get(), "itemHasVariants", Q_RETURN_ARG(bool, has), Q_ARG(int, 10)));
        QVERIFY(has);
    }

    void writesAnswerWithOk()
    {
        VariantBridge bridge;
        QSignalSpy changed(&bridge, &VariantBridge::changed);

        QVariantMap r = bridge.createVariantMatrix(10, {"40", "41"}, {"Black"});
        QCOMPARE(r.value("ok").toBool(), true);
        QCOMPARE(r.value("created").toInt(), 2);
        // One signal covers the whole 2 x 1 matrix, not one for each variant.
        QCOMPARE(changed.count(), 1);
        // Nothing new to make is still a success.
        r = bridge.createVariantMatrix(10, {"40", "41"}, {"Black"});
        QCOMPARE(r.value("ok").toBool(), true);
        QCOMPARE(r.value("created").toInt(), 0);
        r = bridge.createVariantMatrix(10, {}, {});
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("error").toString(), QStringLiteral("At least one size or colour is required"));

        const int id = bridge.variantsForItem(10).value(0).toMap().value("id").toInt();
        QVERIFY(id > 0);
        r = bridge.setVariantStock(id, 4);
        QCOMPARE(r.value("ok").toBool(), true);
        QCOMPARE(r.value("stock").toDouble(), 4.0);
        r = bridge.adjustVariantStock(id, -1.5);
        QCOMPARE(r.value("ok").toBool(), true);
        QCOMPARE(r.value("stock").toDouble(), 2.5);
        QCOMPARE(bridge.variantStock(id), 2.5);
        r = bridge.adjustVariantStock(id, -3);
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("error").toString(), QStringLiteral("Insufficient variant stock (available: 2.5)"));
        QVERIFY(!r.contains("stock"));

        const int before = changed.count();
        // Id 0 is refused without an error text, and the signal count must not move.
        r = bridge.updateVariant(0, {{"size", "42"}});
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("error").toString(), QString());
        QCOMPARE(changed.count(), before);

        QCOMPARE(bridge.deleteVariant(id).value("ok").toBool(), true);
        // Deleting keeps the row but turns it inactive: of the two variants one is listed by
        // default, and passing false lists both.
        QCOMPARE(bridge.variantsForItem(10).size(), 1);
        QCOMPARE(bridge.variantsForItem(10, false).size(), 2);
        // The inactive 40/Black row still holds SHOE-40-BLACK, so the next suggestion takes the
        // suffix -1.
        QCOMPARE(bridge.suggestSku(10, "40", "Black"), QStringLiteral("SHOE-40-BLACK-1"));
        const QString barcode = bridge.getVariant(id).value("barcode").toString();
        QCOMPARE(bridge.resolveBarcodeOrSku(barcode).value("id"), QVariant()); // deactivated
        QCOMPARE(bridge.variantMatrix(10).value("cells").toMap().size(), 1);

        // Switched on last, because from here on the bridge refuses writes.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const int count = changed.count();
        r = bridge.addVariant({{"item_id", 10}, {"size", "43"}});
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("error").toString(), QStringLiteral("All Branches mode is read-only."));
        QVERIFY(!r.contains("id"));
        QCOMPARE(changed.count(), count);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    TestPolicy m_policy;
    int m_main = 0;
};

// The .moc include that follows is needed because the Q_OBJECT class is declared in this .cpp.
ORVANE_TEST_GUILESS_MAIN(TstVariantBridge)
#include "tst_variantbridge.moc"
