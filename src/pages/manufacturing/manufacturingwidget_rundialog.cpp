// The production entry dialog: a run from a recipe (scaled to the accepted and rejected
// quantities) or entered by hand, its finished products with a live preview of how the
// total cost is shared over them, saved as a Draft or finalized.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgallocation.h"
#include "data/manufacturing/mfgpicks.h"
#include "data/manufacturing/mfgproductions.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglineentry.h"
#include "pages/manufacturing/mfgoutputkit.h"
#include "pages/shared/partypicker.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QStandardItemModel>
#include <QDate>
#include <QDateEdit>
#include <QFontMetrics>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

// A date box's frame, padding and calendar button beside its text (the dialog's style pads it).
constexpr int kRunDateRoom = 92;

// The actions column follows the six line columns, Code to Total, so the materials table has to be
// widened to seven columns before this index is used.
constexpr int kRunMatActions = 6;
// These positions must keep the order of the output table's eight header labels. Code reads and
// writes cells by these names, so a column inserted in one place and not the other would shift
// quantities into the wrong cells.
enum RunOutColumn { RunOutId = 0, RunOutName, RunOutQty, RunOutUnit, RunOutAlloc, RunOutRate, RunOutTotal, RunOutActions };
// An amount above this counts as entered. Comparing with a small threshold instead of zero keeps
// floating point residue from switching the payment fields on.
constexpr double kRunPresent = 0.0001;
// The ways a cell may be opened for editing while a run is still open. updateMaterials switches
// the tables between this set and no editing at all.
constexpr QAbstractItemView::EditTriggers kRunEditing =
    QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed;

// Surrounding spaces and letter case are ignored, so " completed " counts as finished. Any other
// text, an empty status included, leaves the run editable.
bool runIsCompleted(const QString& status)
{
    return status.trimmed().compare(QLatin1String("Completed"), Qt::CaseInsensitive) == 0;
}

// Makes a quantity field that cannot go below zero and rounds to three decimals, the same
// precision the output table uses for its quantity cells.
QDoubleSpinBox* runQtyBox(QWidget* parent, const char* name)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(0.0, 1000000000.0);
    box->setDecimals(3);
    return box;
}

// The dialog's widgets and the state its handlers share while it is open.
struct MfgRunForm
{
    // The widget pointers here own nothing: Qt parents delete the widgets. The form itself is a
    // local of showProductionDialog, and the handlers hold it by reference while the dialog runs.
    QDialog* dlg = nullptr;
    // Below 1 means a run not saved yet. That decides the permission asked for, whether the expiry
    // is suggested and whether a direct run shows its cost sharing fields.
    int productionId = 0;
    // Stays Draft for a new run and is replaced by the stored status when a run is opened. Only a
    // completed status locks the form.
    QString status = QStringLiteral("Draft");
    // The recipe whose outputs now fill the table, empty for a direct run. updateMaterials
    // compares it with the chosen recipe to tell a new choice from a mere refresh.
    QString loadedRecipeCode;
    // The scale at which the outputs were last built. Real scales are zero or more, so -1 differs
    // from any of them and forces the first build.
    double loadedOutputScale = -1.0;
    // The units of the products the picker offered so far.
    QHash<int, QString> productUnits;
    // Product lookups by typed name and by id both use this branch, so it has to be set before the
    // product picker is used.
    int branchId = 0;
    PartyPicker* productPicker = nullptr;
    // A material's average cost cannot change while the dialog is open: it is read once
    // per material, not at every keystroke of a recipe run.
    QHash<QString, double> averageCosts;

    QLineEdit* pno = nullptr;
    QDateEdit* pdate = nullptr;
    QComboBox* recipeCombo = nullptr;
    QComboBox* allocationMethod = nullptr;
    QLabel* expLbl = nullptr;
    QLineEdit* batchNoEdit = nullptr;
    QCheckBox* expChk = nullptr;
    // The user ticked or cleared "Has Expiry" himself: the outputs no longer decide it.
    bool expiryChosen = false;
    QDateEdit* expDate = nullptr;
    QLabel* matCostLbl = nullptr;
    QDoubleSpinBox* accepted = nullptr;
    QDoubleSpinBox* rejected = nullptr;
    QDoubleSpinBox* labour = nullptr;
    QDoubleSpinBox* otherCost = nullptr;
    QComboBox* otherMethod = nullptr;
    QComboBox* otherAccount = nullptr;
    QLineEdit* notes = nullptr;
    QLabel* totalCostLbl = nullptr;
    QFormLayout* headerForm = nullptr;
    QFormLayout* costForm = nullptr;
    QFrame* materialEntry = nullptr;
    QTableWidget* reqMatTable = nullptr;
    QComboBox* productCombo = nullptr;
    QDoubleSpinBox* productQty = nullptr;
    QLabel* productUnit = nullptr;
    QPushButton* addProduct = nullptr;
    QTableWidget* outputTable = nullptr;

    // Empty means direct production: the first entry of the list carries an empty string as its
    // data, and an empty selection reads the same way.
    QString recipeCode() const { return recipeCombo->currentData().toString(); }
    // Gives the stored key of the method, not its label, and falls back to percentage when nothing
    // is selected, so callers can rely on a non-empty key.
    QString methodKey() const
    {
        const QString key = allocationMethod->currentData().toString();
        return key.isEmpty() ? QStringLiteral("percentage") : key;
    }
    // A completed run is open for viewing only. Every place that enables a picker or a cell editor
    // asks this first.
    bool locked() const { return runIsCompleted(status); }

    // Adds the material lines, as recalculated now, to labour and others cost. It reads the
    // widgets directly, so during a refresh it must be called after the materials and both costs
    // are in place.
    double totalProductionCost() const
    {
        return mfgRecalcLines(reqMatTable) + labour->value() + otherCost->value();
    }

    // A result of zero is cached like any other, so a material without an average cost is not
    // looked up again at the next refresh.
    double averageCost(const QString& code)
    {
        const auto found = averageCosts.constFind(code);
        if (found != averageCosts.constEnd())
            return found.value();
        const double cost = ManufacturingWidget::currentMaterialAvgCost(code);
        averageCosts.insert(code, cost);
        return cost;
    }

    // Writes one allocation cell with four decimals and skips a row without that cell. It blocks
    // no signals, so the caller must have blocked the table's, or the write would start a full
    // refresh.
    void setAllocationText(int row, double value)
    {
        QTableWidgetItem* item = outputTable->item(row, RunOutAlloc);
        if (item)
            item->setText(mfgFixed(value, 4));
    }

    // Appends one finished product. A positive allocation value is kept as given; zero or less
    // asks for a default that depends on the method. The rate and total cells start at zero and
    // are filled by updateOutputCosts, which the callers must reach afterwards. A product added
    // twice gets two rows.
    void addProductionOutput(int id, const QString& name, double qty, const QString& unit, double allocationValue)
    {
        // Without this, setting the cells below would raise cellChanged several times and run
        // updateMaterials on a half-filled row.
        const QSignalBlocker quiet(outputTable);
        const int n = outputTable->rowCount();
        if (allocationValue <= 0.0) {
            const QString key = methodKey();
            if (key == QLatin1String("percentage")) {
                // The new row and those before it share 100 equally: with two rows already there,
                // n is 2 and all three get 33.3333. Shares typed earlier are overwritten.
                allocationValue = 100.0 / (n + 1);
                for (int r = 0; r < n; ++r)
                    setAllocationText(r, allocationValue);
            } else if (key == QLatin1String("weight")) {
                // By weight, the quantity itself serves as the weight, so the other rows need no
                // change.
                allocationValue = qty;
            } else {
                // For manual allocation the current total is split evenly: a total of 900 with two
                // rows present puts 300.00 in each of them and 300.0000 in the new one.
                allocationValue = totalProductionCost() / (n + 1);
                for (int r = 0; r < n; ++r)
                    if (QTableWidgetItem* item = outputTable->item(r, RunOutAlloc))
                        item->setText(mfgFixed(allocationValue, 2));
            }
        }
        outputTable->insertRow(n);
        outputTable->setItem(n, RunOutId, mfgOutputCell(QString::number(id), false));
        outputTable->setItem(n, RunOutName, mfgOutputCell(name, false));
        outputTable->setItem(n, RunOutQty, mfgOutputCell(mfgFixed(qty, 3), true));
        outputTable->setItem(n, RunOutUnit, mfgOutputCell(unit, false));
        outputTable->setItem(n, RunOutAlloc, mfgOutputCell(mfgFixed(allocationValue, 4), true));
        outputTable->setItem(n, RunOutRate, mfgOutputCell(QStringLiteral("0.0000"), false));
        outputTable->setItem(n, RunOutTotal, mfgOutputCell(QStringLiteral("0.00"), false));
        // Comes last because it scans the table, and the new product must already be in it to
        // count.
        suggestExpiry();
    }

