// The numbered phases inside the open sequence: a new file passes all of them in one
// open, a file that was there before passes each behind its own verified backup, and a
// second open runs none of them again.

#include "data/manufacturing/mfgschema.h"
#include "phasefixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QFile>
#include <QFileInfo>
#include <QtTest>

#include <memory>

using namespace PhaseFixture;

class TestPhaseOpen : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        startBackupService();
    }
    void cleanup() { m_env.reset(); }

    void freshFilePassesEveryPhaseOnce();
    void existingFileMigratesBehindBackups();
    void olderFileTakesABackupForItsPhase();
    void phasesRunInOpenOrder();
    void phase45Repairs_data();
    void phase45Repairs();
    void phase45RepairNeverFailsTheOpen();
    void phase45Keys();
    void phase6Tables();
    void phase3OlderTablesGainColumns();
    void phase3Tables();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

// An empty file at the data layer's path, as if something had left it there.
bool leaveEmptyFile()
{
    QFile file(DatabaseManager::instance().plannedDatabasePath());
    return file.open(QIODevice::WriteOnly);
}

} // namespace

// A file the open creates holds nothing to protect, so none of its steps writes a backup.
void TestPhaseOpen::freshFilePassesEveryPhaseOnce()
{
    QVERIFY(!QFileInfo::exists(DatabaseManager::instance().plannedDatabasePath()));
    QVERIFY(TestEnvironment::openFreshDatabase());

    QCOMPARE(preMigrationBackups(), 0);
    for (const Phase& p : phases()) {
        QCOMPARE(marker(p.markerKey), QVariant(p.writtenMarker));
        QVERIFY2(objectExists(p.artifact), qPrintable(p.artifact));
    }
    QVERIFY(objectExists(QStringLiteral("hr_employee_branches")));
    QVERIFY(columnExists(QStringLiteral("item_variant_stock"), QStringLiteral("branch_id")));
    QVERIFY(objectExists(QStringLiteral("loans")));
    QVERIFY(objectExists(QStringLiteral("customer_branch_balances")));

    // The second open runs no phase and leaves the file exactly as the first left it.
    const QStringList first = snapshot();
    DatabaseManager::instance().close();
    QVERIFY(TestEnvironment::openFreshDatabase());
    QCOMPARE(preMigrationBackups(), 0);
    QCOMPARE(snapshot(), first);
}

// A file that was there before the open, even an empty one, gets a verified backup before
// the branch migration, before every phase and before the manufacturing tables are made.
void TestPhaseOpen::existingFileMigratesBehindBackups()
{
    QVERIFY(leaveEmptyFile());
    QVERIFY(TestEnvironment::openFreshDatabase());
    QCOMPARE(preMigrationBackups(), int(phases().size()) + 2);
    QCOMPARE(marker(QStringLiteral("mfg_schema_version")), QVariant(QString::number(MfgSchema::kVersion)));
    for (const Phase& p : phases())
        QCOMPARE(marker(p.markerKey), QVariant(p.writtenMarker));
}

// Only the open that created the file skips the backups: a later open of that file that
// finds a phase to run backs it up first.
void TestPhaseOpen::olderFileTakesABackupForItsPhase()
{
    QVERIFY(TestEnvironment::openFreshDatabase());
    QCOMPARE(preMigrationBackups(), 0);
    const Phase& p = phase(QStringLiteral("phase6"));
    QVERIFY(dropArtifact(p));
    QVERIFY(setMarker(p.markerKey, QStringLiteral("0")));
    DatabaseManager::instance().close();

    QVERIFY(TestEnvironment::openFreshDatabase());
    QCOMPARE(preMigrationBackups(), 1);
    QVERIFY(objectExists(p.artifact));
    QCOMPARE(marker(p.markerKey), QVariant(p.writtenMarker));
}

// Each phase asks for its backup before it changes anything, so the markers already
// written when a backup is asked for tell which phases ran before it.
void TestPhaseOpen::phasesRunInOpenOrder()
{
    QStringList seen;
    MigrationBackup::setProvider([&seen] {
        QStringList done;
        for (const Phase& p : phases()) {
            if (!marker(p.markerKey).isNull())
                done << p.name;
        }
        seen << done.join(QLatin1Char(','));
        MigrationBackup::Result r;
        r.ok = true;
        r.verified = true;
        return r;
    });
    QVERIFY(leaveEmptyFile());
    QVERIFY(TestEnvironment::openFreshDatabase());
    // The manufacturing tables come last, after every phase.
    QVERIFY2(seen.size() >= 5, qPrintable(seen.join(QLatin1Char('|'))));
    QCOMPARE(seen.mid(seen.size() - 5),
             (QStringList{QString(), QStringLiteral("phase45"), QStringLiteral("phase45,phase6"),
                          QStringLiteral("phase45,phase6,phase3"), QStringLiteral("phase45,phase6,phase3,phase2")}));
    QCOMPARE(marker(phase(QStringLiteral("phase2")).markerKey), QVariant(QStringLiteral("2")));
}

