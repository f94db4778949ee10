// The recipe dialog driven offscreen through the dialog seam: a recipe built, stored and
// then run in a production; its allocation defaults and the checks of its save, which
// keep the dialog open with what was typed.

#include "mfgfixture.h"
#include "mfgwidgetparts.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgrecipes.h"
#include "data/manufacturing/mfgstock.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfglineentry.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

namespace {

using MfgFixture::addMaterial;
using MfgFixture::addMoneyAccount;
using MfgFixture::addMovement;
using MfgFixture::mainBranch;
using MfgFixture::rowsOf;

// Types into the product combo rather than picking an index, so the dialog itself has to match the
// text to a product. The recipe test passes "bread" for a product named "Bread" and still gets
// that product's id stored. The quantity goes in before the click, because the click adds the row
// from what the fields hold at that moment.
void rcAddProduct(QDialog* d, const QString& typed, double qty)
{
    MfgUi::part<QComboBox>(d, "rcpProduct")->setEditText(typed);
    MfgUi::part<QDoubleSpinBox>(d, "rcpProductQty")->setValue(qty);
    MfgUi::click(d, "rcpAddProduct");
}

} // namespace

// Each dialog test queues its answer on a ScriptedHandler first and then calls the page. The
// queued lambda runs while that call is in progress, works the real widgets by object name and
// returns the dialog's result, which decides whether the page call reports true. Values needed
// after the dialog has closed are copied into locals of the test. refusals() skips the dialog and
// calls the save directly.
class TstMfgRecipeDialog : public QObject
{
    Q_OBJECT

private slots:
    // A failed QVERIFY here makes Qt Test skip the test functions, so none runs against a database
    // that was not set up.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before every test function and before every data row of refusals(), which is why the
    // tests can count rows and expect a first code ending in 00001.
    void init() { QVERIFY(MfgFixture::clearManufacturing()); }

    // A recipe of 2 KG flour (at 5) making 10 Bread, labour 100, others 20, built in the
    // dialog; chosen in a production with 5 of 10 rejected it takes 3 KG, labour 150 and
    // others 30 for the 10 loaves, and finalizing issues and receives exactly that.
    void recipeBuiltThenProduced()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Flour")));
        // 100 KG in, none out, at a rate of 5. This rate gives the material cost in both dialogs,
        // and the 100 is what the stock check at the end counts down from.
        QVERIFY(addMovement(QStringLiteral("RM-1"), QStringLiteral("Opening"), 100, 0, 5));
        const int bread = MfgFixture::addProduct(QStringLiteral("Bread"));
        const int account = addMoneyAccount(QStringLiteral("Till"));
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        QString code;
        dialogs.answerDialog([&](QDialog* d) {
            // QCOMPARE and QVERIFY leave with a plain return, which does not compile in a lambda
            // that must return an int, so the checks sit in an inner void lambda. A failed check
            // ends only this inner part; the click and the result below still follow.
            [&] {
                QCOMPARE(d->windowTitle(), QStringLiteral("New Recipe"));
                code = MfgUi::part<QLineEdit>(d, "rcpCode")->text();
                QVERIFY(code.endsWith(QStringLiteral("00001")));
                // 2 at 5 makes a material cost of 10, the base of the 130 checked below.
                MfgUi::addThroughBar(d, QStringLiteral("Flour"), 2, 5);
                rcAddProduct(d, QStringLiteral("bread"), 10);
                MfgUi::part<QDoubleSpinBox>(d, "rcpLabour")->setValue(100);
                MfgUi::part<QDoubleSpinBox>(d, "rcpOther")->setValue(20);
                auto* outputs = MfgUi::part<QTableWidget>(d, "rcpOutputs");
                // A sole product takes the whole share, 100.0000. Its cost is 2 x 5 + 100 labour +
                // 20 others = 130.00, and per loaf 130 / 10 = 13.0000.
                QCOMPARE(MfgUi::cellText(outputs, 0, 4), QStringLiteral("100.0000"));
                QCOMPARE(MfgUi::cellText(outputs, 0, 5), QStringLiteral("130.00"));
                QCOMPARE(MfgUi::cellText(outputs, 0, 6), QStringLiteral("13.0000"));
                QCOMPARE(MfgUi::part<QLabel>(d, "rcpSummary")->text(),
                         QStringLiteral("Raw materials: 1 | Finished products: 1"));
            }();
            MfgUi::click(d, "rcpSave");
            return d->result();
        });
        // An empty code asks for a new recipe; editAndTakenCode passes a stored code to get the
        // edit dialog.
        QVERIFY(page.showRecipeDialog(QString()));
        QCOMPARE(dialogs.last().text, QStringLiteral("Recipe saved."));
        // No recipe name was typed, yet the stored one is Bread, the name of the product. The code
        // must be the one the dialog showed while it was open.
        QCOMPARE(rowsOf(QStringLiteral("SELECT recipe_code, recipe_name, finished_product_id, expected_output, "
                                       "estimated_cost, status, allocation_method FROM mfg_recipes")),
                 QStringLiteral("%1|Bread|%2|10|130|Active|percentage").arg(code).arg(bread));
        QCOMPARE(rowsOf(QStringLiteral("SELECT material_code, required_qty, unit, unit_cost, line_cost FROM mfg_recipe_items")),
                 QStringLiteral("RM-1|2|KG|5|10"));
        QCOMPARE(rowsOf(QStringLiteral("SELECT product_id, output_qty, allocation_value FROM mfg_recipe_outputs")),
                 QStringLiteral("%1|10|100").arg(bread));

