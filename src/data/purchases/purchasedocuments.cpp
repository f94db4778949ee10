// Purchase attachments: the copy is written first and its row only once the whole file is
// on disk; a row whose insert fails takes its copy with it.

#include "data/purchases/purchasedocuments.h"

#include "data/databasemanager.h"
#include "data/documents/localsource.h"
#include "data/schema/databasemanager_schema_tables.h"
#include "data/stock/stocksql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace {

// 40 * 1024 * 1024 is 41,943,040 bytes. The check refuses only what is larger, so a file of
// exactly that size is accepted.
constexpr qint64 kLargestPurchaseDocument = 40LL * 1024 * 1024;
constexpr qint64 kLargestUnshrunkPicture = 1536000;
constexpr int kShrunkPictureSide = 1920;
constexpr int kShrunkPictureQuality = 80;
constexpr int kLongestDocumentName = 80;
// A suffix longer than this is not taken as an extension: "scan.invoice" ends in seven letters, so
// its content is looked at instead.
constexpr int kLongestTrustedExtension = 5;

// The table is made again before each use: a file restored from an older backup may lack it.
void ensureDocsTable(const QSqlDatabase& db)
{
    // Of the document objects only this table and its index are run here; the other entries in the
    // list are skipped.
    for (const CoreSchema::Object& object : CoreSchema::documentObjects()) {
        if (object.name == "purchase_documents" || object.name == "idx_purchase_docs_pid") {
            QSqlQuery q(db);
            q.exec(QString::fromLatin1(object.sql));
        }
    }
}

// Tells the type from the leading bytes and returns an extension without a dot, or an empty string
// when no signature matches. Office files such as docx are ZIP containers, so they come back as
// "zip".
QString extFromMagic(const QByteArray& d)
{
    if (d.startsWith(QByteArray("\xFF\xD8\xFF", 3)))
        return QStringLiteral("jpg");
    if (d.startsWith(QByteArray("\x89PNG", 4)))
        return QStringLiteral("png");
    if (d.startsWith("%PDF"))
        return QStringLiteral("pdf");
    if (d.startsWith("GIF8"))
        return QStringLiteral("gif");
    // RIFF is a container shared with other formats such as WAV, so the tag at bytes 8 to 11
    // decides. The size test makes sure those bytes are there.
    if (d.size() > 12 && d.startsWith("RIFF") && d.mid(8, 4) == "WEBP")
        return QStringLiteral("webp");
    if (d.startsWith(QByteArray("PK\x03\x04", 4)))
        return QStringLiteral("zip");
    return QString();
}

bool isImageExt(const QString& extension)
{
    static const QStringList images{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("gif"),  QStringLiteral("webp"), QStringLiteral("bmp")};
    return images.contains(extension.toLower());
}

// A whole run of forbidden characters or spaces becomes one underscore: "a / b.pdf" turns into
// "a_b.pdf". A name that is too long loses its start, not its end, so the extension survives the
// cut.
QString safeName(QString n)
{
    static const QRegularExpression unsafeRun(QStringLiteral("[\\\\/:*?\"<>|\\s]+"));
    n.replace(unsafeRun, QStringLiteral("_"));
    return n.size() > kLongestDocumentName ? n.right(kLongestDocumentName) : n;
}

// The part after the last dot, in lower case: "a.tar.GZ" gives "gz". A name without a dot and a
// name ending in one both give an empty string.
QString suffixOf(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

// Worked out from the database path on each call, so the folder follows whichever database file is
// in use.
QString documentsRoot()
{
    return QFileInfo(DatabaseManager::instance().databasePath()).absolutePath() + QStringLiteral("/purchase_docs");
}

// A stored name comes from this device's rows, but a restored backup can hold anything:
// only a plain file name inside the purchase's folder is ever touched.
QString storedFilePath(const QString& purchaseId, const QString& storedName)
{
    // An empty result means there is no file to touch, and callers must test for it before they
    // open or remove anything. Separators, a colon and the dot names are refused before a path is
    // built from the name.
    if (storedName.isEmpty() || storedName == QLatin1String(".") || storedName == QLatin1String("..")
        || storedName.contains(QLatin1Char('/')) || storedName.contains(QLatin1Char('\\'))
        || storedName.contains(QLatin1Char(':')))
        return QString();
    const QString folder = QDir::cleanPath(PurchaseDocuments::purchaseDocumentsDir(purchaseId));
    const QString path = QDir::cleanPath(folder + QLatin1Char('/') + storedName);
    const QString root = QDir::cleanPath(documentsRoot()) + QLatin1Char('/');
    // Both sides are cleaned first so that they compare in the same form. The slash at the end
    // matters: without it, a path in folder "P10" would pass as lying in folder "P1".
    if (!path.startsWith(folder + QLatin1Char('/')) || !path.startsWith(root))
        return QString();
    return path;
}

// A purchase's documents are read where the purchase itself is (its branch, or every
// branch for an owner or admin in All Branches), and changed only in its own branch while
// that is the branch being worked in.
bool purchaseReadable(const QString& purchaseId)
{
    return !DatabaseManager::instance().getPurchase(purchaseId).isEmpty();
}

// Checks in order that the purchase can be seen, that the current branch may be written to, and
// that the purchase belongs to that branch. A purchase without a branch reads as 0 and is refused
// unless the current branch is 0 too.
bool purchaseWritable(const QString& purchaseId, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap purchase = dm.getPurchase(purchaseId);
    if (purchase.isEmpty())
        return StockSql::fail(err, QStringLiteral("Save the purchase first."));
    if (!dm.requireCurrentBranchWrite(err))
        return false;
    if (purchase.value(QStringLiteral("branch_id")).toInt() != dm.currentBranchId())
        return StockSql::fail(err, QStringLiteral("Purchase belongs to another or unmapped branch."));
    return true;
}

} // namespace

