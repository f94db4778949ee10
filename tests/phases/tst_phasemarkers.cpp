// What each numbered phase does for each state of its marker: whether it takes a backup,
// whether it runs, and which marker it leaves.

#include "phasefixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

using namespace PhaseFixture;

class TestPhaseMarkers : public QObject
{
    Q_OBJECT

private slots:
    // One file for every case: each case sets its own marker and removes the object that
    // shows whether the phase ran.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        startBackupService();
        QVERIFY(TestEnvironment::openDatabase());
    }
    void cleanupTestCase() { m_env.reset(); }

    void markerDecides_data();
    void markerDecides();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPhaseMarkers::markerDecides_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QVariant>("stored"); // null: no marker row
    QTest::addColumn<bool>("runs");       // backup taken, work done, marker written
    QTest::addColumn<QVariant>("after");

    struct Row
    {
        const char* tag;
        const char* phase;
        QVariant stored;
        bool runs;
    };
    const QVariant missing;
    // Phase 4/5 and 6 are done above 0, Phase 3 and Phase 2 from 2 on.
    const Row rows[] = {
        {"4/5 missing", "phase45", missing, true},
        {"4/5 empty", "phase45", QStringLiteral(""), true},
        {"4/5 x", "phase45", QStringLiteral("x"), true},
        {"4/5 below (0)", "phase45", QStringLiteral("0"), true},
        {"4/5 at (1)", "phase45", QStringLiteral("1"), false},
        {"4/5 above (7)", "phase45", QStringLiteral("7"), false},
        {"6 missing", "phase6", missing, true},
        {"6 empty", "phase6", QStringLiteral(""), true},
        {"6 x", "phase6", QStringLiteral("x"), true},
        {"6 below (0)", "phase6", QStringLiteral("0"), true},
        {"6 at (1)", "phase6", QStringLiteral("1"), false},
        {"6 above (2)", "phase6", QStringLiteral("2"), false},
        {"3 missing", "phase3", missing, true},
        {"3 empty", "phase3", QStringLiteral(""), true},
        {"3 x", "phase3", QStringLiteral("x"), true},
        {"3 below (1)", "phase3", QStringLiteral("1"), true},
        {"3 at (2)", "phase3", QStringLiteral("2"), false},
        {"3 above (3)", "phase3", QStringLiteral("3"), false},
        {"2 missing", "phase2", missing, true},
        {"2 empty", "phase2", QStringLiteral(""), true},
        {"2 x", "phase2", QStringLiteral("x"), true},
        {"2 below (1)", "phase2", QStringLiteral("1"), true},
        {"2 at (2)", "phase2", QStringLiteral("2"), false},
        {"2 above (5)", "phase2", QStringLiteral("5"), false},
    };
    for (const Row& r : rows) {
        const QVariant after = r.runs ? QVariant(phase(QLatin1String(r.phase)).writtenMarker) : r.stored;
        QTest::newRow(r.tag) << QString::fromLatin1(r.phase) << r.stored << r.runs << after;
    }
}

void TestPhaseMarkers::markerDecides()
{
    QFETCH(QString, phase);
    QFETCH(QVariant, stored);
    QFETCH(bool, runs);
    QFETCH(QVariant, after);
    const Phase& p = PhaseFixture::phase(phase);

    // The open ran every phase; undo one of its objects so a new run shows.
    if (objectExists(p.artifact))
        QVERIFY(dropArtifact(p));
    QVERIFY(setMarker(p.markerKey, stored));
    const int backupsBefore = preMigrationBackups();

    QVERIFY2(runPhase(p), qPrintable(DatabaseManager::instance().lastError()));

    QCOMPARE(preMigrationBackups() - backupsBefore, runs ? 1 : 0);
    QCOMPARE(objectExists(p.artifact), runs);
    QCOMPARE(marker(p.markerKey), after);
}

ORVANE_TEST_GUILESS_MAIN(TestPhaseMarkers)
#include "tst_phasemarkers.moc"
