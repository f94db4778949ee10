/*
 * Edits and deletes payments that are already posted and checks that the account posting, its row
 * in payment_links, the paid or due figure of the document and the account balance all follow
 * together. A test seeds a document with its paid amount, posts a payment with pay(), then calls
 * updateInvoicePayment() or deleteInvoicePayment() with the posting's id. pay() leaves the
 * document's paid amount alone, so the seeded figure must already include the payment. Refusals
 * are checked by their exact text and, in several tests, by the stored rows being as before.
 */
#include "duesfixture.h"
#include "support/testmain.h"

using namespace DuesFixture;

namespace {

// A payment posted the way the documents post theirs; its id, 0 on failure.
int pay(int account, double amount, bool incoming, const QString& key, const QString& date = QStringLiteral("2024-05-01"),
        const QString& type = QStringLiteral("Sell"))
{
    QString err;
    // One call writes the posting and its link. The key fills both reference arguments, and an
    // incoming payment is booked as a credit, an outgoing one as a debit.
    if (!dm().linkPaymentToAccount(account, amount, incoming, type, QStringLiteral("Payment"), QStringLiteral("Cash"),
                                   key, key, &err, date)) {
        // Callers see just the 0, so the reason is printed here.
        qWarning().noquote() << "payment failed:" << err;
        return 0;
    }
    // The newest row is the one just posted, which holds as long as nothing else writes between
    // the two statements.
    return scalar(QStringLiteral("SELECT MAX(id) FROM account_transactions")).toInt();
}

// Looks the link up by the id of its posting, not by reference, because several payments may share
// one reference.
double linkAmount(int transactionId)
{
    return num(QStringLiteral("SELECT amount FROM payment_links WHERE transaction_id=?"), {transactionId});
}

} // namespace

class TstInvoicePaymentEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(resetDues()); }

    // In updateInvoicePayment() an account of 0 keeps the account and an empty date keeps the
    // date, so the calls here change amount, method and note alone.
    void editWithinTheInvoiceTotal()
    {
        // Total 1000: this payment of 500 and 400 of other payments.
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 900}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        const int tx = pay(cash, 500, true, QStringLiteral("S-1"));
        QVERIFY(tx > 0);
        QString err;
        // The others have covered 900 - 500 = 400, and 700 + 400 = 1100 is over the total of 1000.
        // The refusal must leave the paid amount at 900.
        QVERIFY(!dm().updateInvoicePayment(tx, 700, QStringLiteral("Cash"), QString(), 0, QString(), &err));
        QCOMPARE(err, QStringLiteral("The new amount is too high. The invoice total is ৳ 1000.00 and the other payments "
                                     "already cover ৳ 400.00."));
        QCOMPARE(salePaid(QStringLiteral("S-1")), 900.0);

        // 600.005 + 400 is 0.005 over the total and is still accepted, so the limit has a small
        // tolerance. The amount is stored unrounded in the posting, the link and the invoice,
        // while method and note are trimmed.
        QVERIFY2(dm().updateInvoicePayment(tx, 600.005, QStringLiteral(" Card "), QStringLiteral(" fixed "), 0, QString(),
                                           &err),
                 qPrintable(err));
        QCOMPARE(salePaid(QStringLiteral("S-1")), 1000.005);
        QCOMPARE(num(QStringLiteral("SELECT credit FROM account_transactions WHERE id=?"), {tx}), 600.005);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method || '|' || note FROM account_transactions WHERE id=?"), {tx})
                     .toString(),
                 QStringLiteral("Card|fixed"));
        QCOMPARE(linkAmount(tx), 600.005);
        QCOMPARE(dm().getAccountBalance(cash), 600.005);
        QVERIFY(outboxCount(QStringLiteral("sale")) >= 1);
    }

    // The sixth value of the sale is a discount of 50 given on its due. It counts as covered
    // money: 900 - 500 + 50 = 450, so this payment may grow to 550 and no further. 560 is refused
    // and exactly 550 goes through.
    void aDueDiscountCountsAgainstTheTotal()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 900, 50}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        const int tx = pay(cash, 500, true, QStringLiteral("S-1"));
        QString err;
        QVERIFY(!dm().updateInvoicePayment(tx, 560, QStringLiteral("Cash"), QString(), 0, QString(), &err));
        QCOMPARE(err, QStringLiteral("The new amount is too high. The invoice total is ৳ 1000.00 and the other payments "
                                     "already cover ৳ 450.00."));
        QVERIFY(dm().updateInvoicePayment(tx, 550, QStringLiteral("Cash"), QString(), 0, QString(), &err));
    }

    // Money paid out stays on the debit side when its amount is edited. Raising the refund from 50
    // to 80 lowers the paid amount by the difference, 400 - 30 = 370, and leaves 1000 - 80 = 920
    // in the account.
    void aRefundStaysARefund()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 400}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        const int refund = pay(cash, 50, false, QStringLiteral("S-1"));
        QString err;
        QVERIFY2(dm().updateInvoicePayment(refund, 80, QStringLiteral("Cash"), QString(), 0, QString(), &err),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE id=?"), {refund}), 80.0);
        QCOMPARE(num(QStringLiteral("SELECT credit FROM account_transactions WHERE id=?"), {refund}), 0.0);
        QCOMPARE(salePaid(QStringLiteral("S-1")), 370.0);
        QCOMPARE(dm().getAccountBalance(cash), 920.0);

        // The extra money taken out must be there.
        const int poor = fundedAccount(QStringLiteral("Poor"), 60);
        // 60 less the refund of 50 leaves 10. Raising the refund to 80 takes 30 more, and 10 - 30
        // is the -20 of the message.
        const int small = pay(poor, 50, false, QStringLiteral("S-1"));
        QVERIFY(!dm().updateInvoicePayment(small, 80, QStringLiteral("Cash"), QString(), 0, QString(), &err));
        QCOMPARE(err, QStringLiteral("This change would make the account balance negative (৳ -20.00)."));
    }

    void movingChecksBothAccounts_data()
    {
        QTest::addColumn<double>("oldMoney");   // in the old account besides the payment
        QTest::addColumn<double>("newMoney");   // in the target account
        QTest::addColumn<bool>("refund");
        QTest::addColumn<QString>("message");   // empty: the move is made

        // The payment brought in 500 and 100 was then withdrawn, so the account holds 400; taking
        // the 500 away would leave -100.
        QTest::newRow("old account would go negative") << -100.0 << 0.0 << false
                                                       << "Moving this payment would make the old account balance "
                                                          "negative (৳ -100.00).";
        // A refund takes its money from the account it is moved to, so here the new account is the
        // one that must hold the 50.
        QTest::newRow("refund into an empty account") << 500.0 << 0.0 << true
                                                      << "The selected account does not have enough balance (৳ -50.00).";
        // Both moves that succeed leave an account at exactly zero, which is allowed: the old
        // account here, the new one in the next row.
        QTest::newRow("payment moves") << 0.0 << 0.0 << false << "";
        QTest::newRow("refund moves to a funded account") << 0.0 << 50.0 << true << "";
    }

    void movingChecksBothAccounts()
    {
        QFETCH(double, oldMoney);
        QFETCH(double, newMoney);
        QFETCH(bool, refund);
        QFETCH(QString, message);
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 500}));
        // A refund needs its own 50 on top, so that oldMoney is what remains once it has been paid
        // out.
        const int oldAccount = fundedAccount(QStringLiteral("Old"), qMax(0.0, oldMoney) + (refund ? 50 : 0));
        const int tx = pay(oldAccount, refund ? 50 : 500, !refund, QStringLiteral("S-1"));
        // An account cannot be funded with a negative sum, so the shortfall is made by a
        // withdrawal, after the payment has brought money in.
        if (oldMoney < 0)
            QVERIFY(pay(oldAccount, -oldMoney, false, QStringLiteral("WITHDRAW"), QString(), QStringLiteral("Withdraw")) > 0);
        const int newAccount = fundedAccount(QStringLiteral("New"), newMoney);

        QString err;
        // Amount and method stay the same, so a refusal can come from the change of account alone.
        const bool moved = dm().updateInvoicePayment(tx, refund ? 50 : 500, QStringLiteral("Cash"), QString(), newAccount,
                                                     QString(), &err);
        QCOMPARE(moved, message.isEmpty());
        QCOMPARE(err, message);
        // The posting and its link must name the same account in either case: both move, or both
        // stay.
        QCOMPARE(scalar(QStringLiteral("SELECT account_id FROM account_transactions WHERE id=?"), {tx}).toInt(),
                 moved ? newAccount : oldAccount);
        QCOMPARE(scalar(QStringLiteral("SELECT account_id FROM payment_links WHERE transaction_id=?"), {tx}).toInt(),
                 moved ? newAccount : oldAccount);
    }

    void aClosedOrForeignAccountIsNotATarget()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 500}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        const int tx = pay(cash, 500, true, QStringLiteral("S-1"));
        const int closed = addAccount(QStringLiteral("Closed"), 0, 0, QStringLiteral("Asset"), 1);
        const int foreign = addAccount(QStringLiteral("Dhaka"), world().otherBranch);
        QString err;
        // The move is refused in the same words whether the account is closed or belongs to
        // another branch.
        for (int target : {closed, foreign}) {
            QVERIFY(!dm().updateInvoicePayment(tx, 500, QStringLiteral("Cash"), QString(), target, QString(), &err));
            QCOMPARE(err, QStringLiteral("The selected account is not available."));
        }
    }

    void aDateChangeKeepsTheTime_data()
    {
        QTest::addColumn<QString>("oldTime");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("newTime"); // empty: refused

        QTest::newRow("time kept") << "2024-05-01 14:22:05" << "2024-05-03" << "2024-05-03 14:22:05";
        // A stored date without a time gets midnight when the day changes, but the next row shows
        // that giving the same day again rewrites nothing.
        QTest::newRow("date only gets midnight") << "2024-05-01" << "2024-05-03" << "2024-05-03 00:00:00";
        QTest::newRow("same date untouched") << "2024-05-01" << "2024-05-01" << "2024-05-01";
        QTest::newRow("no date keeps it") << "2024-05-01 14:22:05" << "" << "2024-05-01 14:22:05";
        // The date must be written in full as yyyy-MM-dd; a readable date in another form is
        // refused, not converted.
        QTest::newRow("no leading zeros") << "2024-05-01 14:22:05" << "2024-5-3" << "";
        QTest::newRow("slashes") << "2024-05-01 14:22:05" << "2024/05/03" << "";
    }

    void aDateChangeKeepsTheTime()
    {
        QFETCH(QString, oldTime);
        QFETCH(QString, date);
        QFETCH(QString, newTime);
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 500}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        const int tx = pay(cash, 500, true, QStringLiteral("S-1"));
        // Written straight into the table, so the row starts with exactly the text under test,
        // including the form with no time.
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET transaction_time=? WHERE id=?"), {oldTime, tx}));
        QString err;
        QCOMPARE(dm().updateInvoicePayment(tx, 500, QStringLiteral("Cash"), QString(), 0, date, &err), !newTime.isEmpty());
        if (newTime.isEmpty()) {
            QCOMPARE(err, QStringLiteral("Enter a valid payment date."));
            // After a refusal the old time must still be there, so one comparison serves both
            // outcomes.
            newTime = oldTime;
        }
        QCOMPARE(scalar(QStringLiteral("SELECT transaction_time FROM account_transactions WHERE id=?"), {tx}).toString(),
                 newTime);
    }

    void paymentsSharingAReferenceKeepTheirOwnLinks()
    {
        // Undated postings of a sale and its later top-up both carry the bare sale number.
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 500}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        // The 300 and the 200 make up the 500 the sale was seeded with as paid.
        const int first = pay(cash, 300, true, QStringLiteral("S-1"), QString());
        const int topUp = pay(cash, 200, true, QStringLiteral("S-1"), QString());
        // Makes sure the two really share a reference; if they did not, the checks below would
        // prove nothing about telling them apart.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(DISTINCT reference) FROM account_transactions WHERE id IN (?,?)"),
                        {first, topUp})
                     .toInt(),
                 1);
        QString err;
        QVERIFY2(dm().updateInvoicePayment(topUp, 250, QStringLiteral("Cash"), QString(), 0, QString(), &err),
                 qPrintable(err));
        QCOMPARE(linkAmount(first), 300.0);
        QCOMPARE(linkAmount(topUp), 250.0);
        // The paid amount went from 500 to 550 with the edit, and deleting the 250 brings it to
        // 300, the first payment alone. One link has to remain.
        QVERIFY2(dm().deleteInvoicePayment(topUp, &err), qPrintable(err));
        QCOMPARE(linkAmount(first), 300.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM payment_links")), 1.0);
        QCOMPARE(salePaid(QStringLiteral("S-1")), 300.0);

        // Links of older files name no posting: only the one of this posting's account and
        // amount is its own.
        QVERIFY(exec(QStringLiteral("DELETE FROM payment_links")));
        const int a = pay(cash, 120, true, QStringLiteral("S-2"), QString());
        const int b = pay(cash, 80, true, QStringLiteral("S-2"), QString());
        QVERIFY(addSale({QStringLiteral("S-2"), {}, {}, 1000, 200}));
        // Cuts the tie between link and posting, so the edit must find the link by account and
        // amount.
        QVERIFY(exec(QStringLiteral("UPDATE payment_links SET transaction_id=NULL")));
        // The posting holds 80 before the edit, which picks the link of 80 and turns it into 90.
        // Going by the reference alone could hit the link of 120, so both amounts are checked.
        QVERIFY2(dm().updateInvoicePayment(b, 90, QStringLiteral("Cash"), QString(), 0, QString(), &err), qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE pay_ref='S-2' AND amount=120")), 1.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE pay_ref='S-2' AND amount=90")), 1.0);
        QVERIFY(a > 0);
    }

    // Deletes an incoming payment of a job and an outgoing one of an asset. The job loses what it
    // had received, the asset owes more again, and the account returns to its opening 5000: 5000 +
    // 200 - 500, then both undone.
    void deletingLowersThePaidAmount()
    {
        QVERIFY(addCustomer(QStringLiteral("C-1")));
        // The job counts its 200 both as advance and as paid amount, and deleting the payment has
        // to clear both. A sum of 200 below would mean that one of them was missed.
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, estimated_cost, advance, paid_amount) "
                                    "VALUES ('J-1', 'C-1', 500, 200, 200)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, initial_due, due_amount, "
                                    "branch_id) VALUES ('AST-1', 'Fridge', 5000, 3000, 1000, ?)"),
                     {branch()}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const int job = pay(cash, 200, true, QStringLiteral("J-1"), QStringLiteral("2024-05-01"),
                            QStringLiteral("Job Advance"));
        const int asset = pay(cash, 500, false, QStringLiteral("AST-1-PAY-20240501101010"), QStringLiteral("2024-05-01"),
                              QStringLiteral("Fixed Asset Payment"));
        // The payment's key is the asset code with a suffix, so the link is given the plain code
        // to lead the deletion to the asset.
        QVERIFY(exec(QStringLiteral("UPDATE payment_links SET invoice_ref='AST-1' WHERE transaction_id=?"), {asset}));
        QString err;
        QVERIFY2(dm().deleteInvoicePayment(job, &err), qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT paid_amount + advance FROM jobsheets")), 0.0);
        QVERIFY2(dm().deleteInvoicePayment(asset, &err), qPrintable(err));
        // Paid on the due was 2000; 1500 of it remains.
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM assets")), 1500.0);
        QCOMPARE(dm().getAccountBalance(cash), 5000.0);
        // Each deleted posting is queued once as a delete.
        QCOMPARE(outboxCount(QStringLiteral("account_transactions"), QStringLiteral("delete")), 2);
    }

    void deletingMustNotEmptyTheAccount()
    {
        QVERIFY(addSale({QStringLiteral("S-1"), {}, {}, 1000, 500}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        const int tx = pay(cash, 500, true, QStringLiteral("S-1"));
        // 500 came in and 400 was spent, so 100 is left. Without the payment the account would be
        // at -400, and the deletion is refused with the sale's paid amount and both postings
        // untouched.
        QVERIFY(pay(cash, 400, false, QStringLiteral("EXP-1"), QString(), QStringLiteral("Expense")) > 0);
        QString err;
        QVERIFY(!dm().deleteInvoicePayment(tx, &err));
        QCOMPARE(err, QStringLiteral("This change would make the account balance negative (৳ -400.00)."));
        QCOMPARE(salePaid(QStringLiteral("S-1")), 500.0);
        QCOMPARE(postingCount(), 2);
    }

    void onlySingleInvoicePaymentsAreEdited()
    {
        QVERIFY(addCustomer(QStringLiteral("C-1")));
        QVERIFY(addSale({QStringLiteral("S-1"), QStringLiteral("C-1"), {}, 1000, 0}));
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        QString err;
        // Money collected on a customer's due is posted under a reference made from the customer,
        // not from a sale, so there is no one invoice to correct, even though the customer has a
        // single sale here.
        QVERIFY(dm().collectCustomerDue(QStringLiteral("C-1"), 100, QStringLiteral("Cash"), &err, 0,
                                        QStringLiteral("2024-05-01"), cash));
        const int due = postingByReference(QStringLiteral("C-1-DUE-"));
        QVERIFY(!dm().updateInvoicePayment(due, 50, QStringLiteral("Cash"), QString(), 0, QString(), &err));
        QCOMPARE(err, QStringLiteral("This payment is not linked to a single invoice, so it cannot be edited here."));
        QVERIFY(!dm().deleteInvoicePayment(due, &err));
        QCOMPARE(err, QStringLiteral("This payment is not linked to a single invoice, so it cannot be deleted here."));

        const int tx = pay(cash, 10, true, QStringLiteral("S-1"));
        // More than zero, yet too small to count as an amount, so it is refused just as zero would
        // be.
        QVERIFY(!dm().updateInvoicePayment(tx, 0.0001, QStringLiteral("Cash"), QString(), 0, QString(), &err));
        QCOMPARE(err, QStringLiteral("Amount must be greater than zero."));
        // The edit to 20 would fit the invoice, so the mode is the one reason for the refusal. It
        // is switched on last because the steps above need to write.
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(!dm().updateInvoicePayment(tx, 20, QStringLiteral("Cash"), QString(), 0, QString(), &err));
        QCOMPARE(err, QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only."));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstInvoicePaymentEdits)
#include "tst_invoicepaymentedits.moc"
