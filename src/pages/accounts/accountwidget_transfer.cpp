// The Fund Transfer dialog: money moved between two accounts of the branch, both legs
// posted by the data layer in one transaction.

#include "pages/shared/listpagekit.h"
#include "pages/accounts/accountwidget.h"

#include "data/databasemanager.h"
#include "data/money/fundtransfer.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// A document larger than this is refused; exactly this size is accepted.
constexpr qint64 kTransferDocumentMaxBytes = 5 * 1024 * 1024;

// The account's name from its combo caption "<name>  (<balance>)".
QString transferAccountCaptionName(const QString& caption)
{
    // Cuts at the first double space followed by a bracket, so a bracket after a single space
    // stays in the name: "Cash (Shop)  (500.00)" gives "Cash (Shop)". A caption without that mark
    // is returned whole, trimmed.
    const int cut = caption.indexOf(QStringLiteral("  ("));
    return (cut >= 0 ? caption.left(cut) : caption).trimmed();
}

// The choices depend on the source account, so the list is emptied and read again on each change,
// and an earlier destination choice is not carried over. With no source account the lookup is made
// with id 0.
void rebuildTransferDestinations(QComboBox* from, QComboBox* to)
{
    to->clear();
    const int fromId = from->count() > 0 ? from->currentData().toInt() : 0;
    const auto accounts = FundTransfer::destinationAccounts(fromId);
    for (const auto& account : accounts)
        UiStyle::addAccountChoice(to, account.first, account.second);
}

} // namespace

