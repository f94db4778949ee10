// The production entry dialog driven offscreen through the dialog seam: a run from a
// recipe scaled by its accepted and rejected quantities, a run entered by hand shared by
// quantity, the allocation preview and the save step's refusals, locked Completed runs.

#include "mfgfixture.h"
#include "mfgwidgetparts.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "data/manufacturing/mfgproductions.h"
#include "data/manufacturing/mfgstock.h"
#include "data/reports/balancesheetreads.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfglineentry.h"
#include "ui/scripteddialogs.h"
#include "support/openingswatch.h"

#include <QAbstractItemModel>
#include <QDate>
#include <QCheckBox>
#include <QCompleter>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {

using MfgFixture::addMaterial;
using MfgFixture::addMoneyAccount;
using MfgFixture::addMovement;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;

// Stores an Active recipe with batch_size fixed at 1, so expected, labour and other are the
// figures of one batch, the base the dialog scales from. The name is built as "Recipe " plus the
// code, a form fieldsAreMadeInTheirPlace relies on when it reads the combo's text. Returns false
// when the insert fails, hence the QVERIFY around each call.
bool rdRecipe(const QString& code, double expected, double labour, double other, const QString& method)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name, expected_output, batch_size, "
                                        "labour_cost, other_cost, allocation_method, estimated_cost, status) "
                                        "VALUES (?,?,?,1,?,?,?,0,'Active')"),
                         {code, QStringLiteral("Recipe ") + code, expected, labour, other, method});
}

// The cost given here is the one stored with the recipe, and line_cost is derived from it: 2 KG at
// 4 stores 8. It need not agree with the material's cost in stock; recipeRunScalesByRejected makes
// the two differ on purpose.
bool rdRecipeItem(const QString& code, const QString& material, double qty, double cost)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipe_items (recipe_code, material_code, required_qty, unit, "
                                        "unit_cost, line_cost) VALUES (?,?,?,'KG',?,?)"),
                         {code, material, qty, cost, qty * cost});
}

// The allocation is read by the recipe's method: a share in percent for "percentage", an amount of
// cost for "manual". An allocation of 0 stands for an output stored without a share, which the
// dialog then fills in itself.
bool rdRecipeOutput(const QString& code, int product, const QString& name, double qty, double allocation)
{
    return SqlTest::exec(QStringLiteral("INSERT INTO mfg_recipe_outputs (recipe_code, product_id, product_name, "
                                        "output_qty, unit, allocation_value) VALUES (?,?,?,?,'KG',?)"),
                         {code, product, name, qty, allocation});
}

// Picks an entry by its stored key, not its text. findData gives -1 for a key the combo does not
// hold, and setCurrentIndex(-1) clears the choice, so a wrong key shows up in the checks that
// follow and not here.
void rdSelectData(QComboBox* combo, const QVariant& data)
{
    combo->setCurrentIndex(combo->findData(data));
}

// Types the name instead of picking an entry, so the dialog has to find the product from the text.
// Nothing is returned: the caller tells an added product from a refused one by the rows of
// outputTable and by the last message.
void rdAddProduct(QDialog* d, const QString& typed, double qty)
{
    MfgUi::part<QComboBox>(d, "productCombo")->setEditText(typed);
    MfgUi::part<QDoubleSpinBox>(d, "productQty")->setValue(qty);
    MfgUi::click(d, "addProduct");
}

// Finds the form layout that holds the field itself and asks it about the whole row, caption
// included. indexOf does not look inside nested containers, and a field that no form holds
// directly counts as not shown.
bool rdRowShown(QDialog* d, const char* field)
{
    QWidget* w = MfgUi::part<QWidget>(d, field);
    for (QFormLayout* form : d->findChildren<QFormLayout*>()) {
        if (form->indexOf(w) >= 0)
            return form->isRowVisible(w);
    }
    return false;
}

} // namespace

