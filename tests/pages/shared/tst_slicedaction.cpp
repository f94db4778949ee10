// A page's whole-shop action run in slices: the button that started it reads its Cancel and
// stops it, the line beside tells how far it is, the page's other actions wait disabled, and
// all is as it was once the run ends, however it ends.

#include "support/testenvironment.h"
#include "support/testmain.h"

#include "data/databasemanager.h"
#include "data/walcheckpointer.h"
#include "pages/shared/actionprogress.h"

#include <QLabel>
#include <QPushButton>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>

class TstSlicedAction : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

private slots:
    void theButtonIsItsCancelWhileItRuns_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("run to its end") << false;
        QTest::newRow("cancelled by its button") << true;
    }
    void theButtonIsItsCancelWhileItRuns()
    {
        QFETCH(bool, cancel);
        QWidget page;
        auto* start = new QPushButton(QStringLiteral("Present All"), &page);
        auto* other = new QPushButton(QStringLiteral("Late All"), &page);
        auto* line = new QLabel(&page);
        page.show();
        SlicedAction action(line, &page);
        QVERIFY(line->isHidden());
        connect(start, &QPushButton::clicked, &action, [&action] { action.cancel(); });

        int done = 0;
        QList<QStringList> seen; // what the page showed at each slice
        std::optional<SlicedJob::End> end;
        QSignalSpy ended(&action, &SlicedAction::ended);
        QVERIFY(action.start(
            start, QStringLiteral("Cancel"),
            [&](int) {
                seen << QStringList{start->text(), line->text(), other->isEnabled() ? "enabled" : "held"};
                // The user's click, between this slice and the next.
                if (cancel && ++done == 2)
                    QMetaObject::invokeMethod(start, &QPushButton::click, Qt::QueuedConnection);
                else if (!cancel)
                    ++done;
                return done < 4;
            },
            [&] { return QStringLiteral("%1 of 4").arg(done); }, [&](SlicedJob::End e) { end = e; }, {start, other}));
        QVERIFY(!action.start(start, QString(), [](int) { return false; }, {}, {})); // one run at a time
        QCOMPARE(start->text(), QStringLiteral("Cancel"));
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QStringLiteral("0 of 4"));
        QVERIFY(!other->isEnabled());
        QVERIFY(start->isEnabled());
        QTRY_COMPARE(ended.count(), 1);
        QCOMPARE(*end, cancel ? SlicedJob::End::Cancelled : SlicedJob::End::Done);
        QCOMPARE(done, cancel ? 2 : 4);
        QCOMPARE(seen.first(), (QStringList{"Cancel", "0 of 4", "held"}));
        if (seen.size() > 1)
            QCOMPARE(seen.at(1), (QStringList{"Cancel", "1 of 4", "held"}));
        QCOMPARE(start->text(), QStringLiteral("Present All"));
        QVERIFY(other->isEnabled());
        QVERIFY(line->isHidden());
    }

    // The window's events run between two slices: each slice finds the event posted during
    // the slice before already handled, and the window's own timer has ticked since (a slice
    // queued as a posted event ran twice for one of its ticks).
    void theEventLoopRunsBetweenSlices()
    {
        SlicedJob job;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        int ticks = 0;
        connect(&ticker, &QTimer::timeout, &ticker, [&ticks] { ++ticks; });
        ticker.start();
        int slices = 0;
        int handled = 0;
        int ticksBefore = -1;
        QStringList missed;
        QSignalSpy finished(&job, &SlicedJob::finished);
        QVERIFY(job.start([&](int) {
            if (handled != slices)
                missed << QStringLiteral("slice %1: posted event not handled").arg(slices);
            if (ticksBefore >= 0 && ticks == ticksBefore)
                missed << QStringLiteral("slice %1: no tick since the slice before").arg(slices);
            ++slices;
            QMetaObject::invokeMethod(&job, [&handled] { ++handled; }, Qt::QueuedConnection);
            QElapsedTimer busy; // a slice that outlasts the timer's interval
            busy.start();
            while (busy.elapsed() < 3) {
            }
            ticksBefore = ticks;
            return slices < 8;
        }));
        QCOMPARE(slices, 0); // nothing runs inside start()
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(slices, 8);
        QVERIFY2(missed.isEmpty(), qPrintable(missed.join(QStringLiteral("; "))));
    }

    // A restart of the log holds the file's write lock until the disk answers, so a slice
    // written meanwhile stood still on the interface thread (seconds on a busy disk, seen
    // while a product import ran beside a push). A job's slices hold back for the restart
    // of any checkpointer on the file, not only their own job's.
    void aSliceWaitsWhileAnyLogIsStartedOver()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const QString path = DatabaseManager::instance().databasePath();
        const QString name = QStringLiteral("sliced_other_writer");
        {
            QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            other.setDatabaseName(path);
            QVERIFY(other.open());
            // Another writer keeps the restart from writing its page: it stays under way for
            // a few of its waits.
            QSqlQuery hold(other);
            QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
            WalCheckpointer log;
            QVERIFY(log.start(path));
            log.requestRestart();
            QVERIFY(WalCheckpointer::anyRestarting());

            SlicedJob job;
            QSignalSpy finished(&job, &SlicedJob::finished);
            bool ranDuringRestart = false;
            int slices = 0;
            QVERIFY(job.start([&](int) {
                ranDuringRestart = ranDuringRestart || log.isRestarting();
                return ++slices < 3;
            }));
            QTRY_VERIFY(!log.isRestarting());
            QVERIFY(!WalCheckpointer::anyRestarting());
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            QTRY_COMPARE(finished.count(), 1);
            QCOMPARE(slices, 3);
            QVERIFY(!ranDuringRestart);
            log.stop();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // A slice that held the window well past its budget (a commit that waited for the disk,
    // rows dearer than the ones before) makes the next ones smaller; slices within their
    // budget win it back, never past the budget the run began with.
    void aSliceThatOverranMakesTheNextSmaller_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<int>("took");
        QTest::addColumn<int>("next");
        QTest::newRow("within: wins a millisecond back") << 12 << 10 << 13;
        QTest::newRow("within at the full budget") << 25 << 20 << 25;
        QTest::newRow("a little over: kept") << 25 << 40 << 25;
        QTest::newRow("twice over: halved") << 25 << 124 << 12;
        QTest::newRow("over again: halved again") << 12 << 60 << 6;
        QTest::newRow("never below a millisecond") << 1 << 300 << 1;
    }
    void aSliceThatOverranMakesTheNextSmaller()
    {
        QFETCH(int, budget);
        QFETCH(int, took);
        QFETCH(int, next);
        QCOMPARE(SlicedJob::sliceBudget(), SlicedJob::kSliceMs);
        QCOMPARE(SlicedJob::adaptedBudget(budget, took), next);
    }
    void aRunGivesItsSlicesTheAdaptedBudget()
    {
        SlicedJob job;
        QList<int> budgets;
        QSignalSpy finished(&job, &SlicedJob::finished);
        QVERIFY(job.start([&](int budget) {
            budgets << budget;
            if (budgets.size() == 2) { // this one holds the window three budgets long
                QElapsedTimer busy;
                busy.start();
                while (busy.elapsed() <= 3 * SlicedJob::kSliceMs) {
                }
            }
            return budgets.size() < 4;
        }));
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(budgets.size(), 4);
        QCOMPARE(budgets.first(), SlicedJob::kSliceMs);
        QVERIFY2(budgets.at(2) <= budgets.at(1) / 2, qPrintable(QStringLiteral("%1 after %2").arg(budgets.at(2)).arg(budgets.at(1))));
        QVERIFY(budgets.at(3) >= 1 && budgets.at(3) <= SlicedJob::kSliceMs);
        // A new run starts from the whole budget again.
        budgets.clear();
        QVERIFY(job.start([&](int budget) {
            budgets << budget;
            return false;
        }));
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(budgets, QList<int>({SlicedJob::kSliceMs}));
    }
};

ORVANE_TEST_MAIN(TstSlicedAction)
#include "tst_slicedaction.moc"
