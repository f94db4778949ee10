// Three devices of one branch, the owner's, a cashier's and a manager's, each doing what its
// role may on the stand-in: a short fixed set of random days (tests/sync/threetillsrun.h).
// After every sync on every device every figure is what its records make, every stock the sum
// of its movements, and the sync ends within its bound of requests; at the end of each day
// the devices and the server's copies agree, each till's figure is the same on every device,
// nothing waits aside, and every change made on two devices apart is listed once on each;
// after every step the balance sheet of every device stands on the openings recorded. Each day
// of the three devices the owner also makes the manager a cashier and gives her role back, her
// window looking at neither. bench/sync/bench_threetills runs the long set.

#include "threetillsrun.h"
#include "support/testmain.h"

#include <QtTest>

class TestThreeTills : public QObject
{
    Q_OBJECT

private slots:
    void randomDaysOfThreeRoles_data();
    void randomDaysOfThreeRoles();
    void moreRandomDaysOfThreeRoles_data();
    void moreRandomDaysOfThreeRoles();
    void randomDaysOfFewerDevicesAndFaults_data();
    void randomDaysOfFewerDevicesAndFaults();
};

namespace {

void threeTillsColumns()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("devices");
    QTest::addColumn<int>("madeApart");
    QTest::addColumn<int>("chosen");
    QTest::addColumn<bool>("binsMidDay");
}

void runThreeTillsDay()
{
    QFETCH(quint32, seed);
    QFETCH(int, devices);
    QFETCH(int, madeApart);
    QFETCH(int, chosen);
    QFETCH(bool, binsMidDay);
    ThreeTills::Run run(cloudStandinProgram(), devices);
    run.binsMidDay = binsMidDay;
    // With the manager's device, her role is lowered and given back at steps of their own.
    run.roleBackMidDay = true;
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY2(run.sequence(seed, 14, &error), qPrintable(error));
    QCOMPARE(run.changesMadeApart(), madeApart);
    QCOMPARE(run.conflictsChosen(), chosen);
    QCOMPARE(run.keepsBins(), binsMidDay);
    // Every step read the balance sheet of every device against the openings.
    QCOMPARE(run.sheetsChecked(), 15 * devices);
}

} // namespace

void TestThreeTills::randomDaysOfThreeRoles_data()
{
    // Days that hold changes made apart and the owner's choices: a change to the steps that
    // takes them out fails here, to pick others. Among them: a branch added mid-day, one serial
    // unit sold on the cashier's till and another device apart, bins added by hand, exchanges
    // and a Link Account made on two devices apart, a deletion met by a return, transfers
    // received in part on two devices, backups restored (one taken before a deletion was
    // sent), an edit and a deletion made on one device beside a change apart, purchase returns
    // beside the purchase's deletion, and the owner's choices reaching the server before and
    // after the deletions and changes that meet them.
    threeTillsColumns();
    QTest::newRow("seed 5") << 5u << 3 << 2 << 2 << false;
    QTest::newRow("seed 18") << 18u << 3 << 4 << 1 << false;
}

void TestThreeTills::randomDaysOfThreeRoles()
{
    runThreeTillsDay();
}

void TestThreeTills::moreRandomDaysOfThreeRoles_data()
{
    threeTillsColumns();
    QTest::newRow("seed 29") << 29u << 3 << 2 << 1 << false;
    QTest::newRow("seed 87") << 87u << 3 << 3 << 1 << false;
}

void TestThreeTills::moreRandomDaysOfThreeRoles()
{
    runThreeTillsDay();
}

void TestThreeTills::randomDaysOfFewerDevicesAndFaults_data()
{
    // The owner's device alone, or with the cashier's; a day that switches warehouse stock on
    // at a step of its own, with stock and sizes held and every device signed in; the next push
    // pages cut short after their first records, then a deletion that reaches the server
    // before the owner's choice it meets.
    threeTillsColumns();
    QTest::newRow("seed 4, two devices") << 4u << 2 << 3 << 1 << false;
    QTest::newRow("seed 2, the owner's device alone") << 2u << 1 << 0 << 0 << false;
    QTest::newRow("seed 30, warehouse stock switched on mid-day") << 30u << 3 << 2 << 1 << true;
    QTest::newRow("seed 62, cut pushes before a deletion that reaches the server before the choice")
        << 62u << 3 << 2 << 2 << false;
}

void TestThreeTills::randomDaysOfFewerDevicesAndFaults()
{
    runThreeTillsDay();
}

ORVANE_TEST_GUILESS_MAIN(TestThreeTills)
#include "tst_threetills.moc"
