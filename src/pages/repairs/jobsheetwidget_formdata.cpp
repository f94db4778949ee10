// The job entry form's data: opening it for a new or a stored job, its selectors, the
// customer and device strips, and the warranty look-up of a sold product.

#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/jobsheetwidget_form_p.h"
#include "pages/repairs/deviceaccessories.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/repairs/devicelabel.h"
#include "data/repairs/repairjobs.h"
#include "pages/shared/customerpicker.h"
#include "pages/shared/listpagekit.h"
#include "ui/lazyhost.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTextEdit>

#include <cmath>

namespace {

// Holds a technician's bare name next to the id in Qt::UserRole, because the visible text can gain
// an "(Owner)" mark or a number and so can't be read back as the name.
constexpr int kJobTechNameRole = Qt::UserRole + 1;

// A missing key gives an invalid QVariant and so an empty string, which lets callers treat an
// absent field and a blank one alike with isEmpty().
QString jobText(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// Only the first ten characters are parsed, so "2024-05-01 13:20:00" gives 1 May 2024. Empty or
// differently written text gives an invalid date, which callers must test with isValid().
QDate jobStoredDate(const QVariant& value)
{
    return QDate::fromString(value.toString().left(10), QStringLiteral("yyyy-MM-dd"));
}

// Technicians are listed by name; only two of one name carry their number to tell them apart.
void tellApartSameNames(QComboBox* box)
{
    // Counting is a pass of its own, as the second pass rewrites the texts being counted. Two
    // entries "Rahim" with ids 7 and 9 count as 2 and become "Rahim  (7)" and "Rahim  (9)"; a
    // single "Karim" stays as it is. Both passes start at 1 to skip the placeholder.
    QHash<QString, int> seen;
    for (int i = 1; i < box->count(); ++i)
        ++seen[box->itemText(i)];
    for (int i = 1; i < box->count(); ++i) {
        if (seen.value(box->itemText(i)) > 1)
            box->setItemText(i, QStringLiteral("%1  (%2)").arg(box->itemText(i), box->itemData(i).toString()));
    }
}

} // namespace

// An empty id opens a blank form, any other id the stored job. The page is switched last, once
// fields and strips are filled.
void JobSheetWidget::showFormPage(const QString& jobId)
{
    m_formHost->content();
    if (jobId.isEmpty()) {
        formTitle->setText(QStringLiteral("New Job Sheet"));
        clearForm();
    } else {
        // The job is read before any field is touched, so an unknown id leaves the form's contents
        // and the current page as they were.
        const QVariantMap job = DatabaseManager::instance().getJob(jobId);
        if (job.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Error"), QStringLiteral("Job not found."));
            return;
        }
        formTitle->setText(QStringLiteral("Edit Job Sheet — %1").arg(jobId));
        // Clearing has to come first: it refills the selectors in which the stored ids are then
        // looked up, and it enables the payment fields that fillFormFromJob() locks. Afterwards it
        // would wipe the loaded job.
        clearForm();
        fillFormFromJob(job);
    }
    ListPageKit::compactFields(formPage);
    updateFormSummary();
    // The strips are refreshed by hand because the customer and device boxes are refilled with
    // their signals blocked, so no change signal can be relied on to do it.
    updateCustomerInfo();
    updateDeviceInfo();
    stack->setCurrentIndex(2);
    // Every job opens at its top, whatever the last one was scrolled to.
    if (auto* scroll = formPage->findChild<QScrollArea*>(QStringLiteral("jobFormScroll")))
        scroll->verticalScrollBar()->setValue(0);
}

// Brings the form to the state of a new job. It also drops the stored job and the sold product
// kept from the last use, so that neither carries over into the next one.
void JobSheetWidget::clearForm()
{
    editingJobId.clear();
    editingJob.clear();
    selectedSoldProduct.clear();
    costForcedZero = false;
    fIdEdit->setText(LanguageManager::currentText(QStringLiteral("(Auto generated)")));
    rbNonWarranty->setChecked(true);
    fSearchInvoiceSerial->clear();
    fWarrantyResult->clear();
    fWarrantyResult->hide();
    fProductName->clear();
    fProblem->clear();
    fDiagnosis->clear();
    fNotes->clear();
    fCost->setValue(0);
    fCost->setEnabled(true);
    fPaid->setValue(0);
    // Paid amount, method, account and advance chips are locked when a stored job is loaded.
    // Without these calls a new job opened after an edit would still have them disabled.
    fPaid->setEnabled(true);
    fPayMethod->setEnabled(true);
    fAccount->setEnabled(true);
    for (QPushButton* chip : advanceChips)
        chip->setEnabled(true);
    ComboKeys::select(fPriority, QStringLiteral("Medium"));
    fStatus->setCurrentIndex(0);
    fJobDate->setDate(QDate::currentDate());
    fDelivery->setDate(QDate::currentDate().addDays(3));
    // The method is reset before loadCombos(), which passes the method's key on when it maps the
    // account.
    fPayMethod->setCurrentIndex(0);
    loadCombos();
    // Called directly, since setChecked() on a button that is already checked emits no toggled
    // signal.
    onRepairTypeChanged();
}

// Gives an index into fCustomer, or a negative number when there is no entry to select, so callers
// test for >= 0. The index holds only until the box is filled again.
int JobSheetWidget::customerEntry(const QString& customerId)
{
    if (customerId.isEmpty())
        return -1;
    // The walk-in customer is the first entry; the picker would add it a second time.
    const int found = fCustomer->findData(customerId, Qt::UserRole, Qt::MatchExactly);
    return found >= 0 ? found : customerPicker->entryOf(customerId);
}

// Refills the customer, device, technician and account boxes, which discards their selections.
// Stored values must therefore be selected after this call.
void JobSheetWidget::loadCombos()
{
    DatabaseManager& db = DatabaseManager::instance();
    {
        // The block lasts to the closing brace, so the reload and the index changes don't reach
        // listeners one by one. The device list for the final customer is then loaded once,
        // explicitly.
        const QSignalBlocker block(fCustomer);
        // The walk-in entry first, then one page of the newest customers; the others come
        // up as the user types, so opening the form costs the same in any shop.
        fCustomer->setCurrentIndex(0);
        customerPicker->reload();
        const QString walkingId = db.ensureWalkingCustomer();
        if (!walkingId.isEmpty()) {
            // Runs from the end because removing an entry shifts the later ones down: if entry 2
            // of 4 goes, old entry 3 lands on 2 and has already been checked. Entry 0 is left out,
            // as it becomes the walk-in customer itself.
            for (int i = fCustomer->count() - 1; i > 0; --i) {
                if (fCustomer->itemData(i, Qt::UserRole).toString() == walkingId)
                    fCustomer->removeItem(i);
            }
            fCustomer->setItemText(0, QStringLiteral("Walking Customer"));
            fCustomer->setItemData(0, walkingId, Qt::UserRole);
        }
        fCustomer->setCurrentIndex(0);
        // Puts the entry's name in the line edit, so that text left from an earlier search doesn't
        // stand beside the walk-in customer.
        fCustomer->lineEdit()->setText(fCustomer->itemText(0));
    }
    loadDevicesForCustomer(fCustomer->itemData(0, Qt::UserRole).toString(), QString());

    fTech->clear();
    fTech->addItem(QStringLiteral("— Assign —"), QString());
    RoleManager& roles = RoleManager::instance();
    QStringList technicianRoleIds;
    for (const QVariantMap& role : roles.roles(true, 0)) {
        const QString id = jobText(role, "id").trimmed();
        // A role counts when either its id or its name is "technician" in any letter case. Ids are
        // kept in lower case because the employees' role_id is lowered before it is compared.
        if (id.compare(QLatin1String("technician"), Qt::CaseInsensitive) == 0
            || jobText(role, "name").trimmed().compare(QLatin1String("Technician"), Qt::CaseInsensitive) == 0)
            technicianRoleIds << id.toLower();
    }
    int roleUsers = 0;
    if (!technicianRoleIds.isEmpty()) {
        for (const QVariantMap& e : roles.employees(true, false, 0)) {
            const QString uid = jobText(e, "uid").trimmed();
            const QString name = jobText(e, "name").trimmed();
            // A record without a status field counts as active, but one whose status is present
            // and blank does not and is skipped.
            const QString status = e.contains(QStringLiteral("status")) ? jobText(e, "status") : QStringLiteral("active");
            if (uid.isEmpty() || name.isEmpty() || !technicianRoleIds.contains(jobText(e, "role_id").trimmed().toLower())
                || status.compare(QLatin1String("active"), Qt::CaseInsensitive) != 0)
                continue;
            fTech->addItem(name, uid);
            fTech->setItemData(fTech->count() - 1, name, kJobTechNameRole);
            ++roleUsers;
        }
    }
    // The technician records are used only if no employee qualified. The two sources are never
    // mixed, so a person held in both isn't listed twice.
    if (roleUsers == 0) {
        for (const QVariantMap& t : db.getAllTechnicians(QString(), -1, 0)) {
            // A missing is_active reads as 0 here, so such a record is left out, unlike an
            // employee without a status.
            if (t.value(QStringLiteral("is_active")).toInt() == 0)
                continue;
            const QString name = jobText(t, "name");
            fTech->addItem(name, jobText(t, "employee_id"));
            fTech->setItemData(fTech->count() - 1, name, kJobTechNameRole);
        }
    }
    // A count of 1 means only the placeholder is there. The owner is then offered, with the name
    // role holding the name without the "(Owner)" mark.
    if (fTech->count() == 1) {
        const QVariantMap owner = roles.ownerAsTechnician();
        if (!owner.isEmpty()) {
            fTech->addItem(QStringLiteral("%1  (Owner)").arg(jobText(owner, "name")), jobText(owner, "uid"));
            fTech->setItemData(fTech->count() - 1, jobText(owner, "name"), kJobTechNameRole);
        }
    }
    // Has to wait until the list is complete, as a name can only be found twice once every entry
    // is in.
    tellApartSameNames(fTech);
    fTech->setCurrentIndex(0);

    fAccount->clear();
    fAccount->addItem(QStringLiteral("— Select account —"), 0);
    for (const QVariantMap& a : db.getOpenAccounts()) {
        // An account with an unknown balance is added by its own route, since a missing number
        // would read as 0 and look like an empty account.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(fAccount, a);
            continue;
        }
        // Rounded to whole taka for the label only: 1249.6 is shown as 1250.
        const double balance = std::round(a.value(QStringLiteral("balance")).toDouble());
        fAccount->addItem(QStringLiteral("%1  (৳ %2)").arg(jobText(a, "name"), QString::number(balance, 'f', 0)),
                          a.value(QStringLiteral("id")).toInt());
    }
    applyPaymentAccountMapping(fAccount, ComboKeys::key(fPayMethod));
}

