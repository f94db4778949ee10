// The first-use tour's sale step: one coach over the selling screen, from the product
// search to the complete-sale button. It teaches the screen; no sale has to be made.

#include "pages/pos/poswidget.h"

#include "ui/guidecoach.h"
#include "ui/phrasebook.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

// The steps are gathered in a local list in the order the tour visits them, and nothing is shown
// until GuideCoach::start gets the finished list. Reordering the calls below reorders the tour.
void PosWidget::runSaleGuide()
{
    // Reload first and let pending events run, so that work the reload has queued can reach the
    // grid before the coach looks for its targets.
    refreshData();
    QCoreApplication::processEvents();
    // The top-level window is the host, so every target on this page lies inside it.
    QWidget* host = window();
    QList<CoachStep> steps;
    const auto step = [&](QWidget* target, const char* title, const char* text) {
        GuideCoach::add(steps, host, target, Phrasebook::tourText(title), Phrasebook::tourText(text));
    };
    // The lambda appends to steps by reference, so each call adds one stop after the previous one.
    step(productSearch, "Step 5: Make a sale",
         "Search a product by name or barcode here. A barcode scanner works too. You can also pick a category above "
         "the products.");
    step(categoryBar, "Product Categories",
         "Choose a category to narrow the product list, or keep All selected to browse everything.");

    // The cards are rebuilt as the grid loads and filters, so the target is looked up at
    // every refresh; any product put into the cart moves the tour on.
    CoachStep card;
    // Cards are found by the object name "productCard", at whatever depth they sit under the grid
    // host. Renaming the cards where they are built would leave this step without a target. Hidden
    // cards are passed over, so the coach points at one the cashier can click.
    card.targetFn = [this]() -> QWidget* {
        if (!productGridHost)
            return nullptr;
        const QList<QFrame*> cards = productGridHost->findChildren<QFrame*>(QStringLiteral("productCard"));
        for (QFrame* c : cards) {
            if (c->isVisible())
                return c;
        }
        // An empty grid, or one whose cards are all hidden, gives no target.
        return nullptr;
    };
    card.title = Phrasebook::tourText("Tap a product");
    card.text = Phrasebook::tourText("Click the product (try the one you just added) to put it in the cart.");
    // The condition looks at the cart itself and not at a click on the highlighted card. A cart
    // that already holds a line therefore meets it at once.
    card.doneWhen = [this] { return !m_cart.isEmpty(); };
    steps << card;

    step(cartTable, "The cart",
         "Chosen products are listed here. Use + or \u2212 to change a quantity, or remove a line if needed.");
    step(comboCustomer, "Customer",
         "Pick the customer. For a quick cash sale use Walk-in. Choose a saved customer when the sale may have a due "
         "balance.");
    step(btnWalkIn, "Walk-in Customer", "Use this for a sale when you do not need to select a saved customer.");
    step(btnAddCustomer, "Add Customer",
         "Create a customer record here if the person is not already in the customer list.");
    step(lblSubTotal, "Subtotal", "The total price of the products before discount.");
    step(spinDiscount, "Discount", "Optional. Enter a discount to reduce the bill.");
    step(lblTotal, "Total bill", "The amount the customer has to pay after discount.");
    // The group is no widget and has no area to highlight, so the parent of its first button
    // stands for the whole row of methods. Without buttons there is no such parent, and the step
    // is left out.
    if (paymentGroup && !paymentGroup->buttons().isEmpty())
        step(paymentGroup->buttons().first()->parentWidget(), "Payment method",
             "Choose how the customer pays: cash, card or mobile banking.");
    step(comboAccount, "Deposit account",
         "Choose the account that receives this payment: the one you created in the previous step.");
    step(editReceived, "Amount received",
         "Type how much the customer gave. If it is less than the total, the rest becomes due; if it is more, the "
         "change to return is shown.");
    step(lblChange, "Change to return", "This shows the change due when the customer pays more than the bill.");
    step(btnSave, "Save without printing",
         "Save the sale without immediately printing a receipt. Use Print & Complete when you want to print now.");
    // The last stop is added directly because it passes two arguments more than the step lambda
    // does, among them the text "Finish".
    GuideCoach::add(steps, host, btnPrintComplete, Phrasebook::tourText("Complete the sale"),
                    Phrasebook::tourText("Press this button to finish the sale and print the receipt. Stock reduces "
                                         "and the money goes into the chosen account. That's it!"),
                    true, GuideTour::t("Finish", "শেষ করুন"));
    // QPointer turns null by itself if the coach is deleted, so the wait is not left with a
    // dangling address.
    QPointer<GuideCoach> coach = GuideCoach::start(host, steps);
    GuideCoach::waitFor(coach);
}
