/*
 * Lists, adds, removes and opens the documents attached to a purchase. Adding and removing need
 * the purchase edit permission and leave the file handling to PurchaseDocuments. Opening starts
 * from a document id, finds the stored path, checks that it lies in the document folder, and
 * passes it to MobileDocuments::open(), whose handler can be replaced through setOpener(). These
 * three clear the error text on success and set it on failure.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilebridge_p.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasedocuments.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace {

MobileDocuments::Opener& documentOpenerSlot()
{
    // Created on first use and returned by reference, so setOpener() writes the same object that
    // open() reads.
    static MobileDocuments::Opener slot;
    return slot;
}

// Writes the message only on refusal; addPurchaseDocument() depends on it staying empty when the
// permission is there.
bool mayEditPurchases(QString* message)
{
    if (RoleManager::instance().hasPermission(QStringLiteral("purchase.edit")))
        return true;
    *message = QStringLiteral("You do not have permission to edit purchases.");
    return false;
}

// Whether `path` is a file inside `folder` (links and ".." resolved first).
bool insideFolder(const QString& path, const QString& folder)
{
    const QString file = QFileInfo(path).canonicalFilePath();
    const QString root = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath() is empty for a path that does not exist, so a missing file or folder
    // gives false. The added slash keeps "/docs-old/a.pdf" from passing as inside "/docs".
    return !file.isEmpty() && !root.isEmpty() && file.startsWith(root + QLatin1Char('/'));
}

} // namespace

namespace MobileDocuments {

bool open(const QUrl& url)
{
    // Without an opener set, the url goes to the platform's own handler.
    if (documentOpenerSlot())
        return documentOpenerSlot()(url);
    return QDesktopServices::openUrl(url);
}

void setOpener(Opener opener)
{
    documentOpenerSlot() = std::move(opener);
}

} // namespace MobileDocuments

QVariantList MobileBridge::purchaseDocuments(const QString& purchaseId)
{
    return rowsToList(PurchaseDocuments::purchaseDocuments(purchaseId));
}

bool MobileBridge::addPurchaseDocument(const QString& purchaseId, const QString& pathOrUrl)
{
    QString error;
    if (mayEditPurchases(&error) && DatabaseManager::instance().getPurchase(purchaseId).isEmpty()) {
        // Only a purchase this branch holds takes documents; the store would file any id.
        setError(QStringLiteral("Save the purchase first."));
        return false;
    }
    // A refused permission skips the purchase lookup above and arrives here with error filled, so
    // the store is not called and that refusal is what gets reported.
    if (!error.isEmpty() || !PurchaseDocuments::addPurchaseDocument(purchaseId, pathOrUrl, &error)) {
        setError(error);
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::removePurchaseDocument(int documentId)
{
    QString error;
    if (!mayEditPurchases(&error) || !PurchaseDocuments::removePurchaseDocument(documentId, &error)) {
        setError(error);
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::openPurchaseDocument(int documentId)
{
    // The screen names a stored document, never a path: only a copy in the document store
    // of a purchase this user may see is handed to the platform.
    const QString unavailable = QStringLiteral("Document file is not available on this device.");
    // The read error is dropped on purpose of the flow: a failed read and an unknown id end in the
    // same message.
    QString ignored;
    const QVariantList owner = MobileQuery::queryRows(
        DatabaseManager::instance().database(),
        QStringLiteral("SELECT d.purchase_id FROM purchase_documents d JOIN purchases p "
                       "ON p.purchase_id=d.purchase_id WHERE d.id=?"),
        {documentId}, &ignored);
    if (owner.isEmpty()) {
        setError(unavailable);
        return false;
    }
    const QString purchaseId = owner.first().toMap().value(QStringLiteral("purchase_id")).toString();
    QString path;
    // The path comes from the store's own list for that purchase; if no entry has this id it stays
    // empty and is turned down below.
    for (const QVariantMap& doc : PurchaseDocuments::purchaseDocuments(purchaseId)) {
        if (doc.value(QStringLiteral("id")).toInt() == documentId)
            path = doc.value(QStringLiteral("path")).toString();
    }
    if (path.isEmpty() || !QFileInfo(path).isFile()
        || !insideFolder(path, PurchaseDocuments::purchaseDocumentsDir(QString()))) {
        setError(unavailable);
        return false;
    }
    // Opens the resolved path, the same form that insideFolder() compared, so what was checked is
    // what is opened.
    if (!MobileDocuments::open(QUrl::fromLocalFile(QFileInfo(path).canonicalFilePath()))) {
        setError(QStringLiteral("No app found to open this document."));
        return false;
    }
    setError(QString());
    return true;
}
