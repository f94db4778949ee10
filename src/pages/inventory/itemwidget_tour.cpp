// The first-use tours of the products page: the add-product step with its coach over the
// product form, and the product list tour with its coach over the stock-in dialog. The
// user does the real thing in each step: saves a real product, adds real stock.

#include "pages/inventory/itemwidget.h"

#include "pages/shared/stockindialog.h"
#include "ui/guidecoach.h"
#include "ui/phrasebook.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// The coaches start once the dialog under them has been laid out on screen.
constexpr int kDialogCoachDelayMs = 450;

// English over its Bengali line, as every tour text shows.
QString tt(const char* english)
{
    return Phrasebook::tourText(english);
}

// The field group of the product form built with this caption; null when there is none.
QWidget* formGroup(QWidget* root, const QString& label)
{
    // The lookup goes by object name, so the label must equal the caption the group was built
    // with: "Brand" looks for "formGroup_Brand". A caption reworded in the form alone makes its
    // step lose its target.
    return root ? root->findChild<QWidget*>(QStringLiteral("formGroup_") + label) : nullptr;
}

} // namespace

// Blocks in waitFor until the coach on the add button is done, while the user works with the real
// page. The result is true when m_guideSaved was raised during this run and the tour was not
// aborted.
bool ItemWidget::runAddProductGuide()
{
    // With no button there is nothing to point at, and the caller gets the same false as for a
    // tour that ended without a save.
    if (!btnAdd)
        return false;
    if (mainTabs)
        mainTabs->setCurrentIndex(0);
    // Lets the tab switch take effect before the coach looks for its target.
    QCoreApplication::processEvents();
    // Both flags are set before the coach starts, because the user can click as soon as it is up.
    // Clearing m_guideSaved keeps a save from an earlier run from counting as this one.
    m_guideSaved = false;
    m_guideFormPending = true;
    QList<CoachStep> steps;
    CoachStep add;
    add.target = btnAdd;
    add.title = tt("Step 1: Add your first product");
    add.text = tt("Products are what you sell. Click the highlighted \"+ Add Product\" button to open the form.");
    // There is no Next here: the step ends when the form opens and startProductFormCoach finishes
    // this coach.
    add.showNext = false;
    steps << add;
    m_guideCoach = GuideCoach::start(window(), steps);
    GuideCoach::waitFor(m_guideCoach);
    m_guideFormPending = false;
    return m_guideSaved && !GuideTour::aborted();
}

