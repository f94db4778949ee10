// The contract between the form and the contracts data: the header the form hands over
// (with the cart as `items_json`), a stored Draft loaded back, saving a Draft, and the
// confirmation that stores the Draft and then sells, links and confirms it in one
// transaction before the invoice preview and the customer's text message.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "installment/emicalculator.h"
#include "pages/installment/installmentdocsui.h"
#include "pages/installment/installmentwidget_p.h"
#include "auth/smshelper.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <cmath>

namespace {

// Dates go into the contract header and the sale header in this pattern, and fillFormFromContract
// parses them back with it. Stored dates that no longer match the pattern parse as invalid, and
// the date boxes then keep whatever they showed.
const QString kInstSaveDateFormat = QStringLiteral("yyyy-MM-dd");

QString instItemsJson(const QList<QVariantMap>& lines)
{
    QJsonArray array;
    for (const QVariantMap& line : lines)
        array.append(QJsonObject::fromVariantMap(line));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// What the sale carries of each cart line; the discount is inside the line total.
QList<QVariantMap> instSaleLines(const QList<QVariantMap>& cart)
{
    // Cart keys that go to the sale under the same name. A key missing here never reaches
    // createSale, so a new cart field the sale needs has to be added. The serial numbers are
    // handled apart because their name and shape change.
    static const char* const kCopied[] = {"item_id",         "item_name",       "sku",        "qty",
                                          "unit_price",      "sale_qty",        "sale_unit_id", "conversion_rate",
                                          "sale_unit_price", "sale_unit_short", "line_total", "warranty_id",
                                          "warranty_label"};
    QList<QVariantMap> lines;
    lines.reserve(cart.size());
    for (const QVariantMap& item : cart) {
        QVariantMap line;
        // A key the cart line lacks is still inserted, with an invalid QVariant, so each sale line
        // has the same set of keys.
        for (const char* key : kCopied)
            line.insert(QLatin1String(key), item.value(QLatin1String(key)));
        // The cart holds a list under "serials" and the sale one string under "serial_no": the
        // entries A1 and A2 become "A1, A2", and no serials become an empty string.
        line.insert(QStringLiteral("serial_no"), item.value(QStringLiteral("serials")).toStringList().join(QStringLiteral(", ")));
        lines.append(line);
    }
    return lines;
}

// The form's header as a Draft is stored: nothing paid yet, the whole obligation open.
QVariantMap instDraftHeader(QVariantMap header)
{
    // The map is taken by value, so these keys replace those in a copy and the caller's header
    // stays as it was. Both saving and confirming go through here, so a contract is written as a
    // Draft even when it is confirmed a moment later.
    header.insert(QStringLiteral("status"), QStringLiteral("Draft"));
    header.insert(QStringLiteral("amount_paid"), 0.0);
    // Nothing is paid on a Draft, so the open balance equals the obligation: 12000 to pay gives
    // 12000 outstanding, whatever "outstanding" held before.
    header.insert(QStringLiteral("outstanding"), header.value(QStringLiteral("total_obligation")).toDouble());
    return header;
}

// Result of instSellAndConfirm. Test ok first: after a refused link, confirmation or commit,
// saleId can still hold the id of a sale that was not committed. saleFailed is set when createSale
// itself refuses and just picks the title of the error box.
struct InstConfirmOutcome
{
    bool ok = false;
    bool saleFailed = false;
    QString saleId;
    QString error;
};

// The sale, its link and the confirmation (with the down payment's posting) commit
// together or not at all, so a refusal at any step leaves no sale, no stock movement and no
// posting beside the Draft, and a second attempt has nothing to double. The transaction is
// closed before the caller shows anything.
InstConfirmOutcome instSellAndConfirm(DatabaseManager& dm, const QString& contractId, const QString& existingSaleId,
                                      const QVariantMap& saleHeader, const QList<QVariantMap>& saleLines)
{
    InstConfirmOutcome out;
    // Prefers the text a call handed back and falls back to the manager's last error, so it must
    // run right after the failing call, before another one can replace that error.
    const auto lastOr = [&dm](const QString& text) { return text.isEmpty() ? dm.lastError() : text; };
    TransactionGuard tx(dm.database(), QStringLiteral("installment_page_confirm"));
    // If the transaction did not start, nothing may be written, since the steps below could then
    // no longer be undone as one.
    if (!tx.isActive()) {
        out.error = tx.error();
        return out;
    }
    QString error;
    // A sale passed in is reused and createSale is skipped; an empty id means the sale is made
    // here, inside the transaction.
    out.saleId = existingSaleId;
    if (out.saleId.isEmpty()) {
        out.saleId = dm.createSale(saleHeader, saleLines, &error);
        if (out.saleId.isEmpty()) {
            out.saleFailed = true;
            out.error = lastOr(error);
            return out;
        }
    }
    // Linking goes first because the confirmation receives the contract id alone and no sale id.
    // The || stops at the first refusal, so error holds the text of the step that failed.
    if (!dm.linkInstallmentSale(contractId, out.saleId, &error) || !dm.confirmInstallmentContract(contractId, &error)) {
        out.error = lastOr(error);
        return out;
    }
    // The returns above leave with the guard uncommitted, and that is what undoes a sale already
    // created when the link or the confirmation is refused. ok is set after a successful commit
    // and nowhere else.
    if (!tx.commit()) {
        out.error = tx.error();
        return out;
    }
    out.ok = true;
    return out;
}

} // namespace

// Answers whether a branch is selected that may be written, and shows the reason itself when not,
// so callers simply return on false. The branch id is not needed here, hence the nullptr.
bool InstallmentWidget::mayWriteHere(const QString& title)
{
    QString error;
    if (DatabaseManager::instance().selectedBranchForWrite(nullptr, &error))
        return true;
    Dialogs::warning(this, title, error);
    return false;
}

// Reads the form into the map that createInstallmentContract and updateInstallmentDraft store,
// then runs the calculator for the totals. A widget that does not exist yields a default instead
// of a crash. It reports no problem of its own: both callers in this file first run
// buildScheduleFromCalculator(true) and stop when it returns no rows, so the totals here come from
// terms already accepted.
QVariantMap InstallmentWidget::buildHeaderFromForm() const
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap header;
    const QString customerId = customerCombo ? customerCombo->currentData(Qt::UserRole).toString() : QString();
    // The name is looked for in order: the typed text, the name stored with the box's entry, the
    // customer record, and last the entry's visible text. Each later source is tried only while
    // the name is still empty, so a typed name wins over the record.
    QString name = customerNameEdit ? customerNameEdit->text().trimmed() : QString();
    if (name.isEmpty() && customerCombo)
        name = customerCombo->currentData(Qt::UserRole + 2).toString().trimmed();
    // The box's entries carry the id alone: the name then comes from the customer record.
    if (name.isEmpty() && !customerId.trimmed().isEmpty())
        name = dm.getCustomer(customerId).value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty() && customerCombo)
        name = customerCombo->currentText();
    header.insert(QStringLiteral("customer_id"), customerId);
    header.insert(QStringLiteral("customer_name"), name);
    header.insert(QStringLiteral("customer_phone"), customerPhoneEdit ? customerPhoneEdit->text().trimmed() : QString());
    // Carries the link of a reopened Draft along; without it an update would hand over a header
    // with an empty sale id.
    header.insert(QStringLiteral("sale_id"), linkedSaleId);
    header.insert(QStringLiteral("sale_total"), saleTotalSpin ? saleTotalSpin->value() : 0.0);
    header.insert(QStringLiteral("down_payment"), downPaymentSpin ? downPaymentSpin->value() : 0.0);
    header.insert(QStringLiteral("interest_method"),
                  interestMethodCombo ? interestMethodCombo->currentData().toString() : QStringLiteral("None"));
    header.insert(QStringLiteral("annual_rate"), rateSpin ? rateSpin->value() : 0.0);
    header.insert(QStringLiteral("installment_count"), countSpin ? countSpin->value() : 0);
    header.insert(QStringLiteral("payment_frequency"),
                  freqCombo ? freqCombo->currentData().toString() : QStringLiteral("Monthly"));
    header.insert(QStringLiteral("custom_interval_days"), customDaysSpin ? customDaysSpin->value() : 30);
    header.insert(QStringLiteral("contract_start_date"),
                  startDateEdit ? startDateEdit->date().toString(kInstSaveDateFormat) : QString());
    header.insert(QStringLiteral("first_due_date"),
                  firstDueEdit ? firstDueEdit->date().toString(kInstSaveDateFormat) : QString());
    header.insert(QStringLiteral("notes"), notesEdit ? notesEdit->text() : QString());
    header.insert(QStringLiteral("items_json"), instItemsJson(cartLines));

    // The totals belong to the same terms as the schedule that goes with them.
    EmiCalculator::Input in = EmiCalculator::fromMap(header);
    // The fields below are set from the header again after fromMap, so the calculation follows the
    // form's values. They must stay in step with buildScheduleFromCalculator, which fills its own
    // Input from the same widgets; a difference would store totals that do not match the rows.
    in.saleTotal = header.value(QStringLiteral("sale_total")).toDouble();
    in.downPayment = header.value(QStringLiteral("down_payment")).toDouble();
    in.method = EmiCalculator::methodFromString(header.value(QStringLiteral("interest_method")).toString());
    in.annualRatePercent = header.value(QStringLiteral("annual_rate")).toDouble();
    in.installmentCount = header.value(QStringLiteral("installment_count")).toInt();
    in.frequency = EmiCalculator::frequencyFromString(header.value(QStringLiteral("payment_frequency")).toString());
    in.customIntervalDays = header.value(QStringLiteral("custom_interval_days")).toInt();
    // Taken from the date box itself rather than from the header's text; without the box it is an
    // invalid date.
    in.firstDueDate = firstDueEdit ? firstDueEdit->date() : QDate();
    in.upfrontFees = 0;
    const EmiCalculator::ScheduleResult result = EmiCalculator::generate(in);
    header.insert(QStringLiteral("financed_principal"), result.financedPrincipal);
    header.insert(QStringLiteral("total_interest"), result.totalInterest);
    header.insert(QStringLiteral("total_obligation"), result.totalPayable);
    header.insert(QStringLiteral("outstanding"), result.totalPayable);
    return header;
}

