/*
 * Checks how SQLite triggers and DatabaseManager routines decide which branch owns a stock
 * quantity, a bin, a sales row, a product assignment or an employee. Most tests plant rows with
 * raw SQL, so that the triggers do the work, and then compare the exact error text and the stored
 * rows. The settings table carries the control state: current_branch_id, all_branches_mode,
 * warehouse_enabled and stock_branch_override must hold their values before the write under test,
 * because the triggers read them at that moment. Qt Test runs init and cleanup around each data
 * row, so rows share no database connection and no m_main value.
 */
#include "migrationfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

using namespace MigrationFixture;

namespace {

// Both texts are compared in full with the error raised by the database, so a change of wording in
// the triggers has to be repeated here. The first belongs to writes of items.stock, the second to
// writes of item_warehouse_stock.
const QString kStockRefused = QStringLiteral("Stock write requires an authorized selected branch.");
const QString kBinRefused = QStringLiteral("Warehouse stock write requires an assigned product and selected branch.");

// The code also serves as the name and as the tail of the uuid, so two branches in one test need
// different codes. A failed insert gives 0, which is why tests check the result with a
// greater-than-zero test.
int addBranch(const QString& code, const QString& status = QStringLiteral("Active"))
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status) "
                             "VALUES ('default', ?, ?, ?, ?)"));
    q.addBindValue(QStringLiteral("uuid-") + code);
    q.addBindValue(code);
    q.addBindValue(code);
    q.addBindValue(status);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// The branch given here is the owner that a bin's stock is later credited to. A failed insert
// gives 0, as in addBranch.
int addWarehouse(const QString& code, int branchId)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO warehouses (code, name, branch_id) VALUES (?, ?, ?)"));
    q.addBindValue(code);
    q.addBindValue(code);
    q.addBindValue(branchId);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// A stock other than zero makes this insert a stock write: the triggers may refuse it, and
// otherwise credit it by the settings in force at the time. Calling this before or after a change
// of current_branch_id or all_branches_mode therefore gives different branch rows. The sale price
// of 15 is relied on by itemAssignmentSeeding.
int addItem(const QString& code, double stock = 0)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("INSERT INTO items (item_code, name, sku, stock, purchase_price, sale_price, "
                             "wholesale_price) VALUES (?, ?, ?, ?, 10, 15, 12)"));
    q.addBindValue(code);
    q.addBindValue(code);
    q.addBindValue(code);
    q.addBindValue(stock);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

QVariant branchQty(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId});
}

} // namespace

// A slot whose name ends in _data supplies the rows for the slot of the same name without that
// ending; Qt Test pairs them by name, so both must be renamed together.
class TstBranchStockTriggers : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each data row, not once per class. The environment object exists before the
    // database is opened, and the main branch id can be read only after that. A failed check here
    // keeps the test function from running on a database that did not open.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        DatabaseManager& dm = DatabaseManager::instance();
        m_main = dm.mainBranchId();
        QVERIFY(m_main >= 1);
    }
    // The order matters: the connection is closed while the environment still exists, and only
    // then is the environment destroyed.
    void cleanup()
    {
        DatabaseManager::instance().close();
        m_env.reset();
    }

    void allBranchesRefusesStockWrites();
    void stockTriggerMatrix_data();
    void stockTriggerMatrix();
    void warehouseBins_data();
    void warehouseBins();
    void binMovesBetweenBranches();
    void tinyChangesFeedNothing();
    void movementTakesTheEffectiveBranch();
    void deletingAnItemRemovesItsBranchRows();
    void overrideProtocol();
    void branchStockSeeding();
    void itemAssignmentSeeding();
    void warehouseAudit_data();
    void warehouseAudit();
    void adjustmentAudit_data();
    void adjustmentAudit();
    void defaultBranchTrigger_data();
    void defaultBranchTrigger();
    void defaultBranchTriggerIsNeverReplaced();
    void singleBranchAdoption();
    void adoptionLooksOnlyAtWhatChanged();
    void legacyEmployeesJoinTheMainBranch();

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Read again by init for each run. Tests use this value instead of assuming that the main
    // branch has the id 1.
    int m_main = 0;
};

void TstBranchStockTriggers::allBranchesRefusesStockWrites()
{
    // The stock of 2 has to be stored before the mode is switched on, because afterwards an insert
    // with stock is refused, as the A2 insert shows.
    const int item = addItem(QStringLiteral("A1"), 2);
    setSetting(QStringLiteral("all_branches_mode"), QStringLiteral("1"));
    QCOMPARE(execError(QStringLiteral("UPDATE items SET stock=5 WHERE id=?"), {item}), kStockRefused);
    QCOMPARE(execError(QStringLiteral("INSERT INTO items (item_code, name, sku, stock) VALUES ('A2','A2','A2',1)")),
             kStockRefused);
    // The refusal aborts the whole statement, so the product keeps 2 and does not end up with 5
    // and an uncredited difference.
    QCOMPARE(scalar(QStringLiteral("SELECT stock FROM items WHERE id=?"), {item}).toDouble(), 2.0);
    // A product without stock is no stock write.
    QCOMPARE(execError(QStringLiteral("INSERT INTO items (item_code, name, sku, stock) VALUES ('A3','A3','A3',0)")),
             QString());
}

