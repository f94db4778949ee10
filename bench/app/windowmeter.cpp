/*
 * Measures how long the interface thread stands still while a queue of steps drives the main
 * window. Registrars fill a list of groups during static initialisation; start() turns each chosen
 * group into an unmeasured step that builds the group's real steps when it is reached. From then
 * on control goes round in a circle: runNext() runs a step, tick() gathers heartbeat gaps into
 * m_row, poll() decides when the step has settled, and endStep() stores the row and schedules
 * runNext() again. These share their time marks, all in milliseconds of m_clock, without locks,
 * because they run from timers of one thread.
 */
#include "windowmeter.h"

#include "gapstacks.h"

#include "app/mainwindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>

namespace WindowMeter {

namespace {

struct Group
{
    int order;
    int registered;
    QString name;
    Builder build;
};

// A function-local static is built on first use. Registrars in other source files run in no fixed
// order between files, so a plain global list might not exist yet when the first of them
// registers.
std::vector<Group>& groups()
{
    static std::vector<Group> list;
    return list;
}

// Counts the calling thread alone, so the differences tick() takes are meaningful only between
// calls made on the interface thread. A gap of 300 ms with 290 ms of CPU was work; one with 5 ms
// was waiting.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A step has settled once the loop answered within this for this long.
constexpr double kQuietGapMs = 25;
// One late beat restarts this wait: after a gap of more than 25 ms that ended at 1000 ms, the step
// can settle at 1250 ms at the earliest.
constexpr double kQuietForMs = 250;
constexpr double kWindowMs = 2000;

} // namespace

Registrar::Registrar(int order, const char* group, Builder build)
{
    // The size is read before the push, so the first group gets 0, the next 1, and start() can
    // break ties by it.
    groups().push_back({order, int(groups().size()), QString::fromUtf8(group), std::move(build)});
}

// Stands in for the user at the program's dialogs. The step's own answer function, if set, takes
// over every request; otherwise the request is declined and named in the row's note. It is nested
// in WindowBench to reach the private m_answer.
class WindowBench::DialogSeam final : public Dialogs::Handler
{
public:
    explicit DialogSeam(WindowBench& bench) : m_bench(bench) {}

    Dialogs::Reply handle(const Dialogs::Request& request) override
    {
        if (m_bench.m_answer)
            return m_bench.m_answer(request);
        m_bench.note(QStringLiteral("dialog \"%1\" cancelled").arg(request.title));
        Dialogs::Reply reply;
        switch (request.kind) {
        case Dialogs::Kind::Question:
            reply.button = request.buttons.testFlag(QMessageBox::No) ? QMessageBox::No : QMessageBox::Cancel;
            break;
        case Dialogs::Kind::Exec:
            reply.button = QDialog::Rejected;
            break;
        // Other kinds, file name requests among them, get only the button set; the rest of the
        // reply keeps its defaults.
        default:
            reply.button = QMessageBox::Ok;
            break;
        }
        return reply;
    }

private:
    WindowBench& m_bench;
};

// Installs the dialog seam and prepares both timers, which stay stopped until start(). The timers
// have no parent, so the destructor must delete them.
WindowBench::WindowBench(MainWindow& window)
    : m_window(window)
{
    m_seam = new DialogSeam(*this);
    Dialogs::setHandler(m_seam);
    m_clock.start();
    m_heart = new QTimer;
    // A coarse timer may drift from its interval by design, and that drift would be measured as a
    // gap.
    m_heart->setTimerType(Qt::PreciseTimer);
    m_heart->setInterval(5);
    QObject::connect(m_heart, &QTimer::timeout, [this] { tick(); });
    m_poller = new QTimer;
    m_poller->setInterval(10);
    QObject::connect(m_poller, &QTimer::timeout, [this] { poll(); });
}

WindowBench::~WindowBench()
{
    // The handler is taken out before m_seam is deleted, or the program would be left with a
    // dangling pointer.
    Dialogs::setHandler(nullptr);
    delete m_heart;
    delete m_poller;
    delete m_seam;
}

void WindowBench::add(Step step)
{
    // While a builder runs, steps gather in its vector and later go to the front of the queue
    // together. At any other time the step goes to the very end, behind groups still waiting;
    // addNext() is the way to run something straight after the current step.
    if (m_building)
        m_building->push_back(std::move(step));
    else
        m_queue.push_back(std::move(step));
}

void WindowBench::add(const QString& name, std::function<void()> run, std::function<bool()> done, int timeoutMs)
{
    Step step;
    step.name = name;
    step.run = std::move(run);
    step.done = std::move(done);
    step.timeoutMs = timeoutMs;
    add(std::move(step));
}

void WindowBench::addNext(std::vector<Step> steps)
{
    // Pushed to the front in reverse, which keeps their order: A, B added before a waiting C gives
    // A, B, C.
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
        // A step the filter leaves out still runs and settles, so the ones after it find
        // the window as they expect.
        if (!kept(*it))
            it->printed = false;
        m_queue.push_front(std::move(*it));
    }
}

