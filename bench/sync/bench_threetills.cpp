// Three devices of one branch on the stand-in, the owner's, a cashier's and a manager's,
// work through `sequences` random days of `steps` steps each (tests/sync/threetillsrun.h):
// after every sync on every device every document's stored figures are what its records
// there make, stock is the sum of its movements and the sync kept within its bound of
// requests; after every step the balance sheet of every device that shows it stands on the
// openings recorded; at the end of each day the three devices and the server's copies agree
// and every meeting of two devices is listed on each, once. A day that fails is reported with
// its seed, its steps and the line that runs the same days again (the devices keep what each
// day left, so a day is repeated with the days before it since the devices were set up);
// the run then goes on with the next seed on new devices. Prints how many days passed, the
// changes made apart, the most requests one sync made and the time.
//
//   bench_threetills [sequences=300] [steps=14] [first seed=1]
//
// ORVANE_TILLS_COUNTED=1: a till's figure that differs between devices is counted, not a
// failure; ORVANE_SHEETS_COUNTED=1 the same for a balance sheet that does not stand on the
// openings (ORVANE_SHEETS_DETAIL=1: each with its sheet and the day's steps).
// ORVANE_KEEP_DEVICES=1: the devices' folders are kept (and named) for a look.
// ORVANE_PRINT_DAYS=1: the steps of the days that pass are printed too. ORVANE_MEET_APART=1:
// a purchase's returns may meet another device's apart (two returns of its last units), which
// is not listed yet. ORVANE_THREETILLS_BINS=1: the branch keeps its stock in bins (warehouse
// stock mode on, its Main Store). ORVANE_THREETILLS_BINS=midday: each day on new devices, the
// owner switches warehouse stock on at a step of the day drawn from its seed, with stock and
// sizes held and the other devices signed in.
// ORVANE_THREETILLS_LEAVE_OUT="delete sale,delete against collection": those kinds of step
// (named as a failure's steps name them, comma separated) are not taken, each drawn one a sync.
// ORVANE_THREETILLS_DEVICES=1 or 2: the owner's device alone, or with the cashier's.
// Each day the owner makes the manager a cashier at a step drawn from its seed and gives her
// role back one to three steps later, her window looking at neither (the day's other steps are
// drawn as without it); ORVANE_THREETILLS_ROLEBACK=0: her role stays as it is.
// ORVANE_THREETILLS_FIXED_KINDS=1: only the kinds of step the suite's fixed days draw (the
// days of a seed then as the suite runs them), none of those added since.

