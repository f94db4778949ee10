// Purchase returns: the supplier-wise dialog every new return is made in, the dialog that
// edits one return against its purchase, the read-only view and the deletion.

#include "pages/manufacturing/manufacturingwidget.h"
#include "ui/combokeys.h"

#include "data/manufacturing/mfgreturnallocation.h"
#include "data/manufacturing/mfgreturns.h"
#include "pages/manufacturing/mfgkit.h"
#include "pages/manufacturing/mfglineentry.h"
#include "pages/manufacturing/mfgreturnkit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Quantities at or below this count as zero. It is half of the 0.001 step that the three-decimal
// editors can show, so 0.001 still counts as a quantity, while the residue of floating-point
// arithmetic does not.
constexpr double kMfgReturnDialogQty = 0.0005;
// Money at or below this counts as nothing. It sits just under 0.01, so one hundredth passes a
// greater-than test even when its binary value comes out slightly low, and smaller rounding
// remains do not.
constexpr double kMfgReturnDialogCent = 0.009;
// Result codes that the read-only view passes to done(). They start at 2 because QDialog already
// uses 0 for Rejected and 1 for Accepted, so closing the window can't be mistaken for a request to
// edit or delete.
constexpr int kMfgReturnViewEdit = 2;
constexpr int kMfgReturnViewDelete = 3;

// The list is built at the first call and shared from then on, so the reference stays valid for
// callers. The entries are suggestions: the box that offers them accepts free text as well.
const QStringList& mfgReturnReasons()
{
    static const QStringList reasons{QStringLiteral("Damaged / Defective"), QStringLiteral("Wrong item supplied"),
                                     QStringLiteral("Quality issue"),       QStringLiteral("Excess quantity"),
                                     QStringLiteral("Expired / Near expiry"), QStringLiteral("Other")};
    return reasons;
}

// Builds an editable reason box. NoInsert keeps typed text out of the list, so a reason of the
// user's own has no index; callers must read currentText(), never the current index.
QComboBox* mfgReasonCombo(QWidget* parent, const char* name, const QString& text)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(mfgReturnReasons());
    // Adding items to an empty box selects the first of them. Clearing the index keeps "Damaged /
    // Defective" from becoming the reason of a return for which nobody chose one, and lets the
    // placeholder show.
    combo->setCurrentIndex(-1);
    combo->lineEdit()->setPlaceholderText(QStringLiteral("Return reason…"));
    // A stored reason goes in as edit text, so one that is not in the list is shown unchanged. An
    // empty one is skipped and the placeholder stays.
    if (!text.isEmpty())
        combo->setEditText(text);
    return combo;
}

// The date must be valid when it comes in. The edit dialog replaces a stored date it can't parse
// before calling this, and the supplier dialog passes today's.
QDateEdit* mfgReturnDate(QWidget* parent, const char* name, const QDate& date)
{
    auto* edit = new QDateEdit(date, parent);
    edit->setObjectName(QLatin1String(name));
    edit->setCalendarPopup(true);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return edit;
}

// Gives the line tables of all three dialogs one look and makes their cells read-only. Quantities
// are entered through editors placed over the cells, not through the cells. Column 0 takes the
// spare width and the others fit their contents; callers change single columns afterwards, so this
// must run before their own resize calls.
void mfgReturnTable(QTableWidget* table, const QStringList& headers, int rowHeight, int minHeight)
{
    // The columns must exist before the labels and the resize mode of column 0 are set, because
    // both apply to existing columns.
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    // The quantity editors take their look from the table, parsed once for all rows.
    table->setStyleSheet(ManufacturingWidget::tableStyle() + retSpinStyle());
    table->verticalHeader()->setVisible(false);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    table->setMinimumHeight(minHeight);
    QHeaderView* header = table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
}

// A return quantity editor in its cell, 0..maxQty with three decimals.
UiStyle::ZeroAwareDoubleSpinBox* mfgReturnSpin(QTableWidget* table, int row, int column, double maxQty,
                                               const QString& name)
{
    // The table takes ownership of the holder through setCellWidget, and the editor is the
    // holder's child. Removing the row therefore destroys the editor, and the returned pointer
    // must not be used after that.
    auto* holder = new QWidget(table);
    auto* layout = new QHBoxLayout(holder);
    // Narrower margins than a text cell's, and a column of 150 px, so that the editor's
    // three decimals and its arrows both show.
    layout->setContentsMargins(4, 4, 4, 4);
    auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(holder);
    spin->setObjectName(name);
    spin->setDecimals(3);
    // A negative limit would give an upside-down range, so it becomes 0..0. Any later setValue()
    // is clamped to this range too.
    spin->setRange(0.0, std::max(0.0, maxQty));
    spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // With nothing to return the editor is greyed out. The "Return All Remaining" button of the
    // edit dialog relies on this state to skip such rows.
    spin->setEnabled(maxQty > kMfgReturnDialogQty);
    layout->addWidget(spin);
    table->setCellWidget(row, column, holder);
    return spin;
}

constexpr Qt::Alignment kMfgRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kMfgLeft = Qt::AlignLeft | Qt::AlignVCenter;

} // namespace

// ---- Editing one return against its purchase ----------------------------------------------

