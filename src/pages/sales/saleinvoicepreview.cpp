/*
 * Shows a stored sale as an invoice in a modal dialog and lets the user print it or save it as
 * PDF. open() gathers the sale, its lines, settings, dues and returns into one SaleInvoiceInput
 * and turns that into HTML; modernA4() or the pharmacy invoice may then replace the page. The
 * finished HTML and a small Paper value are what both buttons work from, so the preview, the PDF
 * and the print share the same text. savePdf() and printOnPrinter() each set up a printer and meet
 * again in printOn().
 */
#include "pages/sales/saleinvoicepreview.h"

#include "auth/employeeutil.h"
#include "data/databasemanager.h"
#include "data/sales/salereturnedsums.h"
#include "pages/sales/saleinvoicehtml.h"
#include "pharmacy/pharmacydocs.h"
#include "printing/barcode39.h"
#include "printing/invoicesettings.h"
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

#include <algorithm>
#include <cmath>

// The shared modern A4 template, where this build has it.
#include "pages/printing/a4invoicetemplate.h"

namespace {

// Maps the input onto the shared A4 template's document and returns its HTML. Amounts come from
// the stored sale and its lines, while contact details the sale does not hold are read from the
// customer's record as it is now.
QString modernA4(const SaleInvoiceInput& in)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap& sale = in.sale;
    const QString customerId = sale.value(QStringLiteral("customer_id")).toString();
    // A sale without a customer id makes no lookup; the empty map then leaves email and address
    // blank below.
    const QVariantMap customer = customerId.isEmpty() ? QVariantMap() : db.getCustomer(customerId);
    A4Invoice::Doc md;
    md.invoiceNo = in.saleId;
    // Keeps the first ten characters, which drops a time of day stored after a yyyy-MM-dd date.
    md.date = sale.value(QStringLiteral("sale_date")).toString().left(10);
    md.heading = QStringLiteral("Invoice Number");
    md.barcodeUri = in.barcodeUri;
    md.logoUri = in.logoUri;
    md.partyLabel = QStringLiteral("Invoice To:");
    md.partyName = sale.value(QStringLiteral("customer_name")).toString().trimmed();
    if (md.partyName.isEmpty())
        md.partyName = QStringLiteral("Walk-in Customer");
    // The phone written on the sale wins; the customer record only fills in when the sale has
    // none.
    md.partyMobile = sale.value(QStringLiteral("customer_phone")).toString().trimmed();
    if (md.partyMobile.isEmpty() && !customerId.isEmpty())
        md.partyMobile = customer.value(QStringLiteral("phone")).toString().trimmed();
    md.partyEmail = customer.value(QStringLiteral("email")).toString().trimmed();
    md.partyAddress = customer.value(QStringLiteral("address")).toString().trimmed();
    // A key missing from the settings gives an empty string here, with no default. open() has
    // already put a value or its default under each key asked for below.
    const auto set = [&in](const char* key) { return in.settings.value(QLatin1String(key)); };
    md.shopName = set("shop_name");
    md.shopSub = set("shop_sub");
    md.shopPhone = set("shop_phone");
    md.shopEmail = set("shop_email");
    md.shopTax = set("shop_tax");
    md.shopAddress = set("shop_address");
    md.website = set("website");
    md.currency = set("currency");
    // The sale as stored: its lines at their amounts, its discount, tax, returns and paid.
    const SaleInvoiceFigures f = saleInvoiceFigures(sale, in.customerTotalDue, in.returnedTotal, in.returnedTax);
    md.discount = f.discount;
    md.paid = f.paid;
    // SaleInvoiceFigures has no field for the due discount, so it is read from the sale itself.
    md.dueDiscount = sale.value(QStringLiteral("due_discount")).toDouble();
    // Hands over the totals as stored beside the lines. With a subtotal of 1000, discount 50 and
    // tax 20, invoiced is 970; after 100 returned and 500 paid, 370 is due if there was no due
    // discount.
    A4Invoice::Stored stored;
    stored.subtotal = f.subtotal;
    stored.tax = f.tax;
    stored.invoiced = f.invoiced;
    stored.returned = f.returned;
    stored.due = f.due;
    md.stored = stored;
    for (const QVariantMap& l : in.lines) {
        A4Invoice::Line line;
        line.name = l.value(QStringLiteral("item_name")).toString();
        // Quantity and price each prefer the figures in the unit the item was sold in, and fall
        // back to the plain ones when those are zero or absent. The two choices are made
        // separately, so a line needs both sale figures or neither to multiply correctly.
        const double saleQty = l.value(QStringLiteral("sale_qty")).toDouble();
        line.qty = saleQty > 0 ? saleQty : l.value(QStringLiteral("qty")).toDouble();
        const double salePrice = l.value(QStringLiteral("sale_unit_price")).toDouble();
        line.price = salePrice > 0 ? salePrice : l.value(QStringLiteral("unit_price")).toDouble();
        line.unit = l.value(QStringLiteral("sale_unit_short")).toString().trimmed();
        const double lineTotal = l.value(QStringLiteral("line_total")).toDouble();
        // A line total within 0.0001 of zero counts as not stored and becomes price times
        // quantity. At price 50 and quantity 3, a stored 140 stays 140 and gives a discount of 10
        // below, while a stored 0 becomes 150 with no discount. A total above 150 gives a discount
        // of 0, not a negative one.
        const double amount = std::abs(lineTotal) < 0.0001 ? line.price * line.qty : lineTotal;
        line.amount = amount;
        // Sale lines keep no discount of their own: it is what the line came to below its price.
        line.discount = std::max(0.0, A4Invoice::round2(line.price * line.qty - amount));
        double itemVat = 0; // the item's rate today is not what the sale charged
        A4Invoice::lookupItem(l.value(QStringLiteral("item_id")).toInt(), line.unit, itemVat);
        md.lines << line;
    }
    return A4Invoice::renderModern(md);
}

