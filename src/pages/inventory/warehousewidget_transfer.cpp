/*
 * Fills and saves the stock transfer form and shows past transfers in a dialog. The form's lines
 * live twice, as maps in m_transferLines and as rows of tblTransferLines, and the two are kept in
 * the same order so that a row number is also a list index. onNewTransfer empties the form, loads
 * the picker and shows the page; addTransferLine then turns the chosen product into one or more
 * lines through addTransferRow. onSaveTransfer hands the whole list to DatabaseManager in one call
 * and goes back to the list page only when a transfer number comes back.
 */
#include "pages/inventory/warehousewidget.h"

#include "data/databasemanager.h"
#include "pages/inventory/warehouselook.h"
#include "pages/shared/variantpickdialog.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "variant/variantservice.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTableWidget>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// Moving stock between two warehouses of the branch at once, and the transfer history.

void WarehouseWidget::clearTransferForm()
{
    // The list and the table are emptied together; clearing only one would leave row numbers that
    // no longer match list indexes, and saving reads the list, not the table.
    m_transferLines.clear();
    tblTransferLines->setRowCount(0);
    editNotes->clear();
    dateTransfer->setDate(QDate::currentDate());
    spinQty->setValue(1);
}

// Refills the completer's model from one page of matching items. Each entry carries the item id in
// Qt::UserRole and the sku in the role after it, the same two roles that onNewTransfer copies into
// the combo box and addTransferLine reads back.
void WarehouseWidget::fillProductChoices(const QString& search)
{
    // The picker offers this many matches of what was typed.
    constexpr int kProductChoices = 40;
    DatabaseManager::ItemListFilter filter;
    filter.search = search.trimmed();
    filter.activeState = -1;
    filter.trackSerial = -1;
    m_productModel->clear();
    for (const QVariantMap& item : DatabaseManager::instance().getItemsPage(filter, 0, kProductChoices)) {
        auto* row = new QStandardItem(item.value(QStringLiteral("name")).toString());
        row->setData(item.value(QStringLiteral("id")).toInt(), Qt::UserRole);
        row->setData(item.value(QStringLiteral("sku")).toString(), Qt::UserRole + 1);
        m_productModel->appendRow(row);
    }
    // The popup opens only for a real search with results while the picker is on screen. The text
    // was trimmed above, so an input of spaces alone counts as empty and opens nothing, as does
    // the blank search made when the form is prepared.
    if (!filter.search.isEmpty() && m_productModel->rowCount() > 0 && comboProduct->isVisible())
        m_productCompleter->complete();
}

// Opens a fresh transfer form. Both checks come before anything is cleared, so a refusal leaves
// the form and the current page untouched.
void WarehouseWidget::onNewTransfer()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    if (!DatabaseManager::instance().isWarehouseEnabled()) {
        Dialogs::information(this, QStringLiteral("Warehouse"),
                             QStringLiteral("Enable Warehouse Management from Settings first."));
        return;
    }
    // Lines of an earlier transfer, saved or abandoned, stay in the form until this point, since
    // neither saving nor leaving the page here removes them.
    clearTransferForm();
    // The first products by name; typing asks for the matches of the text.
    m_productTimer->stop();
    // The timer is stopped first because a search still waiting from earlier typing could
    // otherwise run after this call and replace the starting list.
    fillProductChoices(QString());
    {
        // Clearing and refilling a combo box changes its current index, which would emit signals
        // for half-built contents. The blocker lasts to the end of this inner scope, so the combo
        // signals normally again before the page is shown.
        const QSignalBlocker block(comboProduct);
        comboProduct->clear();
        for (int r = 0; r < m_productModel->rowCount(); ++r) {
            const QStandardItem* it = m_productModel->item(r);
            comboProduct->addItem(it->text(), it->data(Qt::UserRole));
            comboProduct->setItemData(r, it->data(Qt::UserRole + 1), Qt::UserRole + 1);
        }
        if (comboProduct->count() > 0)
            comboProduct->setCurrentIndex(0);
    }
    stack->setCurrentWidget(transferPage);
}

