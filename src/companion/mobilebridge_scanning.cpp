/*
 * Reads Code 39 barcodes from still photos and from a live camera feed, and reports what it finds
 * through the bridge's signals. A picture is cropped to the on-screen scan box when one is set,
 * then sampled along a few pixel rows; each row is cut into dark and light runs, which are matched
 * nine at a time against the symbol table. Decoding runs on worker threads with copies of the path
 * or frame and of the scan region, while the finished handlers run on the bridge's thread and
 * update its state there. The scan box and view size serve both ways of scanning, so a region must
 * be set before the photo or frame it should apply to.
 */
#include "companion/mobilebridge.h"

#include "companion/mobilebridge_p.h"
#include "printing/barcode39.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFutureWatcher>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>
#include <QTransform>
#include <QUrl>
#include <QUuid>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// The 44 symbols as module strings ("1" black, "0" white; wide elements two modules), in
// the order digits, letters, "-", ".", space, "$", "/", "+", "%", "*". Built from the label
// encoder's own element table so reading and printing can never disagree.
const QList<QPair<QChar, QString>>& code39Patterns()
{
    // Built once, on first use. Decoding calls this from worker threads, and the initialisation of
    // a function's static is thread-safe in C++.
    static const QList<QPair<QChar, QString>> table = [] {
        QList<QPair<QChar, QString>> out;
        const QString chars = QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*");
        for (const QChar c : chars) {
            const QString elements = Barcode39::pattern(c);
            QString modules;
            // Elements alternate bar and space, beginning with a bar, so the index gives the
            // colour and "w" doubles the module: "nwnnwnwnn" becomes 100101101101.
            for (int i = 0; i < elements.size(); ++i) {
                const QChar m = i % 2 == 0 ? QLatin1Char('1') : QLatin1Char('0');
                modules += m;
                if (elements[i] == QLatin1Char('w'))
                    modules += m;
            }
            out.append({c, modules});
        }
        return out;
    }();
    return table;
}

// Reads the nine runs from `p` as one character; QChar() when no symbol has that pattern.
QChar readCode39Char(const QList<int>& runs, int p)
{
    // The caller must make sure that nine runs exist from p on; there is no range check here.
    const auto first = runs.cbegin() + p;
    const int lo = *std::min_element(first, first + 9);
    const int hi = *std::max_element(first, first + 9);
    // Wide and narrow are told apart within this one character, so the scale may drift along the
    // row. With narrow runs of 2 pixels and wide ones of 5 the cut is 3, and only runs above it
    // count as wide.
    const int cut = lo + (hi - lo) / 2;
    QString modules;
    for (int i = 0; i < 9; ++i) {
        const QChar m = i % 2 == 0 ? QLatin1Char('1') : QLatin1Char('0');
        modules += m;
        if (runs[p + i] > cut)
            modules += m;
    }
    for (const auto& entry : code39Patterns()) {
        if (entry.second == modules)
            return entry.first;
    }
    return QChar();
}

// Accepts a file URL or a plain path; anything that is not a local file URL is returned unchanged.
QString localPath(const QString& pathOrUrl)
{
    const QUrl url(pathOrUrl);
    return url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
}

QString scanCacheFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

// A photo this facade named itself: only those may be removed after decoding.
bool isOwnCapture(const QString& path)
{
    const QString folder = scanCacheFolder();
    if (folder.isEmpty())
        return false;
    const QFileInfo info(path);
    // Must stay in step with the names cameraCapturePath() builds. If the two drift apart,
    // captured photos are no longer recognised and pile up in the cache folder.
    static const QRegularExpression name(
        QStringLiteral("^barcode-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.jpg$"));
    return QDir(folder).absolutePath() == info.absolutePath() && name.match(info.fileName()).hasMatch();
}

} // namespace