// Signals stay blocked for the whole method, so whoever calls it must refresh the device strip if
// it is to match the new list.
void JobSheetWidget::loadDevicesForCustomer(const QString& customerId, const QString& selectDeviceId)
{
    const QSignalBlocker block(fDevice);
    fDevice->clear();
    if (customerId.isEmpty()) {
        fDevice->addItem(QStringLiteral("— Select customer first —"), QString());
        return;
    }
    fDevice->addItem(QStringLiteral("— Select device —"), QString());
    for (const QVariantMap& d : DatabaseManager::instance().getDevicesByCustomer(customerId))
        fDevice->addItem(DeviceLabel::withIdentity(jobText(d, "brand"), jobText(d, "model"), jobText(d, "serial_number"),
                                                   jobText(d, "imei")),
                         jobText(d, "device_id"));
    // Entry 0 is the placeholder, so only a higher index is a real device. A match at 3 selects 3;
    // a device not listed for this customer gives -1 and falls back to 0.
    const int index = selectDeviceId.isEmpty() ? -1 : fDevice->findData(selectDeviceId, Qt::UserRole, Qt::MatchExactly);
    fDevice->setCurrentIndex(index > 0 ? index : 0);
}

// Expects clearForm() to have just run: the warranty text, for one, is set only when the job has a
// status, so an older text would otherwise stay.
void JobSheetWidget::fillFormFromJob(const QVariantMap& j)
{
    editingJob = j;
    editingJobId = jobText(j, "job_id");
    fIdEdit->setText(editingJobId);
    const QString type = jobText(j, "repair_type");
    // Matches part of the text in any letter case. Anything that fits neither warranty kind, an
    // empty type included, becomes non-warranty.
    if (type.contains(QLatin1String("Warranty Free"), Qt::CaseInsensitive))
        rbWarrantyFree->setChecked(true);
    else if (type.contains(QLatin1String("Paid Warranty"), Qt::CaseInsensitive))
        rbPaidWarranty->setChecked(true);
    else
        rbNonWarranty->setChecked(true);
    // The invoice number is preferred and the serial used only without one; onCheckWarranty() can
    // search for either.
    fSearchInvoiceSerial->setText(jobText(j, "sale_invoice").isEmpty() ? jobText(j, "sale_serial") : jobText(j, "sale_invoice"));
    fProductName->setText(jobText(j, "product_name"));
    if (!jobText(j, "warranty_status").isEmpty()) {
        // The stored status is data: shown as it is, never as markup.
        fWarrantyResult->setTextFormat(Qt::PlainText);
        fWarrantyResult->setText(jobText(j, "warranty_status"));
        fWarrantyResult->show();
    }
    fProblem->setPlainText(jobText(j, "problem"));
    fDiagnosis->setPlainText(jobText(j, "diagnosis"));
    fNotes->setPlainText(jobText(j, "notes"));
    fCost->setValue(j.value(QStringLiteral("estimated_cost")).toDouble());
    // The advance stands in only when no paid amount is stored: paid 800 with advance 500 shows
    // 800, paid 0 with advance 500 shows 500.
    const double paid = j.value(QStringLiteral("paid_amount")).toDouble();
    fPaid->setValue(paid > 0 ? paid : j.value(QStringLiteral("advance")).toDouble());
    // What was paid is money in an account: an edit does not change it. Further money
    // comes in through the due collection, which posts it.
    fPaid->setEnabled(false);
    for (QPushButton* chip : advanceChips)
        chip->setEnabled(false);
    const QDate jobDate = jobStoredDate(j.value(QStringLiteral("job_date")));
    fJobDate->setDate(jobDate.isValid() ? jobDate : QDate::currentDate());
    const QDate delivery = jobStoredDate(j.value(QStringLiteral("delivery_date")));
    fDelivery->setDate(delivery.isValid() ? delivery : QDate::currentDate().addDays(3));
    // Stored words are read as keys; a file written in Bangla mode holds the Bengali one.
    if (!ComboKeys::select(fPriority, jobText(j, "priority")))
        fPriority->setCurrentIndex(1);
    if (!ComboKeys::select(fStatus, jobText(j, "status")))
        fStatus->setCurrentIndex(0);
    ComboKeys::select(fPayMethod, jobText(j, "payment_method"));
    fPayMethod->setEnabled(false);
    const QString customerId = jobText(j, "customer_id");
    const int cust = customerEntry(customerId);
    if (cust >= 0)
        fCustomer->setCurrentIndex(cust);
    // Follows the customer choice and names the stored device, because a reload without a device
    // id would go back to the placeholder.
    loadDevicesForCustomer(customerId, jobText(j, "device_id"));
    const QString techId = jobText(j, "technician_id");
    const int tech = techId.isEmpty() ? -1 : fTech->findData(techId, Qt::UserRole, Qt::MatchExactly);
    if (tech >= 0) {
        fTech->setCurrentIndex(tech);
    } else if (!techId.isEmpty()) {
        // A technician who is no longer listed is added back, so that opening an old job doesn't
        // lose its assignment. The name role gets the stored name, even if blank, and not the
        // "Former technician" label.
        const QString name = jobText(j, "technician_name").trimmed();
        fTech->addItem(name.isEmpty() ? QStringLiteral("Former technician") : name, techId);
        fTech->setItemData(fTech->count() - 1, name, kJobTechNameRole);
        fTech->setCurrentIndex(fTech->count() - 1);
    }
    // Comes after the mapping done in loadCombos(), so the account the job was stored with wins
    // over the one mapped to a payment method. A job without an account reads as 0, which is the
    // placeholder's value.
    const int account = fAccount->findData(j.value(QStringLiteral("account_id")).toInt(), Qt::UserRole, Qt::MatchExactly);
    if (account >= 0)
        fAccount->setCurrentIndex(account);
    fAccount->setEnabled(false);
    onRepairTypeChanged();
}

