/*
 * Runs the new loan dialog and hands what it holds to LoanService to be saved. showLoanDialog
 * creates the controls, keeps pointers to them in a NewLoanForm, connects them and waits until the
 * dialog closes. A changed choice goes through refreshForm, which sets wording and visibility, and
 * then updatePreview, which gathers the input and lists the schedule built from it. Saving calls
 * the same gather(), so the preview and the saved loan start from the same values. The form and
 * its dialog are locals of showLoanDialog, and no slot may use them after it returns.
 */
#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "pages/shared/listpagekit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/languagemanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// Finds the title by its object name and leaves a card without one alone. The text is translated
// here because refreshForm changes it after the dialog was built, and the label lists at its end
// do not include card titles.
void setNewLoanCardTitle(QFrame* card, const QString& text)
{
    if (auto* title = card->findChild<QLabel*>(QStringLiteral("cardTitle")))
        title->setText(LanguageManager::currentText(text));
}

// The controls of the new loan dialog and the steps that work over them. Every value sent
// is read from a control when it is needed; the dialog checks nothing itself (the service
// decides what is saved).
struct NewLoanForm
{
    // Plain pointers: the widgets belong to the dialog once they are in its layouts, and the form
    // frees nothing. They stay null until showLoanDialog sets them, and the methods use them
    // untested, so all have to be set before the first refresh.
    QDialog* dlg = nullptr;
    QComboBox* comboType = nullptr;
    QLineEdit* editLender = nullptr;
    QLineEdit* editContact = nullptr;
    QLineEdit* editAcc = nullptr;
    QCheckBox* chkOld = nullptr;
    QDateEdit* dateLoan = nullptr;
    QDoubleSpinBox* spinAmount = nullptr;
    QComboBox* comboMethod = nullptr;
    QDoubleSpinBox* spinRate = nullptr;
    QComboBox* comboFreq = nullptr;
    QSpinBox* spinTenure = nullptr;
    QDateEdit* dateFirst = nullptr;
    QComboBox* comboAccount = nullptr;
    QDoubleSpinBox* spinOldPrincipal = nullptr;
    QDoubleSpinBox* spinOldInterest = nullptr;
    QLabel* lblOldOut = nullptr;
    QPlainTextEdit* editNotes = nullptr;
    QLabel* prevSummary = nullptr;
    QTableWidget* prevTable = nullptr;
    QLabel* hint = nullptr;

    QFormLayout* infoForm = nullptr;
    // Kept because whole rows of this form are shown and hidden later.
    QFormLayout* planForm = nullptr;
    QFrame* accountCard = nullptr;
    QFrame* oldCard = nullptr;
    // The captions are kept because refreshForm rewords them for money lent, money borrowed and
    // bank loans.
    QLabel* lblName = nullptr;
    QLabel* lblContact = nullptr;
    QLabel* lblRef = nullptr;
    QLabel* lblDate = nullptr;
    QLabel* lblAmount = nullptr;
    QLabel* lblPlan = nullptr;
    QLabel* lblFirst = nullptr;
    QLabel* lblAccount = nullptr;
    QLabel* lblOldPrincipal = nullptr;
    QLabel* lblOldInterest = nullptr;

    // The plan and the method are compared by item data, not by the words shown, so translating a
    // combo changes no decision.
    QString planKey() const { return comboFreq->currentData().toString(); }
    QString methodKey() const { return comboMethod->currentData().toString(); }

    // Hides the caption together with its field; hiding the field alone would leave the caption
    // behind. The field has to be in this form already.
    static void setRow(QFormLayout* form, QWidget* field, bool visible) { form->setRowVisible(field, visible); }

