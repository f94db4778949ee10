/*
 * Runs the modal dialogs of the asset page and turns its report table into CSV or printable HTML.
 * The four dialogs that write follow one path: branch and permission checks, a form, a call into
 * the data layer, then either a warning that leaves the page as it was or a refresh and a
 * confirmation. The details dialog only reads, but can hand over to the payment of an additional
 * cost. Export and printing read the cells of the report table instead of querying again, so the
 * report tab has to exist before either touches it.
 */
#include "pages/shared/listpagekit.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/expenses/fixedassetwidget_p.h"
#include "pages/shared/partypicker.h"

#include "pages/shared/duedialog.h"

#include "core/csvwriter.h"
#include "data/assets/assetbasics.h"
#include "data/assets/assetcosts.h"
#include "data/assets/assetlist.h"
#include "data/assets/assetsave.h"
#include "data/databasemanager.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/printing/ledgerstatementdialog.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>

using AssetPage::assetFieldLabel;
using AssetPage::assetLocations;
using AssetPage::assetPaymentMethods;

// ---- Paying an asset's supplier due ---------------------------------------------------

void FixedAssetWidget::payAssetDueDialog(int assetId)
{
    // Both checks run before anything is loaded, so a refused user never sees the payment form.
    // The asset is loaded afresh from its id because the due shown in a list row may be older than
    // the stored one; an id that finds nothing ends the call without a message.
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty())
        return;
    const QString code = a.value(QStringLiteral("asset_code")).toString();
    const QString name = a.value(QStringLiteral("asset_name")).toString();
    const double due = a.value(QStringLiteral("due_amount")).toDouble();
    // Amounts are doubles, so a settled due can be left as a tiny remainder. With 0.009 as the
    // limit, 0.004 counts as paid, while the smallest real due of 0.01 can still be paid. The same
    // limit is used for additional costs, and the places should change together.
    if (due <= 0.009) {
        Dialogs::information(this, QStringLiteral("No due"), QStringLiteral("This asset has no outstanding due."));
        return;
    }

    DueDialog::Options options;
    options.title = QStringLiteral("Pay Asset Due — ") + name;
    // The intro is markup, so name, code and amount are escaped, while the title above takes the
    // name as it is. Passing the three strings to one arg() call replaces the markers in a single
    // pass; chained calls would also replace a "%2" that happened to be part of an asset's name.
    options.intro = QStringLiteral("Asset: <b>%1</b> (%2)<br>Remaining Due: <b style='color:#dc2626'>%3</b>")
                        .arg(name.toHtmlEscaped(), code.toHtmlEscaped(), money(due).toHtmlEscaped());
    options.discount = false;
    options.okText = QStringLiteral("Pay");
    DueDialog::Entry entry;
    // A false result means the user backed out, and nothing has been written by then. The entry is
    // read only after a true result.
    if (!DueDialog::run(this, options, due, &entry))
        return;
    const double paid = entry.amount;
    QString error;
    if (!DatabaseManager::instance().payFixedAssetDue(assetId, paid, entry.method, entry.accountId, entry.date, &error)) {
        Dialogs::warning(this, QStringLiteral("Payment failed"), error);
        return;
    }
    // Queued only after the payment succeeded, so a failed one leaves no sync work behind. The
    // asset is named by its code here, not by the local id used for the payment.
    AssetBasics::queueAssetSync(DatabaseManager::instance().database(), code, QStringLiteral("upsert"));
    refresh();
    Dialogs::information(this, QStringLiteral("Paid"),
                         QStringLiteral("৳ %1 paid. Supplier due and ledger updated.").arg(QString::number(paid, 'f', 2)));
}

// ---- Additional costs -----------------------------------------------------------------

