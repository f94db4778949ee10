#include "support/readydatabases.h"

#include "data/schema/readyfilesource.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QtDebug>

namespace {

// The program's own file and every ORVANE library mapped into this process, with their
// sizes and times: what decides the schema an open builds.
QByteArray readyBuildStamp()
{
    QStringList files{QCoreApplication::applicationFilePath()};
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {};
    QSet<QString> seen;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash < 0)
            continue;
        const QString path = QString::fromLocal8Bit(line.mid(slash)).trimmed();
        if (QFileInfo(path).fileName().startsWith(QLatin1String("liborvane")) && !seen.contains(path)) {
            seen.insert(path);
            files << path;
        }
    }
    std::sort(files.begin() + 1, files.end());
    QCryptographicHash hash(QCryptographicHash::Sha1);
    for (const QString& file : std::as_const(files)) {
        const QFileInfo info(file);
        if (!info.exists())
            return {};
        hash.addData(file.toUtf8());
        hash.addData(QByteArray::number(info.size()));
        hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    }
    return hash.result().toHex().left(16);
}

// This program's folder of ready files for this build under the folder the environment
// names, made (and the folders of its earlier builds removed) on first use; empty when
// nothing is shared.
QString readyProgramFolder()
{
    const QString root = qEnvironmentVariable("ORVANE_READY_DATABASES");
    static const QByteArray stamp = readyBuildStamp();
    if (root.isEmpty() || stamp.isEmpty())
        return QString();
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    const QString name = program + QLatin1Char('-') + QString::fromLatin1(stamp);
    QDir dir(root);
    static QSet<QString> tidied;
    if (!tidied.contains(root)) {
        if (!dir.mkpath(name))
            return QString();
        for (const QString& older : dir.entryList({program + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (older != name && older.size() == name.size())
                QDir(dir.filePath(older)).removeRecursively();
        }
        tidied.insert(root);
    }
    return dir.filePath(name);
}

// The business's ready file, named by a hash: a business id is no part of a path.
QString readyFileOf(const QString& businessId)
{
    const QString folder = readyProgramFolder();
    if (folder.isEmpty())
        return QString();
    const QByteArray key = QCryptographicHash::hash(businessId.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return QDir(folder).filePath(QStringLiteral("ready-%1.db").arg(QString::fromLatin1(key)));
}

} // namespace

namespace ReadyDatabases {

bool lay(const QString& path, const QString& businessId)
{
    const QString ready = readyFileOf(businessId);
    if (ready.isEmpty() || !QFileInfo::exists(ready) || !QFile::copy(ready, path))
        return false;
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void keep(const QSqlDatabase& db, const QString& businessId)
{
    const QString ready = readyFileOf(businessId);
    if (ready.isEmpty() || QFileInfo::exists(ready))
        return;
    // Written under a name of its own and then renamed: a process starting meanwhile finds
    // the whole file or none.
    const QString part = ready + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("VACUUM INTO ?"));
    q.addBindValue(part);
    if (!q.exec()) {
        qWarning().noquote() << "ready database not shared:" << q.lastError().text();
        QFile::remove(part);
        return;
    }
    if (!QFile::rename(part, ready))
        QFile::remove(part);
}

void installForEveryOpen()
{
    if (readyProgramFolder().isEmpty())
        return;
    ReadyFileSource::install({&lay, &keep});
}

} // namespace ReadyDatabases