// Turns the picker's current entry and the quantity into transfer lines. The quantity goes back to
// 1 only after lines are added, so a cancelled variant choice keeps what the user entered.
void WarehouseWidget::addTransferLine()
{
    using namespace WarehouseLook;
    // The current index can outlive an edit of the text. With "Blue Shirt" selected and the text
    // cut to "Blue Sh", the index still points at the entry but the texts differ, so the id
    // becomes 0 and the warning below appears. An index of -1 ends the same way.
    const int index = comboProduct->currentIndex();
    // Text typed into the picker that is not one of its entries names no product.
    const int itemId = index >= 0 && comboProduct->currentText() == comboProduct->itemText(index)
                           ? comboProduct->itemData(index, Qt::UserRole).toInt()
                           : 0;
    if (itemId <= 0) {
        Dialogs::warning(this, QStringLiteral("Transfer"), QStringLiteral("Select a product."));
        return;
    }
    const double qty = spinQty->value();
    if (qty <= 0)
        return;
    const QString name = comboProduct->itemText(index);
    const QString sku = comboProduct->itemData(index, Qt::UserRole + 1).toString();
    // A product kept by size and colour moves one variant at a time.
    if (Variant::VariantService::instance().itemHasVariants(itemId)) {
        VariantPickDialog picker(itemId, name, qty, true, this, false);
        picker.setConfirmText(QStringLiteral("Add to Transfer"));
        if (Dialogs::exec(&picker) != QDialog::Accepted)
            return;
        // Each pick becomes its own line with its own quantity and sku, taken from the pick and
        // not from the spin box or the product. Size M and colour Red of "Shirt" is listed as
        // "Shirt (M / Red)". The variant keys are present only on these lines; a product without
        // variants is added below without them.
        for (const VariantPickDialog::Pick& pick : picker.selections()) {
            const QString variantName = QStringLiteral("%1 (%2 / %3)").arg(name, pick.size, pick.color);
            addTransferRow({{QStringLiteral("item_id"), itemId},
                            {QStringLiteral("item_name"), variantName},
                            {QStringLiteral("sku"), pick.variant.value(QStringLiteral("sku")).toString()},
                            {QStringLiteral("qty"), pick.qty},
                            {QStringLiteral("variant_id"), pick.variantId},
                            {QStringLiteral("variant_size"), pick.size},
                            {QStringLiteral("variant_color"), pick.color}});
        }
        spinQty->setValue(1);
        return;
    }
    addTransferRow({{QStringLiteral("item_id"), itemId},
                    {QStringLiteral("item_name"), name},
                    {QStringLiteral("sku"), sku},
                    {QStringLiteral("qty"), qty}});
    spinQty->setValue(1);
}

// Appends one line to the list and to the table in the same step, which keeps the index of both
// equal. Nothing is merged: adding the same product twice gives two rows and two entries.
void WarehouseWidget::addTransferRow(const QVariantMap& line)
{
    using namespace WarehouseLook;
    m_transferLines.append(line);
    const QString name = line.value(QStringLiteral("item_name")).toString();
    const QString sku = line.value(QStringLiteral("sku")).toString();
    const double qty = line.value(QStringLiteral("qty")).toDouble();
    const int row = tblTransferLines->rowCount();
    tblTransferLines->insertRow(row);
    tblTransferLines->setItem(row, 0, new QTableWidgetItem(name));
    tblTransferLines->setItem(row, 1, new QTableWidgetItem(sku));
    tblTransferLines->setItem(row, 2, numItem(UiStyle::qty(qty), QColor(), true));
    // The button sits in a holder widget so the layout can centre it in the cell; the holder, not
    // the button, is the cell widget that removeTransferLine looks for.
    auto* holder = new QWidget;
    auto* holderLayout = new QHBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto* remove = new QPushButton(QStringLiteral("\u2715"));
    remove->setObjectName(QStringLiteral("rowRemove"));
    remove->setFixedSize(30, 30);
    remove->setCursor(Qt::PointingHandCursor);
    remove->setToolTip(QStringLiteral("Remove line"));
    holderLayout->addWidget(remove, 0, Qt::AlignCenter);
    tblTransferLines->setCellWidget(row, 3, holder);
    // The holder is captured instead of the row number because rows shift. If row 1 of three is
    // removed, the old row 2 becomes row 1, and a stored 2 would then point past the end.
    connect(remove, &QPushButton::clicked, this, [this, holder] { removeTransferLine(holder); });
}

// Finds the row by comparing cell widgets, then drops that row and the list entry with the same
// index. It returns at once after the removal, as the row count and the positions below have
// changed. A holder that is not found changes nothing.
void WarehouseWidget::removeTransferLine(QWidget* holder)
{
    for (int row = 0; row < tblTransferLines->rowCount(); ++row) {
        if (tblTransferLines->cellWidget(row, 3) != holder)
            continue;
        tblTransferLines->removeRow(row);
        if (row < m_transferLines.size())
            m_transferLines.removeAt(row);
        return;
    }
}

