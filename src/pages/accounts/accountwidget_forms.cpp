// The account form (add and edit with the opening balance), the deposit and the link of a
// payment to an account: every one posts through the data layer in one transaction.

#include "pages/shared/listpagekit.h"
#include "pages/accounts/accountwidget.h"

#include "auth/employeeutil.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTime>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Handles to the form's input widgets, filled by buildAccountForm and read back after the dialog
// closes. The dialog owns the widgets, so the pointers hold only while it lives; both account
// forms keep it on the stack and read the fields before it goes out of scope. The opening balance
// travels apart from the other values, as a number of its own.
struct AccountFormFields
{
    QLineEdit* name = nullptr;
    QComboBox* type = nullptr;
    QComboBox* subType = nullptr;
    QLineEdit* number = nullptr;
    QLineEdit* note = nullptr;
    UiStyle::ZeroAwareDoubleSpinBox* opening = nullptr;
    QPushButton* save = nullptr;
};

// The one layout of the Add and Edit Account forms; Save keeps the dialog open on a blank name.
AccountFormFields buildAccountForm(QDialog* dlg, const QString& title, const QVariantMap& account)
{
    dlg->setWindowTitle(title);
    dlg->setMinimumWidth(440);
    auto* form = new QFormLayout(dlg);
    form->setSpacing(8);
    form->setContentsMargins(16, 14, 16, 14);
    AccountFormFields f;
    f.name = new QLineEdit(account.value(QStringLiteral("name")).toString(), dlg);
    f.name->setObjectName(QStringLiteral("accountName"));
    f.type = new QComboBox(dlg);
    f.type->setObjectName(QStringLiteral("accountType"));
    // The add form passes an empty map, so every lookup yields an empty string or 0, and an empty
    // stored type is what marks a new account below.
    const QString storedType = account.value(QStringLiteral("account_type")).toString();
    AccountCategories::loadAccountTypes(f.type, storedType);
    // Only a new account is moved to Asset; an edited one keeps its stored type. This has to be
    // settled before the sub type combo is made, since that combo is built from the type combo. A
    // list without Asset gives a negative index and leaves the selection alone.
    if (storedType.isEmpty()) {
        const int asset = ComboKeys::indexOf(f.type, QStringLiteral("Asset"));
        if (asset >= 0)
            f.type->setCurrentIndex(asset);
    }
    f.subType = AccountCategories::makeSubTypeCombo(f.type, account.value(QStringLiteral("sub_type")).toString());
    // The helper is not handed the dialog, so the combo is parented here; from then on the dialog
    // deletes it.
    f.subType->setParent(dlg);
    f.subType->setObjectName(QStringLiteral("accountSubType"));
    f.number = new QLineEdit(account.value(QStringLiteral("account_number")).toString(), dlg);
    f.number->setObjectName(QStringLiteral("accountNumber"));
    f.note = new QLineEdit(account.value(QStringLiteral("note")).toString(), dlg);
    f.note->setObjectName(QStringLiteral("accountNote"));
    f.opening = new UiStyle::ZeroAwareDoubleSpinBox(dlg);
    f.opening->setObjectName(QStringLiteral("accountOpening"));
    // The range must come before setValue: a Qt double spin box starts with a maximum of 99.99, so
    // a stored opening of 2500 would be cut to 99.99 and then saved that way.
    f.opening->setRange(0, 1e12);
    f.opening->setDecimals(2);
    UiStyle::applyMoneySpin(f.opening);
    f.opening->setValue(account.value(QStringLiteral("opening")).toDouble());
    form->addRow(QStringLiteral("Name *"), f.name);
    form->addRow(QStringLiteral("Account Type *"), f.type);
    form->addRow(QStringLiteral("Sub Type"), f.subType);
    form->addRow(QStringLiteral("Account Number"), f.number);
    form->addRow(QStringLiteral("Note"), f.note);
    form->addRow(QStringLiteral("Opening Balance"), f.opening);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, dlg);
    form->addRow(box);
    QObject::connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    // The click handler outlives this function, so it captures a copy of the widget pointer and
    // not the local struct.
    QLineEdit* nameField = f.name;
    f.save = box->button(QDialogButtonBox::Save);
    // The button's own click is handled and the box's accepted signal stays unconnected.
    // Connecting that signal to accept as well would close the dialog even when the name is blank.
    QObject::connect(f.save, &QPushButton::clicked, dlg, [dlg, nameField] {
        if (nameField->text().trimmed().isEmpty()) {
            Dialogs::warning(dlg, QStringLiteral("Validation"), QStringLiteral("Account name is required."));
            nameField->setFocus();
            return;
        }
        dlg->accept();
    });
    ListPageKit::compactFields(dlg);
    return f;
}

