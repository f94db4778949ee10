#include "data/backgroundfilerun.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/writehold.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QScopeGuard>
#include <QThread>

#include <memory>
#include <utility>

BackgroundFileRun::BackgroundFileRun(QString label, QString connection)
    : m_label(std::move(label))
    , m_connection(std::move(connection))
{
    // A run reads and writes the file that is open: it ends before the file closes.
    DatabaseManager::addCloseListener(this, [this] { stop(); });
    // Nor may it write while a backup is restored: a run under way stops after its step
    // and starts again, where it left off, once the restore has ended.
    // Told here, the run ends its step on its own thread (the restore waits for that on its
    // worker, not the window).
    WriteHold::addListener(this, [this](bool on) {
        if (on) {
            if (m_running) {
                // Wanted again even if the file's close takes the thread back before its end
                // is told (a restore on the window's own thread): the hold's end starts it.
                m_wanted = true;
                m_stoppedByHold = true;
                m_stop.store(true);
            }
            return;
        }
        if (m_stoppedByHold && m_running)
            return; // its end starts it again
        m_stoppedByHold = false;
        if (m_wanted && !m_held)
            startRun();
    });
    TestHooks::addReset([this] {
        stop();
        m_wanted = false;
        m_held = false;
        m_stoppedByHold = false;
        setWatch({});
        resetTests();
    });
}

BackgroundFileRun::~BackgroundFileRun()
{
    stop();
}

void BackgroundFileRun::setWatch(std::function<bool(qint64)> watch)
{
    std::lock_guard<std::mutex> lock(m_watchLock);
    m_watch = std::move(watch);
}

std::function<bool(qint64)> BackgroundFileRun::watch() const
{
    std::lock_guard<std::mutex> lock(m_watchLock);
    return m_watch;
}

void BackgroundFileRun::want(bool queued)
{
    m_wanted = true;
    if (m_held)
        return;
    if (!queued) {
        startRun();
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_wanted && !m_held)
                startRun();
        },
        Qt::QueuedConnection);
}

void BackgroundFileRun::holdUntilShown()
{
    m_held = true;
}

void BackgroundFileRun::releaseHold()
{
    m_held = false;
    if (m_wanted)
        startRun();
}

void BackgroundFileRun::startRun()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (m_running || !dm.isOpen() || WriteHold::isOn())
        return;
    m_wanted = false;
    Work job = work();
    if (!job)
        return;
    m_running = true;
    m_stop.store(false);
    m_done.store(0);
    m_total.store(0);
    static QAtomicInteger<quint64> counter;
    const QString name = QStringLiteral("%1_%2").arg(m_connection).arg(counter.fetchAndAddRelaxed(1));
    const QString path = dm.databasePath();
    const auto complete = std::make_shared<bool>(false);
    // Counted until the thread ends: a restore takes its safety package once none is left.
    WriteHold::noteWriter(true);
    m_thread = QThread::create([this, name, path, complete, job = std::move(job), look = watch()] {
        const auto counted = qScopeGuard([] { WriteHold::noteWriter(false); });
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open()) {
                qWarning().noquote() << m_label + QStringLiteral(": the file could not be opened:")
                                     << db.lastError().text();
            } else {
                {
                    QSqlQuery pragmas(db);
                    // A step's commit does not wait for the disk (the log is synced at its
                    // checkpoints); a step lost to a power cut is still to do and is done again.
                    pragmas.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
                    pragmas.exec(QStringLiteral("PRAGMA cache_size = -32768"));
                    // The run moves what it wrote into the file itself, after each step, with
                    // no lock held: left in the log, a whole run's pages would be copied by the
                    // checkpoint of the interface's next commit, while the window waits for the
                    // disk.
                    pragmas.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
                }
                Run run{db, m_stop,
                        [this](qint64 done, qint64 total) {
                            m_done.store(done);
                            m_total.store(total);
                            QMetaObject::invokeMethod(
                                this, [this, done, total] { emit progressChanged(done, total); },
                                Qt::QueuedConnection);
                        },
                        look};
                *complete = job(run);
                db.close();
            }
        }
        QSqlDatabase::removeDatabase(name);
    });
    QThread* thread = m_thread;
    connect(thread, &QThread::finished, this, [this, thread, complete] {
        if (m_thread != thread)
            return; // stop() took it back already
        m_thread = nullptr;
        thread->deleteLater();
        m_running = false;
        emit finished(*complete);
        // Stopped for a restore that has ended meanwhile: it goes on where it left off.
        if (std::exchange(m_stoppedByHold, false)) {
            m_wanted = true;
            if (!WriteHold::isOn() && !m_held)
                startRun();
            else
                m_stoppedByHold = WriteHold::isOn();
        }
    });
    thread->start(QThread::LowPriority);
}

void BackgroundFileRun::stop()
{
    if (!m_thread)
        return;
    m_stop.store(true);
    QThread* thread = m_thread;
    m_thread = nullptr;
    thread->wait();
    thread->deleteLater();
    m_running = false;
}
