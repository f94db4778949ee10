#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/branches/branchaccesspolicy.h"
#include "data/manufacturing/mfgscope.h"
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
        QTest::newRow("two receipts and an issue") << QStringList{"10 0 5", "10 0 7", "0 5 99"} << 15.0 << 6.0;
        QTest::newRow("issue above the stock") << QStringList{"20 0 5", "0 30 5"} << -10.0 << 0.0;
        QTest::newRow("a fresh start after running out")
            << QStringList{"20 0 5", "0 30 5", "10 0 8"} << 0.0 << 8.0;
        QTest::newRow("issues first") << QStringList{"0 4 3", "6 0 2"} << 2.0 << 2.0;
    }

    // Stock adds up every row; the moving average takes receipts at their cost and issues
    // at the average of the moment, never below an empty stock.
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

    // The readers find one material's rows through its index, not the branch's ledger.
    void stockReadersUseTheMaterialIndex()
    {
        for (const char* sql : {"SELECT COALESCE(SUM(qty_in - qty_out), 0) FROM mfg_stock_ledger "
                                "WHERE material_code=? AND branch_id=?",
                                "SELECT qty_in, qty_out, unit_cost FROM mfg_stock_ledger "
                                "WHERE material_code=? AND branch_id=? ORDER BY id"}) {
            QSqlQuery q(AccountsFixture::dm().database());
            QVERIFY(q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + QLatin1String(sql)));
            q.addBindValue(QStringLiteral("RM-1"));
            q.addBindValue(mainBranch());
            QVERIFY(q.exec());
            QString plan;
            while (q.next())
                plan += q.value(3).toString() + QLatin1Char('\n');
            QVERIFY2(plan.contains(QLatin1String("idx_mfg_stock_ledger_material")) && !plan.contains(QLatin1String("TEMP")),
                     qPrintable(plan));
        }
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