// Decodes one pixel row and returns the text between the start and stop asterisks, or an empty
// string. A row whose stop symbol is not reached yields nothing, never a partial code.
QString MobileScan::decodeCode39Line(const QImage& img, int y)
{
    if (img.width() < 80 || y < 0 || y >= img.height())
        return QString();
    QList<int> runs;
    bool dark = false;
    int length = 0;
    for (int x = 0; x < img.width(); ++x) {
        const QRgb px = img.pixel(x, y);
        // The weights add up to 32, so the brightness stays within 0 to 255; anything below the
        // fixed limit of 150 counts as dark.
        const bool d = (11 * qRed(px) + 16 * qGreen(px) + 5 * qBlue(px)) / 32 < 150;
        if (x == 0) {
            dark = d;
            length = 1;
            continue;
        }
        if (d == dark) {
            ++length;
            continue;
        }
        // One-pixel runs are left out of the list, so the narrow elements of a code must be at
        // least two pixels wide in the picture to be read.
        if (length > 1)
            runs.append(length);
        dark = d;
        length = 1;
    }
    if (length > 1)
        runs.append(length);
    // A start symbol, one character and a stop symbol already take 29 runs with their gaps, so a
    // row this short cannot hold a code.
    if (runs.size() <= 26)
        return QString();
    const int n = int(runs.size());
    for (int s = 0; s + 9 <= n; ++s) {
        const auto first = runs.cbegin() + s;
        // A start symbol needs a widest run at least twice its narrowest: 3 and 6 pixels pass, 3
        // and 5 do not. This also skips stretches of nearly even runs before the table lookup.
        if (*std::max_element(first, first + 9) < 2 * *std::min_element(first, first + 9))
            continue;
        if (readCode39Char(runs, s) != QLatin1Char('*'))
            continue;
        QString text;
        // A character takes nine runs and the gap after it one more, hence the step of ten. An
        // unknown pattern abandons this start, and the search goes on from the next run.
        for (int p = s + 10; p + 9 <= n; p += 10) {
            const QChar c = readCode39Char(runs, p);
            if (c.isNull())
                break;
            if (c == QLatin1Char('*'))
                return text;
            text += c;
        }
    }
    return QString();
}