// Collects the text and combo values under the same keys that buildAccountForm reads, so a new
// field needs both sides. Text is trimmed, so a name of spaces counts as blank. The opening
// balance is left out because createAccount and updateAccount take it as a separate argument.
QVariantMap accountFormValues(const AccountFormFields& f)
{
    return {{QStringLiteral("name"), f.name->text().trimmed()},
            {QStringLiteral("account_type"), ComboKeys::key(f.type)},
            {QStringLiteral("sub_type"), ComboKeys::key(f.subType).trimmed()},
            {QStringLiteral("account_number"), f.number->text().trimmed()},
            {QStringLiteral("note"), f.note->text().trimmed()}};
}

// The branch's first cash account becomes the account of the Cash method, and its first bank
// account that of the Bank method, while the method has none: a new shop then sees its till
// chosen on every form without a visit to Settings -> Payment. A mapping the owner set is
// never replaced.
void mapFirstAccountOfItsKind(int accountId, const QString& subType)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // The whole sub type must equal the method name, ignoring case: "cash" matches Cash, while
    // "Bank Account" matches neither. A mapped id of 0 or less means the method has no account
    // yet. So if Cash has none, new account 12 is mapped to it; if Cash already points to 7, it
    // stays 7.
    for (const QString& method : {QStringLiteral("Cash"), QStringLiteral("Bank")}) {
        if (subType.compare(method, Qt::CaseInsensitive) == 0 && dm.mappedAccountForPayment(method) <= 0)
            dm.setMappedAccountForPayment(method, accountId);
    }
}

// True only when one concrete branch is current, the all-branches view is off and the branch is
// open to the user. An account is created under a single branch, so all three must hold.
bool authorizedBranchSelected()
{
    const int branchId = DatabaseManager::instance().currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    return branchId >= 1 && !ctx.isAllBranches() && ctx.canAccessBranch(branchId);
}

} // namespace

// Passes its arguments on unchanged and returns the data layer's result, with the reason for a
// failure in error. Money coming in is a credit: a deposit of 500 is sent as debit 0 and credit
// 500.
bool AccountWidget::addTransaction(int accountId, double debit, double credit, const QString& type,
                                   const QString& description, const QString& paymentMethod,
                                   const QString& reference, const QString& note, const QString& transactionTime,
                                   QString* error)
{
    return AccountChart::addAccountTransaction(accountId, debit, credit, type, description,
                                                             paymentMethod, reference, note, transactionTime, error);
}

// Runs as permission, form, branch check, create, method mapping, refresh. Each early return
// before createAccount leaves the data untouched.
void AccountWidget::showAddAccountDialog()
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("create")))
        return;
    QDialog dlg(this);
    const AccountFormFields f = buildAccountForm(&dlg, QStringLiteral("Add Account"), {});
    // The flag is cleared first, so the guide runs for one opening of the dialog only. It has to
    // start before exec, which blocks until the dialog closes.
    if (m_guideAccountPending) {
        m_guideAccountPending = false;
        startAccountDialogCoach(&dlg, f.name, f.type, f.subType, f.number, f.note, f.opening, f.save);
    }
    // The name is tested again so that a dialog accepted by some way other than the Save button
    // still cannot create a nameless account.
    if (Dialogs::exec(&dlg) != QDialog::Accepted || f.name->text().trimmed().isEmpty())
        return;
    if (!authorizedBranchSelected()) {
        Dialogs::warning(this, QStringLiteral("Branch Required"),
                         QStringLiteral("Select an authorized branch before creating an account."));
        return;
    }
    QString error;
    const int created = AccountChart::createAccount(accountFormValues(f), f.opening->value(), &error);
    // The result is the new account's id; anything below 1 means failure, and error carries the
    // text to show.
    if (created < 1) {
        Dialogs::warning(this, QStringLiteral("Error"), error);
        return;
    }
    // Needs the id of the stored account, so it can only follow a successful create.
    mapFirstAccountOfItsKind(created, ComboKeys::key(f.subType).trimmed());
    refreshAll();
}