#include "threetillsrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>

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
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<ThreeTills::Run> run;
    quint32 setUpAt = first;
    int passed = 0;
    int apart = 0;
    int chosen = 0;
    int syncs = 0;
    int mostPushes = 0;
    int mostPulls = 0;
    int tillsDiffer = 0;
    int sheets = 0;
    int sheetsDiffer = 0;
    QString firstSheet;
    QStringList sheetDays;
    int sheetsNotShown = 0;
    int sheetsNamed = 0;
    int devices = 3;
    QString firstTills;
    qint64 setupMs = 0;
    const auto closeRun = [&] {
        if (!run)
            return;
        syncs += run->syncs();
        mostPushes = std::max(mostPushes, run->mostPushes());
        mostPulls = std::max(mostPulls, run->mostPulls());
        tillsDiffer += run->tillsDiffer();
        sheetsDiffer += run->sheetsDiffer();
        if (firstSheet.isEmpty())
            firstSheet = run->firstSheetDifference();
        sheetDays << run->sheetDays();
        sheets += run->sheetsChecked();
        sheetsNotShown += run->sheetsNotShown();
        sheetsNamed += run->sheetsNamed();
        devices = run->deviceCount();
        if (firstTills.isEmpty())
            firstTills = run->firstTillsDifference();
        run.reset();
    };
    QStringList failed;
    const bool binsMidDay = qEnvironmentVariable("ORVANE_THREETILLS_BINS") == QLatin1String("midday");
    int binsSwitched = 0;
    int rolesBack = 0;
    for (int i = 0; i < sequences; ++i) {
        const quint32 seed = first + quint32(i);
        QString error;
        if (!run) {
            QElapsedTimer setup;
            setup.start();
            run = std::make_unique<ThreeTills::Run>(cloudStandinProgram(),
                                                    qEnvironmentVariableIntValue("ORVANE_THREETILLS_DEVICES") > 0
                                                        ? qEnvironmentVariableIntValue("ORVANE_THREETILLS_DEVICES")
                                                        : 3);
            run->strictTills = !qEnvironmentVariableIsSet("ORVANE_TILLS_COUNTED");
            run->strictSheets = !qEnvironmentVariableIsSet("ORVANE_SHEETS_COUNTED");
            run->meetApart = qEnvironmentVariableIsSet("ORVANE_MEET_APART");
            run->binsMidDay = binsMidDay;
            run->roleBackMidDay = qEnvironmentVariable("ORVANE_THREETILLS_ROLEBACK") != QLatin1String("0");
            run->drawsLaterKinds = !qEnvironmentVariableIsSet("ORVANE_THREETILLS_FIXED_KINDS");
            for (const QString& name : qEnvironmentVariable("ORVANE_THREETILLS_LEAVE_OUT").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const ThreeTills::Step left = ThreeTills::stepNamed(name);
                if (left == ThreeTills::Step::Count) {
                    out << "no kind of step is named " << name << "\n";
                    return 1;
                }
                run->leftOut.insert(left);
            }
            if (!run->start(&error)) {
                out << "the devices did not start: " << error << "\n";
                return 1;
            }
            setupMs += setup.elapsed();
            setUpAt = seed;
        }
        const bool ok = run->sequence(seed, steps, &error);
        apart += run->changesMadeApart();
        chosen += run->conflictsChosen();
        binsSwitched += run->keepsBins() ? 1 : 0;
        rolesBack += run->rolesChangedBack();
        if (ok) {
            ++passed;
            if (qEnvironmentVariableIsSet("ORVANE_PRINT_DAYS"))
                out << "day of seed " << seed << " passed:\n" << run->steps() << "\n\n";
        } else {
            failed << QString::number(seed);
            out << "day of seed " << seed << " FAILED after " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
                << " s: " << error << "\n"
                << "again: bench_threetills " << seed - setUpAt + 1 << ' ' << steps << ' ' << setUpAt << "\n\n";
            out.flush();
            closeRun();
        }
        // The next day switches warehouse stock on again, on devices that keep none yet.
        if (binsMidDay)
            closeRun();
        if ((i + 1) % 25 == 0) {
            out << (i + 1) << " days, " << passed << " passed, " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
                << " s\n";
            out.flush();
        }
    }
    closeRun();
    out << passed << " of " << sequences << " days of " << steps << " steps on " << devices << " device(s) passed (seeds " << first
        << " to " << first + quint32(sequences) - 1 << (failed.isEmpty() ? QString() : QStringLiteral("; failed: ") + failed.join(QLatin1Char(' ')))
        << "): " << syncs << " syncs checked; " << apart << " changes made apart, " << chosen
        << " conflicts chosen; " << (binsMidDay ? QStringLiteral("warehouse stock switched on mid-day on %1 day(s); ").arg(binsSwitched) : QString())
        << (rolesBack > 0 ? QStringLiteral("the manager's role changed and given back on %1 day(s); ").arg(rolesBack) : QString())
        << sheets << " balance sheets read against the openings (" << sheetsNotShown
        << " not shown to the role, " << sheetsNamed << " earlier days differing where the sheet names its lines read as today); at most "
        << mostPushes << " push and " << mostPulls << " pull requests in one sync; set-up "
        << QString::number(setupMs / 1000.0, 'f', 1) << " s, " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
        << " s in all\n";
    if (tillsDiffer > 0)
        out << "a till's figure differed between devices at the end of " << tillsDiffer << " day(s); the first: " << firstTills
            << "\n";
    if (sheetsDiffer > 0)
        out << "a balance sheet did not stand on the openings on " << sheetsDiffer << " day(s):\n  " << sheetDays.join(QStringLiteral("\n  "))
            << "\nthe first: " << firstSheet << "\n";
    return passed == sequences ? 0 : 2;
}