// What the print code needs to know about the paper, copied by value into the button handlers. The
// width counts only when thermal is set; otherwise the sheet is A4.
struct Paper
{
    bool thermal = false;
    double widthMm = 80;
};

// Prints the document on the roll or sheet; false when the printer reported an error.
bool printOn(QPrinter& printer, const QString& html, const Paper& paper)
{
    // The 3 and the 8 equal the page margins printOnPrinter() sets, and the roll's side margin
    // comes from the same function there; change them together.
    if (paper.thermal)
        PrintUtil::printHtmlOnRoll(printer, html, paper.widthMm, PrintUtil::thermalSideMarginMm(paper.widthMm), 3);
    else
        PrintUtil::printHtmlOnSheet(printer, html, QPageSize::A4, 8);
    // The state is read after printing, because that is when a failure of this job can show.
    return printer.printerState() != QPrinter::Error;
}

// Asks for a path, proves it writable, writes the PDF and opens it in the desktop's viewer.
// Cancelling ends it quietly; a failure before or after writing shows a warning and opens nothing.
void savePdf(QDialog* dialog, const QString& html, const Paper& paper, const QString& documentName)
{
    // The invoice's own name in the documents folder, never a file already there: a bare
    // name would land in the program's working folder, and the same name every time would
    // put the second invoice over the first.
    const QString path = Dialogs::getSaveFileName(dialog, QStringLiteral("Save test PDF"),
                                                  PrintUtil::freshPdfPath(documentName), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // The PDF engine fails silently on a path it cannot write: find out first, and check
    // that something was written afterwards.
    QFile probe(path);
    // Must be asked before open(), which creates a missing file. Append mode keeps the content of
    // an existing one, so the probe alone never empties a file the user chose to replace.
    const bool existed = probe.exists();
    if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
        Dialogs::warning(dialog, QStringLiteral("Save PDF (Test)"),
                         QStringLiteral("Could not write the PDF file:\n%1\n%2").arg(path, probe.errorString()));
        return;
    }
    probe.close();
    // Removes only the empty file the probe made itself.
    if (!existed)
        probe.remove();
    bool ok = false;
    {
        // The inner block destroys the printer before the file is measured and opened, so the PDF
        // is closed and complete by then.
        QPrinter pdf(QPrinter::HighResolution);
        PrintUtil::setupPdfPrinter(pdf, path);
        ok = printOn(pdf, html, paper);
    }
    // A printer that reports no error is not enough: a missing or empty file has size 0 and counts
    // as failed too.
    if (!ok || QFileInfo(path).size() <= 0) {
        Dialogs::warning(dialog, QStringLiteral("Save PDF (Test)"),
                         QStringLiteral("Could not write the PDF file:\n%1").arg(path));
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

// Prepares the page for the roll or sheet, then lets the user pick the printer. The setup comes
// before the dialog so that the dialog starts from it; cancelling prints nothing.
void printOnPrinter(QWidget* parent, const QString& html, const Paper& paper, const QString& documentName)
{
    QPrinter printer(QPrinter::HighResolution);
    PrintUtil::nameDocument(printer, documentName);
    printer.setFullPage(false);
    printer.setPageOrientation(QPageLayout::Portrait);
    if (paper.thermal) {
        const double side = PrintUtil::thermalSideMarginMm(paper.widthMm);
        // A roll has no fixed length, so the page is given the roll's width and a length of 297
        // mm, for example 58 x 297. FuzzyMatch lets Qt take a standard size that is close enough.
        printer.setPageSize(QPageSize(QSizeF(paper.widthMm, 297), QPageSize::Millimeter, QString(),
                                      QPageSize::FuzzyMatch));
        printer.setPageMargins(QMarginsF(side, 3, side, 3), QPageLayout::Millimeter);
    } else {
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(8, 8, 8, 8), QPageLayout::Millimeter);
    }
    QPrintDialog dlg(&printer, parent);
    dlg.setWindowTitle(paper.thermal
                           ? QStringLiteral("Print Thermal Invoice (%1mm)").arg(QString::number(paper.widthMm))
                           : QStringLiteral("Print Invoice"));
    if (Dialogs::exec(&dlg) != QDialog::Accepted)
        return;
    if (!printOn(printer, html, paper))
        Dialogs::warning(parent, QStringLiteral("Print Invoice"),
                         QStringLiteral("The invoice could not be printed on %1.").arg(printer.printerName()));
}

} // namespace