// Returns true only after the update has succeeded. An unknown id, a cancel, a declined warning
// and a failed save all give false. It does not refresh any view itself, so the caller has to act
// on the result.
bool AccountWidget::editAccountDialog(QWidget* parent, int id)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap account = AccountChart::accountForEdit(id);
    if (account.isEmpty())
        return false;
    // Taken from the loaded record before the form opens, as the base for measuring the change.
    const double oldOpening = account.value(QStringLiteral("opening")).toDouble();
    QDialog dlg(parent);
    const AccountFormFields f = buildAccountForm(&dlg, QStringLiteral("Edit Account"), account);
    if (Dialogs::exec(&dlg) != QDialog::Accepted || f.name->text().trimmed().isEmpty())
        return false;
    const double newOpening = f.opening->value();
    // The field holds two decimals, so a real change is at least 0.01; a smaller difference is
    // floating point noise and must not trigger the balance check.
    if (std::fabs(newOpening - oldOpening) > 0.004) {
        // The current balance already contains the old opening, so it is swapped for the new one.
        // With a balance of 300, an old opening of 1000 and a new one of 500, the result is -200
        // and the user is asked. The -0.005 limit keeps a rounding remainder around zero from
        // counting as negative.
        const double projected = dm.getAccountBalance(id) + newOpening - oldOpening;
        if (projected < -0.005
            && Dialogs::question(parent, QStringLiteral("Opening Balance"),
                                 QStringLiteral("With this Opening Balance the account balance becomes %1 (negative), "
                                                "because the later transactions are larger than the new opening "
                                                "amount.\n\nSave anyway?")
                                     .arg(UiStyle::money(projected)))
                   != QMessageBox::Yes)
            return false;
    }
    QString error;
    if (!AccountChart::updateAccount(id, accountFormValues(f), newOpening, &error)) {
        Dialogs::warning(parent, QStringLiteral("Error"), error);
        return false;
    }
    return true;
}

// The dialog stays open until the posting succeeds, because the submit handler does the checks and
// the write itself. The refresh therefore runs only when a deposit was stored.
void AccountWidget::showDepositDialog(int accountId, const QString& accountName)
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("create")))
        return;
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Deposit"));
    dlg.setMinimumWidth(480);
    auto* outer = new QVBoxLayout(&dlg);
    outer->setSpacing(12);
    outer->setContentsMargins(20, 16, 20, 16);
    auto* header = new QFrame(&dlg);
    header->setObjectName(QStringLiteral("selectedBox"));
    header->setStyleSheet(QStringLiteral(
        "QFrame#selectedBox { background:#f8fafc; border:1px solid #e2e8f0; border-radius:8px; }"));
    auto* headerLay = new QHBoxLayout(header);
    headerLay->setContentsMargins(10, 8, 10, 8);
    // The label is rich text for its bold caption, so the account name is escaped; otherwise a
    // name containing < would be read as markup.
    auto* selected =
        new QLabel(QStringLiteral("<b>Selected Account:</b>  %1").arg(accountName.toHtmlEscaped()), header);
    selected->setTextFormat(Qt::RichText);
    headerLay->addWidget(selected);
    outer->addWidget(header);

    // Made without a parent because the dialog already has its outer layout; addLayout below hands
    // it over.
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);
    auto* account = new QComboBox(&dlg);
    account->setObjectName(QStringLiteral("depositAccount"));
    AccountCategories::fillAccountCombo(account);
    // This is only a preselection: the posting uses whichever account the combo shows at submit.
    // An id that is not in the list leaves the combo as it was filled.
    if (const int index = account->findData(accountId); index >= 0)
        account->setCurrentIndex(index);
    QDoubleSpinBox* amount = AccountTableKit::amountField(&dlg, QStringLiteral("depositAmount"));
    auto* method = new QComboBox(&dlg);
    method->setObjectName(QStringLiteral("depositMethod"));
    // The placeholder must stay the first entry, since the submit handler takes index 0 or lower
    // as no choice made.
    method->addItem(QStringLiteral("Please Select"), QString());
    const QStringList methods = DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Bank Transfer"), QStringLiteral("Cheque"),
         QStringLiteral("Online Payment"), QStringLiteral("POS Machine"), QStringLiteral("Mobile Banking"),
         QStringLiteral("Other")});
    for (const QString& m : methods)
        method->addItem(m, m);
    QDateEdit* date = AccountTableKit::todayField(&dlg, QStringLiteral("depositDate"));
    auto* note = new QTextEdit(&dlg);
    note->setObjectName(QStringLiteral("depositNote"));
    note->setPlaceholderText(QStringLiteral("Optional note / special comment..."));
    note->setMaximumHeight(80);
    note->setAcceptRichText(false);
    form->addRow(QStringLiteral("Deposit to:"), account);
    form->addRow(QStringLiteral("Amount: *"), amount);
    form->addRow(QStringLiteral("Deposit From:"), method);
    form->addRow(QStringLiteral("Date: *"), date);
    form->addRow(QStringLiteral("Note:"), note);
    outer->addLayout(form);

    QPushButton* submit = AccountTableKit::addCloseSubmitRow(&dlg, outer);
    ListPageKit::compactFields(&dlg);
    // Capturing the locals by reference works because exec below keeps this function running while
    // the button can be clicked. Showing the dialog without blocking would leave the references
    // dangling.
    connect(submit, &QPushButton::clicked, &dlg, [&] {
        const double value = amount->value();
        if (value <= 0) {
            Dialogs::warning(&dlg, QStringLiteral("Validation"), QStringLiteral("Amount must be greater than 0."));
            return;
        }
        if (method->currentIndex() <= 0) {
            Dialogs::warning(&dlg, QStringLiteral("Validation"), QStringLiteral("Please select Deposit From."));
            return;
        }
        const QString noteText = note->toPlainText().trimmed();
        // The description is built line by line: Deposit, who added it, then the note if there is
        // one. The note is also sent separately in its own argument.
        QString description = QStringLiteral("Deposit\nAdded By: %1").arg(currentEmployeeName());
        if (!noteText.isEmpty())
            description += QLatin1Char('\n') + noteText;
        // The user picks only the day; the time is the clock at submit, so a backdated deposit
        // carries the chosen date with the present time.
        const QString when = date->date().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
            + QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
        QString error;
        // On failure the dialog stays open with the input intact, so the user can correct it and
        // submit again.
        if (!addTransaction(account->currentData().toInt(), 0.0, value, QStringLiteral("Deposit"), description,
                            ComboKeys::key(method), QString(), noteText, when, &error)) {
            Dialogs::warning(&dlg, QStringLiteral("Deposit"), error);
            return;
        }
        // Accepting hides the dialog, but exec returns only once this handler has ended, so the
        // refresh comes after the success message.
        dlg.accept();
        Dialogs::information(&dlg, QStringLiteral("Success"),
                             QStringLiteral("%1 %2 deposited successfully.")
                                 .arg(UiStyle::currencySymbol(), QString::number(value, 'f', 2)));
    });
    if (Dialogs::exec(&dlg) == QDialog::Accepted)
        refreshLater();
}

