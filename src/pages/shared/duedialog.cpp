/*
 * Runs a modal form for one due and hands back what was entered once its checks pass. The party
 * overload only words the dialog for a customer or a supplier and passes on to the options
 * overload, which refuses an empty due, builds the fields, waits for the user and then checks the
 * total, the account and, when money goes out, the balance. `out` is written at the very end, so a
 * false return leaves it as the caller had it. The payment itself is not recorded here.
 */
#include "pages/shared/duedialog.h"

#include "data/databasemanager.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/duediscount.h"
#include "ui/languagemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

bool DueDialog::run(QWidget* page, bool supplier, const QString& title, const QString& partyName, double maxDue,
                    Entry* out)
{
    Options options;
    // The intro fills its five places in a single arg() call, so a party name that holds "%4" is
    // shown as typed. Each piece is escaped because the label reads the whole as rich text.
    options.title = title;
    // Each piece in the window's language: the intro is rich text the window's pass would
    // only take apart word by word.
    options.intro = QStringLiteral("%1: <b>%2</b><br>%3: <b style='color:#dc2626;font-size:16px'>%4</b><br>"
                                   "<span style='color:#64748b;font-size:12px'>%5</span>")
                        .arg(LanguageManager::currentText(supplier ? QStringLiteral("Supplier") : QStringLiteral("Customer"))
                                 .toHtmlEscaped(),
                             partyName.toHtmlEscaped(),
                             LanguageManager::currentText(QStringLiteral("Outstanding Due")).toHtmlEscaped(),
                             UiStyle::money(maxDue).toHtmlEscaped(),
                             LanguageManager::currentText(
                                 supplier ? QStringLiteral("The payment settles the opening balance first, then the oldest "
                                                           "purchases (FIFO).")
                                          : QStringLiteral("The payment settles the opening balance first, then the oldest "
                                                           "invoices (FIFO)."))
                                 .toHtmlEscaped());
    // Marks the entry as money leaving the shop, which colours the button red and turns on the
    // balance check after the dialog closes.
    options.paysOut = supplier;
    options.okText = supplier ? QStringLiteral("Pay Due") : QStringLiteral("Collect Payment");
    return run(page, options, maxDue, out);
}

