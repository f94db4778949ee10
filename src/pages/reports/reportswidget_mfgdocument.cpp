// The document of one production: what it made and what it consumed side by side, its
// labour and other costs, and the grand total in words in the South Asian grouping (crore,
// lakh, thousand). Shown in a dialog, printed, or saved as a PDF. Every text that comes
// from the database is escaped before it goes into the HTML.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgschema.h"
#include "pages/reports/reportcsv.h"
#include "printing/printutil.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"

#include <QDateEdit>
#include <QDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLocale>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Indexed by the number itself, so "Nineteen" at index 19 sets the upper limit of the words
// function below: 1999 / 100 is 19. The empty first entry is a placeholder, since each lookup is
// made with a value above zero.
const char* const kMfgOnes[20] = {"",        "One",     "Two",       "Three",    "Four",
                                  "Five",    "Six",     "Seven",     "Eight",    "Nine",
                                  "Ten",     "Eleven",  "Twelve",    "Thirteen", "Fourteen",
                                  "Fifteen", "Sixteen", "Seventeen", "Eighteen", "Nineteen"};
// Indexed by the tens digit. Numbers up to 19 take their word from kMfgOnes, so only entries 2 to
// 9 are read and the two empty ones just keep the index aligned.
const char* const kMfgTens[10] = {"", "", "Twenty", "Thirty", "Forty", "Fifty", "Sixty", "Seventy", "Eighty", "Ninety"};

// The words of 0 ≤ n ≤ 1999 (from 1000 on, "Fifteen Hundred"); empty outside that range.
QString mfgWordsBelow1000(int n)
{
    // Both bounds protect the table lookups: 2000 would read kMfgOnes[20], one past its end. Zero
    // passes this check but also comes back empty, so callers test for zero first.
    if (n < 0 || n > 1999)
        return QString();
    QStringList parts;
    // Takes the hundreds off and leaves 0 to 99 for the steps below. For 1550 the quotient 15
    // gives "Fifteen Hundred", the remainder 50 adds "and", and the tens step adds "Fifty". An
    // even 1500 stops at "Fifteen Hundred" with no loose "and".
    if (n > 99) {
        parts << QString::fromLatin1(kMfgOnes[n / 100]) + QStringLiteral(" Hundred");
        n %= 100;
        if (n != 0)
            parts << QStringLiteral("and");
    }
    if (n > 19) {
        parts << QString::fromLatin1(kMfgTens[n / 10]);
        if (n % 10 != 0)
            parts << QString::fromLatin1(kMfgOnes[n % 10]);
    } else if (n > 0) {
        parts << QString::fromLatin1(kMfgOnes[n]);
    }
    return parts.join(QLatin1Char(' '));
}

// The groups of a whole number: crore, lakh, thousand and the rest. A crore count of 2,000
// or more is itself spelled in groups ("Two Thousand Crore"), so no amount is beyond words.
QStringList mfgGroupWords(qint64 whole)
{
    // Each remainder feeds the next division, so the order matters: 12,345,678 gives 1 crore, 23
    // lakh, 45 thousand and 678. Lakh and thousand stay within 0 to 99 and the rest within 0 to
    // 999, so they fit an int and the range of mfgWordsBelow1000. The crore count alone has no
    // such limit.
    const qint64 crore = whole / 10000000;
    const qint64 rest1 = whole % 10000000;
    const int lakh = int(rest1 / 100000);
    const qint64 rest2 = rest1 % 100000;
    const int thousand = int(rest2 / 1000);
    const int rest = int(rest2 % 1000);
    QStringList parts;
    // Up to 1999 the crore count is worded directly, so 1,500 crore reads "Fifteen Hundred Crore";
    // 2,500 goes through this function again and reads "Two Thousand Five Hundred Crore". The
    // recursion ends because each pass divides by ten million.
    if (crore != 0)
        parts << (crore <= 1999 ? mfgWordsBelow1000(int(crore)) : mfgGroupWords(crore).join(QLatin1Char(' ')))
                     + QStringLiteral(" Crore");
    if (lakh != 0)
        parts << mfgWordsBelow1000(lakh) + QStringLiteral(" Lakh");
    if (thousand != 0)
        parts << mfgWordsBelow1000(thousand) + QStringLiteral(" Thousand");
    // The "and" is added here only for a rest below 100 that follows a larger group: 100,005 reads
    // "One Lakh and Five". From 100 up mfgWordsBelow1000 puts in its own, as in "One Lakh One
    // Hundred and Five", and a second one would be wrong.
    if (rest != 0)
        parts << (!parts.isEmpty() && rest < 100 ? QStringLiteral("and ") : QString()) + mfgWordsBelow1000(rest);
    return parts;
}

