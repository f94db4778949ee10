// Code 39 reading through the companion facade: single lines, sampled images in either
// orientation, specks, the scan box, photo files (also JPEG with a stored orientation) and
// live frames fed through a test-owned video sink.

#include "companion/mobilebridge.h"
#include "companion/mobilebridge_p.h"
#include "printing/barcode39.h"
#include "support/testmain.h"

#include <QFile>
#include <QFutureWatcher>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

namespace {

// A label as the program prints it, on a white card with room around it.
QImage labelCard(const QString& text, int module = 2, QSize card = QSize(480, 240))
{
    const QImage code = Barcode39::makeCode39Barcode(text, 120, module);
    QImage out(card.expandedTo(code.size() + QSize(40, 40)), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter p(&out);
    p.drawImage((out.width() - code.width()) / 2, (out.height() - code.height()) / 2, code);
    p.end();
    return out;
}

QImage rotated(const QImage& img, int deg)
{
    return img.transformed(QTransform().rotate(deg));
}

QVideoFrame frameOf(const QImage& source)
{
    const QImage img = source.convertToFormat(QImage::Format_ARGB32);
    QVideoFrame frame(QVideoFrameFormat(img.size(), QVideoFrameFormat::Format_BGRA8888));
    if (!frame.map(QVideoFrame::WriteOnly))
        return QVideoFrame();
    for (int y = 0; y < img.height(); ++y)
        memcpy(frame.bits(0) + y * frame.bytesPerLine(0), img.constScanLine(y), size_t(img.width()) * 4);
    frame.unmap();
    return frame;
}

int liveWatchers(MobileBridge& bridge)
{
    return int(bridge.findChildren<QFutureWatcherBase*>().size());
}

} // namespace

class TestMobileBridgeScanning : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void linesReadOnlyWholeSymbols_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("module");
        QTest::newRow("serial") << "SN-00451" << 2;
        QTest::newRow("every sign") << "A. $/+%Z" << 2;
        QTest::newRow("wide modules") << "X9" << 4;
        QTest::newRow("one character") << "7" << 2;
    }
    void linesReadOnlyWholeSymbols()
    {
        QFETCH(QString, text);
        QFETCH(int, module);
        const QImage card = labelCard(text, module);
        QCOMPARE(MobileScan::decodeCode39Line(card, card.height() / 2), text);
        // Above the bars there is nothing to read.
        QCOMPARE(MobileScan::decodeCode39Line(card, 2), QString());
        // The sampled reading wants three characters at least.
        QCOMPARE(MobileScan::decodeLiveImage(card), text.size() >= 3 ? text : QString());
    }

    void narrowImagesAndCutSymbolsGiveNothing()
    {
        const QImage card = labelCard(QStringLiteral("ABC123"));
        QCOMPARE(MobileScan::decodeCode39Line(card.copy(0, 0, 79, card.height()), card.height() / 2), QString());
        // Half a symbol has no stop character.
        QCOMPARE(MobileScan::decodeCode39Line(card.copy(0, 0, card.width() / 2, card.height()), card.height() / 2),
                 QString());
        QCOMPARE(MobileScan::decodeLiveImage(QImage()), QString());
        // A one-pixel gap inside a bar spoils the character it sits in.
        QImage gap = card;
        const int y = gap.height() / 2;
        int x = 0;
        while (qGray(gap.pixel(x, y)) > 128)
            ++x; // first bar of the start character
        int inStart = x + 30; // inside the data characters
        while (qGray(gap.pixel(inStart, y)) > 128 || qGray(gap.pixel(inStart + 2, y)) > 128)
            ++inStart;
        gap.setPixel(inStart + 1, y, qRgb(255, 255, 255));
        QVERIFY(MobileScan::decodeCode39Line(gap, y) != QStringLiteral("ABC123"));
    }

    void rotatedAndSpeckledImagesDecode()
    {
        const QImage card = labelCard(QStringLiteral("ORV-778"));
        // Bars lying across the picture are read along its columns.
        QCOMPARE(MobileScan::decodeLiveImage(rotated(card, 270)), QStringLiteral("ORV-778"));
        QCOMPARE(MobileScan::decodeLiveImage(rotated(card, 90).mirrored(false, true)), QStringLiteral("ORV-778"));
        // Specks strewn over the card spoil some lines; the other sampled lines still read.
        QImage specks = card;
        QRandomGenerator rng(160);
        for (int i = 0; i < 200; ++i)
            specks.setPixel(rng.bounded(specks.width()), rng.bounded(specks.height()),
                            rng.bounded(2) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
        QCOMPARE(MobileScan::decodeLiveImage(specks), QStringLiteral("ORV-778"));
        // A single speck in the quiet zone leaves the line readable.
        QImage quiet = card;
        quiet.setPixel(5, quiet.height() / 2, qRgb(0, 0, 0));
        QCOMPARE(MobileScan::decodeCode39Line(quiet, quiet.height() / 2), QStringLiteral("ORV-778"));
    }

    void scanBoxMapsOntoTheImage()
    {
        const QImage card = labelCard(QStringLiteral("BOX1"), 2, QSize(640, 480));
        // A 320x240 preview showing the whole 640x480 picture at half size.
        const QImage crop = MobileScan::cropToScanRegion(card, QRectF(10, 60, 300, 120), QSizeF(320, 240), 0);
        QCOMPARE(crop.size(), QSize(600, 240));
        QCOMPARE(MobileScan::decodeLiveImage(crop), QStringLiteral("BOX1"));
        QVERIFY(MobileScan::cropToScanRegion(card, QRectF(0, 0, 10, 10), QSizeF(320, 240), 0).isNull());
        QCOMPARE(MobileScan::cropToScanRegion(card, QRectF(), QSizeF(320, 240), 0).size(), card.size());
        // A portrait preview over a landscape picture turns the picture first.
        QCOMPARE(MobileScan::cropToScanRegion(card, QRectF(0, 0, 240, 320), QSizeF(240, 320), 0).size(),
                 QSize(480, 640));
    }

    void photosDecodeInTheBackground()
    {
        QVERIFY(m_dir.isValid());
        const QString png = m_dir.filePath(QStringLiteral("label.png"));
        QVERIFY(labelCard(QStringLiteral("P-1")).save(png));
        MobileBridge bridge;
        QSignalSpy done(&bridge, &MobileBridge::barcodeScanFinished);
        QVERIFY(bridge.scanSerialFromImageAsync(QUrl::fromLocalFile(png).toString()));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("P-1"));
        QVERIFY(bridge.lastError().isEmpty());
        QVERIFY(QFile::exists(png)); // not one of the facade's own captures

        QVERIFY(!bridge.scanSerialFromImageAsync(QStringLiteral("  ")));
        QCOMPARE(bridge.lastError(), QStringLiteral("Camera image path is empty."));
        QVERIFY(bridge.scanSerialFromImageAsync(m_dir.filePath(QStringLiteral("missing.jpg"))));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(done.at(1).at(1).toString(), QStringLiteral("Cannot open camera image."));
        QCOMPARE(bridge.lastError(), QStringLiteral("Cannot open camera image."));
        const QString blank = m_dir.filePath(QStringLiteral("blank.png"));
        QImage white(400, 300, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(blank));
        QVERIFY(bridge.scanSerialFromImageAsync(blank));
        QTRY_COMPARE(done.count(), 3);
        QCOMPARE(done.at(2).at(1).toString(),
                 QStringLiteral("No supported barcode was detected. Move closer, keep the barcode in focus, and try "
                                "again."));
    }

    void jpegWithStoredOrientationAndCaptureCleanUp()
    {
        MobileBridge bridge;
        const QString path = bridge.cameraCapturePath();
        QVERIFY(!path.isEmpty());
        QVERIFY(path.endsWith(QStringLiteral(".jpg")));
        QVERIFY(QFileInfo(path).fileName().startsWith(QStringLiteral("barcode-")));
        QCOMPARE(QFileInfo(path).fileName().size(), 8 + 36 + 4);
        // The camera kept the sensor's orientation and recorded the turn in EXIF.
        const QImage upright = labelCard(QStringLiteral("JPG42"), 3, QSize(640, 360));
        QImageWriter writer(path, "jpeg");
        writer.setQuality(92);
        writer.setTransformation(QImageIOHandler::TransformationRotate90);
        QVERIFY2(writer.write(rotated(upright, -90)), qPrintable(writer.errorString()));
        QImageReader check(path);
        check.setAutoTransform(true);
        QCOMPARE(check.read().size(), upright.size());

        // A landscape box over the middle of the landscape preview.
        bridge.setScanRegion(20, 80, 600, 200, 640, 360);
        QSignalSpy done(&bridge, &MobileBridge::barcodeScanFinished);
        QVERIFY(bridge.scanSerialFromImageAsync(path));
        QTRY_COMPARE(done.count(), 1);
        QCOMPARE(done.at(0).at(0).toString(), QStringLiteral("JPG42"));
        QVERIFY(!QFile::exists(path)); // the facade's own capture is gone once read

        // A box too small for the picture is answered in the box's words.
        const QString second = bridge.cameraCapturePath();
        QVERIFY(upright.save(second, "jpeg"));
        bridge.setScanRegion(0, 0, 10, 10, 640, 360);
        QVERIFY(bridge.scanSerialFromImageAsync(second));
        QTRY_COMPARE(done.count(), 2);
        QCOMPARE(done.at(1).at(1).toString(), QStringLiteral("No barcode found inside the green box. Place the "
                                                             "barcode inside the box and try again."));
        // Under 8 pixels the box is cleared and the whole photo is read.
        bridge.setScanRegion(0, 0, 7, 100, 640, 360);
        const QString third = bridge.cameraCapturePath();
        QVERIFY(upright.save(third, "jpeg"));
        QVERIFY(bridge.scanSerialFromImageAsync(third));
        QTRY_COMPARE(done.count(), 3);
        QCOMPARE(done.at(2).at(0).toString(), QStringLiteral("JPG42"));
    }

    void liveFramesReportCodesAndDropCloseFrames()
    {
        MobileBridge bridge;
        QVideoSink sink;
        QSignalSpy status(&bridge, &MobileBridge::liveScanStatusChanged);
        QSignalSpy detected(&bridge, &MobileBridge::liveBarcodeDetected);
        bridge.startLiveScan(&sink);
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(0).toString(), QStringLiteral("Camera connected; waiting for video frames..."));

        QImage blank(480, 240, QImage::Format_RGB32);
        blank.fill(Qt::white);
        const QVideoFrame coded = frameOf(labelCard(QStringLiteral("LIVE-9")));
        QVERIFY(coded.isValid());
        sink.setVideoFrame(frameOf(blank));
        QCOMPARE(liveWatchers(bridge), 1);
        // Arriving while that frame is decoded, and within 200 ms of it: dropped, not queued.
        sink.setVideoFrame(coded);
        QCOMPARE(liveWatchers(bridge), 1);
        QTRY_COMPARE(status.count(), 2);
        QCOMPARE(status.at(1).at(0).toString(), QStringLiteral("Camera frames received; scanning..."));
        QCOMPARE(status.at(1).at(1).toBool(), false);
        QCOMPARE(detected.count(), 0);

        // Once 200 ms have passed the next frame is read (the sink signals new frames only).
        const QImage codedImage = labelCard(QStringLiteral("LIVE-9"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                sink.setVideoFrame(frameOf(codedImage));
                return detected.count() == 1;
            }(),
            5000);
        QCOMPARE(detected.at(0).at(0).toString(), QStringLiteral("LIVE-9"));
    }

    void stoppedScanDropsTheLateResult()
    {
        MobileBridge bridge;
        QVideoSink sink;
        QSignalSpy detected(&bridge, &MobileBridge::liveBarcodeDetected);
        bridge.startLiveScan(&sink);
        sink.setVideoFrame(frameOf(labelCard(QStringLiteral("LATE1"))));
        bridge.stopLiveScan();
        QTRY_COMPARE(liveWatchers(bridge), 0);
        QCoreApplication::processEvents();
        QCOMPARE(detected.count(), 0);

        QSignalSpy status(&bridge, &MobileBridge::liveScanStatusChanged);
        QObject notASink;
        bridge.startLiveScan(&notASink);
        QCOMPARE(bridge.lastError(), QStringLiteral("Camera preview is not ready for scanning."));
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.at(0).at(1).toBool(), true);

        QSignalSpy permission(&bridge, &MobileBridge::cameraPermissionResult);
        QVERIFY(bridge.requestCameraPermission());
        QCOMPARE(permission.count(), 1);
        QCOMPARE(permission.at(0).at(0).toBool(), true);
    }

    void bridgeGoneWhileAFrameDecodes()
    {
        QVideoSink sink;
        auto* bridge = new MobileBridge;
        bridge->startLiveScan(&sink);
        sink.setVideoFrame(frameOf(labelCard(QStringLiteral("GONE1"))));
        delete bridge;
        sink.setVideoFrame(frameOf(labelCard(QStringLiteral("GONE2"))));
        QThreadPool::globalInstance()->waitForDone(5000);
        QCoreApplication::processEvents();
    }
};

ORVANE_TEST_MAIN(TestMobileBridgeScanning)
#include "tst_mobilebridgescanning.moc"
