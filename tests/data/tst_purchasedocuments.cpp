// Purchase attachments: the stored name follows the content where the picked name says
// nothing, limits and refusals in the program's words, folders named by a cleaned purchase
// id, and removal that touches only the copies this database's rows name inside their folder.

#include "data/purchases/purchasedocuments.h"
#include "partiesfixture.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>

using namespace PartiesFixture;

namespace {

// The lengths are given where the bytes may hold zeros, because QByteArray would otherwise stop at
// the first one: the WebP header would end after RIFF. The two WebP kinds differ by a single byte,
// to pin the length from which the type is recognised. A kind not listed gets plain text.
QByteArray contentOf(const QString& kind)
{
    if (kind == QLatin1String("pdf"))
        return QByteArray("%PDF-1.4\n%test document\n");
    if (kind == QLatin1String("png"))
        return QByteArray("\x89PNG\r\n\x1a\n0000", 12);
    if (kind == QLatin1String("zip"))
        return QByteArray("PK\x03\x04zipzipzip", 13);
    if (kind == QLatin1String("jpg"))
        return QByteArray("\xFF\xD8\xFF\xE0jpegdata", 12);
    if (kind == QLatin1String("webp12"))
        return QByteArray("RIFF\0\0\0\0WEBP", 12);
    if (kind == QLatin1String("webp13"))
        return QByteArray("RIFF\0\0\0\0WEBPV", 13);
    return QByteArray("plain text");
}

// Returns an empty path if the file cannot be opened or is written short. The file closes as the
// function returns, so its content is on disk before the caller uses the path. Empty content is
// allowed and gives an empty file.
QString writeSource(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        return QString();
    return path;
}

QStringList storedNames(const QString& purchaseId)
{
    QStringList names;
    for (const QVariantMap& d : PurchaseDocuments::purchaseDocuments(purchaseId))
        names << d.value(QStringLiteral("file_name")).toString();
    return names;
}

// An empty purchase id yields the folder that holds the folders of the single purchases.
QString documentsRootFolder()
{
    return PurchaseDocuments::purchaseDocumentsDir(QString());
}

} // namespace

