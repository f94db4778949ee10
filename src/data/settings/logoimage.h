#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// Shop and branch logos as they travel between devices: PNG bytes small enough for one
// sync record, and pulled data checked before anything decodes it.
namespace LogoImage {

// The largest logo one record carries.
constexpr int kMaxPngBytes = 153600;
constexpr int kMaxSide = 512;

// PNG bytes of `image` scaled (aspect kept, smooth) to fit the first side length of
// `sides` whose PNG stays within `maxBytes`; an image already within a side is used as it
// is. Empty when the image is null or no size fits.
QByteArray fitPng(const QImage& image, const QList<int>& sides, int maxBytes);

// Logo data pulled from another device: standard Base64 of a PNG of at most `maxBytes`
// bytes that declares at most `maxSide` pixels per side (a small file can declare a huge
// image), checked before it is decoded. Returns the PNG bytes as they came and the decoded
// image, or empty bytes (and a null image) when the data is refused or not a PNG.
QByteArray checkedPng(const QString& base64, int maxBytes, int maxSide, QImage* decoded = nullptr);

} // namespace LogoImage
