// The pharmacy side of completing a point-of-sale sale: a pharmacy sale with the
// pharmacist's confirmations.
#include "pages/pos/poswidget.h"

#include "pages/pos/pospharmacy.h"
#include "ui/dialogs.h"

#include <QComboBox>

bool PosWidget::completePharmacySale(bool printAfter)
{
    const SaleMoney money = saleMoney();

    PosPharmacy::SaleRequest in;
    QString phone; // the pharmacy sale keeps no phone of its own
    customerFields(&in.customerId, &in.customerName, &phone);
    // An unpaid sale is a due, whatever button was last pressed.
    in.paymentMethod = money.received > 0.009 ? money.method : QStringLiteral("Due");
    in.notes = QStringLiteral("POS %1").arg(m_saleNumber);
    in.discount = money.discount;
    in.paid = money.paid;
    in.accountId = money.accountId;
    for (const CartLine& line : std::as_const(m_cart)) {
        PosPharmacy::SaleRequestLine l;
        l.itemId = line.itemId;
        l.qty = line.qty / qMax(0.000001, line.conversionRate);
        l.unitPrice = line.unitPrice;
        if (line.batchId > 0)
            l.manualPicks.append({line.batchId, l.qty});
        in.lines.append(l);
    }

    const PosPharmacy::RoundsResult r = PosPharmacy::runConfirmationRounds(this, PosPharmacy::saleCallFor(in));
    if (r.saleId.isEmpty()) {
        if (!r.declined)
            Dialogs::warning(this, tr("Pharmacy sale failed"), r.error);
        return false;
    }
    finishSavedSale(r.saleId, money.total, printAfter, in.paid > 0.009 ? in.accountId : 0,
                    tr("Pharmacy sale %1 saved.\nTotal: %2"));
    return true;
}
