// The recipe dialog: what one batch consumes and makes, with its cost and a live preview
// of how the cost is shared over the finished products.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgallocation.h"
#include "data/manufacturing/mfgrecipes.h"
#include "data/manufacturing/mfgpicks.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglineentry.h"
#include "pages/manufacturing/mfgoutputkit.h"
#include "pages/shared/partypicker.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QCompleter>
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
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// These values index the columns of the outputs table, so their order must match the header labels
// and the column count given where that table is built. A new column has to be added in all three
// places and also filled in addOutputRow.
enum RecipeOutColumn { RcpOutId = 0, RcpOutName, RcpOutQty, RcpOutUnit, RcpOutAlloc, RcpOutCost, RcpOutUnitCost };

// Holds the dialog's widgets and the logic that ties them together. The widgets belong to the
// dialog or to a frame inside it through Qt parenting, so nothing is deleted here. The signal
// handlers capture the one instance by reference, which works because it lives on the stack of
// showRecipeDialog while the modal loop runs.
struct MfgRecipeForm
{
    QDialog* dlg = nullptr;
    // The units of the products the picker offered so far.
    QHash<int, QString> productUnits;
    PartyPicker* productPicker = nullptr;
    QLineEdit* code = nullptr;
    QPlainTextEdit* description = nullptr;
    QComboBox* status = nullptr;
    QDoubleSpinBox* batchSize = nullptr;
    QDoubleSpinBox* labour = nullptr;
    QDoubleSpinBox* other = nullptr;
    QLabel* totalCost = nullptr;
    QComboBox* allocation = nullptr;
    QTableWidget* ingredients = nullptr;
    QTableWidget* outputs = nullptr;
    QComboBox* product = nullptr;
    QDoubleSpinBox* productQty = nullptr;
    QLabel* productUnit = nullptr;
    QLabel* summary = nullptr;

    // Reads the key stored behind the selected entry, not its label, so a label can be reworded
    // freely. The keys are percentage, weight and manual, and the branches below compare against
    // those exact strings.
    QString methodKey() const { return allocation->currentData().toString(); }
    // Sums the ingredient lines, labour and other cost. Batch size does not enter into it, which
    // is why the batch size box needs no handler that recalculates.
    double recipeCost() const { return mfgRecalcLines(ingredients) + labour->value() + other->value(); }

    // Manual values are money and get two decimals; percentages and weights get four, so a third
    // of 100 is written as 33.3333. The cell text is the value itself: recalcCost and recipe()
    // read it back, so this rounding carries into the preview and the saved recipe.
    void setAlloc(int row, double value, const QString& key)
    {
        if (QTableWidgetItem* item = outputs->item(row, RcpOutAlloc))
            item->setText(mfgFixed(value, key == QLatin1String("manual") ? 2 : 4));
    }

