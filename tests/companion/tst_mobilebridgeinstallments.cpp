// Installment contracts through the companion facade: the schedule preview, a Draft made
// from it and confirmed, collections that are safe to repeat, reversal, the rights and
// branch in front of every write, the documents and agreement of a contract, and the due
// reminder with its Bengali messages.

#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "mobileinstallmentform.h"
#include "data/databasemanager.h"
#include "support/testmain.h"
#include "support/openingswatch.h"

#include <QtTest>

using namespace CompanionFixture;
using namespace MobileInstallmentForm;

namespace {

// The full sentence is compared, not a part of it, so a change to the bridge's wording has to be
// made here too. The refusals in moneyWritesNeedTheirBranch share this text.
const QString kFinancialBranch = QStringLiteral("Select an authorized branch before making financial changes.");

// Reads the table directly instead of asking the bridge, so a row stored by a call that reported
// failure is still counted, whatever its status or branch.
int contractRows()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM installment_contracts"));
}

// Counts the rows of every account and branch, so a posting that landed on the wrong account
// changes the number as well. Tests that expect no money to move compare it before and after a
// call, or with 0.
int postings()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));
}

} // namespace

// Each test drives a MobileBridge from outside and then checks the tables behind it. The usual
// path is a preview from calculateEmiSchedule, a form made by draftFromPreview, a Draft from
// createInstallmentContract, then confirmation, collection and reversal. Tests that only need a
// running contract start from activeContract. Refusals are checked twice: by the exact message,
// and by row counts that did not move.
class TstMobileBridgeInstallments : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test function and every data row, so each starts on its own environment
    // with nothing carried over. When a QVERIFY fails here, Qt Test skips the test body, so the
    // bodies can rely on m_cash being a real account.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // The cash account belongs to branch 3. Tests that switch to branch 2 or to all branches
        // use that difference to leave the place where the contract was made.
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        QVERIFY(m_cash > 0);
    }
    // The environment is destroyed here rather than by the next init, because make_unique would
    // build the new one while the old one was still alive.
    void cleanup() { m_env.reset(); }

    // Each row gives an input, the exact error expected and the number of lines. An empty error
    // means the preview must succeed, and preview then takes its longer path through the schedule.
    void preview_data()
    {
        QTest::addColumn<QVariantMap>("input");
        QTest::addColumn<QString>("error"); // empty: a schedule
        QTest::addColumn<int>("lines");
        // The map is reused for two rows. Streaming it into a row stores its present value, so the
        // interval inserted afterwards does not reach the first row.
        QVariantMap custom = previewInput(1000, 0, 3, QStringLiteral("None"));
        custom.insert(QStringLiteral("paymentFrequency"), QStringLiteral("custom"));
        QTest::newRow("custom frequency, no interval given: 30 days") << custom << QString() << 3;
        // A missing interval falls back to 30 days, but one that is present and unreadable is
        // refused. A typing mistake must not quietly become a 30 day plan.
        custom.insert(QStringLiteral("customIntervalDays"), QStringLiteral("soon"));
        QTest::newRow("an interval that is no number")
            << custom << QStringLiteral("Custom interval days must be at least 1.") << 0;
        QVariantMap noDate = previewInput(1000, 0, 3);
        noDate.insert(QStringLiteral("firstDueDate"), QStringLiteral("next month"));
        QTest::newRow("first due date not a date") << noDate << QStringLiteral("First due date is required.") << 0;
        // 1000 sold with 1000 paid down leaves 0 to finance. That is reported as an error with no
        // lines, not as a successful plan of zero installments.
        QTest::newRow("down payment is the whole sale")
            << previewInput(1000, 1000, 3) << QStringLiteral("Financed principal is zero; no installments needed.") << 0;
        // The down payment here is only part of the sale, so 1000 - 100 = 900 is spread over 4
        // lines.
        QTest::newRow("no contract start date") << previewInput(1000, 100, 4) << QString() << 4;
        // The text "NaN" reads as a number that is none: no total of nothing beside lines
        // adding up to the sale.
        QVariantMap noFees = previewInput(1000, 0, 4);
        noFees.insert(QStringLiteral("upfrontFees"), QStringLiteral("NaN"));
        QTest::newRow("fees NaN") << noFees << QStringLiteral("Upfront fees must be a number.") << 0;
        // NaN compares false with any bound, so a check for too large or too small lets it pass.
        // Each amount field therefore needs its own test for being a number, and the rate is tried
        // here in lower case.
        QVariantMap noRate = previewInput(1000, 0, 4);
        noRate.insert(QStringLiteral("annualRate"), QStringLiteral("nan"));
        QTest::newRow("rate NaN") << noRate << QStringLiteral("Interest rate must be a number.") << 0;
        QVariantMap noTotal = previewInput(1000, 0, 4);
        noTotal.insert(QStringLiteral("saleTotal"), QStringLiteral("NaN"));
        QTest::newRow("sale total NaN") << noTotal << QStringLiteral("Sale total must be a number.") << 0;
        // A principal whose cents overflow the plan's count: refused by name, never a crash.
        QTest::newRow("reducing principal 1e17")
            << previewInput(1e17, 0, 12, QStringLiteral("Reducing"))
            << QStringLiteral("Sale total cannot be more than 1,000,000,000,000.") << 0;
        // The size check must come before the amount is turned into whole cents: 1e300 fits in a
        // double but is far outside any 64-bit integer.
        QTest::newRow("flat principal 1e300")
            << previewInput(1e300, 0, 12) << QStringLiteral("Sale total cannot be more than 1,000,000,000,000.") << 0;
        // 1e15 would still fit in a 64-bit integer as cents (1e17), so this refusal comes from the
        // stated limit of 1e12 and not from an overflow.
        QTest::newRow("sale total 1e15") << previewInput(1e15, 0, 12, QStringLiteral("Reducing"))
                                         << QStringLiteral("Sale total cannot be more than 1,000,000,000,000.") << 0;
        // The sale total sits exactly on the limit and is accepted, so the down payment is the
        // field that gets named. At 2e12 it also exceeds the sale, and the expected message shows
        // that the limit is reported first.
        QVariantMap bigDown = previewInput(1e12, 0, 12);
        bigDown.insert(QStringLiteral("downPayment"), 2e12);
        QTest::newRow("down payment beyond the largest")
            << bigDown << QStringLiteral("Down payment cannot be more than 1,000,000,000,000.") << 0;
        // Sale and down payment are ordinary here, so the error has to come from the fees alone.
        QVariantMap fees = previewInput(1000, 0, 12);
        fees.insert(QStringLiteral("upfrontFees"), 5e12);
        QTest::newRow("fees beyond the largest")
            << fees << QStringLiteral("Upfront fees cannot be more than 1,000,000,000,000.") << 0;
        // The upper edge that must still work: 1e12 financed over 600 quarterly installments at a
        // rate of 1000. The limit is inclusive, and the arithmetic of the reducing method has to
        // last through all 600 lines.
        QVariantMap highest = previewInput(1e12, 0, 600, QStringLiteral("Reducing"));
        highest.insert(QStringLiteral("annualRate"), 1000);
        highest.insert(QStringLiteral("paymentFrequency"), QStringLiteral("Quarterly"));
        QTest::newRow("the largest principal at the highest rate") << highest << QString() << 600;
        // Principal and rate are as in the row before, which succeeds, so only the interval can be
        // the cause. 100000000 days for each of 12 installments would put the due dates hundreds
        // of thousands of years ahead.
        QVariantMap longInterval = previewInput(1e12, 0, 12, QStringLiteral("Reducing"));
        longInterval.insert(QStringLiteral("annualRate"), 1000);
        longInterval.insert(QStringLiteral("paymentFrequency"), QStringLiteral("custom"));
        longInterval.insert(QStringLiteral("customIntervalDays"), 100000000);
        QTest::newRow("custom interval beyond a year")
            << longInterval << QStringLiteral("Custom interval days cannot be more than 365.") << 0;
    }
    // Checks one row of preview_data. The result has the same shape on success and on refusal, so
    // those checks come first and the branches after them look only at the values.
    void preview()
    {
        QFETCH(QVariantMap, input);
        QFETCH(QString, error);
        QFETCH(int, lines);
        MobileBridge bridge;
        const QVariantMap r = bridge.calculateEmiSchedule(input);
        QCOMPARE(r.value(QStringLiteral("ok")).toBool(), error.isEmpty());
        // Also run for successful rows, where the error key must be present or absent but read as
        // an empty string.
        QCOMPARE(r.value(QStringLiteral("error")).toString(), error);
        QCOMPARE(r.value(QStringLiteral("lines")).toList().size(), lines);
        // The ten keys are ok, error, lines, method and the six figures listed in the loop below.
        // A key added to the result breaks this count on purpose and needs a look at what the
        // phone receives.
        QCOMPARE(r.size(), 10);
        // The method is echoed from the input even when the preview is refused.
        QCOMPARE(r.value(QStringLiteral("method")).toString(),
                 input.value(QStringLiteral("interestMethod")).toString());
        // The start date stays out of the result, so whoever builds a contract from a preview has
        // to take that date from elsewhere.
        QVERIFY(!r.contains(QStringLiteral("contractStartDate")));
        // A refused preview reports only in its own result. lastError belongs to the other calls
        // and must stay empty here, even in the error rows.
        QCOMPARE(bridge.lastError(), QString());
        if (!error.isEmpty()) {
            // On refusal every figure must be zero, so that half of a calculation is not shown
            // beside an error. QCOMPARE on doubles is relative, which makes a comparison with 0.0
            // pass only for an exact zero.
            for (const char* key : {"financedPrincipal", "totalInterest", "totalPayable", "regularInstallment",
                                    "finalInstallment", "installmentCount"})
                QCOMPARE(r.value(QLatin1String(key)).toDouble(), 0.0);
            return;
        }
        const QVariantList l = r.value(QStringLiteral("lines")).toList();
        // Of the rows with a custom frequency only the one without an interval gets this far,
        // since the refused ones returned above. Its first two due dates must lie 30 days apart,
        // which proves the default and not just the line count.
        if (input.value(QStringLiteral("paymentFrequency")).toString() == QLatin1String("custom"))
            QCOMPARE(QDate::fromString(l[0].toMap().value(QStringLiteral("dueDate")).toString(), Qt::ISODate)
                         .daysTo(QDate::fromString(l[1].toMap().value(QStringLiteral("dueDate")).toString(), Qt::ISODate)),
                     30);
    }

    // With a single installment the last one is the only one. The regular amount is therefore 0
    // and the final amount carries everything, so a caller must not show regularInstallment as the
    // monthly sum without looking at the count.
    void oneInstallmentCarriesTheWholePlan()
    {
        MobileBridge bridge;
        const QVariantMap r = bridge.calculateEmiSchedule(previewInput(12000, 2000, 1));
        QVERIFY(r.value(QStringLiteral("ok")).toBool());
        const QVariantList lines = r.value(QStringLiteral("lines")).toList();
        QCOMPARE(lines.size(), 1);
        const QVariantMap only = lines.first().toMap();
        QCOMPARE(only.value(QStringLiteral("amountDue")).toDouble(), 10100.0); // 10000 + 1 month at 12 %
        QCOMPARE(r.value(QStringLiteral("regularInstallment")).toDouble(), 0.0);
        QCOMPARE(r.value(QStringLiteral("finalInstallment")).toDouble(), 10100.0);
        QCOMPARE(only.value(QStringLiteral("sequence")).toInt(), 1);
    }

    // Preview, Draft, confirm: the Draft keeps the preview's schedule, confirmation posts
    // the down payment once and the contract runs.
    void previewDraftConfirm()
    {
        MobileBridge bridge;
        const QVariantMap input = previewInput(12000, 2000, 10);
        const QVariantMap preview = bridge.calculateEmiSchedule(input);
        QVERIFY(preview.value(QStringLiteral("ok")).toBool());
        DraftForm form = draftFromPreview(input, preview, m_cash);
        // An additional key sent by the caller must not stop the Draft from being stored.
        form.header.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("MINE"));
        const QString id = bridge.createInstallmentContract(form.header, form.lines);
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QVariantMap contract = bridge.installmentContract(id);
        QCOMPARE(contract.value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
        // The stored obligation must equal the previewed total, so the customer signs for the same
        // sum the preview showed.
        QCOMPARE(contract.value(QStringLiteral("total_obligation")).toDouble(),
                 preview.value(QStringLiteral("totalPayable")).toDouble());
        const QVariantList schedule = bridge.installmentSchedule(id);
        QCOMPARE(schedule.size(), 10);
        // The last line is the one compared because the final installment may differ from the
        // regular ones, for example when cents do not divide evenly.
        QCOMPARE(schedule.last().toMap().value(QStringLiteral("amount_due")).toDouble(),
                 preview.value(QStringLiteral("finalInstallment")).toDouble());
        // A Draft is only a plan. The 2000 down payment must not reach any account until the
        // contract is confirmed.
        QCOMPARE(postings(), 0);
        // The watch is made before the write and checked at the end of the test, so the
        // confirmation falls between the two. Moving it below the confirmation would leave that
        // write out of the check.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(bridge.confirmInstallmentContract(id), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        contract = bridge.installmentContract(id);
        QCOMPARE(contract.value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        // Looks for the down payment by account and amount: 2000 credited to the cash account in
        // m_cash. The total count after it then shows that this was the only posting, so the
        // financed remainder creates no account transaction of its own.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND credit=2000"),
                       {m_cash}),
                 1);
        QCOMPARE(postings(), 1);
        // A second confirmation posts nothing more.
        QVERIFY(!bridge.confirmInstallmentContract(id));
        QVERIFY(!bridge.lastError().isEmpty());
        QCOMPARE(postings(), 1);
        QCOMPARE(bridge.installmentContracts().size(), 1);
        QCOMPARE(bridge.installmentContractCount(), 1);
        // The second argument filters by status. The single contract has left Draft, so it is
        // counted without a filter and not counted here.
        QCOMPARE(bridge.installmentContractCount(QString(), QStringLiteral("Draft")), 0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The schedule sent back must be the one its terms give: a changed rate after the
    // preview, or one altered line whose sums still agree, stores nothing.
    // The save checks the terms again: a principal beyond the largest is refused with its
    // field's name before any schedule is built from it, and nothing is written.
    void aPrincipalBeyondTheLargestIsRefusedOnSave()
    {
        MobileBridge bridge;
        const QVariantMap input = previewInput(1e17, 0, 3, QStringLiteral("Reducing"));
        // The preview of 1e17 is refused and brings no lines, so a form built from it alone could
        // be turned down for its empty schedule.
        DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        const DraftForm sound = draftFromPreview(previewInput(1200, 0, 3, QStringLiteral("Reducing")),
                                                 bridge.calculateEmiSchedule(previewInput(1200, 0, 3, QStringLiteral("Reducing"))),
                                                 m_cash);
        // Lines from a valid plan of 1200 are put under the header of 1e17. The refusal must now
        // come from the principal, and its message must win over the one about a schedule that
        // does not match its terms.
        form.lines = sound.lines;
        const int postingsBefore = postings();
        QVERIFY(bridge.createInstallmentContract(form.header, form.lines).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale total cannot be more than 1,000,000,000,000."));
        QCOMPARE(contractRows(), 0);
        QCOMPARE(postings(), postingsBefore);
    }

    // The number picks the alteration made in the switch of the test. All four must end in the
    // same message and store nothing.
    void aScheduleThatIsNotItsTermsIsRefused_data()
    {
        QTest::addColumn<int>("change");
        QTest::newRow("rate changed after the preview") << 0;
        QTest::newRow("two lines shifted, totals kept") << 1;
        QTest::newRow("a due date moved") << 2;
        QTest::newRow("a line left out") << 3;
    }
    void aScheduleThatIsNotItsTermsIsRefused()
    {
        QFETCH(int, change);
        MobileBridge bridge;
        const QVariantMap input = previewInput(12000, 2000, 10);
        DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        // toMap returns a copy, so changes to first and second do not reach the form until they
        // are written back after the switch.
        QVariantMap first = form.lines[0].toMap();
        QVariantMap second = form.lines[1].toMap();
        switch (change) {
        // The lines still belong to the 12 % of the preview while the header now says 6, so a
        // schedule rebuilt from the header cannot give the same interest.
        case 0: form.header.insert(QStringLiteral("annual_rate"), 6); break;
        case 1:
            // The first line gains 50 and the second loses 50 in both principal and amount due.
            // Every total stays the same, so a check of sums alone would let this through and only
            // a comparison line by line finds it.
            for (const char* key : {"principal_due", "amount_due"}) {
                first.insert(QLatin1String(key), first.value(QLatin1String(key)).toDouble() + 50);
                second.insert(QLatin1String(key), second.value(QLatin1String(key)).toDouble() - 50);
            }
            break;
        // Only the date differs here, since all amounts stay as previewed. Due dates are part of
        // the terms just as the money is.
        case 2: second.insert(QStringLiteral("due_date"), QDate::currentDate().addDays(300).toString(Qt::ISODate)); break;
        default: form.lines.removeLast(); break;
        }
        form.lines[0] = first;
        form.lines[1] = second;
        QVERIFY(bridge.createInstallmentContract(form.header, form.lines).isEmpty());
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("The schedule does not match the contract's terms. Preview the schedule again."));
        QCOMPARE(contractRows(), 0);
    }

    void aDraftIsReplacedAndDeleted()
    {
        MobileBridge bridge;
        const QVariantMap input = previewInput(12000, 0, 10);
        const DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        const QString id = bridge.createInstallmentContract(form.header, form.lines);
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // Six installments instead of ten: only the terms that change are sent.
        QVariantMap six = input;
        six.insert(QStringLiteral("installmentCount"), 6);
        const QVariantMap preview = bridge.calculateEmiSchedule(six);
        const DraftForm changed = draftFromPreview(six, preview, m_cash);
        // The totals go along with the count because the interest depends on how long the plan
        // runs. A new count beside the old totals would not agree with the new lines.
        const QVariantMap terms{{QStringLiteral("installment_count"), 6},
                                {QStringLiteral("total_interest"), preview.value(QStringLiteral("totalInterest"))},
                                {QStringLiteral("total_obligation"), preview.value(QStringLiteral("totalPayable"))}};
        // The new terms with the old ten lines are refused. The same call with the six matching
        // lines then succeeds, so a refused update leaves the Draft open for another try.
        QVERIFY(!bridge.updateInstallmentDraft(id, terms, form.lines));
        QCOMPARE(bridge.lastError(),
                 QStringLiteral("The schedule does not match the contract's terms. Preview the schedule again."));
        QVERIFY2(bridge.updateInstallmentDraft(id, terms, changed.lines), qPrintable(bridge.lastError()));
        // Six rows, not sixteen: the update replaces the old schedule and does not add to it.
        QCOMPARE(bridge.installmentSchedule(id).size(), 6);
        // Deletion is tried on a contract that is still a Draft and has no posted money.
        // Afterwards a read gives an empty map.
        QVERIFY2(bridge.deleteInstallmentContract(id), qPrintable(bridge.lastError()));
        QVERIFY(bridge.installmentContract(id).isEmpty());
    }

    // The same request key and payload collect once; anything different under that key is
    // refused. Without a key the reference number serves as one; with neither, nothing.
    void collectionsAreSafeToRepeat()
    {
        MobileBridge bridge;
        // Made before the contract, so its confirmation is covered as well as the collections that
        // follow.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString id = activeContract(bridge);
        QVERIFY(!id.isEmpty());
        const QVariantMap first = bridge.collectInstallmentPayment(id, 1000, QStringLiteral("Cash"), m_cash,
                                                                   QString(), QString(), QStringLiteral("K-1"));
        QVERIFY2(first.value(QStringLiteral("ok")).toBool(), qPrintable(first.value(QStringLiteral("error")).toString()));
        const QString paymentId = first.value(QStringLiteral("paymentId")).toString();
        QVERIFY(!paymentId.isEmpty());
        QCOMPARE(first.value(QStringLiteral("error")).toString(), QString());
        // A phone that lost the first answer can send the same request again. It gets ok and the
        // same payment id, exactly as if the first answer had arrived, while the tables still hold
        // one payment and one credit of 1000.
        const QVariantMap again = bridge.collectInstallmentPayment(id, 1000, QStringLiteral("Cash"), m_cash,
                                                                   QString(), QString(), QStringLiteral("K-1"));
        QVERIFY(again.value(QStringLiteral("ok")).toBool());
        QCOMPARE(again.value(QStringLiteral("paymentId")).toString(), paymentId);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_payments")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE credit=1000")), 1);

        const QString reuse =
            QStringLiteral("This payment request key was already used with a different payload or branch.");
        // The key is the same but the amount is 500 instead of 1000. Returning the old payment
        // would tell the caller that 500 had been collected, so the call fails with an empty
        // payment id.
        const QVariantMap other = bridge.collectInstallmentPayment(id, 500, QStringLiteral("Cash"), m_cash, QString(),
                                                                   QString(), QStringLiteral("K-1"));
        QVERIFY(!other.value(QStringLiteral("ok")).toBool());
        QCOMPARE(other.value(QStringLiteral("paymentId")).toString(), QString());
        QCOMPARE(other.value(QStringLiteral("error")).toString(), reuse);
        // Unlike the preview, a refused collection reports in both places: in its own result and
        // in lastError.
        QCOMPARE(bridge.lastError(), reuse);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_payments")), 1);

        // No reference and no key means a repeat could not be told from a second payment, so the
        // collection is refused before anything is stored.
        const QVariantMap keyless = bridge.collectInstallmentPayment(id, 100, QStringLiteral("Cash"), m_cash);
        QVERIFY(!keyless.value(QStringLiteral("ok")).toBool());
        QVERIFY(keyless.value(QStringLiteral("error")).toString().contains(QStringLiteral("request key")));
        const QVariantMap byRef = bridge.collectInstallmentPayment(id, 100, QStringLiteral("Cash"), m_cash,
                                                                   QStringLiteral("R-7"));
        QVERIFY(byRef.value(QStringLiteral("ok")).toBool());
        const QVariantMap byRefAgain = bridge.collectInstallmentPayment(id, 100, QStringLiteral("Cash"), m_cash,
                                                                        QStringLiteral("R-7"));
        QCOMPARE(byRefAgain.value(QStringLiteral("paymentId")), byRef.value(QStringLiteral("paymentId")));
        // Two payments in all: one under K-1 and one under R-7. The repeats, the changed amount
        // and the call without a key have added none.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_payments")), 2);
        QCOMPARE(bridge.installmentPayments(id).size(), 2);
        QCOMPARE(bridge.installmentPaymentHistoryCount(), 2);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Deleting a payment is its reversal: the same state, the payment kept as Reversed.
    void deleteIsReverse_data()
    {
        QTest::addColumn<bool>("viaDelete");
        QTest::newRow("reverse") << false;
        QTest::newRow("delete") << true;
    }
    // The schedule is recorded before the payment and must return to exactly that text afterwards,
    // whichever of the two calls undoes it.
    void deleteIsReverse()
    {
        QFETCH(bool, viaDelete);
        MobileBridge bridge;
        const QString id = activeContract(bridge);
        const QString before = scheduleState(id);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString paymentId = bridge.collectInstallmentPayment(id, 1500, QStringLiteral("Cash"), m_cash, QString(),
                                                                   QString(), QStringLiteral("K-R"))
                                      .value(QStringLiteral("paymentId"))
                                      .toString();
        QVERIFY(!paymentId.isEmpty());
        // Makes sure that the payment really changed the schedule. Without this the later
        // comparison would pass even if neither the collection nor the reversal did anything.
        QVERIFY(scheduleState(id) != before);
        QVERIFY2(viaDelete ? bridge.deleteInstallmentPayment(paymentId) : bridge.reverseInstallmentPayment(paymentId),
                 qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(scheduleState(id), before);
        // The account starts empty and the active contract leaves nothing in it, so 1500 in and
        // 1500 out must end at 0.
        QCOMPARE(dm().getAccountBalance(m_cash), 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM installment_payments WHERE payment_id=?"), {paymentId})
                     .toString(),
                 QStringLiteral("Reversed"));
        // With the payment undone nothing counts as paid, so the whole obligation is outstanding
        // again.
        QCOMPARE(bridge.installmentContract(id).value(QStringLiteral("outstanding")).toDouble(),
                 bridge.installmentContract(id).value(QStringLiteral("total_obligation")).toDouble());
        // A reversed payment cannot be reversed again.
        QVERIFY(!bridge.reverseInstallmentPayment(paymentId));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // One entry for installment 3 moves that installment only; a key that is no number
    // names installment 0, which no row has, and the whole edit is refused.
    void dueDateEdits()
    {
        MobileBridge bridge;
        const QString id = activeContract(bridge);
        // Reads the due dates in installment order, so index 2 is installment 3. The ordering sits
        // in an inner query because group_concat joins rows as it receives them, and ISO dates
        // contain no spaces, which makes the split exact.
        const auto dues = [&id]() {
            return scalar(QStringLiteral("SELECT group_concat(due_date, ' ') FROM (SELECT due_date FROM "
                                         "installment_schedule WHERE contract_id=? ORDER BY sequence_no)"),
                          {id})
                .toString()
                .split(QLatin1Char(' '));
        };
        const QStringList before = dues();
        const QString moved = QDate::fromString(before[2], Qt::ISODate).addDays(10).toString(Qt::ISODate);
        // The phone in this call is valid and only the key "x" is not. Dates and phone must both
        // keep their old values, so the edit has to be all or nothing.
        QVERIFY(!bridge.updateInstallmentContractInfo(id, QStringLiteral("01811000000"), QStringLiteral("n"),
                                                      {{QStringLiteral("x"), moved}}));
        QVERIFY(!bridge.lastError().isEmpty());
        QCOMPARE(dues(), before);
        QCOMPARE(bridge.installmentContract(id).value(QStringLiteral("customer_phone")).toString(),
                 QStringLiteral("01711000000"));
        // The keys of the map are installment numbers counted from 1, written as text.
        // Installments that are not named keep their dates.
        QVERIFY2(bridge.updateInstallmentContractInfo(id, QStringLiteral("01811000000"), QString(),
                                                      {{QStringLiteral("3"), moved}}),
                 qPrintable(bridge.lastError()));
        QStringList after = before;
        after[2] = moved;
        QCOMPARE(dues(), after);
        QCOMPARE(bridge.installmentContract(id).value(QStringLiteral("customer_phone")).toString(),
                 QStringLiteral("01811000000"));
    }

    // Lists read the current branch only; a negative warning window ends today.
    void readsFollowTheWindowAndTheBranch()
    {
        MobileBridge bridge;
        // Three installments without interest, the first due in 3 days. That is near enough for
        // the default warning window but not yet due today.
        QVariantMap input = previewInput(3000, 0, 3, QStringLiteral("None"));
        input.insert(QStringLiteral("firstDueDate"), QDate::currentDate().addDays(3).toString(Qt::ISODate));
        const DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        const QString id = bridge.createInstallmentContract(form.header, form.lines);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!id.isEmpty() && bridge.confirmInstallmentContract(id), qPrintable(bridge.lastError()));
        // A window of -5 is treated as ending today. The installment due in 3 days lies outside
        // it, so the list is empty.
        QVERIFY(bridge.installmentWarnings(QString(), QString(), -5).isEmpty());
        const QVariantList soon = bridge.installmentWarnings();
        QCOMPARE(soon.size(), 1);
        QCOMPARE(soon.first().toMap().value(QStringLiteral("level")).toString(), QStringLiteral("Due Soon"));
        // Called without a date, the list leaves out the installment due in 3 days. Given that day
        // it includes it, so the date given is itself part of the range.
        QVERIFY(bridge.dueInstallments().isEmpty());
        const QVariantList due = bridge.dueInstallments(QDate::currentDate().addDays(3).toString(Qt::ISODate));
        QCOMPARE(due.size(), 1);
        QCOMPARE(due.first().toMap().value(QStringLiteral("customer_name")).toString(), QStringLiteral("Karim"));
        QCOMPARE(bridge.installmentDashboardStats().value(QStringLiteral("active_contracts")).toInt(), 1);

        // The same bridge object is used after the switch. Its reads must look up the current
        // branch at each call, because a branch remembered from earlier would still show this
        // contract.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(bridge.installmentWarnings().isEmpty());
        QVERIFY(bridge.dueInstallments(QDate::currentDate().addDays(3).toString(Qt::ISODate)).isEmpty());
        QVERIFY(bridge.installmentSchedule(id).isEmpty());
        QCOMPARE(bridge.installmentDashboardStats().value(QStringLiteral("active_contracts")).toInt(), 0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    void rightsComeFirst()
    {
        // The contract is made before the viewer signs in, since the viewer may not create one.
        // The counts are taken here too, so they already contain whatever making the contract
        // wrote.
        MobileBridge owner;
        const QString id = activeContract(owner);
        const int payments = count(QStringLiteral("SELECT COUNT(*) FROM installment_payments"));
        const int writes = postings();
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        const QVariantMap input = previewInput(12000, 0, 10);
        const DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        // The form comes from a real preview and would be acceptable by itself, so the missing
        // right is the reason for the refusal.
        QVERIFY(bridge.createInstallmentContract(form.header, form.lines).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create installment contracts."));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY(!bridge.confirmInstallmentContract(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to confirm installment contracts."));
        // The empty terms and lines, like the unknown payment "P" further down, would fail for
        // other reasons too. Getting the permission message shows that the right is checked before
        // the arguments are looked at.
        QVERIFY(!bridge.updateInstallmentDraft(id, {}, {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit installment contracts."));
        const QVariantMap collected = bridge.collectInstallmentPayment(id, 100, QStringLiteral("Cash"), m_cash,
                                                                       QStringLiteral("R"));
        QVERIFY(!collected.value(QStringLiteral("ok")).toBool());
        QCOMPARE(collected.value(QStringLiteral("error")).toString(),
                 QStringLiteral("You do not have permission to collect installment payments."));
        QVERIFY(!bridge.reverseInstallmentPayment(QStringLiteral("P")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to reverse installment payments."));
        QVERIFY(!bridge.deleteInstallmentContract(id));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete installment contracts."));
        QVERIFY(!bridge.updateInstallmentContractInfo(id, QStringLiteral("0"), QString(), {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit installment contracts."));
        QVERIFY(bridge.saveInstallmentAgreement(id, {}, {}, {}, false).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit installment agreements."));
        QVERIFY(!bridge.sendInstallmentDueSms(id, QString(), QStringLiteral("hi")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to send installment reminders."));
        // The one contract is the owner's. Payments and postings must also stand where they were
        // before the viewer signed in.
        QCOMPARE(contractRows(), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_payments")), payments);
        QCOMPARE(postings(), writes);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The number picks the call that the test makes while all branches are selected. Each has to
    // be refused with kFinancialBranch.
    void moneyWritesNeedTheirBranch_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("confirm") << 0;
        QTest::newRow("collect") << 1;
        QTest::newRow("reverse") << 2;
        QTest::newRow("agreement") << 3;
    }
    void moneyWritesNeedTheirBranch()
    {
        QFETCH(int, call);
        MobileBridge bridge;
        // The down payment of 2000 matters: a confirmation that slipped through would post it, and
        // the count of 0 postings at the end would notice.
        const QVariantMap input = previewInput(12000, 2000, 10);
        const DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        const QString id = bridge.createInstallmentContract(form.header, form.lines);
        QVERIFY(!id.isEmpty());
        // The Draft must be created before this line, because creating it needs a single branch as
        // well.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        bool refused = false;
        switch (call) {
        case 0: refused = !bridge.confirmInstallmentContract(id); break;
        case 1:
            // The contract is still a Draft and the payment P-1 of the next case does not exist.
            // The branch message must come before any complaint about those.
            refused = !bridge.collectInstallmentPayment(id, 100, QStringLiteral("Cash"), m_cash, QStringLiteral("R"))
                           .value(QStringLiteral("ok"))
                           .toBool();
            break;
        case 2: refused = !bridge.reverseInstallmentPayment(QStringLiteral("P-1")); break;
        default:
            refused = bridge.saveInstallmentAgreement(id, agreement(), {}, {}, false).isEmpty();
            break;
        }
        // Back to one branch before any check of the outcome, since the contract is read through
        // the bridge again below. The call only records its outcome in refused, and lastError must
        // still hold its message after the switch.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QVERIFY(refused);
        QCOMPARE(bridge.lastError(), kFinancialBranch);
        QCOMPARE(postings(), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM installment_agreements")), 0);
        QCOMPARE(bridge.installmentContract(id).value(QStringLiteral("status")).toString(), QStringLiteral("Draft"));
    }

    void documentsOfAnotherBranchAreUnavailable()
    {
        MobileBridge bridge;
        const QString id = activeContract(bridge);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString paymentId = bridge.collectInstallmentPayment(id, 500, QStringLiteral("Cash"), m_cash,
                                                                   QStringLiteral("R-1"))
                                      .value(QStringLiteral("paymentId"))
                                      .toString();
        // First proves that the documents can be had in their own branch. Otherwise the empty
        // results after the switch would prove nothing.
        QVERIFY(bridge.installmentContractInvoiceHtml(id).contains(QStringLiteral("Karim")));
        QVERIFY(!bridge.installmentCollectionReceiptHtml(paymentId).isEmpty());
        // A missing agreement also gives an empty document, and only lastError tells it apart from
        // a contract of another branch.
        QVERIFY(bridge.installmentAgreementHtml(id).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Agreement has not been created yet."));

        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(bridge.installmentContractInvoiceHtml(id).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Contract is unavailable in the selected branch."));
        QVERIFY(bridge.installmentCollectionReceiptHtml(paymentId).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Payment is unavailable in the selected branch."));
        // In its own branch a contract without an agreement still gives a view to fill in. In
        // another branch the map must be empty, so that not even the applicant's name gets out.
        QVERIFY(bridge.installmentAgreement(id).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Contract is unavailable in the selected branch."));
        // Another branch's customer's phone and due are not shown either.
        QCOMPARE(bridge.installmentDueSms(id).value(QStringLiteral("ok")).toBool(), false);
        QVERIFY(bridge.installmentContracts().isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    void agreementWithTwoGuarantors()
    {
        MobileBridge bridge;
        const QString id = activeContract(bridge);
        // Before anything is saved the view is already filled from the contract, with the
        // applicant's name and the product, so the form can open with them. The exists flag tells
        // such a proposal from a stored agreement.
        QVariantMap view = bridge.installmentAgreement(id);
        QCOMPARE(view.value(QStringLiteral("exists")).toBool(), false);
        QCOMPARE(view.value(QStringLiteral("status")).toString(), QStringLiteral("Not Created"));
        QCOMPARE(view.value(QStringLiteral("agreement")).toMap().value(QStringLiteral("applicant_name")).toString(),
                 QStringLiteral("Karim"));
        QCOMPARE(view.value(QStringLiteral("products")).toList().size(), 1);
        QVERIFY(view.contains(QStringLiteral("financial")));

        // Both marked as the first guarantor: saved as the first and the second.
        const QVariantMap g1{{QStringLiteral("guarantor_type"), 1}, {QStringLiteral("name"), QStringLiteral("Rahim")}};
        const QVariantMap g2{{QStringLiteral("guarantor_type"), 1}, {QStringLiteral("name"), QStringLiteral("Salma")}};
        // The last argument asks for a finished agreement, and the status read back is Completed.
        const QString agreementId = bridge.saveInstallmentAgreement(id, agreement(), g1, g2, true);
        QVERIFY2(!agreementId.isEmpty(), qPrintable(bridge.lastError()));
        view = bridge.installmentAgreement(id);
        QCOMPARE(view.value(QStringLiteral("exists")).toBool(), true);
        QCOMPARE(view.value(QStringLiteral("status")).toString(), QStringLiteral("Completed"));
        QCOMPARE(view.value(QStringLiteral("guarantor1")).toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Rahim"));
        QCOMPARE(view.value(QStringLiteral("guarantor2")).toMap().value(QStringLiteral("name")).toString(),
                 QStringLiteral("Salma"));
        QCOMPARE(view.value(QStringLiteral("products")).toList().size(), 1);
        QVERIFY(bridge.installmentAgreementHtml(id).contains(QStringLiteral("Salma")));
    }

    void agreementOfAContractWithoutProducts()
    {
        MobileBridge bridge;
        const QVariantMap input = previewInput(12000, 0, 10);
        DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), m_cash);
        // An empty product list does not stop the Draft from being stored. It shows only when an
        // agreement is asked for.
        form.header.insert(QStringLiteral("items_json"), QStringLiteral("[]"));
        const QString id = bridge.createInstallmentContract(form.header, form.lines);
        QVERIFY(!id.isEmpty());
        const QVariantMap view = bridge.installmentAgreement(id);
        QCOMPARE(view.value(QStringLiteral("exists")).toBool(), false);
        QCOMPARE(view.value(QStringLiteral("status")).toString(), QStringLiteral("Not Created"));
        QVERIFY(view.value(QStringLiteral("products")).toList().isEmpty());
        // The view still comes back with its usual status, and the reason stands in snapshotError.
        // The financial part is left out altogether instead of being sent with zeros, so a caller
        // must check for the key first.
        QCOMPARE(view.value(QStringLiteral("snapshotError")).toString(), QStringLiteral("This contract has no products."));
        QVERIFY(!view.contains(QStringLiteral("financial")));
    }

    // The reminder's Bengali messages, and nothing marked as sent when it does not go out.
    void dueReminderMessages()
    {
        MobileBridge bridge;
        const QString id = activeContract(bridge);
        // An empty contract id gives a map of just ok and error, without phone or amount, and
        // leaves lastError alone. The Bengali text says that nothing is outstanding on this
        // installment.
        QVariantMap due = bridge.installmentDueSms(QString());
        QCOMPARE(due.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(due.value(QStringLiteral("error")).toString(), QStringLiteral("এই কিস্তিতে কোনো বকেয়া নেই।"));
        QCOMPARE(due.size(), 2);
        QCOMPARE(bridge.lastError(), QString());

        due = bridge.installmentDueSms(id);
        QVERIFY(due.value(QStringLiteral("ok")).toBool());
        QCOMPARE(due.value(QStringLiteral("phone")).toString(), QStringLiteral("01711000000"));
        QCOMPARE(due.value(QStringLiteral("amount_due")).toDouble(), 1200.0);
        QVERIFY(due.value(QStringLiteral("message")).toString().contains(QStringLiteral("Karim")));
        const QString scheduleId = due.value(QStringLiteral("schedule_id")).toString();

        // An unknown contract gets the same message as one with nothing due, this time through
        // lastError, because sending returns only a bool.
        QVERIFY(!bridge.sendInstallmentDueSms(QStringLiteral("IC-none"), QString(), QStringLiteral("x")));
        QCOMPARE(bridge.lastError(), QStringLiteral("এই কিস্তিতে কোনো বকেয়া নেই।"));
        // The contract still has its phone number here, so the empty text is the one thing wrong
        // with the call.
        QVERIFY(!bridge.sendInstallmentDueSms(id, scheduleId, QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("Empty message"));
        // Empty strings clear the stored phone number; they do not mean "leave as it is". This
        // comes after the other cases because from here on the contract has no number to send to.
        // The message below says that the customer has no phone number.
        QVERIFY(bridge.updateInstallmentContractInfo(id, QString(), QString(), {}));
        QVERIFY(!bridge.sendInstallmentDueSms(id, scheduleId, QStringLiteral("x")));
        QCOMPARE(bridge.lastError(), QStringLiteral("কাস্টমারের ফোন নম্বর নেই।"));
        // A row in this table would mark the reminder as sent. None of the three failed attempts
        // may leave one, or the customer would count as reminded without having received anything.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sms_reminders_sent")), 0);
    }

private:
    // Adds the test's cash account to the shared helper. The namespace must be written out: inside
    // the class the plain name finds this one-argument member first and the helper is not
    // considered.
    QString activeContract(MobileBridge& bridge) { return MobileInstallmentForm::activeContract(bridge, m_cash); }

    // The applicant and today's date are enough for a save that is also marked as finished, as
    // agreementWithTwoGuarantors shows.
    static QVariantMap agreement()
    {
        return {{QStringLiteral("applicant_name"), QStringLiteral("Karim")},
                {QStringLiteral("agreement_date"), QDate::currentDate().toString(Qt::ISODate)}};
    }

    // Gives the paid amount and status of each installment as one line of text, so two states can
    // be compared as strings. An unpaid installment appears as "0|" and its status. The %g format
    // keeps six significant digits, which is enough for the round sums used here.
    static QString scheduleState(const QString& contractId)
    {
        return scalar(QStringLiteral("SELECT group_concat(state, ' ') FROM (SELECT printf('%g|%s', amount_paid, status) "
                                     "AS state FROM installment_schedule WHERE contract_id=? ORDER BY sequence_no)"),
                      {contractId})
            .toString();
    }

    // Owns the environment of the running test. Bridges are locals of the test functions, so they
    // are gone before cleanup takes the environment away.
    std::unique_ptr<TestEnvironment> m_env;
    int m_cash = 0;
};

// The class is declared in a .cpp file with Q_OBJECT, so its generated moc code must be included
// after it. Without that include the test would not link.
ORVANE_TEST_MAIN(TstMobileBridgeInstallments)
#include "tst_mobilebridgeinstallments.moc"