bool ManufacturingWidget::showPurchaseReturnDialog(const QString& editNo)
{
    // A branch number of zero or less means there is no branch to work in, and the method ends
    // before it checks a permission or reads a return.
    const int branch = MfgKit::manufacturingBranch(true);
    if (branch <= 0) {
        showToast(QStringLiteral("Select an authorized branch."), true);
        return false;
    }
    // An empty number stands for a new return. This comes before the edit check on purpose of
    // order: the supplier-wise dialog asks for the "create" permission itself, so a user who may
    // create but not edit still gets there.
    if (editNo.isEmpty())
        return showSupplierReturnDialog();
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("edit")))
        return false;
    // The return as stored is read once and is the reference for the whole dialog: it supplies the
    // starting values, the amounts added back to the purchase, and the earlier refund handed to
    // the popup.
    MfgReturns::Stored stored;
    if (!MfgReturns::read(editNo, branch, &stored)) {
        showToast(QStringLiteral("Return not found."), true);
        return false;
    }
    // Only the first ten characters are parsed, so a time after the date does no harm. Text that
    // is not an ISO date gives an invalid QDate, for which the date field below falls back to
    // today.
    const QDate storedDate = QDate::fromString(stored.date.left(10), Qt::ISODate);

    // The dialog lives on the stack and is run to its end inside this call. The lambdas below
    // depend on that, since they capture local variables by reference and would dangle if the
    // dialog outlived the method.
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("mfgPurchaseReturnDialog"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(QStringLiteral("Edit Purchase Return — %1").arg(editNo));
    dlg.setMinimumSize(900, 600);
    dlg.resize(QSize(1040, 760));
    // The helper returns the layout for the scrolled content and hands back the surrounding one
    // through the pointer. The button row goes into the outer layout, so Cancel and Save stay in
    // view while the form scrolls.
    QVBoxLayout* outer = nullptr;
    QVBoxLayout* body = mfgScrollContent(&dlg, &outer);

    auto* number = new QLineEdit(editNo, &dlg);
    number->setObjectName(QStringLiteral("prNo"));
    number->setReadOnly(true);
    // The purchase of a return cannot change: the box shows that one purchase alone, never
    // the branch's whole purchase list.
    auto* purchase = new QComboBox(&dlg);
    purchase->setObjectName(QStringLiteral("prPurchase"));
    // If the purchase is not found, the figures keep their defaults, the supplier field is filled
    // from those defaults, no materials are loaded and Save refuses to go on.
    MfgReturns::PurchaseFigures figures;
    const bool purchaseFound = MfgReturns::purchaseFigures(stored.purchaseNo, branch, &figures);
    // The status, compared without regard to case or surrounding spaces, decides just how much the
    // label tells. The loading of figures and materials further down depends on the purchase being
    // found.
    if (purchaseFound
        && figures.status.trimmed().compare(QLatin1String("Posted"), Qt::CaseInsensitive) == 0)
        purchase->addItem(QStringLiteral("%1  —  %2  (%3)").arg(stored.purchaseNo, figures.supplier, figures.date),
                          stored.purchaseNo);
    else
        purchase->addItem(stored.purchaseNo, stored.purchaseNo);
    purchase->setEnabled(false);
    auto* supplier = new QLineEdit(&dlg);
    supplier->setObjectName(QStringLiteral("prSupplier"));
    supplier->setReadOnly(true);
    auto* date = mfgReturnDate(&dlg, "prDate", storedDate.isValid() ? storedDate : QDate::currentDate());
    auto* reason = mfgReasonCombo(&dlg, "prReason", stored.reason);
    auto* notes = new QLineEdit(stored.notes, &dlg);
    notes->setObjectName(QStringLiteral("prNotes"));
    auto* left = new QFormLayout;
    left->addRow(QStringLiteral("Return No"), number);
    left->addRow(QStringLiteral("Purchase *"), purchase);
    left->addRow(QStringLiteral("Supplier"), supplier);
    auto* right = new QFormLayout;
    right->addRow(QStringLiteral("Return Date"), date);
    right->addRow(QStringLiteral("Reason"), reason);
    right->addRow(QStringLiteral("Notes"), notes);
    body->addWidget(MfgKit::makeFormCard({left, right}));

    auto* info = new QLabel(QStringLiteral("Select a posted purchase to load its materials."), &dlg);
    info->setObjectName(QStringLiteral("prInfo"));
    info->setTextFormat(Qt::RichText);
    info->setWordWrap(true);
    info->setStyleSheet(retInfoStyle());
    body->addWidget(info);
    auto* table = new QTableWidget(&dlg);
    table->setObjectName(QStringLiteral("prLines"));
    mfgReturnTable(table,
                   {QStringLiteral("Material"), QStringLiteral("Purchased"), QStringLiteral("Already Returned"),
                    QStringLiteral("Stock Now"), QStringLiteral("Max Return"), QStringLiteral("Return Qty"),
                    QStringLiteral("Unit Price"), QStringLiteral("Amount")},
                   44, 240);
    // Column numbers are tied to the header list above: 5 holds the quantity editor and 7 the
    // amount that refreshTotals rewrites. Adding or moving a column means changing these numbers
    // together.
    table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Fixed);
    table->setColumnWidth(5, 150);
    body->addWidget(table, 1);
    auto* totalsRow = new QHBoxLayout;
    auto* fillAll = MfgKit::dialogButton(QStringLiteral("↩  Return All Remaining"), ghostBtnStyle(), &dlg, "prFillAll");
    auto* totals = new QLabel(&dlg);
    totals->setObjectName(QStringLiteral("prTotals"));
    totals->setWordWrap(true);
    totals->setStyleSheet(retBigStyle(QStringLiteral("#FFF7ED"), QStringLiteral("#9A3412"), QStringLiteral("#FED7AA")));
    totalsRow->addWidget(fillAll);
    totalsRow->addWidget(totals, 1);
    body->addLayout(totalsRow);
    auto* hint = new QLabel(QStringLiteral("💡 Save চাপলে একটি popup আসবে — সেখানে Supplier থেকে কত টাকা ফেরত পাচ্ছেন ও কোন "
                                           "Account-এ জমা হবে সেটি নির্বাচন করবেন। বাকি টাকা Supplier Due থেকে বাদ যাবে। "
                                           "Stock এখান থেকেই কমে যাবে।"),
                            &dlg);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel{color:#64748B;font-size:12px;}"));
    body->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = MfgKit::dialogButton(QStringLiteral("Cancel"), ghostBtnStyle(), &dlg, "prCancel");
    auto* save = MfgKit::dialogButton(QStringLiteral("💾  Update Return"), primaryBtnStyle(), &dlg, "prSave");
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // One material row of the table. The position in the list equals the table row, which
    // refreshTotals relies on. Price and limit are fixed at loading; the quantity is not copied
    // but read from the editor, which the table owns.
    struct MfgReturnLn
    {
        QString code;
        QString unit;
        double price = 0.0;
        double maxQty = 0.0;
        QDoubleSpinBox* spin = nullptr;
    };
    QList<MfgReturnLn> rows;
    // Net and paid of the purchase with this return taken out again. The lambdas below read them
    // by reference, so both must be set before the first refreshTotals call.
    double netBase = 0.0;
    double paidBase = 0.0;
    // Becomes true once the purchase and its materials have both been read. Until then Save stops
    // with a message.
    bool loaded = false;

    const auto totalNow = [&rows] {
        double sum = 0.0;
        for (const MfgReturnLn& r : rows)
            sum += r.spin->value() * r.price;
        return sum;
    };
    // The most that can come back, and the suggestion: what was paid beyond the lowered net.
    const auto limits = [&netBase, &paidBase](double total, double* suggested) {
        // With net 1000, paid 700 and a return of 400, up to 400 can come back. The net drops to
        // 600, so 100 of the 700 is overpaid and is suggested as refund; the other 300 clears the
        // due. A return of 200 leaves a net of 800, above what was paid, so the suggestion is 0.
        const double maxRefund = std::min(total, paidBase);
        *suggested = std::min(maxRefund, std::max(0.0, paidBase - (netBase - total)));
        return maxRefund;
    };
    const auto refreshTotals = [&] {
        // Each change recalculates every row's amount, which keeps the cells and the total in step
        // without tracking which editor changed.
        for (int r = 0; r < rows.size(); ++r) {
            if (QTableWidgetItem* cell = table->item(r, 7))
                cell->setText(mfgMoney(rows.at(r).price * rows.at(r).spin->value()));
        }
        const double total = totalNow();
        double suggested = 0.0;
        limits(total, &suggested);
        // The split shown here uses the suggested refund. The actual refund is settled in the
        // popup at saving, so the saved split may differ from this line.
        totals->setText(QStringLiteral("Total Return: %1     |     Suggested refund to account: %2     |     Adjust "
                                       "against due: %3")
                            .arg(mfgMoney(total), mfgMoney(suggested), mfgMoney(total - suggested)));
    };

    // The purchase as it would stand without this return, and its materials.
    {
        supplier->setText(figures.supplier);
        if (purchaseFound) {
            // The current figures already contain the effect of this return, and counting it again
            // would lower the net twice. If it cut the net from 1000 to 700 and refunded 100 out
            // of 700 paid, the purchase now reads 700 and 600; adding back 300 and 100 restores
            // 1000 and 700. The net is corrected only for a return marked as adjusted.
            netBase = figures.net + (stored.adjusted ? stored.netReduction : 0.0);
            paidBase = figures.paid + stored.refund;
            // An overpaid purchase would give a negative due; it is shown as 0.
            const double dueBase = std::max(0.0, netBase - paidBase);
            // The label interprets HTML, so the purchase number and the supplier name are escaped;
            // a name with "<" or "&" would otherwise garble the line.
            info->setText(QStringLiteral("<b>%1</b> &nbsp;•&nbsp; Supplier: <b>%2</b> &nbsp;•&nbsp; Net: <b>%3</b> "
                                         "&nbsp;•&nbsp; Paid: <b>%4</b> &nbsp;•&nbsp; Due: <b style='color:#DC2626;'>%5</b>")
                              .arg(stored.purchaseNo.toHtmlEscaped(), figures.supplier.toHtmlEscaped(),
                                   mfgMoney(netBase), mfgMoney(paidBase), mfgMoney(dueBase)));
            QList<MfgReturns::PurchaseMaterial> materials;
            // The return's own number goes into the lookup. The limit below needs alreadyReturned
            // to leave this return out, because its own quantity is added back to the stock but
            // not to the remaining quantity.
            if (MfgReturns::purchaseMaterials(stored.purchaseNo, branch, editNo, &materials)) {
                for (const MfgReturns::PurchaseMaterial& m : std::as_const(materials)) {
                    // The quantity this return already holds of the material, or 0 for a material
                    // of the purchase that it does not contain.
                    const double own = stored.quantity.value(m.code);
                    // Saving the new version puts the old one's quantities back first.
                    const double stockNow = currentMaterialStock(m.code) + own;
                    const double remaining = std::max(0.0, m.purchased - m.alreadyReturned);
                    // The limit is the smaller of what is left on the purchase and what is in
                    // stock. With 10 purchased, 2 returned elsewhere, 3 in stock and 4 in this
                    // return, 8 remain and the stock counts as 7, so at most 7 can be returned.
                    // The outer max turns a negative stock into 0.
                    const double maxQty = std::max(0.0, std::min(remaining, stockNow));
                    const int r = table->rowCount();
                    table->insertRow(r);
                    table->setItem(r, 0, retItem(QStringLiteral("%1  (%2)").arg(m.name, m.code), kMfgLeft, QString(), true));
                    table->setItem(r, 1, retItem(mfgQty(m.purchased) + QLatin1Char(' ') + m.unit, kMfgRight));
                    table->setItem(r, 2, retItem(mfgQty(m.alreadyReturned), kMfgRight,
                                                 m.alreadyReturned > 0.0 ? QStringLiteral("#B45309") : QString()));
                    // Red marks rows where the stock, not the purchase, sets the limit; the
                    // tolerance keeps equal figures green despite rounding.
                    table->setItem(r, 3, retItem(mfgQty(stockNow), kMfgRight,
                                                 remaining > stockNow + kMfgReturnDialogQty ? QStringLiteral("#DC2626")
                                                                                            : QStringLiteral("#166534")));
                    table->setItem(r, 4, retItem(mfgQty(maxQty), kMfgRight, QString(), true));
                    table->setItem(r, 6, retItem(mfgMoney(m.price), kMfgRight));
                    table->setItem(r, 7, retItem(mfgMoney(0.0), kMfgRight, QStringLiteral("#0F172A"), true));
                    auto* spin = mfgReturnSpin(table, r, 5, maxQty, QStringLiteral("prQty_") + m.code);
                    // A stored quantity above today's limit is lowered to it: with 5 stored and a
                    // limit of 3 the editor opens at 3. Materials outside the return stay at 0.
                    if (stored.quantity.contains(m.code))
                        spin->setValue(std::min(own, maxQty));
                    rows.append({m.code, m.unit, m.price, maxQty, spin});
                    // Connected after the starting value is set, so filling the editors does not
                    // recalculate the totals row by row. The one refresh at the end of this block
                    // covers them all.
                    connect(spin, &QDoubleSpinBox::valueChanged, &dlg, [&refreshTotals](double) { refreshTotals(); });
                }
                // Set even when the purchase has no materials. Save then gets past the first check
                // and stops at the one for empty lines.
                loaded = true;
                if (rows.isEmpty())
                    info->setText(info->text()
                                  + QStringLiteral("<br><span style='color:#DC2626;'>No materials on this purchase.</span>"));
            }
        }
        // Runs whether or not anything was loaded, so the totals line shows zero amounts instead
        // of staying blank.
        refreshTotals();
    }

    // Each setValue() that changes an editor triggers the refresh connected above, so the totals
    // need no extra call here.
    connect(fillAll, &QPushButton::clicked, &dlg, [&rows] {
        for (const MfgReturnLn& r : rows) {
            if (r.spin->isEnabled())
                r.spin->setValue(r.maxQty);
        }
    });
    // Declared outside the lambda because the number is needed for the message after the dialog
    // has closed.
    QString savedNo;
    connect(save, &QPushButton::clicked, &dlg, [&] {
        if (!loaded) {
            Dialogs::warning(&dlg, QStringLiteral("Purchase Return"), QStringLiteral("Select a posted purchase first."),
                             QMessageBox::Ok);
            return;
        }
        QList<QList<QVariant>> lines;
        // Rows at zero are left out, so setting a material to 0 removes it from the return. The
        // fields of a line are identified by position alone: code, quantity, unit, price. The code
        // that receives the lines depends on that order.
        for (const MfgReturnLn& r : std::as_const(rows)) {
            if (r.spin->value() > kMfgReturnDialogQty)
                lines.append({r.code, r.spin->value(), r.unit, r.price});
        }
        if (lines.isEmpty()) {
            Dialogs::warning(&dlg, QStringLiteral("Purchase Return"),
                             QStringLiteral("Enter a Return Qty for at least one material."), QMessageBox::Ok);
            return;
        }
        const double total = totalNow();
        double suggested = 0.0;
        const double maxRefund = limits(total, &suggested);
        double refund = 0.0;
        QString method;
        int accountId = 0;
        // The popup appears only if there is paid money that could come back. For a wholly unpaid
        // purchase the refund stays 0 with no method and no account, and the full amount goes
        // against the due.
        if (maxRefund > kMfgReturnDialogCent) {
            // Hands the popup the refund, method and account stored with the return. Cancelling
            // the popup leads back to this dialog with all entries kept, and nothing is saved.
            const MfgStoredRefund previous{stored.refund, stored.refundMethod, stored.accountId};
            if (!askRefund(&dlg, total, maxRefund, suggested, supplier->text(), &previous, refund, method, accountId))
                return;
        }
        QString err;
        if (!saveMfgPurchaseReturn(editNo, stored.purchaseNo, date->date(), ComboKeys::english(reason->currentText().trimmed()),
                                   notes->text().trimmed(), lines, refund, method, accountId, &savedNo, &err)) {
            // A failed save leaves the dialog open, so the user can correct the entries instead of
            // typing them again.
            Dialogs::warning(&dlg, QStringLiteral("Purchase Return"), err, QMessageBox::Ok);
            return;
        }
        // Reached after a successful save and nowhere else, which is why Accepted below can be
        // read as "saved".
        dlg.accept();
    });
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    showToast(QStringLiteral("Return %1 updated. Stock, supplier due & account adjusted.").arg(savedNo), false);
    return true;
}

