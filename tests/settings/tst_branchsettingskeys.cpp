/*
 * Pins down how a settings key is sorted into its category, whether it stays on the device, and
 * which keys an invoice snapshot carries. The table rows go through three lookups that have to
 * agree with one another. The list tests fix sizes, order and exclusions, so a key added or moved
 * has to be matched by new numbers here.
 */
#include "core/branchsettingskeys.h"
#include "support/testmain.h"

#include <QtTest>

using namespace BranchSettingsKeys;

class TstBranchSettingsKeys : public QObject
{
    Q_OBJECT

private slots:
    void categories_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("deviceLocal");
        QTest::newRow("shop name") << "shop_name" << int(Shop) << false;
        // Keys are compared as they stand: a capital letter or a leading blank makes a known key
        // belong to no category.
        QTest::newRow("other case") << "Shop_Name" << int(None) << false;
        QTest::newRow("leading blank") << " shop_name" << int(None) << false;
        QTest::newRow("logo path") << "shop_logo" << int(Shop) << true;
        QTest::newRow("logo data") << "shop_logo_data" << int(Shop) << false;
        QTest::newRow("label size") << "job_label_size" << int(Shop) << false;
        QTest::newRow("currency") << "currency" << int(Regional) << false;
        QTest::newRow("drawer printer") << "cash_drawer_printer" << int(Regional) << true;
        QTest::newRow("drawer enabled") << "cash_drawer_enabled" << int(Regional) << true;
        QTest::newRow("default method") << "pay_default_method" << int(Payment) << false;
        QTest::newRow("method switch") << "pay_method_enabled_Cash" << int(Payment) << false;
        QTest::newRow("method account") << "pay_account_Card" << int(Payment) << false;
        // The prefix alone is enough for a payment key, even with no method name after it.
        QTest::newRow("bare prefix") << "pay_account_" << int(Payment) << false;
        QTest::newRow("prefix in other case") << "Pay_account_Card" << int(None) << false;
        QTest::newRow("business mode") << "business_mode" << int(None) << false;
        QTest::newRow("serial tracking") << "serial_tracking_enabled" << int(None) << false;
        QTest::newRow("current branch") << "current_branch_id" << int(None) << false;
    }

    void categories()
    {
        QFETCH(QString, key);
        QFETCH(int, category);
        QFETCH(bool, deviceLocal);
        QCOMPARE(int(categoryOf(key)), category);
        // None is the one category outside branch scope, so the expected category also settles
        // this answer.
        QCOMPARE(isBranchScoped(key), category != int(None));
        QCOMPARE(isDeviceLocalOnly(key), deviceLocal);
    }

    void listSizes()
    {
        QCOMPARE(shopKeys().size(), 15);
        QCOMPARE(regionalKeys().size(), 16);
        QCOMPARE(paymentKeys().size(), 2);
        QCOMPARE(paymentPrefixes(), (QStringList{QStringLiteral("pay_method_enabled_"), QStringLiteral("pay_account_")}));
    }

    void snapshotKeyList()
    {
        QStringList keys = snapshotKeys();
        // The shop keys (15) and regional keys (16) make 31, and the five excluded below leave 26.
        // Three of the five are shop keys, so shop keys fill positions 0 to 11 and currency opens
        // the regional ones at 12.
        QCOMPARE(keys.size(), 26);
        QCOMPARE(keys.first(), QStringLiteral("shop_name"));
        QCOMPARE(keys.last(), QStringLiteral("vat_percent"));
        QCOMPARE(keys.at(11), QStringLiteral("a4_invoice_template"));
        QCOMPARE(keys.at(12), QStringLiteral("currency"));
        for (const char* excluded : {"shop_logo", "shop_logo_data", "job_label_size", "cash_drawer_enabled",
                                     "cash_drawer_printer"})
            QVERIFY(!keys.contains(QLatin1String(excluded)));
        // Adding to the caller's list must not change what the next call returns.
        keys.append(QStringLiteral("changed"));
        QCOMPARE(snapshotKeys().size(), 26);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstBranchSettingsKeys)
#include "tst_branchsettingskeys.moc"
