// The three devices of one branch on the stand-in (bench_threetills) and a member of the
// branch with her own token, a cashier, a waiter or a technician, pushing forged records of
// every type between their steps (tests/sync/hostilerun.h): after each of her pushes nothing
// another device wrote reads otherwise on the server and every record of hers is taken,
// refused or met with its reason named; every other turn of hers is weighed on the devices,
// whose books read as before but for her own records, each kept aside with its reason; after
// every sync on every device its figures are its records', its stock its movements'. A day
// that fails is reported with its seed and steps; the run goes on with the next seed on new
// devices. Prints the days passed, the syncs checked, her pushes and records, the refusals by
// reason, the most requests one sync made and the time.
//
//   bench_hostile [sequences=200] [steps=20] [first seed=1]
//
// ORVANE_HOSTILE_LEAVE_OUT="number,entry": those kinds of forgery (as hostilerun.h names
// them, comma separated) are not pushed. ORVANE_THREETILLS_LEAVE_OUT as for bench_threetills.
// ORVANE_HOSTILE_DAYS=1: each day that passes is printed with the member and what she pushed.
// ORVANE_HOSTILE_DEVICES=2: beside the owner's and the cashier's devices alone, two tills of
// the branch, in place of three.

#include "hostilerun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sequences = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int steps = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 20;
    const quint32 first = argc > 3 ? QString::fromLocal8Bit(argv[3]).toUInt() : 1u;
    // Quiet devices unless the caller asks for their logs (QT_LOGGING_RULES set).
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
    QTextStream out(stdout);
    const int tills = qEnvironmentVariableIntValue("ORVANE_HOSTILE_DEVICES") == 2 ? 2 : 3;
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<Hostile::Run> run;
    quint32 setUpAt = first;
    int passed = 0;
    int syncs = 0;
    qint64 pushRequests = 0;
    qint64 pullRequests = 0;
    int mostPushes = 0;
    int mostPulls = 0;
    int pushes = 0;
    int records = 0;
    int taken = 0;
    int weighed = 0;
    int held = 0;
    QMap<QString, int> refusals;
    qint64 setupMs = 0;
    const auto closeRun = [&] {
        if (!run)
            return;
        syncs += run->devices().syncs();
        pushRequests += run->devices().pushRequests();
        pullRequests += run->devices().pullRequests();
        mostPushes = std::max(mostPushes, run->devices().mostPushes());
        mostPulls = std::max(mostPulls, run->devices().mostPulls());
        pushes += run->pushes();
        records += run->recordsPushed();
        taken += run->recordsTaken();
        weighed += run->weighed();
        held += run->heldAside();
        for (auto it = run->refusals().cbegin(); it != run->refusals().cend(); ++it)
            refusals[it.key()] += it.value();
        run.reset();
    };
    QStringList failed;
    for (int i = 0; i < sequences; ++i) {
        const quint32 seed = first + quint32(i);
        QString error;
        if (!run) {
            QElapsedTimer setup;
            setup.start();
            run = std::make_unique<Hostile::Run>(cloudStandinProgram());
            run->devices().withManager = tills == 3;
            for (const QString& name : qEnvironmentVariable("ORVANE_HOSTILE_LEAVE_OUT").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const Hostile::Forge left = Hostile::forgeNamed(name);
                if (left == Hostile::Forge::Count) {
                    out << "no kind of forgery is named " << name << "\n";
                    return 1;
                }
                run->leftOut.insert(left);
            }
            for (const QString& name : qEnvironmentVariable("ORVANE_THREETILLS_LEAVE_OUT").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const ThreeTills::Step left = ThreeTills::stepNamed(name);
                if (left == ThreeTills::Step::Count) {
                    out << "no kind of step is named " << name << "\n";
                    return 1;
                }
                run->devices().leftOut.insert(left);
            }
            if (!run->start(&error)) {
                out << "the devices did not start: " << error << "\n";
                return 1;
            }
            setupMs += setup.elapsed();
            setUpAt = seed;
        }
        const int pushedBefore = run->pushes();
        const int takenBefore = run->recordsTaken();
        const int heldBefore = run->heldAside();
        const int weighedBefore = run->weighed();
        if (run->sequence(seed, steps, &error)) {
            ++passed;
            if (qEnvironmentVariableIsSet("ORVANE_HOSTILE_DAYS"))
                out << "day of seed " << seed << " (" << run->memberToday() << "): " << run->pushes() - pushedBefore
                    << " pushes, " << run->recordsTaken() - takenBefore << " taken, " << run->heldAside() - heldBefore
                    << " kept aside, " << run->weighed() - weighedBefore << " weighed\n";
        } else {
            failed << QString::number(seed);
            out << "day of seed " << seed << " FAILED after " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
                << " s: " << error << "\n"
                << "again: bench_hostile " << seed - setUpAt + 1 << ' ' << steps << ' ' << setUpAt << "\n\n";
            out.flush();
            closeRun();
        }
        if ((i + 1) % 25 == 0) {
            out << (i + 1) << " days, " << passed << " passed, " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
                << " s\n";
            out.flush();
        }
    }
    closeRun();
    out << passed << " of " << sequences << " days of " << steps << " steps with a hostile member beside " << tills
        << " devices passed (seeds " << first
        << " to " << first + quint32(sequences) - 1
        << (failed.isEmpty() ? QString() : QStringLiteral("; failed: ") + failed.join(QLatin1Char(' '))) << "): " << syncs
        << " syncs checked; the member pushed " << pushes << " pages of " << records << " records, " << taken
        << " taken, " << weighed << " pushes weighed on every device's books, " << held
        << " of her records kept aside; " << QString::number(syncs > 0 ? double(pushRequests) / syncs : 0.0, 'f', 2)
        << " push and " << QString::number(syncs > 0 ? double(pullRequests) / syncs : 0.0, 'f', 2)
        << " pull requests a sync, at most " << mostPushes << " push and " << mostPulls
        << " pull requests in one sync; set-up " << QString::number(setupMs / 1000.0, 'f', 1) << " s, "
        << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s in all\n";
    out << "refused or met, by reason:\n";
    for (auto it = refusals.cbegin(); it != refusals.cend(); ++it)
        out << "  " << it.value() << "  " << it.key() << "\n";
    return passed == sequences ? 0 : 2;
}
