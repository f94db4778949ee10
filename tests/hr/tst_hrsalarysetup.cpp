/*
 * Tests salary components and salary advances at the data layer, without a page. A test fills an
 * Input through setupComponent() or setupAdvance(), spoils a field where it wants a refusal, and
 * compares the returned result with the tables, the account balance and the outbox. Paying an
 * advance touches its own row, an account posting and the outbox, so the failure tests look beyond
 * the error text to prove that nothing was left half done. init() reseeds the employees before
 * each test, and cleanup() drops the trigger that two tests install to make a statement fail.
 */
#include "hrtestworld.h"
#include "support/testmain.h"

#include "data/hr/hrsalarysetup.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

using SqlTest::scalar;

// Gives a component that is valid when the scope is Employee and the employee has one active
// branch, so a refusal can be traced to the argument that was changed.
HrSalaryComponents::Input setupComponent(const QString& scope, const QString& employee)
{
    HrSalaryComponents::Input in;
    in.name = QStringLiteral("Night shift");
    in.type = QStringLiteral("Allowance");
    // This is the label as the user reads it; the table stores the short form PercentDaily.
    in.calculation = QStringLiteral("Percent of Daily Rate");
    in.value = 10;
    in.scope = scope;
    in.employeeId = employee;
    return in;
}

// Gives an advance for Karim, who has the one active branch that an advance needs. An account of 0
// stands for none chosen.
HrSalaryAdvances::Input setupAdvance(int account, double amount, int installments = 1)
{
    HrSalaryAdvances::Input in;
    in.employeeId = QStringLiteral("E1");
    in.employeeName = QStringLiteral("Karim");
    in.amount = amount;
    // The month is passed as a date and stored as text, here 2024-05.
    in.startMonth = QDate(2024, 5, 1);
    in.installments = installments;
    in.method = QStringLiteral("Cash");
    in.accountId = account;
    // The blanks around the note are there to be trimmed: the stored note must be festival.
    in.note = QStringLiteral(" festival ");
    return in;
}

double setupBalance(int account)
{
    return DatabaseManager::instance().getAccountBalance(account);
}

// Counts postings other than opening balances, so an account that was just opened counts as 0 and
// a paid advance as 1.
int setupPostings()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type<>'Opening'")).toInt();
}

} // namespace