// ---- New returns, supplier wise -----------------------------------------------------------

bool ManufacturingWidget::showSupplierReturnDialog()
{
    const int branch = MfgKit::manufacturingBranch(true);
    if (branch <= 0) {
        showToast(QStringLiteral("Select an authorized branch."), true);
        return false;
    }
    // This method is also reached from showPurchaseReturnDialog with an empty number, where no
    // permission has been asked yet, so the check belongs here.
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("create")))
        return false;

    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("mfgSupplierReturnDialog"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(QStringLiteral("New Purchase Return — Supplier wise"));
    dlg.setMinimumSize(980, 640);
    dlg.resize(QSize(1120, 800));
    QVBoxLayout* outer = nullptr;
    QVBoxLayout* body = mfgScrollContent(&dlg, &outer);
    // The card comes first and each field is made in it, so that none is styled again as
    // it moves into the card; the rest is made in the scrolled page it stays in.
    QWidget* page = body->parentWidget();
    auto* left = new QFormLayout;
    auto* right = new QFormLayout;
    QFrame* card = MfgKit::placedFormCard(page, {left, right});
    body->addWidget(card);
    // The label is made by hand so that it has the card as parent from the start. A form layout
    // sets the buddy itself only for labels it creates from text, hence the explicit setBuddy for
    // keyboard access.
    const auto addRow = [card](QFormLayout* form, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, card);
        label->setBuddy(field);
        form->addRow(label, field);
    };

    auto* supplier = new QComboBox(card);
    supplier->setObjectName(QStringLiteral("srSupplier"));
    supplier->setEditable(true);
    supplier->setInsertPolicy(QComboBox::NoInsert);
    for (const QString& name : MfgReturns::suppliers(branch))
        supplier->addItem(name, name);
    // With uniform sizes the list measures one entry instead of each, which matters for a long
    // supplier list. If the view is of another kind the cast gives null and the step is skipped.
    if (auto* list = qobject_cast<QListView*>(supplier->view()))
        list->setUniformItemSizes(true);
    // Undoes the automatic selection of the first name. The signal is not connected yet, so the
    // dialog opens idle and loads no supplier.
    supplier->setCurrentIndex(-1);
    supplier->lineEdit()->setPlaceholderText(QStringLiteral("Select supplier…"));
    // Replaces the box's own completer, which matches the start of a name, with one that finds the
    // typed text anywhere in it and ignores case.
    auto* supplierCompleter = new QCompleter(supplier->model(), supplier);
    supplierCompleter->setFilterMode(Qt::MatchContains);
    supplierCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    supplier->setCompleter(supplierCompleter);
    auto* adjust = new QComboBox(card);
    adjust->setObjectName(QStringLiteral("srAdjust"));
    // The position carries the meaning: index 1 is tested as "latest first" both in the preview
    // and at saving, so the two entries must not be swapped or preceded by another.
    adjust->addItems({QStringLiteral("Oldest invoice first (FIFO)"), QStringLiteral("Latest invoice first")});
    auto* date = mfgReturnDate(card, "srDate", QDate::currentDate());
    auto* reason = mfgReasonCombo(card, "srReason", QString());
    auto* notes = new QLineEdit(card);
    notes->setObjectName(QStringLiteral("srNotes"));
    addRow(left, QStringLiteral("Supplier *"), supplier);
    addRow(left, QStringLiteral("Adjust Against"), adjust);
    addRow(right, QStringLiteral("Return Date"), date);
    addRow(right, QStringLiteral("Reason"), reason);
    addRow(right, QStringLiteral("Notes"), notes);
    MfgKit::fitFormCard(left);
    MfgKit::fitFormCard(right);

    // Kept in a variable because loadSupplier shows the same text again when the selection is
    // cleared.
    const QString idle = QStringLiteral("Select a supplier to load the materials that can be returned.");
    auto* info = new QLabel(idle, page);
    info->setObjectName(QStringLiteral("srInfo"));
    info->setTextFormat(Qt::RichText);
    info->setWordWrap(true);
    info->setStyleSheet(retInfoStyle());
    body->addWidget(info);
    auto* materials = new QTableWidget(page);
    materials->setObjectName(QStringLiteral("srMaterials"));
    mfgReturnTable(materials,
                   {QStringLiteral("Material"), QStringLiteral("Supplied (Not Returned)"), QStringLiteral("Stock Now"),
                    QStringLiteral("Max Return"), QStringLiteral("Return Qty"), QStringLiteral("Avg Price"),
                    QStringLiteral("Amount")},
                   44, 240);
    // Editors appear in this column while the user scrolls. A fixed width keeps it from depending
    // on which of them exist already.
    materials->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Fixed);
    materials->setColumnWidth(4, 150);
    body->addWidget(materials, 2);
    auto* totalsRow = new QHBoxLayout;
    auto* returnAll = MfgKit::dialogButton(QStringLiteral("↩  Return All Available"), ghostBtnStyle(), page, "srReturnAll");
    auto* totals = new QLabel(page);
    totals->setObjectName(QStringLiteral("srTotals"));
    totals->setWordWrap(true);
    totals->setStyleSheet(retBigStyle(QStringLiteral("#FFF7ED"), QStringLiteral("#9A3412"), QStringLiteral("#FED7AA")));
    totalsRow->addWidget(returnAll);
    totalsRow->addWidget(totals, 1);
    body->addLayout(totalsRow);
    auto* adjustTitle = new QLabel(QStringLiteral("<b>Invoice-wise adjustment (automatic)</b>"), page);
    adjustTitle->setTextFormat(Qt::RichText);
    adjustTitle->setStyleSheet(QStringLiteral("QLabel{color:#0F172A;font-size:14px;}"));
    body->addWidget(adjustTitle);
    auto* adjustment = new QTableWidget(page);
    adjustment->setObjectName(QStringLiteral("srAdjustTable"));
    mfgReturnTable(adjustment,
                   {QStringLiteral("Invoice"), QStringLiteral("Date"), QStringLiteral("Net"), QStringLiteral("Paid"),
                    QStringLiteral("Due"), QStringLiteral("Return Amount"), QStringLiteral("Refund (Auto)"),
                    QStringLiteral("Cut From Due"), QStringLiteral("Due After")},
                   38, 170);
    body->addWidget(adjustment, 1);
    auto* hint = new QLabel(QStringLiteral("💡 Supplier-এর কোন ইনভয়েজ থেকে কত পণ্য ফেরত যাবে তা সিস্টেম নিজেই ঠিক করে। "
                                           "প্রতিটি ইনভয়েজে আগে বাকি (Due) কাটা হয়, বাকি অংশ পরিশোধিত টাকা থেকে Refund "
                                           "হয়। Save চাপলে Refund-এর পরিমাণ ও Account নির্বাচনের popup আসবে। Stock এখান "
                                           "থেকেই কমে যাবে।"),
                            page);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel{color:#64748B;font-size:12px;}"));
    body->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = MfgKit::dialogButton(QStringLiteral("Cancel"), ghostBtnStyle(), &dlg, "srCancel");
    auto* save = MfgKit::dialogButton(QStringLiteral("💾  Save Return"), primaryBtnStyle(), &dlg, "srSave");
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);

    // The loaded supplier's materials, invoices and totals. Row r of the materials table,
    // current.mats, typed and spins all describe the same material, so the four must be cleared
    // and filled together.
    MfgReturnAllocation::Supplier current;
    // The quantities entered, one per material row; a row's editor is made when the row
    // comes into view (a supplier may have hundreds of materials), so `spins` holds null for
    // the rows not seen yet.
    QList<double> typed;
    QList<QDoubleSpinBox*> spins;
    QString curSupplier;
    // True while loadSupplier rebuilds the lists and tables. A refresh requested in that time
    // returns at once, since it would calculate from half-filled lists; loadSupplier runs one
    // itself at the end.
    bool loading = false;
    // Both lists are filled at saving and read after the dialog has closed, for the final message.
    QStringList savedNos;
    QStringList skipped;

    const auto entered = [&typed] { return typed; };
    const auto refresh = [&] {
        if (loading)
            return;
        // The allocation returns each invoice's share and, through this map, the amount per
        // material code. A code without an entry yields 0, so the amount cell of an untouched row
        // shows zero.
        QMap<QString, double> amounts;
        const QMap<QString, MfgReturnAllocation::Alloc> allocs =
            MfgReturnAllocation::allocate(current.mats, entered(), adjust->currentIndex() == 1, &amounts);
        for (int r = 0; r < current.mats.size() && r < materials->rowCount(); ++r) {
            if (QTableWidgetItem* cell = materials->item(r, 6))
                cell->setText(mfgMoney(amounts.value(current.mats.at(r).code)));
        }
        // The preview is rebuilt from nothing at each change, because another quantity or another
        // order can bring in different invoices.
        adjustment->setRowCount(0);
        double sumT = 0.0;
        double sumRef = 0.0;
        double sumCut = 0.0;
        // The rows follow the order of the supplier's invoice list, not that of the allocation
        // map, and invoices without a share are left out.
        for (const QString& number : std::as_const(current.invOrder)) {
            const auto it = allocs.constFind(number);
            if (it == allocs.constEnd())
                continue;
            const MfgReturnAllocation::Inv inv = current.invs.value(number);
            const double t = it->total;
            // For an invoice with net 1000 and paid 700, a return of 400 with a refund of 100 cuts
            // 300 from the due. The due after is (1000 - 400) - (700 - 100) = 0. The max below
            // shows an overpaid invoice as 0 as well.
            const double ref = MfgReturnAllocation::refundOf(inv, t);
            const double cut = t - ref;
            const double after = std::max(0.0, (inv.net - t) - (inv.paid - ref));
            const int r = adjustment->rowCount();
            adjustment->insertRow(r);
            adjustment->setItem(r, 0, retItem(number, kMfgLeft, QString(), true));
            adjustment->setItem(r, 1, retItem(inv.date, Qt::AlignCenter));
            adjustment->setItem(r, 2, retItem(mfgMoney(inv.net), kMfgRight));
            adjustment->setItem(r, 3, retItem(mfgMoney(inv.paid), kMfgRight));
            adjustment->setItem(r, 4, retItem(mfgMoney(inv.due), kMfgRight,
                                              inv.due > kMfgReturnDialogCent ? QStringLiteral("#DC2626") : QString()));
            adjustment->setItem(r, 5, retItem(mfgMoney(t), kMfgRight, QStringLiteral("#9A3412"), true));
            adjustment->setItem(r, 6, retItem(mfgMoney(ref), kMfgRight, QStringLiteral("#166534"), true));
            adjustment->setItem(r, 7, retItem(mfgMoney(cut), kMfgRight, QStringLiteral("#1E3A8A"), true));
            adjustment->setItem(r, 8, retItem(mfgMoney(after), kMfgRight,
                                              after > kMfgReturnDialogCent ? QStringLiteral("#DC2626")
                                                                           : QStringLiteral("#166534"),
                                              true));
            sumT += t;
            sumRef += ref;
            sumCut += cut;
        }
        totals->setText(QStringLiteral("Total Return: %1   |   Refund to account: %2   |   Cut from supplier due: %3")
                            .arg(mfgMoney(sumT), mfgMoney(sumRef), mfgMoney(sumCut)));
    };
    // The editors of the rows in view (and of the first screenfuls before the dialog has its
    // size), each showing what was entered in its row.
    const auto showSpins = [&] {
        // The first 24 rows are the lower bound, used while the table is not visible and can't
        // tell which rows are in view. The 8 extra rows on either side mean that a short scroll
        // meets editors that exist already.
        constexpr int kMfgReturnEagerRows = 24;
        constexpr int kMfgReturnRowsAround = 8;
        int first = 0;
        int last = kMfgReturnEagerRows - 1;
        const int top = materials->rowAt(0);
        // rowAt() gives -1 when no row lies at that height, as in an empty table; the range then
        // stays at the first rows.
        if (top >= 0 && materials->isVisible()) {
            const int bottom = materials->rowAt(materials->viewport()->height() - 1);
            first = std::max(0, top - kMfgReturnRowsAround);
            // With rows 40 to 52 in view the range is 32 to 60. If the rows end above the lower
            // edge, bottom is -1 and the last row is taken instead. The upper bound never drops
            // below row 23.
            last = std::max(last, (bottom >= 0 ? bottom : materials->rowCount() - 1) + kMfgReturnRowsAround);
        }
        // The cap uses spins and not the table's row count. A scroll signal may arrive while rows
        // are still being inserted, and a row gets its entry in spins last, so rows without
        // complete entries are left alone. For empty lists the cap is -1 and the loop does not
        // run.
        last = std::min<int>(last, int(spins.size()) - 1);
        for (int r = first; r <= last; ++r) {
            // An editor once made is kept until another supplier is loaded, so scrolling back and
            // forth does not rebuild it.
            if (spins.at(r) || r >= current.mats.size())
                continue;
            const MfgReturnAllocation::MatRow& m = current.mats.at(r);
            auto* spin = mfgReturnSpin(materials, r, 4, m.maxQty, QStringLiteral("srQty_") + m.code);
            // Shows what is already entered for the row, such as the full quantity that "Return
            // All Available" put in while the row was out of view. It comes before the connection,
            // so it causes no refresh.
            spin->setValue(typed.at(r));
            // The row number is captured by value and stays right because rows are never sorted or
            // removed singly. The size check covers an editor that reports a value after the list
            // has been cleared for another supplier.
            connect(spin, &QDoubleSpinBox::valueChanged, &dlg, [&typed, &refresh, r](double value) {
                if (r < typed.size())
                    typed[r] = value;
                refresh();
            });
            spins[r] = spin;
        }
    };
    // Scrolling and a changed scroll range both bring new rows into view; the latter happens when
    // the dialog gets its size or is resized, with no scrolling at all.
    connect(materials->verticalScrollBar(), &QScrollBar::valueChanged, &dlg, [&showSpins](int) { showSpins(); });
    connect(materials->verticalScrollBar(), &QScrollBar::rangeChanged, &dlg, [&showSpins](int, int) { showSpins(); });
    const auto loadSupplier = [&] {
        loading = true;
        current = MfgReturnAllocation::Supplier();
        // The pointers are dropped before the rows are removed, because removing a row destroys
        // its editor and would leave them dangling.
        spins.clear();
        typed.clear();
        materials->setRowCount(0);
        adjustment->setRowCount(0);
        const int index = supplier->currentIndex();
        curSupplier = index >= 0 ? supplier->itemData(index).toString() : QString();
        // The box is editable, so its text can differ from the selected entry. Such text counts as
        // no selection: the name is cleared, the page goes back to its idle text, and Save
        // refuses.
        if (curSupplier.isEmpty() || supplier->currentText().trimmed() != supplier->itemText(index)) {
            curSupplier.clear();
            loading = false;
            info->setText(idle);
            totals->clear();
            return;
        }
        MfgReturnAllocation::load(branch, curSupplier, &current);
        for (const MfgReturnAllocation::MatRow& m : std::as_const(current.mats)) {
            const int r = materials->rowCount();
            materials->insertRow(r);
            materials->setItem(r, 0, retItem(QStringLiteral("%1  (%2)").arg(m.name, m.code), kMfgLeft, QString(), true));
            materials->setItem(r, 1, retItem(mfgQty(m.remain) + QLatin1Char(' ') + m.unit, kMfgRight));
            materials->setItem(r, 2, retItem(mfgQty(m.stock), kMfgRight,
                                             m.remain > m.stock + kMfgReturnDialogQty ? QStringLiteral("#DC2626")
                                                                                      : QStringLiteral("#166534")));
            materials->setItem(r, 3, retItem(mfgQty(m.maxQty), kMfgRight, QString(), true));
            materials->setItem(r, 5, retItem(mfgMoney(m.avgPrice), kMfgRight));
            materials->setItem(r, 6, retItem(mfgMoney(0.0), kMfgRight, QStringLiteral("#0F172A"), true));
            // The quantity is appended before the editor entry. showSpins limits itself by the
            // size of spins and then reads typed, so typed must never be the shorter list.
            typed.append(0.0);
            spins.append(nullptr);
        }
        // Makes the first editors now, without waiting for a scroll signal that a short list would
        // not send.
        showSpins();
        QString text = QStringLiteral("Supplier: <b>%1</b> &nbsp;•&nbsp; Invoices: <b>%2</b> &nbsp;•&nbsp; Net: <b>%3</b> "
                                      "&nbsp;•&nbsp; Paid: <b>%4</b> &nbsp;•&nbsp; Due: <b style='color:#DC2626;'>%5</b>")
                           .arg(curSupplier.toHtmlEscaped())
                           .arg(current.invOrder.size())
                           .arg(mfgMoney(current.net), mfgMoney(current.paid), mfgMoney(current.due));
        if (current.mats.isEmpty())
            text += QStringLiteral("<br><span style='color:#DC2626;'>এই Supplier-এর ফেরত দেওয়ার মতো কোনো পণ্য বাকি নেই।</span>");
        info->setText(text);
        // Must come before refresh(), which would otherwise return without filling the totals and
        // the invoice table.
        loading = false;
        refresh();
    };
    connect(supplier, &QComboBox::currentIndexChanged, &dlg, [&loadSupplier](int) { loadSupplier(); });
    // Another order changes which invoices are charged, not the entered quantities, so a
    // recalculation is enough and nothing is loaded again.
    connect(adjust, &QComboBox::currentIndexChanged, &dlg, [&refresh](int) { refresh(); });
    connect(returnAll, &QPushButton::clicked, &dlg, [&] {
        // The rows not seen yet take the figure now; those in view show it as they change.
        bool hidden = false;
        // Setting an existing editor sends its signal, which stores the value in typed and
        // refreshes. A row without an editor has nothing to do that, so its quantity is written
        // straight into typed, and one refresh at the end serves all such rows. Rows already at
        // their limit cause none.
        for (int r = 0; r < spins.size() && r < current.mats.size(); ++r) {
            const double maxQty = current.mats.at(r).maxQty;
            if (maxQty <= kMfgReturnDialogQty)
                continue;
            if (spins.at(r)) {
                spins.at(r)->setValue(maxQty);
            } else if (typed.at(r) != maxQty) {
                typed[r] = maxQty;
                hidden = true;
            }
        }
        if (hidden)
            refresh();
    });
    connect(save, &QPushButton::clicked, &dlg, [&] {
        // Tests the supplier that was actually loaded, not the text in the box, because the
        // quantities belong to that supplier.
        if (curSupplier.isEmpty()) {
            Dialogs::warning(&dlg, QStringLiteral("Purchase Return"), QStringLiteral("Select a supplier first."),
                             QMessageBox::Ok);
            return;
        }
        // The allocation is calculated again from the entered quantities instead of being read
        // back from the table, whose cells hold formatted text. The inputs are those of the
        // preview, rows never scrolled into view included.
        const QMap<QString, MfgReturnAllocation::Alloc> allocs =
            MfgReturnAllocation::allocate(current.mats, entered(), adjust->currentIndex() == 1);
        if (allocs.isEmpty()) {
            Dialogs::warning(&dlg, QStringLiteral("Purchase Return"),
                             QStringLiteral("Enter a Return Qty for at least one material."), QMessageBox::Ok);
            return;
        }
        // Turns the shares into one part per invoice to be saved, with the overall total, the
        // highest refund and the suggested one. It is not const because the refund is still to be
        // written into its parts.
        MfgReturnAllocation::Plan plan = MfgReturnAllocation::plan(allocs, current);
        double refund = 0.0;
        QString method;
        int accountId = 0;
        // With nothing refundable the popup is skipped and the refund stays 0. A new return has no
        // earlier refund, hence the null pointer. Cancelling returns to the dialog with the
        // quantities kept.
        if (plan.maxRefund > kMfgReturnDialogCent
            && !askRefund(&dlg, plan.total, plan.maxRefund, plan.suggested, curSupplier, nullptr, refund, method,
                          accountId))
            return;
        // The user enters one refund for the whole return, while saving works per invoice and
        // takes no separate refund figure. The sum therefore has to be spread over the parts,
        // within their limits, before they are saved.
        MfgReturnAllocation::spreadRefund(plan.parts, plan.maxes, plan.suggs, refund);
        // Emptied on each attempt, so a second try after a failed save can't carry over numbers or
        // names from the first.
        savedNos.clear();
        skipped.clear();
        QString err;
        if (!MfgReturns::saveSupplierWise(date->date(), ComboKeys::english(reason->currentText().trimmed()), notes->text().trimmed(),
                                          plan.parts, method, accountId, &savedNos, &err, &skipped)) {
            Dialogs::warning(&dlg, QStringLiteral("Purchase Return"), err, QMessageBox::Ok);
            return;
        }
        dlg.accept();
    });
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    QString message = QStringLiteral("Return %1 saved (%2 invoice). Stock reduced, supplier due & account adjusted.")
                          .arg(savedNos.join(QStringLiteral(", ")))
                          .arg(savedNos.size());
    // What was worth nothing is named, not passed over in silence.
    if (!skipped.isEmpty())
        message += QStringLiteral("\nNot returned (no value): %1").arg(skipped.join(QStringLiteral(", ")));
    showToast(message, false);
    return true;
}

