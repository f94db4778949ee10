#include "accountsfixture.h"
#include "support/testmain.h"

#include "core/rolecatalogue.h"
#include "data/money/accountchart.h"
#include "data/money/accountmarksfill.h"
#include "data/money/accountserverbalance.h"
#include "data/money/ledgerreach.h"
#include "data/schema/keptafteropen.h"
#include "data/settings/sessioninfo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <QRandomGenerator>

#include <algorithm>
#include <map>

using namespace AccountsFixture;

namespace {

const QString kTaka = QStringLiteral("\u09F3");

struct SumRow
{
    qint64 net = 0;
    qint64 count = 0;
    bool operator==(const SumRow&) const = default;
};

std::map<std::pair<int, int>, SumRow> keptSums()
{
    std::map<std::pair<int, int>, SumRow> rows;
    QSqlQuery q(dm().database());
    q.exec(QStringLiteral("SELECT account_id, branch_id, net_micro, posting_count "
                          "FROM account_branch_sums WHERE posting_count <> 0 OR net_micro <> 0"));
    while (q.next())
        rows[{q.value(0).toInt(), q.value(1).toInt()}] = {q.value(2).toLongLong(), q.value(3).toLongLong()};
    return rows;
}

// The postings' identity marks the sums hold, per account and branch.
std::map<std::pair<int, int>, qint64> keptIdentities()
{
    std::map<std::pair<int, int>, qint64> rows;
    QSqlQuery q(dm().database());
    q.exec(QStringLiteral("SELECT account_id, branch_id, identity_sum FROM account_branch_sums WHERE posting_count <> 0"));
    while (q.next())
        rows[{q.value(0).toInt(), q.value(1).toInt()}] = q.value(2).toLongLong();
    return rows;
}

qint64 micro(double amount)
{
    return qRound64(amount * 1000000.0);
}

} // namespace