// Checks the form from cheap to costly and stores the transfer last. Each failed check returns
// with the form intact, so the user can correct it and save again.
void WarehouseWidget::onSaveTransfer()
{
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("create")))
        return;
    if (m_transferLines.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Transfer"), QStringLiteral("Add at least one product."));
        return;
    }
    // A combo box without a current entry gives invalid data, which toInt turns into 0, so the
    // test below covers an empty warehouse list as well as a missing choice.
    const int from = comboFrom->currentData().toInt();
    const int to = comboTo->currentData().toInt();
    if (from <= 0 || to <= 0) {
        Dialogs::warning(this, QStringLiteral("Transfer"),
                         QStringLiteral("Select both source and destination warehouses."));
        return;
    }
    if (from == to) {
        Dialogs::warning(this, QStringLiteral("Transfer"),
                         QStringLiteral("Source and destination warehouses must be different."));
        return;
    }
    const QVariantMap header{{QStringLiteral("from_warehouse_id"), from},
                             {QStringLiteral("to_warehouse_id"), to},
                             {QStringLiteral("transfer_date"), dateTransfer->date().toString(QStringLiteral("yyyy-MM-dd"))},
                             {QStringLiteral("notes"), editNotes->toPlainText()},
                             {QStringLiteral("created_by"), QStringLiteral("Admin")}};
    QString error;
    // The returned number doubles as the success flag: an empty one means failure, explained by
    // the error text if there is one and by a general message if not.
    const QString number = DatabaseManager::instance().createStockTransfer(header, m_transferLines, &error);
    if (number.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Transfer"), error.isEmpty() ? QStringLiteral("Transfer failed.") : error);
        return;
    }
    Dialogs::information(this, QStringLiteral("Transfer"), QStringLiteral("Transfer completed: %1").arg(number));
    stack->setCurrentWidget(listPage);
    // The list page is read again because the transfer has changed the stock figures it shows.
    refresh();
}

void WarehouseWidget::onTransferHistory()
{
    using namespace WarehouseLook;
    // The history shows the branch's stock movements between places: reading it is an
    // inventory right like any other list of stock.
    if (!requireModuleAction(this, QStringLiteral("inventory"), QStringLiteral("view")))
        return;
    const QList<QVariantMap> rows =
        DatabaseManager::instance().getStockTransfers(QString(), QString(), QString(), 200, 0);

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("transferHistory"));
    dialog.setWindowTitle(QStringLiteral("Transfer History"));
    dialog.resize(900, 520);
    dialog.setStyleSheet(pageStyleSheet());
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(14);
    auto* heading = new QLabel(QStringLiteral("Transfer History"));
    heading->setObjectName(QStringLiteral("whName"));
    auto* countLine = new QLabel(QStringLiteral("%1 transfer(s) recorded").arg(rows.size()));
    countLine->setObjectName(QStringLiteral("whAddress"));
    root->addWidget(heading);
    root->addWidget(countLine);
    auto* table = new QTableWidget(int(rows.size()), 6);
    table->setObjectName(QStringLiteral("historyTable"));
    table->setHorizontalHeaderLabels({QStringLiteral("Transfer No"), QStringLiteral("Date"), QStringLiteral("From"),
                                      QStringLiteral("To"), QStringLiteral("Status"), QStringLiteral("Notes")});
    styleTable(table, true);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // This must follow the call for all columns, which would otherwise set Notes back to fit its
    // contents. Notes now takes the width the other columns leave.
    table->horizontalHeader()->setSectionResizeMode(5, QHeaderView::Stretch);
    for (int row = 0; row < rows.size(); ++row) {
        const QVariantMap& r = rows.at(row);
        auto* number = new QTableWidgetItem(r.value(QStringLiteral("transfer_no")).toString());
        // Changing this copy does not touch the item until setFont; the same bold font is then
        // used for the status cell.
        QFont bold = number->font();
        bold.setBold(true);
        number->setFont(bold);
        const QString statusText = r.value(QStringLiteral("status")).toString();
        auto* status = new QTableWidgetItem(statusText);
        status->setFont(bold);
        status->setForeground(QColor(statusColour(statusText)));
        table->setItem(row, 0, number);
        table->setItem(row, 1, new QTableWidgetItem(r.value(QStringLiteral("transfer_date")).toString()));
        table->setItem(row, 2, new QTableWidgetItem(r.value(QStringLiteral("from_name")).toString()));
        table->setItem(row, 3, new QTableWidgetItem(QStringLiteral("\u2192  ") + r.value(QStringLiteral("to_name")).toString()));
        table->setItem(row, 4, status);
        table->setItem(row, 5, new QTableWidgetItem(r.value(QStringLiteral("notes")).toString()));
    }
    root->addWidget(table, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Close"));
    setVariant(close, "primary");
    close->setMinimumWidth(100);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    Dialogs::exec(&dialog);
}
