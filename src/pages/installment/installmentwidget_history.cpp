// The collection history (stack page 4): the posted installment payments newest first, a
// page at a time and searchable, each row ending in its receipt actions; and the reversal
// of a payment.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentdocsui.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/languagemanager.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

enum InstHistColumn {
    kInstHistSl,
    kInstHistReceipt,
    kInstHistDate,
    kInstHistContract,
    kInstHistCustomer,
    kInstHistPhone,
    kInstHistMethod,
    kInstHistReference,
    kInstHistAmount,
    kInstHistAction,
    kInstHistColumns
};

} // namespace

void InstallmentWidget::setupHistoryPage()
{
    histPage = InstPage::newPage();
    auto* root = new QVBoxLayout(histPage);
    root->setContentsMargins(20, 14, 20, 14);
    root->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->addWidget(InstPage::pageTitle(QStringLiteral("🧾  Collection History")));
    head->addStretch(1);
    histCountLabel = new QLabel(QStringLiteral("0 receipts"), histPage);
    histCountLabel->setObjectName(QStringLiteral("instHistCount"));
    histCountLabel->setStyleSheet(UiStyle::mutedText());
    head->addWidget(histCountLabel);
    root->addLayout(head);

    QFrame* bar = InstPage::toolbarFrame(QStringLiteral("instHistBar"));
    auto* tools = new QHBoxLayout(bar);
    tools->setContentsMargins(12, 10, 12, 10);
    histSearch = new QLineEdit(bar);
    histSearch->setObjectName(QStringLiteral("instHistSearch"));
    histSearch->setPlaceholderText(QStringLiteral("Search receipt, contract, customer, phone, reference..."));
    histSearch->setClearButtonEnabled(true);
    InstUi::styleField(histSearch);
    tools->addWidget(histSearch, 1);
    root->addWidget(bar);

    histTable = new QTableWidget(histPage);
    histTable->setColumnCount(kInstHistColumns);
    histTable->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Receipt No"), QStringLiteral("Date"),
                                          QStringLiteral("Contract"), QStringLiteral("Customer"),
                                          QStringLiteral("Phone"), QStringLiteral("Method"),
                                          QStringLiteral("Reference"), QStringLiteral("Amount"),
                                          QStringLiteral("Action")});
    InstUi::styleListTable(histTable, QStringLiteral("instHistTable"), 50);
    const int widths[kInstHistColumns] = {46, 130, 130, 128, 170, 112, 90, 130, 108, 190};
    for (int c = 0; c < kInstHistColumns; ++c)
        histTable->setColumnWidth(c, widths[c]);
    // As the list: figures read whole, the customer and the reference at their own widths.
    ColumnFit::fit(histTable,
                   {kInstHistSl, kInstHistReceipt, kInstHistDate, kInstHistContract, kInstHistPhone, kInstHistMethod,
                    kInstHistAmount},
                   {kInstHistCustomer, kInstHistReference, kInstHistAction});
    histTable->setColumnWidth(kInstHistAction, 190);
    root->addWidget(histTable, 1);

    histPager.bar = InstPage::pagerBar(histPage);
    root->addWidget(histPager.bar.frame);

    histSearchPause = ListPageKit::searchPause(histPage);
    connect(histSearchPause, &QTimer::timeout, this, &InstallmentWidget::refreshHistory);
    connect(histSearch, &QLineEdit::textChanged, this, [this] {
        histPager.page = 0;
        histSearchPause->start();
    });
    histPager.wire(this, [this] { refreshHistory(); });
    connect(histTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = histTable->item(row, kInstHistReceipt);
        const QString paymentId = item ? item->data(Qt::UserRole).toString() : QString();
        if (!paymentId.isEmpty())
            InstallmentDocs::showCollectionReceipt(this, paymentId);
    });
}

