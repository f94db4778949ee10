// Saving the job entry form, and the guided tour through its fields.

#include "pages/repairs/jobsheetwidget.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/guidecoach.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTextEdit>

namespace {

// Amounts up to this size count as no advance. The account check and the new job's "advance" entry
// both test against it, so an amount of 0.0 needs no account, while 0.01 does.
constexpr double kJobSmallestAdvance = 0.0001;

// The job's date with the time it was taken in: a job opened today is taken in now; an
// edited job keeps its stored time while its day stays; a job dated another day has no
// known time, so its date alone is kept.
QString jobDateToStore(const QDate& chosen, const QVariantMap& stored)
{
    // For a new job the map is empty and this is an empty string. The test below therefore asks
    // for a filled map before it trusts the comparison.
    const QString before = stored.value(QStringLiteral("job_date")).toString();
    // Only the first ten characters, the day, are compared, and the whole stored text is given
    // back. A stored "2024-03-05 14:20:00" comes back unchanged while the form shows 5 March; with
    // 6 March chosen, the last line gives "2024-03-06".
    if (!stored.isEmpty() && before.left(10) == chosen.toString(QStringLiteral("yyyy-MM-dd")))
        return before;
    // The clock is read for new jobs alone. An edited job moved to today falls through to the
    // plain date, because the present hour is not the hour it was taken in.
    if (stored.isEmpty() && chosen == QDate::currentDate())
        return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return chosen.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

// Runs in a fixed order: permission, checks of the fields, the record, the write, then list,
// detail page and prints. A refused check returns before anything is written, and a failed write
// returns before the page changes, so what was typed stays in the form.
void JobSheetWidget::onSaveForm()
{
    // An empty editingJobId is what marks a new job. It decides the permission asked for, the need
    // for a deposit account and the choice between adding and updating.
    const bool creating = editingJobId.isEmpty();
    if (!requireModuleAction(this, QStringLiteral("repair"), creating ? QStringLiteral("create") : QStringLiteral("edit")))
        return;
    // Both warranty kinds share the product look-up and store no device id. The two part ways over
    // the active-warranty check and the repair type text.
    const bool warranty = rbWarrantyFree->isChecked() || rbPaidWarranty->isChecked();
    // Shows the warning first and then moves the focus, so the cursor lands in the field to
    // correct once the message is closed. It returns nothing, which lets each check end the slot
    // with "return refuse(...)". A null focus leaves the cursor where it was.
    const auto refuse = [this](const QString& title, const QString& text, QWidget* focus) {
        Dialogs::warning(this, title, text);
        if (focus)
            focus->setFocus();
    };
    const QString validation = QStringLiteral("Validation");
    // The id held in the current entry's data is tested, not the text shown, so an entry without
    // an id counts as no choice.
    if (fCustomer->currentData(Qt::UserRole).toString().isEmpty())
        return refuse(validation, QStringLiteral("Please select a customer."), fCustomer);
    // A warranty job needs either a sale picked through the look-up or a product name of more than
    // blanks. The focus goes to the search field, where the look-up starts.
    if (warranty && selectedSoldProduct.isEmpty() && fProductName->text().trimmed().isEmpty())
        return refuse(validation, QStringLiteral("Search Invoice/Serial and Check by Warranty first."),
                      fSearchInvoiceSerial);
    if (!warranty && fDevice->currentData(Qt::UserRole).toString().isEmpty())
        return refuse(validation, QStringLiteral("Select a device. Add devices in the Devices module first."), fDevice);
    // The warranty flag belongs to the picked sale, so it is tested when there is one. A missing
    // flag reads as false and is refused like an expired warranty.
    if (rbWarrantyFree->isChecked() && !selectedSoldProduct.isEmpty()
        && !selectedSoldProduct.value(QStringLiteral("warranty_active")).toBool())
        return refuse(QStringLiteral("Warranty"),
                      QStringLiteral("Warranty is not active for this product.\nChoose Paid Warranty or General Repair."),
                      nullptr);
    if (fProblem->toPlainText().trimmed().isEmpty())
        return refuse(validation, QStringLiteral("Enter the problem description."), fProblem);
    // With costForcedZero set, whatever number the cost field holds is ignored and zero is both
    // checked and stored.
    const double cost = costForcedZero ? 0.0 : fCost->value();
    const double paid = fPaid->value();
    // The ceiling applies once a cost is given: 600 paid against 500 is refused, 500 against 500
    // passes, and a cost of 0 sets no limit.
    if (paid > cost && cost > 0)
        return refuse(validation, QStringLiteral("Paid amount cannot exceed Estimated Cost."), fPaid);
    // An entry without data gives 0, so zero or less stands for no account chosen.
    const int accountId = fAccount->currentData(Qt::UserRole).toInt();
    // Money taken at the counter goes into an account, or it would show nowhere.
    if (creating && paid > kJobSmallestAdvance && accountId <= 0)
        return refuse(validation, QStringLiteral("Select a deposit account for the advance."), fAccount);

    QString repairType = QStringLiteral("Non-Warranty Repair (General Paid Repair)");
    if (rbWarrantyFree->isChecked())
        repairType = QStringLiteral("Warranty Free Repair (No Charge)");
    else if (rbPaidWarranty->isChecked())
        repairType = QStringLiteral("Paid Warranty Repair (Warranty active but chargeable)");

    // These entries are the starting values. Inserting a key again replaces its value, and the
    // code below relies on that to put back an edited job's money or to zero a tiny advance.
    // "advance" and "paid_amount" start from the same number, and the technician's name is read
    // from the second data slot of the same entry as the id.
    QVariantMap record{
        {QStringLiteral("customer_id"), fCustomer->currentData(Qt::UserRole).toString()},
        {QStringLiteral("device_id"), warranty ? QString() : fDevice->currentData(Qt::UserRole).toString()},
        {QStringLiteral("problem"), fProblem->toPlainText().trimmed()},
        {QStringLiteral("diagnosis"), fDiagnosis->toPlainText().trimmed()},
        {QStringLiteral("technician_id"), fTech->currentData(Qt::UserRole).toString()},
        {QStringLiteral("technician_name"), fTech->currentData(Qt::UserRole + 1).toString()},
        {QStringLiteral("priority"), ComboKeys::key(fPriority)},
        {QStringLiteral("status"), ComboKeys::key(fStatus)},
        {QStringLiteral("estimated_cost"), cost},
        {QStringLiteral("advance"), paid},
        {QStringLiteral("paid_amount"), paid},
        {QStringLiteral("payment_method"), ComboKeys::key(fPayMethod)},
        {QStringLiteral("account_id"), accountId},
        {QStringLiteral("job_date"), jobDateToStore(fJobDate->date(), editingJob)},
        {QStringLiteral("delivery_date"), fDelivery->date().toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("notes"), fNotes->toPlainText().trimmed()},
        {QStringLiteral("repair_type"), repairType},
    };
    // These stay empty for a general repair but are still put into the record, so a job changed
    // from warranty to general repair does not carry the old sale's values along in it.
    QString saleInvoice, saleSerial, productName, warrantyStatus;
    // A sale picked through the look-up wins over typed text, because it supplies the invoice and
    // the serial as separate values.
    if (warranty && !selectedSoldProduct.isEmpty()) {
        saleInvoice = selectedSoldProduct.value(QStringLiteral("sale_id")).toString();
        saleSerial = selectedSoldProduct.value(QStringLiteral("serial_no")).toString();
        productName = selectedSoldProduct.value(QStringLiteral("item_name")).toString();
        warrantyStatus = selectedSoldProduct.value(QStringLiteral("warranty_status")).toString();
    } else if (warranty) {
        // Without a picked sale there is one search text for both, and it is taken as the invoice,
        // with the serial left empty. The stored values compared next correct this for an edited
        // job.
        saleInvoice = fSearchInvoiceSerial->text().trimmed();
        productName = fProductName->text().trimmed();
        warrantyStatus = fWarrantyResult->text();
        // An edited job whose look-up text still names its stored sale keeps that sale's
        // invoice and serial as they were.
        const QString storedInvoice = editingJob.value(QStringLiteral("sale_invoice")).toString();
        const QString storedSerial = editingJob.value(QStringLiteral("sale_serial")).toString();
        // The text is compared with the stored invoice, or with the stored serial when the job has
        // no invoice. With no invoice and serial "SN42", a field still reading "SN42" would
        // otherwise be saved as an invoice and the serial lost.
        if (!creating && saleInvoice == (storedInvoice.isEmpty() ? storedSerial : storedInvoice)) {
            saleInvoice = storedInvoice;
            saleSerial = storedSerial;
        }
    }
    record.insert(QStringLiteral("sale_invoice"), saleInvoice);
    record.insert(QStringLiteral("sale_serial"), saleSerial);
    record.insert(QStringLiteral("product_name"), productName);
    record.insert(QStringLiteral("warranty_status"), warrantyStatus);

    DatabaseManager& db = DatabaseManager::instance();
    QString savedId;
    if (!creating) {
        // An edit leaves the money as it was: what was paid is in an account already.
        record.insert(QStringLiteral("advance"), editingJob.value(QStringLiteral("advance")).toDouble());
        // The four money entries must be replaced together. Were one left out, the form's amount,
        // account or method would be stored beside the old values of the others.
        record.insert(QStringLiteral("paid_amount"), editingJob.value(QStringLiteral("paid_amount")).toDouble());
        record.insert(QStringLiteral("account_id"), editingJob.value(QStringLiteral("account_id")).toInt());
        record.insert(QStringLiteral("payment_method"), editingJob.value(QStringLiteral("payment_method")).toString());
        // On failure the slot returns with editingJobId untouched, so pressing save again is still
        // an edit of the same job.
        if (!RepairJobs::updateJob(editingJobId, record)) {
            const QString err = db.lastError();
            Dialogs::warning(this, QStringLiteral("Error"),
                             err.isEmpty() ? QStringLiteral("Update failed.") : QStringLiteral("Update failed.\n\n") + err);
            return;
        }
        // Both branches leave the job's id in savedId, which the detail page and the prints below
        // depend on.
        savedId = editingJobId;
        Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Job sheet updated."));
    } else {
        record.insert(QStringLiteral("created_by"), currentEmployeeName());
        // Matches the account check above: an amount too small to need an account must not reach
        // the write as an advance to post.
        if (paid <= kJobSmallestAdvance)
            record.insert(QStringLiteral("advance"), 0.0);
        // The job and the posting of its advance are one write: both are kept or neither.
        savedId = RepairJobs::addJobWithAdvance(record);
        // An empty id is how a failed creation is told apart from a new job.
        if (savedId.isEmpty()) {
            const QString err = db.lastError();
            Dialogs::warning(this, QStringLiteral("Error"),
                             err.isEmpty() ? QStringLiteral("Failed to create job.")
                                           : QStringLiteral("Failed to create job.\n\n") + err);
            return;
        }
        Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("New job sheet created.\nJob ID: %1").arg(savedId));
    }
    // Reached only after a successful write. The list is reloaded before the detail page opens, so
    // it already holds the saved values when the user goes back to it.
    refreshList();
    showDetailPage(savedId);
    // Only a user who may print is offered the prints.
    if (canDo(QStringLiteral("repair"), QStringLiteral("print"))
        && Dialogs::question(this, QStringLiteral("Print"), QStringLiteral("Print customer Invoice and Product Label now?"),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes) {
        // One answer covers both papers, and Yes is the default button, so the Enter key prints
        // them.
        printJobInvoiceHtml(savedId);
        printJobProductLabel(savedId);
    }
}

// Opens the form, gathers the steps in the order they are shown, and hands the list to the coach.
// It only points at fields: there is no call to save here, which is what the last step's text
// promises.
void JobSheetWidget::runJobSheetGuide()
{
    // The empty id asks for the form of a new job, so the tour does not run over a stored one.
    showFormPage(QString());
    // The form page has index 2 in the stack. If it did not come up, the fields the steps point at
    // are not on screen and the tour is not started.
    if (!stack || stack->currentIndex() != 2)
        return;
    QList<CoachStep> steps;
    // For fields that are on the form whatever the repair type. The list is captured by reference,
    // so each call appends to the steps handed over at the end.
    const auto add = [this, &steps](QWidget* target, const char* title, const char* en, const char* bn,
                                    const QString& next = QString()) {
        GuideCoach::add(steps, this, target, QString::fromUtf8(title), GuideTour::t(en, bn), true, next);
    };
    // For fields that may be hidden. The step keeps a function in place of a widget, so the target
    // is settled when that function is called and not while the list is built.
    const auto addFn = [&steps](std::function<QWidget*()> fn, const char* title, const char* en, const char* bn) {
        CoachStep step;
        step.targetFn = std::move(fn);
        step.title = QString::fromUtf8(title);
        step.text = GuideTour::t(en, bn);
        steps << step;
    };
    add(fIdEdit, "Job sheet ID", "The job sheet number is generated automatically.",
        "জব শিট নম্বর স্বয়ংক্রিয়ভাবে তৈরি হয়।");
    add(rbNonWarranty, "Repair type",
        "Choose a standard repair or one of the warranty options. Warranty jobs expose invoice/serial lookup.",
        "সাধারণ মেরামত অথবা ওয়ারেন্টির ধরন নির্বাচন করুন। ওয়ারেন্টি জবে ইনভয়েস/সিরিয়াল খোঁজার ঘর দেখা যায়।");
    add(rbWarrantyFree, "Free warranty", "Use this for warranty work that has no customer charge.",
        "গ্রাহকের কোনো চার্জ নেই এমন ওয়ারেন্টি কাজের জন্য এটি বেছে নিন।");
    add(rbPaidWarranty, "Chargeable warranty", "Use this when warranty service still has a customer charge.",
        "ওয়ারেন্টি সার্ভিসের জন্যও গ্রাহককে চার্জ দিতে হলে এটি বেছে নিন।");
    add(fCustomer, "Customer", "Select the customer for this job sheet.", "এই জব শিটের জন্য গ্রাহক নির্বাচন করুন।");
    add(fDevice, "Device", "Select the customer's device. This is used for standard repair jobs.",
        "গ্রাহকের ডিভাইস নির্বাচন করুন। সাধারণ মেরামতের কাজে এটি ব্যবহৃত হয়।");
    // The step's function can outlive this line by a long way. QPointer turns null when the widget
    // is deleted, so the function then gives no target and no dangling pointer is used.
    QPointer<QLineEdit> product = fProductName;
    addFn([product]() -> QWidget* { return product && product->isVisible() ? product.data() : nullptr; },
          "Sold product", "Warranty repairs can be linked to the original sale. This field appears for warranty jobs.",
          "ওয়ারেন্টি মেরামতকে মূল বিক্রয়ের সঙ্গে যুক্ত করা যায়। এই ঘরটি ওয়ারেন্টি জবে দেখা যায়।");
    QPointer<QGroupBox> box = warrantySearchBox;
    QPointer<QLineEdit> search = fSearchInvoiceSerial;
    // Visibility is asked of the surrounding box, but the target is the search field within it.
    // Nothing in this tour picks a warranty type, so with a general repair chosen the box can be
    // hidden and the function gives null.
    addFn([box, search]() -> QWidget* { return box && box->isVisible() ? search.data() : nullptr; },
          "Warranty lookup", "For warranty jobs, search the original invoice or serial number and verify eligibility.",
          "ওয়ারেন্টি জবে মূল ইনভয়েস বা সিরিয়াল নম্বর খুঁজে যোগ্যতা যাচাই করুন।");
    add(fProblem, "Problem or complaint", "Describe the reported fault. This field is required.",
        "জানানো সমস্যাটি লিখুন। এই ঘরটি আবশ্যক।");
    add(fDiagnosis, "Technician diagnosis", "Record the technician's findings and recommended work.",
        "টেকনিশিয়ানের পর্যবেক্ষণ ও প্রস্তাবিত কাজ লিখুন।");
    add(fTech, "Technician", "Assign the job to a technician when applicable.",
        "প্রযোজ্য হলে কাজটি একজন টেকনিশিয়ানকে বরাদ্দ করুন।");
    // The button is found by its object name, as there is no member for it. If that name changes,
    // the tour quietly goes on without a priority step.
    if (auto* medium = formPage->findChild<QPushButton*>(QStringLiteral("jobPriority_Medium")))
        add(medium, "Priority", "Choose how urgently the team should handle this repair.",
            "দলটি কতটা জরুরিভাবে মেরামতটি করবে তা নির্বাচন করুন।");
    add(fStatus, "Job status", "Choose the current stage of the repair.", "মেরামতের বর্তমান অবস্থা নির্বাচন করুন।");
    add(fDelivery, "Delivery date", "Set the expected delivery date; the nearby shortcuts provide common dates.",
        "সম্ভাব্য ডেলিভারির তারিখ দিন; পাশের শর্টকাটে সাধারণ তারিখগুলো আছে।");
    add(fJobDate, "Job date", "This is the date the job sheet was opened.", "এটি জব শিট খোলার তারিখ।");
    add(fNotes, "Internal notes", "Add any additional internal information for the repair team.",
        "মেরামত দলের জন্য অতিরিক্ত অভ্যন্তরীণ তথ্য লিখুন।");
    add(fCost, "Estimated cost", "Enter the estimated charge. Free warranty jobs keep this value at zero.",
        "আনুমানিক চার্জ লিখুন। ফ্রি ওয়ারেন্টি জবে এর মান শূন্য থাকবে।");
    add(fPaid, "Advance payment", "Record any amount collected when the job is opened.",
        "কাজ খোলার সময় আদায় করা অগ্রিম অর্থ লিখুন।");
    add(fPayMethod, "Payment method", "Choose the method used for any advance payment.",
        "অগ্রিম অর্থের জন্য ব্যবহৃত পেমেন্ট পদ্ধতি নির্বাচন করুন।");
    add(fAccount, "Deposit account", "Choose the account that receives the payment, when required.",
        "প্রয়োজন হলে যে অ্যাকাউন্টে অর্থ জমা হবে সেটি নির্বাচন করুন।");
    add(btnSaveForm, "Create or save", "Review the details before saving. The guide will not create a job sheet.",
        "সংরক্ষণের আগে তথ্য যাচাই করুন। গাইড নিজে থেকে কোনো জব শিট তৈরি করবে না।", QStringLiteral("Done"));
    // The coach gets the top-level window, not this page. It may return null, and then there is no
    // tour to wait for.
    GuideCoach* coach = GuideCoach::start(window(), steps);
    if (!coach)
        return;
    GuideCoach::waitFor(coach);
}
