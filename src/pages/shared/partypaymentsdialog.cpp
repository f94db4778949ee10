/*
 * Lists the payments of one customer or supplier in a table, with a footer line for their total
 * and the current due. The rows come from two places: payments on the party's own documents, read
 * document by document, and party-level due payments found in account_transactions by reference.
 * Both are merged, sorted by time and drawn by reload(), which runs at construction and again
 * after each successful change. A flag on the row decides whether its buttons go to
 * InvoicePaymentsDialog or to the two static methods at the end, which look up the due record,
 * check the right, ask the user and then write.
 */
#include "pages/shared/partypaymentsdialog.h"

#include "core/money.h"
#include "data/databasemanager.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "pages/shared/paymenteditorkit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {


// One table line before it is drawn. Both sources fill the same shape so that they can be sorted
// together.
struct Row
{
    // The account transaction's id; Edit and Delete work from it alone, and it breaks ties in the
    // sort.
    int txId = 0;
    QString date;
    QString reference;
    QString document;
    QString method;
    QString account;
    QString kind;
    QString note;
    double amount = 0.0;
    // True for a party-level due payment, false for a payment on a single document; the button
    // handlers choose their dialog by it.
    bool bulk = false;
};

// The comparison is exact and case-sensitive, so "Customer" with a capital would be treated as a
// supplier.
bool isCustomer(const QString& kind)
{
    return kind == QLatin1String("customer");
}

// Permissions are held per module: customer payments fall under the sales rights, supplier
// payments under the purchase rights.
QString moduleFor(const QString& kind)
{
    return isCustomer(kind) ? QStringLiteral("sales") : QStringLiteral("purchase");
}

// One kind of document: how to find the party's ids, the kind that getInvoicePayments() expects,
// and the word shown in the "For" column.
struct Source
{
    // The id must be the first column of the result, because addDocumentRows() reads value(0).
    const char* sql; // the party id is bound once
    const char* kind;
    const char* word;
};

// Fixed statements only; the manufacturing table may not exist yet and then adds nothing.
const Source kCustomerSources[] = {
    {"SELECT sale_id FROM sales WHERE customer_id=?", "sale", "Sale"},
    {"SELECT job_id FROM jobsheets WHERE customer_id=?", "job", "Job"},
};
// Raw purchases are matched by the supplier's name, trimmed and in lower case, so " ABC " and
// "abc" count as the same supplier. The inner select turns the bound party id into that name,
// which lets both statements take the same single parameter.
const Source kSupplierSources[] = {
    {"SELECT purchase_id FROM purchases WHERE supplier_id=?", "purchase", "Purchase"},
    {"SELECT m.purchase_no FROM mfg_purchases m WHERE LOWER(TRIM(COALESCE(m.supplier,''))) = "
     "(SELECT LOWER(TRIM(s.name)) FROM suppliers s WHERE s.supplier_id=?)",
     "mfg", "Raw purchase"},
};

// Appends one row per payment of each document the source's statement finds. When the statement
// cannot be prepared or run, rows is left as it was; this is how a table that does not exist yet
// adds nothing, while the other sources still show.
void addDocumentRows(const Source& src, const QString& partyId, QList<Row>& rows)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    if (!q.prepare(QString::fromLatin1(src.sql)))
        return;
    q.addBindValue(partyId);
    if (!q.exec())
        return;
    // The ids are collected and the query finished before any payments are read, so this select is
    // not left open while getInvoicePayments() does its own work on the database.
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    q.finish();
    const QString kind = QString::fromLatin1(src.kind);
    for (const QString& id : ids) {
        const QList<QVariantMap> payments = dm.getInvoicePayments(kind, id);
        for (const QVariantMap& p : payments) {
            Row r;
            r.txId = p.value(QStringLiteral("id")).toInt();
            // Sixteen characters keep the time to the minute: "2024-03-05 14:30:22" becomes
            // "2024-03-05 14:30". The due rows are cut the same way, which the sort in reload()
            // depends on.
            r.date = p.value(QStringLiteral("date")).toString().left(16);
            r.reference = p.value(QStringLiteral("reference")).toString();
            // The word and the id make the "For" text, so sale 12 reads "Sale 12".
            r.document = QString::fromLatin1(src.word) + QLatin1Char(' ') + id;
            r.amount = p.value(QStringLiteral("amount")).toDouble();
            r.method = p.value(QStringLiteral("method")).toString();
            r.account = p.value(QStringLiteral("account_name")).toString();
            r.kind = kind;
            r.note = p.value(QStringLiteral("note")).toString();
            rows << r;
        }
    }
}

