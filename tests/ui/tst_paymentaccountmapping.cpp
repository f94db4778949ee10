/*
 * Checks how a payment method leads to an account, on three levels: the name normaliser and method
 * list of DatabaseManager, the branch settings that store a method's account, and the UI helpers
 * that move a combo box to that account. The fixture is set up once and reset() runs before each
 * test function and data row, so each test adds the accounts and mappings it needs. The mapping
 * tests go through dm() and the branch context, and switch all-branches mode on only as their last
 * step.
 */
#include "../data/accountsfixture.h"
#include "support/testmain.h"

#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"

#include <QApplication>
#include <QComboBox>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace AccountsFixture;

class TstPaymentAccountMapping : public QObject
{
    Q_OBJECT

private slots:
    // If this check fails, Qt Test runs none of the test functions.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(reset()); }

    void normalize_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("expected");
        QTest::newRow("cash") << "cash" << "Cash";
        QTest::newRow("BKASH with blanks") << "  BKASH " << "bKash";
        QTest::newRow("check") << "check" << "Cheque";
        // The word "transfer" inside a longer name is enough to pick the standard method.
        QTest::newRow("transfer anywhere") << "wire transfer" << "Bank Transfer";
        // "Bank" inside a longer name is not enough: the text comes back as it went in, not as
        // "Bank".
        QTest::newRow("bank deposit stays") << "Bank deposit" << "Bank deposit";
        QTest::newRow("empty") << "   " << "";
    }

    void normalize()
    {
        QFETCH(QString, method);
        QFETCH(QString, expected);
        QCOMPARE(DatabaseManager::normalizePaymentMethod(method), expected);
    }

    void standardMethods()
    {
        // List comparison is ordered, so moving a method fails here as much as adding or dropping
        // one.
        QCOMPARE(DatabaseManager::standardPaymentMethods(),
                 (QStringList{"Cash", "Card", "bKash", "Nagad", "Bank", "Cheque", "Bank Transfer"}));
    }

    void mapping()
    {
        const int cheque = addAccount(QStringLiteral("Cheque box"));
        const int dhaka = addAccount(QStringLiteral("Dhaka bank"), world().otherBranch);
        // Stored under "check" but read back under "Cheque": the setter normalises the name before
        // it builds the key, which is "pay_account_" plus the normalised method.
        dm().setMappedAccountForPayment(QStringLiteral("check"), cheque);
        QCOMPARE(dm().branchSetting(QStringLiteral("pay_account_Cheque")), QString::number(cheque));
        QCOMPARE(dm().mappedAccountForPayment(QStringLiteral("Cheque")), cheque);

        // Another branch's account is refused silently; the mapping stays.
        dm().setMappedAccountForPayment(QStringLiteral("Cheque"), dhaka);
        QCOMPARE(dm().mappedAccountForPayment(QStringLiteral("Cheque")), cheque);

        // A closed account reads as no mapping while the setting keeps it.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {cheque}));
        QCOMPARE(dm().mappedAccountForPayment(QStringLiteral("Cheque")), 0);
        QCOMPARE(dm().branchSetting(QStringLiteral("pay_account_Cheque")), QString::number(cheque));
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=0 WHERE id=?"), {cheque}));
        QCOMPARE(dm().mappedAccountForPayment(QStringLiteral("Cheque")), cheque);

        dm().setMappedAccountForPayment(QStringLiteral("Cheque"), 0);
        // Passing "none" tells a cleared setting from an absent one: account 0 leaves an empty
        // value behind, so the fallback does not come back.
        QCOMPARE(dm().branchSetting(QStringLiteral("pay_account_Cheque"), QStringLiteral("none")), QString());
        QCOMPARE(dm().mappedAccountForPayment(QStringLiteral("Cheque")), 0);

        // A method without a name is not refused; its key is the bare prefix, and reading it in
        // all-branches mode below still gives 0.
        dm().setMappedAccountForPayment(QString(), cheque);
        QCOMPARE(dm().branchSetting(QStringLiteral("pay_account_")), QString::number(cheque));

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(dm().mappedAccountForPayment(QString()), 0);
    }

    // A small payment dialog's account follows its method: now, and on every change; a
    // method without an account leaves the choice as it was.
    void accountFollowsTheMethod()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("City Bank"));
        dm().setMappedAccountForPayment(QStringLiteral("Cash"), cash);
        dm().setMappedAccountForPayment(QStringLiteral("Bank"), bank);
        QComboBox method;
        method.addItems({QStringLiteral("Cash"), QStringLiteral("Bank"), QStringLiteral("Nagad")});
        QComboBox account;
        account.addItem(QStringLiteral("— Select Account —"), 0);
        account.addItem(QStringLiteral("Cash"), cash);
        account.addItem(QStringLiteral("City Bank"), bank);
        // The account box starts on its first entry, whose data is 0; the call itself moves it to
        // the cash account before the method has changed at all.
        followPaymentMethod(&method, &account);
        QCOMPARE(account.currentData().toInt(), cash);
        method.setCurrentText(QStringLiteral("Bank"));
        QCOMPARE(account.currentData().toInt(), bank);
        // Nagad is offered but has no mapping, so the bank account chosen for the previous method
        // stays.
        method.setCurrentText(QStringLiteral("Nagad"));
        QCOMPARE(account.currentData().toInt(), bank);
        followPaymentMethod(nullptr, &account); // nothing to follow: no crash
    }

    // The refusal names where a method's account is set, in one language: the chosen one.
    void refusalInTheChosenLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("names");
        QTest::newRow("English") << "en" << QStringLiteral("Settings → Payment");
        QTest::newRow("Bangla") << "bn" << QStringLiteral("সেটিংস → পেমেন্ট");
    }
    void refusalInTheChosenLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, names);
        // The language has to outlive this temporary object, because the text is asked for in a
        // later statement.
        LanguageManager().setLanguage(language);
        const QString text = missingPaymentAccountText();
        // English is put back before the checks, since a failing QVERIFY2 returns at once and
        // would leave Bangla on for later tests.
        LanguageManager().setLanguage(QStringLiteral("en"));
        QVERIFY2(text.contains(names), qPrintable(text));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        // Matches the Bengali Unicode block. The arrow in the expected names falls in neither
        // pattern, so it does not count as either language.
        static const QRegularExpression bengali(QStringLiteral("[\\x{0980}-\\x{09FF}]"));
        QCOMPARE(text.contains(latin), language == QLatin1String("en"));
        QCOMPARE(text.contains(bengali), language == QLatin1String("bn"));
    }

    void combo()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bkash = addAccount(QStringLiteral("bKash wallet"));
        const int loose = addAccount(QStringLiteral("Not listed"));
        QComboBox box;
        box.addItem(QStringLiteral("Cash"), cash);
        box.addItem(QStringLiteral("bKash wallet"), bkash);
        // The spy starts after the items are added, because the first item added to an empty combo
        // box already moves its index from -1 to 0.
        QSignalSpy changed(&box, &QComboBox::currentIndexChanged);

        QVERIFY(!applyPaymentAccountMapping(nullptr, QStringLiteral("bKash")));
        QVERIFY(!applyPaymentAccountMapping(&box, QStringLiteral("bKash"))); // nothing mapped yet
        dm().setMappedAccountForPayment(QStringLiteral("bKash"), bkash);
        // The method is matched after normalising, and the index goes from 0 to 1 without a
        // currentIndexChanged signal.
        QVERIFY(applyPaymentAccountMapping(&box, QStringLiteral("BKASH")));
        QCOMPARE(box.currentIndex(), 1);
        QCOMPARE(changed.count(), 0);

        box.setCurrentIndex(0);
        // This account exists and is mapped but is not in the box, so the call returns false and
        // the index stays 0.
        dm().setMappedAccountForPayment(QStringLiteral("bKash"), loose);
        QVERIFY(!applyPaymentAccountMapping(&box, QStringLiteral("bKash")));
        QCOMPARE(box.currentIndex(), 0);

        // Mapped to a listed account again, so that all-branches mode is the one reason left for
        // the false result.
        dm().setMappedAccountForPayment(QStringLiteral("bKash"), bkash);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!applyPaymentAccountMapping(&box, QStringLiteral("bKash")));
        QCOMPARE(box.currentIndex(), 0);
    }
};

ORVANE_TEST_MAIN(TstPaymentAccountMapping)
#include "tst_paymentaccountmapping.moc"