// Loads a stored contract into the form. The order matters: the page before its widgets, the
// customer list before the pick, the cart before the stored terms, and the stored schedule last,
// because each step may overwrite what the earlier ones showed.
void InstallmentWidget::fillFormFromContract(const QString& contractId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap contract = dm.getInstallmentContract(contractId);
    // An unknown contract leaves before the page or the editing state is touched.
    if (contract.isEmpty())
        return;
    builtPage(InstPage::kFormPage);
    // These two ids steer the later saves: a non-empty editingContractId makes them update this
    // contract instead of creating one, and linkedSaleId lets the confirmation find a sale that
    // already exists.
    editingContractId = contractId;
    linkedSaleId = contract.value(QStringLiteral("sale_id")).toString();
    loadCustomers();
    if (formTitle)
        formTitle->setText(QStringLiteral("Edit Draft Installment Sale"));
    if (lblContractNo) {
        const QString number = contract.value(QStringLiteral("contract_no")).toString();
        lblContractNo->setText(number.isEmpty() ? QStringLiteral("INST-DRAFT") : number);
    }
    // The pick fills the name, phone and due from the customer's record and prices the
    // cart there is now, which the stored lines replace next.
    selectCustomer(contract.value(QStringLiteral("customer_id")).toString());

    cartLines.clear();
    // Text that is not valid JSON gives a null document, which is no array, so the cart simply
    // stays empty; array elements that are not objects are skipped.
    const QJsonDocument items = QJsonDocument::fromJson(contract.value(QStringLiteral("items_json")).toString().toUtf8());
    if (items.isArray()) {
        for (const QJsonValue& element : items.array()) {
            if (element.isObject())
                cartLines.append(element.toObject().toVariantMap());
        }
    }
    refreshProductCart();

    if (notesEdit)
        notesEdit->setText(contract.value(QStringLiteral("notes")).toString());
    // Set after the cart has been refreshed, so the stored total is the value that stays in the
    // box.
    if (saleTotalSpin)
        saleTotalSpin->setValue(contract.value(QStringLiteral("sale_total")).toDouble());
    if (downPaymentSpin)
        downPaymentSpin->setValue(contract.value(QStringLiteral("down_payment")).toDouble());
    if (rateSpin)
        rateSpin->setValue(contract.value(QStringLiteral("annual_rate")).toDouble());
    if (countSpin)
        countSpin->setValue(contract.value(QStringLiteral("installment_count")).toInt());
    if (freqCombo) {
        // findData gives -1 for a value the box does not offer; the current choice is then kept
        // rather than cleared.
        const int at = freqCombo->findData(contract.value(QStringLiteral("payment_frequency")).toString());
        if (at >= 0)
            freqCombo->setCurrentIndex(at);
    }
    // A missing or zero interval leaves the box at its present value.
    if (customDaysSpin && contract.value(QStringLiteral("custom_interval_days")).toInt() > 0)
        customDaysSpin->setValue(contract.value(QStringLiteral("custom_interval_days")).toInt());
    // The first ten characters drop a time part: "2024-03-15T00:00:00" becomes "2024-03-15". An
    // empty or malformed date is invalid and leaves the box alone.
    const QDate start =
        QDate::fromString(contract.value(QStringLiteral("contract_start_date")).toString().left(10), kInstSaveDateFormat);
    if (startDateEdit && start.isValid())
        startDateEdit->setDate(start);
    const QDate firstDue =
        QDate::fromString(contract.value(QStringLiteral("first_due_date")).toString().left(10), kInstSaveDateFormat);
    if (firstDueEdit && firstDue.isValid())
        firstDueEdit->setDate(firstDue);
    if (interestMethodCombo) {
        const int at = interestMethodCombo->findData(contract.value(QStringLiteral("interest_method")).toString());
        if (at >= 0)
            interestMethodCombo->setCurrentIndex(at);
    }
    // The stored schedule, over the live preview of the restored terms.
    updateSchedulePreview(dm.getInstallmentSchedule(contractId));
}

