// The installment documents for a chosen paper, and their way onto a printer.

#include "printing/installmentdocs_p.h"

#include "printing/printoutcome.h"
#include "printing/printutil.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

namespace InstallmentDocs {

namespace {

// Turns a contract or payment id into finished HTML and sends such HTML to a printer. Each HTML
// builder first fills a view from the id, stops with an empty string if that fails, and only then
// loads the shop block and picks the roll or the page renderer. The page setup and the printing
// share the sizes below, so the dialog opens on the same margins that are printed.
constexpr double kInstDocSheetMarginMm = 8;
constexpr double kInstDocRollMm = 80;
constexpr double kInstDocRollTopBottomMm = 3;

} // namespace

QString contractInvoiceHtml(const QString& contractId, Paper paper)
{
    ContractView view;
    if (!loadContract(contractId, view))
        return QString();
    const bool roll = paper == Paper::Thermal80;
    // The number is the logo side asked of loadShop, smaller for the roll. A5 is not the roll, so
    // it takes the larger logo and the A4 layout.
    const Shop shop = loadShop(roll ? 48 : 64);
    return roll ? contractInvoiceThermal(shop, view) : contractInvoiceA4(shop, view);
}

QString collectionReceiptHtml(const QString& paymentId, Paper paper)
{
    ReceiptView view;
    if (!loadReceipt(paymentId, view))
        return QString();
    const bool roll = paper == Paper::Thermal80;
    const Shop shop = loadShop(roll ? 40 : 56);
    return roll ? receiptThermal(shop, view) : receiptBoxed(shop, view);
}

bool shopUsesThermal()
{
    return setting(QStringLiteral("invoice_type"), QStringLiteral("a4")) == QLatin1String("thermal80");
}

Paper defaultInvoicePaper()
{
    return shopUsesThermal() ? Paper::Thermal80 : Paper::A4;
}

Paper defaultReceiptPaper()
{
    return shopUsesThermal() ? Paper::Thermal80 : Paper::A5;
}

QList<QPair<QString, Paper>> invoicePaperChoices()
{
    return {{QStringLiteral("A4 Invoice"), Paper::A4}, {QStringLiteral("Thermal 80mm"), Paper::Thermal80}};
}

QList<QPair<QString, Paper>> receiptPaperChoices()
{
    return {{QStringLiteral("Small slip (80mm)"), Paper::Thermal80},
            {QStringLiteral("A5 receipt"), Paper::A5},
            {QStringLiteral("A4 receipt"), Paper::A4}};
}

int previewWidth(Paper paper)
{
    switch (paper) {
    case Paper::Thermal80:
        return 400;
    case Paper::A5:
        return 640;
    case Paper::A4:
        break;
    }
    // A4 leaves the switch and lands here.
    return 840;
}

void preparePrinter(QPrinter& printer, Paper paper)
{
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Portrait);
    if (paper == Paper::Thermal80) {
        const double side = PrintUtil::thermalSideMarginMm(kInstDocRollMm);
        printer.setPageSize(QPageSize(QSizeF(kInstDocRollMm, 297), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
        // The margins follow the page size because Qt checks them against the page that is current
        // at that moment.
        printer.setPageMargins(QMarginsF(side, kInstDocRollTopBottomMm, side, kInstDocRollTopBottomMm),
                               QPageLayout::Millimeter);
        return;
    }
    const double m = kInstDocSheetMarginMm;
    printer.setPageSize(QPageSize(paper == Paper::A5 ? QPageSize::A5 : QPageSize::A4));
    printer.setPageMargins(QMarginsF(m, m, m, m), QPageLayout::Millimeter);
}

bool printOn(QPrinter& printer, const QString& html, Paper paper, QString* why)
{
    // Only the roll case can clear this; the sheet cases report nothing back and rely on the
    // outcome check below.
    bool paperTaken = true;
    switch (paper) {
    case Paper::Thermal80:
        paperTaken = PrintUtil::printHtmlOnRoll(printer, html, kInstDocRollMm, PrintUtil::thermalSideMarginMm(kInstDocRollMm),
                                                kInstDocRollTopBottomMm);
        break;
    case Paper::A5:
        PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A5, kInstDocSheetMarginMm);
        break;
    case Paper::A4:
        PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, kInstDocSheetMarginMm);
        break;
    }
    // Asked before the paper result, so when both went wrong the user reads the printer's own
    // failure and not the width message.
    if (!PrintOutcome::succeeded(printer, why))
        return false;
    if (!paperTaken) {
        if (why)
            *why = PrintUtil::paperMismatchText(printer, kInstDocRollMm, 0);
        return false;
    }
    return true;
}

} // namespace InstallmentDocs
