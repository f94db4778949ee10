#include "printing/printutil.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace PrintUtil {

namespace {

bool is58(double w) { return std::abs(w - 58.0) < 0.5; }
bool is80(double w) { return std::abs(w - 80.0) < 0.5; }

QSizeF fullSizeMm(const QPrinter& printer)
{
    return printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
}

QPageLayout portraitLayout(const QPageSize& size, const QMarginsF& margins)
{
    return QPageLayout(size, QPageLayout::Portrait, margins, QPageLayout::Millimeter, QMarginsF(0, 0, 0, 0));
}

QPageSize customSize(double widthMm, double heightMm)
{
    return QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch);
}

QSizeF paintSizePt(const QPrinter& printer)
{
    return printer.pageLayout().paintRect(QPageLayout::Point).size();
}

} // namespace

double thermalSideMarginMm(double widthMm)
{
    if (is58(widthMm))
        return 6.0;
    if (is80(widthMm))
        return 5.0;
    return 2.0;
}

double thermalLeftMarginMm(double widthMm)
{
    return is58(widthMm) ? 2.5 : thermalSideMarginMm(widthMm);
}

double thermalRightMarginMm(double widthMm)
{
    // The 58 mm heads print off-centre: the right edge needs the wide margin.
    return is58(widthMm) ? 12.5 : thermalSideMarginMm(widthMm);
}

QString freshPdfPath(const QString& documentName, const QString& folder)
{
    QString dir = folder;
    if (dir.isEmpty())
        dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (dir.isEmpty())
        dir = QDir::homePath();
    // Path separators and the characters other systems refuse become '-'; blanks around go.
    static const QRegularExpression kUnsafe(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]"));
    QString base = QString(documentName).replace(kUnsafe, QStringLiteral("-")).trimmed();
    while (base.startsWith(QLatin1Char('.')))
        base.remove(0, 1);
    if (base.isEmpty())
        base = QStringLiteral("Document");
    const QDir at(dir);
    QString candidate = at.filePath(base + QStringLiteral(".pdf"));
    for (int n = 2; QFileInfo::exists(candidate) && n < 10000; ++n)
        candidate = at.filePath(QStringLiteral("%1 (%2).pdf").arg(base).arg(n));
    return candidate;
}

void nameDocument(QPrinter& printer, const QString& documentName)
{
    printer.setDocName(documentName);
    // A named output file makes the dialog start on "print to file". Where the machine has
    // no printer that is the only choice, so it is offered at once, in the documents folder
    // under the document's name; elsewhere the dialog starts on the printer and builds the
    // file's name from the document's name when the user switches to a file (and asks
    // before writing over one that exists).
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        printer.setOutputFileName(freshPdfPath(documentName));
}

void setupPdfPrinter(QPrinter& printer, const QString& filePath)
{
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(filePath);
}

bool paperMatches(const QPrinter& printer, double widthMm, double heightMm, double tolMm)
{
    const QSizeF full = fullSizeMm(printer);
    if (std::abs(full.width() - widthMm) > tolMm)
        return false;
    if (heightMm <= 0)
        return true;
    return std::abs(full.height() - heightMm) <= tolMm;
}

bool applyFixedPaper(QPrinter& printer, QPageSize::PageSizeId id, double marginMm)
{
    printer.setFullPage(false);
    return printer.setPageLayout(
        portraitLayout(QPageSize(id), QMarginsF(marginMm, marginMm, marginMm, marginMm)));
}

bool applyCustomPaper(QPrinter& printer, double widthMm, double heightMm, double marginMm)
{
    printer.setFullPage(false);
    const QPageSize size = customSize(widthMm, heightMm);
    const double m = marginMm >= 0 ? marginMm : 0.0;
    bool ok = printer.setPageLayout(portraitLayout(size, QMarginsF(m, m, m, m)));
    if (marginMm < 0) {
        // The driver knows its hardware margins only once it has the new paper.
        const QMarginsF hw = printer.pageLayout().minimumMargins();
        const bool second = printer.setPageLayout(portraitLayout(size, hw));
        ok = second && ok;
    }
    const bool matches = paperMatches(printer, widthMm, heightMm, 1.5);
    if (!ok || !matches) {
        qWarning() << "PrintUtil: printer" << printer.printerName() << "did not accept custom paper" << widthMm
                   << "x" << heightMm << "mm; using" << fullSizeMm(printer) << "mm";
    }
    return ok && matches;
}

