// One account's statement: the balance brought forward from the kept sums, pages of rows
// with their filters and totals, and the book's edit and delete, which move both legs of
// a fund transfer together.

#include "accountsfixture.h"
#include "support/testmain.h"

#include "data/money/accountbook.h"
#include "data/money/accountchart.h"
#include "data/money/fundtransfer.h"

#include <cmath>

using namespace AccountsFixture;

namespace {

// The branch is pinned to the main one, so a posting made in the other branch must be missing from
// whatever is read through this filter. The defaults, type "All" and an empty search, leave the
// rows unfiltered apart from account, branch and dates.
AccountBook::Filter bookFilter(int account, const QDate& from, const QDate& to, const QString& type = QStringLiteral("All"),
                               const QString& search = QString())
{
    AccountBook::Filter f;
    f.accountId = account;
    f.branchId = world().mainBranch;
    f.from = from;
    f.to = to;
    f.type = type;
    f.search = search;
    return f;
}

// Goes through AccountChart::createAccount, so an opening above zero becomes a real posting and
// counts in the balance. A failure is logged and the id below 1 is still returned, so the caller's
// next check on that account is the one that fails.
int bookAccountWithOpening(const QString& name, double opening)
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), name}, {QStringLiteral("account_type"), QStringLiteral("Asset")}},
                                               opening, &err);
    if (id < 1)
        qWarning().noquote() << "createAccount failed:" << err;
    return id;
}

} // namespace