using PaymentEditorKit::cell;

} // namespace

PartyPaymentsDialog::PartyPaymentsDialog(const QString& kind, const QString& partyId, const QString& partyName,
                                         QWidget* parent)
    : QDialog(parent)
    , m_kind(kind)
    , m_partyId(partyId)
    , m_partyName(partyName)
{
    setWindowTitle(QStringLiteral("View Payments ( %1: %2 )")
                       .arg(isCustomer(kind) ? QStringLiteral("Customer") : QStringLiteral("Supplier"), partyName));
    resize(1100, 560);
    setMinimumSize(820, 420);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(10);

    auto* hint = new QLabel(QStringLiteral("Edit or delete any payment of this party. The invoice paid/due amounts, the "
                                           "opening balance and the account balance are adjusted automatically."),
                            this);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("QLabel { background:#f8fafc; border:1px solid #e2e8f0; border-radius:8px; "
                                       "padding:8px 12px; color:#475569; }"));
    root->addWidget(hint);

    // The eight columns are fixed by position: the header labels, the widths below, the setItem()
    // calls in reload() and the span of the empty message must change together.
    m_table = new QTableWidget(0, 8, this);
    m_table->setObjectName(QStringLiteral("paymentsTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Date"), QStringLiteral("Reference No"), QStringLiteral("For"),
                                        QStringLiteral("Amount"), QStringLiteral("Payment Method"),
                                        QStringLiteral("Payment Account"), QStringLiteral("Note"),
                                        QStringLiteral("Action")});
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->verticalHeader()->setVisible(false);
    m_table->setAlternatingRowColors(true);
    QHeaderView* hh = m_table->horizontalHeader();
    hh->setStretchLastSection(false);
    hh->setSectionResizeMode(QHeaderView::Interactive);
    hh->setSectionResizeMode(6, QHeaderView::Stretch);
    // A width of 0 marks the Note column, which stretches over the space left and so gets no width
    // of its own.
    const int widths[] = {130, 160, 150, 110, 110, 150, 0, 150};
    for (int c = 0; c < 8; ++c) {
        if (widths[c] > 0)
            m_table->setColumnWidth(c, widths[c]);
    }
    root->addWidget(m_table, 1);

    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("paymentsSummary"));
    // The summary text uses a span and &nbsp;, which would show as plain characters without the
    // rich text format.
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

    // Comes last because reload() writes to both m_table and m_summary.
    reload();
}

