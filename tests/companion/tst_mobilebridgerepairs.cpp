// The repair counter through the companion facade: a job's advance posted inside the job,
// a partial edit that keeps the rest of the job and its money, the workshop fields of this
// branch's jobs only, the warranty states filtered before the page is cut, and devices
// whose unlock code only the repair edit right opens.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// A form the tests expect to be accepted, varied only in the advance and its account. The estimate
// is fixed at 1500, so an advance of 500 leaves a due of 1000. An accountId of 0 stands for no
// account chosen, while the payment method is given either way.
QVariantMap jobData(double paid, int accountId)
{
    return {{QStringLiteral("customer_id"), QStringLiteral("C1")},
            {QStringLiteral("problem"), QStringLiteral("Cracked screen")},
            {QStringLiteral("estimated_cost"), 1500},
            {QStringLiteral("paid_amount"), paid},
            {QStringLiteral("account_id"), accountId},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
}

// Reads the stored row directly, so the checks do not rest on what the facade reports. The column
// name is spliced into the text because SQL cannot bind an identifier; the job id is bound. Pass
// only literal column names.
QVariant jobColumn(const QString& jobId, const QString& column)
{
    return scalar(QStringLiteral("SELECT %1 FROM jobsheets WHERE job_id=?").arg(column), {jobId});
}

// Negative days lie in the past. The ISO form is ten characters long, such as 2026-01-05, so a
// value made here passes unchanged through the left(10) in warrantyStates.
QString dayFromToday(int days)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// The branch is set on the sale and not on its line, so a warranty belongs to a branch through its
// sale. The second insert runs only if the first succeeded. The sale date carries a time so that
// warrantyStates can check that it is cut off.
bool addWarrantySale(const QString& saleId, int branchId, const QString& serial, const QString& end)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, customer_phone, sale_date, total, paid, "
                               "branch_id) VALUES (?, 'Karim', '017', '2026-01-05 10:00:00', 100, 100, ?)"),
                {saleId, branchId})
        && exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                               "serial_no, warranty_id, warranty_label, warranty_end) "
                               "VALUES (?, 1, 'Phone', 'PH-1', 1, 100, 100, ?, 1, '1 year', ?)"),
                {saleId, serial, end});
}

} // namespace

