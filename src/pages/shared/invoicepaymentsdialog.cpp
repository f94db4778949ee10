/*
 * Shows the payments recorded for one document and lets the user add, edit or delete them.
 * `m_kind` and `m_invoiceId` fix the document; reload() reads its figures and payments afresh and
 * rebuilds header, table and summary, once at construction and again after a change. The edit and
 * delete dialogs need just a transaction id and find the owning document themselves, so the right
 * they ask for follows that document and not this window. After a change the window reloads first
 * and then emits paymentsChanged().
 */
#include "pages/shared/invoicepaymentsdialog.h"

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasefigures.h"
#include "pages/shared/paymenteditorkit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "core/documentdue.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {


// Names the permission module whose rights govern payments of this kind. Whatever is not a sale,
// job or asset falls through to "purchase", which is how "mfg" gets its rights. An unknown kind
// would land there too, so the edit and delete dialogs ask isSupportedKind() first.
QString kModuleFor(const QString& kind)
{
    if (kind == QLatin1String("sale"))
        return QStringLiteral("sales");
    if (kind == QLatin1String("job"))
        return QStringLiteral("repair");
    if (kind == QLatin1String("asset"))
        return QStringLiteral("fixed_assets");
    return QStringLiteral("purchase");
}

// Sales and jobs bring money in, the other kinds pay it out. The answer picks the party label, the
// sales statement in readHeader() and whether the delete question speaks of a falling or a rising
// balance.
bool isIncoming(const QString& kind)
{
    return kind == QLatin1String("sale") || kind == QLatin1String("job");
}

QString partyLabel(const QString& kind)
{
    if (isIncoming(kind))
        return QStringLiteral("Customer");
    if (kind == QLatin1String("asset"))
        return QStringLiteral("Asset");
    return QStringLiteral("Supplier");
}

// The caption of the document number in the window title, the header and the edit form. "sale" and
// "purchase" share the last one.
QString idLabel(const QString& kind)
{
    if (kind == QLatin1String("job"))
        return QStringLiteral("Job No.");
    if (kind == QLatin1String("asset"))
        return QStringLiteral("Asset Code");
    if (kind == QLatin1String("mfg"))
        return QStringLiteral("Purchase No.");
    return QStringLiteral("Invoice No.");
}

// Guards the two dialogs that learn the kind from a transaction. When the owner map has no "kind",
// the text is empty, is not in the list and the payment is refused.
bool isSupportedKind(const QString& kind)
{
    static const QStringList kinds{QStringLiteral("sale"), QStringLiteral("purchase"), QStringLiteral("job"),
                                   QStringLiteral("asset"), QStringLiteral("mfg")};
    return kinds.contains(kind);
}

// The figures of one document as readHeader() found them. When the document is not found, the
// texts stay empty and the figures 0.
struct Header
{
    QString party;
    QString date;
    double total = 0.0;
    double paid = 0.0;
    double dueDiscount = 0.0;
    double advance = 0.0; // a job's, paid until a payment is recorded
    double returned = 0.0; // a purchase's: the value of its returns, not owed
};