// ---- The return, read-only ------------------------------------------------------------------

bool ManufacturingWidget::showPurchaseReturnView(const QString& returnNo)
{
    // Opening the view asks for no module permission here. Editing and deleting, which it offers
    // as buttons, check their own in the methods called at the end.
    const int branch = MfgKit::manufacturingBranch(false);
    if (branch <= 0) {
        showToast(QStringLiteral("Select an authorized branch."), true);
        return false;
    }
    MfgReturns::Stored stored;
    if (!MfgReturns::read(returnNo, branch, &stored)) {
        showToast(QStringLiteral("Return not found."), true);
        return false;
    }
    QDialog dlg(this);
    dlg.setObjectName(QStringLiteral("mfgPurchaseReturnView"));
    dlg.setStyleSheet(MfgKit::dialogStyle());
    dlg.setWindowTitle(QStringLiteral("Purchase Return — %1").arg(returnNo));
    dlg.setMinimumSize(820, 560);
    dlg.resize(QSize(960, 680));
    auto* layout = new QVBoxLayout(&dlg);
    layout->setContentsMargins(18, 16, 18, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(&dlg);
    title->setTextFormat(Qt::RichText);
    title->setText(QStringLiteral("<span style='font-size:20px;font-weight:800;color:#0F172A;'>↩ %1</span> &nbsp;"
                                  "<span style='color:#64748B;'>Raw Material Purchase Return</span>")
                       .arg(returnNo.toHtmlEscaped()));
    layout->addWidget(title);

    auto* card = new QFrame(&dlg);
    card->setObjectName(QStringLiteral("viewCard"));
    card->setStyleSheet(QStringLiteral("QFrame#viewCard{background:#FFFFFF;border:1px solid #E2E8F0;border-radius:12px;}"
                                       "QFrame#viewCard QLabel{background:transparent;border:none;}"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(20, 16, 20, 16);
    grid->setHorizontalSpacing(30);
    grid->setVerticalSpacing(10);
    // Places a small caption above its value in one grid cell. An empty value shows as a dash, so
    // the cell doesn't look broken, and the value is plain text, so notes containing markup appear
    // as they were typed.
    const auto put = [card, grid](int row, int column, const QString& caption, const QString& value) {
        auto* box = new QVBoxLayout;
        box->setSpacing(2);
        auto* c = new QLabel(caption, card);
        c->setStyleSheet(QStringLiteral("color:#64748B;font-size:12px;font-weight:600;"));
        auto* v = new QLabel(value.isEmpty() ? QStringLiteral("—") : value, card);
        v->setTextFormat(Qt::PlainText);
        v->setWordWrap(true);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setStyleSheet(QStringLiteral("color:#0F172A;font-size:14px;font-weight:700;"));
        box->addWidget(c);
        box->addWidget(v);
        grid->addLayout(box, row, column);
    };
    put(0, 0, QStringLiteral("Return Date"), stored.date);
    put(0, 1, QStringLiteral("Purchase No"), stored.purchaseNo);
    put(0, 2, QStringLiteral("Supplier"), stored.supplier);
    put(1, 0, QStringLiteral("Reason"), stored.reason);
    put(1, 1, QStringLiteral("Notes"), stored.notes);
    put(1, 2, QStringLiteral("Created"), stored.createdAt);
    layout->addWidget(card);

    auto* table = new QTableWidget(&dlg);
    table->setObjectName(QStringLiteral("rvLines"));
    mfgReturnTable(table,
                   {QStringLiteral("#"), QStringLiteral("Code"), QStringLiteral("Material"), QStringLiteral("Qty"),
                    QStringLiteral("Unit"), QStringLiteral("Unit Price"), QStringLiteral("Amount")},
                   40, 0);
    // The shared set-up stretches column 0, which here is the narrow row number. The spare width
    // is given to the material name instead.
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    // Adds up the quantities whatever their units, so the chip below shows a bare number without a
    // unit.
    double sumQty = 0.0;
    for (const MfgReturns::Item& item : std::as_const(stored.items)) {
        const int r = table->rowCount();
        table->insertRow(r);
        table->setItem(r, 0, retItem(QString::number(r + 1), Qt::AlignCenter));
        table->setItem(r, 1, retItem(item.code, kMfgLeft));
        table->setItem(r, 2, retItem(item.name, kMfgLeft, QString(), true));
        table->setItem(r, 3, retItem(mfgQty(item.quantity), kMfgRight));
        table->setItem(r, 4, retItem(item.unit, kMfgLeft));
        table->setItem(r, 5, retItem(mfgMoney(item.unitPrice), kMfgRight));
        table->setItem(r, 6, retItem(mfgMoney(item.lineTotal), kMfgRight, QStringLiteral("#0F172A"), true));
        sumQty += item.quantity;
    }
    layout->addWidget(table, 1);

    auto* chips = new QHBoxLayout;
    chips->setSpacing(10);
    // Draws one figure as a coloured box; the three colours are background, text and border, in
    // that order. The text is HTML, so caption and value are escaped. The equal stretch gives all
    // boxes the same share of the row.
    const auto chip = [&dlg, chips](const QString& caption, const QString& value, const char* bg, const char* fg,
                                    const char* bd) {
        auto* label = new QLabel(&dlg);
        label->setTextFormat(Qt::RichText);
        label->setText(QStringLiteral("<span style='font-size:11px;font-weight:600;'>%1</span><br>"
                                      "<span style='font-size:16px;font-weight:800;'>%2</span>")
                           .arg(caption.toHtmlEscaped(), value.toHtmlEscaped()));
        label->setStyleSheet(QStringLiteral("QLabel{background:%1;color:%2;border:1px solid %3;border-radius:10px;"
                                            "padding:8px 14px;}")
                                 .arg(QLatin1String(bg), QLatin1String(fg), QLatin1String(bd)));
        chips->addWidget(label, 1);
    };
    chip(QStringLiteral("Total Returned Qty"), mfgQty(sumQty), "#F1F5F9", "#334155", "#E2E8F0");
    chip(QStringLiteral("Return Amount"), mfgMoney(stored.total), "#FFF7ED", "#9A3412", "#FED7AA");
    chip(QStringLiteral("Refunded to Account"), mfgMoney(stored.refund), "#ECFDF5", "#166534", "#BBF7D0");
    // The part of the return that was not paid back: 400 returned with 100 refunded shows 300. A
    // refund above the total would show 0, not a negative figure.
    chip(QStringLiteral("Adjusted vs Supplier Due"), mfgMoney(std::max(0.0, stored.total - stored.refund)), "#EFF6FF",
         "#1E3A8A", "#BFDBFE");
    layout->addLayout(chips);
    // Method and account mean something only if money came back, so a return settled wholly
    // against the due has no such line.
    if (stored.refund > kMfgReturnDialogCent) {
        auto* refundLine = new QLabel(&dlg);
        refundLine->setObjectName(QStringLiteral("rvRefund"));
        refundLine->setTextFormat(Qt::RichText);
        refundLine->setText(QStringLiteral("Refund Method: <b>%1</b> &nbsp;•&nbsp; Account: <b>%2</b>")
                                .arg(stored.refundMethod.toHtmlEscaped(),
                                     (stored.accountName.isEmpty() ? QStringLiteral("—") : stored.accountName)
                                         .toHtmlEscaped()));
        layout->addWidget(refundLine);
    }
    auto* buttons = new QHBoxLayout;
    auto* remove = MfgKit::dialogButton(QStringLiteral("🗑  Delete"), dangerBtnStyle(), &dlg, "rvDelete");
    auto* close = MfgKit::dialogButton(QStringLiteral("Close"), ghostBtnStyle(), &dlg, "rvClose");
    auto* edit = MfgKit::dialogButton(QStringLiteral("✏️  Edit"), primaryBtnStyle(), &dlg, "rvEdit");
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(close);
    buttons->addWidget(edit);
    layout->addLayout(buttons);
    connect(close, &QPushButton::clicked, &dlg, &QDialog::reject);
    connect(edit, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(kMfgReturnViewEdit); });
    connect(remove, &QPushButton::clicked, &dlg, [&dlg] { dlg.done(kMfgReturnViewDelete); });

    // The buttons merely end the view with a code; the next step starts after its event loop has
    // finished, so the edit dialog or the delete question does not run on top of it.
    const int result = Dialogs::exec(&dlg);
    if (result == kMfgReturnViewEdit)
        return showPurchaseReturnDialog(returnNo);
    if (result == kMfgReturnViewDelete)
        return confirmDeletePurchaseReturn(returnNo);
    // Plain closing reports false, while the branches above pass on the result of the edit or
    // deletion. A true result thus tells the caller that the return was changed.
    return false;
}

bool ManufacturingWidget::confirmDeletePurchaseReturn(const QString& returnNo)
{
    // The permission is checked before the question, so nobody confirms a deletion that is then
    // refused. Any answer but Yes, closing the question included, leaves the return as it is, and
    // No is passed as the default button.
    if (!requireModuleAction(this, QStringLiteral("manufacturing"), QStringLiteral("delete")))
        return false;
    // The question's text is plain: the number shows as it is.
    if (Dialogs::question(this, QStringLiteral("Delete Purchase Return"),
                          QStringLiteral("Return %1 মুছে ফেলবেন?\nStock ফিরে আসবে, Supplier Due আগের অবস্থায় যাবে এবং "
                                         "Account-এর refund transaction রিভার্স হবে।")
                              .arg(returnNo),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // Receives the reason for a failure, which is shown to the user; the method then reports
    // false, so the caller does not take the return for deleted.
    QString err;
    if (!deleteMfgPurchaseReturn(returnNo, &err)) {
        showToast(err, true);
        return false;
    }
    showToast(QStringLiteral("Return %1 deleted. Stock, supplier due & account reversed.").arg(returnNo), false);
    return true;
}

// ---- The postings, as the page names them ---------------------------------------------------

bool ManufacturingWidget::saveMfgPurchaseReturnCore(const QString& editNo, const QString& purchaseNo, const QDate& date,
                                                    const QString& reason, const QString& notes,
                                                    const QList<QList<QVariant>>& lines, double refund,
                                                    const QString& method, int accountId, QStringList* codesOut,
                                                    QString* newNo, QString* err)
{
    // Forwards each argument in the order received. Several neighbouring parameters are strings,
    // so two of them swapped would still compile; keep both lists in step. Unlike the plain save
    // below, this one also passes a list for codes back to the caller.
    return MfgReturns::saveCore(editNo, purchaseNo, date, reason, notes, lines, refund, method, accountId, codesOut,
                                newNo, err);
}

// The edit dialog saves through this one, with the number of the return being edited and the
// purchase it belongs to.
bool ManufacturingWidget::saveMfgPurchaseReturn(const QString& editNo, const QString& purchaseNo, const QDate& date,
                                                const QString& reason, const QString& notes,
                                                const QList<QList<QVariant>>& lines, double refund,
                                                const QString& method, int accountId, QString* newNo, QString* err)
{
    return MfgReturns::save(editNo, purchaseNo, date, reason, notes, lines, refund, method, accountId, newNo, err);
}

// Offers no list of skipped materials. The supplier dialog needs those names for its closing
// message and therefore calls MfgReturns::saveSupplierWise directly.
bool ManufacturingWidget::saveMfgSupplierReturn(const QDate& date, const QString& reason, const QString& notes,
                                                const QList<MfgReturnPart>& parts, const QString& method,
                                                int accountId, QStringList* newNos, QString* err)
{
    return MfgReturns::saveSupplierWise(date, reason, notes, parts, method, accountId, newNos, err);
}

// The inflow and account values are passed on unchanged; nothing is checked or filled in at this
// level.
bool ManufacturingWidget::reverseMfgPurchaseReturn(const QString& returnNo, QStringList* codes, QString* err,
                                                   double newInflow, int newAccount)
{
    return MfgReturns::reverse(returnNo, codes, err, newInflow, newAccount);
}

// Asks neither for permission nor for confirmation. confirmDeletePurchaseReturn does both before
// it calls this, and any other caller has to see to them itself.
bool ManufacturingWidget::deleteMfgPurchaseReturn(const QString& returnNo, QString* err)
{
    return MfgReturns::remove(returnNo, err);
}
