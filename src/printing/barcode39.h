#pragma once

#include <QFont>
#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// Code 39 barcodes drawn into images, and images embedded in printed HTML as data URIs, so
// an invoice carries its barcode and logo without files.
namespace Barcode39 {

// The barcode of `text` (upper-cased; characters outside Code 39's 43 data characters are
// left out, an empty result encodes "0") between start and stop characters, without a check
// character or human-readable text. A narrow element is `moduleWidth` px, a wide one three
// times that; the bars are `barHeight` px high with 2 px above and below and 4 px of margin
// on each side.
QImage makeCode39Barcode(const QString& text, int barHeight, int moduleWidth);

// "data:image/png;base64,..." for the image as PNG; empty for a null image.
QString imageToDataUri(const QImage& img);

// The image file at `path`, shrunk (never enlarged) to fit `maxSide` x `maxSide`, as a PNG
// data URI; empty when there is no readable image.
QString loadLogoDataUri(const QString& path, int maxSide);

// True when `value` has something besides blanks and, upper-cased, holds only Code 39's
// 43 data characters.
bool isEncodable(const QString& value);

// The nine elements of `c` (bar first; "w" wide, "n" narrow), or an empty text when the
// character has none. Looked up as given: lower case has no pattern.
QString pattern(QChar c);

// Fills `rect` with the symbol of the upper-cased `value` between start and stop, the units
// fitted to the width with a quiet zone of 10 narrow units each side, and, when `showText`
// is set, `value` as given in `font` on the rectangle's last line. Characters without a
// pattern draw no bars: callers test isEncodable first.
void paint(QPainter& p, const QRectF& rect, const QString& value, bool showText, const QFont& font);

} // namespace Barcode39
