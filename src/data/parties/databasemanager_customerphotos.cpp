// Customer photos: shrunk to a small JPEG before they are stored, read back as bytes, as
// Base64 for records, or as a data URL for displays.

#include "data/databasemanager.h"

#include "data/documents/localsource.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSqlError>
#include <QSqlQuery>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#else
#include <QFileInfo>
#endif

namespace {

constexpr int kCustomerPhotoSide = 360;
constexpr int kCustomerPhotoQuality = 55;
// Photo text from a record: the bytes and the declared picture size allowed before it is
// decoded (a small file can declare a huge picture).
constexpr int kLargestCustomerPhotoBytes = 8 * 1024 * 1024;
constexpr int kLargestCustomerPhotoSide = 12000;

// A picture file chosen for a customer: a camera's largest photo fits well within this.
constexpr qint64 kLargestCustomerPhotoFileBytes = 40 * 1024 * 1024;

const QByteArray kPngStart("\x89PNG", 4);
const QByteArray kJpegStart("\xFF\xD8\xFF", 3);

} // namespace

QByteArray DatabaseManager::compressPhotoBytes(const QByteArray& raw, int maxSide, int quality)
{
    if (raw.isEmpty())
        return QByteArray();
    QByteArray source = raw;
    QBuffer input(&source);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return QByteArray();
    const QImage fitted = (image.width() > maxSide || image.height() > maxSide)
        ? image.scaled(maxSide, maxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        : image;
    QImage flat(fitted.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter painter(&flat);
        painter.drawImage(0, 0, fitted);
    }
    QByteArray out;
    QBuffer output(&out);
    output.open(QIODevice::WriteOnly);
    if (flat.save(&output, "JPEG", quality) && !out.isEmpty())
        return out;
    out.clear();
    output.seek(0);
    if (flat.save(&output, "PNG") && !out.isEmpty())
        return out;
    return QByteArray();
}

QByteArray DatabaseManager::checkedCustomerPhoto(const QString& base64)
{
    const QByteArray text = base64.trimmed().toLatin1();
    if (text.isEmpty() || text.size() > (qint64(kLargestCustomerPhotoBytes) + 2) / 3 * 4)
        return QByteArray();
    QByteArray bytes = QByteArray::fromBase64(text);
    const bool png = bytes.startsWith(kPngStart);
    const bool jpeg = bytes.startsWith(kJpegStart);
    if (bytes.size() > kLargestCustomerPhotoBytes || (!png && !jpeg))
        return QByteArray();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, png ? "PNG" : "JPEG");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kLargestCustomerPhotoSide
        || declared.height() > kLargestCustomerPhotoSide)
        return QByteArray();
    // A small upright JPEG (what this program stores) is kept as it came, so a photo that
    // travels between devices is not compressed again at every save.
    if (jpeg && declared.width() <= kCustomerPhotoSide && declared.height() <= kCustomerPhotoSide
        && reader.transformation() == QImageIOHandler::TransformationNone) {
        return reader.read().isNull() ? QByteArray() : bytes;
    }
    buffer.close();
    return compressPhotoBytes(bytes, kCustomerPhotoSide, kCustomerPhotoQuality);
}

namespace {

// The picture's declared size, read from its header, is within the sides a photo may have:
// a tiny file can declare a picture that would take gigabytes to decode.
bool customerPhotoSidesTooLarge(const QByteArray& bytes)
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    return declared.isValid()
           && (declared.width() > kLargestCustomerPhotoSide || declared.height() > kLargestCustomerPhotoSide);
}

// Opens a regular file only, without blocking (a FIFO or a device would hold the
// interface thread for good), and reads it when it is within `limit` bytes.
enum class PhotoFileRead { Ok, NotOpened, TooLarge };
PhotoFileRead readCustomerPhotoFile(const QString& path, qint64 limit, QByteArray* bytes)
{
    if (path.isEmpty())
        return PhotoFileRead::NotOpened;
    QFile file;
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return PhotoFileRead::NotOpened;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return PhotoFileRead::NotOpened;
    }
    if (st.st_size > limit) {
        ::close(fd);
        return PhotoFileRead::TooLarge;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return PhotoFileRead::NotOpened;
    }
#else
    const QFileInfo info(path);
    if (!info.isFile())
        return PhotoFileRead::NotOpened;
    if (info.size() > limit)
        return PhotoFileRead::TooLarge;
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly))
        return PhotoFileRead::NotOpened;
#endif
    // The file may have grown since it was measured: never more than the limit is read.
    *bytes = file.read(limit + 1);
    return bytes->size() > limit ? PhotoFileRead::TooLarge : PhotoFileRead::Ok;
}

} // namespace

QString DatabaseManager::customerPhotoBase64FromFile(const QString& pathOrUrl, QString* err)
{
    QByteArray bytes;
    const PhotoFileRead read =
        readCustomerPhotoFile(LocalSource::path(pathOrUrl), kLargestCustomerPhotoFileBytes, &bytes);
    if (read != PhotoFileRead::Ok) {
        if (err)
            *err = read == PhotoFileRead::TooLarge
                       ? QStringLiteral("The selected image is too large (more than %1 MB).")
                             .arg(kLargestCustomerPhotoFileBytes / (1024 * 1024))
                       : QStringLiteral("Could not open the selected image.");
        return QString();
    }
    if (customerPhotoSidesTooLarge(bytes)) {
        if (err)
            *err = QStringLiteral("The selected picture is too large: each side may be at most %1 pixels.")
                       .arg(kLargestCustomerPhotoSide);
        return QString();
    }
    const QByteArray photo = compressPhotoBytes(bytes, kCustomerPhotoSide, kCustomerPhotoQuality);
    if (photo.isEmpty()) {
        if (err)
            *err = QStringLiteral("The selected file is not a usable image.");
        return QString();
    }
    return QString::fromLatin1(photo.toBase64());
}

QByteArray DatabaseManager::customerPhoto(const QString& customerId)
{
    if (!isOpen() || customerId.isEmpty() || !hasColumn(QStringLiteral("customers"), QStringLiteral("photo")))
        return QByteArray();
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT photo FROM customers WHERE customer_id=?"));
    q.addBindValue(customerId);
    return q.exec() && q.next() ? q.value(0).toByteArray() : QByteArray();
}

QString DatabaseManager::customerPhotoBase64(const QString& customerId)
{
    return QString::fromLatin1(customerPhoto(customerId).toBase64());
}

QString DatabaseManager::customerPhotoDataUrl(const QString& customerId)
{
    const QByteArray photo = customerPhoto(customerId);
    if (photo.isEmpty())
        return QString();
    const QString type = photo.startsWith(kPngStart) ? QStringLiteral("image/png") : QStringLiteral("image/jpeg");
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") + QString::fromLatin1(photo.toBase64());
}

bool DatabaseManager::storeCustomerPhoto(const QString& customerId, const QByteArray& image)
{
    if (!isOpen() || customerId.isEmpty())
        return false;
    addColumnIfMissing(QStringLiteral("customers"), QStringLiteral("photo"), QStringLiteral("BLOB"));
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE customers SET photo=? WHERE customer_id=?"));
    // An empty array is stored as a zero-length value (no photo), never as NULL text.
    q.addBindValue(image.isNull() ? QByteArray("") : image);
    q.addBindValue(customerId);
    if (!q.exec()) {
        qWarning() << "storeCustomerPhoto failed:" << q.lastError().text();
        return false;
    }
    return true;
}