    // Turns the controls into the input for both the preview and the save. A hidden control keeps
    // its last value, so fields that do not apply to the current choices are replaced by neutral
    // ones here.
    LoanService::LoanInput gather() const
    {
        LoanService::LoanInput in;
        // Read with the counterpart of the ComboKeys::fill call that filled this combo.
        in.loanType = ComboKeys::key(comboType);
        in.lenderName = editLender->text();
        in.contact = editContact->text();
        in.loanAccountNo = editAcc->text();
        in.isOld = chkOld->isChecked();
        in.loanDate = dateLoan->date();
        in.principal = spinAmount->value();
        in.interestMethod = methodKey();
        // A rate of 12 typed before switching to "No interest" stays in the hidden box, but 0 is
        // sent.
        in.interestRate = methodKey() == QLatin1String("None") ? 0.0 : spinRate->value();
        in.frequency = planKey();
        in.tenureMonths = spinTenure->value();
        // A flexible plan has no first installment, so an invalid QDate is sent in place of the
        // hidden one.
        in.firstDueDate = planKey() == QLatin1String("Flexible") ? QDate() : dateFirst->date();
        // An old loan posts to no account, so the id is 0 whatever the hidden combo holds. The two
        // opening amounts below work the other way round and count only for an old loan.
        in.depositAccountId = in.isOld ? 0 : comboAccount->currentData().toInt();
        in.openingPaidPrincipal = in.isOld ? spinOldPrincipal->value() : 0.0;
        in.openingPaidInterest = in.isOld ? spinOldInterest->value() : 0.0;
        in.notes = editNotes->toPlainText();
        return in;
    }

    // Proposes the first due date from the loan date and the plan; what the user typed
    // there gives way whenever the loan date or the plan changes.
    void autoFirstDue()
    {
        // Monthly and flexible plans both end in the last branch, one month on. addMonths clips to
        // the end of a short month: a loan of 31 January is first due on the last day of February.
        const QString plan = planKey();
        const QDate d = dateLoan->date();
        QDate first;
        // A one-time loan falls due at the end of its tenure: 12 gives twelve months after the
        // loan date. A tenure of 0 is raised to 1, so the due date never equals the loan date.
        if (plan == QLatin1String("Quarterly"))
            first = d.addMonths(3);
        else if (plan == QLatin1String("Weekly"))
            first = d.addDays(7);
        else if (plan == QLatin1String("One-time"))
            first = d.addMonths(std::max(1, spinTenure->value()));
        else
            first = d.addMonths(1);
        // Without the blocker, setting the date would run the preview through dateChanged, before
        // the caller has refreshed the rest of the form. The callers run the preview themselves
        // afterwards.
        const QSignalBlocker block(dateFirst);
        dateFirst->setDate(first);
    }

