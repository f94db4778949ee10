#include "ui/paymentaccountmapping.h"

#include "data/databasemanager.h"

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
