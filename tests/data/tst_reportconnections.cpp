// The connections the report jobs read on: one job after another reads on the same open
// connection and sees what was written meanwhile; jobs side by side read on connections of
// their own; a connection a job left a temporary table on is not lent again; closing the
// file closes the free ones at once and the one under a job when it ends; a job stopped
// and waited for hands nothing back.

#include "data/databasemanager.h"
#include "data/reports/reportconnections.h"
#include "data/reports/reportjob.h"
#include "support/testmain.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The writing connection has a name of its own, apart from those the jobs read on, so init,
// writeRow and cleanup all reach the same one through it.
const QString kShopWriter = QStringLiteral("report_connections_writer");

// The insert runs outside a transaction, so it is committed when exec returns and the next read on
// another connection can see it. The false keeps Qt from opening a closed connection here; the
// insert then fails and its error is logged.
bool writeRow(int id)
{
    QSqlQuery q(QSqlDatabase::database(kShopWriter, false));
    q.prepare(QStringLiteral("INSERT INTO rows (id) VALUES (?)"));
    q.addBindValue(id);
    if (!q.exec()) {
        qWarning().noquote() << q.lastError().text();
        return false;
    }
    return true;
}

// A failed read gives an invalid QVariant, whose toInt is 0, so it cannot pass for the one or more
// rows the tests expect. The query ends with the function and leaves no read open on the
// connection.
QVariant countRows(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM rows")) && q.next() ? q.value(0) : QVariant();
}

// Runs `work` as a job and waits for its answer.
QVariant answerOf(const QString& path, const ReportJob::Work& work)
{
    ReportJob job;
    // The spy is attached before the start, so even a very quick job's answer is caught. Its wait
    // runs the event loop for up to ten seconds.
    QSignalSpy finished(&job, &ReportJob::finished);
    if (!job.start(path, work) || !finished.wait(10000))
        return QStringLiteral("no answer");
    return finished.first().first();
}

} // namespace

