/*
 * Lets a user record a payment on a loan, either a repayment out of an account or a collection
 * from a borrower, in one modal dialog. showRepaymentDialog checks the permission and the loan,
 * copies the loan's figures into a RepaymentForm, builds the controls and wires their signals to
 * the form. A change to an amount recalculates the related ones and runs validate, which sets the
 * balance line, the message and the Save button. Save hands the entry to LoanService; a stored
 * payment closes the dialog, then the page is refreshed and the loan read again for the closing
 * message.
 */
#include "pages/accounts/loanwidget.h"

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "pages/shared/listpagekit.h"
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
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// The controls of the repayment dialog and the rules that keep its three amounts in step
// and check the entry against the loan and the account. The loan's figures are read once,
// when the dialog opens.
struct RepaymentForm
{
    // True when the money was lent out, so the entry is a collection that adds to the account;
    // false when it was borrowed and the entry takes money from the account.
    bool given = false;
    // Principal still due. It caps the principal part in totalChanged and nextInstallment, and
    // interest is never counted in it.
    double outstanding = 0.0;
    // Used by the full settlement fill alone; the next installment carries its own interest in
    // nextInterest.
    double interestPending = 0.0;
    double nextPrincipal = 0.0;
    double nextInterest = 0.0;

    // The controls belong to the dialog's widget tree, not to this struct. They stay null until
    // showRepaymentDialog sets them, and validate uses most of them without a check, so it must
    // not run before the last one is built.
    QComboBox* comboAccount = nullptr;
    QLabel* lblAvail = nullptr;
    QDoubleSpinBox* spinPrincipal = nullptr;
    QDoubleSpinBox* spinInterest = nullptr;
    QDoubleSpinBox* spinTotal = nullptr;
    QLabel* lblCheck = nullptr;
    QPushButton* btnSave = nullptr;

    // Sets all three amounts with their signals held back, so that partsChanged and totalChanged
    // don't run on a half-written entry and split it again. No signal means no check either, so
    // the caller has to run validate afterwards.
    void write(double principal, double interest, double total)
    {
        const QSignalBlocker a(spinPrincipal);
        const QSignalBlocker b(spinInterest);
        const QSignalBlocker c(spinTotal);
        spinPrincipal->setValue(principal);
        spinInterest->setValue(interest);
        spinTotal->setValue(total);
    }

    void partsChanged()
    {
        // Without the block, setting the total would fire totalChanged, which would split the sum
        // again while the user is still editing one of the parts.
        const QSignalBlocker block(spinTotal);
        spinTotal->setValue(spinPrincipal->value() + spinInterest->value());
        validate();
    }

    // A new total keeps the interest and puts the rest on the principal, within what is
    // outstanding; a total below the interest is interest alone.
    void totalChanged()
    {
        const double total = spinTotal->value();
        double interest = spinInterest->value();
        // With 1000 outstanding and 50 interest, a total of 300 gives 250 principal. A total of 30
        // gives -20, so all 30 becomes interest. A total of 1200 gives 1150, which is cut to 1000
        // and leaves 200 as interest.
        double principal = total - interest;
        if (principal < 0.0) {
            interest = total;
            principal = 0.0;
        } else if (principal > outstanding) {
            principal = outstanding;
            interest = total - outstanding;
        }
        // The total is what the user is typing, so it is left alone; the blocks keep the two parts
        // from writing their sum back into it through partsChanged.
        const QSignalBlocker a(spinPrincipal);
        const QSignalBlocker b(spinInterest);
        spinPrincipal->setValue(principal);
        spinInterest->setValue(interest);
        validate();
    }

    void nextInstallment()
    {
        // The last installment may be larger than what is left: with 400 outstanding and 500 due,
        // the principal filled in is 400. The interest is taken as it stands.
        const double principal = std::min(outstanding, nextPrincipal);
        write(principal, nextInterest, principal + nextInterest);
        validate();
    }

