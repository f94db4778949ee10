#include "pages/pharmacy/pharmacybackgroundread.h"

#include "data/databasemanager.h"

namespace {

PharmacyBackgroundRead::Probe& pharmacyReadProbe()
{
    static PharmacyBackgroundRead::Probe probe;
    return probe;
}

} // namespace

void PharmacyBackgroundRead::setProbe(Probe probe)
{
    pharmacyReadProbe() = std::move(probe);
}

PharmacyBackgroundRead::PharmacyBackgroundRead(QObject* owner)
    : m_owner(owner)
{
}

PharmacyBackgroundRead::~PharmacyBackgroundRead()
{
    stop();
    delete m_job.data();
}

void PharmacyBackgroundRead::run(Read read, Apply apply, std::function<void()> ended)
{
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
    if (!m_job)
        m_job = new ReportJob(m_owner);
    m_stale.removeAll(QPointer<ReportJob>());
    // Connected through the owner: the read object is its member and goes with it.
    QObject::connect(
        m_job.data(), &ReportJob::finished, m_owner,
        [this, mine, apply, ended](const QVariant& result, bool cancelled) {
            if (!cancelled && mine == m_run)
                apply(result);
            if (ended)
                ended();
        },
        Qt::SingleShotConnection);
    const Probe probe = pharmacyReadProbe();
    const bool started = m_job->start(DatabaseManager::instance().databasePath(),
                                      [read, probe](const QSqlDatabase& db, const ReportJob::Control& control) {
                                          if (probe)
                                              probe(control);
                                          return read(db);
                                      });
    if (!started) {
        m_job->disconnect(m_owner);
        apply(read(DatabaseManager::instance().database()));
        if (ended)
            ended();
    }
}

bool PharmacyBackgroundRead::isRunning() const
{
    return m_job && m_job->isRunning();
}

void PharmacyBackgroundRead::stop()
{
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
