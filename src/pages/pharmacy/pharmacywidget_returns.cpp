// The workspace's "Returns" tab: a sales return against one pharmacy invoice, line by sold
// batch, and a purchase return of one batch to its supplier from a chosen stock bucket.

#include "pages/pharmacy/pharmacywidget.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"
#include "pages/pharmacy/pharmacytablekit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using PharmacyTableKit::btn;
using PharmacyTableKit::fmt;
using PharmacyTableKit::makeTable;

namespace {

// The most batches one search puts in the picker; it is bound to the LIMIT of the query in
// searchReturnBatches().
constexpr int kReturnBatchLimit = 100;
// These column numbers must agree with the header order set in loadSaleForReturn().
// returnedLines() finds the quantity and condition widgets by them, and a row whose widgets sit
// elsewhere would be skipped without a message.
constexpr int kRetQtyColumn = 6;
constexpr int kRetConditionColumn = 7;
constexpr int kRetPriceColumn = 5;
// The sale whose lines the table lists.
const char* const kRetLoadedSale = "loadedSale";

// Cells made here are read-only, so the quantity box and the condition box are the only things in
// a row the user can change.
QTableWidgetItem* returnCell(const QVariant& v)
{
    auto* item = new QTableWidgetItem(fmt(v));
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The lines the table takes back, each the sold batch line of its row.
QList<Pharmacy::SaleReturnLineIn> returnedLines(const QTableWidget* t, const QString& reason)
{
    QList<Pharmacy::SaleReturnLineIn> lines;
    for (int r = 0; r < t->rowCount(); ++r) {
        const auto* qty = qobject_cast<const QDoubleSpinBox*>(t->cellWidget(r, kRetQtyColumn));
        const auto* condition = qobject_cast<const QComboBox*>(t->cellWidget(r, kRetConditionColumn));
        // Rows without both widgets or with nothing to return are left out. With quantities 0, 2
        // and 0 in three rows, the list holds one line, for the second row.
        if (!qty || !condition || !(qty->value() > 0))
            continue;
        Pharmacy::SaleReturnLineIn line;
        // The id of the sold batch line is stored by loadSaleForReturn() in the user data of the
        // first column. That cell must therefore exist in each row that has a quantity.
        line.saleLineBatchId = t->item(r, 0)->data(Qt::UserRole).toLongLong();
        line.qty = qty->value();
        line.condition = ComboKeys::key(condition);
        line.reason = reason;
        lines << line;
    }
    return lines;
}

} // namespace

QWidget* PharmacyWidget::buildReturns()
{
    // Both halves on one page that scrolls, so the sold lines keep room on a small screen.
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* page = new QWidget;
    scroll->setWidget(page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("<b>Sales Return (batch-wise)</b>"), page));
    auto* loadRow = new QHBoxLayout;
    m_retInvoice = new QLineEdit(page);
    m_retInvoice->setObjectName(QStringLiteral("retInvoice"));
    m_retInvoice->setPlaceholderText(tr("Original sale invoice no"));
    loadRow->addWidget(m_retInvoice, 1);
    QPushButton* load = btn(tr("Load invoice"), page);
    loadRow->addWidget(load);
    layout->addLayout(loadRow);
    m_retTable = makeTable();
    m_retTable->setObjectName(QStringLiteral("retTable"));
    m_retTable->setMinimumHeight(200);
    layout->addWidget(m_retTable, 2);
    auto* saveRow = new QHBoxLayout;
    m_retReason = new QLineEdit(page);
    m_retReason->setObjectName(QStringLiteral("retReason"));
    m_retReason->setPlaceholderText(tr("Return reason"));
    saveRow->addWidget(m_retReason, 1);
    m_retRefund = new QLabel(page);
    m_retRefund->setObjectName(QStringLiteral("retRefund"));
    saveRow->addWidget(m_retRefund);
    // The account a cash refund is paid from; a return that only lowers the due needs none.
    m_retAccount = new QComboBox(page);
    m_retAccount->setObjectName(QStringLiteral("retAccount"));
    // The value 0 stands for no account, and saveSaleReturn() sends the same 0 when there is no
    // cash to refund. returnsReloadLists() puts this entry back at index 0 on each refill.
    m_retAccount->addItem(tr("Select refund account"), 0);
    saveRow->addWidget(m_retAccount);
    QPushButton* saveSale = btn(tr("Process Sales Return"), page);
    saveRow->addWidget(saveSale);
    layout->addLayout(saveRow);
    auto* note = new QLabel(tr("Expired / damaged / opened medicine is never put back into sellable stock — it is moved "
                               "to Damaged stock automatically."),
                            page);
    note->setWordWrap(true);
    layout->addWidget(note);

