#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/branches/branchaccesspolicy.h"
#include "data/manufacturing/mfgscope.h"
#include "data/manufacturing/mfgstocksums.h"
#include "data/parties/recordnumbers.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgkit.h"

namespace {

using MfgFixture::addMovement;
using MfgFixture::mainBranch;
using MfgFixture::otherBranch;

// A cashier whose role is bound to the main branch.
class MfgMainBranchOnly final : public BranchAccessPolicy
{
public:
    bool isAdminLike() const override { return false; }
    int roleBranchId() const override { return MfgFixture::mainBranch(); }
    QStringList userIdentities() const override { return {QStringLiteral("cashier")}; }
};

QString mfgTag()
{
    return DatabaseManager::numberingDeviceTag();
}

} // namespace

class TstMfgStock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // Each series carries the device code and goes on above the largest number in use and
    // the largest one retired; a number of another series, of another form or of another
    // branch is no gap to fill.
    void nextNumbers()
    {
        const QString rm = QStringLiteral("RM-%1-").arg(mfgTag());
        QCOMPARE(ManufacturingWidget::nextNo(QStringLiteral("mfg_raw_materials"), QStringLiteral("code"),
                                             QStringLiteral("RM-")),
                 rm + QStringLiteral("00001"));
        QVERIFY(MfgFixture::addMaterial(rm + QStringLiteral("00009"), QStringLiteral("Cotton")));
        QVERIFY(MfgFixture::addMaterial(QStringLiteral("RM-12A"), QStringLiteral("Old code")));
        QVERIFY(MfgFixture::addMaterial(QStringLiteral("RM-00077"), QStringLiteral("Untagged code")));
        QVERIFY(RecordNumbers::retire(AccountsFixture::dm().database(), rm + QStringLiteral("00012")));
        QCOMPARE(ManufacturingWidget::nextNo(QStringLiteral("mfg_raw_materials"), QStringLiteral("code"),
                                             QStringLiteral("RM-")),
                 rm + QStringLiteral("00013"));

        const QString mpur = QStringLiteral("MPUR-%1-").arg(mfgTag());
        QVERIFY(MfgFixture::addPurchase(mpur + QStringLiteral("99999"), QStringLiteral("2025-01-01"), QStringLiteral("A"),
                                        QStringLiteral("Posted"), otherBranch()));
        QCOMPARE(ManufacturingWidget::nextNo(QStringLiteral("mfg_purchases"), QStringLiteral("purchase_no"),
                                             QStringLiteral("MPUR-")),
                 mpur + QStringLiteral("100000"));

        for (const auto& [table, column, kind] :
             {std::tuple{"mfg_purchase_returns", "return_no", "MRET"}, std::tuple{"mfg_recipes", "recipe_code", "RCP"},
              std::tuple{"mfg_productions", "production_no", "PRD"}})
            QCOMPARE(ManufacturingWidget::nextNo(QLatin1String(table), QLatin1String(column),
                                                 QLatin1String(kind) + QLatin1Char('-')),
                     QStringLiteral("%1-%2-00001").arg(QLatin1String(kind), mfgTag()));
    }

    // Only the five series' own table, column and prefix reach a statement.
    void nextNumberRefusesOtherNames_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("another table") << "items" << "item_code" << "RM-";
        QTest::newRow("another column") << "mfg_raw_materials" << "name" << "RM-";
        QTest::newRow("another prefix") << "mfg_raw_materials" << "code" << "MPUR-";
        QTest::newRow("statement text") << "mfg_raw_materials; DROP TABLE items" << "code" << "RM-";
        QTest::newRow("wildcard prefix") << "mfg_purchases" << "purchase_no" << "%";
    }

    void nextNumberRefusesOtherNames()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, prefix);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^nextNo: no manufacturing series")));
        QCOMPARE(ManufacturingWidget::nextNo(table, column, prefix), QString());
        QVERIFY(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='items'")).toInt() == 1);
    }

    void stockAndCost_data()
    {
        QTest::addColumn<QStringList>("rows"); // "in out cost" per ledger row, in order
        QTest::addColumn<double>("stock");
        QTest::addColumn<double>("cost");
        QTest::newRow("no rows") << QStringList{} << 0.0 << 0.0;
        QTest::newRow("two receipts and an issue at their average")
            << QStringList{"10 0 5", "10 0 7", "0 5 6"} << 15.0 << 6.0;
        QTest::newRow("an issue that carries another cost") << QStringList{"10 0 5", "10 0 7", "0 5 9"} << 15.0 << 5.0;
        QTest::newRow("issue above the stock") << QStringList{"20 0 5", "0 30 5"} << -10.0 << 0.0;
        QTest::newRow("stock back after an issue above it")
            << QStringList{"20 0 5", "0 30 5", "20 0 8"} << 10.0 << 11.0;
        QTest::newRow("issues first") << QStringList{"0 4 3", "6 0 2"} << 2.0 << 0.0;
    }

    // Stock adds up every row; the value every row moves at the cost it carries (receipts at
    // theirs, issues at what the production, the kitchen or the return took them out at),
    // and the moving average is that value over the stock held.
    void stockAndCost()
    {
        QFETCH(QStringList, rows);
        QFETCH(double, stock);
        QFETCH(double, cost);
        const QString code = QStringLiteral("RM-S");
        for (const QString& row : std::as_const(rows)) {
            const QStringList v = row.split(QLatin1Char(' '));
            QVERIFY(addMovement(code, v.at(0) == QLatin1String("0") ? QStringLiteral("Production Issue")
                                                                     : QStringLiteral("Purchase"),
                                v.at(0).toDouble(), v.at(1).toDouble(), v.at(2).toDouble()));
        }
        // Another material's and another branch's rows are not counted.
        QVERIFY(addMovement(QStringLiteral("RM-T"), QStringLiteral("Purchase"), 50, 0, 1));
        QVERIFY(addMovement(code, QStringLiteral("Purchase"), 70, 0, 100, otherBranch()));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(code), stock);
        QCOMPARE(ManufacturingWidget::currentMaterialAvgCost(code), cost);
    }

    // The stock and the moving average are one kept row of the material, whatever its history.
    void stockReadersTouchOneMaterial()
    {
        QSqlQuery q(AccountsFixture::dm().database());
        q.prepare(QStringLiteral("EXPLAIN QUERY PLAN SELECT net_micro, value_micro - issue_micro FROM mfg_stock_sums "
                                 "WHERE material_code=? AND branch_id=?"));
        q.addBindValue(QStringLiteral("RM-1"));
        q.addBindValue(mainBranch());
        QString plan;
        if (q.exec()) {
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char('\n');
        }
        QVERIFY2(plan.contains(QLatin1String("PRIMARY KEY")), qPrintable(plan));
    }

    // The kept sums follow every insert, change and deletion of the ledger, a row stamped
    // with the current branch by the branch trigger included, and match the ledger summed
    // afresh; tenths add up and go away exactly.
    void keptSumsFollowTheLedger()
    {
        const auto sums = [] {
            return SqlTest::scalar(QStringLiteral(
                       "SELECT group_concat(material_code || ':' || branch_id || ':' || opening_micro || ':' || "
                       "net_micro || ':' || receipt_micro || ':' || value_micro || ':' || issue_micro || ':' || "
                       "row_count, ' ') FROM "
                       "(SELECT * FROM mfg_stock_sums WHERE row_count<>0 ORDER BY material_code, branch_id)"))
                .toString();
        };
        QVERIFY(addMovement(QStringLiteral("RM-A"), QStringLiteral("Opening"), 0.1, 0, 5));
        QVERIFY(addMovement(QStringLiteral("RM-A"), QStringLiteral("Purchase"), 0.2, 0, 7));
        QVERIFY(addMovement(QStringLiteral("RM-A"), QStringLiteral("Production Issue"), 0, 0.3, 7));
        QVERIFY(addMovement(QStringLiteral("RM-B"), QStringLiteral("Purchase"), 4, 0, 2.5, otherBranch()));
        // Written without a branch, as the restaurant's moves are: the trigger stamps it.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO mfg_stock_ledger (material_code, transaction_type, qty_in, "
                                             "unit_cost) VALUES ('RM-B', 'Sale Consume Reverse', 1, 3)")));
        const QString main = QString::number(mainBranch());
        const QString other = QString::number(otherBranch());
        QCOMPARE(sums(), QStringLiteral("RM-A:%1:100000:0:300000:1900000:2100000:3 "
                                        "RM-B:%1:0:1000000:1000000:3000000:0:1 RM-B:%2:0:4000000:4000000:10000000:0:1")
                             .arg(main, other));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-A")), 0.0);

        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_stock_ledger SET qty_in=2, branch_id=? "
                                             "WHERE material_code='RM-B' AND branch_id=?"),
                              {mainBranch(), otherBranch()}));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_stock_ledger WHERE transaction_type='Opening'")));
        const QString kept = sums();
        QCOMPARE(kept, QStringLiteral("RM-A:%1:0:-100000:200000:1400000:2100000:2 RM-B:%1:0:3000000:3000000:8000000:0:2")
                           .arg(main));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-B")), 3.0);

        // Built afresh from the ledger, they are the same.
        QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER trg_mfg_stock_sums_upd")));
        QString error;
        QVERIFY2(MfgStockSums::ensure(AccountsFixture::dm().database(), &error), qPrintable(error));
        QCOMPARE(sums(), kept);
    }

    // Rows written while a trigger was missing (an older version on the same file) are
    // counted again once the sums are made good.
    void keptSumsAreRebuiltWhenATriggerWasMissing()
    {
        QVERIFY(SqlTest::exec(QStringLiteral("DROP TRIGGER trg_mfg_stock_sums_ins")));
        QVERIFY(addMovement(QStringLiteral("RM-C"), QStringLiteral("Purchase"), 6, 0, 2));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-C")), 0.0);
        QString error;
        QVERIFY2(MfgStockSums::ensure(AccountsFixture::dm().database(), &error), qPrintable(error));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-C")), 6.0);
        QVERIFY(addMovement(QStringLiteral("RM-C"), QStringLiteral("Production Issue"), 0, 1, 2));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-C")), 5.0);

        // A table of an earlier release kept no issues' value: it is made again, the value
        // held counted from the ledger.
        QVERIFY(SqlTest::exec(QStringLiteral("DROP TABLE mfg_stock_sums")));
        QVERIFY(SqlTest::exec(QStringLiteral(
            "CREATE TABLE mfg_stock_sums (material_code TEXT NOT NULL, branch_id INTEGER NOT NULL, opening_micro "
            "INTEGER NOT NULL DEFAULT 0, net_micro INTEGER NOT NULL DEFAULT 0, receipt_micro INTEGER NOT NULL "
            "DEFAULT 0, value_micro INTEGER NOT NULL DEFAULT 0, row_count INTEGER NOT NULL DEFAULT 0, PRIMARY KEY "
            "(material_code, branch_id)) WITHOUT ROWID")));
        QVERIFY2(MfgStockSums::ensure(AccountsFixture::dm().database(), &error), qPrintable(error));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-C")), 5.0);
        QCOMPARE(ManufacturingWidget::currentMaterialAvgCost(QStringLiteral("RM-C")), 2.0);
    }

    void branchScope_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("write");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("message");
        const QString none = QLatin1String(MfgScope::kNoBranchMessage);
        const QString inactive = QLatin1String(MfgScope::kInactiveBranchMessage);
        QTest::newRow("read") << "" << false << true << "";
        QTest::newRow("write") << "" << true << true << "";
        QTest::newRow("all branches, read") << "all" << false << true << "";
        QTest::newRow("all branches, write") << "all" << true << false << none;
        QTest::newRow("inactive") << "inactive" << false << false << inactive;
        QTest::newRow("deleted") << "deleted" << true << false << inactive;
        QTest::newRow("no access") << "denied" << false << false << none;
    }

    // The current branch, if the user may work in it and it is active and not deleted;
    // All Branches stays readable and refuses writes.
    void branchScope()
    {
        QFETCH(QString, setting);
        QFETCH(bool, write);
        QFETCH(bool, usable);
        QFETCH(QString, message);
        BranchContext& context = BranchContext::instance();
        BranchAccessPolicy& ownPolicy = BranchContext::accessPolicy();
        MfgMainBranchOnly cashier;
        if (setting == QLatin1String("all"))
            QVERIFY(context.setAllBranchesMode(true));
        if (setting == QLatin1String("inactive"))
            QVERIFY(SqlTest::exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {mainBranch()}));
        if (setting == QLatin1String("deleted"))
            QVERIFY(SqlTest::exec(QStringLiteral("UPDATE branches SET deleted_at='2025-01-01' WHERE id=?"),
                                  {mainBranch()}));
        int expected = mainBranch();
        if (setting == QLatin1String("denied")) {
            QVERIFY(context.setCurrentBranch(otherBranch()));
            BranchContext::setAccessPolicy(&cashier);
            expected = otherBranch();
        }
        QString error = QStringLiteral("untouched");
        const int branch = MfgKit::manufacturingBranch(write, &error);
        const int silent = MfgKit::manufacturingBranch(write);
        BranchContext::setAccessPolicy(&ownPolicy);
        QCOMPARE(branch, usable ? expected : 0);
        QCOMPARE(silent, branch);
        QCOMPARE(error, usable ? QStringLiteral("untouched") : message);
    }

    // Without a readable branch the readers have nothing to read.
    void readersWithoutBranch()
    {
        QVERIFY(addMovement(QStringLiteral("RM-S"), QStringLiteral("Purchase"), 10, 0, 5));
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {mainBranch()}));
        QCOMPARE(ManufacturingWidget::currentMaterialStock(QStringLiteral("RM-S")), 0.0);
        QCOMPARE(ManufacturingWidget::currentMaterialAvgCost(QStringLiteral("RM-S")), 0.0);
    }
};

ORVANE_TEST_MAIN(TstMfgStock)
#include "tst_mfgstock.moc"