QString PurchaseDocuments::purchaseDocumentsDir(const QString& purchaseId)
{
    if (purchaseId.isEmpty())
        return documentsRoot();
    QString folder = purchaseId;
    // Replaced one for one, so "INV/7#2" becomes "INV_7_2". Two ids can end up with the same
    // folder, as "A/1" and "A_1" do, so a folder's content alone does not tell whose file it is;
    // the rows do.
    for (QChar& c : folder) {
        const ushort u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
            || u == '-';
        if (!plain)
            c = QLatin1Char('_');
    }
    return documentsRoot() + QLatin1Char('/') + folder;
}

QList<QVariantMap> PurchaseDocuments::purchaseDocuments(const QString& purchaseId)
{
    QList<QVariantMap> documents;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen() || purchaseId.isEmpty() || !purchaseReadable(purchaseId))
        return documents;
    ensureDocsTable(dm.database());
    QSqlQuery q(dm.database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT id, file_name, stored_name, size, created_at FROM purchase_documents "
                                      "WHERE purchase_id=? ORDER BY id"),
                       {purchaseId}))
        return documents;
    const QString folder = purchaseDocumentsDir(purchaseId);
    while (q.next()) {
        const QString fileName = q.value(1).toString();
        const QString path = folder + QLatin1Char('/') + q.value(2).toString();
        // The checked path is used only to look on the disk. A stored name that fails the check is
        // still listed, with "exists" false.
        const QString checked = storedFilePath(purchaseId, q.value(2).toString());
        documents.append({{QStringLiteral("id"), q.value(0).toInt()},
                          {QStringLiteral("purchase_id"), purchaseId},
                          {QStringLiteral("file_name"), fileName},
                          {QStringLiteral("path"), path},
                          {QStringLiteral("url"), QUrl::fromLocalFile(path).toString()},
                          {QStringLiteral("size"), q.value(3).toLongLong()},
                          {QStringLiteral("created_at"), q.value(4).toString()},
                          {QStringLiteral("exists"), !checked.isEmpty() && QFileInfo(checked).isFile()},
                          {QStringLiteral("is_image"), isImageExt(suffixOf(fileName))}});
    }
    return documents;
}

// Zero also stands for a closed database, an empty id, a purchase that cannot be read here and a
// failed query, so it does not prove that there are no documents.
int PurchaseDocuments::purchaseDocumentCount(const QString& purchaseId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen() || purchaseId.isEmpty() || !purchaseReadable(purchaseId))
        return 0;
    ensureDocsTable(dm.database());
    QSqlQuery q(dm.database());
    return StockSql::run(q, QStringLiteral("SELECT COUNT(*) FROM purchase_documents WHERE purchase_id=?"), {purchaseId})
            && q.next()
        ? q.value(0).toInt()
        : 0;
}