// Rebuilds everything from the database: collects the rows, sorts them, refills the table and
// renews the summary. Nothing is kept between calls, so a change that touches several documents
// shows up in full.
void PartyPaymentsDialog::reload()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const bool customer = isCustomer(m_kind);
    QList<Row> rows;
    if (customer) {
        for (const Source& s : kCustomerSources)
            addDocumentRows(s, m_partyId, rows);
    } else {
        for (const Source& s : kSupplierSources)
            addDocumentRows(s, m_partyId, rows);
    }

    const QString dueKind = customer ? QStringLiteral("customer_due") : QStringLiteral("supplier_due");
    QSqlQuery q(dm.database());
    // Finds candidates in three ways: a payment link that names the party, the exact reference
    // "<id>-DUE", or a reference beginning with "<id>-DUE-". DISTINCT keeps each transaction to
    // one row. The parentheses around the OR group matter, since the branch filter is appended
    // after it and has to apply to all three ways.
    q.prepare(QStringLiteral("SELECT DISTINCT t.id, t.transaction_time, COALESCE(t.reference,''), "
                             "COALESCE(t.payment_method,''), COALESCE(a.name,''), COALESCE(t.note,''), "
                             "COALESCE(t.debit,0), COALESCE(t.credit,0) FROM account_transactions t "
                             "LEFT JOIN accounts a ON a.id = t.account_id "
                             "WHERE (t.reference IN (SELECT l.pay_ref FROM payment_links l WHERE l.invoice_ref=?) "
                             "OR t.reference=? OR (t.reference >= ? AND t.reference < ?))")
              + dm.branchFilterSql(QStringLiteral("t")));
    // Its link is only where the payment was taken; its reference, which names the party,
    // is on every device.
    const QString dueReference = m_partyId + QStringLiteral("-DUE");
    q.addBindValue(m_partyId);
    q.addBindValue(dueReference);
    q.addBindValue(dueReference + QLatin1Char('-'));
    // The upper end of a prefix range: the character after '-' is '.', so for party C7 the range
    // runs from "C7-DUE-" up to but not including "C7-DUE." and takes in "C7-DUE-15". Unlike a
    // LIKE pattern, this gives '%' and '_' in an id no special meaning.
    q.addBindValue(dueReference + QChar(QLatin1Char('-').unicode() + 1));
    if (q.exec()) {
        // Held apart from rows at first, because each candidate still has to be confirmed once the
        // query is finished.
        QList<Row> due;
        while (q.next()) {
            Row r;
            r.txId = q.value(0).toInt();
            r.date = q.value(1).toString().left(16);
            r.reference = q.value(2).toString();
            r.method = q.value(3).toString();
            r.account = q.value(4).toString();
            r.note = q.value(5).toString();
            const double debit = q.value(6).toDouble();
            const double credit = q.value(7).toDouble();
            // Makes a normal payment positive for either party. A customer's payment with credit
            // 500 and debit 0 gives 500; a supplier's with debit 300 and credit 0 also gives 300
            // rather than -300.
            r.amount = customer ? credit - debit : debit - credit;
            r.document = customer ? QStringLiteral("Collect Due") : QStringLiteral("Pay Due");
            r.kind = dueKind;
            r.bulk = true;
            due << r;
        }
        q.finish();
        for (const Row& r : due) {
            // A matching reference is not enough: the row stays only if its transaction resolves
            // to this party type's due kind. Should a customer and a supplier share an id, the
            // other one's due payments drop out here.
            if (dm.invoiceForTransaction(r.txId).value(QStringLiteral("kind")).toString() == dueKind)
                rows << r;
        }
    }

    // Oldest first. The dates are compared as text, which works because year, month, day and time
    // stand in that order. Payments within the same minute have equal text and fall back to the
    // transaction id.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.date != b.date)
            return a.date < b.date;
        return a.txId < b.txId;
    });

    const QString module = moduleFor(m_kind);
    // Read once per reload and only used to grey out the buttons; the due dialogs below check the
    // right again for themselves.
    const bool mayEdit = canDo(module, QStringLiteral("edit"));
    const bool mayDelete = canDo(module, QStringLiteral("delete"));

    // The empty message may have left a cell spanning all eight columns at row 0. The span has to
    // go before a payment takes that row.
    m_table->clearSpans();
    m_table->setRowCount(0);
    double listed = 0.0;
    for (const Row& r : rows) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setRowHeight(row, 38);
        listed += r.amount;
        m_table->setItem(row, 0, cell(r.date));
        m_table->setItem(row, 1, cell(r.reference));
        m_table->setItem(row, 2, cell(r.document));
        m_table->setItem(row, 3, cell(UiStyle::moneyOrZero(r.amount, -1), Qt::AlignRight));
        m_table->setItem(row, 4, cell(r.method));
        m_table->setItem(row, 5, cell(r.account));
        m_table->setItem(row, 6, cell(r.note));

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
        m_table->setCellWidget(row, 7, actions);
        // Copied to locals because the handlers run long after rows and r are gone.
        const int txId = r.txId;
        const bool bulk = r.bulk;
        // Queued so that the handler starts only after the button has finished with its click. A
        // successful change calls reload(), which removes this row together with the very button
        // that was pressed.
        connect(
            edit, &QPushButton::clicked, this,
            [this, txId, bulk] {
                const bool changed = bulk ? editPartnerDueDialog(txId, this)
                                          : InvoicePaymentsDialog::editPaymentDialog(txId, this);
                // False covers a cancelled, refused or failed change; then neither the table nor
                // the listeners need refreshing.
                if (changed) {
                    reload();
                    emit paymentsChanged();
                }
            },
            Qt::QueuedConnection);
        // Queued for the same reason as Edit: reload() takes the pressed button away.
        connect(
            del, &QPushButton::clicked, this,
            [this, txId, bulk] {
                const bool changed = bulk ? deletePartnerDueWithConfirm(txId, this)
                                          : InvoicePaymentsDialog::deletePaymentWithConfirm(txId, this);
                if (changed) {
                    reload();
                    emit paymentsChanged();
                }
            },
            Qt::QueuedConnection);
    }

    // The message is an ordinary row with no item flags, so it cannot be selected, and it has no
    // buttons.
    if (rows.isEmpty()) {
        m_table->insertRow(0);
        auto* item = new QTableWidgetItem(QStringLiteral("No payment records found."));
        item->setFlags(Qt::NoItemFlags);
        m_table->setItem(0, 0, item);
        m_table->setSpan(0, 0, 1, 8);
    }

    // Asked from the database rather than worked out from the rows: the listed payments alone do
    // not say how much the party was billed.
    const double currentDue = customer ? dm.getCustomerDue(m_partyId) : dm.getSupplierDue(m_partyId);
    m_summary->setText(QStringLiteral("Total payments listed: %1 &nbsp;|&nbsp; Current due: "
                                      "<span style='color:#dc2626'>%2</span>")
                           .arg(UiStyle::moneyOrZero(listed, -1), UiStyle::moneyOrZero(currentDue, -1)));
}

