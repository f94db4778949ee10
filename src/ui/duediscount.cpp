/*
 * Builds the discount part of a due-payment form and holds the rule for accepting its figures.
 * create() ties the caller's amount field to a new discount field by signals: a new discount
 * limits and refills the amount, and a change in either field rewrites the summary. The due is
 * copied in at creation, so a different due needs a new row. valid() is not wired to the fields; a
 * caller has to pass it their values.
 */
#include "ui/duediscount.h"

#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace DueDiscount {

namespace {
// Just under the smallest step of a two-decimal field, so 0.01 counts as money and floating-point
// residue does not.
constexpr double kTolerance = 0.009;

QString fixed2(double v)
{
    return QString::number(v, 'f', 2);
}
} // namespace

QDateEdit* paymentDateEdit(QWidget* parent)
{
    auto* edit = new QDateEdit(QDate::currentDate(), parent);
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

bool valid(double amount, double discount, double due)
{
    if (amount < 0 || discount < 0)
        return false;
    // Either part alone is enough: a discount with a zero amount gets past this test.
    if (amount <= kTolerance && discount <= kTolerance)
        return false;
    // With a due of 100, 60 + 40 passes, while 60 + 40.01 exceeds 100.009 and fails.
    return amount + discount <= due + kTolerance;
}

Row create(QDoubleSpinBox* amount, double due, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* caption = new QLabel(QStringLiteral("Discount"), box);
    auto* discount = new UiStyle::ZeroAwareDoubleSpinBox(box);
    discount->setDecimals(2);
    // A negative due is taken as zero, which holds the discount at 0.
    discount->setRange(0, std::max(0.0, due));
    discount->setValue(0);
    discount->setPrefix(UiStyle::currencyPrefix());
    discount->setToolTip(
        QStringLiteral("Amount waived from the due. This amount will not affect the account balance."));
    if (amount) {
        discount->setMinimumHeight(amount->minimumHeight());
        discount->setStyleSheet(amount->styleSheet());
    }

    // Two fixed lines, not a wrapped one: a wrapped label's height is not known to the
    // dialog's layout until it is shown, and its last line then slid under the next field.
    auto* summary = new QLabel(box);
    summary->setObjectName(QStringLiteral("dueDiscountSummary"));
    summary->setTextFormat(Qt::RichText);
    summary->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; background:transparent; border:none;"));
    summary->setWordWrap(false);

    layout->addWidget(caption);
    layout->addWidget(discount);
    layout->addWidget(summary);

    if (amount)
        amount->setMinimum(0);

    const auto refresh = [amount, discount, summary, due] {
        const double paid = amount ? amount->value() : 0.0;
        const double off = discount->value();
        const double remaining = std::max(0.0, due - paid - off);
        // Written again on every change, long after the window's pass: in the window's
        // language here.
        summary->setText(
            LanguageManager::currentText(QStringLiteral("Due: \u09F3 %1  \u2212  Amount: \u09F3 %2  \u2212  Discount: \u09F3 %3"))
                .arg(fixed2(due), fixed2(paid), fixed2(off))
            + QStringLiteral("<br>")
            + LanguageManager::currentText(QStringLiteral("=  Remaining due: <b>\u09F3 %1</b>")).arg(fixed2(remaining)));
    };

    if (amount) {
        // With a due of 500, a discount of 50 makes 450 both the amount's maximum and its value,
        // replacing whatever was typed there. The maximum goes first: when the discount is
        // lowered, the old limit would clamp the larger value.
        QObject::connect(discount, &QDoubleSpinBox::valueChanged, box, [amount, due](double d) {
            const double limit = std::max(0.0, due - d);
            amount->setMaximum(limit);
            amount->setValue(limit);
        });
    }
    // Needed beside the amount's own signal, which stays silent when the refill leaves its value
    // unchanged.
    QObject::connect(discount, &QDoubleSpinBox::valueChanged, box, refresh);
    if (amount)
        QObject::connect(amount, &QDoubleSpinBox::valueChanged, box, refresh);
    refresh();
    return {box, discount};
}

} // namespace DueDiscount
