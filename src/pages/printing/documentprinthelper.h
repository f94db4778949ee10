#pragma once

#include <QString>

class QWidget;

// Quotations, orders and returns as printable pages, and the preview from which they are
// printed or saved as a test PDF.
namespace DocumentPrintHelper {

// The page of one stored document for the paper in force, or an empty text when there is
// nothing to print (no such document in this branch, or a quotation without lines).
QString quotationHtml(const QString& id);
QString saleOrderHtml(const QString& id);
QString purchaseOrderHtml(const QString& id);
QString purchaseReturnHtml(const QString& returnId);
QString saleReturnHtml(const QString& returnId);

// Previews `html` modally; prints it or saves a test PDF on the paper the page was laid
// out for. The file either offers is named after `documentName` ("Quotation D-QT-00004";
// `title` when empty), in the documents folder, never over a file already there.
void printHtml(QWidget* parent, const QString& title, const QString& html, const QString& documentName = QString());
void printSaleReturn(QWidget* parent, const QString& returnId);
void printPurchaseReturn(QWidget* parent, const QString& returnId);

} // namespace DocumentPrintHelper