class TstAccountBalances : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init() { QVERIFY(reset()); }

    // Where a balance comes from: the postings of the account's own branch, else the
    // stored opening balance.
    void balanceSources_data()
    {
        QTest::addColumn<double>("opening");
        QTest::addColumn<QList<double>>("ownCredits"); // negative: a debit
        QTest::addColumn<double>("otherBranchCredit");
        QTest::addColumn<double>("expected");

        QTest::newRow("opening only") << 500.0 << QList<double>{} << 0.0 << 500.0;
        QTest::newRow("a posting replaces the opening") << 500.0 << QList<double>{100.0} << 0.0 << 100.0;
        QTest::newRow("other branch ignored") << 500.0 << QList<double>{} << 100.0 << 500.0;
        QTest::newRow("credits minus debits") << 0.0 << QList<double>{300.0, -120.5, 0.1, 0.2} << 70.0 << 179.8;
        QTest::newRow("below zero") << 0.0 << QList<double>{-20.0} << 0.0 << -20.0;
    }

    void balanceSources()
    {
        QFETCH(double, opening);
        QFETCH(QList<double>, ownCredits);
        QFETCH(double, otherBranchCredit);
        QFETCH(double, expected);
        const int account = addAccount(QStringLiteral("Cash"), 0, opening);
        for (double c : ownCredits)
            QVERIFY(addPosting({.account = account, .debit = c < 0 ? -c : 0.0, .credit = c > 0 ? c : 0.0}));
        if (otherBranchCredit > 0)
            QVERIFY(addPosting({.account = account, .credit = otherBranchCredit, .branch = world().otherBranch}));
        QCOMPARE(dm().getAccountBalance(account), expected);
        QCOMPARE(storedBalance(account), expected);
    }

    // Taking postings away: the balance is what is left of them, down to nothing when the
    // last one in the account's branch goes (never the balance the last one left behind).
    void removingPostings_data()
    {
        QTest::addColumn<QString>("removal");
        QTest::addColumn<double>("expectedCash");
        QTest::addColumn<double>("expectedBank");

        QTest::newRow("one of two deleted") << "DELETE FROM account_transactions WHERE id = :first" << 40.0 << 0.0;
        QTest::newRow("the last deleted") << "DELETE FROM account_transactions" << 0.0 << 0.0;
        QTest::newRow("both moved to another account")
            << "UPDATE account_transactions SET account_id = :bank" << 0.0 << 140.0;
        QTest::newRow("amount changed") << "UPDATE account_transactions SET credit = 1 WHERE id = :first" << 41.0
                                        << 0.0;
    }

    void removingPostings()
    {
        QFETCH(QString, removal);
        QFETCH(double, expectedCash);
        QFETCH(double, expectedBank);
        const int cash = addAccount(QStringLiteral("Cash"), 0, 0.0);
        const int bank = addAccount(QStringLiteral("Bank"), 0, 0.0);
        const int first = addPosting({.account = cash, .credit = 100.0});
        QVERIFY(first > 0);
        QVERIFY(addPosting({.account = cash, .credit = 40.0}) > 0);
        QCOMPARE(storedBalance(cash), 140.0);
        QSqlQuery q(dm().database());
        QVERIFY(q.prepare(removal));
        if (removal.contains(QLatin1String(":first")))
            q.bindValue(QStringLiteral(":first"), first);
        if (removal.contains(QLatin1String(":bank")))
            q.bindValue(QStringLiteral(":bank"), bank);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        QCOMPARE(storedBalance(cash), expectedCash);
        QCOMPARE(dm().getAccountBalance(cash), expectedCash);
        QCOMPARE(storedBalance(bank), expectedBank);
    }

    void balanceOfUnreachableAccountIsZero()
    {
        const int orphan = addAccount(QStringLiteral("Orphan"), 0, 75.0);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET branch_id=0 WHERE id=?"), {orphan}));
        QCOMPARE(dm().getAccountBalance(orphan), 0.0);
        QCOMPARE(dm().getAccountBalance(0), 0.0);
        QCOMPARE(dm().getAccountBalance(987654), 0.0);

        // A cashier bound to the main branch cannot read the other branch's account.
        const int dhaka = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch, 40.0);
        QCOMPARE(dm().getAccountBalance(dhaka), 40.0);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("cashier"), world().mainBranch);
        QCOMPARE(dm().getAccountBalance(dhaka), 0.0);
    }

    // A device adds an account's balance up from the postings it holds. A role the cloud does
    // not serve every posting holds part of them (a cashier: her sales' money, not the
    // purchase paid from the same till on the owner's device), so every list of accounts
    // carries no balance for it: here the device holds all four postings, and what decides
    // is the role.
    void partialViewShowsNoBalance_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("whole");
        const QHash<QString, bool> whole{{QStringLiteral("owner"), true},       {QStringLiteral("admin"), true},
                                         {QStringLiteral("accountant"), true},  {QStringLiteral("hr_manager"), true},
                                         {QStringLiteral("sales_manager"), false}, {QStringLiteral("purchase_manager"), false},
                                         {QStringLiteral("manager"), false},    {QStringLiteral("technician"), false},
                                         {QStringLiteral("viewer"), false},     {QStringLiteral("employee"), false},
                                         {QStringLiteral("waiter"), false},     {QStringLiteral("cashier"), false},
                                         {QStringLiteral("kitchen"), false}};
        // Every built-in role is named, so a new one is decided here too.
        QCOMPARE(whole.size(), RoleCatalogue::builtInRoleIds().size());
        for (const QString& role : RoleCatalogue::builtInRoleIds()) {
            QVERIFY2(whole.contains(role), qPrintable(role));
            QTest::newRow(qPrintable(role)) << role << whole.value(role);
        }
    }

    void partialViewShowsNoBalance()
    {
        QFETCH(QString, role);
        QFETCH(bool, whole);
        const int till = addAccount(QStringLiteral("Till"), 0, 0.0);
        QVERIFY(addPosting({.account = till, .credit = 300.0, .reference = QStringLiteral("INV-1")}));
        QVERIFY(addPosting({.account = till, .debit = 250.0, .reference = QStringLiteral("PUR-1"),
                            .type = QStringLiteral("Purchase")}));
        QVERIFY(addPosting({.account = till, .debit = 20.0, .type = QStringLiteral("Salary Payment")}));
        QVERIFY(addPosting({.account = till, .credit = 5.0, .type = QStringLiteral("Deposit")}));
        QCOMPARE(dm().getAccountBalance(till), 35.0);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), role, world().mainBranch);
        QCOMPARE(LedgerReach::readsEveryPosting(), whole);

        const QList<QList<QVariantMap>> lists{dm().getOpenAccounts(), dm().getOpenPaymentAccounts(),
                                              AccountChart::chartOfAccounts(QString())};
        for (const QList<QVariantMap>& list : lists) {
            QCOMPARE(list.size(), 1);
            const QVariantMap& row = list.first();
            QCOMPARE(row.value(QStringLiteral("id")).toInt(), till);
            QCOMPARE(row.value(QStringLiteral("balance_known")).toBool(), whole);
            QCOMPARE(row.contains(QStringLiteral("balance")), whole);
            if (whole)
                QCOMPARE(row.value(QStringLiteral("balance")).toDouble(), 35.0);
        }
        // A refund of 80 from the till: refused on every desktop. Where the role reads every
        // posting the refusal names what the till holds; where it does not (a single desktop
        // that never had a copy of the account from the server holds every posting there is),
        // it is held to the postings here and says so with no figure.
        QString err;
        QVERIFY(!dm().hasSufficientBalance(till, 80.0, &err));
        QVERIFY2(err.startsWith(QStringLiteral("Insufficient account balance.\n\nAccount: Till\n")), qPrintable(err));
        QCOMPARE(err.contains(QLatin1String("Available")), whole);
        QCOMPARE(err.contains(QLatin1String("35")), whole);
        QVERIFY(dm().hasSufficientBalance(till, 30.0));
    }

    // Where the role is not served every posting, a payment out is held to the balance the
    // server keeps on the account (the figure a device of the whole books last sent) and
    // what this device's sums moved since the pull that brought that figure ended; the same
    // figure come back (its own copy, kept by the server) does not start the count again, and
    // a posting of its own still waiting to be sent counts whatever figure comes.
    void heldToTheServersFigure()
    {
        const int till = addAccount(QStringLiteral("Till"), 0, 0.0);
        QVERIFY(addPosting({.account = till, .credit = 300.0, .reference = QStringLiteral("INV-1")}));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u3"), QStringLiteral("cashier"), world().mainBranch);
        QVERIFY(!LedgerReach::readsEveryPosting());
        QCOMPARE(dm().knownAccountBalance(till), 300.0);

        const auto copy = [](double balance, const QString& stamp) {
            return QVariantMap{{QStringLiteral("name"), QStringLiteral("Till")},
                               {QStringLiteral("balance"), balance},
                               {QStringLiteral("balance_stamp"), stamp}};
        };
        // A pull that brings the copy, and ends.
        const auto pulled = [&](double balance, const QString& stamp) {
            AccountServerBalance::noteCopy(dm().database(), till, copy(balance, stamp));
            AccountServerBalance::settlePulled(dm().database());
        };
        pulled(1000, QStringLiteral("s1"));
        QCOMPARE(dm().knownAccountBalance(till), 1000.0);
        QVERIFY(dm().hasSufficientBalance(till, 1000.0));
        QString err;
        QVERIFY(!dm().hasSufficientBalance(till, 1000.01, &err));
        QCOMPARE(err, QStringLiteral("Insufficient account balance.\n\nAccount: Till\nRequired: %1 1000.01").arg(kTaka));

        // Her sale since.
        QVERIFY(addPosting({.account = till, .credit = 200.0, .reference = QStringLiteral("INV-2")}));
        QCOMPARE(dm().knownAccountBalance(till), 1200.0);
        pulled(1000, QStringLiteral("s1"));
        QCOMPARE(dm().knownAccountBalance(till), 1200.0);

        // A refund of hers not sent yet, then the owner's next figure (which cannot hold it).
        QVERIFY(addPosting({.account = till, .debit = 20.0, .reference = QStringLiteral("RET-1"),
                            .type = QStringLiteral("Sale Return Refund"), .firestoreId = QStringLiteral("atx_ret_1")}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "payload, status) VALUES ('ob-ret-1','account_transactions','atx_ret_1','upsert','',"
                                    "'{}','pending')")));
        pulled(50, QStringLiteral("s2"));
        QCOMPARE(dm().knownAccountBalance(till), 30.0);
        QVERIFY(!dm().hasSufficientBalance(till, 30.01));
        // The change test holds to the same figure, and names none.
        const int refund = scalar(QStringLiteral("SELECT id FROM account_transactions WHERE firestore_id='atx_ret_1'")).toInt();
        QVERIFY(!dm().canChangeTransaction(refund, 50.1, 0.0, &err));
        QCOMPARE(err, QStringLiteral("This change would make the account balance negative."));
        QVERIFY(dm().canChangeTransaction(refund, 50.0, 0.0));
        // A copy of an older device, without a stamp, stating what is held, or any other
        // figure: nothing new.
        pulled(50, QString());
        QCOMPARE(dm().knownAccountBalance(till), 30.0);
        pulled(5000, QString());
        QCOMPARE(dm().knownAccountBalance(till), 30.0);

        // The next figure, and in the same pull another cashier's takings that reached the
        // server before it (the figure holds them): they are not counted again, neither while
        // the pull runs nor after it. A pull that stopped part-way keeps the figure waiting.
        AccountServerBalance::noteCopy(dm().database(), till, copy(140, QStringLiteral("s3")));
        QCOMPARE(dm().knownAccountBalance(till), 120.0);
        QVERIFY(addPosting({.account = till, .credit = 100.0, .reference = QStringLiteral("INV-3"),
                            .firestoreId = QStringLiteral("atx_inv_3")}));
        QCOMPARE(dm().knownAccountBalance(till), 120.0);
        AccountServerBalance::settlePulled(dm().database());
        QCOMPARE(dm().knownAccountBalance(till), 120.0);
        QVERIFY(addPosting({.account = till, .credit = 10.0, .reference = QStringLiteral("INV-4")}));
        QCOMPARE(dm().knownAccountBalance(till), 130.0);

        // On the owner's device the postings held are the whole balance.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u4"), QStringLiteral("owner"), 0);
        QCOMPARE(dm().knownAccountBalance(till), 590.0);
    }

    // The stamp a figure is sent with names the account's postings, not the device: two
    // devices holding the same postings send the same figure under the same stamp, and a
    // posting that came and went leaves it as it was. An account without a posting sends its
    // stored (opening) balance as it is.
    void stampFollowsThePostings()
    {
        const int till = addAccount(QStringLiteral("Till"), 0, 250.0);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET firestore_id='acc_till_1' WHERE id=%1").arg(till)));
        QVERIFY(!AccountServerBalance::postedBalance(dm().database(), till));
        QVERIFY(addPosting({.account = till, .credit = 300.0, .reference = QStringLiteral("INV-1")}));
        QCOMPARE(AccountServerBalance::postedBalance(dm().database(), till).value_or(-1), 300.0);
        SessionInfo& session = SessionInfo::current();
        session.deviceId = QStringLiteral("device-one");
        const QString stamp = AccountServerBalance::stampOf(dm().database(), till);
        session.deviceId = QStringLiteral("device-two");
        QCOMPARE(AccountServerBalance::stampOf(dm().database(), till), stamp);
        const int sale = addPosting({.account = till, .credit = 50.0, .reference = QStringLiteral("INV-2")});
        QVERIFY(sale > 0);
        QVERIFY(AccountServerBalance::stampOf(dm().database(), till) != stamp);
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE id=%1").arg(sale)));
        QCOMPARE(AccountServerBalance::stampOf(dm().database(), till), stamp);
        // A payment taken away and another of the same amount posted in its place is another
        // state of the books, though its balance and its count of postings are as they were;
        // the first one back is the first state again.
        const auto pay = [&](const char* syncId) {
            return addPosting({.account = till, .credit = 44.0, .reference = QStringLiteral("INV-3"),
                               .firestoreId = QString::fromLatin1(syncId)});
        };
        const int first = pay("atx_25ed3d97-2fad-4fed-9cc1-5a896d42795f");
        QVERIFY(first > 0);
        const QString paid = AccountServerBalance::stampOf(dm().database(), till);
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE id=%1").arg(first)));
        const int again = pay("atx_5453b84f-ef8f-4411-94e1-1e28089ea6d1");
        QVERIFY(again > 0);
        QVERIFY(AccountServerBalance::stampOf(dm().database(), till) != paid);
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE id=%1").arg(again)));
        QVERIFY(pay("atx_25ed3d97-2fad-4fed-9cc1-5a896d42795f") > 0);
        QCOMPARE(AccountServerBalance::stampOf(dm().database(), till), paid);
        session.deviceId.clear();
    }

    // The copy of an account a device of the whole books sends states what its postings make,
    // with their stamp, even where a pulled copy left another device's figure in the account's
    // row; a role whose copy the server keeps at its own figure sends no stamp.
    void sentCopyStatesThePostings_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("sets");
        QTest::newRow("owner") << QStringLiteral("owner") << true;
        QTest::newRow("accountant") << QStringLiteral("accountant") << true;
        QTest::newRow("hr_manager") << QStringLiteral("hr_manager") << false;
        QTest::newRow("cashier") << QStringLiteral("cashier") << false;
    }
    void sentCopyStatesThePostings()
    {
        QFETCH(QString, role);
        QFETCH(bool, sets);
        const int till = addAccount(QStringLiteral("Till"), 0, 0.0);
        QVERIFY(addPosting({.account = till, .credit = 300.0, .reference = QStringLiteral("INV-1")}));
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET balance=999 WHERE id=%1").arg(till)));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u5"), role, world().mainBranch);
        QCOMPARE(LedgerReach::setsServerBalance(), sets);
        QVERIFY(AccountChart::queueAccountRecord(till));
        const QVariantMap sent = QJsonDocument::fromJson(
                                     scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='accounts' "
                                                           "ORDER BY id DESC LIMIT 1"))
                                         .toString()
                                         .toUtf8())
                                     .object()
                                     .toVariantMap();
        QCOMPARE(sent.value(QStringLiteral("balance")).toDouble(), sets ? 300.0 : 999.0);
        QCOMPARE(sent.value(QStringLiteral("balance_stamp")).toString(),
                 sets ? AccountServerBalance::stampOf(dm().database(), till) : QString());
    }

    // A file of the version that kept each figure at once, without the mark of a pull not
    // over: its figures count as kept, and the next copy adds the mark.
    // A figure an earlier version kept from a copy without a stamp (sent by a device of the
    // release before, which may not have pulled postings the server held) is no figure of the
    // server's: the postings here are all there is to know until a stamped one comes.
    void aFigureWithoutAStampIsNotTheServers()
    {
        const int till = addAccount(QStringLiteral("Till"), 0, 0.0);
        QVERIFY(addPosting({.account = till, .credit = 1000.0, .reference = QStringLiteral("INV-1")}));
        QVERIFY(addPosting({.account = till, .credit = 4000.0, .reference = QStringLiteral("INV-2")}));
        QVERIFY(exec(QStringLiteral("CREATE TABLE IF NOT EXISTS account_server_balances (account_id INTEGER PRIMARY KEY, "
                                    "balance REAL NOT NULL, stamp TEXT, base_micro INTEGER NOT NULL DEFAULT 0, "
                                    "pending INTEGER NOT NULL DEFAULT 0)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO account_server_balances VALUES (%1, 1500, '', 5000000000, 0)").arg(till)));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u3"), QStringLiteral("cashier"), world().mainBranch);
        QCOMPARE(dm().knownAccountBalance(till), 5000.0);
        QVERIFY(dm().hasSufficientBalance(till, 2000.0));
        // The same copy come again, through a pull that ends.
        AccountServerBalance::noteCopy(dm().database(), till,
                                       {{QStringLiteral("name"), QStringLiteral("Till")}, {QStringLiteral("balance"), 1500.0}});
        AccountServerBalance::settlePulled(dm().database());
        QCOMPARE(dm().knownAccountBalance(till), 5000.0);
        // A figure that names its books is the server's.
        AccountServerBalance::noteCopy(dm().database(), till,
                                       {{QStringLiteral("name"), QStringLiteral("Till")},
                                        {QStringLiteral("balance"), 4200.0},
                                        {QStringLiteral("balance_stamp"), QStringLiteral("s1")}});
        AccountServerBalance::settlePulled(dm().database());
        QCOMPARE(dm().knownAccountBalance(till), 4200.0);
        QVERIFY(!dm().hasSufficientBalance(till, 4200.01));
    }

    void serverFigureOfAnEarlierFile()
    {
        const int till = addAccount(QStringLiteral("Till"), 0, 0.0);
        QVERIFY(addPosting({.account = till, .credit = 300.0, .reference = QStringLiteral("INV-1")}));
        QVERIFY(exec(QStringLiteral("DROP TABLE IF EXISTS account_server_balances")));
        QVERIFY(exec(QStringLiteral("CREATE TABLE account_server_balances (account_id INTEGER PRIMARY KEY, "
                                    "balance REAL NOT NULL, stamp TEXT, base_micro INTEGER NOT NULL DEFAULT 0)")));
        QVERIFY(exec(QStringLiteral("INSERT INTO account_server_balances VALUES (%1, 100, 's1', 300000000)").arg(till)));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u3"), QStringLiteral("cashier"), world().mainBranch);
        QVERIFY(addPosting({.account = till, .credit = 50.0, .reference = QStringLiteral("INV-2")}));
        QCOMPARE(dm().knownAccountBalance(till), 150.0);
        AccountServerBalance::settlePulled(dm().database());
        QCOMPARE(dm().knownAccountBalance(till), 150.0);
        AccountServerBalance::noteCopy(dm().database(), till,
                                       {{QStringLiteral("name"), QStringLiteral("Till")},
                                        {QStringLiteral("balance"), 400.0},
                                        {QStringLiteral("balance_stamp"), QStringLiteral("s2")}});
        AccountServerBalance::settlePulled(dm().database());
        QCOMPARE(dm().knownAccountBalance(till), 400.0);
    }

    void sufficiency_data()
    {
        QTest::addColumn<double>("balance");
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("alreadyCredited");
        QTest::addColumn<bool>("fits");

        QTest::newRow("no amount") << 0.0 << 0.0001 << 0.0 << true;
        QTest::newRow("balance + 0.004") << 100.0 << 100.004 << 0.0 << true;
        QTest::newRow("balance + 0.005") << 100.0 << 100.005 << 0.0 << true;
        QTest::newRow("balance + 0.006") << 100.0 << 100.006 << 0.0 << false;
        QTest::newRow("credited back first") << 50.0 << 80.0 << 30.0 << true;
        QTest::newRow("credited back, one cent over") << 50.0 << 80.01 << 30.0 << false;
        QTest::newRow("negative credit-back adds nothing") << 50.0 << 50.01 << -30.0 << false;
    }

    void sufficiency()
    {
        QFETCH(double, balance);
        QFETCH(double, amount);
        QFETCH(double, alreadyCredited);
        QFETCH(bool, fits);
        const int account = addAccount(QStringLiteral("Cash"));
        QVERIFY(addPosting({.account = account, .credit = balance}));
        QString err;
        QCOMPARE(dm().hasSufficientBalance(account, amount, &err, alreadyCredited), fits);
        QCOMPARE(err.isEmpty(), fits);
        if (!fits)
            QVERIFY(err.startsWith(QStringLiteral("Insufficient account balance.\n\nAccount: Cash\n")));
    }

    void insufficientMessageIsExact()
    {
        const int account = addAccount(QStringLiteral("Cash drawer"));
        QVERIFY(addPosting({.account = account, .credit = 100.0}));
        QString err;
        QVERIFY(!dm().hasSufficientBalance(account, 150.0, &err));
        QCOMPARE(err, QStringLiteral("Insufficient account balance.\n\nAccount: Cash drawer\nAvailable: %1 100.00\n"
                                     "Required: %1 150.00")
                          .arg(kTaka));
    }

    void changeTest_data()
    {
        QTest::addColumn<QString>("which"); // the posting changed: "credit", "debit" or "foreign"
        QTest::addColumn<double>("newDebit");
        QTest::addColumn<double>("newCredit");
        QTest::addColumn<bool>("allBranches");
        QTest::addColumn<QString>("message"); // empty: allowed

        const QString negative = QStringLiteral("This change would make the account balance negative (%1 -40.00).")
                                     .arg(kTaka);
        QTest::newRow("delete the credit") << "credit" << 0.0 << 0.0 << false << negative;
        QTest::newRow("lower the credit to 40") << "credit" << 0.0 << 40.0 << false << QString();
        QTest::newRow("lower the credit to 39.99") << "credit" << 0.0 << 39.99 << false
                                                   << QStringLiteral("This change would make the account balance "
                                                                     "negative (%1 -0.01).")
                                                          .arg(kTaka);
        QTest::newRow("delete the debit") << "debit" << 0.0 << 0.0 << false << QString();
        QTest::newRow("raise the debit to the balance") << "debit" << 100.0 << 0.0 << false << QString();
        QTest::newRow("raise the debit past the balance") << "debit" << 140.0 << 0.0 << false << negative;
        QTest::newRow("other branch's posting") << "foreign" << 0.0 << 0.0 << false
                                                << QStringLiteral("Transaction is not available in the current branch.");
        QTest::newRow("All Branches") << "debit" << 0.0 << 0.0 << true
                                      << QStringLiteral("Transaction changes require an authorized current branch.");
    }

    void changeTest()
    {
        QFETCH(QString, which);
        QFETCH(double, newDebit);
        QFETCH(double, newCredit);
        QFETCH(bool, allBranches);
        QFETCH(QString, message);
        const int account = addAccount(QStringLiteral("Cash"));
        const int credit = addPosting({.account = account, .credit = 100.0});
        const int debit = addPosting({.account = account, .debit = 40.0});
        const int foreign = addPosting({.account = account, .credit = 5.0, .branch = world().otherBranch});
        QCOMPARE(dm().getAccountBalance(account), 60.0);
        if (allBranches)
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const int id = which == QLatin1String("credit") ? credit : which == QLatin1String("debit") ? debit : foreign;
        QString err;
        QCOMPARE(dm().canChangeTransaction(id, newDebit, newCredit, &err), message.isEmpty());
        QCOMPARE(err, message);
    }

    void lists()
    {
        const int zeta = addAccount(QStringLiteral("Zeta bank"), 0, 10.0);
        const int cash = addAccount(QStringLiteral("Cash"), 0, 20.0);
        addAccount(QStringLiteral("Closed"), 0, 0.0, QStringLiteral("Asset"), 1);
        addAccount(QStringLiteral("Null closed"), 0, 0.0, QStringLiteral("Asset"), QVariant());
        const int sales = addAccount(QStringLiteral("Sales income"), 0, 0.0, QStringLiteral(" INCOME "));
        addAccount(QStringLiteral("Rent"), 0, 0.0, QStringLiteral("expense"));
        const int untyped = addAccount(QStringLiteral("Untyped"), 0, 0.0, QVariant());
        const int dhaka = addAccount(QStringLiteral("Dhaka cash"), world().otherBranch, 5.0);
        const int orphan = addAccount(QStringLiteral("Orphan"), 0, 0.0);
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET branch_id=0 WHERE id=?"), {orphan}));

        auto ids = [](const QList<QVariantMap>& rows) {
            QList<int> out;
            for (const QVariantMap& r : rows)
                out << r.value(QStringLiteral("id")).toInt();
            return out;
        };

        const QList<QVariantMap> open = dm().getOpenAccounts();
        QStringList names;
        for (const QVariantMap& r : open)
            names << r.value(QStringLiteral("name")).toString();
        QCOMPARE(names, (QStringList{"Cash", "Rent", "Sales income", "Untyped", "Zeta bank"}));
        QCOMPARE(open.first().value(QStringLiteral("balance")).toDouble(), 20.0);
        QCOMPARE(open.first().value(QStringLiteral("branch_name")).toString(), QString());
        QCOMPARE(open.first().value(QStringLiteral("branch_id")).toInt(), world().mainBranch);

        const QList<QVariantMap> payment = dm().getOpenPaymentAccounts();
        QCOMPARE(ids(payment), (QList<int>{cash, untyped, zeta}));
        QVERIFY(!ids(payment).contains(sales));
        QCOMPARE(payment.last().value(QStringLiteral("balance")).toDouble(), 10.0);
        QCOMPARE(payment.last().value(QStringLiteral("account_number")).toString(), QStringLiteral("AC-Zeta bank"));

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QList<QVariantMap> every = dm().getOpenAccounts();
        QVERIFY(ids(every).contains(dhaka));
        QVERIFY(!ids(every).contains(orphan));
        QCOMPARE(every.size(), 6);
        for (const QVariantMap& r : every) {
            if (r.value(QStringLiteral("id")).toInt() == dhaka)
                QCOMPARE(r.value(QStringLiteral("branch_name")).toString(), QStringLiteral("Dhaka"));
        }
        QVERIFY(dm().getOpenPaymentAccounts().isEmpty());
    }

    // Opening a file takes the kept sums as they are when they pass their check and sums
    // the whole ledger again when they are missing or fail it. To tell the two apart, one
    // posting is written while the sums' trigger is away (and put back word for word, so the
    // file looks sound): only a full pass counts it.
    void openChecksTheKeptSums_data()
    {
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<bool>("summedAgain");
        QTest::newRow("sound sums are taken as they are") << QStringList{} << false;
        QTest::newRow("a sum edited by hand")
            << QStringList{QStringLiteral("UPDATE account_branch_sums SET net_micro = net_micro + 5000000 "
                                          "WHERE account_id = (SELECT MIN(account_id) FROM account_branch_sums)")}
            << true;
        QTest::newRow("a sum below zero postings")
            << QStringList{QStringLiteral("UPDATE account_sums_check SET posting_count = posting_count - 1"),
                           QStringLiteral("UPDATE account_branch_sums SET posting_count = -1 "
                                          "WHERE account_id = (SELECT MIN(account_id) FROM account_branch_sums)"),
                           QStringLiteral("UPDATE account_sums_check SET posting_count = (SELECT SUM(posting_count) "
                                          "FROM account_branch_sums)")}
            << true;
        QTest::newRow("the check row missing") << QStringList{QStringLiteral("DELETE FROM account_sums_check")} << true;
        QTest::newRow("a trigger missing") << QStringList{QStringLiteral("DROP TRIGGER trg_acctx_sums_delete")} << true;
        QTest::newRow("a trigger of an older version")
            << QStringList{QStringLiteral("DROP TRIGGER trg_acctx_sums_update"),
                           QStringLiteral("CREATE TRIGGER trg_acctx_sums_update AFTER UPDATE OF credit ON "
                                          "account_transactions BEGIN SELECT 1; END")}
            << true;
        QTest::newRow("the sums table missing") << QStringList{QStringLiteral("DROP TABLE account_branch_sums")} << true;
    }

    void openChecksTheKeptSums()
    {
        QFETCH(QStringList, damage);
        QFETCH(bool, summedAgain);
        const int cash = addAccount(QStringLiteral("Cash"), 0, 50.0);
        const int bank = addAccount(QStringLiteral("Bank"));
        const int other = addAccount(QStringLiteral("Other"), world().otherBranch);
        QVERIFY(addPosting({.account = cash, .credit = 100.0}) > 0);
        QVERIFY(addPosting({.account = cash, .debit = 30.25}) > 0);
        QVERIFY(addPosting({.account = bank, .credit = 12.5}) > 0);
        QVERIFY(addPosting({.account = other, .credit = 8.0, .branch = world().otherBranch}) > 0);
        dm().recalculateAccountBalances();

        const QString trigger = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_acctx_sums_insert'"))
                                    .toString();
        QVERIFY(!trigger.isEmpty());
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_acctx_sums_insert")));
        QVERIFY(addPosting({.account = cash, .credit = 7.0}) > 0);
        QVERIFY(exec(trigger));
        for (const QString& sql : damage)
            QVERIFY2(exec(sql), qPrintable(sql));

        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(dm().getAccountBalance(cash), summedAgain ? 76.75 : 69.75);
        QCOMPARE(storedBalance(cash), summedAgain ? 76.75 : 69.75);
        QCOMPARE(dm().getAccountBalance(bank), 12.5);
        QCOMPARE(storedBalance(other), 8.0);
        if (summedAgain) {
            // What the open left is what a full pass gives.
            const auto kept = keptSums();
            dm().recalculateAccountBalances();
            QVERIFY(keptSums() == kept);
        }

        // Whatever the open found, the file it leaves is sound again: the next open takes it.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_acctx_sums_insert")));
        QVERIFY(addPosting({.account = bank, .credit = 1.0}) > 0);
        QVERIFY(exec(trigger));
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(dm().getAccountBalance(bank), 12.5);
    }

    // Triggers written before their marks were upsert-safe ("INSERT OR IGNORE") kept the
    // same sums: the open writes them afresh and takes the sums as they are.
    void olderMarkTriggersKeepTheirSums()
    {
        const int cash = addAccount(QStringLiteral("Cash"), 0, 50.0);
        QVERIFY(addPosting({.account = cash, .credit = 100.0}) > 0);
        dm().recalculateAccountBalances();
        const QString trigger = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_acctx_sums_insert'"))
                                    .toString();
        static const QRegularExpression mark(
            QStringLiteral("INSERT INTO (\\w+ \\([^)]*\\)) (VALUES \\([^)]*\\)) ON CONFLICT DO NOTHING;"));
        const QStringList names{QStringLiteral("trg_acctx_sums_insert"), QStringLiteral("trg_acctx_sums_delete"),
                                QStringLiteral("trg_acctx_sums_update"), QStringLiteral("trg_acctx_dup_update")};
        for (const QString& name : names) {
            QString older = scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=?"), {name}).toString();
            older.replace(mark, QStringLiteral("INSERT OR IGNORE INTO \\1 \\2;"));
            QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(name)));
            QVERIFY2(exec(older), qPrintable(older));
        }
        QVERIFY(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_acctx_sums_insert'"))
                    .toString()
                    .contains(QStringLiteral("INSERT OR IGNORE INTO account_branch_sums")));
        // A posting the sums never saw: a fresh sum would count it, the kept sums do not.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_acctx_sums_insert")));
        QVERIFY(addPosting({.account = cash, .credit = 7.0}) > 0);
        QString older = trigger;
        QVERIFY(exec(older.replace(mark, QStringLiteral("INSERT OR IGNORE INTO \\1 \\2;"))));
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(dm().getAccountBalance(cash), 100.0);
        QCOMPARE(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_acctx_sums_insert'")).toString(),
                 trigger);
    }

    // A file whose sums were kept before they held the postings' identity marks: the open
    // gives the sums the marks, summed afresh from the postings, and the triggers keep them.
    void sumsOfAnEarlierFileTakeTheMarks()
    {
        const int cash = addAccount(QStringLiteral("Cash"), 0, 50.0);
        QVERIFY(addPosting({.account = cash, .credit = 100.0, .firestoreId = QStringLiteral("atx_one")}) > 0);
        QVERIFY(addPosting({.account = cash, .debit = 30.0, .firestoreId = QStringLiteral("atx_two")}) > 0);
        const auto marks = keptIdentities();
        QVERIFY(marks.at({cash, world().mainBranch}) != 0);
        const QStringList triggers{QStringLiteral("trg_acctx_sums_insert"), QStringLiteral("trg_acctx_sums_delete"),
                                   QStringLiteral("trg_acctx_sums_update"), QStringLiteral("trg_acctx_identity_update")};
        for (const QString& name : triggers)
            QVERIFY(exec(QStringLiteral("DROP TRIGGER %1").arg(name)));
        QVERIFY(exec(QStringLiteral("ALTER TABLE account_branch_sums DROP COLUMN identity_sum")));
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(keptIdentities(), marks);
        QCOMPARE(dm().getAccountBalance(cash), 70.0);
        QVERIFY(addPosting({.account = cash, .credit = 5.0, .firestoreId = QStringLiteral("atx_three")}) > 0);
        const auto kept = keptIdentities();
        dm().recalculateAccountBalances();
        QCOMPARE(keptIdentities(), kept);
    }

    // The same file with a ledger too large to sum at open: the open gives the sums the column
    // and lists every account and branch as due, and a pass on a thread of its own sums the
    // marks. Postings written, renamed and deleted meanwhile, before the pass reads the
    // ledger and while it reads it (through a connection of their own), count as in a full
    // pass; a pass stopped part-way writes nothing and leaves the pairs due.
    void marksOfALargeEarlierFileAreMadeAfterTheOpen()
    {
        const auto putBack = qScopeGuard([] {
            KeptAfterOpen::setOpenLimit(0);
            AccountMarksFill::setSlicePostings(0);
            AccountMarksFill::setSliceWatch({});
        });
        KeptAfterOpen::setOpenLimit(10);
        AccountMarksFill::setSlicePostings(8);
        const int cash = addAccount(QStringLiteral("Cash"));
        const int other = addAccount(QStringLiteral("Other"), world().otherBranch);
        for (int i = 0; i < 40; ++i)
            QVERIFY(addPosting({.account = i % 2 ? cash : other, .credit = 1.0 + i,
                                .firestoreId = QStringLiteral("atx_%1").arg(i),
                                .branch = i % 2 ? 0 : world().otherBranch})
                    > 0);
        QVERIFY(downgradeToLastRelease());
        dm().close();
        QVERIFY(dm().open());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_marks_due")).toInt(), 2);
        QCOMPARE(dm().getAccountBalance(cash), 420.0);
        QVERIFY(addPosting({.account = cash, .credit = 5.0, .firestoreId = QStringLiteral("atx_before")}) > 0);
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE firestore_id='atx_3'")));
        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET firestore_id='atx_renamed' WHERE firestore_id='atx_5'")));

        AccountMarksFill::setSliceWatch([](qint64 slices) { return slices < 2; });
        QTRY_VERIFY(!AccountMarksFill::instance().isPending());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_marks_due")).toInt(), 2);

        const QString path = dm().databasePath();
        AccountMarksFill::setSliceWatch([path](qint64 slices) {
            if (slices != 1)
                return true;
            const QString name = QStringLiteral("marks_writer");
            {
                QSqlDatabase writer = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                writer.setDatabaseName(path);
                writer.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
                QSqlQuery q(writer);
                const bool ok = writer.open()
                    && q.exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                             "description, payment_method, reference, debit, credit, branch_id, "
                                             "firestore_id) SELECT account_id, transaction_time, type, description, "
                                             "payment_method, 'INV-9', 0, 9, branch_id, 'atx_during' FROM "
                                             "account_transactions WHERE firestore_id='atx_1'"))
                    && q.exec(QStringLiteral("DELETE FROM account_transactions WHERE firestore_id IN ('atx_38', 'atx_7')"))
                    && q.exec(QStringLiteral("UPDATE account_transactions SET firestore_id='atx_moved' "
                                             "WHERE firestore_id='atx_9'"));
                if (!ok)
                    qWarning() << "the writer beside the pass failed:" << q.lastError().text();
                writer.close();
            }
            QSqlDatabase::removeDatabase(name);
            return true;
        });
        AccountMarksFill::instance().request();
        QTRY_VERIFY(!AccountMarksFill::instance().isPending());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE firestore_id IN "
                                       "('atx_during','atx_moved','atx_38')")).toInt(),
                 2);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM account_marks_due")).toInt(), 0);
        const auto marks = keptIdentities();
        QCOMPARE(marks.size(), size_t(2));
        dm().recalculateAccountBalances();
        QCOMPARE(keptIdentities(), marks);
    }

    // The kept sums against the model and against a fresh pass over the whole ledger,
    // after a random run of postings, edits (amounts, account, branch) and deletes.
    void keptSumsEqualFullPass_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::newRow("seed 1") << 1u;
        QTest::newRow("seed 20240501") << 20240501u;
    }

    void keptSumsEqualFullPass()
    {
        QFETCH(quint32, seed);
        QRandomGenerator rng(seed);
        const int mainBranch = world().mainBranch;
        const int otherBranch = world().otherBranch;
        QList<int> accounts;
        std::map<int, int> accountBranch;
        std::map<int, double> modelStored;
        for (int i = 0; i < 4; ++i) {
            const int branch = i == 3 ? otherBranch : mainBranch;
            const double opening = 100.0 * i;
            const int id = addAccount(QStringLiteral("A%1").arg(i), branch, opening);
            accounts << id;
            accountBranch[id] = branch;
            modelStored[id] = opening;
        }
        struct Live
        {
            int account;
            int branch;
            qint64 debit;
            qint64 credit;
        };
        std::map<int, Live> live;
        std::map<std::pair<int, int>, SumRow> model;
        auto apply = [&](const Live& p, int sign) {
            SumRow& s = model[{p.account, p.branch}];
            s.net += sign * (p.credit - p.debit);
            s.count += sign;
        };
        auto refreshModel = [&](int account) {
            const auto it = model.find({account, accountBranch[account]});
            if (it != model.end() && it->second.count > 0)
                modelStored[account] = double(it->second.net) / 1000000.0;
        };
        auto amount = [&] { return double(rng.bounded(1, 100000)) / 100.0 + (rng.bounded(4) == 0 ? 0.004 : 0.0); };
        // A sync id as postings carry them; now and then none (a posting of an old file).
        auto syncId = [&]() -> QVariant {
            if (rng.bounded(6) == 0)
                return {};
            return QStringLiteral("atx_%1-%2").arg(rng.generate(), 8, 16, QLatin1Char('0')).arg(rng.generate64(), 16, 16,
                                                                                                QLatin1Char('0'));
        };

        for (int step = 0; step < 600; ++step) {
            const int op = rng.bounded(10);
            if (op < 5 || live.empty()) {
                const int account = accounts.at(rng.bounded(accounts.size()));
                const int branch = rng.bounded(5) == 0 ? otherBranch : mainBranch;
                const bool credit = rng.bounded(3) != 0;
                const double value = amount();
                const int id = addPosting({.account = account, .debit = credit ? 0.0 : value,
                                           .credit = credit ? value : 0.0, .firestoreId = syncId(),
                                           .branch = branch});
                QVERIFY(id > 0);
                live[id] = {account, branch, credit ? 0 : micro(value), credit ? micro(value) : 0};
                apply(live[id], 1);
                refreshModel(account);
            } else {
                auto it = live.begin();
                std::advance(it, rng.bounded(int(live.size())));
                const int id = it->first;
                const Live old = it->second;
                apply(old, -1);
                if (op < 8) {
                    Live now = old;
                    const int what = rng.bounded(4);
                    if (what == 0) {
                        const double value = amount();
                        now.credit = micro(value);
                        now.debit = 0;
                        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET credit=?, debit=0 WHERE id=?"),
                                     {value, id}));
                    } else if (what == 1) {
                        now.account = accounts.at(rng.bounded(accounts.size()));
                        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET account_id=? WHERE id=?"),
                                     {now.account, id}));
                    } else if (what == 2 && rng.bounded(2) == 0) {
                        // The pull gives a posting of this file its sync id.
                        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET firestore_id=? WHERE id=?"),
                                     {syncId(), id}));
                    } else if (what == 2) {
                        // ... or writes a pulled copy over it, that moved it and names it anew.
                        now.account = accounts.at(rng.bounded(accounts.size()));
                        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET firestore_id=?, account_id=?, "
                                                    "credit=credit WHERE id=?"),
                                     {syncId(), now.account, id}));
                    } else {
                        now.branch = now.branch == mainBranch ? otherBranch : mainBranch;
                        QVERIFY(exec(QStringLiteral("UPDATE account_transactions SET branch_id=? WHERE id=?"),
                                     {now.branch, id}));
                    }
                    it->second = now;
                    apply(now, 1);
                    refreshModel(now.account);
                } else {
                    QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE id=?"), {id}));
                    live.erase(it);
                }
                refreshModel(old.account);
            }
        }

        // The invariant: each stored balance is its opening plus credits minus debits of
        // its own branch (the opening only while it has no posting there).
        for (int account : std::as_const(accounts)) {
            QVERIFY(storedBalance(account) == modelStored[account]);
            QVERIFY(dm().getAccountBalance(account) == modelStored[account]);
            const QVariant ledger = scalar(QStringLiteral("SELECT SUM(credit) - SUM(debit) FROM account_transactions "
                                                          "WHERE account_id=? AND branch_id=?"),
                                           {account, accountBranch[account]});
            if (!ledger.isNull())
                QVERIFY(qAbs(ledger.toDouble() - modelStored[account]) < 1e-6);
        }
        std::map<std::pair<int, int>, SumRow> expected;
        for (const auto& [key, row] : model) {
            if (row.count != 0 || row.net != 0)
                expected[key] = row;
        }
        const auto kept = keptSums();
        QVERIFY(kept == expected);

        // The full pass run at open gives the very same sums, identity marks and balances.
        const auto identities = keptIdentities();
        QVERIFY(std::any_of(identities.cbegin(), identities.cend(), [](const auto& row) { return row.second != 0; }));
        dm().recalculateAccountBalances();
        QVERIFY(keptSums() == kept);
        QVERIFY(keptIdentities() == identities);
        for (int account : std::as_const(accounts))
            QVERIFY(storedBalance(account) == modelStored[account]);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstAccountBalances)
#include "tst_accountbalances.moc"
