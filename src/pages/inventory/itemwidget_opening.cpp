// Opening stock of the product form: the switches that follow the type and serial tracking,
// the serial prompt, the batch prompt with its summary, and the batch made after a save.

#include "pages/inventory/itemwidget.h"
#include "pages/inventory/itemwidget_p.h"

#include "data/databasemanager.h"
#include "pages/shared/serialinputwidget.h"
#include "pharmacy/pharmacyservice.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSignalBlocker>
#include <QScopeGuard>
#include <QVBoxLayout>

namespace ItemFormDetail {

// The mode is asked for on every call and nothing is cached here. The service has to start before
// its connection can be used, hence the early return. The error text is dropped because callers
// only need a mode to carry on with.
Pharmacy::BusinessMode currentMode()
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString ignored;
    if (!service.initialize(&ignored))
        return Pharmacy::General;
    return Pharmacy::businessMode(service.db());
}

// The dialog lives on the stack and is run to its end here, so the serials are read while the
// input still exists. The result may be longer than `requiredQty`, and the callers take its size
// as the new quantity: asking for 3 and getting 5 back makes the opening stock 5.
QStringList promptSerialListForOpening(const QString& itemName, int requiredQty, QWidget* parent,
                                       const QStringList& existing)
{
    if (requiredQty <= 0)
        return {};
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("openingSerialPrompt"));
    dialog.setModal(true);
    dialog.setWindowTitle(QObject::tr("Add Serial / IMEI Numbers"));
    dialog.setMinimumSize(520, 360);
    dialog.setMaximumHeight(640);
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);
    auto* info = new QLabel(
        QObject::tr("Enter serial / IMEI number(s) for <b>%1</b><br><span style='color:#6c757d'>Minimum <b>%2</b> "
                    "serial(s). Press <b>Enter</b> for the next row, or use <b>+ Add Serial Row</b> to add extra "
                    "serials \u2014 quantity = number of serials entered.</span>")
            .arg(itemName.isEmpty() ? QObject::tr("this item") : itemName.toHtmlEscaped())
            .arg(requiredQty));
    info->setTextFormat(Qt::RichText);
    info->setWordWrap(true);
    info->setStyleSheet(QStringLiteral("color:#212529; font-size:13px; background:transparent; border:none;"));
    root->addWidget(info);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setMinimumHeight(220);
    auto* input = new SerialInputWidget;
    input->setObjectName(QStringLiteral("openingSerialInput"));
    // Only the first `requiredQty` of the earlier serials are offered again. With five kept and
    // the quantity lowered to 3, the first three fill the rows and the last two are left out.
    input->setSerials(existing.mid(0, requiredQty), requiredQty);
    scroll->setWidget(input);
    root->addWidget(scroll, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QObject::tr("Cancel"));
    cancel->setObjectName(QStringLiteral("btnCancelSerials"));
    cancel->setFixedHeight(38);
    cancel->setStyleSheet(QStringLiteral("QPushButton { background:white; border:1px solid #dee2e6; border-radius:8px; "
                                         "color:#212529; padding:0 16px; } QPushButton:hover { background:#f8f9fa; }"));
    auto* save = new QPushButton(QObject::tr("Save Serials"));
    save->setObjectName(QStringLiteral("btnSaveSerials"));
    save->setFixedHeight(38);
    save->setStyleSheet(QStringLiteral("QPushButton { background:#0d6efd; border:1px solid #0d6efd; border-radius:8px; "
                                       "color:white; font-weight:bold; padding:0 16px; } "
                                       "QPushButton:hover { background:#0b5ed7; }"));
    // Push buttons in a QDialog are auto-default, so Enter would press one of them. Turning that
    // off leaves Enter free to move to the next serial row, as the label promises.
    for (QPushButton* b : {cancel, save}) {
        b->setAutoDefault(false);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    root->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Only `accept()` closes the dialog here. A failed check returns after its warning, so the
    // rows stay as typed and can be corrected.
    QObject::connect(save, &QPushButton::clicked, &dialog, [&dialog, input, requiredQty] {
        const QStringList serials = input->serials();
        QSet<QString> seen;
        for (const QString& s : serials) {
            // Case and outer spaces are ignored for the comparison only: "ab12 " and "AB12" share
            // the key "AB12" and clash, while the returned list keeps the input's own text.
            const QString key = s.trimmed().toUpper();
            if (seen.contains(key)) {
                Dialogs::warning(&dialog, QObject::tr("Serial Validation"), QObject::tr("Duplicate serial: %1").arg(s));
                return;
            }
            seen.insert(key);
        }
        // Too few serials are refused but extra ones are accepted, because the caller raises the
        // quantity to match them.
        if (serials.size() < requiredQty) {
            Dialogs::warning(&dialog, QObject::tr("Serial Validation"),
                             QObject::tr("Enter at least %1 serial number(s) (currently %2).")
                                 .arg(requiredQty)
                                 .arg(serials.size()));
            return;
        }
        dialog.accept();
    });
    input->focusFirst();
    // An empty list is how the callers recognise a cancelled prompt.
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return {};
    return input->serials();
}

} // namespace ItemFormDetail