void FixedAssetWidget::addAdditionalCostDialog(int assetId)
{
    // The form below does not write while it is open: Save merely closes it with Accepted, and the
    // fields are then read into a CostInput and stored in one call. Cancelling therefore needs no
    // undoing.
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
        return;
    const QVariantMap a = AssetSave::load(DatabaseManager::instance().database(), assetId);
    if (a.isEmpty())
        return;
    const QString code = a.value(QStringLiteral("asset_code")).toString();
    const QString name = a.value(QStringLiteral("asset_name")).toString();

    // The dialog lives on the stack and owns its widgets through their parents. The raw pointers
    // below stay valid after the dialog closes, until this method returns, which is why the fields
    // can still be read then.
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Additional Cost — %1").arg(name));
    dialog.setMinimumWidth(480);
    dialog.resize(520, 640);
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("<b>%1</b> (%2)<br><span style='color:#64748b'>Capital improvement only. "
                                              "Repair/maintenance stays in Maintenance and does not increase asset "
                                              "value.</span>")
                                   .arg(name.toHtmlEscaped(), code.toHtmlEscaped()),
                               &dialog);
    heading->setTextFormat(Qt::RichText);
    layout->addWidget(heading);
    // Only the fields scroll. The heading and the buttons sit in the outer layout, so Save and
    // Cancel stay in view on a low screen.
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* form = new QFormLayout(body);
    form->setContentsMargins(0, 4, 8, 4);
    form->setSpacing(8);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);

    auto* date = new QDateEdit(QDate::currentDate(), body);
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    auto* type = new QComboBox(body);
    // The choice is read back with ComboKeys::key and not as the shown text, so new entries should
    // also go in through ComboKeys::fill.
    ComboKeys::fill(type, {QStringLiteral("Improvement"), QStringLiteral("Upgrade"), QStringLiteral("Capital Addition"),
                           QStringLiteral("Installation"), QStringLiteral("Renovation"), QStringLiteral("Other Capital Cost")});
    auto* amount = new UiStyle::ZeroAwareDoubleSpinBox(body);
    amount->setObjectName(QStringLiteral("costAmount"));
    // The lower bound keeps an amount of zero from being entered, whereas Paid Now starts at 0 so
    // that a cost can be recorded entirely as due.
    amount->setRange(0.01, 1e12);
    amount->setDecimals(2);
    UiStyle::applyMoneySpin(amount);
    auto* paid = new UiStyle::ZeroAwareDoubleSpinBox(body);
    paid->setObjectName(QStringLiteral("costPaid"));
    paid->setRange(0, 1e12);
    paid->setDecimals(2);
    UiStyle::applyMoneySpin(paid);
    auto* dueLabel = new QLabel(QStringLiteral("Due: 0.00"), body);
    dueLabel->setStyleSheet(QStringLiteral("font-weight:700; color:#dc2626;"));
    auto* method = new QComboBox(body);
    ComboKeys::fill(method, assetPaymentMethods());
    auto* account = new QComboBox(body);
    account->setObjectName(QStringLiteral("costAccount"));
    // The accounts must be in the combo before the payment method mapping is applied further down,
    // since that mapping picks among the entries present. The 0 asks for no particular account.
    rebuildAccountCombo(account, 0);
    auto* supplier = new QComboBox(body);
    supplier->setObjectName(QStringLiteral("costSupplier"));
    rebuildSupplierCombo(supplier, QString());
    auto* note = new QTextEdit(body);
    note->setAcceptRichText(false);
    note->setFixedHeight(60);
    note->setPlaceholderText(QStringLiteral("Note (optional)"));
    auto* attachRow = new QWidget(body);
    auto* attachLayout = new QHBoxLayout(attachRow);
    attachLayout->setContentsMargins(0, 0, 0, 0);
    auto* attachment = new QLineEdit(attachRow);
    // Read-only, so a path gets here only through the file chooser. The field stays empty when
    // nothing was chosen, and is passed on empty in that case.
    attachment->setReadOnly(true);
    attachment->setPlaceholderText(QStringLiteral("No file selected"));
    auto* browse = new QPushButton(QStringLiteral("Browse…"), attachRow);
    attachLayout->addWidget(attachment, 1);
    attachLayout->addWidget(browse);
    form->addRow(QStringLiteral("Expense Date *"), date);
    form->addRow(QStringLiteral("Expense Type *"), type);
    form->addRow(QStringLiteral("Amount *"), amount);
    form->addRow(QStringLiteral("Paid Now"), paid);
    form->addRow(QStringLiteral("Due"), dueLabel);
    form->addRow(QStringLiteral("Payment Method"), method);
    form->addRow(QStringLiteral("Paid From Account"), account);
    form->addRow(QStringLiteral("Supplier"), supplier);
    form->addRow(QStringLiteral("Note"), note);
    form->addRow(QStringLiteral("Attachment"), attachRow);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setDefault(true);
    layout->addWidget(buttons);

    // Shows what stays owed: amount 1500 and paid 1000 give "Due: 500.00" in red, and paid 1500
    // gives 0.00 in green. The floor at zero matters while the amount has just dropped below the
    // paid figure and the latter has not been lowered yet. The pointers are captured by value, as
    // the lambda outlives this statement.
    auto updateDue = [amount, paid, dueLabel] {
        const double due = qMax(0.0, amount->value() - paid->value());
        dueLabel->setText(QStringLiteral("Due: %1").arg(QString::number(due, 'f', 2)));
        dueLabel->setStyleSheet(due > 0.009 ? QStringLiteral("font-weight:700; color:#dc2626;")
                                            : QStringLiteral("font-weight:700; color:#16a34a;"));
    };
    connect(method, &QComboBox::currentIndexChanged, &dialog,
            [method, account] { applyPaymentAccountMapping(account, ComboKeys::key(method)); });
    // The combo was filled before the connection was made, so no signal has reached the mapping
    // for the first method. This call sets the matching account for the form as it opens.
    applyPaymentAccountMapping(account, ComboKeys::key(method));
    // Keeps Paid Now within the amount. With 1000 and 800 entered, lowering the amount to 500 sets
    // paid to 500, whose own signal redraws the due as 0.00, and makes 500 its maximum. Raising
    // the amount to 900 afterwards lifts the maximum but leaves paid at 500, so the due becomes
    // 400.00.
    connect(amount, &QDoubleSpinBox::valueChanged, &dialog, [updateDue, paid](double x) {
        updateDue();
        if (paid->value() > x)
            paid->setValue(x);
        paid->setMaximum(x > 0 ? x : 1e12);
    });
    connect(paid, &QDoubleSpinBox::valueChanged, &dialog, updateDue);
    connect(browse, &QPushButton::clicked, &dialog, [&dialog, attachment] {
        const QString path = Dialogs::getOpenFileName(
            &dialog, QStringLiteral("Select attachment"), Dialogs::defaultSaveDir(),
            QStringLiteral("Images/PDF (*.png *.jpg *.jpeg *.pdf);;All Files (*)"));
        // Cancelling the chooser returns an empty path, and an earlier choice is then kept.
        if (!path.isEmpty())
            attachment->setText(path);
    });
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    AssetCosts::CostInput in;
    in.assetId = assetId;
    // The stored form is year first, unlike the "dd MMM yyyy" shown in the field: 5 March 2024
    // goes down as 2024-03-05. Text in this form sorts in date order.
    in.date = date->date().toString(QStringLiteral("yyyy-MM-dd"));
    in.type = ComboKeys::key(type);
    in.amount = amount->value();
    // Caps the paid figure once more at the point where it is handed over, so the rule that paid
    // does not exceed the amount does not rest on the signal handlers alone. It also keeps the due
    // in the closing message from going below zero.
    in.paid = qMin(paid->value(), in.amount);
    in.method = ComboKeys::key(method);
    in.accountId = account->currentData().toInt();
    in.supplierId = supplier->currentData().toString();
    in.note = note->toPlainText();
    in.attachment = attachment->text();
    // The outcome carries its own title and text for a refusal, so this method shows them
    // unchanged. The page is refreshed only on success.
    const AssetCosts::Outcome out = AssetCosts::addCost(in);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        return;
    }
    refresh();
    Dialogs::information(this, QStringLiteral("Saved"),
                         QStringLiteral("Additional cost saved.\nAmount: %1\nPaid: %2\nDue: %3\nThis amount is "
                                        "capitalized into the asset value on the Balance Sheet.")
                             .arg(money(in.amount), money(in.paid), money(qMax(0.0, in.amount - in.paid))));
}