// Whole taka only: no sign, no paisa.
QString mfgAmountInWords(double amount)
{
    // Truncates rather than rounds, so 1550.90 and -1550.90 both word as 1550, and 0.75 as zero.
    // NaN and infinity become zero too, because neither has an integer value to convert.
    const double magnitude = std::isfinite(amount) ? std::trunc(std::fabs(amount)) : 0.0;
    // Converting a double beyond the qint64 range is undefined in C++, so larger amounts are held
    // at 9e18, just under the type's maximum of about 9.22e18.
    const qint64 whole = magnitude >= 9.0e18 ? qint64(9000000000000000000LL) : qint64(magnitude);
    if (whole == 0)
        return QStringLiteral("Zero Only (TK.)");
    return mfgGroupWords(whole).join(QLatin1Char(' ')) + QStringLiteral(" Only (TK.)");
}

// The fixed English locale keeps figures the same on every machine. It groups by thousands, so
// 1234567.5 prints as 1,234,567.50 while the words for the same amount speak of twelve lakh.
QString mfgFmtMoney(double v)
{
    return QLocale(QLocale::English).toString(v, 'f', 2);
}

// Evens out how units were typed, so " KG " and "kg" both show as "Kg". A blank unit stays empty,
// which mfgFmtQty relies on to leave out the suffix.
QString mfgUnitLabel(const QString& unit)
{
    const QString u = unit.trimmed();
    if (u.isEmpty())
        return u;
    return u.left(1).toUpper() + u.mid(1).toLower();
}

QString mfgFmtQty(double v, const QString& unit)
{
    // Rounds to three decimals first, then strips what carries no information: 2.5 goes from
    // "2.500" to "2.5", and 1200 from "1,200.000" to "1,200". The point has to be tested before
    // any zero is chopped, or a whole number's own zeros could go.
    QString number = QLocale(QLocale::English).toString(v, 'f', 3);
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    const QString label = mfgUnitLabel(unit);
    return label.isEmpty() ? number : number + QLatin1Char(' ') + label;
}

// Expects five cells per row in the order name, rate, unit, quantity, total; the serial number is
// added here. Cells are escaped in this function, so callers pass them raw. Title and colour go in
// as they are and must be literals or already valid HTML.
QString mfgItemTable(const QString& title, const char* colour, const QList<QStringList>& rows)
{
    QString html = QStringLiteral("<b><font color='%1'>%2</font></b><br>").arg(QLatin1String(colour), title);
    html += QStringLiteral("<table border='1' cellspacing='0' cellpadding='2' width='100%' "
                           "style='border-collapse:collapse;border-color:#555;'><tr bgcolor='#f1f5f9'><th>SL</th>"
                           "<th align='left'>Item Name</th><th align='right'>Rate</th><th align='left'>Per</th>"
                           "<th align='right'>QTY</th><th align='right'>Total</th></tr>");
    int sl = 0;
    // All six values go in through one arg call, which fills the places in a single pass. Chained
    // calls would treat a "%1" inside an item name as another place to fill. A row with too few
    // cells yields empty ones through value().
    for (const QStringList& r : rows)
        html += QStringLiteral("<tr><td align='center'>%1</td><td>%2</td><td align='right'>%3</td><td>%4</td>"
                               "<td align='right'>%5</td><td align='right'>%6</td></tr>")
                    .arg(QString::number(++sl), r.value(0).toHtmlEscaped(), r.value(1).toHtmlEscaped(),
                         r.value(2).toHtmlEscaped(), r.value(3).toHtmlEscaped(), r.value(4).toHtmlEscaped());
    if (rows.isEmpty())
        html += QStringLiteral("<tr><td colspan='6' align='center'><i>No items</i></td></tr>");
    html += QStringLiteral("</table>");
    return html;
}

