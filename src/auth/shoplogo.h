#pragma once

#include <QByteArray>
#include <QString>

// The shop logo's file on this device and its form in sync records.
namespace ShopLogo {

// The image in `raw` (any format Qt reads) as PNG of at most 153600 bytes, scaled down to
// 512, 384, 256 or 160 pixels on its longer side until it fits; empty when `raw` is no
// image or nothing fits.
QByteArray encodeLogoPng(const QByteArray& raw);

// "shop_logo_<business>.png" beside the open database. The business id comes from the
// cloud, so only its file-safe characters reach the name.
QString cachedLogoPath(const QString& businessId);

// "<absolute path>|<size>|<modified ms>", empty when the path is empty or the file is
// missing: a changed signature means the logo has to be sent again.
QString fileSignature(const QString& path);

} // namespace ShopLogo
