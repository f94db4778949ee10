// Printing and PDF of the report on show. A table report prints as an HTML document of its
// rows and totals, every text from the data escaped; any other page prints as a picture of
// the page under a small title band, cut into page-high slices. A report longer than a few
// thousand rows asks first and prints its first rows with the totals of all of them, so a
// year of sales never lays out a hundred thousand rows in one document. A PDF is written
// beside its name and put in place only once the printer wrote it whole, so a file left
// from before never passes for the new one.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "pages/reports/reportcsv.h"
#include "printing/printoutcome.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDateEdit>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>

#include <cmath>

namespace {

// Height of the title band in widget units, before scaling. The title takes 4 to 30 and the
// subtitle 30 to 52, which leaves 6 units above the page picture; moving those rectangles means
// adjusting this too.
constexpr int kReportBandHeight = 58;
// Image pixels per widget unit, so the page is drawn at twice its screen size and stays sharper
// when stretched to paper width. Memory grows with the square of this value.
constexpr double kReportPictureScale = 2.0;

void setUpReportPrinter(QPrinter& printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

// A column without a header item yields an empty text instead of being skipped. The count matters,
// because buildReportHtml() writes as many cells per row as there are headers.
QStringList reportHeaders(const QTableWidget* table)
{
    QStringList headers;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* h = table->horizontalHeaderItem(c);
        headers.append(h ? h->text() : QString());
    }
    return headers;
}

} // namespace

