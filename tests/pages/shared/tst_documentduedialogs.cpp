// What one invoice still owes after a collection with a discount (and a return against the
// due), as every dialog that shows or bounds it reads it: the Sales list's Collect Due, the
// payments view, the customer ledger's row, the companion's collection, and the supplier
// side's Pay Due and companion payment. Each reads the due its row shows.

#include "../../data/salefixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "core/documentdue.h"
#include "data/parties/partyledger.h"
#include "data/purchases/purchasedues.h"
#include "data/purchases/purchasefigures.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/sales/saleswidget.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"
#include "support/openingswatch.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTableWidget>

using namespace SaleFixture;

namespace {

const QString kDay = QStringLiteral("2026-03-12");

// What a Collect Due or Pay Due dialog showed when it opened.
struct Shown
{
    QString intro;
    double offered = -1;
    double limit = -1;
    QString remaining;
};

// Answers the next dialog: notes what it shows, takes the amount it offers into `account`.
void takeWhatIsOffered(Dialogs::ScriptedHandler& script, Shown* shown, const char* amountName,
                       const char* accountName, int account)
{
    script.answerDialog([=](QDialog* d) {
        for (QLabel* l : d->findChildren<QLabel*>()) {
            if (l->text().contains(QStringLiteral("Outstanding Due")))
                shown->intro = l->text();
        }
        auto* amount = d->findChild<QDoubleSpinBox*>(QLatin1String(amountName));
        shown->offered = amount->value();
        shown->limit = amount->maximum();
        shown->remaining = d->findChild<QLabel*>(QStringLiteral("dueDiscountSummary"))->text();
        auto* accounts = d->findChild<QComboBox*>(QLatin1String(accountName));
        accounts->setCurrentIndex(accounts->findData(account, Qt::UserRole, Qt::MatchExactly));
        return int(QDialog::Accepted);
    });
}

QString remainingNothing()
{
    return QStringLiteral("Remaining due: <b>\u09F3 0.00</b>");
}

} // namespace

class TstDocumentDueDialogs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        exec(QStringLiteral("DELETE FROM sale_lines"));
        exec(QStringLiteral("DELETE FROM sales"));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), branch());
        m_till = account(QStringLiteral("Till"), branch());
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(m_till, 5000, true, QStringLiteral("Sell"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QStringLiteral("FLOAT"), &err),
                 qPrintable(err));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void saleDialogsReadTheRowsDue_data();
    void saleDialogsReadTheRowsDue();
    void companionCollectsTheRowsDue();
    void purchaseDialogsReadTheRowsDue();
    void aPurchaseReturnIsNotOwed_data();
    void aPurchaseReturnIsNotOwed();

private:
    // An invoice of 10 kettles at 100 (1,000) paid 400; a collection of 300 with a discount
    // of 50; then `returned` kettles back against the due (no refund).
    QString discountedInvoice(int returned);
    int branch() const { return m_session.biz.mainBranch; }
    SaleSession m_session;
    int m_till = 0;
};