using ItemFormDetail::currentMode;

// ---- Type, serial and opening-stock switches ---------------------------------------------

void ItemWidget::onTypeChanged()
{
    const QString type = comboType->currentData().toString();
    const bool serviceOrMenu = type == QLatin1String("Service") || type == QLatin1String("Menu");
    // Unchecking is needed besides disabling below: a disabled box keeps its check mark, and the
    // opening and save code read `isChecked()` without asking whether the box is enabled.
    if (serviceOrMenu)
        chkSerial->setChecked(false);
    chkSerial->setEnabled(DatabaseManager::instance().isSerialTrackingEnabled() && !serviceOrMenu);
    spinMinStock->setEnabled(!serviceOrMenu);
    updateOpeningVisibility();
}

void ItemWidget::onTrackSerialToggled()
{
    const bool track = chkSerial->isChecked();
    // Serials count whole units, so a tracked product takes no decimals. `setDecimals` also rounds
    // the number already in the box: 2.75 becomes 3 when tracking is switched on. Untracked stock
    // gets three decimals in grocery mode and two otherwise.
    spinOpening->setDecimals(track ? 0 : (UiStyle::groceryBusinessMode() ? 3 : 2));
    // Each serial stands for one base unit, so the opening unit is moved to the product's own unit
    // before it is locked below. If the list lacks that unit, the selection stays where it was.
    if (track && comboOpeningUnit) {
        const int at = comboOpeningUnit->findData(comboUnit->currentData().toInt());
        if (at >= 0)
            comboOpeningUnit->setCurrentIndex(at);
    }
    if (!track)
        pendingSerials.clear();
    if (comboOpeningUnit)
        comboOpeningUnit->setEnabled(!track);
    updateOpeningVisibility();
}

void ItemWidget::updateOpeningVisibility()
{
    // A service and a dish cooked to order hold no stock: no opening stock, no purchase
    // price (a dish costs what its recipe's ingredients cost).
    const QString type = comboType->currentData().toString();
    const bool service = type == QLatin1String("Service") || type == QLatin1String("Menu");
    // A new product shows the card unless its type holds no stock. An edit shows it only in pure
    // pharmacy mode, where the quantity entered is stocked in on top of what is there.
    openingCard->setVisible(!(isEditMode && !m_purePharmacyMode) && !service);
    stockInfoCard->setVisible(isEditMode && !service);
    if (formDialog) {
        if (QWidget* purchase = formDialog->findChild<QWidget*>(QStringLiteral("formGroup_Purchase Price")))
            purchase->setVisible(type != QLatin1String("Menu"));
    }
    // This has to follow the card's own switch above, because `openingNeedsBatch()` reads whether
    // the card is visible.
    updateOpeningBatchSummary();
    // Opening serials are asked for in the modal prompt, so the form's own serial rows stay hidden
    // whatever the tracking switch says.
    serialInput->hide();
    serialLabel->hide();
}

void ItemWidget::onSerialRowsChanged(int count)
{
    // `syncingQty` marks a quantity being set by code. Leaving early while it is set keeps the
    // rows and the quantity box from answering each other in a loop.
    if (syncingQty || !chkSerial->isChecked())
        return;
    syncingQty = true;
    if (count >= 0)
        spinOpening->setValue(count);
    syncingQty = false;
}

void ItemWidget::onOpeningQtyEditingFinished()
{
    // Opening a dialog takes the focus from the quantity box, which fires its editing-finished
    // signal again. `m_promptingSerials` stops that second call from opening another prompt over
    // the first.
    if (syncingQty || m_promptingSerials)
        return;
    const int qty = std::max(0, int(spinOpening->value()));
    if (qty > 0) {
        // Details already entered are not asked for again when the quantity changes. Cancelling
        // here is allowed, since `validateForm()` asks once more before saving.
        if (openingNeedsBatch() && !m_openingBatchSet) {
            promptOpeningBatch();
        }
    } else {
        m_openingBatchSet = false;
    }
    updateOpeningBatchSummary();
    if (!chkSerial->isChecked() || qty == 0) {
        pendingSerials.clear();
        updateOpeningVisibility();
        return;
    }
    // The quantity was left for the serial switch itself: the user is changing whether the
    // product keeps serials, so none are asked now. Saving asks while tracking stays on.
    if (QApplication::focusWidget() == chkSerial) {
        updateOpeningVisibility();
        return;
    }
    // A list that already fits the quantity is kept without asking. If 3 serials are held and the
    // quantity becomes 5, the prompt opens with those 3 filled in.
    if (pendingSerials.size() != qty) {
        m_promptingSerials = true;
        const QStringList serials =
            ItemFormDetail::promptSerialListForOpening(tr("Opening stock"), qty, msgParent(), pendingSerials);
        m_promptingSerials = false;
        syncingQty = true;
        {
            const QSignalBlocker block(spinOpening);
            // Cancelling keeps the typed quantity and the earlier serials. Their counts still
            // differ, so `validateForm()` opens the prompt again on saving.
            if (serials.isEmpty()) {
                spinOpening->setValue(qty);
            } else {
                pendingSerials = serials;
                spinOpening->setValue(serials.size());
            }
        }
        syncingQty = false;
        updateOpeningVisibility();
    }
}

