#pragma once

#include <QImage>
#include <QString>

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

} // namespace Barcode39
