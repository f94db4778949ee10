// Customer photos: shrunk to a small JPEG on white, turned upright, read from a path or a
// file URL, photo text from other devices checked before it is decoded, and the stored bytes
// read back as bytes, Base64 and a data URL. A customer with a large photo goes through the
// whole round: stored small, listed, searched, soft-deleted.

#include "partiesfixture.h"
#include "support/testmain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>

using namespace PartiesFixture;

namespace {

// An empty result means Qt could not write the image in that format. aLongThinPictureIsRefused()
// checks for this before it relies on the bytes.
QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

// One flat colour compresses very well, so even a 4000 x 3000 picture stays cheap to pass around.
// Tests built on it are about pixel sizes and formats, not about picture content.
QByteArray plainImage(int width, int height, const char* format = "JPEG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return encoded(image, format);
}

// QImageReader does not apply a stored orientation unless told to, so the size returned here is
// that of the pixels as they lie in the bytes. aTurnedPhotoComesOutUpright() depends on this:
// turning on automatic transformation would hide a photo that was merely tagged as turned. Bytes
// that cannot be decoded give a null image.
QImage decoded(const QByteArray& bytes, QByteArray* format = nullptr)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The format has to be asked for before read(), while the buffer still stands at the start of
    // the image data.
    if (format)
        *format = reader.format();
    return reader.read();
}

} // namespace

