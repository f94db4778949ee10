/*
 * Shows one saved return in a dialog of its own and opens the size exchange dialog. The details
 * are read fresh from the database by return number: the header becomes caption and value rows,
 * the items become a read-only table. The direction decides which getters, captions and price
 * column are used, and the print button hands the same number to onPrintReturn(). Nothing here
 * changes the return; the history is reloaded only after a size exchange.
 */
#include "pages/shared/returnpage.h"
#include "pages/shared/returnpage_p.h"

#include "data/databasemanager.h"
#include "pages/sales/sizeexchangedialog.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace ReturnKit;
using namespace ReturnPageKit;

void ReturnPage::showReturnDetails(const QString& returnId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap header = isSale() ? dm.getSaleReturn(returnId) : dm.getPurchaseReturn(returnId);
    // An empty header means that no return has this number, for instance when its history row is
    // out of date. The items are then not read and no dialog is built.
    if (header.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Not found"), QStringLiteral("Return not found."));
        return;
    }
    const QList<QVariantMap> items = isSale() ? dm.getSaleReturnItems(returnId) : dm.getPurchaseReturnItems(returnId);

    // The dialog lives on the heap with the page as parent. It is released by deleteLater() after
    // it closes, so that events still queued for it can finish first.
    auto* dlg = new QDialog(this);
    dlg->setObjectName(QStringLiteral("returnDetails"));
    dlg->setWindowTitle(QStringLiteral("%1 \u2014 %2").arg(m_side.documentName, returnId));
    dlg->setMinimumSize(640, 480);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(12);
    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    const auto text = [&header](const char* key) { return header.value(QLatin1String(key)).toString(); };
    const auto amount = [&header](const char* key) { return ReturnPageKit::money(header.value(QLatin1String(key)).toDouble()); };
    // The order of this list is the order on screen. Rows are appended in steps because the VAT
    // and refund method rows appear for sales only.
    QList<QPair<QString, QString>> rows{{QStringLiteral("Return #"), text("return_invoice")}};
    if (isSale()) {
        rows += {{QStringLiteral("Sale Invoice"), text("sale_invoice")},
                 {QStringLiteral("Customer"), text("customer_name")},
                 {QStringLiteral("Phone"), text("customer_phone")}};
    } else {
        rows += {{QStringLiteral("Purchase Invoice"), text("purchase_invoice")},
                 {QStringLiteral("Supplier"), text("supplier_name")},
                 {QStringLiteral("Phone"), text("supplier_phone")}};
    }
    rows += {{QStringLiteral("Date"), text("return_date")},
             {QStringLiteral("Reason"), text("reason")},
             {QStringLiteral("Total Amount"), amount("total_amount")}};
    // The lines' amounts are the goods' value; the VAT they carried came back beside it.
    double vat = 0.0;
    for (const QVariantMap& it : items)
        vat += it.value(QStringLiteral("tax_amount")).toDouble();
    // The 0.009 keeps a remainder of less than a cent from adding a row that reads as zero: a sum
    // of 0.004 shows nothing, 0.01 shows the row.
    if (isSale() && vat > 0.009)
        rows.append({QStringLiteral("VAT"), ReturnPageKit::money(vat)});
    rows.append({QStringLiteral("Refund Amount"), amount("refund_amount")});
    if (isSale())
        rows.append({QStringLiteral("Refund Method"), text("refund_method")});
    rows.append({QStringLiteral("Notes"), text("notes")});
    for (const auto& [caption, value] : std::as_const(rows)) {
        // Names, phones and notes are stored text: never markup.
        auto* v = new QLabel(value);
        v->setTextFormat(Qt::PlainText);
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        v->setWordWrap(true);
        form->addRow(caption, v);
    }
    lay->addLayout(form);

    auto* table = new QTableWidget(int(items.size()), 6);
    table->setObjectName(QStringLiteral("returnDetailItems"));
    table->setHorizontalHeaderLabels({QStringLiteral("Item"), QStringLiteral("Serial"), QStringLiteral("Qty"),
                                      isSale() ? QStringLiteral("Unit Price") : QStringLiteral("Unit Cost"),
                                      QStringLiteral("Amount"), QStringLiteral("Reason")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->verticalHeader()->setVisible(false);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int r = 0; r < items.size(); ++r) {
        const QVariantMap& it = items.at(r);
        table->setItem(r, 0, new QTableWidgetItem(it.value(QStringLiteral("item_name")).toString()));
        table->setItem(r, 1, new QTableWidgetItem(it.value(QStringLiteral("serial_no")).toString()));
        table->setItem(r, 2, new QTableWidgetItem(UiStyle::qtyCompact(it.value(QStringLiteral("qty")).toDouble())));
        table->setItem(r, 3, new QTableWidgetItem(ReturnPageKit::money(it.value(m_side.priceKey).toDouble())));
        table->setItem(r, 4, new QTableWidgetItem(ReturnPageKit::money(it.value(QStringLiteral("return_amount")).toDouble())));
        table->setItem(r, 5, new QTableWidgetItem(it.value(QStringLiteral("reason")).toString()));
    }
    lay->addWidget(table, 1);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close);
    // A button with ActionRole does not close the dialog, so the details stay open behind the
    // printing. The slot holds its own copy of returnId.
    QPushButton* print = box->addButton(QStringLiteral("\U0001F5A8  Print"), QDialogButtonBox::ActionRole);
    print->setObjectName(QStringLiteral("btnDetailsPrint"));
    connect(print, &QPushButton::clicked, this, [this, returnId] { onPrintReturn(returnId); });
    // The Close button has the reject role, so a click on it arrives here as rejected().
    connect(box, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    connect(box, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    lay->addWidget(box);
    Dialogs::exec(dlg);
    dlg->deleteLater();
}

void ReturnPage::onSizeExchange()
{
    SizeExchangeDialog dlg(this);
    Dialogs::exec(&dlg);
    // Runs however the dialog was closed, as its result is not looked at. With the history
    // reloaded each time, returns saved during the exchange are listed.
    refreshHistory();
}
