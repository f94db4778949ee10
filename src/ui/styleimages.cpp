#include "ui/styleimages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace StyleImages {

namespace {

QMutex& folderMutex()
{
    static QMutex mutex;
    return mutex;
}

// The process's private folder, made again when it has been removed (tests switch the
// temporary folder between test functions).
QString privateFolder()
{
    static std::unique_ptr<QTemporaryDir> folder;
    if (!folder || !folder->isValid() || !QFileInfo(folder->path()).isDir()) {
        folder = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("orvane-style-XXXXXX")));
        if (!folder->isValid()) {
            folder.reset();
            return QString();
        }
    }
    return folder->path();
}

} // namespace

QString imagePath(const QString& name, const QSize& size, const std::function<void(QPainter&)>& paint)
{
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    if (!plainName.match(name).hasMatch() || size.isEmpty() || !paint)
        return QString();
    QMutexLocker lock(&folderMutex());
    const QString folder = privateFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%2x%3.png").arg(name).arg(size.width()).arg(size.height()));
    if (QFileInfo::exists(path))
        return path;

    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    // Written under a name of its own and renamed into place, so a style sheet never reads a
    // half-written image. Not synced to disk: the folder is this process's scratch, made
    // again (and the image drawn again) whenever its file is missing, and a sync would hold
    // the interface thread on the disk for every first page that shows an image.
    const QString part = path + QStringLiteral(".part");
    QFile file(part);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || !image.save(&file, "PNG")) {
        file.remove();
        return QString();
    }
    file.close();
    if (file.error() != QFileDevice::NoError || !QFile::rename(part, path)) {
        QFile::remove(part);
        return QFileInfo::exists(path) ? path : QString();
    }
    return path;
}

QString chevronDownPath()
{
    return imagePath(QStringLiteral("chevron-down"), QSize(24, 24), [](QPainter& p) {
        p.setPen(QPen(QColor(QStringLiteral("#6b7280")), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {QPointF(6, 9), QPointF(12, 15), QPointF(18, 9)};
        p.drawPolyline(points, 3);
    });
}

QString checkMarkPath()
{
    return imagePath(QStringLiteral("check-mark-white"), QSize(16, 16), [](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF points[] = {QPointF(3.6, 8.4), QPointF(6.6, 11.4), QPointF(12.4, 4.8)};
        p.drawPolyline(points, 3);
    });
}

QString checkMarkRule()
{
    const QString path = checkMarkPath();
    if (path.isEmpty())
        return QString();
    return QStringLiteral("image: url(\"%1\");").arg(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')));
}

QString tickRule(const QString& subject)
{
    const QString image = checkMarkRule();
    if (image.isEmpty())
        return QString();
    return QStringLiteral("%1::indicator:checked { %2 }").arg(subject, image);
}

} // namespace StyleImages
