// The size, colour and collection vocabularies of the clothing and footwear modes.

#include "data/settings/businessmode.h"
#include "pages/inventory/variantpresets.h"
#include "support/testmain.h"

#include <QTest>

class TstVariantPresets : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("system");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        const int shoe = Pharmacy::Footwear;
        const int cloth = Pharmacy::Clothing;
        QTest::newRow("footwear EU") << shoe << "EU" << 13 << "35" << "47";
        QTest::newRow("footwear unknown text falls to EU") << shoe << "Metric" << 13 << "35" << "47";
        QTest::newRow("footwear UK") << shoe << "UK" << 12 << "2" << "13";
        QTest::newRow("footwear US") << shoe << "US" << 11 << "4" << "14";
        QTest::newRow("footwear free size") << shoe << "Free Size" << 1 << "Free Size" << "Free Size";
        QTest::newRow("footwear lower-case free size is EU") << shoe << "free size" << 13 << "35" << "47";
        QTest::newRow("clothing UK is alpha") << cloth << "UK" << 8 << "XS" << "4XL";
        QTest::newRow("clothing alpha") << cloth << "Alpha (S-XXL)" << 8 << "XS" << "4XL";
        QTest::newRow("clothing waist") << cloth << "Waist (26-44)" << 10 << "26" << "44";
        QTest::newRow("clothing lower-case waist is alpha") << cloth << "waist" << 8 << "XS" << "4XL";
        QTest::newRow("clothing kids") << cloth << "Kids (Age)" << 12 << "0-3M" << "11-12Y";
        QTest::newRow("clothing free size") << cloth << "Free Size" << 1 << "Free Size" << "Free Size";
        QTest::newRow("clothing lower-case free size is alpha") << cloth << "free size" << 8 << "XS" << "4XL";
    }
    void sizes()
    {
        QFETCH(int, mode);
        QFETCH(QString, system);
        const QStringList got = variantSizePresets(mode, system);
        QTEST(int(got.size()), "count");
        QTEST(got.first(), "first");
        QTEST(got.last(), "last");
    }

    void kidsBandsSkipAfterSevenToEight()
    {
        const QStringList kids = variantSizePresets(Pharmacy::Clothing, QStringLiteral("Kids (Age)"));
        QCOMPARE(kids.mid(8), (QStringList{"6-7Y", "7-8Y", "9-10Y", "11-12Y"}));
        QCOMPARE(variantSizePresets(Pharmacy::Clothing, QStringLiteral("Waist (26-44)")).at(1), QStringLiteral("28"));
    }

    void systemsColoursAndCollections()
    {
        QCOMPARE(variantSizeSystems(Pharmacy::Footwear), (QStringList{"EU", "UK", "US", "Free Size"}));
        QCOMPARE(variantSizeSystems(Pharmacy::Clothing),
                 (QStringList{"Alpha (S-XXL)", "Waist (26-44)", "Kids (Age)", "Free Size"}));
        const QStringList clothing = variantColorPresets(Pharmacy::Clothing);
        QCOMPARE(clothing.size(), 20);
        QVERIFY(!clothing.contains(QStringLiteral("Tan")) && !clothing.contains(QStringLiteral("Camel")));
        const QStringList shoes = variantColorPresets(Pharmacy::Footwear);
        QCOMPARE(shoes.size(), 22);
        QCOMPARE(shoes.mid(20), (QStringList{"Tan", "Camel"}));
        QCOMPARE(variantCollectionPresets(Pharmacy::Footwear),
                 (QStringList{"Regular", "Casual", "Formal", "Sports", "Party", "Summer", "Winter", "Eid"}));
        QCOMPARE(variantCollectionPresets(Pharmacy::Clothing),
                 (QStringList{"Regular", "Casual", "Formal", "Party", "Sports", "Summer", "Winter", "Spring", "Eid",
                              "Puja"}));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstVariantPresets)
#include "tst_variantpresets.moc"
