// A phase that cannot finish returns false with its exact message, and the file is left
// exactly as it was, marker included: a refused backup, a failure in the middle of the
// work, and a marker that cannot be written.

#include "core/testhooks.h"
#include "phasefixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QtTest>

#include <memory>

using namespace PhaseFixture;

class TestPhaseFailures : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        startBackupService();
        QVERIFY(TestEnvironment::openDatabase());
    }
    void cleanup() { m_env.reset(); }

    void refusedBackup_data();
    void refusedBackup();
    void failureMidPhase_data();
    void failureMidPhase();
    void refusedBackupFailsTheOpen();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestPhaseFailures::refusedBackup_data()
{
    QTest::addColumn<QString>("phase");
    for (const Phase& p : phases())
        QTest::newRow(qPrintable(p.name)) << p.name;
}

void TestPhaseFailures::refusedBackup()
{
    QFETCH(QString, phase);
    const Phase& p = PhaseFixture::phase(phase);
    QVERIFY(dropArtifact(p));
    QVERIFY(setMarker(p.markerKey, QStringLiteral("0")));
    const QStringList before = snapshot();
    const int backupsBefore = preMigrationBackups();

    refuseBackups(QStringLiteral("The backup disk is full."));
    QVERIFY(!runPhase(p));

    QCOMPARE(DatabaseManager::instance().lastError(), p.backupMessage.arg(QStringLiteral("The backup disk is full.")));
    QCOMPARE(preMigrationBackups(), backupsBefore);
    QCOMPARE(snapshot(), before);
}

void TestPhaseFailures::failureMidPhase_data()
{
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("message");

    // A trigger that refuses the marker row: every step of the phase has run by then.
    const auto refuseMarker = [](const QString& key) {
        return QStringLiteral("CREATE TRIGGER test_refuse_marker BEFORE INSERT ON settings WHEN NEW.key='%1' "
                              "BEGIN SELECT RAISE(ABORT,'marker refused'); END")
            .arg(key);
    };

    QTest::newRow("4/5 marker refused")
        << "phase45" << QStringList{refuseMarker(QStringLiteral("phase45_branch_schema_version"))}
        << "Could not record Phase 4/5 schema version: marker refused";
    QTest::newRow("6 marker refused")
        << "phase6" << QStringList{refuseMarker(QStringLiteral("phase6_branch_schema_version"))}
        << "Could not record Phase 6 schema version: marker refused";
    QTest::newRow("3 marker refused")
        << "phase3" << QStringList{refuseMarker(QStringLiteral("phase3_financial_schema_version"))}
        << "Could not record Phase 3 financial schema version: marker refused";
    QTest::newRow("2 marker refused")
        << "phase2" << QStringList{refuseMarker(QStringLiteral("phase2_inventory_completion_version"))}
        << "Could not record Phase 2 inventory migration: marker refused";

    // Two attendance rows of one employee, date and branch: the natural key cannot be
    // built, and both rows are kept.
    QTest::newRow("4/5 conflicting attendance")
        << "phase45"
        << QStringList{QStringLiteral("DROP INDEX uq_hr_attendance_employee_date_branch"),
                       QStringLiteral("DROP INDEX idx_hr_leaves_branch"),
                       QStringLiteral("INSERT INTO hr_attendance(employee_id,attendance_date,branch_id) "
                                      "VALUES('E1','2024-05-01',1),('E1','2024-05-01',1)")}
        << "Could not enforce unique HR sync identity (existing conflicting rows were preserved): "
           "UNIQUE constraint failed: hr_attendance.employee_id, hr_attendance.attendance_date, "
           "hr_attendance.branch_id";
    QTest::newRow("4/5 payroll twice in one branch")
        << "phase45"
        << QStringList{QStringLiteral("DROP INDEX idx_hr_payroll_employee_month_branch"),
                       QStringLiteral("INSERT INTO hr_payroll(employee_id,month,branch_id) "
                                      "VALUES('E1','2024-05',0),('E1','2024-05',0)")}
        << "Could not create branch-scoped payroll uniqueness: UNIQUE constraint failed: "
           "hr_payroll.employee_id, hr_payroll.month, hr_payroll.branch_id";
    // A table in the way of the last index of the phase.
    QTest::newRow("6 last index blocked")
        << "phase6"
        << QStringList{QStringLiteral("DROP INDEX idx_supplier_branch_balances_supplier"),
                       QStringLiteral("CREATE TABLE idx_supplier_branch_balances_supplier(x)")}
        << "Could not create Phase 6 branch index: there is already a table named "
           "idx_supplier_branch_balances_supplier";
    QTest::newRow("3 last index blocked")
        << "phase3"
        << QStringList{QStringLiteral("DROP INDEX idx_loan_pay_branch"),
                       QStringLiteral("CREATE TABLE idx_loan_pay_branch(x)")}
        << "there is already a table named idx_loan_pay_branch";
    QTest::newRow("3 column cannot be added")
        << "phase3"
        << QStringList{QStringLiteral("DROP TABLE loan_payments"),
                       QStringLiteral("CREATE VIEW loan_payments AS SELECT 1 AS id")}
        << "Could not ensure loan_payments.loan_id; see the database error log.";
    QTest::newRow("2 duplicate manufacturing number in one branch")
        << "phase2"
        << QStringList{QStringLiteral("DROP TABLE mfg_purchases"),
                       QStringLiteral("CREATE TABLE mfg_purchases(id INTEGER PRIMARY KEY AUTOINCREMENT,"
                                      "purchase_no TEXT,branch_id INTEGER NOT NULL DEFAULT 0)"),
                       QStringLiteral("INSERT INTO mfg_purchases(purchase_no,branch_id) "
                                      "VALUES('MP-1',1),('MP-1',1)")}
        << "Could not migrate branch-scoped mfg_purchases identity: UNIQUE constraint failed: "
           "mfg_purchases.branch_id, mfg_purchases.purchase_no";
}