// Rebuilds the strip from the database on each call and hides it when no customer is selected or
// the id isn't found.
void JobSheetWidget::updateCustomerInfo()
{
    if (!fCustInfo)
        return;
    const QString id = fCustomer->currentData(Qt::UserRole).toString();
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap c = id.isEmpty() ? QVariantMap() : db.getCustomer(id);
    if (c.isEmpty()) {
        fCustInfo->hide();
        return;
    }
    const QString phone = jobText(c, "phone");
    // The counter's own default customer is named by the program, so it reads in the
    // window's language; every other name is the shop's.
    const QString name = jobText(c, "name");
    const QString shownName = name == QLatin1String("Walking Customer") ? LanguageManager::currentText(name) : name;
    // The strip is built as markup, so stored text is escaped: "A & B" goes in as "A &amp; B".
    // Both values are passed to one arg() call, which keeps a "%2" inside a name from being taken
    // for a placeholder.
    QString html = QStringLiteral("<b>%1</b>  &nbsp;·&nbsp; %2")
                       .arg(shownName.toHtmlEscaped(),
                            phone.isEmpty() ? LanguageManager::currentText(QStringLiteral("No phone"))
                                            : phone.toHtmlEscaped());
    if (!jobText(c, "address").isEmpty())
        html += QStringLiteral(" &nbsp;·&nbsp; ") + jobText(c, "address").toHtmlEscaped();
    // Amounts up to 0.5 are left out, as they would hardly show in whole taka: 0.4 gives no line,
    // 0.6 gives ৳ 1. A negative balance gives none either.
    const double due = db.getCustomerDue(id);
    if (due > 0.5)
        html += QStringLiteral("<br><span style='color:#b91c1c;font-weight:700;'>%1</span>")
                    .arg(LanguageManager::currentText(QStringLiteral("Previous due: ৳ %1"))
                             .arg(QLocale().toString(due, 'f', 0))
                             .toHtmlEscaped());
    fCustInfo->setText(html);
    fCustInfo->show();
}

