/*
 * Checks how DatabaseManager writes and reads stock per branch and per warehouse bin, and how it
 * looks items up. init leaves one item assigned to Dhaka and Chittagong but not to main, with a
 * cashier bound to Dhaka as the user and no stock row. Tests seed quantities, call the stock
 * methods and read back both through those methods, which follow the user's access, and through
 * storedStock and stockRows, which do not. Refusals are compared by exact message, so the order of
 * the checks matters as much as the checks themselves.
 */
#include "branchfixture.h"
#include "support/testmain.h"

#include "data/transactionguard.h"

using namespace BranchFixture;

namespace {

double storedStock(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"), {itemId, branchId})
        .toDouble();
}

// Counts rows over all items and branches. A refused write that still created a row with quantity
// 0 would go unnoticed in a sum, but not here.
int stockRows()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock")).toInt();
}

} // namespace

class TstBranchStock : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false,
                            QStringLiteral("B1"));
        m_ctg = addBranch(QStringLiteral("Chittagong"), QStringLiteral("CTG"), QStringLiteral("Active"), false,
                          QStringLiteral("B1"));
        m_item = addItem(QStringLiteral("Charger"));
        // Main is left without an assignment, which lets the later tests tell a list of all
        // branches, with three entries, from a list of assigned ones, with two.
        QVERIFY(assignItem(m_item, m_dhaka));
        QVERIFY(assignItem(m_item, m_ctg));
        signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), m_dhaka);
        BranchContext::instance().refreshBranches();
        // The tests take Dhaka as the current branch for granted, above all where -1 is passed for
        // the branch. If the reload chose another one, this check keeps the test body from
        // running.
        QCOMPARE(BranchContext::instance().branchId(), m_dhaka);
    }
    void cleanup() { m_env.reset(); }

    void adjustAndSet_data()
    {
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("delta");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("after");
        QTest::addColumn<QString>("error");
        QTest::newRow("take all") << 5.0 << -5.0 << true << 0.0 << QString();
        QTest::newRow("overdraw") << 5.0 << -6.0 << false << 5.0 << QStringLiteral("Insufficient stock.");
        // 2 - 2.00000005 leaves -0.00000005, small enough to count as rounding, and the stock then
        // reads exactly 0. QCOMPARE judges doubles by relative difference, so even that tiny
        // remainder would not pass as 0.
        QTest::newRow("float noise") << 2.0 << -2.00000005 << true << 0.0 << QString();
        QTest::newRow("receive") << 2.0 << 3.5 << true << 5.5 << QString();
    }

    void adjustAndSet()
    {
        QFETCH(double, before);
        QFETCH(double, delta);
        QFETCH(bool, ok);
        QFETCH(double, after);
        QFETCH(QString, error);
        QVERIFY(setStock(m_item, m_dhaka, before));
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QCOMPARE(db.adjustBranchStock(m_item, m_dhaka, delta, 0, &err), ok);
        QCOMPARE(err, error);
        QCOMPARE(db.branchStock(m_item, m_dhaka), after);
        QCOMPARE(db.branchStock(m_item, -1), after);
    }

    // A refused overdraw inside a document's transaction leaves that transaction usable
    // and the stock untouched.
    void overdrawLeavesNothingChanged()
    {
        QVERIFY(setStock(m_item, m_dhaka, 3));
        DatabaseManager& db = DatabaseManager::instance();
        const int rowsBefore = stockRows();
        // The stock calls run inside the transaction this guard holds open. 3 - 3.5 is refused
        // without ending the transaction, then 3 - 1 goes through and the commit keeps 2.
        TransactionGuard tx(db.database());
        QVERIFY(tx.isActive());
        QString err;
        QVERIFY(!db.adjustBranchStock(m_item, m_dhaka, -3.5, 0, &err));
        QCOMPARE(err, QStringLiteral("Insufficient stock."));
        QVERIFY(db.adjustBranchStock(m_item, m_dhaka, -1, 0, &err));
        QVERIFY(tx.commit());
        QCOMPARE(storedStock(m_item, m_dhaka), 2.0);
        QCOMPARE(stockRows(), rowsBefore);
        QVERIFY(!db.adjustBranchStock(m_item, m_dhaka, -9, 0, nullptr));
        QCOMPARE(storedStock(m_item, m_dhaka), 2.0);
    }

    void setRejectsRealNegatives()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QVERIFY(db.setBranchStock(m_item, m_dhaka, -0.00000005, 0, &err));
        // The limit lies somewhere between 0.00000005 and 0.001 below zero. Unlike
        // adjustBranchStock, which brings such a remainder to 0, this call stores the given value
        // unchanged.
        QCOMPARE(storedStock(m_item, m_dhaka), -0.00000005);
        QVERIFY(!db.setBranchStock(m_item, m_dhaka, -0.001, 0, &err));
        QCOMPARE(err, QStringLiteral("Stock cannot be negative."));
        QCOMPARE(storedStock(m_item, m_dhaka), -0.00000005);
    }

    void writeChecks_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::newRow("no item") << "noItem" << "A valid product and branch are required.";
        QTest::newRow("all branches") << "allBranches" << "Stock cannot be changed while All Branches mode is active.";
        QTest::newRow("other branch") << "otherBranch" << "Stock writes are limited to the selected branch.";
        QTest::newRow("no permission") << "noPermission" << "You do not have permission to use this branch.";
        QTest::newRow("inactive branch") << "inactiveBranch" << "Branch was not found or is inactive.";
        QTest::newRow("unknown item") << "unknownItem" << "Product was not found.";
        QTest::newRow("not assigned") << "notAssigned" << "Product is not assigned to this branch.";
        QTest::newRow("warehouse missing") << "warehouseMissing" << "Select a warehouse belonging to this branch.";
        QTest::newRow("foreign warehouse") << "foreignWarehouse" << "Warehouse was not found in the selected branch.";
    }

    void writeChecks()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        DatabaseManager& db = DatabaseManager::instance();
        // The starting values pass the checks, and a situation changes only what it needs to.
        // Where two checks could refuse, the expected message fixes which one comes first.
        int item = m_item;
        int branch = m_dhaka;
        int warehouse = 0;
        if (situation == QLatin1String("noItem")) {
            item = 0;
        } else if (situation == QLatin1String("allBranches")) {
            signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        } else if (situation == QLatin1String("otherBranch")) {
            // The cashier may not use Chittagong either, yet the expected message is about the
            // selected branch, so the selection is checked before the permission.
            branch = m_ctg;
        } else if (situation == QLatin1String("noPermission")) {
            // Making Chittagong the stored branch satisfies the selection check, and the write
            // gets as far as the permission check, which is the one to refuse.
            db.setCurrentBranchId(m_ctg);
            branch = m_ctg;
        } else if (situation == QLatin1String("inactiveBranch")) {
            QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_dhaka}));
        } else if (situation == QLatin1String("unknownItem")) {
            item = 999;
        } else if (situation == QLatin1String("notAssigned")) {
            item = addItem(QStringLiteral("Loose item"));
        } else if (situation == QLatin1String("warehouseMissing")) {
            QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
        } else if (situation == QLatin1String("foreignWarehouse")) {
            QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
            QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES ('W-CTG','Port store',?)"),
                         {m_ctg}));
            warehouse = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-CTG'")).toInt();
        }
        const int rowsBefore = stockRows();
        QString err;
        // The three calls must give the same message, so setting and adjusting stock are held to
        // the same rules as validateInventoryWrite. Quantity 4 is acceptable in itself and cannot
        // be the reason for a refusal.
        QVERIFY(!db.validateInventoryWrite(item, branch, warehouse, true, &err));
        QCOMPARE(err, error);
        err.clear();
        QVERIFY(!db.setBranchStock(item, branch, 4, warehouse, &err));
        QCOMPARE(err, error);
        err.clear();
        QVERIFY(!db.adjustBranchStock(item, branch, 4, warehouse, &err));
        QCOMPARE(err, error);
        QCOMPARE(stockRows(), rowsBefore);
    }

    void warehouseModeWritesTheBin()
    {
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-DHK','Dhaka store',?,1)"),
                     {m_dhaka}));
        const int warehouse = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK'")).toInt();
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QVERIFY2(db.setBranchStock(m_item, m_dhaka, 6, warehouse, &err), qPrintable(err));
        QVERIFY2(db.adjustBranchStock(m_item, m_dhaka, -2, warehouse, &err), qPrintable(err));
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE item_id=? AND warehouse_id=?"),
                        {m_item, warehouse})
                     .toDouble(),
                 4.0);
        QVERIFY(!db.adjustBranchStock(m_item, m_dhaka, -5, warehouse, &err));
        QCOMPARE(err, QStringLiteral("Insufficient stock."));
    }

    void reconcileMovesUnbinnedStockIntoMainWarehouse_data()
    {
        QTest::addColumn<QString>("overrideValue");
        QTest::newRow("no override row") << QString();
        QTest::newRow("override row kept") << QStringLiteral("5");
    }

    void reconcileMovesUnbinnedStockIntoMainWarehouse()
    {
        QFETCH(QString, overrideValue);
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled','1')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                    "('W-A','Back room',?,0), ('W-B','Main store',?,1)"),
                     {m_dhaka, m_dhaka}));
        const int back = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-A'")).toInt();
        const int main = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-B'")).toInt();
        // The bins feed the branch stock through the stock triggers; the branch total is
        // then set above what the bins hold.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) VALUES (?,?,?,4), (?,?,?,3)"),
                     {m_item, back, m_dhaka, m_item, main, m_dhaka}));
        // The bins hold 4 + 3 = 7 and the branch now 10, so 3 units belong to no bin.
        QVERIFY(setStock(m_item, m_dhaka, 10));
        // An override row of another writer would refuse the bin writes above, so it
        // comes last.
        if (!overrideValue.isNull())
            QVERIFY(exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('stock_branch_override', ?)"), {overrideValue}));

        DatabaseManager::instance().reconcileWarehouseBins(m_dhaka);
        // The 3 loose units go to the main warehouse: 3 + 3 = 6. The back room stays at 4, and the
        // bins now add up to the branch total.
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE warehouse_id=?"), {main}).toDouble(), 6.0);
        QCOMPARE(scalar(QStringLiteral("SELECT qty FROM item_warehouse_stock WHERE warehouse_id=?"), {back}).toDouble(), 4.0);
        // Bin writes feed the branch stock through triggers, so the 3 units could be counted a
        // second time, giving 13. The total has to stay at 10.
        QCOMPARE(storedStock(m_item, m_dhaka), 10.0);
        // The override setting must come out as it went in: absent stays absent, and the value 5
        // of another writer is neither removed nor replaced.
        QCOMPARE(hasSetting(QStringLiteral("stock_branch_override")), !overrideValue.isNull());
        if (!overrideValue.isNull())
            QCOMPARE(setting(QStringLiteral("stock_branch_override")), overrideValue);
    }

    void readsFollowTheAccessRule()
    {
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=12.5 WHERE item_id=? AND branch_id=?"),
                     {m_item, m_dhaka}));
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=99 WHERE item_id=? AND branch_id=?"),
                     {m_item, m_ctg}));
        QVERIFY(setStock(m_item, m_ctg, 8));
        DatabaseManager& db = DatabaseManager::instance();

        // -1 is resolved to the current branch, but 0 is not: it names no branch and gives false.
        QVERIFY(db.isItemAssignedToBranch(m_item, -1));
        QVERIFY(!db.isItemAssignedToBranch(m_item, 0));
        QVERIFY(!db.isItemAssignedToBranch(m_item, m_ctg)); // assigned there, but not usable
        QCOMPARE(db.itemBranchPrices(m_item, -1), (QVariantMap{{QStringLiteral("sale_price"), 12.5}}));
        QVERIFY(db.itemBranchPrices(m_item, m_ctg).isEmpty());
        // The table holds 8 for Chittagong. The cashier gets 0, the same answer as for a missing
        // stock row, so a 0 does not show whether access or stock is lacking.
        QCOMPARE(db.branchStock(m_item, m_ctg), 0.0);
        QCOMPARE(db.branchStock(m_item, m_dhaka), 0.0); // no stock row
        QVERIFY(db.branchStockMap(m_ctg).isEmpty());

        const QList<QVariantMap> breakdown = db.getBranchStockBreakdown(m_item);
        QCOMPARE(breakdown.size(), 1);
        QCOMPARE(breakdown.first().value(QStringLiteral("branch_id")).toInt(), m_dhaka);
        QCOMPARE(breakdown.first().value(QStringLiteral("qty")).toDouble(), 0.0);
        const QList<QVariantMap> assignments = db.getItemBranchAssignments(m_item);
        QCOMPARE(assignments.size(), 1);
        QVERIFY(assignments.first().value(QStringLiteral("assigned")).toBool());

        // Only the user changes here, with no reload, so the same calls must go by the new rights
        // at once and now cover Chittagong's 8 units.
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        QCOMPARE(db.branchStockMap(m_ctg).value(m_item), 8.0);
        const QList<QVariantMap> all = db.getBranchStockBreakdown(m_item);
        QCOMPARE(all.size(), 3);
        QCOMPARE(all.first().value(QStringLiteral("code")).toString(), QStringLiteral("MAIN"));
        const QList<QVariantMap> every = db.getItemBranchAssignments(m_item);
        QCOMPARE(every.size(), 3);
        QVERIFY(!every.first().value(QStringLiteral("assigned")).toBool());
        QVERIFY(every.first().value(QStringLiteral("sale_price")).isNull());
        const QVariantList payload = db.branchAssignmentsPayload(m_item);
        // The payload holds the assigned branches, Dhaka and Chittagong, while the list above also
        // has main, with assigned false and no price.
        QCOMPARE(payload.size(), 2);
        QVERIFY(payload.first().toMap().contains(QStringLiteral("branch_uuid")));
    }

    void stockExpression()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QCOMPARE(db.branchStockExpr(QStringLiteral("i")),
                 QStringLiteral("COALESCE((SELECT bs.qty FROM item_branch_stock bs WHERE bs.item_id=i.id "
                                "AND bs.branch_id=%1),0)")
                     .arg(m_dhaka));
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(db.branchStockExpr(QStringLiteral("i")),
                 QStringLiteral("COALESCE((SELECT SUM(bs.qty) FROM item_branch_stock bs WHERE bs.item_id=i.id "
                                "AND bs.branch_id IN (SELECT id FROM branches)),0)"));
        QVERIFY(!db.branchStockActive());
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        // With no current branch the expression is the literal 0, which still fits where a query
        // expects a column value.
        db.setCurrentBranchId(0);
        QVERIFY(!db.branchStockActive());
        QCOMPARE(db.branchStockExpr(QStringLiteral("i")), QStringLiteral("0"));
    }

    void identityLookups()
    {
        QVERIFY(exec(QStringLiteral("UPDATE items SET sku='ABC-1', barcode='BX9' WHERE id=?"), {m_item}));
        const int other = addItem(QStringLiteral("  charger "));
        QVERIFY(assignItem(other, m_dhaka));
        DatabaseManager& db = DatabaseManager::instance();
        QCOMPARE(db.findItemIdByIdentity(QStringLiteral(" abc-1 "), QString(), 0), m_item);
        // The third argument leaves out one item, so m_item is not found by its own SKU. 0 is the
        // answer when nothing matches.
        QCOMPARE(db.findItemIdByIdentity(QStringLiteral("abc-1"), QString(), m_item), 0);
        QCOMPARE(db.findItemIdByIdentity(QString(), QStringLiteral("BX9"), 0), m_item);
        // Barcodes are matched with case, unlike the SKU above, which ignores case and surrounding
        // blanks. A SKU that finds nothing does not end the search, as the next check shows: the
        // barcode is tried too.
        QCOMPARE(db.findItemIdByIdentity(QString(), QStringLiteral("bx9"), 0), 0);
        QCOMPARE(db.findItemIdByIdentity(QStringLiteral("nope"), QStringLiteral("BX9"), 0), m_item);

        // The second item was named with blanks and in lower case and still matches, so neither
        // case nor surrounding blanks count. m_item would match too but is left out by its id.
        const QList<QVariantMap> same = db.findItemsByName(QStringLiteral("CHARGER"), m_item);
        QCOMPARE(same.size(), 1);
        QCOMPARE(same.first().value(QStringLiteral("id")).toInt(), other);
        QVERIFY(same.first().value(QStringLiteral("assigned_here")).toBool());
        QVERIFY(db.findItemsByName(QStringLiteral("  "), 0).isEmpty());
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_main = 0;
    int m_dhaka = 0;
    int m_ctg = 0;
    int m_item = 0;
};

// The include below brings in the code generated by moc, which is needed because the Q_OBJECT
// class is defined in a .cpp file and not in a header.
ORVANE_TEST_GUILESS_MAIN(TstBranchStock)
#include "tst_branchstock.moc"
