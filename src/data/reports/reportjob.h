#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

// One read of the reports workspace that may take long (the count and totals of a report
// over years, the rows of an export) run off the interface thread, on a read-only
// connection to the file kept for such reads (ReportConnections), or on a connection of its
// own that may write when set to, so the window keeps answering. The work polls `stopped()` and tells its progress; the result and the
// progress arrive on the thread that started it.
class ReportJob : public QObject
{
    Q_OBJECT

public:
    class Control
    {
    public:
        bool stopped() const { return m_job->m_stop.load(); }
        void progress(qint64 done, qint64 total) const;

    private:
        friend class ReportJob;
        explicit Control(ReportJob* job) : m_job(job) {}
        ReportJob* m_job;
    };
    using Work = std::function<QVariant(const QSqlDatabase& db, const Control& control)>;

    explicit ReportJob(QObject* parent = nullptr);
    ~ReportJob() override;

    // False when a job still runs or the file cannot be named.
    bool start(const QString& databasePath, const Work& work);
    // The next start opens a connection of its own that may write too (work that keeps what
    // it read in the file); the kept read-only connections otherwise.
    void setWrites(bool writes) { m_writes = writes; }
    bool isRunning() const { return m_run != nullptr; }
    // The work stops at its next poll; `finished` still arrives, with `cancelled` set.
    void cancel() { m_stop.store(true); }
    // Cancels and waits for the work to end (the page is going away); its answer is dropped.
    void stopAndWait();

signals:
    void progress(qint64 done, qint64 total);
    void finished(const QVariant& result, bool cancelled);

private:
    struct Run;
    void runEnded(const std::shared_ptr<Run>& run, const QVariant& result);

    std::shared_ptr<Run> m_run;
    std::atomic_bool m_stop{false};
    bool m_writes = false;
};
