// Three devices of one branch on the stand-in, the owner's, a cashier's and a manager's,
// work through `sequences` random days of `steps` steps each (tests/sync/threetillsrun.h):
// after every sync on every device every document's stored figures are what its records
// there make, stock is the sum of its movements and the sync kept within its bound of
// requests; at the end of each day the three devices and the server's copies agree and
// every meeting of two devices is listed on each, once. Prints the days run, the changes
// made apart, the most requests one sync made, the time, and on the first failure its seed,
// its steps and the line that runs the same days again (the devices keep what each day
// left, so a day is repeated with the days before it).
//
//   bench_threetills [sequences=300] [steps=14] [first seed=1]

#include "threetillsrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sequences = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 300;
    const int steps = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 14;
    const quint32 first = argc > 3 ? QString::fromLocal8Bit(argv[3]).toUInt() : 1u;
    // Quiet devices unless the caller asks for their logs (QT_LOGGING_RULES set).
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
    QTextStream out(stdout);
    ThreeTills::Run run(cloudStandinProgram());
    // ORVANE_TILLS_COUNTED=1: a till's figure that differs between devices is counted, not a failure.
    run.strictTills = !qEnvironmentVariableIsSet("ORVANE_TILLS_COUNTED");
    QString error;
    QElapsedTimer clock;
    clock.start();
    if (!run.start(&error)) {
        out << "the devices did not start: " << error << "\n";
        return 1;
    }
    const qint64 setupMs = clock.elapsed();
    int apart = 0;
    int chosen = 0;
    for (int i = 0; i < sequences; ++i) {
        const bool passed = run.sequence(first + quint32(i), steps, &error);
        apart += run.changesMadeApart();
        chosen += run.conflictsChosen();
        if (!passed) {
            out << "day " << i + 1 << " of " << sequences << " FAILED after "
                << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s: " << error << "\n"
                << "again: bench_threetills " << i + 1 << ' ' << steps << ' ' << first << "\n";
            return 2;
        }
        if ((i + 1) % 25 == 0) {
            out << (i + 1) << " days, " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s\n";
            out.flush();
        }
    }
    out << sequences << " days of " << steps << " steps on three devices (seeds " << first << " to "
        << first + quint32(sequences) - 1 << "): every figure its records', every stock its movements' after each of "
        << run.syncs() << " syncs, devices and server equal at the end of each day; " << apart
        << " changes made apart, each listed once, " << chosen << " conflicts chosen; at most " << run.mostPushes()
        << " push and " << run.mostPulls() << " pull requests in one sync; set-up "
        << QString::number(setupMs / 1000.0, 'f', 1) << " s, "
        << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s in all\n";
    if (run.tillsDiffer() > 0)
        out << "a till's figure differed between devices at the end of " << run.tillsDiffer()
            << " day(s); the first: " << run.firstTillsDifference() << "\n";
    return 0;
}
