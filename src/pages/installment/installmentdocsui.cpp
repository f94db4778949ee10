/*
 * Previews and prints two installment documents, the contract invoice and the collection receipt,
 * through one dialog and one print routine they share. The show functions read the record first,
 * to refuse one that is not there and to title the window, then pass the dialog a builder that
 * holds the record's id and turns a paper into HTML. The dialog calls that builder for the first
 * view, after a paper change and again for printing. The print functions skip both the record
 * check and the preview, and rely on blank HTML to tell that there is nothing to print.
 */
#include "pages/installment/installmentdocsui.h"

#include "data/databasemanager.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <functional>

namespace InstallmentDocs {

namespace {

using InstDocBuilder = std::function<QString(Paper)>;

// Ends without output in three cases: blank HTML, a cancelled print dialog, or a refusal from
// printOn. The cancel is silent, the other two show a warning.
void printHtmlDoc(QWidget* parent, const QString& html, Paper paper, const QString& title)
{
    if (html.trimmed().isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Print"), QStringLiteral("Document not found."), QMessageBox::Ok);
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The name and paper are set before the print dialog is built on this printer, so it opens
    // with both in place. printOn later gets the same paper again, because the HTML was laid out
    // for it.
    PrintUtil::nameDocument(printer, title);
    preparePrinter(printer, paper);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(title);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    QString why;
    if (!printOn(printer, html, paper, &why))
        Dialogs::warning(parent, QStringLiteral("Print"), why, QMessageBox::Ok);
}

// Blocks until the preview is closed. The dialog is on the stack, and the handlers that refer to
// it are connected with it as context, so they cannot run after it is gone.
void previewInstallmentDoc(QWidget* parent, const QString& windowTitle, const QList<QPair<QString, Paper>>& choices,
                           Paper initial, const InstDocBuilder& build)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("installmentDocPreview"));
    dialog.setWindowTitle(windowTitle);
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(10, 8, 10, 8);
    root->setSpacing(8);

    auto* top = new QHBoxLayout;
    auto* paperLabel = new QLabel(QStringLiteral("Paper:"), &dialog);
    paperLabel->setStyleSheet(QStringLiteral("QLabel { color:#475569; font-weight:600; }"));
    auto* paperBox = new QComboBox(&dialog);
    paperBox->setObjectName(QStringLiteral("paperCombo"));
    paperBox->setMinimumWidth(170);
    // Stays 0, the first paper offered, when `initial` is not among the choices. With three
    // choices and `initial` equal to the third, it ends as 2.
    int current = 0;
    for (int i = 0; i < choices.size(); ++i) {
        // The paper travels as an int in the item's data; currentPaper casts it back, so the order
        // and wording of the choices can change freely.
        paperBox->addItem(choices.at(i).first, int(choices.at(i).second));
        if (choices.at(i).second == initial)
            current = i;
    }
    paperBox->setCurrentIndex(current);
    top->addWidget(paperLabel);
    top->addWidget(paperBox);
    top->addStretch();
    root->addLayout(top);

    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(QStringLiteral("documentBrowser"));
    browser->setOpenExternalLinks(false);
    // A click on a link must not make the browser load another page in place of the document.
    browser->setOpenLinks(false);
    browser->setStyleSheet(QStringLiteral("QTextBrowser { background:#ffffff; border:1px solid #e2e8f0; }"));
    root->addWidget(browser, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    auto* printButton = new QPushButton(QStringLiteral("🖨  Print"), &dialog);
    printButton->setObjectName(QStringLiteral("btnPrimary"));
    printButton->setFixedHeight(34);
    printButton->setMinimumWidth(130);
    auto* closeButton = new QPushButton(QStringLiteral("Close"), &dialog);
    closeButton->setObjectName(QStringLiteral("btnSecondary"));
    closeButton->setFixedHeight(34);
    closeButton->setMinimumWidth(90);
    bottom->addWidget(printButton);
    bottom->addWidget(closeButton);
    root->addLayout(bottom);
    dialog.setStyleSheet(UiStyle::fields() + UiStyle::buttons());

    const auto currentPaper = [paperBox] { return Paper(paperBox->currentData().toInt()); };
    // Each paper change reads the document again, so the preview shows what printing it now
    // would give.
    const auto render = [&dialog, browser, currentPaper, build] {
        const Paper paper = currentPaper();
        browser->setHtml(build(paper));
        // The width follows the chosen paper while the height goes back to 700, so a size the user
        // dragged is lost at the next paper change.
        dialog.resize(previewWidth(paper), 700);
    };
    render();
    // Connected after the initial index is set and the first render is done, so opening the dialog
    // builds the document once, not twice.
    QObject::connect(paperBox, &QComboBox::currentIndexChanged, &dialog, [render](int) { render(); });
    QObject::connect(printButton, &QPushButton::clicked, &dialog, [&dialog, currentPaper, build, windowTitle] {
        const Paper paper = currentPaper();
        // Builds the HTML anew for the paper selected at the click. The preview is the parent, so
        // the print dialog and its warnings open over it, and it stays open afterwards.
        printHtmlDoc(&dialog, build(paper), paper, windowTitle);
    });
    QObject::connect(closeButton, &QPushButton::clicked, &dialog, &QDialog::accept);
    Dialogs::exec(&dialog);
}

} // namespace

void showContractInvoice(QWidget* parent, const QString& contractId)
{
    const QVariantMap contract = DatabaseManager::instance().getInstallmentContract(contractId);
    if (contract.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Invoice"), QStringLiteral("Contract not found."), QMessageBox::Ok);
        return;
    }
    const QString id = contractId;
    // The record read above gives only the title. The builder captures the id by value and fetches
    // the content itself.
    previewInstallmentDoc(parent, QStringLiteral("Installment Invoice ") + contract.value(QStringLiteral("contract_no")).toString(),
                          invoicePaperChoices(), defaultInvoicePaper(),
                          [id](Paper paper) { return contractInvoiceHtml(id, paper); });
}

void showCollectionReceipt(QWidget* parent, const QString& paymentId)
{
    const QVariantMap payment = DatabaseManager::instance().getInstallmentPayment(paymentId);
    if (payment.isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Receipt"), QStringLiteral("Receipt not found."), QMessageBox::Ok);
        return;
    }
    const QString id = paymentId;
    previewInstallmentDoc(parent, QStringLiteral("Collection Receipt ") + payment.value(QStringLiteral("receipt_no")).toString(),
                          receiptPaperChoices(), defaultReceiptPaper(),
                          [id](Paper paper) { return collectionReceiptHtml(id, paper); });
}

void printContractInvoice(QWidget* parent, const QString& contractId)
{
    // Read once and used for both the layout and the printer, so the two cannot disagree.
    const Paper paper = defaultInvoicePaper();
    printHtmlDoc(parent, contractInvoiceHtml(contractId, paper), paper, QStringLiteral("Print Installment Invoice"));
}

void printCollectionReceipt(QWidget* parent, const QString& paymentId)
{
    const Paper paper = defaultReceiptPaper();
    printHtmlDoc(parent, collectionReceiptHtml(paymentId, paper), paper, QStringLiteral("Print Collection Receipt"));
}

} // namespace InstallmentDocs
