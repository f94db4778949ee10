// The first-use tour step of the Accounts page: a coach on "+ Add", then a coach over the
// Add Account dialog it opens. The user creates a real account; the page saves it as usual.

#include "pages/accounts/accountwidget.h"

#include "ui/guidecoach.h"
#include "ui/phrasebook.h"

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// The dialog coach starts once the Add Account dialog has been laid out on screen.
constexpr int kAccountDialogCoachDelayMs = 400;

} // namespace

void AccountWidget::runCreateAccountGuide()
{
    if (!m_btnAddAccount)
        return;
    if (tabs)
        tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    m_guideAccountPending = true;
    CoachStep add;
    add.target = m_btnAddAccount;
    add.title = Phrasebook::tourText("Step 4: Create an account");
    add.text = Phrasebook::tourText("Accounts are where your money is kept: Cash in hand, a Bank, bKash or Nagad. "
                                    "Every sale payment goes into an account. Click the highlighted \"+ Add\" button.");
    // The user must press the real button inside the hole.
    add.showNext = false;
    m_guideCoach = GuideCoach::start(window(), {add});
    // The Add Account dialog the press opens runs its modal loop inside this wait.
    GuideCoach::waitFor(m_guideCoach);
    m_guideAccountPending = false;
}

void AccountWidget::startAccountDialogCoach(QDialog* d, QWidget* name, QWidget* type, QWidget* sub,
                                            QWidget* number, QWidget* note, QWidget* balance, QWidget* saveBtn)
{
    if (m_guideCoach && !m_guideCoach->isDone())
        m_guideCoach->finish(true);
    QPointer<QDialog> dialogRef(d);
    const QList<QPointer<QWidget>> fields = {name, type, sub, number, note, balance, saveBtn};
    if (!d)
        return;
    QTimer::singleShot(kAccountDialogCoachDelayMs, d, [dialogRef, fields] {
        QDialog* dialog = dialogRef;
        if (!dialog || !dialog->isVisible())
            return;
        struct StepText
        {
            const char* title;
            const char* text;
        };
        static const StepText stepTexts[] = {
            {"Name *", "Give the account a clear name, e.g. 'Cash in Hand' or 'bKash Personal'."},
            {"Account Type *",
             "Choose the type that matches, e.g. Cash or Bank. You can manage the list in the Account Types tab."},
            {"Sub Type", "Optional extra grouping, e.g. 'Savings' or 'Mobile wallet'."},
            {"Account Number", "Bank account number or mobile wallet number. Optional."},
            {"Note", "Any reminder about this account. Optional."},
            {"Opening Balance", "How much money is in this account today. Leave 0 if it is empty."},
            {"Save the account", "Press Save. You will choose this account when taking payment in a sale."},
        };
        QList<CoachStep> steps;
        for (int i = 0; i < fields.size(); ++i) {
            const bool last = i == fields.size() - 1;
            // A field destroyed or hidden meanwhile drops its step.
            GuideCoach::add(steps, dialog, fields.at(i), Phrasebook::tourText(stepTexts[i].title),
                            Phrasebook::tourText(stepTexts[i].text), !last);
        }
        GuideCoach* coach = GuideCoach::start(dialog, steps);
        if (!coach)
            return;
        // Saving or cancelling ends the coach as completed, not as a skipped tour.
        QObject::connect(dialog, &QDialog::finished, coach, [guarded = QPointer<GuideCoach>(coach)] {
            if (guarded && !guarded->isDone())
                guarded->finish(true);
        });
    });
}