class TstAccountBook : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Qt Test runs this before each test function and before each data row, so the five rows of
    // statementFilters each start from reset data and can post the same rows again.
    void init() { QVERIFY(reset()); }

    void statementFilters_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("debit");
        QTest::addColumn<double>("credit");
        // Credits 50 + 20 = 70 and the debit of 30 are in range. The 100 of 30 April, the 999 of 3
        // May and the other branch's 500 must not appear.
        QTest::newRow("everything in range") << "All" << "" << 3 << 30.0 << 70.0;
        QTest::newRow("one type") << "Expense" << "" << 1 << 30.0 << 0.0;
        QTest::newRow("search in the note-less description") << "All" << "rent" << 1 << 30.0 << 0.0;
        // The search also reads the reference: the posting of 20 is the one that carries INV-7,
        // and no description holds that text.
        QTest::newRow("search in the reference") << "All" << "INV-7" << 1 << 0.0 << 20.0;
        QTest::newRow("nothing matches") << "All" << "zzz" << 0 << 0.0 << 0.0;
    }

    // Rows before From make the brought-forward figure (whatever the type or search), rows
    // after To and of the other branch stay out, and rows of one time come by id.
    void statementFilters()
    {
        QFETCH(QString, type);
        QFETCH(QString, search);
        QFETCH(int, count);
        QFETCH(double, debit);
        QFETCH(double, credit);
        const int cash = addAccount(QStringLiteral("Cash"));
        // The last second before From. It belongs to the brought-forward figure and not to the
        // rows.
        addPosting({.account = cash, .credit = 100.0, .time = QStringLiteral("2024-04-30 23:59:59")});
        // Midnight of the From day is inside the range. The next posting has the very same time,
        // so the order of those two rows rests on their ids.
        addPosting({.account = cash, .credit = 50.0, .time = QStringLiteral("2024-05-01 00:00:00")});
        addPosting({.account = cash, .credit = 20.0, .reference = QStringLiteral("INV-7"), .time = QStringLiteral("2024-05-01 00:00:00")});
        addPosting({.account = cash, .debit = 30.0, .type = QStringLiteral("Expense"), .time = QStringLiteral("2024-05-02 18:00:00"),
                    .description = QStringLiteral("Shop rent\nMay")});
        // Midnight after the To day is already outside, while 18:00 on the To day above is still
        // inside: To covers its whole day, and the range ends just before the next one.
        addPosting({.account = cash, .credit = 999.0, .time = QStringLiteral("2024-05-03 00:00:00")});
        addPosting({.account = cash, .credit = 500.0, .time = QStringLiteral("2024-05-01 12:00:00"), .branch = world().otherBranch});

        QCOMPARE(AccountBook::firstDay(cash), QDate(2024, 4, 30));
        const QDate from(2024, 5, 1);
        QCOMPARE(AccountBook::broughtForward(cash, world().mainBranch, from), 100.0);
        // No posting is older than 1 April, so nothing is carried in. Comparing doubles with
        // QCOMPARE is relative, which means an expected 0.0 accepts nothing but an exact zero.
        QCOMPARE(AccountBook::broughtForward(cash, world().mainBranch, QDate(2024, 4, 1)), 0.0);
        const AccountBook::Filter f = bookFilter(cash, from, QDate(2024, 5, 2), type, search);
        const AccountBook::Totals t = AccountBook::totals(f);
        QCOMPARE(t.count, count);
        QCOMPARE(t.debit, debit);
        QCOMPARE(t.credit, credit);
        // The limit of 200 is far above the rows posted here, so one page holds the entire result
        // and its size must equal the count given by totals().
        const QList<QVariantMap> rows = AccountBook::page(f, 0, 200);
        QCOMPARE(rows.size(), count);
        // The times are zero-padded from year to second, so comparing them as text compares them
        // by time. The two rows of 1 May 00:00:00 are equal there and pass through the id
        // comparison. With no row or one row the loop has nothing to compare.
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows.at(i - 1).value(QStringLiteral("transaction_time")).toString()
                        < rows.at(i).value(QStringLiteral("transaction_time")).toString()
                    || rows.at(i - 1).value(QStringLiteral("id")).toInt() < rows.at(i).value(QStringLiteral("id")).toInt());
    }

    // A later page's running balance continues from the rows of the pages before it.
    void pagesContinueTheRunningBalance()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        // Day i + 1 gets a credit of 10 * (i + 1), so the five rows are 10, 20, 30, 40 and 50 and
        // a credit tells which row was returned.
        for (int i = 0; i < 5; ++i)
            addPosting({.account = cash, .credit = 10.0 * (i + 1), .time = QStringLiteral("2024-05-0%1 09:00:00").arg(i + 1)});
        const AccountBook::Filter f = bookFilter(cash, QDate(2024, 5, 1), QDate(2024, 5, 31));
        // The arguments are a row offset and a limit, not a page number: skipping 2 rows and
        // taking 2 gives the credits 30 and 40.
        const QList<QVariantMap> second = AccountBook::page(f, 2, 2);
        QCOMPARE(second.size(), 2);
        QCOMPARE(second.first().value(QStringLiteral("credit")).toDouble(), 30.0);
        // The net of the two skipped rows, 10 + 20 = 30. With offset 0 nothing is skipped and the
        // net is zero.
        QCOMPARE(AccountBook::netBefore(f, 2), 30.0);
        QCOMPARE(AccountBook::netBefore(f, 0), 0.0);
        // Four of five rows are skipped, so the last page is short instead of empty or padded.
        QCOMPARE(AccountBook::page(f, 4, 2).size(), 1);
    }

    // Every page of a range, its running balance before it, the totals and the balance
    // brought forward agree with the postings themselves, after postings are moved to
    // another day, changed and deleted: the kept day sums follow each write.
    void daySumsAnswerAsThePostingsDo()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        QList<int> ids;
        // Three postings a day at 09:00, 10:00 and 11:00 from 1 to 4 May. Numbers 0, 4 and 8 are
        // debits of 7.25 and the others credits of 10.1 * (i + 1); i = 5, for example, is 60.6 on
        // 2 May at 11:00.
        for (int i = 0; i < 12; ++i) {
            const QString time = QStringLiteral("2024-05-%1 %2:00:00")
                                     .arg(1 + i / 3, 2, 10, QLatin1Char('0'))
                                     .arg(9 + i % 3, 2, 10, QLatin1Char('0'));
            ids << addPosting({.account = cash, .debit = i % 4 == 0 ? 7.25 : 0.0,
                               .credit = i % 4 == 0 ? 0.0 : 10.1 * (i + 1), .time = time});
        }
        addPosting({.account = cash, .credit = 1000.0, .time = QStringLiteral("2024-04-20 10:00:00")});
        // Moves the 111.1 of 4 May to the start of 2 May. Its id is now higher than those of the
        // rows that follow it, so a book ordered by id alone would fail below. These three
        // statements write to the table directly, without any call to AccountBook.
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET transaction_time='2024-05-02 08:00:00' WHERE id=?"),
                     {ids.at(10)}));
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET credit=credit+0.05 WHERE id=?"), {ids.at(5)}));
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE id=?"), {ids.at(7)}));

        const AccountBook::Filter f = bookFilter(cash, QDate(2024, 5, 1), QDate(2024, 5, 31));
        QList<QPair<int, double>> rows; // id and net, in the book's order
        QSqlQuery q(dm().database());
        // The expected book is read from the raw table. It needs no upper date, because the last
        // posting of this test is on 4 May.
        QVERIFY(q.exec(QStringLiteral("SELECT id, credit-debit FROM account_transactions WHERE account_id=%1 "
                                      "AND transaction_time >= '2024-05-01' ORDER BY transaction_time, id")
                           .arg(cash)));
        while (q.next())
            rows.append({q.value(0).toInt(), q.value(1).toDouble()});
        // Thirteen postings, less the deleted one and the April one that lies before the range.
        QCOMPARE(rows.size(), 11);

        const AccountBook::Totals t = AccountBook::totals(f);
        QCOMPARE(t.count, 11);
        double debit = 0.0;
        double credit = 0.0;
        // Three debits of 7.25 make 21.75. The remaining credits make 10.1 * 55 = 555.5, and the
        // added 0.05 brings them to 555.55.
        QVERIFY(q.exec(QStringLiteral("SELECT SUM(debit), SUM(credit) FROM account_transactions WHERE account_id=%1 "
                                      "AND transaction_time >= '2024-05-01'")
                           .arg(cash)));
        QVERIFY(q.next());
        debit = q.value(0).toDouble();
        credit = q.value(1).toDouble();
        QCOMPARE(t.debit, debit);
        QCOMPARE(t.credit, credit);
        QCOMPARE(AccountBook::broughtForward(cash, world().mainBranch, f.from), 1000.0);
        QVERIFY(q.exec(QStringLiteral("SELECT SUM(credit-debit) FROM account_transactions WHERE account_id=%1 "
                                      "AND transaction_time < '2024-05-03'")
                           .arg(cash)));
        QVERIFY(q.next());
        // The figure is expected in whole cents, so the raw sum is rounded the same way. It comes
        // to 1248.15 and includes the 111.1 moved to 2 May.
        QCOMPARE(AccountBook::broughtForward(cash, world().mainBranch, QDate(2024, 5, 3)),
                 std::round(q.value(0).toDouble() * 100.0) / 100.0);

        // Starts at zero although 1000 is brought forward: netBefore covers the rows of the range,
        // and the brought-forward figure is a separate value to be added by whoever shows a
        // balance.
        double before = 0.0;
        // Runs one step past the last row on purpose. At offset 11 the page must be empty and the
        // net before it that of the whole range, 555.55 - 21.75 = 533.80. Stepping by one with
        // pages of two also starts pages in the middle of a day.
        for (int offset = 0; offset <= rows.size(); ++offset) {
            const QList<QVariantMap> page = AccountBook::page(f, offset, 2);
            QCOMPARE(page.size(), int(std::min<qsizetype>(2, rows.size() - offset)));
            if (!page.isEmpty())
                QCOMPARE(page.first().value(QStringLiteral("id")).toInt(), rows.at(offset).first);
            // A small tolerance is used because the two sides may add the same decimals in a
            // different order, which can change the last bits of a double.
            QVERIFY2(std::abs(AccountBook::netBefore(f, offset) - before) < 0.000001, qPrintable(QString::number(offset)));
            if (offset < rows.size())
                before += rows.at(offset).second;
        }
        // A filtered book still reads the postings themselves.
        QCOMPARE(AccountBook::totals(bookFilter(cash, f.from, f.to, QStringLiteral("Sell"), QStringLiteral("zzz"))).count,
                 0);
    }

    // Cash 1000 sends 300 to Bank. Editing either leg moves both; deleting either removes
    // both with a tombstone each, so money never appears or vanishes between the accounts.
    void transferLegsChangeTogether()
    {
        const int cash = bookAccountWithOpening(QStringLiteral("Cash"), 1000.0);
        const int bank = bookAccountWithOpening(QStringLiteral("Bank"), 0.0);
        FundTransfer::Request request;
        request.fromAccountId = cash;
        request.toAccountId = bank;
        request.amount = 300.0;
        request.date = QDate::currentDate();
        const FundTransfer::Result sent = FundTransfer::transfer(request);
        QVERIFY2(sent.ok(), qPrintable(sent.message));
        // Both legs carry the same reference, so the account is what tells them apart.
        const int cashLeg = scalar(QStringLiteral("SELECT id FROM account_transactions WHERE reference=? AND account_id=?"),
                                   {sent.reference, cash}).toInt();
        const int bankLeg = scalar(QStringLiteral("SELECT id FROM account_transactions WHERE reference=? AND account_id=?"),
                                   {sent.reference, bank}).toInt();
        QVERIFY(AccountBook::isTransferLeg(cashLeg));

        // The amount is given without a side, and the leg keeps its own: Cash is now debited 200
        // and Bank credited 200, which leaves 1000 - 200 = 800 and 0 + 200 = 200. The note loses
        // its outer blanks and reaches the other leg too.
        AccountBook::Outcome edited = AccountBook::editPosting(cashLeg, cash, 200.0, QStringLiteral(" Cash "), QStringLiteral(" fixed "));
        QVERIFY2(edited.ok, qPrintable(edited.message));
        QCOMPARE(dm().getAccountBalance(cash), 800.0);
        QCOMPARE(dm().getAccountBalance(bank), 200.0);
        QCOMPARE(scalar(QStringLiteral("SELECT debit FROM account_transactions WHERE id=?"), {cashLeg}).toDouble(), 200.0);
        QCOMPARE(scalar(QStringLiteral("SELECT note FROM account_transactions WHERE id=?"), {bankLeg}).toString(), QStringLiteral("fixed"));

        // More than Bank holds cannot be taken back out of it by shrinking its credit below
        // what it has spent.
        QVERIFY(AccountChart::addAccountTransaction(bank, 150.0, 0.0, QStringLiteral("Expense"), QStringLiteral("Spent"),
                                                    QStringLiteral("Cash"), QString(), QString(), QString()));
        // Bank holds 200 - 150 = 50. Cutting its credit to 100 would leave 100 - 150 = -50, so the
        // edit is refused, and Cash must keep its 800 as well.
        const AccountBook::Outcome refused = AccountBook::editPosting(bankLeg, bank, 100.0, QStringLiteral("Cash"), QString());
        QVERIFY(!refused.ok);
        QCOMPARE(refused.title, QStringLiteral("Insufficient Balance"));
        QCOMPARE(dm().getAccountBalance(cash), 800.0);
        QCOMPARE(dm().getAccountBalance(bank), 50.0);
        // Deleting would take back the full 200 and leave Bank at -150. The count after it shows
        // that neither leg was removed.
        QVERIFY(!AccountBook::deletePosting(bankLeg, bank).ok);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {sent.reference}).toInt(), 2);

        // With the spending gone Bank holds its 200 again, so the same deletion can now succeed.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM account_transactions WHERE type='Expense'")));
        // Counted after the statement above, so that the difference checked at the end comes from
        // deletePosting alone.
        const int tombstones = outboxCount(QStringLiteral("account_transactions"), QStringLiteral("delete"));
        const AccountBook::Outcome removed = AccountBook::deletePosting(bankLeg, bank);
        QVERIFY2(removed.ok, qPrintable(removed.message));
        QCOMPARE(dm().getAccountBalance(cash), 1000.0);
        QCOMPARE(dm().getAccountBalance(bank), 0.0);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {sent.reference}).toInt(), 0);
        QCOMPARE(outboxCount(QStringLiteral("account_transactions"), QStringLiteral("delete")), tombstones + 2);
    }

    // A plain posting: removing a deposit that has been spent is refused and changes
    // nothing; in All Branches nothing is changed at all.
    void singlePostingRefusals()
    {
        const int cash = addAccount(QStringLiteral("Cash"));
        const int deposit = addPosting({.account = cash, .credit = 100.0, .type = QStringLiteral("Deposit")});
        addPosting({.account = cash, .debit = 60.0, .type = QStringLiteral("Expense")});
        QVERIFY(!AccountBook::isTransferLeg(deposit));
        // The account holds 100 - 60 = 40, and without the deposit it would stand at -60.
        const AccountBook::Outcome spent = AccountBook::deletePosting(deposit, cash);
        QVERIFY(!spent.ok);
        QCOMPARE(spent.title, QStringLiteral("Insufficient Balance"));
        QCOMPARE(postingCount(), 2);
        // An id that no posting has gives its own message and not the one about the balance.
        QCOMPARE(AccountBook::deletePosting(deposit + 100, cash).message,
                 QStringLiteral("Transaction was not found in the current branch."));

        // The mode is held by a shared instance. It has to be switched off again before the edit
        // further down, which would otherwise be refused like this one.
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(!AccountBook::editPosting(deposit, cash, 70.0, QStringLiteral("Cash"), QString()).ok);
        BranchContext::instance().setAllBranchesMode(false);
        QCOMPARE(scalar(QStringLiteral("SELECT credit FROM account_transactions WHERE id=?"), {deposit}).toDouble(), 100.0);

        // Lowering a partly spent deposit is allowed as long as the account stays covered: 70 - 60
        // = 10.
        const AccountBook::Outcome edited = AccountBook::editPosting(deposit, cash, 70.0, QStringLiteral("Cash"), QString());
        QVERIFY2(edited.ok, qPrintable(edited.message));
        QCOMPARE(dm().getAccountBalance(cash), 10.0);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstAccountBook)
#include "tst_accountbook.moc"