    // Adds a product, or merges it into the row that already has its id. An allocationValue of
    // zero or less asks for a default chosen by the method, and for percentage and manual that
    // default also overwrites the shares of the rows already there. Callers must run recalcCost
    // afterwards, as the new row starts with costs of 0.00.
    void addOutputRow(int id, const QString& name, double qty, const QString& unit, double allocationValue)
    {
        // Filling cells emits cellChanged, whose handler runs recalcCost. That method uses the
        // cost cells of each row without a null check, so it must not run while the new row is
        // only half filled.
        const QSignalBlocker quiet(outputs);
        for (int r = 0; r < outputs->rowCount(); ++r) {
            if (outputs->item(r, RcpOutId) && outputs->item(r, RcpOutId)->text().toInt() == id) {
                // A repeated product adds to the quantity and keeps the row's name, unit and
                // share: 2.000 plus 1.500 becomes 3.500. The allocationValue passed in is ignored
                // in this case.
                outputs->item(r, RcpOutQty)->setText(mfgFixed(mfgCellNumber(outputs, r, RcpOutQty) + qty, 3));
                return;
            }
        }
        // Taken before the insert, so n is both the count of existing rows and the index of the
        // new one, and n + 1 is the count to share over.
        const int n = outputs->rowCount();
        const QString key = methodKey();
        if (allocationValue <= 0.0) {
            if (key == QLatin1String("percentage")) {
                // With two rows present, a third makes 100 / 3, and all three rows read 33.3333.
                // Shares typed earlier are replaced.
                allocationValue = 100.0 / (n + 1);
                for (int r = 0; r < n; ++r)
                    setAlloc(r, allocationValue, key);
            } else if (key == QLatin1String("weight")) {
                // A weight has no sensible even default, so the new row starts at 0.0000 and the
                // weights already entered stay as they are. A negative value also ends up as zero
                // here.
                allocationValue = 0.0;
            } else {
                // Manual shares are amounts of money: a recipe cost of 90 with two rows present
                // gives 30.00 to each of the three.
                allocationValue = recipeCost() / (n + 1);
                for (int r = 0; r < n; ++r)
                    setAlloc(r, allocationValue, key);
            }
        }
        outputs->insertRow(n);
        outputs->setItem(n, RcpOutId, mfgOutputCell(QString::number(id), false));
        outputs->setItem(n, RcpOutName, mfgOutputCell(name, true));
        outputs->setItem(n, RcpOutQty, mfgOutputCell(mfgFixed(qty, 3), true));
        outputs->setItem(n, RcpOutUnit, mfgOutputCell(unit, true));
        // The empty cell has to exist first, because setAlloc writes nothing when the row has no
        // item in that column.
        outputs->setItem(n, RcpOutAlloc, mfgOutputCell(QString(), true));
        setAlloc(n, allocationValue, key);
        outputs->setItem(n, RcpOutCost, mfgOutputCell(QStringLiteral("0.00"), false));
        outputs->setItem(n, RcpOutUnitCost, mfgOutputCell(QStringLiteral("0.00"), false));
    }

    // Every output's value reset by the method: even shares, weights as they are (or 0
    // after a change of method), or the cost split evenly.
    void resetValues(bool keepWeights)
    {
        // Without the blocker the handler would recalculate after the first changed row, mixing
        // old and new values. Signals stay off for the whole loop, so the caller runs recalcCost
        // once at the end.
        const QSignalBlocker quiet(outputs);
        const QString key = methodKey();
        const int rows = outputs->rowCount();
        const double cost = recipeCost();
        // With no rows the loop body is skipped, so the divisions by rows below never see zero.
        for (int r = 0; r < rows; ++r) {
            if (key == QLatin1String("percentage"))
                setAlloc(r, 100.0 / rows, key);
            else if (key == QLatin1String("manual"))
                setAlloc(r, cost / rows, key);
            else
                setAlloc(r, keepWeights ? mfgCellNumber(outputs, r, RcpOutAlloc) : 0.0, key);
        }
    }

    // Refreshes everything derived from the inputs: the total, each output's allocated and unit
    // cost, and the row counts. It reads the allocation cells but never changes them, so it can
    // run after any edit without undoing what was typed.
    void recalcCost()
    {
        const double materials = mfgRecalcLines(ingredients);
        const double cost = materials + labour->value() + other->value();
        totalCost->setText(UiStyle::moneyOrZero(cost, 2));
        QList<double> values;
        for (int r = 0; r < outputs->rowCount(); ++r)
            values.append(mfgCellNumber(outputs, r, RcpOutAlloc));
        // The values are gathered in row order, and the result is read back by the same index, so
        // entry r belongs to output row r.
        const QList<double> shares = mfgAllocateCosts(cost, methodKey(), values);
        {
            // The cost cells sit in the table whose cellChanged signal calls this method, so
            // writing them with signals on would call it again from inside itself.
            const QSignalBlocker quiet(outputs);
            for (int r = 0; r < outputs->rowCount(); ++r) {
                // A list shorter than the table leaves the remaining rows at zero instead of
                // reading past its end.
                const double share = r < shares.size() ? shares.at(r) : 0.0;
                const double qty = mfgCellNumber(outputs, r, RcpOutQty);
                outputs->item(r, RcpOutCost)->setText(mfgFixed(share, 2));
                // A share of 30 over a quantity of 4 gives 7.5000. A quantity of zero, as from a
                // stored row without one, shows 0.0000 instead of dividing by zero.
                outputs->item(r, RcpOutUnitCost)->setText(mfgFixed(qty > 0.0 ? share / qty : 0.0, 4));
            }
        }
        summary->setText(QStringLiteral("Raw materials: %1 | Finished products: %2")
                             .arg(ingredients->rowCount())
                             .arg(outputs->rowCount()));
    }

