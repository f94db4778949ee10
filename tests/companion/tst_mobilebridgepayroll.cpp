// The companion's monthly salary through the facade: a month generated for the branch's
// active staff with its components and advances, and a slip paid out of an account with
// its posting, all or nothing.

#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "hrbridgefixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QSignalSpy>
#include <QtTest>

using namespace HrBridgeFixture;

namespace {

// Inserts an active component of branch 3 that applies to all staff. `value` is an amount of money
// for Fixed and a percentage for Percent.
bool payrollBridgeComponent(const QString& name, const QString& type, const QString& calc, double value)
{
    return exec(QStringLiteral("INSERT INTO hr_salary_components (name, component_type, calculation_type, value, "
                               "scope_type, designation, employee_id, is_active, branch_id) "
                               "VALUES (?,?,?,?,'All','',NULL,1,3)"),
                {name, type, calc, value});
}

// The amount is written three times: as the advance, as what remains and as the one instalment, so
// a single month recovers it whole. The sync id is "adv-" and the employee's id, which the outbox
// checks rely on; a second advance for the same employee would share it.
bool payrollBridgeAdvance(const QString& employeeId, double amount, const QString& month)
{
    return exec(QStringLiteral("INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, note, "
                               "remaining_amount, installment_count, installment_amount, recovered_amount, "
                               "firestore_id, branch_id) VALUES (?,?,?,'Pending','festival',?,1,?,0,?,3)"),
                {employeeId, amount, month, amount, amount, QStringLiteral("adv-") + employeeId});
}

// An account of branch 3 holding `opening`.
int payrollBridgeAccount(const QString& name, double opening)
{
    // Money coming in is a credit and money going out a debit in this table. An opening of 0 adds
    // no row. The result is 0 when the opening row cannot be written, so a caller never gets an
    // account that lacks its balance.
    const int id = addAccount(name, 3);
    if (id > 0 && opening > 0
        && !exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, description, "
                                "payment_method, reference, debit, credit, branch_id) VALUES (?, '2024-01-01 "
                                "09:00:00', 'Opening', 'Opening', 'Cash', ?, 0, ?, 3)"),
                 {id, QStringLiteral("OPEN-%1").arg(id), opening}))
        return 0;
    return id;
}

// Leaves out the opening rows, so a test counts just the movements that its own calls made. It
// counts over all accounts, not one.
int payrollBridgePostings()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE type<>'Opening'"));
}

} // namespace

