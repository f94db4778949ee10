/*
 * Shows one loan in a dialog, edits its descriptive fields and deletes it. Each of these three
 * entry points takes a loan id, reads the loan afresh through LoanService::loanById and returns
 * without a message when the map is empty. Editing and deleting ask for permission before that
 * read, and LoanService does the writing, answering false with a message when it cannot. A
 * successful edit only refreshes the page; a successful deletion also emits accountsChanged. The
 * details dialog writes nothing and can lead on to the schedule or the history tab.
 */
#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// A key the map lacks gives an empty string, not an error, so a misspelt key shows up only as a
// blank field.
QString loanText(const QVariantMap& loan, const char* key)
{
    return loan.value(QLatin1String(key)).toString();
}

// A missing key or a value that is no number gives 0.0, which then reads like a real zero amount.
double loanAmount(const QVariantMap& loan, const char* key)
{
    return loan.value(QLatin1String(key)).toDouble();
}

// Either a method of "None" or a rate of zero or less gives the dash. A rate of 12.5 with a method
// called Flat gives "12.50 % / year (Flat)".
QString loanInterestText(const QVariantMap& loan)
{
    const QString method = loanText(loan, "interest_method");
    const double rate = loanAmount(loan, "interest_rate");
    if (method == QLatin1String("None") || rate <= 0.0)
        return QStringLiteral("\u2014");
    return QStringLiteral("%1 % / year (%2)").arg(QString::number(rate, 'f', 2), method);
}

// An empty next_due_date means there is no next installment, and the amounts are then not looked
// at.
QString loanNextInstallmentText(const QVariantMap& loan)
{
    const QString next = loanText(loan, "next_due_date");
    if (next.isEmpty())
        return QStringLiteral("\u2014");
    return QStringLiteral("%1 \u2014 %2  (principal %3 + interest/fee %4)")
        .arg(next, money(loanAmount(loan, "next_due_amount")), money(loanAmount(loan, "next_due_principal")),
             money(loanAmount(loan, "next_due_interest")));
}

} // namespace

