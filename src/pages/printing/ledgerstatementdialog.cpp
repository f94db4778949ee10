/*
 * Shows a print dialog for a ready-made HTML page and sends the page to the chosen printer, with a
 * warning if printing fails. An optional process-wide observer is handed the page first.
 */
#include "pages/printing/ledgerstatementdialog.h"

#include "printing/printoutcome.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"

#include <QPrintDialog>
#include <QPrinter>

namespace LedgerPrint {

namespace {
// Function-local static, built on first use, so a call during static initialisation still finds a
// constructed object. setStatementObserver assigns through the returned reference.
StatementObserver& statementObserver()
{
    static StatementObserver observer;
    return observer;
}
} // namespace

void setStatementObserver(StatementObserver observer)
{
    statementObserver() = std::move(observer);
}

void printHtml(QWidget* parent, const QString& html, const QString& dialogTitle, const QString& documentName)
{
    if (statementObserver())
        statementObserver()(html, dialogTitle);
    QPrinter printer(QPrinter::HighResolution);
    PrintUtil::nameDocument(printer, documentName.isEmpty() ? dialogTitle : documentName);
    printer.setPageSize(QPageSize(QPageSize::A4));
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(dialogTitle);
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, 10);
    QString why;
    if (!PrintOutcome::succeeded(printer, &why))
        Dialogs::warning(parent, QStringLiteral("Print"), why);
}

} // namespace LedgerPrint
