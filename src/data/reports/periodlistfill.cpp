#include "data/reports/periodlistfill.h"

#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/reports/periodlistsums.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>
#include <memory>
#include <mutex>

namespace {

// The run rests this long between months, so the interface's writes get in.
constexpr int kFillRestMs = 5;

std::mutex g_fillWatchLock;
std::function<bool(qint64)> g_monthWatch;

std::function<bool(qint64)> monthWatch()
{
    std::lock_guard<std::mutex> lock(g_fillWatchLock);
    return g_monthWatch;
}

QString fillConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("period_list_fill_%1").arg(counter.fetchAndAddRelaxed(1));
}

template <typename Report>
bool runFill(const QString& path, const std::atomic_bool& stop, Report report)
{
    bool complete = false;
    const QString name = fillConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open()) {
            qWarning() << "period list fill: the file could not be opened:" << db.lastError().text();
        } else {
            {
                QSqlQuery pragmas(db);
                // A month lost to a power cut is still listed and is filled again.
                pragmas.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
                pragmas.exec(QStringLiteral("PRAGMA cache_size = -32768"));
                pragmas.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0"));
            }
            const std::function<bool(qint64)> watch = monthWatch();
            const qint64 total = PeriodListSums::fillLeft(db);
            qint64 done = 0;
            qint64 longest = 0;
            QElapsedTimer whole;
            whole.start();
            report(done, total);
            while (!stop.load()) {
                QElapsedTimer held;
                held.start();
                const int step = PeriodListSums::fillNext(db);
                longest = std::max(longest, held.elapsed());
                if (step <= 0) {
                    complete = step == 0;
                    break;
                }
                ++done;
                {
                    // What the month wrote goes into the file now, with no lock held.
                    QSqlQuery passive(db);
                    passive.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
                }
                report(done, total);
                if (watch && !watch(done))
                    break;
                QThread::msleep(kFillRestMs);
            }
            qInfo().noquote() << QStringLiteral("Period list sums: %1 of %2 months filled in %3 ms, the longest "
                                                "transaction %4 ms")
                                     .arg(done)
                                     .arg(total)
                                     .arg(whole.elapsed())
                                     .arg(longest);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return complete;
}

} // namespace

PeriodListFill& PeriodListFill::instance()
{
    static auto* fill = new PeriodListFill;
    return *fill;
}

PeriodListFill::PeriodListFill()
{
    // A run writes the file that is open: it ends before the file closes.
    DatabaseManager::addCloseListener(this, [this] { stop(); });
    TestHooks::addReset([this] {
        stop();
        m_wanted = false;
        m_held = false;
        setMonthWatch({});
    });
}

PeriodListFill::~PeriodListFill()
{
    stop();
}

void PeriodListFill::setMonthWatch(std::function<bool(qint64)> watch)
{
    std::lock_guard<std::mutex> lock(g_fillWatchLock);
    g_monthWatch = std::move(watch);
}

void PeriodListFill::request()
{
    m_wanted = true;
    if (m_held)
        return;
    // After the file's opening is done.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_wanted && !m_held)
                startRun();
        },
        Qt::QueuedConnection);
}

void PeriodListFill::holdUntilShown()
{
    m_held = true;
}

void PeriodListFill::releaseHold()
{
    m_held = false;
    if (m_wanted)
        startRun();
}

void PeriodListFill::startRun()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (m_running || !dm.isOpen())
        return;
    m_wanted = false;
    if (!PeriodListSums::fillPending(dm.database()))
        return;
    m_running = true;
    m_stop.store(false);
    const QString path = dm.databasePath();
    const auto complete = std::make_shared<bool>(false);
    m_thread = QThread::create([this, path, complete] {
        *complete = runFill(path, m_stop, [this](qint64 done, qint64 total) {
            QMetaObject::invokeMethod(
                this, [this, done, total] { emit progressChanged(done, total); }, Qt::QueuedConnection);
        });
    });
    QThread* thread = m_thread;
    connect(thread, &QThread::finished, this, [this, thread, complete] {
        if (m_thread != thread)
            return; // stop() took it back already
        m_thread = nullptr;
        thread->deleteLater();
        m_running = false;
        emit finished(*complete);
    });
    thread->start(QThread::LowPriority);
}

void PeriodListFill::stop()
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
