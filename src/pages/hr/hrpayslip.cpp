/*
 * Builds the HTML of one payslip and sends it to a printer or a PDF file. html() turns the slip
 * record and its lines into ready-made fragments, then payslipFill puts them into the fixed page
 * template. The finished string is what render() lays out and what savePdf() passes on to render()
 * with a printer set up for a file. Nothing is kept between calls except two compiled regular
 * expressions, so each result depends on the arguments and the window's language.
 */
#include "pages/hr/hrpayslip.h"

#include "printing/htmlescape.h"
#include "printing/printutil.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QMarginsF>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

// Two decimals, no grouping and no currency sign, whatever the system locale: 1234.5 gives
// "1234.50".
QString payslipMoney(double v)
{
    return QString::number(v, 'f', 2);
}

double payslipNumber(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString().toDouble();
}

// A missing key gives an empty string. The text comes back unescaped, so whatever goes into the
// page has to pass through HtmlEscape::text first.
QString payslipText(const QVariantMap& m, const char* key)
{
    return m.value(QLatin1String(key)).toString();
}

// One label and amount row, shared by the Earnings and Deductions tables. It is filled with
// QString::arg, so a percent sign followed by a digit in these styles would be taken for a place
// marker.
const char kPayslipRow[] = "<tr><td style='padding:8px 10px;border-bottom:1px solid #e2e8f0;color:#0f172a;'>%1</td>"
                           "<td style='padding:8px 10px;border-bottom:1px solid #e2e8f0;text-align:right;"
                           "color:#0f172a;'>%2</td></tr>";