void InstallmentWidget::refreshHistory()
{
    if (!histTable)
        return;
    histSearchPause->stop();
    DatabaseManager& dm = DatabaseManager::instance();
    const QString search = histSearch->text().trimmed();
    updateHistoryPager(dm.countInstallmentPaymentHistory(search));
    const int offset = histPager.offset();
    const QList<QVariantMap> rows = dm.getInstallmentPaymentHistory(search, histPager.pageSize, offset);

    histTable->clearSpans();
    histTable->setRowCount(0);
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(histTable, QStringLiteral("No collections found"));
        return;
    }
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    histTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString paymentId = InstPage::text(row, "payment_id");
        histTable->setItem(r, kInstHistSl, InstPage::cell(QString::number(offset + r + 1), true, Qt::AlignCenter));
        QTableWidgetItem* receipt = InstPage::cell(InstPage::text(row, "receipt_no"), true, left, QStringLiteral("#1E3A8A"));
        receipt->setData(Qt::UserRole, paymentId);
        histTable->setItem(r, kInstHistReceipt, receipt);
        histTable->setItem(r, kInstHistDate, InstPage::cell(InstPage::text(row, "payment_date").left(16), false, left));
        histTable->setItem(r, kInstHistContract, InstPage::cell(InstPage::text(row, "contract_no"), false, left));
        histTable->setItem(r, kInstHistCustomer, InstPage::cell(InstPage::text(row, "customer_name"), true, left));
        histTable->setItem(r, kInstHistPhone, InstPage::cell(InstPage::text(row, "customer_phone"), false, left));
        histTable->setItem(r, kInstHistMethod, InstPage::cell(InstPage::text(row, "payment_method"), false, left));
        histTable->setItem(r, kInstHistReference, InstPage::cell(InstPage::text(row, "reference_no"), false, left));
        histTable->setItem(r, kInstHistAmount,
                           InstPage::cell(InstPage::moneyZero(row.value(QStringLiteral("amount")).toDouble()), true,
                                          Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("#15803D")));
        histTable->setItem(r, kInstHistAction, new QTableWidgetItem);
        histTable->setCellWidget(r, kInstHistAction,
                                 makeReceiptActionCell(paymentId, InstPage::text(row, "contract_id"), histTable));
        histTable->setRowHeight(r, 50);
    }
}

void InstallmentWidget::updateHistoryPager(int total)
{
    histPager.show(total);
    histCountLabel->setText(LanguageManager::currentText(histPager.total == 1 ? QStringLiteral("%1 receipt")
                                                                               : QStringLiteral("%1 receipts"))
                                .arg(histPager.total));
}

QWidget* InstallmentWidget::makeReceiptActionCell(const QString& paymentId, const QString& contractId, QWidget* parent)
{
    auto* host = new QWidget(parent);
    host->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    const auto printReceipt = [this, paymentId] {
        if (requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("print")))
            InstallmentDocs::printCollectionReceipt(this, paymentId);
    };
    QPushButton* print = InstPage::quickButton(QStringLiteral("🖨 Print"), QStringLiteral("#1D4ED8"),
                                               QStringLiteral("#EFF6FF"), QStringLiteral("#BFDBFE"), 70);
    print->setParent(host);
    print->setObjectName(QStringLiteral("instQuickPrint"));
    connect(print, &QPushButton::clicked, this, printReceipt);
    row->addWidget(print);

    auto* menu = new QMenu(host);
    menu->addAction(QStringLiteral("🧾   View Receipt"), this,
                    [this, paymentId] { InstallmentDocs::showCollectionReceipt(this, paymentId); });
    QAction* printEntry = menu->addAction(QStringLiteral("🖨   Print Receipt"), this, printReceipt);
    gateAction(printEntry, QStringLiteral("sales"), QStringLiteral("print"));
    menu->addSeparator();
    menu->addAction(QStringLiteral("📄   View Contract Invoice"), this, [this, contractId] { viewContract(contractId); });
    QAction* reverse = menu->addAction(QStringLiteral("↩   Reverse / Delete Payment"), this,
                                       [this, paymentId] { reverseCollection(paymentId); });
    gateAction(reverse, QStringLiteral("accounts"), QStringLiteral("delete"));

    QPushButton* toggle = InstPage::toggleButton(menu, host);
    toggle->setObjectName(QStringLiteral("instRowActions"));
    row->addWidget(toggle);
    row->addStretch(1);
    return host;
}

void InstallmentWidget::reverseCollection(const QString& paymentId)
{
    // Checked again as it runs: a menu drawn before the role changed still offers the entry.
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Reverse Payment"),
                          QStringLiteral("Reverse this posted installment payment and restore its allocations and "
                                         "balances?"),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    QString error;
    if (!dm.reverseInstallmentPayment(paymentId, &error)) {
        Dialogs::critical(this, QStringLiteral("Reversal failed"), error.isEmpty() ? dm.lastError() : error);
        return;
    }
    Dialogs::information(this, QStringLiteral("Payment reversed"),
                         QStringLiteral("The payment was reversed and audit history was retained."));
    refreshCurrentTab();
}