// The tests start from one employee who is due a salary, two components and one advance, and
// mostly follow a slip through its life: generated, paid, reversed, deleted. After a step they
// read the slip, the account, the advance and the sync outbox by SQL, because these have to change
// together or not at all. Expected figures go back to the seeds in init(), so changing a seed
// changes sums throughout the class.
class TstMobileBridgePayroll : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // Whatever opening the branches queued is dropped. The seeds below must queue nothing
        // themselves, since several refusal tests expect an empty outbox without clearing it
        // first.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Of the three, only Karim is active in branch 3. Nila belongs to branch 2 and Omar is
        // inactive, so a run for this branch reports 1 created and 0 skipped: the other two are
        // not even counted as skipped.
        QVERIFY(seedEmployee(QStringLiteral("EMP00001"), QStringLiteral("Karim"), {3}));
        QVERIFY(seedEmployee(QStringLiteral("EMP00002"), QStringLiteral("Nila"), {2}));
        QVERIFY(seedEmployee(QStringLiteral("EMP00003"), QStringLiteral("Omar"), {3}, QStringLiteral("Inactive")));
        // With the basic salary of 15000 these two give +500 and −1500.
        QVERIFY(payrollBridgeComponent(QStringLiteral("House rent"), QStringLiteral("Allowance"),
                                       QStringLiteral("Fixed"), 500));
        QVERIFY(payrollBridgeComponent(QStringLiteral("Provident fund"), QStringLiteral("Deduction"),
                                       QStringLiteral("Percent"), 10));
        // The whole 2000 falls due in May 2024, the month most tests generate.
        QVERIFY(payrollBridgeAdvance(QStringLiteral("EMP00001"), 2000, QStringLiteral("2024-05")));
    }
    void cleanup()
    {
        // A failed check leaves its test at once, perhaps with the outbox still closed. Opening it
        // here, while the environment still exists, covers that case as well.
        closeOutbox(false);
        m_env.reset();
    }

    // 15000 + 500 − 1500 (10 %) − 2000 advance = 12000, the advance recovered, the snapshot
    // written with its keys in order; the second run finds the slip and makes nothing.
    void aMonthIsGeneratedOnceWithComponentsAndAdvances()
    {
        MobileBridge bridge;
        // The spaces are trimmed: the stored month and the slip's sync id both read 2024-05
        // without them.
        const QVariantMap first = bridge.generateMonthlyPayroll(QStringLiteral(" 2024-05 "));
        QCOMPARE(first, (QVariantMap{{QStringLiteral("created"), 1}, {QStringLiteral("skipped"), 0}}));
        QVERIFY(bridge.lastError().isEmpty());
        // SQLite writes a real number with its decimal point when joining text, hence 15000.0. One
        // string compares the entire slip, and the query has no WHERE because one slip is
        // expected.
        QCOMPARE(scalar(QStringLiteral("SELECT month || ' ' || basic_salary || ' ' || allowance || ' ' || deduction "
                                       "|| ' ' || advance || ' ' || net_salary || ' ' || payment_status FROM hr_payroll"))
                     .toString(),
                 QStringLiteral("2024-05 15000.0 500.0 1500.0 2000.0 12000.0 Pending"));
        QCOMPARE(scalar(QStringLiteral("SELECT remaining_amount || ' ' || status FROM hr_salary_advances")).toString(),
                 QStringLiteral("0.0 Applied"));
        const QString snapshot = scalar(QStringLiteral("SELECT snapshot_json FROM hr_salary_history")).toString();
        // The raw text is checked because a parsed QJsonObject lists its keys in sorted order
        // whatever order they were written in.
        QVERIFY(snapshot.startsWith(QStringLiteral("[{\"amount\":500,")));
        const QJsonArray lines = QJsonDocument::fromJson(snapshot.toUtf8()).array();
        QVERIFY(lines.size() >= 3);
        for (const QJsonValue& line : lines) {
            const QStringList keys = line.toObject().keys();
            QStringList sorted = keys;
            std::sort(sorted.begin(), sorted.end());
            QCOMPARE(keys, sorted);
        }
        // The slip is queued under employee and month, not under its row id. The list is kept to
        // compare with the outbox after the second run.
        const QStringList outbox = hrOutboxRows();
        QVERIFY(outbox.contains(QStringLiteral("hr_payroll EMP00001_2024-05 upsert")));
        // The advance changed too, from Pending to Applied, so it has to be queued along with the
        // slip.
        QVERIFY(!outbox.filter(QStringLiteral("hr_salary_advances adv-EMP00001")).isEmpty());

        const QVariantMap second = bridge.generateMonthlyPayroll(QStringLiteral("2024-05"));
        QCOMPARE(second, (QVariantMap{{QStringLiteral("created"), 0}, {QStringLiteral("skipped"), 1}}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 1);
        // The outbox is the same as after the first run: a slip that is merely found is not queued
        // again.
        QCOMPARE(hrOutboxRows(), outbox);
    }

    // The same run a slice at a time: the call returns before anything is written, progress
    // follows, and the answer is the waiting form's; another start meanwhile is refused.
    void aRunWhileTheScreensAnswer()
    {
        MobileBridge bridge;
        // The spies are attached before the start, so that no signal of the run can be missed.
        QSignalSpy progress(&bridge, &MobileBridge::longWriteProgress);
        QSignalSpy finished(&bridge, &MobileBridge::longWriteFinished);
        QVERIFY(bridge.startMonthlyPayroll(QStringLiteral(" 2024-05 ")));
        QVERIFY(bridge.longWriteRunning());
        // No event loop has run since the start, so the slices have had no chance to write. Work
        // done inside the starting call would show here as a row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 0);
        // The guard is shared by all long writes, not just payroll. The file does not exist, but
        // the message is about the running write, so that check comes before the file is touched.
        QVERIFY(!bridge.startProductsCsvImport(QStringLiteral("/nowhere.csv")));
        QVERIFY(bridge.lastError().startsWith(QStringLiteral("An import or a salary run is under way")));
        // Runs the event loop until the signal arrives, which is what lets the slices proceed.
        QTRY_COMPARE(finished.count(), 1);
        // The signal carries the kind of write first and its answer second; the answer has the
        // same two keys as the waiting form's.
        QCOMPARE(finished.first().at(0).toString(), QStringLiteral("payroll"));
        QCOMPARE(finished.first().at(1).toMap(), (QVariantMap{{QStringLiteral("created"), 1}, {QStringLiteral("skipped"), 0}}));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 1);
        QVERIFY(!bridge.longWriteRunning());

        // Stopped before its first employee: nothing written, and said.
        QVERIFY(exec(QStringLiteral("DELETE FROM hr_payroll")));
        // The slips were deleted just above, so the count of 0 below speaks for this run. Start
        // and cancel follow each other without the event loop between them, which puts the stop
        // ahead of the first employee.
        QVERIFY(bridge.startMonthlyPayroll(QStringLiteral("2024-06")));
        bridge.cancelLongWrite();
        // A cancelled run finishes with a signal as well, its answer holding `error`, so a screen
        // waiting for the end is not left hanging.
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(finished.last().at(1).toMap().value(QStringLiteral("error")).toString(),
                 QStringLiteral("Salary generation was stopped before it began."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 0);
        // A malformed month is refused by the starting call itself, which returns false and sets
        // the message.
        QVERIFY(!bridge.startMonthlyPayroll(QStringLiteral("2024-6")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Enter the payroll month in YYYY-MM format."));
    }

    // A rule of another branch is not this branch's pay.
    void anotherBranchsComponentIsNotApplied()
    {
        // House rent now belongs to branch 2, so the slip loses its 500: 15000 − 1500 − 2000 =
        // 11500.
        QVERIFY(exec(QStringLiteral("UPDATE hr_salary_components SET branch_id=2 WHERE name='House rent'")));
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT allowance || ' ' || net_salary FROM hr_payroll")).toString(),
                 QStringLiteral("0.0 11500.0"));
    }

    // The first three rows hold all the rights and a bad month; the last has a good month and
    // lacks `hr.create`. Each row is therefore wrong in one respect, which its message must name.
    void refusalsWriteNothing_data()
    {
        QTest::addColumn<QString>("month");
        QTest::addColumn<QStringList>("rights");
        QTest::addColumn<QString>("error");
        const QStringList all{QStringLiteral("hr.view"), QStringLiteral("hr.create")};
        const QString badMonth = QStringLiteral("Enter the payroll month in YYYY-MM format.");
        QTest::newRow("one-digit month") << QStringLiteral("2024-5") << all << badMonth;
        QTest::newRow("month 13") << QStringLiteral("2024-13") << all << badMonth;
        QTest::newRow("month 00") << QStringLiteral("2024-00") << all << badMonth;
        QTest::newRow("no right") << QStringLiteral("2024-05") << QStringList{QStringLiteral("hr.view")}
                                  << QStringLiteral("You do not have permission to generate payroll.");
    }
    void refusalsWriteNothing()
    {
        QFETCH(QString, month);
        QFETCH(QStringList, rights);
        QFETCH(QString, error);
        QVERIFY(signInWithRights(QStringLiteral("payclerk"), rights));
        MobileBridge bridge;
        // A refusal answers with `error` alone, without `created` or `skipped`, and the same text
        // is in lastError().
        QCOMPARE(bridge.generateMonthlyPayroll(month), (QVariantMap{{QStringLiteral("error"), error}}));
        QCOMPARE(bridge.lastError(), error);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 0);
        QVERIFY(hrOutboxRows().isEmpty());
    }

    // The net salary leaves the account as "Salary Payment" under the month's reference, and
    // the slip is paid once.
    void aSlipIsPaidOutOfTheAccountOnce()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        // 20000 covers the net salary of 12000, so the payment is not stopped by the balance.
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 20000);
        QVERIFY2(bridge.payPayroll(slip, account, QStringLiteral("Cash")), qPrintable(bridge.lastError()));
        QVERIFY(bridge.lastError().isEmpty());
        // The reference is built from month and employee as SAL-2024-05-EMP00001, and the money
        // leaves as a debit.
        QCOMPARE(scalar(QStringLiteral("SELECT type || ' ' || reference || ' ' || debit FROM account_transactions "
                                       "WHERE type<>'Opening'"))
                     .toString(),
                 QStringLiteral("Salary Payment SAL-2024-05-EMP00001 12000.0"));
        // The slip remembers the account it was paid from, which a later reversal needs in order
        // to put the money back.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_status || ' ' || payment_account_id FROM hr_payroll")).toString(),
                 QStringLiteral("Paid %1").arg(account));
        // The payment updates the slip's queued record as well; other devices would otherwise
        // still see it as Pending.
        QCOMPARE(outboxPayload(QStringLiteral("EMP00001_2024-05")).value(QStringLiteral("payment_status")).toString(),
                 QStringLiteral("Paid"));

        // Refused although the balance of 8000 is not what the slip's state depends on: the count
        // of postings stays at 1.
        QVERIFY(!bridge.payPayroll(slip, account, QStringLiteral("Cash")));
        QCOMPARE(payrollBridgePostings(), 1);
    }

    // An empty `error` means that only the word "Insufficient" is looked for in the message; the
    // other rows compare the full text.
    void aRefusedPaymentLeavesNoPostingAndNoOutboxRow_data()
    {
        QTest::addColumn<double>("opening");
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("error");
        // 1000 in the account against a net salary of 12000.
        QTest::newRow("insufficient balance") << 1000.0 << QStringLiteral("Cash") << false << QString();
        // The method's name must match in case: "cash" is not taken for "Cash". The balance is
        // ample, so it cannot be the cause.
        QTest::newRow("method in other case")
            << 20000.0 << QStringLiteral("cash") << false
            << QStringLiteral("Select a valid payroll record, payment account, and enabled method.");
        QTest::newRow("closed account") << 20000.0 << QStringLiteral("Cash") << true
                                        << QStringLiteral("Select an open payment account.");
    }
    void aRefusedPaymentLeavesNoPostingAndNoOutboxRow()
    {
        QFETCH(double, opening);
        QFETCH(QString, method);
        QFETCH(bool, closed);
        QFETCH(QString, error);
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        const int account = payrollBridgeAccount(QStringLiteral("Till"), opening);
        // Closed only after the opening balance has been posted, so the account has the money and
        // its being closed is the one reason left.
        if (closed)
            QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {account}));
        // Generating the month queued the slip and its advance. Clearing them makes the later
        // count of 0 speak for the refused payment alone.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY(!bridge.payPayroll(slip, account, method));
        if (error.isEmpty())
            QVERIFY2(bridge.lastError().contains(QStringLiteral("Insufficient")), qPrintable(bridge.lastError()));
        else
            QCOMPARE(bridge.lastError(), error);
        QCOMPARE(payrollBridgePostings(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 0);
        // The slip stays payable after the refusal.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_status FROM hr_payroll")).toString(), QStringLiteral("Pending"));
    }

    void aSlipOfAnotherBranchIsNotPaid()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 20000);
        // Slip and account both belong to branch 3 and the balance is enough, so the change of
        // branch is what stops the payment.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(!bridge.payPayroll(slip, account, QStringLiteral("Cash")));
        QCOMPARE(payrollBridgePostings(), 0);
    }

    // ---- Reversal and deletion ----

    // The salary comes back once under "PAYROLL-REV-<id>"; the reversed record is paid no
    // more, may be deleted (its advance owed again) and the month generated afresh.
    void aPaymentIsReversedOnceAndTheRecordDeleted()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 20000);
        // An unpaid slip can be deleted without a reversal. Its advance, recovered in full when
        // the month was generated, returns from 0 to 2000 owed.
        QVERIFY2(bridge.deletePayroll(slip), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT remaining_amount || ' ' || status FROM hr_salary_advances")).toString(),
                 QStringLiteral("2000.0 Pending"));
        // With the slip gone the month counts as not generated, so this run creates one instead of
        // skipping, and takes the advance again.
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        // The new slip is another row, so its id is read afresh and the old one is no longer used.
        const int again = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        QVERIFY(bridge.payPayroll(again, account, QStringLiteral("Cash")));
        QVERIFY(!bridge.deletePayroll(again));
        QCOMPARE(bridge.lastError(), QStringLiteral("Reverse the salary payment before deleting payroll."));

        QVERIFY2(bridge.reversePayrollPayment(again), qPrintable(bridge.lastError()));
        // The reversal's reference comes from the slip's row id, unlike the payment's, which comes
        // from month and employee.
        const QString reversal = QStringLiteral("PAYROLL-REV-%1").arg(again);
        QCOMPARE(scalar(QStringLiteral("SELECT type || ' ' || credit FROM account_transactions WHERE reference=?"),
                        {reversal})
                     .toString(),
                 QStringLiteral("Salary Payment Reversal 12000.0"));
        // 20000 − 12000 + 12000: the payment is undone by a second posting, not by removing the
        // first.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 20000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_status || ' ' || payment_reversal_reference FROM hr_payroll"))
                     .toString(),
                 QStringLiteral("Reversed ") + reversal);
        // The slip and its history record are both queued as Reversed, which makes 2. The pattern
        // has no space after the colon, so it matches payloads written as compact JSON.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN ('hr_payroll', "
                                       "'hr_salary_history') AND payload LIKE '%\"payment_status\":\"Reversed\"%'"))
                     .toInt(),
                 2);

        // Neither a second reversal nor a new payment is accepted on a reversed slip.
        QVERIFY(!bridge.reversePayrollPayment(again));
        QVERIFY(!bridge.payPayroll(again, account, QStringLiteral("Cash")));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("A reversed payroll record cannot be paid again; delete it and enter the month again."));
        // The payment and its one reversal; the two refused calls added nothing.
        QCOMPARE(payrollBridgePostings(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_status FROM hr_payroll")).toString(), QStringLiteral("Reversed"));

        // Now allowed, because no payment stands any more. The advance ends at 2000, its full
        // amount, and not at 4000 as it would if both the reversal and the deletion gave it back.
        QVERIFY2(bridge.deletePayroll(again), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 0);
        QCOMPARE(scalar(QStringLiteral("SELECT remaining_amount || ' ' || status FROM hr_salary_advances")).toString(),
                 QStringLiteral("2000.0 Pending"));
    }

    // A payer's own reference stays with the slip, while the money is posted under the
    // slip's "SAL-" reference as on the desktop: the reversal and the deletion find that
    // posting, and the reversal reads as its description says.
    void aPaymentWithATypedReferenceIsReversedAndDeleted()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 20000);
        // The typed reference is trimmed before it is stored.
        QVERIFY2(bridge.payPayroll(slip, account, QStringLiteral("Cash"), QStringLiteral(" BK-778 ")),
                 qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT payment_reference FROM hr_payroll")).toString(), QStringLiteral("BK-778"));
        // Two references now exist for one payment. Code that looks for the posting has to use the
        // SAL- one, since BK-778 appears on the slip and not on this posting.
        QCOMPARE(scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE type='Salary Payment'")).toString(),
                 QStringLiteral("SAL-2024-05-EMP00001"));

        QVERIFY2(bridge.reversePayrollPayment(slip), qPrintable(bridge.lastError()));
        const QString reversal = QStringLiteral("PAYROLL-REV-%1").arg(slip);
        // The posting is found by its reversal reference, and its description names the employee
        // and the month for anyone reading the account.
        QCOMPARE(scalar(QStringLiteral("SELECT description FROM account_transactions WHERE reference=?"), {reversal})
                     .toString(),
                 QStringLiteral("Reversal of salary payment — Karim — 2024-05"));
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 20000.0);
        // The history record takes the reversal's reference in place of the payment's, so here it
        // differs from the slip.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_status || ' ' || payment_reference FROM hr_salary_history"))
                     .toString(),
                 QStringLiteral("Reversed ") + reversal);
        // The payment keeps its own reference on the slip.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_reference FROM hr_payroll")).toString(), QStringLiteral("BK-778"));

        // Works only if the reversal is recognised for a slip paid under a typed reference;
        // otherwise the standing payment would block the deletion.
        QVERIFY2(bridge.deletePayroll(slip), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 0);
    }

    // An advance of 6,000 recovered 2,000 a month: May's slip and June's each take 2,000.
    // June's payment reversed, its 2,000 is owed again at once (4,000 left, as the other
    // devices are told); June's slip deleted afterwards gives nothing back a second time.
    void aReversedPaymentGivesItsAdvanceBackOnce()
    {
        // The seeded advance of 2000 is removed so that one advance is left, and the queries below
        // can read it without a WHERE.
        QVERIFY(exec(QStringLiteral("DELETE FROM hr_salary_advances")));
        // 3 instalments of 2000 make up the 6000, with nothing recovered yet. The fixture's helper
        // is not used because it writes a single instalment.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_salary_advances (employee_id, amount, apply_month, status, note, "
                                    "remaining_amount, installment_count, installment_amount, recovered_amount, "
                                    "firestore_id, branch_id) VALUES ('EMP00001', 6000, '2024-05', 'Pending', 'wedding', "
                                    "6000, 3, 2000, 0, 'adv-wedding', 3)")));
        // Two salaries are paid from here, each 15000 + 500 − 1500 − 2000 = 12000, so 24000 of the
        // 50000 is spent.
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 50000);
        MobileBridge bridge;
        // May comes first so that the advance goes from 6000 to 4000 and then to 2000. June takes
        // its share although the advance's `apply_month` is May.
        for (const char* month : {"2024-05", "2024-06"}) {
            QCOMPARE(bridge.generateMonthlyPayroll(QLatin1String(month)).value(QStringLiteral("created")).toInt(), 1);
            // Looked up by month, because from the second turn on there are two slips.
            const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll WHERE month=?"), {QLatin1String(month)}).toInt();
            QVERIFY2(bridge.payPayroll(slip, account, QStringLiteral("Cash")), qPrintable(bridge.lastError()));
        }
        // Reads the row anew at each call and returns remaining, recovered and status as one
        // string; the first two add up to 6000 in every state checked here.
        const auto advance = [] {
            return scalar(QStringLiteral("SELECT remaining_amount || ' ' || recovered_amount || ' ' || status FROM "
                                         "hr_salary_advances"))
                .toString();
        };
        // Two months recovered: 4000 taken and 2000 left, hence Partial.
        QCOMPARE(advance(), QStringLiteral("2000.0 4000.0 Partial"));

        const int june = scalar(QStringLiteral("SELECT id FROM hr_payroll WHERE month='2024-06'")).toInt();
        // Emptied so that the advance found in the outbox below was queued by the reversal and not
        // by an earlier step.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVERIFY2(bridge.reversePayrollPayment(june), qPrintable(bridge.lastError()));
        // June's 2000 moves back from recovered to remaining, while May's stays recovered, so the
        // status is still Partial.
        QCOMPARE(advance(), QStringLiteral("4000.0 2000.0 Partial"));
        QCOMPARE(outboxPayload(QStringLiteral("adv-wedding")).value(QStringLiteral("remaining_amount")).toDouble(), 4000.0);
        // The slip itself records that its advances have been returned. Without such a mark the
        // deletion could not tell this slip from one that still owes them back.
        QVERIFY(!scalar(QStringLiteral("SELECT advances_returned_at FROM hr_payroll WHERE id=?"), {june}).toString().isEmpty());

        QVERIFY2(bridge.deletePayroll(june), qPrintable(bridge.lastError()));
        // Unchanged by the deletion. Returning the instalment a second time would give "6000.0
        // 0.0" while May's slip still holds its 2000.
        QCOMPARE(advance(), QStringLiteral("4000.0 2000.0 Partial"));
        // May's reversed too: the whole advance is owed again, and stays so once it is deleted.
        const int may = scalar(QStringLiteral("SELECT id FROM hr_payroll WHERE month='2024-05'")).toInt();
        QVERIFY2(bridge.reversePayrollPayment(may), qPrintable(bridge.lastError()));
        // With nothing recovered any longer the status goes back from Partial to Pending.
        QCOMPARE(advance(), QStringLiteral("6000.0 0.0 Pending"));
        QVERIFY2(bridge.deletePayroll(may), qPrintable(bridge.lastError()));
        QCOMPARE(advance(), QStringLiteral("6000.0 0.0 Pending"));
    }

    // A slip whose payment still stands is not deleted, whatever reference it was paid under.
    void aStandingPaymentUnderATypedReferenceKeepsTheSlip()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 20000);
        // Paid under a typed reference, so the posting in the account and the slip carry different
        // ones.
        QVERIFY(bridge.payPayroll(slip, account, QStringLiteral("Cash"), QStringLiteral("BK-778")));
        // Marked otherwise behind the facade's back: the posting is still in the account.
        QVERIFY(exec(QStringLiteral("UPDATE hr_payroll SET payment_status='Pending'")));
        // The slip's status no longer gives the payment away, so the refusal must come from the
        // posting itself. Its message differs from the one for a slip marked Paid, which shows
        // that this second check was reached.
        QVERIFY(!bridge.deletePayroll(slip));
        QCOMPARE(bridge.lastError(), QStringLiteral("A salary account posting exists; reverse it before deleting payroll."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 1);
    }

    // The reversal's credit, its status and its sync record stand or fall together.
    void aReversalTheOutboxRefusesLeavesThePaymentStanding()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        const int account = payrollBridgeAccount(QStringLiteral("Till"), 20000);
        QVERIFY(bridge.payPayroll(slip, account, QStringLiteral("Cash")));
        // Closed after the payment has gone through, so that the reversal is the first write to be
        // refused by the outbox.
        QVERIFY(closeOutbox(true));
        QVERIFY(!bridge.reversePayrollPayment(slip));
        // Opened again as soon as the call is over; the checks below only read.
        QVERIFY(closeOutbox(false));
        QCOMPARE(payrollBridgePostings(), 1);
        // 20000 − 12000: the credit of the failed reversal has been rolled back. A half-done
        // reversal would leave 20000 here with the slip still Paid.
        QCOMPARE(DatabaseManager::instance().getAccountBalance(account), 8000.0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_status FROM hr_payroll")).toString(), QStringLiteral("Paid"));
    }

    void unpaidAndForeignRecordsAreNotReversed()
    {
        MobileBridge bridge;
        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        const int slip = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        // The slip is Pending, so there is no posting that could be reversed.
        QVERIFY(!bridge.reversePayrollPayment(slip));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("Only a posted payroll payment with a valid account and reference can be reversed."));
        // The slip is still unpaid, yet the message changes to the one about the branch: that
        // check comes before the payment is looked at.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(!bridge.reversePayrollPayment(slip));
        QCOMPARE(bridge.lastError(), QStringLiteral("Payroll record does not belong to the selected branch."));
        QVERIFY(!bridge.deletePayroll(slip));
        QCOMPARE(bridge.lastError(), QStringLiteral("Payroll record does not belong to the selected branch."));
        QCOMPARE(payrollBridgePostings(), 0);
    }

    // ---- Manual entry ----

    // Net worked out when not given, "Pending" whatever the screen sent, the stored row
    // queued under the employee and month.
    void aManualRecordIsStoredPendingAndQueued()
    {
        MobileBridge bridge;
        // The net is missing on purpose and comes to 800 + 100 − 50 − 30 = 820. The padded
        // employee id has to be trimmed for the employee to be found, and no name is given because
        // it is taken from the employee's record.
        QVariantMap d{{QStringLiteral("employee_id"), QStringLiteral(" EMP00001 ")},
                      {QStringLiteral("month"), QStringLiteral("2024-06")},
                      {QStringLiteral("basic_salary"), 800},
                      {QStringLiteral("allowance"), 100},
                      {QStringLiteral("deduction"), 50},
                      {QStringLiteral("advance"), 30},
                      {QStringLiteral("payment_status"), QStringLiteral("Paid")},
                      {QStringLiteral("branch_id"), 3}};
        QVERIFY2(bridge.savePayroll(d), qPrintable(bridge.lastError()));
        QCOMPARE(scalar(QStringLiteral("SELECT employee_name || ' ' || net_salary || ' ' || payment_status || ' ' || "
                                       "branch_id FROM hr_payroll"))
                     .toString(),
                 QStringLiteral("Karim 820.0 Pending 3"));
        // The queue holds the values as stored, with the calculated net and the status Pending,
        // not the map that was passed in.
        const QVariantMap payload = outboxPayload(QStringLiteral("EMP00001_2024-06"));
        QCOMPARE(payload.value(QStringLiteral("net_salary")).toDouble(), 820.0);
        QCOMPARE(payload.value(QStringLiteral("payment_status")).toString(), QStringLiteral("Pending"));

        // An edit keeps the identity and takes a given net unchanged.
        d.insert(QStringLiteral("id"), scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt());
        // The parts still add up to 820, but a given net is kept as it is. Adding the id is what
        // turns the same map into an edit.
        d.insert(QStringLiteral("net_salary"), 700);
        QVERIFY2(bridge.savePayroll(d), qPrintable(bridge.lastError()));
        // The sync id is the same as before the edit, so other devices update their record instead
        // of gaining a second one.
        QCOMPARE(scalar(QStringLiteral("SELECT net_salary || ' ' || firestore_id FROM hr_payroll")).toString(),
                 QStringLiteral("700.0 EMP00001_2024-06"));

        // A second record of the month is the unique index's refusal.
        d.remove(QStringLiteral("id"));
        // Without the id this is a new record for an employee and month that already have one; the
        // first stays alone.
        QVERIFY(!bridge.savePayroll(d));
        QVERIFY(!bridge.lastError().isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 1);
    }

    // `change` is laid over a record that is otherwise valid, so each row breaks one rule.
    void aManualRecordIsRefused_data()
    {
        QTest::addColumn<QVariantMap>("change");
        QTest::addColumn<QString>("error");
        QTest::newRow("other branch") << QVariantMap{{QStringLiteral("branch_id"), 2}}
                                      << QStringLiteral("Payroll cannot be saved to a different branch.");
        QTest::newRow("short month") << QVariantMap{{QStringLiteral("month"), QStringLiteral("2024-5")}}
                                     << QStringLiteral("Select an employee and enter the payroll month as YYYY-MM.");
        QTest::newRow("blank employee") << QVariantMap{{QStringLiteral("employee_id"), QStringLiteral("  ")}}
                                        << QStringLiteral("Select an employee and enter the payroll month as YYYY-MM.");
        QTest::newRow("inactive employee") << QVariantMap{{QStringLiteral("employee_id"), QStringLiteral("EMP00003")}}
                                           << QStringLiteral("Employee is not active in the selected branch.");
        QTest::newRow("employee of another branch")
            << QVariantMap{{QStringLiteral("employee_id"), QStringLiteral("EMP00002")}}
            << QStringLiteral("Employee is not active in the selected branch.");
        // A record that does not exist gets the same message as one of another branch.
        QTest::newRow("missing record") << QVariantMap{{QStringLiteral("id"), 99}}
                                        << QStringLiteral("Payroll record does not belong to the selected branch.");
        // The id is not known until the test has inserted the paid record, so -1 stands in for it
        // and is replaced there.
        QTest::newRow("paid record") << QVariantMap{{QStringLiteral("id"), -1}}
                                     << QStringLiteral("Paid payroll must be reversed before it can be edited.");
    }
    void aManualRecordIsRefused()
    {
        QFETCH(QVariantMap, change);
        QFETCH(QString, error);
        // The status is in lower case, so the row expecting a paid record to be refused also shows
        // that case does not matter in that check.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_payroll (firestore_id, employee_id, employee_name, month, "
                                    "net_salary, payment_status, branch_id) VALUES ('EMP00001_2024-04', 'EMP00001', "
                                    "'Karim', '2024-04', 900, 'paid', 3)")));
        const int paidId = scalar(QStringLiteral("SELECT id FROM hr_payroll")).toInt();
        // Clears what was queued so far, so that the final check concerns savePayroll() alone.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        QVariantMap d{{QStringLiteral("employee_id"), QStringLiteral("EMP00001")},
                      {QStringLiteral("month"), QStringLiteral("2024-04")},
                      {QStringLiteral("basic_salary"), 800}};
        // Copies the row's changes over the valid record and swaps a negative id for the id of the
        // paid record.
        for (auto it = change.cbegin(); it != change.cend(); ++it)
            d.insert(it.key(), it.key() == QLatin1String("id") && it.value().toInt() < 0 ? paidId : it.value());
        // A new record is moved to July unless the row sets a month itself. Left in April it would
        // meet the paid record of that month and could be refused as a duplicate instead of for
        // the reason under test. Rows with an id are edits and keep April.
        if (!d.contains(QStringLiteral("id")))
            d.insert(QStringLiteral("month"), change.value(QStringLiteral("month"), QStringLiteral("2024-07")));
        MobileBridge bridge;
        QVERIFY(!bridge.savePayroll(d));
        QCOMPARE(bridge.lastError(), error);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_payroll")), 1);
        // The paid record still holds its 900, where a save that slipped through would have
        // recalculated it from 800.
        QCOMPARE(scalar(QStringLiteral("SELECT net_salary FROM hr_payroll")).toDouble(), 900.0);
        QVERIFY(hrOutboxRows().isEmpty());
    }

    // ---- Salary components and advances ----

    // Stored trimmed and queued as stored; a month's payroll then reads both.
    void componentsAndAdvancesFeedTheMonth()
    {
        // The seeded components and advance are removed, so the queries below find a single row in
        // each table and the month is worked out from the two records made here.
        QVERIFY(exec(QStringLiteral("DELETE FROM hr_salary_components")));
        QVERIFY(exec(QStringLiteral("DELETE FROM hr_salary_advances")));
        MobileBridge bridge;
        // The designation is stored without its spaces. It has to match the employee's for the
        // 1000 to reach his slip, which the generated month further down confirms.
        QVERIFY2(bridge.saveHrSalaryComponent({{QStringLiteral("name"), QStringLiteral(" Travel ")},
                                               {QStringLiteral("component_type"), QStringLiteral("Allowance")},
                                               {QStringLiteral("calculation_type"), QStringLiteral("Fixed")},
                                               {QStringLiteral("value"), 1000},
                                               {QStringLiteral("scope_type"), QStringLiteral("Designation")},
                                               {QStringLiteral("designation"), QStringLiteral(" cashier ")},
                                               {QStringLiteral("branch_id"), 3}}),
                 qPrintable(bridge.lastError()));
        // The opening 5000 covers the advance of 3000, which is paid out at once.
        const int till = payrollBridgeAccount(QStringLiteral("Advance Till"), 5000);
        QVERIFY(till > 0);
        QVERIFY2(bridge.addHrSalaryAdvance({{QStringLiteral("employee_id"), QStringLiteral(" EMP00001 ")},
                                            {QStringLiteral("apply_month"), QStringLiteral("2024-05")},
                                            {QStringLiteral("amount"), 3000},
                                            {QStringLiteral("account_id"), till},
                                            {QStringLiteral("note"), QStringLiteral("Eid")}}),
                 qPrintable(bridge.lastError()));
        // The cash handed over leaves the account with the advance.
        QCOMPARE(scalar(QStringLiteral("SELECT type || ' ' || debit FROM account_transactions WHERE account_id=? "
                                       "AND type<>'Opening'"),
                        {till})
                     .toString(),
                 QStringLiteral("Salary Advance 3000.0"));
        // The advance keeps the account it was paid from.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_account_id FROM hr_salary_advances")).toInt(), till);
        QCOMPARE(scalar(QStringLiteral("SELECT name || '|' || designation || '|' || branch_id FROM "
                                       "hr_salary_components"))
                     .toString(),
                 QStringLiteral("Travel|cashier|3"));
        const QString component = scalar(QStringLiteral("SELECT firestore_id FROM hr_salary_components")).toString();
        // The sync id is generated: 36 characters is the length of a UUID written with hyphens and
        // without braces.
        QCOMPARE(component.size(), 36);
        // The payload is looked up by that id and has the trimmed name, so what is queued is the
        // stored row and not the screen's input.
        QCOMPARE(outboxPayload(component).value(QStringLiteral("name")).toString(), QStringLiteral("Travel"));
        const QString advance = scalar(QStringLiteral("SELECT firestore_id FROM hr_salary_advances")).toString();
        QCOMPARE(outboxPayload(advance).value(QStringLiteral("status")).toString(), QStringLiteral("Pending"));

        QCOMPARE(bridge.generateMonthlyPayroll(QStringLiteral("2024-05")).value(QStringLiteral("created")).toInt(), 1);
        // 15000 + 1000 − 3000 = 13000; there is no deduction because the provident fund was
        // removed at the start.
        QCOMPARE(scalar(QStringLiteral("SELECT allowance || ' ' || advance || ' ' || net_salary FROM hr_payroll"))
                     .toString(),
                 QStringLiteral("1000.0 3000.0 13000.0"));

        const int id = scalar(QStringLiteral("SELECT id FROM hr_salary_components")).toInt();
        // Seen from branch 2 the component is reported as not found, and it survives: the deletion
        // succeeds once the branch is 3 again.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(!bridge.deleteHrSalaryComponent(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("Salary component not found."));
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        QVERIFY2(bridge.deleteHrSalaryComponent(id), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_salary_components")), 0);
        // The deletion is queued under the sync id, which was read before the row went; afterwards
        // the table no longer has it.
        QVERIFY(hrOutboxRows().contains(QStringLiteral("hr_salary_components %1 delete").arg(component)));
        QVERIFY(!bridge.deleteHrSalaryComponent(id));
    }

    // `isAdvance` decides which of the two valid records the change is laid over and which call is
    // made.
    void badSetUpIsRefused_data()
    {
        QTest::addColumn<bool>("isAdvance");
        QTest::addColumn<QVariantMap>("change");
        QTest::addColumn<QString>("error");
        const QString badComponent = QStringLiteral("Enter a valid component name, type, calculation, scope, and value.");
        const QString badAdvance =
            QStringLiteral("Select an employee, enter a positive amount, and use YYYY-MM for the apply month.");
        QTest::newRow("negative value") << false << QVariantMap{{QStringLiteral("value"), -1}} << badComponent;
        // Text that is not a number is refused, not read as 0.
        QTest::newRow("value not a number") << false << QVariantMap{{QStringLiteral("value"), QStringLiteral("ten")}}
                                            << badComponent;
        // The type must be spelled in its exact case.
        QTest::newRow("type in lower case") << false
                                            << QVariantMap{{QStringLiteral("component_type"), QStringLiteral("allowance")}}
                                            << badComponent;
        // A designation of spaces counts as none chosen. The message is more precise than the
        // general one, because the scope itself is valid.
        QTest::newRow("blank designation")
            << false
            << QVariantMap{{QStringLiteral("scope_type"), QStringLiteral("Designation")},
                           {QStringLiteral("designation"), QStringLiteral("  ")}}
            << QStringLiteral("Choose a designation or employee for this salary component.");
        // EMP00003 belongs to the branch but is inactive; the advance for EMP00002 further down
        // gets the same message because she is active in another branch.
        QTest::newRow("inactive employee")
            << false
            << QVariantMap{{QStringLiteral("scope_type"), QStringLiteral("Employee")},
                           {QStringLiteral("employee_id"), QStringLiteral("EMP00003")}}
            << QStringLiteral("Select an active employee.");
        QTest::newRow("component of another branch")
            << false << QVariantMap{{QStringLiteral("branch_id"), 2}}
            << QStringLiteral("Salary components cannot be saved to a different branch.");
        QTest::newRow("zero advance") << true << QVariantMap{{QStringLiteral("amount"), 0}} << badAdvance;
        QTest::newRow("month 13") << true << QVariantMap{{QStringLiteral("apply_month"), QStringLiteral("2025-13")}}
                                  << badAdvance;
        QTest::newRow("slash month") << true << QVariantMap{{QStringLiteral("apply_month"), QStringLiteral("2025/01")}}
                                     << badAdvance;
        QTest::newRow("advance elsewhere") << true
                                           << QVariantMap{{QStringLiteral("employee_id"), QStringLiteral("EMP00002")}}
                                           << QStringLiteral("Select an active employee.");
        QTest::newRow("advance of another branch")
            << true << QVariantMap{{QStringLiteral("branch_id"), 1}}
            << QStringLiteral("Salary advances cannot be saved to a different branch.");
        // The advance in the test has no account to begin with, so the rows above that expect
        // other messages also show that those rules are checked before the account.
        QTest::newRow("advance paid from no account")
            << true << QVariantMap{{QStringLiteral("account_id"), 0}}
            << QStringLiteral("Select the account from which the advance will be paid.");
    }
    void badSetUpIsRefused()
    {
        QFETCH(bool, isAdvance);
        QFETCH(QVariantMap, change);
        QFETCH(QString, error);
        // Both records lack a branch, which is allowed: a branch comes in only where a row sets
        // one that is not the current branch.
        QVariantMap d = isAdvance ? QVariantMap{{QStringLiteral("employee_id"), QStringLiteral("EMP00001")},
                                                {QStringLiteral("apply_month"), QStringLiteral("2024-06")},
                                                {QStringLiteral("amount"), 500}}
                                  : QVariantMap{{QStringLiteral("name"), QStringLiteral("Bonus")},
                                                {QStringLiteral("component_type"), QStringLiteral("Allowance")},
                                                {QStringLiteral("calculation_type"), QStringLiteral("Percent")},
                                                {QStringLiteral("value"), 150},
                                                {QStringLiteral("scope_type"), QStringLiteral("All")}};
        for (auto it = change.cbegin(); it != change.cend(); ++it)
            d.insert(it.key(), it.value());
        MobileBridge bridge;
        QVERIFY(!(isAdvance ? bridge.addHrSalaryAdvance(d) : bridge.saveHrSalaryComponent(d)));
        QCOMPARE(bridge.lastError(), error);
        // The 2 components and 1 advance seeded by init(); a refused record that was stored after
        // all would raise one of the counts.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_salary_components")), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_salary_advances")), 1);
        QVERIFY(hrOutboxRows().isEmpty());
    }

    // A set-up the outbox refuses is not kept either.
    void aSetUpTheOutboxRefusesIsNotStored()
    {
        // Everything about this advance is valid and the account holds enough, so the closed
        // outbox is the one thing that can refuse it.
        const int till = payrollBridgeAccount(QStringLiteral("Refused Till"), 5000);
        QVERIFY(till > 0);
        QVERIFY(closeOutbox(true));
        MobileBridge bridge;
        QVERIFY(!bridge.addHrSalaryAdvance({{QStringLiteral("employee_id"), QStringLiteral("EMP00001")},
                                            {QStringLiteral("apply_month"), QStringLiteral("2024-06")},
                                            {QStringLiteral("amount"), 500},
                                            {QStringLiteral("account_id"), till}}));
        // Opened before the counts, which therefore describe what remains once the failed call has
        // been undone.
        QVERIFY(closeOutbox(false));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM hr_salary_advances")), 1);
        // Nothing was paid out of the account either.
        QCOMPARE(payrollBridgePostings(), 0);
    }

private:
    // Replaced by init() and dropped by cleanup(), so slips, accounts and outbox rows do not carry
    // over from one test or data row to the next.
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgePayroll)
#include "tst_mobilebridgepayroll.moc"
