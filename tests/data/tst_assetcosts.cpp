/*
 * Checks how additional costs and maintenance on an asset move money, and that the asset can still
 * be deleted afterwards. Most tests fund a cash account, buy an asset for 1000 from it through
 * paidAsset(), call AssetCosts and then compare rows, postings, balance and sync queue. Several
 * end with deleteFixedAsset(): the balance returning to its opening figure shows that each posting
 * was found by its reference and reversed. init() resets the shared data and adds supplier SUP-1
 * before each test.
 */
#include "duesfixture.h"
#include "support/testmain.h"

#include "data/assets/assetcosts.h"
#include "data/assets/assetlist.h"
#include "data/assets/assetsave.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace DuesFixture;

namespace {

// A fully paid asset bought from `account`; its id.
int paidAsset(int account)
{
    AssetSave::Input in;
    in.name = QStringLiteral("Generator");
    // Price and paid are equal, so there is no due and no supplier is needed. The account must
    // hold at least 1000; one funded with 5000 is left with 4000, the starting point for the sums
    // in the tests below.
    in.price = 1000;
    in.paid = 1000;
    in.accountId = account;
    const AssetSave::Outcome out = AssetSave::save(in);
    // QVERIFY expands to a return without a value, so it cannot be used in a function returning
    // int. The warning keeps the reason for a failed save visible in the test log.
    if (!out.ok)
        qWarning().noquote() << out.text;
    return scalar(QStringLiteral("SELECT id FROM assets WHERE asset_code=?"), {out.code}).toInt();
}

} // namespace

class TstAssetCosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    void init()
    {
        QVERIFY(resetDues());
        QVERIFY(addSupplier(QStringLiteral("SUP-1")));
    }

    // The balance goes 5000, then 4000 after the purchase, 3700 after the 300 paid with the cost
    // and 3200 after the remaining 500. Deleting the asset gives back 1000 + 300 + 500 = 1800,
    // which restores 5000.
    void aCostItsPaymentAndItsPostingAreWrittenTogether()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const int asset = paidAsset(cash);
        AssetCosts::CostInput in;
        in.assetId = asset;
        in.date = QStringLiteral("2024-03-05");
        in.amount = 800;
        in.paid = 300;
        in.accountId = cash;
        in.supplierId = QStringLiteral("SUP-1");
        const AssetCosts::Outcome out = AssetCosts::addCost(in);
        QVERIFY2(out.ok, qPrintable(out.text));
        // The part not paid stays due on the cost row: 800 - 300 = 500.
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM asset_additional_costs WHERE id=?"), {out.id}), 500.0);
        // The part paid at once is also recorded as a payment row, not just as a figure on the
        // cost.
        QCOMPARE(rows(QStringLiteral("asset_additional_cost_payments")), 1);
        // The posting is tied to the cost through its reference, AAC, the cost's id and a further
        // part. LIKE leaves that last part open.
        QCOMPARE(num(QStringLiteral("SELECT debit FROM account_transactions WHERE type='Asset Additional Cost' "
                                    "AND reference LIKE ?"),
                     {QStringLiteral("AAC-%1-%").arg(out.id)}),
                 300.0);
        QCOMPARE(dm().getAccountBalance(cash), 3700.0);

        // Settling the rest must change both columns of the cost together: due from 500 to 0 and
        // paid from 300 to 800.
        const AssetCosts::Outcome paid = AssetCosts::payCostDue(out.id, 500, cash, QStringLiteral("Cash"),
                                                                QStringLiteral("2024-03-06"));
        QVERIFY2(paid.ok, qPrintable(paid.text));
        QCOMPARE(num(QStringLiteral("SELECT due_amount FROM asset_additional_costs WHERE id=?"), {out.id}), 0.0);
        QCOMPARE(num(QStringLiteral("SELECT paid FROM asset_additional_costs WHERE id=?"), {out.id}), 800.0);
        QCOMPARE(dm().getAccountBalance(cash), 3200.0);

        // Everything it posted is verified and reversed with the asset.
        QString err;
        QVERIFY2(dm().deleteFixedAsset(asset, nullptr, &err), qPrintable(err));
        QCOMPARE(dm().getAccountBalance(cash), 5000.0);
    }

    void aFailedPostingLeavesNoCostRow()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const int asset = paidAsset(cash);
        // The account is closed only after the purchase, which needs it open. It still holds 4000,
        // enough for the 200, so the refusal comes from the posting and not from the balance
        // check.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {cash}));
        // Counted after the purchase, which queues a record of its own, so any difference at the
        // end would come from the refused cost.
        const int outbox = outboxCount();
        AssetCosts::CostInput in;
        in.assetId = asset;
        in.amount = 200;
        in.paid = 200;
        in.accountId = cash;
        const AssetCosts::Outcome out = AssetCosts::addCost(in);
        QVERIFY(!out.ok);
        QCOMPARE(out.title, QStringLiteral("Account"));
        QCOMPARE(out.text, QStringLiteral("Could not update account:\nThe selected account is not available."));
        QCOMPARE(rows(QStringLiteral("asset_additional_costs")), 0);
        QCOMPARE(rows(QStringLiteral("asset_additional_cost_payments")), 0);
        QCOMPARE(outboxCount(), outbox);
    }

    // Each row breaks one rule and keeps the other inputs acceptable, so the message shows which
    // check answered.
    void aCostIsCheckedBeforeAnythingIsWritten_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("text");
        QTest::newRow("no amount") << 0.0 << 0.0 << true << QStringLiteral("SUP-1")
                                   << QStringLiteral("Amount must be greater than zero.");
        QTest::newRow("paid without an account") << 100.0 << 100.0 << false << QString()
                                                 << QStringLiteral("Select the account the payment is made from.");
        // Paying 40 of 100 leaves 60 owed, and a due amount needs a supplier to owe it to.
        QTest::newRow("due without a supplier") << 100.0 << 40.0 << true << QString()
                                                << QStringLiteral("Select a supplier when there is a due amount.");
        // The purchase has already taken 1000 of the 5000, so 9000 is compared with a balance of
        // 4000.
        QTest::newRow("more than the account holds") << 9000.0 << 9000.0 << true << QString()
                                                     << QStringLiteral("Insufficient account balance.");
    }

    void aCostIsCheckedBeforeAnythingIsWritten()
    {
        QFETCH(double, amount);
        QFETCH(double, paid);
        QFETCH(bool, withAccount);
        QFETCH(QString, supplier);
        QFETCH(QString, text);
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        AssetCosts::CostInput in;
        in.assetId = paidAsset(cash);
        in.amount = amount;
        in.paid = paid;
        // Account 0 means that none was chosen.
        in.accountId = withAccount ? cash : 0;
        in.supplierId = supplier;
        const AssetCosts::Outcome out = AssetCosts::addCost(in);
        QVERIFY(!out.ok);
        // Only the start of the message is compared, so a message may go on with further detail.
        QVERIFY2(out.text.startsWith(text), qPrintable(out.text));
        QCOMPARE(rows(QStringLiteral("asset_additional_costs")), 0);
    }

    void aMaintenanceDebitsItsOwnReferenceAndMarksTheAsset()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const int asset = paidAsset(cash);
        AssetCosts::MaintenanceInput in;
        in.assetId = asset;
        in.date = QStringLiteral("2024-03-05");
        in.cost = 150.5;
        in.accountId = cash;
        in.description = QStringLiteral("Service");
        const AssetCosts::Outcome first = AssetCosts::addMaintenance(in);
        QVERIFY2(first.ok, qPrintable(first.text));
        // The reference is built from the asset's id and the date, and the maintenance row's id is
        // added at the end. That last part keeps two entries for the same asset and day apart.
        const QString prefix = QStringLiteral("AM-%1-2024-03-05").arg(asset);
        QCOMPARE(scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE type='Asset Maintenance Expense'"))
                     .toString(),
                 prefix + QStringLiteral("-%1").arg(first.id));
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM assets WHERE id=?"), {asset}).toString(),
                 QStringLiteral("Maintenance"));
        // 5000 - 1000 - 150.5 = 3849.5.
        QCOMPARE(dm().getAccountBalance(cash), 5000 - 1000 - 150.5);
        // The asset goes out again with the maintenance and its status, for the other devices.
        const QString code = scalar(QStringLiteral("SELECT asset_code FROM assets WHERE id=?"), {asset}).toString();
        // The purchase queues a record for the same asset code, so the newest row is read. The
        // maintenance status and entries can only be in a payload queued after addMaintenance().
        const QJsonObject queued = QJsonDocument::fromJson(
                                       scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='assets' "
                                                             "AND record_id=? ORDER BY id DESC LIMIT 1"),
                                              {code})
                                           .toByteArray())
                                       .object();
        QCOMPARE(queued.value(QStringLiteral("status")).toString(), QStringLiteral("Maintenance"));
        const QJsonArray maintenance = queued.value(QStringLiteral("maintenance")).toArray();
        QCOMPARE(maintenance.size(), 1);
        QCOMPARE(maintenance.at(0)[QStringLiteral("cost")].toDouble(), 150.5);
        QCOMPARE(maintenance.at(0)[QStringLiteral("date")].toString(), QStringLiteral("2024-03-05"));
        QCOMPARE(maintenance.at(0)[QStringLiteral("description")].toString(), QStringLiteral("Service"));

        // A second one the same day gets a reference of its own: the asset can still go.
        QVERIFY(AssetCosts::addMaintenance(in).ok);
        QString err;
        QVERIFY2(dm().deleteFixedAsset(asset, nullptr, &err), qPrintable(err));
        QCOMPARE(dm().getAccountBalance(cash), 5000.0);
    }

    void aMaintenanceWrittenBeforeTheRowReferenceStillCounts()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const int asset = paidAsset(cash);
        // The row and its posting are written by hand because addMaintenance() now puts the row id
        // into the reference. Here the reference ends at the date, and deletion must still pair
        // the two through asset, date, amount and account.
        QVERIFY(exec(QStringLiteral("INSERT INTO asset_maintenance (asset_id, date, cost, account_id, branch_id) "
                                    "VALUES (?, '2024-01-02', 100, ?, ?)"),
                     {asset, cash, branch()}));
        Posting p;
        p.account = cash;
        p.debit = 100;
        p.reference = QStringLiteral("AM-%1-2024-01-02").arg(asset);
        p.type = QStringLiteral("Asset Maintenance Expense");
        QVERIFY(addPosting(p) > 0);
        QString err;
        QVERIFY2(dm().deleteFixedAsset(asset, nullptr, &err), qPrintable(err));
        QCOMPARE(dm().getAccountBalance(cash), 5000.0);
    }

    void theHistoryReadsOnePageWithEachAccountsName()
    {
        const int cash = fundedAccount(QStringLiteral("Cash"), 5000);
        const int asset = paidAsset(cash);
        // Day 5 names account 999, which does not exist, and the other days name the cash account.
        // The date text is built for single-digit days only.
        for (int day = 1; day <= 5; ++day)
            QVERIFY(exec(QStringLiteral("INSERT INTO asset_maintenance (asset_id, date, cost, account_id, description, "
                                        "branch_id) VALUES (?,?,10,?,'Oil',?)"),
                         {asset, QStringLiteral("2024-01-0%1").arg(day), day == 5 ? 999 : cash, branch()}));
        // A page of 2 from offset 0 holds the newest entries first, days 5 and 4.
        const QList<QVariantMap> first = AssetList::maintenanceHistory(dm().database(), 2, 0);
        QCOMPARE(first.size(), 2);
        QCOMPARE(first.at(0).value(QStringLiteral("date")).toString(), QStringLiteral("2024-01-05"));
        // An entry whose account cannot be found stays in the history with an empty name; it must
        // not drop out of the list.
        QCOMPARE(first.at(0).value(QStringLiteral("account_name")).toString(), QString());
        QCOMPARE(first.at(1).value(QStringLiteral("account_name")).toString(), QStringLiteral("Cash"));
        // Offset 4 skips four of the five entries, so a page of 2 has just one left.
        QCOMPARE(AssetList::maintenanceHistory(dm().database(), 2, 4).size(), 1);
        // The entries belong to the branch that was current when they were inserted, so another
        // branch sees none of them, however large the page.
        QVERIFY(BranchContext::instance().setCurrentBranch(world().otherBranch));
        QCOMPARE(AssetList::maintenanceHistory(dm().database(), 200, 0).size(), 0);
    }

    void aMaintenanceBeyondTheBalanceWritesNothing()
    {
        // The purchase leaves 1100 - 1000 = 100, less than the 150.5 asked for.
        const int cash = fundedAccount(QStringLiteral("Cash"), 1100);
        const int asset = paidAsset(cash);
        AssetCosts::MaintenanceInput in;
        in.assetId = asset;
        in.cost = 150.5;
        in.accountId = cash;
        const AssetCosts::Outcome out = AssetCosts::addMaintenance(in);
        QCOMPARE(out.title, QStringLiteral("Insufficient Balance"));
        QCOMPARE(rows(QStringLiteral("asset_maintenance")), 0);
        // A refused maintenance must not mark the asset either. No id is needed in the query, as
        // this test has only one asset.
        QCOMPARE(scalar(QStringLiteral("SELECT status FROM assets")).toString(), QStringLiteral("In Use"));
    }
};

ORVANE_TEST_MAIN(TstAssetCosts)
#include "tst_assetcosts.moc"