// One fixed statement per kind; a table that does not exist yet (assets, manufacturing)
// simply finds nothing.
Header readHeader(const QString& kind, const QString& id)
{
    // The job test must stand before isIncoming(), which is true for a job as well and would look
    // its id up among the sales. An asset has no paid column in its statement: paid is worked out
    // as the initial due less what is still due, so 1000 at first and 400 left give 600.
    QString sql;
    if (kind == QLatin1String("job"))
        sql = QStringLiteral("SELECT COALESCE(c.name,''), COALESCE(j.created_at,''), COALESCE(j.estimated_cost,0), "
                             "COALESCE(j.paid_amount,0), COALESCE(j.due_discount,0), COALESCE(j.advance,0) FROM jobsheets j "
                             "LEFT JOIN customers c ON c.customer_id = j.customer_id WHERE j.job_id=?");
    else if (kind == QLatin1String("mfg"))
        sql = QStringLiteral("SELECT COALESCE(supplier,''), COALESCE(purchase_date,''), COALESCE(net_total,0), "
                             "COALESCE(paid_amount,0), 0 FROM mfg_purchases WHERE purchase_no=?");
    else if (kind == QLatin1String("asset"))
        sql = QStringLiteral("SELECT asset_name, COALESCE(purchase_date,''), COALESCE(initial_due,0), "
                             "COALESCE(initial_due,0) - COALESCE(due_amount,0), 0 FROM assets WHERE asset_code=?");
    else if (isIncoming(kind))
        sql = QStringLiteral("SELECT customer_name, sale_date, total, paid, COALESCE(due_discount,0) FROM sales "
                             "WHERE sale_id=?");
    else
        sql = QStringLiteral("SELECT p.supplier_name, p.purchase_date, p.total, p.paid, COALESCE(p.due_discount,0), 0, %1 "
                             "FROM purchases p WHERE p.purchase_id=?")
                  .arg(PurchaseFigures::returnedTerm(QStringLiteral("p")));
    Header h;
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.prepare(sql))
        return h;
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return h;
    // The reads go by position, so each statement must give party, date, total, paid and due
    // discount in this order, then advance and returned where it has them.
    h.party = q.value(0).toString();
    h.date = q.value(1).toString();
    h.total = q.value(2).toDouble();
    h.paid = q.value(3).toDouble();
    h.dueDiscount = q.value(4).toDouble();
    h.advance = q.value(5).toDouble();
    h.returned = q.value(6).toDouble();
    return h;
}

QString paymentMoney(double v)
{
    return UiStyle::moneyOrZero(v, -1);
}

using PaymentEditorKit::cell;

} // namespace

// Creates the widgets empty and lets the closing reload() fill them. That call must stay last,
// since it writes to m_header, m_table and m_summary.
InvoicePaymentsDialog::InvoicePaymentsDialog(const QString& kind, const QString& invoiceId, QWidget* parent,
                                             std::function<void()> addPayment)
    : QDialog(parent)
    , m_kind(kind)
    , m_invoiceId(invoiceId)
    , m_addPayment(std::move(addPayment))
{
    setWindowTitle(QStringLiteral("View Payments ( %1: %2 )").arg(idLabel(kind), invoiceId));
    resize(980, 520);
    setMinimumSize(760, 420);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);

    m_header = new QLabel(this);
    m_header->setObjectName(QStringLiteral("paymentsHeader"));
    m_header->setTextFormat(Qt::RichText);
    m_header->setWordWrap(true);
    m_header->setStyleSheet(QStringLiteral("QLabel { background:#f8fafc; border:1px solid #e2e8f0; border-radius:8px; "
                                           "padding:8px 12px; }"));
    root->addWidget(m_header);

    // Without a callback the window has no add button, and payments can only be viewed, edited or
    // deleted.
    if (m_addPayment) {
        auto* bar = new QHBoxLayout;
        bar->addStretch();
        auto* add = new QPushButton(QStringLiteral("+ Add payment"), this);
        add->setObjectName(QStringLiteral("addPaymentButton"));
        add->setCursor(Qt::PointingHandCursor);
        add->setStyleSheet(QStringLiteral("QPushButton { background:#ffffff; color:#4f46e5; border:1px solid #4f46e5; "
                                          "border-radius:6px; padding:4px 12px; font-weight:600; }"));
        // The callback reports no result, so the reload and the signal follow even when the user
        // cancelled. It has to return only after the payment is stored, as a modal form does;
        // otherwise the reload would miss the new row.
        connect(add, &QPushButton::clicked, this, [this] {
            m_addPayment();
            reload();
            emit paymentsChanged();
        });
        bar->addWidget(add);
        root->addLayout(bar);
    }

    m_table = new QTableWidget(0, 8, this);
    m_table->setObjectName(QStringLiteral("paymentsTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Reference No"), QStringLiteral("Amount"),
                                        QStringLiteral("Payment Method"), QStringLiteral("Payment Account"),
                                        QStringLiteral("Type / Note"), QString(), QStringLiteral("Action")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    QHeaderView* hh = m_table->horizontalHeader();
    hh->setStretchLastSection(false);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setSectionResizeMode(5, QHeaderView::Stretch);
    // Column 6 keeps the transaction id with its row, out of sight. The buttons do not read it;
    // they carry the id in their own handlers.
    m_table->setColumnHidden(6, true);
    // A width of 0 means that none is set: column 5 stretches over the space left and column 6 is
    // hidden.
    const int widths[] = {150, 150, 110, 120, 150, 0, 0, 150};
    for (int c = 0; c < 8; ++c) {
        if (widths[c] > 0)
            m_table->setColumnWidth(c, widths[c]);
    }
    root->addWidget(m_table, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("paymentsSummary"));
    m_summary->setTextFormat(Qt::RichText);
    m_summary->setStyleSheet(QStringLiteral("QLabel { font-weight:600; }"));
    root->addWidget(m_summary);

    auto* footer = new QHBoxLayout;
    footer->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setFixedSize(100, 34);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(close);
    root->addLayout(footer);

    reload();
}

