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
    void seedOfRepaymentsAndASalaryPaidApart();
    void seedOfAnOrderBilledTwice();
    void seedOfABatchOversoldAndChosen();
    void seedOfTwoBatchesOversoldAndASalary();
    void seedOfSalesOfABatchOversoldTakenBack();

private:
    void runDay(quint32 seed, int madeApart, int chosen, int oversoldTakenBack = -1);
};

void TestModulesDays::runDay(quint32 seed, int madeApart, int chosen, int oversoldTakenBack)
{
    ModulesRun::Run run(cloudStandinProgram());
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY2(run.sequence(seed, 14, &error), qPrintable(error));
    QCOMPARE(run.changesMadeApart(), madeApart);
    QCOMPARE(run.conflictsChosen(), chosen);
    if (oversoldTakenBack >= 0)
        QCOMPARE(run.oversoldTakenBack(), oversoldTakenBack);
}

// Two repayments of one loan made on the owner's two devices apart, twice, and a month's
// salary paid on both: every repayment kept, the salary paid once and its meeting listed.
void TestModulesDays::seedOfRepaymentsAndASalaryPaidApart()
{
    runDay(11, 3, 0);
}

// An order billed by the cashier and on the back office's device apart: both sales stand,
// the order carries one bill everywhere and the other is listed everywhere.
void TestModulesDays::seedOfAnOrderBilledTwice()
{
    runDay(15, 1, 0);
}

// A batch sold out on two devices apart, listed, and checked by the owner.
void TestModulesDays::seedOfABatchOversoldAndChosen()
{
    runDay(16, 1, 1);
}

// Two medicines' batches oversold apart by the cashier and the back office, and a salary
// paid on the owner's two devices.
void TestModulesDays::seedOfTwoBatchesOversoldAndASalary()
{
    runDay(65, 3, 0);
}

// Sales of batches oversold apart taken back five times, by returns on the form and the
// pharmacy tab and by expiry exchanges: every device reads each batch's ledger alike.
void TestModulesDays::seedOfSalesOfABatchOversoldTakenBack()
{
    runDay(39, 3, 0, 5);
}

ORVANE_TEST_GUILESS_MAIN(TestModulesDays)
#include "tst_modulesdays.moc"
