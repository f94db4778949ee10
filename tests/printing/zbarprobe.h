#pragma once

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>

// Reads barcodes back with a real reader (zbarimg of zbar-tools), so a test checks what a
// scanner sees rather than the drawing code's own idea of it.
namespace ZbarProbe {

inline bool available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty();
}

// What zbarimg reads in the image (one line per symbol found), or an empty text.
inline QString decode(const QImage& img)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    if (!dir.isValid() || !img.save(path))
        return QString();
    QProcess p;
    p.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!p.waitForFinished(30000))
        return QString();
    QString out = QString::fromUtf8(p.readAllStandardOutput());
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

} // namespace ZbarProbe