void JobSheetWidget::updateDeviceInfo()
{
    if (!fDeviceInfo)
        return;
    const QString id = fDevice->currentData(Qt::UserRole).toString();
    const QVariantMap d = id.isEmpty() ? QVariantMap() : DatabaseManager::instance().getDevice(id);
    if (d.isEmpty()) {
        fDeviceInfo->hide();
        return;
    }
    QStringList lines;
    const QString imei = jobText(d, "imei");
    const QString serial = jobText(d, "serial_number");
    // Serial and IMEI bring their own separator and label, so a device lacking one shows no empty
    // "S/N:" or dangling dot.
    lines << QStringLiteral("<b>%1</b>%2%3")
                 .arg(jobText(d, "category").toHtmlEscaped(),
                      serial.isEmpty() ? QString() : QStringLiteral(" &nbsp;·&nbsp; S/N: ") + serial.toHtmlEscaped(),
                      imei.isEmpty() ? QString() : QStringLiteral(" &nbsp;·&nbsp; IMEI: ") + imei.toHtmlEscaped());
    if (!jobText(d, "accessories").isEmpty())
        lines << QStringLiteral("Accessories: ") + DeviceAccessories::asKeys(jobText(d, "accessories")).toHtmlEscaped();
    if (!jobText(d, "physical_condition").isEmpty())
        lines << QStringLiteral("Condition: ") + jobText(d, "physical_condition").toHtmlEscaped();
    fDeviceInfo->setText(lines.join(QStringLiteral("<br>")));
    fDeviceInfo->show();
}