// One object serves the whole run: init gives each test function a new database file holding one
// row, and cleanup leaves no connection open for the next.
class TstReportConnections : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("shop-%1.db").arg(++m_file));
        QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), kShopWriter);
        conn.setDatabaseName(m_path);
        QVERIFY(conn.open());
        QSqlQuery q(conn);
        // With a write-ahead log a reader does not block the writer, so rows can be added while
        // report connections stay open.
        QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY)")));
        QVERIFY(writeRow(1));
    }
    void cleanup()
    {
        // The handle is a temporary that is gone by the end of this statement; removeDatabase
        // warns if a handle is still in use.
        QSqlDatabase::database(kShopWriter, false).close();
        QSqlDatabase::removeDatabase(kShopWriter);
        ReportConnections::closeAll();
        QCOMPARE(ReportConnections::openCount(), 0);
    }

    void aJobAfterAnotherReadsOnTheSameConnection()
    {
        // The total runs on across test functions, so only its growth from here is compared.
        const int opened = ReportConnections::openedEver();
        const auto count = [](const QSqlDatabase& db, const ReportJob::Control&) { return countRows(db); };
        QCOMPARE(answerOf(m_path, count).toInt(), 1);
        QVERIFY(writeRow(2));
        QCOMPARE(answerOf(m_path, count).toInt(), 2);
        QVERIFY(writeRow(3));
        QCOMPARE(answerOf(m_path, count).toInt(), 3);
        QCOMPARE(ReportConnections::openedEver() - opened, 1);
        QCOMPARE(ReportConnections::openCount(), 1);
    }

    void jobsSideBySideReadOnConnectionsOfTheirOwn()
    {
        // Declared before the job, the semaphores are destroyed after it, which matters because
        // its work holds them by reference.
        QSemaphore started, release;
        ReportJob held;
        QSignalSpy heldDone(&held, &ReportJob::finished);
        QVERIFY(held.start(m_path, [&](const QSqlDatabase& db, const ReportJob::Control&) {
            started.release();
            release.acquire();
            return countRows(db);
        }));
        // From here the first job sits on its connection until released, so the next job cannot be
        // lent that one.
        started.acquire();
        QVERIFY(writeRow(2));
        QCOMPARE(answerOf(m_path, [](const QSqlDatabase& db, const ReportJob::Control&) { return countRows(db); }).toInt(),
                 2);
        QCOMPARE(ReportConnections::openCount(), 2);
        release.release();
        QVERIFY(heldDone.wait(10000));
        // The held job starts its count only after the release, so it too sees the row written
        // while it waited.
        QCOMPARE(heldDone.first().first().toInt(), 2);
        QCOMPARE(heldDone.first().at(1).toBool(), false);
    }

    void aConnectionLeftWithATemporaryTableIsNotLentAgain()
    {
        const int opened = ReportConnections::openedEver();
        QCOMPARE(answerOf(m_path,
                          [](const QSqlDatabase& db, const ReportJob::Control&) {
                              QSqlQuery q(db);
                              return q.exec(QStringLiteral("CREATE TEMP TABLE scratch AS SELECT id FROM rows"));
                          })
                     .toBool(),
                 true);
        // Temporary tables belong to their connection: on the first job's connection this count
        // would be 1, on a new one it is 0.
        QCOMPARE(answerOf(m_path,
                          [](const QSqlDatabase& db, const ReportJob::Control&) {
                              QSqlQuery q(db);
                              return q.exec(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master")) && q.next()
                                  ? q.value(0)
                                  : QVariant();
                          })
                     .toInt(),
                 0);
        QCOMPARE(ReportConnections::openedEver() - opened, 2);
    }

    void closingTheFileClosesThem()
    {
        const auto count = [](const QSqlDatabase& db, const ReportJob::Control&) { return countRows(db); };
        QCOMPARE(answerOf(m_path, count).toInt(), 1);
        QCOMPARE(ReportConnections::openCount(), 1);
        DatabaseManager::instance().close();
        QCOMPARE(ReportConnections::openCount(), 0);

        // One under a job at the close closes when the job ends.
        QSemaphore started, release;
        ReportJob held;
        QSignalSpy heldDone(&held, &ReportJob::finished);
        QVERIFY(held.start(m_path, [&](const QSqlDatabase& db, const ReportJob::Control&) {
            started.release();
            release.acquire();
            return countRows(db);
        }));
        started.acquire();
        DatabaseManager::instance().close();
        QCOMPARE(ReportConnections::openCount(), 1);
        release.release();
        QVERIFY(heldDone.wait(10000));
        QCOMPARE(heldDone.first().first().toInt(), 1);
        // The connection may close a moment after the answer arrives, so the count is polled.
        QTRY_COMPARE(ReportConnections::openCount(), 0);

        // Another file is read on a connection of its own.
        const QString other = m_dir.filePath(QStringLiteral("other.db"));
        {
            QSqlDatabase conn = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other_writer"));
            conn.setDatabaseName(other);
            QVERIFY(conn.open());
            QSqlQuery q(conn);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE rows (id INTEGER PRIMARY KEY)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO rows (id) VALUES (1), (2), (3), (4)")));
            conn.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other_writer"));
        // Four rows here against one in the first file: the number shows which file was read.
        QCOMPARE(answerOf(other, count).toInt(), 4);
        QCOMPARE(answerOf(m_path, count).toInt(), 1);
    }

    void aJobStoppedAndWaitedForHandsNothingBack()
    {
        QSemaphore started, release;
        auto job = std::make_unique<ReportJob>();
        QSignalSpy finished(job.get(), &ReportJob::finished);
        QVERIFY(job->start(m_path, [&](const QSqlDatabase& db, const ReportJob::Control& control) {
            started.release();
            release.acquire();
            return control.stopped() ? QVariant(QStringLiteral("stopped")) : countRows(db);
        }));
        started.acquire();
        QVERIFY(job->isRunning());
        // The job must be let go before the wait, or it would stay blocked on the semaphore and
        // stopAndWait would not return.
        release.release();
        job->stopAndWait();
        QVERIFY(!job->isRunning());
        // The job is free for another run, and only that one's answer arrives.
        QVERIFY(job->start(m_path, [](const QSqlDatabase& db, const ReportJob::Control&) { return countRows(db); }));
        QVERIFY(finished.wait(10000));
        // An answer from the stopped run would make this two, or put its value first.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first().toInt(), 1);
        job.reset();
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    // Raised before use, so the files are shop-1.db, shop-2.db and so on, and no test meets
    // another's rows.
    int m_file = 0;
};

ORVANE_TEST_GUILESS_MAIN(TstReportConnections)
#include "tst_reportconnections.moc"