// Returns true only when the new values have been written; callers reload on that. It is static
// and needs just the transaction id, so the party type is taken from the due record instead of
// from an open dialog.
bool PartyPaymentsDialog::editPartnerDueDialog(int transactionId, QWidget* parent)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap info = dm.partnerDuePaymentInfo(transactionId);
    // An ambiguous record is refused as well as a missing one, because the form's values could
    // then belong to a different payment.
    if (info.isEmpty() || info.value(QStringLiteral("ambiguous")).toBool()) {
        Dialogs::information(parent, QStringLiteral("Edit payment"),
                             QStringLiteral("The due record behind this payment could not be identified safely, so it "
                                            "cannot be edited here."));
        return false;
    }
    const bool customer = info.value(QStringLiteral("kind")).toString() == QLatin1String("customer_due");
    const QString module = customer ? QStringLiteral("sales") : QStringLiteral("purchase");
    // Checked before the form opens, so a user without the right does not fill it in for nothing.
    if (!requireModuleAction(parent, module, QStringLiteral("edit")))
        return false;

    // Lives on the stack and owns the form's widgets. Their values are read after it closes but
    // before the method returns, while they still exist.
    QDialog dlg(parent);
    dlg.setWindowTitle(customer ? QStringLiteral("Edit Collect Due payment") : QStringLiteral("Edit Pay Due payment"));
    dlg.setMinimumWidth(460);
    auto* form = new QFormLayout(&dlg);
    form->setContentsMargins(16, 14, 16, 14);
    form->setSpacing(10);

    QComboBox* methodBox = PaymentEditorKit::methodCombo(info.value(QStringLiteral("method")).toString(), &dlg);
    methodBox->setObjectName(QStringLiteral("methodCombo"));
    form->addRow(QStringLiteral("Payment Method *"), methodBox);

    auto* date = new QDateEdit(&dlg);
    date->setObjectName(QStringLiteral("dateEdit"));
    date->setCalendarPopup(true);
    date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    const QDate stored = QDate::fromString(info.value(QStringLiteral("date")).toString(), Qt::ISODate);
    // A stored date that cannot be read is replaced by today, and saving the form then writes
    // today's date unless the user picks another.
    date->setDate(stored.isValid() ? stored : QDate::currentDate());
    form->addRow(QStringLiteral("Paid on *"), date);

    // The order inside matters: range and decimals come after applyMoneySpin() so that they have
    // the last word, and the value comes after both. A value set earlier would be cut to the
    // maximum of that moment, which in a plain QDoubleSpinBox is 99.99, so 1500 would be lost.
    auto makeMoney = [&dlg](const char* name, double value) {
        auto* spin = new UiStyle::ZeroAwareDoubleSpinBox(&dlg);
        spin->setObjectName(QString::fromLatin1(name));
        UiStyle::applyMoneySpin(spin);
        spin->setRange(0, 1000000000000.0);
        spin->setDecimals(2);
        spin->setValue(value);
        return spin;
    };
    auto* amount = makeMoney("amountSpin", info.value(QStringLiteral("amount")).toDouble());
    form->addRow(QStringLiteral("Amount *"), amount);
    auto* discount = makeMoney("discountSpin", info.value(QStringLiteral("discount")).toDouble());
    form->addRow(QStringLiteral("Discount"), discount);

    QComboBox* accountBox = PaymentEditorKit::accountCombo(info.value(QStringLiteral("account_id")).toInt(), &dlg);
    accountBox->setObjectName(QStringLiteral("accountCombo"));
    form->addRow(QStringLiteral("Payment Account *"), accountBox);

    PaymentEditorKit::addFooter(form, &dlg,
                                QStringLiteral("The payment is re-applied to the opening balance and the oldest "
                                               "invoices with the new values. Invoice due amounts and the account "
                                               "balance are adjusted automatically."));

    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return false;
    // Asked again because the form may have stood open for a while and the rights may have changed
    // since.
    if (!requireModuleAction(parent, module, QStringLiteral("edit")))
        return false;

    QString err;
    if (!dm.editPartnerDuePayment(transactionId, amount->value(), discount->value(), ComboKeys::key(methodBox),
                                  accountBox->currentData().toInt(), date->date().toString(QStringLiteral("yyyy-MM-dd")),
                                  &err)) {
        Dialogs::warning(parent, QStringLiteral("Edit failed"), err);
        return false;
    }
    return true;
}

