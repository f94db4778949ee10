/*
 * Keeps product pictures as files in one application data folder and finds them again by bare
 * name. An import copies the chosen file there under a generated name and returns that name. A
 * load turns a name back into a path through a strict pattern, reads the bytes under a size limit
 * and decodes them.
 */
#include "pages/inventory/productimages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace ProductImages {

QString folder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/product_images");
}

QString importFile(const QString& sourcePath, QString* err)
{
    const QFileInfo source(sourcePath);
    if (!source.isFile()) {
        if (err)
            *err = QStringLiteral("The picture file could not be read.");
        return {};
    }
    // mkpath also succeeds when the folder is already there, so it can run before each copy.
    if (!QDir().mkpath(folder())) {
        if (err)
            *err = QStringLiteral("The picture folder could not be created.");
        return {};
    }
    static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    QString suffix = source.suffix().toLower();
    if (!plainSuffix.match(suffix).hasMatch())
        suffix = QStringLiteral("img");
    // The name has 36 characters of UUID, a dot and at most 5 of suffix, so it fits the pattern
    // resolve() checks.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QLatin1Char('.') + suffix;
    if (!QFile::copy(source.absoluteFilePath(), folder() + QLatin1Char('/') + name)) {
        if (err)
            *err = QStringLiteral("The picture could not be copied into the program's folder.");
        return {};
    }
    return name;
}

QString resolve(const QString& storedName)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$"));
    if (!plainName.match(storedName).hasMatch() || storedName.contains(QStringLiteral("..")))
        return {};
    return folder() + QLatin1Char('/') + storedName;
}

namespace {

// The bytes of a regular file of at most `limit` bytes; false for anything else. On POSIX
// the file is opened without following a link and without waiting on a pipe, then checked
// through the open descriptor, so what is read is what was checked.
bool readRegularFile(const QString& path, qint64 limit, QByteArray* bytes)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= limit;
    if (ok) {
        bytes->resize(qsizetype(st.st_size));
        qsizetype done = 0;
        while (ok && done < bytes->size()) {
            // A read may bring fewer bytes than asked, hence the loop; 0 before the end means the
            // file shrank, and the load fails.
            const ssize_t n = ::read(fd, bytes->data() + done, size_t(bytes->size() - done));
            ok = n > 0;
            done += n > 0 ? n : 0;
        }
    }
    ::close(fd);
    return ok;
#else
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink() || info.size() > limit)
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(limit + 1);
    // One byte past the limit was asked for, so a file that grew after the size check shows here.
    return bytes->size() <= limit;
#endif
}

} // namespace

QImage load(const QString& storedName)
{
    const QString path = resolve(storedName);
    QByteArray bytes;
    if (path.isEmpty() || !readRegularFile(path, kMaxBytes, &bytes))
        return {};
    // The format is told from the bytes, so the "img" suffix does no harm; undecodable bytes give
    // a null image.
    return QImage::fromData(bytes);
}

} // namespace ProductImages