// Pays one additional cost, found by the cost's own id and not by the asset's. It has its own
// write and permission checks because the details dialog, which calls it, makes none.
void FixedAssetWidget::payAdditionalCostDueDialog(int costId)
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("edit")))
        return;
    QSqlQuery q(DatabaseManager::instance().database());
    // The join matches the branch as well as the asset id, so a cost is never shown under an asset
    // of another branch that has the same number. The branch filter is text that continues the
    // WHERE clause, so it has to come after the condition on the id. COALESCE turns a missing due
    // into 0, which then ends in the "No due" message.
    q.prepare(QStringLiteral("SELECT c.expense_type, COALESCE(c.due_amount,0), a.asset_code, a.asset_name FROM "
                             "asset_additional_costs c JOIN assets a ON a.id=c.asset_id AND a.branch_id=c.branch_id "
                             "WHERE c.id=?")
              + AssetBasics::assetBranchFilter(QStringLiteral("c.branch_id")));
    q.addBindValue(costId);
    if (!q.exec() || !q.next())
        return;
    const QString type = q.value(0).toString();
    const double due = q.value(1).toDouble();
    const QString code = q.value(2).toString();
    const QString name = q.value(3).toString();
    // The values are already copied out. Finishing the query releases its result before a dialog
    // that may stay open for long and before the payment is written.
    q.finish();
    if (due <= 0.009) {
        Dialogs::information(this, QStringLiteral("No due"), QStringLiteral("This additional cost has no outstanding due."));
        return;
    }
    DueDialog::Options options;
    options.title = QStringLiteral("Pay Additional Cost Due");
    options.intro = QStringLiteral("Asset: <b>%1</b> (%2)<br>Type: %3<br>Remaining Due: <b style='color:#dc2626'>%4</b>")
                        .arg(name.toHtmlEscaped(), code.toHtmlEscaped(), type.toHtmlEscaped(), money(due).toHtmlEscaped());
    options.discount = false;
    options.okText = QStringLiteral("Pay");
    DueDialog::Entry entry;
    if (!DueDialog::run(this, options, due, &entry))
        return;
    const double paid = entry.amount;
    const AssetCosts::Outcome out = AssetCosts::payCostDue(costId, paid, entry.accountId, entry.method, entry.date);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        return;
    }
    refresh();
    Dialogs::information(this, QStringLiteral("Paid"), QStringLiteral("%1 paid toward additional cost due.").arg(money(paid)));
}

