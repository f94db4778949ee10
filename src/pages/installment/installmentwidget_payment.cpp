// The down payment's method and money account on the contract form: the four method
// buttons, the account list and the account each method is mapped to in the settings.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QPushButton>

void InstallmentWidget::setPaymentMethod(const QString& method)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // A method switched off in the settings gives way to the first one that is on.
    QString chosen = method;
    if (!dm.isPaymentMethodEnabled(chosen))
        chosen = dm.enabledPaymentMethods().value(0);
    m_payMethod = chosen;
    const std::pair<QPushButton*, const char*> buttons[] = {
        {btnPayCash, "Cash"}, {btnPayCard, "Card"}, {btnPayBkash, "bKash"}, {btnPayNagad, "Nagad"}};
    for (const auto& [button, name] : buttons) {
        if (button)
            button->setChecked(chosen == QLatin1String(name));
    }
    if (!chosen.isEmpty() && comboAccount)
        applyPaymentAccountMapping(comboAccount, chosen);
}

void InstallmentWidget::reloadAccounts()
{
    if (!comboAccount)
        return;
    const QVariant kept = comboAccount->currentData();
    comboAccount->clear();
    comboAccount->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& account : DatabaseManager::instance().getOpenPaymentAccounts())
        UiStyle::addAccountChoice(comboAccount, account);
    const int keptIndex = kept.isValid() ? comboAccount->findData(kept) : -1;
    if (keptIndex >= 0)
        comboAccount->setCurrentIndex(keptIndex);
    else if (!m_payMethod.isEmpty())
        applyPaymentAccountMapping(comboAccount, m_payMethod);
}