// Product stock: who is credited, and when the guard refuses.
void TstBranchStockTriggers::stockTriggerMatrix_data()
{
    QTest::addColumn<bool>("warehouses");
    QTest::addColumn<bool>("override");
    QTest::addColumn<bool>("allBranches");
    QTest::addColumn<QString>("current"); // active, inactive, deleted, missing, zero
    QTest::addColumn<QString>("credited"); // current, override, nobody, refused

    // Covers the full product of the four inputs: 2 x 2 x 2 x 5 = 40 rows. A new state of the
    // current branch adds eight rows and also needs its own setup in stockTriggerMatrix.
    for (bool warehouses : {false, true}) {
        for (bool override : {false, true}) {
            for (bool allBranches : {false, true}) {
                for (const char* current : {"active", "inactive", "deleted", "missing", "zero"}) {
                    QString credited;
                    const bool currentUsable = QLatin1String(current) == QLatin1String("active");
                    // The order of these tests is the precedence being checked. All-branches mode
                    // beats an override, an override beats the current branch, and the warehouse
                    // switch matters only once a usable current branch is found. With warehouses
                    // on, no override and an inactive current branch, the result is thus refused
                    // and not nobody.
                    if (allBranches)
                        credited = QStringLiteral("refused");
                    else if (override)
                        credited = QStringLiteral("override"); // the override names an active branch
                    else if (!currentUsable)
                        credited = QStringLiteral("refused");
                    else
                        credited = warehouses ? QStringLiteral("nobody") : QStringLiteral("current");
                    QTest::addRow("wh %d, override %d, all %d, current %s", warehouses, override, allBranches, current)
                        << warehouses << override << allBranches << QString::fromLatin1(current) << credited;
                }
            }
        }
    }
}

// Raises a product's stock from 5 to 8 under one combination of settings. The difference of 3 must
// then show up at exactly the branch the row names, or at neither of the two branches.
void TstBranchStockTriggers::stockTriggerMatrix()
{
    QFETCH(bool, warehouses);
    QFETCH(bool, override);
    QFETCH(bool, allBranches);
    QFETCH(QString, current);
    QFETCH(QString, credited);

    // The product is added before either branch exists, so its opening 5 cannot be credited to
    // them. Anything found there later comes from the update alone.
    const int item = addItem(QStringLiteral("M1"), 5);
    const int other = addBranch(QStringLiteral("OTH"));
    const int currentBranch = addBranch(QStringLiteral("CUR"));
    QVERIFY(other > 0 && currentBranch > 0);
    // For the inactive and deleted cases the setting still names this branch further down, so the
    // trigger has to look at the state of the branch and not just at the id.
    if (current == QLatin1String("inactive"))
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {currentBranch}));
    if (current == QLatin1String("deleted"))
        QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2024-01-01' WHERE id=?"), {currentBranch}));
    // A missing row and a row holding 0 are separate cases: a query finds nothing in the first and
    // an unusable id in the second. Both have to end in the same refusal when there is no
    // override.
    if (current == QLatin1String("missing"))
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='current_branch_id'")));
    else if (current == QLatin1String("zero"))
        setSetting(QStringLiteral("current_branch_id"), QStringLiteral("0"));
    else
        setSetting(QStringLiteral("current_branch_id"), QString::number(currentBranch));
    setSetting(QStringLiteral("warehouse_enabled"), warehouses ? QStringLiteral("1") : QStringLiteral("0"));
    setSetting(QStringLiteral("all_branches_mode"), allBranches ? QStringLiteral("1") : QStringLiteral("0"));
    // Without an override the row is left out altogether. Storing an empty value instead would be
    // another case, which warehouseBins covers as overrideEmpty.
    if (override)
        setSetting(QStringLiteral("stock_branch_override"), QString::number(other));

    // execError gives an empty string when the statement succeeds, so one value serves both the
    // refused and the accepted rows.
    const QString error = execError(QStringLiteral("UPDATE items SET stock=8 WHERE id=?"), {item});
    if (credited == QLatin1String("refused")) {
        QCOMPARE(error, kStockRefused);
        QCOMPARE(scalar(QStringLiteral("SELECT stock FROM items WHERE id=?"), {item}).toDouble(), 5.0);
    } else {
        QCOMPARE(error, QString());
    }
    // A branch that was not credited may have no row at all, so an invalid result counts as 0. For
    // the credited branch the expected amount is the difference 8 - 5 = 3, not the new total of 8.
    // Checking both branches also catches a credit given to the wrong one or given twice.
    const QVariant atCurrent = branchQty(item, currentBranch);
    const QVariant atOther = branchQty(item, other);
    QCOMPARE(atCurrent.isValid() ? atCurrent.toDouble() : 0.0, credited == QLatin1String("current") ? 3.0 : 0.0);
    QCOMPARE(atOther.isValid() ? atOther.toDouble() : 0.0, credited == QLatin1String("override") ? 3.0 : 0.0);
}

// The situation text selects the setup in warehouseBins; a name with no matching branch there
// behaves like plain. The credited amount is what the branch that owns the warehouse should hold
// afterwards.
void TstBranchStockTriggers::warehouseBins_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<double>("qty");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<double>("credited"); // to the bin's branch

    QTest::newRow("own branch") << "plain" << 4.0 << true << 4.0;
    QTest::newRow("negative bin") << "plain" << -0.5 << false << 0.0;
    // A tiny negative amount such as this one is accepted as rounding noise, where -0.5 in the row
    // above is refused. It is still credited exactly as given, not rounded to 0.
    QTest::newRow("float noise below zero") << "plain" << -0.00000005 << true << -0.00000005;
    QTest::newRow("bin claims another branch") << "claimsOther" << 4.0 << false << 0.0;
    QTest::newRow("product not assigned") << "unassigned" << 4.0 << false << 0.0;
    QTest::newRow("all branches") << "allBranches" << 4.0 << false << 0.0;
    QTest::newRow("other current branch") << "otherCurrent" << 4.0 << false << 0.0;
    QTest::newRow("branch inactive") << "inactive" << 4.0 << false << 0.0;
    // Accepted, but the branch row gets nothing. While an override is set, the product stock write
    // is what credits the branch, even with warehouses on, as overrideProtocol shows; crediting
    // the bin as well would count the same goods twice.
    QTest::newRow("override names the bin branch") << "overrideSame" << 4.0 << true << 0.0;
    QTest::newRow("override names another branch") << "overrideOther" << 4.0 << false << 0.0;
    // An override row that exists but is empty does not fall back to the current branch. The
    // current branch is the right one here, and the write is still refused.
    QTest::newRow("empty override") << "overrideEmpty" << 4.0 << false << 0.0;
    // With warehouses off the bin rules do not apply: even -3 is stored, and no branch is
    // credited.
    QTest::newRow("warehouses off") << "warehousesOff" << -3.0 << true << 0.0;
}

