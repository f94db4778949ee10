#pragma once

// Drives the size exchange dialog as the counter does: the variant pick dialog is answered
// by giving `variantId`'s row a quantity and confirming, and an exchange of an invoice's
// first line is completed through the dialog's own buttons.

#include "pages/sales/sizeexchangedialog.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/scripteddialogs.h"

#include <QDialog>
#include <QPushButton>
#include <QTableWidget>

namespace SizeExchangeScript {

// In the pick dialog, the row of `variantId` gets a quantity and the pick is confirmed.
inline int pickVariant(QDialog* d, int variantId)
{
    auto* pick = qobject_cast<VariantPickDialog*>(d);
    if (!pick)
        return QDialog::Rejected;
    for (int i = 0; i < pick->rowCount(); ++i) {
        for (int j = 0; j < pick->rowCount(); ++j)
            pick->qtyBox(j)->setValue(j == i ? 1 : 0);
        pick->accept();
        if (pick->selectedVariantId() == variantId)
            return QDialog::Accepted;
    }
    return QDialog::Rejected;
}

// The invoice's only line exchanged for one of `variantId`; the dialog's result (Accepted
// once the exchange is saved), or -1 when the invoice does not list exactly one line.
inline int exchangeOnlyLine(const QString& saleInvoice, int variantId)
{
    SizeExchangeDialog dialog;
    Dialogs::ScriptedHandler dialogs;
    dialog.setSaleInvoice(saleInvoice);
    auto* lines = dialog.findChild<QTableWidget*>(QStringLiteral("exchangeLines"));
    if (!lines || lines->rowCount() != 1)
        return -1;
    lines->selectRow(0);
    dialogs.answerDialog([variantId](QDialog* d) { return pickVariant(d, variantId); });
    dialog.findChild<QPushButton*>(QStringLiteral("exchangePick"))->click();
    dialog.findChild<QPushButton*>(QStringLiteral("exchangeComplete"))->click();
    return dialog.result();
}

} // namespace SizeExchangeScript