// Each test queues a handler with answerDialog and then calls showProductionDialog, -1 for a new
// run or the id of a stored one; the handler works the open dialog and hands back its result. The
// call returns true when a run was saved and false when the dialog was cancelled or refused. What
// was stored is checked after the call, straight from the tables and the stock reads, so the
// screen and the books are tested apart.
class TstMfgRunDialog : public QObject
{
    Q_OBJECT

private slots:
    // The database is set up once for the class; the tests share it and depend on init to clear
    // what the one before them left.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before every test. The tests reuse codes such as RM-1 and RCP-3 and read
    // mfg_productions with no WHERE clause, so a run left over from an earlier test would break
    // both.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // A recipe of 10 KG from 2 KG of flour, labour 100 and others 20: chosen, it proposes
    // one batch; rejected 5 of 10 takes 3 KG, labour 150 and others 30 while the product
    // stays at 10; finalizing issues the 3 KG, pays the 30 and receives 10.
    void recipeRunScalesByRejected()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Flour")));
        // 100 KG in, none out, at 5 each. The 5 is the average cost the dialog should offer,
        // against the 4 the recipe stores for the same flour below.
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 100, 0, 5));
        const int bread = MfgFixture::addProduct(QStringLiteral("Bread"));
        const int account = addMoneyAccount(QStringLiteral("Till"));
        QVERIFY(rdRecipe(QStringLiteral("RCP-1"), 10, 100, 20, QStringLiteral("percentage")));
        QVERIFY(rdRecipeItem(QStringLiteral("RCP-1"), QStringLiteral("RM-1"), 2, 4));
        QVERIFY(rdRecipeOutput(QStringLiteral("RCP-1"), bread, QStringLiteral("Bread"), 10, 100));

        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The handler must be queued before showProductionDialog is called, since that call does
        // not return until the dialog is done. It captures by reference, so what it uses has to
        // live until then.
        dialogs.answerDialog([&](QDialog* d) {
            auto* materials = MfgUi::part<QTableWidget>(d, "runMaterials");
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            // QCOMPARE and QVERIFY leave the enclosing function with a bare return when they fail,
            // which a handler that returns an int cannot hold. Inside this void lambda, called on
            // the spot, a failed check ends just the checks, and the handler still goes on to
            // click a button and return a result.
            [&] {
                QCOMPARE(d->windowTitle(), QStringLiteral("New Production"));
                // With no recipe chosen the accepted quantity and the method have no row in the
                // form; choosing RCP-1 brings both out, as checked below.
                QVERIFY(!rdRowShown(d, "runAccepted"));
                QVERIFY(!rdRowShown(d, "runMethod"));
                rdSelectData(MfgUi::part<QComboBox>(d, "runRecipe"), QStringLiteral("RCP-1"));
                // The accepted quantity starts at the recipe's expected output of 10, which is one
                // batch, so the material and labour below are still unscaled.
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runAccepted")->value(), 10.0);
                QVERIFY(rdRowShown(d, "runAccepted"));
                QVERIFY(rdRowShown(d, "runMethod"));
                QCOMPARE(MfgUi::part<QLabel>(d, "runExpected")->text(), QStringLiteral("10.000 KG"));
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLineQty), QStringLiteral("2.000"));
                // The material's average cost, not the recipe's stored 4.
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLinePrice), QStringLiteral("5.0000"));
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runLabour")->value(), 100.0);
                // The scale is accepted plus rejected over expected: (10 + 5) / 10 = 1.5. It turns
                // 2 KG into 3, labour of 100 into 150 and others of 20 into 30.
                MfgUi::part<QDoubleSpinBox>(d, "runRejected")->setValue(5);
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLineQty), QStringLiteral("3.000"));
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLineTotal), QStringLiteral("15.00"));
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runLabour")->value(), 150.0);
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runOtherCost")->value(), 30.0);
                QCOMPARE(outputs->rowCount(), 1);
                // The rejected 5 use up material and labour but are no output, so the product's
                // row keeps the accepted 10.
                QCOMPARE(MfgUi::cellText(outputs, 0, 2), QStringLiteral("10.000"));
                // 3 KG at 5 is 15, plus 150 and 30 makes 195, all of it on the single output.
                // Spread over the 10 accepted that gives the 19.5 a unit checked next; the
                // rejected units raise the unit cost instead of sharing it.
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("195.00"));
                QCOMPARE(MfgUi::cellText(outputs, 0, 5), QStringLiteral("19.5000"));
                // A typed labour cost follows the recipe again.
                MfgUi::part<QDoubleSpinBox>(d, "runLabour")->setValue(7);
                // Back to 100 x 1.5, the scaled figure and not the recipe's plain 100.
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runLabour")->value(), 150.0);
                // "−" does nothing while a recipe is chosen.
                auto* remove = materials->cellWidget(0, 6)->findChild<QPushButton*>(QStringLiteral("runRowRemove"));
                QVERIFY(remove);
                // The button is still there and can be clicked, so it is the row count, not the
                // button's state, that shows the recipe's lines are kept.
                remove->click();
                QCOMPARE(materials->rowCount(), 1);
                // The run has 30 of other costs to pay, so the account can be chosen.
                // directRunSharesByQuantity checks the other side: with no other costs the box is
                // disabled.
                QVERIFY(MfgUi::part<QComboBox>(d, "runOtherAccount")->isEnabled());
                // Finalizing pays the 30 out of a money account, so one is chosen before the
                // click.
                rdSelectData(MfgUi::part<QComboBox>(d, "runOtherAccount"), account);
            }();
            MfgUi::click(d, "runFinalize");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Production finalized. Raw materials deducted and finished goods added to inventory."));
        // The stored run carries the scaled costs, 150 and 30, and not the recipe's 100 and 20.
        QCOMPARE(rowsOf(QStringLiteral("SELECT recipe_code, status, accepted_qty, rejected_qty, labour_cost, other_cost, "
                                       "total_cost FROM mfg_productions")),
                 QStringLiteral("RCP-1|Completed|10|5|150|30|195"));
        // 100 less the 3 KG of the scaled run, not the 2 KG of one batch.
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-1"), mainBranch()), 97.0);
        // Just the accepted 10 reach the stock; the 5 rejected are on the run's record alone.
        QCOMPARE(AccountsFixture::dm().branchStock(bread, mainBranch()), 10.0);

        // Opened again, the Completed run is locked: Cancel only, nothing to edit.
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM mfg_productions")).toInt();
        dialogs.answerDialog([&](QDialog* d) {
            [&] {
                QCOMPARE(d->windowTitle(), QStringLiteral("Edit Production"));
                // The save buttons are not merely disabled but absent from a Completed run, so
                // findChild is expected to give null.
                QVERIFY(!d->findChild<QPushButton*>(QStringLiteral("runSaveDraft")));
                QVERIFY(!d->findChild<QPushButton*>(QStringLiteral("runFinalize")));
                // A combo box has no read-only state, so it is disabled, while the spin box below
                // is read-only and still shows its stored 5.
                QVERIFY(!MfgUi::part<QComboBox>(d, "runRecipe")->isEnabled());
                QVERIFY(MfgUi::part<QDoubleSpinBox>(d, "runRejected")->isReadOnly());
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runRejected")->value(), 5.0);
                QCOMPARE(MfgUi::cellText(MfgUi::part<QTableWidget>(d, "runMaterials"), 0, MfgLineQty), QStringLiteral("3.000"));
            }();
            MfgUi::click(d, "runCancel");
            return d->result();
        });
        // The dialog was left by Cancel, so nothing was saved and the call reports false.
        QVERIFY(!page.showProductionDialog(id));
    }

    // By hand: outputs of 6 and 4 over a cost of 1000 show 600 and 400 at 100 each, the
    // method and the allocation column hidden; saved as a Draft with those shares.
    void directRunSharesByQuantity()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 500, 0, 10));
        const int a = MfgFixture::addProduct(QStringLiteral("Shirt"));
        const int b = MfgFixture::addProduct(QStringLiteral("Scarf"));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            auto* materials = MfgUi::part<QTableWidget>(d, "runMaterials");
            [&] {
                // 100 at 10 gives the cost of 1000 that the outputs share; labour and others stay
                // at zero.
                MfgUi::addThroughBar(d, QStringLiteral("Cotton"), 100, 10);
                QCOMPARE(materials->rowCount(), 1);
                // Typed in lower case on purpose: a full name is matched whatever its case, while
                // part of a name is refused further down.
                rdAddProduct(d, QStringLiteral("shirt"), 6);
                rdAddProduct(d, QStringLiteral("Scarf"), 4);
                QCOMPARE(outputs->rowCount(), 2);
                // 6 of the 10 units take 6/10 of 1000, which is 600, and 4 take 400. Sharing by
                // quantity makes the unit costs equal, 600/6 = 400/4 = 100.
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("600.00"));
                QCOMPARE(MfgUi::cellText(outputs, 1, 6), QStringLiteral("400.00"));
                QCOMPARE(MfgUi::cellText(outputs, 0, 5), QStringLiteral("100.0000"));
                QCOMPARE(MfgUi::cellText(outputs, 1, 5), QStringLiteral("100.0000"));
                // The method is set although its row is hidden: "weight" is what shares the cost
                // by each output's quantity.
                QCOMPARE(MfgUi::part<QComboBox>(d, "runMethod")->currentData().toString(), QStringLiteral("weight"));
                QVERIFY(outputs->isColumnHidden(4));
                QVERIFY(!rdRowShown(d, "runMethod"));
                QVERIFY(!rdRowShown(d, "runMaterialCost"));
                // The hidden accepted quantity holds 6, the quantity of the first output, and not
                // the 10 of both rows together.
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runAccepted")->value(), 6.0);
                QVERIFY(!MfgUi::part<QComboBox>(d, "runOtherAccount")->isEnabled());
                // A name that matches only in part is refused and adds nothing.
                rdAddProduct(d, QStringLiteral("Shi"), 1);
                QCOMPARE(outputs->rowCount(), 2);
                QCOMPARE(dialogs.last().text, QStringLiteral("Select an existing finished product."));
            }();
            MfgUi::click(d, "runSaveDraft");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        QCOMPARE(dialogs.last().text, QStringLiteral("Draft saved. Stock not changed."));
        // The shares are stored with the Draft, in the order the products were added, so ORDER BY
        // id makes the text comparable.
        QCOMPARE(rowsOf(QStringLiteral("SELECT product_id, output_qty, line_cost FROM mfg_production_outputs ORDER BY id")),
                 QStringLiteral("%1|6|600\n%2|4|400").arg(a).arg(b));
        // A Draft issues nothing: the 100 on its material line are still part of the 500 in stock.
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-1"), mainBranch()), 500.0);

        // Edited, the direct run shows its stored lines and its method; "−" removes a row.
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM mfg_productions")).toInt();
        dialogs.answerDialog([&](QDialog* d) {
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            [&] {
                // The lines come back from the stored Draft, as there is no recipe to rebuild them
                // from.
                QCOMPARE(MfgUi::cellText(MfgUi::part<QTableWidget>(d, "runMaterials"), 0, MfgLineQty), QStringLiteral("100.000"));
                QCOMPARE(outputs->rowCount(), 2);
                QVERIFY(rdRowShown(d, "runMethod"));
                QVERIFY(!outputs->isColumnHidden(4));
                // In the outputs table the button sits in column 7, in the materials table in
                // column 6. Row 1 is the Scarf.
                outputs->cellWidget(1, 7)->findChild<QPushButton*>(QStringLiteral("runRowRemove"))->click();
                QCOMPARE(outputs->rowCount(), 1);
                // Removing a row shares the cost anew: the Shirt, now alone, takes the whole 1000
                // and not its former 600.
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("1000.00"));
            }();
            MfgUi::click(d, "runCancel");
            return d->result();
        });
        QVERIFY(!page.showProductionDialog(id));
    }

    // "Has Expiry" is ticked only once an output keeps an expiry (stock of it came with
    // one): a run of phone covers is saved without a date nobody gave it.
    void expiryOnlyForProductsThatKeepOne()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Plastic")));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 500, 0, 10));
        const int cover = MfgFixture::addProduct(QStringLiteral("Phone Cover"));
        const int syrup = MfgFixture::addProduct(QStringLiteral("Cough Syrup"));
        // This batch with an expiry date is what makes the syrup a product that keeps one. The
        // cover has no batch at all, so it gives the dialog no reason to ask for a date.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_in, "
                                             "qty_remaining) VALUES (?, 'B1', '2027-06-30', 5, 5)"),
                              {syrup}));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* hasExpiry = MfgUi::part<QCheckBox>(d, "runHasExpiry");
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            [&] {
                // The box starts unticked, so the tick seen after the syrup is added comes from
                // that product.
                QVERIFY(!hasExpiry->isChecked());
                MfgUi::addThroughBar(d, QStringLiteral("Plastic"), 10, 10);
                rdAddProduct(d, QStringLiteral("Cough Syrup"), 5);
                QVERIFY(hasExpiry->isChecked());
                QVERIFY(MfgUi::part<QWidget>(d, "runExpiry")->isEnabled());
                // A product without an expiry must not untick the box while another output still
                // needs it.
                rdAddProduct(d, QStringLiteral("Phone Cover"), 5);
                QVERIFY(hasExpiry->isChecked());
                // The syrup (the first row) removed again: no expiry left to keep.
                outputs->cellWidget(0, 7)->findChild<QPushButton*>(QStringLiteral("runRowRemove"))->click();
                QCOMPARE(outputs->rowCount(), 1);
                // The cover has moved up to row 0, which proves that the syrup's row was the one
                // removed.
                QCOMPARE(MfgUi::cellText(outputs, 0, 1), QStringLiteral("Phone Cover"));
                QVERIFY(!hasExpiry->isChecked());
                QVERIFY(!MfgUi::part<QWidget>(d, "runExpiry")->isEnabled());
            }();
            MfgUi::click(d, "runSaveDraft");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        // COALESCE turns a NULL date into empty text, so either form of "no date" passes. An empty
        // table could read the same, so the next check makes sure that the run and its output were
        // stored.
        QCOMPARE(rowsOf(QStringLiteral("SELECT COALESCE(expiry_date,'') FROM mfg_productions")), QString());
        QCOMPARE(rowsOf(QStringLiteral("SELECT product_id FROM mfg_production_outputs")), QString::number(cover));
    }

    // Three recipe outputs stored without shares get 33.3333 each, which the save takes;
    // seven typed manual amounts of 14.29 over a cost of 100 are refused and the dialog
    // stays open with nothing stored.
    void allocationPreviewAndRefusal()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 500, 0, 10));
        // Expected output, labour and others are all 0, so the cost of either recipe is its
        // material alone: 10 KG at 10 is 100, which makes shares and amounts easy to compare.
        QVERIFY(rdRecipe(QStringLiteral("RCP-3"), 0, 0, 0, QStringLiteral("percentage")));
        QVERIFY(rdRecipeItem(QStringLiteral("RCP-3"), QStringLiteral("RM-1"), 10, 10));
        QVERIFY(rdRecipe(QStringLiteral("RCP-7"), 0, 0, 0, QStringLiteral("manual")));
        QVERIFY(rdRecipeItem(QStringLiteral("RCP-7"), QStringLiteral("RM-1"), 10, 10));
        // Seven products serve both recipes: the first three are outputs of RCP-3 with no share,
        // and all seven are outputs of RCP-7 with an allocation of 1, which the test types over.
        for (int i = 0; i < 7; ++i) {
            const QString name = QStringLiteral("Part %1").arg(i);
            const int product = MfgFixture::addProduct(name);
            if (i < 3)
                QVERIFY(rdRecipeOutput(QStringLiteral("RCP-3"), product, name, 1, 0));
            QVERIFY(rdRecipeOutput(QStringLiteral("RCP-7"), product, name, 1, 1));
        }
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            [&] {
                rdSelectData(MfgUi::part<QComboBox>(d, "runRecipe"), QStringLiteral("RCP-3"));
                QCOMPARE(outputs->rowCount(), 3);
                for (int r = 0; r < 3; ++r)
                    QCOMPARE(MfgUi::cellText(outputs, r, 4), QStringLiteral("33.3333"));
                // The shares add up to 99.9999 and the amounts shown to 99.99. The save below
                // still goes through, so a gap that comes from rounding a third must not be
                // treated as a wrong allocation.
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("33.33"));
                QCOMPARE(MfgUi::cellText(outputs, 2, 6), QStringLiteral("33.33"));
                // The same column changes its meaning with the method: a percentage here, an
                // amount of money under "manual" in the second dialog.
                QCOMPARE(outputs->horizontalHeaderItem(4)->text(), QStringLiteral("Share %"));
            }();
            MfgUi::click(d, "runSaveDraft");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        QCOMPARE(dialogs.last().text, QStringLiteral("Draft saved. Stock not changed."));
        // Clears the first run, so that the count of 0 at the end speaks for the refused one
        // alone.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_productions")));

        // Set inside the handler and checked after the dialog is gone, because the result is
        // overwritten once Cancel is clicked.
        bool stayedOpen = false;
        dialogs.answerDialog([&](QDialog* d) {
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            [&] {
                rdSelectData(MfgUi::part<QComboBox>(d, "runRecipe"), QStringLiteral("RCP-7"));
                QCOMPARE(outputs->rowCount(), 7);
                QCOMPARE(outputs->horizontalHeaderItem(4)->text(), QStringLiteral("Allocated Cost"));
                for (int r = 0; r < 7; ++r)
                    outputs->item(r, 4)->setText(QStringLiteral("14.29"));
                // The preview shows the amounts as typed, the last one taking what is left.
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("14.29"));
                // The last row shows 100 - 6 x 14.29 = 14.26 and not its typed 14.29, so the
                // column of costs adds up to the total even while the typed amounts do not.
                QCOMPARE(MfgUi::cellText(outputs, 6, 6), QStringLiteral("14.26"));
            }();
            MfgUi::click(d, "runSaveDraft");
            // The typed amounts come to 7 x 14.29 = 100.03, which is 0.03 more than the cost. The
            // save is judged on them and not on the preview, which does add up to 100.
            stayedOpen = d->result() != QDialog::Accepted;
            // A second group of checks, run after the refused save: the message is there and the
            // typed amounts have not been reset.
            [&] {
                QCOMPARE(dialogs.last().text, QStringLiteral("Manual allocations must add up to the full production cost."));
                QCOMPARE(MfgUi::cellText(outputs, 3, 4), QStringLiteral("14.29"));
            }();
            // The refusal leaves the dialog open, so it has to be closed here for
            // showProductionDialog to return.
            MfgUi::click(d, "runCancel");
            return d->result();
        });
        QVERIFY(!page.showProductionDialog(-1));
        QVERIFY(stayedOpen);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_productions")).toInt(), 0);
    }

    // In a 1280x720 window the entry and expiry dates show whole, beside the form's longest
    // caption.
    void datesShowWhole()
    {
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        QStringList cut;
        dialogs.answerDialog([&](QDialog* d) {
            // showNormal comes before resize so that the size is applied to a plain window and not
            // to a maximized one. The events are then processed so that the layout has settled
            // before any width is measured.
            d->showNormal();
            d->resize(1280, 720);
            QCoreApplication::processEvents();
            // Both fields are measured and the cut ones gathered, so that a failure names every
            // date that does not fit instead of stopping at the first.
            for (const char* name : {"runDate", "runExpiry"}) {
                auto* date = MfgUi::part<QDateEdit>(d, name);
                auto* edit = date ? date->findChild<QLineEdit*>() : nullptr;
                // The date's text is drawn in the line edit inside the QDateEdit, so that width
                // counts and not the whole field's. 8 px are kept for margins: a text 70 px wide
                // needs at least 78. A field that is not found is reported as cut too.
                if (!edit || edit->fontMetrics().horizontalAdvance(edit->text()) + 8 > edit->width())
                    cut << QStringLiteral("%1: \"%2\" in %3 px of %4")
                               .arg(QLatin1String(name), edit ? edit->text() : QString())
                               .arg(edit ? edit->width() : 0)
                               .arg(date ? date->width() : 0);
            }
            // The handler gives the result itself and clicks nothing, as no run is being saved or
            // discarded here.
            return int(QDialog::Rejected);
        });
        page.showProductionDialog(-1);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1String("; "))));
    }

    // Cancel on a new production with lines entered asks before it throws them away: No
    // keeps the dialog with its lines, Yes closes it; with nothing entered it closes at once.
    void cancelAsksBeforeDiscardingLines()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QVERIFY(rdRecipe(QStringLiteral("RCP-3"), 0, 0, 0, QStringLiteral("percentage")));
        QVERIFY(rdRecipeItem(QStringLiteral("RCP-3"), QStringLiteral("RM-1"), 10, 10));
        const int product = MfgFixture::addProduct(QStringLiteral("Shirt"));
        QVERIFY(rdRecipeOutput(QStringLiteral("RCP-3"), product, QStringLiteral("Shirt"), 1, 0));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        // -1 is a value no count can take, so a handler that never ran fails the checks below
        // instead of passing as 0.
        int rejectedAfterNo = -1;
        int rejectedAfterYes = -1;
        int linesKept = -1;
        dialogs.answerDialog([&](QDialog* d) {
            // The signal is counted because result() cannot tell the two cases apart: a dialog
            // that is still open also reads 0, the value of Rejected.
            QSignalSpy rejected(d, &QDialog::rejected);
            rdSelectData(MfgUi::part<QComboBox>(d, "runRecipe"), QStringLiteral("RCP-3"));
            // The answer has to be queued before the click, as the question is asked and answered
            // while the click is being handled.
            dialogs.answerButton(QMessageBox::No);
            MfgUi::click(d, "runCancel");
            rejectedAfterNo = int(rejected.count());
            // Read between No and Yes, while the dialog is still open: the recipe's single output
            // must have survived the No.
            linesKept = MfgUi::part<QTableWidget>(d, "outputTable")->rowCount();
            dialogs.answerButton(QMessageBox::Yes);
            MfgUi::click(d, "runCancel");
            rejectedAfterYes = int(rejected.count());
            return d->result();
        });
        QVERIFY(!page.showProductionDialog(-1));
        // One question for each click on Cancel; the answer No is not remembered, so the second
        // click asks again.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).size(), 2);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).first().title, QStringLiteral("Discard Production?"));
        QCOMPARE(rejectedAfterNo, 0);
        QCOMPARE(linesKept, 1);
        QCOMPARE(rejectedAfterYes, 1);

        int rejectedEmpty = -1;
        dialogs.answerDialog([&](QDialog* d) {
            QSignalSpy rejected(d, &QDialog::rejected);
            MfgUi::click(d, "runCancel");
            rejectedEmpty = int(rejected.count());
            return d->result();
        });
        QVERIFY(!page.showProductionDialog(-1));
        QCOMPARE(rejectedEmpty, 1);
        // The count has not moved from 2, so the dialog with no lines closed without a question.
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).size(), 2);
    }

    // A branch with more products and materials than a picker lists at a time: the boxes
    // open with one page, a keystroke offers a product beyond it, and the product and the
    // material named in full are found and added; a product only another branch stocks is
    // refused. Finalized, the run issues the material at its average cost and receives the
    // product into the branch's stock, as a run picked from a whole list did.
    void pickersReachBeyondTheirFirstPage()
    {
        // Has to stay above the 50 entries a picker may list, or Zeta Soap would fit on the first
        // page and the test would show nothing.
        constexpr int kMany = 70;
        // Makes Alpha 001 to Alpha 070, names that sort before Zeta Soap and fill the first page.
        // arg replaces the lowest marker, %1, and leaves printf's %03d alone; a second arg on this
        // string would write into that one.
        QVERIFY(SqlTest::exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
            "INSERT INTO items (item_code, sku, name, sale_price, is_active, item_type) "
            "SELECT 'PICK-' || i, 'PICK-' || i, 'Alpha ' || printf('%03d', i), 10, 1, 'Product' FROM n").arg(kMany)));
        // Ties the new items to the main branch, as the picker offers what the current branch
        // stocks. OR IGNORE passes over any link that already exists.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, sale_price) "
                                             "SELECT id, ?, 10 FROM items WHERE name LIKE 'Alpha %'"),
                              {mainBranch()}));
        // The same for the materials: 70 names that come before Zinc Oxide in the alphabet, so
        // that it has to be found by its name.
        QVERIFY(SqlTest::exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i < %1) "
            "INSERT INTO mfg_raw_materials (code, name, base_unit, active) "
            "SELECT 'RM-A' || i, 'Acetate ' || printf('%03d', i), 'KG', 'Yes' FROM n").arg(kMany)));
        QVERIFY(addMaterial(QStringLiteral("RM-Z"), QStringLiteral("Zinc Oxide")));
        QVERIFY(addMovement(QStringLiteral("RM-Z"), QStringLiteral("Opening"), 50, 0, 4));
        const int zeta = MfgFixture::addProduct(QStringLiteral("Zeta Soap"));
        const int elsewhere = MfgFixture::addProduct(QStringLiteral("Zeta Candle"));
        QVERIFY(zeta > 0 && elsewhere > 0);
        // Moves the candle's link to the other branch, so the item still exists but the current
        // branch does not stock it.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE item_branches SET branch_id=? WHERE item_id=?"),
                              {MfgFixture::otherBranch(), elsewhere}));

        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* products = MfgUi::part<QComboBox>(d, "productCombo");
            auto* outputs = MfgUi::part<QTableWidget>(d, "outputTable");
            auto* materials = MfgUi::part<QTableWidget>(d, "runMaterials");
            [&] {
                QVERIFY(products->count() <= 50);
                // Proves the starting point: Zeta Soap is not in the box's own list, so whatever
                // finds it later has looked beyond that page.
                QCOMPARE(products->findText(QStringLiteral("Zeta Soap")), -1);
                QVERIFY(MfgUi::part<QComboBox>(d, "barMaterial")->count() <= 50);
                // A keystroke's page holds the product the box does not list.
                QTest::keyClicks(products->lineEdit(), QStringLiteral("eta"));
                // The suggestions are read from the completer's model and not from the combo's,
                // whose list need not change with the typing.
                QAbstractItemModel* offered = products->lineEdit()->completer()->model();
                QStringList names;
                for (int r = 0; r < offered->rowCount(); ++r)
                    names << offered->index(r, 0).data().toString();
                // "eta" stands inside the name, so the search is not limited to its beginning.
                // Zeta Candle holds the same letters and is left out because it belongs to the
                // other branch.
                QCOMPARE(names, QStringList{QStringLiteral("Zeta Soap")});
                products->lineEdit()->clear();

                MfgUi::addThroughBar(d, QStringLiteral("zinc oxide"), 5, 4);
                QCOMPARE(materials->rowCount(), 1);
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLineCode), QStringLiteral("RM-Z"));
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLineUnit), QStringLiteral("KG"));
                // Named in full and still refused: the lookup by name keeps to the branch just as
                // the suggestions do.
                rdAddProduct(d, QStringLiteral("Zeta Candle"), 3);
                QCOMPARE(outputs->rowCount(), 0);
                QCOMPARE(dialogs.last().text, QStringLiteral("Select an existing finished product."));
                rdAddProduct(d, QStringLiteral("zeta soap"), 4);
                QCOMPARE(outputs->rowCount(), 1);
                // The first column holds the product's id, which shows that the typed name was
                // resolved to the right item and not just kept as text.
                QCOMPARE(MfgUi::cellText(outputs, 0, 0), QString::number(zeta));
                QCOMPARE(MfgUi::cellText(outputs, 0, 1), QStringLiteral("Zeta Soap"));
                // 5 KG at 4 is 20, the whole cost of the run, carried by its one output.
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("20.00"));
            }();
            MfgUi::click(d, "runFinalize");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Production finalized. Raw materials deducted and finished goods added to inventory."));
        QCOMPARE(rowsOf(QStringLiteral("SELECT status, material_cost, total_cost FROM mfg_productions")),
                 QStringLiteral("Completed|20|20"));
        QCOMPARE(rowsOf(QStringLiteral("SELECT material_code, consumed_qty, line_cost FROM mfg_production_materials")),
                 QStringLiteral("RM-Z|5|20"));
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-Z"), mainBranch()), 45.0);
        QCOMPARE(AccountsFixture::dm().branchStock(zeta, mainBranch()), 4.0);
    }

    // Flour created at 40, bought 10 at 40 and 10 at 60 (average 50): picked on the run's
    // "+ Add" bar it is offered at 50, and a run of 4 kg is charged 200 and leaves 800 in
    // the raw stock, the average still 50; the sheet stands on its openings throughout.
    void barOffersTheMovingAverage()
    {
        QSqlDatabase db = AccountsFixture::dm().database();
        const QString flour = QStringLiteral("RM-FL");
        QVERIFY(addMaterial(flour, QStringLiteral("Flour")));
        // Sets the material's own prices to 40, so that the 50 offered later can come from nothing
        // but the average of the purchases.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE mfg_raw_materials SET purchase_price=40, average_cost=40 "
                                             "WHERE code=?"),
                              {flour}));
        const int till = addMoneyAccount(QStringLiteral("Till"), 10000);
        QVERIFY(till > 0);
        // The watch is made before the purchases and asked again after them and after the run, so
        // each of these steps is measured against the same start.
        OpeningsCheck::Watch watch(db);
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QVERIFY(!MfgFixture::postPurchase({{flour, 10, QStringLiteral("KG"), 40}}, 400, till, QStringLiteral("Mill Co"),
                                          today)
                     .isEmpty());
        QVERIFY(!MfgFixture::postPurchase({{flour, 10, QStringLiteral("KG"), 60}}, 600, till, QStringLiteral("Mill Co"),
                                          today)
                     .isEmpty());
        // The stock is now 20 KG for 400 + 600 = 1000, an average of 50 that neither purchase was
        // made at.
        ORVANE_VERIFY_SHEET_STANDS(watch);
        QVERIFY(MfgFixture::addProduct(QStringLiteral("Cake")) > 0);

        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* materials = MfgUi::part<QTableWidget>(d, "runMaterials");
            [&] {
                auto* combo = MfgUi::part<QComboBox>(d, "barMaterial");
                const int at = combo->findData(flour);
                QVERIFY(at >= 0);
                // Picking the entry is what fills in the price, so barPrice is read before
                // anything is typed on the bar.
                combo->setCurrentIndex(at);
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "barPrice")->value(), 50.0);
                // The price is left as offered; 4 x 50 gives the 200 of the line.
                MfgUi::part<QDoubleSpinBox>(d, "barQty")->setValue(4);
                MfgUi::click(d, "barAdd");
                QCOMPARE(materials->rowCount(), 1);
                QCOMPARE(MfgUi::cellText(materials, 0, MfgLineTotal), QStringLiteral("200.00"));
                rdAddProduct(d, QStringLiteral("Cake"), 4);
            }();
            MfgUi::click(d, "runFinalize");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        QCOMPARE(rowsOf(QStringLiteral("SELECT status, material_cost FROM mfg_productions")),
                 QStringLiteral("Completed|200"));
        // The ledger's issue carries the average of 50, so the run's cost and the value taken from
        // the stock are the same 200.
        QCOMPARE(rowsOf(QStringLiteral("SELECT qty_out, unit_cost FROM mfg_stock_ledger "
                                       "WHERE transaction_type='Production Issue'")),
                 QStringLiteral("4|50"));
        // 1000 - 200 leaves 800 for 16 KG, and 800 / 16 is 50 again: an issue at the average cost
        // does not move the average.
        QCOMPARE(MfgStock::heldValue(db, flour, mainBranch()), 800.0);
        QCOMPARE(MfgStock::movingAverageCost(db, flour, mainBranch()), 50.0);
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The balance sheet has to show the same 800 as the stock's own figure, as both describe
        // the flour that is left.
        QCOMPARE(BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope(), day).rawMaterialInventory, 800.0);
        ORVANE_VERIFY_SHEET_STANDS(watch);
    }

    // All Branches: the error and no dialog.
    void allBranchesRefused()
    {
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        // The mode belongs to the one shared BranchContext, so it is switched back right after the
        // call and before the checks: a failed QVERIFY leaves the test at once, and the tests that
        // follow would then run under All Branches.
        BranchContext::instance().setAllBranchesMode(true);
        // No handler is queued, because the call should be refused before any dialog is made.
        const bool opened = page.showProductionDialog(-1);
        BranchContext::instance().setAllBranchesMode(false);
        QVERIFY(!opened);
        QCOMPARE(dialogs.last().title, QStringLiteral("Error"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Manufacturing requires an authorized current branch; All Branches is read-only."));
    }

    // The dialog's fields are made where they stay: none is moved into its card or column
    // afterwards (a move restyles the field, and a combo box's list with it), and the
    // recipes' list is laid out without measuring each recipe.
    void fieldsAreMadeInTheirPlace()
    {
        for (int i = 1; i <= 3; ++i)
            QVERIFY(rdRecipe(QStringLiteral("RCP-%1").arg(i), 10, 0, 0, QStringLiteral("percentage")));
        MfgUi::ParentChanges moves;
        // Installed on the application, so it sees the events of every object, and ahead of the
        // page, so that nothing built on the way to the dialog is missed.
        qApp->installEventFilter(&moves);
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        int movedWhileBuilt = -1;
        QStringList moved;
        dialogs.answerDialog([&](QDialog* d) {
            // Taken off first thing, so that the record ends with the building of the dialog and
            // holds nothing caused by the checks below.
            qApp->removeEventFilter(&moves);
            moved = MfgUi::movedInto(moves, d);
            movedWhileBuilt = int(moved.size());
            [&] {
                for (const char* name : {"runNo", "runRecipe", "runHasExpiry", "runAccepted", "runOtherAccount",
                                         "runNotes"}) {
                    QWidget* field = MfgUi::part<QWidget>(d, name);
                    // Climbs from the field to its ancestors until one is named formCard; reaching
                    // the top without meeting it leaves card null, and the failure names the
                    // field.
                    QWidget* card = field->parentWidget();
                    while (card && card->objectName() != QLatin1String("formCard"))
                        card = card->parentWidget();
                    QVERIFY2(card, name);
                }
                auto* recipes = MfgUi::part<QComboBox>(d, "runRecipe");
                // Three recipes and one entry ahead of them at index 0 that is none of them. RCP-3
                // at index 1 and RCP-1 at index 3 show that the list runs from the last recipe
                // added to the first.
                QCOMPARE(recipes->count(), 4);
                QCOMPARE(recipes->itemData(1).toString(), QStringLiteral("RCP-3"));
                QVERIFY(recipes->itemText(3).startsWith(QStringLiteral("RCP-1 — Recipe RCP-1 → ")));
                auto* list = qobject_cast<QListView*>(recipes->view());
                // With uniform sizes the view may take one item's size for all of them, which is
                // what keeps a long list of recipes from being measured entry by entry.
                QVERIFY(list && list->uniformItemSizes());
            }();
            return int(QDialog::Rejected);
        });
        QVERIFY(!page.showProductionDialog(-1));
        // Takes the filter off even if the handler never ran; removing one that is already gone
        // does nothing.
        qApp->removeEventFilter(&moves);
        QVERIFY2(movedWhileBuilt == 0, qPrintable(moved.join(QStringLiteral(", "))));
    }
};

// The class is declared in a .cpp file, so the code moc makes for its Q_OBJECT has to be included
// here at the end, after the class.
ORVANE_TEST_MAIN(TstMfgRunDialog)
#include "tst_mfgrundialog.moc"
