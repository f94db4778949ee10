// The contract's terms turned into its schedule: the calculator's input from the form, the
// schedule rows and summary labels of its result, the live recomputation after every change
// and the explicit preview, and the preview table.

#include "pages/installment/installmentwidget.h"

#include "installment/emicalculator.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QSpinBox>
#include <QTableWidget>

namespace {

// Labels that do not exist are skipped, so the list may hold null pointers.
void instZeroSummary(std::initializer_list<QLabel*> labels)
{
    for (QLabel* label : labels) {
        if (label)
            label->setText(UiStyle::moneyOrZero(0, -1));
    }
}

// The preview's amounts: English digit grouping, two decimals, no currency sign.
QString instScheduleAmount(const QVariant& value)
{
    // A fixed locale keeps the figures the same on any system: 1234567.5 reads "1,234,567.50". It
    // is static because the function runs for five cells of each row.
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    return english.toString(value.toDouble(), 'f', 2);
}

} // namespace

// Recomputes the preview from the current terms without ever opening a dialog, so it can run while
// values are still half entered. It leaves quietly while one of the widgets it reads is missing.
void InstallmentWidget::onEmiInputsChanged()
{
    if (!scheduleTable || !saleTotalSpin || !downPaymentSpin || !freqCombo || !customDaysSpin)
        return;
    // The interval in days matters for the custom frequency alone, so its box is locked for the
    // others.
    customDaysSpin->setEnabled(freqCombo->currentData().toString() == QLatin1String("CustomDays"));
    // With no sale total there is nothing to spread: the table and the four labels are reset
    // without asking the calculator.
    if (saleTotalSpin->value() <= 0) {
        updateSchedulePreview({});
        instZeroSummary({lblPrincipal, lblInterest, lblTotalPayable, lblInstallmentAmt});
        return;
    }
    updateSchedulePreview(buildScheduleFromCalculator(false));
}

// The same calculation on request: here a refusal is explained in a dialog, and the empty result
// clears the table.
void InstallmentWidget::onPreviewSchedule()
{
    updateSchedulePreview(buildScheduleFromCalculator(true));
}

// Produces the rows that the preview shows and that saving and confirming store. It is const but
// not free of side effects: it also writes the four summary labels. An empty list means the
// calculator refused the terms, and callers use that as their failure test.
QList<QVariantMap> InstallmentWidget::buildScheduleFromCalculator(bool interactive) const
{
    EmiCalculator::Input in;
    in.saleTotal = saleTotalSpin ? saleTotalSpin->value() : 0.0;
    in.downPayment = downPaymentSpin ? downPaymentSpin->value() : 0.0;
    in.upfrontFees = 0.0;
    in.method = EmiCalculator::methodFromString(interestMethodCombo ? interestMethodCombo->currentData().toString()
                                                                    : QString());
    in.annualRatePercent = rateSpin ? rateSpin->value() : 0.0;
    in.installmentCount = countSpin ? countSpin->value() : 0;
    in.frequency = EmiCalculator::frequencyFromString(freqCombo ? freqCombo->currentData().toString() : QString());
    // The fallbacks for missing widgets match those in buildHeaderFromForm for the amounts, the
    // rate, the count and the interval, so both calculations start from the same terms.
    in.customIntervalDays = customDaysSpin ? customDaysSpin->value() : 30;
    in.firstDueDate = firstDueEdit ? firstDueEdit->date() : QDate();
    in.contractStartDate = startDateEdit ? startDateEdit->date() : QDate();
    const EmiCalculator::ScheduleResult result = EmiCalculator::generate(in);

    QList<QVariantMap> rows;
    if (!result.ok) {
        // Interactive callers get the reason in a dialog; the live preview just shows zeros, since
        // a message at each change would interrupt typing. The const_cast is needed because the
        // dialog takes a non-const parent.
        if (interactive)
            Dialogs::warning(const_cast<InstallmentWidget*>(this), QStringLiteral("Schedule"), result.error);
        else
            instZeroSummary({lblPrincipal, lblInterest, lblTotalPayable, lblInstallmentAmt});
        return rows;
    }
    if (lblPrincipal)
        lblPrincipal->setText(UiStyle::money(result.financedPrincipal));
    if (lblInterest)
        lblInterest->setText(result.totalInterest > 0 ? UiStyle::money(result.totalInterest)
                                                      : UiStyle::moneyOrZero(0, -1));
    if (lblTotalPayable)
        lblTotalPayable->setText(UiStyle::money(result.totalPayable));
    if (lblInstallmentAmt)
        lblInstallmentAmt->setText(UiStyle::money(result.regularInstallment));
    rows.reserve(result.lines.size());
    // Each row starts as unpaid and Pending, ready to be stored. The keys are the ones
    // updateSchedulePreview reads, and it also receives rows from getInstallmentSchedule, so a key
    // renamed here must be renamed there and in the stored data.
    for (const EmiCalculator::InstallmentLine& line : result.lines) {
        rows.append({{QStringLiteral("sequence_no"), line.sequence},
                     {QStringLiteral("due_date"), line.dueDate.toString(QStringLiteral("yyyy-MM-dd"))},
                     {QStringLiteral("opening_principal"), line.openingPrincipal},
                     {QStringLiteral("principal_due"), line.principalDue},
                     {QStringLiteral("interest_due"), line.interestDue},
                     {QStringLiteral("amount_due"), line.amountDue},
                     {QStringLiteral("closing_principal"), line.closingPrincipal},
                     {QStringLiteral("amount_paid"), 0.0},
                     {QStringLiteral("status"), QStringLiteral("Pending")}});
    }
    return rows;
}

// Shows calculated and stored schedules alike, since both come as maps with the same keys. A
// missing key reads as 0 or as empty text.
void InstallmentWidget::updateSchedulePreview(const QList<QVariantMap>& lines)
{
    if (!scheduleTable)
        return;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // Shrinking drops the surplus rows, so an empty list clears the table; for rows that remain,
    // setItem deletes the old item and takes ownership of the new one.
    scheduleTable->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const QVariantMap& line = lines.at(r);
        scheduleTable->setItem(r, 0, InstPage::cell(QString::number(line.value(QStringLiteral("sequence_no")).toInt()),
                                                    false, Qt::AlignCenter));
        scheduleTable->setItem(r, 1, InstPage::cell(line.value(QStringLiteral("due_date")).toString(), false,
                                                    Qt::AlignCenter));
        scheduleTable->setItem(r, 2, InstPage::cell(instScheduleAmount(line.value(QStringLiteral("opening_principal"))),
                                                    false, right));
        scheduleTable->setItem(r, 3, InstPage::cell(instScheduleAmount(line.value(QStringLiteral("principal_due"))),
                                                    false, right));
        scheduleTable->setItem(r, 4, InstPage::cell(instScheduleAmount(line.value(QStringLiteral("interest_due"))),
                                                    false, right));
        scheduleTable->setItem(r, 5, InstPage::cell(instScheduleAmount(line.value(QStringLiteral("amount_due"))), true,
                                                    right));
        scheduleTable->setItem(r, 6, InstPage::cell(instScheduleAmount(line.value(QStringLiteral("closing_principal"))),
                                                    false, right));
    }
}
