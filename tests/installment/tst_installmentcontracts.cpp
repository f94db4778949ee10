/*
 * Runs the installment contract calls of DatabaseManager, and the agreement helpers beside them,
 * against a test database and compares what is stored, posted and queued. A contract is created as
 * a Draft with its schedule, may be linked to a sale, and is then confirmed, which makes it Active
 * and posts the down payment. The tests check the tables, the sync_outbox payloads and the error
 * texts after success and after refusal. Those that move money also check that the balance sheet
 * still stands on its openings. They share the database of AccountsFixture, so a test may rely
 * only on rows it added itself or that the fixture sets up.
 */
#include "installmentfixture.h"
#include "support/testmain.h"

#include "data/installment/installmentagreements.h"
#include "data/transactionguard.h"
#include "data/reports/balancesheetreads.h"
#include "support/openingswatch.h"

#include <QtTest>

namespace {

namespace Fx = AccountsFixture;
using InstallmentFixture::DraftTerms;
using InstallmentFixture::draftTerms;
using InstallmentFixture::lastPayload;

} // namespace

// QtTest finds the tests as private slots and pairs a slot with the one of the same name ending in
// _data, so renaming a table-driven test means renaming both. Exact counts such as "1 row in
// account_transactions" hold only because the data is reset before a test starts.
class TstInstallmentContracts : public QObject
{
    Q_OBJECT

private slots:
    // A failed QVERIFY here makes QtTest skip the tests, so none of them runs on a half-built
    // fixture.
    void initTestCase() { QVERIFY(Fx::setUp()); }
    void cleanupTestCase() { Fx::tearDown(); }
    // QtTest calls this before a test function and again before each of its data rows, so rows of
    // one table do not see each other's contracts. If the reset fails, the test it was preparing
    // for is not run.
    void init() { QVERIFY(InstallmentFixture::reset()); }

