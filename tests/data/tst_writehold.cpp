// The hold a restore puts on every writer of the live database: a transaction refuses to
// begin with the reason (the restore's own steps excepted), a write begun before it is
// counted until it ends, and a background file run stops and waits for the hold's end.

#include "data/backgroundfilerun.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "data/writehold.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

const QString kHeld = QStringLiteral("A backup is being restored. Nothing can be saved until the restore has finished.");

// A run that goes on until it is stopped, and counts its starts.
class EndlessRun : public BackgroundFileRun
{
public:
    static EndlessRun& instance()
    {
        static auto* run = new EndlessRun;
        return *run;
    }
    void request()
    {
        m_pending = true;
        want(false);
    }
    std::atomic_int starts{0};

protected:
    Work work() override
    {
        if (!m_pending)
            return {};
        return [this](Run& run) {
            ++starts;
            while (!run.stop.load())
                QThread::msleep(1);
            return false;
        };
    }
    void resetTests() override
    {
        m_pending = false;
        starts.store(0);
    }

private:
    EndlessRun()
        : BackgroundFileRun(QStringLiteral("endless test run"), QStringLiteral("endless_test_run"))
    {
    }
    bool m_pending = false;
};

} // namespace

class TstWriteHold : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
    }
    void cleanup()
    {
        EndlessRun::instance().stop();
        m_env.reset();
    }

    void aTransactionWaitsForTheHoldsEnd()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        QCOMPARE(WriteHold::openTransactions(), 0);
        auto hold = std::make_unique<WriteHold::Scope>();
        QVERIFY(WriteHold::isOn());
        {
            TransactionGuard tx(db);
            QVERIFY(!tx.isActive());
            QCOMPARE(tx.error(), kHeld);
            QVERIFY(!tx.commit());
        }
        QCOMPARE(WriteHold::openTransactions(), 0);
        // The restore's own steps on this thread pass.
        {
            const WriteHold::Exempt own;
            TransactionGuard tx(db);
            QVERIFY2(tx.isActive(), qPrintable(tx.error()));
            QCOMPARE(WriteHold::openTransactions(), 1);
            QVERIFY(tx.commit());
        }
        QCOMPARE(WriteHold::openTransactions(), 0);
        // Another thread is not excepted by this one's.
        {
            const WriteHold::Exempt own;
            bool held = false;
            std::unique_ptr<QThread> other(QThread::create([&held] { held = WriteHold::holdsHere(); }));
            other->start();
            QVERIFY(other->wait(10000));
            QVERIFY(held);
        }
        hold.reset();
        QVERIFY(!WriteHold::isOn());
        TransactionGuard tx(db);
        QVERIFY2(tx.isActive(), qPrintable(tx.error()));
        QCOMPARE(WriteHold::openTransactions(), 1);
        // Rolled back, it ends too.
        tx.rollback();
        QCOMPARE(WriteHold::openTransactions(), 0);
    }

    void aBackgroundRunStopsAndStartsAgainAfterTheHold()
    {
        EndlessRun& run = EndlessRun::instance();
        run.request();
        QTRY_COMPARE(run.starts.load(), 1);
        QVERIFY(run.isRunning());
        QCOMPARE(WriteHold::writersAtWork(), 1);
        {
            const WriteHold::Scope hold;
            // Told to stop, it ends its step on its own thread; the window does not wait.
            QTRY_COMPARE(WriteHold::writersAtWork(), 0);
            QTRY_VERIFY(!run.isRunning());
            // Wanted again meanwhile: it waits.
            run.request();
            QCoreApplication::processEvents();
            QVERIFY(!run.isRunning());
            QCOMPARE(run.starts.load(), 1);
        }
        QVERIFY(run.isRunning());
        QTRY_COMPARE(run.starts.load(), 2);
        QCOMPARE(WriteHold::writersAtWork(), 1);
    }

    // A hold that ends before the run has stopped: the run's end starts it again.
    void aRunStillStoppingWhenTheHoldEndsStartsAgain()
    {
        EndlessRun& run = EndlessRun::instance();
        run.request();
        QTRY_COMPARE(run.starts.load(), 1);
        {
            const WriteHold::Scope hold;
            QVERIFY(run.isRunning());
        }
        QTRY_COMPARE(run.starts.load(), 2);
        QVERIFY(run.isRunning());
    }

    // The file closed during the hold (a restore's swap) takes the run's thread back before
    // its end is told: the hold's end still starts it again.
    void aRunTakenBackByACloseDuringTheHoldStartsAgain()
    {
        EndlessRun& run = EndlessRun::instance();
        run.request();
        QTRY_COMPARE(run.starts.load(), 1);
        {
            const WriteHold::Scope hold;
            run.stop();
            QVERIFY(!run.isRunning());
        }
        QTRY_COMPARE(run.starts.load(), 2);
        QVERIFY(run.isRunning());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TstWriteHold)
#include "tst_writehold.moc"