// Shows the payment's details as fixed text and asks only for the account. The description is not
// displayed, just passed on with the posting.
void AccountWidget::showLinkAccountDialog(const QString& payRef, const QString& invoiceRef, double amount,
                                          const QString& payType, const QString& description)
{
    // The report offers the action, but the posting is a write of its own: checked here.
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("create")))
        return;
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Link Account"));
    dlg.setMinimumWidth(400);
    auto* form = new QFormLayout(&dlg);
    form->setVerticalSpacing(10);
    form->setContentsMargins(16, 14, 16, 14);
    // Plain text is forced because a label otherwise guesses the format, and a reference that
    // looks like markup would be rendered instead of shown as written.
    auto plain = [&dlg](const QString& text) {
        auto* l = new QLabel(text, &dlg);
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    form->addRow(QStringLiteral("Payment Ref:"), plain(payRef));
    form->addRow(QStringLiteral("Invoice/Ref:"), plain(invoiceRef));
    form->addRow(QStringLiteral("Amount:"), plain(UiStyle::money(amount)));
    form->addRow(QStringLiteral("Type:"), plain(payType));
    auto* account = new QComboBox(&dlg);
    account->setObjectName(QStringLiteral("linkAccount"));
    AccountCategories::fillAccountCombo(account);
    form->addRow(QStringLiteral("Link to Account: *"), account);
    auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(box);
    connect(box, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    ListPageKit::compactFields(&dlg);
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;
    const int accountId = account->currentData().toInt();
    // An empty list or an entry without an id converts to 0, and then nothing is posted.
    if (accountId <= 0)
        return;
    // The caption is reduced to the account's name for the closing message only; the link itself
    // goes by id.
    const QString accountName = AccountCategories::accountNameFromCaption(account->currentText());
    QString error;
    if (!AccountChart::linkPaymentToChosenAccount(payRef, invoiceRef, amount, payType, description,
                                                               accountId, &error)) {
        Dialogs::warning(this, QStringLiteral("Link Account"), error);
        return;
    }
    refreshLater();
    // Both values go into one arg call, so a payment reference that itself contains %2 is not
    // mistaken for the second placeholder.
    Dialogs::information(this, QStringLiteral("Linked"),
                         QStringLiteral("Payment %1 linked to %2.").arg(payRef, accountName));
}
