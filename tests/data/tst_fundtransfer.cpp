// Moving money between two accounts of the branch: both legs with their outbox rows or
// neither, one reference on both, and the refusals in the shop's words.

#include "accountsfixture.h"
#include "support/testmain.h"

#include "data/money/accountchart.h"
#include "data/money/fundtransfer.h"

using namespace AccountsFixture;

// Each test function, and each row of the refused table, starts from what init() resets, so the
// names Cash and Bank can be used again and postings and outbox rows can be compared with exact
// counts. A transfer is judged by the balances and rows it leaves as well as by the Result it
// returns.
class TstFundTransfer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(reset()); }

    // Cash opened with 1000 takes a deposit of 500, then 300 goes to Bank: Cash 1200, Bank
    // 300, two legs sharing one reference, each with its outbox rows.
    void depositThenTransfer()
    {
        QString err;
        const int cash = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Cash")},
                                                      {QStringLiteral("account_type"), QStringLiteral("Asset")}},
                                                     1000.0, &err);
        const int bank = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Bank")},
                                                      {QStringLiteral("account_type"), QStringLiteral("Asset")}},
                                                     0.0, &err);
        QVERIFY2(cash > 0 && bank > 0, qPrintable(err));
        // The amounts are debit, then credit, and a credit raises the account: Cash stands at 1500
        // before the transfer, and 1500 - 300 gives the 1200 checked below.
        QVERIFY(AccountChart::addAccountTransaction(cash, 0.0, 500.0, QStringLiteral("Deposit"), QStringLiteral("Deposit"),
                                                    QStringLiteral("Cash"), QString(), QString(), QString(), &err));
        // Counted after the deposit, so that whatever the openings and the deposit queued stays
        // out of the difference taken at the end.
        const int outboxBefore = outboxCount(QStringLiteral("account_transactions"));
        FundTransfer::Request request;
        request.fromAccountId = cash;
        request.toAccountId = bank;
        request.amount = 300.0;
        request.date = QDate(2024, 6, 2);
        // The padding is deliberate: the rows must hold the note trimmed, both in their note
        // column and in the description.
        request.note = QStringLiteral("  to the bank  ");
        request.attachmentPath = QStringLiteral("/tmp/slips/deposit-slip.pdf");
        const FundTransfer::Result result = FundTransfer::transfer(request);
        QVERIFY2(result.ok(), qPrintable(result.message));
        QCOMPARE(dm().getAccountBalance(cash), 1200.0);
        QCOMPARE(dm().getAccountBalance(bank), 300.0);
        QVERIFY(result.reference.startsWith(QLatin1String("FT-")));
        // A count of 2 means both legs carry the same reference, type, method, note and day. The
        // pattern has a space after the date, so a time of day must follow it.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=? AND type='Fund Transfer' "
                                       "AND payment_method='Bank Transfer' AND note='to the bank' "
                                       "AND transaction_time LIKE '2024-06-02 %'"),
                        {result.reference})
                     .toInt(),
                 2);
        // The debit leg is the source's and names the destination; the credit leg checked next
        // names the source. The user's name is read back from the same row, so the text has to
        // agree with the added_by column without the test fixing a name. Of the attachment path
        // only the file name is shown.
        QCOMPARE(scalar(QStringLiteral("SELECT description FROM account_transactions WHERE reference=? AND debit>0"),
                        {result.reference})
                     .toString(),
                 QStringLiteral("Fund Transfer\nTo: Bank\nAdded By: %1\nto the bank\nAttachment: deposit-slip.pdf")
                     .arg(scalar(QStringLiteral("SELECT added_by FROM account_transactions WHERE reference=? AND debit>0"),
                                 {result.reference})
                              .toString()));
        QVERIFY(scalar(QStringLiteral("SELECT description FROM account_transactions WHERE reference=? AND credit>0"),
                       {result.reference})
                    .toString()
                    .startsWith(QLatin1String("Fund Transfer\nFrom: Cash\n")));
        QCOMPARE(outboxCount(QStringLiteral("account_transactions")), outboxBefore + 2);
    }

    // An amount equal to the balance empties the source.
    void wholeBalanceMoves()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("Bank"));
        addPosting({cash, 0.0, 250.0});
        // The fields go in the order source, destination, amount, date, note, attachment. Note and
        // attachment may be empty.
        FundTransfer::Request request{cash, bank, 250.0, QDate::currentDate(), QString(), QString()};
        QVERIFY(FundTransfer::transfer(request).ok());
        QCOMPARE(dm().getAccountBalance(cash), 0.0);
        QCOMPARE(dm().getAccountBalance(bank), 250.0);
    }

    // Rows for refused(). The failure kind travels as an int, which QtTest can store and print
    // without the enum being registered as a metatype.
    void refused_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<bool>("sameAccount");
        QTest::addColumn<int>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("zero") << 0.0 << false << int(FundTransfer::Failure::Validation)
                              << QStringLiteral("Amount must be greater than 0.");
        QTest::newRow("same account") << 10.0 << true << int(FundTransfer::Failure::Validation)
                                      << QStringLiteral("Please select a different destination account.");
        // One hundredth more than the 100.00 the account holds, the closest amount above the
        // limit; wholeBalanceMoves() covers the limit itself.
        QTest::newRow("over balance") << 100.01 << false << int(FundTransfer::Failure::InsufficientBalance)
                                      << QStringLiteral("Available balance: \u09F3 100.00\nCannot transfer more than available.");
    }
    void refused()
    {
        QFETCH(double, amount);
        QFETCH(bool, sameAccount);
        QFETCH(int, failure);
        QFETCH(QString, message);
        const int cash = addAccount(QStringLiteral("Cash"));
        const int bank = addAccount(QStringLiteral("Bank"));
        addPosting({cash, 0.0, 100.0});
        // In the "same account" row the amount of 10 is well within the balance, so the equal ids
        // are the one reason left to refuse.
        FundTransfer::Request request{cash, sameAccount ? cash : bank, amount, QDate::currentDate(), QString(), QString()};
        const FundTransfer::Result result = FundTransfer::transfer(request);
        QCOMPARE(int(result.failure), failure);
        QCOMPARE(result.message, message);
        // The one posting is the 100 put in by addPosting(), which queues nothing in the outbox. A
        // refusal must add neither a posting nor an outbox row.
        QCOMPARE(postingCount(), 1);
        QCOMPARE(outboxCount(), 0);
    }

    // The destination closed meanwhile (another device): the second leg fails and the first
    // leg, its outbox rows and every balance are as before.
    void failedSecondLegLeavesNothing()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        // The last argument marks the account closed.
        const int bank = addAccount(QStringLiteral("Bank"), 0, 0.0, QStringLiteral("Asset"), 1);
        addPosting({cash, 0.0, 400.0});
        // 150 is within the 400 available, so the request passes the amount and balance checks and
        // the failure comes from the posting itself. That is why Failed is expected and not
        // Validation or InsufficientBalance.
        FundTransfer::Request request{cash, bank, 150.0, QDate::currentDate(), QString(), QString()};
        const FundTransfer::Result result = FundTransfer::transfer(request);
        QCOMPARE(int(result.failure), int(FundTransfer::Failure::Failed));
        QVERIFY(!result.message.isEmpty());
        // Had the first leg stayed, there would be two postings and Cash would be at 250.
        QCOMPARE(postingCount(), 1);
        QCOMPARE(outboxCount(), 0);
        QCOMPARE(dm().getAccountBalance(cash), 400.0);
        QCOMPARE(dm().getAccountBalance(bank), 0.0);
    }

    // The destination list leaves out the source and other branches' accounts.
    void destinations()
    {
        const int bank = addAccount(QStringLiteral("Bank"));
        const int cash = addAccount(QStringLiteral("Cash"));
        addAccount(QStringLiteral("Dhaka Cash"), world().otherBranch);
        // A closed account of the same branch is left out too. Of the four accounts made here Bank
        // alone qualifies, and each list entry starts with the account id.
        addAccount(QStringLiteral("Old"), 0, 0.0, QStringLiteral("Asset"), 1);
        const auto list = FundTransfer::destinationAccounts(cash);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first().first, bank);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstFundTransfer)
#include "tst_fundtransfer.moc"