class TstCustomerPhotos : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test runs none of the test functions, so no test works on a
    // half-built fixture.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Runs before each test function and each data row, which is why tests can use fixed ids such
    // as C1 and expect exact row counts.
    void init() { QVERIFY(resetParties()); }

    void shrinksIntoTheBox_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<QSize>("expected");
        // The longer side decides the scale: 360 / 4000 = 0.09, and 3000 * 0.09 = 270.
        QTest::newRow("landscape") << 4000 << 3000 << QSize(360, 270);
        QTest::newRow("portrait") << 3000 << 4000 << QSize(270, 360);
        // Both sides are already within 360, so the picture must not be enlarged to fill the box.
        QTest::newRow("small keeps its size") << 300 << 200 << QSize(300, 200);
    }

    void shrinksIntoTheBox()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(QSize, expected);
        QByteArray format;
        // The input is a PNG, so finding "jpeg" below proves that the bytes were converted and not
        // passed through.
        const QImage out = decoded(DatabaseManager::compressPhotoBytes(plainImage(width, height, "PNG"), 360, 55), &format);
        QCOMPARE(out.size(), expected);
        QCOMPARE(format, QByteArray("jpeg"));
    }

    void transparencyBecomesWhite()
    {
        QImage clear(40, 40, QImage::Format_ARGB32);
        // Transparent pixels carry black as their colour. Dropping the alpha channel without
        // painting on white first would give a grey value near 0 here.
        clear.fill(Qt::transparent);
        const QImage out = decoded(DatabaseManager::compressPhotoBytes(encoded(clear, "PNG"), 360, 55));
        QVERIFY(!out.isNull());
        // The picture is under 360 on both sides and keeps its size, so (20, 20) is its middle.
        // The margin below 255 allows for JPEG loss.
        QVERIFY(qGray(out.pixel(20, 20)) > 245);
    }

    void aTurnedPhotoComesOutUpright()
    {
        QImage wide(400, 100, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "JPEG");
        if (!writer.supportsOption(QImageIOHandler::ImageTransformation))
            QSKIP("This JPEG writer cannot store an orientation.");
        // This stores an orientation beside the pixels, which stay 400 x 100 in the file.
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY(writer.write(wide));
        // Upright, the picture is 100 x 400, and 360 / 400 = 0.9 gives 90 x 360. If the
        // orientation were ignored, the result would be 360 x 90.
        QCOMPARE(decoded(DatabaseManager::compressPhotoBytes(bytes, 360, 55)).size(), QSize(90, 360));
    }

    void notAnImageGivesNothing()
    {
        QVERIFY(DatabaseManager::compressPhotoBytes(QByteArray(), 360, 55).isEmpty());
        QVERIFY(DatabaseManager::compressPhotoBytes("plain text", 360, 55).isEmpty());
    }

    void fromAFile()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The blank inside the name must survive, while the blanks put around the whole path below
        // must be dropped.
        const QString path = dir.filePath(QStringLiteral("p hoto.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(plainImage(800, 600, "PNG"));
        // Closing flushes the buffered bytes to disk, so the read by path sees the complete file.
        file.close();
        QString err;
        const QString fromPath = DatabaseManager::customerPhotoBase64FromFile(QStringLiteral("  ") + path + QStringLiteral(" "), &err);
        QVERIFY(!fromPath.isEmpty());
        // 800 x 600 scales by 360 / 800 = 0.45 to 360 x 270, so a file goes through the same
        // shrinking as raw bytes.
        QCOMPARE(decoded(QByteArray::fromBase64(fromPath.toLatin1())).size(), QSize(360, 270));
        const QString url = QUrl::fromLocalFile(path).toString();
        QCOMPARE(DatabaseManager::customerPhotoBase64FromFile(url, &err), fromPath);
        // Neither of the two successful reads may leave a message behind.
        QVERIFY(err.isEmpty());

        // mid(5) cuts off "file:", so only the case of the scheme differs from the URL accepted
        // above. The upper-case form is not taken as a file URL and fails like a path that does
        // not exist.
        QVERIFY(DatabaseManager::customerPhotoBase64FromFile(QStringLiteral("FILE:") + url.mid(5), &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Could not open the selected image."));
        // The next failure gives the same message, so the old text is cleared to keep it from
        // satisfying that check.
        err.clear();
        QVERIFY(DatabaseManager::customerPhotoBase64FromFile(dir.filePath(QStringLiteral("missing.jpg")), &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Could not open the selected image."));

        // This file exists and opens, so the failure comes from decoding and has a message of its
        // own.
        const QString textPath = dir.filePath(QStringLiteral("notes.txt"));
        QFile text(textPath);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just words");
        text.close();
        QVERIFY(DatabaseManager::customerPhotoBase64FromFile(textPath, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("The selected file is not a usable image."));
    }

    // An invalid QSize() in the second column marks a row whose text must be refused. The other
    // rows name the size expected after the check, such as 2000 x 1000 scaled by 0.18 to 360 x
    // 180.
    void photoTextFromOtherDevicesIsChecked_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("large JPEG shrunk") << plainImage(2000, 1000) << QSize(360, 180);
        QTest::newRow("large PNG shrunk") << plainImage(720, 720, "PNG") << QSize(360, 360);
        QTest::newRow("small JPEG kept") << plainImage(200, 100) << QSize(200, 100);
        QTest::newRow("not a picture") << QByteArray("hello") << QSize();
        // A BMP is a real picture that Qt can write, yet the check refuses it because of its
        // format.
        QTest::newRow("a format not taken") << plainImage(20, 20, "BMP") << QSize();
        // The first 40 bytes still begin like a JPEG, so looking at the signature alone would not
        // be enough to refuse them.
        QTest::newRow("a broken JPEG") << plainImage(200, 100).left(40) << QSize();
    }

    void photoTextFromOtherDevicesIsChecked()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, stored);
        const QByteArray out = DatabaseManager::checkedCustomerPhoto(QString::fromLatin1(bytes.toBase64()));
        if (!stored.isValid()) {
            QVERIFY(out.isEmpty());
            return;
        }
        QCOMPARE(decoded(out).size(), stored);
        // A JPEG that already fits must come back byte for byte. Encoding it again would lose
        // quality each time a record passes between devices.
        if (stored == QSize(200, 100))
            QCOMPARE(out, bytes);
    }

    void aHugeDeclaredPictureIsRefusedBeforeDecoding()
    {
        // A PNG header that declares 20000 x 20000 pixels: small text, never decoded.
        QByteArray png = plainImage(10, 10, "PNG");
        // In a PNG the width sits in bytes 16 to 19 and the height in bytes 20 to 23, highest byte
        // first. 0x4E20 is 20000.
        png[16] = 0; png[17] = 0; png[18] = char(0x4E); png[19] = char(0x20);
        png[20] = 0; png[21] = 0; png[22] = char(0x4E); png[23] = char(0x20);
        QVERIFY(DatabaseManager::checkedCustomerPhoto(QString::fromLatin1(png.toBase64())).isEmpty());
        // The second refusal concerns the length of the text: 12 Mi Base64 letters would decode to
        // 9 MiB.
        QVERIFY(DatabaseManager::checkedCustomerPhoto(QString(12 * 1024 * 1024, QLatin1Char('A'))).isEmpty());
    }

    void aLongThinPictureIsRefused_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("taken");
        // 20000 x 10 decodes cheaply, so only the side limit itself refuses it.
        QTest::newRow("20000 x 10") << QSize(20000, 10) << false;
        // The long side is the height here, so a limit applied to the width alone would let this
        // row through.
        QTest::newRow("10 x 20000") << QSize(10, 20000) << false;
        // A side of exactly 12000 is still taken, so the limit is inclusive.
        QTest::newRow("12000 x 40") << QSize(12000, 40) << true;
    }

    void aLongThinPictureIsRefused()
    {
        QFETCH(QSize, size);
        QFETCH(bool, taken);
        const QByteArray png = plainImage(size.width(), size.height(), "PNG");
        // An empty PNG would be refused as well, and the rows expecting a refusal would then pass
        // for the wrong reason.
        QVERIFY(!png.isEmpty());
        QCOMPARE(!DatabaseManager::checkedCustomerPhoto(QString::fromLatin1(png.toBase64())).isEmpty(), taken);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("thin.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png);
        file.close();
        QString err;
        // The file route must reach the same verdict as the text route above, and in addition it
        // explains a refusal to the user.
        QCOMPARE(!DatabaseManager::customerPhotoBase64FromFile(path, &err).isEmpty(), taken);
        if (!taken)
            QCOMPARE(err, QStringLiteral("The selected picture is too large: each side may be at most 12000 pixels."));
    }

    void onlyARegularFileOfBoundedSizeIsRead()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString err;
        // A FIFO with no writer: reading it would wait for good.
        const QString fifo = dir.filePath(QStringLiteral("pipe.jpg"));
        // Mode 0600 lets the owner read the pipe, so a refusal is due to the kind of file and not
        // to missing permission.
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QVERIFY(DatabaseManager::customerPhotoBase64FromFile(fifo, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Could not open the selected image."));
        err.clear();
        // A directory exists as well but is no regular file, and it gets the same message as the
        // pipe.
        QVERIFY(DatabaseManager::customerPhotoBase64FromFile(dir.path(), &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Could not open the selected image."));

        // Larger than any photo: refused by its size, never read.
        const QString big = dir.filePath(QStringLiteral("big.jpg"));
        QFile file(big);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file starts as a real JPEG and is then stretched to 41 MB, so its first bytes give
        // no ground for refusing it.
        file.write(plainImage(20, 20));
        QVERIFY(file.resize(41LL * 1024 * 1024));
        file.close();
        err.clear();
        QVERIFY(DatabaseManager::customerPhotoBase64FromFile(big, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("The selected image is too large (more than 40 MB)."));
    }

    // storeCustomerPhoto() takes the bytes as they are, without the shrinking or checking that the
    // other routes apply. Even "other bytes" is stored.
    void storedBytesReadBack()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C1','K','1')")));
        QVERIFY(dm().customerPhotoDataUrl(QStringLiteral("C1")).isEmpty());
        const QByteArray png = plainImage(5, 5, "PNG");
        QVERIFY(dm().storeCustomerPhoto(QStringLiteral("C1"), png));
        QCOMPARE(dm().customerPhoto(QStringLiteral("C1")), png);
        QCOMPARE(dm().customerPhotoBase64(QStringLiteral("C1")), QString::fromLatin1(png.toBase64()));
        // The type in the URL follows the stored bytes: a PNG is named as such, and the
        // unrecognised bytes stored next are labelled JPEG.
        QVERIFY(dm().customerPhotoDataUrl(QStringLiteral("C1")).startsWith(QStringLiteral("data:image/png;base64,")));
        QVERIFY(dm().storeCustomerPhoto(QStringLiteral("C1"), "other bytes"));
        QVERIFY(dm().customerPhotoDataUrl(QStringLiteral("C1")).startsWith(QStringLiteral("data:image/jpeg;base64,")));
        // An id that matches no customer still reports success, while an empty id is refused.
        QVERIFY(dm().storeCustomerPhoto(QStringLiteral("NOBODY"), png));
        QVERIFY(!dm().storeCustomerPhoto(QString(), png));
        // Storing empty bytes is how a photo is removed, so has_photo must turn false afterwards.
        QVERIFY(dm().storeCustomerPhoto(QStringLiteral("C1"), QByteArray()));
        QVERIFY(!dm().getCustomer(QStringLiteral("C1")).value(QStringLiteral("has_photo")).toBool());
    }

    void aCustomerWithALargePhotoGoesThroughTheWholeRound()
    {
        QVariantMap data{{QStringLiteral("name"), QStringLiteral("Farhana")},
                         {QStringLiteral("phone"), QStringLiteral("01711")},
                         {QStringLiteral("photo_b64"), QString::fromLatin1(plainImage(4000, 3000).toBase64())}};
        // Unlike storeCustomerPhoto(), addCustomer() shrinks the photo: 4000 x 3000 comes back as
        // 360 x 270.
        const QString id = dm().addCustomer(data);
        QVERIFY(!id.isEmpty());
        QByteArray format;
        QCOMPARE(decoded(dm().customerPhoto(id), &format).size(), QSize(360, 270));
        QCOMPARE(format, QByteArray("jpeg"));
        const QList<QVariantMap> listed = dm().getAllCustomers(QString(), 25, 0);
        QCOMPARE(listed.size(), 1);
        QVERIFY(listed.first().value(QStringLiteral("has_photo")).toBool());
        // The lower-case part "farh" must find "Farhana", and countCustomers() must agree with the
        // list.
        QCOMPARE(dm().getAllCustomers(QStringLiteral("farh"), 25, 0).size(), 1);
        QCOMPARE(dm().countCustomers(QStringLiteral("farh")), 1);
        QVERIFY(dm().deleteCustomer(id));
        QVERIFY(dm().getAllCustomers(QStringLiteral("farh"), 25, 0).isEmpty());
        QCOMPARE(dm().countCustomers(), 0);
        // Kept with its photo, as a deleted customer is.
        QVERIFY(dm().getCustomer(id).value(QStringLiteral("has_photo")).toBool());
    }
};

ORVANE_TEST_GUILESS_MAIN(TstCustomerPhotos)
#include "tst_customerphotos.moc"