bool PurchaseDocuments::addPurchaseDocument(const QString& purchaseId, const QString& sourcePathOrUrl, QString* err)
{
    using StockSql::fail;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen() || purchaseId.isEmpty())
        return fail(err, QStringLiteral("Save the purchase first."));
    // Asked before the source is opened or a folder made, so a refusal leaves nothing behind on
    // the disk.
    if (!purchaseWritable(purchaseId, err))
        return false;
    ensureDocsTable(dm.database());
    const QString source = LocalSource::path(sourcePathOrUrl);
    QFile in(source);
    // The isFile test turns away folders as well as missing paths.
    if (source.isEmpty() || !QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly))
        return fail(err, QStringLiteral("Could not open the selected document."));
    // The size is known before anything is read: a huge file is refused without loading it.
    const qint64 size = in.size();
    if (size == 0)
        return fail(err, QStringLiteral("The selected document is empty."));
    if (size > kLargestPurchaseDocument)
        return fail(err, QStringLiteral("Document is too large (max 40 MB)."));
    QByteArray content = in.readAll();
    in.close();
    // The size was above zero a moment ago, so nothing read here means that the read failed.
    if (content.isEmpty())
        return fail(err, QStringLiteral("Could not open the selected document."));

    // A plain path is not read as a URL: a "?" or "#" in a file name would cut it short.
    const QString picked = sourcePathOrUrl.trimmed();
    QString name = picked.startsWith(QLatin1String("file:"))
        ? QUrl(picked, QUrl::TolerantMode).fileName(QUrl::FullyDecoded)
        : QFileInfo(picked).fileName();
    if (name.isEmpty())
        name = QFileInfo(source).fileName();
    name = safeName(name);
    QString extension = suffixOf(name);
    // The content is consulted when the suffix is missing or too long, and for names starting with
    // "document_" whatever their suffix. A JPEG called "scan" becomes "scan.jpg"; a PDF called
    // "document_1.pdf" stays as it is because both extensions agree.
    if (extension.isEmpty() || extension.size() > kLongestTrustedExtension
        || name.startsWith(QLatin1String("document_"))) {
        const QString sniffed = extFromMagic(content);
        if (!sniffed.isEmpty() && sniffed != extension) {
            name += QLatin1Char('.') + sniffed;
            extension = sniffed;
        }
    }
    if (name.isEmpty())
        name = QStringLiteral("document");

    // Whether it is a picture is judged by the extension settled above, so this has to come after
    // the content check.
    if (isImageExt(extension) && content.size() > kLargestUnshrunkPicture) {
        const QByteArray smaller =
            DatabaseManager::compressPhotoBytes(content, kShrunkPictureSide, kShrunkPictureQuality);
        // An empty result or one that saves nothing keeps the original bytes and name. Otherwise
        // the extension changes along with the content: "scan.png" is kept as "scan.jpg".
        if (!smaller.isEmpty() && smaller.size() < content.size()) {
            content = smaller;
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            name = (dot < 0 ? name : name.left(dot)) + QStringLiteral(".jpg");
        }
    }

    const QString folder = purchaseDocumentsDir(purchaseId);
    QDir().mkpath(folder);
    // Eight random hex digits go in front, so attaching "invoice.pdf" twice gives two files. The
    // row keeps the name without them for display.
    const QString storedName =
        QUuid::createUuid().toString(QUuid::Id128).left(8) + QLatin1Char('_') + name;
    const QString target = folder + QLatin1Char('/') + storedName;
    QFile out(target);
    // A short write, as on a full disk, counts as a failure. The file is closed before it is
    // removed because Windows does not delete an open file.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(content) != content.size()) {
        out.close();
        out.remove();
        return fail(err, QStringLiteral("Could not save the document on this device."));
    }
    // QFile buffers what it writes, so a full disk may show up only when the buffer is flushed.
    if (!out.flush()) {
        out.close();
        out.remove();
        return fail(err, QStringLiteral("Could not save the document on this device."));
    }
    out.close();

    QSqlQuery q(dm.database());
    // The size recorded is that of the stored copy, after any shrinking, not that of the source
    // file.
    if (!StockSql::run(q,
                       QStringLiteral("INSERT INTO purchase_documents (purchase_id, file_name, stored_name, size) "
                                      "VALUES (?,?,?,?)"),
                       {purchaseId, name, storedName, static_cast<qlonglong>(content.size())})) {
        QFile::remove(target);
        return fail(err, StockSql::errorText(q, QStringLiteral("The document could not be recorded.")));
    }
    return true;
}

bool PurchaseDocuments::removePurchaseDocument(int documentId, QString* err)
{
    using StockSql::fail;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return false;
    ensureDocsTable(dm.database());
    QSqlQuery q(dm.database());
    if (!StockSql::run(q, QStringLiteral("SELECT purchase_id, stored_name FROM purchase_documents WHERE id=?"),
                       {documentId})
        || !q.next())
        return fail(err, QStringLiteral("Document not found."));
    // Both values are read out before finish() because the same query object runs the DELETE at
    // the end.
    const QString purchaseId = q.value(0).toString();
    const QString path = storedFilePath(purchaseId, q.value(1).toString());
    q.finish();
    // Another branch's document is not there for this one, stored file and all.
    if (!purchaseReadable(purchaseId))
        return fail(err, QStringLiteral("Document not found."));
    if (!purchaseWritable(purchaseId, err))
        return false;
    // A stored name that fails the check leaves the disk alone, yet its row is still deleted
    // below.
    if (!path.isEmpty())
        QFile::remove(path);
    return StockSql::run(q, QStringLiteral("DELETE FROM purchase_documents WHERE id=?"), {documentId});
}

void PurchaseDocuments::deletePurchaseDocuments(const QString& purchaseId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen() || purchaseId.isEmpty())
        return;
    ensureDocsTable(dm.database());
    // Only the copies this database's rows name: another business's database kept in the
    // same folder may own files in the same purchase folder.
    QSqlQuery q(dm.database());
    // The names have to be read before the rows are deleted below, since the rows are the only
    // record of which files belong to this purchase.
    if (StockSql::run(q, QStringLiteral("SELECT stored_name FROM purchase_documents WHERE purchase_id=?"), {purchaseId})) {
        while (q.next()) {
            const QString path = storedFilePath(purchaseId, q.value(0).toString());
            if (!path.isEmpty())
                QFile::remove(path);
        }
    }
    // Removed only once empty.
    QDir().rmdir(purchaseDocumentsDir(purchaseId));
    StockSql::run(q, QStringLiteral("DELETE FROM purchase_documents WHERE purchase_id=?"), {purchaseId});
}
