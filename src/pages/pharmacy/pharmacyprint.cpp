#include "pages/pharmacy/pharmacyprint.h"

#include "printing/printutil.h"

#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QTextDocument>

namespace PharmacyPrint {

bool setUpPage(QPrinter& printer, Pharmacy::PaperSize paper)
{
    if (paper == Pharmacy::Thermal80 || paper == Pharmacy::Thermal58)
        return PrintUtil::applyCustomPaper(printer, paper == Pharmacy::Thermal58 ? 58.0 : 80.0, 297.0, 2.0);
    printer.setFullPage(false);
    return printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                             QMarginsF(10, 2, 10, 2), QPageLayout::Millimeter,
                                             QMarginsF(0, 0, 0, 0)));
}

void paint(QPrinter* printer, const QString& html)
{
    if (!printer)
        return;
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    // Measured at the application's font resolution and printed scaled to the paper, so
    // the pixel sizes the page states come out at their size on paper.
    doc.setPageSize(PrintUtil::layoutPageSize(printer->pageLayout().paintRect(QPageLayout::Millimeter).size()));
    doc.print(printer);
}

} // namespace PharmacyPrint
