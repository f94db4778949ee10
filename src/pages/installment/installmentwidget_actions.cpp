// The action cell at the end of every contract row (the list and the warnings) and the
// contract-level operations behind it: view and print the invoice, collect, edit, delete.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "data/transactionguard.h"
#include "pages/installment/installmentagreementui.h"
#include "pages/installment/installmentdocsui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>

// Builds one row's cell: an optional quick collect button, then a toggle that opens the menu of
// contract operations. The host owns the layout, the buttons and the menu, so dropping the cell
// frees them together. The handlers capture the contract id by value because they run long after
// this call, when the reference passed in may be gone.
QWidget* InstallmentWidget::makeActionCell(const QString& contractId, const QString& status, double outstanding,
                                           QWidget* parent, bool showQuickCollect)
{
    auto* host = new QWidget(parent);
    host->setStyleSheet(QStringLiteral("background:transparent;"));
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(6, 0, 6, 0);
    row->setSpacing(6);
    // Judged from the status and outstanding amount the caller read for the row, and shared by the
    // quick button, the collection entry and the SMS entry. It only decides what is offered;
    // collectContract reads the contract again before it opens anything.
    const bool canCollect = InstPage::isCollectable(status, outstanding);
    if (showQuickCollect && canCollect) {
        QPushButton* collect = InstPage::quickButton(QStringLiteral("💰 Collect"), QStringLiteral("#15803D"),
                                                     QStringLiteral("#F0FDF4"), QStringLiteral("#BBF7D0"), 82);
        collect->setParent(host);
        collect->setObjectName(QStringLiteral("instQuickCollect"));
        connect(collect, &QPushButton::clicked, this, [this, contractId] { collectContract(contractId); });
        row->addWidget(collect);
    }

    auto* menu = new QMenu(host);
    menu->addAction(QStringLiteral("👁   View Invoice"), this, [this, contractId] { viewContract(contractId); });
    QAction* collectEntry = menu->addAction(QStringLiteral("💰   Installment Collection"), this,
                                            [this, contractId] { collectContract(contractId); });
    collectEntry->setEnabled(canCollect);
    // The gate follows setEnabled, so the row's own state cannot overwrite what the permission
    // check has set on the entry.
    gateAction(collectEntry, QStringLiteral("sales"), QStringLiteral("edit"));
    QAction* print =
        menu->addAction(QStringLiteral("🖨   Print Invoice"), this, [this, contractId] { printContract(contractId); });
    gateAction(print, QStringLiteral("sales"), QStringLiteral("print"));
    QAction* sms = menu->addAction(QStringLiteral("📩   Send SMS (বকেয়া কিস্তি)"), this,
                                   [this, contractId] { sendDueSms(contractId); });
    sms->setEnabled(canCollect);
    QAction* edit = menu->addAction(QStringLiteral("✏   Edit"), this, [this, contractId] { editContract(contractId); });
    gateAction(edit, QStringLiteral("sales"), QStringLiteral("edit"));
    menu->addSeparator();
    QAction* remove =
        menu->addAction(QStringLiteral("🗑   Delete"), this, [this, contractId] { deleteContract(contractId); });
    gateAction(remove, QStringLiteral("sales"), QStringLiteral("delete"));
    InstallmentAgreementUi::addAgreementMenu(menu, this, contractId);

    QPushButton* toggle = InstPage::toggleButton(menu, host);
    toggle->setObjectName(QStringLiteral("instRowActions"));
    row->addWidget(toggle);
    row->addStretch(1);
    return host;
}

void InstallmentWidget::viewContract(const QString& id)
{
    InstallmentDocs::showContractInvoice(this, id);
}

void InstallmentWidget::printContract(const QString& id)
{
    // The permission is checked again at the moment of printing, so the operation does not depend
    // on its caller having gated the menu entry.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("print")))
        return;
    InstallmentDocs::printContractInvoice(this, id);
}

