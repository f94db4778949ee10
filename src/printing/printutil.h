#pragma once

#include <QPageSize>
#include <QString>

class QPrinter;

// Puts HTML documents on paper: standard sheets with equal margins, and thermal rolls
// whose page length is fitted to the content so a receipt comes out as one page. Every
// function works on a printer the caller owns and remembers nothing between calls.
// Lengths are millimetres unless named otherwise.
namespace PrintUtil {

inline constexpr double kPtPerMm = 72.0 / 25.4;

double thermalSideMarginMm(double widthMm);
double thermalLeftMarginMm(double widthMm);
double thermalRightMarginMm(double widthMm);

void setupPdfPrinter(QPrinter& printer, const QString& filePath);

// Where a document called `documentName` ("Invoice INV-00012") is offered as a PDF: the
// user's documents folder, the name cleaned of what a file name cannot hold, and, when that
// file is already there, "<name> (2).pdf", "(3)" ... the first free one, so a second print
// is never offered the first one's file. `folder` empty: the documents folder (the home
// folder where there is none).
QString freshPdfPath(const QString& documentName, const QString& folder = QString());
// Names the printer's document, so the print dialog offers "<document name>.pdf" instead of
// "print.pdf"; on a machine without a printer the file offered is freshPdfPath's.
void nameDocument(QPrinter& printer, const QString& documentName);

bool applyCustomPaper(QPrinter& printer, double widthMm, double heightMm, double marginMm);
bool paperMatches(const QPrinter& printer, double widthMm, double heightMm, double tolMm);
QString paperMismatchText(const QPrinter& printer, double wantedWidthMm, double wantedHeightMm);
bool applyFixedPaper(QPrinter& printer, QPageSize::PageSizeId id, double marginMm);
bool applyRollPaper(QPrinter& printer, double widthMm, double heightMm, double marginLRMm, double marginTBMm);

// A page of pageMm in the units rich text is laid out in (pixels at the application's
// font resolution), so that the sizes a document states come out as those sizes on paper.
QSizeF layoutPageSize(const QSizeF& pageMm);
void printHtmlOnSheet(QPrinter& printer, const QString& html, QPageSize::PageSizeId id, double marginMm);
bool printHtmlOnRoll(QPrinter& printer, const QString& html, double widthMm, double marginLRMm,
                     double marginTBMm);

} // namespace PrintUtil
