// Production runs: the cost allocation over their outputs, the save step's checks and
// figures, finalization into the material ledger, product stock, average cost, batches
// and money, and the reversal of all of it.

#include "mfgfixture.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgallocation.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgstock.h"
#include "data/schema/migrationbackup.h"

#include <cmath>

namespace {

using MfgFixture::abortOn;
using MfgFixture::addMaterial;
using MfgFixture::addMoneyAccount;
using MfgFixture::addMovement;
using MfgFixture::balanceOf;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;

DatabaseManager& runDm()
{
    return AccountsFixture::dm();
}

// Reads the stock through MfgStock::onHand, the module's own figure for the main branch, so the
// tests compare what the module itself would see and not a sum of their own.
double runMaterialStock(const QString& code)
{
    return MfgStock::onHand(runDm().database(), code, mainBranch());
}

// A product of the main branch; with `stock`, that much received at `cost` through the
// stock-in routine, so its history is in its movements.
int runProduct(const QString& name, double stock = 0.0, double cost = 0.0)
{
    // A failure is only warned about here, as this helper is no test slot: a product that could
    // not be added returns an id of 0 or less, while a failed stock-in still returns the new id.
    // The caller's later checks then fail, with the warning naming the cause.
    QString err;
    const int id = runDm().addItem({{QStringLiteral("name"), name},
                                    {QStringLiteral("sale_price"), 200.0},
                                    {QStringLiteral("purchase_price"), cost},
                                    {QStringLiteral("is_active"), 1},
                                    {QStringLiteral("item_type"), QStringLiteral("Product")}},
                                   {}, &err);
    if (id <= 0)
        qWarning().noquote() << "product:" << err;
    // With no stock asked for, no movement is written and the given cost is just the product's
    // purchase price. reversalPutsBackTheCostBeforeTheRun relies on this to have a cost of 12 that
    // no movement explains.
    if (id > 0 && stock > 0 && !runDm().stockIn(id, stock, cost, QStringLiteral("Opening"), {}, &err, QString()))
        qWarning().noquote() << "stock in:" << err;
    return id;
}

double runProductStock(int id)
{
    return runDm().branchStock(id, mainBranch());
}

// The average cost has no field of its own in these tests: it is the branch's purchase_price,
// which stock coming in moves. A shirt at 50 reads 32.5 here after 10 more arrive at 15.
double runProductCost(int id)
{
    return runDm().itemBranchPrices(id, mainBranch()).value(QStringLiteral("purchase_price")).toDouble();
}

// The ids the tests need to build a run and to look up its effects. They stay 0 until runWorld
// fills them.
struct RunWorld
{
    int shirt = 0;
    int scarf = 0;
    int account = 0;
};

// Cotton 100 kg at 2 and dye 10 l at 5 in stock; a shirt product already holding 10 at
// 50, a scarf product with none; an account with 1000.
RunWorld runWorld()
{
    RunWorld w;
    // The order matters: the || chain stops at the first failure, so a movement is tried only once
    // both materials exist. Each movement gives the quantity in, the quantity out and the unit
    // cost.
    if (!addMaterial(QStringLiteral("RM-C"), QStringLiteral("Cotton"))
        || !addMaterial(QStringLiteral("RM-D"), QStringLiteral("Dye"))
        || !addMovement(QStringLiteral("RM-C"), QStringLiteral("Purchase"), 100, 0, 2)
        || !addMovement(QStringLiteral("RM-D"), QStringLiteral("Purchase"), 10, 0, 5))
        qWarning() << "materials";
    w.shirt = runProduct(QStringLiteral("Shirt"), 10, 50);
    w.scarf = runProduct(QStringLiteral("Scarf"));
    w.account = addMoneyAccount(QStringLiteral("Cash box"), 1000);
    return w;
}

// 40 kg cotton (80) and 4 l dye (20), labour 100, others 50 from the account: a total of
// 250, shared 60/40 over 10 shirts and 20 scarves.
MfgProductions::Run runOf(const RunWorld& w)
{
    // A run that passes the checks of the save step as long as RCP-1 exists and is active; each
    // test adds that recipe itself. Tests then change one field at a time, so a refusal can be
    // traced to that field.
    MfgProductions::Run r;
    // The number is fixed because the tests look for it in notes, batch numbers and the payment
    // reference, such as MFGOC-PRD-T-00001.
    r.number = QStringLiteral("PRD-T-00001");
    r.date = QStringLiteral("2025-03-05");
    r.recipeCode = QStringLiteral("RCP-1");
    r.method = QStringLiteral("percentage");
    r.expiryDate = QStringLiteral("2026-03-05");
    r.labourCost = 100;
    r.otherCost = 50;
    r.otherCostMethod = QStringLiteral("Cash");
    r.otherCostAccountId = w.account;
    // Each material is code, quantity and unit cost: 40 x 2 + 4 x 5 = 100, and with labour 100 and
    // others 50 the total is 250.
    r.materials = {{QStringLiteral("RM-C"), 40, 2}, {QStringLiteral("RM-D"), 4, 5}};
    // The last figure of each output is its allocation value, read according to the method. As
    // percentages, 60 gives the shirts 150, or 15 each, and 40 gives the scarves 100, or 5 each.
    // The first output also supplies the run's own product name and accepted quantity.
    r.outputs = {{w.shirt, QStringLiteral("Shirt"), 10, QStringLiteral("pcs"), 60},
                 {w.scarf, QStringLiteral("Scarf"), 20, QStringLiteral("pcs"), 40}};
    return r;
}

bool addRecipe(const QString& code, const QString& status = QStringLiteral("Active"))
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, status) VALUES (?,?,?)"),
                         {code, QStringLiteral("Recipe ") + code, status});
}