    // Gives the index of the combo entry that matches the typed text, with a negative number
    // meaning none. The 0 is the same argument that the picker was created with and that unitOf
    // passes, so the three calls should change together.
    int typedProduct() const { return mfgTypedProduct(product, productPicker, 0); }

    // The product's unit, read when the picker never offered it.
    QString unitOf(int id)
    {
        // The picker writes into this same map while the user searches, so most lookups end here.
        // A unit read from the database is kept too, even an empty one, so a product is read at
        // most once per dialog.
        const auto found = productUnits.constFind(id);
        if (found != productUnits.constEnd())
            return found.value();
        const QString unit = MfgPicks::product(0, id).unit;
        productUnits.insert(id, unit);
        return unit;
    }

    // Resolves the typed text to a product, adds it with a default share, then clears the entry
    // for the next one. The quantity box is left alone, so its number carries over to the next
    // product.
    void addProductClicked()
    {
        const int at = typedProduct();
        // A missing index or an entry without an id both come out as 0, which the check below
        // refuses with a warning.
        const int id = at >= 0 ? product->itemData(at).toInt() : 0;
        if (id > 0) {
            // Text, quantity and unit are read before the combo is cleared. The unit is looked up
            // by id instead of being taken from the label, since the label follows the selected
            // index and the typed text may match another entry.
            addOutputRow(id, product->itemText(at), productQty->value(), unitOf(id), 0.0);
            product->setCurrentIndex(-1);
            product->setEditText(QString());
            productUnit->setText(QStringLiteral("—"));
        } else {
            Dialogs::warning(dlg, QStringLiteral("Finished Product"), QStringLiteral("Select an existing finished product."),
                             QMessageBox::Ok);
        }
        // addOutputRow works with signals blocked, so the new row's costs and the summary would
        // stay stale without this call.
        recalcCost();
    }

    // Copies the form into the plain record that MfgRecipes::save takes, reading the tables as
    // they stand. It does no checking of its own; an ingredient's missing code or unit becomes an
    // empty string.
    MfgRecipes::Recipe recipe() const
    {
        MfgRecipes::Recipe r;
        r.code = code->text();
        r.description = description->toPlainText();
        r.status = ComboKeys::key(status);
        r.batchSize = batchSize->value();
        r.labourCost = labour->value();
        r.otherCost = other->value();
        r.method = methodKey();
        mfgRecalcLines(ingredients);
        for (int row = 0; row < ingredients->rowCount(); ++row) {
            const QTableWidgetItem* c = ingredients->item(row, MfgLineCode);
            const QTableWidgetItem* unit = ingredients->item(row, MfgLineUnit);
            r.ingredients.append({c ? c->text() : QString(), mfgCellNumber(ingredients, row, MfgLineQty),
                                  unit ? unit->text() : QString(), mfgCellNumber(ingredients, row, MfgLinePrice)});
        }
        for (int row = 0; row < outputs->rowCount(); ++row) {
            MfgRecipes::Output o;
            // The output cells are used without null checks, relying on addOutputRow, which fills
            // every column of a row it inserts.
            o.productId = outputs->item(row, RcpOutId)->text().toInt();
            o.name = outputs->item(row, RcpOutName)->text();
            o.quantity = mfgCellNumber(outputs, row, RcpOutQty);
            o.unit = outputs->item(row, RcpOutUnit)->text();
            o.allocationValue = mfgCellNumber(outputs, row, RcpOutAlloc);
            r.outputs.append(o);
        }
        return r;
    }
};

} // namespace