// Starts from a setup in which a bin write is allowed and lets each situation break one condition,
// so a refusal can be traced to that condition. The product has no stock of its own, so the branch
// quantity read at the end comes from the bin.
void TstBranchStockTriggers::warehouseBins()
{
    QFETCH(QString, situation);
    QFETCH(double, qty);
    QFETCH(bool, allowed);
    QFETCH(double, credited);

    const int north = addBranch(QStringLiteral("NOR"));
    const int south = addBranch(QStringLiteral("SOU"));
    const int warehouse = addWarehouse(QStringLiteral("W-N"), north);
    const int item = addItem(QStringLiteral("B1"));
    QVERIFY(north > 0 && south > 0 && warehouse > 0 && item > 0);
    // The assignment of the product to the branch is a condition of its own: without this row the
    // write is refused although warehouse, branch and settings all agree.
    if (situation != QLatin1String("unassigned"))
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"), {item, north}));
    setSetting(QStringLiteral("warehouse_enabled"),
               situation == QLatin1String("warehousesOff") ? QStringLiteral("0") : QStringLiteral("1"));
    // The bin belongs to north in every row. Making south current shows that a bin can't be
    // written from a branch that does not own its warehouse.
    setSetting(QStringLiteral("current_branch_id"),
               QString::number(situation == QLatin1String("otherCurrent") ? south : north));
    if (situation == QLatin1String("allBranches"))
        setSetting(QStringLiteral("all_branches_mode"), QStringLiteral("1"));
    if (situation == QLatin1String("inactive"))
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {north}));
    if (situation == QLatin1String("overrideSame"))
        setSetting(QStringLiteral("stock_branch_override"), QString::number(north));
    if (situation == QLatin1String("overrideOther"))
        setSetting(QStringLiteral("stock_branch_override"), QString::number(south));
    if (situation == QLatin1String("overrideEmpty"))
        setSetting(QStringLiteral("stock_branch_override"), QStringLiteral(""));
    // A 0 means that the bin row names no branch, which is accepted, and the owner of the
    // warehouse is credited. A branch other than the warehouse's owner is refused, not corrected.
    const int binBranch = situation == QLatin1String("claimsOther") ? south : 0;

    const QString error =
        execError(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                                 "VALUES (?, ?, ?, ?)"),
                  {item, warehouse, binBranch, qty});
    QCOMPARE(error, allowed ? QString() : kBinRefused);
    // QCOMPARE compares doubles by relative difference, so -0.00000005 does not pass as 0. The
    // noise row would fail here if the small amount were dropped.
    const QVariant stored = branchQty(item, north);
    QCOMPARE(stored.isValid() ? stored.toDouble() : 0.0, credited);
}

// Follows one bin through insert, move and delete. The branch quantities go from 6 and 0 to 0 and
// 5, and then to 0 and 0.
void TstBranchStockTriggers::binMovesBetweenBranches()
{
    const int north = addBranch(QStringLiteral("NOR"));
    const int south = addBranch(QStringLiteral("SOU"));
    const int wn = addWarehouse(QStringLiteral("W-N"), north);
    const int ws = addWarehouse(QStringLiteral("W-S"), south);
    const int item = addItem(QStringLiteral("B1"));
    // The product has to be assigned to both branches from the start, because the move ends in a
    // warehouse of the second one.
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?), (?, ?)"),
                 {item, north, item, south}));
    setSetting(QStringLiteral("warehouse_enabled"), QStringLiteral("1"));
    setSetting(QStringLiteral("current_branch_id"), QString::number(north));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_warehouse_stock (item_id, warehouse_id, qty) VALUES (?, ?, 6)"),
                 {item, wn}));
    QCOMPARE(branchQty(item, north).toDouble(), 6.0);
    // Product stock does not feed branch rows while warehouses are on.
    QCOMPARE(execError(QStringLiteral("UPDATE items SET stock=40 WHERE id=?"), {item}), QString());
    QCOMPARE(branchQty(item, north).toDouble(), 6.0);

    // The current branch is switched to the destination first, since a bin write must match the
    // branch that owns the bin after the change.
    setSetting(QStringLiteral("current_branch_id"), QString::number(south));
    // Warehouse and quantity change in one statement. The old 6 has to leave north and the new 5
    // has to reach south; applying just the difference of -1 to either branch would leave both
    // totals wrong.
    QCOMPARE(execError(QStringLiteral("UPDATE item_warehouse_stock SET warehouse_id=?, qty=5 WHERE item_id=?"),
                       {ws, item}),
             QString());
    QCOMPARE(branchQty(item, north).toDouble(), 0.0);
    QCOMPARE(branchQty(item, south).toDouble(), 5.0);
    // Deleting the bin takes its 5 back out of the branch. Otherwise the branch would go on
    // showing goods that no bin holds.
    QCOMPARE(execError(QStringLiteral("DELETE FROM item_warehouse_stock WHERE item_id=?"), {item}), QString());
    QCOMPARE(branchQty(item, south).toDouble(), 0.0);
}

// Uses all-branches mode as the probe: a real stock change would be refused there, so an empty
// error shows that a change of 0.00000005 does not count as one. The branch row must also stay
// exactly as it was, or it would drift by such remainders.
void TstBranchStockTriggers::tinyChangesFeedNothing()
{
    const int item = addItem(QStringLiteral("T1"), 1);
    const double before = branchQty(item, m_main).toDouble();
    setSetting(QStringLiteral("all_branches_mode"), QStringLiteral("1"));
    QCOMPARE(execError(QStringLiteral("UPDATE items SET stock=stock+0.00000005 WHERE id=?"), {item}), QString());
    QCOMPARE(branchQty(item, m_main).toDouble(), before);
}

