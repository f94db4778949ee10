/*
 * Checks the switches and small settings read through DatabaseManager: payment methods, serial
 * tracking, batch expiry, bonus, expiry warning days and the currency symbol. Payment methods and
 * the currency belong to the current branch and are stored in branch_settings, while the others
 * are stored once in settings. Each test starts on a new database with two branches and Dhaka
 * current. Tests often write a row directly and read it through the getter, or call the setter and
 * read the row, so both directions are covered separately.
 */
#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include "data/settings/businessmode.h"

#include <QScopeGuard>
#include <QSignalSpy>

using namespace BranchFixture;

namespace {

// The symbol expected as long as no currency is stored.
const QString kTaka = QString(QChar(0x09F3));

// Writes the row past the setters, so a test can store text they would not write, such as "true"
// for a switch or "5000" for the warning days.
bool putShop(const QString& key, const QString& value)
{
    return exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES (?,?)"), {key, value});
}

} // namespace

class TstFeatureSwitches : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: the environment comes before the database, and the branches and the
    // sign-in come before refreshBranches(), so that Dhaka is known when it is made current.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true, QStringLiteral("B1"));
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false, QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_dhaka));
    }
    void cleanup() { m_env.reset(); }

    // Each spelling reads the key of its normalised method.
    void paymentMethodKeys_data()
    {
        QTest::addColumn<QString>("method");
        // The method name that ends the stored key, as opposed to the spelling the caller uses.
        QTest::addColumn<QString>("storedFor");
        QTest::newRow("cash in blanks") << " cash " << "Cash";
        QTest::newRow("check") << "Check" << "Cheque";
        QTest::newRow("bank transfer lower") << "bank transfer" << "Bank Transfer";
        QTest::newRow("transfer") << "Transfer" << "Bank Transfer";
        QTest::newRow("bkash") << "BKASH" << "bKash";
        // A name outside the built-in methods is kept as it is and can be switched off like the
        // others.
        QTest::newRow("voucher") << "Voucher" << "Voucher";
    }

    void paymentMethodKeys()
    {
        QFETCH(QString, method);
        QFETCH(QString, storedFor);
        DatabaseManager& db = DatabaseManager::instance();
        // With no row stored, a method is on.
        QVERIFY(db.isPaymentMethodEnabled(method));
        QVERIFY(exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value) VALUES (?,?,'0')"),
                     {m_dhaka, QStringLiteral("pay_method_enabled_") + storedFor}));
        QVERIFY(!db.isPaymentMethodEnabled(method));
        // An empty method name counts as on, whatever is stored for the named ones.
        QVERIFY(db.isPaymentMethodEnabled(QString()));
        // The '0' belongs to Dhaka. With all branches in view it no longer applies, so the same
        // method reads as on again.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(db.isPaymentMethodEnabled(method));
    }

    void enabledMethodLists()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // The setter normalises the name as the getter does: "card" ends up under
        // pay_method_enabled_Card, in the row of the current branch.
        db.setPaymentMethodEnabled(QStringLiteral("card"), false);
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key=?"),
                        {m_dhaka, QStringLiteral("pay_method_enabled_Card")})
                     .toString(),
                 QStringLiteral("0"));
        // Seven methods are built in. Without Card six are left, in their fixed order.
        QCOMPARE(db.enabledPaymentMethods(),
                 (QStringList{QStringLiteral("Cash"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
                              QStringLiteral("Bank"), QStringLiteral("Cheque"), QStringLiteral("Bank Transfer")}));
        // A list passed in is filtered rather than replaced, and what remains keeps the caller's
        // spelling: "cash" does not come back as "Cash".
        QCOMPARE(db.enabledPaymentMethods({QStringLiteral("cash"), QStringLiteral("Card")}), QStringList{QStringLiteral("cash")});
        // "1" or any other text keeps a method on.
        db.setPaymentMethodEnabled(QStringLiteral("Card"), true);
        QVERIFY(db.isPaymentMethodEnabled(QStringLiteral("Card")));
        QVERIFY(BranchContext::instance().setCurrentBranch(m_main));
        // Switched off for the main branch alone. The view of all branches applies no branch's
        // switches, so the count below is back at seven.
        db.setPaymentMethodEnabled(QStringLiteral("Nagad"), false);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(db.enabledPaymentMethods().size(), 7);
        db.setPaymentMethodEnabled(QStringLiteral("Cash"), false); // refused: read-only view
        // Leaving the view of all branches returns to the main branch. Nagad is still off there,
        // and Cash is still on because the write above did not get through.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QVERIFY(db.isPaymentMethodEnabled(QStringLiteral("Cash")));
        QVERIFY(!db.isPaymentMethodEnabled(QStringLiteral("Nagad")));
    }

    void shopWideSwitches_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored"); // null: no row
        QTest::addColumn<bool>("expected");
        QTest::addColumn<bool>("grocery");
        QTest::newRow("serial, no row") << "serial_tracking_enabled" << QString() << true << false;
        // A grocery sells by weight and count: untouched, it tracks no serials.
        QTest::newRow("serial, no row, grocery") << "serial_tracking_enabled" << QString() << false << true;
        QTest::newRow("serial, 1, grocery") << "serial_tracking_enabled" << "1" << true << true;
        // The switches read their text in opposite ways. Serial tracking is on unless the text is
        // "0", so "false" leaves it on; expiry and bonus are off unless the text is "1", so "true"
        // leaves them off.
        QTest::newRow("serial, false") << "serial_tracking_enabled" << "false" << true << false;
        QTest::newRow("serial, 0") << "serial_tracking_enabled" << "0" << false << false;
        QTest::newRow("expiry, no row") << "batch_expiry_enabled" << QString() << false << false;
        QTest::newRow("expiry, true") << "batch_expiry_enabled" << "true" << false << false;
        QTest::newRow("expiry, 1") << "batch_expiry_enabled" << "1" << true << false;
        QTest::newRow("bonus, no row") << "bonus_enabled" << QString() << false << false;
        QTest::newRow("bonus, true") << "bonus_enabled" << "true" << false << false;
        QTest::newRow("bonus, 1") << "bonus_enabled" << "1" << true << false;
    }

    void shopWideSwitches()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(bool, expected);
        QFETCH(bool, grocery);
        // Clears a row that may already be there, so that a "no row" case really has none.
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key=?"), {key}));
        // Null means no row, while an empty string would be stored as a value; isNull() keeps the
        // two apart where isEmpty() would not.
        if (!stored.isNull())
            QVERIFY(putShop(key, stored));
        DatabaseManager& db = DatabaseManager::instance();
        // A failing QVERIFY returns from the function at once. The guard puts the General mode
        // back on that way out too, while the database is still open.
        const auto general = qScopeGuard([&db] { Pharmacy::setBusinessMode(db.database(), Pharmacy::General, nullptr); });
        if (grocery)
            QVERIFY(Pharmacy::setBusinessMode(db.database(), Pharmacy::Grocery, nullptr));
        // The last arm takes whatever key is left, so a row with a new key needs its own arm here.
        const bool actual = key == QLatin1String("serial_tracking_enabled") ? db.isSerialTrackingEnabled()
            : key == QLatin1String("batch_expiry_enabled")                    ? db.isBatchExpiryEnabled()
                                                                              : db.isBonusEnabled();
        QCOMPARE(actual, expected);
    }

    void settersWriteOneOrZero()
    {
        DatabaseManager& db = DatabaseManager::instance();
        db.setBatchExpiryEnabled(true);
        db.setBonusEnabled(false);
        db.setSerialTrackingEnabled(false);
        QCOMPARE(setting(QStringLiteral("batch_expiry_enabled")), QStringLiteral("1"));
        QCOMPARE(setting(QStringLiteral("bonus_enabled")), QStringLiteral("0"));
        QCOMPARE(setting(QStringLiteral("serial_tracking_enabled")), QStringLiteral("0"));
        QVERIFY(db.isBatchExpiryEnabled());
        QVERIFY(!db.isBonusEnabled());
        // These switches are written without queuing anything for sync.
        QVERIFY(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")).toInt() == 0);
    }

    // Sale posting asks once per line; the answer is reused for up to two seconds.
    void serialTrackingIsCachedBriefly()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(putShop(QStringLiteral("serial_tracking_enabled"), QStringLiteral("1")));
        QVERIFY(db.isSerialTrackingEnabled());
        db.setSerialTrackingEnabled(false);
        // The row now holds "0", yet the answer kept from the first read is returned: the setter
        // does not drop it. The rows elsewhere that expect serial tracking off therefore read it
        // once, after storing.
        QVERIFY(db.isSerialTrackingEnabled());
    }

    void expiryWarningDays_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("no row") << QString() << 30;
        // The fallback of 30 days covers a missing row, text that is no number, and numbers below
        // 1.
        QTest::newRow("negative") << "-5" << 30;
        QTest::newRow("text") << "abc" << 30;
        QTest::newRow("zero") << "0" << 30;
        QTest::newRow("seven") << "7" << 7;
        // The getter has no upper limit; the limit is applied when the setter writes.
        QTest::newRow("above the setter's range") << "5000" << 5000;
    }

    void expiryWarningDays()
    {
        QFETCH(QString, stored);
        QFETCH(int, expected);
        if (!stored.isNull())
            QVERIFY(putShop(QStringLiteral("expiry_warning_days"), stored));
        QCOMPARE(DatabaseManager::instance().expiryWarningDays(), expected);
    }

    // The setter holds the value between 1 and 3650: 0 is stored as 1, 5000 as 3650, and 45 passes
    // unchanged.
    void expiryWarningDaysAreClamped()
    {
        DatabaseManager& db = DatabaseManager::instance();
        db.setExpiryWarningDays(0);
        QCOMPARE(setting(QStringLiteral("expiry_warning_days")), QStringLiteral("1"));
        db.setExpiryWarningDays(5000);
        QCOMPARE(setting(QStringLiteral("expiry_warning_days")), QStringLiteral("3650"));
        db.setExpiryWarningDays(45);
        QCOMPARE(db.expiryWarningDays(), 45);
    }

    void currencySymbol()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QCOMPARE(db.currencySymbol(), kTaka);
        QSignalSpy changed(&db, &DatabaseManager::currencyChanged);
        // Blanks are trimmed before the symbol is stored and announced, so listeners and the row
        // both get "$".
        db.setCurrencySymbol(QStringLiteral("  $  "));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.first().first().toString(), QStringLiteral("$"));
        QCOMPARE(scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key='currency'"),
                        {m_dhaka})
                     .toString(),
                 QStringLiteral("$"));
        // Stores blanks the setter would have removed, to show that the getter trims as well.
        QVERIFY(exec(QStringLiteral("UPDATE branch_settings SET value=' $ ' WHERE setting_key='currency'")));
        QCOMPARE(db.currencySymbol(), QStringLiteral("$"));
        // The symbol equals the one in use once trimmed, so no second signal is sent.
        db.setCurrencySymbol(QStringLiteral("$"));
        QCOMPARE(changed.count(), 1);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // A refused write must not announce a change either, so the count stays at 1.
        db.setCurrencySymbol(QStringLiteral("Rs"));
        QCOMPARE(changed.count(), 1);
        db.setCurrencySymbol(QString()); // back to the taka sign: refused as well
        QCOMPARE(changed.count(), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Branch ids as the database gave them, set again by init() for each test.
    int m_main = 0;
    int m_dhaka = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstFeatureSwitches)
#include "tst_featureswitches.moc"