void InvoicePaymentsDialog::reload()
{
    const Header h = readHeader(m_kind, m_invoiceId);
    // The due the document's own row shows. A sale's or a purchase's paid leaves out what a
    // collection's discount let go; a job's counts it in. A purchase's returns are not owed.
    const bool job = m_kind == QLatin1String("job");
    // Only a job counts its advance. Sales, assets and "mfg" go through ofPurchase() as well, with
    // `returned` at 0 because their statements do not supply it.
    const double due = job ? DocumentDue::ofJob(h.total, h.paid, h.advance)
                           : DocumentDue::ofPurchase(h.total, h.paid, h.dueDiscount, h.returned);
    // For a job with 500 paid, 50 of it discount, this gives 450: the figure the listed payments
    // are compared with at the end.
    const double paidInMoney = job ? h.paid - h.dueDiscount : h.paid;
    QString status;
    // The due is tested before the paid amount, so a document settled by a discount alone shows as
    // Paid although no money came in. A remainder within the tolerance counts as settled.
    if (due <= Money::kTolerance)
        status = QStringLiteral("<span style='color:#16a34a'>Paid</span>");
    else if (h.paid > Money::kTolerance)
        status = QStringLiteral("<span style='color:#d97706'>Partial</span>");
    else
        status = QStringLiteral("<span style='color:#dc2626'>Due</span>");
    // Party, number and date are stored data and are escaped for the rich text label; `status`
    // brings its own markup and must not be. The place numbers, not their order in the text,
    // decide which argument goes where, so %6 may stand before %3.
    m_header->setText(QStringLiteral("<b>%1:</b> %2 &nbsp;&nbsp;|&nbsp;&nbsp; <b>%6:</b> %3 &nbsp;&nbsp;|&nbsp;&nbsp; "
                                     "<b>Date:</b> %4 &nbsp;&nbsp;|&nbsp;&nbsp; <b>Payment Status:</b> %5")
                          .arg(partyLabel(m_kind), h.party.toHtmlEscaped(), m_invoiceId.toHtmlEscaped(),
                               h.date.left(10).toHtmlEscaped(), status, idLabel(m_kind)));

    const QList<QVariantMap> payments = DatabaseManager::instance().getInvoicePayments(m_kind, m_invoiceId);
    // An earlier reload may have left the "no payment" message spanning all eight columns of row
    // 0. The span is taken off so that a first payment gets cells of its own.
    m_table->clearSpans();
    m_table->setRowCount(0);
    const QString module = kModuleFor(m_kind);
    // The rights are read once per reload and only enable or disable the buttons. The dialogs
    // behind the buttons ask for the right again when they run.
    const bool mayEdit = canDo(module, QStringLiteral("edit"));
    const bool mayDelete = canDo(module, QStringLiteral("delete"));

    double listed = 0.0;
    for (const QVariantMap& p : payments) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setRowHeight(row, 38);
        const double amount = p.value(QStringLiteral("amount")).toDouble();
        listed += amount;
        // The handlers below capture this id by value. A row number would not do, since it can
        // point to another payment after a reload.
        const int txId = p.value(QStringLiteral("id")).toInt();
        const QString type = p.value(QStringLiteral("type")).toString();
        const QString note = p.value(QStringLiteral("note")).toString();
        // Sixteen characters are enough for "yyyy-MM-dd hh:mm"; a shorter text is shown whole.
        m_table->setItem(row, 0, cell(p.value(QStringLiteral("date")).toString().left(16)));
        m_table->setItem(row, 1, cell(p.value(QStringLiteral("reference")).toString()));
        m_table->setItem(row, 2, cell(paymentMoney(amount), Qt::AlignRight));
        m_table->setItem(row, 3, cell(p.value(QStringLiteral("method")).toString()));
        m_table->setItem(row, 4, cell(p.value(QStringLiteral("account_name")).toString()));
        m_table->setItem(row, 5, cell(note.isEmpty() ? type : type + QStringLiteral(" — ") + note));
        m_table->setItem(row, 6, cell(QString::number(txId)));

        auto* actions = new QWidget(m_table);
        auto* layout = new QHBoxLayout(actions);
        layout->setContentsMargins(4, 2, 4, 2);
        layout->setSpacing(6);
        QPushButton* edit = PaymentEditorKit::smallButton(QStringLiteral("Edit"), QStringLiteral("#2563eb"),
                                                          QStringLiteral("#ffffff"), QStringLiteral("#1d4ed8"));
        edit->setObjectName(QStringLiteral("editPaymentButton"));
        edit->setEnabled(mayEdit);
        QPushButton* del = PaymentEditorKit::smallButton(QStringLiteral("Delete"), QStringLiteral("#dc2626"),
                                                         QStringLiteral("#ffffff"), QStringLiteral("#b91c1c"));
        del->setObjectName(QStringLiteral("deletePaymentButton"));
        del->setEnabled(mayDelete);
        layout->addWidget(edit);
        layout->addWidget(del);
        // The table takes ownership of the cell widget and deletes it with its row. The buttons'
        // connections go with them, so repeated reloads do not pile up handlers.
        m_table->setCellWidget(row, 7, actions);
        // Queued: the reload these trigger deletes the very button that was clicked.
        connect(
            edit, &QPushButton::clicked, this,
            [this, txId] {
                // A cancelled, refused or failed edit returns false and leaves the table and the
                // listeners alone.
                if (editPaymentDialog(txId, this)) {
                    reload();
                    emit paymentsChanged();
                }
            },
            Qt::QueuedConnection);
        connect(
            del, &QPushButton::clicked, this,
            [this, txId] {
                if (deletePaymentWithConfirm(txId, this)) {
                    reload();
                    emit paymentsChanged();
                }
            },
            Qt::QueuedConnection);
    }

    // The message row is no payment: it has no id and no buttons, and without item flags it cannot
    // be selected.
    if (payments.isEmpty()) {
        m_table->insertRow(0);
        auto* item = new QTableWidgetItem(QStringLiteral("No payment records found for this invoice."));
        item->setFlags(Qt::NoItemFlags);
        m_table->setItem(0, 0, item);
        m_table->setSpan(0, 0, 1, 8);
    }

    QString note;
    // Says why the rows do not add up to the paid figure, for example 300 listed against 500 paid
    // in money. Only the size of the gap is tested, in either direction; where it came from is not
    // looked up. With no rows at all the message in the table stands alone.
    if (!payments.isEmpty() && std::abs(listed - paidInMoney) > Money::kTolerance)
        note = QStringLiteral(" &nbsp;&nbsp;<span style='color:#64748b; font-weight:400'>(the rest came from advance / "
                              "discount)</span>");
    // Paid shows `h.paid` as stored, so for a job it includes the discount that the comparison
    // above left out.
    m_summary->setText(QStringLiteral("Total: %1 &nbsp;|&nbsp; Paid: <span style='color:#16a34a'>%2</span> &nbsp;|&nbsp; "
                                      "Due: <span style='color:#dc2626'>%3</span>%4")
                           .arg(paymentMoney(h.total), paymentMoney(h.paid), paymentMoney(due), note));
}