void TestPhaseFailures::failureMidPhase()
{
    QFETCH(QString, phase);
    QFETCH(QStringList, setup);
    QFETCH(QString, message);
    const Phase& p = PhaseFixture::phase(phase);

    QVERIFY(dropArtifact(p));
    QVERIFY(setMarker(p.markerKey, QStringLiteral("0")));
    QVERIFY(execAll(setup));
    const QStringList before = snapshot();

    QVERIFY(!runPhase(p));

    QVERIFY(isFailure(DatabaseManager::instance().lastError(), message));
    // Nothing of the run is kept: not the artifact made early in the phase, not the
    // marker, not a changed row.
    QCOMPARE(snapshot(), before);
    QCOMPARE(marker(p.markerKey), QVariant(QStringLiteral("0")));
}

// Through the open: the first phase that cannot take its backup fails the open, which
// closes the connection; no later phase runs.
void TestPhaseFailures::refusedBackupFailsTheOpen()
{
    QVERIFY(setMarker(QStringLiteral("phase6_branch_schema_version"), QVariant()));
    QVERIFY(setMarker(QStringLiteral("phase3_financial_schema_version"), QVariant()));
    DatabaseManager::instance().close();

    refuseBackups(QStringLiteral("No space left."));
    QVERIFY(!DatabaseManager::instance().open());
    QCOMPARE(DatabaseManager::instance().lastError(),
             QStringLiteral("Verified backup is required before the Phase 6 branch schema migration: No space left."));
    QVERIFY(!DatabaseManager::instance().isOpen());

    // With the backup service's own provider back, the next open catches up.
    TestHooks::resetAll();
    QVERIFY(TestEnvironment::openDatabase());
    QCOMPARE(marker(QStringLiteral("phase6_branch_schema_version")), QVariant(QStringLiteral("1")));
    QCOMPARE(marker(QStringLiteral("phase3_financial_schema_version")), QVariant(QStringLiteral("2")));
}

ORVANE_TEST_GUILESS_MAIN(TestPhaseFailures)
#include "tst_phasefailures.moc"