// The fixed page; every {{KEY}} is filled in one pass over it.
const char kPayslipPage[] =
    "<html><head><meta charset='utf-8'></head>"
    "<body style='font-family:Arial, Helvetica, sans-serif;color:#0f172a;margin:0;padding:20px;font-size:12pt;"
    "background:#ffffff;'>"
    "<table width='100%' cellspacing='0' cellpadding='0' style='margin-bottom:16px;'><tr>"
    "<td valign='top'><div style='font-size:22pt;font-weight:bold;color:#1e3a8a;'>ORVANE</div>"
    "<div style='font-size:10pt;color:#64748b;'>Business management for shops</div></td>"
    "<td valign='top' align='right'><div style='font-size:18pt;font-weight:bold;color:#0f766e;'>PAYSLIP</div>"
    "<div style='font-size:11pt;color:#334155;margin-top:4px;'>{{MONTH_LABEL}}</div>"
    "<div style='margin-top:6px;'><span style='padding:4px 12px;background:{{STATUS_BG}};color:{{STATUS_COLOR}};"
    "font-size:10pt;font-weight:bold;'>{{PAYMENT_STATUS}}</span></div></td></tr></table>"
    "<hr style='border:none;border-top:3px solid #1e3a8a;margin:0 0 16px 0;'/>"
    "<table width='100%' cellspacing='0' style='background:#f8fafc;border:1px solid #cbd5e1;margin-bottom:16px;'><tr>"
    "<td width='50%' valign='top' style='padding:12px 14px;'>"
    "<div style='font-size:9pt;font-weight:bold;color:#64748b;'>EMPLOYEE</div>"
    "<div style='font-size:14pt;font-weight:bold;color:#0f172a;margin-top:2px;'>{{EMP_NAME}}</div>"
    "<div style='font-size:10pt;color:#475569;margin-top:4px;'>ID: {{EMP_ID}}</div>"
    "<div style='font-size:10pt;color:#475569;'>{{DESIGNATION}}</div></td>"
    "<td width='50%' valign='top' style='padding:12px 14px;border-left:1px solid #cbd5e1;'>"
    "<div style='font-size:9pt;font-weight:bold;color:#64748b;'>SALARY PERIOD</div>"
    "<div style='font-size:14pt;font-weight:bold;'>{{MONTH_LABEL}}</div>"
    "<div style='font-size:10pt;color:#475569;margin-top:4px;'>Absent days: {{ABSENT_DAYS}}</div>"
    "<div style='font-size:10pt;color:#475569;'>Payment: {{PAYMENT_INFO}}</div>{{PAID_AT}}</td></tr></table>"
    "<table width='100%' cellspacing='0' cellpadding='0' style='margin-bottom:14px;'><tr>"
    "<td width='48%' valign='top' style='padding-right:6px;'>"
    "<table width='100%' cellspacing='0' style='border:1px solid #86efac;'>"
    "<tr><td colspan='2' style='padding:8px 10px;background:#059669;color:#ffffff;font-weight:bold;font-size:11pt;'>"
    "Earnings</td></tr>{{EARN_ROWS}}"
    "<tr><td style='padding:8px 10px;font-weight:bold;background:#d1fae5;color:#065f46;'>Gross</td>"
    "<td style='padding:8px 10px;font-weight:bold;background:#d1fae5;color:#065f46;text-align:right;'>{{GROSS}}</td>"
    "</tr></table></td><td width='4%'></td>"
    "<td width='48%' valign='top' style='padding-left:6px;'>"
    "<table width='100%' cellspacing='0' style='border:1px solid #fca5a5;'>"
    "<tr><td colspan='2' style='padding:8px 10px;background:#dc2626;color:#ffffff;font-weight:bold;font-size:11pt;'>"
    "Deductions</td></tr>{{DED_ROWS}}"
    "<tr><td style='padding:8px 10px;font-weight:bold;background:#fee2e2;color:#991b1b;'>Total Deducted</td>"
    "<td style='padding:8px 10px;font-weight:bold;background:#fee2e2;color:#991b1b;text-align:right;'>{{TOTAL_DED}}"
    "</td></tr></table></td></tr></table>"
    "<table width='100%' cellspacing='0' style='background:#1e3a8a;color:#ffffff;margin-bottom:20px;'><tr>"
    "<td style='padding:14px 16px;'><div style='font-size:10pt;color:#bfdbfe;'>Net Payable Salary</div>"
    "<div style='font-size:20pt;font-weight:bold;color:#ffffff;margin-top:2px;'>{{NET}}</div></td>"
    "<td align='right' style='padding:14px 16px;'>"
    "<div style='font-size:9pt;color:#bfdbfe;'>Basic {{BASIC}} · Allow {{ALLOW}}</div>"
    "<div style='font-size:9pt;color:#bfdbfe;'>Deduct {{DEDUCT}} · Advance {{ADVANCE}}</div>"
    "<div style='font-size:9pt;color:#bfdbfe;'>Absent ded. {{ABSENT_DED}} ({{ABSENT_DAYS}} days)</div></td></tr></table>"
    "<table width='100%' cellspacing='0' style='margin-top:36px;'><tr>"
    "<td width='45%' align='center' style='padding-top:36px;border-top:1px solid #94a3b8;font-size:10pt;"
    "color:#475569;'>Employee Signature</td><td width='10%'></td>"
    "<td width='45%' align='center' style='padding-top:36px;border-top:1px solid #94a3b8;font-size:10pt;"
    "color:#475569;'>Authorized Signature</td></tr></table>"
    "<div style='margin-top:24px;text-align:center;font-size:8pt;color:#94a3b8;'>Generated on {{GENERATED}} · "
    "Computer-generated payslip</div></body></html>";

// Fills every {{KEY}} of the template from `values` in one pass: a value that itself holds
// "{{...}}" (a name, say) is never expanded again.
QString payslipFill(const QString& page, const QHash<QString, QString>& values)
{
    // Only capitals and underscores count as a key. A placeholder with a digit or a small letter
    // in it would not match and would be printed as it stands.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{([A-Z_]+)\\}\\}"));
    QString out;
    out.reserve(page.size() * 2);
    // End of the last placeholder handled, so the text between two matches is copied once. For
    // "A{{NET}}B" with NET "5.00", the match spans 1 to 8: "A" is copied, "5.00" added, last
    // becomes 8, and the tail "B" follows after the loop.
    qsizetype last = 0;
    auto it = placeholder.globalMatch(page);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(page).mid(last, m.capturedStart() - last);
        const auto found = values.constFind(m.captured(1));
        // A key without a value keeps its braces and shows up on the payslip, so a new placeholder
        // needs an entry in html()'s table as well.
        out += found == values.constEnd() ? m.captured(0) : found.value();
        last = m.capturedEnd();
    }
    out += QStringView(page).mid(last);
    return out;
}

} // namespace