namespace SaleInvoicePreview {

// Blocks until the dialog is closed. An id that finds no sale returns without a message. The order
// matters: settings decide the layout, the layout decides which images are loaded, and only then
// is the HTML built.
void open(QWidget* parent, const QString& saleId, const QString& typeOverride, bool allowPrint)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QVariantMap sale = db.getSale(saleId);
    if (sale.isEmpty())
        return;

    SaleInvoiceInput in;
    in.saleId = saleId;
    in.sale = sale;
    in.lines = db.getSaleLines(saleId);
    // Built from the settings text saved with the sale, so the invoice can keep the look it was
    // issued with. A key without a value gets invoiceSettingDefault().
    const InvoiceSettings invSettings(sale.value(QStringLiteral("invoice_settings_json")).toString());
    for (const char* key : {"shop_name", "shop_sub", "shop_address", "shop_phone", "shop_email", "shop_tax", "currency",
                            "footer_text", "website", "invoice_heading", "shop_logo", "invoice_type"}) {
        const QString k = QLatin1String(key);
        in.settings.insert(k, invSettings.get(k, invoiceSettingDefault(k)));
    }
    in.typeOverride = typeOverride;
    in.bonusEnabled = db.isBonusEnabled();
    const QString customerId = sale.value(QStringLiteral("customer_id")).toString();
    // A walk-in sale has no account to ask about, so its total due is 0.
    in.customerTotalDue = customerId.isEmpty() ? 0.0 : db.getCustomerDue(customerId);
    in.employeeName = currentEmployeeName();
    in.employeeRole = currentEmployeeRole();
    in.now = QDateTime::currentDateTime();
    const SaleReturnedSums::Sums back =
        SaleReturnedSums::of(db.database(), saleId, sale.value(QStringLiteral("branch_id")).toInt());
    in.returnedTotal = back.total;
    in.returnedTax = back.tax;
    // Worked out before the document is built, because the images have to be in the input by then.
    // A receipt skips loading them and leaves both URIs empty.
    const bool thermal = resolveInvoiceType(in.settings.value(QStringLiteral("invoice_type")), in.typeOverride)
                             .startsWith(QLatin1String("thermal"));
    if (!thermal) {
        // The logo saved with the sale comes first; without a snapshot, or with one that has no
        // logo, the shop_logo setting is loaded instead.
        in.logoUri = invSettings.hasSnapshot() && !invSettings.snapshotLogoUri().isEmpty()
            ? invSettings.snapshotLogoUri()
            : Barcode39::loadLogoDataUri(in.settings.value(QStringLiteral("shop_logo")), 256);
        in.barcodeUri = Barcode39::imageToDataUri(Barcode39::makeCode39Barcode(saleId, 32, 1));
    }
    // The classic or thermal page is always built first, even when its HTML is replaced below,
    // because isThermal, the width and the invoice type are taken from this result.
    SaleInvoiceDoc doc = buildInvoiceHtml(in);
    if (!doc.isThermal && A4Invoice::currentTemplate() == A4Invoice::keyModern())
        doc.html = modernA4(in);
    // A pharmacy business prints the pharmacy invoice (batches, expiry, MRP) in the layout
    // chosen above; a sale it cannot read keeps the ordinary page.
    if (Pharmacy::Docs::pharmacyOnly(db.database())) {
        // Runs last, so it overrides both the classic and the modern page. It is given the
        // resolved type, which keeps its layout in step with the Paper set below.
        const QString pharmacyHtml = Pharmacy::Docs::saleInvoice(db.database(), saleId, doc.invoiceType);
        if (!pharmacyHtml.isEmpty())
            doc.html = pharmacyHtml;
    }