// Hands the tour over from the add button to the form: it ends the coach on the main window, then
// starts a second one on formDialog after the delay. The dialog is also the timer's context, so
// the callback is dropped if the dialog is destroyed first.
void ItemWidget::startProductFormCoach()
{
    if (m_guideCoach && !m_guideCoach->isDone())
        m_guideCoach->finish(true);
    QTimer::singleShot(kDialogCoachDelayMs, formDialog, [this] {
        // The user may close the form again within the 450 ms, so its state is checked when the
        // timer fires and not when it is set.
        QDialog* dialog = formDialog;
        if (!dialog || !dialog->isVisible())
            return;
        QList<CoachStep> steps;
        // The label finds the group and the title is only the heading shown, so the two may
        // differ, as with "Model" and "Model / Part Number". The order of the calls below is the
        // order of the steps.
        auto group = [&](const QString& label, const char* title, const char* text) {
            GuideCoach::add(steps, dialog, formGroup(dialog, label), tt(title), tt(text));
        };
        // For fields held as members, which need no lookup by caption.
        auto widget = [&](QWidget* target, const char* title, const char* text) {
            GuideCoach::add(steps, dialog, target, tt(title), tt(text));
        };
        widget(formTitle, "Add New Product",
               "Let's fill this form together. Fields marked with * are required. Press Next after each field.");
        group(QStringLiteral("Product Name"), "Product Name *",
              "Type the name customers will see on invoices and in POS, e.g. 'Samsung 25W Charger'.");
        group(QStringLiteral("SKU / Barcode"), "SKU / Barcode *",
              "A unique code for each product. Press Auto to generate one, or scan the barcode printed on the "
              "product.");
        group(QStringLiteral("Category"), "Category",
              "Group similar products (e.g. Chargers, Phones). Use the + button to create a new category. Optional, "
              "but it helps reports and filters.");
        group(QStringLiteral("Model"), "Model / Part Number",
              "Optional. Enter the manufacturer's model or part number to identify this product.");
        // The type has no caption group of its own: the step points at the type selector,
        // and drops out while the form keeps it hidden.
        widget(comboType, "Product Type",
               "Choose Product for a stocked item, or Service for work such as repair labour that does not use "
               "stock.");
        group(QStringLiteral("Purchase Price"), "Purchase Price *",
              "What you pay to buy one unit. Your profit is calculated from this price.");
        group(QStringLiteral("Sale Price"), "Sale Price *",
              "The price the customer pays. It is filled in automatically in POS and invoices.");
        group(QStringLiteral("Wholesale Price"), "Wholesale Price",
              "Optional price for customers who buy in bulk. Leave it empty if you do not offer a separate wholesale "
              "price.");
        group(QStringLiteral("Location"), "Storage Location",
              "Optional shelf or rack reference, such as Rack A1, to help staff find the product.");
        group(QStringLiteral("Stock Quantity (Base Unit)"), "Opening Stock Quantity",
              "How many units you have right now. This becomes your opening stock. You can add more later with "
              "Stock+.");
        // isVisibleTo asks whether the section is shown inside the dialog, apart from the state of
        // the dialog itself. This is decided once, while the steps are built.
        if (medicineSection && medicineSection->isVisibleTo(dialog)) {
            CoachStep batch;
            // The button can appear after the steps are built, once a quantity has been typed, so
            // the target is looked up through a function and not stored now. It gives null while
            // the button is hidden.
            batch.targetFn = [this, dialog]() -> QWidget* {
                return btnOpeningBatch && btnOpeningBatch->isVisibleTo(dialog) ? btnOpeningBatch : nullptr;
            };
            batch.title = tt("Opening Batch Details");
            batch.text = tt("For medicine opening stock, enter a quantity first. The Batch Details button appears "
                            "when batch information is needed.");
            steps << batch;
        }
        group(QStringLiteral("Low Stock Alert Level"), "Low Stock Alert Level",
              "When stock falls to this number you will see a low-stock alert on the dashboard.");
        widget(chkSerial, "Track Serial Numbers",
               "Enable this for products with a unique serial number or IMEI per unit. The serial entry area appears "
               "when enabled.");
        widget(editDescription, "Product Description",
               "Optional extra details about the product. This can help staff identify the correct item.");
        widget(btnChooseImage, "Product Image",
               "Optional. Choose an image to help identify the product in inventory and sales.");
        widget(btnClearImage, "Remove Product Image",
               "Use this button if you want to remove the image currently attached to the product.");
        group(QStringLiteral("Brand"), "Brand", "The maker or brand, e.g. Samsung. Optional; use + to add a new brand.");
        group(QStringLiteral("Unit"), "Unit",
              "How you sell it: Pcs, Box, Kg... Use the button to pick or create units. A bigger unit (e.g. 1 Box = "
              "12 Pcs) can be set up too.");
        group(QStringLiteral("Warranty"), "Warranty",
              "Optional. Select the warranty period that applies to this product.");
        widget(medicineSection, "Medicine details",
               "Generic name, manufacturer, dosage form, strength and MRP. Fill what you know; they appear on "
               "pharmacy invoices.");
        widget(statusToggle, "Product Availability",
               "Active products can be sold and appear in inventory. Turn this off to make a product unavailable.");
        group(QStringLiteral("Generic Name"), "Generic Name",
              "For medicines, enter the medicine's generic or active ingredient name.");
        group(QStringLiteral("Manufacturer"), "Manufacturer", "Select the company that makes this medicine.");
        group(QStringLiteral("Dosage Form"), "Dosage Form",
              "Select the form, such as tablet, capsule, syrup or injection.");
        group(QStringLiteral("Strength"), "Strength", "Enter the medicine strength, for example 500 mg.");
        group(QStringLiteral("MRP"), "MRP", "Enter the maximum retail price printed on the medicine package.");
        widget(chkPrescription, "Prescription Required",
               "Mark this medicine if a prescription is required before it can be sold.");
        widget(chkAntibiotic, "Antibiotic", "Mark this medicine as an antibiotic for pharmacy tracking.");
        widget(chkControlled, "Controlled Medicine",
               "Mark this medicine if it is subject to controlled-medicine requirements.");
        // The last argument is false to leave out Next, so that the user moves on by pressing Save
        // itself.
        GuideCoach::add(steps, dialog, btnSave, tt("Save the product"),
                        tt("All set! Press Save Product. Then we'll look at your product list."), false);
        // Started on the dialog and not on window(), since the highlighted fields are in the form.
        // Nothing waits here; the callback returns to the event loop at once.
        m_guideFormCoach = GuideCoach::start(dialog, steps);
    });
}