// ---- Details and maintenance ----------------------------------------------------------

void FixedAssetWidget::showAssetDetailsDialog(int assetId)
{
    // Reading needs no write check; the one action offered here goes through
    // payAdditionalCostDueDialog, which does its own checks.
    const QSqlDatabase db = DatabaseManager::instance().database();
    const QVariantMap a = AssetSave::load(db, assetId);
    if (a.isEmpty())
        return;
    // Reads a field by name and escapes it for the markup below. A key the record lacks yields an
    // empty text, not an error, so a misspelt key would show up only as a blank value.
    auto esc = [&a](const char* key) { return a.value(QLatin1String(key)).toString().toHtmlEscaped(); };
    const double original = a.value(QStringLiteral("purchase_price")).toDouble();
    // Additional costs are kept apart from the purchase price and added for display: a price of
    // 50000 with 8000 of additional costs gives a total asset cost of 58000. Their due is likewise
    // shown in a row separate from the purchase due.
    const double addCost = AssetBasics::additionalCostTotal(db, assetId);
    const double addDue = AssetBasics::additionalCostDue(db, assetId);
    const QString account = AssetList::accountName(db, a.value(QStringLiteral("account_id")).toInt());
    auto m = [this](double v) { return money(v).toHtmlEscaped(); };
    // Every value is escaped: names, notes and codes come from data and from other devices.
    QString html = QStringLiteral(
                       "<h3 style='margin:0 0 6px 0'>%1</h3><span style='color:#64748b'>%2</span><br><br>"
                       "<b>Category:</b> %3 &nbsp;|&nbsp; <b>Status:</b> %4<br><b>Brand / Model:</b> %5 / %6<br>"
                       "<b>Serial:</b> %7<br><b>Purchase Date:</b> %8<br><b>Location:</b> %9<br>")
                       .arg(esc("asset_name"), esc("asset_code"), esc("category"), esc("status"), esc("brand"),
                            esc("model"), esc("serial_number"), esc("purchase_date"), esc("location"))
        + QStringLiteral("<b>Account:</b> %1<br><b>Supplier:</b> %2<br><b>Note:</b> %3<br><br>"
                         "<table cellpadding='4' style='border-collapse:collapse'>"
                         "<tr><td><b>Original Cost</b></td><td align='right'>%4</td></tr>"
                         "<tr><td><b>Additional Cost (Capitalized)</b></td><td align='right'>%5</td></tr>"
                         "<tr style='background:#eff6ff'><td><b>Total Asset Cost</b></td><td align='right'><b>%6</b></td></tr>"
                         "<tr><td>Accumulated Depreciation</td><td align='right'>%7</td></tr>"
                         "<tr style='background:#ecfdf5'><td><b>Current Book Value</b></td><td align='right'><b>%8</b></td></tr>"
                         "<tr><td>Purchase Due</td><td align='right' style='color:#dc2626'>%9</td></tr>")
              .arg(account.isEmpty() ? QStringLiteral("—") : account.toHtmlEscaped(), esc("supplier_id"), esc("note"),
                   m(original), m(addCost), m(original + addCost), m(0), m(original + addCost),
                   m(a.value(QStringLiteral("due_amount")).toDouble()))
        + QStringLiteral("<tr><td>Additional Cost Due</td><td align='right' style='color:#dc2626'>%1</td></tr></table>")
              .arg(m(addDue));

    // Brings its own dash, so an entry without a note ends cleanly instead of with a loose
    // separator.
    auto notePart = [](const QVariantMap& row) {
        const QString note = row.value(QStringLiteral("note")).toString();
        return note.isEmpty() ? QString() : QStringLiteral(" — ") + note.toHtmlEscaped();
    };
    // Collected in the same pass that writes the history, in the order the costs are returned. The
    // list decides whether the pay button appears, and its first entry is the cost that button
    // pays.
    QList<int> dueCostIds;
    QString costs;
    for (const QVariantMap& c : AssetList::additionalCosts(db, assetId)) {
        if (c.value(QStringLiteral("due_amount")).toDouble() > 0.009)
            dueCostIds.append(c.value(QStringLiteral("id")).toInt());
        costs += QStringLiteral("<br>• %1 — <b>%2</b> — Amt %3 | Paid %4 | Due %5%6")
                     .arg(c.value(QStringLiteral("expense_date")).toString().toHtmlEscaped(),
                          c.value(QStringLiteral("expense_type")).toString().toHtmlEscaped(),
                          m(c.value(QStringLiteral("amount")).toDouble()), m(c.value(QStringLiteral("paid")).toDouble()),
                          m(c.value(QStringLiteral("due_amount")).toDouble()), notePart(c));
    }
    // The cost history always has a place, with a line saying so when it is empty. The payment and
    // maintenance sections below are left out altogether when they have no entries.
    html += costs.isEmpty() ? QStringLiteral("<br><br><i style='color:#94a3b8'>No additional costs yet.</i>")
                            : QStringLiteral("<br><br><b>Additional Cost History</b>") + costs;
    QString payments;
    for (const QVariantMap& p : AssetList::additionalCostPayments(db, assetId))
        payments += QStringLiteral("<br>• %1 — %2 — %3 (%4)%5")
                        .arg(p.value(QStringLiteral("pay_date")).toString().toHtmlEscaped(),
                             m(p.value(QStringLiteral("amount")).toDouble()),
                             p.value(QStringLiteral("payment_method")).toString().toHtmlEscaped(),
                             p.value(QStringLiteral("expense_type")).toString().toHtmlEscaped(), notePart(p));
    if (!payments.isEmpty())
        html += QStringLiteral("<br><br><b>Additional Cost Payment History</b>") + payments;
    QString services;
    for (const QVariantMap& s : AssetList::maintenances(db, assetId))
        services += QStringLiteral("<br>• %1 — %2 — %3")
                        .arg(s.value(QStringLiteral("date")).toString().toHtmlEscaped(),
                             m(s.value(QStringLiteral("cost")).toDouble()),
                             s.value(QStringLiteral("description")).toString().toHtmlEscaped());
    if (!services.isEmpty())
        html += QStringLiteral("<br><br><b>Maintenance History</b> <span style='color:#94a3b8'>(expense only — not in "
                               "asset value)</span>")
            + services;

    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Asset Details"));
    dialog.setMinimumWidth(460);
    auto* layout = new QVBoxLayout(&dialog);
    auto* body = new QLabel(html, &dialog);
    body->setObjectName(QStringLiteral("assetDetailsText"));
    body->setTextFormat(Qt::RichText);
    body->setWordWrap(true);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    // Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), since the result of the
    // dialog is what tells the pay button apart from OK or closing the window.
    constexpr int kPayCostDue = 2;
    if (!dueCostIds.isEmpty()) {
        QPushButton* pay = buttons->addButton(QStringLiteral("Pay Additional Cost Due"), QDialogButtonBox::ActionRole);
        // A button with the action role does not make the button box emit accepted or rejected, so
        // it has to close the dialog itself with its own result.
        connect(pay, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kPayCostDue); });
    }
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);
    // The payment form opens only after the details have closed, so the figures shown there are
    // not left standing beside a new payment. One cost is handled per visit: with dues on costs 4
    // and 7, in that order, the button leads to 4, and 7 comes first once 4 is settled and the
    // details are opened again.
    if (Dialogs::exec(&dialog) == kPayCostDue && !dueCostIds.isEmpty())
        payAdditionalCostDueDialog(dueCostIds.first());
}

