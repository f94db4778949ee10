/*
 * Supplies text formats, style strings and read-only cells for return screens, and runs the refund
 * prompt. askRefund builds its dialog on the stack, seeds it from a stored refund or from the
 * suggested amount, keeps a line below the form in step with the amount, and copies the three
 * results to the caller's references once the dialog is accepted.
 */
#include "pages/manufacturing/mfgreturnkit.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgreturns.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/manufacturing/mfgkit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableWidgetItem>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Sits just below the smallest amount above zero that a two-decimal field can hold, so 0.01 counts
// as a refund while a rounding residue near 0 does not.
constexpr double kMfgKitCent = 0.009;

} // namespace

QString mfgMoney(double value)
{
    return UiStyle::moneyOrZero(value, 2);
}

QString mfgQty(double value)
{
    return MfgReturns::qtyText(value);
}

QString retSpinStyle()
{
    return QStringLiteral("QDoubleSpinBox{background:#FFFFFF;border:1px solid #CBD5E1;border-radius:6px;padding:0px 8px;"
                          "min-height:30px;max-height:30px;font-size:13px;font-weight:700;color:#0F172A;}"
                          "QDoubleSpinBox:focus{border:1px solid #2563EB;}"
                          "QDoubleSpinBox:disabled{background:#F1F5F9;color:#94A3B8;}")
           + MfgKit::spinBtnQss();
}

QString retInfoStyle()
{
    return QStringLiteral("QLabel{background:#EFF6FF;border:1px solid #BFDBFE;border-radius:10px;padding:10px 14px;"
                          "color:#1E3A8A;font-size:13px;}");
}

QString retBigStyle(const QString& bg, const QString& fg, const QString& bd)
{
    // The arguments run background, text, border, though the sheet uses %3 before %2; keep the
    // numbers and the argument order in step when either changes.
    return QStringLiteral("QLabel{background:%1;border:1px solid %3;border-radius:10px;padding:10px 14px;color:%2;"
                          "font-size:14px;font-weight:800;}")
        .arg(bg, fg, bd);
}

// The caller owns the cell until it is put in a table. An empty colour sets no foreground at all,
// so the table's own text colour applies.
QTableWidgetItem* retItem(const QString& text, Qt::Alignment alignment, const QString& color, bool bold)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    item->setTextAlignment(alignment);
    if (!color.isEmpty())
        item->setForeground(QColor(color));
    if (bold) {
        QFont font = item->font();
        font.setBold(true);
        item->setFont(font);
    }
    return item;
}