// Runs the list steps and then, if the user opens the stock-in dialog from the last one, waits for
// the coach on that dialog too. It returns nothing, so a caller can't tell from it whether stock
// was added.
void ItemWidget::runProductListGuide()
{
    if (mainTabs)
        mainTabs->setCurrentIndex(0);
    // Reloads the list before the steps are shown, so that the product saved in the step before
    // has a row to point at.
    refreshList();
    QCoreApplication::processEvents();
    QList<CoachStep> steps;
    CoachStep list;
    list.target = productList;
    list.title = tt("Step 2: Your product list");
    list.text = tt("The product you just added appears here. From this list you can search, open details, edit or "
                   "delete any product.");
    steps << list;
    CoachStep search;
    search.target = searchEdit;
    search.title = tt("Find a product");
    search.text = tt("Search by product name, SKU, model or serial number to filter the list.");
    steps << search;
    CoachStep stock;
    // Picks the first row menu button that is visible when the coach asks. A pointer taken now
    // could belong to a row that a search or a refresh has since hidden or replaced. An empty
    // list, or one with all its rows hidden, gives null.
    stock.targetFn = [this]() -> QWidget* {
        if (!productList)
            return nullptr;
        const QList<QPushButton*> buttons = productList->findChildren<QPushButton*>(QStringLiteral("productRowMenuBtn"));
        for (QPushButton* b : buttons) {
            if (b->isVisible())
                return b;
        }
        return nullptr;
    };
    stock.title = tt("Step 3: Add stock");
    stock.text = tt("Click the \u22EE button on a product, then choose \"Stock+\". Use it whenever new goods arrive and "
                    "you want to increase stock.");
    stock.showNext = false;
    steps << stock;
    // Raised before the coach starts, and the old stock coach is forgotten, so the second wait
    // below can only concern a coach started in this run.
    m_guideStockPending = true;
    m_guideStockCoach = nullptr;
    m_guideCoach = GuideCoach::start(window(), steps);
    GuideCoach::waitFor(m_guideCoach);
    // The first wait also ends when startStockDialogCoach finishes the list coach. The tour then
    // goes on in the stock coach, so the pending flag stays up until that one is done as well.
    if (m_guideStockCoach && !m_guideStockCoach->isDone())
        GuideCoach::waitFor(m_guideStockCoach);
    m_guideStockPending = false;
}

// Does for the stock-in dialog what startProductFormCoach does for the form: finishes the list
// coach, waits for the layout, then starts a coach on the dialog and keeps it in
// m_guideStockCoach, where runProductListGuide finds it.
void ItemWidget::startStockDialogCoach(StockInDialog* dlg)
{
    if (m_guideCoach && !m_guideCoach->isDone())
        m_guideCoach->finish(true);
    // The guarded pointer turns null if the dialog is deleted, so the callback never works on a
    // dead one.
    QPointer<StockInDialog> guarded(dlg);
    QTimer::singleShot(kDialogCoachDelayMs, dlg, [this, guarded] {
        StockInDialog* dialog = guarded;
        if (!dialog || !dialog->isVisible())
            return;
        QList<CoachStep> steps;
        // The key is an internal name that guideField resolves, so it isn't translated, unlike the
        // title and text. Next is shown unless the call says otherwise; the "ok" step turns it off
        // because the real button must be pressed.
        auto step = [&](const char* key, const char* title, const char* text, bool next = true) {
            GuideCoach::add(steps, dialog, dialog->guideField(QLatin1String(key)), tt(title), tt(text), next);
        };
        step("qty", "Quantity *", "How many units you are adding now. It is added to the current stock.");
        step("cost", "Unit cost", "What you paid per unit for this stock.");
        step("supplier", "Supplier", "Pick who you bought from. It is used only to track the product.");
        step("note", "Note", "Optional remark, e.g. 'New shipment'.");
        step("serial", "Serial numbers", "This product tracks serials: enter one serial number per unit.");
        step("ok", "Add Stock", "Press Add Stock to save. The product quantity increases immediately.", false);
        m_guideStockCoach = GuideCoach::start(dialog, steps);
    });
}
