#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QPrinter;

// The documents of installment sales: the contract invoice (an A4 page or an 80 mm roll)
// and the collection receipt (an 80 mm slip, or a boxed A5 or A4 page), each one
// self-contained HTML text built from the stored contract or collection as the current
// branch view reads it, and put on paper here. Contracts are named by their contract_id,
// collections by their payment_id. The previews and print dialogs that show these
// documents are in pages/installment/installmentdocsui.h.
namespace InstallmentDocs {

enum class Paper { A4 = 0, A5 = 1, Thermal80 = 2 };

// The invoice (A4 layout for A4 and A5, the roll layout for Thermal80); empty when the
// contract cannot be read here.
QString contractInvoiceHtml(const QString& contractId, Paper paper);
// The receipt (boxed page for A4 and A5, the slip for Thermal80); empty when the collection
// or its contract cannot be read here.
QString collectionReceiptHtml(const QString& paymentId, Paper paper);

// True when the shop's paper setting (`invoice_type`) is exactly "thermal80".
bool shopUsesThermal();
// Thermal80 for a thermal shop; otherwise A4 for invoices and A5 for receipts. Read afresh
// on every call, so a changed setting applies to the next document.
Paper defaultInvoicePaper();
Paper defaultReceiptPaper();

// The papers a preview offers, in order, with their labels.
QList<QPair<QString, Paper>> invoicePaperChoices();
QList<QPair<QString, Paper>> receiptPaperChoices();
// Width of the preview window for a paper, in pixels.
int previewWidth(Paper paper);

// The page a print dialog starts on: A4 or A5 with 8 mm margins, or an 80 mm roll page.
void preparePrinter(QPrinter& printer, Paper paper);
// Prints the document on the printer the user chose, setting its page again. False with the
// reason for the user in `why` when the printer could not take it (or refused the roll
// width); the caller shows it.
bool printOn(QPrinter& printer, const QString& html, Paper paper, QString* why);

} // namespace InstallmentDocs
