// The contract form's cart, schedule preview and saving are not built yet. Until they are,
// these entries tell the user so, and keep a record of what the form handed over (the
// page's "placeholderCalls"); this file goes when they land.

#include "pages/installment/installmentwidget.h"

#include "pages/shared/placeholderpage.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QSpinBox>

namespace {

void instTellNotAvailable(QWidget* parent, const QString& what)
{
    Dialogs::information(parent, QStringLiteral("Installment"), QStringLiteral("%1 is not available yet.").arg(what));
}

} // namespace

void InstallmentWidget::addCartLine(const QVariantMap& item, const QStringList& serials, int saleUnitId,
                                    double conversionRate, double saleQty)
{
    PlaceholderPage::record(this, QStringLiteral("addCartLine"),
                            {item.value(QStringLiteral("id")).toString(), serials.join(QLatin1Char(',')),
                             QString::number(saleUnitId), QString::number(conversionRate), QString::number(saleQty)});
    instTellNotAvailable(this, QStringLiteral("The contract cart"));
}

void InstallmentWidget::onRemoveCartLine()
{
    // The cart holds no lines yet, so there is nothing to remove.
}

void InstallmentWidget::refreshProductCart()
{
}

void InstallmentWidget::recalculateCartTotal()
{
}

void InstallmentWidget::onEmiInputsChanged()
{
    // The custom interval is open exactly while "Custom Days" is the frequency; the
    // schedule itself is not computed yet.
    if (customDaysSpin && freqCombo)
        customDaysSpin->setEnabled(freqCombo->currentData().toString() == QLatin1String("CustomDays"));
}

void InstallmentWidget::onPreviewSchedule()
{
    instTellNotAvailable(this, QStringLiteral("The schedule preview"));
}

void InstallmentWidget::onSaveDraft()
{
    instTellNotAvailable(this, QStringLiteral("Saving installment contracts"));
}

void InstallmentWidget::onConfirmContract()
{
    instTellNotAvailable(this, QStringLiteral("Confirming installment sales"));
}