    layout->addSpacing(12);
    layout->addWidget(new QLabel(tr("<b>Purchase Return (to supplier)</b>"), page));
    auto* form = new QFormLayout;
    m_prInvoice = new QLineEdit(page);
    m_prInvoice->setObjectName(QStringLiteral("prInvoice"));
    m_prSupplier = new QComboBox(page);
    m_prSupplier->setObjectName(QStringLiteral("prSupplier"));
    // The empty entry at index 0 means no supplier is chosen, and it is also where
    // returnsReloadLists() falls back to.
    m_prSupplier->addItem(QString(), QString());
    // Batches are found by what the user types: the branch may hold far more than a list
    // could show, and one received a minute ago is found too.
    auto* batchRow = new QHBoxLayout;
    m_prBatchSearch = new QLineEdit(page);
    m_prBatchSearch->setObjectName(QStringLiteral("prBatchSearch"));
    m_prBatchSearch->setPlaceholderText(tr("Type a medicine or batch number"));
    m_prBatch = new QComboBox(page);
    m_prBatch->setObjectName(QStringLiteral("prBatch"));
    m_prBatch->setMinimumWidth(360);
    batchRow->addWidget(m_prBatchSearch, 1);
    batchRow->addWidget(m_prBatch, 2);
    m_prBucket = new QComboBox(page);
    m_prBucket->setObjectName(QStringLiteral("prBucket"));
    m_prBucket->addItems({QStringLiteral("good"), QStringLiteral("damaged"), QStringLiteral("quarantine")});
    m_prQty = new QDoubleSpinBox(page);
    m_prQty->setObjectName(QStringLiteral("prQty"));
    m_prQty->setRange(0, 1000000000);
    m_prQty->setDecimals(2);
    m_prReason = new QLineEdit(page);
    m_prReason->setObjectName(QStringLiteral("prReason"));
    form->addRow(tr("Purchase invoice"), m_prInvoice);
    form->addRow(tr("Supplier"), m_prSupplier);
    form->addRow(tr("Batch"), batchRow);
    form->addRow(tr("Return from stock"), m_prBucket);
    form->addRow(tr("Quantity (units)"), m_prQty);
    form->addRow(tr("Reason"), m_prReason);
    layout->addLayout(form);
    QPushButton* savePurchase = btn(tr("Process Purchase Return"), page);
    layout->addWidget(savePurchase, 0, Qt::AlignLeft);

    m_prBatchPause = ListPageKit::searchPause(page);
    // Each change of the text starts the timer again, so a search waits for a gap in the typing,
    // while Enter searches at once. The empty qOverload picks the start() without arguments, as
    // the signal's text is not wanted.
    connect(m_prBatchSearch, &QLineEdit::textChanged, m_prBatchPause, qOverload<>(&QTimer::start));
    connect(m_prBatchSearch, &QLineEdit::returnPressed, this, &PharmacyWidget::searchReturnBatches);
    connect(m_prBatchPause, &QTimer::timeout, this, &PharmacyWidget::searchReturnBatches);
    connect(load, &QPushButton::clicked, this, &PharmacyWidget::loadSaleForReturn);
    connect(saveSale, &QPushButton::clicked, this, &PharmacyWidget::saveSaleReturn);
    connect(savePurchase, &QPushButton::clicked, this, &PharmacyWidget::savePurchaseReturn);
    // Runs once control is back in the event loop, after the page has been built and returned.
    // With this widget as context, the call is dropped if the widget is gone by then. If the
    // service cannot be opened, both boxes keep just their first entry.
    QTimer::singleShot(0, this, [this] {
        if (Pharmacy::PharmacyService::instance().initialize())
            returnsReloadLists();
    });
    // Gives the refund label its first text. No sale is loaded yet, so the service is asked with
    // an empty invoice and no lines.
    returnRecount();
    return scroll;
}

