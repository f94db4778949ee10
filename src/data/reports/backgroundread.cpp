/*
 * Runs work through a ReportJob and hands its result back to the owner, falling back to a direct
 * call on the main connection when the job cannot start. Each run takes a number from m_run, and
 * its handlers compare that number with the current one before they deliver progress or a result.
 * An idle job is reused; a busy one moves to m_stale, and stop() waits for both kinds.
 */
#include "data/reports/backgroundread.h"

#include "data/databasemanager.h"

namespace {

BackgroundRead::Probe& backgroundReadProbe()
{
    static BackgroundRead::Probe probe;
    return probe;
}

} // namespace

void BackgroundRead::setProbe(Probe probe)
{
    backgroundReadProbe() = std::move(probe);
}

BackgroundRead::BackgroundRead(QObject* owner, bool writes)
    : m_owner(owner)
    , m_writes(writes)
{
}

BackgroundRead::~BackgroundRead()
{
    stop();
    delete m_job.data();
}

void BackgroundRead::run(Read read, Apply apply, std::function<void()> ended)
{
    runInSteps([read](const QSqlDatabase& db, const Steps&) { return read(db); }, std::move(apply), {},
               std::move(ended));
}

void BackgroundRead::runInSteps(Work work, Apply apply, std::function<void(qint64 done)> onProgress,
                                        std::function<void()> ended, bool applyStopped)
{
    // With run 1 under way, a second call makes m_run 2: run 1's handler still holds 1, so it
    // skips apply but calls its own `ended`.
    const quint64 mine = ++m_run;
    if (m_job && m_job->isRunning()) {
        // The older read stops at its next poll and goes away once its thread has ended;
        // its answer, when it still comes, is dropped as stale.
        ReportJob* old = m_job.data();
        old->cancel();
        QObject::connect(old, &ReportJob::finished, old, &QObject::deleteLater);
        m_stale.append(old);
        m_job = nullptr;
    }
    if (!m_job) {
        m_job = new ReportJob(m_owner);
        m_job->setWrites(m_writes);
    }
    m_stale.removeAll(QPointer<ReportJob>());
    // Connected through the owner: the read object is its member and goes with it.
    QMetaObject::Connection told;
    if (onProgress) {
        told = QObject::connect(m_job.data(), &ReportJob::progress, m_owner,
                                [this, mine, onProgress](qint64 done, qint64) {
                                    if (mine == m_run)
                                        onProgress(done);
                                });
    }
    // Single-shot because the job is reused: a handler left connected would fire again when the
    // next run finishes. The progress connection is not single-shot, so this handler drops it by
    // hand.
    QObject::connect(
        m_job.data(), &ReportJob::finished, m_owner,
        [this, mine, apply, ended, told, applyStopped](const QVariant& result, bool cancelled) {
            QObject::disconnect(told);
            if ((!cancelled || applyStopped) && mine == m_run)
                apply(result);
            if (ended)
                ended();
        },
        Qt::SingleShotConnection);
    // Copied here, so the read's thread never touches the shared static that setProbe() may
    // replace.
    const Probe probe = backgroundReadProbe();
    const bool started = m_job->start(DatabaseManager::instance().databasePath(),
                                      [work, probe](const QSqlDatabase& db, const ReportJob::Control& control) {
                                          if (probe)
                                              probe(control);
                                          const Steps steps{[&control] { return control.stopped(); },
                                                            [&control](qint64 done) { control.progress(done, -1); }};
                                          return work(db, steps);
                                      });
    if (!started) {
        // The handlers just connected must go, or they would answer for a later run of this same
        // job.
        m_job->disconnect(m_owner);
        QObject::disconnect(told);
        const Steps here{[] { return false; }, onProgress};
        apply(work(DatabaseManager::instance().database(), here));
        if (ended)
            ended();
    }
}

void BackgroundRead::cancel()
{
    // m_run stays as it is, so the stopped run still counts as the newest and applyStopped can let
    // its answer through.
    if (m_job)
        m_job->cancel();
}

bool BackgroundRead::isRunning() const
{
    return m_job && m_job->isRunning();
}

void BackgroundRead::stop()
{
    // Raised before the waiting, so a handler that still fires during it finds its number
    // outdated.
    ++m_run;
    if (m_job) {
        m_job->stopAndWait();
        // The stopped run's answer will never come: its hand-back goes with it.
        m_job->disconnect(m_owner);
    }
    for (const QPointer<ReportJob>& old : std::as_const(m_stale)) {
        if (old) {
            old->stopAndWait();
            delete old.data();
        }
    }
    m_stale.clear();
}
