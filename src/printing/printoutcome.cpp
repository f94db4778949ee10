/*
 * Judges a print job by the printer's reported state first, then by the output file on disk if one
 * was named; the first failure ends the check.
 */
#include "printing/printoutcome.h"

#include <QFileInfo>
#include <QPrinter>

namespace PrintOutcome {

bool succeeded(const QPrinter& printer, QString* why)
{
    // Returns false so each failure can exit in one statement; on success *why keeps its old text.
    const auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return false;
    };
    switch (printer.printerState()) {
    case QPrinter::Error:
        return fail(QStringLiteral("The printer \"%1\" reported an error; nothing was printed.")
                        .arg(printer.printerName().isEmpty() ? QStringLiteral("(PDF)") : printer.printerName()));
    case QPrinter::Aborted:
        return fail(QStringLiteral("The print job was aborted."));
    // Neither state proves a file was written, so both go on to the file check.
    case QPrinter::Idle:
    case QPrinter::Active:
        break;
    }
    // A file output that was never written also failed, whatever the state says.
    const QString file = printer.outputFileName();
    // Without a file name the state alone decides.
    if (!file.isEmpty()) {
        const QFileInfo info(file);
        if (!info.exists() || info.size() <= 0)
            return fail(QStringLiteral("Could not write the file:\n%1").arg(file));
    }
    return true;
}

} // namespace PrintOutcome
