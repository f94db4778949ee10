// Collections against installment contracts and their reversal: oldest installment first,
// safe to repeat under one request key, the money through the posting routine, and every
// step undone whole when any of them (the outbox rows included) fails.

#include "installmentfixture.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "sync/pullapply_documents.h"
#include "sync/syncmanager.h"
#include "support/openingscheck.h"

#include <QJsonArray>
#include <QtTest>

#include <limits>
#include <memory>

namespace {

namespace Fx = AccountsFixture;
namespace If = InstallmentFixture;

// Everything a collection or a reversal writes, in one line.
QString collectionFootprint(int account)
{
    // Three lists may be empty and are coalesced to '', because joining with || to a NULL turns
    // the whole text into NULL and any two such footprints would look alike. The installments and
    // contracts are not coalesced, so at least one of each has to exist; init() sees to that.
    // COALESCE(paid_at,'-') keeps an unpaid installment in its list, since group_concat skips NULL
    // values. The outbox is listed by id rather than counted, so a row swapped for another shows
    // up too.
    return Fx::scalar(QStringLiteral(
                          "SELECT (SELECT COUNT(*) || ':' || COALESCE(group_concat(status),'') FROM installment_payments) "
                          "|| '/' || (SELECT COUNT(*) FROM installment_payment_allocations) "
                          "|| '/' || (SELECT group_concat(amount_paid || status || COALESCE(paid_at,'-')) FROM "
                          "installment_schedule) "
                          "|| '/' || (SELECT group_concat(amount_paid || ',' || outstanding || ',' || status) FROM "
                          "installment_contracts) "
                          "|| '/' || (SELECT COUNT(*) FROM account_transactions) || '/' || (SELECT COUNT(*) FROM "
                          "payment_links) "
                          "|| '/' || (SELECT COALESCE(group_concat(paid),'') FROM sales) "
                          "|| '/' || (SELECT COALESCE(group_concat(outbox_id),'') FROM sync_outbox) "
                          "|| '/' || (SELECT COUNT(*) FROM installment_audit_log)"))
               .toString()
        + QStringLiteral("/%1").arg(Fx::dm().getAccountBalance(account));
}

// Makes one kind of write to one table fail from here on. A TEMP trigger lives on the connection
// that created it and not in the database file, so it has to be set on the connection the tested
// code writes through. RAISE(ABORT) undoes the failing statement but leaves the transaction open
// with its earlier writes, so taking those back is up to the collection or reversal itself.
void refuseInstallmentWrites(const QString& name, const QString& event, const QString& table, const QString& when = QString())
{
    // CREATE TRIGGER fails on a name already in use, so an older trigger of that name goes first.
    Fx::exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(name));
    // Names and clauses cannot be bound as SQL parameters, so they are pasted in as text. An empty
    // "when" leaves the trigger firing on each row of the event.
    Fx::exec(QStringLiteral("CREATE TEMP TRIGGER %1 BEFORE %2 ON main.%3 %4 BEGIN SELECT RAISE(ABORT, 'refused here'); END")
                 .arg(name, event, table, when));
}

// Has to list each name given to refuseInstallmentWrites(). One left out would go on refusing
// writes in the cases that follow, which share the connection.
void dropCollectionTriggers()
{
    // IF EXISTS lets this run when none, or just some, of the triggers were set.
    for (const char* name : {"refuse_line3", "refuse_audit", "refuse_outbox_insert", "refuse_outbox_update"})
        Fx::exec(QStringLiteral("DROP TRIGGER IF EXISTS temp.%1").arg(QLatin1String(name)));
}

} // namespace

// QtTest runs init(), the case and cleanup() for each test slot, and again for each row of its
// "_data" slot, so a row starts with its own account, contract and watch. The usual shape of a
// case is: bring about a situation, take collectionFootprint(), call the collection or reversal,
// then compare footprints. The snapshot comes after the setup writes, so a difference can come
// from the tested call alone.
class TstInstallmentCollection : public QObject
{
    Q_OBJECT

private slots:
    // If this fails QtTest skips the cases, so they need not check the database or the two
    // branches again.
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    void init()
    {
        // Comes first, so a trigger left by a broken-off case cannot refuse the writes that build
        // this one.
        dropCollectionTriggers();
        // Many checks count rows over a whole table, such as a single payment or two allocations,
        // so rows left by an earlier case would break them.
        QVERIFY(If::reset());
        m_cash = Fx::addAccount(QStringLiteral("Cash"));
        // Account 0 is what refusalsLeaveNothing() uses for "no account", so a failed insert must
        // not go on as if it were the till.
        QVERIFY(m_cash > 0);
        // Two installments of 500: one ten days past due, one due in twenty days.
        m_contract = If::activeContract(
            If::plainTerms({500, 500}, {If::daysFromToday(-10), If::daysFromToday(20)}));
        // An empty id means the contract was not created or activated. QVERIFY ends init() there,
        // before the watch is made.
        QVERIFY(!m_contract.isEmpty());
        // Whatever a case does, the sheet stands on the openings it stood on.
        m_sheet = std::make_unique<OpeningsCheck::Watch>(FixtureBasics::db());
    }
    // Runs after a failed case as well, so nothing here may count on the case having reached its
    // end.
    void cleanup()
    {
        dropCollectionTriggers();
        // The watch can be null: reversalRefusalsLeaveNothing() drops it, and init() may fail
        // before making it. No watch counts as nothing moved.
        const QStringList moved = m_sheet ? m_sheet->moved() : QStringList();
        // Released before the check below, because QVERIFY2 returns on failure and would leave the
        // watch alive into the next case. The list was copied out above for the same reason.
        m_sheet.reset();
        QVERIFY2(moved.isEmpty(), qPrintable(moved.join(QLatin1Char('\n'))));
    }