// Reads m_group, so the group's build step must set it before its steps reach addNext(). With the
// filter "attendance", a step named "HR › Attendance: Present All" is kept even though its group
// "actions: whole shop" does not match.
bool WindowBench::kept(const Step& step) const
{
    // Steps of a group left out are run only where the filter names them.
    return m_only.isEmpty() || !step.measured || m_group.contains(m_only, Qt::CaseInsensitive)
           || step.name.contains(m_only, Qt::CaseInsensitive);
}

void WindowBench::note(const QString& text)
{
    if (!m_inStep)
        return;
    // A text already found anywhere in the note is skipped, so tick() can report the same modal on
    // each beat without filling the row.
    if (!m_row.note.contains(text))
        m_row.note += (m_row.note.isEmpty() ? QString() : QStringLiteral("; ")) + text;
}

void WindowBench::answerDialogs(DialogAnswer answer)
{
    m_answer = std::move(answer);
}

std::vector<QListWidgetItem*> WindowBench::pageEntries() const
{
    std::vector<QListWidgetItem*> entries;
    QListWidget* list = m_window.sidebar();
    for (int row = 0; list && row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        // Kind 1 marks a group header and kind 2 an entry inside a group, as groupHeader() and
        // clickEntrySteps() also take them.
        if (item->data(MainWindow::kKindRole).toInt() == 1)
            continue;
        if (m_window.canViewPage(item->data(MainWindow::kPageIndexRole).toInt()))
            entries.push_back(item);
    }
    return entries;
}

QListWidgetItem* WindowBench::groupHeader(const QString& group) const
{
    QListWidget* list = m_window.sidebar();
    for (int row = 0; list && row < list->count(); ++row) {
        QListWidgetItem* item = list->item(row);
        if (item->data(MainWindow::kKindRole).toInt() == 1 && item->data(MainWindow::kGroupRole).toString() == group)
            return item;
    }
    return nullptr;
}

QString WindowBench::entryTitle(const QListWidgetItem* item)
{
    const QString title = item->data(MainWindow::kTitleRole).toString().trimmed();
    return title.isEmpty() ? item->text().trimmed() : title;
}

QWidget* WindowBench::currentPage() const
{
    auto* stack = m_window.findChild<QStackedWidget*>(QStringLiteral("contentStack"));
    return stack ? stack->currentWidget() : nullptr;
}

QLineEdit* WindowBench::searchBox() const
{
    QWidget* page = currentPage();
    if (!page)
        return nullptr;
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        if (!edit->isVisible() || !edit->isEnabled() || edit->isReadOnly())
            continue;
        // Spin boxes and editable combo boxes hold a line edit of their own, which findChildren()
        // returns too.
        if (qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) || qobject_cast<QComboBox*>(edit->parentWidget()))
            continue;
        if (edit->placeholderText().contains(QLatin1String("search"), Qt::CaseInsensitive)
            || edit->objectName().contains(QLatin1String("search"), Qt::CaseInsensitive))
            return edit;
    }
    return nullptr;
}

// The steps keep the raw item pointer, so the sidebar must still hold the entry when they run, not
// just when they are made.
std::vector<Step> WindowBench::clickEntrySteps(QListWidgetItem* entry, const QString& suffix)
{
    std::vector<Step> steps;
    const QString group = entry->data(MainWindow::kGroupRole).toString();
    const bool child = entry->data(MainWindow::kKindRole).toInt() == 2;
    if (child) {
        // Whether the group is open is known only when the step before has run.
        Step open;
        open.name = QStringLiteral("open group %1").arg(group);
        open.measured = false;
        open.run = [this, entry, group, suffix] {
            // Entries of a closed group are hidden. Only then is a measured click on the header
            // put in front of the queue, ahead of the step that shows the entry, so opening the
            // group gets its own row.
            if (!entry->isHidden())
                return;
            Step click;
            click.name = QStringLiteral("sidebar: open group %1 %2").arg(group, suffix);
            click.run = [this, group] {
                if (QListWidgetItem* header = groupHeader(group))
                    m_window.onSidebarItemClicked(header);
            };
            addNext({click});
        };
        steps.push_back(open);
    }
    Step show;
    show.name = QStringLiteral("%1 %2").arg(entryTitle(entry), suffix);
    if (child)
        show.name = group + QStringLiteral(" › ") + show.name;
    show.run = [this, entry] { m_window.onSidebarItemClicked(entry); };
    steps.push_back(show);
    return steps;
}