// Shared by the print and PDF paths so both give the same sheet. It has to run before
// mfgPrintHtml, which takes the page size from the printer.
void mfgSetupSheet(QPrinter& printer)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

void mfgPrintHtml(QPrinter& printer, const QString& html)
{
    QTextDocument doc;
    // The printer's own margins already frame the page, so the document's default margin is
    // dropped.
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    // Giving the document a page size makes print() use that pagination as it stands. Without it,
    // Qt would lay out a copy with its own margins and page numbers.
    doc.setPageSize(printer.pageRect(QPrinter::Point).size());
    doc.print(&printer);
}

} // namespace

// Makes the wording above reachable through the class, since functions in the unnamed namespace
// are visible only in this source file.
QString ReportsWidget::mfgAmountWords(double amount)
{
    return mfgAmountInWords(amount);
}

// Reads the database afresh on each call and returns a complete HTML document. The forPrint flag
// changes only the font size, the background and the page breaks, so screen and paper carry the
// same content.
QString ReportsWidget::buildMfgReportHtml(bool forPrint, const QString& onlyProductionNo) const
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QSqlDatabase db = dm.database();
    MfgSchema::ensure(db);
    const QString size = forPrint ? QStringLiteral("7") : QStringLiteral("10");
    const QString background = forPrint ? QStringLiteral("#ffffff") : QStringLiteral("#e6f7fb");
    QString html = QStringLiteral("<html><head><meta charset='utf-8'><style>body{font-family:Arial,sans-serif;"
                                  "font-size:%1pt;color:#111;}td,th{font-size:%1pt;}</style></head><body bgcolor='%2'>")
                       .arg(size, background);

    // A given production number selects that production whatever its date; an empty one falls back
    // to the date range. The branch filter applies in both cases. The placeholders are positional,
    // so the number is bound three times before the two dates. The upper date is exclusive, which
    // keeps a stored time on the last day inside the range.
    QSqlQuery q(db);
    const QString sql =
        QStringLiteral("SELECT id, production_no, production_date, COALESCE(status,''), COALESCE(labour_cost,0), "
                       "COALESCE(other_cost,0), COALESCE(notes,'') FROM mfg_productions p "
                       "WHERE ((? <> '' AND production_no=?) OR (? = '' AND p.production_date >= ? "
                       "AND p.production_date < ?))")
        + dm.branchFilterSql(QStringLiteral("p")) + QStringLiteral(" ORDER BY production_date, id");
    // Counts the productions written so far. It decides where page breaks go and whether the "no
    // records" line is needed at the end.
    int listed = 0;
    if (ReportReads::run(q, sql, {onlyProductionNo, onlyProductionNo, onlyProductionNo, dateFromStr(),
                                  ReportReads::dayAfter(dateToStr())})) {
        while (q.next()) {
            const qint64 pid = q.value(0).toLongLong();
            const QString pno = q.value(1).toString();
            const QString storedDate = q.value(2).toString();
            const QDate d = QDate::fromString(storedDate.left(10), QStringLiteral("yyyy-MM-dd"));
            const QString status = q.value(3).toString();
            const double labour = q.value(4).toDouble();
            const double other = q.value(5).toDouble();
            const QString notes = q.value(6).toString();

            // The inner reads use query objects of their own because q is still being stepped
            // through; running them on q would discard its remaining rows.
            QList<QStringList> outs;
            QSqlQuery o(db);
            if (ReportReads::run(o, QStringLiteral("SELECT product_name,unit_cost,COALESCE(unit,''),output_qty,line_cost "
                                                   "FROM mfg_production_outputs WHERE production_id=? ORDER BY id"),
                                 {pid}))
                while (o.next())
                    outs.append({o.value(0).toString(), mfgFmtMoney(o.value(1).toDouble()),
                                 mfgUnitLabel(o.value(2).toString()),
                                 mfgFmtQty(o.value(3).toDouble(), o.value(2).toString()),
                                 mfgFmtMoney(o.value(4).toDouble())});
            QList<QStringList> ins;
            double consumeTotal = 0;
            QSqlQuery c(db);
            // The left join keeps a consumed material whose master record is gone: its code then
            // stands in for the name and its unit is blank. Rates and line costs come from the
            // production's own rows, not from the raw material record.
            if (ReportReads::run(c, QStringLiteral("SELECT COALESCE(NULLIF(r.name,''),pm.material_code), pm.unit_cost, "
                                                   "COALESCE(r.base_unit,''), pm.consumed_qty, pm.line_cost "
                                                   "FROM mfg_production_materials pm LEFT JOIN mfg_raw_materials r "
                                                   "ON r.code=pm.material_code WHERE pm.production_id=? ORDER BY pm.id"),
                                 {pid}))
                while (c.next()) {
                    ins.append({c.value(0).toString(), mfgFmtMoney(c.value(1).toDouble()),
                                mfgUnitLabel(c.value(2).toString()),
                                mfgFmtQty(c.value(3).toDouble(), c.value(2).toString()),
                                mfgFmtMoney(c.value(4).toDouble())});
                    // Sums the raw values, because the formatted cells hold text with separators.
                    consumeTotal += c.value(4).toDouble();
                }
            // Only inputs count here; the line costs of the produced items are shown but not
            // added. Materials of 1,200, labour of 300 and other costs of 50 give 1,550.00, worded
            // "One Thousand Five Hundred and Fifty Only (TK.)".
            const double grand = consumeTotal + labour + other;

            // The break goes before the second and later productions only, so the printout doesn't
            // begin with a blank page.
            if (forPrint && listed > 0)
                html += QStringLiteral("<div style='page-break-before:always'></div>");
            ++listed;
            // Only the first ten characters were parsed, so a time after the date does no harm.
            // Text that isn't a date is shown as stored instead of being left blank.
            const QString shownDate = d.isValid() ? d.toString(QStringLiteral("dd MMM yyyy")) : storedDate;
            const QString mark = status.compare(QLatin1String("Completed"), Qt::CaseInsensitive) == 0
                ? QString()
                : QStringLiteral(" &nbsp; <font color='#c2410c'>[%1]</font>").arg(status.toHtmlEscaped());
            const QString note = notes.isEmpty() ? QString() : QStringLiteral(" &nbsp; <i>%1</i>").arg(notes.toHtmlEscaped());
            // The mark and the note are HTML fragments whose database text was escaped when they
            // were built, so they go in as they are; escaping them again would show their tags as
            // text.
            html += QStringLiteral("<p><b>Manufacturing Date :</b> %1 &nbsp;&nbsp;&nbsp; <b>Production No :</b> %2%3%4</p>")
                        .arg(shownDate.toHtmlEscaped(), pno.toHtmlEscaped(), mark, note);
            html += QStringLiteral("<table width='100%' cellspacing='0' cellpadding='0'><tr><td width='50%' valign='top'>");
            html += mfgItemTable(QStringLiteral("Production Items"), "#15803d", outs);
            html += QStringLiteral("</td><td width='2%'></td><td width='48%' valign='top'>");
            html += mfgItemTable(QStringLiteral("Consume Items"), "#b91c1c", ins);
            html += QStringLiteral("<br><table width='100%' cellspacing='0' cellpadding='2'>");
            html += QStringLiteral("<tr><td><b>Labour Cost :</b></td><td align='right'>%1</td></tr>").arg(mfgFmtMoney(labour));
            html += QStringLiteral("<tr><td><b>Others Cost :</b></td><td align='right'>%1</td></tr>").arg(mfgFmtMoney(other));
            html += QStringLiteral("<tr><td style='border-top:1px solid #333;'><b>Grand Total Cost : TK.</b></td>"
                                   "<td align='right' style='border-top:1px solid #333;'><b>%1</b></td></tr></table>")
                        .arg(mfgFmtMoney(grand));
            html += QStringLiteral("</td></tr></table>");
            html += QStringLiteral("<p>In Word of Grand Total : %1</p><br>").arg(mfgAmountInWords(grand));
        }
    }
    if (listed == 0)
        html += QStringLiteral("<p><i>No manufacturing/production records found for %1 to %2.</i></p>")
                    .arg(dateFrom->date().toString(QStringLiteral("dd MMM yyyy")),
                         dateTo->date().toString(QStringLiteral("dd MMM yyyy")));
    html += QStringLiteral("</body></html>");
    return html;
}

