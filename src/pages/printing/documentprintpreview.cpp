/*
 * Shows a finished HTML page in a modal dialog, from which it can be printed or saved as a test
 * PDF. printHtml() settles the paper once and gives the same Paper to the preview window and to
 * both output buttons. Both outputs end in printOn(), so a test PDF is laid out by the same calls
 * as a real print.
 */
#include "pages/printing/documentprinthelper.h"
#include "pages/printing/documentprintmodel.h"

#include "printing/printutil.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace DocumentPrintHelper {

namespace {

// Lengths are in millimetres. For a sheet, `thermal` is false and the two lengths are not used.
struct Paper
{
    bool thermal = false;
    double widthMm = 0;
    double marginLR = 2;
};

// Expects a printer whose target is already chosen, a PDF file or a device; the page size and
// layout are left to PrintUtil.
void printOn(QPrinter& printer, const QString& html, const Paper& paper)
{
    if (paper.thermal)
        PrintUtil::printHtmlOnRoll(printer, html, paper.widthMm, paper.marginLR, 3);
    else
        PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, 8);
}

void saveTestPdf(QDialog* dlg, const QString& documentName, const QString& html, const Paper& paper)
{
    // The document's own name in the documents folder: a bare name landed in the program's
    // working folder, and the same name every time put the second document over the first.
    const QString path = Dialogs::getSaveFileName(dlg, QStringLiteral("Save test PDF"),
                                                  PrintUtil::freshPdfPath(documentName), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // The PDF engine fails silently on a path it cannot write; find out before printing.
    QFile probe(path);
    // This has to be read before open(), because opening for writing creates the file. Without it
    // the code below could not tell its own empty probe from a file the user chose to replace.
    const bool existed = probe.exists();
    if (!probe.open(QIODevice::WriteOnly)) {
        Dialogs::warning(dlg, QStringLiteral("Save PDF (Test)"),
                         QStringLiteral("Could not write the PDF file:\n%1\n%2").arg(path, probe.errorString()));
        return;
    }
    probe.close();
    // Removes just the file the probe itself created, so that a failed print leaves no empty file
    // behind from this test.
    if (!existed)
        probe.remove();
    {
        // The inner scope destroys the printer before the file is measured and opened.
        QPrinter printer(QPrinter::HighResolution);
        PrintUtil::setupPdfPrinter(printer, path);
        printOn(printer, html, paper);
    }
    // A missing file also has size 0, so this catches both no file and an empty one. Old content
    // cannot hide a failure, since the probe has already emptied an existing file.
    if (QFileInfo(path).size() <= 0) {
        Dialogs::warning(dlg, QStringLiteral("Save PDF (Test)"),
                         QStringLiteral("Could not write the PDF file:\n%1").arg(path));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Prints after the user accepts the print dialog; cancelling returns to the preview with nothing
// printed.
void printOnPrinter(QDialog* dlg, const QString& title, const QString& documentName, const QString& html,
                    const Paper& paper)
{
    QPrinter printer(QPrinter::HighResolution);
    PrintUtil::nameDocument(printer, documentName);
    printer.setFullPage(false);
    if (paper.thermal) {
        // Only what the print dialog shows; the roll is fitted to the content when printed.
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(paper.widthMm, 297), QPageSize::Millimeter),
                                          QPageLayout::Portrait,
                                          QMarginsF(paper.marginLR, 3, paper.marginLR, 3), QPageLayout::Millimeter,
                                          QMarginsF(0, 0, 0, 0)));
    } else {
        printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(8, 8, 8, 8),
                                          QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0)));
    }
    // The dialog works on this same printer object, so the printer and options picked there are in
    // force when printOn() runs.
    QPrintDialog pd(&printer, dlg);
    pd.setWindowTitle(paper.thermal ? QStringLiteral("Print %1 (%2mm)").arg(title, QString::number(paper.widthMm))
                                    : QStringLiteral("Print ") + title);
    if (Dialogs::exec(&pd) != QDialog::Accepted)
        return;
    printOn(printer, html, paper);
}

} // namespace

void printHtml(QWidget* parent, const QString& title, const QString& html, const QString& documentName)
{
    // A blank document name falls back to the window title, so the print job and the suggested
    // file have a name.
    const QString name = documentName.trimmed().isEmpty() ? title : documentName.trimmed();
    // The page builders return an empty text for a document they cannot print, and this is where
    // the user is told.
    if (html.trimmed().isEmpty()) {
        Dialogs::warning(parent, QStringLiteral("Print"),
                         QStringLiteral("Document not found or it has no saved line items."));
        return;
    }
    // The page says which paper it was laid out for (a reprint may follow its saved
    // settings); other HTML follows today's setting.
    const detail::PaperInfo info = detail::paperOfPage(html).value_or(detail::paperInfo());
    Paper paper;
    paper.thermal = info.thermal;
    paper.widthMm = info.widthMm;
    // Computed for a sheet as well, where the width is 0; only the roll branches read the result.
    paper.marginLR = PrintUtil::thermalSideMarginMm(info.widthMm);

    QDialog dlg(parent);
    dlg.setWindowTitle(title);
    dlg.resize(paper.thermal ? QSize(380, 640) : QSize(820, 700));
    auto* root = new QVBoxLayout(&dlg);
    root->setContentsMargins(8, 6, 8, 6);
    root->setSpacing(6);
    auto* view = new QTextBrowser(&dlg);
    // With both switches off, clicking a link in the page neither opens a browser nor replaces the
    // preview.
    view->setOpenExternalLinks(false);
    view->setOpenLinks(false);
    view->setHtml(html);
    root->addWidget(view, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    // Buttons are added to the row as they are created, so the order of the calls is their order
    // from left to right.
    const auto button = [&](const QString& text, const char* objectName, int minWidth) {
        auto* b = new QPushButton(text, &dlg);
        b->setObjectName(QLatin1String(objectName));
        b->setFixedHeight(34);
        b->setMinimumWidth(minWidth);
        row->addWidget(b);
        return b;
    };
    QPushButton* save = button(QStringLiteral("Save PDF (Test)"), "btnSecondary", 130);
    QPushButton* print = button(QStringLiteral("\U0001F5A8  Print"), "btnPrimary", 130);
    QPushButton* close = button(QStringLiteral("Close"), "btnSecondary", 90);
    root->addLayout(row);
    dlg.setStyleSheet(UiStyle::buttons() + UiStyle::fields());

    QDialog* d = &dlg;
    QObject::connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
    // Name, page and paper are captured by value. The dialog is captured as a pointer, which holds
    // because it lives on this stack frame until exec() returns. Saving or printing does not close
    // it, so the user can do both from one preview.
    QObject::connect(save, &QPushButton::clicked, &dlg, [d, name, html, paper] { saveTestPdf(d, name, html, paper); });
    QObject::connect(print, &QPushButton::clicked, &dlg,
                     [d, title, name, html, paper] { printOnPrinter(d, title, name, html, paper); });
    Dialogs::exec(&dlg);
}

void printSaleReturn(QWidget* parent, const QString& returnId)
{
    printHtml(parent, QStringLiteral("Sale Return"), saleReturnHtml(returnId), QStringLiteral("Sale Return ") + returnId);
}

void printPurchaseReturn(QWidget* parent, const QString& returnId)
{
    printHtml(parent, QStringLiteral("Purchase Return"), purchaseReturnHtml(returnId),
              QStringLiteral("Purchase Return ") + returnId);
}

} // namespace DocumentPrintHelper