    void fullSettlement()
    {
        // Takes the whole principal with the pending interest, so 1000 outstanding and 60 pending
        // fill in a total of 1060. Nothing is saved until the user presses Save.
        write(outstanding, interestPending, outstanding + interestPending);
        validate();
    }

    // Brings the balance line, the message and the Save button into line with the controls. It
    // reads the amounts and never changes them, so it is fine to call while their signals are
    // blocked.
    void validate()
    {
        const double principal = spinPrincipal->value();
        const double total = spinTotal->value();
        // An item without a usable id converts to 0, which is treated below as no account chosen.
        const int account = comboAccount->currentData().toInt();
        // The balance is asked for again on each check, unlike the loan's figures, which stay as
        // they were when the dialog opened.
        const double balance = account > 0 ? DatabaseManager::instance().getAccountBalance(account) : 0.0;
        // Part of a balance (a user not served every posting) is neither shown nor held to.
        const bool known = LedgerReach::readsEveryPosting();
        lblAvail->setText(account > 0 ? (given ? QStringLiteral("Current balance: %1")
                                               : QStringLiteral("Available balance: %1"))
                                            .arg(known ? money(balance) : UiStyle::balanceNotShown())
                                      : QString());
        lblAvail->setToolTip(account > 0 && !known ? UiStyle::balanceNotShownTip() : QString());
        bool allowed = true;
        QString message;
        // Green is the starting style, used for the preview of an accepted entry; refuse replaces
        // all three colours together.
        QString text = QStringLiteral("#166534");
        QString background = QStringLiteral("#f0fdf4");
        QString border = QStringLiteral("#bbf7d0");
        // Turns the entry down and sets the reason. A hard refusal, where a figure is too large,
        // is red; a soft one, where a choice is still to be made, is amber.
        auto refuse = [&](const QString& why, bool hard) {
            allowed = false;
            message = why;
            text = hard ? QStringLiteral("#dc2626") : QStringLiteral("#b45309");
            background = hard ? QStringLiteral("#fef2f2") : QStringLiteral("#fffbeb");
            border = hard ? QStringLiteral("#fecaca") : QStringLiteral("#fde68a");
        };
        // The first matching case wins, so the order matters: an empty amount blocks Save without
        // a message, a missing account is reported before any figure, and the loan limit is tested
        // before the balance. The kLoanEps margin keeps tiny floating point differences from
        // refusing an exact amount.
        if (total <= kLoanEps) {
            allowed = false;
        } else if (account <= 0) {
            refuse(given ? QStringLiteral("Select the account the money is deposited into.")
                         : QStringLiteral("Select the account the money is paid from."),
                   false);
        } else if (principal > outstanding + kLoanEps) {
            refuse(given ? QStringLiteral("Principal is more than the amount due from the borrower.")
                         : QStringLiteral("Principal is more than the outstanding loan."),
                   true);
        } else if (!known) {
            // Nothing to say of the account; the loan's own figures are on the form.
        } else if (!given && total > balance + kLoanEps) {
            // A collection brings money in, so only a repayment is held to the balance.
            refuse(QStringLiteral("অ্যাকাউন্টে পর্যাপ্ত ব্যালেন্স নেই — Insufficient balance. Available %1, required %2.")
                       .arg(money(balance), money(total)),
                   true);
        } else if (given) {
            // Interest moves the account but not the loan. With a balance of 5000, 1000 due, and
            // 250 principal plus 50 interest collected, the preview shows 5300 and 750.
            message = QStringLiteral("After collection \u2192 account balance: %1  \u00B7  loan due: %2")
                          .arg(money(balance + total), money(std::max(0.0, outstanding - principal)));
        } else {
            // The same entry as a repayment, from a balance of 5000 with 1000 outstanding, shows
            // 4700 in the account and 750 on the loan.
            message = QStringLiteral("After payment \u2192 account balance: %1  \u00B7  loan outstanding: %2")
                          .arg(money(balance - total), money(std::max(0.0, outstanding - principal)));
        }
        lblCheck->setText(message);
        // An entry can pass or fail without a message, so the label is hidden rather than left as
        // an empty coloured box.
        lblCheck->setVisible(!message.isEmpty());
        lblCheck->setStyleSheet(QStringLiteral("color:%1; background:%2; border:1px solid %3; border-radius:8px;"
                                               " padding:8px 12px; font-weight:600; font-size:12px;")
                                    .arg(text, background, border));
        btnSave->setEnabled(allowed);
    }
};

} // namespace