    // A retry under the same key answers with the first payment and collects nothing.
    void sameKeyTwiceGivesOnePayment()
    {
        // The state after the first call is the yardstick: the second has to succeed and still
        // leave it unchanged.
        DatabaseManager& dm = Fx::dm();
        QString err, first, second;
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QStringLiteral("Cash"), m_cash, QString(), QString(),
                                              &err, &first, QStringLiteral("desktop-inst-1")),
                 qPrintable(err));
        const QString after = collectionFootprint(m_cash);
        // Stale text is put in both error slots, so a replay that succeeds without clearing them
        // is caught.
        err = QStringLiteral("stale");
        dm.setLastError(QStringLiteral("stale"));
        // The key comes back with blanks around it and still counts as the same one, so keys are
        // compared trimmed.
        QVERIFY(dm.collectInstallmentPayment(m_contract, 750, QStringLiteral("Cash"), m_cash, QString(), QString(), &err,
                                             &second, QStringLiteral(" desktop-inst-1 ")));
        QCOMPARE(second, first);
        QVERIFY(err.isEmpty());
        QVERIFY(dm.lastError().isEmpty());
        QCOMPARE(collectionFootprint(m_cash), after);
        // Counted over the whole table, so a second payment under another id or status would show
        // as well.
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_payments"), 1);
        QCOMPARE(If::count("SELECT COUNT(*) FROM account_transactions WHERE type='Sell' AND credit=750"), 1);
    }

    void replayComparesThePayload_data()
    {
        // "change" names the one thing altered in the second request; "replayed" says whether it
        // still counts as the same request.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("replayed");
        // An empty change matches none of the branches in the test, so the request goes out again
        // as it was.
        QTest::newRow("same payload") << "" << true;
        // 750.004 is 750.00 to the cent and still the same payment, while 750.01 below is a cent
        // more and a different one.
        QTest::newRow("0.004 more") << "amount 750.004" << true;
        QTest::newRow("empty method is Cash") << "method empty" << true;
        QTest::newRow("0.01 more") << "amount 750.01" << false;
        QTest::newRow("another account") << "account" << false;
        QTest::newRow("other notes") << "notes" << false;
        // The reference is compared as typed: " R-1 " is not "R-1", unlike the key, which is
        // trimmed.
        QTest::newRow("untrimmed reference") << "reference" << false;
        QTest::newRow("another branch") << "branch" << false;
        // The payload is the same here, but the payment behind the key has been reversed. Its key
        // stays used up, so taking the money again needs a new one.
        QTest::newRow("reversed since") << "reversed" << false;
    }

    // Collects 750, alters one part of the request and sends it again under the same key. Whether
    // it is answered with the first payment or refused, nothing may be written.
    void replayComparesThePayload()
    {
        QFETCH(QString, change);
        QFETCH(bool, replayed);
        DatabaseManager& dm = Fx::dm();
        QString err, first;
        const QString key = QStringLiteral("desktop-inst-2");
        // Reference and notes are filled in, so that altering them is a real difference. The key
        // is passed on its own, so the altered reference changes the payload and not the key.
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QStringLiteral("Cash"), m_cash, QStringLiteral("R-1"),
                                              QStringLiteral("n"), &err, &first, key),
                 qPrintable(err));
        // The second request starts as a copy of the first. For the "amount" rows mid(7) cuts off
        // the seven characters of "amount ", so "amount 750.01" becomes 750.01.
        double amount = 750;
        QString method = QStringLiteral("Cash"), reference = QStringLiteral("R-1"), notes = QStringLiteral("n");
        int account = m_cash;
        if (change.startsWith(QLatin1String("amount ")))
            amount = change.mid(7).toDouble();
        else if (change == QLatin1String("method empty"))
            method.clear();
        else if (change == QLatin1String("account"))
            account = Fx::addAccount(QStringLiteral("Bank"));
        else if (change == QLatin1String("notes"))
            notes = QStringLiteral("other");
        else if (change == QLatin1String("reference"))
            reference = QStringLiteral(" R-1 ");
        else if (change == QLatin1String("branch"))
            QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
        else if (change == QLatin1String("reversed"))
            QVERIFY2(dm.reverseInstallmentPayment(first, &err), qPrintable(err));
        // Taken after the change, because the "reversed" row writes a good deal itself and that
        // must not count against the replay.
        const QString before = collectionFootprint(m_cash);
        QString again;
        const bool ok = dm.collectInstallmentPayment(m_contract, amount, method, account, reference, notes, &err, &again, key);
        QCOMPARE(ok, replayed);
        if (replayed)
            QCOMPARE(again, first);
        else
            QCOMPARE(err, QStringLiteral("This payment request key was already used with a different payload or branch."));
        // The balance in the footprint is that of the cash account. A posting made to the new
        // "Bank" account would show in the count of account transactions instead.
        QCOMPARE(collectionFootprint(m_cash), before);
    }

    // Without a key the trimmed reference is the key; with neither the collection is refused.
    void referenceStandsInForTheKey()
    {
        // Both calls leave out the key. The first gives " CHQ-9 " and the second "CHQ-9", which
        // trim to the same derived key.
        DatabaseManager& dm = Fx::dm();
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 100, QString(), m_cash, QStringLiteral(" CHQ-9 "), QString(),
                                              &err, &id),
                 qPrintable(err));
        // The derived key is "reference:" and the trimmed text, while reference_no keeps its
        // blanks as typed. The empty method is stored as "Cash".
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT idempotency_key || '|' || reference_no || '|' || payment_method "
                                           "FROM installment_payments"))
                     .toString(),
                 QStringLiteral("reference:CHQ-9| CHQ-9 |Cash"));
        // The same derived key, but the stored reference " CHQ-9 " differs from "CHQ-9", so this
        // is a conflict and not a replay.
        QVERIFY(!dm.collectInstallmentPayment(m_contract, 100, QString(), m_cash, QStringLiteral("CHQ-9"), QString(), &err));
        QCOMPARE(err, QStringLiteral("This payment request key was already used with a different payload or branch."));
    }

    // 750 over two installments of 500: the first paid, the second 250; one "Sell" credit
    // under the receipt; the outbox carries the rows as stored.
    void allocatesOldestFirst()
    {
        DatabaseManager& dm = Fx::dm();
        // A sale of 1000 with nothing paid yet, so what the collection adds to it can be read off
        // directly.
        QVERIFY(If::addSale(QStringLiteral("INV-7"), QStringLiteral("CUST-1"), 0, 1000, 0));
        // The link is set by hand on the whole table, which holds just the contract from init().
        // The collection has to find the sale through sale_id.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET sale_id='INV-7'")));
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QString(), m_cash, QString(), QStringLiteral("first"),
                                              &err, &id, QStringLiteral("k-750")),
                 qPrintable(err));
        QVERIFY(id.startsWith(QLatin1String("IP-")));
        // Each installment reads as paid amount and status, in sequence. 750 fills the first with
        // 500 and leaves 250 for the second.
        QCOMPARE(If::scheduleState(m_contract), QStringLiteral("500|Paid 250|Partial"));
        // The paid time belongs to a fully paid installment; the second, with 250 of its 500, must
        // not have one.
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_schedule WHERE sequence_no=1 AND paid_at IS NOT NULL"), 1);
        // The inner query does the ordering, as group_concat takes the rows in the order it gets
        // them. SQLite writes real numbers with a decimal part, hence "500.0".
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT group_concat(amount) FROM (SELECT a.amount FROM "
                                           "installment_payment_allocations a JOIN installment_schedule s "
                                           "ON s.schedule_id=a.schedule_id ORDER BY s.sequence_no)"))
                     .toString(),
                 QStringLiteral("500.0,250.0"));
        const QVariantMap c = dm.getInstallmentContract(m_contract);
        QCOMPARE(c.value("amount_paid").toDouble(), 750.0);
        QCOMPARE(c.value("outstanding").toDouble(), 250.0);
        QCOMPARE(c.value("status").toString(), QStringLiteral("Active"));
        // The sale had 0 paid and the contract has now received 750, so the sale rises to 750.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='INV-7'")).toDouble(), 750.0);

        const QVariantMap payment = dm.getInstallmentPayment(id);
        const QString receipt = payment.value("receipt_no").toString();
        // The receipt number carries the current year and month, so the expected prefix is built
        // from today's date rather than written out.
        QVERIFY2(receipt.startsWith(QStringLiteral("D-EMIR-%1-").arg(QDate::currentDate().toString("yyyyMM"))),
                 qPrintable(receipt));
        // One row has to match on type, amounts, reference, text and method together. The
        // reference is the receipt number, by which a reversal later finds this posting again.
        QCOMPARE(If::count("SELECT COUNT(*) FROM account_transactions WHERE type='Sell' AND credit=750 AND debit=0 "
                           "AND reference=? AND description=? AND payment_method='Cash'",
                           {receipt, QStringLiteral("Installment collection — Karim (%1)")
                                         .arg(c.value("contract_no").toString())}),
                 1);
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE action='Payment'")).toString(),
                 QStringLiteral("Collected 750.00 via Cash (receipt %1)").arg(receipt));
        QCOMPARE(dm.getInstallmentPaymentAllocations(id).size(), 2);

        // The records: the stored payment (its date too), the contract, the sale, every
        // installment and both allocations.
        const QJsonObject sent = If::lastPayload(QStringLiteral("installment_payments"), id);
        // Compared with the row read back from the database, so a date made afresh for the record
        // instead of taken from the row would differ.
        QCOMPARE(sent.value("payment_date").toString(), payment.value("payment_date").toString());
        QCOMPARE(sent.value("amount").toDouble(), 750.0);
        QCOMPARE(sent.value("notes").toString(), QStringLiteral("first"));
        QCOMPARE(If::lastPayload(QStringLiteral("installment_contracts"), m_contract).value("outstanding").toDouble(), 250.0);
        QCOMPARE(If::lastPayload(QStringLiteral("sale"), QStringLiteral("INV-7")).value("paid").toDouble(), 750.0);
        // Both installments were touched, the second just in part, and each has its own record.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_schedule'"), 2);
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_payment_allocations'"), 2);

        // Paying what is left completes the contract.
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 250, QString(), m_cash, QString(), QString(), &err, nullptr,
                                              QStringLiteral("k-250")),
                 qPrintable(err));
        // 250 was left: the second installment goes from 250 to 500, the outstanding amount to 0,
        // and the status follows.
        QCOMPARE(dm.getInstallmentContract(m_contract).value("status").toString(), QStringLiteral("Completed"));
        QCOMPARE(dm.getInstallmentContract(m_contract).value("outstanding").toDouble(), 0.0);
        // It is the status that refuses here, before the amount is looked at: the message is not
        // the one about exceeding the balance.
        QVERIFY(!dm.collectInstallmentPayment(m_contract, 1, QString(), m_cash, QString(), QString(), &err, nullptr,
                                              QStringLiteral("k-1")));
        QCOMPARE(err, QStringLiteral("Payments allowed only on Active/Overdue contracts."));
    }

    void outstandingBoundary_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("accepted");
        // Collected to the cent: 1000.004 is the 1000 left, 1000.009 a cent too much.
        QTest::newRow("1000.004 completes") << 1000.004 << true;
        // Rounded to the cent this is 1000.01, against 1000 outstanding. Cutting off the extra
        // digits instead would wrongly let it through.
        QTest::newRow("1000.009 is a cent too much") << 1000.009 << false;
        QTest::newRow("1000.01 is too much") << 1000.01 << false;
    }

    void outstandingBoundary()
    {
        // The contract from init() owes 1000, so the three amounts lie just around the whole debt.
        QFETCH(double, amount);
        QFETCH(bool, accepted);
        DatabaseManager& dm = Fx::dm();
        QString err, id;
        QCOMPARE(dm.collectInstallmentPayment(m_contract, amount, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-all")),
                 accepted);
        if (!accepted) {
            // The refusal has its own message, and the payment must not stay behind as a row.
            QCOMPARE(err, QStringLiteral("Payment exceeds outstanding balance."));
            QCOMPARE(If::count("SELECT COUNT(*) FROM installment_payments"), 0);
            return;
        }
        QCOMPARE(dm.getInstallmentContract(m_contract).value("status").toString(), QStringLiteral("Completed"));
        // Both installments stand at exactly 500; the 0.004 over is not put on either of them.
        QCOMPARE(If::scheduleState(m_contract), QStringLiteral("500|Paid 500|Paid"));
        // Its allocations are within a cent of it, so it can be reversed.
        QVERIFY2(dm.reverseInstallmentPayment(id, &err), qPrintable(err));
    }

    void refusalsLeaveNothing_data()
    {
        // "situation" picks the setup in the test below. Where it is empty, the amount alone is
        // the reason to refuse.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("message");
        QTest::newRow("no amount") << "" << 0.0 << "Payment amount must be positive.";
        // NaN compares false with any number, so a plain "amount <= 0" check would let it pass. It
        // has to be refused as not positive.
        QTest::newRow("not a number") << "" << std::numeric_limits<double>::quiet_NaN()
                                      << "Payment amount must be positive.";
        QTest::newRow("no account") << "no account" << 100.0 << "Select a valid receiving account.";
        // With no key and an empty reference there is nothing to recognise a retry by.
        QTest::newRow("neither key nor reference")
            << "no key" << 100.0 << "A stable payment request key or reference is required to prevent duplicate "
                                    "collections.";
        QTest::newRow("draft") << "draft" << 100.0 << "Payments allowed only on Active/Overdue contracts.";
        QTest::newRow("unknown contract") << "unknown" << 100.0 << "Contract not found.";
        // The contract exists, but in a branch that is not selected, and is answered exactly like
        // an unknown one.
        QTest::newRow("contract of another branch") << "other branch" << 100.0 << "Contract not found.";
        // Owed beyond what the installments carry (a contract pulled from an older device):
        // such money could never be reversed.
        QTest::newRow("beyond the installments") << "beyond" << 1200.0 << "Payment exceeds the unpaid installments (1000.00).";
        QTest::newRow("closed account") << "closed" << 100.0 << "The selected account is not available.";
        // No cent at all.
        QTest::newRow("a ten-thousandth") << "" << 0.00005 << "Payment amount must be positive.";
        QTest::newRow("linked sale gone") << "sale gone" << 100.0
                                          << "The sale linked to this installment contract could not be updated.";
        QTest::newRow("All Branches") << "all branches" << 100.0
                                      << "All Branches mode is read-only. Select one branch to save.";
    }

    // Each situation has to give its own message in err, leave the caller's payment id alone and
    // write nothing.
    void refusalsLeaveNothing()
    {
        QFETCH(QString, situation);
        QFETCH(double, amount);
        QFETCH(QString, message);
        DatabaseManager& dm = Fx::dm();
        // Starts as a request that would go through, so the one thing spoiled below is the reason
        // for the refusal.
        QString contract = m_contract;
        int account = m_cash;
        QString key = QStringLiteral("k-refused");
        QString err;
        if (situation == QLatin1String("no account")) {
            account = 0;
        } else if (situation == QLatin1String("no key")) {
            key.clear();
        } else if (situation == QLatin1String("draft")) {
            // Created but not activated, so it stays a draft; If::activeContract() gives the other
            // cases a contract that takes payments.
            contract = dm.createInstallmentContract(If::plainTerms({300}, {If::daysFromToday(5)}).header,
                                                    If::plainTerms({300}, {If::daysFromToday(5)}).lines, &err);
            QVERIFY2(!contract.isEmpty(), qPrintable(err));
        } else if (situation == QLatin1String("unknown")) {
            contract = QStringLiteral("IC-unknown");
        } else if (situation == QLatin1String("other branch")) {
            // The contract is made while the other branch is selected, then the main one is
            // selected again, so the request meets a contract that is not its own.
            QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().otherBranch));
            contract = If::activeContract(If::plainTerms({300}, {If::daysFromToday(5)}));
            QVERIFY(BranchContext::instance().setCurrentBranch(Fx::world().mainBranch));
            QVERIFY(!contract.isEmpty());
        } else if (situation == QLatin1String("beyond")) {
            // 1200 is less than the 1250 outstanding and so passes that limit, but the two
            // installments carry 1000 between them. The remaining 200 would have no installment to
            // be allocated to.
            QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET total_obligation=1250, outstanding=1250")));
        } else if (situation == QLatin1String("closed")) {
            // This account exists and has an id of its own, so it gets a different message from id
            // 0.
            account = Fx::addAccount(QStringLiteral("Old till"), 0, 0.0, QStringLiteral("Asset"), 1);
        } else if (situation == QLatin1String("sale gone")) {
            // The contract points to a sale that has no row, so there is nothing to raise. The
            // footprint shows that no payment, posting or allocation stays behind for it.
            QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET sale_id='INV-GONE'")));
        } else if (situation == QLatin1String("all branches")) {
            // Set last, since this mode refuses saving and the setup needs a single branch.
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        }
        // Empties what the setup queued, so the outbox part of the footprint starts from nothing.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));
        dm.setLastError(QStringLiteral("earlier"));
        const QString before = collectionFootprint(m_cash);
        // A marker: a refused collection must not write an id to the caller, who might take it for
        // a payment.
        QString id = QStringLiteral("untouched");
        QVERIFY(!dm.collectInstallmentPayment(contract, amount, QStringLiteral("Cash"), account, QString(), QString(),
                                              &err, &id, key));
        QCOMPARE(err, message);
        // A refusal also goes to lastError(), except in All Branches mode, where err is filled but
        // the earlier text stays.
        QCOMPARE(dm.lastError(), situation == QLatin1String("all branches") ? QStringLiteral("earlier") : message);
        QCOMPARE(id, QStringLiteral("untouched"));
        QCOMPARE(collectionFootprint(m_cash), before);
    }

    // The sale is raised to what the contract has received, never past its total, and a
    // reversal takes back exactly that rise.
    void saleFollowsTheContract_data()
    {
        // salePaid is what the sale shows before the collection, down is what the contract
        // received up front, and the last column is the sale after the collection.
        QTest::addColumn<double>("saleTotal");
        QTest::addColumn<double>("salePaid");
        QTest::addColumn<double>("down");
        QTest::addColumn<double>("collected");
        QTest::addColumn<double>("salePaidAfter");
        // The contract has received 2000 + 500 = 2500, less than the 3000 the sale already shows,
        // so the sale does not move.
        QTest::newRow("sale already paid beyond the contract") << 10000.0 << 3000.0 << 2000.0 << 500.0 << 3000.0;
        // 2750 + 750 = 3500 against 3000 paid: the sale rises by 500, not by the 750 collected.
        QTest::newRow("raised by part of the collection") << 10000.0 << 3000.0 << 2750.0 << 750.0 << 3500.0;
        // 2500 + 1000 = 3500, held down to the sale's total of 3000, so the rise is 1000.
        QTest::newRow("raised to its total") << 3000.0 << 2000.0 << 2500.0 << 1000.0 << 3000.0;
    }

    // Undoing has to go by the rise and not by the amount collected: in the second row 3500 - 750
    // would leave 2750 instead of 3000. Nor can it be worked out again from the contract: in the
    // third row that would give 2500, while the sale stood at 2000.
    void saleFollowsTheContract()
    {
        QFETCH(double, saleTotal);
        QFETCH(double, salePaid);
        QFETCH(double, down);
        QFETCH(double, collected);
        QFETCH(double, salePaidAfter);
        DatabaseManager& dm = Fx::dm();
        QVERIFY(If::addSale(QStringLiteral("INV-S"), QStringLiteral("CUST-1"), 0, saleTotal, salePaid));
        const QString contract = If::activeContract(
            If::plainTerms({500, 500}, {If::daysFromToday(-3), If::daysFromToday(27)}, down, m_cash),
            QStringLiteral("INV-S"));
        QVERIFY(!contract.isEmpty());
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(contract, collected, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-sale")),
                 qPrintable(err));
        // Reads the table at each call, so the same helper serves before and after the reversal.
        const auto salePaidNow = [] { return Fx::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='INV-S'")).toDouble(); };
        QCOMPARE(salePaidNow(), salePaidAfter);
        QVERIFY2(dm.reverseInstallmentPayment(id, &err), qPrintable(err));
        QCOMPARE(salePaidNow(), salePaid);
        // Other devices hear of the lowered sale too.
        QCOMPARE(If::lastPayload(QStringLiteral("sale"), QStringLiteral("INV-S")).value("paid").toDouble(), salePaid);
    }

    // A reversal brings the installments, the contract, the sale and the account back to
    // where they were, with an opposite posting; the collection's traces stay as history.
    void reversalPutsEverythingBack()
    {
        DatabaseManager& dm = Fx::dm();
        QVERIFY(If::addSale(QStringLiteral("INV-R"), QStringLiteral("CUST-1"), 0, 1000, 0));
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET sale_id='INV-R'")));
        // Read after linking the sale and before collecting; this is the state the reversal has to
        // bring back.
        const QVariantMap before = dm.getInstallmentContract(m_contract);
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-rev")),
                 qPrintable(err));
        QCOMPARE(dm.getAccountBalance(m_cash), 750.0);
        const QString receipt = dm.getInstallmentPayment(id).value("receipt_no").toString();
        // From here the outbox holds the reversal's records alone, which the counts below rely on.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Old text in both error slots shows that a successful reversal clears them.
        dm.setLastError(QStringLiteral("earlier"));
        err = QStringLiteral("earlier");

        // The payment id is accepted with blanks around it, and the reference built from it below
        // carries the trimmed id.
        QVERIFY2(dm.reverseInstallmentPayment(QStringLiteral(" %1 ").arg(id), &err), qPrintable(err));
        QVERIFY(err.isEmpty());
        QVERIFY(dm.lastError().isEmpty());
        // Past due and emptied: "Overdue"; not yet due: "Pending"; no paid time left.
        QCOMPARE(If::scheduleState(m_contract), QStringLiteral("0|Overdue 0|Pending"));
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_schedule WHERE paid_at IS NOT NULL"), 0);
        const QVariantMap after = dm.getInstallmentContract(m_contract);
        // The contract was active with an installment already past due, and has to return to that
        // same status rather than be judged anew.
        for (const char* key : {"amount_paid", "outstanding", "status"})
            QCOMPARE(after.value(key), before.value(key));
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='INV-R'")).toDouble(), 0.0);
        QCOMPARE(dm.getAccountBalance(m_cash), 0.0);
        // The money goes back as a debit under its own type and a reference made from the payment
        // id, so it cannot be mistaken for the collection's credit, which is filed under the
        // receipt number.
        QCOMPARE(If::count("SELECT COUNT(*) FROM account_transactions WHERE type='Installment Collection Reversal' "
                           "AND debit=750 AND credit=0 AND reference=? AND description=?",
                           {QStringLiteral("INSTALLMENT-REV-%1").arg(id),
                            QStringLiteral("Reversal of installment receipt %1").arg(receipt)}),
                 1);
        // The payment is kept and marked as reversed; its reference leads to the opposite posting.
        const QVariantMap payment = dm.getInstallmentPayment(id);
        QCOMPARE(payment.value("status").toString(), QStringLiteral("Reversed"));
        QCOMPARE(payment.value("reversal_reference").toString(), QStringLiteral("INSTALLMENT-REV-%1").arg(id));
        QVERIFY(!payment.value("reversed_at").toString().isEmpty());
        // History stays: the collection's posting, its allocations and its audit entry.
        QCOMPARE(If::count("SELECT COUNT(*) FROM account_transactions WHERE type='Sell' AND reference=?", {receipt}), 1);
        QCOMPARE(If::count("SELECT COUNT(*) FROM installment_payment_allocations"), 2);
        // LIKE 'Payment%' takes in both actions, "Payment" and "Payment Reversal", and leaves out
        // other entries of the contract.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT group_concat(action) FROM installment_audit_log WHERE action LIKE "
                                           "'Payment%'"))
                     .toString(),
                 QStringLiteral("Payment,Payment Reversal"));
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT detail FROM installment_audit_log WHERE action='Payment Reversal'"))
                     .toString(),
                 QStringLiteral("Reversed receipt %1, amount 750.00").arg(receipt));
        QCOMPARE(If::lastPayload(QStringLiteral("installment_payments"), id).value("status").toString(),
                 QStringLiteral("Reversed"));
        // One record for each installment the payment had touched.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_schedule'"), 2);
        // One for the contract and one for the sale.
        QCOMPARE(If::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN ('installment_contracts','sale')"), 2);

        // The payment no longer counts as posted, so a second reversal cannot take the 750 out of
        // the account again.
        QVERIFY(!dm.reverseInstallmentPayment(id, &err));
        QCOMPARE(err, QStringLiteral("Only a posted payment with a valid account and receipt can be reversed."));
        // A new collection takes the money again.
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QString(), m_cash, QString(), QString(), &err, nullptr,
                                              QStringLiteral("k-rev-2")),
                 qPrintable(err));
        QCOMPARE(If::scheduleState(m_contract), QStringLiteral("500|Paid 250|Partial"));
    }

    void reversalReopensACompletedContract_data()
    {
        // Days from today to the first due date; the second falls 30 days later.
        QTest::addColumn<int>("firstDue");
        QTest::addColumn<QString>("reopened");
        QTest::newRow("nothing past due") << 5 << "Active";
        // -40 puts the installments 40 and 10 days in the past, so both are due again once
        // emptied. With 5 they fall in 5 and 35 days.
        QTest::newRow("an installment past due") << -40 << "Overdue";
    }

    void reversalReopensACompletedContract()
    {
        QFETCH(int, firstDue);
        QFETCH(QString, reopened);
        DatabaseManager& dm = Fx::dm();
        // Has its own contract, because the one from init() has an installment past due and could
        // not show the "Active" outcome.
        const QString contract =
            If::activeContract(If::plainTerms({400, 400}, {If::daysFromToday(firstDue), If::daysFromToday(firstDue + 30)}));
        QVERIFY(!contract.isEmpty());
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(contract, 800, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-done")),
                 qPrintable(err));
        // Makes sure that there is a completed contract to reopen; otherwise the reversal would
        // prove nothing about it.
        QCOMPARE(dm.getInstallmentContract(contract).value("status").toString(), QStringLiteral("Completed"));
        QVERIFY2(dm.reverseInstallmentPayment(id, &err), qPrintable(err));
        const QVariantMap c = dm.getInstallmentContract(contract);
        QCOMPARE(c.value("status").toString(), reopened);
        QCOMPARE(c.value("outstanding").toDouble(), 800.0);
    }

    void reversalRefusalsLeaveNothing_data()
    {
        // The message tells the refusals apart, so a situation stopped by the wrong check fails
        // the case.
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank id") << "blank" << "A payment identity is required.";
        QTest::newRow("unknown payment") << "unknown" << "Payment or its parent contract does not belong to the selected branch.";
        QTest::newRow("posting gone") << "posting gone" << "The original installment account posting could not be verified.";
        QTest::newRow("posting off by a cent") << "posting off" << "The original installment account posting could not be verified.";
        QTest::newRow("posting twice") << "posting twice"
                                       << "Multiple matching account postings exist; payment reversal was rejected.";
        QTest::newRow("allocation above the installment")
            << "allocation above" << "Payment allocation history is inconsistent; reversal was rejected.";
        QTest::newRow("allocation missing") << "allocation missing"
                                            << "Payment allocations do not reconcile to the collection amount.";
        // "balance" is a placeholder: the test replaces it with the text that
        // hasSufficientBalance() gives for this account.
        QTest::newRow("account spent") << "account spent" << "balance";
        QTest::newRow("contract deleted") << "contract deleted" << "Reversed contract could not be queued for sync.";
        QTest::newRow("linked sale gone") << "sale gone" << "Linked sale balance could not be reversed.";
        QTest::newRow("All Branches") << "all branches" << "All Branches mode is read-only. Select one branch to save.";
    }

    // Collects 750 properly, spoils one thing the reversal depends on, and expects a refusal that
    // changes nothing further.
    void reversalRefusalsLeaveNothing()
    {
        QFETCH(QString, situation);
        QFETCH(QString, message);
        // The case links a sale and spoils the books by hand to be refused: no sheet of its.
        m_sheet.reset();
        DatabaseManager& dm = Fx::dm();
        QVERIFY(If::addSale(QStringLiteral("INV-X"), QStringLiteral("CUST-1"), 0, 1000, 0));
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET sale_id='INV-X'")));
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-x")),
                 qPrintable(err));
        const QString receipt = dm.getInstallmentPayment(id).value("receipt_no").toString();
        QString target = id;
        if (situation == QLatin1String("blank")) {
            // Blanks alone, which are empty once trimmed.
            target = QStringLiteral("   ");
        } else if (situation == QLatin1String("unknown")) {
            target = QStringLiteral("IP-unknown");
        } else if (situation == QLatin1String("posting gone")) {
            // Without the posting there is nothing to show that the money ever reached the
            // account.
            QVERIFY(Fx::exec(QStringLiteral("DELETE FROM account_transactions WHERE reference=?"), {receipt}));
        } else if (situation == QLatin1String("posting off")) {
            // The payment says 750 and the posting 750.01; a cent apart is already no match.
            QVERIFY(Fx::exec(QStringLiteral("UPDATE account_transactions SET credit=750.01 WHERE reference=?"), {receipt}));
        } else if (situation == QLatin1String("posting twice")) {
            // A second credit with the same account, amount and receipt as the collection's own,
            // so the two cannot be told apart.
            Fx::Posting p;
            p.account = m_cash;
            p.credit = 750;
            p.reference = receipt;
            QVERIFY(Fx::addPosting(p) > 0);
        } else if (situation == QLatin1String("allocation above")) {
            // Installment 1 has 500 paid. Taking back 600 would bring it to -100.
            QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_payment_allocations SET amount=600 WHERE amount=500")));
        } else if (situation == QLatin1String("allocation missing")) {
            // Just the 500 is left of the 750 collected, so undoing the allocations would leave
            // 250 on the second installment.
            QVERIFY(Fx::exec(QStringLiteral("DELETE FROM installment_payment_allocations WHERE amount=250")));
        } else if (situation == QLatin1String("account spent")) {
            // The account holds 750 - 700 = 50 after this, too little to give 750 back.
            Fx::Posting p;
            p.account = m_cash;
            p.debit = 700;
            p.reference = QStringLiteral("EXP-1");
            p.type = QStringLiteral("Expense");
            QVERIFY(Fx::addPosting(p) > 0);
            // Asks for the expected wording with the same account and amount as the reversal. It
            // also confirms that the balance really falls short.
            QVERIFY(!dm.hasSufficientBalance(m_cash, 750, &message));
        } else if (situation == QLatin1String("contract deleted")) {
            // The payment and its posting are sound here; it is queueing the contract's record
            // that fails, and what the reversal did before that has to be undone.
            QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_contracts SET deleted_at='2026-12-01 10:00:00'")));
        } else if (situation == QLatin1String("sale gone")) {
            // The contract still names the sale the collection raised, but there is no row left to
            // lower.
            QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sales")));
        } else if (situation == QLatin1String("all branches")) {
            // Switched on after the collection, which itself needs a single selected branch.
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        }
        dm.setLastError(QStringLiteral("earlier"));
        // Taken after the damage was done, so it is the spoiled state that has to stay as it is.
        const QString before = collectionFootprint(m_cash);
        QVERIFY(!dm.reverseInstallmentPayment(target, &err));
        QCOMPARE(err, message);
        QCOMPARE(dm.lastError(), situation == QLatin1String("all branches") ? QStringLiteral("earlier") : message);
        QCOMPARE(collectionFootprint(m_cash), before);
    }

    // A step that fails late (an installment's update, the audit entry, an outbox row)
    // takes the whole collection or reversal with it.
    void failingStepLeavesNothing_data()
    {
        // The first three rows break a collection, the last one a reversal.
        QTest::addColumn<QString>("step");
        QTest::newRow("installment 3 of a collection") << "line 3";
        QTest::newRow("the collection's audit entry") << "audit";
        QTest::newRow("the collection's outbox rows") << "collection outbox";
        QTest::newRow("the reversal's outbox rows") << "reversal outbox";
    }

    void failingStepLeavesNothing()
    {
        QFETCH(QString, step);
        DatabaseManager& dm = Fx::dm();
        // Three installments of 500, so that 1500 reaches every one of them. Taken oldest first,
        // the first two have been updated by the time the third is refused, which gives the
        // rollback something to undo.
        const QString contract = If::activeContract(If::plainTerms(
            {500, 500, 500}, {If::daysFromToday(-30), If::daysFromToday(0), If::daysFromToday(30)}));
        QVERIFY(!contract.isEmpty());
        QString err, id;
        // The payment to be reversed has to be stored before the triggers are set, or its own
        // outbox rows would be refused.
        if (step == QLatin1String("reversal outbox"))
            QVERIFY2(dm.collectInstallmentPayment(contract, 1500, QString(), m_cash, QString(), QString(), &err, &id,
                                                  QStringLiteral("k-3")),
                     qPrintable(err));
        const QString before = collectionFootprint(m_cash);
        if (step == QLatin1String("line 3")) {
            // The condition lets installments 1 and 2 through and stops at the third.
            refuseInstallmentWrites(QStringLiteral("refuse_line3"), QStringLiteral("UPDATE"), QStringLiteral("installment_schedule"),
                             QStringLiteral("WHEN NEW.sequence_no=3"));
        } else if (step == QLatin1String("audit")) {
            refuseInstallmentWrites(QStringLiteral("refuse_audit"), QStringLiteral("INSERT"), QStringLiteral("installment_audit_log"));
        } else {
            // Both insert and update are refused, so the step fails whether a record is queued as
            // a new row or written over a waiting one.
            refuseInstallmentWrites(QStringLiteral("refuse_outbox_insert"), QStringLiteral("INSERT"), QStringLiteral("sync_outbox"));
            refuseInstallmentWrites(QStringLiteral("refuse_outbox_update"), QStringLiteral("UPDATE"), QStringLiteral("sync_outbox"));
        }
        if (step == QLatin1String("reversal outbox"))
            QVERIFY(!dm.reverseInstallmentPayment(id, &err));
        else
            QVERIFY(!dm.collectInstallmentPayment(contract, 1500, QString(), m_cash, QString(), QString(), &err, nullptr,
                                                  QStringLiteral("k-3")));
        // Just that there is a message; its wording depends on the step that failed.
        QVERIFY(!err.isEmpty());
        QCOMPARE(collectionFootprint(m_cash), before);
        // Has to come before the retry. That retry uses the same key "k-3", so it also shows that
        // the failed attempt did not use the key up.
        dropCollectionTriggers();
        // Nothing was taken: the same request goes through once the step works again.
        if (step == QLatin1String("reversal outbox"))
            QVERIFY2(dm.reverseInstallmentPayment(id, &err), qPrintable(err));
        else
            QVERIFY2(dm.collectInstallmentPayment(contract, 1500, QString(), m_cash, QString(), QString(), &err, nullptr,
                                                  QStringLiteral("k-3")),
                     qPrintable(err));
    }

    // The collection's records are the stored rows, so another device stores them as they
    // are here: the payment with its date, and its allocations.
    void pulledCollectionLandsOnAnotherDevice()
    {
        DatabaseManager& dm = Fx::dm();
        QString err, id;
        QVERIFY2(dm.collectInstallmentPayment(m_contract, 750, QString(), m_cash, QString(), QString(), &err, &id,
                                              QStringLiteral("k-pull")),
                 qPrintable(err));
        // Kept before the rows are deleted, for comparison with what the pull stores.
        const QVariantMap here = dm.getInstallmentPayment(id);
        // Reads the queued payloads of one record type in the order they were queued. A failed
        // query gives an empty list, which the size checks below catch.
        const auto sent = [](const char* type) {
            QList<QVariantMap> rows;
            QSqlQuery q(Fx::dm().database());
            q.prepare(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type=? ORDER BY id"));
            q.addBindValue(QLatin1String(type));
            if (q.exec())
                while (q.next())
                    rows << QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object().toVariantMap();
            return rows;
        };
        const QList<QVariantMap> payments = sent("installment_payments");
        const QList<QVariantMap> allocations = sent("installment_payment_allocations");
        // Checked before the local rows are deleted, so that an empty list is not taken for a pull
        // with nothing to do.
        QCOMPARE(payments.size(), 1);
        QCOMPARE(allocations.size(), 2);
        // This device forgets the collection, as one that never saw it.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM installment_payment_allocations"),
                                  QStringLiteral("DELETE FROM installment_payments")}));

        // The sync manager is started and the document appliers installed before the first pull,
        // as it is they that store the rows.
        QVERIFY(SyncManager::instance().initialize());
        installPullAppliersDocuments();
        SyncManager& sync = SyncManager::instance();
        // The queued payloads are handed in as the rows to store. Payments go before allocations,
        // because an allocation refers to its payment.
        QVERIFY2(sync.pullRemoteRecords(QStringLiteral("installment_payments"), QStringLiteral("B1"), &payments),
                 qPrintable(sync.lastSyncError()));
        QVERIFY2(sync.pullRemoteRecords(QStringLiteral("installment_payment_allocations"), QStringLiteral("B1"), &allocations),
                 qPrintable(sync.lastSyncError()));
        const QVariantMap landed = dm.getInstallmentPayment(id);
        // Compared as text, because a value that has been through JSON may come back as another
        // number type.
        for (const char* key : {"receipt_no", "payment_date", "amount", "status", "contract_id", "idempotency_key"})
            QCOMPARE(landed.value(key).toString(), here.value(key).toString());
        QCOMPARE(dm.getInstallmentPaymentAllocations(id).size(), 2);
    }

private:
    // Account that the cases collect into, made anew by init(); valid ids are above 0.
    int m_cash = 0;
    // The active contract of two installments of 500, one of them past due. Cases that need other
    // terms make their own beside it.
    QString m_contract;
    // Held by pointer so that init() can make a new watch for each case and a case that spoils the
    // books on purpose can drop it.
    std::unique_ptr<OpeningsCheck::Watch> m_sheet;
};

// The class has Q_OBJECT and is declared in a .cpp file, so moc's output has to be included below,
// after the class. Without it the meta-object code is missing at link time.
ORVANE_TEST_MAIN(TstInstallmentCollection)
#include "tst_installmentcollection.moc"
