#pragma once

#include "printing/installmentdocs.h"

class QWidget;

// The installment documents in front of the user: a modal preview with a choice of paper
// and a print button, and direct printing on the shop's default paper through the print
// dialog. Every dialog and message goes through the ui seams. Callers check the user's
// right to view or print first; these check only that the document exists.
namespace InstallmentDocs {

// "Invoice" / "Contract not found." when the contract cannot be read here; otherwise the
// preview titled "Installment Invoice <contract no>", on the default invoice paper.
void showContractInvoice(QWidget* parent, const QString& contractId);
// "Receipt" / "Receipt not found." when the collection cannot be read here; otherwise the
// preview titled "Collection Receipt <receipt no>", on the default receipt paper.
void showCollectionReceipt(QWidget* parent, const QString& paymentId);
// The print dialog, then the document on the default paper; "Print" / "Document not
// found." (and no print dialog) when there is nothing to print, and a warning when the
// printer did not take it.
void printContractInvoice(QWidget* parent, const QString& contractId);
void printCollectionReceipt(QWidget* parent, const QString& paymentId);

} // namespace InstallmentDocs
