#pragma once

#include <QObject>

#include <atomic>
#include <functional>

class QThread;

// Fills the kept period sums of the top lists (PeriodListSums) on a thread of its own, on
// its own connection to the file, one month to a short transaction, when the file opened
// with months listed to fill: the first start of a file on this version, or sums found
// wrong. What is left stays listed in the file, so a run stopped by a quit or a crash goes
// on at the next start. Until the list is empty the top lists read the documents.
//
// Start-up holds the run until the main window is on screen.
class PeriodListFill : public QObject
{
    Q_OBJECT

public:
    static PeriodListFill& instance();

    // Starts a run when months are listed to fill on the open file (after the hold).
    void request();
    bool isPending() const { return m_running || m_wanted; }
    bool isRunning() const { return m_running; }

    void holdUntilShown();
    void releaseHold();

    // Stops a run after the month under way and waits (the file is closing).
    void stop();

    // Tests: a look after every month a run has filled (the months so far), on the run's
    // thread; false ends the run there, the rest left listed.
    static void setMonthWatch(std::function<bool(qint64 months)> watch);

signals:
    // Months filled and months listed in the run under way.
    void progressChanged(qint64 done, qint64 total);
    // A run ended; `complete` when nothing is left to fill.
    void finished(bool complete);

private:
    PeriodListFill();
    ~PeriodListFill() override;
    void startRun();

    QThread* m_thread = nullptr;
    bool m_running = false;
    bool m_wanted = false;
    bool m_held = false;
    std::atomic_bool m_stop{false};
};