// Returns true only when a payment was stored. A missing permission, an unknown or closed loan and
// a cancelled dialog all return false.
bool LoanWidget::showRepaymentDialog(int loanId)
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("create")))
        return false;
    // An empty map stands for a loan that can't be found, for instance one removed since the list
    // was loaded.
    const QVariantMap loan = LoanService::loanById(loanId);
    if (loan.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Repayment"), QStringLiteral("Loan not found."));
        return false;
    }
    if (loan.value(QStringLiteral("status")).toString() == QLatin1String("Closed")) {
        Dialogs::information(this, QStringLiteral("Repayment"), QStringLiteral("This loan is already fully paid and closed."));
        return false;
    }

    // The signal handlers below hold this form by reference. It is declared before the dialog, so
    // it is destroyed after it and outlives those connections.
    RepaymentForm f;
    f.outstanding = loan.value(QStringLiteral("outstanding")).toDouble();
    f.interestPending = loan.value(QStringLiteral("interest_pending")).toDouble();
    f.nextPrincipal = loan.value(QStringLiteral("next_due_principal")).toDouble();
    f.nextInterest = loan.value(QStringLiteral("next_due_interest")).toDouble();
    f.given = LoanService::isLoanGiven(loan.value(QStringLiteral("loan_type")).toString());
    const bool given = f.given;
    const QString nextDate = loan.value(QStringLiteral("next_due_date")).toString();
    const double overdue = loan.value(QStringLiteral("overdue_amount")).toDouble();
    // Chooses between two wordings; the repayment text comes first and the collection text second.
    // The literals hold characters outside ASCII, hence fromUtf8.
    auto pick = [given](const char* repayment, const char* collection) {
        return QString::fromUtf8(given ? collection : repayment);
    };

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("repaymentDialog"));
    dlg.setWindowTitle(pick("Loan Repayment \u2014 %1", "Loan Collection \u2014 %1")
                           .arg(loan.value(QStringLiteral("loan_no")).toString()));
    dlg.setModal(true);
    dlg.setMinimumSize(620, 360);
    // The height is held to the screen less 80 pixels: on 768 usable pixels the dialog opens 688
    // high instead of 720, which keeps its buttons in reach.
    int height = 720;
    if (QScreen* screen = dlg.screen())
        height = std::min(height, screen->availableGeometry().height() - 80);
    dlg.resize(660, height);

    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(18, 16, 18, 16);
    root->setSpacing(12);
    // formScroll fills in this layout for the scrolling part. Cards go into body, while the check
    // line and the buttons go into root and stay visible as the form scrolls.
    QVBoxLayout* body = nullptr;
    QScrollArea* scroll = formScroll(&dlg, QStringLiteral("repayFormHost"), 8, &body);
    root->addWidget(scroll, 1);

    QGridLayout* grid = nullptr;
    QFrame* summary = infoCard(QStringLiteral("Loan Summary"), &grid);
    addInfo(grid, 0, 0, pick("Bank / Lender", "Borrower"), loan.value(QStringLiteral("lender_name")).toString());
    addInfo(grid, 0, 1, QStringLiteral("Loan Type"), loan.value(QStringLiteral("loan_type")).toString());
    addInfo(grid, 1, 0, pick("Outstanding Principal", "Due from Borrower"), money(f.outstanding),
            QStringLiteral("#b91c1c"));
    addInfo(grid, 1, 1, QStringLiteral("Overdue"), money(overdue),
            overdue > kLoanEps ? QStringLiteral("#dc2626") : QString());
    if (!nextDate.isEmpty())
        addInfo(grid, 2, 0, QStringLiteral("Next Installment"),
                QStringLiteral("%1 \u2014 %2  (principal %3 + interest/fee %4)")
                    .arg(nextDate, money(loan.value(QStringLiteral("next_due_amount")).toDouble()),
                         money(f.nextPrincipal), money(f.nextInterest)),
                QString(), true);
    body->addWidget(summary);

    QFormLayout* details = nullptr;
    body->addWidget(sectionCard(pick("Payment Details", "Collection Details"), &details));
    QDateEdit* datePay = makeDateEdit(QDate::currentDate(), 150);
    datePay->setObjectName(QStringLiteral("datePay"));
    // A payment can't be dated in the future, nor before the loan itself when the loan's date can
    // be read; an unreadable loan date leaves no lower limit from here.
    datePay->setMaximumDate(QDate::currentDate());
    const QDate loanDate = QDate::fromString(loan.value(QStringLiteral("loan_date")).toString(), QStringLiteral("yyyy-MM-dd"));
    if (loanDate.isValid())
        datePay->setMinimumDate(loanDate);
    addFormRow(details, pick("Payment Date *", "Collection Date *"), datePay);
    auto* accountBox = new QWidget;
    auto* accountLayout = new QVBoxLayout(accountBox);
    accountLayout->setContentsMargins(0, 0, 0, 0);
    accountLayout->setSpacing(3);
    f.comboAccount = new QComboBox(accountBox);
    f.comboAccount->setObjectName(QStringLiteral("comboAccount"));
    fillAccountCombo(f.comboAccount);
    f.lblAvail = new QLabel(accountBox);
    f.lblAvail->setObjectName(QStringLiteral("lblAvail"));
    f.lblAvail->setTextFormat(Qt::PlainText);
    f.lblAvail->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent; border:none;"));
    accountLayout->addWidget(f.comboAccount);
    accountLayout->addWidget(f.lblAvail);
    addFormRow(details, pick("\U0001F3E6 Paid from Account *", "\U0001F3E6 Deposit to Account *"), accountBox);
    auto* editRef = new QLineEdit;
    editRef->setObjectName(QStringLiteral("editRef"));
    editRef->setPlaceholderText(QStringLiteral("Cheque no / transaction id / receipt no"));
    addFormRow(details, QStringLiteral("Payment Reference"), editRef);
    auto* editNote = new QLineEdit;
    editNote->setObjectName(QStringLiteral("editNote"));
    editNote->setPlaceholderText(QStringLiteral("Note (optional)"));
    addFormRow(details, QStringLiteral("Note"), editNote);

    QFormLayout* amounts = nullptr;
    body->addWidget(sectionCard(QStringLiteral("Amount"), &amounts));
    // Both quick fill buttons just write amounts into the form. The user can still change them
    // before saving.
    QPushButton* btnNext = outlineButton(QStringLiteral("Next installment"), QStringLiteral("#1d4ed8"),
                                         QStringLiteral("#bfdbfe"), QStringLiteral("#eff6ff"));
    btnNext->setObjectName(QStringLiteral("btnNext"));
    // Without a next due date there is no installment to fill in, so the button is switched off.
    btnNext->setEnabled(!nextDate.isEmpty());
    QPushButton* btnFull = outlineButton(QStringLiteral("Full settlement"), QStringLiteral("#166534"),
                                         QStringLiteral("#bbf7d0"), QStringLiteral("#f0fdf4"));
    btnFull->setObjectName(QStringLiteral("btnFull"));
    auto* quick = new QHBoxLayout;
    quick->setSpacing(8);
    quick->addWidget(btnNext);
    quick->addWidget(btnFull);
    quick->addStretch();
    amounts->addRow(formLabel(QStringLiteral("Quick fill")), quick);
    f.spinPrincipal = makeMoneySpin();
    f.spinPrincipal->setObjectName(QStringLiteral("spinPrincipal"));
    // The spin box clamps anything set or typed to this maximum. The lower bound of zero keeps a
    // negative outstanding figure from producing a negative limit.
    f.spinPrincipal->setMaximum(std::max(0.0, f.outstanding));
    addFormRow(amounts, pick("Principal (reduces loan)", "Principal (reduces due)"), f.spinPrincipal);
    f.spinInterest = makeMoneySpin();
    f.spinInterest->setObjectName(QStringLiteral("spinInterest"));
    addFormRow(amounts, pick("Interest / Fee (expense)", "Interest received (income)"), f.spinInterest);
    f.spinTotal = makeMoneySpin();
    f.spinTotal->setObjectName(QStringLiteral("spinTotal"));
    addFormRow(amounts, pick("Total Paid *", "Total Received *"), f.spinTotal);
    body->addStretch();

    f.lblCheck = new QLabel(&dlg);
    f.lblCheck->setObjectName(QStringLiteral("lblCheck"));
    f.lblCheck->setTextFormat(Qt::PlainText);
    f.lblCheck->setWordWrap(true);
    root->addWidget(f.lblCheck);
    auto* btns = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    f.btnSave = btns->button(QDialogButtonBox::Save);
    f.btnSave->setAutoDefault(false);
    root->addWidget(btns);

    // The signals are connected after the controls are filled, so setting up the combo box and the
    // limits doesn't run the rules on a half-built form.
    connect(f.spinPrincipal, &QDoubleSpinBox::valueChanged, &dlg, [&f] { f.partsChanged(); });
    connect(f.spinInterest, &QDoubleSpinBox::valueChanged, &dlg, [&f] { f.partsChanged(); });
    connect(f.spinTotal, &QDoubleSpinBox::valueChanged, &dlg, [&f] { f.totalChanged(); });
    connect(f.comboAccount, &QComboBox::currentIndexChanged, &dlg, [&f] { f.validate(); });
    connect(btnNext, &QPushButton::clicked, &dlg, [&f] { f.nextInstallment(); });
    connect(btnFull, &QPushButton::clicked, &dlg, [&f] { f.fullSettlement(); });
    connect(btns, &QDialogButtonBox::accepted, &dlg, [&] {
        // Save is pressed only while the entry is allowed; a Return in a field is not Save.
        if (!f.btnSave->isEnabled())
            return;
        // The three amounts are read from the controls at this moment. The service gets the total
        // beside its two parts, as the form has kept them in step.
        LoanService::RepaymentInput in;
        in.loanId = loanId;
        in.accountId = f.comboAccount->currentData().toInt();
        in.principal = f.spinPrincipal->value();
        in.interest = f.spinInterest->value();
        in.total = f.spinTotal->value();
        in.date = datePay->date();
        in.reference = editRef->text();
        in.note = editNote->text();
        QString err;
        // When the service refuses, its reason is shown and the dialog stays open with the entry
        // intact, so the user can correct it and try again.
        if (!LoanService::addRepayment(in, nullptr, &err)) {
            Dialogs::warning(&dlg, QStringLiteral("Cannot save repayment"), err);
            return;
        }
        dlg.accept();
    });
    connect(btns, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    ListPageKit::compactFields(&dlg);
    // Sets the balance line and the Save button for the opening state, since the signals would do
    // so only after a first change.
    f.validate();
    f.spinPrincipal->setFocus();
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;

    // Reached only after a stored payment. Listeners hear that account figures have moved, and
    // this page reloads before the closing message appears.
    emit accountsChanged();
    refreshData();
    // What the books now say, not what the dialog worked out.
    const double left = LoanService::loanById(loanId).value(QStringLiteral("outstanding")).toDouble();
    if (given)
        Dialogs::information(this, QStringLiteral("Collection saved"),
                             QStringLiteral("Collection recorded.\nAmount still due from borrower: %1.").arg(money(left)));
    else
        Dialogs::information(this, QStringLiteral("Repayment saved"),
                             QStringLiteral("Repayment recorded.\nOutstanding loan is now %1.").arg(money(left)));
    return true;
}
