#pragma once

#include <QSqlDatabase>
#include <QString>

// The paper a pharmacy invoice is printed on, and the sale invoice for that paper.
namespace Pharmacy {

enum PaperSize : int {
    A4 = 0,
    Thermal80 = 1,
    Thermal58 = 2,
};

// "58..." is the 58 mm roll, "80..." the 80 mm roll (blanks and letter case aside),
// anything else A4.
PaperSize paperFromString(const QString& s);
// The layout name the invoice renderer takes for the paper ("thermal58", "thermal80", "a4").
QString layoutFor(PaperSize size);
// The stored sale's pharmacy invoice for the paper; empty when there is no such sale.
QString buildInvoiceHtml(QSqlDatabase db, const QString& saleId, PaperSize size);

} // namespace Pharmacy