// Opens the dialog for a new recipe when the code is blank, otherwise for editing that recipe. It
// returns true only after a successful save; a refused permission, an unknown code or a cancelled
// dialog gives false.
bool ManufacturingWidget::showRecipeDialog(const QString& recipeCode)
{
    const bool isNew = recipeCode.trimmed().isEmpty();
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), isNew ? QStringLiteral("create") : QStringLiteral("edit")))
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    if (!isNew) {
        // A recipe deleted meanwhile is not opened as an empty form that would save under
        // no code.
        q.prepare(QStringLiteral("SELECT 1 FROM mfg_recipes WHERE recipe_code=?"));
        q.addBindValue(recipeCode);
        if (!q.exec() || !q.next()) {
            showToast(QStringLiteral("Recipe not found."), true);
            return false;
        }
        // Closes the result so that the same query object can be prepared again when the form is
        // filled.
        q.finish();
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("mfgRecipeDialog"));
    dialog.setWindowTitle(isNew ? QStringLiteral("New Recipe") : QStringLiteral("Edit Recipe"));
    dialog.setStyleSheet(MfgKit::dialogStyle());
    dialog.setMinimumSize(860, 520);
    dialog.resize(QSize(1400, 880));
    dialog.setWindowState(Qt::WindowMaximized);
    // Two layouts come back: the form goes into content, while the Cancel and Save buttons are
    // added to outer, beside the scrolled part instead of in it.
    QVBoxLayout* outer = nullptr;
    QVBoxLayout* content = mfgScrollContent(&dialog, &outer);

    MfgRecipeForm f;
    f.dlg = &dialog;

    // ---- right column
    f.code = new QLineEdit(&dialog);
    f.code->setObjectName(QStringLiteral("rcpCode"));
    // The code is never typed. It comes from nextNo, from the stored recipe or from a successful
    // save.
    f.code->setReadOnly(true);
    f.description = new QPlainTextEdit(&dialog);
    f.description->setObjectName(QStringLiteral("rcpDescription"));
    f.description->setFixedHeight(70);
    f.status = new QComboBox(&dialog);
    f.status->setObjectName(QStringLiteral("rcpStatus"));
    f.status->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    auto* first = new QFormLayout;
    first->addRow(QStringLiteral("Recipe Code"), f.code);
    first->addRow(QStringLiteral("Description"), f.description);
    first->addRow(QStringLiteral("Status"), f.status);
    f.batchSize = new QDoubleSpinBox(&dialog);
    f.batchSize->setObjectName(QStringLiteral("rcpBatchSize"));
    // The lower bound keeps the batch size above zero, and the three decimals set next are what
    // make a step as small as 0.001 possible.
    f.batchSize->setRange(0.001, 1000000000.0);
    f.batchSize->setDecimals(3);
    f.batchSize->setValue(1.0);
    MfgKit::applySpinButtons(f.batchSize);
    f.labour = mfgMoneyField(&dialog, "rcpLabour");
    f.other = mfgMoneyField(&dialog, "rcpOther");
    f.totalCost = new QLabel(&dialog);
    f.totalCost->setObjectName(QStringLiteral("rcpTotalCost"));
    f.totalCost->setStyleSheet(QStringLiteral("font-weight:800;color:#1D4ED8;font-size:14px;"));
    f.allocation = new QComboBox(&dialog);
    f.allocation->setObjectName(QStringLiteral("rcpAllocation"));
    // The second argument is the key that methodKey returns and that a stored recipe is matched
    // against, so changing it would break recipes already saved. The first entry added becomes the
    // current one, so a new recipe starts with percentage, matching the Share % header set on the
    // outputs table.
    f.allocation->addItem(QStringLiteral("Standard Cost Percentage"), QStringLiteral("percentage"));
    f.allocation->addItem(QStringLiteral("Weight / Equivalent Unit"), QStringLiteral("weight"));
    f.allocation->addItem(QStringLiteral("Manual Cost Allocation"), QStringLiteral("manual"));
    f.allocation->setToolTip(QStringLiteral("Percentage shares must total 100%. Enter equivalent weights for weight-based "
                                            "allocation. Manual allocations must total the recipe cost."));
    auto* second = new QFormLayout;
    second->addRow(QStringLiteral("Batch Size"), f.batchSize);
    second->addRow(QStringLiteral("Labour Cost"), f.labour);
    second->addRow(QStringLiteral("Others Cost"), f.other);
    second->addRow(QStringLiteral("Total Cost"), f.totalCost);
    second->addRow(QStringLiteral("Allocation"), f.allocation);
    for (QDoubleSpinBox* box : {f.labour, f.other})
        MfgKit::applySpinButtons(box);

    // ---- ingredients column
    auto* left = new QVBoxLayout;
    auto* leftTitle = new QLabel(QStringLiteral("Consume Raw Items Information"), &dialog);
    leftTitle->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:#0F172A;"));
    left->addWidget(leftTitle);
    f.ingredients = new QTableWidget(&dialog);
    f.ingredients->setObjectName(QStringLiteral("rcpIngredients"));
    mfgSetupLinesTable(f.ingredients, QStringLiteral("Unit Cost"));
    // Hidden but still needed: recipe() reads the material code of each line from this column.
    f.ingredients->setColumnHidden(MfgLineCode, true);
    f.ingredients->verticalHeader()->setVisible(true);
    f.ingredients->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    f.ingredients->horizontalHeader()->setMinimumSectionSize(50);
    f.ingredients->setMinimumHeight(300);
    f.ingredients->setStyleSheet(tableStyle());
    QFrame* bar = mfgMakeEntryBar(
        &dialog, f.ingredients, false, [](const QString& c) { return currentMaterialStock(c, QString()); },
        [&f] { f.recalcCost(); }, true);
    // The bar shares the window's width with two other columns, so its combos and number boxes get
    // small minimum widths and its labels may wrap. This has to follow mfgMakeEntryBar, which
    // creates those children.
    for (QComboBox* combo : bar->findChildren<QComboBox*>())
        combo->setMinimumContentsLength(8);
    for (QDoubleSpinBox* box : bar->findChildren<QDoubleSpinBox*>())
        box->setMinimumWidth(95);
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        label->setMinimumWidth(0);
        label->setWordWrap(true);
    }
    left->addWidget(bar);
    left->addWidget(f.ingredients, 1);
    auto* removeIngredient =
        MfgKit::dialogButton(QStringLiteral("🗑  Remove Selected Ingredient"), dangerBtnStyle(), &dialog, "rcpRemoveIngredient");
    left->addWidget(removeIngredient, 0, Qt::AlignLeft);

    // ---- finished products column
    auto* middle = new QVBoxLayout;
    auto* middleTitle = new QLabel(m_kitchenWords ? QStringLiteral("The dish this recipe cooks")
                                                  : QStringLiteral("Finished Products Information"),
                                   &dialog);
    middleTitle->setObjectName(QStringLiteral("rcpOutputsTitle"));
    middleTitle->setStyleSheet(QStringLiteral("font-size:13px;font-weight:700;color:#0F172A;"));
    middle->addWidget(middleTitle);
    auto* entry = new QFrame(&dialog);
    entry->setObjectName(QStringLiteral("outEntry"));
    entry->setStyleSheet(QStringLiteral("QFrame#outEntry{background:#FFFFFF;border:1px solid #BFDBFE;border-radius:12px;}"));
    auto* entryLayout = new QVBoxLayout(entry);
    entryLayout->setContentsMargins(14, 12, 14, 12);
    auto* entryTitle = new QLabel(m_kitchenWords ? QStringLiteral("+  Add the Dish") : QStringLiteral("+  Add Finished Product"),
                                  entry);
    entryTitle->setObjectName(QStringLiteral("outTitle"));
    entryTitle->setStyleSheet(QStringLiteral("font-size:13px;font-weight:800;color:#1D4ED8;"));
    entryLayout->addWidget(entryTitle);
    entryLayout->addWidget(new QLabel(m_kitchenWords ? QStringLiteral("Search Dish (a menu item)")
                                                     : QStringLiteral("Search Product"),
                                      entry));
    f.product = new QComboBox(entry);
    f.product->setObjectName(QStringLiteral("rcpProduct"));
    f.product->setEditable(true);
    // Pressing Enter on unknown text must not add it to the list, as such an entry would carry no
    // product id.
    f.product->setInsertPolicy(QComboBox::NoInsert);
    f.product->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    f.product->setMinimumContentsLength(8);
    // A recipe belongs to the whole business: any product of the catalogue, a page listed
    // and a page read per keystroke.
    f.productPicker = mfgProductPicker(f.product, 0, &f.productUnits);
    if (auto* list = qobject_cast<QListView*>(f.product->view()))
        list->setUniformItemSizes(true);
    f.product->lineEdit()->setPlaceholderText(QStringLiteral("Type to search product name…"));
    entryLayout->addWidget(f.product);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("QTY"), entry), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Unit"), entry), 0, 1);
    f.productQty = new QDoubleSpinBox(entry);
    f.productQty->setObjectName(QStringLiteral("rcpProductQty"));
    f.productQty->setRange(0.001, 1000000000.0);
    f.productQty->setDecimals(3);
    f.productQty->setValue(1.0);
    f.productQty->setAlignment(Qt::AlignRight);
    MfgKit::applySpinButtons(f.productQty);
    f.productUnit = new QLabel(QStringLiteral("—"), entry);
    f.productUnit->setObjectName(QStringLiteral("rcpProductUnit"));
    f.productUnit->setAlignment(Qt::AlignCenter);
    f.productUnit->setMinimumWidth(56);
    auto* addProduct = MfgKit::dialogButton(QStringLiteral("+  Add Product"), primaryBtnStyle(), entry, "rcpAddProduct");
    addProduct->setMinimumHeight(44);
    grid->addWidget(f.productQty, 1, 0);
    grid->addWidget(f.productUnit, 1, 1);
    grid->addWidget(addProduct, 1, 2);
    grid->setColumnStretch(0, 1);
    entryLayout->addLayout(grid);
    middle->addWidget(entry);
    f.outputs = new QTableWidget(0, 7, &dialog);
    f.outputs->setObjectName(QStringLiteral("rcpOutputs"));
    f.outputs->setHorizontalHeaderLabels({QStringLiteral("Product ID"), QStringLiteral("Finished Product"),
                                          QStringLiteral("Quantity"), QStringLiteral("Unit"), QStringLiteral("Share %"),
                                          QStringLiteral("Allocated Cost"), QStringLiteral("Est. Unit Cost")});
    // The id is kept out of sight but identifies the row, both when addOutputRow looks for a
    // duplicate and when recipe() collects the outputs.
    f.outputs->setColumnHidden(RcpOutId, true);
    f.outputs->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    f.outputs->horizontalHeader()->setSectionResizeMode(RcpOutName, QHeaderView::Stretch);
    f.outputs->horizontalHeader()->setMinimumSectionSize(50);
    f.outputs->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    f.outputs->verticalHeader()->setDefaultSectionSize(38);
    f.outputs->setSelectionBehavior(QAbstractItemView::SelectRows);
    f.outputs->setMinimumHeight(300);
    f.outputs->setStyleSheet(tableStyle());
    middle->addWidget(f.outputs, 1);
    auto* removeProduct =
        MfgKit::dialogButton(QStringLiteral("🗑 Remove Selected Product"), dangerBtnStyle(), &dialog, "rcpRemoveProduct");
    middle->addWidget(removeProduct, 0, Qt::AlignLeft);

    auto* right = new QVBoxLayout;
    right->addWidget(MfgKit::makeFormCard({first}));
    right->addWidget(MfgKit::makeFormCard({second}));
    mfgStackForm(first);
    mfgStackForm(second);
    right->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->setSpacing(14);
    columns->addLayout(left, 5);
    columns->addLayout(middle, 5);
    columns->addLayout(right, 3);
    content->addLayout(columns);
    auto* footer = new QHBoxLayout;
    auto* hint = new QLabel(m_kitchenWords ? QStringLiteral("Add the ingredients of one batch and the dish it cooks "
                                                            "(with the plates the batch makes). A dish is added under "
                                                            "Menu Items first. Double-click ingredient Qty or Unit Cost "
                                                            "to edit.")
                                           : QStringLiteral("Add multiple ingredients and finished products. "
                                                            "Double-click ingredient Qty or Unit Cost to edit."),
                            &dialog);
    hint->setObjectName(QStringLiteral("rcpHint"));
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748B;font-size:12px;"));
    f.summary = new QLabel(&dialog);
    f.summary->setObjectName(QStringLiteral("rcpSummary"));
    f.summary->setStyleSheet(QStringLiteral("font-weight:700;font-size:13px;"));
    footer->addWidget(hint, 1);
    footer->addWidget(f.summary);
    content->addLayout(footer);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = MfgKit::dialogButton(QStringLiteral("Cancel"), ghostBtnStyle(), &dialog, "rcpCancel");
    auto* save = MfgKit::dialogButton(QStringLiteral("💾  Save Recipe"), successBtnStyle(), &dialog, "rcpSave");
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);

    // ---- handlers
    QObject::connect(f.ingredients, &QTableWidget::cellChanged, &dialog, [&f](int, int) { f.recalcCost(); });
    QObject::connect(f.outputs, &QTableWidget::cellChanged, &dialog, [&f](int, int) { f.recalcCost(); });
    // A changed labour or other cost recalculates but does not split again. Under the manual
    // method the amounts in the table stay as typed, so the user has to adjust them to the new
    // total.
    for (QDoubleSpinBox* box : {f.labour, f.other})
        QObject::connect(box, &QDoubleSpinBox::valueChanged, &dialog, [&f](double) { f.recalcCost(); });
    // The same number means something else under each method, 25 being a percentage, a weight or
    // an amount of money, so a change of method discards the old values. Header and values are set
    // before recalcCost, which then reads numbers that fit the new method.
    QObject::connect(f.allocation, &QComboBox::currentIndexChanged, &dialog, [&f](int) {
        f.outputs->horizontalHeaderItem(RcpOutAlloc)->setText(mfgAllocationHeader(f.methodKey()));
        f.resetValues(false);
        f.recalcCost();
    });
    QObject::connect(f.product, &QComboBox::currentIndexChanged, &dialog, [&f](int index) {
        f.productUnit->setText(index < 0 ? QStringLiteral("—") : f.unitOf(f.product->itemData(index).toInt()));
    });
    // The spin box does not expose its line edit publicly, so it is found as a child. Enter in the
    // quantity field then works like a click on the add button.
    if (auto* qtyEdit = f.productQty->findChild<QLineEdit*>())
        QObject::connect(qtyEdit, &QLineEdit::returnPressed, addProduct, &QPushButton::click);
    QObject::connect(addProduct, &QPushButton::clicked, &dialog, [&f] { f.addProductClicked(); });
    QObject::connect(removeProduct, &QPushButton::clicked, &dialog, [&f] {
        const int row = f.outputs->currentRow();
        // With no current row nothing is removed, yet the reset below still runs. Under percentage
        // and manual it evens out the shares: removing one of 50, 30 and 20 leaves 50 and 50.
        // Weights are kept.
        if (row >= 0)
            f.outputs->removeRow(row);
        f.resetValues(true);
        f.recalcCost();
    });
    QObject::connect(removeIngredient, &QPushButton::clicked, &dialog, [&f] {
        const int row = f.ingredients->currentRow();
        if (row >= 0)
            f.ingredients->removeRow(row);
        // Removing a row does not emit cellChanged, so the cost has to be refreshed by hand. The
        // same holds for removing a product.
        f.recalcCost();
    });
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Set by the save handler through a reference and returned at the end, so closing the dialog
    // any other way leaves it false.
    bool saved = false;
    // The checks run before the dialog closes: a refused entry keeps everything typed.
    QObject::connect(save, &QPushButton::clicked, &dialog, [this, &f, &dialog, isNew, &saved] {
        QString code;
        QString err;
        // A restaurant's recipe cooks a dish: said in its words, with where the dish comes from.
        if (m_kitchenWords && f.outputs->rowCount() == 0) {
            showToast(QStringLiteral("Choose the dish this recipe cooks under \u201CAdd the Dish\u201D. A dish is added "
                                     "under Menu Items first."),
                      true);
            return;
        }
        // On failure the message from save is shown and the handler returns before accept, so the
        // dialog stays open for another try.
        if (!MfgRecipes::save(f.recipe(), isNew, &code, &err)) {
            showToast(err, true);
            return;
        }
        // Shows the code that save handed back, which replaces the one displayed until now.
        f.code->setText(code);
        saved = true;
        showToast(QStringLiteral("Recipe saved."), false);
        dialog.accept();
    });

    // ---- opening
    if (isNew) {
        f.code->setText(nextNo(QStringLiteral("mfg_recipes"), QStringLiteral("recipe_code"), QStringLiteral("RCP-")));
    } else {
        q.prepare(QStringLiteral("SELECT recipe_code,COALESCE(recipe_description,''),COALESCE(status,''),"
                                 "COALESCE(allocation_method,''),COALESCE(batch_size,0),COALESCE(labour_cost,0),"
                                 "COALESCE(other_cost,0) FROM mfg_recipes WHERE recipe_code=?"));
        q.addBindValue(recipeCode);
        if (q.exec() && q.next()) {
            f.code->setText(q.value(0).toString());
            f.description->setPlainText(q.value(1).toString());
            // A status that is not in the list leaves the first entry, Active, selected.
            const int statusAt = ComboKeys::indexOf(f.status, q.value(2).toString().trimmed());
            if (statusAt >= 0)
                f.status->setCurrentIndex(statusAt);
            const QString method = q.value(3).toString().isEmpty() ? QStringLiteral("percentage") : q.value(3).toString();
            // An empty stored method counts as percentage. The match is exact and case-sensitive,
            // like the comparisons in the form, and an unknown method leaves percentage selected.
            const int methodAt = f.allocation->findData(method, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
            // This must come before the outputs are loaded. Changing the index fires the handler
            // that resets every allocation value, which at this point has no rows to touch; later
            // it would wipe the stored shares.
            if (methodAt >= 0)
                f.allocation->setCurrentIndex(methodAt);
            // A missing batch size arrives as 0, which is below the box's range, so the box shows
            // its minimum instead.
            f.batchSize->setValue(q.value(4).toDouble());
            f.labour->setValue(q.value(5).toDouble());
            f.other->setValue(q.value(6).toDouble());
        }
        q.finish();
        q.prepare(QStringLiteral("SELECT material_code, required_qty, unit, unit_cost FROM mfg_recipe_items "
                                 "WHERE recipe_code=? ORDER BY id"));
        q.addBindValue(recipeCode);
        if (q.exec()) {
            while (q.next())
                mfgAddLine(f.ingredients, q.value(0).toString(), mfgMatName(q.value(0).toString()), q.value(1).toDouble(),
                           q.value(2).toString(), q.value(3).toDouble(), false);
        }
        q.finish();
        // Outputs are read last because a manual share without a stored value defaults to a part
        // of recipeCost(), which needs labour, other cost and ingredients in place. Stored rows
        // pass through addOutputRow like new ones, so two rows for one product become one with the
        // quantities added.
        q.prepare(QStringLiteral("SELECT product_id,product_name,output_qty,unit,allocation_value FROM mfg_recipe_outputs "
                                 "WHERE recipe_code=? ORDER BY id"));
        q.addBindValue(recipeCode);
        if (q.exec()) {
            while (q.next())
                f.addOutputRow(q.value(0).toInt(), q.value(1).toString(), q.value(2).toDouble(), q.value(3).toString(),
                               q.value(4).toDouble());
        }
        q.finish();
    }
    // The output rows were added with signals blocked, and a new recipe may have raised no signal
    // at all, so this call fills in the total, the costs and the summary before the dialog
    // appears.
    f.recalcCost();
    // Blocks until the dialog closes, which keeps the form and the saved flag alive for the
    // handlers that refer to them.
    Dialogs::exec(&dialog);
    return saved;
}
