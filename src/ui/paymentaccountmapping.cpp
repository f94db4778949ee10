/*
 * Chooses the account that belongs to a payment method and words the refusal for a payment without
 * one. The mapping is read from the database at each call, so a changed setting counts from the
 * next method change.
 */
#include "ui/combokeys.h"
#include "ui/paymentaccountmapping.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QSignalBlocker>

bool applyPaymentAccountMapping(QComboBox* accountCombo, const QString& method)
{
    if (!accountCombo)
        return false;
    const int accountId = DatabaseManager::instance().mappedAccountForPayment(method);
    if (accountId <= 0)
        return false;
    int index = -1;
    for (int i = 0; i < accountCombo->count(); ++i) {
        const QVariant data = accountCombo->itemData(i);
        // The text is compared as well because toInt() converts loosely: for account 7, an item
        // holding 7.4 gives 7 as a number but "7.4" as text and is passed over.
        if (data.isValid() && data.toInt() == accountId && data.toString() == QString::number(accountId)) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;
    const QSignalBlocker blocker(accountCombo);
    accountCombo->setCurrentIndex(index);
    return true;
}

void followPaymentMethod(QComboBox* methodCombo, QComboBox* accountCombo)
{
    if (!methodCombo || !accountCombo)
        return;
    // The account box is the connection's context object, so the connection ends with either box
    // and the lambda never runs on a deleted one.
    QObject::connect(methodCombo, &QComboBox::currentTextChanged, accountCombo,
                     [accountCombo](const QString& method) { applyPaymentAccountMapping(accountCombo, ComboKeys::english(method)); });
    // The signal reports later changes only, so the method already selected is applied here.
    applyPaymentAccountMapping(accountCombo, ComboKeys::key(methodCombo));
}

QString missingPaymentAccountTitle()
{
    return LanguageManager::currentText(QStringLiteral("Account required"));
}

QString missingPaymentAccountText()
{
    return LanguageManager::currentText(QStringLiteral("Choose the account this payment goes to."))
        + QLatin1Char('\n')
        + LanguageManager::currentText(QStringLiteral(
            "Set an account for each payment method in Settings → Payment, and it is chosen for you."));
}

void warnMissingPaymentAccount(QWidget* parent)
{
    Dialogs::warning(parent, missingPaymentAccountTitle(), missingPaymentAccountText());
}