        dialogs.answerDialog([&](QDialog* d) {
            [&] {
                auto* recipe = MfgUi::part<QComboBox>(d, "runRecipe");
                // findData gives -1 for a code that is not listed, which would leave the combo
                // without a choice and fail the check of the accepted quantity next. The recipe
                // has to be chosen before the rejected quantity is set, since choosing it is what
                // fills in the 10 accepted.
                recipe->setCurrentIndex(recipe->findData(code));
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runAccepted")->value(), 10.0);
                MfgUi::part<QDoubleSpinBox>(d, "runRejected")->setValue(5);
                // The recipe scales by accepted plus rejected over its output: (10 + 5) / 10 =
                // 1.5. So flour is 2 x 1.5 = 3, labour 100 x 1.5 = 150 and others 20 x 1.5 = 30,
                // while the output stays at the 10 accepted.
                QCOMPARE(MfgUi::cellText(MfgUi::part<QTableWidget>(d, "runMaterials"), 0, MfgLineQty), QStringLiteral("3.000"));
                QCOMPARE(MfgUi::cellText(MfgUi::part<QTableWidget>(d, "outputTable"), 0, 2), QStringLiteral("10.000"));
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runLabour")->value(), 150.0);
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "runOtherCost")->value(), 30.0);
                auto* pay = MfgUi::part<QComboBox>(d, "runOtherAccount");
                pay->setCurrentIndex(pay->findData(account));
            }();
            MfgUi::click(d, "runFinalize");
            return d->result();
        });
        QVERIFY(page.showProductionDialog(-1));
        // The total is 3 x 5 of flour + 150 + 30 = 195, carried by the 10 accepted loaves.
        QCOMPARE(rowsOf(QStringLiteral("SELECT status, accepted_qty, rejected_qty, total_cost FROM mfg_productions")),
                 QStringLiteral("Completed|10|5|195"));
        // 100 - 3 = 97 KG of flour remain. Bread rises by the 10 accepted and not by the 15 made.
        QCOMPARE(MfgStock::onHand(AccountsFixture::dm().database(), QStringLiteral("RM-1"), mainBranch()), 97.0);
        QCOMPARE(AccountsFixture::dm().branchStock(bread, mainBranch()), 10.0);
    }

    // Three products share 33.3333 each, which the save takes; the same product again only
    // adds its quantity. Seven manual amounts of 14.29 over a cost of 100 are refused, the
    // dialog stays open with the amounts typed, and a corrected last amount is saved.
    void sharesAndRefusals()
    {
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Cotton")));
        QStringList names;
        for (int i = 0; i < 7; ++i) {
            names << QStringLiteral("Item %1").arg(i);
            QVERIFY(MfgFixture::addProduct(names.last()) > 0);
        }
        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            auto* outputs = MfgUi::part<QTableWidget>(d, "rcpOutputs");
            [&] {
                // 10 at 10 with no labour or other cost gives an estimated cost of 100.
                MfgUi::addThroughBar(d, QStringLiteral("Cotton"), 10, 10);
                for (int i = 0; i < 3; ++i)
                    rcAddProduct(d, names.at(i), 1);
                // The first product now holds 1 + 2 = 3 in its old row. The shares do not follow
                // quantity: all three stay at 33.3333, which add up to 99.9999, and the save must
                // still take that as 100%.
                rcAddProduct(d, names.at(0), 2);
                QCOMPARE(outputs->rowCount(), 3);
                QCOMPARE(MfgUi::cellText(outputs, 0, 2), QStringLiteral("3.000"));
                for (int r = 0; r < 3; ++r)
                    QCOMPARE(MfgUi::cellText(outputs, r, 4), QStringLiteral("33.3333"));
            }();
            MfgUi::click(d, "rcpSave");
            return d->result();
        });
        QVERIFY(page.showRecipeDialog(QString()));
        QCOMPARE(dialogs.last().text, QStringLiteral("Recipe saved."));
        // The sum at the end reads the whole outputs table, so the first recipe's rows have to go
        // before the second is saved. Its ingredient rows stay; nothing below reads them.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_recipes")));
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM mfg_recipe_outputs")));

        int refusals = 0;
        QString kept;
        dialogs.answerDialog([&](QDialog* d) {
            auto* outputs = MfgUi::part<QTableWidget>(d, "rcpOutputs");
            [&] {
                MfgUi::addThroughBar(d, QStringLiteral("Cotton"), 10, 10);
                // The method is chosen before the products are added, so their default values come
                // out as amounts of money and not as percentages.
                auto* method = MfgUi::part<QComboBox>(d, "rcpAllocation");
                method->setCurrentIndex(method->findData(QStringLiteral("manual")));
                for (int i = 0; i < 7; ++i)
                    rcAddProduct(d, names.at(i), 1);
                QCOMPARE(outputs->horizontalHeaderItem(4)->text(), QStringLiteral("Allocated Cost"));
                // 100 / 7 = 14.2857, shown as 14.29. Seven of them make 100.03, which is 0.03 over
                // the cost and enough for the refusal.
                QCOMPARE(MfgUi::cellText(outputs, 0, 4), QStringLiteral("14.29"));
            }();
            MfgUi::click(d, "rcpSave");
            // Read straight after the click, while the refusal is still the last request; the
            // second save adds a message of its own.
            if (dialogs.last().text == QStringLiteral("Manual allocations must add up to the estimated recipe cost."))
                ++refusals;
            // Taken after the refusal and before the correction, to show that the refused save
            // left the last amount as it was.
            kept = MfgUi::cellText(outputs, 6, 4);
            // Six amounts of 14.29 make 85.74, and 85.74 + 14.26 = 100.00, the exact cost.
            outputs->item(6, 4)->setText(QStringLiteral("14.26"));
            MfgUi::click(d, "rcpSave");
            return d->result();
        });
        QVERIFY(page.showRecipeDialog(QString()));
        QCOMPARE(refusals, 1);
        QCOMPARE(kept, QStringLiteral("14.29"));
        // Rounding to six places removes the residue that adding decimal fractions in binary can
        // leave, so the sum can be compared with 100.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT ROUND(SUM(allocation_value),6) FROM mfg_recipe_outputs")).toDouble(),
                 100.0);
    }

    // The checks of the save, in order, each refusing with nothing stored.
    void refusals_data()
    {
        // A value streamed into a row must have its column's type, so whole numbers are written as
        // 1.0 for the double columns. Each row breaks the rule it names and keeps the others valid
        // where it can, so that the message points to a single check.
        QTest::addColumn<QString>("method");
        QTest::addColumn<double>("allocation");
        QTest::addColumn<double>("qty");
        QTest::addColumn<bool>("ingredient");
        QTest::addColumn<QString>("message");
        QTest::newRow("no ingredient") << "percentage" << 100.0 << 1.0 << false << "Add at least one ingredient.";
        QTest::newRow("quantity 0") << "percentage" << 100.0 << 0.0 << true << "Every finished product needs quantity > 0.";
        // A single share of -1 also fails to add up to 100, so this message shows that the sign is
        // checked before the sum.
        QTest::newRow("negative value") << "percentage" << -1.0 << 1.0 << true << "Cost allocation values cannot be negative.";
        // 0 passes the check for negative values, so weights need this stricter check of their
        // own. They have no fixed sum to reach.
        QTest::newRow("weight 0") << "weight" << 0.0 << 1.0 << true
                                  << "Enter a positive equivalent weight for every finished product.";
        QTest::newRow("shares 90") << "percentage" << 90.0 << 1.0 << true << "Cost shares must add up to 100%.";
    }

    // Builds a recipe of one product and at most one ingredient from the row and hands it to the
    // save as a new one. A refusal has to return false, fill in the message and leave the recipes
    // table empty.
    void refusals()
    {
        QFETCH(QString, method);
        QFETCH(double, allocation);
        QFETCH(double, qty);
        QFETCH(bool, ingredient);
        QFETCH(QString, message);
        MfgRecipes::Recipe r;
        r.code = QStringLiteral("RCP-X");
        r.method = method;
        if (ingredient)
            r.ingredients.append({QStringLiteral("RM-1"), 1.0, QStringLiteral("KG"), 10.0});
        r.outputs.append({MfgFixture::addProduct(QStringLiteral("Thing")), QStringLiteral("Thing"), qty, QString(), allocation});
        QString err;
        QVERIFY(!MfgRecipes::save(r, true, nullptr, &err));
        QCOMPARE(err, message);
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_recipes")).toInt(), 0);
    }

    // In a restaurant the page is its kitchen's stock, in its words, and a recipe without
    // its dish says where a dish comes from.
    void aRestaurantKitchenSpeaksItsWords()
    {
        const QVariant mode = SqlTest::scalar(QStringLiteral("SELECT value FROM settings WHERE key='business_mode'"));
        // Puts the setting back on every way out of the test, including the early return of a
        // failed QVERIFY. The old value is captured by copy; if there was no row before, the guard
        // deletes the test's row and inserts nothing.
        const auto restoreMode = qScopeGuard([mode] {
            SqlTest::exec(QStringLiteral("DELETE FROM settings WHERE key='business_mode'"));
            if (!mode.isNull())
                SqlTest::exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('business_mode', ?)"), {mode});
        });
        // Written before the page is built, so that its labels are made with the restaurant mode
        // already in force.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', "
                                             "'Restaurant')")));
        QVERIFY(addMaterial(QStringLiteral("RM-1"), QStringLiteral("Rice")));
        ManufacturingWidget page;
        page.resize(1280, 720);
        QStringList texts;
        for (QLabel* label : page.findChildren<QLabel*>())
            texts << label->text();
        // The separator keeps the end of one label and the start of the next from forming the
        // searched word between them.
        QVERIFY(!texts.join(QLatin1Char('|')).contains(QStringLiteral("MFG")));
        QCOMPARE(MfgUi::part<QLabel>(&page, "mfgBrand")->text(), QStringLiteral("🍳  Kitchen Stock"));
        QCOMPARE(MfgUi::part<QLabel>(&page, "mfgTitle")->text(), QStringLiteral("Ingredients"));
        Dialogs::ScriptedHandler dialogs;
        QString outputsTitle;
        // An ingredient is added but no dish, so the save is refused and the dialog never gets an
        // accepted result. That is why the page call is expected to return false.
        dialogs.answerDialog([&](QDialog* d) {
            outputsTitle = MfgUi::part<QLabel>(d, "rcpOutputsTitle")->text();
            MfgUi::addThroughBar(d, QStringLiteral("Rice"), 2, 90);
            MfgUi::click(d, "rcpSave");
            return d->result();
        });
        QVERIFY(!page.showRecipeDialog(QString()));
        QCOMPARE(outputsTitle, QStringLiteral("The dish this recipe cooks"));
        // Request 0 is the recipe dialog itself; request 1 is the message its save raised.
        QCOMPARE(dialogs.requests().at(1).text, QStringLiteral("Choose the dish this recipe cooks under \u201CAdd the "
                                                               "Dish\u201D. A dish is added under Menu Items first."));
    }

    // Edited, a recipe shows what was stored; a new recipe whose shown code another took
    // meanwhile gets a fresh code instead of overwriting it.
    void editAndTakenCode()
    {
        const int a = MfgFixture::addProduct(QStringLiteral("Jam"));
        MfgRecipes::Recipe r;
        r.code = QStringLiteral("RCP-9");
        r.method = QStringLiteral("weight");
        r.labourCost = 12;
        r.ingredients.append({QStringLiteral("RM-1"), 2.0, QStringLiteral("KG"), 3.0});
        r.outputs.append({a, QStringLiteral("Jam"), 4.0, QStringLiteral("Jar"), 2.0});
        QString stored;
        // The code is free at this point, so the save keeps RCP-9 and reports it back.
        QVERIFY(MfgRecipes::save(r, true, &stored));
        QCOMPARE(stored, QStringLiteral("RCP-9"));
        // The same recipe, still carrying RCP-9, is saved as new once more. The code is now taken,
        // so a different one must come back and the table must hold two recipes.
        QVERIFY(MfgRecipes::save(r, true, &stored));
        QVERIFY(stored != QStringLiteral("RCP-9"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_recipes")).toInt(), 2);

        ManufacturingWidget page;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* d) {
            [&] {
                QCOMPARE(d->windowTitle(), QStringLiteral("Edit Recipe"));
                QCOMPARE(MfgUi::part<QLineEdit>(d, "rcpCode")->text(), QStringLiteral("RCP-9"));
                QCOMPARE(MfgUi::part<QComboBox>(d, "rcpAllocation")->currentData().toString(), QStringLiteral("weight"));
                QCOMPARE(MfgUi::part<QDoubleSpinBox>(d, "rcpLabour")->value(), 12.0);
                auto* outputs = MfgUi::part<QTableWidget>(d, "rcpOutputs");
                QCOMPARE(outputs->horizontalHeaderItem(4)->text(), QStringLiteral("Equivalent Weight"));
                // The stored weight of 2 is shown with four decimals. As the sole output, Jam
                // carries the whole cost whatever its weight: 2 x 3 of material + 12 labour =
                // 18.00.
                QCOMPARE(MfgUi::cellText(outputs, 0, 4), QStringLiteral("2.0000"));
                QCOMPARE(MfgUi::cellText(outputs, 0, 5), QStringLiteral("18.00"));
            }();
            MfgUi::click(d, "rcpCancel");
            return d->result();
        });
        QVERIFY(!page.showRecipeDialog(QStringLiteral("RCP-9")));
    }
};

// The generated moc file is included after this because the class with Q_OBJECT is defined in a
// .cpp; it needs the full class definition above it.
ORVANE_TEST_MAIN(TstMfgRecipeDialog)
#include "tst_mfgrecipedialog.moc"
