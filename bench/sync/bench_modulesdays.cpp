// Three devices of one pharmacy that also cooks, makes goods, pays its staff, repays a loan
// and sells on installments, the owner's, her back office's and a cashier's, and a till of the
// owner's that joins mid-day (tests/sync/modulesjoin.h), work through `sequences` random days
// of `steps` steps each (tests/sync/modulesrun.h): after every sync
// on every device each module's stored figures are what its records there make, stock is the
// sum of its movements, the balance sheet stands on the openings recorded and the sync kept
// within its bound of requests (tests/sync/syncchecks.h); at the end of each day
// the three devices and the server's copies agree and every meeting of two devices is listed
// on each as often as it was met. A day that fails is reported with its seed, its steps and
// the line that runs the same days again (the devices keep what each day left, so a day is
// repeated with the days before it since the devices were set up); the run then goes on with
// the next seed on new devices. Prints how many days passed, the syncs checked, the meetings
// listed, the requests a sync made and the time.
//
//   bench_modulesdays [sequences=200] [steps=14] [first seed=1]
//
// ORVANE_KEEP_DEVICES=1: the devices' folders are kept (and named) for a look.
// ORVANE_PRINT_DAYS=1: the steps of the days that pass are printed too.
// ORVANE_MODULES_WATCH="<select>": what that select finds on a device after each of its syncs,
// among a failing day's steps.
// ORVANE_MODULES_LEAVE_OUT="salary paid apart,restart": those kinds of step (named as a
// failure's steps name them, comma separated) are not taken, each drawn one a sync.
// ORVANE_MODULES_WAREHOUSE_SPELL=<days>: the shop keeps warehouse stock for spells of that many
// days and none for as many between (4 by default; 0: never): the owner switches it on at the
// start of a spell, and a spell without it begins on new devices.
// ORVANE_SHEETS_COUNTED=1: a balance sheet that does not stand on the openings after a sync is
// counted (the days it happens on, the first with its steps), not a failure.
// ORVANE_MODULES_NO_MIDDAY=1: the days as the suite's fixed days run them (modulesjoin.h): no
// second branch, no till joining mid-day, no push made looking at the other branch.

#include "modulesrun.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <memory>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sequences = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;
    const int steps = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 14;
    const quint32 first = argc > 3 ? QString::fromLocal8Bit(argv[3]).toUInt() : 1u;
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "*.info=false;*.warning=false");
    QTextStream out(stdout);
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<ModulesRun::Run> run;
    quint32 setUpAt = first;
    int passed = 0;
    int apart = 0;
    int chosen = 0;
    int oversoldBack = 0;
    int warehouseDays = 0;
    const int warehouseSpell = qEnvironmentVariableIsSet("ORVANE_MODULES_WAREHOUSE_SPELL")
        ? qEnvironmentVariableIntValue("ORVANE_MODULES_WAREHOUSE_SPELL")
        : 4;
    int syncs = 0;
    int joins = 0;
    int switches = 0;
    int most = 0;
    int listed = 0;
    int met = 0;
    qint64 requests = 0;
    qint64 setupMs = 0;
    int sheetsDiffer = 0;
    QString firstSheet;
    const auto closeRun = [&] {
        if (!run)
            return;
        sheetsDiffer += run->sheetsDiffer();
        if (firstSheet.isEmpty())
            firstSheet = run->firstSheetDifference();
        syncs += run->syncs();
        most = std::max(most, run->mostRequests());
        requests += run->requests();
        listed += run->meetingsListed();
        met += run->meetingsMet();
        warehouseDays += run->warehouseDays();
        joins += run->midDay.joins;
        switches += run->midDay.switches;
        run.reset();
    };
    QStringList failed;
    for (int i = 0; i < sequences; ++i) {
        const quint32 seed = first + quint32(i);
        QString error;
        // A shop keeps warehouse stock once it switched it on: days without it are another's.
        if (run && run->keepsWarehouseStock() && !ModulesRun::Run::keptWarehouseStock(seed, warehouseSpell))
            closeRun();
        if (!run) {
            QElapsedTimer setup;
            setup.start();
            run = std::make_unique<ModulesRun::Run>(cloudStandinProgram());
            run->warehouseSpell = warehouseSpell;
            run->midDay.on = !qEnvironmentVariableIsSet("ORVANE_MODULES_NO_MIDDAY");
            run->sheets.strict = !qEnvironmentVariableIsSet("ORVANE_SHEETS_COUNTED");
            for (const QString& name : qEnvironmentVariable("ORVANE_MODULES_LEAVE_OUT").split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                const ModulesRun::Step left = ModulesRun::stepNamed(name);
                if (left == ModulesRun::Step::Count) {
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
        oversoldBack += run->oversoldTakenBack();
        if (ok) {
            ++passed;
            if (qEnvironmentVariableIsSet("ORVANE_PRINT_DAYS"))
                out << "day of seed " << seed << " passed:\n" << run->steps() << "\n\n";
        } else {
            failed << QString::number(seed);
            out << "day of seed " << seed << " FAILED after " << QString::number(clock.elapsed() / 1000.0, 'f', 1)
                << " s: " << error << "\n"
                << "again: bench_modulesdays " << seed - setUpAt + 1 << ' ' << steps << ' ' << setUpAt << "\n\n";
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
    out << passed << " of " << sequences << " days of " << steps << " steps on three devices passed (seeds " << first
        << " to " << first + quint32(sequences) - 1
        << (failed.isEmpty() ? QString() : QStringLiteral("; failed: ") + failed.join(QLatin1Char(' '))) << "): " << syncs
        << " syncs checked; " << apart << " changes made apart, " << met
        << " meetings met apart and found listed on every device served them (" << listed
        << " entries checked at the ends of days), " << chosen << " chosen; " << oversoldBack
        << " returns and exchanges of sales of batches oversold apart; " << warehouseDays
        << " days kept warehouse stock; " << joins << " tills joined mid-day; " << switches
        << " pushes made looking at Station; " << QString::number(syncs > 0 ? double(requests) / syncs : 0.0, 'f', 1)
        << " requests a sync on average, at most " << most << "; set-up " << QString::number(setupMs / 1000.0, 'f', 1)
        << " s, " << QString::number(clock.elapsed() / 1000.0, 'f', 1) << " s in all\n";
    if (sheetsDiffer > 0)
        out << "a balance sheet did not stand on the openings on " << sheetsDiffer << " day(s); the first: " << firstSheet << "\n";
    return passed == sequences ? 0 : 2;
}