class TstPurchaseDocuments : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Clears rows and files alike before each test and data row, since a leftover of either would
    // upset the counts and folder listings.
    void init()
    {
        QVERIFY(exec(QStringLiteral("DELETE FROM purchase_documents")));
        QDir(documentsRootFolder()).removeRecursively();
        // The purchases the documents belong to, in the branch being worked in.
        QVERIFY(exec(QStringLiteral("DELETE FROM purchases")));
        // The last id holds a slash and a space, which cannot go into a folder name as they are.
        for (const char* id : {"P-1", "P-2", "P-3", "PO/12 A"})
            QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, total, branch_id) VALUES (?, 10, ?)"),
                         {QLatin1String(id), branch()}));
    }

    void theNameFollowsTheContentWhereItSaysNothing_data()
    {
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("stored");
        QTest::newRow("no extension") << "scan" << "pdf" << "scan.pdf";
        // The content is PNG, yet the name stays: a three-letter extension is taken at its word.
        QTest::newRow("a short extension is trusted") << "photo.jpg" << "png" << "photo.jpg";
        QTest::newRow("a long extension") << "archive.backup" << "zip" << "archive.backup.zip";
        // Four letters already count as too long to be trusted, so the type found in the content
        // is added behind .jpeg.
        QTest::newRow("a camera's document name") << "document_7.jpeg" << "jpg" << "document_7.jpeg.jpg";
        QTest::newRow("a matching extension") << "report.pdf" << "pdf" << "report.pdf";
        // The two spaces together become one underscore, and the colon and the question mark one
        // each.
        QTest::newRow("unsafe characters") << "my  file:draft?.pdf" << "pdf" << "my_file_draft_.pdf";
        QTest::newRow("unknown content") << "notes" << "text" << "notes";
        QTest::newRow("twelve bytes of WebP header") << "pic" << "webp12" << "pic";
        QTest::newRow("thirteen bytes of WebP") << "pic" << "webp13" << "pic.webp";
        // 96 letters and .pdf make 100 characters. The last 80 are kept, 76 letters and .pdf,
        // because cutting at the end would lose the extension.
        QTest::newRow("a long name keeps its end") << QString(96, QLatin1Char('a')) + QStringLiteral(".pdf") << "pdf"
                                                   << QString(76, QLatin1Char('a')) + QStringLiteral(".pdf");
    }

    void theNameFollowsTheContentWhereItSaysNothing()
    {
        QFETCH(QString, picked);
        QFETCH(QString, content);
        QFETCH(QString, stored);
        QTemporaryDir dir;
        const QString source = writeSource(dir, picked, contentOf(content));
        QVERIFY(!source.isEmpty());
        QString err;
        QVERIFY2(PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-1"), source, &err), qPrintable(err));
        const QList<QVariantMap> docs = PurchaseDocuments::purchaseDocuments(QStringLiteral("P-1"));
        QCOMPARE(docs.size(), 1);
        QCOMPARE(docs.first().value(QStringLiteral("file_name")).toString(), stored);
        QVERIFY(docs.first().value(QStringLiteral("exists")).toBool());
        // The copy is as long as the source; these small files are stored as they are.
        QCOMPARE(docs.first().value(QStringLiteral("size")).toLongLong(), qlonglong(contentOf(content).size()));
        const QString path = docs.first().value(QStringLiteral("path")).toString();
        // On disk the name has a prefix of eight characters and an underscore, so two documents
        // with the same name can share a folder.
        QVERIFY(QFileInfo(path).fileName().endsWith(QLatin1Char('_') + stored));
        QCOMPARE(QFileInfo(path).fileName().indexOf(QLatin1Char('_')), 8);
    }

    void refusalsSayWhy()
    {
        QTemporaryDir dir;
        QString err;
        // The file itself is good here, so the missing purchase id is the reason for the refusal.
        QVERIFY(!PurchaseDocuments::addPurchaseDocument(QString(), writeSource(dir, QStringLiteral("a.pdf"), "%PDF"),
                                                        &err));
        QCOMPARE(err, QStringLiteral("Save the purchase first."));
        QVERIFY(!PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-1"), dir.filePath(QStringLiteral("none.pdf")),
                                                        &err));
        QCOMPARE(err, QStringLiteral("Could not open the selected document."));
        QVERIFY(!PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-1"), writeSource(dir, QStringLiteral("e.pdf"), {}),
                                                        &err));
        QCOMPARE(err, QStringLiteral("The selected document is empty."));
        const QString big = dir.filePath(QStringLiteral("big.pdf"));
        QFile f(big);
        // One byte over the limit: 40 x 1024 x 1024 = 41943040, plus 1. Resizing reaches that
        // length without writing the data.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(40LL * 1024 * 1024 + 1));
        f.close();
        QVERIFY(!PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-1"), big, &err));
        QCOMPARE(err, QStringLiteral("Document is too large (max 40 MB)."));
        // The refused files must leave no row behind.
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(QStringLiteral("P-1")), 0);
        QVERIFY(!PurchaseDocuments::removePurchaseDocument(424242, &err));
        QCOMPARE(err, QStringLiteral("Document not found."));
    }

    void aPurchaseIdIsCleanedIntoItsFolderAndAFileUrlIsRead()
    {
        QTemporaryDir dir;
        const QString source = writeSource(dir, QStringLiteral("bill.pdf"), contentOf(QStringLiteral("pdf")));
        // The source may be a file URL or a plain path. Both calls pick the same file, and each
        // must get a row and a copy of its own.
        QVERIFY(PurchaseDocuments::addPurchaseDocument(QStringLiteral("PO/12 A"), QUrl::fromLocalFile(source).toString()));
        QVERIFY(PurchaseDocuments::addPurchaseDocument(QStringLiteral("PO/12 A"), source));
        QCOMPARE(PurchaseDocuments::purchaseDocumentsDir(QStringLiteral("PO/12 A")),
                 documentsRootFolder() + QStringLiteral("/PO_12_A"));
        const QList<QVariantMap> docs = PurchaseDocuments::purchaseDocuments(QStringLiteral("PO/12 A"));
        QCOMPARE(docs.size(), 2);
        QVERIFY(docs.at(0).value(QStringLiteral("path")) != docs.at(1).value(QStringLiteral("path")));
        QVERIFY(docs.at(0).value(QStringLiteral("url")).toString().startsWith(QStringLiteral("file:")));
        QVERIFY(QFileInfo(docs.at(0).value(QStringLiteral("path")).toString()).absolutePath().endsWith(
            QStringLiteral("/purchase_docs/PO_12_A")));
    }

    void aLargePictureIsShrunk()
    {
        QImage picture(4000, 3000, QImage::Format_RGB32);
        // Random pixels hardly compress, which makes the JPEG large. The fixed seed gives the same
        // picture on each run.
        QRandomGenerator noise(7);
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                line[x] = noise.generate();
        }
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPG", 95));
        // Stops the test here if the picture came out too small to prove anything about shrinking.
        QVERIFY(jpeg.size() > 1536000);
        QTemporaryDir dir;
        QVERIFY(PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-2"),
                                                       writeSource(dir, QStringLiteral("invoice.jpeg"), jpeg)));
        const QVariantMap doc = PurchaseDocuments::purchaseDocuments(QStringLiteral("P-2")).value(0);
        // Unlike the small .jpeg file above, which got a second extension, the shrunk picture has
        // its extension replaced.
        QCOMPARE(doc.value(QStringLiteral("file_name")).toString(), QStringLiteral("invoice.jpg"));
        QVERIFY(doc.value(QStringLiteral("is_image")).toBool());
        QVERIFY(doc.value(QStringLiteral("size")).toLongLong() < jpeg.size());
        // The proportions are kept: 4000 x 0.48 = 1920 and 3000 x 0.48 = 1440.
        QCOMPARE(QImage(doc.value(QStringLiteral("path")).toString()).size(), QSize(1920, 1440));
    }

    void removalTouchesOnlyTheRowsOwnCopies()
    {
        QTemporaryDir dir;
        const QString source = writeSource(dir, QStringLiteral("bill.pdf"), contentOf(QStringLiteral("pdf")));
        QVERIFY(PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-3"), source));
        QVERIFY(PurchaseDocuments::addPurchaseDocument(QStringLiteral("P-3"), source));
        const QList<QVariantMap> docs = PurchaseDocuments::purchaseDocuments(QStringLiteral("P-3"));
        QCOMPARE(docs.size(), 2);

        // A copy deleted outside the program: the row still goes.
        QVERIFY(QFile::remove(docs.at(0).value(QStringLiteral("path")).toString()));
        // The row stays listed with exists false, so the user can still see it and remove it.
        QVERIFY(!PurchaseDocuments::purchaseDocuments(QStringLiteral("P-3")).at(0).value(QStringLiteral("exists")).toBool());
        QVERIFY(PurchaseDocuments::removePurchaseDocument(docs.at(0).value(QStringLiteral("id")).toInt()));
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(QStringLiteral("P-3")), 1);

        // A row from a restored backup naming a file outside its folder, and a file of
        // another database sharing the folder: neither is touched.
        const QString folder = PurchaseDocuments::purchaseDocumentsDir(QStringLiteral("P-3"));
        // Two levels above the purchase's folder, which is exactly where the stored name
        // ../../victim.txt leads from there.
        const QString victim = QFileInfo(documentsRootFolder()).absolutePath() + QStringLiteral("/victim.txt");
        QFile v(victim);
        QVERIFY(v.open(QIODevice::WriteOnly) && v.write("keep") == 4);
        v.close();
        const QString foreign = folder + QStringLiteral("/other_business.pdf");
        QVERIFY(QFile::copy(source, foreign));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_documents (purchase_id, file_name, stored_name) "
                                    "VALUES ('P-3', 'x', '../../victim.txt')")));
        // The row just inserted has the highest id. Removing it must succeed, as the row goes
        // while the file it points to stays.
        const int escapingId = scalar(QStringLiteral("SELECT MAX(id) FROM purchase_documents")).toInt();
        QVERIFY(PurchaseDocuments::removePurchaseDocument(escapingId));
        QVERIFY(QFile::exists(victim));

        // The same row again, because removing one document and removing all of a purchase's
        // documents must both keep to the folder.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_documents (purchase_id, file_name, stored_name) "
                                    "VALUES ('P-3', 'x', '../../victim.txt')")));
        PurchaseDocuments::deletePurchaseDocuments(QStringLiteral("P-3"));
        QCOMPARE(PurchaseDocuments::purchaseDocumentCount(QStringLiteral("P-3")), 0);
        QVERIFY(QFile::exists(victim));
        QVERIFY(QFile::exists(foreign));
        // The purchase's own remaining copy is gone and the folder survives with the one file no
        // row names.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("other_business.pdf")});
        // This file lies outside the folder that init clears, so it is removed by hand.
        QFile::remove(victim);
    }
};

ORVANE_TEST_GUILESS_MAIN(TstPurchaseDocuments)
#include "tst_purchasedocuments.moc"
