#pragma once

#include <QPixmap>
#include <QSize>

// The ORVANE logo, drawn in code: a rounded indigo tile with a ring and a rising bar (the
// "O" of the shop's books going up) and the word "ORVANE" beside it. Drawing it keeps the
// logo sharp at every size and screen scale without an image file or an SVG renderer.
namespace BrandLogo {

// The logo fitted into `logicalSize` (kept centred, aspect 3:1), for a screen with
// `devicePixelRatio`; transparent around it.
QPixmap pixmap(const QSize& logicalSize, qreal devicePixelRatio = 1.0);

} // namespace BrandLogo
