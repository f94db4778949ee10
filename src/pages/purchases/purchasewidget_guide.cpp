// The guided tour of the purchase form: it opens an empty form and points at its fields in
// English and Bengali. It adds no line and saves nothing.

#include "pages/purchases/purchasewidget.h"

#include "data/databasemanager.h"
#include "ui/guidecoach.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>

// Starts a new purchase, builds a list of tour steps in the order the form is filled in, and hands
// that list to GuideCoach. Two local helpers append the steps: one passes a widget straight to
// GuideCoach::add, the other stores a function that yields the widget while a condition holds, for
// fields that depend on a picked product. The steps run from the supplier through product entry
// and totals to payment and saving. The middle of the tour depends on the user picking a product,
// because that is what brings up the selection panel.
void PurchaseWidget::runPurchaseGuide()
{
    startNewPurchase();
    // The form page must be the current one before widgets on it are pointed at; if the new
    // purchase did not bring it up, no tour starts.
    if (!stack || stack->currentWidget() != formPage)
        return;

    QList<CoachStep> steps;
    const auto shown = [&](QWidget* target, const char* title, const char* en, const char* bn,
                           const QString& nextLabel = QString()) {
        GuideCoach::add(steps, this, target, QString::fromUtf8(title), GuideTour::t(en, bn), true, nextLabel);
    };
    // A step on a widget of the product panel, which appears only once a product is picked:
    // it stays in the tour and lights its widget up while the condition holds.
    const auto always = [&](QWidget* target, const char* title, const char* en, const char* bn,
                            std::function<bool()> visible) {
        CoachStep step;
        step.target = target;
        // The step's function is called after this method has returned, so it holds a QPointer,
        // which turns null if the widget is destroyed. In that case, or while the condition is
        // false, it yields nullptr instead of a widget.
        QPointer<QWidget> guarded(target);
        step.targetFn = [guarded, visible]() -> QWidget* { return guarded && visible() ? guarded.data() : nullptr; };
        step.title = QString::fromUtf8(title);
        step.text = GuideTour::t(en, bn);
        steps << step;
        // The pointer refers to an element inside the list, and the next append may move the
        // elements. A caller that changes the step has to do so before adding another.
        return &steps.last();
    };
    // The conditions outlive this method as well, so they copy these guarded pointers by value and
    // test them for null before asking about visibility.
    QPointer<QFrame> selection(selectionBox);
    QPointer<QComboBox> unitBox(comboPurchaseUnit);
    const auto productShown = [selection] { return selection && selection->isVisible(); };

    shown(comboSupplier, "Supplier",
          "Choose a supplier, or leave this as walk-in when the purchase is not linked to one.",
          "সরবরাহকারী নির্বাচন করুন; কোনো সরবরাহকারী যুক্ত না থাকলে walk-in রাখুন।");
    shown(editSupName, "Supplier name", "For a walk-in supplier, enter the supplier name if needed.",
          "walk-in সরবরাহকারী হলে প্রয়োজনমতো নাম লিখুন।");
    shown(editSupPhone, "Supplier phone", "Enter a contact number for a walk-in supplier.",
          "walk-in সরবরাহকারীর যোগাযোগ নম্বর লিখুন।");
    shown(editInvoiceNo, "Supplier invoice", "Record the invoice number received from the supplier.",
          "সরবরাহকারীর কাছ থেকে পাওয়া ইনভয়েস নম্বর লিখুন।");
    shown(datePurchase, "Purchase date", "Set the date for this purchase.", "এই ক্রয়ের তারিখ নির্ধারণ করুন।");
    shown(comboPurchaseOrder, "Purchase order", "Optionally link this purchase to an existing purchase order.",
          "ইচ্ছা হলে এই ক্রয়টি আগের কোনো purchase order-এর সঙ্গে যুক্ত করুন।");
    shown(comboWarehouse, "Warehouse", "Choose the stock destination when warehouse management is enabled.",
          "Warehouse management চালু থাকলে স্টকের গন্তব্য নির্বাচন করুন।");
    shown(editNotes, "Purchase notes", "Add optional notes for this purchase.", "এই ক্রয়ের জন্য ঐচ্ছিক নোট লিখুন।");

    CoachStep* find = always(itemSearch, "Find a product",
                             "Search for a product and select it. Product quantity and cost fields appear next; this "
                             "guide will not add a line for you.",
                             "পণ্য খুঁজে নির্বাচন করুন। এরপর পরিমাণ ও খরচের ঘর দেখা যাবে; গাইড আপনার হয়ে পণ্য যোগ করবে না।",
                             [] { return true; });
    // This step has no Next button and ends through doneWhen, when the selection panel becomes
    // visible. PurchaseWidget::selectItem shows that panel, so picking a product moves the tour
    // on.
    find->showNext = false;
    find->doneWhen = productShown;
    always(spinQty, "Quantity", "Set how many units were purchased.", "কত ইউনিট কেনা হয়েছে তা লিখুন।", productShown);
    // This step tests the selector itself and not the panel: selectItem shows the selector just
    // for items with a second unit and a positive rate, so an open panel does not imply it.
    always(comboPurchaseUnit, "Purchase unit",
           "Some products offer a second purchase unit here. This selector appears only when the product has one.",
           "কিছু পণ্যের জন্য এখানে দ্বিতীয় purchase unit পাওয়া যায়। পণ্যে সেটি থাকলেই এই selector দেখা যায়।",
           [unitBox] { return unitBox && unitBox->isVisible(); });
    // With bonuses switched off the step is left out of the list altogether, since selectItem then
    // keeps the bonus box hidden for every product.
    if (DatabaseManager::instance().isBonusEnabled())
        always(spinBonus, "Bonus quantity", "Use this only for free bonus units; they are added to stock without cost.",
               "শুধু বিনামূল্যের বোনাস ইউনিট এখানে দিন; এগুলো খরচ ছাড়াই স্টকে যোগ হবে।", productShown);
    always(spinCost, "Unit cost", "Review the purchase cost per unit before adding the product.",
           "পণ্য যোগ করার আগে প্রতি ইউনিটের ক্রয়মূল্য যাচাই করুন।", productShown);
    always(btnAddLine, "Add product line", "Add this product to the purchase when its details are correct.",
           "তথ্য ঠিক থাকলে এই পণ্যটি ক্রয়ের তালিকায় যোগ করুন।", productShown);

    shown(linesTable, "Purchase items", "Review added products here. Remove any line that was added by mistake.",
          "যোগ করা পণ্যগুলো এখানে যাচাই করুন। ভুল পণ্য যোগ হলে সেই লাইনটি সরান।");
    shown(lblSubtotal, "Subtotal", "This value summarizes the product lines before discount.",
          "ছাড়ের আগে পণ্যের লাইনগুলোর মোট এখানে দেখানো হয়।");
    shown(spinDiscount, "Discount", "Apply a purchase-level discount if applicable.",
          "প্রযোজ্য হলে পুরো ক্রয়ের জন্য ছাড় দিন।");
    shown(lblTotal, "Purchase total", "Review the final total after discount.", "ছাড়ের পর চূড়ান্ত মোট এখানে যাচাই করুন।");
    shown(spinPaid, "Paid amount", "Enter the amount paid now; the remaining amount stays due.",
          "এখন পরিশোধ করা অর্থ লিখুন; বাকি অর্থ বকেয়া থাকবে।");
    // Adds one step per payment button, in the container's own order and with the same text, so
    // the tour's length follows the number of methods on the form.
    for (auto it = m_paymentButtons.cbegin(); it != m_paymentButtons.cend(); ++it)
        shown(it.value(), "Payment method", "Choose the method used for this payment.",
              "এই পেমেন্টের জন্য ব্যবহৃত পদ্ধতি নির্বাচন করুন।");
    shown(comboAccount, "Payment account", "Select the account receiving the payment.",
          "যে অ্যাকাউন্টে পেমেন্ট জমা হবে সেটি নির্বাচন করুন।");
    shown(btnSave, "Save purchase",
          "Review the supplier, products, totals and payment before saving. The guide will not save a purchase.",
          "সংরক্ষণের আগে সরবরাহকারী, পণ্য, মোট ও পেমেন্ট যাচাই করুন। গাইড কোনো ক্রয় সংরক্ষণ করবে না।",
          QStringLiteral("Done"));

    GuideCoach::waitFor(GuideCoach::start(window(), steps));
}