bool askRefund(QWidget* parent, double total, double maxRefund, double suggested, const QString& supplier,
               const MfgStoredRefund* stored, double& refund, QString& method, int& accountId)
{
    QDialog dlg(parent);
    dlg.setObjectName(QStringLiteral("mfgRefundPrompt"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(QStringLiteral("Refund to Account"));
    dlg.setMinimumWidth(480);
    auto* layout = new QVBoxLayout(&dlg);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);

    auto* head = new QLabel(&dlg);
    head->setTextFormat(Qt::RichText);
    head->setWordWrap(true);
    head->setStyleSheet(retInfoStyle());
    // The label is rich text, so the values are escaped: an ampersand or angle bracket in a
    // supplier's name would otherwise be read as markup. Filling all three in one arg call also
    // keeps a "%1" inside a name from being replaced.
    head->setText(QStringLiteral("<span style='font-size:15px;font-weight:800;color:#0F172A;'>↩ Supplier Refund</span><br>"
                                 "Return Total: <b>%1</b><br>Supplier: <b>%2</b><br>"
                                 "সর্বোচ্চ ফেরতযোগ্য (আপনার পরিশোধিত টাকা): <b>%3</b>")
                      .arg(mfgMoney(total).toHtmlEscaped(), supplier.toHtmlEscaped(),
                           mfgMoney(maxRefund).toHtmlEscaped()));
    layout->addWidget(head);

    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
    amount->setObjectName(QStringLiteral("refundAmount"));
    amount->setDecimals(2);
    // A negative limit becomes 0, which leaves a field that can hold nothing but 0. The range is
    // set before the value, since a spin box clamps a value to the range it has at that moment.
    amount->setRange(0.0, std::max(0.0, maxRefund));
    UiStyle::applyMoneySpin(amount);
    // A stored refund of 500 under a limit that is now 300 starts at 300.
    amount->setValue(stored ? std::min(stored->refund, maxRefund) : suggested);
    auto* methodCombo = new QComboBox(&dlg);
    methodCombo->setObjectName(QStringLiteral("refundMethod"));
    methodCombo->addItems(MfgKit::paymentMethods());
    if (stored && !stored->method.isEmpty()) {
        const int at = ComboKeys::indexOf(methodCombo, stored->method);
        // A stored method that is not in the list leaves the combo on the choice it already had.
        if (at >= 0)
            methodCombo->setCurrentIndex(at);
    }
    auto* accountCombo = new QComboBox(&dlg);
    accountCombo->setObjectName(QStringLiteral("refundAccount"));
    MfgKit::fillPaymentAccounts(accountCombo);
    // The mapping runs first and the stored account is chosen after it, so an edited return opens
    // with the account it was saved with, provided that account is listed.
    applyPaymentAccountMapping(accountCombo, ComboKeys::key(methodCombo));
    if (stored && stored->accountId >= 1) {
        const int at = accountCombo->findData(stored->accountId);
        if (at >= 0)
            accountCombo->setCurrentIndex(at);
    }
    // Connected after the fields are seeded, so restoring the stored method does not set off the
    // mapping and upset the stored account. A later change of method runs the mapping again.
    QObject::connect(methodCombo, &QComboBox::currentTextChanged, &dlg,
                     [accountCombo](const QString& text) { applyPaymentAccountMapping(accountCombo, ComboKeys::english(text)); });

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Refund Amount *"), amount);
    form->addRow(QStringLiteral("Refund Method *"), methodCombo);
    form->addRow(QStringLiteral("🏦 Account *"), accountCombo);
    layout->addWidget(MfgKit::makeFormCard({form}));

    auto* split = new QLabel(&dlg);
    split->setObjectName(QStringLiteral("refundSplit"));
    split->setWordWrap(true);
    split->setStyleSheet(retBigStyle(QStringLiteral("#ECFDF5"), QStringLiteral("#166534"), QStringLiteral("#BBF7D0")));
    // With a total of 1000 and a refund of 300 the second figure is 700. The floor at 0 covers a
    // refund above the total, which maxRefund alone does not rule out here.
    const auto showSplit = [split, amount, total] {
        split->setText(QStringLiteral("Account-এ ফেরত আসবে: %1\nSupplier Due থেকে বাদ যাবে: %2")
                           .arg(mfgMoney(amount->value()), mfgMoney(std::max(0.0, total - amount->value()))));
    };
    // The amount was set before the connection below exists, so the first text needs a direct
    // call.
    showSplit();
    QObject::connect(amount, &QDoubleSpinBox::valueChanged, &dlg, [showSplit](double) { showSplit(); });
    layout->addWidget(split);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
    cancel->setStyleSheet(ManufacturingWidget::ghostBtnStyle());
    // Push buttons in a dialog are auto-default, so Enter would press Cancel while it has the
    // focus. With this off, Enter goes to the default button, Confirm.
    cancel->setAutoDefault(false);
    // "&&" shows one "&": a single one would underline the next letter instead.
    auto* confirm = new QPushButton(QStringLiteral("✅  Confirm && Save"), &dlg);
    confirm->setObjectName(QStringLiteral("refundConfirm"));
    confirm->setStyleSheet(ManufacturingWidget::primaryBtnStyle());
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    QObject::connect(confirm, &QPushButton::clicked, &dlg, [&dlg, amount, accountCombo] {
        // An account is demanded for a real refund only. With an amount of 0 the whole return
        // comes off the due, and accountId may then come back as 0.
        if (amount->value() > kMfgKitCent && accountCombo->currentData().toInt() < 1) {
            Dialogs::warning(&dlg, QStringLiteral("Account required"),
                             QStringLiteral("Refund Amount আছে — টাকা কোন Account-এ জমা হবে সেটি নির্বাচন করুন।"),
                             QMessageBox::Ok);
            accountCombo->setFocus();
            return;
        }
        dlg.accept();
    });

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    // Accepting hides the dialog without destroying it, so its fields can still be read here.
    refund = amount->value();
    method = ComboKeys::key(methodCombo);
    accountId = accountCombo->currentData().toInt();
    return true;
}