    // A new run carries an expiry (a year ahead) only when what it makes keeps one.
    void suggestExpiry()
    {
        // A saved run keeps the expiry that was stored with it, and a choice made by the user
        // outranks the suggestion. In both cases the products no longer matter.
        if (expiryChosen || productionId >= 1 || !expChk)
            return;
        QList<int> products;
        for (int r = 0; r < outputTable->rowCount(); ++r) {
            if (const QTableWidgetItem* id = outputTable->item(r, RunOutId))
                products.append(id->text().toInt());
        }
        const bool keeps = MfgProductions::tracksExpiry(products);
        // setChecked raises toggled but not clicked, so this suggestion does not mark the expiry
        // as chosen by the user and a later product can still change it.
        expChk->setChecked(keeps);
        expDate->setEnabled(keeps);
    }

    // Replaces the allocation values of all rows with the defaults of the new method, since a
    // percentage makes no sense as a weight or an amount. With two rows and a total of 500 they
    // become 50.0000 each, the row quantities, or 250.0000 each.
    void onMethodChanged()
    {
        const double total = totalProductionCost();
        const QString key = methodKey();
        {
            const QSignalBlocker quiet(outputTable);
            const int rows = outputTable->rowCount();
            for (int r = 0; r < rows; ++r) {
                // Both divisions sit inside the loop, so an empty table never divides by zero.
                double value = total / rows;
                if (key == QLatin1String("percentage"))
                    value = 100.0 / rows;
                else if (key == QLatin1String("weight"))
                    value = mfgCellNumber(outputTable, r, RunOutQty);
                setAllocationText(r, value);
            }
        }
        // The header names what the allocation cells now hold, so it has to change together with
        // the values.
        outputTable->horizontalHeaderItem(RunOutAlloc)->setText(mfgAllocationHeader(key));
        updateOutputCosts();
    }

    // Shares the total over the outputs and writes each row's cost and rate. The allocation cells
    // are the input; the rate and total columns are results and are overwritten here at each
    // refresh.
    void updateOutputCosts()
    {
        // The writes below would otherwise raise cellChanged, which runs updateMaterials, which
        // comes back here without end.
        const QSignalBlocker quiet(outputTable);
        // A new direct run has no method to choose: it is held on weight, with the quantities as
        // weights. The method field and the share column are hidden for such a run.
        if (recipeCode().isEmpty() && productionId < 1) {
            const int weight = allocationMethod->findData(QStringLiteral("weight"));
            if (allocationMethod->currentIndex() != weight) {
                // Blocked because onMethodChanged would reset the values and call this function
                // again. The header text that handler would have set is therefore written here.
                const QSignalBlocker quietMethod(allocationMethod);
                allocationMethod->setCurrentIndex(weight);
                outputTable->horizontalHeaderItem(RunOutAlloc)->setText(mfgAllocationHeader(methodKey()));
            }
            // Copies the quantities into the weights at each refresh, so editing a quantity also
            // moves that product's part of the cost.
            for (int r = 0; r < outputTable->rowCount(); ++r) {
                QTableWidgetItem* qty = outputTable->item(r, RunOutQty);
                QTableWidgetItem* alloc = outputTable->item(r, RunOutAlloc);
                if (qty && alloc)
                    alloc->setText(qty->text());
            }
        }
        QList<double> values;
        for (int r = 0; r < outputTable->rowCount(); ++r)
            values.append(mfgCellNumber(outputTable, r, RunOutAlloc));
        const double total = totalProductionCost();
        // The costs come back by row position, so the values must be collected in table order with
        // no row left out.
        const QList<double> costs = mfgAllocateCosts(total, methodKey(), values);
        for (int r = 0; r < outputTable->rowCount(); ++r) {
            // A row the allocation returned no cost for shows zero instead of reading past the end
            // of the list.
            const double cost = r < costs.size() ? costs.at(r) : 0.0;
            const double qty = mfgCellNumber(outputTable, r, RunOutQty);
            // The rate is cost per unit: 250 over a quantity of 20 shows 12.5000. A zero quantity
            // shows zero instead of dividing by it.
            if (QTableWidgetItem* rate = outputTable->item(r, RunOutRate))
                rate->setText(mfgFixed(qty > 0.0 ? cost / qty : 0.0, 4));
            if (QTableWidgetItem* sum = outputTable->item(r, RunOutTotal))
                sum->setText(mfgFixed(cost, 2));
        }
        totalCostLbl->setText(UiStyle::moneyOrZero(total, 2));
    }

    // Switches the entry bar for materials and the product fields together. A request to enable
    // them has no effect on a completed run.
    void setPickerEnabled(bool on)
    {
        for (QWidget* w : std::initializer_list<QWidget*>{materialEntry, productCombo, productQty, addProduct})
            w->setEnabled(on && !locked());
    }