// Three employees cover the branch rule: E1 has one active branch, E2 is active in two, and E3 is
// inactive. E1 alone can be given a component or an advance here.
class TstHrSalarySetup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(HrTestWorld::open()); }
    void cleanupTestCase() { HrTestWorld::close(); }
    void init()
    {
        QVERIFY(HrTestWorld::resetWithKarim());
        const int main = HrTestWorld::mainBranch();
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E2"), QStringLiteral("Two"), {main, HrTestWorld::otherBranch()}));
        QVERIFY(HrTestWorld::seedEmployee(QStringLiteral("E3"), QStringLiteral("Gone"), {main}, QStringLiteral("Inactive")));
    }
    // QtTest runs this after a failed test as well, where a QVERIFY has already left the test
    // body. A trigger left in place would go on refusing inserts or deletes in the tests that
    // follow.
    void cleanup() { SqlTest::exec(QStringLiteral("DROP TRIGGER IF EXISTS hr_setup_test_refusal")); }

    // Each row has a single fault. The first five have a good name and a scope or employee that is
    // refused; the last has the valid E1 and a name that is empty once trimmed.
    void onlyAnEmployeeComponentOfThisBranchIsBranchSafe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("employee");
        QTest::addColumn<QString>("refusal");
        const QString branchSafe =
            QStringLiteral("Only employee-specific components for an actively assigned employee are branch-safe.");
        QTest::newRow("all employees") << "Bonus" << "All Employees" << "" << branchSafe;
        QTest::newRow("a designation") << "Bonus" << "Designation" << "" << branchSafe;
        QTest::newRow("no employee chosen") << "Bonus" << "Employee" << "" << branchSafe;
        QTest::newRow("two branches") << "Bonus" << "Employee" << "E2" << branchSafe;
        QTest::newRow("inactive") << "Bonus" << "Employee" << "E3" << branchSafe;
        QTest::newRow("a name of blanks") << "   " << "Employee" << "E1" << "Component name is required.";
    }

    // Runs once for each row of the data function, with init() before each run. The count proves
    // that a refusal is more than a message: no row was written.
    void onlyAnEmployeeComponentOfThisBranchIsBranchSafe()
    {
        QFETCH(QString, name);
        QFETCH(QString, scope);
        QFETCH(QString, employee);
        QFETCH(QString, refusal);
        HrSalaryComponents::Input in = setupComponent(scope, employee);
        in.name = name;
        const HrWrite::Result r = HrSalaryComponents::add(in);
        QVERIFY(!r.ok);
        QCOMPARE(r.title, QStringLiteral("Salary"));
        QCOMPARE(r.text, refusal);
        QCOMPARE(HrSalaryComponents::count(), 0);
    }

    // Follows one component from the input to its row and its outbox entry, which must carry the
    // same identity.
    void aComponentIsStoredWithItsOwnIdentityAndQueued()
    {
        QVERIFY(HrSalaryComponents::add(setupComponent(QStringLiteral("Employee"), QStringLiteral("E1"))).ok);
        const QList<QVariantMap> rows = HrSalaryComponents::page(25, 0);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("calculation_type")).toString(), QStringLiteral("PercentDaily"));
        QCOMPARE(rows.first().value(QStringLiteral("value")).toDouble(), 10.0);
        QCOMPARE(rows.first().value(QStringLiteral("scope_type")).toString(), QStringLiteral("Employee"));
        const QString syncId = scalar(QStringLiteral("SELECT firestore_id FROM hr_salary_components")).toString();
        // parsedUuid() gives an empty result for text that is no UUID, so this rules out a row
        // number or a blank as the identity.
        QVERIFY(!Ids::parsedUuid(syncId).isEmpty());
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList{QStringLiteral("hr_salary_components %1 upsert").arg(syncId)});
        // E2 with two branches and E3 as inactive are not offered, which matches what add() would
        // refuse.
        QCOMPARE(HrSalaryComponents::employeeChoices(), (QList<QPair<QString, QString>>{{"E1", "Karim"}}));
        QCOMPARE(HrSalaryComponents::designationChoices(), QStringList{QStringLiteral("Cashier")});
    }

    // Bonus applies to all employees and Other belongs to E2 with two branches, so neither is this
    // branch's to delete. They are inserted with SQL because add() would refuse them.
    void aComponentIsDeletedOnlyWhenItIsThisBranchsEmployees()
    {
        QVERIFY(HrSalaryComponents::add(setupComponent(QStringLiteral("Employee"), QStringLiteral("E1"))).ok);
        // The id and the identity are read while this is the one row in the table, since the
        // queries have no WHERE. The identity is also needed after the row is gone.
        const int own = scalar(QStringLiteral("SELECT id FROM hr_salary_components")).toInt();
        const QString syncId = scalar(QStringLiteral("SELECT firestore_id FROM hr_salary_components")).toString();
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_salary_components (name, scope_type, value, firestore_id) "
                                             "VALUES ('Bonus', 'All', 5, 'cmp-all')")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO hr_salary_components (name, scope_type, employee_id, value) "
                                             "VALUES ('Other', 'Employee', 'E2', 5)")));
        const QString refusal =
            QStringLiteral("Only employee-specific components for a uniquely assigned employee can be changed here.");
        // removable() answers without deleting and remove() must give the same refusal, so the
        // rule holds even for a caller that did not ask first.
        for (const char* name : {"Bonus", "Other"}) {
            const int id = scalar(QStringLiteral("SELECT id FROM hr_salary_components WHERE name=?"), {QLatin1String(name)}).toInt();
            QCOMPARE(HrSalaryComponents::removable(id).text, refusal);
            QCOMPARE(HrSalaryComponents::remove(id).text, refusal);
        }
        QVERIFY(HrSalaryComponents::remove(own).ok);
        // Bonus and Other are the two rows left.
        QCOMPARE(HrSalaryComponents::count(), 2);
        // Only the component's own identity goes out, never its local row number.
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList{QStringLiteral("hr_salary_components %1 delete").arg(syncId)});
    }

    void anAdvanceIsPaidFromCash()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(setupAdvance(cash, 1000, 3));
        QVERIFY2(paid.ok, qPrintable(paid.text));
        // The reference is SALADV- followed by the first eight characters of the advance's
        // identity in capitals. The prefix is seven characters long, hence mid(7) in the next
        // comparison.
        QVERIFY(QRegularExpression(QStringLiteral("^SALADV-[0-9A-F]{8}$")).match(paid.reference).hasMatch());
        QCOMPARE(paid.reference.mid(7), paid.syncId.left(8).toUpper());
        QCOMPARE(paid.title, QStringLiteral("Salary Advance"));
        QCOMPARE(paid.text, QStringLiteral("Advance 1000.00 paid from Cash (Cash).\nRecovered over 3 month(s) @ 333.33 per month."));
        // 5000 − 1000 = 4000: the whole advance leaves the account at once, whatever the number of
        // instalments.
        QCOMPARE(setupBalance(cash), 4000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT type || '|' || description || '|' || debit || '|' || reference "
                                       "FROM account_transactions WHERE type<>'Opening'"))
                     .toString(),
                 QStringLiteral("Salary Advance|Salary Advance — Karim (May 2024)|1000.0|%1").arg(paid.reference));
        // In SQL, || gives NULL as soon as one part is NULL, so this comparison also proves that
        // none of the listed columns was left unset. The remaining amount starts at the full 1000
        // and the recovered amount at 0.
        QCOMPARE(scalar(QStringLiteral("SELECT employee_id || '|' || amount || '|' || apply_month || '|' || status || '|' || "
                                       "note || '|' || remaining_amount || '|' || installment_count || '|' || "
                                       "recovered_amount || '|' || payment_reference FROM hr_salary_advances"))
                     .toString(),
                 QStringLiteral("E1|1000.0|2024-05|Pending|festival|1000.0|3|0.0|%1").arg(paid.reference));
        // The stored instalment keeps its full precision, 333.333…, while the message shows
        // 333.33. Storing the rounded figure would leave 0.01 over after three months.
        QVERIFY(qAbs(scalar(QStringLiteral("SELECT installment_amount FROM hr_salary_advances")).toDouble() - 1000.0 / 3) < 1e-9);
        QVERIFY(HrTestWorld::hrOutboxRows().contains(QStringLiteral("hr_salary_advances %1 upsert").arg(paid.syncId)));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='account_transactions'")).toInt(), 1);
    }

    // The account holds 500 and the advance is 1000, so the posting is refused. The advance row
    // and its outbox entry must then be absent too.
    void aRefusedPaymentStoresNothing()
    {
        const int cash = HrTestWorld::cashAccount(500);
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(setupAdvance(cash, 1000));
        QVERIFY(!paid.ok);
        QCOMPARE(paid.title, QStringLiteral("Salary Advance"));
        QVERIFY2(paid.text.startsWith(QStringLiteral("Advance was not saved because account posting failed:\n")),
                 qPrintable(paid.text));
        QCOMPARE(HrSalaryAdvances::count(), 0);
        QCOMPARE(setupPostings(), 0);
        QCOMPARE(HrTestWorld::hrOutboxRows(), QStringList());
    }

    // The advance and its payment are one: an advance that cannot be stored leaves no
    // payment behind, so nothing needs paying back.
    void anAdvanceThatCannotBeStoredPaysNothing()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        // RAISE(ABORT) makes the insert fail with the given text, which must reach the user's
        // message. A TEMP trigger fires just for the connection that created it, so the advance
        // has to be written through that same connection.
        QVERIFY(SqlTest::exec(QStringLiteral("CREATE TEMP TRIGGER hr_setup_test_refusal BEFORE INSERT ON hr_salary_advances "
                                             "BEGIN SELECT RAISE(ABORT, 'disk is full'); END")));
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(setupAdvance(cash, 1000));
        QVERIFY(!paid.ok);
        QCOMPARE(paid.title, QStringLiteral("Advance"));
        QVERIFY2(paid.text.startsWith(QStringLiteral("Advance could not be saved. Nothing was paid from the account.\n\n")),
                 qPrintable(paid.text));
        QVERIFY(paid.text.contains(QStringLiteral("disk is full")));
        QCOMPARE(setupBalance(cash), 5000.0);
        QCOMPARE(setupPostings(), 0);
        // The whole outbox is counted, not just its HR entries, because the payment's own
        // account_transactions entry has to be undone as well.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")).toInt(), 0);
    }

    // The money comes back as a new credit under the old reference with -DEL added. The first
    // posting stays: 5000 − 1000 + 1000 = 5000.
    void deletingAnAdvancePaysItBack()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(setupAdvance(cash, 1000));
        QVERIFY(paid.ok);
        QVERIFY(HrSalaryAdvances::remove(paid.id).ok);
        QCOMPARE(HrSalaryAdvances::count(), 0);
        QCOMPARE(setupBalance(cash), 5000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT type || '|' || credit || '|' || description FROM account_transactions "
                                       "WHERE reference=?"),
                        {paid.reference + QStringLiteral("-DEL")})
                     .toString(),
                 QStringLiteral("Salary Advance Reversal|1000.0|Salary advance deleted — %1").arg(paid.reference));
        QVERIFY(HrTestWorld::hrOutboxRows().contains(QStringLiteral("hr_salary_advances %1 delete").arg(paid.syncId)));
    }

    // A delete that fails after its money went back takes the money back too: a second try
    // cannot credit the account twice.
    void aFailedDeleteKeepsTheMoneyWhereItWas()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(setupAdvance(cash, 1000));
        QVERIFY(SqlTest::exec(QStringLiteral("CREATE TEMP TRIGGER hr_setup_test_refusal BEFORE DELETE ON hr_salary_advances "
                                             "BEGIN SELECT RAISE(ABORT, 'locked'); END")));
        // Two attempts make a leak visible: if the credit outlived the failed delete, the balance
        // would be 6000 instead of 4000.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const HrWrite::Result r = HrSalaryAdvances::remove(paid.id);
            QVERIFY(!r.ok);
            QVERIFY2(r.text.contains(QStringLiteral("locked")), qPrintable(r.text));
        }
        QCOMPARE(setupBalance(cash), 4000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE '%-DEL'")).toInt(), 0);
        QCOMPARE(HrSalaryAdvances::count(), 1);
    }

    // Covers both sides of the rule: recovered money blocks the delete of an advance that was paid
    // from an account, and does not block one that never was.
    void aRecoveredAdvanceStays()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(setupAdvance(cash, 1000));
        // The smallest amount, 0.01 out of 1000, is enough to block the delete.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE hr_salary_advances SET recovered_amount=0.01")));
        const HrWrite::Result r = HrSalaryAdvances::remove(paid.id);
        QCOMPARE(r.text, QStringLiteral("Part of this advance was already recovered from salary, so it cannot be deleted."));
        // One never paid from an account (none named, no posting under a reference of its own)
        // goes whatever was recovered, with no posting.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE hr_salary_advances SET payment_account_id=0, payment_reference=NULL, "
                                             "recovered_amount=500")));
        QVERIFY(HrSalaryAdvances::remove(paid.id).ok);
        QCOMPARE(HrSalaryAdvances::count(), 0);
        // The one posting is the original payment made by add(); a reversal would make it two.
        QCOMPARE(setupPostings(), 1);
    }

    void theAdvanceDialogsChecks_data()
    {
        QTest::addColumn<QString>("employee");
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("account");
        QTest::addColumn<QString>("refusal");
        // Employee and account are both missing here, and the message names the employee: that
        // check comes before the one on the account.
        QTest::newRow("no employee, no account") << "" << 100.0 << false << "Select employee and enter amount.";
        QTest::newRow("no amount") << "E1" << 0.0 << true << "Select employee and enter amount.";
        QTest::newRow("no account") << "E1" << 100.0 << false << "Select the account from which the advance will be paid.";
        QTest::newRow("two branches") << "E2" << 100.0 << true
                                      << "This employee needs one active branch assignment before an advance can be "
                                         "recorded.";
    }

    // The account is opened in every run, and a row without one passes 0 instead. So the zero
    // postings at the end hold for an account that had the money to pay.
    void theAdvanceDialogsChecks()
    {
        QFETCH(QString, employee);
        QFETCH(double, amount);
        QFETCH(bool, account);
        QFETCH(QString, refusal);
        const int cash = HrTestWorld::cashAccount(5000);
        HrSalaryAdvances::Input in = setupAdvance(account ? cash : 0, amount);
        in.employeeId = employee;
        const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(in);
        QVERIFY(!paid.ok);
        QCOMPARE(paid.text, refusal);
        QCOMPARE(setupPostings(), 0);
    }

    // With all branches selected there is no single branch to write to, and both add() calls
    // refuse under the title HR. The inputs are otherwise valid and the account covers the 100, so
    // the mode is the one reason left for the refusal.
    void allBranchesModeChangesNothing()
    {
        const int cash = HrTestWorld::cashAccount(5000);
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(HrSalaryAdvances::add(setupAdvance(cash, 100)).title, QStringLiteral("HR"));
        QCOMPARE(HrSalaryComponents::add(setupComponent(QStringLiteral("Employee"), QStringLiteral("E1"))).title,
                 QStringLiteral("HR"));
        QCOMPARE(setupPostings(), 0);
        QCOMPARE(HrSalaryComponents::count(), 0);
    }
};

ORVANE_TEST_MAIN(TstHrSalarySetup)
#include "tst_hrsalarysetup.moc"