// A movement written with branch 0 gets its owner from the trigger. The three inserts walk down
// the choices: the current branch, then an override that beats it, then neither. Each check reads
// the row with the highest id, so it has to follow its own insert directly.
void TstBranchStockTriggers::movementTakesTheEffectiveBranch()
{
    const int item = addItem(QStringLiteral("S1"));
    const int other = addBranch(QStringLiteral("OTH"));
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, branch_id) VALUES (?, 1, 0)"), {item}));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM stock_movements ORDER BY id DESC LIMIT 1")).toInt(), m_main);
    setSetting(QStringLiteral("stock_branch_override"), QString::number(other));
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, branch_id) VALUES (?, 1, 0)"), {item}));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM stock_movements ORDER BY id DESC LIMIT 1")).toInt(), other);
    // Both rows have to go. With the override removed alone, the current branch would still supply
    // an owner.
    QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key IN ('stock_branch_override','current_branch_id')")));
    // No effective branch: the movement is still stored, without an owner.
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, branch_id) VALUES (?, 1, 0)"), {item}));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM stock_movements ORDER BY id DESC LIMIT 1")).toInt(), 0);
}

void TstBranchStockTriggers::deletingAnItemRemovesItsBranchRows()
{
    const int item = addItem(QStringLiteral("D1"), 3);
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"), {item, m_main}));
    // Makes sure that there is a row to remove; without this check the count of 0 below would
    // prove nothing.
    QVERIFY(branchQty(item, m_main).isValid());
    QVERIFY(exec(QStringLiteral("DELETE FROM items WHERE id=?"), {item}));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock WHERE item_id=?"), {item}).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=?"), {item}).toInt(), 0);
}

// withStockBranchOverride sets the override row, runs the callback and then puts back what was
// there before. The steps build on each other: the product's stock goes from 2 to 5, stays at 5
// after a refusal, and then goes to 6.
void TstBranchStockTriggers::overrideProtocol()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int item = addItem(QStringLiteral("O1"), 2);
    const int other = addBranch(QStringLiteral("OTH"));
    setSetting(QStringLiteral("warehouse_enabled"), QStringLiteral("1"));
    // Builds the callback for one target stock. The inner lambda copies item and the target,
    // because the parameter is gone by the time the callback runs. On failure it hands on the bare
    // database text, so that the caller can compare it with the trigger's message.
    auto raiseStock = [&](double to) {
        return [&dm, item, to](QString* err) {
            QSqlQuery q(dm.database());
            q.prepare(QStringLiteral("UPDATE items SET stock=? WHERE id=?"));
            q.addBindValue(to);
            q.addBindValue(item);
            if (q.exec())
                return true;
            *err = q.lastError().databaseText();
            return false;
        };
    };

    QString err;
    // The stock goes from 2 to 5, so the named branch receives 3. The first 2 were credited before
    // this branch existed.
    QVERIFY2(dm.withStockBranchOverride(other, raiseStock(5), &err), qPrintable(err));
    QCOMPARE(branchQty(item, other).toDouble(), 3.0); // credited despite warehouses being on
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")).toInt(), 0);

    // A refused write undoes everything, the override row included.
    setSetting(QStringLiteral("all_branches_mode"), QStringLiteral("1"));
    QVERIFY(!dm.withStockBranchOverride(other, raiseStock(9), &err));
    QCOMPARE(err, kStockRefused);
    QCOMPARE(scalar(QStringLiteral("SELECT stock FROM items WHERE id=?"), {item}).toDouble(), 5.0);
    // A leftover override row would send later, unrelated stock writes to this branch, so it must
    // be gone after a failure as well as after a success.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")).toInt(), 0);
    // The mode has to be switched off again, or the nested calls below would be refused for the
    // same reason as the write above.
    setSetting(QStringLiteral("all_branches_mode"), QStringLiteral("0"));

    // Nested inside a caller's override, the caller's value comes back.
    QVERIFY(dm.withStockBranchOverride(
        m_main,
        [&](QString* e) {
            // The setting is read after the inner call and still inside the outer one, the only
            // moment at which the restored value can be seen. Stock goes from 5 to 6, so the
            // branch total rises from 3 to 4.
            return dm.withStockBranchOverride(other, raiseStock(6), e)
                   && setting(QStringLiteral("stock_branch_override")) == QString::number(m_main);
        },
        &err));
    QCOMPARE(branchQty(item, other).toDouble(), 4.0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='stock_branch_override'")).toInt(), 0);

    // Branch 0 is turned down with a message of its own, different from the trigger's refusal.
    QVERIFY(!dm.withStockBranchOverride(0, raiseStock(7), &err));
    QCOMPARE(err, QStringLiteral("A branch is required to credit this stock change."));
}

// ensureBranchStockSupport fills gaps in item_branch_stock. What a missing main branch row
// receives depends on whether another branch already holds the product: 0 if so, the product's
// whole stock if not.
void TstBranchStockTriggers::branchStockSeeding()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int north = addBranch(QStringLiteral("NOR"));
    // Set before the products are added, so that their opening stock is credited to north and not
    // to the main branch.
    setSetting(QStringLiteral("current_branch_id"), QString::number(north));
    // Stock made only in another branch: the main branch gets a row with 0, never a copy.
    const int elsewhere = addItem(QStringLiteral("E1"), 7);
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branch_stock WHERE branch_id=? AND item_id=?"), {m_main, elsewhere}));
    // A product that no branch holds at all: its whole stock goes to the main branch.
    const int orphan = addItem(QStringLiteral("E2"), 4);
    // Leaves the product with a stock of 4 and no branch row, a state that normal writes do not
    // produce while the triggers are active.
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id=?"), {orphan}));
    const int empty = addItem(QStringLiteral("E3"), 0);
    QVERIFY(dm.ensureBranchStockSupport());
    QCOMPARE(branchQty(elsewhere, north).toDouble(), 7.0);
    // Copying the 7 to the main branch would give 14 across the branches for a product that has 7.
    QCOMPARE(branchQty(elsewhere, m_main).toDouble(), 0.0);
    QCOMPARE(branchQty(orphan, m_main).toDouble(), 4.0);
    QCOMPARE(branchQty(empty, m_main).toDouble(), 0.0);
    QVERIFY(dm.ensureBranchStockSupport()); // existing rows are never changed
    // A second run must find the row and leave it at 4; adding the stock again would make it 8.
    QCOMPARE(branchQty(orphan, m_main).toDouble(), 4.0);
}