    // The refresh that nearly every handler ends in. With a recipe it derives materials, costs and
    // outputs from the recipe and the quantities; without one it leaves the entered lines alone.
    // Then it brings the visible fields, the payment fields, the cost preview and the row buttons
    // into line. It can be entered again through signals, so widgets it writes to are blocked
    // where a repeat would do harm.
    void updateMaterials()
    {
        // Covers the whole refresh: rows are cleared, added and given new flags below, and a
        // cellChanged from any of that would start another refresh inside this one.
        const QSignalBlocker quietOutputs(outputTable);
        const QString code = recipeCode();
        const QSqlDatabase db = DatabaseManager::instance().database();
        if (!code.isEmpty()) {
            double expectedOutput = 0.0;
            double recipeEstimatedCost = 0.0;
            double recipeLabour = 0.0;
            double recipeOther = 0.0;
            bool found = false;
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT expected_output,labour_cost,other_cost,allocation_method,estimated_cost "
                                     "FROM mfg_recipes WHERE recipe_code=?"));
            q.addBindValue(code);
            if (q.exec() && q.next()) {
                found = true;
                expectedOutput = q.value(0).toDouble();
                recipeLabour = q.value(1).toDouble();
                recipeOther = q.value(2).toDouble();
                recipeEstimatedCost = q.value(4).toDouble();
                // The recipe's own method is taken only when the recipe has just been chosen. On
                // later refreshes the method the user picked since then stays.
                if (code != loadedRecipeCode) {
                    const int at = allocationMethod->findData(q.value(3).toString(), Qt::UserRole,
                                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
                    if (at >= 0) {
                        // Without the block, onMethodChanged would put default shares over the
                        // rows while they are about to be rebuilt from the recipe.
                        const QSignalBlocker quietMethod(allocationMethod);
                        allocationMethod->setCurrentIndex(at);
                    }
                }
            }
            // Finished before the same query object is prepared again, so no read stays open while
            // the next statement runs.
            q.finish();
            // The first output by id is the primary one. The accepted and rejected quantities are
            // in its unit, so its quantity, when positive, replaces the recipe's expected output
            // as the base of the scaling.
            QString primaryUnit;
            q.prepare(QStringLiteral("SELECT output_qty,unit FROM mfg_recipe_outputs WHERE recipe_code=? ORDER BY id "
                                     "LIMIT 1"));
            q.addBindValue(code);
            if (q.exec() && q.next()) {
                primaryUnit = q.value(1).toString();
                if (q.value(0).toDouble() > 0.0)
                    expectedOutput = q.value(0).toDouble();
            }
            q.finish();
            // Avoids a division by zero for a recipe without a usable output quantity. The scales
            // below then equal the entered quantities.
            if (expectedOutput <= 0.0)
                expectedOutput = 1.0;
            expLbl->setText(QStringLiteral("%1 %2").arg(mfgFixed(expectedOutput, 3), primaryUnit));
            outputTable->horizontalHeaderItem(RunOutAlloc)->setText(mfgAllocationHeader(methodKey()));
            // Rejected units use up material too, but only accepted ones become output. For an
            // expected output of 50 with 90 accepted and 10 rejected, materials scale by 2.0 and
            // outputs by 1.8.
            const double productionQty = accepted->value() + rejected->value();
            const double materialScale = productionQty / expectedOutput;
            const double outputScale = accepted->value() / expectedOutput;
            if (found) {
                // Both costs are set in one step without their signals, since each would run this
                // function again before the materials and outputs are rebuilt.
                const QSignalBlocker quietLabour(labour);
                const QSignalBlocker quietOther(otherCost);
                // Labour and others cost follow the material scale, rejected units included: a
                // recipe labour of 500 at a scale of 2.0 gives 1000.
                labour->setValue(recipeLabour * materialScale);
                otherCost->setValue(recipeOther * materialScale);
            }
            // With a recipe the material lines are purely derived, so they are thrown away and
            // built again on each refresh.
            reqMatTable->setRowCount(0);
            q.prepare(QStringLiteral("SELECT material_code,required_qty,unit,unit_cost FROM mfg_recipe_items "
                                     "WHERE recipe_code=? ORDER BY id"));
            q.addBindValue(code);
            if (q.exec()) {
                while (q.next()) {
                    const QString material = q.value(0).toString();
                    const double average = averageCost(material);
                    // The current average cost is preferred. The unit cost kept in the recipe is
                    // the fallback when the average is zero or less.
                    mfgAddLine(reqMatTable, material, mfgMatName(material), q.value(1).toDouble() * materialScale,
                               q.value(2).toString(), average > 0.0 ? average : q.value(3).toDouble(), false);
                }
            }
            q.finish();
            // Outputs are rebuilt only for another recipe or another output scale, so shares
            // edited by hand survive other refreshes. Changing just the rejected quantity, for
            // example, leaves the output scale and the rows as they are. The tolerance absorbs
            // rounding in the division.
            if (code != loadedRecipeCode || std::fabs(loadedOutputScale - outputScale) > 1e-6) {
                outputTable->setRowCount(0);
                const bool manual = methodKey() == QLatin1String("manual");
                // Read after the materials, labour and others cost were loaded above, because
                // manual amounts are fitted to the finished total of this run.
                const double cost = manual ? totalProductionCost() : 0.0;
                q.prepare(QStringLiteral("SELECT product_id,product_name,output_qty,unit,allocation_value "
                                         "FROM mfg_recipe_outputs WHERE recipe_code=? ORDER BY id"));
                q.addBindValue(code);
                if (q.exec()) {
                    while (q.next()) {
                        double allocation = q.value(4).toDouble();
                        // A manual value in the recipe is an amount of money out of its estimated
                        // cost, so it is carried over in proportion: 400 out of an estimated 1000
                        // becomes 600 when this run costs 1500. Without an estimate it grows with
                        // the material scale.
                        if (manual)
                            allocation = recipeEstimatedCost > 0.0 ? allocation * cost / recipeEstimatedCost
                                                                   : allocation * materialScale;
                        // A stored allocation of zero or less takes the default of the method, as
                        // for a product added by hand.
                        addProductionOutput(q.value(0).toInt(), q.value(1).toString(),
                                            q.value(2).toDouble() * outputScale, q.value(3).toString(), allocation);
                    }
                }
                // With a recipe the quantities come from the accepted quantity, so their cells are
                // closed to typing. The allocation cells stay editable.
                for (int r = 0; r < outputTable->rowCount(); ++r)
                    if (QTableWidgetItem* qty = outputTable->item(r, RunOutQty))
                        qty->setFlags(qty->flags() & ~Qt::ItemIsEditable);
                loadedOutputScale = outputScale;
            }
            // The recipe decides which materials and products belong to the run, so nothing can be
            // added by hand while one is chosen.
            setPickerEnabled(false);
            reqMatTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
            outputTable->setEditTriggers(locked() ? QAbstractItemView::NoEditTriggers : kRunEditing);
            // Set at the end, because the checks above need the previous code to notice that the
            // recipe changed.
            loadedRecipeCode = code;
        } else {
            // True only just after a recipe was deselected: its lines and costs are cleared. For a
            // run that was direct all along this is skipped, so entered lines survive each
            // refresh.
            if (!loadedRecipeCode.isEmpty()) {
                reqMatTable->setRowCount(0);
                outputTable->setRowCount(0);
                // Cleared before the two costs are zeroed, so the refreshes those cause find no
                // loaded recipe and pass this block by.
                loadedRecipeCode.clear();
                // Back to the impossible scale, so choosing a recipe again builds its outputs
                // afresh.
                loadedOutputScale = -1.0;
                // Not blocked: each runs this step again, which then only repeats what follows.
                labour->setValue(0.0);
                otherCost->setValue(0.0);
            }
            expLbl->setText(QStringLiteral("Manual"));
            setPickerEnabled(true);
            const auto editing = locked() ? QAbstractItemView::NoEditTriggers : kRunEditing;
            // Both tables open for typing in a direct run, where quantities and costs are the
            // user's own, unless the run is completed.
            reqMatTable->setEditTriggers(editing);
            outputTable->setEditTriggers(editing);
        }
        const double materialCost = mfgRecalcLines(reqMatTable);
        // Without a recipe the accepted quantity is not entered but mirrors the first output row,
        // and nothing counts as rejected. The signals are blocked because a change here would
        // start the refresh again.
        if (code.isEmpty()) {
            const QSignalBlocker quietAccepted(accepted);
            const QSignalBlocker quietRejected(rejected);
            accepted->setValue(outputTable->rowCount() > 0 ? mfgCellNumber(outputTable, 0, RunOutQty) : 0.0);
            rejected->setValue(0.0);
        }
        // The accepted, rejected and expected quantities drive the recipe scaling, so their rows
        // are shown only with a recipe.
        const bool withRecipe = !code.isEmpty();
        costForm->setRowVisible(accepted, withRecipe);
        costForm->setRowVisible(rejected, withRecipe);
        headerForm->setRowVisible(expLbl, withRecipe);
        // A new direct run is shared by quantity, which makes the method, the material cost and
        // the share column superfluous. A saved direct run shows them, since it may have been
        // stored with another method.
        const bool newDirect = !withRecipe && productionId < 1;
        headerForm->setRowVisible(allocationMethod, !newDirect);
        headerForm->setRowVisible(matCostLbl, !newDirect);
        outputTable->setColumnHidden(RunOutAlloc, newDirect);
        matCostLbl->setText(UiStyle::moneyOrZero(materialCost, 2));
        // The recipe writes the others cost with its signals blocked: the payment fields
        // must still follow it, or a recipe's others cost could not be paid from anywhere.
        syncOtherPay();
        // Runs after the materials and costs are final, as it shares their total over the rows.
        updateOutputCosts();
        // Rows built during this refresh have no buttons yet; rows that kept theirs are passed
        // over.
        refreshActions();
    }

    // Puts the quantities back to one batch of the chosen recipe, takes over its method and then
    // refreshes once. Choosing direct production skips straight to the refresh, which clears the
    // recipe's lines.
    void onRecipeChanged()
    {
        const QString code = recipeCode();
        if (!code.isEmpty()) {
            QSqlQuery q(DatabaseManager::instance().database());
            // The batch is the first output's quantity. A zero or missing one falls through to the
            // expected output: quantities of 0 and 50 give 50. The batch size is the last resort,
            // used below when the result is still zero or less.
            q.prepare(QStringLiteral("SELECT COALESCE(NULLIF((SELECT output_qty FROM mfg_recipe_outputs WHERE "
                                     "recipe_code=mfg_recipes.recipe_code ORDER BY id LIMIT 1),0),expected_output),"
                                     "batch_size,allocation_method FROM mfg_recipes WHERE recipe_code=?"));
            q.addBindValue(code);
            if (q.exec() && q.next()) {
                double batch = q.value(0).toDouble();
                if (batch <= 0.0)
                    batch = q.value(1).toDouble();
                const QString method = q.value(2).toString();
                // The query is closed before the fields are set, because setting the method runs
                // handlers of its own.
                q.finish();
                {
                    // Silent, so the refresh does not run once with the new accepted quantity and
                    // the old rejected one.
                    const QSignalBlocker quietAccepted(accepted);
                    const QSignalBlocker quietRejected(rejected);
                    accepted->setValue(batch);
                    rejected->setValue(0.0);
                }
                // Here the signal may run: the default shares it writes to the old rows are
                // replaced when the refresh below builds the outputs of the new recipe. An unknown
                // method leaves the current one selected.
                const int at = allocationMethod->findData(method, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
                if (at >= 0)
                    allocationMethod->setCurrentIndex(at);
            }
        }
        updateMaterials();
    }

    // The table row a row button sits in, found when it is pressed: rows above it may
    // have gone since the button was made.
    static int rowOf(QTableWidget* table, QWidget* holder)
    {
        // A point just inside the cell's widget is translated to the table's visible area, and the
        // row is looked up by its height there. The result is -1 when no row lies at that point.
        const QPoint at = holder->mapTo(table->viewport(), QPoint(2, 2));
        return table->rowAt(at.y());
    }

    // Gives an edit and a remove button to rows that lack them. Rows already served are skipped,
    // which makes it cheap and harmless to call after each refresh.
    void addRowButtons(QTableWidget* table, int column)
    {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->cellWidget(r, column))
                continue;
            auto* holder = new QWidget(table);
            auto* row = new QHBoxLayout(holder);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(8);
            row->setAlignment(Qt::AlignCenter);
            auto* edit = new QPushButton(QStringLiteral("✎"), holder);
            edit->setObjectName(QStringLiteral("runRowEdit"));
            edit->setFixedSize(26, 26);
            edit->setCursor(Qt::PointingHandCursor);
            // In a dialog a push button is auto-default unless told otherwise, so pressing Enter
            // in a field could trigger a row button.
            edit->setAutoDefault(false);
            edit->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;color:#16A34A;"
                                               "font-size:15px;font-weight:800;}"));
            auto* remove = new QPushButton(QStringLiteral("−"), holder);
            remove->setObjectName(QStringLiteral("runRowRemove"));
            remove->setFixedSize(24, 24);
            remove->setCursor(Qt::PointingHandCursor);
            remove->setAutoDefault(false);
            remove->setStyleSheet(QStringLiteral("QPushButton{background:#B91C1C;color:#FFFFFF;border:none;"
                                                 "border-radius:12px;font-size:15px;font-weight:800;}"
                                                 "QPushButton:hover{background:#EF4444;}"));
            row->addWidget(edit);
            row->addWidget(remove);
            table->setCellWidget(r, column, holder);
            // The quantity sits in a different column in each table, so the position is settled
            // here and carried into the edit handler.
            const int qtyColumn = table == reqMatTable ? static_cast<int>(MfgLineQty) : static_cast<int>(RunOutQty);
            // The holder is the context of both connections, so they end when the row and its
            // buttons are deleted.
            QObject::connect(edit, &QPushButton::clicked, holder, [table, holder, qtyColumn] {
                const int at = rowOf(table, holder);
                QTableWidgetItem* qty = at >= 0 ? table->item(at, qtyColumn) : nullptr;
                if (!qty)
                    return;
                table->setCurrentItem(qty);
                // The row is selected in any case, but the editor opens only where the quantity
                // may be typed. Outputs built from a recipe have that flag removed.
                if (qty->flags() & Qt::ItemIsEditable)
                    table->editItem(qty);
            });
            QObject::connect(remove, &QPushButton::clicked, holder, [this, table, holder] {
                // Rows that come from a recipe are derived and cannot be taken out one by one, and
                // a completed run is not changed.
                if (locked() || !recipeCode().isEmpty())
                    return;
                const int at = rowOf(table, holder);
                if (at < 0)
                    return;
                table->removeRow(at);
                // Removing a product may take away the last one that keeps an expiry, so the
                // suggestion is made again. Materials have no part in it.
                if (table == outputTable)
                    suggestExpiry();
                // Removing a row raises no cellChanged, so the totals and shares must be refreshed
                // explicitly.
                updateMaterials();
            });
        }
    }

    void refreshActions()
    {
        addRowButtons(reqMatTable, kRunMatActions);
        addRowButtons(outputTable, RunOutActions);
    }

    // The payment method and account matter only when there is a cost to pay. The read-only test
    // keeps them disabled for a completed run, whose cost field is locked.
    void syncOtherPay()
    {
        const bool on = otherCost->value() > kRunPresent && !otherCost->isReadOnly();
        otherMethod->setEnabled(on);
        otherAccount->setEnabled(on);
    }

    // The product whose name is the typed text, whole and in any case; 0 for none.
    int typedProduct() const { return mfgTypedProduct(productCombo, productPicker, branchId); }

    // The product's unit, read when the picker never offered it.
    QString unitOf(int id)
    {
        // The picker fills the same map with the products it offers, so a query is needed only for
        // others, such as those of a saved run. The answer is kept for the next call.
        const auto found = productUnits.constFind(id);
        if (found != productUnits.constEnd())
            return found.value();
        const QString unit = MfgPicks::product(branchId, id).unit;
        productUnits.insert(id, unit);
        return unit;
    }

    void focusProductQty()
    {
        // Deferred to the next turn of the event loop, so the combo box finishes handling the
        // selection first and does not take the focus back. The field is the context, so nothing
        // runs if it is gone by then.
        QTimer::singleShot(0, productQty, [box = productQty] {
            box->setFocus();
            box->selectAll();
        });
    }

    // Adds the product whose name is in the box. typedProduct gives a row of the combo box,
    // negative when nothing matches, and the id is read from that row's data.
    void addProductClicked()
    {
        const int at = typedProduct();
        const int id = at >= 0 ? productCombo->itemData(at).toInt() : 0;
        if (id > 0) {
            // Passing 0.0 asks for the method's default share instead of a fixed one.
            addProductionOutput(id, productCombo->itemText(at), productQty->value(), unitOf(id), 0.0);
            // Selection and typed text are cleared separately: an editable box can hold text while
            // no entry is selected. The unit label is reset by hand, since an unchanged selection
            // raises no signal.
            productCombo->setCurrentIndex(-1);
            productCombo->setEditText(QString());
            productUnit->setText(QStringLiteral("—"));
        } else {
            Dialogs::warning(dlg, QStringLiteral("Finished Product"), QStringLiteral("Select an existing finished product."),
                             QMessageBox::Ok);
        }
        // The focus goes back to the product box after both outcomes, so the next product can be
        // typed at once.
        QTimer::singleShot(0, productCombo, [combo = productCombo] {
            if (combo->lineEdit())
                combo->lineEdit()->setFocus();
        });
        // The new row was added with the table's signals blocked, so its rate, total and buttons
        // appear only through this call.
        updateMaterials();
    }

    // Collects the widgets into the record that is saved, without checking it. The accepted
    // quantity is not copied on its own: the quantities of the outputs carry it.
    MfgProductions::Run run() const
    {
        MfgProductions::Run r;
        r.number = pno->text();
        r.date = pdate->date().toString(QStringLiteral("yyyy-MM-dd"));
        r.recipeCode = recipeCode();
        r.method = methodKey();
        // An empty text stands for no expiry, whatever date the disabled field still shows.
        r.expiryDate = expChk->isChecked() ? expDate->date().toString(QStringLiteral("yyyy-MM-dd")) : QString();
        r.rejectedQty = rejected->value();
        r.labourCost = labour->value();
        r.otherCost = otherCost->value();
        r.otherCostMethod = ComboKeys::key(otherMethod);
        r.otherCostAccountId = otherAccount->currentData().toInt();
        r.notes = notes->text();
        // Brings the material lines up to date before their cells are read below.
        mfgRecalcLines(reqMatTable);
        for (int row = 0; row < reqMatTable->rowCount(); ++row) {
            const QTableWidgetItem* code = reqMatTable->item(row, MfgLineCode);
            r.materials.append({code ? code->text().trimmed() : QString(), mfgCellNumber(reqMatTable, row, MfgLineQty),
                                mfgCellNumber(reqMatTable, row, MfgLinePrice)});
        }
        for (int row = 0; row < outputTable->rowCount(); ++row) {
            MfgProductions::OutputLine o;
            // A missing cell is read as product 0 or as empty text, so an incomplete row still
            // reaches the save instead of crashing here.
            const QTableWidgetItem* id = outputTable->item(row, RunOutId);
            o.productId = id ? id->text().toInt() : 0;
            const QTableWidgetItem* name = outputTable->item(row, RunOutName);
            o.name = name ? name->text() : QString();
            o.quantity = mfgCellNumber(outputTable, row, RunOutQty);
            const QTableWidgetItem* unit = outputTable->item(row, RunOutUnit);
            o.unit = unit ? unit->text() : QString();
            o.allocationValue = mfgCellNumber(outputTable, row, RunOutAlloc);
            r.outputs.append(o);
        }
        return r;
    }
};

