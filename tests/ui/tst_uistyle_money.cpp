/*
 * Checks how amounts of money are written for the currency held in the branch setting, and how
 * spin boxes marked as money boxes follow it. The database is opened once for the run, so a
 * setting written by one case is still there when the next begins. The table-driven case stores a
 * setting, passes an amount through one of three UiStyle calls and compares the text. The later
 * cases look at the prefix, suffix and format record, then at live spin boxes, which take up a new
 * currency through a change signal or on being shown.
 */
#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/uistyle.h"

#include <QDoubleSpinBox>
#include <QSignalBlocker>
#include <QtTest>

namespace {

// Formatted money is expected with the minus sign U+2212, while the plain number row expects an
// ASCII hyphen, so the two are not interchangeable in the expected texts.
const QString kTaka = QString(QChar(0x09F3));
const QString kMinus = QString(QChar(0x2212));

// A failed QVERIFY returns from this helper alone: the case is marked as failed, but its caller
// still runs the lines that follow.
void setCurrency(const QString& text)
{
    // Stored raw, as the settings page or a synced branch setting may leave it.
    QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("currency"), text));
}

} // namespace

class TstUiStyleMoney : public QObject
{
    Q_OBJECT
private slots:
    // One database for the whole run: every case only rewrites the currency setting.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
    }
    void cleanupTestCase() { m_env.reset(); }

    // The decimals column reaches only moneyOrZero, where -1 leaves the count to the currency.
    // Rows that call money or moneyNumber carry -1 as a filler.
    void formats_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("call"); // money | orZero | number
        QTest::addColumn<double>("amount");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("expected");
        const QString taka1234 = kTaka + QStringLiteral(" 1,234.50");
        QTest::newRow("BDT") << "BDT" << "money" << 1234.5 << -1 << taka1234;
        QTest::newRow("bdt lower case") << "bdt" << "money" << 1234.5 << -1 << taka1234;
        QTest::newRow("taka sign with blanks") << QStringLiteral("  ") + kTaka + QStringLiteral(" ") << "money" << 1234.5
                                               << -1 << taka1234;
        QTest::newRow("empty setting is taka") << "" << "money" << 1234.5 << -1 << taka1234;
        QTest::newRow("Rs alone falls back to taka") << "Rs" << "money" << 1234.5 << -1 << taka1234;
        // NPR is written with "Rs", yet "Rs" as the setting gives taka in the row above: a symbol
        // that is printed is not necessarily accepted as a setting.
        QTest::newRow("NPR") << "NPR" << "money" << 1234.5 << -1 << "Rs 1,234.50";
        QTest::newRow("LKR") << "lkr" << "money" << 1234.5 << -1 << "Rs. 1,234.50";
        // Digits are grouped by threes for the rupee as well, so 1234567.891 gives 1,234,567.89
        // and not 12,34,567.89.
        QTest::newRow("INR groups of three") << "INR" << "money" << 1234567.891 << -1
                                             << QStringLiteral("\u20B9 1,234,567.89");
        QTest::newRow("rupee sign inside text") << QStringLiteral("Rupee \u20B9") << "money" << 1234567.891 << -1
                                                << QStringLiteral("\u20B9 1,234,567.89");
        // The minus stays in front of the number even when the symbol follows it. With a leading
        // symbol, as in the USD row, it goes before the symbol.
        QTest::newRow("SAR symbol after, minus first") << "SAR" << "money" << -50.0 << -1
                                                       << kMinus + QStringLiteral("50.00 \u0631.\u0633");
        QTest::newRow("USD") << "USD" << "money" << -50.0 << -1 << kMinus + QStringLiteral("$50.00");
        QTest::newRow("dollar sign alone") << "$" << "money" << -50.0 << -1 << kMinus + QStringLiteral("$50.00");
        // The dollar sign counts only when it stands alone, unlike the rupee sign, which is found
        // inside other text.
        QTest::newRow("US$ falls back to taka") << "US$" << "money" << 50.0 << -1 << kTaka + QStringLiteral(" 50.00");
        // A request for 0 decimals does not shorten a currency of three: 10 stays 10.000. The same
        // request for BDT is honoured below and gives 10 without decimals.
        QTest::newRow("KWD keeps 3 decimals") << "KWD" << "orZero" << 10.0 << 0 << "10.000 KWD";
        QTest::newRow("KWD by Arabic sign") << QStringLiteral("\u062F.\u0643") << "money" << 1.5 << -1 << "1.500 KWD";
        QTest::newRow("BDT whole amount") << "BDT" << "orZero" << 10.0 << 0 << kTaka + QStringLiteral(" 10");
        QTest::newRow("zero is a dash") << "BDT" << "money" << 0.0 << -1 << QStringLiteral("\u2013");
        // The dash is for amounts that are zero but for floating-point noise, here 5e-13. An
        // amount that merely rounds to zero, such as -0.004 below, is still written as a number
        // and keeps its sign.
        QTest::newRow("tiny is a dash") << "BDT" << "money" << 0.0000000000005 << -1 << QStringLiteral("\u2013");
        QTest::newRow("negative zero is a dash") << "BDT" << "money" << -0.0 << -1 << QStringLiteral("\u2013");
        QTest::newRow("orZero writes zero") << "BDT" << "orZero" << 0.0 << -1 << kTaka + QStringLiteral(" 0.00");
        QTest::newRow("small negative keeps sign") << "BDT" << "money" << -0.004 << -1
                                                   << kMinus + kTaka + QStringLiteral(" 0.00");
        QTest::newRow("JPY no decimals") << "JPY" << "money" << 1500.0 << -1 << QStringLiteral("\u00A51,500");
        // The plain number has no symbol and no grouping but still takes the currency's decimals:
        // 1500.4 becomes 1500 for JPY, and -1234.567 becomes -1234.57 for BDT.
        QTest::newRow("JPY plain number") << "JPY" << "number" << 1500.4 << -1 << "1500";
        QTest::newRow("plain number C locale") << "BDT" << "number" << -1234.567 << -1 << "-1234.57";
        QTest::newRow("EUR") << "EUR" << "money" << 2.0 << -1 << QStringLiteral("\u20AC2.00");
        QTest::newRow("RM upper-cased") << "rm" << "money" << 2.0 << -1 << "RM 2.00";
        QTest::newRow("IDR") << "Rp" << "money" << 2500.0 << -1 << "Rp 2,500";
        QTest::newRow("KSh") << "ksh" << "money" << 2.0 << -1 << "KSh 2.00";
        QTest::newRow("GHS") << QStringLiteral("GH\u20B5") << "money" << 2.0 << -1 << QStringLiteral("GH\u20B52.00");
        QTest::newRow("RUB after") << "RUB" << "money" << 2.0 << -1 << QStringLiteral("2.00 \u20BD");
        // Decimals are rounded, not cut off: 2.6 becomes 3.
        QTest::newRow("IRR no decimals") << "IRR" << "money" << 2.6 << -1 << QStringLiteral("3 \uFDFC");
    }
    void formats()
    {
        QFETCH(QString, setting);
        QFETCH(QString, call);
        QFETCH(double, amount);
        QFETCH(int, decimals);
        QFETCH(QString, expected);
        // The setting has to be stored before the call below, since the UiStyle functions take no
        // currency argument and read the current one.
        setCurrency(setting);
        QString got;
        // Any call name other than "money" and "orZero" ends up in moneyNumber, so a misspelt name
        // in a row would test the wrong function.
        if (call == QLatin1String("money"))
            got = UiStyle::money(amount);
        else if (call == QLatin1String("orZero"))
            got = UiStyle::moneyOrZero(amount, decimals);
        else
            got = UiStyle::moneyNumber(amount);
        QCOMPARE(got, expected);
    }

    void prefixSuffixAndAccounts()
    {
        setCurrency(QStringLiteral("BDT"));
        QCOMPARE(UiStyle::currencyPrefix(), kTaka + QLatin1Char(' '));
        QCOMPARE(UiStyle::currencySuffix(), QString());
        QCOMPARE(UiStyle::moneyDecimals(), 2);
        // The balance uses the same money format as elsewhere, after the account name and two
        // blanks.
        QCOMPARE(UiStyle::accountWithBalance(QStringLiteral("Cash"), 100),
                 QStringLiteral("Cash  (") + kTaka + QStringLiteral(" 100.00)"));
        setCurrency(QStringLiteral("SAR"));
        QCOMPARE(UiStyle::currencyPrefix(), QString());
        QCOMPARE(UiStyle::currencySuffix(), QStringLiteral(" \u0631.\u0633"));
        setCurrency(QStringLiteral("USD"));
        QCOMPARE(UiStyle::currencyPrefix(), QStringLiteral("$"));
        QCOMPARE(UiStyle::currencySymbol(), QStringLiteral("$"));
    }

    void formatRecordDefaults()
    {
        // A record nobody has filled in means two decimals and a symbol in front, set off by a
        // space.
        const UiStyle::CurrencyFormat f;
        QCOMPARE(f.decimals, 2);
        QVERIFY(!f.symbolAfter);
        QVERIFY(f.space);
        // The Arabic sign is recognised with blanks around it, but the record's symbol is the code
        // OMR. SAR differs: its Arabic sign is also what gets printed.
        const UiStyle::CurrencyFormat omr = UiStyle::currencyFormatFor(QStringLiteral(" \u0631.\u0639 "));
        QCOMPARE(omr.code, QStringLiteral("OMR"));
        QCOMPARE(omr.symbol, QStringLiteral("OMR"));
        QCOMPARE(omr.decimals, 3);
        QVERIFY(omr.symbolAfter);
    }

    // Money boxes follow the currency the moment it changes; a page's own high precision
    // survives every change.
    void moneyBoxesFollowCurrency()
    {
        DatabaseManager& dm = DatabaseManager::instance();
        dm.setCurrencySymbol(QStringLiteral("BDT"));
        QDoubleSpinBox price;
        QDoubleSpinBox rate;
        // Four decimals are set before the box is marked, which makes them the page's own
        // precision. They exceed the 2, 3 and 0 decimals of the currencies below and must stay at
        // 4 throughout.
        rate.setDecimals(4);
        QDoubleSpinBox plain; // never marked: left alone
        UiStyle::applyMoneySpin(&price);
        UiStyle::applyMoneySpin(&rate);
        // A null box must be accepted without a crash.
        UiStyle::applyMoneySpin(nullptr);
        QCOMPARE(price.prefix(), kTaka + QLatin1Char(' '));
        QCOMPARE(price.decimals(), 2);
        QCOMPARE(rate.decimals(), 4);
        QCOMPARE(price.property("_orvaneMoney").toBool(), true);

        dm.setCurrencySymbol(QStringLiteral("OMR"));
        QCOMPARE(price.decimals(), 3);
        QCOMPARE(price.prefix(), QString()); // symbol after: boxes show no sign
        QCOMPARE(rate.decimals(), 4);

        dm.setCurrencySymbol(QStringLiteral("JPY"));
        // The box goes from 3 decimals under OMR down to 0, so a precision that came from a
        // currency is not mistaken for the page's own.
        QCOMPARE(price.decimals(), 0);
        QCOMPARE(rate.decimals(), 4);
        QCOMPARE(price.prefix(), QStringLiteral("\u00A5"));

        dm.setCurrencySymbol(QStringLiteral("SAR"));
        QCOMPARE(price.prefix(), QString());
        dm.setCurrencySymbol(QStringLiteral("USD"));
        QCOMPARE(price.prefix(), QStringLiteral("$"));
        QCOMPARE(rate.prefix(), QStringLiteral("$"));
        QCOMPARE(plain.prefix(), QString());
        QCOMPARE(plain.decimals(), 2);
    }

    void moneyBoxCatchesUpWhenShown()
    {
        QDoubleSpinBox box;
        // No currency is set first: in a full run the one left by the case before is USD, which
        // gives the two decimals checked next.
        UiStyle::applyMoneySpin(&box);
        QCOMPARE(box.decimals(), 2);
        // A change whose signal the box missed: the next show refreshes it.
        {
            // The blocker silences the manager's signals only within this scope. The setting is
            // stored all the same, so the box still shows 2 decimals until show() brings it to
            // KWD's 3.
            const QSignalBlocker quiet(&DatabaseManager::instance());
            setCurrency(QStringLiteral("KWD"));
        }
        QCOMPARE(box.decimals(), 2);
        box.show();
        QCOMPARE(box.decimals(), 3);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The spin boxes need a QApplication to exist before they are constructed.
ORVANE_TEST_MAIN(TstUiStyleMoney)
#include "tst_uistyle_money.moc"
