/*
 * Checks how a customer's due is worked out, collected, settled from advances, edited and
 * reversed, by comparing the rows left in the database with figures worked by hand. Many tests
 * start from workedExample(), make a payment through dm(), find its posting by the start of its
 * reference, and hand that posting's id to the calls that inspect, replace or delete the payment.
 * The tests share one database and one branch context, so init() has to clear the rows before each
 * of them. Two tests also watch the SQL that runs, to hold the reads to the customers concerned.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "support/statementcounter.h"

#include <QRegularExpression>

using namespace DuesFixture;

namespace {

const QString kCustomer = QStringLiteral("CUS00001");

// Opening due 30, older invoice A open 50, newer invoice B open 100.
bool workedExample()
{
    // She owes 30 + 50 + 100 = 180 in all, the figure many tests below start from. The && chain
    // stops at the first row that can't be added, and the caller's QVERIFY reports it.
    return addCustomer(kCustomer) && setCustomerOpening(kCustomer, 30)
        && addSale({QStringLiteral("A"), kCustomer, QStringLiteral("2024-01-01 09:00:00"), 50})
        && addSale({QStringLiteral("B"), kCustomer, QStringLiteral("2024-02-01 09:00:00"), 100});
}

} // namespace

class TstCustomerDues : public QObject
{
    Q_OBJECT

    // The settlement records as document|paid|discount|source (|identity), by document.
    static QStringList settled(bool withIdentity = false)
    {
        QStringList rows;
        QSqlQuery q(dm().database());
        // printf fixes two decimals, so 45 reads as "45.00" and rows can be compared as text.
        // Sorting by document and then id keeps the list in the same order from run to run.
        q.exec(QStringLiteral("SELECT document_id, printf('%.2f', paid_part), printf('%.2f', discount_part), source, "
                              "sync_uid FROM due_settlements ORDER BY document_id, id"));
        while (q.next())
            rows << QStringList{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()}
                            .join(QLatin1Char('|'))
                        + (withIdentity ? QLatin1Char('|') + q.value(4).toString() : QString());
        return rows;
    }

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        // settled() reads the whole table, so records from one test would otherwise appear in the
        // next one's list.
        QVERIFY(exec(QStringLiteral("DELETE FROM due_settlements")));
    }

    void dueCountsDiscountsAdvancesAndNeverGoesNegative()
    {
        QVERIFY(addCustomer(kCustomer));
        QVERIFY(setCustomerOpening(kCustomer, 40, 10));
        QVERIFY(addSale({QStringLiteral("S1"), kCustomer, {}, 100, 30, 20}));  // open 50
        QVERIFY(addSale({QStringLiteral("S2"), kCustomer, {}, 100, 120}));     // overpaid counts 0
        // The opening balance leaves 40 - 10 = 30, S1 leaves 50 and S2 counts 0, which makes 80.
        // The 20 overpaid on S2 is not taken off S1.
        QCOMPARE(dm().getCustomerDue(kCustomer), 80.0);
        QCOMPARE(dm().getCustomerDue(QStringLiteral("   ")), 0.0);

        // An open order's advance counts against what she owes but is kept for its own sale;
        // cancelled, it is hers to spend.
        QVERIFY(addOrderAdvance(QStringLiteral("SO-1"), kCustomer, 500));
        // The open order's 500 is not free to spend on other invoices, yet it already lowers the
        // due: 80 - 500 stops at 0.
        QCOMPARE(dm().getCustomerUnappliedAdvance(kCustomer), 0.0);
        QCOMPARE(dm().getCustomerDue(kCustomer), 0.0);
        QString err;
        QVERIFY2(dm().reconcileCustomerAdvances(&err, kCustomer), qPrintable(err));
        QCOMPARE(salePaid(QStringLiteral("S1")), 30.0);
        QCOMPARE(num(QStringLiteral("SELECT COALESCE(SUM(advance_applied),0) FROM customer_branch_balances")), 0.0);
        QVERIFY(exec(QStringLiteral("UPDATE sale_orders SET status='Cancelled' WHERE order_id='SO-1'")));
        QCOMPARE(dm().getCustomerUnappliedAdvance(kCustomer), 500.0);
        QCOMPARE(dm().getCustomerDue(kCustomer), 0.0);

        // The owner in All Branches mode sees every branch.
        QVERIFY(exec(QStringLiteral("DELETE FROM sale_orders")));
        // With the orders gone the due is 80 again, and the 25 owed in the other branch makes 105
        // once all branches are read.
        QVERIFY(addSale({QStringLiteral("S3"), kCustomer, {}, 25, 0, 0, 0, world().otherBranch}));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(dm().getCustomerDue(kCustomer), 105.0);
    }

    // A customer's due reads that customer's rows through indexes that lead with the
    // customer, never a branch's every sale, quotation or order, whatever statistics the
    // file has or lacks.
    void dueReadsTheCustomersOwnRows()
    {
        QVERIFY(workedExample());
        // Attached after the rows are added, so the plans below come from the reading of the due.
        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        QCOMPARE(dm().getCustomerDue(kCustomer), 180.0);
        const QString plans = counter.plans(dm().database(), QStringLiteral("FROM sales"));
        // Both columns must be part of the index search; a search by customer alone would also
        // walk her sales in other branches.
        QVERIFY2(plans.contains(QStringLiteral("USING INDEX idx_sales_customer_branch_date (customer_id=? AND branch_id=?)")),
                 qPrintable(plans));
        for (const char* index : {"idx_quotations_customer_branch", "idx_sale_orders_customer_branch"})
            QVERIFY2(plans.contains(QLatin1String(index)), qPrintable(plans));
        // "(branch_id=?)", with the bracket straight before it, is a search by branch alone; the
        // wanted plan has "AND" in front of branch_id and doesn't match. The pattern refuses a
        // scan of any table but lets "SCAN CONSTANT ROW" pass, as that reads no table.
        QVERIFY2(!plans.contains(QStringLiteral("(branch_id=?)")) && !plans.contains(QRegularExpression(QStringLiteral("SCAN (?!CONSTANT ROW)"))),
                 qPrintable(plans));
    }

    // The payment settles 100, of which 10 is discount, so a tenth of each share is discount. The
    // opening balance takes 30 (27 + 3), A takes 50 (45 + 5) and B gets the last 20 (18 + 2).
    void workedAllocationAndItsExactReversal()
    {
        QVERIFY(workedExample());
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QString err;
        QVERIFY2(dm().collectCustomerDue(kCustomer, 90, QStringLiteral("Cash"), &err, 10, QStringLiteral("2024-03-05"),
                                         cash),
                 qPrintable(err));

        // The opening balance counts the whole 30 as paid, its 3 of discount included, unlike an
        // invoice, which keeps the two parts apart.
        QCOMPARE(customerOpeningPaid(kCustomer), 30.0);
        QCOMPARE(salePaid(QStringLiteral("A")), 45.0);
        QCOMPARE(saleDiscount(QStringLiteral("A")), 5.0);
        QCOMPARE(salePaid(QStringLiteral("B")), 18.0);
        QCOMPARE(saleDiscount(QStringLiteral("B")), 2.0);
        // Each invoice's share is a record of its own, named by the payment, so another
        // device puts the same share on the same invoice.
        QCOMPARE(settled(), (QStringList{QStringLiteral("A|45.00|5.00|partner"), QStringLiteral("B|18.00|2.00|partner")}));
        // The inner join drops a record whose uid names no payment, so a count of 2 shows that
        // both records are tied to one.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM due_settlements d JOIN partner_due_payments p "
                                    "ON p.sync_uid=d.partner_due_uid")),
                 2.0);
        QCOMPARE(num(QStringLiteral("SELECT amount FROM partner_due_payments")), 90.0);
        QCOMPARE(num(QStringLiteral("SELECT discount FROM partner_due_payments")), 10.0);
        QCOMPARE(num(QStringLiteral("SELECT opening_applied FROM partner_due_payments")), 30.0);
        QCOMPARE(scalar(QStringLiteral("SELECT payment_date FROM partner_due_payments")).toString(),
                 QStringLiteral("2024-03-05"));
        // Only the 90 of money reaches the account; the discount does not.
        QCOMPARE(dm().getAccountBalance(cash), 1090.0);

        // The posting's id is what the info, edit and delete calls take, and it is looked up here
        // by the start of its reference.
        const int tx = postingByReference(kCustomer + QStringLiteral("-DUE-"));
        const QVariantMap info = dm().partnerDuePaymentInfo(tx);
        QCOMPARE(info.value(QStringLiteral("kind")).toString(), QStringLiteral("customer_due"));
        QCOMPARE(info.value(QStringLiteral("opening_applied")).toDouble(), 30.0);
        QCOMPARE(info.value(QStringLiteral("ambiguous")).toBool(), false);

        QVERIFY2(dm().deletePartnerDuePayment(tx, &err), qPrintable(err));
        QCOMPARE(customerOpeningPaid(kCustomer), 0.0);
        for (const char* id : {"A", "B"}) {
            QCOMPARE(salePaid(QLatin1String(id)), 0.0);
            QCOMPARE(saleDiscount(QLatin1String(id)), 0.0);
        }
        // Taken back by records of their own: each invoice's records come to nothing.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM due_settlements WHERE source='reversal'")), 2.0);
        // For A the records add up to 45 - 45 and 5 - 5. The half-cent margin allows for rounding
        // in the sums.
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM (SELECT document_id FROM due_settlements GROUP BY document_id "
                                    "HAVING ABS(SUM(paid_part))>0.005 OR ABS(SUM(discount_part))>0.005)")),
                 0.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM payment_links")), 0.0);
        // The payment's posting is gone with it: one posting is left, and the account is back at
        // 1000.
        QCOMPARE(postingCount(), 1);
        QCOMPARE(dm().getAccountBalance(cash), 1000.0);
        QCOMPARE(dm().getCustomerDue(kCustomer), 180.0);
    }

    void reversalKeepsMoneyThatWasThereBefore()
    {
        // A already holds 20 of its own linked payment; the due payment spreads over A and B.
        QVERIFY(workedExample());
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QString err;
        QVERIFY(dm().linkPaymentToAccount(cash, 20, true, QStringLiteral("Sell"), QStringLiteral("Sale"),
                                          QStringLiteral("Cash"), QStringLiteral("A"), QStringLiteral("A"), &err));
        // Brings the invoice into line with the 20 just linked to it, which leaves 30 open on A.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET paid=20 WHERE sale_id='A'")));
        QVERIFY2(dm().collectCustomerDue(kCustomer, 90, QStringLiteral("Cash"), &err, 10, QStringLiteral("2024-03-05"),
                                         cash),
                 qPrintable(err));
        // The 100 now goes 30 to the opening balance, 30 to A (27 + 3) and 40 to B (36 + 4), so
        // A's paid part becomes 20 + 27 = 47.
        QCOMPARE(salePaid(QStringLiteral("A")), 47.0);
        QCOMPARE(saleDiscount(QStringLiteral("A")), 3.0);
        QCOMPARE(salePaid(QStringLiteral("B")), 36.0);
        QCOMPARE(saleDiscount(QStringLiteral("B")), 4.0);

        QVERIFY2(dm().deletePartnerDuePayment(postingByReference(kCustomer + QStringLiteral("-DUE-")), &err),
                 qPrintable(err));
        // The reversal takes off the 27 that this payment had put there; resetting the invoice to
        // 0 would lose the earlier 20.
        QCOMPARE(salePaid(QStringLiteral("A")), 20.0);
        QCOMPARE(saleDiscount(QStringLiteral("A")), 0.0);
        QCOMPARE(salePaid(QStringLiteral("B")), 0.0);
        QCOMPARE(saleDiscount(QStringLiteral("B")), 0.0);
        QCOMPARE(customerOpeningPaid(kCustomer), 0.0);
        QCOMPARE(dm().getAccountBalance(cash), 1020.0);
    }

    void allocationPlacesExactlyTheMoneyAndTheDiscount_data()
    {
        QTest::addColumn<double>("opening");
        QTest::addColumn<QList<double>>("opens"); // oldest first
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        // Given by the row because the opening balance stores one paid figure, from which the
        // discount in it can't be read back.
        QTest::addColumn<double>("openingDiscount"); // the opening balance's cent share

        QTest::newRow("one invoice settled whole") << 0.0 << QList<double>{100} << 90.0 << 10.0 << 0.0;
        // A tenth of each invoice rounds to 3.33, and three of those make 9.99, so rounding each
        // share by itself would lose a cent of the 10.
        QTest::newRow("thirds of a cent") << 0.0 << QList<double>{33.33, 33.33, 33.34} << 90.0 << 10.0 << 0.0;
        QTest::newRow("partly over two") << 0.0 << QList<double>{50, 100} << 60.0 << 15.0 << 0.0;
        QTest::newRow("discount only") << 0.0 << QList<double>{20, 30} << 0.0 << 50.0 << 0.0;
        QTest::newRow("money only") << 0.0 << QList<double>{20, 30} << 45.0 << 0.0 << 0.0;
        // A third of the 30 settled is discount, so each invoice's share is 3.333 and a cent is
        // again left to place.
        QTest::newRow("repeating shares") << 0.0 << QList<double>{10, 10, 10} << 20.0 << 10.0 << 0.0;
        QTest::newRow("opening first") << 30.0 << QList<double>{50, 100} << 90.0 << 10.0 << 3.0;
        // The 60 settled does not fill the opening balance of 100, so the invoice gets nothing and
        // the whole discount belongs to the opening balance.
        QTest::newRow("opening takes all") << 100.0 << QList<double>{40} << 50.0 << 10.0 << 10.0;
    }

    void allocationPlacesExactlyTheMoneyAndTheDiscount()
    {
        QFETCH(double, opening);
        QFETCH(QList<double>, opens);
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(double, openingDiscount);

        QVERIFY(addCustomer(kCustomer));
        if (opening > 0)
            QVERIFY(setCustomerOpening(kCustomer, opening));
        // The dates run from the 10th upwards, so the list's order is also the invoices' order by
        // age.
        for (int i = 0; i < opens.size(); ++i)
            QVERIFY(addSale({QStringLiteral("S%1").arg(i), kCustomer, QStringLiteral("2024-01-%1").arg(i + 10), opens.at(i)}));
        QString err;
        QVERIFY2(dm().collectCustomerDue(kCustomer, amount, QStringLiteral("Cash"), &err, discount), qPrintable(err));

        const double cash = num(QStringLiteral("SELECT COALESCE(SUM(paid),0) FROM sales"));
        const double forgiven = num(QStringLiteral("SELECT COALESCE(SUM(due_discount),0) FROM sales"));
        const double openingApplied = num(QStringLiteral("SELECT COALESCE(SUM(opening_balance_paid),0) FROM "
                                                         "customer_branch_balances"));
        // In the "opening first" row the invoices take 63 of money and the opening balance is
        // marked with 30, 3 of it discount: 63 + 30 - 3 = 90.
        QVERIFY2(qAbs(cash + openingApplied - openingDiscount - amount) < 0.005, qPrintable(QString::number(cash)));
        QVERIFY2(qAbs(forgiven + openingDiscount - discount) < 0.005, qPrintable(QString::number(forgiven)));
        // The sums above could still come out right with one invoice settled past its total and
        // another left short, so the rows themselves are checked as well.
        QVERIFY(num(QStringLiteral("SELECT COUNT(*) FROM sales WHERE total - paid - due_discount < -0.005")) == 0);
        QVERIFY(num(QStringLiteral("SELECT COUNT(*) FROM sales WHERE paid < 0 OR due_discount < 0")) == 0);
    }

    void collectionRefusals_data()
    {
        QTest::addColumn<QString>("customer");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("message");

        // The due is 180 in each row, so this amount is one cent too much, while the amounts of 10
        // further down would fit and are refused for other reasons.
        QTest::newRow("a cent over the due") << kCustomer << 180.01 << 0.0 << "" << "Amount exceeds total due (180.00).";
        QTest::newRow("blank customer") << "  " << 10.0 << 0.0 << "" << "Invalid customer or amount.";
        // Amount and discount together make 4, so a check on their sum alone would let this
        // through.
        QTest::newRow("negative amount") << kCustomer << -1.0 << 5.0 << "" << "Invalid customer or amount.";
        QTest::newRow("nothing to settle") << kCustomer << 0.00005 << -3.0 << "" << "Invalid customer or amount.";
        // An empty date stands for none given and is accepted in other tests. A date that is given
        // needs its leading zeros and nothing after the day.
        QTest::newRow("date without zeros") << kCustomer << 10.0 << 0.0 << "2024-2-5" << "Enter a valid payment date.";
        QTest::newRow("date with a time") << kCustomer << 10.0 << 0.0 << "2024-02-05T10:00"
                                          << "Enter a valid payment date.";
    }

    void collectionRefusals()
    {
        QFETCH(QString, customer);
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(QString, date);
        QFETCH(QString, message);
        QVERIFY(workedExample());
        QString err;
        QVERIFY(!dm().collectCustomerDue(customer, amount, QStringLiteral("Cash"), &err, discount, date));
        QCOMPARE(err, message);
        QCOMPARE(customerOpeningPaid(kCustomer), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT SUM(paid) + SUM(due_discount) FROM sales")), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 0.0);
    }

    void aRefusedPostingLeavesTheDueUnchanged()
    {
        QVERIFY(workedExample());
        // The account is one that refuses postings. The 60 collected below is well within the due,
        // so the failure comes from the account and not from the amount.
        const int closed = addAccount(QStringLiteral("Old till"), 0, 0, QStringLiteral("Asset"), 1);
        // C is entered without a date, a paid part or a discount, and its 40 still counts: 180 +
        // 40 = 220.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, total, branch_id) VALUES ('C', ?, 40, ?)"),
                     {kCustomer, branch()}));
        QString err;
        QVERIFY(!dm().collectCustomerDue(kCustomer, 60, QStringLiteral("Cash"), &err, 0, QString(), closed));
        QCOMPARE(err, QStringLiteral("The selected account is not available."));
        QCOMPARE(dm().getCustomerDue(kCustomer), 220.0);
        QCOMPARE(customerOpeningPaid(kCustomer), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 0.0);
        // No invoice has changed, so none may be queued in the outbox either.
        QCOMPARE(outboxCount(QStringLiteral("sale")), 0);

        QVERIFY(!dm().collectSaleDue(QStringLiteral("A"), 20, QStringLiteral("Cash"), &err, 0, closed));
        QCOMPARE(salePaid(QStringLiteral("A")), 0.0);
    }

    void saleCollectionTolerance_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("discount");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("discount only settles") << 0.0 << 5.0 << true;
        // The invoice has 200 - 70 - 9.5 = 120.5 open. An excess of 0.008 passes and one of 0.01
        // does not, so the margin is less than a full cent.
        QTest::newRow("within the cent tolerance") << 120.508 << 0.0 << true;
        QTest::newRow("due plus a cent") << 120.51 << 0.0 << false;
        QTest::newRow("next to nothing") << 0.00005 << 0.0 << false;
        // The two add up to 5, which is within the range, yet negative money is refused whatever
        // the discount makes of the sum.
        QTest::newRow("negative money") << -5.0 << 10.0 << false;
    }

    void saleCollectionTolerance()
    {
        QFETCH(double, amount);
        QFETCH(double, discount);
        QFETCH(bool, accepted);
        QVERIFY(addCustomer(kCustomer));
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, total, paid, due_discount, payment_method, "
                                    "branch_id) VALUES ('S1', ?, 200, 70, 9.5, 'Card', ?)"),
                     {kCustomer, branch()}));
        QString err;
        QCOMPARE(dm().collectSaleDue(QStringLiteral("S1"), amount, QStringLiteral("Cash"), &err, discount), accepted);
        if (!accepted) {
            QCOMPARE(err, QStringLiteral("Collection + discount must be between 0 and 120.50."));
            QCOMPARE(salePaid(QStringLiteral("S1")), 70.0);
            return;
        }
        // The paid part grows by the amount as given, so 120.508 makes it 190.508, not rounded to
        // cents.
        QCOMPARE(salePaid(QStringLiteral("S1")), 70.0 + amount);
        QCOMPARE(saleDiscount(QStringLiteral("S1")), 9.5 + discount);
        // The invoice takes over the new method only when money was received; a discount alone
        // leaves it at Card.
        QCOMPARE(scalar(QStringLiteral("SELECT payment_method FROM sales")).toString(),
                 amount > 0 ? QStringLiteral("Cash") : QStringLiteral("Card"));
        QCOMPARE(outboxCount(QStringLiteral("sale")), 1);
    }

    void advancesSettleOpeningThenOldestInvoices()
    {
        QVERIFY(addCustomer(kCustomer));
        QVERIFY(setCustomerOpening(kCustomer, 30));
        QVERIFY(addSale({QStringLiteral("OLD"), kCustomer, QStringLiteral("2024-01-01"), 50}));
        QVERIFY(addSale({QStringLiteral("NEW"), kCustomer, QStringLiteral("2024-02-01"), 40}));
        // Settled by a due discount: no advance goes there although total - paid is positive.
        QVERIFY(addSale({QStringLiteral("DISC"), kCustomer, QStringLiteral("2023-12-01"), 10, 0, 10}));
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-1"), kCustomer, 100));

        QString err;
        // DISC is the oldest invoice but has nothing open, so it is passed over. The 100 goes 30
        // to the opening balance, 50 to OLD and the last 20 to NEW.
        QVERIFY2(dm().reconcileCustomerAdvances(&err), qPrintable(err));
        QCOMPARE(customerOpeningPaid(kCustomer), 30.0);
        // What the advance paid is noted where it went: 30 on the balance, 50 on OLD and 20 on
        // NEW. Together they use up the 100, which is why no advance is left below.
        QCOMPARE(num(QStringLiteral("SELECT advance_applied FROM customer_branch_balances")), 30.0);
        QCOMPARE(salePaid(QStringLiteral("OLD")), 50.0);
        QCOMPARE(saleAdvance(QStringLiteral("OLD")), 50.0);
        QCOMPARE(salePaid(QStringLiteral("NEW")), 20.0);
        QCOMPARE(saleAdvance(QStringLiteral("NEW")), 20.0);
        QCOMPARE(salePaid(QStringLiteral("DISC")), 0.0);
        QCOMPARE(dm().getCustomerUnappliedAdvance(kCustomer), 0.0);
        QCOMPARE(outboxCount(QStringLiteral("customer")), 1);
        QCOMPARE(outboxCount(QStringLiteral("sale")), 2);

        // Nothing left to apply: a second run changes nothing.
        QVERIFY(dm().reconcileCustomerAdvances(&err));
        // NEW still has 20 open, so it would gain more here if the first run had not counted the
        // advance as used.
        QCOMPARE(salePaid(QStringLiteral("NEW")), 20.0);

        // Each invoice's share of the advance is a record of its own, and another file that
        // applies the same advance from the same records names its records alike, so two
        // devices that each applied it end with one record per invoice, not two.
        const QStringList applied = settled(true);
        QCOMPARE(applied.size(), 2);
        QVERIFY(applied.at(0).startsWith(QLatin1String("NEW|20.00|0.00|advance|")));
        QVERIFY(applied.at(1).startsWith(QLatin1String("OLD|50.00|0.00|advance|")));
        QVERIFY(resetDues());
        QVERIFY(exec(QStringLiteral("DELETE FROM due_settlements")));
        QVERIFY(addCustomer(kCustomer));
        QVERIFY(setCustomerOpening(kCustomer, 30));
        QVERIFY(addSale({QStringLiteral("OLD"), kCustomer, QStringLiteral("2024-01-01"), 50}));
        QVERIFY(addSale({QStringLiteral("NEW"), kCustomer, QStringLiteral("2024-02-01"), 40}));
        QVERIFY(addSale({QStringLiteral("DISC"), kCustomer, QStringLiteral("2023-12-01"), 10, 0, 10}));
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-1"), kCustomer, 100));
        QVERIFY2(dm().reconcileCustomerAdvances(&err), qPrintable(err));
        // The same rows were entered again after a reset, so equal lists mean that the identities
        // follow from the records and not from chance or the clock.
        QCOMPARE(settled(true), applied);
    }

    void reconciliationReadsOnlyCustomersWithAnAdvanceLeft()
    {
        // Forty customers with open invoices and no advance, one with an advance left, and
        // one whose advance was used up already.
        for (int i = 0; i < 40; ++i) {
            // These customers are here for the statement count: a run that read the invoices of
            // each customer in turn would need far more than the two reads allowed below.
            const QString id = QStringLiteral("N%1").arg(i);
            QVERIFY(addCustomer(id));
            QVERIFY(addSale({QStringLiteral("NS%1").arg(i), id, {}, 100}));
        }
        QVERIFY(addCustomer(QStringLiteral("USED")));
        // Her 60 paid came wholly from an advance, and the order below brings in just 60. Nothing
        // is left to place, although 40 is still open on the invoice.
        QVERIFY(addSale({QStringLiteral("US"), QStringLiteral("USED"), {}, 100, 60, 0, 60}));
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-U"), QStringLiteral("USED"), 60));
        QVERIFY(addCustomer(kCustomer));
        QVERIFY(addSale({QStringLiteral("K"), kCustomer, {}, 100}));
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-K"), kCustomer, 25));
        // The same customer's advance in another branch stays there.
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-X"), QStringLiteral("N1"), 70, world().otherBranch));

        StatementCounter counter(dm().database());
        QVERIFY(counter.isAttached());
        QString err;
        QVERIFY2(dm().reconcileCustomerAdvances(&err), qPrintable(err));
        QCOMPARE(counter.count(QStringLiteral("FROM sales WHERE customer_id")), 2); // its advance, its invoices
        QCOMPARE(salePaid(QStringLiteral("K")), 25.0);
        QCOMPARE(salePaid(QStringLiteral("US")), 60.0);
        // N1's invoice NS1 is among these, so the sum also shows that her 70 in the other branch
        // was not spent here.
        QCOMPARE(num(QStringLiteral("SELECT SUM(paid) FROM sales WHERE sale_id LIKE 'NS%'")), 0.0);

        // Asked for one customer, only that one is looked at.
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-2"), QStringLiteral("N2"), 10));
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-3"), QStringLiteral("N3"), 10));
        // N2 has 10 waiting as well, and the run for N3 must leave it where it is.
        QVERIFY(dm().reconcileCustomerAdvances(&err, QStringLiteral("N3")));
        QCOMPARE(salePaid(QStringLiteral("NS3")), 10.0);
        QCOMPARE(salePaid(QStringLiteral("NS2")), 0.0);
    }

    void reconciliationIsReadOnlyOutsideAWritableBranch()
    {
        QVERIFY(addCustomer(kCustomer));
        QVERIFY(addSale({QStringLiteral("K"), kCustomer, {}, 100}));
        QVERIFY(addCancelledOrderAdvance(QStringLiteral("SO-K"), kCustomer, 25));
        BranchContext::instance().setAllBranchesMode(true);
        QString err;
        // In All Branches mode the call succeeds without placing anything, so a caller gets no
        // error and the 25 stays unapplied.
        QVERIFY(dm().reconcileCustomerAdvances(&err));
        QCOMPARE(salePaid(QStringLiteral("K")), 0.0);
    }

    void historyListsThePartnersPayments()
    {
        QVERIFY(workedExample());
        QString err;
        // The payment with the later date is entered first, so the order checked below has to come
        // from the payment date and not from the order of entry.
        QVERIFY2(dm().collectCustomerDue(kCustomer, 20, QStringLiteral("Cash"), &err, 0, QStringLiteral("2024-03-05")),
                 qPrintable(err));
        QVERIFY2(dm().collectCustomerDue(kCustomer, 10, QStringLiteral("Card"), &err, 0, QStringLiteral("2024-03-01")),
                 qPrintable(err));
        // Capitals and spaces around the partner type make no difference.
        const QList<QVariantMap> rows = dm().getPartnerDuePaymentHistory(QStringLiteral(" Customer "), kCustomer);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0).value(QStringLiteral("payment_date")).toString(), QStringLiteral("2024-03-01"));
        QCOMPARE(rows.at(1).value(QStringLiteral("reference")).toString(), kCustomer + QStringLiteral("-DUE"));
        QVERIFY(dm().getPartnerDuePaymentHistory(QStringLiteral("vendor"), kCustomer).isEmpty());
        QVERIFY(dm().getPartnerDuePaymentHistory(QStringLiteral("customer"), QStringLiteral("  ")).isEmpty());
    }

    void replacingADuePayment()
    {
        QVERIFY(workedExample());
        const int cash = fundedAccount(QStringLiteral("Cash"), 1000);
        QString err;
        QVERIFY(dm().collectCustomerDue(kCustomer, 90, QStringLiteral("Cash"), &err, 10, QStringLiteral("2024-03-05"),
                                        cash));
        const int tx = postingByReference(kCustomer + QStringLiteral("-DUE-"));

        // The limit is the due as it stands with the old payment taken back: 170 + 10.01 is a cent
        // over 180, although only 80 is owed at this moment.
        QVERIFY(!dm().editPartnerDuePayment(tx, 170, 10.01, QStringLiteral("Cash"), cash, QStringLiteral("2024-03-06"),
                                            &err));
        QCOMPARE(err, QStringLiteral("Amount + discount cannot exceed the due (180.00)."));

        // The new 40 has no discount, so 30 fills the opening balance and 10 goes to A. The
        // account ends at 1000 + 40, with the old 90 taken out.
        QVERIFY2(dm().editPartnerDuePayment(tx, 40, 0, QStringLiteral("Card"), cash, QStringLiteral("2024-03-06"), &err),
                 qPrintable(err));
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 1.0);
        QCOMPARE(num(QStringLiteral("SELECT amount FROM partner_due_payments")), 40.0);
        QCOMPARE(customerOpeningPaid(kCustomer), 30.0);
        QCOMPARE(salePaid(QStringLiteral("A")), 10.0);
        QCOMPARE(saleDiscount(QStringLiteral("A")), 0.0);
        QCOMPARE(dm().getAccountBalance(cash), 1040.0);

        // A new account that refuses the money: the old payment is put back as it was.
        const int newTx = postingByReference(kCustomer + QStringLiteral("-DUE-"));
        const int closed = addAccount(QStringLiteral("Closed"), 0, 0, QStringLiteral("Asset"), 1);
        // The 50 is within the due, so the edit gets as far as the account and fails there. By
        // then the old payment must be restorable in full: its record, the account's 1040 and the
        // due of 180 - 40 = 140.
        QVERIFY(!dm().editPartnerDuePayment(newTx, 50, 0, QStringLiteral("Cash"), closed, QStringLiteral("2024-03-07"),
                                            &err));
        QCOMPARE(err, QStringLiteral("Could not save the new payment (The selected account is not available.). "
                                     "The old payment was kept."));
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 1.0);
        QCOMPARE(num(QStringLiteral("SELECT amount FROM partner_due_payments")), 40.0);
        QCOMPARE(dm().getAccountBalance(cash), 1040.0);
        QCOMPARE(dm().getCustomerDue(kCustomer), 140.0);
    }

    void identicalPaymentsOnOneDay()
    {
        QVERIFY(workedExample());
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        QString err;
        QVERIFY(dm().collectCustomerDue(kCustomer, 20, QStringLiteral("Cash"), &err, 0, QStringLiteral("2024-03-05"), cash));
        // This payment differs from the first in the spelling of "Cash" and in a discount of 1,
        // and the two still count as identical. Customer, amount, day and account are the same.
        QVERIFY(dm().collectCustomerDue(kCustomer, 20, QStringLiteral("cash"), &err, 1, QStringLiteral("2024-03-05"), cash));
        const int tx = postingByReference(kCustomer + QStringLiteral("-DUE-"));
        QVERIFY(dm().partnerDuePaymentInfo(tx).value(QStringLiteral("ambiguous")).toBool());
        // The posting could belong to either record, and the two carry different discounts, so
        // picking one could take back the wrong amounts. The delete is refused instead.
        QVERIFY(!dm().deletePartnerDuePayment(tx, &err));
        QVERIFY(err.startsWith(QStringLiteral("Several identical due payments")));

        // A payment of one invoice is not a due payment.
        QVERIFY(dm().collectSaleDue(QStringLiteral("B"), 5, QStringLiteral("Cash"), &err, 0, cash));
        const int single = postingByReference(QStringLiteral("B-DUE-"));
        QVERIFY(single > 0);
        // An empty map is how the call says that a posting is no partner's due payment.
        QVERIFY(dm().partnerDuePaymentInfo(single).isEmpty());
        QVERIFY(!dm().deletePartnerDuePayment(single, &err));
        QCOMPARE(err, QStringLiteral("This is not a customer/supplier due payment, or its due record could not be found."));
    }

    void changedOpeningBalanceBlocksTheReversal()
    {
        QVERIFY(workedExample());
        const int cash = fundedAccount(QStringLiteral("Cash"), 0);
        QString err;
        QVERIFY(dm().collectCustomerDue(kCustomer, 30, QStringLiteral("Cash"), &err, 0, QStringLiteral("2024-03-05"), cash));
        // The payment had put 30 on the opening balance. With 20 left there, taking the 30 off
        // again would make it -10.
        QVERIFY(exec(QStringLiteral("UPDATE customer_branch_balances SET opening_balance_paid=20")));
        const int tx = postingByReference(kCustomer + QStringLiteral("-DUE-"));
        QVERIFY(!dm().deletePartnerDuePayment(tx, &err));
        QCOMPARE(err, QStringLiteral("The opening balance was changed after this payment, so it cannot be reversed safely."));
        // The refusal is for the whole payment: its posting and its due record both stay.
        QCOMPARE(postingCount(), 1);
        QCOMPARE(num(QStringLiteral("SELECT COUNT(*) FROM partner_due_payments")), 1.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCustomerDues)
#include "tst_customerdues.moc"
