// Repair job sheets: numbers per branch and device, the record's defaults and full updates,
// status changes and deletion kept to the user's branch, a due collected with its posting
// in one transaction, and the sold-product look-up with its warranty wording.

#include "data/repairs/repairjobs.h"
#include "partiesfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QDate>

using namespace PartiesFixture;

namespace {

// Shared by the customer row and the job records, so that the jobs made here name a customer who
// exists.
const QString kJobCustomer = QStringLiteral("C-JOB-1");

bool addJobCustomer()
{
    return exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?, 'Rahim', '01711000000')"),
                {kJobCustomer});
}

// Leaves out status, priority, repair type and payment method. The test of the defaults depends on
// that, and tests that need more keys insert them into the returned map.
QVariantMap jobRecord(double cost = 1000.0)
{
    return {{QStringLiteral("customer_id"), kJobCustomer},
            {QStringLiteral("problem"), QStringLiteral("No power")},
            {QStringLiteral("estimated_cost"), cost}};
}

// The branch part brings its own dash and is followed directly by the device tag, so DHK- gives
// JS-year-DHK-tag-. The five digits are added by the caller. Both texts go into one arg call, so a
// percent sign in the first could not be taken for a placeholder of the second.
QString jobNumberPrefix(const QString& branchPart)
{
    return QStringLiteral("JS-%1-%2%3-").arg(QDate::currentDate().year()).arg(branchPart,
                                                                             DatabaseManager::numberingDeviceTag());
}

// A column name cannot be bound, so it is put into the text; callers pass literals. The job number
// is bound as usual.
QVariant jobColumn(const QString& jobId, const QString& column)
{
    return scalar(QStringLiteral("SELECT %1 FROM jobsheets WHERE job_id=?").arg(column), {jobId});
}

// Puts a sold line straight into the tables. Calling it again with the same sale id adds a line to
// that sale: the sale insert is ignored, so the first call's date and branch stay, and the
// arguments of the later call have no effect on them. The line is inserted only if the sale
// statement succeeded.
bool addSoldLine(const QString& saleId, const QString& serial, const QVariant& warrantyEnd, int branchId,
                 const QString& date = QStringLiteral("2025-01-10 10:00:00"))
{
    return exec(QStringLiteral("INSERT OR IGNORE INTO sales (sale_id, customer_id, customer_name, sale_date, branch_id) "
                               "VALUES (?, 'C-1', 'Karim', ?, ?)"),
                {saleId, date, branchId})
        && exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, serial_no, warranty_end) "
                               "VALUES (?, 1, 'Phone', 1, ?, ?)"),
                {saleId, serial, warrantyEnd});
}

// Turns rows into texts such as INV-0001/SN-AAA1 in the order they came, so one compare checks
// both which lines were found and their order.
QStringList lookupKeys(const QList<QVariantMap>& rows)
{
    QStringList out;
    for (const QVariantMap& r : rows)
        out << r.value(QStringLiteral("sale_id")).toString() + QLatin1Char('/')
                + r.value(QStringLiteral("serial_no")).toString();
    return out;
}

} // namespace