void LoanWidget::showLoanDetails(int loanId)
{
    // The dialog works on this one reading, so its figures do not follow changes made while it is
    // open.
    const QVariantMap loan = LoanService::loanById(loanId);
    if (loan.isEmpty())
        return;
    // An old loan brought no money into an account here, so this flag marks the subtitle and
    // replaces the deposit account with "(before software)".
    const bool old = loan.value(QStringLiteral("is_old")).toInt() == 1;
    const QString status = loanText(loan, "status");

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("loanDetailsDialog"));
    dlg.setWindowTitle(QStringLiteral("Loan Details \u2014 %1").arg(loanText(loan, "loan_no")));
    dlg.setMinimumWidth(720);
    dlg.setModal(true);
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(18, 16, 18, 16);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* names = new QVBoxLayout;
    names->setSpacing(0);
    auto* lender = new QLabel(loanText(loan, "lender_name"), &dlg);
    lender->setObjectName(QStringLiteral("detailsLender"));
    // QLabel otherwise guesses the format, and a typed name containing something like <b> would be
    // rendered as markup instead of shown as entered.
    lender->setTextFormat(Qt::PlainText);
    lender->setStyleSheet(QStringLiteral("font-size:17px; font-weight:700; color:#0f172a;"));
    auto* subtitle = new QLabel(QStringLiteral("%1  \u00B7  %2%3")
                                    .arg(loanText(loan, "loan_no"), loanText(loan, "loan_type"),
                                         old ? QStringLiteral("  (old loan)") : QString()),
                                &dlg);
    subtitle->setObjectName(QStringLiteral("detailsSubtitle"));
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setStyleSheet(QStringLiteral("font-size:12px; color:#64748b;"));
    names->addWidget(lender);
    names->addWidget(subtitle);
    header->addLayout(names, 1);
    auto* pill = new QLabel(status, &dlg);
    pill->setObjectName(QStringLiteral("detailsStatus"));
    pill->setTextFormat(Qt::PlainText);
    pill->setAlignment(Qt::AlignCenter);
    // The text is the status colour made a little darker (factor 1.15). HexRgb writes it as
    // #rrggbb, a form the style sheet can read.
    pill->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:11px; padding:3px 14px; font-size:12px;"
                                       " font-weight:700;")
                            .arg(statusBackground(status), statusColor(status).darker(115).name(QColor::HexRgb)));
    // Aligned to the top, the pill keeps its own height instead of stretching over the two lines
    // of names beside it.
    header->addWidget(pill, 0, Qt::AlignTop);
    root->addLayout(header);

    QGridLayout* grid = nullptr;
    // infoCard points grid at the new card's layout, and the same variable serves every card. The
    // addInfo calls therefore have to follow their own card directly; moved below the next
    // infoCard they would fill the wrong one.
    root->addWidget(infoCard(QStringLiteral("Loan Information"), &grid));
    addInfo(grid, 0, 0, QStringLiteral("Bank / Lender"), loanText(loan, "lender_name"));
    addInfo(grid, 0, 1, QStringLiteral("Branch / Contact"), loanText(loan, "contact"));
    addInfo(grid, 1, 0, QStringLiteral("Loan A/C / Ref"), loanText(loan, "loan_account_no"));
    addInfo(grid, 1, 1, QStringLiteral("Money received in"),
            old ? QStringLiteral("(before software)") : loanText(loan, "deposit_account_name"));
    addInfo(grid, 2, 0, QStringLiteral("Loan Date"), dateText(loanText(loan, "loan_date")));
    addInfo(grid, 2, 1, QStringLiteral("Maturity Date"), dateText(loanText(loan, "maturity_date")));

    root->addWidget(infoCard(QStringLiteral("Interest & Repayment Plan"), &grid));
    addInfo(grid, 0, 0, QStringLiteral("Interest"), loanInterestText(loan));
    addInfo(grid, 0, 1, QStringLiteral("Repayment"),
            QStringLiteral("%1, %2 month(s)")
                .arg(loanText(loan, "frequency"), QString::number(loan.value(QStringLiteral("tenure_months")).toInt())));
    addInfo(grid, 1, 0, QStringLiteral("Installments"),
            QStringLiteral("%1 of %2 paid")
                .arg(QString::number(loan.value(QStringLiteral("installments_paid")).toInt()),
                     QString::number(loan.value(QStringLiteral("installments_total")).toInt())));
    addInfo(grid, 2, 0, QStringLiteral("Next Installment"), loanNextInstallmentText(loan), QString(), true);

    const double overdue = loanAmount(loan, "overdue_amount");
    root->addWidget(infoCard(QStringLiteral("Financial Summary"), &grid));
    addInfo(grid, 0, 0, QStringLiteral("Loan Amount"), money(loanAmount(loan, "principal")), QStringLiteral("#1d4ed8"));
    addInfo(grid, 0, 1, QStringLiteral("Principal Repaid"), money(loanAmount(loan, "paid_principal")),
            QStringLiteral("#15803d"));
    addInfo(grid, 1, 0, QStringLiteral("Outstanding"), money(loanAmount(loan, "outstanding")), QStringLiteral("#b91c1c"));
    addInfo(grid, 1, 1, QStringLiteral("Interest/Fee Paid"), money(loanAmount(loan, "paid_interest")),
            QStringLiteral("#b45309"));
    // The amount is a double, so a remainder within kLoanEps counts as nothing overdue and keeps
    // the default colour.
    addInfo(grid, 2, 0, QStringLiteral("Overdue Amount"), money(overdue),
            overdue > kLoanEps ? QStringLiteral("#dc2626") : QString());

    // Notes made only of spaces or line breaks get no card; other notes are shown untrimmed.
    const QString notes = loanText(loan, "notes");
    if (!notes.trimmed().isEmpty()) {
        root->addWidget(infoCard(QStringLiteral("Notes"), &grid));
        addInfo(grid, 0, 0, QStringLiteral("Note"), notes, QString(), true);
    }

    auto* btns = new QDialogButtonBox(QDialogButtonBox::Close, &dlg);
    // Buttons with ActionRole do not close the dialog by themselves, so both get a click handler
    // below that calls accept.
    QPushButton* installments = btns->addButton(QStringLiteral("Installments"), QDialogButtonBox::ActionRole);
    installments->setObjectName(QStringLiteral("detailsInstallments"));
    QPushButton* history = btns->addButton(QStringLiteral("Repayment History"), QDialogButtonBox::ActionRole);
    history->setObjectName(QStringLiteral("detailsHistory"));
    root->addWidget(btns);
    // Remembers which button closed the dialog. The tab is switched only after exec has returned,
    // so the page does not change under an open modal dialog.
    enum class DetailsNext { Nothing, Schedule, History };
    DetailsNext next = DetailsNext::Nothing;
    connect(btns, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Capturing by reference works because next and dlg are locals that outlive the exec call
    // during which the buttons can be clicked.
    connect(installments, &QPushButton::clicked, &dlg, [&] {
        next = DetailsNext::Schedule;
        dlg.accept();
    });
    connect(history, &QPushButton::clicked, &dlg, [&] {
        next = DetailsNext::History;
        dlg.accept();
    });
    // Close and Escape end as Rejected and leave the page on the tab it was on.
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;
    if (next == DetailsNext::Schedule)
        openSchedule(loanId);
    else if (next == DetailsNext::History)
        openHistory(loanId);
}

