// Deleting an invoice from the sales list: its number is never given again, nothing it was
// paid or let go under its number lands on the next invoice, and what its customer paid on
// it without a posting of its own (an order's advance, a payment spread over her invoices)
// is hers again, as her advance, which the question says in those words.

#include "auth/rolemanager.h"
#include "data/salefixture.h"
#include "pages/sales/saleswidget.h"
#include "support/testmain.h"
#include "support/testlanguage.h"
#include "support/widgetprobe.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>
#include <QtTest>

using namespace SaleFixture;

namespace {

const QString kKarim = QStringLiteral("CUS-K");
const QString kRahim = QStringLiteral("CUS-R");

bool addKarimAndRahim()
{
    for (const auto& [id, name] : {std::pair{kKarim, QStringLiteral("Karim")}, std::pair{kRahim, QStringLiteral("Rahim")}}) {
        if (dm().addCustomer({{QStringLiteral("customer_id"), id},
                              {QStringLiteral("name"), name},
                              {QStringLiteral("phone"), QStringLiteral("0171100000") + QString::number(id.size())}})
                .isEmpty())
            return false;
    }
    return true;
}

// A sale to the customer at `total`, `paid` of it into the till at saving.
QString sellTo(int item, double total, const QString& customer, double paid, int till)
{
    QVariantMap h = header(total, customer);
    h.insert(QStringLiteral("customer_name"), dm().getCustomer(customer).value(QStringLiteral("name")));
    h.insert(QStringLiteral("paid"), paid);
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    QString err;
    const QString id = dm().createSale(h, {line(item, 1, total)}, &err);
    if (id.isEmpty())
        qWarning() << "sell:" << err;
    return id;
}

// "total/paid/due discount/due" as the invoice's stored figures read.
QString invoiceFiguresOf(const QString& saleId)
{
    return scalar(QStringLiteral("SELECT printf('%.2f/%.2f/%.2f/%.2f', total, paid, COALESCE(due_discount,0), "
                                 "total-paid-COALESCE(due_discount,0)) FROM sales WHERE sale_id=?"),
                  {saleId})
        .toString();
}

// The sales list's "Delete invoice" on the sale's row, answered Yes to every question.
void deleteInvoiceFromTheList(const QString& saleId, Dialogs::ScriptedHandler& dialogs)
{
    SalesWidget w;
    QVERIFY(QMetaObject::invokeMethod(&w, "refreshList"));
    auto* table = w.findChild<QTableWidget*>(QStringLiteral("salesTable"));
    int row = -1;
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 1) && table->item(r, 1)->data(Qt::UserRole).toString() == saleId)
            row = r;
    }
    QVERIFY2(row >= 0, qPrintable(saleId));
    QMenu* menu = w.rowActionsMenu(row);
    QVERIFY(menu);
    dialogs.answerButton(QMessageBox::Yes);
    dialogs.answerButton(QMessageBox::Yes);
    WidgetProbe::menuAction(menu, QStringLiteral("Delete invoice"))->trigger();
}

QStringList askedTitles(const Dialogs::ScriptedHandler& dialogs)
{
    QStringList out;
    for (const auto& r : dialogs.requests())
        out << r.title;
    return out;
}

} // namespace

class SaleDeletionTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        exec(QStringLiteral("DELETE FROM partner_due_payments"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
        QVERIFY(addKarimAndRahim());
        m_item = stockedItem(QStringLiteral("Phone"), 20);
        m_till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    }
    void cleanupTestCase() { m_session.env.reset(); }

    // Karim's order with an advance of 300 became his invoice of 1,000; the invoice is
    // deleted. Rahim's next invoice of 300 on credit owes its 300, and Karim's 300 is his
    // advance again.
    void anOrdersAdvanceStaysOffTheNextInvoice()
    {
        QString err;
        QVariantMap order{{QStringLiteral("customer_id"), kKarim},
                          {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                          {QStringLiteral("order_date"), QStringLiteral("2026-03-10")},
                          {QStringLiteral("subtotal"), 1000},
                          {QStringLiteral("discount"), 0},
                          {QStringLiteral("total"), 1000},
                          {QStringLiteral("status"), QStringLiteral("Confirmed")},
                          {QStringLiteral("advance_amount"), 300},
                          {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                          {QStringLiteral("advance_account_id"), m_till}};
        const QString orderId = dm().createSaleOrder(order, {line(m_item, 1, 1000)}, &err);
        QVERIFY2(!orderId.isEmpty(), qPrintable(err));
        const QString saleId = dm().convertSaleOrderToSale(orderId, {}, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        QCOMPARE(invoiceFiguresOf(saleId), QStringLiteral("1000.00/300.00/0.00/700.00"));

        Dialogs::ScriptedHandler dialogs;
        deleteInvoiceFromTheList(saleId, dialogs);
        QCOMPARE(askedTitles(dialogs), (QStringList{QStringLiteral("Delete Sale Invoice"), QStringLiteral("Deleted")}));
        QVERIFY2(dialogs.requests().first().text.endsWith(
                     QStringLiteral("%1 that Karim paid on this invoice goes back to Karim's advance (credit).")
                         .arg(UiStyle::money(300))),
                 qPrintable(dialogs.requests().first().text));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 0);

        const QString next = sellTo(m_item, 300, kRahim, 0, m_till);
        QVERIFY(next != saleId);
        QCOMPARE(invoiceFiguresOf(next), QStringLiteral("300.00/0.00/0.00/300.00"));
        QCOMPARE(dm().getCustomerDue(kRahim), 300.0);
        QCOMPARE(dm().getCustomerUnappliedAdvance(kKarim), 300.0);
        QCOMPARE(dm().getAccountBalance(m_till), 300.0);
    }

    // A collection of 500 with 50 let go, then the invoice deleted: one question (the
    // postings reconcile: a discount is no cash), and the next invoice carries neither.
    void aCollectionsDiscountStaysOffTheNextInvoice()
    {
        const QString saleId = sellTo(m_item, 1000, kKarim, 0, m_till);
        QString err;
        QVERIFY2(dm().collectSaleDueWithPayment(saleId, 500, QStringLiteral("Cash"), 50, m_till,
                                                QStringLiteral("2026-03-11"), &err),
                 qPrintable(err));
        QCOMPARE(invoiceFiguresOf(saleId), QStringLiteral("1000.00/500.00/50.00/450.00"));

        Dialogs::ScriptedHandler dialogs;
        deleteInvoiceFromTheList(saleId, dialogs);
        QCOMPARE(askedTitles(dialogs), (QStringList{QStringLiteral("Delete Sale Invoice"), QStringLiteral("Deleted")}));
        QCOMPARE(dm().getAccountBalance(m_till), 0.0);

        const QString next = sellTo(m_item, 1000, kRahim, 0, m_till);
        QVERIFY(next != saleId);
        QCOMPARE(invoiceFiguresOf(next), QStringLiteral("1000.00/0.00/0.00/1000.00"));
    }

    // Karim pays 250 over his invoices of 200 and 100; the 100 one is deleted. The 50 his
    // payment put on it is his advance: the question says so, no second question comes,
    // and his ledger's due and advance, and the till, agree. His next invoice takes the
    // advance; Rahim's takes nothing of it.
    void aSpreadPaymentsShareIsTheCustomersAdvance()
    {
        const QString first = sellTo(m_item, 200, kKarim, 0, m_till);
        const QString second = sellTo(m_item, 100, kKarim, 0, m_till);
        QString err;
        QVERIFY2(dm().collectCustomerDue(kKarim, 250, QStringLiteral("Cash"), &err, 0, QString(), m_till),
                 qPrintable(err));
        QCOMPARE(invoiceFiguresOf(first), QStringLiteral("200.00/200.00/0.00/0.00"));
        QCOMPARE(invoiceFiguresOf(second), QStringLiteral("100.00/50.00/0.00/50.00"));

        Dialogs::ScriptedHandler dialogs;
        deleteInvoiceFromTheList(second, dialogs);
        QCOMPARE(askedTitles(dialogs), (QStringList{QStringLiteral("Delete Sale Invoice"), QStringLiteral("Deleted")}));
        QVERIFY2(dialogs.requests().first().text.endsWith(
                     QStringLiteral("%1 that Karim paid on this invoice goes back to Karim's advance (credit).")
                         .arg(UiStyle::money(50))),
                 qPrintable(dialogs.requests().first().text));
        QCOMPARE(dm().getAccountBalance(m_till), 250.0);
        QCOMPARE(dm().getCustomerDue(kKarim), 0.0);
        QCOMPARE(dm().getCustomerUnappliedAdvance(kKarim), 50.0);
        QCOMPARE(invoiceFiguresOf(first), QStringLiteral("200.00/200.00/0.00/0.00"));

        const QString rahims = sellTo(m_item, 100, kRahim, 0, m_till);
        QVERIFY(rahims != second);
        QCOMPARE(invoiceFiguresOf(rahims), QStringLiteral("100.00/0.00/0.00/100.00"));
        const QString karims = sellTo(m_item, 80, kKarim, 0, m_till);
        QCOMPARE(invoiceFiguresOf(karims), QStringLiteral("80.00/50.00/0.00/30.00"));
        QCOMPARE(dm().getCustomerUnappliedAdvance(kKarim), 0.0);
        QCOMPARE(dm().getCustomerDue(kKarim), 30.0);
    }

    // The same payment taken back afterwards from the Account Book takes its whole 250 back:
    // the 200 on the standing invoice and the 50 that had become her advance.
    void aPaymentTakenBackTakesItsAdvanceWithIt()
    {
        const QString first = sellTo(m_item, 200, kKarim, 0, m_till);
        const QString second = sellTo(m_item, 100, kKarim, 0, m_till);
        QString err;
        QVERIFY2(dm().collectCustomerDue(kKarim, 250, QStringLiteral("Cash"), &err, 0, QString(), m_till),
                 qPrintable(err));
        QVERIFY2(dm().deleteSale(second, &err), qPrintable(err));
        QCOMPARE(dm().getCustomerUnappliedAdvance(kKarim), 50.0);
        const int posting = scalar(QStringLiteral("SELECT id FROM account_transactions WHERE reference LIKE ?"),
                                   {kKarim + QStringLiteral("-DUE%")})
                                .toInt();
        QVERIFY(posting > 0);
        QVERIFY2(dm().deletePartnerDuePayment(posting, &err), qPrintable(err));
        QCOMPARE(dm().getCustomerUnappliedAdvance(kKarim), 0.0);
        QCOMPARE(invoiceFiguresOf(first), QStringLiteral("200.00/0.00/0.00/200.00"));
        QCOMPARE(dm().getCustomerDue(kKarim), 200.0);
        QCOMPARE(dm().getAccountBalance(m_till), 0.0);
    }

    // What stands in the way of a deletion (a return of the invoice, here) is said in the
    // window's language, the return's count as it was filled in; the invoice stays.
    void aRefusalReadsInTheWindowsLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("said");
        QTest::newRow("English") << "en" << "This invoice still has 1 linked sale return(s). Delete the return first.";
        QTest::newRow("Bangla") << "bn" << "এই ইনভয়েসে এখনও 1টি সংযুক্ত বিক্রয় ফেরত আছে। আগে ফেরতটি মুছুন।";
    }
    void aRefusalReadsInTheWindowsLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, said);
        const TestLanguage inForce(language);
        const QString saleId = sellTo(m_item, 500, kKarim, 500, m_till);
        QVERIFY(!saleId.isEmpty());
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_returns(return_invoice, sale_invoice) VALUES('SR-9', ?)"), {saleId}));
        Dialogs::ScriptedHandler dialogs;
        deleteInvoiceFromTheList(saleId, dialogs);
        QCOMPARE(dialogs.unanswered(), 0);
        const QList<Dialogs::Request> warned = dialogs.requests(Dialogs::Kind::Warning);
        QCOMPARE(warned.size(), 1);
        QCOMPARE(warned.first().text, said);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);
    }

    // A sale of 500 paid into the till whose posting is not on this device (taken on
    // another one, not synced here yet): deleting it asks in plain words what does not
    // match, why it may be, and what "Delete anyway" does with the money, in the window's
    // language. Cancel keeps the invoice; "Delete anyway" deletes it and moves no money.
    void aPaymentNotFoundHereIsSaidInPlainWords_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("found");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QString>("anyway");
        QTest::addColumn<QString>("deleteAnyway");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("English")
            << "en" << "Payment records do not match"
            << "Payment records for invoice %1 do not reconcile. Invoice cash payment: ৳ 500.00; linked account "
               "transactions found: ৳ 0.00. No records were changed."
            << "A payment taken on another device may not have reached this device yet: sync, then delete the invoice "
               "again."
            << "Delete anyway takes back from the accounts only the entries found on this device; the rest of what the "
               "invoice says was paid comes out of no account."
            << "Delete anyway" << "Cancel";
        QTest::newRow("Bangla")
            << "bn" << "পেমেন্টের রেকর্ড মিলছে না"
            << "ইনভয়েস %1-এর পেমেন্ট রেকর্ড হিসাবের সাথে মিলছে না। ইনভয়েসের নগদ পরিশোধ: ৳ 500.00; এই ইনভয়েসের "
               "পাওয়া হিসাব লেনদেন: ৳ 0.00। কোনো রেকর্ড বদলানো হয়নি।"
            << "অন্য ডিভাইসে নেওয়া কোনো পেমেন্ট হয়তো এখনও এই ডিভাইসে পৌঁছায়নি: সিঙ্ক করুন, তারপর ইনভয়েসটি আবার মুছুন।"
            << "তবুও মুছলে শুধু এই ডিভাইসে পাওয়া এন্ট্রিগুলোই হিসাব থেকে ফেরত নেওয়া হয়; ইনভয়েসে পরিশোধিত বলা বাকি "
               "অংশ কোনো হিসাব থেকে বের হয় না।"
            << "তবুও মুছুন" << "বাতিল";
    }

    void aPaymentNotFoundHereIsSaidInPlainWords()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, found);
        QFETCH(QString, why);
        QFETCH(QString, anyway);
        QFETCH(QString, deleteAnyway);
        QFETCH(QString, cancel);
        const TestLanguage inForce(language);

        const QString saleId = sellTo(m_item, 500, kKarim, 500, m_till);
        QVERIFY(!saleId.isEmpty());
        // Its posting is not here: the till holds nothing of it on this device.
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE reference=?"), {saleId}));
        QCOMPARE(dm().getAccountBalance(m_till), 0.0);

        SalesWidget w;
        // The sales list's "Delete invoice" on the sale's row.
        const auto deleteFromTheList = [&] {
            QVERIFY(QMetaObject::invokeMethod(&w, "refreshList"));
            auto* table = w.findChild<QTableWidget*>(QStringLiteral("salesTable"));
            int row = -1;
            for (int r = 0; r < table->rowCount(); ++r) {
                if (table->item(r, 1) && table->item(r, 1)->data(Qt::UserRole).toString() == saleId)
                    row = r;
            }
            QVERIFY2(row >= 0, qPrintable(saleId));
            QMenu* menu = w.rowActionsMenu(row);
            QVERIFY(menu);
            WidgetProbe::menuAction(menu, QStringLiteral("Delete invoice"))->trigger();
        };
        QString shownTitle, shownText;
        QStringList buttons;
        // The box's button of that text pressed; its words read first.
        const auto press = [&](const QString& which) {
            return [&, which](QDialog* dialog) {
                auto* box = qobject_cast<QMessageBox*>(dialog);
                if (!box)
                    return int(QDialog::Rejected);
                shownTitle = box->windowTitle();
                shownText = box->text();
                buttons.clear();
                QAbstractButton* chosen = nullptr;
                for (QAbstractButton* b : box->buttons()) {
                    buttons << b->text();
                    if (b->text() == which)
                        chosen = b;
                }
                if (chosen)
                    chosen->click();
                return box->result();
            };
        };
        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerButton(QMessageBox::Yes);
            dialogs.answerDialog(press(cancel));
            deleteFromTheList();
            QCOMPARE(dialogs.unanswered(), 0);
        }
        QCOMPARE(shownTitle, title);
        QCOMPARE(shownText, found.arg(saleId) + QStringLiteral("\n\n") + why + QLatin1Char('\n') + anyway);
        QVERIFY(!shownText.contains(QStringLiteral("Account Book")));
        buttons.sort();
        QStringList offered{deleteAnyway, cancel};
        offered.sort();
        QCOMPARE(buttons, offered);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);

        {
            Dialogs::ScriptedHandler dialogs;
            dialogs.answerButton(QMessageBox::Yes);
            dialogs.answerDialog(press(deleteAnyway));
            dialogs.answerButton(QMessageBox::Ok);
            deleteFromTheList();
            QCOMPARE(dialogs.unanswered(), 0);
        }
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 0);
        // No entry of it was here to take back: the till is as it was.
        QCOMPARE(dm().getAccountBalance(m_till), 0.0);
    }

private:
    SaleSession m_session;
    int m_item = 0;
    int m_till = 0;
};

ORVANE_TEST_MAIN(SaleDeletionTest)
#include "tst_saledeletion.moc"