    // The page's confirmation: sale, draft, link and confirmation in one transaction. The
    // down payment is one "Sell" credit, and the contract's record carries what is stored.
    void draftLinkConfirmGiveOneSellCredit()
    {
        // Made before the first posting and handed to the check at the end, so that whatever the
        // contract does to the books falls between the two.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        DatabaseManager& dm = Fx::dm();
        const int cash = Fx::addAccount(QStringLiteral("Cash"));
        // Sale total 12000, down payment 2000, twelve installments: 10000 is financed, and the
        // down payment is meant for the cash account.
        const DraftTerms t = draftTerms(12000, 2000, 12, cash);
        QString err, contractId;
        {
            // The guard spans the four calls, so they stand or fall together. The inner braces end
            // its life before the stored rows are read back.
            TransactionGuard outer(dm.database());
            QVERIFY(outer.isActive());
            QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-1"), QStringLiteral("CUST-1")));
            contractId = dm.createInstallmentContract(t.header, t.lines, &err);
            QVERIFY2(!contractId.isEmpty(), qPrintable(err));
            // Linking has to come before confirming: a contract that is no longer a Draft refuses
            // a link, as the end of this test shows.
            QVERIFY2(dm.linkInstallmentSale(contractId, QStringLiteral("INV-1"), &err), qPrintable(err));
            QVERIFY2(dm.confirmInstallmentContract(contractId, &err), qPrintable(err));
            QVERIFY(outer.commit());
        }
        QVERIFY(contractId.startsWith(QLatin1String("IC-")));
        const QVariantMap c = dm.getInstallmentContract(contractId);
        const QString no = c.value("contract_no").toString();
        QCOMPARE(c.value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(c.value("sale_id").toString(), QStringLiteral("INV-1"));
        QCOMPARE(c.value("down_payment_posted").toInt(), 1);
        QCOMPARE(c.value("amount_paid").toDouble(), 2000.0);
        // The obligation covers the financed part and its interest, not the down payment. So the
        // 2000 shows in amount_paid while outstanding still equals the full obligation.
        QCOMPARE(c.value("outstanding").toDouble(), t.header.value("total_obligation").toDouble());
        QVERIFY(!c.value("confirmed_at").toString().isEmpty());

        // The unfiltered count comes first: it rules out a second posting of another kind, which
        // the detailed query below would not notice.
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM account_transactions"), 1);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM account_transactions WHERE type='Sell' AND credit=2000 "
                                  "AND debit=0 AND reference=? AND description=?",
                                  {no, QStringLiteral("Installment down payment — Karim (%1)").arg(no)}),
                 1);
        // The twelve installments are untouched by the confirmation: the down payment is not set
        // off against the first of them.
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM installment_schedule WHERE contract_id=? "
                                  "AND status='Pending' AND amount_paid=0",
                                  {contractId}),
                 12);
        // The inner query sorts by id so that the actions are joined in the order they were
        // written. Linking the sale took place between the two and leaves no audit row.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT group_concat(action, ',') FROM (SELECT action FROM "
                                           "installment_audit_log WHERE contract_id=? ORDER BY id)"),
                            {contractId})
                     .toString(),
                 QStringLiteral("Created,Confirmed"));
        // The record is the stored row: other devices see the down payment as paid.
        const QJsonObject payload = lastPayload(QStringLiteral("installment_contracts"), contractId);
        QCOMPARE(payload.value("status").toString(), QStringLiteral("Active"));
        QCOMPARE(payload.value("amount_paid").toDouble(), 2000.0);
        QCOMPARE(payload.value("sale_id").toString(), QStringLiteral("INV-1"));
        // One outbox row per installment, although the contract was created, linked and confirmed
        // by three separate calls.
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_schedule'"), 12);

        // Once only: a second confirmation is refused and posts nothing.
        QVERIFY(!dm.confirmInstallmentContract(contractId, &err));
        // The guard was committed above, so this second call runs on a stored Active contract, and
        // the refusal comes from its status alone.
        QCOMPARE(err, QStringLiteral("Only Draft contracts can be confirmed."));
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM account_transactions"), 1);
        // And the link is closed with it.
        QVERIFY(!dm.linkInstallmentSale(contractId, QString(), &err));
        QCOMPARE(err, QStringLiteral("Draft contract not found or already confirmed."));
        // This refusal is also recorded as the manager's last error. The customer and branch
        // refusals in saleLinkChecks reach the caller through err only.
        QCOMPARE(dm.lastError(), err);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // A refused confirmation undoes the whole confirmation: neither the sale nor the
    // contract nor any outbox row is left for a retry to double.
    void refusedConfirmationLeavesNothing()
    {
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        DatabaseManager& dm = Fx::dm();
        // Added before the guard is opened, so the account outlives the rollback; that is why the
        // accounts table is not among those expected to be empty.
        const int closed = Fx::addAccount(QStringLiteral("Old till"), 0, 0.0, QStringLiteral("Asset"), 1);
        const DraftTerms t = draftTerms(12000, 2000, 6, closed);
        QString err;
        {
            // Nothing commits this guard. Leaving the braces must undo the sale, the draft and the
            // link, which had each succeeded before the confirmation was refused.
            TransactionGuard outer(dm.database());
            QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-2"), QStringLiteral("CUST-1")));
            const QString id = dm.createInstallmentContract(t.header, t.lines, &err);
            QVERIFY2(!id.isEmpty(), qPrintable(err));
            QVERIFY(dm.linkInstallmentSale(id, QStringLiteral("INV-2"), &err));
            QVERIFY(!dm.confirmInstallmentContract(id, &err));
            QCOMPARE(err, QStringLiteral("Select an active account and payment method for the down payment."));
            QCOMPARE(dm.lastError(), err);
        }
        // The audit log and the outbox are in the list because they are written along with the
        // contract: a row left there would report or send a contract that does not exist.
        for (const char* table : {"sales", "installment_contracts", "installment_schedule", "installment_audit_log",
                                  "account_transactions", "sync_outbox"})
            QVERIFY2(Fx::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt() == 0,
                     table);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The page's whole confirmation with a real sale: when the down payment cannot be
    // posted, the sale, its stock movement and the contract all go; a retry sells once.
    void confirmationTakesItsSaleAlong()
    {
        DatabaseManager& dm = Fx::dm();
        QString err;
        const int tv = dm.addItem({{"name", "TV 43"}, {"sku", "TV-43-INST"}, {"sale_price", 12000},
                                   {"purchase_price", 9000}},
                                  {}, &err);
        QVERIFY2(tv > 0, qPrintable(err));
        // Three pieces are stocked so that the count tells the outcomes apart: 3 after a refusal
        // that undid its sale, 2 after one sale, and 1 if the refused sale had stayed.
        QVERIFY2(dm.stockIn(tv, 3, 9000, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
        const int branch = Fx::world().mainBranch;
        const int closed = Fx::addAccount(QStringLiteral("Old till"), 0, 0.0, QStringLiteral("Asset"), 1);
        const int cash = Fx::addAccount(QStringLiteral("Cash"));
        // One attempt at the whole confirmation, returning whether it was committed. It reports
        // through its result and err rather than QVERIFY, whose plain return does not fit a
        // function that returns a bool. Leaving early drops the guard uncommitted, which undoes
        // the sale made so far.
        const auto confirmWithSale = [&](int account) {
            TransactionGuard outer(dm.database());
            const QVariantMap sale{{"customer_id", "CUST-1"}, {"customer_name", "Karim"},
                                   {"sale_date", "2026-12-20 10:00:00"}, {"subtotal", 12000},
                                   {"total", 12000}, {"paid", 0}, {"payment_method", "Installment"}};
            const QString saleId = dm.createSale(
                sale, {{{"item_id", tv}, {"item_name", "TV 43"}, {"qty", 1}, {"unit_price", 12000}, {"line_total", 12000}}},
                &err);
            if (saleId.isEmpty())
                return false;
            DraftTerms t = draftTerms(12000, 2000, 6, account);
            // The link is made through the header here, at creation, instead of by a separate
            // linkInstallmentSale call.
            t.header.insert("sale_id", saleId);
            const QString id = dm.createInstallmentContract(t.header, t.lines, &err);
            // The order of the && chain matters: commit is reached only when the draft exists and
            // its confirmation succeeded, so a refusal in either can never be committed.
            return !id.isEmpty() && dm.confirmInstallmentContract(id, &err) && outer.commit();
        };
        QVERIFY(!confirmWithSale(closed));
        QCOMPARE(err, QStringLiteral("Select an active account and payment method for the down payment."));
        // createSale had already succeeded for one piece when the down payment was refused, so
        // finding 3 again shows that the stock movement went with the sale.
        QCOMPARE(dm.branchStock(tv, branch), 3.0);
        for (const char* table : {"sales", "installment_contracts", "account_transactions"})
            QVERIFY2(Fx::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt() == 0, table);
        // Only the record types written inside the guard are counted, since the item and its
        // opening stock were stored before it and are meant to stay.
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type IN ('sale', "
                                           "'installment_contracts')"),
                 0);

        // The same steps with an open account. The counts below must be exactly one: a remnant of
        // the refused attempt would make them two.
        QVERIFY2(confirmWithSale(cash), qPrintable(err));
        QCOMPARE(dm.branchStock(tv, branch), 2.0);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sales"), 1);
        // The subquery takes the id of the single sale in the table, so this proves that the
        // contract points at the sale of the retry.
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM installment_contracts WHERE status='Active' "
                                           "AND sale_id=(SELECT sale_id FROM sales)"),
                 1);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM account_transactions WHERE type='Sell' AND credit=2000"), 1);
    }

    // What a contract took is on the sheet whatever carries its goods: with no sale (as the
    // companion confirms one) its down payment and its collections are the customer's money
    // held against goods still in stock; with a sale made with nothing paid, the down payment
    // the sale does not hold; with the page's sale, nothing beyond the sale. The sheet stands
    // on its openings after every step.
    void aContractsMoneyStandsOnTheSheet_data()
    {
        QTest::addColumn<QString>("sale"); // "none", "unpaid", "page"
        // The customer advance expected after confirming, and again once the collection is
        // reversed; "collected" is the advance while a payment of 1000 stands.
        QTest::addColumn<double>("confirmed");
        QTest::addColumn<double>("collected");
        // The down payment of 2000 is the customer's money with no goods delivered, and the 1000
        // collected later joins it: 2000 + 1000 = 3000.
        QTest::newRow("no sale") << "none" << 2000.0 << 3000.0;
        // The advance is the 2000 that the sale does not know of. The 1000 collected does not
        // raise it, so both figures are 2000.
        QTest::newRow("a sale with nothing paid") << "unpaid" << 2000.0 << 2000.0;
        QTest::newRow("the page's sale") << "page" << 0.0 << 0.0;
    }
    void aContractsMoneyStandsOnTheSheet()
    {
        QFETCH(QString, sale);
        QFETCH(double, confirmed);
        QFETCH(double, collected);
        DatabaseManager& dm = Fx::dm();
        const int cash = Fx::addAccount(QStringLiteral("Cash"));
        DraftTerms t = draftTerms(12000, 2000, 6, cash);
        QString err;
        // Stays 0 when the row has no sale; the transaction below tests tv > 0 to decide whether
        // to sell anything.
        int tv = 0;
        if (sale != QLatin1String("none")) {
            // The sku carries the row's kind of sale, so the two rows that add an item never use
            // the same one.
            tv = dm.addItem({{"name", "TV 55"}, {"sku", QStringLiteral("TV-55-%1").arg(sale)}, {"sale_price", 12000},
                             {"purchase_price", 9000}},
                            {}, &err);
            QVERIFY2(tv > 0, qPrintable(err));
            QVERIFY2(dm.stockIn(tv, 1, 9000, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
        }
        // Reads the balance sheet afresh at each call, so the same expression gives the figure
        // before and after a collection. QCOMPARE on doubles is relative, so where 0.0 is expected
        // the advance has to be exactly zero.
        const auto advances = [&dm] {
            const BalanceSheetReads::Figures f = BalanceSheetReads::read(dm.database(), BalanceSheetReads::branchViewScope());
            return BalanceSheetReads::totals(f).customerAdvance;
        };
        // Taken after the item and its opening stock are in, so the checks concern what the sale,
        // the contract and its payments do.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The page sells, links and confirms in one transaction; a sale made before on credit
        // is linked to the Draft as it stands.
        QString id;
        {
            TransactionGuard outer(dm.database());
            if (tv > 0) {
                QVariantMap h{{"customer_id", "CUST-1"}, {"customer_name", "Karim"}, {"subtotal", 12000},
                              {"total", 12000}, {"paid", 0}, {"payment_method", "Installment"}};
                if (sale == QLatin1String("page")) {
                    // Replaces the 0 set above. The sale itself now says that 2000 was paid and
                    // marks it as the down payment, so the contract's posting of the same 2000
                    // must not show as an advance on top: the row expects 0.
                    h.insert("paid", 2000);
                    h.insert("_paid_source", "down_payment");
                }
                const QString saleId = dm.createSale(
                    h, {{{"item_id", tv}, {"item_name", "TV 55"}, {"qty", 1}, {"unit_price", 12000}, {"line_total", 12000}}},
                    &err);
                QVERIFY2(!saleId.isEmpty(), qPrintable(err));
                t.header.insert("sale_id", saleId);
            }
            id = dm.createInstallmentContract(t.header, t.lines, &err);
            // An empty id stops the && before the confirmation is tried, so err still holds the
            // reason the draft was refused.
            QVERIFY2(!id.isEmpty() && dm.confirmInstallmentContract(id, &err), qPrintable(err));
            QVERIFY(outer.commit());
        }
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(advances(), confirmed);
        QString payment;
        // The payment id comes back through the last but one argument and is what the reversal
        // below needs.
        QVERIFY2(dm.collectInstallmentPayment(id, 1000, QStringLiteral("Cash"), cash, QString(), QString(), &err, &payment,
                                              QStringLiteral("sheet-1")),
                 qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        QCOMPARE(advances(), collected);
        QVERIFY2(dm.reverseInstallmentPayment(payment, &err), qPrintable(err));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
        // Reversing takes off only the collection: without a sale the advance goes from 3000 back
        // to 2000, and the down payment stays.
        QCOMPARE(advances(), confirmed);
    }

    void confirmationDownPayment_data()
    {
        QTest::addColumn<double>("down");
        // A word for the kind of account rather than an id, because ids exist only once the test
        // itself has added the account.
        QTest::addColumn<QString>("account"); // "open", "none", "closed", "other branch"
        QTest::addColumn<QString>("method");
        // An empty message means that the confirmation must succeed; the test derives the expected
        // result and status from it.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("postings");
        QTest::newRow("no down payment needs no account") << 0.0 << "none" << "" << "" << 0;
        // Together with the 0.01 row this fixes the limit: an amount below one hundredth confirms
        // without account or method and posts nothing, while 0.01 already needs both.
        QTest::newRow("0.009 counts as none") << 0.009 << "none" << "" << "" << 0;
        const QString refused = QStringLiteral("Select an active account and payment method for the down payment.");
        QTest::newRow("0.01 without account") << 0.01 << "none" << "Cash" << refused << 0;
        QTest::newRow("closed account") << 500.0 << "closed" << "Cash" << refused << 0;
        QTest::newRow("account of another branch") << 500.0 << "other branch" << "Cash" << refused << 0;
        // The account is open here, so only the method can be at fault: blanks alone count as no
        // method.
        QTest::newRow("blank method") << 500.0 << "open" << "  " << refused << 0;
        QTest::newRow("open account") << 500.0 << "open" << " Bkash " << "" << 1;
    }

    void confirmationDownPayment()
    {
        QFETCH(double, down);
        QFETCH(QString, account);
        QFETCH(QString, method);
        QFETCH(QString, message);
        QFETCH(int, postings);
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Remains 0 for the "none" rows, which is how the terms say that no account was chosen.
        int id = 0;
        if (account == QLatin1String("open"))
            id = Fx::addAccount(QStringLiteral("Cash"));
        else if (account == QLatin1String("closed"))
            id = Fx::addAccount(QStringLiteral("Old"), 0, 0.0, QStringLiteral("Asset"), 1);
        else if (account == QLatin1String("other branch"))
            id = Fx::addAccount(QStringLiteral("Dhaka cash"), Fx::world().otherBranch);
        DraftTerms t = draftTerms(6000, down, 3, id);
        t.header.insert("down_payment_method", method);
        QString err;
        // Creation accepts a closed, foreign or missing account; these are judged only when the
        // draft is confirmed.
        const QString contractId = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!contractId.isEmpty(), qPrintable(err));
        QCOMPARE(Fx::dm().confirmInstallmentContract(contractId, &err), message.isEmpty());
        if (!message.isEmpty())
            QCOMPARE(err, message);
        const QVariantMap c = Fx::dm().getInstallmentContract(contractId);
        // With no guard around the two calls, the draft is already stored when the confirmation is
        // refused and simply stays a Draft that can be confirmed later.
        QCOMPARE(c.value("status").toString(), message.isEmpty() ? QStringLiteral("Active") : QStringLiteral("Draft"));
        QCOMPARE(c.value("down_payment_posted").toInt(), postings);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM account_transactions"), postings);
        // The method was given as " Bkash " and is stored without its blanks.
        if (postings)
            QCOMPARE(Fx::scalar(QStringLiteral("SELECT payment_method FROM account_transactions")).toString(),
                     QStringLiteral("Bkash"));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // Terms and schedule are checked against each other before anything is written.
    void creationRefusals_data()
    {
        QTest::addColumn<QVariantMap>("changes");
        QTest::addColumn<int>("line");       // the line to change, -1 for none, -2 to drop the last
        QTest::addColumn<QVariantMap>("lineChanges");
        QTest::addColumn<QString>("message");
        // For the rows that leave the header or the lines as they are.
        const QVariantMap none;
        QTest::newRow("lower-case draft") << QVariantMap{{"status", "draft"}} << -1 << none
                                          << "New installment contracts must be created as Draft.";
        QTest::newRow("active") << QVariantMap{{"status", "Active"}} << -1 << none
                                << "New installment contracts must be created as Draft.";
        QTest::newRow("branch 0") << QVariantMap{{"branch_id", 0}} << -1 << none
                                  << "The contract branch does not match the selected branch.";
        QTest::newRow("count differs from lines") << none << -2 << none
                                                  << "The schedule must have as many lines as the contract has "
                                                     "installments.";
        QTest::newRow("line amounts do not add up")
            << none << 2 << QVariantMap{{"amount_due", 1.0}} << "Installment 3's amount is not its principal plus its interest.";
        // The line agrees with itself, 750 + 95 = 845, so it passes the check of its own amounts.
        // It is the sum that fails: 90 of interest a line makes 1080, and this line brings it to
        // 1085.
        QTest::newRow("lines above the obligation")
            << none << 5 << QVariantMap{{"interest_due", 95.0}, {"amount_due", 845.0}}
            << "The schedule's interest does not add up to the total interest.";
        // The unchanged terms come to 10080, that is 9000 financed plus 1080 interest, so a
        // difference of 1 is enough to be refused.
        QTest::newRow("obligation off") << QVariantMap{{"total_obligation", 10079.0}} << -1 << none
                                        << "The schedule does not add up to the total the customer owes.";
        QTest::newRow("no due date") << none << 4 << QVariantMap{{"due_date", "31/05/2027"}}
                                     << "Installment 5 has no valid due date.";
        QTest::newRow("dates out of order") << none << 1 << QVariantMap{{"due_date", "2026-01-01"}}
                                            << "Installment 2 falls due before the one before it.";
        QTest::newRow("sequence gap") << none << 3 << QVariantMap{{"sequence_no", 9}}
                                      << "Installment 4 is out of order in the schedule.";
        // Turning 750 negative also breaks principal plus interest, yet the message names the
        // invalid amount: that check comes first.
        QTest::newRow("negative amount") << none << 0 << QVariantMap{{"principal_due", -750}}
                                         << "Installment 1 has an amount that is not valid.";
        QTest::newRow("not a number") << QVariantMap{{"sale_total", "lots"}} << -1 << none
                                      << "The contract amounts must be numbers of zero or more.";
        QTest::newRow("sale total 1e17") << QVariantMap{{"sale_total", 1e17}} << -1 << none
                                         << "Sale total cannot be more than 1,000,000,000,000.";
        // This amount also differs from sale total less down payment, so the row shows that the
        // limit is tested before the terms are compared.
        QTest::newRow("financed beyond the largest") << QVariantMap{{"financed_principal", 5e12}} << -1 << none
                                                     << "Financed principal cannot be more than 1,000,000,000,000.";
        QTest::newRow("rate beyond the calculator's") << QVariantMap{{"annual_rate", 1e300}} << -1 << none
                                                      << "Interest rate cannot be more than 1,000 %.";
        QTest::newRow("down above sale") << QVariantMap{{"down_payment", 10001}} << -1 << none
                                         << "Down payment cannot exceed sale total.";
        // The obligation is raised by the same 250, from 10080 to 10330, so the fee itself is
        // refused and not a total that fails to add up.
        QTest::newRow("upfront fees") << QVariantMap{{"upfront_fees", 250}, {"total_obligation", 10330}} << -1 << none
                                      << "Upfront fees are not part of any installment; take them with the down payment.";
        // The sale total less the down payment is 10000 - 1000 = 9000, not 9500.
        QTest::newRow("financed off") << QVariantMap{{"financed_principal", 9500}} << -1 << none
                                      << "The financed amount must be the sale total less the down payment.";
        QTest::newRow("sale of another branch") << QVariantMap{{"sale_id", "INV-DHK"}} << -1 << none
                                                << "The linked sale does not belong to the selected branch.";
        // The blanks around the id are deliberate: the sale is still found, and its customer
        // compared, so the id is trimmed before the lookup.
        QTest::newRow("sale of another customer") << QVariantMap{{"sale_id", " INV-OTHER "}} << -1 << none
                                                  << "The selected customer does not match the linked sale.";
    }

    void creationRefusals()
    {
        QFETCH(QVariantMap, changes);
        QFETCH(int, line);
        QFETCH(QVariantMap, lineChanges);
        QFETCH(QString, message);
        // The two sales are added for every row, though only the last two refer to them. Adding
        // them queues nothing, or the outbox count at the end could not be 0.
        QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-DHK"), QStringLiteral("CUST-1"), Fx::world().otherBranch));
        QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-OTHER"), QStringLiteral("CUST-2")));
        DraftTerms t = draftTerms(10000, 1000, 12);
        // The base terms are valid, and a row replaces only the keys it names, so the refusal can
        // be put down to that change.
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            t.header.insert(it.key(), it.value());
        if (line == -2)
            t.lines.removeLast();
        else if (line >= 0)
            for (auto it = lineChanges.cbegin(); it != lineChanges.cend(); ++it)
                t.lines[line].insert(it.key(), it.value());
        QString err;
        QVERIFY(Fx::dm().createInstallmentContract(t.header, t.lines, &err).isEmpty());
        // The whole text is compared. Where one change breaks several rules, this also fixes which
        // check speaks first, so reordering the checks can fail a row.
        QCOMPARE(err, message);
        QCOMPARE(Fx::dm().lastError(), message);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM installment_contracts"), 0);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox"), 0);
    }

    // The stored figures are the contract's own, not the header's: nothing is collected on
    // a new draft; the cart is kept as given and the sale id without blanks.
    void creationStoresTheContract()
    {
        // A sale without a customer may be linked to a contract that has one; only a different
        // customer is refused.
        QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-9"), QString()));
        DraftTerms t = draftTerms(10000, 1000, 12);
        t.header.insert("sale_id", " INV-9 ");
        // A wrong figure on purpose: it must be ignored in favour of the computed 9000 + 1080 =
        // 10080 found below.
        t.header.insert("outstanding", 5);
        t.header.insert("contract_no", "HAND-7");
        QString err;
        const QString id = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        const QVariantMap c = Fx::dm().getInstallmentContract(id);
        QCOMPARE(c.value("contract_no").toString(), QStringLiteral("HAND-7"));
        QCOMPARE(c.value("sale_id").toString(), QStringLiteral("INV-9"));
        // The down payment counts as paid from the draft on, before anything is posted to an
        // account.
        QCOMPARE(c.value("amount_paid").toDouble(), 1000.0);
        QCOMPARE(c.value("outstanding").toDouble(), 10080.0);
        QCOMPARE(c.value("items_json").toString(), QStringLiteral("[{\"item\":\"TV\"}]"));
        QCOMPARE(c.value("branch_id").toInt(), Fx::world().mainBranch);
        // The schedule id is built from the contract id and the sequence number padded to three
        // digits, so 12 becomes 012.
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT schedule_id FROM installment_schedule WHERE sequence_no=12")).toString(),
                 QStringLiteral("IS-%1-012").arg(id));
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT detail || '|' || user_name FROM installment_audit_log")).toString(),
                 QStringLiteral("Contract HAND-7 created as Draft|Rahim"));
        QCOMPARE(lastPayload(QStringLiteral("installment_contracts"), id).value("outstanding").toDouble(), 10080.0);

        // The same contract id again fails whole: no second schedule, no outbox rows.
        const int outbox = InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox");
        t.header.insert("contract_id", id);
        // A fresh number leaves the repeated contract id as the clash.
        t.header.insert("contract_no", "HAND-8");
        QVERIFY(Fx::dm().createInstallmentContract(t.header, t.lines, &err).isEmpty());
        // Only the start is compared, because what follows is the database's own text.
        QVERIFY2(err.startsWith(QLatin1String("Insert contract failed: ")), qPrintable(err));
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM installment_schedule"), 12);
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox"), outbox);
    }

    // Twelve lines down to six: six rows stay, six delete records go out, and the number,
    // link, creator and status are kept. A header without money keys keeps the stored money.
    void draftUpdateReplacesTheSchedule()
    {
        DatabaseManager& dm = Fx::dm();
        const DraftTerms first = draftTerms(10000, 1000, 12);
        QString err;
        const QString id = dm.createInstallmentContract(first.header, first.lines, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        const QVariantMap before = dm.getInstallmentContract(id);
        // Clears the rows queued by the creation, so that what is counted below was sent by the
        // update alone.
        QVERIFY(Fx::exec(QStringLiteral("DELETE FROM sync_outbox")));

        DraftTerms second = draftTerms(10000, 1500, 6);
        // With the sale total gone from the header, the schedule must be checked against the
        // stored 10000: 10000 - 1500 = 8500 to finance.
        second.header.remove("sale_total");
        second.header.remove("customer_name");
        QVERIFY2(dm.updateInstallmentDraft(id, second.header, second.lines, &err), qPrintable(err));
        const QVariantMap c = dm.getInstallmentContract(id);
        QCOMPARE(c.value("sale_total").toDouble(), 10000.0);
        QCOMPARE(c.value("customer_name").toString(), QStringLiteral("Karim"));
        QCOMPARE(c.value("down_payment").toDouble(), 1500.0);
        // Follows the new down payment, from 1000 to 1500, since nothing else has been paid on a
        // draft.
        QCOMPARE(c.value("amount_paid").toDouble(), 1500.0);
        QCOMPARE(c.value("outstanding").toDouble(), second.header.value("total_obligation").toDouble());
        QCOMPARE(c.value("installment_count").toInt(), 6);
        for (const char* kept : {"contract_no", "created_by", "status", "created_at"})
            QCOMPARE(c.value(kept), before.value(kept));
        QCOMPARE(dm.getInstallmentSchedule(id).size(), 6);
        // Installments 1 to 6 go out as upserts under ids that were used before, so only 7 to 12
        // need a delete record.
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_schedule' "
                                  "AND operation='upsert'"),
                 6);
        QSqlQuery q(dm.database());
        QVERIFY(q.exec(QStringLiteral("SELECT record_id FROM sync_outbox WHERE record_type='installment_schedule' "
                                      "AND operation='delete' ORDER BY record_id")));
        QStringList deleted;
        while (q.next())
            deleted << q.value(0).toString();
        QStringList expected;
        // Builds the ids 007 to 012. The padding makes the text order of the query the same as the
        // number order here; without it 10 would sort before 7.
        for (int k = 7; k <= 12; ++k)
            expected << QStringLiteral("IS-%1-%2").arg(id).arg(k, 3, 10, QLatin1Char('0'));
        QCOMPARE(deleted, expected);

        // A schedule that does not match the kept terms is refused and changes nothing.
        DraftTerms wrong = draftTerms(10000, 1500, 6);
        wrong.header.remove("total_obligation");
        // 8000 is not 10000 - 1500 = 8500. The obligation was left out of the header, so a partly
        // filled header is held to the same rules.
        wrong.header.insert("financed_principal", 8000);
        QVERIFY(!dm.updateInstallmentDraft(id, wrong.header, wrong.lines, &err));
        QCOMPARE(err, QStringLiteral("The financed amount must be the sale total less the down payment."));

        // Payment history locks the schedule.
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO installment_payments (payment_id, contract_id, payment_date, "
                                        "amount, status, branch_id) VALUES ('IP-x', ?, '2027-01-01', 5, 'Reversed', ?)"),
                         {id, Fx::world().mainBranch}));
        // The same header and lines were accepted above, so the new payment row is the only reason
        // for this refusal.
        QVERIFY(!dm.updateInstallmentDraft(id, second.header, second.lines, &err));
        QCOMPARE(err, QStringLiteral("A contract with payment history cannot have its schedule replaced."));
        QVERIFY(!dm.updateInstallmentDraft(QStringLiteral("IC-missing"), second.header, second.lines, &err));
        QCOMPARE(err, QStringLiteral("Contract not found."));
    }

    // A sale is linked only to its own customer's contract, and to one live contract.
    void saleLinkChecks()
    {
        DatabaseManager& dm = Fx::dm();
        QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-A"), QStringLiteral("CUST-1")));
        QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-B"), QStringLiteral("CUST-2")));
        // The customer matches and only the branch differs, as INV-B has the right branch and the
        // wrong customer, so each refusal has a single cause.
        QVERIFY(InstallmentFixture::addSale(QStringLiteral("INV-D"), QStringLiteral("CUST-1"), Fx::world().otherBranch));
        // No down payment, so the terms need no account.
        const DraftTerms t = draftTerms(3000, 0, 3);
        QString err;
        const QString first = dm.createInstallmentContract(t.header, t.lines, &err);
        const QString second = dm.createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(err));
        // A marker: if a refused link below wrote to the last error, this text would be gone.
        dm.setLastError(QStringLiteral("earlier"));

        QVERIFY(!dm.linkInstallmentSale(first, QStringLiteral("INV-B"), &err));
        QCOMPARE(err, QStringLiteral("The selected customer does not match the linked sale."));
        QVERIFY(!dm.linkInstallmentSale(first, QStringLiteral("INV-D"), &err));
        QCOMPARE(err, QStringLiteral("The linked sale does not belong to the selected branch."));
        // A contract id that does not exist gets the branch message, not one saying that it was
        // not found.
        QVERIFY(!dm.linkInstallmentSale(QStringLiteral("IC-none"), QStringLiteral("INV-A"), &err));
        QCOMPARE(err, QStringLiteral("The contract does not belong to the selected branch."));
        QCOMPARE(dm.lastError(), QStringLiteral("earlier"));

        QVERIFY2(dm.linkInstallmentSale(first, QStringLiteral(" INV-A"), &err), qPrintable(err));
        QCOMPARE(dm.getInstallmentContract(first).value("sale_id").toString(), QStringLiteral("INV-A"));
        // The first contract is still a Draft, so a sale is taken from the moment it is linked and
        // not only once the contract is confirmed.
        QVERIFY(!dm.linkInstallmentSale(second, QStringLiteral("INV-A"), &err));
        QCOMPARE(err, QStringLiteral("This sale is already linked to another installment contract."));
        // Unlinking frees the sale for the other draft.
        QVERIFY(dm.linkInstallmentSale(first, QString(), &err));
        QVERIFY2(dm.linkInstallmentSale(second, QStringLiteral("INV-A"), &err), qPrintable(err));
        QCOMPARE(lastPayload(QStringLiteral("installment_contracts"), second).value("sale_id").toString(),
                 QStringLiteral("INV-A"));
    }

    // Agreement readers see live rows only; status texts; guarantors in type order.
    void agreementReaders()
    {
        const DraftTerms t = draftTerms(3000, 0, 3);
        QString err;
        const QString id = Fx::dm().createInstallmentContract(t.header, t.lines, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        using InstallmentAgreementDb::Status;
        // With no agreement row the status is NotCreated; it is a result of the lookup, not a
        // stored text.
        QCOMPARE(InstallmentAgreementDb::statusForContract(id), Status::NotCreated);
        QCOMPARE(InstallmentAgreementDb::statusText(Status::NotCreated), QStringLiteral("Not Created"));
        QCOMPARE(InstallmentAgreementDb::statusText(Status(5)), QString());

        const int branch = Fx::world().mainBranch;
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO installment_agreements (agreement_id, contract_id, applicant_name, "
                                        "status, branch_id) VALUES ('AGR-1', ?, 'Karim', 'completed', ?)"),
                         {id, branch}));
        // The status text is matched with its exact case: "completed" does not count as Completed
        // and reads as Draft.
        QCOMPARE(InstallmentAgreementDb::statusForContract(id), Status::Draft);
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_agreements SET status='Completed'")));
        QCOMPARE(InstallmentAgreementDb::statusForContract(id), Status::Completed);
        QCOMPARE(InstallmentAgreementDb::agreementById(QStringLiteral("AGR-1")).value("contract_id").toString(), id);

        // Type 2 is inserted before type 1, so a reader that returned rows in the order of
        // insertion would fail once both are live.
        QVERIFY(Fx::exec(QStringLiteral("INSERT INTO installment_agreement_guarantors (guarantor_id, agreement_id, "
                                        "guarantor_type, name, branch_id, deleted_at) VALUES "
                                        "('AGG-2', 'AGR-1', 2, 'Second', ?, NULL), "
                                        "('AGG-1', 'AGR-1', 1, 'First', ?, '2026-01-01 09:00:00')"),
                         {branch, branch}));
        const auto guarantorNames = [] {
            QStringList names;
            for (const QVariantMap& g : InstallmentAgreementDb::guarantors(QStringLiteral("AGR-1")))
                names << g.value("name").toString();
            return names;
        };
        QCOMPARE(guarantorNames(), QStringList{QStringLiteral("Second")});
        // An empty deleted_at counts as live just as NULL does, which brings the first guarantor
        // back into the list.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_agreement_guarantors SET deleted_at=''")));
        QCOMPARE(guarantorNames(), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));

        // There is a single agreement, so no WHERE is needed. Once it is marked deleted, the
        // contract reads as having none and its status falls back to NotCreated.
        QVERIFY(Fx::exec(QStringLiteral("UPDATE installment_agreements SET deleted_at='2026-12-01 10:00:00'")));
        QVERIFY(InstallmentAgreementDb::agreementForContract(id).isEmpty());
        QCOMPARE(InstallmentAgreementDb::statusForContract(id), Status::NotCreated);

        const QVariantMap prefill = InstallmentAgreementDb::prefillForContract(id);
        // The whole map is compared, so an extra key in the prefill fails here as well as a
        // missing one.
        QCOMPARE(prefill, (QVariantMap{{"applicant_name", "Karim"},
                                       {"mobile", "01711000000"},
                                       {"agreement_date", QDate::currentDate().toString("yyyy-MM-dd")}}));
        QVERIFY(InstallmentAgreementDb::prefillForContract(QStringLiteral("IC-none")).isEmpty());

        // Audit rows join the caller's transaction and take the contract's branch.
        QVERIFY(InstallmentAgreementDb::audit(Fx::dm().database(), id, QStringLiteral("AGREEMENT_DELETED"),
                                              QStringLiteral("AGR-1")));
        QCOMPARE(Fx::scalar(QStringLiteral("SELECT branch_id FROM installment_audit_log WHERE action='AGREEMENT_DELETED'"))
                     .toInt(),
                 branch);
        // An empty id queues nothing; a business other than "default" is stamped.
        QVERIFY(InstallmentAgreementDb::queueSync(InstallmentAgreementDb::kAgreements, QString(),
                                                  QStringLiteral("delete"), {}));
        QCOMPARE(InstallmentFixture::count("SELECT COUNT(*) FROM sync_outbox WHERE record_type='installment_agreements'"), 0);
        // The payload given holds only the agreement id; the business id checked below is added on
        // the way to the outbox, for a delete too.
        QVERIFY(InstallmentAgreementDb::queueSync(InstallmentAgreementDb::kAgreements, QStringLiteral("AGR-1"),
                                                  QStringLiteral("delete"), {{"agreement_id", "AGR-1"}}));
        QCOMPARE(lastPayload(InstallmentAgreementDb::kAgreements, QStringLiteral("AGR-1")).value("business_id").toString(),
                 QStringLiteral("B1"));
    }
};

// Supplies the main function for the class. The moc file has to be included after the class,
// because a Q_OBJECT class declared in a .cpp file gets its meta-object code only that way.
ORVANE_TEST_MAIN(TstInstallmentContracts)
#include "tst_installmentcontracts.moc"
