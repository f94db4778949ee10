// A payment taken on one device and deleted on another that pulled it, each device its own
// program on one loopback server: the owner's, the branch manager's and the cashier's, all
// working in Station.
//
// A customer's payment over her invoices, a supplier's over her purchases and an invoice's own
// payment are deleted as the party payments list and the invoice payments dialog delete them,
// on a device that holds the payment only as pulled: the deletion is taken whole there (the
// payment, what it settled on each invoice, its posting) and reaches every device once, each
// reading its documents, dues, advance, till, stock and balance sheet as before the payment.
// Between the two the payment histories list the payment alike on every device that reads them.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

class TestPulledDues : public QObject
{
    Q_OBJECT

private slots:
    void aPulledCustomerPaymentDeleted_data();
    void aPulledCustomerPaymentDeleted();
    void aPulledSupplierOrInvoicePaymentDeleted_data();
    void aPulledSupplierOrInvoicePaymentDeleted();

private:
    void columns();
};

namespace {

struct DueStation : StationCrew
{
    QString knownTill(ShopTill& device)
    {
        for (const QJsonValue& v : digest(device).value(QStringLiteral("known")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == QLatin1String("Station Cash"))
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    QString waiting(ShopTill& device)
    {
        const QJsonArray unsent = device.json(QStringLiteral("rows SELECT record_type||'|'||status FROM sync_outbox "
                                                             "WHERE status NOT IN ('synced')"),
                                              &error)
                                      .toArray();
        return heldBack(device) + (unsent.isEmpty() ? QString() : QStringLiteral(" unsent ") + compactJson(unsent));
    }
    // The payments the customer's and the supplier's histories list on each device, one line a
    // device (on the owner's and the manager's alone: a cashier is not served a supplier's).
    QString histories(bool everyDevice = true)
    {
        QStringList lines;
        for (ShopTill* device : all())
            if (everyDevice || device != cashier.get())
            lines << reply(*device, QStringLiteral("payhistory CUS-1 SUP-1")).section(QLatin1Char(' '), 2);
        return lines.join(QLatin1Char('\n'));
    }
    // What each device reads of the party's documents and dues, the till, P2 and the books, one
    // line a device.
    QString readings()
    {
        QStringList lines;
        for (ShopTill* device : all()) {
            const QJsonObject f = figures(*device);
            lines << QStringLiteral("%1 sales %2 purchases %3 dues %4 P2 %5 till %6 knows %7 sheet %8 open %9%10")
                         .arg(device->name, compactJson(f.value(QStringLiteral("sales")).toArray()),
                              compactJson(f.value(QStringLiteral("purchases")).toArray()),
                              reply(*device, QStringLiteral("duefigures CUS-1 SUP-1")).section(QLatin1Char(' '), 2),
                              stock(*device, QStringLiteral("P2")), till(*device), knownTill(*device), sheet(*device),
                              QString::number(conflicts(*device).size()), waiting(*device));
        }
        return lines.join(QLatin1Char('\n'));
    }
};

} // namespace

// Each row: what the taking device does first (everybody syncs after), the payment it takes,
// and the deleting device's undo of it ("%1": the first steps' last document).
void TestPulledDues::columns()
{
    QTest::addColumn<QString>("taker");
    QTest::addColumn<QStringList>("first");
    QTest::addColumn<QString>("payment");
    QTest::addColumn<QString>("deleter");
    QTest::addColumn<QString>("undo");
}

// The older sale is open, the newer was half paid at the till: the collection went on the
// older one, and its deletion takes it off that one, not the newer one's own payment.
void TestPulledDues::aPulledCustomerPaymentDeleted_data()
{
    columns();
    QTest::newRow("a customer's collection by the manager, deleted on the owner's device")
        << "manager" << QStringList{QStringLiteral("sell P2 1 CUS-1 0"), QStringLiteral("sell P2 1 CUS-1 500")}
        << "collectcustomer CUS-1 300" << "owner" << "uncollect CUS-1";
    QTest::newRow("a customer's collection by the owner, deleted on the manager's device")
        << "owner" << QStringList{QStringLiteral("sell P2 1 CUS-1 0"), QStringLiteral("sell P2 1 CUS-1 500")}
        << "collectcustomer CUS-1 300" << "manager" << "uncollect CUS-1";
}

void TestPulledDues::aPulledCustomerPaymentDeleted()
{
    aPulledSupplierOrInvoicePaymentDeleted();
}

// The supplier's payment goes on the oldest purchase, the owner's stock of P1; the invoice's
// payment is the Sales list's collection on one sale.
void TestPulledDues::aPulledSupplierOrInvoicePaymentDeleted_data()
{
    columns();
    QTest::newRow("a supplier's payment by the manager, deleted on the owner's device")
        << "manager" << QStringList{QStringLiteral("walkin P1 1 Walk_In 1000"), QStringLiteral("purchase P2 1 0")}
        << "paysupplierdue SUP-1 150" << "owner" << "uncollect SUP-1";
    QTest::newRow("an invoice's own payment by the manager, deleted on the owner's device")
        << "manager" << QStringList{QStringLiteral("sell P2 2 CUS-1 0")} << "collect %1 300" << "owner" << "unpay %1";
}

void TestPulledDues::aPulledSupplierOrInvoicePaymentDeleted()
{
    QFETCH(QString, taker);
    QFETCH(QStringList, first);
    QFETCH(QString, payment);
    QFETCH(QString, deleter);
    QFETCH(QString, undo);
    DueStation s;
    QVERIFY2(s.startDevices() && s.setUpShop(QStringLiteral("dues.test"), QStringLiteral("Corner_Shop"),
                                             {QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")}),
             qPrintable(s.error));
    ShopTill& taking = *s.named(taker);
    ShopTill& deleting = *s.named(deleter);
    QString doc;
    for (const QString& step : std::as_const(first)) {
        doc = s.answer(taking, step);
        QVERIFY2(!doc.isEmpty(), qPrintable(s.error));
    }
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString before = s.readings();
    const QString historiesBefore = s.histories();

    QVERIFY2(s.done(taking, payment.arg(doc)), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.readings() != before, "the payment changed nothing to read");
    // The owner and the manager list the payment as the taking device does.
    const QString listed = s.reply(taking, QStringLiteral("payhistory CUS-1 SUP-1")).section(QLatin1Char(' '), 2);
    QCOMPARE(s.histories(false), QStringList(2, listed).join(QLatin1Char('\n')));

    QVERIFY2(s.done(deleting, undo.arg(doc)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(), before);
    QCOMPARE(s.histories(), historiesBefore);
    for (ShopTill* device : s.all()) {
        const QString sheet = s.sheet(*device);
        QVERIFY2(sheet == QLatin1String("0 0") || sheet == QLatin1String("notshown"),
                 qPrintable(device->name + QStringLiteral(" balance sheet off its openings: ") + sheet));
    }
    // Taken back once: the payment is gone from the device that took it too.
    QVERIFY(!s.done(taking, undo.arg(doc)));
}

ORVANE_TEST_MAIN(TestPulledDues)
#include "tst_pulleddues.moc"
