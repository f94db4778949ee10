#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace LedgerPrint {

// Asks for a printer (or a PDF printer of the system) and prints a statement page on A4
// with 10 mm margins. A cancelled dialog prints nothing and says nothing.
// `documentName` names the file the print dialog may offer (the dialog's title when empty).
void printHtml(QWidget* parent, const QString& html, const QString& dialogTitle,
               const QString& documentName = QString());

// Sees every statement sent to printHtml (its page and the dialog title) before the print
// dialog opens, so a headless run can read what would be printed. Empty: none.
using StatementObserver = std::function<void(const QString& html, const QString& dialogTitle)>;
void setStatementObserver(StatementObserver observer);

} // namespace LedgerPrint