// Seeding derives assignments from three sources: the main branch, branches that hold stock, and
// branches named by movements. Each product here stands for one source or one exception.
void TstBranchStockTriggers::itemAssignmentSeeding()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int north = addBranch(QStringLiteral("NOR"));
    const int gone = addBranch(QStringLiteral("GON"));
    // A branch marked as deleted keeps its table row. The test contrasts it with id 999, which has
    // no row at all.
    QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2024-01-01' WHERE id=?"), {gone}));
    const int stocked = addItem(QStringLiteral("P1"));
    const int moved = addItem(QStringLiteral("P2"));
    const int priced = addItem(QStringLiteral("P3"));
    const int dust = addItem(QStringLiteral("P4"));
    // Clears the table so that the count of 1 below refers to the single assignment planted here.
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branches")));
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) VALUES (?, ?, 3), (?, ?, "
                                "0.00000005)"),
                 {stocked, north, dust, north}));
    // The same product has moved in a deleted branch and in one that does not exist. The first
    // yields an assignment, the second does not.
    QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, branch_id) VALUES (?, 1, ?), (?, 1, 999)"),
                 {moved, gone, moved}));
    // An assignment made by hand, with its own price of 99 and no value in assigned_by. Seeding
    // has to leave both as they are.
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) VALUES (?, ?, 99)"),
                 {priced, m_main}));

    // Seeded once: with the flag set, nothing is added.
    QVERIFY(dm.ensureItemBranchSupport());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches")).toInt(), 1);

    // The flag counts as set only when it is 1. Any other text, such as yes, lets the seeding run,
    // which then stores 1.
    setSetting(QStringLiteral("item_branches_seeded"), QStringLiteral("yes"));
    QVERIFY(dm.ensureItemBranchSupport());
    QCOMPARE(setting(QStringLiteral("item_branches_seeded")), QStringLiteral("1"));
    // Three results are possible: migration for a seeded row, a null value for a row without an
    // origin, and an invalid value when there is no row.
    auto assigned = [](int item, int branch) {
        return scalar(QStringLiteral("SELECT assigned_by FROM item_branches WHERE item_id=? AND branch_id=?"),
                      {item, branch});
    };
    QCOMPARE(assigned(stocked, m_main).toString(), QStringLiteral("migration"));
    QCOMPARE(assigned(stocked, north).toString(), QStringLiteral("migration"));
    // A quantity of 0.00000005 counts as no stock, so it gives no assignment.
    QVERIFY(!assigned(dust, north).isValid());
    QCOMPARE(assigned(moved, gone).toString(), QStringLiteral("migration"));
    QVERIFY(!assigned(moved, 999).isValid());
    // An invalid value is null as well, so this line alone does not show that the row exists; the
    // price of 99 read next does.
    QVERIFY(assigned(priced, m_main).isNull()); // kept as it was
    QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM item_branches WHERE item_id=? AND branch_id=?"),
                    {priced, m_main})
                 .toDouble(),
             99.0);
    // A seeded assignment takes its price from the product, here the 15 set by addItem.
    QCOMPARE(scalar(QStringLiteral("SELECT sale_price FROM item_branches WHERE item_id=? AND branch_id=?"),
                    {stocked, north})
                 .toDouble(),
             15.0);
}

void TstBranchStockTriggers::warehouseAudit_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("message"); // empty: passes; %W = the warehouse id, %B = the branch id

    const QString invalid =
        QStringLiteral("Warehouse migration stopped: warehouse %W has missing, inactive, or invalid branch ownership.");
    const QString conflict = QStringLiteral("Warehouse migration stopped: stock row for product %I conflicts with its "
                                            "warehouse branch. No ownership was guessed.");
    QTest::newRow("sound") << QStringList{} << QString();
    QTest::newRow("no branch") << QStringList{"UPDATE warehouses SET branch_id=0"} << invalid;
    QTest::newRow("missing branch") << QStringList{"UPDATE warehouses SET branch_id=999"} << invalid;
    QTest::newRow("inactive branch") << QStringList{"UPDATE branches SET status='Inactive' WHERE id=%B"} << invalid;
    QTest::newRow("deleted branch") << QStringList{"UPDATE branches SET deleted_at='2024-01-01' WHERE id=%B"}
                                    << invalid;
    QTest::newRow("stock in a vanished warehouse")
        << QStringList{"INSERT INTO item_warehouse_stock (item_id, warehouse_id, qty) VALUES (%I, 999, 1)"}
        << conflict;
    // The warehouse belongs to the branch made by the test, while the bin names the main branch.
    // The audit reports the contradiction and does not choose between the two.
    QTest::newRow("stock claims another branch")
        << QStringList{"INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) VALUES (%I, %W, %M, 1)"}
        << conflict;
    // A bin with branch 0 claims nothing, so it does not contradict its warehouse and passes.
    QTest::newRow("stock without own branch")
        << QStringList{"INSERT INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) VALUES (%I, %W, 0, 1)"}
        << QString();
    QTest::newRow("no warehouses table")
        << QStringList{"DROP TABLE item_warehouse_stock", "DROP TABLE stock_transfers", "DROP TABLE warehouses"}
        << QString();
    // The tables are rebuilt without branch_id to imitate an old schema. Whether the audit may
    // pass then depends on the content: a warehouse or a bin without a known owner stops it, and
    // empty tables do not.
    QTest::newRow("no branch column, a warehouse")
        << QStringList{"DROP TABLE item_warehouse_stock", "DROP TABLE stock_transfers", "DROP TABLE warehouses",
                       "CREATE TABLE warehouses (id INTEGER PRIMARY KEY, code TEXT)",
                       "INSERT INTO warehouses (code) VALUES ('W')",
                       "CREATE TABLE item_warehouse_stock (id INTEGER PRIMARY KEY, item_id INTEGER, "
                       "warehouse_id INTEGER, qty REAL)"}
        << QStringLiteral("Warehouse migration stopped: existing warehouses have no branch_id; ownership must be "
                          "reviewed and assigned explicitly.");
    // Has a bin but no warehouse, so counting warehouses alone would miss it. The message also
    // differs from the one in the row above.
    QTest::newRow("no branch column, stock only")
        << QStringList{"DROP TABLE item_warehouse_stock", "DROP TABLE stock_transfers", "DROP TABLE warehouses",
                       "CREATE TABLE warehouses (id INTEGER PRIMARY KEY, code TEXT)",
                       "CREATE TABLE item_warehouse_stock (id INTEGER PRIMARY KEY, item_id INTEGER, "
                       "warehouse_id INTEGER, qty REAL)",
                       "INSERT INTO item_warehouse_stock (item_id, warehouse_id, qty) VALUES (1, 1, 1)"}
        << QStringLiteral("Warehouse migration stopped: warehouse stock exists without warehouse branch ownership. "
                          "Review it before migration.");
    QTest::newRow("no branch column, nothing")
        << QStringList{"DROP TABLE item_warehouse_stock", "DROP TABLE stock_transfers", "DROP TABLE warehouses",
                       "CREATE TABLE warehouses (id INTEGER PRIMARY KEY, code TEXT)",
                       "CREATE TABLE item_warehouse_stock (id INTEGER PRIMARY KEY, item_id INTEGER, "
                       "warehouse_id INTEGER, qty REAL)"}
        << QString();
}