namespace HrPayslip {

// The C locale gives the English month name on every system, and that name is what LanguageManager
// is asked for.
QString monthLabel(const QString& month)
{
    // A day is added to make a full date: "2024-05" becomes "2024-05-01" and is valid, while
    // "2024-13" or an empty month fails to parse and is returned as it came.
    const QDate d = QDate::fromString(month + QStringLiteral("-01"), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid())
        return month;
    // The month's name in the window's language.
    return LanguageManager::currentText(QLocale::c().standaloneMonthName(d.month(), QLocale::LongFormat)) + QLatin1Char(' ')
        + QString::number(d.year());
}

QString html(const QVariantMap& slip, const QList<QVariantMap>& lines, const QDateTime& generatedAt)
{
    // Any status other than "Paid" in some letter case, an empty one included, is shown as PENDING
    // with "Not paid yet".
    const bool paid = payslipText(slip, "payment_status").compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0;
    // These amounts come from the slip record, and Gross and Total Deducted are computed from
    // them, not summed from the rows. With basic 20000, allowance 1500, deduction 300 and advance
    // 1000, the page shows 21500.00 and 1300.00. Net is printed as the record holds it, so the
    // caller has to pass a record and lines that agree.
    const double basic = payslipNumber(slip, "basic_salary");
    const double allowance = payslipNumber(slip, "allowance");
    const double deduction = payslipNumber(slip, "deduction");
    const double advance = payslipNumber(slip, "advance");
    const QString paidAt = payslipText(slip, "paid_at");
    const QString designation = payslipText(slip, "designation");

    // The basic salary comes from the slip and not from a line, so the Earnings table has at least
    // this row.
    QString earnRows = QString::fromLatin1(kPayslipRow).arg(QStringLiteral("Basic Salary"), payslipMoney(basic));
    QString dedRows;
    for (const QVariantMap& line : lines) {
        // Both values go in through one arg() call, which replaces them together: a component name
        // containing "%2" stays as text. Chained calls would put the amount into the name.
        const QString row = QString::fromLatin1(kPayslipRow)
                                .arg(HtmlEscape::text(payslipText(line, "component_name")),
                                     payslipMoney(payslipNumber(line, "amount")));
        // Everything that is not an allowance lands under Deductions, including a line with an
        // empty or unknown type. Within each table the rows keep the caller's order.
        if (payslipText(line, "component_type").compare(QLatin1String("Allowance"), Qt::CaseInsensitive) == 0)
            earnRows += row;
        else
            dedRows += row;
    }
    if (dedRows.isEmpty())
        dedRows = QStringLiteral("<tr><td colspan='2' style='padding:10px;color:#64748b;'>No deductions</td></tr>");

    // Each value must be ready-made HTML, since payslipFill inserts it untouched. Text from the
    // record is escaped here; the row fragments and the "Paid at" block are already markup, and
    // escaping them again would print their tags. An empty paid_at drops its whole block, leaving
    // no bare label. The generated time uses English month names and a 24-hour clock, as in "05
    // May 2024, 14:30".
    const QHash<QString, QString> values{
        {QStringLiteral("MONTH_LABEL"), HtmlEscape::text(monthLabel(payslipText(slip, "month")))},
        {QStringLiteral("STATUS_BG"), paid ? QStringLiteral("#dcfce7") : QStringLiteral("#fef3c7")},
        {QStringLiteral("STATUS_COLOR"), paid ? QStringLiteral("#166534") : QStringLiteral("#92400e")},
        {QStringLiteral("PAYMENT_STATUS"), paid ? QStringLiteral("PAID") : QStringLiteral("PENDING")},
        {QStringLiteral("EMP_NAME"), HtmlEscape::text(payslipText(slip, "employee_name"))},
        {QStringLiteral("EMP_ID"), HtmlEscape::text(payslipText(slip, "employee_id"))},
        {QStringLiteral("DESIGNATION"),
         designation.isEmpty() ? QStringLiteral("—") : HtmlEscape::text(designation)},
        {QStringLiteral("ABSENT_DAYS"), QString::number(payslipNumber(slip, "absent_days"), 'f', 0)},
        {QStringLiteral("PAYMENT_INFO"),
         HtmlEscape::text(paid ? QStringLiteral("%1 / %2").arg(payslipText(slip, "payment_method"),
                                                              payslipText(slip, "payment_account"))
                               : QStringLiteral("Not paid yet"))},
        {QStringLiteral("PAID_AT"),
         paidAt.isEmpty() ? QString()
                          : QStringLiteral("<div style='font-size:12px;color:#475569;margin-top:4px;'>Paid at: %1</div>")
                                .arg(HtmlEscape::text(paidAt))},
        {QStringLiteral("EARN_ROWS"), earnRows},
        {QStringLiteral("DED_ROWS"), dedRows},
        {QStringLiteral("GROSS"), payslipMoney(basic + allowance)},
        {QStringLiteral("TOTAL_DED"), payslipMoney(deduction + advance)},
        {QStringLiteral("NET"), payslipMoney(payslipNumber(slip, "net_salary"))},
        {QStringLiteral("BASIC"), payslipMoney(basic)},
        {QStringLiteral("ALLOW"), payslipMoney(allowance)},
        {QStringLiteral("DEDUCT"), payslipMoney(deduction)},
        {QStringLiteral("ADVANCE"), payslipMoney(advance)},
        {QStringLiteral("ABSENT_DED"), payslipMoney(payslipNumber(slip, "absent_deduction"))},
        {QStringLiteral("GENERATED"), QLocale::c().toString(generatedAt, QStringLiteral("dd MMM yyyy, hh:mm"))},
    };
    // The template holds characters outside ASCII, such as the middle dot, so it is read as UTF-8,
    // unlike the row template.
    return payslipFill(QString::fromUtf8(kPayslipPage), values);
}

QString proposedFileName(const QString& employeeName, const QString& employeeId, const QString& month)
{
    QString name = employeeName;
    // Each character outside the set becomes its own underscore: "Ana Li" for "2024-05" gives
    // "Ana_Li_2024-05_payslip.pdf", and an accented letter is replaced too.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(unsafe, QStringLiteral("_"));
    // The test is on the name as given, so a name made only of replaced characters stays a run of
    // underscores and does not fall back to the id.
    if (employeeName.isEmpty())
        name = employeeId;
    return QStringLiteral("%1_%2_payslip.pdf").arg(name, month);
}

void render(QPrinter& printer, const QString& html)
{
    // The margins must be set before paintRect is read below, because that rectangle is the paper
    // less the margins: on A4, 186 by 273 mm.
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    QTextDocument doc;
    // The printer's margins are the only ones wanted; the document's default margin would add to
    // them.
    doc.setDocumentMargin(0);
    doc.setHtml(html);
    // A document with a page size is printed as laid out. Without one, QTextDocument::print would
    // paginate a copy with its own 2 cm margins.
    doc.setPageSize(PrintUtil::layoutPageSize(printer.pageLayout().paintRect(QPageLayout::Millimeter).size()));
    doc.print(&printer);
}

bool savePdf(const QString& html, const QString& path, QString* error)
{
    // A file left from an earlier save must not pass for this one.
    QFile::remove(path);
    {
        // The inner block destroys the printer before the file is examined, so the check below
        // does not run while the printer still exists.
        QPrinter printer(QPrinter::HighResolution);
        PrintUtil::setupPdfPrinter(printer, path);
        render(printer, html);
    }
    const QFileInfo written(path);
    // render() reports nothing, so the file itself is the only sign of success. The error pointer
    // may be null, and it is left untouched when the save succeeds.
    if (!written.exists() || written.size() <= 0) {
        if (error)
            *error = QStringLiteral("The payslip could not be written to:\n%1").arg(path);
        return false;
    }
    return true;
}

} // namespace HrPayslip
