// The material purchase dialog, its posting and reversal, and the payments of a purchase.

#include "pages/manufacturing/manufacturingwidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgpurchases.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglineentry.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Tolerance for comparing money held as doubles. It lies just under 0.01, so rounding noise such
// as 0.004 is ignored while a real difference of 0.01 still counts.
constexpr double kMfgDialogCent = 0.009;

// Makes a money input of two decimals that cannot go below zero. The range is set here, before
// callers put in a value, because a spin box's usual upper limit of 99.99 would cut larger
// amounts.
UiStyle::ZeroAwareDoubleSpinBox* mfgMoneyBox(QWidget* parent, const char* name)
{
    auto* box = new UiStyle::ZeroAwareDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(0.0, 1000000000.0);
    box->setDecimals(2);
    UiStyle::applyMoneySpin(box);
    return box;
}

// Formats an amount with two decimals and no grouping: 1234.5 becomes "1234.50".
QString mfgTaka(double value)
{
    return QString::number(value, 'f', 2);
}

// The dialog's fields and the state its handlers share.
struct MfgPurchaseForm
{
    // The widgets belong to the dialog and its layouts; the struct only points to them. The
    // handlers hold a reference to the struct itself, so it has to stay alive as long as the
    // dialog runs.
    QDialog* dlg = nullptr;
    QLineEdit* number = nullptr;
    QDateEdit* date = nullptr;
    QComboBox* supplier = nullptr;
    QLineEdit* notes = nullptr;
    QDoubleSpinBox* discount = nullptr;
    QDoubleSpinBox* other = nullptr;
    QDoubleSpinBox* paid = nullptr;
    QPushButton* dueButton = nullptr;
    QComboBox* method = nullptr;
    QComboBox* account = nullptr;
    QFormLayout* payForm = nullptr;
    QTableWidget* lines = nullptr;
    QLabel* totals = nullptr;
    bool isNew = true;
    // The paid amount the dialog started from. doSave compares the Paid box with it to tell
    // whether the user changed the payment, and recalc uses it to keep the payment rows visible.
    double paidExisting = 0.0;
    // Set for a new purchase only: the Paid box then follows the net total until the user takes
    // over. A stored purchase keeps its recorded amount.
    bool autoPaid = false;
    // Set once the user types in the Paid box or presses Due. Nothing clears it, so the automatic
    // amount stays off for the rest of the dialog.
    bool paidManual = false;
    // True while the code itself writes the Paid box. Without it the box's change handler would
    // take the automatic amount for the user's and set paidManual.
    bool autoSetting = false;

    // Subtotal plus other charges less discount, never below zero. A subtotal of 500 with charges
    // of 50 and a discount of 30 gives 520; with a discount of 700 it gives 0.
    double net(double subtotal) const
    {
        return std::max(0.0, other->value() + subtotal - discount->value());
    }

    void recalc()
    {
        // Everything shown is worked out again from the table and the boxes, so any change to a
        // line, discount, charge or payment only has to end in this one call.
        const double subtotal = mfgRecalcLines(lines);
        const double total = net(subtotal);
        // The automatic amount is written before the Paid box is read below, so the totals line
        // already shows the new payment. For a new purchase of 520 it reads Paid 520 and Due 0
        // until the user enters something else.
        if (autoPaid && !paidManual) {
            autoSetting = true;
            paid->setValue(total);
            autoSetting = false;
        }
        const double p = paid->value();
        totals->setText(QStringLiteral("Subtotal: ৳ %1     |     Net Total: ৳ %2     |     Paid: ৳ %3     |     Due: ৳ %4")
                            .arg(mfgTaka(subtotal), mfgTaka(total), mfgTaka(p), mfgTaka(std::max(0.0, total - p))));
        // The payment rows are hidden only when nothing is paid, nothing was paid before and there
        // are lines. An earlier payment keeps them visible at Paid 0, because reducing it returns
        // money to the chosen account. An empty table keeps them too, so a fresh dialog does not
        // open without them.
        const bool showPayment = p > kMfgDialogCent || paidExisting > kMfgDialogCent || lines->rowCount() == 0;
        payForm->setRowVisible(method, showPayment);
        payForm->setRowVisible(account, showPayment);
    }
};

} // namespace