// Refills the combo from the assets the branch filter lets through, with the asset id as each
// entry's data. Clearing first lets it be called again without doubling the entries. If the query
// fails, only the placeholder remains.
void FixedAssetWidget::rebuildAssetCombo(QComboBox* combo, int selectedId)
{
    combo->clear();
    combo->addItem(QStringLiteral("— Select Asset —"), 0);
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    // The condition that is always true gives the branch filter a WHERE clause to continue, as it
    // has no other condition here to follow.
    if (q.exec(QStringLiteral("SELECT id, asset_code, asset_name FROM assets WHERE 1=1 ")
               + AssetBasics::assetBranchFilter(QStringLiteral("branch_id")) + QStringLiteral(" ORDER BY asset_name"))) {
        while (q.next())
            combo->addItem(QStringLiteral("%1 — %2").arg(q.value(1).toString(), q.value(2).toString()), q.value(0).toInt());
    }
    // The placeholder carries 0, so a selectedId of 0 means no preselection. An id that is not in
    // the list, such as that of an asset in another branch, also leaves the placeholder selected
    // instead of clearing the choice.
    if (selectedId > 0) {
        const int at = combo->findData(selectedId);
        if (at >= 0)
            combo->setCurrentIndex(at);
    }
}

// Records a repair or service, which the details dialog lists as an expense outside the asset's
// value. It asks for the "create" right, where the payment and additional cost dialogs ask for
// "edit". A preselectAssetId of 0 opens the form with no asset chosen.
void FixedAssetWidget::onAddMaintenance(int preselectAssetId)
{
    if (!requireAssetWrite())
        return;
    if (!requireModuleAction(this, QStringLiteral("fixed_assets"), QStringLiteral("create")))
        return;
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Add Maintenance"));
    dialog.setMinimumWidth(420);
    auto* form = new QFormLayout(&dialog);
    form->setContentsMargins(20, 18, 20, 18);
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(12);
    form->setLabelAlignment(Qt::AlignLeft);
    auto* asset = new QComboBox(&dialog);
    asset->setObjectName(QStringLiteral("maintenanceAsset"));
    asset->setFixedHeight(30);
    rebuildAssetCombo(asset, preselectAssetId);
    auto* date = new QDateEdit(QDate::currentDate(), &dialog);
    date->setObjectName(QStringLiteral("maintenanceDate"));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("dd MMM yyyy"));
    date->setFixedHeight(30);
    auto* cost = new UiStyle::ZeroAwareDoubleSpinBox(&dialog);
    cost->setObjectName(QStringLiteral("maintenanceCost"));
    cost->setRange(0.01, 1e9);
    cost->setDecimals(2);
    UiStyle::applyMoneySpin(cost);
    cost->setFixedHeight(30);
    auto* method = new QComboBox(&dialog);
    ComboKeys::fill(method, assetPaymentMethods());
    method->setFixedHeight(30);
    auto* account = new QComboBox(&dialog);
    account->setObjectName(QStringLiteral("maintenanceAccount"));
    account->setFixedHeight(30);
    rebuildAccountCombo(account, 0);
    auto* description = new QTextEdit(&dialog);
    description->setAcceptRichText(false);
    description->setFixedHeight(70);
    description->setPlaceholderText(QStringLiteral("Repair / service details"));
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Asset *")), asset);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Date *")), date);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Cost *")), cost);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Payment Method")), method);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Paid From Account *")), account);
    form->addRow(assetFieldLabel(&dialog, QStringLiteral("Description")), description);
    auto* hint = new QLabel(QStringLiteral("Saving will deduct the amount from the selected Account, set Asset Status to "
                                           "\"Maintenance\", and create an \"Asset Maintenance Expense\" entry in the "
                                           "Account Ledger."),
                            &dialog);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; padding-top:8px;"));
    form->addRow(hint);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Save)->setText(QStringLiteral("💾 Save Maintenance"));
    buttons->button(QDialogButtonBox::Save)->setObjectName(QStringLiteral("btnPrimary"));
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    connect(method, &QComboBox::currentIndexChanged, &dialog,
            [method, account] { applyPaymentAccountMapping(account, ComboKeys::key(method)); });
    // As in the additional cost form, the first method was set before the connection existed, so
    // its account has to be matched by hand once. The accounts are already filled in at this
    // point.
    applyPaymentAccountMapping(account, ComboKeys::key(method));
    ListPageKit::compactFields(&dialog);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    // The fields are passed on without a check here: with the placeholder still selected, the
    // asset id is 0. Whether anything was saved is known only from the outcome, so the success
    // message has to stay behind the test of out.ok.
    AssetCosts::MaintenanceInput in;
    in.assetId = asset->currentData().toInt();
    in.date = date->date().toString(QStringLiteral("yyyy-MM-dd"));
    in.cost = cost->value();
    in.method = ComboKeys::key(method);
    in.accountId = account->currentData().toInt();
    in.description = description->toPlainText();
    const AssetCosts::Outcome out = AssetCosts::addMaintenance(in);
    if (!out.ok) {
        Dialogs::warning(this, out.title, out.text);
        return;
    }
    Dialogs::information(this, QStringLiteral("Saved"),
                         QStringLiteral("Maintenance saved successfully.\n৳ %1 has been deducted from the account.")
                             .arg(QString::number(in.cost, 'f', 2)));
    refresh();
}

