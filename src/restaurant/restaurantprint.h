#pragma once

#include <QPageLayout>
#include <QString>

class QTextDocument;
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

// A document a screen already holds (a ticket's text, a list of orders) through the print
// dialog. False when the user cancelled the dialog or the printer refused the job; a
// refusal is reported to the user with its reason.
bool printDocument(QWidget* parent, const QString& title, QTextDocument& doc);
// The document as an A4 PDF at `path` (upright, or across the sheet). The file there is
// replaced only by a whole PDF; false with the reason otherwise.
bool saveDocumentPdf(QTextDocument& doc, const QString& path, QString* why,
                     QPageLayout::Orientation orientation = QPageLayout::Portrait);

} // namespace Restaurant::Print