void InstallmentWidget::collectContract(const QString& id)
{
    // The contract as it is now, not as the row was drawn: it may have been completed since.
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(id);
    if (contract.isEmpty())
        return;
    const QString status = InstPage::text(contract, "status");
    // Draft is tested ahead of the general check so that the user is told to confirm the sale,
    // rather than that nothing is outstanding.
    if (status == QLatin1String("Draft")) {
        Dialogs::information(this, QStringLiteral("Collection"),
                             QStringLiteral("This contract is still a Draft. Confirm the sale first."));
        return;
    }
    if (!InstPage::isCollectable(status, contract.value(QStringLiteral("outstanding")).toDouble())) {
        Dialogs::information(this, QStringLiteral("Collection"), QStringLiteral("Nothing is outstanding on this contract."));
        return;
    }
    openCollection(id);
}

void InstallmentWidget::editContract(const QString& id)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("edit")))
        return;
    // Read afresh, because the status chooses between two editors: a Draft is reopened in the
    // contract form, any other status goes to editConfirmedContract. An empty map means there is
    // no such contract to edit, and the call ends silently.
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(id);
    if (contract.isEmpty())
        return;
    if (InstPage::text(contract, "status") == QLatin1String("Draft")) {
        // The form page is requested first, then its customers and accounts are loaded, then the
        // contract's values are filled in. The page is switched to last, once it already shows the
        // contract.
        builtPage(InstPage::kFormPage);
        loadCustomers();
        reloadAccounts();
        fillFormFromContract(id);
        setPage(InstPage::kFormPage);
        return;
    }
    editConfirmedContract(id);
}

// Checks the permission, reads the contract, asks, and then removes the contract and its sale as
// one unit. The contract number, customer name and sale id all come from the map read before the
// deletion, since the record cannot supply them afterwards.
void InstallmentWidget::deleteContract(const QString& id)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("delete")))
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap contract = dm.getInstallmentContract(id);
    if (contract.isEmpty())
        return;
    const QString number = InstPage::text(contract, "contract_no");
    const QString question =
        QStringLiteral("Delete contract %1 (%2)?\nA confirmed contract can only be deleted if no installment was "
                       "collected and no down payment was posted; its sale invoice is reversed and stock restored.")
            .arg(number, InstPage::text(contract, "customer_name"));
    // No is the default button, so pressing Enter by reflex does not delete the contract.
    if (Dialogs::question(this, QStringLiteral("Delete Installment Contract"), question,
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;

    // A Draft that already carries its sale (an older file's, or another device's) takes the
    // sale with it, as the question says: the invoice is reversed and its stock restored in
    // the same transaction, or nothing changes at all.
    QString error;
    // Turns true only when the commit succeeds. A guard that did not start, a refused contract or
    // sale deletion and a failed commit all leave it false and end in the same warning.
    bool deleted = false;
    {
        // The inner block ends the guard's life before a dialog opens, so the transaction is not
        // held while the user reads a message.
        TransactionGuard tx(dm.database(), QStringLiteral("installment_contract_removal"));
        if (!tx.isActive()) {
            error = tx.error();
        } else if (dm.deleteInstallmentContract(id, &error)) {
            const QString saleId = InstPage::text(contract, "sale_id").trimmed();
            // A contract without a sale skips deleteSale and goes straight to the commit; with
            // one, a failed deleteSale means that the commit is not reached.
            if (saleId.isEmpty() || dm.deleteSale(saleId, &error)) {
                deleted = tx.commit();
                if (!deleted)
                    error = tx.error();
            }
        }
    }
    if (!deleted) {
        Dialogs::warning(this, QStringLiteral("Delete failed"), error.isEmpty() ? dm.lastError() : error);
        return;
    }
    // The collection page must not keep pointing at a contract that is gone, so its id is
    // forgotten before afterContractChanged runs.
    if (collectContractId == id)
        collectContractId.clear();
    Dialogs::information(this, QStringLiteral("Deleted"), QStringLiteral("Contract %1 was deleted.").arg(number));
    afterContractChanged();
}
