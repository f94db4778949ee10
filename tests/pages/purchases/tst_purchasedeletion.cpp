// Deleting a purchase from the purchase list: its number is never given again, nothing it
// was paid or let go under its number lands on the next purchase, and what a payment to
// its supplier spread over his purchases had put on it is the shop's advance with him
// again, which the question says in those words.

#include "../../data/purchasefixture.h"
#include "auth/rolemanager.h"
#include "data/purchases/purchasedues.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/registerpagecheck.h"
#include "support/testmain.h"
#include "support/testlanguage.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QMessageBox>
#include <QTableWidget>
#include <QtTest>

using namespace PurchaseFixture;

namespace {

const QString kSupplier = QStringLiteral("SUP-0001");

// "total/paid/due discount" as the purchase's stored figures read.
QString purchaseFiguresOf(const QString& purchaseId)
{
    return scalar(QStringLiteral("SELECT printf('%.2f/%.2f/%.2f', total, paid, COALESCE(due_discount,0)) FROM purchases "
                                 "WHERE purchase_id=?"),
                  {purchaseId})
        .toString();
}

// The purchase list's "Delete" on the purchase's row, answered Yes.
void deletePurchaseFromTheList(const QString& purchaseId, Dialogs::ScriptedHandler& dialogs)
{
    PurchaseWidget page;
    auto* table = page.findChild<QTableWidget*>(QStringLiteral("purchaseTable"));
    QVERIFY(table);
    int row = -1;
    QTRY_VERIFY([&] {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (RegisterPageCheck::rowAction(table, r, 9, QStringLiteral("Delete")) && table->item(r, 1)
                && table->item(r, 1)->data(Qt::UserRole).toString() == purchaseId)
                row = r;
        }
        return row >= 0;
    }());
    dialogs.answerButton(QMessageBox::Yes);
    RegisterPageCheck::rowAction(table, row, 9, QStringLiteral("Delete"))->trigger();
}

} // namespace

class PurchaseDeletionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
        QString err;
        QVERIFY(!dm().addSupplier({{QStringLiteral("supplier_id"), kSupplier},
                                   {QStringLiteral("name"), QStringLiteral("Rahim Traders")},
                                   {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                                  &err)
                     .isEmpty());
        m_item = stockedItem(QStringLiteral("Phone"), 0, {}, 600);
        m_till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        QCOMPARE(post(2000), QString());
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // A payment of 300 to the supplier went onto a purchase of 1,200 that is then deleted:
    // the question says the 300 goes back to his advance, and his next purchase of 600 takes
    // it (300 paid by the advance): he is owed 300, once.
    void aSpreadPaymentsShareIsTheSuppliersAdvance()
    {
        const QString bought = postPurchase(purchaseHeader(1200), {purchaseLine(m_item, 2, 600)});
        QVERIFY(!bought.isEmpty());
        QString err;
        QVERIFY2(dm().collectSupplierDue(kSupplier, 300, QStringLiteral("Cash"), &err, 0, QString(), m_till),
                 qPrintable(err));
        QCOMPARE(purchaseFiguresOf(bought), QStringLiteral("1200.00/300.00/0.00"));

        Dialogs::ScriptedHandler dialogs;
        deletePurchaseFromTheList(bought, dialogs);
        QCOMPARE(dialogs.requests().first().title, QStringLiteral("Delete Purchase"));
        QVERIFY2(dialogs.requests().first().text.endsWith(
                     QStringLiteral("%1 paid to Rahim Traders on this purchase goes back to Rahim Traders's advance "
                                    "(credit).")
                         .arg(UiStyle::money(300))),
                 qPrintable(dialogs.requests().first().text));
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id=?"), {bought}), 0);

        const QString next = postPurchase(purchaseHeader(600), {purchaseLine(m_item, 1, 600)});
        QVERIFY(next != bought);
        QCOMPARE(purchaseFiguresOf(next), QStringLiteral("600.00/300.00/0.00"));
        QCOMPARE(dm().getSupplierDue(kSupplier), 300.0);
        QCOMPARE(dm().getAccountBalance(m_till), 1700.0);
        // The deleted purchase's stock rows keep its own number, which the next does not take.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=?"), {next}), 1);
    }

    // A due paid with 50 let go, then the purchase deleted: the next purchase carries neither.
    void aPaymentsDiscountStaysOffTheNextPurchase()
    {
        const QString bought = postPurchase(purchaseHeader(600), {purchaseLine(m_item, 1, 600)});
        QVERIFY(!bought.isEmpty());
        QString err;
        QVERIFY2(PurchaseDues::settlePurchaseDue(bought, 550, QStringLiteral("Cash"), 50, m_till, QString(), QString(),
                                                 &err),
                 qPrintable(err));
        QCOMPARE(purchaseFiguresOf(bought), QStringLiteral("600.00/550.00/50.00"));

        Dialogs::ScriptedHandler dialogs;
        deletePurchaseFromTheList(bought, dialogs);
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        QCOMPARE(dm().getAccountBalance(m_till), 2000.0);

        const QString next = postPurchase(purchaseHeader(600), {purchaseLine(m_item, 1, 600)});
        QVERIFY(next != bought);
        QCOMPARE(purchaseFiguresOf(next), QStringLiteral("600.00/0.00/0.00"));
        QCOMPARE(dm().getSupplierDue(kSupplier), 600.0);
    }

    // The question and what stands in the way of a deletion (the purchase's stock sold on,
    // here) are said in the window's language, the number and the item's name as they were
    // filled in; the purchase stays.
    void aRefusalReadsInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<QString>("said");
        QTest::newRow("English") << "en" << "Delete purchase %1?\n" << "Not enough stock to reverse purchase line for Phone.";
        QTest::newRow("Bangla") << "bn" << "ক্রয় %1 মুছে ফেলবেন?\n" << "Phone-এর ক্রয় লাইন ফেরানোর মতো যথেষ্ট স্টক নেই।";
    }
    void aRefusalReadsInTheWindowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, asked);
        QFETCH(QString, said);
        const TestLanguage inForce(language);
        const QString bought = postPurchase(purchaseHeader(1200), {purchaseLine(m_item, 2, 600)});
        QVERIFY(!bought.isEmpty());
        // One of the two went out since.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty-1 WHERE item_id=?"), {m_item}));

        Dialogs::ScriptedHandler dialogs;
        deletePurchaseFromTheList(bought, dialogs);
        QVERIFY2(dialogs.requests().first().text.startsWith(asked.arg(bought)), qPrintable(dialogs.requests().first().text));
        const QList<Dialogs::Request> warned = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warned.size(), 1);
        QCOMPARE(warned.first().title, QStringLiteral("Delete failed"));
        QCOMPARE(warned.first().text, said);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE purchase_id=?"), {bought}), 1);
    }

private:
    // Money into the till, so that what the shop pays out has a balance to come from.
    QString post(double amount)
    {
        QString err;
        if (!dm().linkPaymentToAccount(m_till, amount, true, QStringLiteral("Deposit"), QStringLiteral("Opening cash"),
                                       QStringLiteral("Cash"), QStringLiteral("DEP-1"), QStringLiteral("DEP-1"), &err))
            return err;
        return QString();
    }

    PurchaseSession m_session;
    int m_item = 0;
    int m_till = 0;
};

ORVANE_TEST_MAIN(PurchaseDeletionTest)
#include "tst_purchasedeletion.moc"