// Only lender, contact, account number and notes can be changed, since the other terms are already
// posted to the account.
void LoanWidget::showEditInfoDialog(int loanId)
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("edit")))
        return;
    const QVariantMap loan = LoanService::loanById(loanId);
    if (loan.isEmpty())
        return;

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("editLoanDialog"));
    dlg.setWindowTitle(QStringLiteral("Edit Loan Info \u2014 %1").arg(loanText(loan, "loan_no")));
    dlg.setMinimumWidth(520);
    dlg.setModal(true);
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(18, 16, 18, 16);
    root->setSpacing(12);
    QFormLayout* form = nullptr;
    root->addWidget(sectionCard(QStringLiteral("Loan Information"), &form));
    auto* lender = new QLineEdit(loanText(loan, "lender_name"));
    lender->setObjectName(QStringLiteral("editLender"));
    addFormRow(form, QStringLiteral("Bank / Lender *"), lender);
    auto* contact = new QLineEdit(loanText(loan, "contact"));
    contact->setObjectName(QStringLiteral("editContact"));
    addFormRow(form, QStringLiteral("Branch / Contact"), contact);
    auto* account = new QLineEdit(loanText(loan, "loan_account_no"));
    account->setObjectName(QStringLiteral("editAcc"));
    addFormRow(form, QStringLiteral("Loan A/C No. / Ref"), account);
    auto* notes = new QPlainTextEdit(loanText(loan, "notes"));
    notes->setObjectName(QStringLiteral("editNotes"));
    notes->setFixedHeight(76);
    addFormRow(form, QStringLiteral("Notes"), notes);
    QLabel* hint = makeHint(false);
    hint->setText(QStringLiteral("Amount, interest, tenure and dates cannot be changed after saving because they are "
                                 "already posted to the account. To correct them, delete the loan (after deleting its "
                                 "repayments) and add it again."));
    root->addWidget(hint);
    auto* btns = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    root->addWidget(btns);
    connect(btns, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    // Save runs this handler instead of closing the dialog. Checking the values is left to
    // updateLoanInfo; when it refuses, its message is shown and the dialog stays open with the
    // typed text, because accept is reached only after success.
    connect(btns, &QDialogButtonBox::accepted, &dlg, [&] {
        QString err;
        if (!LoanService::updateLoanInfo(loanId, lender->text(), contact->text(), account->text(), notes->toPlainText(),
                                         &err)) {
            Dialogs::warning(&dlg, QStringLiteral("Cannot save"), err);
            return;
        }
        dlg.accept();
    });
    ListPageKit::compactFields(&dlg);
    lender->setFocus();
    // No money moves here, so the lists are read again but accountsChanged is not emitted.
    if (Dialogs::exec(&dlg) == QDialog::Accepted)
        refreshData();
}

// The order is permission, reading the loan, the question, then the deletion; a stop at any of
// these steps leaves the data unchanged.
void LoanWidget::deleteLoan(int loanId)
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("delete")))
        return;
    const QVariantMap loan = LoanService::loanById(loanId);
    if (loan.isEmpty())
        return;
    // Both values go into one arg call, so a lender name that itself contains "%2" is not filled
    // in a second time.
    QString text = QStringLiteral("Delete loan %1 (%2)?").arg(loanText(loan, "loan_no"), loanText(loan, "lender_name"));
    // The disbursement is reversed: a loan taken pays its principal back out of the account
    // it came into, a loan given brings it back into the account it left. An old loan moved
    // no money, so nothing moves back.
    if (loan.value(QStringLiteral("is_old")).toInt() != 1) {
        const QString amount = money(loanAmount(loan, "principal"));
        const QString account = loanText(loan, "deposit_account_name");
        // arg works on the added sentence alone, before it joins the text. For a loan taken of
        // 5000 received in Cash, the question gains a line saying 5000 will be paid back out of
        // 'Cash'.
        text += LoanService::isLoanGiven(loanText(loan, "loan_type"))
            ? QStringLiteral("\n\n%1 will come back into '%2'.").arg(amount, account)
            : QStringLiteral("\n\n%1 will be paid back out of '%2'.").arg(amount, account);
    }
    // No is the default button, so pressing Enter by habit does not delete the loan.
    if (Dialogs::question(this, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    // The service may refuse, and its message is passed on. Nothing has been emitted or refreshed
    // at that point.
    if (!LoanService::deleteLoan(loanId, &err)) {
        Dialogs::warning(this, QStringLiteral("Cannot delete loan"), err);
        return;
    }
    // Listeners and the page are brought up to date before the message box waits for the user. The
    // signal goes out for an old loan too, although no money moved back.
    emit accountsChanged();
    refreshData();
    Dialogs::information(this, QStringLiteral("Deleted"), QStringLiteral("Loan deleted."));
}