// Follows the same path as the edit, with a question in place of the form. True means that the
// payment is gone.
bool PartyPaymentsDialog::deletePartnerDueWithConfirm(int transactionId, QWidget* parent)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap info = dm.partnerDuePaymentInfo(transactionId);
    if (info.isEmpty()) {
        Dialogs::information(
            parent, QStringLiteral("Delete payment"),
            QStringLiteral("The due record behind this payment could not be identified, so it cannot be deleted here."));
        return false;
    }
    const bool customer = info.value(QStringLiteral("kind")).toString() == QLatin1String("customer_due");
    const QString module = customer ? QStringLiteral("sales") : QStringLiteral("purchase");
    if (!requireModuleAction(parent, module, QStringLiteral("delete")))
        return false;

    const double amount = info.value(QStringLiteral("amount")).toDouble();
    const double discount = info.value(QStringLiteral("discount")).toDouble();
    const QString amountText = UiStyle::moneyOrZero(amount, -1);
    // A discount within the money tolerance counts as none and leaves the text empty, so rounding
    // remains are not shown.
    const QString discountText =
        discount > Money::kTolerance ? QStringLiteral(" (+ discount %1)").arg(UiStyle::moneyOrZero(discount, -1))
                                   : QString();
    // The balance moves by the amount alone, not by the discount: with 500 paid and 20 discounted,
    // the account changes by 500. Removing money collected from a customer lowers the account, and
    // removing money paid to a supplier raises it.
    const QString text =
        QStringLiteral("Delete this %1 payment?\n\nAmount: %2%3\n\nThe same amount becomes due again (opening balance / "
                       "newest invoices) and the account balance will %4 by %2. This cannot be undone.")
            .arg(customer ? QStringLiteral("Collect Due") : QStringLiteral("Pay Due"), amountText, discountText,
                 customer ? QStringLiteral("decrease") : QStringLiteral("increase"));
    // Any answer but Yes keeps the payment.
    if (Dialogs::question(parent, QStringLiteral("Delete payment"), text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    // The question may have waited on screen, so the right is checked once more directly before
    // the delete.
    if (!requireModuleAction(parent, module, QStringLiteral("delete")))
        return false;

    QString err;
    if (!dm.deletePartnerDuePayment(transactionId, &err)) {
        Dialogs::warning(parent, QStringLiteral("Delete failed"), err);
        return false;
    }
    return true;
}