    Paper paper;
    paper.thermal = doc.isThermal;
    paper.widthMm = doc.thermalWidthMm;
    const QString html = doc.html;

    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("saleInvoicePreview"));
    dialog.setWindowTitle(QStringLiteral("Invoice ") + saleId);
    dialog.resize(paper.thermal ? QSize(380, 640) : QSize(820, 700));
    auto* layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(8, 6, 8, 6);
    layout->setSpacing(6);
    auto* browser = new QTextBrowser(&dialog);
    browser->setObjectName(QStringLiteral("invoiceBrowser"));
    // Links are neither opened outside nor followed inside, so a click cannot replace the invoice
    // in the view.
    browser->setOpenExternalLinks(false);
    browser->setOpenLinks(false);
    browser->setHtml(html);
    layout->addWidget(browser, 1);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    auto* printBtn = new QPushButton(QStringLiteral("🖨  Print Invoice"), &dialog);
    printBtn->setObjectName(QStringLiteral("btnPrimary"));
    printBtn->setFixedHeight(34);
    printBtn->setMinimumWidth(140);
    auto* pdfBtn = new QPushButton(QStringLiteral("Save PDF (Test)"), &dialog);
    pdfBtn->setObjectName(QStringLiteral("btnSecondary"));
    pdfBtn->setFixedHeight(34);
    pdfBtn->setMinimumWidth(130);
    pdfBtn->setToolTip(
        QStringLiteral("Save the invoice as PDF with Qt's own PDF writer (no physical printer needed)"));
    auto* closeBtn = new QPushButton(QStringLiteral("Close"), &dialog);
    closeBtn->setObjectName(QStringLiteral("btnSecondary"));
    closeBtn->setFixedHeight(34);
    closeBtn->setMinimumWidth(90);
    if (allowPrint) {
        actions->addWidget(pdfBtn);
        actions->addWidget(printBtn);
    } else {
        // Both buttons are children of the dialog but in no layout here; unless hidden they would
        // appear at its top left corner.
        pdfBtn->hide();
        printBtn->hide();
    }
    actions->addWidget(closeBtn);
    layout->addLayout(actions);

    // The dialog lives on the stack, but exec() below does not return while it is open, so the
    // pointer stays valid for the handlers. HTML, paper and name are captured by value.
    QDialog* d = &dialog;
    const QString documentName = (paper.thermal ? QStringLiteral("Receipt ") : QStringLiteral("Invoice ")) + saleId;
    QObject::connect(closeBtn, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(pdfBtn, &QPushButton::clicked, &dialog,
                     [d, html, paper, documentName] { savePdf(d, html, paper, documentName); });
    QObject::connect(printBtn, &QPushButton::clicked, &dialog,
                     [parent, html, paper, documentName] { printOnPrinter(parent, html, paper, documentName); });
    dialog.setStyleSheet(UiStyle::buttons() + UiStyle::fields());
    Dialogs::exec(&dialog);
}

} // namespace SaleInvoicePreview