void AccountWidget::showFundTransferDialog(int fromAccountId, const QString& fromAccountName)
{
    // The dialog shows the name from the combo box entry, found by id, so the passed name is not
    // needed.
    Q_UNUSED(fromAccountName)
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("create")))
        return;
    // Lives on the stack and runs modally, so its child widgets and the locals captured by the
    // handlers below last until this method returns.
    QDialog dlg(this);
    dlg.setWindowTitle(QStringLiteral("Fund Transfer"));
    dlg.setMinimumWidth(500);
    auto* outer = new QVBoxLayout(&dlg);
    outer->setSpacing(12);
    outer->setContentsMargins(20, 16, 20, 16);
    auto* form = new QFormLayout;
    form->setVerticalSpacing(10);

    auto* from = new QComboBox(&dlg);
    from->setObjectName(QStringLiteral("transferFrom"));
    AccountCategories::fillAccountCombo(from);
    // If the account is not among the choices, the combo box keeps the selection it had after
    // filling.
    if (const int index = from->findData(fromAccountId, Qt::UserRole, Qt::MatchExactly); index >= 0)
        from->setCurrentIndex(index);
    auto* to = new QComboBox(&dlg);
    to->setObjectName(QStringLiteral("transferTo"));
    // Called by hand once, because the signal is connected only on the next line and the selection
    // made above did not trigger it.
    rebuildTransferDestinations(from, to);
    connect(from, &QComboBox::currentIndexChanged, &dlg, [from, to] { rebuildTransferDestinations(from, to); });
    QDoubleSpinBox* amount = AccountTableKit::amountField(&dlg, QStringLiteral("transferAmount"));
    QDateEdit* date = AccountTableKit::todayField(&dlg, QStringLiteral("transferDate"));
    auto* note = new QTextEdit(&dlg);
    note->setObjectName(QStringLiteral("transferNote"));
    note->setPlaceholderText(QStringLiteral("Optional note (why transferring...)"));
    note->setMaximumHeight(70);
    // Formatted text pasted into the note is reduced to plain text.
    note->setAcceptRichText(false);
    auto* fileRow = new QHBoxLayout;
    auto* browse = new QPushButton(QStringLiteral("Browse..."), &dlg);
    browse->setObjectName(QStringLiteral("transferBrowse"));
    auto* fileLabel = new QLabel(QStringLiteral("No file selected"), &dlg);
    fileLabel->setObjectName(QStringLiteral("transferFile"));
    fileLabel->setStyleSheet(QStringLiteral("color:#64748b;"));
    fileRow->addWidget(browse);
    fileRow->addWidget(fileLabel, 1);
    auto* hint = new QLabel(
        QStringLiteral("Max File size: 5MB  |  Allowed: .pdf, .csv, .zip, .doc, .docx, .jpeg, .jpg, .png"), &dlg);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#94a3b8; font-size:11px;"));
    form->addRow(QStringLiteral("Transfer from: *"), from);
    form->addRow(QStringLiteral("Transfer To: *"), to);
    form->addRow(QStringLiteral("Amount: *"), amount);
    form->addRow(QStringLiteral("Date: *"), date);
    form->addRow(QStringLiteral("Note:"), note);
    form->addRow(QStringLiteral("Attach Document:"), fileRow);
    form->addRow(QString(), hint);
    outer->addLayout(form);

    QPushButton* submit = AccountTableKit::addCloseSubmitRow(&dlg, outer);
    ListPageKit::compactFields(&dlg);

    // Shared by the browse and submit handlers, both of which capture it by reference. It stays
    // empty when no document is chosen.
    QString documentPath;
    connect(browse, &QPushButton::clicked, &dlg, [&dlg, &documentPath, fileLabel] {
        const QString path = Dialogs::getOpenFileName(
            &dlg, QStringLiteral("Select Document"), QString(),
            QStringLiteral("Documents (*.pdf *.csv *.zip *.doc *.docx *.jpeg *.jpg *.png)"));
        // Cancelling the file picker keeps a document chosen earlier.
        if (path.isEmpty())
            return;
        // The limit works out at 5242880 bytes. A file above it is refused before the path is
        // stored, so the earlier choice and its label stay in step.
        if (QFileInfo(path).size() > kTransferDocumentMaxBytes) {
            Dialogs::warning(&dlg, QStringLiteral("File too large"), QStringLiteral("Maximum file size is 5 MB."));
            return;
        }
        documentPath = path;
        fileLabel->setText(QFileInfo(path).fileName());
    });
    connect(submit, &QPushButton::clicked, &dlg, [&] {
        FundTransfer::Request request;
        // An empty combo box gives id 0. The request is not checked here; the data layer judges it
        // and reports back through the result.
        request.fromAccountId = from->count() > 0 ? from->currentData().toInt() : 0;
        request.toAccountId = to->count() > 0 ? to->currentData().toInt() : 0;
        request.amount = amount->value();
        request.date = date->date();
        request.note = note->toPlainText();
        request.attachmentPath = documentPath;
        const FundTransfer::Result result = FundTransfer::transfer(request);
        // On failure the dialog stays open with its fields as entered, so the user can correct
        // them and submit again. The failure kind selects only the title; the text comes from the
        // result.
        if (!result.ok()) {
            const QString title = result.failure == FundTransfer::Failure::Validation ? QStringLiteral("Validation")
                : result.failure == FundTransfer::Failure::InsufficientBalance ? QStringLiteral("Insufficient Balance")
                                                                               : QStringLiteral("Transfer failed");
            Dialogs::warning(&dlg, title, result.message);
            return;
        }
        // Closes the form before the success message appears. The combo boxes can still be read
        // for that message, since dlg is not destroyed until the method ends.
        dlg.accept();
        // The amount comes from the submitted request with two decimals, and the names are cut
        // from the captions so that balances read before the transfer are not shown.
        Dialogs::information(&dlg, QStringLiteral("Success"),
                             QStringLiteral("\u09F3 %1 transferred from %2 to %3.")
                                 .arg(QString::number(request.amount, 'f', 2),
                                      transferAccountCaptionName(from->currentText()),
                                      transferAccountCaptionName(to->currentText())));
    });
    // Accepted is reached only through a transfer that succeeded, so closing the dialog any other
    // way leaves the page as it was.
    if (Dialogs::exec(&dlg) == QDialog::Accepted)
        refreshLater();
}