void TstBranchStockTriggers::warehouseAudit()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, message);
    const int branch = addBranch(QStringLiteral("NOR"));
    const int warehouse = addWarehouse(QStringLiteral("W-N"), branch);
    const int item = addItem(QStringLiteral("W1"));
    // Takes the text by value because replace changes it in place. It is used for the SQL and for
    // the expected message alike, so both carry the same ids; with warehouse id 3, the marker in
    // each becomes 3.
    auto fill = [&](QString text) {
        return text.replace(QLatin1String("%W"), QString::number(warehouse))
            .replace(QLatin1String("%B"), QString::number(branch))
            .replace(QLatin1String("%M"), QString::number(m_main))
            .replace(QLatin1String("%I"), QString::number(item));
    };
    // The audit reads only; no trigger of the branch stock is involved here.
    setSetting(QStringLiteral("warehouse_enabled"), QStringLiteral("0"));
    QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=OFF")));
    for (const QString& sql : std::as_const(setup))
        QVERIFY(exec(fill(sql)));
    QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=ON")));

    DatabaseManager& dm = DatabaseManager::instance();
    // The marker text shows that a passing audit leaves the caller's string alone; starting with
    // an empty string would not reveal an audit that clears it.
    QString err = QStringLiteral("untouched");
    QCOMPARE(dm.auditWarehouseOwnership(&err), message.isEmpty());
    QCOMPARE(err, message.isEmpty() ? QStringLiteral("untouched") : fill(message));
    // The error string is optional: without it the audit must reach the same verdict.
    QCOMPARE(dm.auditWarehouseOwnership(nullptr), message.isEmpty());
}

void TstBranchStockTriggers::adjustmentAudit_data()
{
    QTest::addColumn<QStringList>("setup");
    QTest::addColumn<QString>("message");
    const QString invalid = QStringLiteral("Stock adjustment migration stopped: adjustment D-SA-9 has missing, "
                                           "inactive, or invalid branch ownership. No branch was guessed.");
    // The %1 is filled in here and %B later in adjustmentAudit, when the branch id is known.
    // QString::arg replaces only numbered markers, so %B passes through unchanged.
    const char* insert = "INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, branch_id) "
                         "VALUES ('D-SA-9','2024-01-01','Damage',%1)";
    QTest::newRow("owned") << QStringList{QString::fromLatin1(insert).arg(QStringLiteral("%B"))} << QString();
    QTest::newRow("no branch") << QStringList{QString::fromLatin1(insert).arg(0)} << invalid;
    // The order matters: the adjustment is owned by an active branch when written, and the branch
    // is switched off afterwards. The audit judges the state of the branch now, not the state at
    // the time of writing.
    QTest::newRow("branch set inactive later")
        << QStringList{QString::fromLatin1(insert).arg(QStringLiteral("%B")),
                       "UPDATE branches SET status='Inactive' WHERE id=%B"}
        << invalid;
    QTest::newRow("no table") << QStringList{"DROP TABLE stock_adjustment_lines", "DROP TABLE stock_adjustments"}
                              << QString();
    QTest::newRow("no branch column, empty")
        << QStringList{"DROP TABLE stock_adjustment_lines", "DROP TABLE stock_adjustments",
                       "CREATE TABLE stock_adjustments (id INTEGER PRIMARY KEY, adjustment_no TEXT)"}
        << QString();
    // One row is enough to stop the audit, while the same table without rows passes in the case
    // above. Without the column there is no owner that could be checked.
    QTest::newRow("no branch column, rows")
        << QStringList{"DROP TABLE stock_adjustment_lines", "DROP TABLE stock_adjustments",
                       "CREATE TABLE stock_adjustments (id INTEGER PRIMARY KEY, adjustment_no TEXT)",
                       "INSERT INTO stock_adjustments (adjustment_no) VALUES ('X')"}
        << QStringLiteral("Stock adjustment migration stopped: existing adjustments have no branch_id. Their branch "
                          "ownership must be reviewed and assigned explicitly.");
}

void TstBranchStockTriggers::adjustmentAudit()
{
    QFETCH(QStringList, setup);
    QFETCH(QString, message);
    const int branch = addBranch(QStringLiteral("NOR"));
    // The loop copies each statement because replace changes it in place and the fetched list is
    // const.
    for (QString sql : std::as_const(setup))
        QVERIFY(exec(sql.replace(QLatin1String("%B"), QString::number(branch))));
    QString err;
    QCOMPARE(DatabaseManager::instance().auditStockAdjustmentOwnership(&err), message.isEmpty());
    QCOMPARE(err, message);
}