bool ItemWidget::openingNeedsBatch() const
{
    // `isVisibleTo` asks whether the card would show once the dialog does, so the answer also
    // holds while the form is still being set up. It covers every type for which the card was
    // hidden.
    if (!openingCard || !openingCard->isVisibleTo(formDialog))
        return false;
    if (isEditMode && !m_purePharmacyMode)
        return false;
    if (spinOpening->value() <= 0)
        return false;
    if (comboType->currentData().toString() == QLatin1String("Service"))
        return false;
    // The medicine section shows only in the modes that keep batches.
    return medicineSection && medicineSection->isVisibleTo(formDialog);
}

bool ItemWidget::promptOpeningBatch()
{
    // While the batch dialog is open the opening quantity's own handlers stay quiet.
    m_promptingSerials = true;
    const auto quiet = qScopeGuard([this] { m_promptingSerials = false; });
    // The dialog edits a copy, so cancelling leaves the earlier batch and its flag as they were.
    Pharmacy::BatchInput copy = m_openingBatch;
    // The form's MRP is only a starting value: a batch that already has one above zero keeps it.
    if (copy.mrp <= 0 && spinMrp)
        copy.mrp = spinMrp->value();
    if (!Pharmacy::BatchEntryDialog::prompt(editName->text().trimmed(), &copy, false,
                                            tr("Opening Stock \u2014 Batch Details"), msgParent(), QString(), true))
        return false;
    m_openingBatch = copy;
    m_openingBatchSet = true;
    updateOpeningBatchSummary();
    return true;
}

void ItemWidget::updateOpeningBatchSummary()
{
    if (!openingCard || !lblOpeningBatch)
        return;
    auto* row = openingCard->findChild<QWidget*>(QStringLiteral("openingBatchRow"));
    if (!row)
        return;
    const bool needed = openingNeedsBatch();
    row->setVisible(needed);
    if (!needed)
        return;
    if (m_openingBatchSet) {
        // All eight texts go through one `arg` call, which fills the places in a single pass. A
        // batch number containing "%3" is therefore shown as typed and not taken for a
        // placeholder.
        lblOpeningBatch->setText(
            QStringLiteral("<span style='color:#166534; font-size:12px;'><b>%1</b> %2 &nbsp; <b>%3</b> %4 &nbsp; "
                           "<b>%5</b> %6 &nbsp; <b>%7</b> %8</span>")
                .arg(tr("Batch:"), m_openingBatch.batchNo.toHtmlEscaped(), tr("Mfg:"),
                     m_openingBatch.mfgDate.isEmpty() ? QStringLiteral("\u2014") : m_openingBatch.mfgDate.toHtmlEscaped(),
                     tr("Exp:"), m_openingBatch.expiryDate.toHtmlEscaped(), tr("MRP:"),
                     QString::number(m_openingBatch.mrp, 'f', 2)));
    } else {
        lblOpeningBatch->setText(
            QStringLiteral("<span style='color:#92400e;'><b>%1</b></span>").arg(tr("Batch details not entered")));
    }
}

void ItemWidget::applyOpeningBatch(int itemId, double qty)
{
    // Callers may pass any saved product: without an id or entered batch details there is nothing
    // to convert.
    if (itemId <= 0 || !m_openingBatchSet)
        return;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err))
        return;
    // Only the quantity this save stocked in becomes the batch: older unbatched units keep
    // their own (unknown) expiry rather than taking this one.
    if (!service.convertUnbatchedStock(itemId, m_openingBatch.batchNo, m_openingBatch.expiryDate, &err,
                                       m_openingBatch.mfgDate, m_openingBatch.mrp, qty))
        Dialogs::warning(msgParent(), tr("Batch Not Saved"),
                         tr("The item was saved, but the opening batch could not be created:\n%1\n\nYou can add it "
                            "later under Batch Stock \u2192 Opening Stock.")
                             .arg(err));
    // Both are cleared after a refused conversion too. The stock is already saved by then, and the
    // warning sends the user to the batch page instead of a second try from here.
    m_openingBatchSet = false;
    m_unbatchedOpeningQty = 0;
}