// Stores a new run, as the id in Save is left at its default, and turns the result into one value:
// the new id, or 0 when refused, with the reason in err. With finalize set, saving and finalizing
// are one step that succeeds or fails as a whole.
int saveRun(const MfgProductions::Run& run, bool finalize, QString* err)
{
    MfgProductions::Save s;
    s.run = run;
    s.finalize = finalize;
    int id = 0;
    return MfgProductions::save(s, &id, nullptr, err) ? id : 0;
}

// Everything a finalization may touch, as text, to prove a refusal left it all alone.
QString runSnapshot()
{
    // Each query has a fixed order so that two snapshots of unchanged data are equal as text. The
    // COALESCE keeps a reference that was never set apart from an empty one, and the last query
    // gives a line for each run, so an extra stored run shows up too.
    QStringList parts;
    for (const char* sql :
         {"SELECT material_code, qty_in, qty_out, balance_qty FROM mfg_stock_ledger ORDER BY id",
          "SELECT item_id, qty FROM item_branch_stock ORDER BY item_id",
          "SELECT item_id, qty, unit_cost, movement, note FROM stock_movements ORDER BY id",
          "SELECT item_id, purchase_price FROM item_branches ORDER BY item_id",
          "SELECT item_id, batch_no, expiry_date, qty_in, qty_remaining FROM item_batches ORDER BY id",
          "SELECT account_id, debit, credit, reference FROM account_transactions ORDER BY id",
          "SELECT pay_ref FROM payment_links ORDER BY id",
          "SELECT record_type, operation FROM sync_outbox ORDER BY rowid",
          "SELECT status, COALESCE(other_cost_ref,'<null>') FROM mfg_productions ORDER BY id"})
        parts << rowsOf(QLatin1String(sql));
    return parts.join(QStringLiteral("\n--\n"));
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. Each test builds its own world with runWorld,
// so none depends on rows left by another.
class TstMfgProduction : public QObject
{
    Q_OBJECT

private slots:
    // The database is set up once for all tests. The batch tables are ensured here because init
    // empties item_batches before the first test has had a chance to use it.
    void initTestCase()
    {
        QVERIFY(AccountsFixture::setUp());
        QVERIFY(runDm().ensureItemBatchSchema());
    }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before each test and also before each data row, so every row starts with the same stock
    // and balances. The tables that refer to items by id are emptied before items itself.
    void init()
    {
        QVERIFY(MfgFixture::clearManufacturing());
        QVERIFY(SqlTest::execAll(
            {QStringLiteral("DELETE FROM item_batches"), QStringLiteral("DELETE FROM stock_movements"),
             QStringLiteral("DELETE FROM item_branch_stock"), QStringLiteral("DELETE FROM item_branches"),
             QStringLiteral("DELETE FROM stock_cost_checkpoints"), QStringLiteral("DELETE FROM items")}));
    }

    // Each row gives the total, the method, the values entered for the outputs and the shares
    // expected back.
    void allocation_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("shares");
        QTest::newRow("percent") << 1000.0 << "percentage" << QList<double>{50, 30, 20} << QList<double>{500, 300, 200};
        QTest::newRow("thirds") << 100.0 << "percentage" << QList<double>{33.33, 33.33, 33.34}
                                << QList<double>{33.33, 33.33, 33.34};
        QTest::newRow("weight") << 90.0 << "weight" << QList<double>{1, 2} << QList<double>{30, 60};
        // The entered amounts add up to 99.994. The first two are kept and the last becomes 100 -
        // 66.66 = 33.34, whatever was entered for it.
        QTest::newRow("manual, last takes the rest")
            << 100.0 << "manual" << QList<double>{33.33, 33.33, 33.334} << QList<double>{33.33, 33.33, 33.34};
        // The last share is also cut down when the amounts exceed the total: 60 stays and 50
        // becomes 100 - 60 = 40.
        QTest::newRow("manual over the total") << 100.0 << "manual" << QList<double>{60, 50} << QList<double>{60, 40};
        // Percentages that add up to 0 give nothing to divide by, so the result is an empty list,
        // not a list of zeros. Manual zeros in the next row come back as they are, and 500 stays
        // unallocated.
        QTest::newRow("no percent") << 500.0 << "percentage" << QList<double>{0, 0} << QList<double>{};
        QTest::newRow("no manual amount") << 500.0 << "manual" << QList<double>{0, 0} << QList<double>{0, 0};
        // Percentages are taken relative to their own sum, not to 100: 25 of 50 is half, so each
        // output gets 40 of 80.
        QTest::newRow("half the percent scale")
            << 80.0 << "percentage" << QList<double>{25, 25} << QList<double>{40, 40};
        // A method that is not known shares in proportion to the values, as weight does: 2 of 3
        // parts of 90 is 60.
        QTest::newRow("unknown key") << 90.0 << "lump" << QList<double>{2, 1} << QList<double>{60, 30};
        // The negative value is left out of the sum as well: 3 of 9 gives 30 and 6 of 9 gives 60.
        // Had -5 been counted, the divisor would have been 4.
        QTest::newRow("negative counts as 0")
            << 90.0 << "weight" << QList<double>{-5, 3, 6} << QList<double>{0, 30, 60};
        // A single output is also the last one, so it takes the whole 77.7 even though 5 was
        // entered.
        QTest::newRow("one output") << 77.7 << "manual" << QList<double>{5} << QList<double>{77.7};
        QTest::newRow("none") << 10.0 << "weight" << QList<double>{} << QList<double>{};
    }

    // The worked cases, and that whatever the values the shares add up to the total.
    void allocation()
    {
        QFETCH(double, total);
        QFETCH(QString, method);
        QFETCH(QList<double>, values);
        QFETCH(QList<double>, shares);
        const QList<double> got = mfgAllocateCosts(total, method, values);
        // The sizes are compared first because the loop below indexes the expected shares by the
        // positions of the result; a failed QCOMPARE leaves the test here.
        QCOMPARE(got.size(), shares.size());
        double sum = 0;
        for (qsizetype i = 0; i < got.size(); ++i) {
            QVERIFY2(std::fabs(got.at(i) - shares.at(i)) < 1e-9, qPrintable(QString::number(got.at(i), 'g', 17)));
            sum += got.at(i);
        }
        // Two results are exempt from the sum check: an empty list, and manual amounts handed back
        // unchanged, as in the row with two zeros against a total of 500. Manual rows where the
        // last share was adjusted are still checked.
        if (!got.isEmpty() && (method != QLatin1String("manual") || got != values))
            QVERIFY(std::fabs(sum - total) < 1e-9);
    }

    // Shares of awkward totals over many outputs still add up to the total to the paisa.
    void allocationAddsUp()
    {
        // 1000/3 is not a whole number of hundredths, and 0.01 is a single one to be spread over
        // five outputs.
        for (double total : {0.01, 99.99, 1000.0 / 3.0, 123456.78}) {
            for (const QString method :
                 {QStringLiteral("percentage"), QStringLiteral("weight"), QStringLiteral("manual")}) {
                // The values add up to 100, so they serve as full percentages, as weights and as
                // manual amounts alike. For the manual method they do not match any of the totals,
                // which leaves the last share to make up the difference.
                const QList<double> values{7, 13, 0.5, 29.5, 50};
                double sum = 0;
                for (double s : mfgAllocateCosts(total, method, values))
                    sum += s;
                // Both sides are rounded to whole hundredths, so a difference under 0.5 means they
                // are the same number. 333.333... is compared as 33333.
                QVERIFY(std::fabs(std::round(sum * 100) - std::round(total * 100)) < 0.5);
            }
        }
    }

    // The change column is a small instruction, key=value or a bare key, that refusals applies to
    // an otherwise valid run. Completing tells whether the save is also asked to finalize.
    void refusals_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("completing");
        QTest::addColumn<QString>("message");
        // RCP-9 is not in the database at all, yet the message is the same as for the inactive
        // RCP-OFF in the next row.
        QTest::newRow("no recipe") << "recipe=RCP-9" << false << "Selected recipe is not active.";
        QTest::newRow("inactive recipe, completing") << "recipe=RCP-OFF" << true << "Selected recipe is not active.";
        // The expiry equals the production date of runOf, which is the boundary: it has to be
        // strictly later.
        QTest::newRow("expiry on the day")
            << "expiry=2025-03-05" << false << "Expiry date must be after the production date.";
        QTest::newRow("material without quantity")
            << "materialQty=0" << false << "Each raw material needs a valid item and quantity greater than zero.";
        QTest::newRow("no material") << "noMaterials" << false << "Add at least one raw material to consume.";
        QTest::newRow("output without product")
            << "product=0" << false << "Each finished product needs a valid item and quantity greater than zero.";
        // -10 and 110 add up to exactly 100, so the check on the sum would let them pass and the
        // sign alone is the reason for the refusal.
        QTest::newRow("negative share") << "values=-10,110" << false << "Cost allocation values cannot be negative.";
        QTest::newRow("no output") << "noOutputs" << false << "Add at least one finished product.";
        QTest::newRow("others without account") << "account=0" << false
                                                << "Select the Payment Method and the Account from which the Others "
                                                   "Cost is paid.";
        // 49.99 + 49.99 = 99.98 misses 100 by 0.02, twice the 0.01 that is tolerated. savedFigures
        // has the other side of the limit, 99.995, which is accepted.
        QTest::newRow("percent short") << "values=49.99,49.99" << false << "Cost shares must add up to 100%.";
        // 125 + 124.98 = 249.98, short of the total of 250 by 0.02, so the manual method has the
        // same kind of tolerance, measured in money.
        QTest::newRow("manual short") << "manual=125,124.98" << false
                                      << "Manual allocations must add up to the full production cost.";
    }

    // Each check in the dialog's order with its message; nothing is stored.
    void refusals()
    {
        QFETCH(QString, change);
        QFETCH(bool, completing);
        QFETCH(QString, message);
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QVERIFY(addRecipe(QStringLiteral("RCP-OFF"), QStringLiteral("Inactive")));
        MfgProductions::Run r = runOf(w);
        // A bare key such as noMaterials has no equals sign, so the key is the whole text and the
        // value is empty. Keys like materialQty, product and account ignore the value and set 0
        // themselves.
        const QString key = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        if (key == QLatin1String("recipe"))
            r.recipeCode = value;
        else if (key == QLatin1String("expiry"))
            r.expiryDate = value;
        else if (key == QLatin1String("materialQty"))
            r.materials[1].quantity = 0;
        else if (key == QLatin1String("noMaterials"))
            r.materials.clear();
        else if (key == QLatin1String("product"))
            r.outputs[1].productId = 0;
        else if (key == QLatin1String("noOutputs"))
            r.outputs.clear();
        else if (key == QLatin1String("account"))
            r.otherCostAccountId = 0;
        else if (key == QLatin1String("values") || key == QLatin1String("manual")) {
            // Both keys carry two numbers with a comma between them, one for each output; the key
            // decides whether they are percentages or amounts.
            r.method = key == QLatin1String("manual") ? QStringLiteral("manual") : QStringLiteral("percentage");
            r.outputs[0].allocationValue = value.section(QLatin1Char(','), 0, 0).toDouble();
            r.outputs[1].allocationValue = value.section(QLatin1Char(','), 1, 1).toDouble();
        }
        QString err;
        QCOMPARE(saveRun(r, completing, &err), 0);
        QCOMPARE(err, message);
        // This holds for the row that asks for completion too: a refused save leaves no Draft
        // behind.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")).toInt(), 0);
    }

    // The figures stored: percent sums within 0.01 pass, a manual run keeps the amounts it
    // gave (the remainder among them), and a run without a recipe shares by quantity.
    void savedFigures()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        MfgProductions::Run r = runOf(w);
        // Accepted is the 10 of the first output, and planned and actual are accepted plus
        // rejected, hence 15 in the row checked below.
        r.rejectedQty = 5;
        // 59.995 + 40 = 99.995, which is 0.005 away from 100 and so within the tolerance.
        r.outputs[0].allocationValue = 59.995;
        QString err;
        int id = saveRun(r, false, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT production_no, status, finished_product_name, planned_qty, actual_qty, "
                                       "accepted_qty, rejected_qty, material_cost, total_cost, expiry_date, "
                                       "other_cost_method, other_cost_account_id, branch_id FROM mfg_productions")),
                 QStringLiteral("PRD-T-00001|Draft|Shirt|15|15|10|5|100|250|2026-03-05|Cash|%1|%2")
                     .arg(w.account)
                     .arg(mainBranch()));
        // 59.995/99.995 of 250 to the shirts, the rest to the scarves.
        const double shirts = 59.995 * 250 / 99.995;
        // The scalar is the first row of the result, so the ordering by id makes this the shirts'
        // line, about 149.995. The sum checked next shows that the small gap in the percentages is
        // not lost from the 250.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT line_cost FROM mfg_production_outputs ORDER BY id")).toDouble(),
                 shirts);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT SUM(line_cost) FROM mfg_production_outputs")).toDouble(),
                 250.0);
        // The run's unit cost is the first output's share over that output's quantity, not the
        // total of 250 over all 30 pieces.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT unit_cost FROM mfg_productions")).toDouble(), shirts / 10);
        QCOMPARE(rowsOf(QStringLiteral("SELECT material_code, required_qty, consumed_qty, line_cost "
                                       "FROM mfg_production_materials ORDER BY id")),
                 QStringLiteral("RM-C|40|40|80\nRM-D|4|4|20"));

        // Edited as manual amounts: 125 and 124.994 (within 0.01) store 125 and 125.
        r.method = QStringLiteral("manual");
        r.outputs[0].allocationValue = 125;
        // 125 + 124.994 = 249.994, within 0.01 of 250. The last output takes the remaining 125,
        // and its stored allocation value is changed to match its cost.
        r.outputs[1].allocationValue = 124.994;
        MfgProductions::Save s;
        s.run = r;
        // The id makes this save an edit of the stored run; the count of one run below proves that
        // no second one was added. The same Save, with this id, is used again for the version
        // without a recipe.
        s.id = id;
        QVERIFY2(MfgProductions::save(s, nullptr, nullptr, &err), qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT allocation_value, line_cost FROM mfg_production_outputs ORDER BY id")),
                 QStringLiteral("125|125\n125|125"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")).toInt(), 1);

        // Without a recipe: by weight, the quantities as weights, no rejects.
        r.recipeCode.clear();
        // The percentage method and the 5 rejects are still set on the run, but without a recipe
        // both are replaced: the row below holds weight, 0 rejected and 10 planned.
        r.method = QStringLiteral("percentage");
        s.run = r;
        QVERIFY2(MfgProductions::save(s, nullptr, nullptr, &err), qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT allocation_method, rejected_qty, planned_qty FROM mfg_productions")),
                 QStringLiteral("weight|0|10"));
        // The entered amounts of 125 and 124.994 are overwritten with the quantities, so the
        // shirts get 10 of 30 parts of 250, about 83.33.
        QCOMPARE(rowsOf(QStringLiteral("SELECT allocation_value FROM mfg_production_outputs ORDER BY id")),
                 QStringLiteral("10\n20"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT line_cost FROM mfg_production_outputs ORDER BY id")).toDouble(),
                 250.0 / 3);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT SUM(line_cost) FROM mfg_production_outputs")).toDouble(),
                 250.0);
        // A number another run took meanwhile gets a fresh one.
        MfgProductions::Save again;
        // This Save has no id, so it is a new run asking for a number that the first one already
        // holds. The number actually given comes back through the third argument of save, and
        // callers must use that one.
        again.run = runOf(w);
        QString number;
        QVERIFY2(MfgProductions::save(again, nullptr, &number, &err), qPrintable(err));
        QVERIFY(number != QLatin1String("PRD-T-00001") && number.startsWith(QLatin1String("PRD-")));
    }

    // A two-output Draft finalized: issue rows, material stock, product stock, average
    // cost, batches, the others-cost posting and the outbox, all at once.
    void finalizeTwoOutputs()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        const int id = saveRun(runOf(w), false, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // Counted after the Draft was saved, so that anything the save itself queued is not
        // credited to the finalization.
        const int outboxBefore = AccountsFixture::outboxCount();
        QVERIFY2(MfgProductions::finalize(id, &err), qPrintable(err));

        // One row for each material, with the balance after the issue: 100 - 40 = 60 and 10 - 4 =
        // 6. Both rows carry the production date of the run. The single arg call fills both %1
        // places with the branch.
        QCOMPARE(
            rowsOf(QStringLiteral("SELECT transaction_date, material_code, reference_no, qty_in, qty_out, balance_qty, "
                                  "unit_cost, total_value, notes, branch_id FROM mfg_stock_ledger "
                                  "WHERE transaction_type='Production Issue' ORDER BY id")),
            QStringLiteral("2025-03-05|RM-C|PRD-T-00001|0|40|60|2|80|Consumed in production PRD-T-00001|%1\n"
                           "2025-03-05|RM-D|PRD-T-00001|0|4|6|5|20|Consumed in production PRD-T-00001|%1")
                .arg(mainBranch()));
        QCOMPARE(runMaterialStock(QStringLiteral("RM-C")), 60.0);
        QCOMPARE(runMaterialStock(QStringLiteral("RM-D")), 6.0);
        QCOMPARE(runProductStock(w.shirt), 20.0);
        QCOMPARE(runProductStock(w.scarf), 20.0);
        // Shirts came in at 150/10 = 15 beside 10 at 50; scarves at 100/20 = 5.
        QCOMPARE(runProductCost(w.shirt), (10 * 50.0 + 10 * 15.0) / 20);
        QCOMPARE(runProductCost(w.scarf), 5.0);
        QCOMPARE(rowsOf(QStringLiteral("SELECT item_id, qty, unit_cost FROM stock_movements "
                                       "WHERE note='PRD-T-00001 Manufacturing' AND movement='IN' ORDER BY id")),
                 QStringLiteral("%1|10|15\n%2|20|5").arg(w.shirt).arg(w.scarf));
        // There is no filter on this query, so it also shows that the opening 10 shirts have no
        // batch of their own. The run's number serves as the batch number, and every output shares
        // the run's expiry date.
        QCOMPARE(
            rowsOf(QStringLiteral("SELECT item_id, batch_no, expiry_date, qty_in, source_type, source_ref, branch_id "
                                  "FROM item_batches ORDER BY id")),
            QStringLiteral("%1|PRD-T-00001|2026-03-05|10|production|PRD-T-00001|%3\n"
                           "%2|PRD-T-00001|2026-03-05|20|production|PRD-T-00001|%3")
                .arg(w.shirt)
                .arg(w.scarf)
                .arg(mainBranch()));
        QCOMPARE(
            rowsOf(QStringLiteral("SELECT type, description, payment_method, reference, debit FROM "
                                  "account_transactions WHERE reference LIKE 'MFGOC-%'")),
            QStringLiteral("Manufacturing Other Cost|Production PRD-T-00001 — Others Cost|Cash|MFGOC-PRD-T-00001|50"));
        // The others cost is the only part of the 250 that moves money here: 1000 - 50. Labour is
        // counted in the product cost but posts nothing to this account.
        QCOMPARE(balanceOf(w.account), 950.0);
        QCOMPARE(rowsOf(QStringLiteral("SELECT status, other_cost_ref FROM mfg_productions")),
                 QStringLiteral("Completed|MFGOC-PRD-T-00001"));
        // The movements, products and the posting travel to the other devices.
        QVERIFY(AccountsFixture::outboxCount() >= outboxBefore + 3);
        // This count covers the whole outbox, not just what finalizing added: the shirts' opening
        // stock-in and one movement for each of the two outputs.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='stock_movement'"))
                     .toInt(),
                 3);

        // A second call must be refused, since it would issue the materials, add the goods and pay
        // the others cost again.
        QVERIFY(!MfgProductions::finalize(id, &err));
        QCOMPARE(err, QStringLiteral("Already finalized."));
    }

    // Reversal brings back material stock and ledger, product stock, average cost and
    // batches; the account keeps the payment and its "-REV" return. Finalized again, the
    // run pays under a reference of its own.
    void reverseRestores()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        // Taken before the run exists, with only the two purchases in the ledger. It is compared
        // after the reversal.
        const QString before =
            rowsOf(QStringLiteral("SELECT material_code, qty_in, qty_out FROM mfg_stock_ledger ORDER BY id"));
        QString err;
        const int id = saveRun(runOf(w), true, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY(!MfgProductions::reverse(id + 100, &err));
        QCOMPARE(err, QStringLiteral("Production not found."));
        QVERIFY2(MfgProductions::reverse(id, &err), qPrintable(err));

        // The query reads the whole ledger, so equality means the issue rows were removed, not
        // balanced by rows in the other direction. Product movements and money work differently,
        // as the checks further down show.
        QCOMPARE(rowsOf(QStringLiteral("SELECT material_code, qty_in, qty_out FROM mfg_stock_ledger ORDER BY id")),
                 before);
        QCOMPARE(runMaterialStock(QStringLiteral("RM-C")), 100.0);
        QCOMPARE(runProductStock(w.shirt), 10.0);
        QCOMPARE(runProductStock(w.scarf), 0.0);
        // Taking the run's value out again gives (20 x 32.5 - 10 x 15) / 10 = 50. The tolerance
        // allows for rounding in these divisions.
        QVERIFY(std::fabs(runProductCost(w.shirt) - 50.0) < 1e-9);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM item_batches")).toInt(), 0);
        // The incoming movements stay and are answered by OUT movements at the run's own unit
        // costs, with the quantity stored as a negative number. Using 15 and not the average of
        // 32.5 is what brings the shirts back to 50.
        QCOMPARE(rowsOf(QStringLiteral("SELECT item_id, qty, unit_cost, movement FROM stock_movements "
                                       "WHERE note='PRD-T-00001 Manufacturing (reversed)' ORDER BY id")),
                 QStringLiteral("%1|-10|15|OUT\n%2|-20|5|OUT").arg(w.shirt).arg(w.scarf));
        QCOMPARE(rowsOf(QStringLiteral("SELECT type, reference, debit, credit FROM account_transactions "
                                       "WHERE reference LIKE 'MFGOC-%' ORDER BY id")),
                 QStringLiteral("Manufacturing Other Cost|MFGOC-PRD-T-00001|50|0\n"
                                "Manufacturing Other Cost Reversal|MFGOC-PRD-T-00001-REV|0|50"));
        QCOMPARE(balanceOf(w.account), 1000.0);
        QCOMPARE(rowsOf(QStringLiteral("SELECT status, other_cost_ref FROM mfg_productions")),
                 QStringLiteral("Draft|"));
        // Replaying the shirt's history later finds the same average.
        QVERIFY(runDm().recalculateItemWeightedAverageCost(w.shirt, &err));
        QVERIFY(std::fabs(runProductCost(w.shirt) - 50.0) < 1e-9);

        // The run is a Draft again, so it can be edited or finalized but not reversed a second
        // time, which would return the 50 twice.
        QVERIFY(!MfgProductions::reverse(id, &err));
        QCOMPARE(err, QStringLiteral("Only Completed can be reversed."));
        QVERIFY2(MfgProductions::finalize(id, &err), qPrintable(err));
        // The first payment and its return are still in the account under the old reference, so
        // the second payment gets the suffix -2 and the two can be told apart. The balance is 1000
        // - 50 + 50 - 50 = 950.
        QCOMPARE(rowsOf(QStringLiteral("SELECT other_cost_ref FROM mfg_productions")),
                 QStringLiteral("MFGOC-PRD-T-00001-2"));
        QCOMPARE(balanceOf(w.account), 950.0);
        QCOMPARE(runProductCost(w.shirt), 32.5);
    }

    // A product the run brought into empty stock is back at the cost it had before the run
    // once the run is reversed, not at the run's own cost, and stays there when its
    // history is replayed later.
    void reversalPutsBackTheCostBeforeTheRun()
    {
        RunWorld w = runWorld();
        QString err;
        // Replaces the world's scarf with one that has a price of 12 but no stock and no movement.
        // The 12 therefore cannot be worked out from its history.
        w.scarf = runProduct(QStringLiteral("Silk scarf"), 0, 12);
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        MfgProductions::Run run = runOf(w);
        const int id = saveRun(run, true, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // With nothing in stock the old price has no weight, so the average is simply the run's 5.
        QCOMPARE(runProductCost(w.scarf), 5.0);
        QVERIFY2(MfgProductions::reverse(id, &err), qPrintable(err));
        QCOMPARE(runProductStock(w.scarf), 0.0);
        // After the reversal no scarves are left, so there is no quantity to take an average over,
        // and the cost has to come from what was known before the run.
        QCOMPARE(runProductCost(w.scarf), 12.0);
        QVERIFY(std::fabs(runProductCost(w.shirt) - 50.0) < 1e-9);
        QVERIFY(runDm().recalculateItemWeightedAverageCost(w.scarf, &err));
        QCOMPARE(runProductCost(w.scarf), 12.0);
        // Made again, it comes in at the run's cost once more.
        QVERIFY2(MfgProductions::finalize(id, &err), qPrintable(err));
        QCOMPARE(runProductCost(w.scarf), 5.0);
    }

    // A failure at the second output leaves nothing: no payment, no stock, no ledger row,
    // no batch, no outbox row, the run a Draft.
    void failureAtSecondOutputLeavesNothing()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        const int id = saveRun(runOf(w), false, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // Taken after the Draft was saved, so the comparison covers just what finalizing does.
        const QString before = runSnapshot();
        // Makes the insert of a movement fail for the scarf alone. The shirts come first and
        // succeed, so there is already finished work that has to be undone.
        QVERIFY(abortOn(QStringLiteral("stock_movements"), QStringLiteral("INSERT"),
                        QStringLiteral("NEW.item_id=%1").arg(w.scarf)));
        QVERIFY(!MfgProductions::finalize(id, &err));
        // Only the start is compared, because the rest of the message comes from the failing
        // insert.
        QVERIFY2(err.startsWith(QStringLiteral("Could not add finished stock for product %1: ").arg(w.scarf)),
                 qPrintable(err));
        QCOMPARE(runSnapshot(), before);
        QCOMPARE(balanceOf(w.account), 1000.0);

        // Saved and finalized at once, the refusal stores nothing either.
        MfgProductions::Run fresh = runOf(w);
        // The first Draft still holds PRD-T-00001. The failure set up above is still in force, so
        // this run fails at the same point, and a leftover Draft would show as an extra status
        // line in the snapshot.
        fresh.number = QStringLiteral("PRD-T-00002");
        QCOMPARE(saveRun(fresh, true, &err), 0);
        QCOMPARE(runSnapshot(), before);
    }

    // Setup is SQL run on a Draft that has already been saved. This gets values into the run that
    // the save step would refuse, so the checks of finalize itself are reached.
    void finalizeRefusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        // Each line of 6 would fit into the 10 in stock; only their sum of 12 does not. The stock
        // check therefore has to add up the lines of a material before comparing.
        QTest::newRow("two lines of one material over its stock")
            << "UPDATE mfg_production_materials SET material_code='RM-D', consumed_qty=6"
            << "Insufficient stock for RM-D. Available: 10, Required: 12";
        QTest::newRow("the others cost more than the account holds")
            << "UPDATE mfg_productions SET other_cost=5000"
            << "Others Cost payment failed: Insufficient balance.";
        // Save refuses a missing account with a wording of its own, so this case needs an account
        // that goes missing after the Draft was stored.
        QTest::newRow("no account for the others cost") << "UPDATE mfg_productions SET other_cost_account_id=0"
                                                        << "Select the Payment Method and Account for the Others Cost, "
                                                           "then finalize again.";
        QTest::newRow("no material line") << "DELETE FROM mfg_production_materials"
                                          << "Production has no raw material consumption lines.";
        QTest::newRow("no accepted quantity") << "UPDATE mfg_productions SET accepted_qty=0"
                                              << "Accepted quantity must be > 0.";
        // A run of a branch other than the current one is reported as not found, the same message
        // as for an id that does not exist.
        QTest::newRow("another branch's run") << "UPDATE mfg_productions SET branch_id=branch_id+1000"
                                              << "Production not found.";
    }

    // Refused finalizations change nothing.
    void finalizeRefusals()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        const int id = saveRun(runOf(w), false, &err);
        QVERIFY2(id > 0, qPrintable(err));
        QVERIFY(SqlTest::exec(setup));
        // The snapshot follows the setup, as the setup itself changes the run.
        const QString before = runSnapshot();
        QVERIFY(!MfgProductions::finalize(id, &err));
        // For the payment case only the prefix is compared, since what follows it is the reason
        // given by the posting. The other messages have to match in full.
        if (message.startsWith(QLatin1String("Others Cost payment failed: ")))
            QVERIFY2(err.startsWith(QLatin1String("Others Cost payment failed: ")), qPrintable(err));
        else
            QCOMPARE(err, message);
        QCOMPARE(runSnapshot(), before);
    }

    // Goods sold or used cannot be taken back: less in stock than made, or a sale drawn on
    // the run's batch; a shortfall under 0.0001 still reverses.
    void reversalOfUsedGoodsRefused()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        const int id = saveRun(runOf(w), true, &err);
        QVERIFY2(id > 0, qPrintable(err));
        const QString used =
            QStringLiteral("Cannot reverse production: finished stock for product %1 has already been used.");
        // Leaves 18 of the 20 scarves made. The shirts are still complete, so the message has to
        // name the scarf.
        QVERIFY(runDm().adjustBranchStock(w.scarf, mainBranch(), -2, 0, &err));
        QString before = runSnapshot();
        QVERIFY(!MfgProductions::reverse(id, &err));
        QCOMPARE(err, used.arg(w.scarf));
        QCOMPARE(runSnapshot(), before);
        // Brings the scarves to 19.99995, short by 0.00005 and so under the limit. They no longer
        // block the reversal, and the next refusal can only be due to the shirts.
        QVERIFY(runDm().adjustBranchStock(w.scarf, mainBranch(), 1.99995, 0, &err));
        // There are 20 shirts in stock and the run made 10, so the stock figure alone would allow
        // the reversal. One piece missing from the run's batch is enough to refuse it.
        QVERIFY(
            SqlTest::exec(QStringLiteral("UPDATE item_batches SET qty_remaining=qty_in-1 WHERE item_id=?"), {w.shirt}));
        // Taken again because the adjustment and the batch update have changed what the earlier
        // snapshot held.
        before = runSnapshot();
        QVERIFY(!MfgProductions::reverse(id, &err));
        QCOMPARE(err, used.arg(w.shirt));
        QCOMPARE(runSnapshot(), before);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE item_batches SET qty_remaining=qty_in")));
        QVERIFY2(MfgProductions::reverse(id, &err), qPrintable(err));
    }

    // A return posting that is refused undoes the whole reversal, so it can be tried again.
    void refusedReturnKeepsTheRun()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        const int id = saveRun(runOf(w), true, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // With the account closed, the 50 cannot be posted back to it. The unchanged snapshot then
        // shows that goods, materials and status stay as they were when the money cannot be
        // returned.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET is_closed=1 WHERE id=?"), {w.account}));
        const QString before = runSnapshot();
        QVERIFY(!MfgProductions::reverse(id, &err));
        QCOMPARE(err, QStringLiteral("Others Cost return failed: The selected account is not available."));
        QCOMPARE(runSnapshot(), before);
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE accounts SET is_closed=0 WHERE id=?"), {w.account}));
        QVERIFY2(MfgProductions::reverse(id, &err), qPrintable(err));
        QCOMPARE(balanceOf(w.account), 1000.0);
    }

    // A run stored before runs had output lines is one output of its finished product at
    // the accepted quantity and the run's unit cost, both ways; an others cost of 0.0001 or
    // less pays nothing and leaves no reference.
    void olderRunWithoutOutputLines()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        MfgProductions::Run r = runOf(w);
        // Exactly at the limit, which still counts as no cost.
        r.otherCost = 0.0001;
        r.outputs.removeLast();
        // With the scarves removed, the one output left has to carry the full 100 percent, or the
        // save would be refused.
        r.outputs[0].allocationValue = 100;
        QString err;
        const int id = saveRun(r, false, &err);
        QVERIFY2(id > 0, qPrintable(err));
        // The accepted quantity of 4 and the unit cost of 12.5 differ from the 10 shirts that were
        // saved, so the movement checked below can only have taken its figures from the run's own
        // row.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM mfg_production_outputs"),
                                  QStringLiteral("UPDATE mfg_productions SET accepted_qty=4, unit_cost=12.5")}));
        QVERIFY2(MfgProductions::finalize(id, &err), qPrintable(err));
        QCOMPARE(rowsOf(QStringLiteral("SELECT item_id, qty, unit_cost FROM stock_movements "
                                       "WHERE note='PRD-T-00001 Manufacturing'")),
                 QStringLiteral("%1|4|12.5").arg(w.shirt));
        // The placeholder shows that the reference was never written, as opposed to a reversed
        // run, where reverseRestores reads it as empty.
        QCOMPARE(rowsOf(QStringLiteral("SELECT status, COALESCE(other_cost_ref,'<null>') FROM mfg_productions")),
                 QStringLiteral("Completed|<null>"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'MFGOC-%'"))
                     .toInt(),
                 0);
        QCOMPARE(runProductStock(w.shirt), 14.0);
        QVERIFY2(MfgProductions::reverse(id, &err), qPrintable(err));
        QCOMPARE(runProductStock(w.shirt), 10.0);
        // The 4 shirts went in at 12.5 and leave at the same cost, so the average is again that of
        // the opening 10. Reversing must use the same fallback as finalizing for this to hold.
        QVERIFY(std::fabs(runProductCost(w.shirt) - 50.0) < 1e-9);
        QCOMPARE(balanceOf(w.account), 1000.0);
    }

    // With warehouses on, the goods go into the branch's main warehouse and come out of it.
    void warehouseMode()
    {
        // Stands in for the backup step with a result that reports success at once, without
        // writing a package. It has to be in place before warehouses are switched on below.
        MigrationBackup::setHistoryProvider([] {
            MigrationBackup::Result r;
            r.ok = true;
            r.verified = true;
            r.packagePath = QStringLiteral("backup.zip");
            return r;
        });
        // The opening stock is received before warehouses are switched on, so the 20 shirts
        // expected later also show that the earlier 10 count as stock of the main warehouse.
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        QVERIFY2(runDm().setWarehouseEnabled(true, &err), qPrintable(err));
        const int main = runDm().getMainWarehouseId();
        QVERIFY(main > 0);
        const int id = saveRun(runOf(w), true, &err);
        // The figures are collected first and compared only after warehouses are off again. A
        // failed check leaves the function at once, and would otherwise leave the mode on for the
        // tests that follow.
        const double scarvesThere = runDm().getWarehouseStock(w.scarf, main);
        const double shirtsThere = runDm().getWarehouseStock(w.shirt, main);
        // Skipped when the save failed, so that err still holds the reason from the save.
        const bool reversed = id > 0 && MfgProductions::reverse(id, &err);
        const double scarvesAfter = runDm().getWarehouseStock(w.scarf, main);
        const double shirtsAfter = runDm().getWarehouseStock(w.shirt, main);
        // A separate text, so that switching the mode off cannot overwrite the error of the save
        // or the reversal reported two lines further down.
        QString offError;
        QVERIFY2(runDm().setWarehouseEnabled(false, &offError), qPrintable(offError));
        QVERIFY2(id > 0 && reversed, qPrintable(err));
        QCOMPARE(scarvesThere, 20.0);
        QCOMPARE(shirtsThere, 20.0);
        QCOMPARE(scarvesAfter, 0.0);
        QCOMPARE(shirtsAfter, 10.0);
    }

    // The basic employee may look but not finalize or reverse.
    void rightsChecked()
    {
        const RunWorld w = runWorld();
        QVERIFY(addRecipe(QStringLiteral("RCP-1")));
        QString err;
        // The Draft is saved before the user changes, as the basic employee could not create it.
        const int id = saveRun(runOf(w), false, &err);
        QVERIFY2(id > 0, qPrintable(err));
        MfgFixture::signInBasicEmployee();
        QVERIFY(!MfgProductions::finalize(id, &err));
        QCOMPARE(err, QStringLiteral("You do not have permission to edit in the manufacturing module."));
        // Saving a new run needs the right to create, while finalizing an existing one needs the
        // right to edit, hence the two messages.
        QCOMPARE(saveRun(runOf(w), false, &err), 0);
        QCOMPARE(err, QStringLiteral("You do not have permission to create in the manufacturing module."));
        AccountsFixture::signInOwner();
        // The owner is signed in again, so the refusal that follows is due to the branch mode and
        // not to missing rights.
        BranchContext::instance().setAllBranchesMode(true);
        QVERIFY(!MfgProductions::finalize(id, &err));
        QCOMPARE(err,
                 QStringLiteral("Manufacturing requires an authorized current branch; All Branches is read-only."));
        // BranchContext is a single shared instance, so the mode has to be put back or it would
        // carry over to whatever runs next.
        BranchContext::instance().setAllBranchesMode(false);
    }
};

// Supplies the program's main for this test class. The moc file is included below it because the
// class, with its Q_OBJECT, is declared in this source file and not in a header.
ORVANE_TEST_MAIN(TstMfgProduction)
#include "tst_mfgproduction.moc"