// Any id of 0 or less counts as no branch and may be replaced, while a positive one is kept. If no
// usable current branch exists, the row is stored with the value it came with, unlike a stock
// write, which is refused.
void TstBranchStockTriggers::defaultBranchTrigger_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<bool>("takesCurrent");
    QTest::newRow("zero, active branch") << "active" << 0 << true;
    QTest::newRow("negative, active branch") << "active" << -3 << true;
    QTest::newRow("own branch kept") << "active" << 99 << false;
    QTest::newRow("all branches") << "allBranches" << 0 << false;
    QTest::newRow("inactive current") << "inactive" << 0 << false;
    QTest::newRow("deleted current") << "deleted" << 0 << false;
    QTest::newRow("no current") << "unset" << 0 << false;
    // Differs from stock movements, where the override wins: here the current branch is taken
    // although another branch is named.
    QTest::newRow("override is not consulted") << "override" << 0 << true;
}

void TstBranchStockTriggers::defaultBranchTrigger()
{
    QFETCH(QString, state);
    QFETCH(int, inserted);
    QFETCH(bool, takesCurrent);
    const int current = addBranch(QStringLiteral("CUR"));
    const int other = addBranch(QStringLiteral("OTH"));
    setSetting(QStringLiteral("current_branch_id"), QString::number(current));
    if (state == QLatin1String("allBranches"))
        setSetting(QStringLiteral("all_branches_mode"), QStringLiteral("1"));
    if (state == QLatin1String("inactive"))
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {current}));
    if (state == QLatin1String("deleted"))
        QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2024-01-01' WHERE id=?"), {current}));
    if (state == QLatin1String("unset"))
        QVERIFY(exec(QStringLiteral("DELETE FROM settings WHERE key='current_branch_id'")));
    if (state == QLatin1String("override"))
        setSetting(QStringLiteral("stock_branch_override"), QString::number(other));

    // Checks by name and table that the trigger exists on five tables. The effect itself is tried
    // on sales alone, so these names are what covers the other four.
    for (const char* table : {"sales", "expenses", "journal_entries", "accounts", "item_batches"}) {
        QVERIFY2(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='trigger' AND name=? "
                                       "AND tbl_name=?"),
                        {QStringLiteral("trg_%1_branch_default").arg(QLatin1String(table)), QLatin1String(table)})
                         .toInt()
                     == 1,
                 table);
    }
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('T-1', ?)"), {inserted}));
    const QVariant stored = scalar(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id='T-1'"));
    // With -3 and an active branch the stored id is the current one; with 99 it stays 99; with 0
    // in all-branches mode it stays 0.
    QCOMPARE(stored.toInt(), takesCurrent ? current : inserted);
}

// ensureBranchDefaultTriggers goes by the trigger's name: if one exists it is left alone, whatever
// its body does. A changed body would therefore not reach databases that already have the trigger.
void TstBranchStockTriggers::defaultBranchTriggerIsNeverReplaced()
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sales_branch_default")));
    QVERIFY(exec(QStringLiteral("CREATE TRIGGER trg_sales_branch_default AFTER INSERT ON sales BEGIN "
                                "UPDATE sales SET notes='custom' WHERE rowid=NEW.rowid; END")));
    // A listed table without the column is skipped quietly.
    QVERIFY(exec(QStringLiteral("DROP TABLE IF EXISTS mfg_stock_ledger")));
    QVERIFY(exec(QStringLiteral("CREATE TABLE mfg_stock_ledger (id INTEGER PRIMARY KEY, note TEXT)")));
    dm.ensureBranchDefaultTriggers();
    QVERIFY(scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='trg_sales_branch_default'"))
                .toString()
                .contains(QLatin1String("custom")));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name='trg_mfg_stock_ledger_branch_default'"))
                 .toInt(),
             0);
    // A table that gains the column later gets its trigger at the next run.
    QVERIFY(exec(QStringLiteral("ALTER TABLE mfg_stock_ledger ADD COLUMN branch_id INTEGER DEFAULT 0")));
    dm.ensureBranchDefaultTriggers();
    // The insert names no branch, so the column default of 0 applies first and the new trigger
    // then replaces it with the current branch, which is still the main one.
    QVERIFY(exec(QStringLiteral("INSERT INTO mfg_stock_ledger (note) VALUES ('x')")));
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM mfg_stock_ledger")).toInt(), m_main);
}

// With exactly one live branch, rows without an owner can belong to nobody else, so they are given
// to it. The test also covers a failing assignment and the case where a second branch makes the
// owner unclear.
void TstBranchStockTriggers::singleBranchAdoption()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int unassigned = addItem(QStringLiteral("U1"));
    const int assignedElsewhere = addItem(QStringLiteral("U2"));
    // Marked as deleted below, so it does not count as a second live branch and adoption still
    // takes place.
    const int gone = addBranch(QStringLiteral("GON"));
    QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2024-01-01' WHERE id=?"), {gone}));
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branches")));
    // This product has an assignment, though to a deleted branch. It counts as assigned and gets
    // no second one, as the count of 1 below shows.
    QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (?, ?)"),
                 {assignedElsewhere, gone}));
    // With the default trigger in place, the -1 and the 0 would be replaced during the insert and
    // nothing would be left to adopt.
    QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sales_branch_default")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('O-1', -1), ('O-2', 0)")));

    // Planted to show that adoption does not disturb an error that the caller has yet to read.
    dm.setLastError(QStringLiteral("earlier problem"));
    dm.adoptOrphanRowsIfSingleBranch();
    QCOMPARE(dm.lastError(), QStringLiteral("earlier problem"));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sales WHERE branch_id=?"), {m_main}).toInt(), 2);
    // Unlike the seeding, adoption leaves assigned_by empty. A missing row would also look null
    // here, so the count that follows is needed to prove that the row exists.
    QVERIFY(scalar(QStringLiteral("SELECT assigned_by FROM item_branches WHERE item_id=? AND branch_id=?"),
                   {unassigned, m_main})
                .isNull());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=?"), {unassigned}).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=?"), {assignedElsewhere}).toInt(),
             1);

    // A failing product assignment is logged, and the last error still comes back.
    QVERIFY(exec(QStringLiteral("CREATE TRIGGER ib_locked BEFORE INSERT ON item_branches BEGIN "
                                "SELECT RAISE(ABORT,'locked'); END")));
    // Adoption needs a product without an assignment, or it would insert nothing and the blocking
    // trigger would not fire.
    addItem(QStringLiteral("U3"));
    // Has to be registered before the call. Qt Test fails the test if the warning does not appear,
    // so this also checks that the failure is logged.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^adoptOrphanRowsIfSingleBranch: item "
                                                                         "assignment failed:.*locked")));
    dm.adoptOrphanRowsIfSingleBranch();
    QCOMPARE(dm.lastError(), QStringLiteral("earlier problem"));
    // Must be dropped before the last part; otherwise the missing assignment of U3 could come from
    // this trigger and not from the second branch.
    QVERIFY(exec(QStringLiteral("DROP TRIGGER ib_locked")));

    // Two live branches: nothing changes.
    addBranch(QStringLiteral("TWO"));
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('O-3', 0)")));
    dm.adoptOrphanRowsIfSingleBranch();
    // The default trigger on sales is still gone, so the 0 reaches the table and stays there when
    // adoption declines to choose.
    QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id='O-3'")).toInt(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=(SELECT id FROM items WHERE "
                                   "item_code='U3')"))
                 .toInt(),
             0);
}