void JobSheetWidget::onCheckWarranty()
{
    const QString q = fSearchInvoiceSerial->text().trimmed();
    if (q.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Search"), QStringLiteral("Enter Invoice No or Serial Number."));
        fSearchInvoiceSerial->setFocus();
        return;
    }
    const QList<QVariantMap> rows = RepairJobs::findSoldProductByInvoiceOrSerial(q);
    if (rows.isEmpty()) {
        // The typed text comes back as text, never as markup.
        fWarrantyResult->setTextFormat(Qt::PlainText);
        fWarrantyResult->setText(QStringLiteral("No sold product found for: ") + q);
        fWarrantyResult->setStyleSheet(QStringLiteral("QLabel { background:#fef2f2; border:1px solid #fecaca; "
                                                      "border-radius:8px;  padding:10px 12px; font-size:13px; "
                                                      "color:#b91c1c; }"));
        fWarrantyResult->show();
        // Drops the product of an earlier search, so that a failed one doesn't leave it attached
        // to the job.
        selectedSoldProduct.clear();
        return;
    }
    // The first row is the fallback; the loop looks for a serial or invoice equal to the typed
    // text. For "INV-12", rows INV-120 and INV-12 give the second. If one invoice has several
    // rows, its first is taken.
    QVariantMap chosen = rows.first();
    for (const QVariantMap& row : rows) {
        if (jobText(row, "serial_no").compare(q, Qt::CaseInsensitive) == 0
            || jobText(row, "sale_id").compare(q, Qt::CaseInsensitive) == 0) {
            chosen = row;
            break;
        }
    }
    applySoldProduct(chosen);
}

