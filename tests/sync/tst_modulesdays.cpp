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
    void seedOfRepaymentsApartAndAnOrderBilledTwice();
    void seedOfASalaryPaidApartChosenAndABatchOversold();
    void seedOfTwoBatchesOversoldAndASalaryChosen();
    void seedOfSalesOfABatchOversoldTakenBack();
    void seedOfALoanDeletedWhileRepaidApart();
    void seedOfALeaveRemovedApart();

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

// An order billed by the owner and on the back office's device apart, and one loan repaid on
// both of the owner's devices apart, twice: every repayment kept, the order carries one bill
// everywhere and the other is listed everywhere.
void TestModulesDays::seedOfRepaymentsApartAndAnOrderBilledTwice()
{
    runDay(63, 3, 0);
}

// A month's salary paid on the owner's two devices apart and chosen, an order billed twice and a
// batch sold out on two devices apart.
void TestModulesDays::seedOfASalaryPaidApartChosenAndABatchOversold()
{
    runDay(17, 3, 1);
}

// Two batches sold out on two devices apart and a salary paid on both of the owner's devices,
// one of the meetings checked by the owner.
void TestModulesDays::seedOfTwoBatchesOversoldAndASalaryChosen()
{
    runDay(24, 3, 1);
}

// Sales of a batch oversold apart taken back twice, by returns on the form: every device reads
// the batch's ledger alike.
void TestModulesDays::seedOfSalesOfABatchOversoldTakenBack()
{
    runDay(73, 1, 0, 2);
}

// A loan deleted on the back office's device while the owner repays it apart: whichever reaches
// the server first stands, and the meeting is listed on every device once; then a batch sold
// out on two devices apart.
void TestModulesDays::seedOfALoanDeletedWhileRepaidApart()
{
    runDay(20, 2, 0);
}

// A leave removed on the owner's two devices apart is removed once; a batch oversold apart and
// a sale of it taken back.
void TestModulesDays::seedOfALeaveRemovedApart()
{
    runDay(39, 2, 0, 1);
}

ORVANE_TEST_GUILESS_MAIN(TestModulesDays)
#include "tst_modulesdays.moc"
