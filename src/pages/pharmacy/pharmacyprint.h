#pragma once

#include "pharmacy/pharmacyinvoice.h"

#include <QString>

class QPrinter;

// How the pharmacy workspace puts an HTML page on paper: A4 with margins of 10 mm at the
// sides and 2 mm above and below, or an 80 mm / 58 mm roll 297 mm long with 2 mm all round.
namespace PharmacyPrint {

// Sets the printer's page and margins for the paper; false when the printer did not take
// the roll width (it then prints on what it has).
bool setUpPage(QPrinter& printer, Pharmacy::PaperSize paper);
// Lays the HTML out on the printer's printable area and prints it.
void paint(QPrinter* printer, const QString& html);

} // namespace PharmacyPrint
