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
    void seedOfRepaymentsApartTwoBatchesOversoldAndALeaveRemovedApart();
    void seedOfASalaryPaidApartAndAnOrderBilledTwice();
    void seedOfASalaryPaidApartChosenAndABatchOversold();
    void seedOfAnOversoldBatchChosen();
    void seedOfSalesOfBatchesOversoldTakenBack();
    void seedOfALoanDeletedWhileRepaidApart();
    void seedOfASlipPaidWhileCancelledApart();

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

// Two batches sold out on two devices apart, one loan repaid on both of the owner's devices
// apart and a leave removed on both: every repayment kept, each batch listed once everywhere,
// the leave removed once.
void TestModulesDays::seedOfRepaymentsApartTwoBatchesOversoldAndALeaveRemovedApart()
{
    runDay(24, 4, 0);
}

// A month's salary paid on the owner's two devices apart and an order billed on two devices
// apart: paid once and billed once, the second payment and the second bill listed everywhere.
void TestModulesDays::seedOfASalaryPaidApartAndAnOrderBilledTwice()
{
    runDay(66, 2, 0);
}

// A month's salary paid on the owner's two devices apart and chosen, and a batch sold out on two
// devices apart.
void TestModulesDays::seedOfASalaryPaidApartChosenAndABatchOversold()
{
    runDay(17, 2, 1);
}

// A batch sold out on two devices apart, its meeting checked by the owner.
void TestModulesDays::seedOfAnOversoldBatchChosen()
{
    runDay(112, 1, 1);
}

// Two batches sold out on two devices apart and sales of them taken back three times: every
// device reads the batches' ledgers alike.
void TestModulesDays::seedOfSalesOfBatchesOversoldTakenBack()
{
    runDay(67, 3, 0, 3);
}

// A loan deleted on the back office's device while the owner repays it apart: whichever reaches
// the server first stands, and the meeting is listed on every device once; a salary paid on
// two devices apart.
void TestModulesDays::seedOfALoanDeletedWhileRepaidApart()
{
    runDay(51, 2, 0);
}

// A month's slip paid on one of the owner's devices while the other cancels it apart: whichever
// reaches the server first stands, listed once everywhere; a batch oversold apart and a sale of
// it taken back.
void TestModulesDays::seedOfASlipPaidWhileCancelledApart()
{
    runDay(43, 2, 0, 1);
}

ORVANE_TEST_GUILESS_MAIN(TestModulesDays)
#include "tst_modulesdays.moc"
