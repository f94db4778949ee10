// The three devices of one branch and a member of it with her own token, a cashier, a waiter
// or a technician, pushing forged records of every type between their steps
// (tests/sync/hostilerun.h): a few fixed days, each on devices set up for it. After each of
// her pushes nothing another device wrote reads otherwise on the server and every record of
// hers is taken, refused or met with its reason named; the pushes weighed on the devices
// leave every book of theirs as it was but for her own records, each kept aside with its
// reason; after every sync on every device its figures are its records' and its stock its
// movements'; at the end of the day the devices and the server agree. bench/sync/bench_hostile
// runs the long set.

#include "hostilerun.h"
#include "support/testmain.h"

#include <QtTest>

class TestHostileMember : public QObject
{
    Q_OBJECT

private slots:
    // One day each, so that the shards run them apart.
    void aCashiersDayWithHerRecordsKeptAside() { day(153, QStringLiteral("cashier"), 2); }
    void aWaitersDay() { day(73, QStringLiteral("waiter"), 1); }
    void aTechniciansDay() { day(23, QStringLiteral("technician"), 0); }
    void anotherCashiersDay() { day(9, QStringLiteral("cashier"), 1); }
    // Beside the owner's and the cashier's devices alone.
    void aWaitersDayBesideTwoTills() { day(43, QStringLiteral("waiter"), 1, false); }

private:
    // The day of `seed`: the member pushing is `role`, and of what the server took of hers
    // at least `keptAside` records are kept aside by the devices (a change to the forgeries
    // that takes them out fails here, to pick other days).
    void day(quint32 seed, const QString& role, int keptAside, bool withManager = true);
};

void TestHostileMember::day(quint32 seed, const QString& role, int keptAside, bool withManager)
{
    Hostile::Run run(cloudStandinProgram());
    run.devices().withManager = withManager;
    QString error;
    QVERIFY2(run.start(&error), qPrintable(error));
    QVERIFY2(run.sequence(seed, 20, &error), qPrintable(error));
    QCOMPARE(run.memberToday(), role);
    QVERIFY2(run.pushes() >= 10 && run.weighed() >= 4,
             qPrintable(QStringLiteral("%1 pushes, %2 weighed").arg(run.pushes()).arg(run.weighed())));
    QVERIFY2(!run.refusals().isEmpty(), "nothing of hers was refused");
    QVERIFY2(run.heldAside() >= keptAside, qPrintable(QStringLiteral("%1 kept aside").arg(run.heldAside())));
}

ORVANE_TEST_GUILESS_MAIN(TestHostileMember)
#include "tst_hostilemember.moc"