QString TstDocumentDueDialogs::discountedInvoice(int returned)
{
    const int kettle = stockedItem(QStringLiteral("Kettle"), 20);
    QVariantMap h = header(1000);
    h.insert(QStringLiteral("paid"), 400);
    h.insert(QStringLiteral("payment_method"), QStringLiteral("Cash"));
    h.insert(QStringLiteral("_cash_account_id"), m_till);
    QString err;
    const QString sale = dm().createSale(h, {line(kettle, 10, 100)}, &err);
    if (sale.isEmpty()) {
        qWarning() << "sale:" << err;
        return {};
    }
    if (!dm().collectSaleDueWithPayment(sale, 300, QStringLiteral("Cash"), 50, m_till, kDay, &err)) {
        qWarning() << "collection:" << err;
        return {};
    }
    if (returned > 0) {
        const QVariantMap back{{QStringLiteral("sale_invoice"), sale},
                               {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                               {QStringLiteral("total_amount"), returned * 100},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")}};
        if (dm().createSaleReturn(back, {returnLine(kettle, returned, 100)}, &err).isEmpty()) {
            qWarning() << "return:" << err;
            return {};
        }
    }
    return sale;
}

void TstDocumentDueDialogs::saleDialogsReadTheRowsDue_data()
{
    QTest::addColumn<int>("returned");
    QTest::addColumn<double>("due");
    QTest::newRow("after a discounted collection") << 0 << 250.0;
    QTest::newRow("and a return against the due") << 1 << 150.0;
}

void TstDocumentDueDialogs::saleDialogsReadTheRowsDue()
{
    QFETCH(int, returned);
    QFETCH(double, due);
    const QString sale = discountedInvoice(returned);
    QVERIFY(!sale.isEmpty());
    QCOMPARE(DocumentDue::of(dm().getSale(sale)), due);

    // The payments view states the same due.
    {
        InvoicePaymentsDialog payments(QStringLiteral("sale"), sale, nullptr);
        const QString summary = payments.findChild<QLabel*>(QStringLiteral("paymentsSummary"))->text();
        QVERIFY2(summary.contains(QStringLiteral("Due: <span style='color:#dc2626'>%1</span>")
                                      .arg(UiStyle::moneyOrZero(due, -1))),
                 qPrintable(summary));
    }

    // Collect Due offers that due, is bounded by it, and the amount it offers settles it.
    Dialogs::ScriptedHandler script;
    Shown shown;
    takeWhatIsOffered(script, &shown, "dueAmount", "dueAccount", m_till);
    SalesWidget w;
    w.performDashboardSaleAction(sale, QStringLiteral("due"));
    QCOMPARE(script.count(Dialogs::Kind::Exec), 1);
    QVERIFY2(shown.intro.contains(QStringLiteral("Outstanding Due: <b>%1</b>").arg(UiStyle::money(due).toHtmlEscaped())),
             qPrintable(shown.intro));
    QCOMPARE(shown.offered, due);
    QCOMPARE(shown.limit, due);
    QVERIFY2(shown.remaining.contains(remainingNothing()), qPrintable(shown.remaining));
    QCOMPARE(script.last().title, QStringLiteral("Payment collected"));
    QCOMPARE(DocumentDue::of(dm().getSale(sale)), 0.0);
}

// The companion's collection is bounded by the row's due: what the dialog once offered
// (the total less the paid) is refused in its own words, the due itself is taken.
void TstDocumentDueDialogs::companionCollectsTheRowsDue()
{
    const QString sale = discountedInvoice(1);
    QVERIFY(!sale.isEmpty());
    MobileBridge bridge;
    const QVariantMap refused = bridge.collectSaleDue(sale, 200, QStringLiteral("Cash"), m_till, kDay);
    QVERIFY(!refused.value(QStringLiteral("collected")).toBool());
    QCOMPARE(refused.value(QStringLiteral("error")).toString(),
             QStringLiteral("Enter a valid amount and select a payment account."));
    const QVariantMap taken = bridge.collectSaleDue(sale, 150, QStringLiteral("Cash"), m_till, kDay);
    QVERIFY2(taken.value(QStringLiteral("collected")).toBool(),
             qPrintable(taken.value(QStringLiteral("error")).toString()));
    QCOMPARE(DocumentDue::of(dm().getSale(sale)), 0.0);
}

// A purchase of 1,000 paid 400, then 300 paid with a discount of 50: its Pay Due offers
// the 250 its row shows, and the companion refuses the 300 the total less the paid makes.
void TstDocumentDueDialogs::purchaseDialogsReadTheRowsDue()
{
    exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-1','Acme')"));
    exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, total, paid, "
                        "branch_id) VALUES ('PU-1','SUP-1','Acme','2026-03-10 10:00:00',1000,400,?)"),
         {branch()});
    QString err;
    QVERIFY2(dm().collectPurchaseDue(QStringLiteral("PU-1"), 300, QStringLiteral("Cash"), &err, 50, m_till),
             qPrintable(err));
    QCOMPARE(DocumentDue::of(dm().getPurchase(QStringLiteral("PU-1"))), 250.0);

    MobileBridge bridge;
    const QVariantMap refused = bridge.collectPurchaseDue(QStringLiteral("PU-1"), 300, QStringLiteral("Cash"), m_till, kDay);
    QVERIFY(!refused.value(QStringLiteral("collected")).toBool());
    QCOMPARE(refused.value(QStringLiteral("error")).toString(),
             QStringLiteral("Enter a valid amount and select a payment account."));

    Dialogs::ScriptedHandler script;
    Shown shown;
    takeWhatIsOffered(script, &shown, "purchaseDueAmount", "purchaseDueAccount", m_till);
    PurchaseWidget w;
    w.performPurchaseAction(QStringLiteral("PU-1"), QStringLiteral("due"));
    QCOMPARE(script.count(Dialogs::Kind::Exec), 1);
    QCOMPARE(shown.offered, 250.0);
    QCOMPARE(shown.limit, 250.0);
    QVERIFY2(shown.remaining.contains(remainingNothing()), qPrintable(shown.remaining));
    QCOMPARE(DocumentDue::of(dm().getPurchase(QStringLiteral("PU-1"))), 0.0);
}

void TstDocumentDueDialogs::aPurchaseReturnIsNotOwed_data()
{
    QTest::addColumn<double>("refund");
    QTest::addColumn<double>("due");
    // 1,000 bought, 400 paid, 200 of it sent back. The goods come off what is owed first: with
    // 600 owed, no money comes back for them, so a refund is refused and nothing of the
    // return is written (still owed as before).
    QTest::newRow("nothing refunded: the goods come off what is owed") << 0.0 << 400.0;
    QTest::newRow("part refunded while owed: refused") << 100.0 << 600.0;
    QTest::newRow("refunded whole while owed: refused") << 200.0 << 600.0;
}

