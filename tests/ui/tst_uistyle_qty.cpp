/*
 * Checks how quantities are written: single numbers, stock split into a larger and a smaller unit,
 * and totals over several products. Business mode changes some of the texts, so rows marked as
 * grocery store that mode before they ask UiStyle for anything. The mode is remembered once it has
 * been read, which is why each row gets its own environment and database. The last case tests that
 * memory itself by closing and reopening the database.
 */
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "data/settings/quantitytext.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/uistyle.h"

#include <QtTest>

#include <limits>

class TstUiStyleQty : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this before each data row as well as each plain case. Rows with and without
    // grocery are mixed in the tables, so a mode carried over from one row would spoil the next.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
    }
    void cleanup() { m_env.reset(); }

    void quantities_data()
    {
        QTest::addColumn<bool>("grocery");
        QTest::addColumn<QString>("call");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << false << "qty" << 5.0 << "5";
        QTest::newRow("nearly whole") << false << "qty" << 5.0000000000001 << "5";
        // As stored, up to three decimals, trailing zeros dropped, in every business.
        QTest::newRow("fraction") << false << "qty" << 2.5 << "2.5";
        QTest::newRow("three decimals") << false << "qty" << 1.335 << "1.335";
        QTest::newRow("under one") << false << "qty" << 0.335 << "0.335";
        QTest::newRow("kilograms") << false << "qty" << 12.255 << "12.255";
        // Noise from float arithmetic is rounded away and leaves a bare whole number.
        QTest::newRow("a float's two") << false << "qty" << 1.9999999999 << "2";
        // Three decimals are the limit: 0.0004 rounds to 0.000, and dropping the trailing zeros
        // leaves 0.
        QTest::newRow("beyond grams") << false << "qty" << 0.0004 << "0";
        QTest::newRow("negative whole") << false << "qty" << -3.0 << "-3";
        // A negative value that rounds to nothing must not be written as "-0".
        QTest::newRow("negative tiny is 0") << false << "qty" << -0.0000000000001 << "0";
        // A whole quantity reads bare in a grocery too; a fraction keeps its grams.
        QTest::newRow("grocery whole") << true << "qty" << 5.0 << "5";
        QTest::newRow("grocery fraction") << true << "qty" << 0.275 << "0.275";
        QTest::newRow("grocery kilograms") << true << "qty" << 10.125 << "10.125";
        // Outside a grocery the compact form keeps six significant digits, so 1234567 turns into
        // exponent notation.
        QTest::newRow("compact large") << false << "compact" << 1234567.0 << "1.23457e+06";
        QTest::newRow("compact half") << false << "compact" << 0.5 << "0.5";
        // A grocery's compact form keeps all three decimals, where qty would drop the trailing
        // zeros.
        QTest::newRow("grocery compact") << true << "compact" << 0.5 << "0.500";
        QTest::newRow("fixed 2") << false << "fixed2" << 1.0 << "1.00";
        QTest::newRow("fixed 0") << false << "fixed0" << 1.4 << "1";
        // Grocery mode overrides the number of decimals asked for: 1.4 with 0 decimals is 1.400
        // here and 1 in the row above.
        QTest::newRow("grocery fixed 0") << true << "fixed0" << 1.4 << "1.400";
    }
    void quantities()
    {
        QFETCH(bool, grocery);
        QFETCH(QString, call);
        QFETCH(double, value);
        QFETCH(QString, expected);
        // The mode must be stored before the first UiStyle call, because the first answer is the
        // one that is kept.
        if (grocery)
            QVERIFY(Pharmacy::setBusinessMode(DatabaseManager::instance().database(), Pharmacy::Grocery, nullptr));
        QCOMPARE(UiStyle::groceryBusinessMode(), grocery);
        QString got;
        if (call == QLatin1String("qty"))
            got = UiStyle::qty(value);
        else if (call == QLatin1String("compact"))
            got = UiStyle::qtyCompact(value);
        else
            got = UiStyle::qtyFixed(value, call == QLatin1String("fixed2") ? 2 : 0);
        QCOMPARE(got, expected);
    }

    void stockQty_data()
    {
        QTest::addColumn<bool>("grocery");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<QString>("expected");
        // The whole part stays in the first unit and the fraction times the rate goes to the
        // second: 0.5 * 12 = 6 pieces.
        QTest::newRow("two and a half boxes") << false << 2.5 << "Box" << 12.0 << "Pcs" << "2 Box 6 Pcs";
        // A zero part is left out, so half a box is only its pieces. When both parts are zero, the
        // first unit is still named, as in the next row.
        QTest::newRow("half a box") << false << 0.5 << "Box" << 12.0 << "Pcs" << "6 Pcs";
        QTest::newRow("nothing") << false << 0.0 << "Box" << 12.0 << "Pcs" << "0 Box";
        // The fraction gives 0.9999 * 12 = 11.9988, which rounds to 12 pieces. That is a full box,
        // so it is carried over and the text is 3 Box, not 2 Box 12 Pcs.
        QTest::newRow("carry 2.9999") << false << 2.9999 << "Box" << 12.0 << "Pcs" << "3 Box";
        QTest::newRow("nudge 3.9999999999") << false << 3.9999999999 << "Box" << 12.0 << "Pcs" << "4 Box";
        QTest::newRow("negative single unit") << false << -2.0 << "Box" << 12.0 << "Pcs" << "-2 Box";
        QTest::newRow("blank secondary") << false << 2.0 << "Box" << 12.0 << "  " << "2 Box";
        // Without a rate there is nothing to split by, so the fraction stays with the first unit.
        QTest::newRow("zero rate") << false << 2.5 << "Box" << 0.0 << "Pcs" << "2.5 Box";
        // Infinity has no whole part and remainder to split, so it is written as it is.
        QTest::newRow("infinite") << false << std::numeric_limits<double>::infinity() << "Box" << 12.0 << "Pcs"
                                  << "inf Box";
        QTest::newRow("no primary unit") << false << 2.0 << "" << 12.0 << "" << "2";
        QTest::newRow("grocery kg and g") << true << 2.5 << "Kg" << 1000.0 << "g" << "2 Kg 500 g";
        // A stored fraction is only close to 7/12: 0.5833333333 * 12 = 6.9999999996, which has to
        // come out as 7 pieces.
        QTest::newRow("grocery cartons and pieces") << true << 8.5833333333 << "ctn" << 12.0 << "pcs" << "8 ctn 7 pcs";
        QTest::newRow("grocery kilograms alone") << true << 17.755 << "kg" << 0.0 << "" << "17.755 kg";
    }
    void stockQty()
    {
        QFETCH(bool, grocery);
        QFETCH(double, quantity);
        QFETCH(QString, primary);
        QFETCH(double, rate);
        QFETCH(QString, secondary);
        QFETCH(QString, expected);
        if (grocery)
            QVERIFY(Pharmacy::setBusinessMode(DatabaseManager::instance().database(), Pharmacy::Grocery, nullptr));
        QCOMPARE(UiStyle::stockQty(quantity, primary, rate, secondary), expected);
    }

    // Quantities of several products added per unit. Each part is "qty unit rate secondary"
    // ("-" for no unit), parts apart by ";".
    void unitTotals_data()
    {
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("expected");
        // The sum is made before the split: 5.5 + 0.0833333333 = 5.5833333333 cartons, and
        // 0.5833333333 * 12 gives the 7 pieces.
        QTest::newRow("cartons of 12 add up with their pieces")
            << "5.5 ctn 12 pcs; 0.0833333333 ctn 12 pcs" << "5 ctn 7 pcs";
        // Units are listed in the order they first appear, although the second carton part comes
        // after the kilograms.
        QTest::newRow("cartons and kilograms apart") << "5.5 ctn 12 pcs; 12.255 kg 0 -; 0.0833333333 ctn 12 pcs"
                                                     << "5 ctn 7 pcs \u00B7 12.255 kg";
        // With cartons of different sizes a fraction has no single worth in pieces, so the sum
        // stays in cartons, rounded to three decimals.
        QTest::newRow("cartons of 12 and of 24 in cartons") << "5.5 ctn 12 pcs; 0.0833333333 ctn 24 pcs"
                                                            << "5.583 ctn";
        QTest::newRow("no unit adds bare") << "2 - 0 -; 3 - 0 -; 1.5 kg 0 -" << "5 \u00B7 1.5 kg";
        // A unit whose quantities cancel out is dropped from the text. Only when nothing at all
        // remains, as in the next row, is a 0 written.
        QTest::newRow("a unit gone to nothing") << "2 kg 0 -; -2 kg 0 -; 3 ctn 12 pcs" << "3 ctn";
        QTest::newRow("nothing") << "" << "0";
    }
    void unitTotals()
    {
        QFETCH(QString, parts);
        QFETCH(QString, expected);
        QVERIFY(Pharmacy::setBusinessMode(DatabaseManager::instance().database(), Pharmacy::Grocery, nullptr));
        QList<QuantityText::UnitQuantity> list;
        // Skipping empty parts turns an empty text into an empty list, not into one part without
        // fields.
        for (const QString& part : parts.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList f = part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The count is checked first because at() below must not be called past the end of the
            // list.
            QCOMPARE(f.size(), 4);
            // The "-" holds the place of a missing unit: a blank one would be skipped by the split
            // and shift the fields after it.
            const auto unit = [](const QString& u) { return u == QLatin1String("-") ? QString() : u; };
            list.append({f.at(0).toDouble(), unit(f.at(1)), f.at(2).toDouble(), unit(f.at(3))});
        }
        QCOMPARE(QuantityText::unitTotals(list), expected);
    }

    // The grocery answer is remembered per database file: a closed database is asked
    // nothing and remembered nothing.
    void groceryMemory()
    {
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(Pharmacy::setBusinessMode(dm.database(), Pharmacy::Grocery, nullptr));
        dm.close();
        // The mode is already stored as grocery, but a closed database answers false. Had that
        // false been remembered, the check after reopening would fail.
        QVERIFY(!UiStyle::groceryBusinessMode());
        QVERIFY(dm.open());
        QVERIFY(UiStyle::groceryBusinessMode());
        // A later change within the same file is not seen while the program runs.
        QVERIFY(Pharmacy::setSettingValue(dm.database(), QStringLiteral("business_mode"), QStringLiteral("General")));
        // The stored mode is now General, but the true read just above was remembered for this
        // file and still stands.
        QVERIFY(UiStyle::groceryBusinessMode());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The cases here only read the database and build text. One that made a widget would need a
// QApplication.
ORVANE_TEST_GUILESS_MAIN(TstUiStyleQty)
#include "tst_uistyle_qty.moc"