// Opens a new purchase when the number is blank, otherwise a stored one. It returns true only when
// a save succeeded and closed the dialog; viewing a purchase and cancelling gives false.
bool ManufacturingWidget::showPurchaseDialog(const QString& purchaseNo)
{
    const bool opening = purchaseNo.trimmed().isEmpty();
    // Only a new purchase is checked here. A stored one opens without the question so that it can
    // be viewed, and doSave asks for the edit permission when the user tries to save.
    if (opening && !requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("create")))
        return false;
    QString error;
    const int branch = MfgKit::manufacturingBranch(true, &error);
    if (branch <= 0) {
        showToast(error, true);
        return false;
    }
    MfgPurchases::Stored stored;
    if (!opening && !MfgPurchases::read(purchaseNo, branch, &stored)) {
        // A purchase removed meanwhile is not opened as an empty one that could be saved
        // without a number.
        showToast(QStringLiteral("Purchase not found."), true);
        return false;
    }
    // The status is compared without regard to case or surrounding spaces, so "posted " locks the
    // dialog as well.
    const bool posted = !opening && stored.status.trimmed().compare(QLatin1String("Posted"), Qt::CaseInsensitive) == 0;

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("mfgPurchaseDialog"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(opening ? QStringLiteral("New Material Purchase") : QStringLiteral("Edit / View Purchase"));
    dlg.setMinimumSize(860, 520);
    // Wide enough for the account's name and balance beside the payment method; the
    // dialog seam gives way to a smaller screen.
    dlg.resize(QSize(1200, 720));
    QVBoxLayout* outer = nullptr;
    QVBoxLayout* body = mfgScrollContent(&dlg, &outer);

    // The handlers below capture this local by reference. That works because Dialogs::exec runs
    // the dialog before this method returns.
    MfgPurchaseForm f;
    f.dlg = &dlg;
    f.isNew = opening;
    f.autoPaid = opening;
    f.paidExisting = opening ? 0.0 : stored.paid;
    // For a new purchase this is a proposed number. The one finally used comes back from
    // MfgPurchases::save, which is why the field is read-only.
    f.number = new QLineEdit(opening ? nextNo(QStringLiteral("mfg_purchases"), QStringLiteral("purchase_no"),
                                              QStringLiteral("MPUR-"))
                                     : stored.purchase.number,
                             &dlg);
    f.number->setObjectName(QStringLiteral("mpNo"));
    f.number->setReadOnly(true);
    f.date = new QDateEdit(&dlg);
    f.date->setObjectName(QStringLiteral("mpDate"));
    f.date->setCalendarPopup(true);
    f.date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Only the first ten characters are parsed, so a time stored behind the date does no harm. A
    // new purchase, or a stored date that cannot be read, starts with today.
    const QDate storedDate = QDate::fromString(stored.purchase.date.left(10), Qt::ISODate);
    f.date->setDate(!opening && storedDate.isValid() ? storedDate : QDate::currentDate());
    f.supplier = new QComboBox(&dlg);
    f.supplier->setObjectName(QStringLiteral("mpSupplier"));
    f.supplier->setEditable(true);
    // A typed name is accepted as the supplier, but pressing Enter does not add it to the
    // drop-down.
    f.supplier->setInsertPolicy(QComboBox::NoInsert);
    {
        QSqlQuery q(DatabaseManager::instance().database());
        // A supplier without an is_active value counts as active. Inactive ones are left out of
        // the list, yet an old purchase still shows its supplier, since the name is put in as text
        // below.
        if (q.exec(QStringLiteral("SELECT name FROM suppliers WHERE COALESCE(is_active,1)=1 ORDER BY name COLLATE NOCASE"))) {
            while (q.next())
                f.supplier->addItem(q.value(0).toString());
        }
    }
    if (auto* list = qobject_cast<QListView*>(f.supplier->view()))
        list->setUniformItemSizes(true);
    // Adding items to an empty combo box selects the first one, so the selection is cleared or a
    // new purchase would begin with an arbitrary supplier. The stored name is set afterwards
    // because a change of index replaces the text.
    f.supplier->setCurrentIndex(-1);
    f.supplier->setEditText(opening ? QString() : stored.purchase.supplier);
    f.supplier->lineEdit()->setPlaceholderText(QStringLiteral("Select supplier…"));
    auto* supplierCompleter = new QCompleter(f.supplier->model(), f.supplier);
    // Matches anywhere in the name and in any case: typing "mill" finds "Flour Mill".
    supplierCompleter->setFilterMode(Qt::MatchContains);
    supplierCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    f.supplier->setCompleter(supplierCompleter);
    f.notes = new QLineEdit(stored.purchase.notes, &dlg);
    f.notes->setObjectName(QStringLiteral("mpNotes"));
    f.discount = mfgMoneyBox(&dlg, "mpDiscount");
    f.discount->setValue(stored.purchase.discount);
    f.other = mfgMoneyBox(&dlg, "mpOther");
    f.other->setValue(stored.purchase.otherCharges);
    f.paid = mfgMoneyBox(&dlg, "mpPaid");
    f.paid->setValue(f.paidExisting);
    f.dueButton = new QPushButton(QStringLiteral("Due"), &dlg);
    f.dueButton->setObjectName(QStringLiteral("btnMfgPurchaseDue"));
    f.dueButton->setCursor(Qt::PointingHandCursor);
    f.dueButton->setFixedSize(56, 30);
    // Push buttons in a dialog are auto-default, so without this Enter in a field could press Due
    // and set the payment to zero.
    f.dueButton->setAutoDefault(false);
    f.dueButton->setToolTip(QStringLiteral("সম্পূর্ণ বাকিতে ক্রয় (Paid = 0)"));
    f.dueButton->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #DC2626; border: 1px solid #DC2626; "
                                              "border-radius: 7px; font-size: 12px; font-weight: 700; }"
                                              "QPushButton:hover { background: #DC2626; color: white; }"
                                              "QPushButton:disabled { color: #94A3B8; border-color: #CBD5E1; }"));
    auto* paidRow = new QWidget(&dlg);
    auto* paidLayout = new QHBoxLayout(paidRow);
    paidLayout->setContentsMargins(0, 0, 0, 0);
    paidLayout->setSpacing(6);
    // Not a field of the form itself, so the form card does not give it its arrows.
    MfgKit::applySpinButtons(f.paid);
    paidLayout->addWidget(f.paid, 1);
    paidLayout->addWidget(f.dueButton);
    f.method = new QComboBox(&dlg);
    f.method->setObjectName(QStringLiteral("mpMethod"));
    f.method->addItems(MfgKit::paymentMethods());
    if (!opening) {
        // A stored method that the list does not have leaves the list's first entry selected. The
        // handler that maps a method to an account is connected further down, so this selection
        // does not touch the account.
        const int at = ComboKeys::indexOf(f.method, stored.paymentMethod);
        if (at >= 0)
            f.method->setCurrentIndex(at);
    }
    f.account = new QComboBox(&dlg);
    f.account->setObjectName(QStringLiteral("mpAccount"));
    MfgKit::fillPaymentAccounts(f.account);
    const int firstAccount = opening ? -1 : f.account->findData(stored.firstPaymentAccount);
    // The account of the first payment is taken when it is found beyond index 0. In the other
    // cases, including a new purchase, the account follows from the payment method.
    if (stored.firstPaymentAccount > 0 && firstAccount > 0)
        f.account->setCurrentIndex(firstAccount);
    else
        applyPaymentAccountMapping(f.account, ComboKeys::key(f.method));

    auto* left = new QFormLayout;
    left->addRow(QStringLiteral("Purchase No"), f.number);
    left->addRow(QStringLiteral("Date"), f.date);
    left->addRow(QStringLiteral("Supplier *"), f.supplier);
    left->addRow(QStringLiteral("Notes"), f.notes);
    auto* middle = new QFormLayout;
    middle->addRow(QStringLiteral("Discount"), f.discount);
    middle->addRow(QStringLiteral("Other Charges"), f.other);
    middle->addRow(QStringLiteral("Paid Amount"), paidRow);
    f.payForm = new QFormLayout;
    f.payForm->addRow(QStringLiteral("Payment Method"), f.method);
    f.payForm->addRow(QStringLiteral("🏦 Account"), f.account);
    body->addWidget(MfgKit::makeFormCard({left, middle, f.payForm}));
    // Three columns side by side fit the dialog on a 1280x720 screen only with fields a
    // little narrower than a card's usual ones.
    for (QWidget* field : std::initializer_list<QWidget*>{f.number, f.date, f.supplier, f.notes, f.discount, f.other,
                                                         f.method, f.account})
        field->setMinimumWidth(140);
    f.paid->setMinimumWidth(130);

    f.lines = new QTableWidget(&dlg);
    f.lines->setObjectName(QStringLiteral("mpLines"));
    mfgSetupLinesTable(f.lines, QStringLiteral("Unit Price"));
    f.lines->setStyleSheet(tableStyle());
    f.lines->setFixedHeight(250);
    // The bar receives two callbacks, one to look up a material's stock and one to refresh the
    // totals. recalc uses the totals label, which is created further down, so the second must not
    // run before the dialog is built.
    QFrame* bar = mfgMakeEntryBar(
        &dlg, f.lines, true, [](const QString& code) { return currentMaterialStock(code, QString()); },
        [&f] { f.recalc(); }, false);
    body->addWidget(bar);
    body->addWidget(f.lines, 1);
    auto* removeRow = new QHBoxLayout;
    auto* remove = MfgKit::dialogButton(QStringLiteral("🗑  Remove Selected"), dangerBtnStyle(), &dlg, "mpRemove");
    auto* hint = new QLabel(QStringLiteral("Double-click Qty or Unit Price in the table to edit."), &dlg);
    hint->setObjectName(QStringLiteral("mpHint"));
    hint->setStyleSheet(QStringLiteral("QLabel { font-size: 12px; color: #64748B; }"));
    hint->setWordWrap(true);
    removeRow->addWidget(remove);
    removeRow->addWidget(hint, 1);
    body->addLayout(removeRow);
    f.totals = new QLabel(&dlg);
    f.totals->setObjectName(QStringLiteral("mpTotals"));
    f.totals->setWordWrap(true);
    f.totals->setStyleSheet(QStringLiteral("QLabel { font-size: 15px; font-weight: 800; color: #0F172A; background: white; "
                                           "border: 1px solid #E2E8F0; border-radius: 10px; padding: 10px 14px; }"));
    body->addWidget(f.totals);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = MfgKit::dialogButton(QStringLiteral("Cancel"), ghostBtnStyle(), &dlg, "mpCancel");
    buttons->addWidget(cancel);
    QPushButton* saveDraft = nullptr;
    QPushButton* finalize = nullptr;
    // A posted purchase gets no save buttons. Both pointers then stay null, and they are tested
    // before they are connected.
    if (!posted) {
        saveDraft = MfgKit::dialogButton(QStringLiteral("💾  Save Draft"), ghostBtnStyle(), &dlg, "mpSaveDraft");
        finalize = MfgKit::dialogButton(QStringLiteral("✅  Finalize Purchase"), successBtnStyle(), &dlg, "mpFinalize");
        buttons->addWidget(saveDraft);
        buttons->addWidget(finalize);
    }
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // The stored lines go in before cellChanged is connected, so loading them does not start a
    // recalculation for each cell. A line stores only the material's code; the name is looked up
    // for display.
    for (const MfgPurchases::Line& line : std::as_const(stored.purchase.lines))
        mfgAddLine(f.lines, line.code, mfgMatName(line.code), line.quantity, line.unit, line.unitPrice, false);

    // The change handlers are connected after the stored values are in place. Connected earlier,
    // filling the Paid box would count as the user's entry.
    connect(f.discount, &QDoubleSpinBox::valueChanged, &dlg, [&f](double) { f.recalc(); });
    connect(f.other, &QDoubleSpinBox::valueChanged, &dlg, [&f](double) { f.recalc(); });
    // A change made by the user switches the automatic amount off before recalc runs; otherwise
    // recalc would overwrite the figure just typed.
    connect(f.paid, &QDoubleSpinBox::valueChanged, &dlg, [&f](double) {
        if (f.autoSetting)
            return;
        f.paidManual = true;
        f.recalc();
    });
    // Marks the payment as the user's choice, so that recalc does not put the net total back. The
    // box is written under autoSetting and recalc is called once by hand, which also covers a box
    // that was already at 0 and sends no signal.
    connect(f.dueButton, &QPushButton::clicked, &dlg, [&f] {
        f.paidManual = true;
        f.autoSetting = true;
        f.paid->setValue(0.0);
        f.autoSetting = false;
        f.recalc();
    });
    connect(f.lines, &QTableWidget::cellChanged, &dlg, [&f](int, int) { f.recalc(); });
    connect(remove, &QPushButton::clicked, &dlg, [&f] {
        const int row = f.lines->currentRow();
        if (row < 0)
            return;
        // Removing a row does not emit cellChanged, so the totals have to be refreshed explicitly.
        f.lines->removeRow(row);
        f.recalc();
    });
    // The visible text may be translated, so it is turned back into its English word before the
    // mapping. Each change of method applies the mapping again and can replace an account the user
    // picked before.
    connect(f.method, &QComboBox::currentTextChanged, &dlg,
            [&f](const QString& text) { applyPaymentAccountMapping(f.account, ComboKeys::english(text)); });

    // Locks a posted purchase. Notes, date and amounts become read-only rather than disabled, so
    // they stay readable and can be selected, and the lines can be scrolled but not edited.
    if (posted) {
        for (QWidget* w : std::initializer_list<QWidget*>{f.supplier, f.method, f.account, bar, remove, f.dueButton})
            w->setEnabled(false);
        f.notes->setReadOnly(true);
        f.date->setReadOnly(true);
        for (QDoubleSpinBox* box : {f.discount, f.other, f.paid})
            box->setReadOnly(true);
        f.lines->setEditTriggers(QAbstractItemView::NoEditTriggers);
        hint->setText(QStringLiteral("Posted purchase is locked. Use 'Due Payment' from the list row menu to pay the "
                                     "remaining due."));
    }
    // The handlers were not connected while the fields were filled, so this call gives the totals
    // line its first text and sets the visibility of the payment rows.
    f.recalc();

    // Checks the form, settles how much money moves and saves, as a draft or, with post, as a
    // finalized purchase. A false result keeps the dialog open with the entries intact, so each
    // check can stop and put the focus on its field. No data is written before the call to
    // MfgPurchases::save.
    const auto doSave = [this, &f, branch](bool post) {
        if (!requireModuleAction(f.dlg, QStringLiteral("manufacturing"),
                                 f.isNew ? QStringLiteral("create") : QStringLiteral("edit")))
            return false;
        if (f.supplier->currentText().trimmed().isEmpty()) {
            showToast(QStringLiteral("Supplier is required."), true);
            f.supplier->setFocus();
            return false;
        }
        if (f.lines->rowCount() == 0) {
            showToast(QStringLiteral("Add at least one material line."), true);
            return false;
        }
        const double subtotal = mfgRecalcLines(f.lines);
        MfgPurchases::Save request;
        for (int row = 0; row < f.lines->rowCount(); ++row) {
            const QTableWidgetItem* code = f.lines->item(row, MfgLineCode);
            if (!code || code->text().trimmed().isEmpty()) {
                showToast(QStringLiteral("Every line needs a material."), true);
                return false;
            }
            const double qty = mfgCellNumber(f.lines, row, MfgLineQty);
            // Written as a negated comparison so that a value that is not a number is refused too,
            // along with zero and negative quantities.
            if (!(qty > 0.0)) {
                showToast(QStringLiteral("Every line needs qty > 0."), true);
                return false;
            }
            const QTableWidgetItem* unit = f.lines->item(row, MfgLineUnit);
            // A row without a unit cell is saved with KG; a cell that exists but is empty is
            // passed on empty.
            request.purchase.lines.append({code->text().trimmed(), qty, unit ? unit->text() : QStringLiteral("KG"),
                                           mfgCellNumber(f.lines, row, MfgLinePrice)});
        }
        const double net = f.net(subtotal);
        const double paid = f.paid->value();
        // With a net total of 520.00, a payment of 520.00 passes and 520.01 is refused, since it
        // exceeds 520.009.
        if (paid > net + kMfgDialogCent) {
            Dialogs::warning(f.dlg, QStringLiteral("Paid amount"),
                             QStringLiteral("Paid Amount cannot be greater than Net Total (৳ %1).").arg(mfgTaka(net)),
                             QMessageBox::Ok);
            f.paid->setFocus();
            return false;
        }
        // What is paid now counts, not what was paid when the dialog opened: a due payment
        // made meanwhile stays, and an amount the user left alone records nothing.
        double paidNow = 0.0;
        MfgPurchases::Stored current;
        if (!f.isNew && MfgPurchases::read(f.number->text(), branch, &current))
            paidNow = current.paid;
        // Say the dialog opened with 200 paid and another 100 was paid meanwhile, so paidNow is
        // 300. If the box still shows 200, nothing was changed, the target is 300 and delta is 0.
        // If the user typed 500, the target is 500 and delta is 200, so only the missing part is
        // taken from the account.
        const bool paidChanged = f.isNew ? paid > kMfgDialogCent : std::abs(paid - f.paidExisting) > kMfgDialogCent;
        const double target = paidChanged ? paid : paidNow;
        const double delta = target - paidNow;
        const int account = f.account->currentData().toInt();
        // An account is required only when money moves. A draft on full credit, or an edit that
        // leaves the payment alone, gets past without one.
        if (std::abs(delta) > kMfgDialogCent) {
            if (account <= 0) {
                Dialogs::warning(f.dlg, QStringLiteral("Account required"),
                                 QStringLiteral("Please select a payment account.\nThe paid amount will be deducted from "
                                                "that account."),
                                 QMessageBox::Ok);
                f.account->setFocus();
                return false;
            }
            QString message;
            // The balance has to cover only the additional amount, not the whole payment, because
            // the earlier part has already left the account.
            if (delta > 0.0 && !DatabaseManager::instance().hasSufficientBalance(account, delta, &message, 0.0)) {
                Dialogs::warning(f.dlg, QStringLiteral("Insufficient Balance"), message, QMessageBox::Ok);
                f.account->setFocus();
                return false;
            }
            // A lower payment sends money back, so the user has to confirm it: from 300 down to
            // 250 the question names 50.00. Any answer but Yes leaves everything unsaved.
            if (delta < 0.0
                && Dialogs::question(f.dlg, QStringLiteral("Reduce payment"),
                                     QStringLiteral("Paid amount is reduced by ৳ %1. This amount will be returned to the "
                                                    "account.\nContinue?")
                                         .arg(mfgTaka(-delta)),
                                     QMessageBox::Yes | QMessageBox::No)
                       != QMessageBox::Yes)
                return false;
        }
        request.purchase.number = f.number->text();
        request.purchase.date = f.date->date().toString(QStringLiteral("yyyy-MM-dd"));
        request.purchase.supplier = f.supplier->currentText();
        request.purchase.notes = f.notes->text();
        request.purchase.discount = f.discount->value();
        request.purchase.otherCharges = f.other->value();
        request.isNew = f.isNew;
        // request.paid carries the content of the box in either case. This flag tells the save
        // whether that amount is the user's entry or just the figure the dialog opened with.
        request.paidChanged = paidChanged;
        request.paid = paid;
        request.method = ComboKeys::key(f.method);
        request.accountId = account;
        request.post = post;
        QString saved;
        QString err;
        if (!MfgPurchases::save(request, &saved, &err)) {
            showToast(err, true);
            return false;
        }
        // From here on the form stands for a stored purchase: it has its final number, and its
        // paid amount becomes the new basis for comparison. target is used instead of the box,
        // since a payment made meanwhile may have raised it.
        f.isNew = false;
        f.number->setText(saved);
        f.paidExisting = target;
        showToast(post ? QStringLiteral("Purchase finalized. Stock, cost & account updated.")
                       : QStringLiteral("Draft saved. Stock not changed."),
                  false);
        return true;
    };
    if (saveDraft)
        connect(saveDraft, &QPushButton::clicked, &dlg, [&dlg, doSave] {
            if (doSave(false))
                dlg.accept();
        });
    if (finalize)
        connect(finalize, &QPushButton::clicked, &dlg, [&dlg, doSave] {
            if (doSave(true))
                dlg.accept();
        });
    return Dialogs::exec(&dlg) == QDialog::Accepted;
}

