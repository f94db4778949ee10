#pragma once

#include <QString>

class QWidget;

namespace LedgerPrint {

// Asks for a printer (or a PDF printer of the system) and prints a statement page on A4
// with 10 mm margins. A cancelled dialog prints nothing and says nothing.
void printHtml(QWidget* parent, const QString& html, const QString& dialogTitle);

} // namespace LedgerPrint
