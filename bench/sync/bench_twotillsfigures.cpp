// Two shop devices of one owner on the stand-in work through `sequences` random days of
// `steps` steps each (tests/sync/figuresrun.h): after every sync on every device every
// document's stored figures must be what its records there make, and at the end of each day
// both devices and the server's copies agree and every invoice changed on both apart is in
// the conflicts list; after every step the balance sheet of each device stands on the
// openings recorded. Prints the days run, how many changes made apart were listed, the time
// they took and, on the first failure, its seed, its steps and the line that runs the same
// days again (the devices keep what each day left, so a day is repeated with the days before
// it).
//
//   bench_twotillsfigures [sequences=300] [steps=14] [first seed=1]
//
// ORVANE_KEEP_DEVICES=1: the devices' folders are kept (and named) for a look.

#include "figuresrun.h"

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
    FiguresRun::Run run(cloudStandinProgram());
    QString error;
    if (!run.start(&error)) {
        out << "the devices did not start: " << error << "\n";
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    int apart = 0;
    int chosen = 0;
    for (int i = 0; i < sequences; ++i) {
        const bool passed = run.sequence(first + quint32(i), steps, &error);
        apart += run.changesMadeApart();
        chosen += run.conflictsChosen();
        if (!passed) {
            out << "day " << i + 1 << " of " << sequences << " FAILED after "
                << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s: " << error << "\n"
                << "again: bench_twotillsfigures " << i + 1 << ' ' << steps << ' ' << first << "\n";
            return 2;
        }
        if ((i + 1) % 25 == 0) {
            out << (i + 1) << " days, " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s\n";
            out.flush();
        }
    }
    out << sequences << " days of " << steps << " steps on two devices: every figure its records' after every sync, "
        << "devices and server equal at the end of each; " << apart << " invoices changed on both apart, each "
        << "listed, " << chosen << " conflicts chosen; " << run.sheetsChecked()
        << " balance sheets read against the openings; " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
        << " s\n";
    return 0;
}
