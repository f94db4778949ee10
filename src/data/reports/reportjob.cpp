#include "data/reports/reportjob.h"

#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <memory>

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
    if (m_thread || databasePath.isEmpty() || !work)
        return false;
    m_stop.store(false);
    const auto result = std::make_shared<QVariant>();
    const QString options = m_writes ? QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000")
                                     : QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000");
    m_thread = QThread::create([this, databasePath, work, result, options] {
        const QString name = QStringLiteral("report-job-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(databasePath);
            db.setConnectOptions(options);
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
                *result = work(db, Control(this));
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    QThread* thread = m_thread;
    connect(thread, &QThread::finished, this, [this, thread, result] {
        const QVariant value = *result;
        const bool cancelled = m_stop.load();
        if (m_thread == thread)
            m_thread = nullptr;
        thread->deleteLater();
        emit finished(value, cancelled);
    });
    thread->start(QThread::LowPriority);
    return true;
}

void ReportJob::stopAndWait()
{
    if (!m_thread)
        return;
    m_stop.store(true);
    QThread* thread = m_thread;
    m_thread = nullptr;
    thread->disconnect(this);
    thread->wait();
    delete thread;
}