// Pays all or part of what is still owed on one purchase, without opening the purchase itself. It
// returns true only once the payment is recorded. The checks that depend on current data run after
// the dialog has closed, so a failure there ends the attempt and the user has to open the dialog
// again.
bool ManufacturingWidget::showDuePaymentDialog(const QString& purchaseNo)
{
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        showToast(QStringLiteral("Select an authorized branch."), true);
        return false;
    }
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("edit")))
        return false;
    MfgPurchases::Stored stored;
    if (!MfgPurchases::read(purchaseNo, branch, &stored)) {
        showToast(QStringLiteral("Purchase not found."), true);
        return false;
    }
    // A remainder within the tolerance, such as 0.004, counts as settled. This also ensures that
    // there is an amount to offer in the box below.
    if (stored.due <= kMfgDialogCent) {
        showToast(QStringLiteral("No due on this purchase."), true);
        return false;
    }

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("mfgDuePaymentDialog"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(QStringLiteral("Pay Supplier Due - ") + purchaseNo);
    dlg.setMinimumWidth(420);
    auto* layout = new QVBoxLayout(&dlg);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(10);
    auto* info = new QLabel(&dlg);
    info->setObjectName(QStringLiteral("dueInfo"));
    info->setTextFormat(Qt::RichText);
    // The label is rich text, so the number and the supplier's name are escaped; a name with "<"
    // or "&" would otherwise be read as markup and shown wrongly.
    info->setText(QStringLiteral("Purchase: <b>%1</b><br>Supplier: <b>%2</b><br>Net: <b>৳ %3</b> &nbsp; Paid: <b>৳ %4</b>"
                                 "<br>Outstanding Due: <b style='color:#DC2626;'>৳ %5</b>")
                      .arg(purchaseNo.toHtmlEscaped(), stored.purchase.supplier.toHtmlEscaped(),
                           mfgTaka(stored.netTotal), mfgTaka(stored.paid), mfgTaka(stored.due)));
    layout->addWidget(info);
    layout->addWidget(new QLabel(QStringLiteral("Amount"), &dlg));
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
    amount->setObjectName(QStringLiteral("dueAmount"));
    amount->setDecimals(2);
    // The box cannot go above the due read when the dialog opened, and it starts with the full
    // due. That limit can be out of date by the time the user pays, so the amount is compared
    // again below.
    amount->setRange(0.01, stored.due);
    UiStyle::applyMoneySpin(amount);
    amount->setValue(stored.due);
    MfgKit::applySpinButtons(amount);
    layout->addWidget(amount);
    layout->addWidget(new QLabel(QStringLiteral("Payment Method"), &dlg));
    auto* method = new QComboBox(&dlg);
    method->setObjectName(QStringLiteral("dueMethod"));
    method->addItems(MfgKit::paymentMethods());
    layout->addWidget(method);
    layout->addWidget(new QLabel(QStringLiteral("🏦 Account *"), &dlg));
    auto* account = new QComboBox(&dlg);
    account->setObjectName(QStringLiteral("dueAccount"));
    MfgKit::fillPaymentAccounts(account);
    applyPaymentAccountMapping(account, ComboKeys::key(method));
    connect(method, &QComboBox::currentTextChanged, &dlg,
            [account](const QString& text) { applyPaymentAccountMapping(account, ComboKeys::english(text)); });
    layout->addWidget(account);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), &dlg);
    cancel->setStyleSheet(ghostBtnStyle());
    // Together with Pay as the default button this makes Enter in the amount field pay instead of
    // cancel.
    cancel->setAutoDefault(false);
    auto* pay = new QPushButton(QStringLiteral("💳  Pay"), &dlg);
    pay->setObjectName(QStringLiteral("duePay"));
    pay->setStyleSheet(successBtnStyle());
    pay->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(pay);
    layout->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);
    connect(pay, &QPushButton::clicked, &dlg, &QDialog::accept);
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;

    // The dialog is closed but still exists as a local, so its fields can be read until this
    // method returns.
    const int accountId = account->currentData().toInt();
    if (accountId <= 0) {
        Dialogs::warning(this, QStringLiteral("Account required"), QStringLiteral("Please select a payment account."),
                         QMessageBox::Ok);
        return false;
    }
    // The due as it stands now: a payment made elsewhere while the dialog was open (the
    // supplier's due collection, another device) must not be paid a second time.
    MfgPurchases::Stored now;
    if (!MfgPurchases::read(purchaseNo, branch, &now)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), QStringLiteral("Purchase not found."), QMessageBox::Ok);
        return false;
    }
    // If the due was 500 at opening and 200 was paid elsewhere, 300 is left: an entry of 500 is
    // refused, while 300 still goes through.
    if (amount->value() > now.due + kMfgDialogCent) {
        Dialogs::warning(this, QStringLiteral("Payment failed"),
                         QStringLiteral("Amount exceeds the due of this purchase (৳ %1 now).").arg(mfgTaka(now.due)),
                         QMessageBox::Ok);
        return false;
    }
    QString message;
    if (!DatabaseManager::instance().hasSufficientBalance(accountId, amount->value(), &message, 0.0)) {
        Dialogs::warning(this, QStringLiteral("Insufficient Balance"), message, QMessageBox::Ok);
        return false;
    }
    // The false marks this as a payment and not a refund. message is used again here, so on
    // failure it holds the reason that the warning shows.
    if (!recordPurchasePayment(purchaseNo, amount->value(), ComboKeys::key(method), accountId, false, &message)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), message, QMessageBox::Ok);
        return false;
    }
    showToast(QStringLiteral("Supplier due paid & account updated."), false);
    return true;
}

// Posts a stored purchase by its number, outside the dialog. The dialog's Finalize button does not
// come through here; it saves and posts in one request.
bool ManufacturingWidget::postPurchase(const QString& purchaseNo, QString* error)
{
    return MfgPurchases::post(purchaseNo, error);
}

// Hands the reversal to MfgPurchases. A false result leaves the reason in error, and the list on
// screen is not reloaded here.
bool ManufacturingWidget::reversePurchase(const QString& purchaseNo, QString* error)
{
    return MfgPurchases::reverse(purchaseNo, error);
}

// Records one movement of money for a purchase, with isRefund giving its direction. It adds no
// check of its own for balance or remaining due; showDuePaymentDialog makes both before it calls.
bool ManufacturingWidget::recordPurchasePayment(const QString& purchaseNo, double amount, const QString& method,
                                                int accountId, bool isRefund, QString* error)
{
    return MfgPurchases::recordPayment(purchaseNo, amount, method, accountId, isRefund, error);
}
