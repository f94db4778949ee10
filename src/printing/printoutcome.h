#pragma once

#include <QString>

class QPrinter;

// What became of a print job once it was handed to the printer, so that a page reports
// the real outcome instead of assuming success.
namespace PrintOutcome {

// True when the printer took the job; otherwise false with a reason for the user in *why.
// Call right after printing on `printer`.
bool succeeded(const QPrinter& printer, QString* why = nullptr);

} // namespace PrintOutcome
