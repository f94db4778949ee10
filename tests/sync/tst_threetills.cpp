// Three devices of one branch, the owner's, a cashier's and a manager's, each doing what its
// role may on the stand-in: a short fixed set of random days (tests/sync/threetillsrun.h).
// After every sync on every device every figure is what its records make, every stock the sum
// of its movements, and the sync ends within its bound of requests; at the end of each day
// the devices and the server's copies agree, each till's figure is the same on every device,
// nothing waits aside, and every change made on two devices apart is listed once on each.
// bench/sync/bench_threetills runs the long set.

#include "threetillsrun.h"
#include "support/testmain.h"

#include <QtTest>

class TestThreeTills : public QObject
{
    Q_OBJECT

private slots:
    void randomDaysOfThreeRoles_data();
    void randomDaysOfThreeRoles();
};

void TestThreeTills::randomDaysOfThreeRoles_data()
{
    // Days that hold changes made apart and the owner's choices: a change to the steps that
    // takes them out fails here, to pick others.
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("madeApart");
    QTest::addColumn<int>("chosen");
    QTest::newRow("seed 1") << 1u << 1 << 0;
    QTest::newRow("seed 6") << 6u << 1 << 1;
    QTest::newRow("seed 7") << 7u << 1 << 1;
    QTest::newRow("seed 11") << 11u << 2 << 0;
}

void TestThreeTills::randomDaysOfThreeRoles()
{
    QFETCH(quint32, seed);
    QFETCH(int, madeApart);
    QFETCH(int, chosen);
    ThreeTills::Run run(cloudStandinProgram());
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY2(run.sequence(seed, 14, &error), qPrintable(error));
    QCOMPARE(run.changesMadeApart(), madeApart);
    QCOMPARE(run.conflictsChosen(), chosen);
}

ORVANE_TEST_GUILESS_MAIN(TestThreeTills)
#include "tst_threetills.moc"