void PharmacyWidget::returnsReloadLists()
{
    DatabaseManager& dm = DatabaseManager::instance();
    {
        // The choice is remembered by supplier id and not by row, because a new name can shift the
        // rows: the supplier in row 3 may be in row 4 after the refill.
        const QString kept = m_prSupplier->currentData().toString();
        const QSignalBlocker block(m_prSupplier);
        m_prSupplier->clear();
        m_prSupplier->addItem(QString(), QString());
        for (const QVariantMap& s : dm.getAllSuppliers(QString(), -1, 0))
            m_prSupplier->addItem(s.value(QStringLiteral("name")).toString(), s.value(QStringLiteral("supplier_id")));
        // findData() gives -1 when the supplier is no longer listed, and max() turns that into 0,
        // the empty entry, so the box never ends up without a current item.
        const int at = kept.isEmpty() ? 0 : m_prSupplier->findData(kept);
        m_prSupplier->setCurrentIndex(std::max(0, at));
    }
    const int keptAccount = m_retAccount->currentData().toInt();
    // This blocker holds to the end of the function, so neither the refill nor the reselection
    // below sends a change signal.
    const QSignalBlocker block(m_retAccount);
    m_retAccount->clear();
    m_retAccount->addItem(tr("Select refund account"), 0);
    for (const QVariantMap& a : dm.getOpenPaymentAccounts())
        m_retAccount->addItem(a.value(QStringLiteral("name")).toString(), a.value(QStringLiteral("id")).toInt());
    // Works like the supplier box: an account that is no longer open falls back from -1 to 0, the
    // "Select refund account" entry.
    const int at = keptAccount > 0 ? m_retAccount->findData(keptAccount) : 0;
    m_retAccount->setCurrentIndex(std::max(0, at));
}

void PharmacyWidget::searchReturnBatches()
{
    // Enter can arrive while the typing pause is still counting; stopping it keeps the same search
    // from running a second time a moment later.
    m_prBatchPause->stop();
    const QString text = m_prBatchSearch->text().trimmed();
    // Read before clear(), which drops the data. With nothing selected it becomes 0, and the
    // reselection at the end is then skipped.
    const qint64 kept = m_prBatch->currentData().toLongLong();
    m_prBatch->clear();
    // The picker has already been emptied here, so clearing the search text also clears the chosen
    // batch.
    if (text.isEmpty())
        return;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    // The service takes the return out of the branch's main warehouse: only its stock counts.
    const int warehouse = service.mainWarehouse();
    if (warehouse <= 0)
        return;
    QSqlQuery q(service.db());
    // Medicines in name order first (CROSS JOIN keeps that order), so the first matches end
    // the walk instead of a sort of every stocked batch of the store.
    q.prepare(QStringLiteral(
        "SELECT b.id, i.name, b.batch_no, b.expiry_date, s.qty_good, s.qty_damaged, s.qty_quarantine "
        "FROM items i CROSS JOIN medicine_batches b ON b.item_id=i.id "
        "CROSS JOIN batch_warehouse_stock s ON s.batch_id=b.id AND s.warehouse_id=? "
        "WHERE (s.qty_good>0 OR s.qty_damaged>0 OR s.qty_quarantine>0) "
        "AND (i.name LIKE ? ESCAPE '\\' OR b.batch_no LIKE ? ESCAPE '\\') "
        "ORDER BY i.name COLLATE NOCASE, b.expiry_date, b.id LIMIT ?"));
    const QString pattern = StockSql::likeContains(text);
    // The values are bound by position and must follow the question marks: warehouse, pattern for
    // the medicine name, pattern for the batch number, row limit.
    for (const QVariant& v : {QVariant(warehouse), QVariant(pattern), QVariant(pattern), QVariant(kReturnBatchLimit)})
        q.addBindValue(v);
    if (!q.exec())
        return;
    // All six texts go into one arg() call, which replaces them in a single pass. With chained
    // calls, a medicine name containing something like "%4" would be filled in by a later value.
    while (q.next())
        m_prBatch->addItem(tr("%1 / %2 exp %3  (good %4, damaged %5, quarantine %6)")
                               .arg(q.value(1).toString(), q.value(2).toString(), q.value(3).toString(),
                                    fmt(q.value(4)), fmt(q.value(5)), fmt(q.value(6))),
                           q.value(0).toLongLong());
    // If the batch chosen before is among the new matches it stays chosen. Otherwise the box
    // stands on its first match, the one it selected when the first item was added.
    const int at = kept > 0 ? m_prBatch->findData(kept) : -1;
    if (at >= 0)
        m_prBatch->setCurrentIndex(at);
}

