/*
 * Turns image data into a size-bounded PNG, derives a logo path per business beside the database,
 * and fingerprints a file so that a change to it can be noticed.
 */
#include "auth/shoplogo.h"

#include "data/databasemanager.h"
#include "data/settings/logoimage.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

namespace ShopLogo {

QByteArray encodeLogoPng(const QByteArray& raw)
{
    return LogoImage::fitPng(QImage::fromData(raw), {512, 384, 256, 160}, LogoImage::kMaxPngBytes);
}

QString cachedLogoPath(const QString& businessId)
{
    const QString folder = QFileInfo(DatabaseManager::instance().databasePath()).absolutePath();
    return QDir(folder).filePath(
        QStringLiteral("shop_logo_%1.png").arg(DatabaseManager::safeBusinessKey(businessId.trimmed())));
}

QString fileSignature(const QString& path)
{
    if (path.isEmpty())
        return QString();
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    // Built from file metadata without reading the contents, so saving the same image again also
    // changes the signature once the modification time differs.
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

} // namespace ShopLogo
