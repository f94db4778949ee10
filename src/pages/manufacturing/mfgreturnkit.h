#pragma once

#include <QString>
#include <Qt>

class QTableWidgetItem;
class QWidget;

// What the purchase return screens share: number formats, styles, read-only cells and the
// refund prompt that splits a return between money the supplier pays back into an account
// and the part that only comes off the purchase's due.

// The amount in the shop's currency with 2 decimals.
QString mfgMoney(double value);
// Three decimals, then no trailing zeros and no trailing point: 2.5, 3, 0.125, 0.
QString mfgQty(double value);

QString retSpinStyle();
QString retInfoStyle();
QString retBigStyle(const QString& bg, const QString& fg, const QString& bd);

// A cell that cannot be edited, whatever the table's edit triggers.
QTableWidgetItem* retItem(const QString& text, Qt::Alignment alignment, const QString& color = QString(),
                          bool bold = false);

// What an edited return stored: the refund, its method and account.
struct MfgStoredRefund
{
    double refund = 0.0;
    QString method;
    int accountId = 0;
};

// The refund prompt over `parent`: the amount (0 .. maxRefund, starting at `suggested`, or
// at the stored refund of an edited return), the method and the account that receives it.
// True with the three values set when confirmed; false when cancelled (values untouched).
bool askRefund(QWidget* parent, double total, double maxRefund, double suggested, const QString& supplier,
               const MfgStoredRefund* stored, double& refund, QString& method, int& accountId);