// The adoption runs at every open and sync cycle: after its first look it reads only the
// products added since and those whose assignment was removed, by the products' key.
void TstBranchStockTriggers::adoptionLooksOnlyAtWhatChanged()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int kept = addItem(QStringLiteral("K1"));
    const int removed = addItem(QStringLiteral("R1"));
    // The first look takes in both products, so in the next run their keys lie in the part already
    // covered.
    dm.adoptOrphanRowsIfSingleBranch();
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id IN (?, ?)"), {kept, removed}).toInt(),
             2);

    // The key of this product was covered by the first look, so a search over newer keys alone
    // would miss it. The loss of its assignment has to be noted separately.
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=?"), {removed}));
    const int added = addItem(QStringLiteral("A1"));
    QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=?"), {added}));
    // Created after the setup, so that the statements recorded from here on begin with the
    // adoption run.
    StatementCounter seen(dm.database());
    dm.adoptOrphanRowsIfSingleBranch();
    for (int item : {kept, removed, added})
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=? AND branch_id=?"),
                        {item, m_main})
                     .toInt(),
                 1);
    const QString plan = seen.plans(dm.database(), QStringLiteral("INSERT OR IGNORE INTO item_branches"));
    // The plan must show a range on the product key with both a lower and an upper bound. Correct
    // rows alone would not reveal a full scan, which gives the same result but grows slower with
    // the number of products.
    QVERIFY2(plan.contains(QLatin1String("SEARCH i USING INTEGER PRIMARY KEY (rowid>? AND rowid<?)")), qPrintable(plan));
    QVERIFY2(!plan.contains(QLatin1String("SCAN i")), qPrintable(plan));
    // The noted losses have to be used up by the run, or each later run would look at the same
    // products again.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM item_assignment_losses")).toInt(), 0);
}

void TstBranchStockTriggers::legacyEmployeesJoinTheMainBranch()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // The assignment table belongs to the HR branch phase; made here when that phase has
    // not made it.
    QVERIFY(exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS hr_employee_branches (id INTEGER PRIMARY KEY AUTOINCREMENT, assignment_id TEXT "
        "NOT NULL UNIQUE, employee_id TEXT NOT NULL, branch_id INTEGER NOT NULL DEFAULT 0, department TEXT, "
        "designation TEXT, joining_date TEXT, salary REAL NOT NULL DEFAULT 0, status TEXT NOT NULL DEFAULT 'Active', "
        "created_at TEXT, updated_at TEXT, UNIQUE(employee_id, branch_id))")));
    // The two employees cover different cases: E7 has an empty status and no assignment, while E8
    // has missing values and is given an assignment in another branch below.
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, department, salary, status, created_at) "
                                "VALUES ('E7','Rina','Sales',15000,'','2023-05-01 09:00:00'), ('E8','Tanvir',NULL,NULL,"
                                "'Inactive','2023-06-01 09:00:00')")));
    const int other = addBranch(QStringLiteral("OTH"));
    QVERIFY(exec(QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id) "
                                "VALUES ('x-E8', 'E8', ?)"),
                 {other}));

    // The result is the number of employees adopted: E7 counts, E8 does not.
    QCOMPARE(dm.adoptLegacyEmployees(), 1);
    QSqlQuery q(dm.database());
    QVERIFY(q.exec(QStringLiteral("SELECT assignment_id, branch_id, department, designation, salary, status, "
                                  "created_at FROM hr_employee_branches WHERE employee_id='E7'")));
    QVERIFY(q.next());
    // The id is built from the employee and the branch; with main branch 1 it reads legacy-E7-1.
    // It is therefore the same for the same pair, in a column that must be unique.
    QCOMPARE(q.value(0).toString(), QStringLiteral("legacy-E7-%1").arg(m_main));
    QCOMPARE(q.value(1).toInt(), m_main);
    QCOMPARE(q.value(2).toString(), QStringLiteral("Sales"));
    // No designation was given for E7. Qt treats a null and an empty string as equal here, so this
    // does not tell NULL from an empty text.
    QCOMPARE(q.value(3).toString(), QString(""));
    QCOMPARE(q.value(4).toDouble(), 15000.0);
    // The employee's empty status is stored as Active, while department, salary and creation time
    // are carried over unchanged.
    QCOMPARE(q.value(5).toString(), QStringLiteral("Active"));
    QCOMPARE(q.value(6).toString(), QStringLiteral("2023-05-01 09:00:00"));
    QVERIFY(!q.next());
    // E8 already had an assignment elsewhere and is left alone; a second call finds nobody.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM hr_employee_branches WHERE employee_id='E8'")).toInt(), 1);
    QCOMPARE(dm.adoptLegacyEmployees(), 0);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included after the declaration, as done below.
ORVANE_TEST_GUILESS_MAIN(TstBranchStockTriggers)
#include "tst_branchstocktriggers.moc"
