// "Link Account" of the payment account report: a sale or purchase is offered for linking only
// for the part it says was paid into (out of) no account, and linking posts that part into the
// account chosen and takes its record back, so the document's paid amount stays what the
// customer paid and only the account moves. A document paid through a record of money that
// sits in an account already (a customer's payment spread over invoices, an order's advance)
// is linked; posting its paid amount again would count the money twice.

#include "purchasefixture.h"
#include "salefixture.h"
#include "support/testmain.h"

#include "data/documents/documentfigures.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"

using namespace SaleFixture;

namespace {

std::optional<FinancialStatements::PaymentRow> reportRow(const QString& payRef)
{
    for (const FinancialStatements::PaymentRow& row : FinancialStatements::paymentReport(QString())) {
        if (row.payRef == payRef)
            return row;
    }
    return std::nullopt;
}

double paidOf(bool sale, const QString& id)
{
    return scalar(sale ? QStringLiteral("SELECT paid FROM sales WHERE sale_id=?")
                       : QStringLiteral("SELECT paid FROM purchases WHERE purchase_id=?"),
                  {id})
        .toDouble();
}

// The report's action, as the window runs it: the row's part handed to the link dialog,
// which posts it to the account chosen.
bool linkRow(const FinancialStatements::PaymentRow& row, double amount, int accountId, QString* err)
{
    return AccountChart::linkPaymentToChosenAccount(row.payRef, row.invRef, amount, row.payType, row.description,
                                                    accountId, err);
}

} // namespace