// Checks the right to write, the customer, the cart and the terms, in that order, then updates the
// open Draft or creates a new one. Nothing is sold or posted here.
void InstallmentWidget::onSaveDraft()
{
    const bool editing = !editingContractId.isEmpty();
    // The || chain stops at the first refusal. commitCartEditors comes before cartLines and the
    // total are read below, so those checks see the cart after it has run.
    if (!requireModuleAction(this, QStringLiteral("sales"), editing ? QStringLiteral("edit") : QStringLiteral("create"))
        || !mayWriteHere(QStringLiteral("Error")) || !commitCartEditors())
        return;
    // What counts is the id behind the chosen entry; a name that is merely typed does not pass.
    if (!customerCombo || customerCombo->currentData(Qt::UserRole).toString().trimmed().isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Select a valid customer from the customer list."));
        return;
    }
    if (cartLines.isEmpty() || !saleTotalSpin || saleTotalSpin->value() <= 0) {
        Dialogs::warning(this, QStringLiteral("Validation"),
                         QStringLiteral("Select at least one product and add it to the cart before creating an "
                                        "installment sale."));
        return;
    }
    // With true the calculator's refusal is shown in a dialog there, so an empty result needs no
    // second message here.
    const QList<QVariantMap> rows = buildScheduleFromCalculator(true);
    if (rows.isEmpty())
        return;
    QVariantMap header = instDraftHeader(buildHeaderFromForm());

    DatabaseManager& dm = DatabaseManager::instance();
    QString error;
    // The update reports a bool and the creation a new contract id, empty on failure; both are
    // reduced to one flag.
    const bool saved = editing ? dm.updateInstallmentDraft(editingContractId, header, rows, &error)
                               : !dm.createInstallmentContract(header, rows, &error).isEmpty();
    if (!saved) {
        Dialogs::critical(this, QStringLiteral("Error"), error.isEmpty() ? dm.lastError() : error);
        return;
    }
    Dialogs::information(this, QStringLiteral("Saved"),
                         editing ? QStringLiteral("Draft contract updated.") : QStringLiteral("Draft contract saved."));
    // Cleared so that the next contract saved from the form is created rather than written over
    // this one. On failure the id stays and a retry updates the same Draft.
    editingContractId.clear();
    setPage(InstPage::kListPage);
}

