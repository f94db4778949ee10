#pragma once

#include "printing/installmentagreementdocs.h"

class QWidget;

// The agreement document in front of the user: a print preview, the print dialog and a PDF
// export that asks for the file, each through the ui seams. A contract without a live
// agreement is told "Agreement has not been created yet.".
namespace InstallmentAgreementDocs {

// Opens the preview (window-modal, named "agreementPreview") and returns at once; it renders
// the agreement afresh at every paint request and is deleted when closed.
void agreementPreview(QWidget* parent, const QString& contractId);
// True when the print dialog was accepted and the printer took the agreement; a printer
// that could not start or reported an error is told in a warning.
bool printAgreement(QWidget* parent, const QString& contractId);
// Writes the PDF to `pathIn`, or asks for the file ("Agreement_<contract no>.pdf" in the
// documents folder proposed) when it is empty. False when cancelled (no message) or when
// the file could not be written (a warning).
bool exportAgreementPdf(QWidget* parent, const QString& contractId, const QString& pathIn = QString());

} // namespace InstallmentAgreementDocs
