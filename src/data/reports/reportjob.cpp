#include "data/reports/reportjob.h"

#include "data/reports/reportconnections.h"

#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <condition_variable>
#include <mutex>

namespace {

// Work that writes runs on a thread and a connection of its own, opened for it and closed
// after it; `done` follows on that thread.
void runWriting(const QString& path, const std::function<void(const QSqlDatabase* db)>& work,
                const std::function<void()>& done)
{
    QThread* thread = QThread::create([path, work, done] {
        const QString name = QStringLiteral("report-job-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (db.open()) {
                QSqlQuery(db).exec(QStringLiteral("PRAGMA cache_size = -65536"));
                work(&db);
                db.close();
            } else {
                work(nullptr);
            }
        }
        QSqlDatabase::removeDatabase(name);
        done();
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start(QThread::LowPriority);
}

} // namespace

// What the job and the thread its work runs on share: whether the work has ended.
struct ReportJob::Run
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
};

void ReportJob::Control::progress(qint64 done, qint64 total) const
{
    ReportJob* job = m_job;
    QMetaObject::invokeMethod(job, [job, done, total] { emit job->progress(done, total); }, Qt::QueuedConnection);
}

ReportJob::ReportJob(QObject* parent) : QObject(parent) {}

ReportJob::~ReportJob()
{
    stopAndWait();
}

bool ReportJob::start(const QString& databasePath, const Work& work)
{
    if (m_run || databasePath.isEmpty() || !work)
        return false;
    m_stop.store(false);
    const auto run = std::make_shared<Run>();
    m_run = run;
    const auto result = std::make_shared<QVariant>();
    const auto reading = [this, work, result](const QSqlDatabase* db) {
        if (db)
            *result = work(*db, Control(this));
    };
    const auto ended = [this, run, result] {
        // Posted before the job may go: the job waits for `done` before it is destroyed,
        // and a destroyed job's posted calls are dropped with it.
        const QVariant answer = *result;
        QMetaObject::invokeMethod(this, [this, run, answer] { runEnded(run, answer); }, Qt::QueuedConnection);
        {
            std::lock_guard lock(run->mutex);
            run->done = true;
        }
        run->ended.notify_all();
    };
    if (m_writes)
        runWriting(databasePath, reading, ended);
    else
        ReportConnections::run(databasePath, reading, ended);
    return true;
}

void ReportJob::runEnded(const std::shared_ptr<Run>& run, const QVariant& result)
{
    // A run that was stopped and waited for is over already: its answer is not handed on.
    if (m_run != run)
        return;
    m_run.reset();
    emit finished(result, m_stop.load());
}

void ReportJob::stopAndWait()
{
    if (!m_run)
        return;
    m_stop.store(true);
    const std::shared_ptr<Run> run = std::move(m_run);
    m_run.reset();
    std::unique_lock lock(run->mutex);
    run->ended.wait(lock, [&run] { return run->done; });
}
