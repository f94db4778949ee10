#pragma once

#include <QString>

class QWidget;

// The restaurant's two printed documents, the kitchen token of an order and its invoice
// (on the shop's roll or on A4), and where they go: straight to a printer, through a
// preview, or nowhere, by the restaurant's print settings. Each call reads the order, its
// lines and the settings anew. GUI thread only; the dialogs run through the dialog seam.
namespace Restaurant::Print {

// The documents as HTML; empty text when the order does not exist.
QString tokenHtml(int orderId);
QString invoiceHtml(int orderId);

// Print by the settings ("off", "direct", anything else: the preview). A failed print says
// why and falls back to the preview, so a token is never lost without a word.
void printTokenAuto(QWidget* parent, int orderId);
void printInvoiceAuto(QWidget* parent, int orderId);
// The preview whatever the settings.
void previewInvoice(QWidget* parent, int orderId);
void previewToken(QWidget* parent, int orderId);

} // namespace Restaurant::Print
