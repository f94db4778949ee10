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
    void seedOfRepaymentsApartAndABatchOversold();
    void seedOfAnOrderBilledTwice();
    void seedOfASalaryPaidApartChosenAndABatchOversold();
    void seedOfAnOversoldBatchChosenAndItsSaleTakenBackTwiceApart();
    void seedOfSalesOfBatchesOversoldTakenBack();
    void seedOfALoanDeletedWhileRepaidApart();
    void seedOfSlipsPaidWhileCancelledApart();
    void seedOfASlipPaidWhileCancelledApartChosen();
    void seedOfALeaveRemovedApartAndADishChangedWhileMerged();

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

// A dish's quantity changed on the owner's device while the back office splits it off its
// order, a batch sold out on the owner's device and the cashier's apart (its sales taken back
// later), and one loan repaid on both of the owner's devices apart: the dish at its new
// quantity in the order it went to, both repayments kept, the batch listed once everywhere.
void TestModulesDays::seedOfRepaymentsApartAndABatchOversold()
{
    runDay(172, 3, 0, 2);
}

// An order billed by the cashier and in the back office apart: the order carries one bill
// everywhere, the other listed everywhere.
void TestModulesDays::seedOfAnOrderBilledTwice()
{
    runDay(125, 1, 0);
}

// A month's salary paid on the owner's two devices apart and chosen, and two batches sold out on
// two devices apart.
void TestModulesDays::seedOfASalaryPaidApartChosenAndABatchOversold()
{
    runDay(85, 3, 1, 1);
}

// A batch sold out on two devices apart, and more of one of its sales taken back on the owner's
// return form and the cashier's Returns tab apart than it sold: the second return listed
// everywhere, and the owner's choice of it kept.
void TestModulesDays::seedOfAnOversoldBatchChosenAndItsSaleTakenBackTwiceApart()
{
    runDay(334, 2, 1, 2);
}

// A month's salary paid on the owner's two devices apart, two batches sold out on the cashier's
// and the owner's apart, another month's slip paid in the back office while the owner cancels
// it and pays the month again, and one batch's sale taken back twice apart (good on the form,
// damaged on the Returns tab): every device reads the batches' ledgers alike.
void TestModulesDays::seedOfSalesOfBatchesOversoldTakenBack()
{
    runDay(202, 5, 0, 2);
}

// A loan deleted on the owner's device while the back office repays it apart, and a month's slip
// paid there while the owner cancels it: whichever reaches the server first stands, each meeting
// listed on every device once.
void TestModulesDays::seedOfALoanDeletedWhileRepaidApart()
{
    runDay(137, 2, 0);
}

// A month's slip paid on one of the owner's devices while the other cancels it, generates the
// month again and pays it, and another month's paid while cancelled, twice: whichever reaches
// the server first stands, listed once everywhere; and a day's attendance marked again alike on
// both devices apart, once.
void TestModulesDays::seedOfSlipsPaidWhileCancelledApart()
{
    runDay(43, 4, 0);
}

// A month's slip paid in the back office while the owner cancels it and pays the month again
// apart, its meeting then checked by the owner.
void TestModulesDays::seedOfASlipPaidWhileCancelledApartChosen()
{
    runDay(103, 1, 1);
}

// A leave recorded in the back office and removed on the owner's two devices apart is removed
// once; a dish's quantity changed in the back office while the owner merges its order into
// another, and that order billed there while the owner cancels it: the dish at its new quantity
// on the bill, which stands.
void TestModulesDays::seedOfALeaveRemovedApartAndADishChangedWhileMerged()
{
    runDay(133, 3, 0);
}

ORVANE_TEST_GUILESS_MAIN(TestModulesDays)
#include "tst_modulesdays.moc"
