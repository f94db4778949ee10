#pragma once

// What the companion facade's sources share beyond the query routines: the one sync run
// they start (Sync Now, the first sync after sign-in). Internal to orvane_companion.

#include <QString>

#include <functional>

namespace MobileSync {

// One sync cycle: true on success, otherwise false with the engine's reason in *error
// (possibly empty). The default runs SyncManager::syncNow().
using Run = std::function<bool(QString* error)>;

bool run(QString* error);

// Puts another cycle in place (a test's scripted outcomes); an empty function puts the
// sync engine back.
void setRun(Run run);

// The shop's settings, once stored on this device, queued for the other devices as the
// desktop's settings page queues them: empty when queued, else `queueFailure` (a text with
// one %1) filled with the reason, a warning beside the kept values.
QString queueSettingsWarning(const QString& queueFailure);

} // namespace MobileSync

class QUrl;

namespace MobileDocuments {

// Hands a stored document to the platform's viewer; true when one took it. The default
// asks QDesktopServices; tests record the request instead.
using Opener = std::function<bool(const QUrl& url)>;

bool open(const QUrl& url);

// Puts another opener in place; an empty function puts the platform's back.
void setOpener(Opener opener);

} // namespace MobileDocuments

class QImage;
class QByteArray;

namespace MobilePrint {

// Tallest page the receipt printer takes, in dots (about 2.5 m of 203-dpi paper): a longer
// page is refused instead of becoming one huge image and one huge job.
inline constexpr int kMaxPageDots = 20000;

// The ESC/POS stream of one 8-bit greyscale page image as wide as the roll: initialise,
// left-align, GS v 0 raster bands of at most 128 lines (grey below 170 prints), feed four
// lines and, when `cut`, a partial cut.
QByteArray rasterStream(const QImage& page, bool cut);

} // namespace MobilePrint

class QRectF;
class QSizeF;
class QVideoFrame;
#include <QVariantMap>

namespace MobileScan {

// What one live camera frame gave: the code read (empty when none) and whether the frame
// could be turned into an image at all.
struct LiveFrameResult
{
    QString code;
    bool imageAvailable = false;
};

// The Code 39 text crossed by line `y` of `img` between start and stop characters, or empty.
QString decodeCode39Line(const QImage& img, int y);
// The first code of at least three characters on eleven sampled rows or columns.
QString decodeLiveImage(const QImage& img);
// The part of `img` under the preview's scan box (the preview fills its view, centred); a
// null image when that part is under 32 pixels either way.
QImage cropToScanRegion(const QImage& img, const QRectF& box, const QSizeF& view, int rotateDeg);
LiveFrameResult decodeLiveFrame(const QVideoFrame& frame, const QRectF& box, const QSizeF& view);
// {code} or {error} for a photo file (a path or a file URL).
QVariantMap decodeBarcodeImage(const QString& path, const QRectF& box, const QSizeF& view);

} // namespace MobileScan