// Opens a form filled with the stored transaction and passes the entries to
// updateInvoicePayment(). True only when that call succeeded, which is the caller's cue to reload.
// It uses no member of the window, so the payment need not belong to the document on show.
bool InvoicePaymentsDialog::editPaymentDialog(int transactionId, QWidget* parent)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap owner = dm.invoiceForTransaction(transactionId);
    const QString kind = owner.value(QStringLiteral("kind")).toString();
    if (!isSupportedKind(kind)) {
        Dialogs::information(
            parent, QStringLiteral("Edit payment"),
            QStringLiteral("This payment is not linked to a single invoice, so it cannot be edited here."));
        return false;
    }
    const QString module = kModuleFor(kind);
    if (!requireModuleAction(parent, module, QStringLiteral("edit")))
        return false;

    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT account_id, debit, credit, payment_method, note, transaction_time, reference "
                             "FROM account_transactions WHERE id=?"));
    q.addBindValue(transactionId);
    // A transaction that can no longer be found ends the edit without a message.
    if (!q.exec() || !q.next())
        return false;
    const int accountId = q.value(0).toInt();
    // The larger of debit and credit is the amount whichever side holds it: debit 0 and credit 250
    // give 250.
    const double amount = std::max(q.value(1).toDouble(), q.value(2).toDouble());
    const QString method = q.value(3).toString();
    const QString note = q.value(4).toString();
    const QString time = q.value(5).toString();
    const QString reference = q.value(6).toString();
    // The form may stay open for long and the update follows on the same database, so the read is
    // ended here and not left active behind it.
    q.finish();

    QDialog dlg(parent);
    dlg.setWindowTitle(QStringLiteral("Edit payment"));
    dlg.setMinimumWidth(460);
    auto* form = new QFormLayout(&dlg);
    form->setContentsMargins(16, 14, 16, 14);
    form->setSpacing(10);

    auto* info = new QLabel(QStringLiteral("%3: <b>%1</b> &nbsp; Reference: <b>%2</b>")
                                .arg(owner.value(QStringLiteral("invoice_id")).toString().toHtmlEscaped(),
                                     reference.toHtmlEscaped(), idLabel(kind)),
                            &dlg);
    info->setTextFormat(Qt::RichText);
    form->addRow(info);

    QComboBox* methodBox = PaymentEditorKit::methodCombo(method, &dlg);
    methodBox->setObjectName(QStringLiteral("methodCombo"));
    form->addRow(QStringLiteral("Payment Method *"), methodBox);

    auto* date = new QDateEdit(&dlg);
    date->setObjectName(QStringLiteral("dateEdit"));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // The first ten characters are the date part of the stored time. When they do not form a date
    // the box starts at today, and saving unchanged then passes today on.
    const QDate stored = QDate::fromString(time.left(10), Qt::ISODate);
    date->setDate(stored.isValid() ? stored : QDate::currentDate());
    form->addRow(QStringLiteral("Paid on *"), date);

    auto* amountSpin = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
    amountSpin->setObjectName(QStringLiteral("amountSpin"));
    UiStyle::applyMoneySpin(amountSpin);
    // These limits are fixed and do not come from the document's due; a refusal by
    // updateInvoicePayment() comes back in `err` instead.
    amountSpin->setRange(0.01, 1000000000000.0);
    amountSpin->setDecimals(2);
    amountSpin->setValue(amount);
    form->addRow(QStringLiteral("Amount *"), amountSpin);

    QComboBox* accountBox = PaymentEditorKit::accountCombo(accountId, &dlg);
    accountBox->setObjectName(QStringLiteral("accountCombo"));
    form->addRow(QStringLiteral("Payment Account *"), accountBox);

    auto* noteEdit = new QLineEdit(note, &dlg);
    noteEdit->setObjectName(QStringLiteral("noteEdit"));
    form->addRow(QStringLiteral("Payment Note"), noteEdit);

    PaymentEditorKit::addFooter(
        form, &dlg, QStringLiteral("The invoice paid/due amount and the account balance will be adjusted automatically."));

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    // The right may have been withdrawn while the editor was open.
    if (!requireModuleAction(parent, module, QStringLiteral("edit")))
        return false;

    QString err;
    if (!dm.updateInvoicePayment(transactionId, amountSpin->value(), ComboKeys::key(methodBox), noteEdit->text(),
                                 accountBox->currentData().toInt(), date->date().toString(QStringLiteral("yyyy-MM-dd")),
                                 &err)) {
        Dialogs::warning(parent, QStringLiteral("Edit failed"), err);
        return false;
    }
    return true;
}