void TestPhaseOpen::phase45Repairs_data()
{
    QTest::addColumn<QStringList>("damage");
    QTest::newRow("assignment table dropped") << QStringList{QStringLiteral("DROP TABLE hr_employee_branches")};
    QTest::newRow("attendance branch column dropped")
        << QStringList{QStringLiteral("DROP TRIGGER IF EXISTS trg_hr_attendance_branch_default"),
                       QStringLiteral("DROP INDEX idx_hr_attendance_branch"),
                       QStringLiteral("DROP INDEX uq_hr_attendance_employee_date_branch"),
                       QStringLiteral("DROP INDEX IF EXISTS idx_hr_attendance_unowned"),
                       QStringLiteral("DROP INDEX IF EXISTS idx_hr_attendance_branch_date"),
                       QStringLiteral("ALTER TABLE hr_attendance DROP COLUMN branch_id")};
}

// The marker says done but the schema says otherwise: the phase runs again as a repair.
void TestPhaseOpen::phase45Repairs()
{
    QFETCH(QStringList, damage);
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY(execAll(damage));
    QVERIFY(setMarker(QStringLiteral("phase45_branch_schema_version"), QStringLiteral("1")));
    const int backups = preMigrationBackups();

    QVERIFY(DatabaseManager::instance().ensurePhase45BranchSchema());

    QVERIFY(objectExists(QStringLiteral("hr_employee_branches")));
    QVERIFY(objectExists(QStringLiteral("idx_hr_employee_branches_branch")));
    QVERIFY(columnExists(QStringLiteral("hr_attendance"), QStringLiteral("branch_id")));
    QVERIFY(objectExists(QStringLiteral("uq_hr_attendance_employee_date_branch")));
    QCOMPARE(preMigrationBackups(), backups + 1);
    QCOMPARE(marker(QStringLiteral("phase45_branch_schema_version")), QVariant(QStringLiteral("2")));
}

// A repair that cannot run leaves the schema as it was, says why, and lets the file open.
void TestPhaseOpen::phase45RepairNeverFailsTheOpen()
{
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY(exec(QStringLiteral("DROP TABLE hr_employee_branches")));
    const QStringList before = snapshot();

    refuseBackups(QStringLiteral("offline"));
    QVERIFY(DatabaseManager::instance().ensurePhase45BranchSchema());
    QCOMPARE(DatabaseManager::instance().lastError(),
             QStringLiteral("Verified backup is required before the Phase 4/5 schema migration: offline"));
    QCOMPARE(snapshot(), before);

    DatabaseManager::instance().close();
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY(!objectExists(QStringLiteral("hr_employee_branches")));
}

void TestPhaseOpen::phase45Keys()
{
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY(dropBranchDefaultTriggers());
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees(employee_id,name) VALUES('E1','Rana')")));

    // Assignments need an existing employee, once per branch.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employee_branches(assignment_id,employee_id,branch_id) "
                                "VALUES('A1','E1',1)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO hr_employee_branches(assignment_id,employee_id,branch_id) "
                                 "VALUES('A2','E1',1)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO hr_employee_branches(assignment_id,employee_id,branch_id) "
                                 "VALUES('A3','NOBODY',1)")));

    // Payroll once per employee, month and branch.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll(employee_id,month,branch_id) VALUES('E1','2024-05',1)")));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll(employee_id,month,branch_id) VALUES('E1','2024-05',2)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO hr_payroll(employee_id,month,branch_id) VALUES('E1','2024-05',2)")));

    // Attendance is keyed only where a branch is known.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_attendance(employee_id,attendance_date,branch_id) "
                                "VALUES('E1','2024-05-01',0),('E1','2024-05-01',0),('E1','2024-05-01',1)")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO hr_attendance(employee_id,attendance_date,branch_id) "
                                 "VALUES('E1','2024-05-01',1)")));

    // Blank idempotency keys repeat freely; a real one is used once.
    QVERIFY(columnExists(QStringLiteral("installment_payments"), QStringLiteral("idempotency_key")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='uq_installment_payment_idempotency' "
                                   "AND sql LIKE '%COALESCE(idempotency_key,'''')<>''''%'"))
                 .toInt(),
             1);
    QCOMPARE(scalar(QStringLiteral("SELECT dflt_value FROM pragma_table_info('hr_leaves') WHERE name='status'")),
             QVariant(QStringLiteral("'Pending'")));
}

