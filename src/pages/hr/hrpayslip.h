#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

class QPrinter;

// The payslip of one salary slip: a self-contained HTML page for rich text, and the ways it
// reaches paper or a PDF file. Pure: the slip record and its lines come from the caller.
namespace HrPayslip {

// "May 2024" (the system locale's month name) for "2024-05"; the text unchanged when it
// is not a month.
QString monthLabel(const QString& month);

// The page for the slip record (the salary list's keys) and its lines (component_name,
// component_type, amount), stamped "Generated on" with `generatedAt`.
QString html(const QVariantMap& slip, const QList<QVariantMap>& lines, const QDateTime& generatedAt);

// "<name>_<month>_payslip.pdf", the name cleaned to A-Z, a-z, 0-9, ".", "_", "-" (the
// employee id when the name is empty).
QString proposedFileName(const QString& employeeName, const QString& employeeId, const QString& month);

// Renders the page into the printer with 12 mm margins on every side, on the printer's own
// paper.
void render(QPrinter& printer, const QString& html);

// Writes the page as a PDF at `path`; false with the reason when the file is missing or
// empty afterwards.
bool savePdf(const QString& html, const QString& path, QString* error);

} // namespace HrPayslip
