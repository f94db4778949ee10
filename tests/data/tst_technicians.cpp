// Technicians and employee numbers: a number drawn across technicians, HR employees and the
// numbers kept as used, never drawn twice (also after a delete), partial records that keep
// what they lack, search and paging, and a technician's job figures in the user's branches.

#include "partiesfixture.h"
#include "support/testmain.h"

using namespace PartiesFixture;

namespace {

// Runs the technician calls of dm() against a test database and checks the return values, the
// stored rows and the outbox entries they queue. Rows that those calls would not produce, such as
// HR employees, kept numbers and jobs, are inserted with plain SQL through exec(). init() resets
// the data before each test function and each data row, so a test can count on numbering from
// 00001 and on its own rows alone. Several tests note outboxCount() before a refused call and
// compare it afterwards, since a refusal must queue nothing for other devices.
QVariantMap technician(const QString& name)
{
    return {{QStringLiteral("name"), name}};
}

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the matches.
QStringList technicianNames(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("name")).toString();
    return out;
}

// Files the job under customer C1, so a test inserts that customer first. The status is a QVariant
// rather than a string so that a job without a status (SQL NULL) can be written too.
bool addJob(const QString& jobId, const QString& technicianId, const QVariant& status, double cost, int branchId)
{
    return exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, technician_id, status, estimated_cost, branch_id) "
                               "VALUES (?,'C1',?,?,?,?)"),
                {jobId, technicianId, status, cost, branchId});
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once for each row.
class TstTechnicians : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions, so no test works on a
    // database that was not set up.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(resetParties()); }

    // In each row an empty cell means that no record is inserted into that table. The last column
    // is the number the next draw must give.
    void theNumberIsDrawnAcrossThreeTables_data()
    {
        QTest::addColumn<QString>("technicianId");
        QTest::addColumn<QString>("employeeId");
        QTest::addColumn<QString>("usedId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("all empty") << QString() << QString() << QString() << "EMP-T1-00001";
        // The highest of 3, 7 and 10 is 10, so the draw gives 11. Looking at technicians alone
        // would give 4, and at both people tables 8.
        QTest::newRow("a kept number is the highest")
            << "EMP-T1-00003" << "EMP-T1-00007" << "EMP-T1-00010" << "EMP-T1-00011";
        QTest::newRow("an HR employee is the highest") << "EMP-T1-00003" << "EMP-T1-00020" << QString() << "EMP-T1-00021";
        // Five digits are the least width, not a limit: 99999 is followed by the six digits of
        // 100000.
        QTest::newRow("a technician is the highest") << "EMP-T1-99999" << QString() << QString() << "EMP-T1-100000";
        // The digits 50, 70 and 20 stand behind other prefixes, so the series is still empty and
        // starts at 1.
        QTest::newRow("other series do not count") << "EMP00050" << "EMP-X9-00070" << "ABC00020" << "EMP-T1-00001";
        // A number typed by hand with letters after its digits is no number of the series.
        QTest::newRow("letters after the digits do not count")
            << "EMP-T1-12A" << "EMP-T1-00003" << "EMP-T1-9X" << "EMP-T1-00004";
        QTest::newRow("nothing after the prefix does not count") << "EMP-T1-" << QString() << QString() << "EMP-T1-00001";
    }

    // Inserts up to one record per table, then asks for a number without adding a technician.
    void theNumberIsDrawnAcrossThreeTables()
    {
        QFETCH(QString, technicianId);
        QFETCH(QString, employeeId);
        QFETCH(QString, usedId);
        QFETCH(QString, expected);
        // The inserted numbers and the expected one go through the same ours() call, so both sides
        // of the comparison are in the same form.
        technicianId = ours(technicianId);
        employeeId = ours(employeeId);
        usedId = ours(usedId);
        if (!technicianId.isEmpty())
            QVERIFY(exec(QStringLiteral("INSERT INTO technicians (employee_id, name) VALUES (?, 'T')"), {technicianId}));
        if (!employeeId.isEmpty())
            QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES (?, 'E')"), {employeeId}));
        if (!usedId.isEmpty())
            QVERIFY(exec(QStringLiteral("INSERT INTO hr_used_employee_ids (employee_id) VALUES (?)"), {usedId}));
        QCOMPARE(dm().generateEmployeeId(), ours(expected));
    }

    void aNumberIsNeverGivenTwice()
    {
        const QString first = dm().addTechnician(technician(QStringLiteral("Rafi")));
        const QString second = dm().addTechnician(technician(QStringLiteral("Sumon")));
        QCOMPARE(second, ours("EMP-T1-00002"));
        // Adding a technician also writes the number to the kept ones. Both must be there, because
        // the kept row is what still holds the number once the technician is gone.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_used_employee_ids WHERE employee_id IN (?,?)"),
                        {first, second})
                     .toInt(),
                 2);
        QVERIFY(dm().deleteTechnician(second));
        // With 00002 deleted, the highest number left among technicians is 00001. The draw gives
        // 00003 and not 00002 because the kept row of the deleted technician still counts.
        QCOMPARE(dm().generateEmployeeId(), ours("EMP-T1-00003"));
        // A number typed by hand just above is skipped, whichever table holds it.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES (?,'E')"), {ours("EMP-T1-00003")}));
        QCOMPARE(dm().generateEmployeeId(), ours("EMP-T1-00004"));
    }

    // Follows one record from padded input to the stored row and on to the outbox, then checks the
    // two refusals: a missing name and a number already taken by a technician.
    void addStoresTrimmedValuesAndDefaults()
    {
        QVariantMap data{{QStringLiteral("employee_id"), QStringLiteral("  EMP00042 ")},
                         {QStringLiteral("name"), QStringLiteral(" Rafi ")}};
        // The returned number is the trimmed one, which is also the key the record is read back
        // with.
        QCOMPARE(dm().addTechnician(data), QStringLiteral("EMP00042"));
        const QVariantMap t = dm().getTechnician(QStringLiteral("EMP00042"));
        QCOMPARE(t.value(QStringLiteral("name")).toString(), QStringLiteral("Rafi"));
        // Fields that were not given get defaults: salary 0 and active 1, while the joining date
        // stays null.
        QCOMPARE(t.value(QStringLiteral("salary")).toDouble(), 0.0);
        QCOMPARE(t.value(QStringLiteral("is_active")).toInt(), 1);
        QVERIFY(t.value(QStringLiteral("joining_date")).isNull());
        // The record other devices get is the stored row, not what was typed.
        const QVariantMap sent = latestOutboxPayload(QStringLiteral("technician"), QStringLiteral("create"));
        QCOMPARE(sent.value(QStringLiteral("name")).toString(), QStringLiteral("Rafi"));
        QCOMPARE(sent.value(QStringLiteral("employee_id")).toString(), QStringLiteral("EMP00042"));
        QCOMPARE(sent.value(QStringLiteral("is_active")).toInt(), 1);
        QVERIFY(!sent.contains(QStringLiteral("id"))); // the local row number travels nowhere
        // A number an HR employee holds is taken as given.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name) VALUES ('EMP00050','E')")));
        QCOMPARE(dm().addTechnician({{QStringLiteral("employee_id"), QStringLiteral("EMP00050")},
                                     {QStringLiteral("name"), QStringLiteral("X")}}),
                 QStringLiteral("EMP00050"));
        // Counted after the two successful adds, so the check below covers only the refused ones.
        const int queued = outboxCount();
        // A refused add returns an empty string. This one has no name; the next one repeats
        // EMP00042, which a technician already holds.
        QVERIFY(dm().addTechnician({{QStringLiteral("mobile"), QStringLiteral("1")}}).isEmpty());
        QVERIFY(dm().addTechnician(data).isEmpty());
        QCOMPARE(outboxCount(), queued);
    }

    void aPartialRecordKeepsTheRest()
    {
        // Salary 9000 and inactive differ from the defaults of an add (0 and active), so an update
        // that filled missing fields with defaults would show up below.
        const QString id = dm().addTechnician({{QStringLiteral("name"), QStringLiteral("Rafi")},
                                               {QStringLiteral("mobile"), QStringLiteral("017")},
                                               {QStringLiteral("salary"), 9000},
                                               {QStringLiteral("is_active"), false}});
        QVERIFY(dm().updateTechnician(id, {{QStringLiteral("skill"), QStringLiteral(" Boards ")}}));
        const QVariantMap t = dm().getTechnician(id);
        QCOMPARE(t.value(QStringLiteral("skill")).toString(), QStringLiteral("Boards"));
        QCOMPARE(t.value(QStringLiteral("name")).toString(), QStringLiteral("Rafi"));
        QCOMPARE(t.value(QStringLiteral("mobile")).toString(), QStringLiteral("017"));
        QCOMPARE(t.value(QStringLiteral("salary")).toDouble(), 9000.0);
        QCOMPARE(t.value(QStringLiteral("is_active")).toInt(), 0);
        // A key that is present with an empty value clears the field, whereas a missing key leaves
        // it as it was.
        QVERIFY(dm().updateTechnician(id, {{QStringLiteral("mobile"), QString()}, {QStringLiteral("is_active"), true}}));
        QCOMPARE(dm().getTechnician(id).value(QStringLiteral("mobile")).toString(), QString());
        QCOMPARE(dm().getTechnician(id).value(QStringLiteral("is_active")).toInt(), 1);
        const int queued = outboxCount();
        // Updating an unknown number fails; it neither creates a record nor queues one.
        QVERIFY(!dm().updateTechnician(QStringLiteral("NOPE"), technician(QStringLiteral("X"))));
        QCOMPARE(outboxCount(), queued);
    }

    void deleteTwice()
    {
        const QString id = dm().addTechnician(technician(QStringLiteral("Rafi")));
        QVERIFY(dm().deleteTechnician(id));
        // The T is the separator between date and time in ISO 8601, so the payload carries a full
        // timestamp and not just a day.
        QVERIFY(latestOutboxPayload(QStringLiteral("technician"), QStringLiteral("delete"))
                    .value(QStringLiteral("deleted_at"))
                    .toString()
                    .contains(QLatin1Char('T')));
        const int queued = outboxCount();
        // The second delete finds no technician and returns false, and no second delete is queued.
        QVERIFY(!dm().deleteTechnician(id));
        QCOMPARE(outboxCount(), queued);
        QVERIFY(dm().getTechnician(id).isEmpty());
    }

    void searchCountAndPaging_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        // The reverse of the order in which the test adds them. Zia is inactive and is listed all
        // the same.
        QTest::newRow("blanks list everything") << QStringLiteral("  ") << QStringList{"Zia", "Kabir", "Rafi"};
        // Once trimmed, AB matches Kabir by name and Zia by the skill Tablets.
        QTest::newRow("name or skill in any case") << QStringLiteral(" AB ") << QStringList{"Zia", "Kabir"};
        QTest::newRow("by number") << QStringLiteral("-T1-00001") << QStringList{"Rafi"};
        // As an SQL LIKE wildcard the percent sign would match all three; taken literally it
        // matches none.
        QTest::newRow("percent matches itself") << QStringLiteral("%") << QStringList{};
    }

    void searchCountAndPaging()
    {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        QVERIFY(!dm().addTechnician(technician(QStringLiteral("Rafi"))).isEmpty());
        QVERIFY(!dm().addTechnician(technician(QStringLiteral("Kabir"))).isEmpty());
        QVERIFY(!dm().addTechnician({{QStringLiteral("name"), QStringLiteral("Zia")},
                                     {QStringLiteral("skill"), QStringLiteral("Tablets")},
                                     {QStringLiteral("is_active"), 0}})
                     .isEmpty());
        // A limit of -1 means no limit.
        QCOMPARE(technicianNames(dm().getAllTechnicians(ours(search), -1, 0)), expected);
        // The count must apply the same search as the list, or the number of pages would not fit
        // the rows.
        QCOMPARE(dm().countTechnicians(ours(search)), expected.size());
        // A negative offset counts as 0, so the page of two starts at the first row.
        QCOMPARE(technicianNames(dm().getAllTechnicians(QString(), 2, -10)), (QStringList{"Zia", "Kabir"}));
        // A limit of 0 also means no limit, and the offset of 2 is then ignored: all three rows
        // come back, not one.
        QCOMPARE(dm().getAllTechnicians(QString(), 0, 2).size(), 3);
    }

    void statsCountTheJobsOfTheVisibleBranches()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C1','K','1')")));
        const QString id = dm().addTechnician(technician(QStringLiteral("Rafi")));
        // A technician without jobs gets zeros.
        QVariantMap none = dm().getTechnicianStats(id);
        QCOMPARE(none.value(QStringLiteral("assigned")).toInt(), 0);
        QCOMPARE(none.value(QStringLiteral("income")).toDouble(), 0.0);

        const int here = world().mainBranch;
        QVERIFY(addJob(QStringLiteral("J1"), id, QStringLiteral("Delivered"), 500, here));
        QVERIFY(addJob(QStringLiteral("J2"), id, QStringLiteral("Ready"), 300, here));
        QVERIFY(addJob(QStringLiteral("J3"), id, QStringLiteral("delivered"), 200, here));
        // A typed null QVariant, which is stored as SQL NULL and not as an empty text.
        QVERIFY(addJob(QStringLiteral("J4"), id, QVariant(QMetaType(QMetaType::QString)), 100, here));
        QVERIFY(addJob(QStringLiteral("J5"), id, QStringLiteral("Delivered"), 900, world().otherBranch));
        QVERIFY(addJob(QStringLiteral("J6"), QStringLiteral("EMP-OTHER"), QStringLiteral("Delivered"), 50, here));
        const QVariantMap stats = dm().getTechnicianStats(id);
        // J1 to J4 count; J5 is in the other branch and J6 belongs to another technician.
        QCOMPARE(stats.value(QStringLiteral("assigned")).toInt(), 4);
        // Only J1 is completed, since the status is compared with its case: J3 says delivered in
        // lower case. With 1 completed and 2 pending, one of the four assigned jobs is in neither
        // figure.
        QCOMPARE(stats.value(QStringLiteral("completed")).toInt(), 1);
        QCOMPARE(stats.value(QStringLiteral("pending")).toInt(), 2);
        // The cost of J1 alone; had J3 counted as completed, it would be 700.
        QCOMPARE(stats.value(QStringLiteral("income")).toDouble(), 500.0);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QVariantMap every = dm().getTechnicianStats(id);
        // J5 of the other branch joins the four, and its 900 raises the income from 500 to 1400.
        // J6 stays out in this mode too.
        QCOMPARE(every.value(QStringLiteral("assigned")).toInt(), 5);
        QCOMPARE(every.value(QStringLiteral("income")).toDouble(), 1400.0);
    }

    void writesAreRefusedInAllBranchesMode()
    {
        // Added before the mode is switched on, so that the refused update and delete have an
        // existing technician to act on.
        const QString id = dm().addTechnician(technician(QStringLiteral("Rafi")));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(dm().addTechnician(technician(QStringLiteral("Sumon"))).isEmpty());
        QCOMPARE(dm().lastError(), QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QVERIFY(!dm().updateTechnician(id, technician(QStringLiteral("X"))));
        QVERIFY(!dm().deleteTechnician(id));
        // While a remote sync is in progress the refusal does not apply: a pulled record is stored
        // although the mode is still on.
        dm().setRemoteSyncInProgress(true);
        QCOMPARE(dm().addTechnician({{QStringLiteral("employee_id"), QStringLiteral("EMP00007")},
                                     {QStringLiteral("name"), QStringLiteral("Pulled")}}),
                 QStringLiteral("EMP00007"));
        dm().setRemoteSyncInProgress(false);
        // The one entry is from the first add. The refused writes queued nothing, and neither did
        // the pulled record, which would otherwise be sent back out.
        QCOMPARE(outboxCount(QStringLiteral("technician")), 1);
    }
};

// The class with Q_OBJECT is declared in a source file and not in a header, so its moc output has
// to be included here for the meta-object code to be built.
ORVANE_TEST_GUILESS_MAIN(TstTechnicians)
#include "tst_technicians.moc"