bool applyRollPaper(QPrinter& printer, double widthMm, double heightMm, double marginLRMm, double marginTBMm)
{
    printer.setFullPage(false);
    const double side = is58(widthMm) ? 0.0 : marginLRMm;
    const double mL = std::max(thermalLeftMarginMm(widthMm), side);
    const double mR = std::max(thermalRightMarginMm(widthMm), side);
    const QMarginsF m(mL, marginTBMm, mR, marginTBMm);
    if (!printer.setPageLayout(portraitLayout(customSize(widthMm, heightMm), m))) {
        if (!printer.setPageLayout(portraitLayout(customSize(widthMm, 297.0), m)))
            printer.setPageMargins(m, QPageLayout::Millimeter);
    }
    const bool widthOk = paperMatches(printer, widthMm, 0, 1.5);
    if (!widthOk) {
        qWarning() << "PrintUtil: printer" << printer.printerName() << "did not accept roll width" << widthMm
                   << "mm; using" << fullSizeMm(printer) << "mm";
    }
    return widthOk;
}

QSizeF layoutPageSize(const QSizeF& pageMm)
{
    double dpi = 100;
    if (QCoreApplication::testAttribute(Qt::AA_Use96Dpi))
        dpi = 96;
    else if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = qRound(screen->logicalDotsPerInchY());
    return pageMm * (dpi / 25.4);
}

void printHtmlOnSheet(QPrinter& printer, const QString& html, QPageSize::PageSizeId id, double marginMm)
{
    applyFixedPaper(printer, id, marginMm);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    // The text is measured at the application's font resolution, and the page printed
    // scaled to the paper: a page given in points would print every size a third larger.
    doc.setPageSize(layoutPageSize(printer.pageLayout().paintRect(QPageLayout::Millimeter).size()));
    doc.print(&printer);
}

bool printHtmlOnRoll(QPrinter& printer, const QString& html, double widthMm, double /*marginLRMm*/,
                     double marginTBMm)
{
    // The side margins of a roll are the roll's own; the caller's side margin only matters
    // for the print dialog's preset.
    const double mL = thermalLeftMarginMm(widthMm);
    const double mR = thermalRightMarginMm(widthMm);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    doc.setTextWidth(kPtPerMm * (widthMm - mL - mR));
    const double contentHmm = doc.size().height() / kPtPerMm;
    double heightMm = std::max(40.0, 2 * marginTBMm + contentHmm + 4);
    bool paperOk = false;
    for (int attempt = 0; attempt < 6; ++attempt) {
        paperOk = applyRollPaper(printer, widthMm, heightMm, std::max(mL, mR), marginTBMm);
        doc.setPageSize(paintSizePt(printer));
        if (doc.pageCount() <= 1)
            break;
        heightMm += 10;
    }
    doc.print(&printer);
    return paperOk;
}

QString paperMismatchText(const QPrinter& printer, double wantedWidthMm, double wantedHeightMm)
{
    const QString wanted = wantedHeightMm > 0
        ? QStringLiteral("%1 x %2 mm").arg(QString::number(wantedWidthMm, 'f', 0), QString::number(wantedHeightMm, 'f', 0))
        : QStringLiteral("%1 mm wide").arg(QString::number(wantedWidthMm, 'f', 0));
    const QString name = printer.printerName().isEmpty() ? QStringLiteral("(PDF)") : printer.printerName();
    const QSizeF full = fullSizeMm(printer);
    return QStringLiteral("The selected printer \"%1\" did not accept the paper size (%2). It is using %3 x %4 mm "
                          "instead, so the output may be stretched or misplaced.\n\nFor a layout test without a "
                          "physical printer use \"Save PDF (Test)\".\nFor real printing choose a printer / driver "
                          "that offers this paper size (or create a custom paper size in the driver settings).")
        .arg(name, wanted, QString::number(full.width(), 'f', 0), QString::number(full.height(), 'f', 0));
}

} // namespace PrintUtil
