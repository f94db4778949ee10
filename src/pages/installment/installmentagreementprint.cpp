/*
 * Takes an agreement by contract id to one of three outputs, with paintAgreement drawing the pages
 * for preview and paper, and exportAgreementPdfToFile writing the PDF. Preview and print first
 * look the agreement up and stop with a message when there is none. All three outputs name the
 * document after the contract number. Nothing is kept between calls, so each one reads the
 * contract again.
 */
#include "pages/installment/installmentagreementprint.h"

#include "data/databasemanager.h"
#include "data/installment/installmentagreements.h"
#include "printing/printoutcome.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"

#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace InstallmentAgreementDocs {

namespace {

bool agreementExistsOrSay(QWidget* parent, const QString& contractId)
{
    if (!InstallmentAgreementDb::agreementForContract(contractId).isEmpty())
        return true;
    Dialogs::information(parent, QStringLiteral("Agreement"), QStringLiteral("Agreement has not been created yet."),
                         QMessageBox::Ok);
    return false;
}

// A contract numbered 15 gives "Agreement_15". If the lookup returns no contract_no, only
// "Agreement_" is left.
QString agreementDocumentName(const QString& contractId)
{
    return QStringLiteral("Agreement_%1").arg(
        DatabaseManager::instance().getInstallmentContract(contractId).value(QStringLiteral("contract_no")).toString());
}

} // namespace

void agreementPreview(QWidget* parent, const QString& contractId)
{
    if (!agreementExistsOrSay(parent, contractId))
        return;
    auto* printer = new QPrinter(QPrinter::HighResolution);
    printer->setDocName(agreementDocumentName(contractId));
    auto* preview = new QPrintPreviewDialog(printer, parent);
    preview->setObjectName(QStringLiteral("agreementPreview"));
    preview->setAttribute(Qt::WA_DeleteOnClose);
    preview->setWindowTitle(QStringLiteral("Installment Agreement"));
    preview->resize(900, 1000);
    // The dialog does not own a printer passed to it. QObject emits destroyed after the dialog's
    // own destructor has run, so the printer outlives every use the dialog makes of it.
    QObject::connect(preview, &QObject::destroyed, [printer] { delete printer; });
    const QString id = contractId;
    // Painting happens after this function has returned, so the lambda holds its own copy of the
    // id, not the reference parameter.
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [id](QPrinter* target) { paintAgreement(*target, id); });
    preview->setWindowModality(Qt::WindowModal);
    preview->show();
}

bool printAgreement(QWidget* parent, const QString& contractId)
{
    if (!agreementExistsOrSay(parent, contractId))
        return false;
    QPrinter printer(QPrinter::HighResolution);
    PrintUtil::nameDocument(printer, agreementDocumentName(contractId));
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Agreement"));
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return false;
    const PaintResult painted = paintAgreement(printer, contractId);
    QString why;
    if (!painted.painted) {
        why = QStringLiteral("The printer \"%1\" could not be started; nothing was printed.")
                  .arg(printer.printerName().isEmpty() ? QStringLiteral("(PDF)") : printer.printerName());
    }
    // The order matters: when painting failed, the short circuit skips PrintOutcome::succeeded, so
    // `why` keeps the text set above. Otherwise that call gets `why` to fill in.
    if (!painted.painted || !PrintOutcome::succeeded(printer, &why)) {
        Dialogs::warning(parent, QStringLiteral("Agreement"), why, QMessageBox::Ok);
        return false;
    }
    return true;
}

bool exportAgreementPdf(QWidget* parent, const QString& contractId, const QString& pathIn)
{
    QString path = pathIn;
    if (path.isEmpty()) {
        // The documents folder, never a file already there: a bare name would land in the
        // program's working folder.
        path = Dialogs::getSaveFileName(parent, QStringLiteral("Export Agreement PDF"),
                                        PrintUtil::freshPdfPath(agreementDocumentName(contractId)),
                                        QStringLiteral("PDF (*.pdf)"));
        // An empty path from the file dialog means the user cancelled, so nothing is written.
        if (path.isEmpty())
            return false;
    }
    QString err;
    if (!exportAgreementPdfToFile(contractId, path, &err)) {
        Dialogs::warning(parent, QStringLiteral("Agreement"), err, QMessageBox::Ok);
        return false;
    }
    return true;
}

} // namespace InstallmentAgreementDocs
