#include "pages/inventory/productimages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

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
    if (!QDir().mkpath(folder())) {
        if (err)
            *err = QStringLiteral("The picture folder could not be created.");
        return {};
    }
    static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    QString suffix = source.suffix().toLower();
    if (!plainSuffix.match(suffix).hasMatch())
        suffix = QStringLiteral("img");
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

} // namespace ProductImages
