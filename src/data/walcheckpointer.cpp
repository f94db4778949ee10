#include "data/walcheckpointer.h"

#include <QAtomicInteger>
#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {

QString walCheckpointerConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("wal_checkpointer_%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

WalCheckpointer::~WalCheckpointer()
{
    stop();
}

bool WalCheckpointer::start(const QString& databasePath)
{
    if (databasePath.isEmpty())
        return false;
    if (m_thread.joinable()) {
        bool ending = false;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            ending = m_stop;
        }
        if (!ending)
            return true;
        m_thread.join();
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = false;
        m_requested = false;
    }
    m_thread = std::thread([this, databasePath] { run(databasePath); });
    return true;
}

void WalCheckpointer::request()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
    }
    m_wake.notify_one();
}

void WalCheckpointer::stop()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void WalCheckpointer::stopSoon()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
}

int WalCheckpointer::completed() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_completed;
}

void WalCheckpointer::run(const QString& databasePath)
{
    const QString name = walCheckpointerConnectionName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(databasePath);
        if (!db.open()) {
            qWarning() << "[DB] the background checkpoint could not open the database:" << db.lastError().text();
        } else {
            QSqlQuery q(db);
            // A checkpoint that meets the program's write waits a little, never long.
            q.exec(QStringLiteral("PRAGMA busy_timeout = 50"));
            for (;;) {
                bool last = false;
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_wake.wait(lock, [this] { return m_requested || m_stop; });
                    last = m_stop;
                    m_requested = false;
                }
                // PASSIVE never waits for readers or writers: it copies what it can now, and
                // the next request copies the rest.
                if (!q.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
                    qWarning() << "[DB] background checkpoint failed:" << q.lastError().text();
                q.finish();
                {
                    const std::lock_guard<std::mutex> lock(m_mutex);
                    ++m_completed;
                }
                if (last)
                    break;
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}