class TestPaymentLinks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        for (const char* table : {"purchases", "purchase_lines", "suppliers", "partner_due_payments"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void onlyWhatNoAccountHoldsIsLinked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("offered"); // what the report offers for linking
        QTest::newRow("a sale paid into no account") << "unposted" << 200.0 << 200.0;
        QTest::newRow("a sale collected into no account") << "collected" << 200.0 << 200.0;
        QTest::newRow("a sale paid by a customer's payment spread over invoices") << "spread" << 500.0 << 0.0;
        QTest::newRow("a sale of an order with an advance") << "advance" << 300.0 << 0.0;
        QTest::newRow("a sale paid partly into the till, partly into no account") << "part" << 500.0 << 200.0;
        QTest::newRow("a purchase paid out of no account") << "purchase" << 150.0 << 150.0;
    }

    void onlyWhatNoAccountHoldsIsLinked()
    {
        QFETCH(QString, how);
        QFETCH(double, paid);
        QFETCH(double, offered);
        const bool sale = how != QLatin1String("purchase");
        const int item = stockedItem(QStringLiteral("Kettle"), 20);
        const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(till, 1000, true, QStringLiteral("Deposit"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("FLOAT"), QString(), &err),
                 qPrintable(err));
        QVERIFY(!dm().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                                   {QStringLiteral("name"), QStringLiteral("Karim")},
                                   {QStringLiteral("phone"), QStringLiteral("01911000000")}})
                     .isEmpty());

        QString id;
        if (how == QLatin1String("purchase")) {
            id = PurchaseFixture::postPurchase(PurchaseFixture::purchaseHeader(400, 150),
                                               {PurchaseFixture::purchaseLine(item, 8, 50)});
        } else if (how == QLatin1String("advance")) {
            QVariantMap order{{QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                              {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                              {QStringLiteral("order_date"), QStringLiteral("2026-03-10")},
                              {QStringLiteral("subtotal"), 500},
                              {QStringLiteral("discount"), 0},
                              {QStringLiteral("total"), 500},
                              {QStringLiteral("status"), QStringLiteral("Confirmed")},
                              {QStringLiteral("advance_amount"), 300},
                              {QStringLiteral("advance_payment_method"), QStringLiteral("Cash")},
                              {QStringLiteral("advance_account_id"), till}};
            const QString orderId = dm().createSaleOrder(order, {line(item, 5, 100)}, &err);
            QVERIFY2(!orderId.isEmpty(), qPrintable(err));
            id = dm().convertSaleOrderToSale(orderId, {}, &err);
        } else {
            QVariantMap h = header(500, QStringLiteral("CUS-1"));
            h.insert(QStringLiteral("paid"), how == QLatin1String("unposted") ? 200 : how == QLatin1String("part") ? 500 : 0);
            if (how == QLatin1String("part")) {
                h.insert(QStringLiteral("_cash_to_post"), 300);
                h.insert(QStringLiteral("_cash_account_id"), till);
            }
            id = dm().createSale(h, {line(item, 5, 100)}, &err);
            QVERIFY2(!id.isEmpty(), qPrintable(err));
            if (how == QLatin1String("collected"))
                QVERIFY2(dm().collectSaleDue(id, 200, QStringLiteral("Cash"), &err, 0, 0), qPrintable(err));
            if (how == QLatin1String("spread"))
                QVERIFY2(dm().collectCustomerDue(QStringLiteral("CUS-1"), 500, QStringLiteral("Cash"), &err, 0,
                                                 QStringLiteral("2026-03-11"), till),
                         qPrintable(err));
        }
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        QCOMPARE(paidOf(sale, id), paid);
        const double tillBefore = dm().getAccountBalance(till);

        std::optional<FinancialStatements::PaymentRow> row = reportRow(id);
        QVERIFY(row);
        QCOMPARE(row->amount, paid);
        QCOMPARE(row->unposted, offered);
        QCOMPARE(row->linked, offered < 0.005);

        if (offered < 0.005) {
            // The money sits in an account already: nothing is posted again.
            QVERIFY(!linkRow(*row, paid, till, &err));
            QCOMPARE(err, QStringLiteral("Payment %1 is already linked to an account.").arg(id));
            QCOMPARE(paidOf(sale, id), paid);
            QCOMPARE(dm().getAccountBalance(till), tillBefore);
            return;
        }
        // More than was taken into no account is not posted.
        QVERIFY(!linkRow(*row, paid + 100, till, &err));
        QCOMPARE(err, QStringLiteral("Only %1 of payment %2 was taken into no account; that is the part to link.")
                          .arg(QString::number(offered, 'f', 2), id));
        QCOMPARE(dm().getAccountBalance(till), tillBefore);

        QVERIFY2(linkRow(*row, row->unposted, till, &err), qPrintable(err));
        QCOMPARE(paidOf(sale, id), paid);
        QCOMPARE(dm().getAccountBalance(till), tillBefore + (sale ? offered : -offered));
        DocumentFigures::Figures figures;
        QVERIFY(DocumentFigures::ofRecords(dm().database(), sale ? DocumentFigures::Kind::Sale
                                                                 : DocumentFigures::Kind::Purchase,
                                           id, &figures));
        QCOMPARE(figures.paid, paid);
        row = reportRow(id);
        QVERIFY(row);
        QVERIFY(row->linked);
        QCOMPARE(row->unposted, 0.0);
        QCOMPARE(row->account, QStringLiteral("Till AC-Till"));
        // Linked once: the report's stale row, clicked again, posts nothing.
        QVERIFY(!linkRow(*row, offered, till, &err));
        QCOMPARE(err, QStringLiteral("Payment %1 is already linked to an account.").arg(id));
        QCOMPARE(dm().getAccountBalance(till), tillBefore + (sale ? offered : -offered));

        if (sale && paid < 500) {
            // The due collected later adds to what was paid, and nothing more.
            QVERIFY2(dm().collectSaleDueWithPayment(id, 50, QStringLiteral("Cash"), 0, till, QStringLiteral("2026-03-12"),
                                                    &err),
                     qPrintable(err));
            QCOMPARE(paidOf(true, id), paid + 50);
        }
    }

private:
    SaleSession m_session;
};

ORVANE_TEST_MAIN(TestPaymentLinks)
#include "tst_paymentlinks.moc"
