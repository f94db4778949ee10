// A document's figures on two devices are what its records there make, whatever device
// wrote them and in whatever order they arrived: a collection taken as the Sales list takes
// it counts once on the other device (and an edit there afterwards keeps it), the day of a
// 1,800 credit sale with a return and collections on both devices ends at the figures its
// records make on both and on the server, and a short fixed set of random days does too, with
// the invoices changed on both devices apart listed as conflicts.

#include "figuresrun.h"
#include "support/testmain.h"

#include <QtTest>

class TestTwoTillsFigures : public QObject
{
    Q_OBJECT

private slots:
    void aCollectionCountsOnceOnTheOtherDevice();
    void theDayOfTheEighteenHundredSale();
    void randomDaysKeepEveryFigureItsRecords_data();
    void randomDaysKeepEveryFigureItsRecords();
};

namespace {

// "<total>|<paid>|<due>" of the sale in the device's figures of the branch.
QString figuresOf(ShopTill& device, const QString& branch, const QString& sale)
{
    QString error;
    for (const QJsonValue& row :
         device.json(QStringLiteral("figures ") + branch, &error).toObject().value(QStringLiteral("sales")).toArray()) {
        const QString text = row.toString();
        if (text.section(QLatin1Char('|'), 0, 0) == sale)
            return text.section(QLatin1Char('|'), 1, 3);
    }
    return QStringLiteral("none: ") + error;
}

} // namespace

// A sale of 500 paid 200 and a collection of 100 on one device read 500 / 300 / 200 on the
// other, which neither sends 400 back nor, when it edits the sale afterwards, takes the 300
// for anything but what the till holds.
void TestTwoTillsFigures::aCollectionCountsOnceOnTheOtherDevice()
{
    FiguresRun::Run run(cloudStandinProgram());
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    ShopTill& a = run.a();
    ShopTill& b = run.b();
    const QString sale = a.ask(QStringLiteral("sell P1 1 CUS-1 200 500")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!a.ask(QStringLiteral("collect ") + sale + QStringLiteral(" 100")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!b.ask(QStringLiteral("sync")).isEmpty());
    QCOMPARE(figuresOf(a, QStringLiteral("MAIN"), sale), QStringLiteral("500.00|300.00|200.00"));
    QCOMPARE(figuresOf(b, QStringLiteral("MAIN"), sale), QStringLiteral("500.00|300.00|200.00"));

    // The cashier on B edits the invoice (one more unit) and saves the paid amount it shows.
    QVERIFY(!b.ask(QStringLiteral("editsale ") + sale + QStringLiteral(" 2 300")).isEmpty());
    QCOMPARE(figuresOf(b, QStringLiteral("MAIN"), sale), QStringLiteral("1000.00|300.00|700.00"));
    QVERIFY2(run.settle(&error), qPrintable(error));
    QCOMPARE(figuresOf(a, QStringLiteral("MAIN"), sale), QStringLiteral("1000.00|300.00|700.00"));
    // The 300 is what the till took, on both devices.
    QString why;
    const QJsonArray till = a.json(QStringLiteral("digest MAIN"), &why).toObject().value(QStringLiteral("accounts")).toArray();
    QCOMPARE(till, b.json(QStringLiteral("digest MAIN"), &why).toObject().value(QStringLiteral("accounts")).toArray());
    QVERIFY2(compactJson(till).contains(QStringLiteral("1300.00")), qPrintable(compactJson(till)));
}

// The day of the report: the cashier sells 1,800 on credit, 1,000 paid, and takes 480 back;
// the owner collects 200; the cashier, offline, collects 100; both restart. Every device and
// the server end at 1,320 / 1,300 / 20, and the cashier can collect the last 20.
void TestTwoTillsFigures::theDayOfTheEighteenHundredSale()
{
    FiguresRun::Run run(cloudStandinProgram());
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    ShopTill& owner = run.a();
    ShopTill& cashier = run.b();
    const QString sale = cashier.ask(QStringLiteral("sell P1 15 CUS-1 1000 120")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!cashier.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 4 0")).isEmpty());
    QVERIFY(!cashier.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("collect ") + sale + QStringLiteral(" 200")).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sync")).isEmpty());

    run.standin().addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!cashier.ask(QStringLiteral("collect ") + sale + QStringLiteral(" 100")).isEmpty());
    cashier.ask(QStringLiteral("sync"));
    owner.stop();
    cashier.stop();
    QVERIFY2(owner.start(&error), qPrintable(error));
    QVERIFY2(cashier.start(&error), qPrintable(error));
    QVERIFY(!owner.ask(QStringLiteral("restore")).isEmpty());
    QVERIFY(!cashier.ask(QStringLiteral("restore")).isEmpty());
    QVERIFY2(run.settle(&error), qPrintable(error));

    for (ShopTill* device : {&owner, &cashier})
        QCOMPARE(figuresOf(*device, QStringLiteral("MAIN"), sale), QStringLiteral("1320.00|1300.00|20.00"));
    QString why;
    QCOMPARE(owner.json(QStringLiteral("digest MAIN"), &why).toObject().value(QStringLiteral("dues")).toArray(),
             QJsonArray{QStringLiteral("CUS-1|20.00")});
    QVERIFY2(!cashier.ask(QStringLiteral("collect ") + sale + QStringLiteral(" 20"), &why).isEmpty(), qPrintable(why));
    QVERIFY2(run.settle(&error), qPrintable(error));
    QCOMPARE(figuresOf(owner, QStringLiteral("MAIN"), sale), QStringLiteral("1320.00|1320.00|0.00"));
}

void TestTwoTillsFigures::randomDaysKeepEveryFigureItsRecords_data()
{
    // Days that hold changes made apart on both devices (and, for the first, the owner's
    // choice of one): a change to the steps that takes them out fails here, to pick others.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("madeApart");
    QTest::addColumn<int>("chosen");
    QTest::newRow("seed 2") << 2u << 1 << 1;
    QTest::newRow("seed 12") << 12u << 2 << 0;
    QTest::newRow("seed 17") << 17u << 2 << 0;
    QTest::newRow("seed 21") << 21u << 1 << 0;
}

void TestTwoTillsFigures::randomDaysKeepEveryFigureItsRecords()
{
    QFETCH(quint32, seed);
    QFETCH(int, madeApart);
    QFETCH(int, chosen);
    FiguresRun::Run run(cloudStandinProgram());
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY2(run.sequence(seed, 12, &error), qPrintable(error));
    QCOMPARE(run.changesMadeApart(), madeApart);
    QCOMPARE(run.conflictsChosen(), chosen);
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsFigures)
#include "tst_twotillsfigures.moc"
