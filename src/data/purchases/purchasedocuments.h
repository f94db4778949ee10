#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Files attached to a purchase (a supplier's invoice scanned or photographed, PDFs, office
// files): a copy in a folder beside the database file and a row in purchase_documents.
// They stay on this device; a listing says whether each copy is present here.
namespace PurchaseDocuments {

// The purchase's folder below "purchase_docs" beside the database (the root for an empty
// id); creates nothing.
QString purchaseDocumentsDir(const QString& purchaseId);
// id, purchase_id, file_name, path, url, size, created_at, exists, is_image; oldest first.
QList<QVariantMap> purchaseDocuments(const QString& purchaseId);
int purchaseDocumentCount(const QString& purchaseId);
// Copies the file in (a large picture shrunk, a name without a known extension given the
// one its content shows). False with the reason in `err`.
bool addPurchaseDocument(const QString& purchaseId, const QString& sourcePathOrUrl, QString* err = nullptr);
// A copy already gone does not stop the removal of the row.
bool removePurchaseDocument(int documentId, QString* err = nullptr);
// The purchase's copies and rows; files of another database that share the folder stay.
void deletePurchaseDocuments(const QString& purchaseId);

} // namespace PurchaseDocuments