void PharmacyWidget::loadSaleForReturn()
{
    const QString invoice = m_retInvoice->text().trimmed();
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QSqlQuery q(service.db());
    // Only a sale of the user's branch: a return is posted in the sale's own branch.
    q.prepare(QStringLiteral(
                  "SELECT slb.id, i.name, slb.batch_no, slb.expiry_date, slb.qty, slb.returned_qty "
                  "FROM sale_line_batches slb JOIN items i ON i.id=slb.item_id JOIN sales s ON s.sale_id=slb.sale_id "
                  "WHERE slb.sale_id=?%1 ORDER BY slb.id")
                  .arg(DatabaseManager::instance().branchFilterSql(QStringLiteral("s"))));
    // Only the invoice is a bound value; the branch condition is put into the SQL text itself,
    // written for the alias s of the sales table.
    q.addBindValue(invoice);
    // clear() removes the cells and the headers but keeps the table's size, so the rows are
    // dropped separately and the headers are set again. Setting the row count to 0 also removes
    // the spin boxes and combo boxes of the invoice loaded before.
    m_retTable->clear();
    m_retTable->setRowCount(0);
    m_retTable->setColumnCount(8);
    m_retTable->setHorizontalHeaderLabels({tr("Medicine"), tr("Batch"), tr("Expiry"), tr("Sold"), tr("Returned"),
                                           tr("Price"), tr("Return qty"), tr("Condition")});
    if (q.exec()) {
        while (q.next()) {
            const int r = m_retTable->rowCount();
            m_retTable->insertRow(r);
            QTableWidgetItem* name = returnCell(q.value(1));
            // returnedLines() takes the sold batch line's id from here. One sale can hold the same
            // medicine from several batches, so the name could not identify the line.
            name->setData(Qt::UserRole, q.value(0).toLongLong());
            m_retTable->setItem(r, 0, name);
            // Query columns 2 to 5 land one place to the left, in table columns 1 to 4: batch,
            // expiry, sold and returned. Column 0 of the query is the id and has no cell of its
            // own.
            for (int c = 2; c <= 5; ++c)
                m_retTable->setItem(r, c - 1, returnCell(q.value(c)));
            // A unit comes back at what was paid for it.
            m_retTable->setItem(r, kRetPriceColumn, returnCell(service.paidUnitValue(q.value(0).toLongLong())));
            auto* qty = new QDoubleSpinBox(m_retTable);
            qty->setDecimals(2);
            // The limit is what is still out: with 10 sold and 4 already returned, at most 6 can
            // be entered. max() keeps the upper bound from going below zero, and a line returned
            // in full can only stay at 0.
            qty->setRange(0, std::max(0.0, q.value(4).toDouble() - q.value(5).toDouble()));
            qty->setValue(0);
            // Connected after the starting value is set, so building the rows triggers no recount;
            // one call after the loop covers them all.
            connect(qty, &QDoubleSpinBox::valueChanged, this, &PharmacyWidget::returnRecount);
            m_retTable->setCellWidget(r, kRetQtyColumn, qty);
            auto* condition = new QComboBox(m_retTable);
            condition->addItems({QStringLiteral("Good"), QStringLiteral("Damaged"), QStringLiteral("Expired"),
                                 QStringLiteral("Opened")});
            m_retTable->setCellWidget(r, kRetConditionColumn, condition);
        }
    }
    // Must be set before returnRecount(), which reads it. The preview then belongs to the sale
    // whose lines are listed, even while another number is being typed in the invoice field.
    m_retTable->setProperty(kRetLoadedSale, invoice);
    m_retTable->resizeColumnsToContents();
    returnRecount();
    if (m_retTable->rowCount() == 0)
        error(tr("No pharmacy batch lines found for this invoice"));
}