// Goods sent back to the supplier come off what the purchase owes (no money comes back while
// it owes more than they are worth): its row, its Pay Due dialog, the data layer's bound and the companion's read
// what the supplier's ledger and due read.
void TstDocumentDueDialogs::aPurchaseReturnIsNotOwed()
{
    QFETCH(double, refund);
    QFETCH(double, due);
    exec(QStringLiteral("DELETE FROM purchase_returns"));
    exec(QStringLiteral("DELETE FROM purchase_return_items"));
    exec(QStringLiteral("DELETE FROM purchase_lines"));
    exec(QStringLiteral("DELETE FROM purchases"));
    exec(QStringLiteral("DELETE FROM suppliers"));
    exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP-2','Acme')"));
    const int kettle = stockedItem(QStringLiteral("Kettle"), 20);
    exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, purchase_date, subtotal, total, "
                        "paid, branch_id) VALUES ('PU-2','SUP-2','Acme','2026-03-10 10:00:00',1000,1000,400,?)"),
         {branch()});
    exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, unit_cost, line_total) "
                        "VALUES ('PU-2',?,'Kettle',10,100,1000)"),
         {kettle});
    QString err;
    const QVariantMap back{{QStringLiteral("purchase_invoice"), QStringLiteral("PU-2")},
                           {QStringLiteral("supplier_id"), QStringLiteral("SUP-2")},
                           {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                           {QStringLiteral("total_amount"), 200},
                           {QStringLiteral("refund_amount"), refund},
                           {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                           {QStringLiteral("account_id"), refund > 0 ? m_till : 0}};
    const QVariantMap returned{{QStringLiteral("item_id"), kettle},
                               {QStringLiteral("item_name"), QStringLiteral("Kettle")},
                               {QStringLiteral("qty"), 2},
                               {QStringLiteral("unit_cost"), 100},
                               {QStringLiteral("return_amount"), 200}};
    OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
    if (refund > 0) {
        QVERIFY(dm().createPurchaseReturn(back, {returned}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("The refund cannot exceed 0.00, what was paid on invoice PU-2 beyond what is "
                                     "still owed on it."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), 0);
    } else {
        QVERIFY2(!dm().createPurchaseReturn(back, {returned}, &err).isEmpty(), qPrintable(err));
    }

    // What the supplier's side reads.
    QCOMPARE(dm().getSupplierDue(QStringLiteral("SUP-2")), due);
    QCOMPARE(PartyLedger::supplierLedger(QStringLiteral("SUP-2"), QString()).constLast().value("balance").toDouble(), due);
    const QVariantMap purchase = dm().getPurchase(QStringLiteral("PU-2"));
    QCOMPARE(PurchaseFigures::due(dm().database(), purchase), due);

    // The row of the Purchases list.
    PurchaseWidget w;
    w.refreshData();
    auto* list = w.findChild<QTableWidget*>(QStringLiteral("purchaseTable"));
    QVERIFY(list);
    QTRY_VERIFY(list->rowCount() == 1 && list->item(0, 7));
    QCOMPARE(list->item(0, 7)->text(), UiStyle::money(due));
    {
        InvoicePaymentsDialog payments(QStringLiteral("purchase"), QStringLiteral("PU-2"), nullptr);
        const QString summary = payments.findChild<QLabel*>(QStringLiteral("paymentsSummary"))->text();
        QVERIFY2(summary.contains(QStringLiteral("Due: <span style='color:#dc2626'>%1</span>")
                                      .arg(UiStyle::moneyOrZero(due, -1))),
                 qPrintable(summary));
    }

    // Beyond it the data layer and the companion refuse, in their own words.
    QVERIFY(!PurchaseDues::settlePurchaseDue(QStringLiteral("PU-2"), due + 1, QStringLiteral("Cash"), 0, m_till, kDay,
                                             QString(), &err));
    QCOMPARE(err, QStringLiteral("Payment + discount must be between 0 and %1.").arg(QString::number(due, 'f', 2)));
    MobileBridge bridge;
    const QVariantMap refused =
        bridge.collectPurchaseDue(QStringLiteral("PU-2"), due + 1, QStringLiteral("Cash"), m_till, kDay);
    QVERIFY(!refused.value(QStringLiteral("collected")).toBool());
    QCOMPARE(refused.value(QStringLiteral("error")).toString(),
             QStringLiteral("Enter a valid amount and select a payment account."));

    // Its Pay Due offers that due, bounded by it, and paying it leaves nothing owed anywhere.
    Dialogs::ScriptedHandler script;
    Shown shown;
    takeWhatIsOffered(script, &shown, "purchaseDueAmount", "purchaseDueAccount", m_till);
    w.performPurchaseAction(QStringLiteral("PU-2"), QStringLiteral("due"));
    QCOMPARE(script.count(Dialogs::Kind::Exec), 1);
    QVERIFY2(shown.intro.contains(UiStyle::money(due).toHtmlEscaped()), qPrintable(shown.intro));
    QCOMPARE(shown.offered, due);
    QCOMPARE(shown.limit, due);
    QCOMPARE(PurchaseFigures::due(dm().database(), dm().getPurchase(QStringLiteral("PU-2"))), 0.0);
    QCOMPARE(dm().getSupplierDue(QStringLiteral("SUP-2")), 0.0);
    QTRY_VERIFY(list->item(0, 7) && list->item(0, 7)->text() == UiStyle::money(0));
    ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
}

ORVANE_TEST_MAIN(TstDocumentDueDialogs)
#include "tst_documentduedialogs.moc"