// ---- Report export and print ----------------------------------------------------------

void FixedAssetWidget::onExportReport()
{
    const QString path = Dialogs::getSaveFileName(
        this, QStringLiteral("Export Asset Report"),
        QStringLiteral("asset_report.csv"),
        QStringLiteral("CSV (*.csv)"));
    // An empty path means the chooser was cancelled; returning here also avoids making the report
    // tab for nothing.
    if (path.isEmpty())
        return;
    // The report tab is made on demand and reportTable is null until then, so this call has to
    // come before the first use of the table.
    ensureReportTab();
    CsvWriter::Options options;
    options.lineEnd = CsvWriter::LineEnd::Lf;
    CsvWriter csv(options);
    csv.row({QStringLiteral("Asset Name"), QStringLiteral("Purchase Price"), QStringLiteral("Location"),
             QStringLiteral("Status")});
    // Exports the shown text of the first four columns, so the file follows the filters in force
    // and holds prices as formatted on screen. The headings above are written by hand: a changed
    // column order in the table needs the same change there and in reportHtml.
    for (int r = 0; r < reportTable->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* item = reportTable->item(r, c);
            // A cell without an item still adds an empty text, so the values after it stay under
            // their own headings.
            cells.append(item ? item->text() : QString());
        }
        csv.row(cells);
    }
    QString error;
    if (!csv.save(path, &error)) {
        Dialogs::warning(this, QStringLiteral("Export"), QStringLiteral("The report could not be saved: %1").arg(error));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("Report exported successfully."));
}