void TestPhaseOpen::phase6Tables()
{
    QVERIFY(TestEnvironment::openDatabase());
    for (const char* table : {"jobsheets", "rma_records", "rma_supplier_returns", "rma_histories", "warranties",
                              "quotations", "quotation_lines"})
        QVERIFY2(columnExists(QLatin1String(table), QStringLiteral("branch_id")), table);
    QVERIFY(columnExists(QStringLiteral("rma_records"), QStringLiteral("receive_back_at")));
    QVERIFY(columnExists(QStringLiteral("rma_supplier_returns"), QStringLiteral("received_back_at")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_branch_balances")).toInt(), 0);

    // A registration names its branch; a serial is registered once per branch.
    QVERIFY(!exec(QStringLiteral("INSERT INTO warranty_registrations(warranty_registration_id,sale_id,serial_no) "
                                 "VALUES('W0','S1','SN1')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO warranty_registrations(warranty_registration_id,sale_id,branch_id,"
                                "serial_no) VALUES('W1','S1',1,'SN1'),('W2','S2',2,'SN1')")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO warranty_registrations(warranty_registration_id,sale_id,branch_id,"
                                 "serial_no) VALUES('W3','S3',1,'SN1')")));
}

// Tables that an older build made with fewer columns gain the rest.
void TestPhaseOpen::phase3OlderTablesGainColumns()
{
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY(execAll({QStringLiteral("DROP TABLE loans"), QStringLiteral("DROP TABLE loan_payments"),
                     QStringLiteral("CREATE TABLE loans(id INTEGER PRIMARY KEY AUTOINCREMENT, loan_type TEXT NOT NULL)"),
                     QStringLiteral("CREATE TABLE loan_payments(id INTEGER PRIMARY KEY AUTOINCREMENT, pay_date TEXT)"),
                     QStringLiteral("INSERT INTO loans(loan_type) VALUES('Bank')"),
                     QStringLiteral("INSERT INTO loan_payments(pay_date) VALUES('2024-01-01')")}));
    QVERIFY(setMarker(QStringLiteral("phase3_financial_schema_version"), QStringLiteral("1")));

    QVERIFY(DatabaseManager::instance().ensurePhase3FinancialSchema());

    QCOMPARE(scalar(QStringLiteral("SELECT lender_name FROM loans")), QVariant(QStringLiteral("")));
    QVERIFY(scalar(QStringLiteral("SELECT created_at IS NULL FROM loans")).toBool());
    QCOMPARE(scalar(QStringLiteral("SELECT loan_id FROM loan_payments")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM loans")).toInt(), 0);
    QVERIFY(objectExists(QStringLiteral("idx_loan_pay_loan")));
    QCOMPARE(marker(QStringLiteral("phase3_financial_schema_version")), QVariant(QStringLiteral("2")));
}

void TestPhaseOpen::phase3Tables()
{
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY(exec(QStringLiteral("INSERT INTO asset_categories(name) VALUES('Furniture')")));
    QVERIFY(!exec(QStringLiteral("INSERT INTO asset_categories(name) VALUES('FURNITURE')")));

    // Deleting an asset takes its costs and their payments along; deleting a loan does not
    // take its schedule or payments.
    QVERIFY(execAll({QStringLiteral("INSERT INTO assets(id,asset_code,asset_name) VALUES(1,'AS-1','Desk')"),
                     QStringLiteral("INSERT INTO asset_additional_costs(id,asset_id,amount) VALUES(1,1,50)"),
                     QStringLiteral("INSERT INTO asset_additional_cost_payments(cost_id,amount) VALUES(1,20)"),
                     QStringLiteral("INSERT INTO loans(id,loan_type,lender_name) VALUES(1,'Bank','City Bank')"),
                     QStringLiteral("INSERT INTO loan_installments(loan_id,seq) VALUES(1,1)"),
                     QStringLiteral("INSERT INTO loan_payments(loan_id,total_amount) VALUES(1,10)"),
                     QStringLiteral("DELETE FROM assets WHERE id=1"), QStringLiteral("DELETE FROM loans WHERE id=1")}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM asset_additional_costs")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM asset_additional_cost_payments")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM loan_installments")).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM loan_payments")).toInt(), 1);
}

ORVANE_TEST_GUILESS_MAIN(TestPhaseOpen)
#include "tst_phaseopen.moc"
