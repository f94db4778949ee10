#pragma once

// The window meter: the program's own MainWindow, a 5 ms heartbeat on its interface thread
// and a script of steps. Each step runs on the interface thread; the meter then lets the
// event loop run until the step has settled (its background part, if it has one, ended and
// the loop answered promptly for a while) and records the step's own time and the longest
// gap between two heartbeats from its start to its end: a gap is the time the window could
// not answer.
//
// Steps come in groups. A file windowsteps_<area>.cpp of this folder registers its groups
// with a WindowMeter::Registrar (see windowsteps_pages.cpp); CMake picks the file up by its
// name. A group's builder runs when the group's turn comes, so it sees the window as the
// groups before it left it, and adds its steps with WindowBench::add. A step may add steps
// of its own that run right after it (WindowBench::addNext), for what only shows once it
// ran (a page's tabs).

#include "ui/dialogs.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

class MainWindow;
class QLineEdit;
class QListWidgetItem;
class QTimer;
class QWidget;

namespace WindowMeter {

struct Step
{
    QString name;
    // Runs on the interface thread; its time is the step's own.
    std::function<void()> run;
    // The step's background part has ended (an upload watched, a rebuild in the background);
    // none: only the event loop's settling is waited for.
    std::function<bool()> done;
    // The longest the meter waits for `done` and for the loop to settle, and the least: a
    // step whose work follows a pause of its own (a search typed waits for the typing to
    // stop) asks for longer than the pause.
    int timeoutMs = 15000;
    int minSettleMs = 400;
    // Runs once the step has settled, outside the measurement; what it notes goes with
    // the step's row.
    std::function<void()> after;
    // A step that only prepares the next ones: run, not measured, not printed.
    bool measured = true;
    // A measured step a filter leaves out: run and settled as any, not printed.
    bool printed = true;
};

// What the meter saw of one step.
struct Row
{
    QString group;
    QString name;
    double callMs = 0;   // the step's own call
    double gapMs = 0;    // the longest heartbeat gap from its start until it settled
    double gapCpuMs = 0; // the interface thread's CPU time within that gap
    double gapAtMs = 0;  // when that gap ended, from the step's start
    double totalMs = 0;  // from its start until it settled
    int gapsOver100 = 0;
    // Two-second windows of the step with a gap over 100 ms, and the windows in all.
    int windowsOver100 = 0;
    int windows = 0;
    QString note;
};

class WindowBench;
using Builder = std::function<void(WindowBench&)>;

// A group of steps, run in the order of `order` (ties in the order of registration).
struct Registrar
{
    Registrar(int order, const char* group, Builder build);
};

class WindowBench
{
public:
    explicit WindowBench(MainWindow& window);
    ~WindowBench();

    MainWindow& window() { return m_window; }

    // Steps of the group being built (or of the step under way, run after it).
    void add(Step step);
    void add(const QString& name, std::function<void()> run, std::function<bool()> done = {}, int timeoutMs = 15000);
    void addNext(std::vector<Step> steps);

    // A line printed with the step under way.
    void note(const QString& text);

    // The dialogs a page asks for go through the program's dialog seam: by default every one
    // is cancelled (and named in the step's note); a step may answer them itself until the
    // next step begins.
    using DialogAnswer = std::function<Dialogs::Reply(const Dialogs::Request&)>;
    void answerDialogs(DialogAnswer answer);

    // ---- Helpers for steps ------------------------------------------------------------
    // The sidebar's page entries (not group headers) the user may open, in sidebar order.
    std::vector<QListWidgetItem*> pageEntries() const;
    QListWidgetItem* groupHeader(const QString& group) const;
    static QString entryTitle(const QListWidgetItem* item);
    // The search box of the page on screen, if it has a visible one.
    QLineEdit* searchBox() const;
    // The page on screen.
    QWidget* currentPage() const;
    // Steps that click a sidebar entry the way a user does: its group header first when
    // the group is closed.
    std::vector<Step> clickEntrySteps(QListWidgetItem* entry, const QString& suffix);

    // Runs the registered groups, then calls `finished`. With `only`, steps of groups
    // whose name does not hold it, and whose own name does not, still run and settle (a page
    // is shown before its tabs) but are not printed.
    void start(const QString& only, std::function<void()> finished);
    const std::vector<Row>& rows() const { return m_rows; }
    double idleGapMs() const { return m_idleGapMs; }

private:
    class DialogSeam;
    bool kept(const Step& step) const;
    void tick();
    void runNext();
    void poll();
    void endStep(bool timedOut);

    MainWindow& m_window;
    DialogSeam* m_seam = nullptr;
    DialogAnswer m_answer;
    QTimer* m_heart = nullptr;
    QTimer* m_poller = nullptr;
    QElapsedTimer m_clock;
    double m_lastBeatMs = 0;
    double m_lastCpuMs = 0;
    // The step under way.
    std::deque<Step> m_queue;
    std::vector<Step>* m_building = nullptr;
    QString m_group;
    QString m_only;
    Step m_step;
    Row m_row;
    bool m_inStep = false;
    bool m_settling = false;
    double m_stepStartMs = 0;
    double m_lastLongGapMs = 0;
    double m_windowStartMs = 0;
    double m_windowMaxGap = 0;
    std::function<void()> m_finished;
    std::vector<Row> m_rows;
    double m_idleGapMs = 0;
};

} // namespace WindowMeter