void ReportsWidget::showMfgDetail(const QString& productionNo)
{
    // The dialog lives on the stack and exec() at the end blocks until it closes. The button
    // handlers hold it by reference and can run only while it exists, so opening it without
    // blocking would leave them with a dangling reference.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("mfgReportDialog"));
    dialog.setWindowTitle(QStringLiteral("Manufacturing Report — ") + productionNo);
    dialog.resize(1250, 780);
    auto* v = new QVBoxLayout(&dialog);
    auto* view = new QTextBrowser(&dialog);
    view->setObjectName(QStringLiteral("mfgReportView"));
    view->setReadOnly(true);
    // This HTML is for the screen only. Print and Save PDF build their own with forPrint set, and
    // so read the production again at that moment.
    view->setHtml(buildMfgReportHtml(false, productionNo));
    v->addWidget(view, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* print = new QPushButton(QStringLiteral("Print"), &dialog);
    auto* pdf = new QPushButton(QStringLiteral("Save PDF"), &dialog);
    auto* close = new QPushButton(QStringLiteral("Close"), &dialog);
    row->addWidget(print);
    row->addWidget(pdf);
    row->addWidget(close);
    v->addLayout(row);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    // The document holds costs like any report: its output asks the reports' own rights.
    connect(print, &QPushButton::clicked, &dialog, [this, &dialog, productionNo] {
        if (!requireModuleAction(&dialog, QStringLiteral("reports"), QStringLiteral("print")))
            return;
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::NativeFormat);
        // Set before the print dialog is created, so the dialog opens with the landscape sheet
        // already chosen on this printer.
        mfgSetupSheet(printer);
        QPrintDialog ask(&printer, &dialog);
        ask.setWindowTitle(QStringLiteral("Print Manufacturing Report"));
        if (Dialogs::exec(&ask) != QDialog::Accepted)
            return;
        // Built only after the dialog is accepted, so cancelling costs no database read.
        mfgPrintHtml(printer, buildMfgReportHtml(true, productionNo));
    });
    connect(pdf, &QPushButton::clicked, &dialog, [this, &dialog, productionNo] {
        if (!requireModuleAction(&dialog, QStringLiteral("reports"), QStringLiteral("export")))
            return;
        QString path = Dialogs::getSaveFileName(&dialog, QStringLiteral("Save Manufacturing Report as PDF"),
                                                QStringLiteral("manufacturing_%1.pdf").arg(ReportCsv::safeName(productionNo)),
                                                QStringLiteral("PDF Files (*.pdf)"));
        if (path.isEmpty())
            return;
        // The test ignores case, so "report.PDF" is kept while "report" becomes "report.pdf".
        if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            path += QStringLiteral(".pdf");
        QPrinter printer(QPrinter::HighResolution);
        PrintUtil::setupPdfPrinter(printer, path);
        // Comes after the PDF setup so that this report's page size, orientation and margins are
        // the ones in force when printing starts.
        mfgSetupSheet(printer);
        mfgPrintHtml(printer, buildMfgReportHtml(true, productionNo));
        // QTextDocument::print returns no result, so the message is chosen from the file on disk:
        // a missing or zero-byte file brings the warning.
        const QFileInfo saved(path);
        if (saved.exists() && saved.size() > 0)
            Dialogs::information(&dialog, QStringLiteral("Save PDF"), QStringLiteral("PDF saved:\n") + path);
        else
            Dialogs::warning(&dialog, QStringLiteral("Save PDF"), QStringLiteral("Unable to save the manufacturing report PDF."));
    });
    Dialogs::exec(&dialog);
}