    // Brings wording, visibility and enabled state in line with the type, the old loan box, the
    // method and the plan. Each caption starts again from its English text on every run and is
    // translated at the end, so a lookup never begins from words already translated.
    void refreshForm()
    {
        const QString type = ComboKeys::key(comboType);
        const bool given = LoanService::isLoanGiven(type);
        const bool bank = type == QLatin1String("Bank Loan");
        // Money lent is tested first, then a bank loan; any other type gets the general lender
        // wording.
        lblName->setText(given ? QStringLiteral("Borrower Name *")
                               : (bank ? QStringLiteral("Bank Name *") : QStringLiteral("Lender Name *")));
        editLender->setPlaceholderText(given ? QStringLiteral("e.g. Abdul Karim Mia")
                                             : QStringLiteral("e.g. Dutch-Bangla Bank"));
        lblContact->setText(given ? QStringLiteral("Phone / Address") : QStringLiteral("Branch / Contact"));
        editContact->setPlaceholderText(given ? QStringLiteral("Borrower phone / address (optional)")
                                              : QStringLiteral("Branch / phone (optional)"));
        lblRef->setText(given ? QStringLiteral("Agreement / Ref No") : QStringLiteral("Loan A/C No. / Ref"));
        editAcc->setPlaceholderText(given ? QStringLiteral("Agreement / receipt reference (optional)")
                                          : QStringLiteral("Loan account no. / agreement ref (optional)"));
        chkOld->setText(given ? QStringLiteral("Existing (old) loan \u2014 given before using this software")
                              : QStringLiteral("Existing (old) loan \u2014 taken before using this software"));
        lblDate->setText(given ? QStringLiteral("Loan Given Date *") : QStringLiteral("Loan Date *"));
        lblAmount->setText(given ? QStringLiteral("Amount Given *") : QStringLiteral("Loan Amount *"));
        lblPlan->setText(given ? QStringLiteral("Collection Plan") : QStringLiteral("Repayment Plan"));
        lblAccount->setText(given ? QStringLiteral("\U0001F3E6 Money paid from *")
                                  : QStringLiteral("\U0001F3E6 Money received in *"));
        lblOldPrincipal->setText(given ? QStringLiteral("Principal already collected")
                                       : QStringLiteral("Principal already repaid"));
        lblOldInterest->setText(given ? QStringLiteral("Interest already received")
                                      : QStringLiteral("Interest/fee already paid"));
        setNewLoanCardTitle(accountCard, given ? QStringLiteral("Money Paid Out") : QStringLiteral("Money Received"));
        setNewLoanCardTitle(oldCard, given ? QStringLiteral("Already Collected (Old Loan)")
                                           : QStringLiteral("Already Repaid (Old Loan)"));

        const bool old = chkOld->isChecked();
        const bool flexible = planKey() == QLatin1String("Flexible");
        const bool oneTime = planKey() == QLatin1String("One-time");
        // Exactly one of the two cards shows: an account for a new loan, or the amounts already
        // settled for an old one.
        accountCard->setVisible(!old);
        oldCard->setVisible(old);
        // Index 0 is the entry without interest. The signal is blocked because it would call
        // refreshForm again from inside itself. The earlier method is not remembered: going from
        // Flat to Flexible and back to Monthly leaves "No interest".
        if (flexible) {
            const QSignalBlocker block(comboMethod);
            comboMethod->setCurrentIndex(0);
        }
        comboMethod->setEnabled(!flexible);
        // Has to follow the forced method above, or the rate row would be shown or hidden for the
        // choice just replaced.
        setRow(planForm, spinRate, methodKey() != QLatin1String("None"));
        setRow(planForm, spinTenure, !flexible);
        setRow(planForm, dateFirst, !flexible);
        lblFirst->setText(oneTime ? QStringLiteral("Due Date") : QStringLiteral("First Installment Date"));
        // A one-time loan has one installment: a reducing balance makes no sense for it (the
        // schedule is flat in any case), but a choice already made stays.
        if (auto* model = qobject_cast<QStandardItemModel*>(comboMethod->model())) {
            // Index 2 is the reducing balance entry, by the order in which showLoanDialog adds the
            // methods. Clearing its flags greys it out in the list without changing the current
            // index.
            if (QStandardItem* reducing = model->item(2))
                reducing->setFlags(oneTime ? Qt::NoItemFlags : (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        }
        setHintTone(hint, old);
        if (old)
            hint->setText(given ? QStringLiteral("Old loan: nothing is posted to any account. The amounts already "
                                                 "collected only reduce the amount due from the borrower. Future "
                                                 "collections will be deposited into the account you choose at that "
                                                 "time.")
                                : QStringLiteral("Old loan: nothing is posted to any account. The amounts already "
                                                 "repaid only reduce the outstanding loan and mark the earliest "
                                                 "installments as paid. Future repayments will be deducted from the "
                                                 "account you choose at that time."));
        else
            hint->setText(given ? QStringLiteral("The loan amount will be DEDUCTED from the selected account's balance "
                                                 "and recorded as money receivable from the borrower. Each collection "
                                                 "later increases the account balance and reduces the amount due; "
                                                 "interest received is recorded as income.")
                                : QStringLiteral("The loan amount will be ADDED to the selected account's balance and "
                                                 "to your loan liability. Each repayment later reduces the liability "
                                                 "(principal) and records the interest/fee as an expense."));
        // These words change with the choices, after the window put the dialog into its
        // language: they are put into it again here.
        if (LanguageManager::bengaliInForce()) {
            // The text just set serves as the lookup key. A caption or hint that is reworded above
            // has to be listed here too, or it would fall back to English at the first change.
            for (QLabel* l : {lblName, lblContact, lblRef, lblDate, lblAmount, lblPlan, lblAccount, lblOldPrincipal,
                              lblOldInterest, lblFirst, hint})
                l->setText(LanguageManager::currentText(l->text()));
            for (QLineEdit* e : {editLender, editContact, editAcc})
                e->setPlaceholderText(LanguageManager::currentText(e->placeholderText()));
            chkOld->setText(LanguageManager::currentText(chkOld->text()));
        }
    }

    // Redraws the schedule and the totals from the current controls. It changes no input and saves
    // nothing, so it can run on every edit.
    void updatePreview()
    {
        const LoanService::LoanInput in = gather();
        const QList<LoanService::ScheduleRow> rows = LoanService::buildSchedule(in);
        beginFill(prevTable);
        // Comes before the early return below, so the figure is also right for a plan without
        // installments. 100,000 with 30,000 repaid shows 70,000; 50,000 with 60,000 repaid shows 0
        // and not a negative debt.
        if (in.isOld)
            lblOldOut->setText(money(std::max(0.0, in.principal - in.openingPaidPrincipal)));
        // No rows can mean a flexible plan, where that is normal, or input that is not enough for
        // a schedule, so the message depends on the plan.
        if (rows.isEmpty()) {
            prevSummary->setText(LanguageManager::currentText(in.frequency == QLatin1String("Flexible")
                                     ? QStringLiteral("Flexible plan: no fixed installments. You can repay any amount "
                                                      "at any time and enter the principal and interest/fee for each "
                                                      "payment.")
                                     : QStringLiteral("Enter the loan amount and tenure to see the installments.")));
            showEmpty(prevTable, LanguageManager::currentText(QStringLiteral("No installments to preview.")));
            return;
        }
        prevTable->setRowCount(int(rows.size()));
        // The totals are added up from the rows and not taken from the amount typed, so the
        // summary agrees with the columns below it.
        double principal = 0.0;
        double interest = 0.0;
        for (int r = 0; r < rows.size(); ++r) {
            const LoanService::ScheduleRow& s = rows.at(r);
            prevTable->setRowHeight(r, 32);
            prevTable->setItem(r, 0, textCell(QString::number(s.seq), Qt::AlignCenter));
            prevTable->setItem(r, 1, textCell(s.due.toString(QStringLiteral("yyyy-MM-dd"))));
            prevTable->setItem(r, 2, moneyCell(s.principal));
            prevTable->setItem(r, 3, moneyCell(s.interest));
            prevTable->setItem(r, 4, moneyCell(s.principal + s.interest, true));
            principal += s.principal;
            interest += s.interest;
        }
        // The empty case has returned already, so first() and last() have a row to give.
        const LoanService::ScheduleRow& first = rows.first();
        // An amount never wraps between its currency sign and its digits.
        auto whole = [](double amount) { return money(amount).replace(QLatin1Char(' '), QChar(0x00A0)); };
        // Two rows of 5,000 + 300 read as: 2 installments, first 5,300, Principal 10,000 +
        // Interest/Fee 600 = Total payable 10,600. Only the first installment is quoted by amount,
        // as later ones may differ.
        prevSummary->setText(QStringLiteral("%1 installment(s) \u00B7 first %2 \u00B7 last %3\n"
                                            "Principal %4 + Interest/Fee %5 = Total payable %6")
                                 .arg(QString::number(rows.size()), whole(first.principal + first.interest),
                                      rows.last().due.toString(QStringLiteral("yyyy-MM-dd")), whole(principal),
                                      whole(interest), whole(principal + interest)));
    }
};

} // namespace

// Returns true only when a loan was saved; a refused permission and a cancelled dialog both give
// false. The call blocks until the dialog is closed.
bool LoanWidget::showLoanDialog()
{
    // Asked here as well as on the "+ Add Loan" button, so any other caller of this method passes
    // the same check.
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("create")))
        return false;
    // Done before the dialog opens, so the tables are prepared by the time createLoan writes to
    // them.
    LoanService::ensureSchema();

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("newLoanDialog"));
    dlg.setWindowTitle(QStringLiteral("Add Loan"));
    dlg.setModal(true);
    dlg.setMinimumSize(900, 520);
    // Fits the dialog to the free area of its screen. On 1024 x 728 it opens at min(1100, 984) =
    // 984 by min(700, 648) = 648, and it can grow to 1004 x 688.
    if (QScreen* screen = dlg.screen()) {
        const QRect area = screen->availableGeometry();
        dlg.resize(std::min(1100, area.width() - 40), std::min(700, area.height() - 80));
        dlg.setMaximumSize(area.width() - 20, area.height() - 40);
    } else {
        dlg.resize(1100, 700);
    }

    // The slots below capture this form by reference, which holds because they run while
    // Dialogs::exec keeps this function on the stack.
    NewLoanForm f;
    f.dlg = &dlg;
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(12);
    auto* body = new QHBoxLayout;
    body->setSpacing(14);
    root->addLayout(body, 1);

    QVBoxLayout* form = nullptr;
    QScrollArea* scroll = formScroll(&dlg, QStringLiteral("loanFormHost"), 10, &form);
    body->addWidget(scroll, 5);

    // Names a widget and returns it with its own type, so creating, naming and storing fit in one
    // expression without a cast.
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QLatin1String(name));
        return w;
    };

    // The card also returns its form layout through the pointer. The captions given from here on
    // are starting texts only; refreshForm sets the final ones before the dialog is shown.
    QFrame* infoCard = sectionCard(QStringLiteral("Loan Information"), &f.infoForm);
    f.comboType = named(new QComboBox, "comboType");
    ComboKeys::fill(f.comboType, LoanService::loanTypes());
    addFormRow(f.infoForm, QStringLiteral("Loan Type *"), f.comboType);
    f.editLender = named(new QLineEdit, "editLender");
    f.lblName = addFormRow(f.infoForm, QStringLiteral("Bank Name *"), f.editLender);
    f.editContact = named(new QLineEdit, "editContact");
    f.lblContact = addFormRow(f.infoForm, QStringLiteral("Branch / Contact"), f.editContact);
    f.editAcc = named(new QLineEdit, "editAcc");
    f.lblRef = addFormRow(f.infoForm, QStringLiteral("Loan A/C No. / Ref"), f.editAcc);
    f.chkOld = named(new QCheckBox, "chkOld");
    f.infoForm->addRow(f.chkOld);
    f.dateLoan = named(makeDateEdit(QDate::currentDate(), 150), "dateLoan");
    // A loan date after today cannot be entered.
    f.dateLoan->setMaximumDate(QDate::currentDate());
    f.lblDate = addFormRow(f.infoForm, QStringLiteral("Loan Date *"), f.dateLoan);
    f.spinAmount = named(makeMoneySpin(), "spinAmount");
    f.lblAmount = addFormRow(f.infoForm, QStringLiteral("Loan Amount *"), f.spinAmount);
    form->addWidget(infoCard);

    QFrame* planCard = sectionCard(QStringLiteral("Interest & Repayment Plan"), &f.planForm);
    f.comboMethod = named(new QComboBox, "comboMethod");
    // The order matters: refreshForm selects index 0 as "None" and disables index 2 as "Reducing".
    // The data strings are the keys that methodKey() returns.
    f.comboMethod->addItem(QStringLiteral("No interest"), QStringLiteral("None"));
    f.comboMethod->addItem(QStringLiteral("Flat rate (on full amount)"), QStringLiteral("Flat"));
    f.comboMethod->addItem(QStringLiteral("Reducing balance (EMI)"), QStringLiteral("Reducing"));
    addFormRow(f.planForm, QStringLiteral("Interest Type"), f.comboMethod);
    f.spinRate = named(new QDoubleSpinBox, "spinRate");
    f.spinRate->setRange(0.0, 100.0);
    f.spinRate->setDecimals(2);
    f.spinRate->setSuffix(QStringLiteral(" % per year"));
    addFormRow(f.planForm, QStringLiteral("Interest Rate"), f.spinRate);
    f.comboFreq = named(new QComboBox, "comboFreq");
    // These keys are compared literally in gather, autoFirstDue, refreshForm and updatePreview, so
    // a changed key has to change there too.
    f.comboFreq->addItem(QStringLiteral("Monthly installments"), QStringLiteral("Monthly"));
    f.comboFreq->addItem(QStringLiteral("Quarterly installments"), QStringLiteral("Quarterly"));
    f.comboFreq->addItem(QStringLiteral("Weekly installments"), QStringLiteral("Weekly"));
    f.comboFreq->addItem(QStringLiteral("One-time (single due date)"), QStringLiteral("One-time"));
    f.comboFreq->addItem(QStringLiteral("Flexible (no fixed schedule)"), QStringLiteral("Flexible"));
    f.lblPlan = addFormRow(f.planForm, QStringLiteral("Repayment Plan"), f.comboFreq);
    f.spinTenure = named(new QSpinBox, "spinTenure");
    // 0 is allowed, so the field can be emptied; autoFirstDue guards its own use of it. The upper
    // end, 600 months, is 50 years.
    f.spinTenure->setRange(0, 600);
    f.spinTenure->setSuffix(QStringLiteral(" months"));
    f.spinTenure->setValue(12);
    addFormRow(f.planForm, QStringLiteral("Tenure (Duration)"), f.spinTenure);
    // Only a starting value: autoFirstDue sets the date again before the dialog is shown.
    f.dateFirst = named(makeDateEdit(QDate::currentDate().addMonths(1), 150), "dateFirst");
    f.lblFirst = addFormRow(f.planForm, QStringLiteral("First Installment Date"), f.dateFirst);
    form->addWidget(planCard);

    QFormLayout* accountForm = nullptr;
    f.accountCard = sectionCard(QStringLiteral("Money Received"), &accountForm);
    f.comboAccount = named(new QComboBox, "comboAccount");
    // gather reads the chosen account id from the item data of this combo.
    fillAccountCombo(f.comboAccount);
    f.lblAccount = addFormRow(accountForm, QStringLiteral("\U0001F3E6 Money received in *"), f.comboAccount);
    form->addWidget(f.accountCard);

    QFormLayout* oldForm = nullptr;
    // Both cards are put into the form, this one below the account card, and refreshForm decides
    // which of them is seen.
    f.oldCard = sectionCard(QStringLiteral("Already Repaid (Old Loan)"), &oldForm);
    f.spinOldPrincipal = named(makeMoneySpin(), "spinOldPrincipal");
    f.lblOldPrincipal = addFormRow(oldForm, QStringLiteral("Principal already repaid"), f.spinOldPrincipal);
    f.spinOldInterest = named(makeMoneySpin(), "spinOldInterest");
    f.lblOldInterest = addFormRow(oldForm, QStringLiteral("Interest/fee already paid"), f.spinOldInterest);
    // Shows zero until updatePreview writes the difference, which it does only while the old loan
    // box is ticked.
    f.lblOldOut = named(new QLabel(money(0.0)), "lblOldOut");
    f.lblOldOut->setTextFormat(Qt::PlainText);
    f.lblOldOut->setStyleSheet(QStringLiteral("font-weight:700; font-size:14px; color:#b91c1c; background:transparent;"
                                              " border:none;"));
    addFormRow(oldForm, QStringLiteral("Outstanding today"), f.lblOldOut);
    form->addWidget(f.oldCard);

    QFormLayout* notesForm = nullptr;
    QFrame* notesCard = sectionCard(QStringLiteral("Notes"), &notesForm);
    f.editNotes = named(new QPlainTextEdit, "editNotes");
    f.editNotes->setPlaceholderText(QStringLiteral("Notes (optional)"));
    f.editNotes->setFixedHeight(70);
    notesForm->addRow(f.editNotes);
    form->addWidget(notesCard);
    form->addStretch();

    auto* right = new QVBoxLayout;
    right->setSpacing(12);
    QVBoxLayout* previewBox = nullptr;
    QFrame* previewCard = sectionCard(QStringLiteral("Installment Preview"), nullptr, &previewBox);
    f.prevSummary = named(new QLabel, "prevSummary");
    f.prevSummary->setTextFormat(Qt::PlainText);
    f.prevSummary->setWordWrap(true);
    f.prevSummary->setStyleSheet(QStringLiteral("background:#f8fafc; border:1px solid #e2e8f0; border-radius:8px;"
                                                " padding:8px 12px; color:#334155; font-size:12px;"));
    // The five headings match the column numbers 0 to 4 that updatePreview fills.
    f.prevTable = named(makeTable({QStringLiteral("No"), QStringLiteral("Due Date"), QStringLiteral("Principal"),
                                   QStringLiteral("Interest"), QStringLiteral("Total")}),
                        "prevTable");
    f.prevTable->horizontalHeader()->setFixedHeight(36);
    // The same 32 pixels that updatePreview gives each row.
    f.prevTable->verticalHeader()->setDefaultSectionSize(32);
    alignHeader(f.prevTable, {0}, Qt::AlignHCenter);
    alignHeader(f.prevTable, {2, 3, 4}, Qt::AlignRight);
    layoutColumns(f.prevTable, {44, 96, 0, 0, 0});
    f.prevTable->horizontalHeader()->setMinimumSectionSize(40);
    previewBox->addWidget(f.prevSummary, 0);
    previewBox->addWidget(f.prevTable, 1);
    right->addWidget(previewCard, 1);
    f.hint = named(makeHint(false), "hint");
    right->addWidget(f.hint);
    // The preview's three amount columns need the room of a seven-figure installment.
    body->addLayout(right, 5);

    auto* btns = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dlg);
    btns->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Enter saves from a field that does not use the key itself.
    btns->button(QDialogButtonBox::Save)->setDefault(true);
    root->addWidget(btns);

    // The order counts: refreshForm may force the method to "None", and the preview must gather
    // after that.
    auto formAndPreview = [&f] {
        f.refreshForm();
        f.updatePreview();
    };
    // For controls that change amounts or dates but no wording or visibility.
    auto preview = [&f] { f.updatePreview(); };
    connect(f.comboType, &QComboBox::currentIndexChanged, &dlg, formAndPreview);
    connect(f.chkOld, &QCheckBox::toggled, &dlg, formAndPreview);
    connect(f.comboMethod, &QComboBox::currentIndexChanged, &dlg, formAndPreview);
    // The new date is proposed first, so the preview that follows already uses it.
    connect(f.comboFreq, &QComboBox::currentIndexChanged, &dlg, [&f, formAndPreview] {
        f.autoFirstDue();
        formAndPreview();
    });
    // No caption depends on the loan date, so refreshForm is left out.
    connect(f.dateLoan, &QDateEdit::dateChanged, &dlg, [&f] {
        f.autoFirstDue();
        f.updatePreview();
    });
    // The tenure moves the due date of a one-time loan only. With the other plans, a first date
    // typed by hand survives a change of tenure.
    connect(f.spinTenure, &QSpinBox::valueChanged, &dlg, [&f] {
        if (f.planKey() == QLatin1String("One-time"))
            f.autoFirstDue();
        f.updatePreview();
    });
    for (QDoubleSpinBox* spin : {f.spinAmount, f.spinRate, f.spinOldPrincipal})
        connect(spin, &QDoubleSpinBox::valueChanged, &dlg, preview);
    // Dates set by autoFirstDue are blocked and do not arrive here, so this answers edits made in
    // the field itself.
    connect(f.dateFirst, &QDateEdit::dateChanged, &dlg, preview);
    // Save is not tied straight to accept(): when createLoan fails, its message is shown and the
    // dialog stays open with everything typed still in place.
    connect(btns, &QDialogButtonBox::accepted, &dlg, [&f, &dlg] {
        int newId = 0;
        QString err;
        if (!LoanService::createLoan(f.gather(), &newId, &err)) {
            Dialogs::warning(&dlg, QStringLiteral("Cannot save loan"), err);
            return;
        }
        dlg.accept();
    });
    connect(btns, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    ListPageKit::compactFields(&dlg);
    // Run once by hand, because the connections were made after the controls were filled and no
    // signal has set the form up yet. The date comes first, then wording and visibility, then the
    // preview that reads both.
    f.autoFirstDue();
    f.refreshForm();
    f.updatePreview();
    f.editLender->setFocus();
    // Past this point the loan is already stored, since accept() is called only after createLoan
    // succeeded.
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;

    // Listeners are told that balances may have moved, then this page is refreshed and the list
    // tab brought forward, so the list is up to date behind the closing message.
    emit accountsChanged();
    refreshData();
    m_tabs->setCurrentIndex(LoansTab);
    Dialogs::information(this, QStringLiteral("Loan saved"),
                         QStringLiteral("Loan saved successfully. The account balance and loan balance have been "
                                        "updated."));
    return true;
}