// `maxDue` serves as the upper limit of the amount, as its starting value and as the bound of the
// final check. `out` must point to an Entry, as it is written without a null test.
bool DueDialog::run(QWidget* page, const Options& options, double maxDue, Entry* out)
{
    const bool supplier = options.paysOut;
    // A due of up to 0.009 counts as none. With 0.005, say, the lowest amount the box takes, 0.01,
    // would already be more than is owed.
    if (maxDue <= 0.009) {
        Dialogs::information(page, LanguageManager::currentText(QStringLiteral("No due")),
                             LanguageManager::currentText(QStringLiteral("Nothing is due.")));
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    QDialog dialog(page);
    dialog.setWindowTitle(options.title);
    dialog.setMinimumWidth(440);
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(18, 16, 18, 16);
    root->setSpacing(12);

    auto* intro = new QLabel(options.intro);
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    root->addWidget(intro);

    auto* form = new QFormLayout;
    form->setSpacing(10);
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(&dialog);
    amount->setObjectName(QStringLiteral("dueAmount"));
    // The range is set before the value because a spin box cuts a value to the range in force at
    // that moment.
    amount->setRange(0.01, maxDue);
    amount->setDecimals(2);
    amount->setValue(maxDue);
    UiStyle::applyMoneySpin(amount);
    amount->setMinimumHeight(36);
    amount->setStyleSheet(QStringLiteral("QDoubleSpinBox { font-size:15px; font-weight:600; padding:4px 8px; }"));
    form->addRow(QStringLiteral("Amount *"), amount);
    // Without the discount option the row is never created, and the read after the dialog tests
    // its `discount` pointer and takes 0 instead.
    DueDiscount::Row discountRow;
    if (options.discount) {
        discountRow = DueDiscount::create(amount, maxDue, &dialog);
        discountRow.discount->setObjectName(QStringLiteral("dueDiscount"));
        form->addRow(discountRow.widget);
    }
    QDateEdit* date = DueDiscount::paymentDateEdit(&dialog);
    date->setObjectName(QStringLiteral("dueDate"));
    form->addRow(QStringLiteral("Payment Date"), date);

    auto* method = new QComboBox(&dialog);
    method->setObjectName(QStringLiteral("dueMethod"));
    method->setMinimumHeight(34);
    // The shop's own methods, as every money form lists them.
    ComboKeys::addAll(method, dm.enabledPaymentMethods());
    form->addRow(QStringLiteral("Payment Method"), method);

    // Money received or paid goes into a money account only: income and expense accounts
    // are not offered on either page.
    auto* account = new QComboBox(&dialog);
    account->setObjectName(QStringLiteral("dueAccount"));
    account->setMinimumHeight(34);
    // The placeholder carries 0 as its id, so leaving it selected fails the `accountId < 1` test
    // below.
    account->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& a : dm.getOpenPaymentAccounts()) {
        // An account whose balance is not known takes this way, since the label below would turn a
        // missing balance into 0.00.
        if (!a.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(account, a);
            continue;
        }
        const QString name = a.value(QStringLiteral("name")).toString();
        const double balance = a.value(QStringLiteral("balance")).toDouble();
        account->addItem(supplier ? QStringLiteral("%1  (৳ %2)").arg(name, QString::number(balance, 'f', 2))
                                  : QStringLiteral("%1  (%2)").arg(name, UiStyle::money(balance)),
                         a.value(QStringLiteral("id")).toInt());
    }
    form->addRow(QStringLiteral("🏦 Account *"), account);
    root->addLayout(form);
    // Paying a supplier picks the method's account just as collecting from a customer does.
    followPaymentMethod(method, account);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(options.okText);
    ok->setStyleSheet(QStringLiteral("QPushButton { background:%1; color:#fff; font-weight:700; padding:8px 16px; "
                                     "border-radius:6px; }")
                          .arg(supplier ? QStringLiteral("#dc2626") : QStringLiteral("#16a34a")));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    root->addWidget(buttons);

    // Any way out other than the OK button ends here without a message. The fields can still be
    // read afterwards, because the dialog lives on the stack until this function returns.
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;

    const double amt = amount->value();
    const double disc = discountRow.discount ? discountRow.discount->value() : 0.0;
    // The amount box limits only the amount. With 100 due, an amount of 100 and a discount of 5
    // would make 105 together, so the pair is checked as one.
    if (!DueDiscount::valid(amt, disc, maxDue)) {
        Dialogs::warning(page, LanguageManager::currentText(QStringLiteral("Invalid amount")),
                         LanguageManager::currentText(
                             QStringLiteral("Amount + Discount must be greater than zero and cannot exceed the due (%1)."))
                             .arg(UiStyle::money(maxDue)));
        return false;
    }
    const int accountId = account->currentData().toInt();
    // An amount of 0.009 or less counts as no money moved, so an entry that is all discount would
    // need no account; from 0.01 on one must be chosen.
    if (amt > 0.009 && accountId < 1) {
        warnMissingPaymentAccount(page);
        return false;
    }
    // A collection adds to the account, so only a payment out is held against its balance. `why`
    // brings back the text the user is shown.
    if (supplier && amt > 0.009) {
        QString why;
        if (!dm.hasSufficientBalance(accountId, amt, &why, 0)) {
            Dialogs::warning(page, LanguageManager::currentText(QStringLiteral("Insufficient Balance")), why);
            return false;
        }
    }
    out->amount = amt;
    out->discount = disc;
    out->method = ComboKeys::key(method);
    out->accountId = accountId;
    out->date = date->date().toString(QStringLiteral("yyyy-MM-dd"));
    return true;
}