// Builds one table whose width is set by headers: a shorter row or totals list is filled with
// empty cells, a longer one is cut. The balance sheet gets larger type and marked headings and
// totals. The title and the cell texts are escaped here, so callers pass plain text.
QString ReportsWidget::buildReportHtml(const QString& title, const QStringList& headers,
                                       const QList<QStringList>& rows, const QStringList& totals) const
{
    const bool statement = currentReportKey == QLatin1String("balance_sheet");
    const int bodyPt = statement ? 11 : 9;
    const int titlePt = statement ? 20 : 16;
    const int headPad = statement ? 6 : 4;
    const int headPt = statement ? 10 : 8;
    const int cellPad = statement ? 6 : 3;
    const int cellPt = statement ? 11 : 8;
    const QString day = QStringLiteral("dd-MMM-yyyy");
    // Fixes the month names to English whatever the system locale is.
    const QLocale en(QLocale::English);

    QString html = QStringLiteral("<html><head><meta charset='utf-8'><style>@page{size:A4 landscape;margin:12mm}"
                                  "body{margin:0}</style></head><body style='font-family:Arial, sans-serif; "
                                  "font-size:%1pt; color:#1e293b;'>")
                       .arg(bodyPt);
    html += QStringLiteral("<h2 style='font-size:%1pt; margin:0 0 6pt 0;'>%2</h2>").arg(titlePt).arg(title.toHtmlEscaped());
    // Already HTML, with its own &nbsp; entities, so it goes in below without escaping; it holds
    // nothing but formatted dates and fixed words.
    const QString dateLine = statement
        ? QStringLiteral("As on: %1").arg(en.toString(dateTo->date(), day))
        : QStringLiteral("Period: %1 &nbsp;to&nbsp; %2").arg(en.toString(dateFrom->date(), day), en.toString(dateTo->date(), day));
    html += QStringLiteral("<div style='color:#64748b; margin-bottom:10pt;'>%1 &nbsp;|&nbsp; Generated: %2</div>")
                .arg(dateLine, en.toString(QDateTime::currentDateTime(), QStringLiteral("dd-MMM-yyyy hh:mm")));
    html += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='6' style='border-collapse:collapse;'>");
    html += QStringLiteral("<tr>");
    for (const QString& h : headers)
        html += QStringLiteral("<th style='border:1px solid #cbd5e1; background:#f1f5f9; text-align:left; padding:%1px; "
                               "font-size:%2pt;'>%3</th>")
                    .arg(headPad)
                    .arg(headPt)
                    .arg(h.toHtmlEscaped());
    html += QStringLiteral("</tr>");
    for (const QStringList& row : rows) {
        // A row counts as a heading first and as a total only if it is not one. The isEmpty() test
        // has to come before row.first(), which needs at least one cell.
        const bool heading = statement && ReportCells::isStatementHeading(row);
        const bool total = statement && !heading && !row.isEmpty() && ReportCells::isStatementTotal(row.first());
        const QString background = heading ? QStringLiteral("#f1f5f9")
                                           : (total ? QStringLiteral("#eef2ff") : QStringLiteral("#ffffff"));
        const QString weight = heading || total ? QStringLiteral("bold") : QStringLiteral("normal");
        html += QStringLiteral("<tr>");
        // The cell text goes in with the last arg() call, which replaces its markers in one pass,
        // so a text containing something like %1 is printed as it stands. value(c) gives an empty
        // string past the end of the row.
        for (int c = 0; c < headers.size(); ++c)
            html += QStringLiteral("<td style='border:1px solid #e2e8f0; padding:%1px; font-size:%2pt; background:%3; "
                                   "font-weight:%4; text-align:%5;'>%6</td>")
                        .arg(cellPad)
                        .arg(cellPt)
                        .arg(background, weight, c == 0 ? QStringLiteral("left") : QStringLiteral("right"),
                             row.value(c).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    if (!totals.isEmpty()) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < headers.size(); ++c)
            html += QStringLiteral("<td style='border:1px solid #cbd5e1; background:#eef2ff; font-weight:bold;'>%1</td>")
                        .arg(totals.value(c).toHtmlEscaped());
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></body></html>");
    return html;
}

// Collects the rows from one of four places: the table widget, a finished list of values, a list
// of texts, or a statement run again. Returning true with no rows means an empty report; false
// means stop, with the user already told or having declined. The caller must have checked that
// reportTable(key) is not null.
bool ReportsWidget::reportRowsToPrint(const QString& key, QList<QStringList>* rows, QStringList* totals)
{
    QTableWidget* table = reportTable(key);
    if (!reportStates.contains(key)) {
        // A table filled directly: what it shows.
        for (int r = 0; r < table->rowCount(); ++r) {
            QStringList cells;
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* it = table->item(r, c);
                cells.append(it ? it->text() : QString());
            }
            rows->append(cells);
        }
        return true;
    }
    // The key is known to be present here, so operator[] does not insert an empty state.
    const ReportTableState& state = reportStates[key];
    *totals = state.totals;
    // A statement brings its row count in total, where a negative number means the count is not in
    // yet; qMax() turns that into 0 until the next test stops the print. The other two sources are
    // counted directly.
    const qint64 count = state.statement ? qMax(0, state.total) : state.values ? state.values->size() : state.rows.size();
    if (state.statement && state.total < 0) {
        Dialogs::information(this, QStringLiteral("Report"),
                             QStringLiteral("The report is still being counted; print it once its totals show."));
        return false;
    }
    // Below or at the cap nothing is asked. Above it No is the default answer, so pressing Enter
    // does not start a long print. The totals still cover the whole report, as they come from the
    // state and not from the printed rows.
    const int cap = kPrintRowCap;
    if (count > cap) {
        const QLocale en(QLocale::English);
        const auto answer = Dialogs::question(
            this, QStringLiteral("Report"),
            QStringLiteral("This report has %1 rows. Print the first %2 rows with the totals of all rows?")
                .arg(en.toString(count), en.toString(cap)),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return false;
    }
    if (!state.statement) {
        *rows = state.values ? state.values->texts(0, int(cap)) : state.rows.mid(0, cap);
        return true;
    }
    if (count == 0)
        return true;
    // The stored page only holds twenty rows: read the ones to print on this connection.
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const QList<ReportCells::Column> columns = state.columns;
    QString error;
    // The cap is tested twice: inside the loop, as it may be reached in the middle of a chunk, and
    // at the end, so that no further chunk is asked for. With a cap of 2500 and chunks of 1000,
    // the third chunk adds 500 rows and stops.
    const bool ok = ReportReads::readAll(
        DatabaseManager::instance().database(), *state.statement, 1000,
        [&](const QList<QVariantList>& chunk) {
            for (const QVariantList& v : chunk) {
                if (rows->size() >= cap)
                    return false;
                QStringList cells;
                for (int c = 0; c < v.size(); ++c)
                    cells.append(fmt.cell(v.at(c), columns.value(c)));
                rows->append(cells);
            }
            return rows->size() < cap;
        },
        nullptr, &error);
    // A false result alone is not an error, since the callback itself ends the read once it has
    // enough. It is a failure when rows are missing: with a count of 120 under the cap, 80 rows
    // read is an error and 120 is not.
    if (!ok && rows->size() < qMin<qint64>(count, cap)) {
        Dialogs::warning(this, QStringLiteral("Report"), QStringLiteral("Could not read the report:\n") + error);
        return false;
    }
    return true;
}

// Shared by printing and PDF saving, which differ in the printer they pass in. Reports with a
// table go through HTML and end in the first branch; the rest are drawn as a picture. Failures are
// shown to the user here, so callers need no message of their own.
bool ReportsWidget::printCurrentReport(QPrinter& printer)
{
    const QString title = pageTitleLabel->text();
    const QString key = currentReportKey;
    if (QTableWidget* table = reportTable(key)) {
        QList<QStringList> rows;
        QStringList totals;
        if (!reportRowsToPrint(key, &rows, &totals))
            return false;
        if (rows.isEmpty()) {
            Dialogs::information(this, QStringLiteral("Report"), QStringLiteral("There are no rows to print for this date."));
            return false;
        }
        QTextDocument doc;
        // The printer already has its page margins, so the document adds none. With the page size
        // set below, print() uses the document's own page breaks; without it, Qt would lay out a
        // copy with a margin and page numbers of its own.
        doc.setDocumentMargin(0);
        doc.setHtml(buildReportHtml(title, reportHeaders(table), rows, totals));
        doc.setPageSize(printer.pageRect(QPrinter::Point).size());
        doc.print(&printer);
        return reportPrinted(printer);
    }

    QWidget* page = currentReportPage();
    if (!page) {
        Dialogs::warning(this, QStringLiteral("Report"), QStringLiteral("The current report is not available."));
        return false;
    }
    // For a scroll area the inner widget is drawn, so the print holds the whole content and not
    // just the part scrolled into view.
    QWidget* target = page;
    if (auto* scroll = qobject_cast<QScrollArea*>(page); scroll && scroll->widget())
        target = scroll->widget();
    target->ensurePolished();
    // An empty size, as a page without a layout yet may have, falls back on the size hint; if that
    // is empty too, there is nothing to draw.
    QSize size = target->size();
    if (size.width() < 1 || size.height() < 1)
        size = target->sizeHint();
    if (size.width() < 1 || size.height() < 1) {
        Dialogs::warning(this, QStringLiteral("Report"), QStringLiteral("The current report has no printable content."));
        return false;
    }
    // A page of 1000 x 800 units gives a picture of 2000 x 1716 pixels, the band included. QImage
    // comes back null when the memory for it cannot be had, which the next test catches.
    QImage picture(qRound(size.width() * kReportPictureScale), qRound((size.height() + kReportBandHeight) * kReportPictureScale),
                   QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        Dialogs::warning(this, QStringLiteral("Report"),
                         QStringLiteral("Unable to prepare the current report for printing."));
        return false;
    }
    // A new QImage has undefined content, so it is cleared before anything is drawn on it.
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.scale(kReportPictureScale, kReportPictureScale);
        QFont titleFont(QStringLiteral("Arial"), 15);
        titleFont.setWeight(QFont::Bold);
        p.setFont(titleFont);
        p.setPen(QColor(QStringLiteral("#0f172a")));
        p.drawText(QRect(12, 4, size.width() - 24, 26), Qt::AlignLeft | Qt::AlignVCenter, title);
        QFont subFont(QStringLiteral("Arial"), 9);
        p.setFont(subFont);
        p.setPen(QColor(QStringLiteral("#64748b")));
        p.drawText(QRect(12, 30, size.width() - 24, 22), Qt::AlignLeft | Qt::AlignVCenter,
                   pageSubtitleLabel ? pageSubtitleLabel->text() : QString());
        // Moves the origin below the band. The painter is already scaled, so 58 units are 116
        // image pixels.
        p.translate(0, kReportBandHeight);
        target->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    const QRect area = printer.pageRect(QPrinter::DevicePixel).toRect();
    if (area.width() <= 0 || area.height() <= 0) {
        Dialogs::warning(this, QStringLiteral("Report"), QStringLiteral("The selected printer has no printable page area."));
        return false;
    }
    // The picture is fitted to the width and its height decides the pages. For a 2000 x 1716
    // picture on a 3000 x 2000 area the scale is 1.5, the height 2574, and 2574 / 2000 rounds up
    // to 2 pages.
    const double scale = double(area.width()) / picture.width();
    const double scaledHeight = picture.height() * scale;
    const int pages = qMax(1, int(std::ceil(scaledHeight / area.height())));
    QPainter painter;
    if (!painter.begin(&printer)) {
        Dialogs::warning(this, QStringLiteral("Report"), QStringLiteral("Unable to start printing this report."));
        return false;
    }
    // The painter on the printer starts at the printable area's corner.
    const QRect target0(0, 0, area.width(), area.height());
    for (int i = 0; i < pages; ++i) {
        // begin() has already opened the first page, so a new one is asked for from the second on.
        if (i > 0 && !printer.newPage()) {
            painter.end();
            Dialogs::warning(this, QStringLiteral("Report"), QStringLiteral("Unable to create the next report page."));
            return false;
        }
        painter.save();
        painter.setClipRect(target0, Qt::ReplaceClip);
        // The whole picture is drawn on every page, moved up by one page height each time, and the
        // clip leaves the slice that belongs there. In the example above, page two starts at -2000
        // and shows the last 574 units.
        painter.drawImage(QRectF(0, -double(area.height()) * i, area.width(), scaledHeight), picture);
        painter.restore();
    }
    painter.end();
    return reportPrinted(printer);
}

// Last step of both ways of printing, called once the job has been handed over. For a real printer
// the reason for a failure comes from PrintOutcome and is shown here.
bool ReportsWidget::reportPrinted(const QPrinter& printer)
{
    // A PDF is judged by the file it left, where Save PDF says what became of it.
    if (printer.outputFormat() == QPrinter::PdfFormat)
        return true;
    QString why;
    if (PrintOutcome::succeeded(printer, &why))
        return true;
    Dialogs::warning(this, QStringLiteral("Report"), why);
    return false;
}

void ReportsWidget::printCurrent()
{
    if (!requireModuleAction(this, QStringLiteral("reports"), QStringLiteral("print")))
        return;
    QPrinter printer(QPrinter::HighResolution);
    // Set before the dialog opens, so these are the starting values and what the user changes in
    // the dialog stands.
    setUpReportPrinter(printer);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print — ") + pageTitleLabel->text());
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The result is not needed, as a failure has been reported by then.
    printCurrentReport(printer);
}

void ReportsWidget::saveCurrentPdf()
{
    if (!requireModuleAction(this, QStringLiteral("reports"), QStringLiteral("export")))
        return;
    const QString title = pageTitleLabel->text();
    QString path = Dialogs::getSaveFileName(
        this, QStringLiteral("Save Report as PDF"),
        QStringLiteral("%1_%2.pdf").arg(ReportCsv::safeName(title), ReportsWidget::today().toString(QStringLiteral("yyyyMMdd"))),
        QStringLiteral("PDF Files (*.pdf)"));
    if (path.isEmpty())
        return;
    // Compared without regard to case: "Sales.PDF" stays as typed, "Sales" becomes "Sales.pdf".
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    // Sits in the same folder as the target, so the final rename does not have to move data
    // between drives.
    const QString partial = path + QStringLiteral(".partial");
    // A leftover from an earlier run would otherwise pass the existence and size test below.
    QFile::remove(partial);
    QPrinter printer(QPrinter::HighResolution);
    setUpReportPrinter(printer);
    // Has to be set explicitly: Qt picks PDF by itself for a file name ending in .pdf, and this
    // one ends in .partial.
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(partial);
    if (!printCurrentReport(printer)) {
        QFile::remove(partial);
        return;
    }
    const QFileInfo written(partial);
    // The order of these conditions matters. The old file is removed only after the new one was
    // found and is not empty, and it has to go before the rename, because QFile::rename() does not
    // overwrite an existing file.
    const bool ok = written.exists() && written.size() > 0 && (!QFile::exists(path) || QFile::remove(path))
        && QFile::rename(partial, path);
    if (ok) {
        Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("PDF saved:\n") + path);
    } else {
        QFile::remove(partial);
        Dialogs::warning(this, QStringLiteral("Save PDF"), QStringLiteral("Unable to save the report PDF."));
    }
}
