// Three devices of one pharmacy that also cooks, makes goods, pays its staff, repays a loan
// and sells on installments: the owner's, her second device in the back office and a
// cashier's, each doing what its role may on the stand-in, a few fixed random days
// (tests/sync/modulesrun.h). After every sync on every device each module's figures are what
// its records make and stock the sum of its movements; at the end of each day the devices and
// the server's copies agree, nothing waits aside, and every meeting of two devices is listed
// on each device, as often as it was met. bench/sync/bench_modulesdays runs the long set.

#include "modulesrun.h"
#include "support/testmain.h"

#include <QtTest>

class TestModulesDays : public QObject
{
    Q_OBJECT

private slots:
    // Each a day of its own (a shard each): the seeds hold changes made apart, meetings listed
    // and chosen; a change to the steps that takes them out fails here, to pick others.
    void seedOfASalaryPaidTwice();
    void seedOfABatchOversold();
    void seedOfRepaymentsApart();

private:
    void runDay(quint32 seed, int madeApart, int chosen);
};

void TestModulesDays::runDay(quint32 seed, int madeApart, int chosen)
{
    ModulesRun::Run run(cloudStandinProgram());
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY2(run.sequence(seed, 14, &error), qPrintable(error));
    QCOMPARE(run.changesMadeApart(), madeApart);
    QCOMPARE(run.conflictsChosen(), chosen);
}

void TestModulesDays::seedOfASalaryPaidTwice()
{
    runDay(1, 1, 0);
}

void TestModulesDays::seedOfABatchOversold()
{
    runDay(2, 1, 0);
}

void TestModulesDays::seedOfRepaymentsApart()
{
    runDay(3, 1, 0);
}

ORVANE_TEST_GUILESS_MAIN(TestModulesDays)
#include "tst_modulesdays.moc"