// Tries eleven evenly spaced rows, each on the upright picture and on one turned by 90 degrees, so
// a barcode standing on end is found too. A picture 480 pixels high is read at rows 40, 80 and so
// on to 440. Results shorter than three characters are passed over.
QString MobileScan::decodeLiveImage(const QImage& source)
{
    if (source.isNull())
        return QString();
    QImage grey = source.convertToFormat(QImage::Format_Grayscale8);
    if (grey.width() < 64 || grey.height() < 64)
        return QString();
    if (std::max(grey.width(), grey.height()) > 1600)
        grey = grey.scaled(1600, 1600, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const QImage upright = grey.convertToFormat(QImage::Format_RGB32);
    const QImage turned = upright.transformed(QTransform().rotate(90), Qt::FastTransformation);
    for (int i = 1; i <= 11; ++i) {
        QString code = decodeCode39Line(upright, upright.height() * i / 12);
        if (code.size() >= 3)
            return code;
        code = decodeCode39Line(turned, turned.height() * i / 12);
        if (code.size() >= 3)
            return code;
    }
    return QString();
}

// Maps the box from view coordinates to image pixels and cuts it out. Without a box or view the
// source comes back whole; a region under 32 pixels either way gives a null image, which callers
// must check for.
QImage MobileScan::cropToScanRegion(const QImage& source, const QRectF& box, const QSizeF& view, int rotateDeg)
{
    if (source.isNull() || box.isEmpty() || view.isEmpty())
        return source;
    QImage img = source;
    const bool viewLandscape = view.width() > view.height();
    const bool imageLandscape = img.width() > img.height();
    // The mapping holds only when picture and preview have the same orientation. Angles other than
    // 90 and 270 fall back to 90.
    if (viewLandscape != imageLandscape)
        img = img.transformed(QTransform().rotate(rotateDeg == 90 || rotateDeg == 270 ? rotateDeg : 90));
    // The preview is taken to fill the view, with the overflow cut off evenly on both sides. For a
    // 400x800 view and a 1080x1920 image the scale is 0.4167 and ox is -25, so a box at x 50, 300
    // wide, becomes x 180, 720 wide.
    const double s = std::max(view.width() / img.width(), view.height() / img.height());
    const double ox = (view.width() - img.width() * s) / 2;
    const double oy = (view.height() - img.height() * s) / 2;
    const QRectF inImage((box.x() - ox) / s, (box.y() - oy) / s, box.width() / s, box.height() / s);
    const QRect region = inImage.toAlignedRect().intersected(img.rect());
    if (region.width() < 32 || region.height() < 32)
        return QImage();
    return img.copy(region);
}

MobileScan::LiveFrameResult MobileScan::decodeLiveFrame(const QVideoFrame& frame, const QRectF& box,
                                                        const QSizeF& view)
{
    LiveFrameResult out;
    const QImage img = frame.toImage();
    if (img.isNull())
        return out;
    // Lets the caller tell a frame that could not be converted from one that merely shows no
    // barcode.
    out.imageAvailable = true;
    if (!box.isEmpty() && !view.isEmpty()) {
        const QImage crop = cropToScanRegion(img, box, view, int(frame.rotationAngle()));
        if (!crop.isNull())
            out.code = decodeLiveImage(crop);
        return out;
    }
    out.code = decodeLiveImage(img);
    return out;
}

// Returns a map holding either "code" or "error". It touches no bridge state, so it can run on a
// worker thread.
QVariantMap MobileScan::decodeBarcodeImage(const QString& pathOrUrl, const QRectF& box, const QSizeF& view)
{
    const QString path = localPath(pathOrUrl);
    if (!box.isEmpty() && !view.isEmpty()) {
        QImageReader reader(path);
        // Applies the orientation stored in the photo, so that the picture matches the preview the
        // box was drawn on.
        reader.setAutoTransform(true);
        const QImage photo = reader.read();
        if (!photo.isNull()) {
            const QImage crop = cropToScanRegion(photo, box, view, 90);
            const QString code = crop.isNull() ? QString() : decodeLiveImage(crop);
            if (!code.isEmpty())
                return {{QStringLiteral("code"), code}};
            // With a box set, the rest of the photo is not searched, so a neighbouring barcode is
            // not reported by mistake. Only a photo the reader could not load goes on to the code
            // below.
            return {{QStringLiteral("error"),
                     QStringLiteral("No barcode found inside the green box. Place the barcode inside the box and "
                                    "try again.")}};
        }
    }
    QImage img(path);
    if (img.isNull())
        return {{QStringLiteral("error"), QStringLiteral("Cannot open camera image.")}};
    if (img.width() > 1600)
        img = img.scaledToWidth(1600, Qt::SmoothTransformation);
    img = img.convertToFormat(QImage::Format_RGB32);
    for (int i = 1; i <= 8; ++i) {
        const QString code = decodeCode39Line(img, img.height() * i / 10);
        if (!code.isEmpty())
            return {{QStringLiteral("code"), code}};
    }
    return {{QStringLiteral("error"), QStringLiteral("No supported barcode was detected. Move closer, keep the "
                                                     "barcode in focus, and try again.")}};
}

// Returns true once decoding has started; the outcome arrives later through barcodeScanFinished,
// with either the code or the error empty. An empty path returns false and emits no such signal.
bool MobileBridge::scanSerialFromImageAsync(const QString& path)
{
    if (path.trimmed().isEmpty()) {
        setError(QStringLiteral("Camera image path is empty."));
        return false;
    }
    setError(QString());
    auto* watcher = new QFutureWatcher<QVariantMap>(this);
    const QString file = localPath(path);
    connect(watcher, &QFutureWatcher<QVariantMap>::finished, this, [this, watcher, file] {
        const QVariantMap result = watcher->result();
        watcher->deleteLater();
        // The capture folder would otherwise fill with one photo per "Capture & Scan".
        if (isOwnCapture(file))
            QFile::remove(file);
        const QString code = result.value(QStringLiteral("code")).toString();
        const QString error = result.value(QStringLiteral("error")).toString();
        setError(error);
        emit barcodeScanFinished(code, error);
    });
    const QRectF box = m_scanBox;
    const QSizeF view = m_scanView;
    // Started only after the finished handler is connected, so a quick result cannot be missed.
    // The region is copied first because the members may change while the worker runs.
    watcher->setFuture(QtConcurrent::run([path, box, view] { return MobileScan::decodeBarcodeImage(path, box, view); }));
    return true;
}

// Returns a fresh, unique file name on each call and creates the folder if needed; an empty string
// means there is nowhere to write.
QString MobileBridge::cameraCapturePath() const
{
    const QString folder = scanCacheFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return QString();
    return folder + QStringLiteral("/barcode-") + QUuid::createUuid().toString(QUuid::WithoutBraces)
           + QStringLiteral(".jpg");
}

bool MobileBridge::requestCameraPermission()
{
    emit cameraPermissionResult(true, QString());
    return true;
}

void MobileBridge::startLiveScan(QObject* videoSink)
{
    // Drops an earlier connection first, so that frames are not handled twice after a second
    // start.
    stopLiveScan();
    auto* sink = qobject_cast<QVideoSink*>(videoSink);
    if (!sink) {
        const QString message = QStringLiteral("Camera preview is not ready for scanning.");
        setError(message);
        emit liveScanStatusChanged(message, true);
        return;
    }
    setError(QString());
    m_liveActive = true;
    m_liveBusy = false;
    m_liveFrameErrorReported = false;
    m_liveFrameReceived = false;
    m_liveLastMs = 0;
    emit liveScanStatusChanged(QStringLiteral("Camera connected; waiting for video frames..."), false);
    m_liveConn = connect(sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
        // Frames that arrive during a decode are dropped, not queued, so the scan keeps to the
        // current picture. The time check below limits decoding to about five frames a second.
        if (!m_liveActive || m_liveBusy || !frame.isValid())
            return;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (now - m_liveLastMs < 200)
            return;
        m_liveLastMs = now;
        m_liveBusy = true;
        auto* watcher = new QFutureWatcher<MobileScan::LiveFrameResult>(this);
        connect(watcher, &QFutureWatcher<MobileScan::LiveFrameResult>::finished, this, [this, watcher] {
            const MobileScan::LiveFrameResult result = watcher->result();
            watcher->deleteLater();
            m_liveBusy = false;
            // When scanning is no longer active by the time the worker ends, its result is
            // discarded.
            if (!m_liveActive)
                return;
            if (!result.imageAvailable) {
                // Reported once rather than for every frame; a later readable frame clears the
                // flag and the error.
                if (!m_liveFrameErrorReported) {
                    m_liveFrameErrorReported = true;
                    const QString message =
                        QStringLiteral("This phone cannot read live camera frames. Use Capture & Scan below.");
                    setError(message);
                    emit liveScanStatusChanged(message, true);
                }
                return;
            }
            const QString scanning = QStringLiteral("Camera frames received; scanning...");
            if (!m_liveFrameReceived) {
                m_liveFrameReceived = true;
                emit liveScanStatusChanged(scanning, false);
            }
            if (m_liveFrameErrorReported) {
                m_liveFrameErrorReported = false;
                setError(QString());
                emit liveScanStatusChanged(scanning, false);
            }
            if (!result.code.isEmpty()) {
                // Cleared before the signal, so one start reports at most one code. The connection
                // stays until stopLiveScan(), with further frames ignored.
                m_liveActive = false;
                emit liveBarcodeDetected(result.code);
            }
        });
        // The copy keeps the frame's data alive for the worker after this handler has returned.
        const QVideoFrame copy = frame;
        const QRectF box = m_scanBox;
        const QSizeF view = m_scanView;
        watcher->setFuture(
            QtConcurrent::run([copy, box, view] { return MobileScan::decodeLiveFrame(copy, box, view); }));
    });
}

// Does not wait for a decode already running, and may be called when no scan was started.
void MobileBridge::stopLiveScan()
{
    m_liveActive = false;
    if (m_liveConn) {
        disconnect(m_liveConn);
        m_liveConn = QMetaObject::Connection();
    }
}

// Box and view size must be in the same units. A side below 8 clears the region, and whole
// pictures are scanned again; live scanning takes up a change with the next frame it decodes.
void MobileBridge::setScanRegion(double x, double y, double w, double h, double viewW, double viewH)
{
    if (w < 8 || h < 8 || viewW < 8 || viewH < 8) {
        clearScanRegion();
        return;
    }
    m_scanBox = QRectF(x, y, w, h);
    m_scanView = QSizeF(viewW, viewH);
}

void MobileBridge::clearScanRegion()
{
    m_scanBox = QRectF();
    m_scanView = QSizeF();
}

void MobileBridge::scanFeedback(bool ok)
{
    Q_UNUSED(ok);
}
