// Adding, editing and deleting customers from the list, and the guide to adding one.

#include "pages/parties/customerwidget.h"
#include "pages/parties/customerdialog.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/guidecoach.h"
#include "ui/permissionguard.h"

#include <QPushButton>

QPixmap CustomerWidget::circularPhoto(const QByteArray& bytes, int size)
{
    return CustomerDialog::circularPhoto(bytes, size);
}

// An empty result from the dialog means nothing was saved, so the list stays as it is. After a
// save refreshList also drops the kept search count, which a new or renamed customer may have made
// wrong.
bool CustomerWidget::showCustomerDialog(const QString& customerId)
{
    if (CustomerDialog::run(this, customerId, m_addCustomerGuidePending).isEmpty())
        return false;
    refreshList();
    return true;
}

void CustomerWidget::deleteCustomer(const QString& id, const QString& name)
{
    if (!requireModuleAction(this, QStringLiteral("customers"), QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Confirm"),
                          QStringLiteral("Delete '%1' (%2)?\nThis cannot be undone.").arg(name, id),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    DatabaseManager& db = DatabaseManager::instance();
    // The error text is read straight after the failed delete; when it is empty the user gets the
    // bare message.
    if (!db.deleteCustomer(id)) {
        const QString err = db.lastError();
        Dialogs::warning(this, QStringLiteral("Error"),
                         err.isEmpty() ? QStringLiteral("Delete failed.") : QStringLiteral("Delete failed.\n") + err);
        return;
    }
    refreshList();
    Dialogs::information(this, QStringLiteral("Success"), QStringLiteral("Customer deleted."));
}

void CustomerWidget::onNewCustomer()
{
    // A click during the guide ends its coach first. The pending flag stays set until the dialog
    // returns, because showCustomerDialog hands it on to the form.
    if (m_addCustomerGuidePending && m_addCustomerGuideCoach)
        m_addCustomerGuideCoach->finish(true);
    showCustomerDialog(QString());
    m_addCustomerGuidePending = false;
}

void CustomerWidget::runAddCustomerGuide()
{
    if (!btnAdd)
        return;
    showListPage();
    // Set before the wait: the click that opens the form comes while waitFor runs, and
    // onNewCustomer then reads both this flag and the coach pointer.
    m_addCustomerGuidePending = true;
    QList<CoachStep> steps;
    GuideCoach::add(steps, this, btnAdd, QStringLiteral("Add a customer"),
                    GuideTour::t("Open the customer form to learn each field. The guide will not save a customer.",
                                 "প্রতিটি ঘর দেখতে গ্রাহকের ফর্ম খুলুন। গাইড কোনো গ্রাহক সংরক্ষণ করবে না।"),
                    false);
    m_addCustomerGuideCoach = GuideCoach::start(window(), steps);
    GuideCoach::waitFor(m_addCustomerGuideCoach);
    // With the pointer cleared, a later click on the button no longer tries to finish this coach.
    m_addCustomerGuideCoach = nullptr;
    m_addCustomerGuidePending = false;
}
