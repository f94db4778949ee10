/*
 * Shrinks logos to size-capped PNG bytes and vets Base64 ones that come in. Neither function keeps
 * state, and both report failure as empty bytes.
 */
#include "data/settings/logoimage.h"

#include <QBuffer>
#include <QImageReader>

namespace LogoImage {

QByteArray fitPng(const QImage& image, const QList<int>& sides, int maxBytes)
{
    if (image.isNull())
        return QByteArray();
    for (const int side : sides) {
        // Each side scales the original again, not the previous result, so the first side that
        // fits wins.
        const QImage scaled = (image.width() > side || image.height() > side)
            ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            : image;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (scaled.save(&buffer, "PNG") && !png.isEmpty() && png.size() <= maxBytes)
            return png;
    }
    return QByteArray();
}

QByteArray checkedPng(const QString& base64, int maxBytes, int maxSide, QImage* decoded)
{
    // Cleared first, so every refusal below leaves a null image.
    if (decoded)
        *decoded = QImage();
    const QByteArray text = base64.trimmed().toLatin1();
    // Base64 spends four characters on three bytes: 153600 bytes allow 204800 characters, and
    // longer text is refused undecoded.
    if (text.size() > (qint64(maxBytes) + 2) / 3 * 4)
        return QByteArray();
    QByteArray png = QByteArray::fromBase64(text);
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (png.size() > maxBytes || !png.startsWith(signature))
        return QByteArray();
    QBuffer buffer(&png);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "PNG");
    reader.setDecideFormatFromContent(false);
    // Takes the size from the header, before read() allocates any pixels.
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maxSide || size.height() > maxSide)
        return QByteArray();
    const QImage image = reader.read();
    if (image.isNull())
        return QByteArray();
    if (decoded)
        *decoded = image;
    return png;
}

} // namespace LogoImage