void WindowBench::start(const QString& only, std::function<void()> finished)
{
    m_only = only;
    m_finished = std::move(finished);
    // A copy is sorted, so the registered list stays as it was. The call must come before the
    // local `groups` below, which hides the function.
    std::vector<Group> ordered = groups();
    std::stable_sort(ordered.begin(), ordered.end(), [](const Group& a, const Group& b) {
        return a.order != b.order ? a.order < b.order : a.registered < b.registered;
    });
    // BENCH_WINDOW_GROUPS=<text>[|<text>...]: only the groups whose name holds one of them
    // are run at all (the sync groups need no page shown before them).
    const QStringList groups = qEnvironmentVariable("BENCH_WINDOW_GROUPS").split(QLatin1Char('|'), Qt::SkipEmptyParts);
    // A group is built when its turn comes: an unmeasured step builds it.
    for (const Group& g : ordered) {
        const bool chosen = groups.isEmpty() || std::any_of(groups.begin(), groups.end(), [&g](const QString& text) {
            return g.name.contains(text, Qt::CaseInsensitive);
        });
        if (!chosen)
            continue;
        Step build;
        build.name = g.name;
        build.measured = false;
        build.run = [this, g] {
            m_group = g.name;
            std::vector<Step> steps;
            // Points at a local vector, so it is cleared as soon as the builder returns. Steps a
            // builder hands to addNext() itself end up behind the ones gathered here, because
            // these are pushed to the front afterwards.
            m_building = &steps;
            g.build(*this);
            m_building = nullptr;
            addNext(std::move(steps));
        };
        m_queue.push_back(build);
    }
    // Without a fresh mark the first beat would report all the time since the meter was
    // constructed as one gap.
    m_lastBeatMs = double(m_clock.nsecsElapsed()) / 1e6;
    m_lastCpuMs = threadCpuMs();
    m_heart->start();
    GapStacks::start();
    // Two seconds of doing nothing first: what the window does by itself once it is up, and
    // the machine's own noise.
    m_inStep = true;
    // The idle step is set up by hand instead of going through runNext(). It has no call of its
    // own, so it settles from the outset, and as it bypasses addNext() the filter does not hide
    // its row.
    m_settling = true;
    m_step = Step();
    m_step.name = QStringLiteral("idle for 2 s once the window is up");
    m_step.done = [this] { return double(m_clock.nsecsElapsed()) / 1e6 - m_stepStartMs >= 2000; };
    m_row = Row();
    m_row.group = QStringLiteral("idle");
    m_row.name = m_step.name;
    m_stepStartMs = double(m_clock.nsecsElapsed()) / 1e6;
    m_windowStartMs = m_stepStartMs;
    m_lastLongGapMs = m_stepStartMs;
    m_poller->start();
}

// Runs on each heartbeat, also inside the nested event loop of a modal dialog that a step's call
// has opened. A blocked thread delays the beat, so the whole freeze shows up as one gap on the
// first beat after it.
void WindowBench::tick()
{
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    const double cpu = threadCpuMs();
    const double gap = now - m_lastBeatMs;
    const double gapCpu = cpu - m_lastCpuMs;
    m_lastBeatMs = now;
    m_lastCpuMs = cpu;
    GapStacks::beat();
    // A page may open a modal dialog of its own past the seam: it is closed, and said. One
    // that its own work closes (the restore's card) stays, and that is said instead.
    if (QWidget* modal = QApplication::activeModalWidget()) {
        const QString title = modal->windowTitle();
        // Closing may delete the dialog, so it is looked at afterwards only through a guarded
        // pointer.
        QPointer<QWidget> watched(modal);
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        else
            modal->close();
        note((watched && watched->isVisible() ? QStringLiteral("modal \"%1\" shown until its work ended")
                                              : QStringLiteral("modal \"%1\" closed"))
                 .arg(title));
    }
    if (!m_inStep)
        return;
    if (gap > m_row.gapMs) {
        m_row.gapMs = gap;
        m_row.gapCpuMs = gapCpu;
        m_row.gapAtMs = now - m_stepStartMs;
    }
    if (gap > 100)
        ++m_row.gapsOver100;
    if (gap > kQuietGapMs)
        m_lastLongGapMs = now;
    m_windowMaxGap = std::max(m_windowMaxGap, gap);
    // A window closes on the first beat at or after 2000 ms, so a freeze is not split: one lasting
    // from 100 to 5100 ms makes a single window over 100 ms, and the next starts at 5100.
    if (now - m_windowStartMs >= kWindowMs) {
        ++m_row.windows;
        if (m_windowMaxGap > 100)
            ++m_row.windowsOver100;
        m_windowStartMs = now;
        m_windowMaxGap = 0;
    }
}