// The tests call the functions of RepairJobs and check the jobsheets row, the account postings and
// the outbox entry that should change together. Refusals are read from dm().lastError(), or from
// the err argument when collecting a payment. Each test starts from reset tables with one customer
// in place, and chooses another current branch where the branch rules matter.
class TstRepairJobs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetParties());
        // Sold lines are cleared here as well, because the look-up tests compare complete results
        // and a line left by an earlier test would show up in them.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM sale_lines")}));
        // Has to follow the reset, so that the customer is there when a test adds its jobs.
        QVERIFY(addJobCustomer());
    }

    // The record gives only a customer, a problem and a cost, so the values checked for priority,
    // status, repair type and date were all filled in by addJob.
    void aNewJobIsNumberedPerBranchAndDeviceWithItsDefaults()
    {
        // The other branch is used because its code, DHK-, shows in the number.
        QVERIFY(BranchContext::instance().setCurrentBranch(world().otherBranch));
        const QString jobId = RepairJobs::addJob(jobRecord());
        QCOMPARE(jobId, jobNumberPrefix(QStringLiteral("DHK-")) + QStringLiteral("00001"));
        QCOMPARE(jobColumn(jobId, QStringLiteral("branch_id")).toInt(), world().otherBranch);
        QCOMPARE(jobColumn(jobId, QStringLiteral("priority")).toString(), QStringLiteral("Medium"));
        QCOMPARE(jobColumn(jobId, QStringLiteral("status")).toString(), QStringLiteral("Received"));
        QCOMPARE(jobColumn(jobId, QStringLiteral("repair_type")).toString(), QStringLiteral("Non-Warranty"));
        QCOMPARE(jobColumn(jobId, QStringLiteral("device_id")).toString(), QString(""));
        QVERIFY(!jobColumn(jobId, QStringLiteral("job_date")).toString().isEmpty());
        // The branch must reach the outbox too and not just the local row.
        QCOMPARE(latestOutboxPayload(QStringLiteral("job"), QStringLiteral("create")).value(QStringLiteral("branch_id")).toInt(),
                 world().otherBranch);
        // The same branch and device count on: the second job is 00002.
        QCOMPARE(RepairJobs::addJob(jobRecord()), jobNumberPrefix(QStringLiteral("DHK-")) + QStringLiteral("00002"));
    }

    // Both refusals return an empty number, and the closing counts cover the two together: no job
    // row and no outbox entry from either.
    void aJobOfNoCustomerOrInAllBranchesIsRefused()
    {
        QVERIFY(RepairJobs::addJob({{QStringLiteral("problem"), QStringLiteral("x")}}).isEmpty());
        QVERIFY(!dm().lastError().isEmpty());
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(RepairJobs::addJob(jobRecord()).isEmpty());
        QCOMPARE(dm().lastError(), QStringLiteral("All Branches mode is read-only. Select one branch to save."));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 0);
        QCOMPARE(outboxCount(QStringLiteral("job")), 0);
    }

    // A job and its advance are one write: the credit is referenced by the job number, a
    // refused posting keeps neither, and a paid advance needs an account.
    void aJobAndItsAdvanceCommitTogether()
    {
        const int account = addAccount(QStringLiteral("Till"));
        // The last argument of 1 makes the account a closed one, which a posting must refuse.
        const int closed = addAccount(QStringLiteral("Old till"), 0, 0.0, QStringLiteral("Asset"), 1);
        QVariantMap record = jobRecord();
        // The advance and the paid amount are set to the same 500, since the advance is the first
        // money paid on the job.
        record.insert(QStringLiteral("advance"), 500.0);
        record.insert(QStringLiteral("paid_amount"), 500.0);
        record.insert(QStringLiteral("payment_method"), QStringLiteral("Cash"));

        // The record has no account_id yet, so this is refused before any posting is tried.
        QVERIFY(RepairJobs::addJobWithAdvance(record).isEmpty());
        QCOMPARE(dm().lastError(), QStringLiteral("Select a deposit account for the advance."));
        record.insert(QStringLiteral("account_id"), closed);
        QVERIFY(RepairJobs::addJobWithAdvance(record).isEmpty());
        // Only the start of the message is compared; what follows is the reason the posting itself
        // gave.
        QVERIFY(dm().lastError().startsWith(QStringLiteral("The advance could not be posted: ")));
        // Checked after both refusals. The second is the important one, as the job and the posting
        // share one transaction and a failed posting has to take the job back out.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM jobsheets")).toInt(), 0);
        QCOMPARE(outboxCount(QStringLiteral("job")), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), 0);

        record.insert(QStringLiteral("account_id"), account);
        const QString jobId = RepairJobs::addJobWithAdvance(record);
        QVERIFY(!jobId.isEmpty());
        // The job number as reference is what ties the credit to the job.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type='Job Advance' AND "
                                       "reference=? AND account_id=? AND credit=500"),
                        {jobId, account})
                     .toInt(),
                 1);
        QCOMPARE(outboxCount(QStringLiteral("job")), 1);
        // Nothing paid, nothing posted, and no account needed.
        QVERIFY(!RepairJobs::addJobWithAdvance(jobRecord()).isEmpty());
        // Still the one posting of the first job: the second job paid nothing.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions")).toInt(), 1);
    }

    // updateJob writes the full record and not just the keys it is given. It also works only on a
    // job of the current branch.
    void anUpdateWritesTheWholeJobOfItsBranchOnly()
    {
        const QString jobId = RepairJobs::addJob(jobRecord());
        QVERIFY(!jobId.isEmpty());
        // Leaves out problem and status to show what happens to columns that are not sent.
        QVERIFY(RepairJobs::updateJob(jobId, {{QStringLiteral("customer_id"), kJobCustomer},
                                              {QStringLiteral("estimated_cost"), 1200}}));
        QCOMPARE(jobColumn(jobId, QStringLiteral("estimated_cost")).toDouble(), 1200.0);
        // A key that is left out is written as NULL, and the default status of a new job is not
        // put back. A caller that means to change one field must send all the others as well.
        QVERIFY(jobColumn(jobId, QStringLiteral("problem")).isNull());
        QVERIFY(jobColumn(jobId, QStringLiteral("status")).isNull());

        QVERIFY(BranchContext::instance().setCurrentBranch(world().otherBranch));
        QVERIFY(!RepairJobs::updateJob(jobId, jobRecord(5)));
        QCOMPARE(dm().lastError(), QStringLiteral("This repair job does not belong to the selected branch."));
        QVERIFY(!RepairJobs::deleteJob(jobId));
        // Neither the update to 5 nor the deletion tried from the other branch touched the row.
        QCOMPARE(jobColumn(jobId, QStringLiteral("estimated_cost")).toDouble(), 1200.0);
    }

    // Only a number and a status are passed in, yet the outbox entry must hold the complete job.
    void aStatusChangeStaysInItsBranchAndSendsTheWholeJob()
    {
        const QString jobId = RepairJobs::addJob(jobRecord(750));
        QVERIFY(RepairJobs::updateJobStatus(jobId, QStringLiteral("Ready")));
        const QVariantMap sent = latestOutboxPayload(QStringLiteral("job"), QStringLiteral("update"));
        QCOMPARE(sent.value(QStringLiteral("status")).toString(), QStringLiteral("Ready"));
        // The cost, customer and problem were not arguments of the status change, so they can only
        // come from the stored job.
        QCOMPARE(sent.value(QStringLiteral("estimated_cost")).toDouble(), 750.0);
        QCOMPARE(sent.value(QStringLiteral("customer_id")).toString(), kJobCustomer);
        QCOMPARE(sent.value(QStringLiteral("problem")).toString(), QStringLiteral("No power"));

        // The same number and status in another branch is not this branch's job.
        QVERIFY(BranchContext::instance().setCurrentBranch(world().otherBranch));
        // The job already has the status Ready, so the row would look the same either way; the
        // return value is what shows that the branch was checked.
        QVERIFY(!RepairJobs::updateJobStatus(jobId, QStringLiteral("Ready")));
        QVERIFY(!RepairJobs::updateJobStatus(QStringLiteral("JS-NONE"), QStringLiteral("Ready")));
    }

    // Each row names the input, the expected error (empty for success), the paid amount afterwards
    // and the cash posted. After a refusal these stay at 400 and 0.
    void aCollectionIsCheckedAgainstTheDue_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("closedAccount");
        QTest::addColumn<QString>("error");
        QTest::addColumn<double>("paidAfter");
        QTest::addColumn<double>("posted");
        // The job: cost 1000, paid 400, so 600 is due.
        QTest::newRow("nothing to collect") << 0.0 << 0.0 << true << false << "Invalid payment data." << 400.0 << 0.0;
        QTest::newRow("a negative amount") << -1.0 << 0.0 << true << false << "Invalid payment data." << 400.0 << 0.0;
        QTest::newRow("a negative discount alone") << 0.0 << -5.0 << true << false << "Invalid payment data." << 400.0
                                                   << 0.0;
        // Taken to the cent: 100.004 is 100, the whole due; 100.005 a cent past it.
        QTest::newRow("to the cent, the whole due") << 500.0 << 100.004 << true << false << QString() << 1000.0 << 500.0;
        // Rounded to the cent the discount is 100.01, and 500 + 100.01 = 600.01 is more than the
        // 600.00 due.
        QTest::newRow("half a cent past the due")
            << 500.0 << 100.005 << true << false << "Amount + discount cannot exceed the due (600.00)." << 400.0 << 0.0;
        QTest::newRow("discount past the due")
            << 500.0 << 100.01 << true << false << "Amount + discount cannot exceed the due (600.00)." << 400.0 << 0.0;
        // Cash that alone exceeds the due has its own message, without the mention of a discount.
        QTest::newRow("cash past the due") << 800.0 << 0.0 << true << false
                                           << "Amount cannot exceed the due (600.00)." << 400.0 << 0.0;
        QTest::newRow("cash with no account") << 500.0 << 0.0 << false << false << "Select a valid account and amount."
                                              << 400.0 << 0.0;
        QTest::newRow("a closed account") << 500.0 << 0.0 << true << true << "The selected account is not available."
                                          << 400.0 << 0.0;
        // The discount counts as paid, 400 + 100 = 500, but no money moves, so no account is asked
        // for.
        QTest::newRow("a discount alone posts nothing") << 0.0 << 100.0 << false << false << QString() << 500.0 << 0.0;
    }

    // Builds the job with 400 of 1000 paid, tries one collection and compares the job and the
    // postings with the row's figures.
    void aCollectionIsCheckedAgainstTheDue()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(bool, withAccount);
        QFETCH(bool, closedAccount);
        QFETCH(QString, error);
        QFETCH(double, paidAfter);
        QFETCH(double, posted);
        // The account is made for every row; withAccount only decides whether its id or 0 is
        // passed on.
        const int account = addAccount(QStringLiteral("Cash"), 0, 0.0, QStringLiteral("Asset"), closedAccount ? 1 : 0);
        QVariantMap job = jobRecord();
        job.insert(QStringLiteral("paid_amount"), 400);
        // Differs from the Cash used in the collection, so the check at the end can tell whether
        // the method was replaced.
        job.insert(QStringLiteral("payment_method"), QStringLiteral("bKash"));
        const QString jobId = RepairJobs::addJob(job);
        QVERIFY(!jobId.isEmpty());

        QString err;
        const bool ok = RepairJobs::collectJobPayment(jobId, amount, QStringLiteral("Cash"), withAccount ? account : 0,
                                                      &err, discount);
        // Success is expected exactly when the row names no error.
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(err, error);
        QCOMPARE(jobColumn(jobId, QStringLiteral("paid_amount")).toDouble(), paidAfter);
        // A successful collection raises the advance column to the same figure as the paid amount.
        // After a refusal it is still 0, because the job was added without an advance.
        QCOMPARE(jobColumn(jobId, QStringLiteral("advance")).toDouble(), ok ? paidAfter : 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(credit),0) FROM account_transactions WHERE type='Job Collection'"))
                     .toDouble(),
                 posted);
        // The payment method changes only when cash was posted; a discount alone keeps the old
        // one.
        QCOMPARE(jobColumn(jobId, QStringLiteral("payment_method")).toString(),
                 ok && posted > 0 ? QStringLiteral("Cash") : QStringLiteral("bKash"));
    }

    // As with a status change, the outbox entry must carry the job's other fields and not just the
    // new paid amount.
    void aCollectionSendsTheWholeJob()
    {
        const int account = addAccount(QStringLiteral("Cash"));
        const QString jobId = RepairJobs::addJob(jobRecord(900));
        QVERIFY(RepairJobs::collectJobPayment(jobId, 300, QStringLiteral("Cash"), account));
        const QVariantMap sent = latestOutboxPayload(QStringLiteral("job"), QStringLiteral("update"));
        QCOMPARE(sent.value(QStringLiteral("paid_amount")).toDouble(), 300.0);
        QCOMPARE(sent.value(QStringLiteral("estimated_cost")).toDouble(), 900.0);
        QCOMPARE(sent.value(QStringLiteral("problem")).toString(), QStringLiteral("No power"));
    }

    // A job gets two postings with different kinds of reference, an advance and a collection with
    // a date in the past. Deleting the job must remove both, along with their payment links, and
    // bring the account back to 0.
    void deletingAJobTakesItsAdvanceAndDatedCollectionWithIt()
    {
        QVERIFY(BranchContext::instance().setCurrentBranch(world().otherBranch));
        const int dhkAccount = addAccount(QStringLiteral("DHK Cash"), world().otherBranch);
        const QString jobId = RepairJobs::addJob(jobRecord(2000));
        QCOMPARE(jobId, jobNumberPrefix(QStringLiteral("DHK-")) + QStringLiteral("00001"));
        QString err;
        // The advance is posted directly, with the plain job number as its reference.
        QVERIFY2(dm().linkPaymentToAccount(dhkAccount, 300, true, QStringLiteral("Job Advance"),
                                           QStringLiteral("Job Advance"), QStringLiteral("Cash"), jobId, jobId, &err),
                 qPrintable(err));
        // The direct posting is followed by this update so that the job's own figures agree with
        // the 300 in the account.
        QVERIFY(exec(QStringLiteral("UPDATE jobsheets SET advance=300, paid_amount=300 WHERE job_id=?"), {jobId}));
        QVERIFY2(RepairJobs::collectJobPayment(jobId, 900, QStringLiteral("Cash"), dhkAccount, &err, 100,
                                               QStringLiteral("2025-03-05")),
                 qPrintable(err));
        // 300 + 900 + 100 = 1300: the discount counts toward the paid amount and is also kept in a
        // column of its own.
        QCOMPARE(jobColumn(jobId, QStringLiteral("paid_amount")).toDouble(), 1300.0);
        QCOMPARE(jobColumn(jobId, QStringLiteral("due_discount")).toDouble(), 100.0);
        const QVariant collectionId =
            scalar(QStringLiteral("SELECT id FROM account_transactions WHERE type='Job Collection'"));
        // A collection's reference is the job number, a dash and the posting's own id, which keeps
        // several collections of one job apart. A deletion that looked only for the bare job
        // number would leave this posting behind.
        QCOMPARE(scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE id=?"), {collectionId}).toString(),
                 jobId + QLatin1Char('-') + collectionId.toString());
        // The posting takes the given date and not the day of the test run.
        QVERIFY(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE id=?"), {collectionId})
                    .toString()
                    .startsWith(QStringLiteral("2025-03-05")));
        // 300 + 900 = 1200: the discount of 100 never reaches the account.
        QCOMPARE(dm().getAccountBalance(dhkAccount), 1200.0);

        QVERIFY(RepairJobs::deleteJob(jobId));
        QCOMPARE(postingCount(), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM payment_links")).toInt(), 0);
        QCOMPARE(dm().getAccountBalance(dhkAccount), 0.0);
        QCOMPARE(outboxCount(QStringLiteral("job"), QStringLiteral("delete")), 1);
        // The job is gone, so a second deletion reports failure.
        QVERIFY(!RepairJobs::deleteJob(jobId));
        // The deleted job's number is not given again: its payments' references still name it.
        const QString next = RepairJobs::addJob(jobRecord(500));
        // No job is left in this branch, yet 00002 follows, so the next number cannot come from
        // the remaining job rows alone.
        QCOMPARE(next, jobNumberPrefix(QStringLiteral("DHK-")) + QStringLiteral("00002"));
    }

    // Makes the deletion of postings fail and checks that the job, posting, link, balance and
    // outbox are all as before. It then lifts the block and deletes the same job.
    void aRefusedPostingDeletionKeepsTheJobAndSaysWhy()
    {
        QVERIFY(BranchContext::instance().setCurrentBranch(world().mainBranch));
        const int cash = addAccount(QStringLiteral("Cash"));
        const QString jobId = RepairJobs::addJob(jobRecord(2000));
        QVERIFY(!jobId.isEmpty());
        QString err;
        QVERIFY2(dm().linkPaymentToAccount(cash, 300, true, QStringLiteral("Job Advance"), QStringLiteral("Job Advance"),
                                           QStringLiteral("Cash"), jobId, jobId, &err),
                 qPrintable(err));
        // Taken after the setup, which may have queued entries itself; the failed deletion must
        // not add to this number.
        const int outboxBefore = outboxCount();

        // The trigger makes SQLite refuse the delete with a text the test can recognise. It fires
        // for each row, so the job needs the posting made above for the block to take effect.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER keep_postings BEFORE DELETE ON account_transactions "
                                    "BEGIN SELECT RAISE(ABORT, 'postings are locked'); END")));
        // The result is kept and checked only after the trigger is dropped. A failing QVERIFY
        // leaves the function at once, which would otherwise leave the trigger in place for the
        // tests that follow.
        const bool deleted = RepairJobs::deleteJob(jobId);
        QVERIFY(exec(QStringLiteral("DROP TRIGGER keep_postings")));
        QVERIFY(!deleted);
        // The database's own reason must come through to the caller.
        QVERIFY2(dm().lastError().contains(QStringLiteral("postings are locked")), qPrintable(dm().lastError()));
        QCOMPARE(jobColumn(jobId, QStringLiteral("job_id")).toString(), jobId);
        QCOMPARE(postingCount(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM payment_links")).toInt(), 1);
        QCOMPARE(outboxCount(), outboxBefore);
        QCOMPARE(dm().getAccountBalance(cash), 300.0);

        // Once the postings can go, the job goes with them and the account's new balance
        // travels to the other devices.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY(RepairJobs::deleteJob(jobId));
        QCOMPARE(postingCount(), 0);
        QCOMPARE(outboxCount(QStringLiteral("account_transactions"), QStringLiteral("delete")), 1);
        // Removing the 300 changes the balance, so the account has to be queued along with the
        // deleted posting.
        QCOMPARE(outboxCount(QStringLiteral("accounts")), 1);
    }

    // The look-up tries a whole serial or invoice number first and searches for parts only when
    // there is none. The four lines are chosen so that SN-AAA1 is one complete serial and also
    // part of two others.
    void theLookupFindsWholeNumbersFirst()
    {
        QVERIFY(addSoldLine(QStringLiteral("INV-0001"), QStringLiteral("SN-AAA1"), QStringLiteral("2099-01-01"),
                            world().mainBranch));
        // A second line of the same sale, so that a search for the whole invoice has two lines to
        // return.
        QVERIFY(addSoldLine(QStringLiteral("INV-0001"), QStringLiteral("SN-BBB2"), QVariant(), world().mainBranch));
        // Contains SN-AAA1 and was sold later, which puts it first in the search by part.
        QVERIFY(addSoldLine(QStringLiteral("INV-0002"), QStringLiteral("XSN-AAA1"), QStringLiteral("2024-01-31"),
                            world().mainBranch, QStringLiteral("2025-02-01 10:00:00")));
        // Contains SN-AAA1 as well but belongs to the other branch, so none of the searches here
        // may return it.
        QVERIFY(addSoldLine(QStringLiteral("INV-0003"), QStringLiteral("SN-AAA1-D"), QStringLiteral("N/A"),
                            world().otherBranch));

        // A whole serial in any letter case: only that line, not the ones that contain it.
        QCOMPARE(lookupKeys(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral(" sn-aaa1 "))),
                 QStringList{QStringLiteral("INV-0001/SN-AAA1")});
        // A whole invoice: every line of it.
        QCOMPARE(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("inv-0001")).size(), 2);
        // No whole match: the lines that contain it, newest sale first, this branch only.
        QCOMPARE(lookupKeys(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("AAA"))),
                 (QStringList{QStringLiteral("INV-0002/XSN-AAA1"), QStringLiteral("INV-0001/SN-AAA1")}));
        // A blank search finds nothing and does not list every line.
        QVERIFY(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("  ")).isEmpty());
        // A complete invoice number of another branch finds nothing either.
        QVERIFY(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("INV-0003")).isEmpty());
        // A '%' is looked for as a character; as a wildcard it would bring back every line.
        QVERIFY(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("%")).isEmpty());
        // Part of an invoice number, too.
        QCOMPARE(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("v-0001")).size(), 2);
        // The part is looked up in the trigram indexes, never by reading every sold line.
        const QSqlDatabase db = dm().database();
        // Set up right before the one search it is meant to watch.
        StatementCounter counter(db);
        QCOMPARE(RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("BBB")).size(), 1);
        const QString plan = counter.plans(db, QStringLiteral("MATCH"));
        // SQLite uses this wording in a query plan when it reads a virtual table, the kind its
        // full-text indexes are.
        QVERIFY2(plan.contains(QLatin1String("VIRTUAL TABLE INDEX")), qPrintable(plan));
        // SCAN in a plan means reading a table row by row. The check depends on the alias sl, so
        // it has to change along with the alias in the query.
        QVERIFY2(!plan.contains(QLatin1String("SCAN sl")), qPrintable(plan));
        QCOMPARE(counter.count(QStringLiteral("LIKE")), 0);
    }

    // The wording has three forms: active until a date, expired with the stored value, or no
    // warranty.
    void theLookupSaysHowLongTheWarrantyRuns_data()
    {
        QTest::addColumn<QVariant>("warrantyEnd");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("status");
        // Worked out when the test runs, so the row for a warranty ending today holds on any day.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The last day still counts as covered, and the time part is left out of the wording.
        QTest::newRow("ends today") << QVariant(today + QStringLiteral(" 23:59:59")) << true
                                    << QStringLiteral("Active until ") + today;
        QTest::newRow("no end") << QVariant() << false << "No warranty";
        // An empty text is treated like a NULL end.
        QTest::newRow("empty end") << QVariant(QStringLiteral("")) << false << "No warranty";
        QTest::newRow("ended") << QVariant(QStringLiteral("2024-01-31")) << false << "Expired (2024-01-31)";
        // A value that is not a date counts as expired and is shown as it stands.
        QTest::newRow("not a date") << QVariant(QStringLiteral("N/A")) << false << "Expired (N/A)";
    }

    void theLookupSaysHowLongTheWarrantyRuns()
    {
        QFETCH(QVariant, warrantyEnd);
        QFETCH(bool, active);
        QFETCH(QString, status);
        QVERIFY(addSoldLine(QStringLiteral("INV-W"), QStringLiteral("SN-W"), warrantyEnd, world().mainBranch));
        const QList<QVariantMap> rows = RepairJobs::findSoldProductByInvoiceOrSerial(QStringLiteral("SN-W"));
        // One line was sold under this serial, so exactly one row is expected before first() is
        // used.
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("warranty_active")).toBool(), active);
        QCOMPARE(rows.first().value(QStringLiteral("warranty_status")).toString(), status);
        // The name comes from the sale and not from the sold line, which has no such column in
        // addSoldLine.
        QCOMPARE(rows.first().value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstRepairJobs)
#include "tst_repairjobs.moc"