void PharmacyWidget::returnRecount()
{
    // Called again on each change of a quantity. The reason is left empty because this only works
    // out amounts for the label and saves nothing.
    const Pharmacy::SaleReturnMoney m = Pharmacy::PharmacyService::instance().saleReturnMoney(
        m_retTable->property(kRetLoadedSale).toString(), returnedLines(m_retTable, QString()));
    m_retRefund->setText(tr("Refund %1 · off the due %2").arg(QString::number(m.refund, 'f', 2),
                                                              QString::number(m.dueAdjust, 'f', 2)));
}

void PharmacyWidget::saveSaleReturn()
{
    // The right to create sales is checked before anything is collected, so a refusal leaves the
    // entries on the tab untouched.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("create")))
        return;
    Pharmacy::SaleReturnIn in;
    in.saleInvoice = m_retInvoice->text().trimmed();
    in.reason = m_retReason->text();
    // The reason typed once for the whole return is copied into each line as well.
    in.lines = returnedLines(m_retTable, in.reason);
    if (in.lines.isEmpty()) {
        error(tr("Enter a return quantity"));
        return;
    }
    // Worked out from the very lines about to be saved, instead of being read back from the label,
    // whose text is rounded to two decimals.
    const Pharmacy::SaleReturnMoney m = Pharmacy::PharmacyService::instance().saleReturnMoney(in.saleInvoice, in.lines);
    in.refundAmount = m.refund;
    in.dueAdjust = m.dueAdjust;
    // An account is passed on only when cash goes out. With a refund of 0 and 150 taken off the
    // due, the id sent is 0 even if an account is selected.
    in.accountId = m.refund > 0 ? m_retAccount->currentData().toInt() : 0;
    QString err;
    const QString id = Pharmacy::PharmacyService::instance().saleReturn(in, &err);
    // An empty id is the sign of failure. The table and the reason stay as entered, so the user
    // can correct them and try again.
    if (id.isEmpty()) {
        error(err);
        return;
    }
    Dialogs::information(this, tr("Pharmacy"),
                         tr("Return %1 saved (refund %2).").arg(id, QString::number(in.refundAmount, 'f', 2)));
    // Reading the sale again brings in the new returned quantities and lowers the limits: of 10
    // sold with 4 returned before, returning 2 more leaves at most 4. It also sets the return
    // quantities back to 0.
    loadSaleForReturn();
}

void PharmacyWidget::savePurchaseReturn()
{
    if (!requireModuleAction(this, QStringLiteral("purchase"), QStringLiteral("create")))
        return;
    Pharmacy::PurchaseReturnIn in;
    in.purchaseInvoice = m_prInvoice->text();
    // The id is the item's data and the name is its text, both from the same entry. With the first
    // entry selected, both are empty.
    in.supplierId = m_prSupplier->currentData().toString();
    in.supplierName = m_prSupplier->currentText();
    in.reason = m_prReason->text();
    Pharmacy::PurchaseReturnLineIn line;
    // With no batch in the picker there is no current data, and the id passed on is 0.
    line.batchId = m_prBatch->currentData().toLongLong();
    line.qty = m_prQty->value();
    line.bucket = ComboKeys::key(m_prBucket);
    line.reason = in.reason;
    // The service takes a list, but this form fills exactly one line, so each press returns one
    // batch from one bucket.
    in.lines << line;
    QString err;
    const QString id = Pharmacy::PharmacyService::instance().purchaseReturn(in, &err);
    if (id.isEmpty()) {
        error(err);
        return;
    }
    Dialogs::information(this, tr("Pharmacy"), tr("Purchase return %1 saved.").arg(id));
    // The batch's stock changed: its line in the picker shows the new figures.
    searchReturnBatches();
}