// Asks for confirmation and deletes the payment by its id alone; amount and reference are read
// just to show the user which one it is. True only when the deletion succeeded.
bool InvoicePaymentsDialog::deletePaymentWithConfirm(int transactionId, QWidget* parent)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap owner = dm.invoiceForTransaction(transactionId);
    const QString kind = owner.value(QStringLiteral("kind")).toString();
    if (!isSupportedKind(kind)) {
        Dialogs::information(
            parent, QStringLiteral("Delete payment"),
            QStringLiteral("This payment is not linked to a single invoice, so it cannot be deleted here."));
        return false;
    }
    const QString module = kModuleFor(kind);
    if (!requireModuleAction(parent, module, QStringLiteral("delete")))
        return false;

    QSqlQuery q(dm.database());
    q.prepare(QStringLiteral("SELECT debit, credit, reference FROM account_transactions WHERE id=?"));
    q.addBindValue(transactionId);
    if (!q.exec() || !q.next())
        return false;
    const double amount = std::max(q.value(0).toDouble(), q.value(1).toDouble());
    const QString reference = q.value(2).toString();
    // Ends the read before the question waits for the user and before the deletion runs.
    q.finish();

    // Deleting undoes the movement of money. A payment of 500 on a sale leaves the account 500
    // lower, while one on a purchase puts 500 back.
    const QString text =
        QStringLiteral("Delete this payment?\n\nInvoice: %1\nReference: %2\nAmount: %3\n\nThe due will increase and the "
                       "account balance will %4 by the same amount. This cannot be undone.")
            .arg(owner.value(QStringLiteral("invoice_id")).toString(), reference, UiStyle::moneyOrZero(amount, -1),
                 isIncoming(kind) ? QStringLiteral("decrease") : QStringLiteral("increase"));
    // No is the default button, so a stray Enter keeps the payment, and any answer other than Yes
    // counts as No.
    if (Dialogs::question(parent, QStringLiteral("Delete payment"), text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // Asked a second time because the question may have stood open while the user's rights
    // changed.
    if (!requireModuleAction(parent, module, QStringLiteral("delete")))
        return false;

    QString err;
    if (!dm.deleteInvoicePayment(transactionId, &err)) {
        Dialogs::warning(parent, QStringLiteral("Delete failed"), err);
        return false;
    }
    return true;
}