// Keeps the whole row in selectedSoldProduct, shows it as a card and copies the product name and
// customer into the form.
void JobSheetWidget::applySoldProduct(const QVariantMap& row)
{
    selectedSoldProduct = row;
    const bool active = row.value(QStringLiteral("warranty_active")).toBool();
    const QString serial = jobText(row, "serial_no");
    // Set each time because a failed search or a loaded job leaves the label on plain text, where
    // the tags would appear as typed. The stored values are escaped for the same reason the
    // customer strip's are.
    fWarrantyResult->setTextFormat(Qt::RichText);
    fWarrantyResult->setText(
        QStringLiteral("<b>%1</b><br>Invoice: %2 &nbsp;|&nbsp; Serial: %3<br>Customer: %4 (%5)<br>Sale Date: %6"
                       "<br>Warranty: <b style='color:%7'>%8</b>")
            .arg(jobText(row, "item_name").toHtmlEscaped(), jobText(row, "sale_id").toHtmlEscaped(),
                 serial.isEmpty() ? QStringLiteral("—") : serial.toHtmlEscaped(),
                 jobText(row, "customer_name").toHtmlEscaped(), jobText(row, "customer_phone").toHtmlEscaped(),
                 jobText(row, "sale_date").left(10).toHtmlEscaped(),
                 active ? QStringLiteral("#059669") : QStringLiteral("#b91c1c"),
                 jobText(row, "warranty_status").toHtmlEscaped()));
    fWarrantyResult->setStyleSheet(QStringLiteral("QLabel { background:%1; border:1px solid %2; border-radius:8px;  "
                                                  "padding:10px 12px; font-size:13px; color:#1e293b; }")
                                       .arg(active ? QStringLiteral("#ecfdf5") : QStringLiteral("#fef2f2"),
                                            active ? QStringLiteral("#a7f3d0") : QStringLiteral("#fecaca")));
    fWarrantyResult->show();
    fProductName->setText(jobText(row, "item_name"));
    // A sale without a customer id gives -1 and leaves the current customer selected.
    const int cust = customerEntry(jobText(row, "customer_id"));
    if (cust >= 0)
        fCustomer->setCurrentIndex(cust);
    // Only a notice: the product remains selected and the form filled, so the job can go on as
    // another kind of repair.
    if (!active)
        Dialogs::information(this, QStringLiteral("Warranty"),
                             QStringLiteral("This product's warranty is not active.\nYou can still create a "
                                            "Non-Warranty or Paid repair."));
    updateCostVisibility();
}