// Runs in three stages: checks that write nothing, the Draft stored on its own, then the sale and
// confirmation in one transaction. The form's ids are cleared only after the last stage succeeds,
// so a failed attempt can be repeated from the same form.
void InstallmentWidget::onConfirmContract()
{
    // The confirmation posts a sale: the right to create one, in a branch that may be
    // written, before anything is asked.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create"))
        || !mayWriteHere(QStringLiteral("Error")) || !commitCartEditors())
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString customerId = customerCombo ? customerCombo->currentData(Qt::UserRole).toString() : QString();
    if (customerId.trimmed().isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Validation"), QStringLiteral("Select a valid customer from the customer list."));
        if (customerCombo)
            customerCombo->setFocus();
        return;
    }
    if (cartLines.isEmpty() || !saleTotalSpin || saleTotalSpin->value() <= 0) {
        Dialogs::warning(this, QStringLiteral("Validation"),
                         QStringLiteral("Select at least one product and add it to the cart before confirming the "
                                        "installment sale."));
        if (productSearchEdit)
            productSearchEdit->setFocus();
        return;
    }
    const double downPayment = downPaymentSpin ? downPaymentSpin->value() : 0.0;
    // Missing data converts to 0, so ids below 1 mean no account was chosen. Without a down
    // payment that 0 is accepted and goes into the header as it is.
    const int accountId = comboAccount ? comboAccount->currentData().toInt() : 0;
    if (downPayment > InstPage::kMoneyEps && accountId < 1) {
        Dialogs::warning(this, QStringLiteral("Account required"),
                         QStringLiteral("পেমেন্ট একাউন্ট সিলেক্ট করুন।\nDown payment থাকলে Account নির্বাচন করতে হবে।"));
        if (comboAccount)
            comboAccount->setFocus();
        return;
    }
    const QList<QVariantMap> rows = buildScheduleFromCalculator(true);
    if (rows.isEmpty())
        return;
    QVariantMap header = instDraftHeader(buildHeaderFromForm());
    // The way and the account of the down payment are added here, before the Draft is stored:
    // confirmInstallmentContract is given the contract id alone, so they have to travel with the
    // contract.
    header.insert(QStringLiteral("down_payment_method"), m_payMethod);
    header.insert(QStringLiteral("down_payment_account_id"), accountId);

    // A Draft that already carries a sale (taken to a sale on another device, say) is
    // confirmed with that sale rather than with a second one, as long as it is still the
    // sale of this cart.
    QString existingSale;
    if (!linkedSaleId.trimmed().isEmpty()) {
        // A linked id whose sale can no longer be found leaves existingSale empty, and a new sale
        // is made and linked instead.
        const QVariantMap sale = dm.getSale(linkedSaleId.trimmed());
        if (!sale.isEmpty()) {
            // Totals are doubles, so they are compared within a tolerance. The absolute difference
            // catches both directions: a sale of 5000 differs by 200 from a cart of 4800 and from
            // one of 5200.
            if (std::fabs(sale.value(QStringLiteral("total")).toDouble() - saleTotalSpin->value()) > InstPage::kMoneyEps) {
                Dialogs::critical(this, QStringLiteral("Error"),
                                  QStringLiteral("This Draft is already linked to sale %1, whose total differs from "
                                                 "the cart. Delete that sale or put the cart back as it was sold.")
                                      .arg(linkedSaleId.trimmed()));
                return;
            }
            existingSale = linkedSaleId.trimmed();
        }
    }

    // The Draft is stored first, in its own transaction: a later refusal keeps it, and the
    // next attempt updates this Draft instead of creating another.
    QString error;
    if (editingContractId.isEmpty()) {
        const QString created = dm.createInstallmentContract(header, rows, &error);
        if (created.isEmpty()) {
            Dialogs::critical(this, QStringLiteral("Error"), error.isEmpty() ? dm.lastError() : error);
            return;
        }
        editingContractId = created;
    } else if (!dm.updateInstallmentDraft(editingContractId, header, rows, &error)) {
        Dialogs::critical(this, QStringLiteral("Error"), error.isEmpty() ? dm.lastError() : error);
        return;
    }
    // Copied because editingContractId is cleared after success, while the invoice and the message
    // still need the id.
    const QString contractId = editingContractId;

    QVariantMap saleHeader;
    saleHeader.insert(QStringLiteral("customer_id"), customerId);
    saleHeader.insert(QStringLiteral("customer_name"), header.value(QStringLiteral("customer_name")));
    saleHeader.insert(QStringLiteral("customer_phone"), customerPhoneEdit ? customerPhoneEdit->text().trimmed() : QString());
    // The sale is dated today, the day of confirmation, whatever start date the contract has.
    saleHeader.insert(QStringLiteral("sale_date"), QDate::currentDate().toString(kInstSaveDateFormat));
    // Subtotal and total are the same and the discount is zero because line discounts are already
    // inside the line totals; a discount given here would count twice.
    saleHeader.insert(QStringLiteral("subtotal"), saleTotalSpin->value());
    saleHeader.insert(QStringLiteral("discount"), 0.0);
    saleHeader.insert(QStringLiteral("total"), saleTotalSpin->value());
    saleHeader.insert(QStringLiteral("paid"), downPayment);
    // The down payment goes into the account with the contract's confirmation; on the sale it
    // is a record of its own, named by the contract.
    saleHeader.insert(QStringLiteral("_paid_source"), QStringLiteral("down_payment"));
    saleHeader.insert(QStringLiteral("payment_method"), QStringLiteral("Installment"));
    saleHeader.insert(QStringLiteral("notes"),
                      QStringLiteral("Installment contract; %1").arg(notesEdit ? notesEdit->text() : QString()));

    const InstConfirmOutcome outcome = instSellAndConfirm(dm, contractId, existingSale, saleHeader, instSaleLines(cartLines));
    if (!outcome.ok) {
        // This promise holds because the Draft was stored before instSellAndConfirm opened its
        // transaction.
        const QString kept = QStringLiteral("\n\nThe contract was kept as a Draft. Fix the problem and confirm again.");
        if (outcome.saleFailed)
            Dialogs::critical(this, QStringLiteral("Sale failed"), outcome.error + kept);
        else
            Dialogs::critical(this, QStringLiteral("Error"), outcome.error + kept);
        return;
    }

    editingContractId.clear();
    linkedSaleId.clear();
    setPage(InstPage::kListPage);
    // The invoice preview is the confirmation the user sees; the customer hears of the
    // contract once it is closed.
    InstallmentDocs::showContractInvoice(this, contractId);
    const double totalObligation = header.value(QStringLiteral("total_obligation")).toDouble();
    // Counts the schedule's rows, so a weekly plan with 10 payments gives 10 here.
    const int months = int(rows.size());
    // rows cannot be empty at this point, as an empty schedule returned earlier. If the first
    // installment is zero, the average stands in: 12000 over 12 rows gives 1000.
    double perInstallment = rows.first().value(QStringLiteral("amount_due")).toDouble();
    if (perInstallment <= 0 && months > 0)
        perInstallment = totalObligation / months;
    SmsHelper::notifyInstallmentCreated(customerPhoneEdit ? customerPhoneEdit->text().trimmed() : QString(),
                                        header.value(QStringLiteral("customer_name")).toString(), contractId,
                                        totalObligation, perInstallment, months);
}