// Puts the markup together from the labels and cells as displayed, with no query of its own. The
// tab has to be ensured first because the cards, like the table, are null before it is built. Cell
// texts are escaped, so a name such as "A < B" prints as written, and an empty cell still gets its
// td to keep the columns aligned.
QString FixedAssetWidget::reportHtml()
{
    ensureReportTab();
    QString html = QStringLiteral("<h2>Fixed Asset Report</h2><p>Total Assets: %1 | Value: %2 | Under Maintenance: "
                                  "%3</p>")
                       .arg(cardTotalAssets->text().toHtmlEscaped(), cardTotalValue->text().toHtmlEscaped(),
                            cardUnderMaint->text().toHtmlEscaped());
    html += QStringLiteral("<table border='1' cellpadding='4' cellspacing='0' width='100%'><tr><th>Asset Name</th>"
                           "<th>Price</th><th>Location</th><th>Status</th></tr>");
    for (int r = 0; r < reportTable->rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < 4; ++c) {
            const QTableWidgetItem* item = reportTable->item(r, c);
            html += QStringLiteral("<td>") + (item ? item->text().toHtmlEscaped() : QString()) + QStringLiteral("</td>");
        }
        html += QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

// Needs no check for the report tab, since reportHtml makes it when required; printing therefore
// works even if the tab was never opened.
void FixedAssetWidget::onPrintReport()
{
    LedgerPrint::printHtml(this, reportHtml(), QStringLiteral("Fixed Asset Report"));
}