// Each test drives a local MobileBridge and then reads the tables with SQL, so both the returned
// value and the stored rows are checked. Rows meant to be visible go into branch 3, and rows that
// must stay out of reach go into branch 2.
class TstMobileBridgeRepairs : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test and every data row, so each starts from its own environment with one
    // customer and one cash account. A failed check here makes Qt Test skip the test function.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QStringLiteral("017")));
        // Kept in a member because the id is needed wherever an advance is really posted. Branch 3
        // is also the branch the viewer signs in to.
        m_cash = addAccount(QStringLiteral("Cash"), 3);
    }
    // Each bridge is a local of its test, so it is already destroyed when the environment goes.
    void cleanup() { m_env.reset(); }

    void anAdvanceIsPostedInsideTheJob()
    {
        MobileBridge bridge;
        const QString id = bridge.addJob(jobData(500, m_cash));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        // Exactly one posting must exist, credited to the chosen account, with a reference that
        // begins with the job id. The trailing percent sign lets text follow the id.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND credit=500 "
                                      "AND type='Job Advance' AND reference LIKE ?"),
                       {m_cash, id + QLatin1Char('%')}),
                 1);
        // The same 500 is stored twice, as the running paid amount and as the advance. With an
        // estimate of 1500 the due is 1000, so the 1000.01 tried below is just over it and must be
        // refused.
        QCOMPARE(jobColumn(id, QStringLiteral("paid_amount")).toDouble(), 500.0);
        QCOMPARE(jobColumn(id, QStringLiteral("advance")).toDouble(), 500.0);
        // The job's due is what the advance left.
        QCOMPARE(bridge.collectJobDue(id, 1000.01, QStringLiteral("Cash"), m_cash).value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter an amount within the outstanding jobsheet due.")));
    }

    // An account of another branch refuses the posting, and with it the job.
    void aRefusedAdvanceLeavesNoJob()
    {
        // The account exists and differs from the accepted one only in its branch, 2 instead of 3.
        const int north = addAccount(QStringLiteral("North till"), 2);
        MobileBridge bridge;
        QVERIFY(bridge.addJob(jobData(500, north)).isEmpty());
        QVERIFY(!bridge.lastError().isEmpty());
        // Job and posting stand or fall together: neither a job without its money nor money
        // without its job may remain.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM jobsheets")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
    }

    // The two rows sit on either side of the limit: 0.009 counts as no advance at all, while 0.01
    // is already money that needs an account.
    void advanceTolerance_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0.009 needs no account") << 0.009 << true;
        QTest::newRow("0.01 needs one") << 0.01 << false;
    }
    void advanceTolerance()
    {
        QFETCH(double, paid);
        QFETCH(bool, saved);
        MobileBridge bridge;
        // Account 0 with the method still set to Cash, so the missing account is what causes the
        // refusal.
        const QString id = bridge.addJob(jobData(paid, 0));
        QCOMPARE(!id.isEmpty(), saved);
        QCOMPARE(bridge.lastError(),
                 saved ? QString() : QStringLiteral("Select an enabled payment method and account for the advance."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM jobsheets")), saved ? 1 : 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
        // The small amount is dropped, not stored: the job saved with 0.009 reads back 0, in step
        // with the absence of a posting.
        if (saved)
            QCOMPARE(jobColumn(id, QStringLiteral("paid_amount")).toDouble(), 0.0);
    }

    void aPartialEditKeepsTheRestAndTheMoney()
    {
        MobileBridge bridge;
        const QString id = bridge.addJob(jobData(500, m_cash));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // The edit names a new status and also tries to raise both money fields to 1500. It must
        // succeed, with the status applied and the money fields ignored.
        QVERIFY2(bridge.updateJob(id, {{QStringLiteral("status"), QStringLiteral("In Progress")},
                                       {QStringLiteral("paid_amount"), 1500},
                                       {QStringLiteral("advance"), 1500}}),
                 qPrintable(bridge.lastError()));
        QCOMPARE(jobColumn(id, QStringLiteral("status")).toString(), QStringLiteral("In Progress"));
        QCOMPARE(jobColumn(id, QStringLiteral("problem")).toString(), QStringLiteral("Cracked screen"));
        QCOMPARE(jobColumn(id, QStringLiteral("estimated_cost")).toDouble(), 1500.0);
        QCOMPARE(jobColumn(id, QStringLiteral("customer_id")).toString(), QStringLiteral("C1"));
        // Still the 500 taken when the job was added. Had the edit's 1500 been written, the job
        // would show money that no account received.
        QCOMPARE(jobColumn(id, QStringLiteral("paid_amount")).toDouble(), 500.0);
        QCOMPARE(jobColumn(id, QStringLiteral("account_id")).toInt(), m_cash);
        // The one posting is the advance from addJob; the edit added none.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 1);
        QVERIFY(!bridge.updateJob(QStringLiteral("NOPE"), {{QStringLiteral("status"), QStringLiteral("Done")}}));
        QVERIFY(!bridge.lastError().isEmpty());
    }

    // The stored notes are a QVariant so that a row can tell SQL NULL from an empty text:
    // QVariant() is null, while QVariant(QString()) holds an empty string and is not null in Qt 6.
    void workshopFields_data()
    {
        QTest::addColumn<QString>("qcStatus");
        QTest::addColumn<QString>("qcNotes");
        QTest::addColumn<QString>("parts");
        QTest::addColumn<QString>("photo");
        QTest::addColumn<QString>("diagnosis");
        QTest::addColumn<QString>("storedStatus");
        QTest::addColumn<QVariant>("storedNotes");
        QTest::addColumn<int>("queued");
        // Blank input in each of its forms: empty text, an empty JSON list padded with spaces, and
        // a lone space as the photo. Nothing counts as a change, so nothing is queued for sync.
        QTest::newRow("nothing given") << "" << "" << " [] " << " " << "" << "Pending" << QVariant() << 0;
        // With the status Diagnosis the note goes to the diagnosis column. The quality check stays
        // Pending and its notes stay NULL.
        QTest::newRow("diagnosis") << "Diagnosis" << "Board fault" << "" << "" << "Board fault" << "Pending" << QVariant()
                                   << 1;
        // Under a real check result an empty note is written as an empty text, not left NULL.
        QTest::newRow("passed with an empty note") << "Passed" << "" << "[{\"product_id\":1}]" << "/p/1.jpg" << ""
                                                   << "Passed" << QVariant(QString()) << 1;
    }
    void workshopFields()
    {
        QFETCH(QString, qcStatus);
        QFETCH(QString, qcNotes);
        QFETCH(QString, parts);
        QFETCH(QString, photo);
        QFETCH(QString, diagnosis);
        QFETCH(QString, storedStatus);
        QFETCH(QVariant, storedNotes);
        QFETCH(int, queued);
        MobileBridge bridge;
        const QString id = bridge.addJob(jobData(0, 0));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // Clears whatever adding the job queued, so the count at the end covers saveJobAdvanced
        // alone.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY2(bridge.saveJobAdvanced(id, qcStatus, qcNotes, parts, photo), qPrintable(bridge.lastError()));
        QCOMPARE(jobColumn(id, QStringLiteral("diagnosis")).toString(), diagnosis);
        QCOMPARE(jobColumn(id, QStringLiteral("qc_status")).toString(), storedStatus);
        const QVariant notes = jobColumn(id, QStringLiteral("qc_notes"));
        // Nullness is compared on its own because toString gives an empty text for both NULL and
        // an empty note, so the next check could not tell them apart.
        QCOMPARE(notes.isNull(), storedNotes.isNull());
        QCOMPARE(notes.toString(), storedNotes.toString());
        // Parts are compared only when the row gives some; blank text and an empty list are left
        // out. The given JSON must come back unchanged, character for character.
        if (!parts.trimmed().isEmpty() && parts.trimmed() != QLatin1String("[]"))
            QCOMPARE(jobColumn(id, QStringLiteral("parts_json")).toString(), parts);
        // The path is stored trimmed, so the lone space of the first row reads back as empty.
        QCOMPARE(jobColumn(id, QStringLiteral("photo_path")).toString(), photo.trimmed());
        QCOMPARE(outboxCount(QStringLiteral("job"), QStringLiteral("update")), queued);
    }

    void workshopFieldsOfThisBranchOnly()
    {
        // Inserted with plain SQL because the job must sit in branch 2. The insert gives no check
        // status, so the Pending read back below is the table's own default and shows the row was
        // not touched.
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, status, branch_id) "
                                    "VALUES ('J-N','C1','Received',2)")));
        MobileBridge bridge;
        QVERIFY(!bridge.saveJobAdvanced(QStringLiteral("J-N"), QStringLiteral("Passed"), QStringLiteral("ok"), {}, {}));
        QVERIFY(!bridge.lastError().isEmpty());
        QVERIFY(!bridge.saveJobAdvanced(QStringLiteral("NOPE"), QStringLiteral("Passed"), QStringLiteral("ok"), {}, {}));
        QCOMPARE(jobColumn(QStringLiteral("J-N"), QStringLiteral("qc_status")).toString(), QStringLiteral("Pending"));
        // Counts job entries of every operation, so a refused save may not leave anything to be
        // synced.
        QCOMPARE(outboxCount(QStringLiteral("job")), 0);
        // An id of spaces is treated as missing and gets its own message, unlike an id that
        // matches no job.
        QVERIFY(!bridge.saveJobAdvanced(QStringLiteral("  "), QStringLiteral("Passed"), {}, {}, {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("Jobsheet ID is required."));
    }

    // The calls also carry input that would fail for other reasons, such as an unknown or blank
    // id. The permission message must win, so a user without the right learns nothing about which
    // jobs exist.
    void jobRightsComeFirst()
    {
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(bridge.addJob(jobData(500, m_cash)).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create jobsheets."));
        QVERIFY(!bridge.updateJob(QStringLiteral("J"), {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit jobsheets."));
        // The blank id would give "Jobsheet ID is required." to a user with the right; here the
        // missing right is reported first.
        QVERIFY(!bridge.saveJobAdvanced(QStringLiteral(" "), {}, {}, {}, {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to update jobsheets."));
        QVERIFY(!bridge.updateJobStage(QStringLiteral("J"), QStringLiteral("Done")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to update jobsheets."));
        QVERIFY(!bridge.deleteJob(QStringLiteral("J")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete jobsheets."));
        QVERIFY(bridge.addDevice({{QStringLiteral("brand"), QStringLiteral("Acme")}}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to add devices."));
        // Counts cannot be negative, so a sum of 0 proves both tables empty.
        QCOMPARE(count(QStringLiteral("SELECT (SELECT COUNT(*) FROM jobsheets) + (SELECT COUNT(*) FROM devices)")), 0);
    }

    void stagesAndDeletes()
    {
        MobileBridge bridge;
        const QString id = bridge.addJob(jobData(500, m_cash));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QVERIFY(bridge.updateJobStage(id, QStringLiteral("Ready")));
        QCOMPARE(bridge.jobDetails(id).value(QStringLiteral("status")).toString(), QStringLiteral("Ready"));
        QCOMPARE(bridge.jobs().size(), 1);
        // The first argument is an empty search text, so only the stage narrows the count.
        QCOMPARE(bridge.jobCount(QString(), QStringLiteral("Ready")), 1);
        QVERIFY(!bridge.updateJobStage(QStringLiteral("NOPE"), QStringLiteral("Ready")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Could not update jobsheet status."));
        QVERIFY(bridge.deleteJob(id));
        // Deleting the job takes its posted advance along; otherwise the account would keep 500
        // for a job that is gone.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
        // A second delete of the same id is an error, not a silent success.
        QVERIFY(!bridge.deleteJob(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("Could not delete jobsheet."));
    }

    // The rows sit on the edges of the states. A warranty is still valid on its last day, day 30
    // is the last that counts as expiring soon, and day 31 is the first that is active. Text that
    // is no date gives Unknown.
    void warrantyStates_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("state");
        QTest::newRow("ended yesterday") << dayFromToday(-1) << "Expired";
        QTest::newRow("ends today") << dayFromToday(0) << "Expiring soon";
        QTest::newRow("in 30 days") << dayFromToday(30) << "Expiring soon";
        QTest::newRow("in 31 days") << dayFromToday(31) << "Active";
        QTest::newRow("no date") << QStringLiteral("soon") << "Unknown";
    }
    void warrantyStates()
    {
        QFETCH(QString, end);
        QFETCH(QString, state);
        QVERIFY(addWarrantySale(QStringLiteral("S-W"), 3, QStringLiteral("SN-1"), end));
        MobileBridge bridge;
        const QVariantList rows = bridge.warrantyTracking();
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first().toMap();
        QCOMPARE(row.value(QStringLiteral("warranty_status")).toString(), state);
        // The end is shown cut to ten characters. The text "soon" is shorter and comes through as
        // it was stored, even though its state is Unknown.
        QCOMPARE(row.value(QStringLiteral("warranty_end")).toString(), end.left(10));
        QCOMPARE(row.value(QStringLiteral("sale_date")).toString(), QStringLiteral("2026-01-05"));
        QCOMPARE(row.value(QStringLiteral("customer_phone")).toString(), QStringLiteral("017"));
        QCOMPARE(row.value(QStringLiteral("sku")).toString(), QStringLiteral("PH-1"));
        // The state a row reports must also work as the filter that finds it, so the label and the
        // filter cannot drift apart.
        QCOMPARE(bridge.warrantyTracking(QString(), state).size(), 1);
    }

    // Filtered in the read: a page of one active warranty is not lost behind an expired one.
    void warrantyPagesAreFilteredFirst()
    {
        // One expired, one about to end and one long-running warranty in branch 3, then one in
        // branch 2 that would match the Active filter if the branch were not checked.
        QVERIFY(addWarrantySale(QStringLiteral("S-1"), 3, QStringLiteral("SN-1"), dayFromToday(-5)));
        QVERIFY(addWarrantySale(QStringLiteral("S-2"), 3, QStringLiteral("SN-2"), dayFromToday(5)));
        QVERIFY(addWarrantySale(QStringLiteral("S-3"), 3, QStringLiteral("SN-3"), dayFromToday(90)));
        QVERIFY(addWarrantySale(QStringLiteral("S-4"), 2, QStringLiteral("SN-4"), dayFromToday(10)));
        MobileBridge bridge;
        // Keeps the order of the rows, so the comparisons below check the sorting as well as the
        // selection.
        const auto serials = [](const QVariantList& rows) {
            QStringList out;
            for (const QVariant& row : rows)
                out << row.toMap().value(QStringLiteral("serial_no")).toString();
            return out;
        };
        // SN-2 ends in 5 days and is labelled Expiring soon, yet the Active filter includes it. If
        // the page were cut first, its single row would be the expired SN-1 and the result would
        // be empty.
        QCOMPARE(serials(bridge.warrantyTracking(QString(), QStringLiteral("Active"), 1, 0)), QStringList{"SN-2"});
        // Skipping SN-2 leaves only SN-3 although five rows are allowed, which also shows that
        // SN-4 of branch 2 is left out.
        QCOMPARE(serials(bridge.warrantyTracking(QString(), QStringLiteral("Active"), 5, 1)), QStringList{"SN-3"});
        // Out-of-range paging is corrected, not refused: a limit of 0 gives one row and an offset
        // of -3 starts at the first.
        QCOMPARE(serials(bridge.warrantyTracking(QString(), QStringLiteral("All"), 0, -3)), QStringList{"SN-1"});
        QCOMPARE(serials(bridge.warrantyTracking(QStringLiteral("SN-3"))), QStringList{"SN-3"});
        // An unknown state matches nothing; it does not fall back to showing all.
        QVERIFY(bridge.warrantyTracking(QString(), QStringLiteral("Lost")).isEmpty());
        QCOMPARE(bridge.warrantyLookup(QStringLiteral("S-2")).size(), 1);
        // A blank lookup gives no rows, where a blank search in warrantyTracking lists them.
        QVERIFY(bridge.warrantyLookup(QStringLiteral("  ")).isEmpty());
    }

    void devicesNeverShowTheirCode()
    {
        MobileBridge bridge;
        const QString id = bridge.addDevice({{QStringLiteral("customer_id"), QStringLiteral("C1")},
                                             {QStringLiteral("brand"), QStringLiteral("Acme")},
                                             {QStringLiteral("model"), QStringLiteral("X1")},
                                             {QStringLiteral("password_pattern"), QStringLiteral("1234")}});
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // The same device through the three reads that return records. On an empty list value(0)
        // gives an empty map, so a missing device fails the id check below and cannot pass
        // unnoticed.
        const QList<QVariantMap> records{bridge.deviceDetails(id), bridge.devices().value(0).toMap(),
                                         bridge.devicesForCustomer(QStringLiteral("C1")).value(0).toMap()};
        for (const QVariantMap& record : records) {
            QCOMPARE(record.value(QStringLiteral("device_id")).toString(), id);
            QVERIFY(!record.contains(QStringLiteral("password_pattern")));
            // Looks at the values as well as the key, so the code may not slip out under another
            // name.
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                QVERIFY2(it.value().toString() != QStringLiteral("1234") || it.value().typeId() == QMetaType::Bool,
                         qPrintable(it.key()));
        }
        // The record says only that a code exists; deviceUnlockCode is the call that returns it.
        QVERIFY(bridge.deviceDetails(id).value(QStringLiteral("has_password_pattern")).toBool());
        QCOMPARE(bridge.deviceCount(), 1);
        QCOMPARE(bridge.deviceUnlockCode(id), QStringLiteral("1234"));
        QCOMPARE(bridge.lastError(), QString());
        QVERIFY(bridge.updateDevice(id, {{QStringLiteral("model"), QStringLiteral("X2")}}));
        QCOMPARE(bridge.deviceDetails(id).value(QStringLiteral("model")).toString(), QStringLiteral("X2"));

        // The bridge made under the owner stays in use, so the right must be looked up at each
        // call and not remembered from construction.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        // Confirms the premise: the refusal below means something only if the viewer role really
        // lacks this right.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("repair.edit")));
        QCOMPARE(bridge.deviceUnlockCode(id), QString());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to see device unlock codes."));
        QVERIFY(!bridge.deleteDevice(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete devices."));
    }

    // Offline no employee list is read: the register serves, and an empty one gives the owner.
    void jobTechniciansFallBackToTheRegister()
    {
        MobileBridge bridge;
        // With no technician registered the list still holds one entry, the signed-in owner, so a
        // job can be assigned to someone.
        const QVariantList owner = bridge.jobTechnicians();
        QCOMPARE(owner.size(), 1);
        QCOMPARE(owner.first().toMap().value(QStringLiteral("employee_id")).toString(), QStringLiteral("owner-1"));
        QCOMPARE(owner.first().toMap().value(QStringLiteral("skill")).toString(), QStringLiteral("Owner"));
        QCOMPARE(owner.first().toMap().value(QStringLiteral("is_active")).toInt(), 1);
        const QString id = bridge.addTechnician({{QStringLiteral("name"), QStringLiteral("Rafi")},
                                                 {QStringLiteral("mobile"), QStringLiteral("018")},
                                                 {QStringLiteral("is_active"), 1}});
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        const QVariantList list = bridge.jobTechnicians();
        // The registered technician replaces the owner's entry and does not join it, so the size
        // stays 1.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().toMap().value(QStringLiteral("employee_id")).toString(), id);
        QCOMPARE(bridge.technicians(QStringLiteral("Raf")).size(), 1);
        QVERIFY(bridge.updateTechnician(id, {{QStringLiteral("name"), QStringLiteral("Rafiq")}}));
        QVERIFY(bridge.deleteTechnician(id));
        // The plain register has no owner fallback: after the delete it is empty, unlike
        // jobTechnicians on an empty register.
        QVERIFY(bridge.technicians().isEmpty());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Set anew by init for each test; 0 would read as no account in jobData.
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeRepairs)
#include "tst_mobilebridgerepairs.moc"
