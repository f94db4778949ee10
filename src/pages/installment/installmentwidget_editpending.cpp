// INTERIM, to be dropped when the contract form's reload and the confirmed-contract edit
// land: until then a row's Edit says plainly that editing is not available yet, and keeps a
// record of what it handed over (the page's "placeholderCalls").

#include "pages/installment/installmentwidget.h"

#include "pages/shared/placeholderpage.h"
#include "ui/dialogs.h"

void InstallmentWidget::fillFormFromContract(const QString& contractId)
{
    PlaceholderPage::record(this, QStringLiteral("fillFormFromContract"), {contractId});
    Dialogs::information(this, QStringLiteral("Installment"),
                         QStringLiteral("Editing a Draft contract is not available yet."));
}

void InstallmentWidget::editConfirmedContract(const QString& id)
{
    PlaceholderPage::record(this, QStringLiteral("editConfirmedContract"), {id});
    Dialogs::information(this, QStringLiteral("Installment"),
                         QStringLiteral("Editing a confirmed contract is not available yet."));
}