// Asks `done` every 10 ms, so that function has to be cheap. The timeout counts from before the
// step's call, so time spent in run() uses it up as well. A step that is done and quiet at that
// moment still counts as settled.
void WindowBench::poll()
{
    if (!m_settling)
        return;
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    const double since = now - m_stepStartMs;
    const bool backgroundDone = !m_step.done || m_step.done();
    const bool quiet = now - m_lastLongGapMs >= kQuietForMs && since >= m_step.minSettleMs;
    if (backgroundDone && quiet)
        endStep(false);
    else if (since >= m_step.timeoutMs)
        endStep(true);
}

// BENCH_WINDOW_PERF_CTL=<ctl fifo>,<ack fifo>: a profiler started paused (perf record -D -1
// --control fifo:<ctl>,<ack>) samples the printed steps alone.
static void perfControl(const char* command)
{
    static const QStringList fifos = qEnvironmentVariable("BENCH_WINDOW_PERF_CTL").split(QLatin1Char(','));
    // An unset variable splits into one empty string, not two names, and so ends here too.
    if (!command || fifos.size() != 2)
        return;
    QFile ctl(fifos.at(0));
    if (!ctl.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return;
    ctl.write(QByteArray(command) + '\n');
    ctl.close();
    // Blocks until the profiler answers, so sampling has really switched before the meter goes on.
    QFile ack(fifos.at(1));
    if (ack.open(QIODevice::ReadOnly))
        ack.readLine(16);
}

void WindowBench::endStep(bool timedOut)
{
    m_settling = false;
    m_poller->stop();
    perfControl("disable");
    const double now = double(m_clock.nsecsElapsed()) / 1e6;
    m_row.totalMs = now - m_stepStartMs;
    // A last part window counts if it lasted at least 1000 ms: a step of about 5.3 s gives three
    // windows, one of about 4.7 s gives two.
    if (m_windowMaxGap > 0 && now - m_windowStartMs >= kWindowMs / 2) {
        ++m_row.windows;
        if (m_windowMaxGap > 100)
            ++m_row.windowsOver100;
    }
    if (timedOut)
        note(QStringLiteral("did not settle within %1 s").arg(m_step.timeoutMs / 1000.0));
    // What it says goes with the step's row.
    if (m_step.after)
        m_step.after();
    if (m_row.group == QLatin1String("idle"))
        m_idleGapMs = m_row.gapMs;
    if (m_step.printed)
        m_rows.push_back(m_row);
    if (m_step.printed)
        std::printf("  %-58s %9.1f ms  longest gap %8.1f ms (cpu %.1f, at %.0f ms)%s%s\n", qPrintable(m_row.name.left(58)),
                m_row.callMs, m_row.gapMs, m_row.gapCpuMs, m_row.gapAtMs, m_row.note.isEmpty() ? "" : "  ",
                qPrintable(m_row.note));
    std::fflush(stdout);
    m_inStep = false;
    m_answer = nullptr;
    // Goes back to the event loop first, so the next step does not run inside the poller's own
    // timeout and the calls do not nest step by step.
    QTimer::singleShot(0, [this] { runNext(); });
}

// Runs unmeasured steps back to back until a measured one is found, starts that one and returns;
// endStep() brings control back here. An empty queue ends the whole run.
void WindowBench::runNext()
{
    bool ranUnmeasured = false;
    while (!m_queue.empty()) {
        // Moved out and popped before it runs, because its run may push new steps to the front of
        // the same queue.
        Step step = std::move(m_queue.front());
        m_queue.pop_front();
        if (!step.measured) {
            if (step.run)
                step.run();
            if (step.after)
                step.after();
            ranUnmeasured = true;
            continue;
        }
        // What an unmeasured step did in this same pass (writing the staff, say) is not the
        // next step's freeze: its gap starts with it.
        if (ranUnmeasured) {
            m_lastBeatMs = double(m_clock.nsecsElapsed()) / 1e6;
            m_lastCpuMs = threadCpuMs();
        }
        m_step = std::move(step);
        m_row = Row();
        m_row.group = m_group;
        m_row.name = m_step.name;
        GapStacks::mark(qPrintable(m_step.name));
        GapStacks::setActive(m_step.printed);
        perfControl(m_step.printed ? "enable" : nullptr);
        // Set before the call, so that notes, dialogs and nested beats during run() land in this
        // row.
        m_inStep = true;
        m_windowMaxGap = 0;
        QElapsedTimer call;
        m_stepStartMs = double(m_clock.nsecsElapsed()) / 1e6;
        m_windowStartMs = m_stepStartMs;
        m_lastLongGapMs = m_stepStartMs;
        call.start();
        if (m_step.run)
            m_step.run();
        m_row.callMs = double(call.nsecsElapsed()) / 1e6;
        m_settling = true;
        // Started after the call, so the heartbeat that run() held up is due first and records its
        // gap before poll() judges whether the loop is quiet.
        m_poller->start();
        return;
    }
    m_heart->stop();
    GapStacks::stop();
    if (m_finished)
        m_finished();
}

} // namespace WindowMeter