// Gives both line tables the same row height, fixed table height and look, so they match side by
// side. Longer lists scroll inside the table.
void runSetupTable(QTableWidget* table)
{
    table->verticalHeader()->setVisible(true);
    table->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->verticalHeader()->setDefaultSectionSize(38);
    table->horizontalHeader()->setMinimumSectionSize(50);
    table->setFixedHeight(380);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setStyleSheet(ManufacturingWidget::tableStyle());
}

} // namespace

// Opens the dialog for a new run, when the id is below 1, or for a stored one, and returns true
// only after a successful save. It builds the widgets, connects them, loads the run and adds the
// save buttons, in that order, because loading relies on the connected handlers to derive the
// rest.
bool ManufacturingWidget::showProductionDialog(int productionId)
{
    QString error;
    const int branchId = MfgKit::manufacturingBranch(true, &error);
    // Without a manufacturing branch there is no stock to work with, so the reason is shown and no
    // dialog opens.
    if (branchId <= 0) {
        showToast(error, true);
        return false;
    }
    const QSqlDatabase db = DatabaseManager::instance().database();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("mfgProductionDialog"));
    dialog.setWindowTitle(productionId < 1 ? QStringLiteral("New Production") : QStringLiteral("Edit Production"));
    dialog.setMinimumSize(860, 520);
    dialog.setStyleSheet(MfgKit::dialogStyle());
    dialog.resize(QSize(1400, 880));
    dialog.setWindowState(Qt::WindowMaximized);
    QVBoxLayout* outer = nullptr;
    QVBoxLayout* content = mfgScrollContent(&dialog, &outer);
    // The columns and cards are made first and every field in its final parent: a field
    // moved into a styled card afterwards would be styled again, a combo box's list with it.
    QWidget* body = content->parentWidget();
    auto* columns = new QHBoxLayout;
    columns->setSpacing(14);
    content->addLayout(columns);
    auto* left = new QVBoxLayout;
    auto* middle = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    columns->addLayout(left, 5);
    columns->addLayout(middle, 5);
    columns->addLayout(right, 3);

    // Must outlive the dialog's event loop, as the handlers below capture it by reference. The
    // call that runs the dialog is the last thing this function does, so it does.
    MfgRunForm f;
    f.dlg = &dialog;
    f.productionId = productionId;
    f.headerForm = new QFormLayout;
    f.costForm = new QFormLayout;
    QFrame* headerCard = MfgKit::placedFormCard(body, {f.headerForm});
    QFrame* costCard = MfgKit::placedFormCard(body, {f.costForm});
    right->addWidget(headerCard);
    right->addWidget(costCard);
    right->addStretch(1);
    // The label is created with the card as its parent, like the fields, and linked to its field
    // as buddy.
    const auto addRow = [](QFormLayout* form, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, form->parentWidget());
        label->setBuddy(field);
        form->addRow(label, field);
    };

    // ---- header card
    f.pno = new QLineEdit(headerCard);
    // The number cannot be typed. A new run shows a proposed one here, and a save writes back the
    // number it returns.
    f.pno->setObjectName(QStringLiteral("runNo"));
    f.pno->setReadOnly(true);
    f.pdate = new QDateEdit(QDate::currentDate(), headerCard);
    f.pdate->setObjectName(QStringLiteral("runDate"));
    f.pdate->setCalendarPopup(true);
    f.pdate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    f.recipeCombo = new QComboBox(headerCard);
    f.recipeCombo->setObjectName(QStringLiteral("runRecipe"));
    // Sized from its minimum length, not from every recipe's text; its rows are laid out
    // without measuring each.
    f.recipeCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.recipeCombo->setMinimumContentsLength(10);
    if (auto* list = qobject_cast<QListView*>(f.recipeCombo->view()))
        list->setUniformItemSizes(true);
    // The empty data of this first entry is what recipeCode reports for a direct run.
    f.recipeCombo->addItem(QStringLiteral("— Direct Production (no recipe) —"), QString());
    {
        // Lists active recipes with their outputs in the text, falling back to the finished
        // product's name when a recipe has no output rows.
        QString sql = QStringLiteral(
            "SELECT r.recipe_code,r.recipe_name,COALESCE((SELECT group_concat(o.product_name || ' ' || o.output_qty || ' ' "
            "|| COALESCE(o.unit,''), ', ') FROM mfg_recipe_outputs o WHERE o.recipe_code=r.recipe_code),"
            "r.finished_product_name),r.status FROM mfg_recipes r WHERE r.status='Active'");
        // An edited run must find its own recipe in the list even when that is no longer active,
        // or it would open as a direct run. The extra placeholder needs the matching bind below.
        if (productionId >= 1)
            sql += QStringLiteral(" OR r.recipe_code=(SELECT recipe_code FROM mfg_productions WHERE id=?)");
        sql += QStringLiteral(" ORDER BY r.recipe_code DESC");
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(sql);
        if (productionId >= 1)
            q.addBindValue(productionId);
        // The recipes go into the list in one insert, not one signal and one resize each.
        QList<QStandardItem*> rows;
        if (q.exec()) {
            while (q.next()) {
                QString text = q.value(0).toString() + QStringLiteral(" — ") + q.value(1).toString()
                               + QStringLiteral(" → ") + q.value(2).toString();
                // Only the recipe of the edited run can get here without being active, so the mark
                // explains why it is listed.
                if (q.value(3).toString().trimmed().compare(QLatin1String("Active"), Qt::CaseInsensitive) != 0)
                    text += QStringLiteral(" (Inactive — existing production)");
                auto* row = new QStandardItem(text);
                row->setData(q.value(0).toString(), Qt::UserRole);
                rows.append(row);
            }
        }
        // The model takes ownership of the appended items. If the cast fails they have no owner
        // and are deleted here instead.
        if (auto* model = qobject_cast<QStandardItemModel*>(f.recipeCombo->model()); model && !rows.isEmpty())
            model->invisibleRootItem()->appendRows(rows);
        else
            qDeleteAll(rows);
    }
    f.allocationMethod = new QComboBox(headerCard);
    f.allocationMethod->setObjectName(QStringLiteral("runMethod"));
    // The data of each entry is the key that recipes and runs store, and that the code compares.
    // The labels can change freely, the keys cannot.
    f.allocationMethod->addItem(QStringLiteral("Standard Cost Percentage"), QStringLiteral("percentage"));
    f.allocationMethod->addItem(QStringLiteral("Weight / Equivalent Unit"), QStringLiteral("weight"));
    f.allocationMethod->addItem(QStringLiteral("Manual Cost Allocation"), QStringLiteral("manual"));
    f.allocationMethod->setToolTip(QStringLiteral("Percentage shares must total 100%. Enter equivalent weights for "
                                                  "weight-based allocation. Manual allocations must total the "
                                                  "production cost."));
    f.allocationMethod->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.allocationMethod->setMinimumContentsLength(10);
    f.expLbl = new QLabel(QStringLiteral("Manual"), headerCard);
    f.expLbl->setObjectName(QStringLiteral("runExpected"));
    f.expLbl->setStyleSheet(QStringLiteral("font-weight:700;color:#166534;"));
    f.batchNoEdit = new QLineEdit(headerCard);
    f.batchNoEdit->setObjectName(QStringLiteral("runBatchNo"));
    f.batchNoEdit->setReadOnly(true);
    // The batch number simply repeats the voucher number, so setting the latter is enough
    // everywhere else.
    QObject::connect(f.pno, &QLineEdit::textChanged, f.batchNoEdit, &QLineEdit::setText);
    auto* expiryRow = new QWidget(headerCard);
    auto* expiryLayout = new QHBoxLayout(expiryRow);
    expiryLayout->setContentsMargins(0, 0, 0, 0);
    f.expChk = new QCheckBox(QStringLiteral("Has Expiry"), expiryRow);
    f.expChk->setObjectName(QStringLiteral("runHasExpiry"));
    // Unticked until an output that keeps an expiry is added (see suggestExpiry).
    f.expChk->setChecked(false);
    f.expDate = new QDateEdit(QDate::currentDate().addYears(1), expiryRow);
    f.expDate->setEnabled(false);
    f.expDate->setObjectName(QStringLiteral("runExpiry"));
    f.expDate->setCalendarPopup(true);
    f.expDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    expiryLayout->addWidget(f.expChk);
    expiryLayout->addWidget(f.expDate, 1);
    QObject::connect(f.expChk, &QCheckBox::toggled, f.expDate, &QWidget::setEnabled);
    // clicked comes from the user, while toggled also follows setChecked. This is how a choice of
    // his own is told apart from a suggestion.
    QObject::connect(f.expChk, &QCheckBox::clicked, &dialog, [&f] { f.expiryChosen = true; });
    f.matCostLbl = new QLabel(headerCard);
    f.matCostLbl->setObjectName(QStringLiteral("runMaterialCost"));
    // The dates show whole in the narrow right-hand column, in either language's digits.
    for (QDateEdit* date : {f.pdate, f.expDate}) {
        // The style sheet's font applies only once the widget is polished, and measuring before
        // that would use the wrong font.
        date->ensurePolished();
        const QFontMetrics metrics(date->font());
        const int text = std::max(metrics.horizontalAdvance(QStringLiteral("2088-12-28")),
                                  metrics.horizontalAdvance(QStringLiteral("২০৮৮-১২-২৮")));
        date->setMinimumWidth(text + kRunDateRoom);
    }
    addRow(f.headerForm, QStringLiteral("Voucher No"), f.pno);
    addRow(f.headerForm, QStringLiteral("Entry Date"), f.pdate);
    addRow(f.headerForm, QStringLiteral("Recipe (optional)"), f.recipeCombo);
    addRow(f.headerForm, QStringLiteral("Cost Allocation Method"), f.allocationMethod);
    addRow(f.headerForm, QStringLiteral("Recipe Output"), f.expLbl);
    addRow(f.headerForm, QStringLiteral("Batch No"), f.batchNoEdit);
    addRow(f.headerForm, QStringLiteral("Expiry Date"), expiryRow);
    addRow(f.headerForm, QStringLiteral("Material Cost"), f.matCostLbl);

    // ---- quantities and costs card
    f.accepted = runQtyBox(costCard, "runAccepted");
    f.rejected = runQtyBox(costCard, "runRejected");
    f.labour = mfgMoneyField(costCard, "runLabour");
    f.otherCost = mfgMoneyField(costCard, "runOtherCost");
    f.otherMethod = new QComboBox(costCard);
    f.otherMethod->setObjectName(QStringLiteral("runOtherMethod"));
    f.otherMethod->addItems(MfgKit::paymentMethods());
    f.otherAccount = new QComboBox(costCard);
    f.otherAccount->setObjectName(QStringLiteral("runOtherAccount"));
    MfgKit::fillPaymentAccounts(f.otherAccount);
    // The handler that does this on a change of method is connected further down, so the first
    // selection is mapped by hand.
    applyPaymentAccountMapping(f.otherAccount, ComboKeys::key(f.otherMethod));
    f.notes = new QLineEdit(costCard);
    f.notes->setObjectName(QStringLiteral("runNotes"));
    f.totalCostLbl = new QLabel(costCard);
    f.totalCostLbl->setObjectName(QStringLiteral("runTotalCost"));
    f.totalCostLbl->setStyleSheet(QStringLiteral("font-weight:800;color:#1D4ED8;font-size:14px;"));
    addRow(f.costForm, QStringLiteral("Accepted Qty (primary output unit)"), f.accepted);
    addRow(f.costForm, QStringLiteral("Rejected Qty (primary output unit)"), f.rejected);
    addRow(f.costForm, QStringLiteral("Labour Cost"), f.labour);
    addRow(f.costForm, QStringLiteral("Others Cost"), f.otherCost);
    addRow(f.costForm, QStringLiteral("Others Cost - Payment Method"), f.otherMethod);
    addRow(f.costForm, QStringLiteral("Others Cost - Pay From Account"), f.otherAccount);
    addRow(f.costForm, QStringLiteral("Narration..."), f.notes);
    addRow(f.costForm, QStringLiteral("Total Cost"), f.totalCostLbl);
    // The cards' rows are sized, and the spin boxes given their buttons, once.
    MfgKit::fitFormCard(f.headerForm);
    MfgKit::fitFormCard(f.costForm);
    mfgStackForm(f.headerForm);
    mfgStackForm(f.costForm);

    // ---- raw materials column
    auto* leftTitle = new QLabel(QStringLiteral("Consume Raw Items Information"), body);
    leftTitle->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:#0F172A;"));
    left->addWidget(leftTitle);
    f.reqMatTable = new QTableWidget(body);
    f.reqMatTable->setObjectName(QStringLiteral("runMaterials"));
    mfgSetupLinesTable(f.reqMatTable, QStringLiteral("Unit Cost"));
    // Adds the actions column to the shared line layout, which must be done before its width and
    // resize mode are set.
    f.reqMatTable->setColumnCount(7);
    f.reqMatTable->setHorizontalHeaderLabels({QStringLiteral("Code"), QStringLiteral("Item"), QStringLiteral("QTY"),
                                              QStringLiteral("Unit"), QStringLiteral("Rate (Per)"),
                                              QStringLiteral("Total"), QStringLiteral("Actions")});
    f.reqMatTable->setColumnHidden(MfgLineCode, true);
    f.reqMatTable->horizontalHeader()->setSectionResizeMode(kRunMatActions, QHeaderView::Fixed);
    f.reqMatTable->setColumnWidth(kRunMatActions, 80);
    runSetupTable(f.reqMatTable);
    // The entry bar appends to the materials table itself. It is handed a stock lookup by material
    // code and the refresh to call, so a new line enters the totals.
    f.materialEntry = mfgMakeEntryBar(
        body, f.reqMatTable, false, [](const QString& code) { return currentMaterialStock(code); },
        [&f] { f.updateMaterials(); }, true);
    // The bar's default widths are reduced so that it fits into one of three columns.
    for (QComboBox* combo : f.materialEntry->findChildren<QComboBox*>()) {
        combo->setMinimumWidth(0);
        combo->setMinimumContentsLength(8);
    }
    for (QDoubleSpinBox* box : f.materialEntry->findChildren<QDoubleSpinBox*>())
        box->setMinimumWidth(95);
    for (QLabel* label : f.materialEntry->findChildren<QLabel*>()) {
        label->setMinimumWidth(0);
        label->setWordWrap(true);
    }
    left->addWidget(f.materialEntry);
    left->addWidget(f.reqMatTable);
    left->addStretch(1);

    // ---- finished products column
    auto* middleTitle = new QLabel(QStringLiteral("Item cart / Product cart Information"), body);
    middleTitle->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:#0F172A;"));
    middle->addWidget(middleTitle);
    auto* picker = new QGridLayout;
    picker->setHorizontalSpacing(10);
    picker->setVerticalSpacing(8);
    picker->setColumnStretch(0, 1);
    f.productCombo = new QComboBox(body);
    f.productCombo->setObjectName(QStringLiteral("productCombo"));
    f.productCombo->setEditable(true);
    f.productCombo->setInsertPolicy(QComboBox::NoInsert);
    f.productCombo->setMinimumHeight(44);
    f.productCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.productCombo->setMinimumContentsLength(8);
    // Only products the branch stocks: finalizing receives them into its stock, which refuses
    // any other. The box lists a page of them and reads a page per keystroke, however many
    // products the branch has.
    f.branchId = branchId;
    f.productPicker = mfgProductPicker(f.productCombo, branchId, &f.productUnits);
    if (auto* list = qobject_cast<QListView*>(f.productCombo->view()))
        list->setUniformItemSizes(true);
    f.productCombo->lineEdit()->setPlaceholderText(QStringLiteral("Type to search product name…"));
    f.productQty = new QDoubleSpinBox(body);
    f.productQty->setObjectName(QStringLiteral("productQty"));
    // Unlike the recipe quantities this cannot be zero: 0.001 is the smallest step at three
    // decimals, so a product cannot be added without a quantity.
    f.productQty->setRange(0.001, 1000000000.0);
    f.productQty->setDecimals(3);
    f.productQty->setValue(1.0);
    f.productQty->setMinimumHeight(44);
    f.productQty->setAlignment(Qt::AlignRight);
    MfgKit::applySpinButtons(f.productQty);
    f.productUnit = new QLabel(QStringLiteral("—"), body);
    f.productUnit->setObjectName(QStringLiteral("productUnit"));
    f.productUnit->setMinimumWidth(60);
    f.addProduct = MfgKit::dialogButton(QStringLiteral("+ Add Product"), primaryBtnStyle(), body, "addProduct");
    auto* pickerHint = new QLabel(QStringLiteral("Press Enter Key to Cart"), body);
    pickerHint->setAlignment(Qt::AlignCenter);
    pickerHint->setStyleSheet(QStringLiteral("color:#64748B;font-size:12px;"));
    picker->addWidget(f.productCombo, 0, 0, 1, 3);
    picker->addWidget(f.productQty, 1, 0);
    picker->addWidget(f.productUnit, 1, 1);
    picker->addWidget(f.addProduct, 1, 2);
    picker->addWidget(pickerHint, 2, 0, 1, 3);
    middle->addLayout(picker);
    f.outputTable = new QTableWidget(0, 8, body);
    f.outputTable->setObjectName(QStringLiteral("outputTable"));
    f.outputTable->setHorizontalHeaderLabels({QStringLiteral("Product ID"), QStringLiteral("Item"), QStringLiteral("QTY"),
                                              QStringLiteral("Unit"), QStringLiteral("Share %"),
                                              QStringLiteral("Rate (Per)"), QStringLiteral("Total"),
                                              QStringLiteral("Actions")});
    f.outputTable->setColumnHidden(RunOutId, true);
    QHeaderView* outHeader = f.outputTable->horizontalHeader();
    // The general mode goes first, since setting it for the whole header would undo the exceptions
    // for single columns that follow.
    outHeader->setSectionResizeMode(QHeaderView::ResizeToContents);
    outHeader->setSectionResizeMode(RunOutName, QHeaderView::Stretch);
    outHeader->setSectionResizeMode(RunOutActions, QHeaderView::Fixed);
    f.outputTable->setColumnWidth(RunOutActions, 80);
    f.outputTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.outputTable->setEditTriggers(kRunEditing);
    runSetupTable(f.outputTable);
    middle->addWidget(f.outputTable);
    middle->addStretch(1);

    // ---- buttons
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = MfgKit::dialogButton(QStringLiteral("Cancel"), ghostBtnStyle(), &dialog, "runCancel");
    buttons->addWidget(cancel);
    // A new production with lines entered is not thrown away without asking.
    QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog, &f, productionId] {
        // Entered lines are what is worth asking about. An existing run closes without a question,
        // and the preselected answer keeps the dialog open.
        const bool entered = f.reqMatTable->rowCount() > 0 || f.outputTable->rowCount() > 0;
        if (productionId < 1 && entered
            && Dialogs::question(&dialog, QStringLiteral("Discard Production?"),
                                 QStringLiteral("Discard the lines entered for this production?"),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                   != QMessageBox::Yes)
            return;
        dialog.reject();
    });
    // The buttons go into the outer layout, not the scrolled content, so they stay in reach while
    // the form scrolls.
    outer->addLayout(buttons);

    // ---- connections
    QObject::connect(f.otherMethod, &QComboBox::currentTextChanged, &dialog,
                     [&f](const QString& text) { applyPaymentAccountMapping(f.otherAccount, ComboKeys::english(text)); });
    QObject::connect(f.otherCost, &QDoubleSpinBox::valueChanged, &dialog, [&f](double) { f.syncOtherPay(); });
    // Any change of a quantity or cost runs the full refresh. The connections are made after the
    // fields got their first values, so nothing runs while the dialog is being built.
    for (QDoubleSpinBox* box : {f.accepted, f.rejected, f.labour, f.otherCost})
        QObject::connect(box, &QDoubleSpinBox::valueChanged, &dialog, [&f](double) { f.updateMaterials(); });
    // Edits typed into either table arrive here. Values the code itself writes to the outputs are
    // kept out by blocking the table's signals.
    for (QTableWidget* table : {f.reqMatTable, f.outputTable})
        QObject::connect(table, &QTableWidget::cellChanged, &dialog, [&f](int, int) { f.updateMaterials(); });
    QObject::connect(f.allocationMethod, &QComboBox::currentIndexChanged, &dialog, [&f](int) { f.onMethodChanged(); });
    QObject::connect(f.recipeCombo, &QComboBox::currentIndexChanged, &dialog, [&f](int) { f.onRecipeChanged(); });
    // Shows the unit of the selected product, or a dash when the selection is cleared, as happens
    // after each product added.
    QObject::connect(f.productCombo, &QComboBox::currentIndexChanged, &dialog, [&f](int index) {
        f.productUnit->setText(index < 0 ? QStringLiteral("—")
                                         : f.unitOf(f.productCombo->itemData(index).toInt()));
    });
    QObject::connect(f.productCombo, &QComboBox::activated, &dialog, [&f](int) { f.focusProductQty(); });
    // Enter accepts a name typed in full without opening the list and moves on to the quantity.
    // Text that matches no product is left as it is.
    QObject::connect(f.productCombo->lineEdit(), &QLineEdit::returnPressed, &dialog, [&f] {
        const int at = f.typedProduct();
        if (at < 0)
            return;
        f.productCombo->setCurrentIndex(at);
        f.focusProductQty();
    });
    // The spin box does not expose its inner line edit, so it is found as a child. Enter in the
    // quantity then adds the product, which makes entry possible from the keyboard alone.
    if (auto* qtyEdit = f.productQty->findChild<QLineEdit*>())
        QObject::connect(qtyEdit, &QLineEdit::returnPressed, f.addProduct, &QPushButton::click);
    QObject::connect(f.addProduct, &QPushButton::clicked, &dialog, [&f] { f.addProductClicked(); });
    // The cost starts at zero, so this disables the payment fields before the dialog is shown.
    f.syncOtherPay();

    // ---- the run being edited
    if (productionId >= 1) {
        QSqlQuery q(db);
        // The branch is part of the condition, so a run belonging to another branch is not read.
        // The COALESCE calls turn missing texts into empty ones for the tests below.
        q.prepare(QStringLiteral("SELECT production_no,production_date,COALESCE(recipe_code,''),"
                                 "COALESCE(allocation_method,''),accepted_qty,rejected_qty,COALESCE(expiry_date,''),"
                                 "labour_cost,other_cost,COALESCE(other_cost_method,''),"
                                 "COALESCE(other_cost_account_id,0),COALESCE(notes,''),COALESCE(status,'') "
                                 "FROM mfg_productions WHERE id=? AND branch_id=?"));
        q.addBindValue(productionId);
        q.addBindValue(branchId);
        if (q.exec() && q.next()) {
            // All values are copied out and the query closed before a field is touched, because
            // setting the fields runs handlers with queries of their own.
            const QString number = q.value(0).toString();
            const QDate date = QDate::fromString(q.value(1).toString().left(10), Qt::ISODate);
            const QString recipe = q.value(2).toString();
            const QString method = q.value(3).toString();
            const double acceptedQty = q.value(4).toDouble();
            const double rejectedQty = q.value(5).toDouble();
            const QDate expiry = QDate::fromString(q.value(6).toString().left(10), Qt::ISODate);
            const double labourCost = q.value(7).toDouble();
            const double otherCost = q.value(8).toDouble();
            const QString otherMethod = q.value(9).toString();
            const int otherAccount = q.value(10).toInt();
            const QString notes = q.value(11).toString();
            const QString status = q.value(12).toString();
            q.finish();
            f.pno->setText(number);
            if (date.isValid())
                f.pdate->setDate(date);
            // The recipe goes first: selecting it resets the quantities and the method to the
            // recipe's values, and the stored ones set afterwards must win.
            const int recipeAt = f.recipeCombo->findData(recipe, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (recipeAt >= 0 && !recipe.isEmpty())
                f.recipeCombo->setCurrentIndex(recipeAt);
            const int methodAt = f.allocationMethod->findData(method, Qt::UserRole,
                                                              Qt::MatchExactly | Qt::MatchCaseSensitive);
            if (methodAt >= 0)
                f.allocationMethod->setCurrentIndex(methodAt);
            f.accepted->setValue(acceptedQty);
            f.rejected->setValue(rejectedQty);
            // Ticked exactly when a valid expiry was stored. An empty or unreadable one leaves the
            // box clear and the date disabled.
            f.expChk->setChecked(expiry.isValid());
            if (expiry.isValid())
                f.expDate->setDate(expiry);
            f.expDate->setEnabled(expiry.isValid());
            // For a recipe run the accepted quantity is measured in the primary output, so the
            // first stored output row, when positive, overrides the quantity kept on the run.
            if (!recipe.isEmpty()) {
                QSqlQuery first(db);
                first.prepare(QStringLiteral("SELECT output_qty FROM mfg_production_outputs WHERE production_id=? "
                                             "ORDER BY id LIMIT 1"));
                first.addBindValue(productionId);
                if (first.exec() && first.next() && first.value(0).toDouble() > 0.0)
                    f.accepted->setValue(first.value(0).toDouble());
            }
            f.labour->setValue(labourCost);
            f.otherCost->setValue(otherCost);
            if (!otherMethod.isEmpty()) {
                const int at = ComboKeys::indexOf(f.otherMethod, otherMethod);
                if (at >= 0)
                    f.otherMethod->setCurrentIndex(at);
            }
            // Set after the payment method, because a change of method maps the account anew and
            // would replace the stored one.
            if (otherAccount >= 1) {
                const int at = f.otherAccount->findData(otherAccount);
                if (at >= 0)
                    f.otherAccount->setCurrentIndex(at);
            }
            f.notes->setText(notes);
            // In place before the refresh below, which asks locked() to decide on pickers and cell
            // editing.
            f.status = status;
        }
        f.updateMaterials();
        // With a recipe the refresh has already built the lines. Stored lines are loaded for a
        // direct run, and also for a run whose recipe is not found in the list.
        if (f.recipeCode().isEmpty()) {
            QSqlQuery lines(db);
            // The left join keeps a material that is no longer in the master list; it then appears
            // without a unit. The cost shown is the one stored with the run, not the current
            // average.
            lines.prepare(QStringLiteral("SELECT pm.material_code,pm.consumed_qty,pm.unit_cost,COALESCE(r.base_unit,'') "
                                         "FROM mfg_production_materials pm LEFT JOIN mfg_raw_materials r "
                                         "ON r.code=pm.material_code WHERE pm.production_id=? ORDER BY pm.id"));
            lines.addBindValue(productionId);
            if (lines.exec()) {
                while (lines.next())
                    mfgAddLine(f.reqMatTable, lines.value(0).toString(), mfgMatName(lines.value(0).toString()),
                               lines.value(1).toDouble(), lines.value(3).toString(), lines.value(2).toDouble(), false);
            }
            lines.finish();
            lines.prepare(QStringLiteral("SELECT product_id,product_name,output_qty,unit,allocation_value "
                                         "FROM mfg_production_outputs WHERE production_id=? ORDER BY id"));
            lines.addBindValue(productionId);
            if (lines.exec()) {
                while (lines.next())
                    f.addProductionOutput(lines.value(0).toInt(), lines.value(1).toString(), lines.value(2).toDouble(),
                                          lines.value(3).toString(), lines.value(4).toDouble());
            }
            lines.finish();
            // A run without output rows is shown with the single product named on the run itself,
            // which carries the whole cost as a share of 100.
            if (f.outputTable->rowCount() == 0) {
                lines.prepare(QStringLiteral("SELECT finished_product_id,finished_product_name,accepted_qty "
                                             "FROM mfg_productions WHERE id=?"));
                lines.addBindValue(productionId);
                if (lines.exec() && lines.next() && lines.value(0).toInt() >= 1)
                    f.addProductionOutput(lines.value(0).toInt(), lines.value(1).toString(), lines.value(2).toDouble(),
                                          f.unitOf(lines.value(0).toInt()), 100.0);
            }
            // The rows above were added without signals, so this second refresh fills their costs
            // and buttons and takes the accepted quantity from the first row.
            f.updateMaterials();
        }
        // Comes after the last refresh, since that one could still enable the payment fields while
        // the cost field was not yet read-only. Numbers and notes become read-only instead of
        // disabled.
        if (f.locked()) {
            for (QWidget* w : std::initializer_list<QWidget*>{f.recipeCombo, f.allocationMethod, f.expChk, f.expDate,
                                                             f.otherMethod, f.otherAccount, f.materialEntry,
                                                             f.productCombo, f.productQty, f.addProduct})
                w->setEnabled(false);
            for (QDoubleSpinBox* box : {f.accepted, f.rejected, f.labour, f.otherCost})
                box->setReadOnly(true);
            f.notes->setReadOnly(true);
            f.reqMatTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
            f.outputTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
        }
    } else {
        f.pno->setText(nextNo(QStringLiteral("mfg_productions"), QStringLiteral("production_no"), QStringLiteral("PRD-")));
        // Nothing has changed yet to trigger a refresh, so this call brings a new run into its
        // starting state, with the recipe rows hidden and the totals at zero.
        f.updateMaterials();
    }

    // A completed run gets neither button, which leaves Cancel as its only one.
    if (!f.locked()) {
        auto* saveDraft = MfgKit::dialogButton(QStringLiteral("💾  Save Draft"), ghostBtnStyle(), &dialog, "runSaveDraft");
        auto* finalize =
            MfgKit::dialogButton(QStringLiteral("✅  Finalize Production"), successBtnStyle(), &dialog, "runFinalize");
        buttons->addWidget(saveDraft);
        buttons->addWidget(finalize);
        // Both buttons share this and differ only in the flag. It reports whether the run was
        // stored, so the caller knows whether to close the dialog.
        const auto doSave = [this, &f](bool doFinalize) {
            // Creating and editing are separate permissions. The id decides between them, and a
            // refusal leaves the dialog open with its entries.
            if (!requireModuleAction(f.dlg, QStringLiteral("manufacturing"),
                                     f.productionId < 1 ? QStringLiteral("create") : QStringLiteral("edit")))
                return false;
            MfgProductions::Save request;
            request.run = f.run();
            request.id = f.productionId;
            request.finalize = doFinalize;
            int id = 0;
            QString number;
            QString err;
            // On failure the message is shown and the dialog stays open, so nothing entered is
            // lost and the save can be tried again.
            if (!MfgProductions::save(request, &id, &number, &err)) {
                showToast(err, true);
                return false;
            }
            // From here on the form stands for the stored run, with the id and number that the
            // save returned.
            f.productionId = id;
            f.pno->setText(number);
            showToast(doFinalize ? QStringLiteral("Production finalized. Raw materials deducted and finished goods "
                                                  "added to inventory.")
                                 : QStringLiteral("Draft saved. Stock not changed."),
                      false);
            return true;
        };
        QObject::connect(saveDraft, &QPushButton::clicked, &dialog, [&dialog, doSave] {
            if (doSave(false))
                dialog.accept();
        });
        QObject::connect(finalize, &QPushButton::clicked, &dialog, [&dialog, doSave] {
            if (doSave(true))
                dialog.accept();
        });
    }
    // The dialog is accepted only by the two save handlers, so true tells the caller that a run
    // was stored.
    return Dialogs::exec(&dialog) == QDialog::Accepted;
}
