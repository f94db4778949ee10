#pragma once

// A shop device of the two-till tests: the shopdevice program on its own data folder, asked
// one command at a time; a restart is a new process on the same folder.

#include "convergerun.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <cmath>
#include <memory>

// A record or a list of them as one line of JSON, to compare two devices' copies.
inline QString compactJson(const QJsonValue& v)
{
    return QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                         : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
}

// A device's data folder copied whole over another (its database, settings and saved
// sign-in): a machine put back as it was, with nothing of what it did since.
inline bool copyFolder(const QString& from, const QString& to)
{
    QDir(to).removeRecursively();
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    bool ok = true;
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        ok = ok && QDir().mkpath(QFileInfo(target).path()) && QFile::copy(file, target);
    }
    return ok;
}

// Two lists of "id|figure|..." rows alike, each figure to the cent (a sum written as -0.00
// on one device and 0.00 on the other is the same).
inline bool sameFigureRows(const QJsonArray& a, const QJsonArray& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QStringList x = a.at(i).toString().split(QLatin1Char('|'));
        const QStringList y = b.at(i).toString().split(QLatin1Char('|'));
        if (x.size() != y.size())
            return false;
        for (qsizetype c = 0; c < x.size(); ++c) {
            bool xn = false;
            bool yn = false;
            const double xv = x.at(c).toDouble(&xn);
            const double yv = y.at(c).toDouble(&yn);
            if (xn && yn ? std::fabs(xv - yv) >= 0.005 : x.at(c) != y.at(c))
                return false;
        }
    }
    return true;
}

// The kind of a run's step of that name (its `stepName`); Step::Count for none.
template <typename Step, typename NameOf>
Step stepOfName(const QString& name, NameOf stepName)
{
    for (int i = 0; i < int(Step::Count); ++i) {
        if (name.trimmed() == QLatin1String(stepName(Step(i))))
            return Step(i);
    }
    return Step::Count;
}

struct ShopTill
{
    ShopTill(const QString& url, const QString& folder, const QString& name)
        : url(url)
        , folder(folder)
        , name(name)
    {
    }

    bool start(QString* error)
    {
        till = std::make_unique<ConvergeRun::TillProcess>(QStringLiteral(ORVANE_SHOPDEVICE_PATH), name);
        return till->start(QStringList{url, folder} + options, error);
    }
    void stop() { till.reset(); }

    // The command's answer line ("OK <command> ...", or the reading it asked for: "DIGEST
    // ...", "FIGURES ...", ...); empty with the reason in `error`.
    QString ask(const QString& command, QString* error)
    {
        till->send(command);
        const QString word = command.section(QLatin1Char(' '), 0, 0);
        return till->answer(word == QLatin1String("digest")    ? QStringLiteral("DIGEST ")
                            : word == QLatin1String("figures") ? QStringLiteral("FIGURES ")
                            : word == QLatin1String("parked")  ? QStringLiteral("PARKED ")
                            : word == QLatin1String("held")    ? QStringLiteral("HELD ")
                            : word == QLatin1String("rows")    ? QStringLiteral("ROWS ")
                            : word == QLatin1String("conflicts") ? QStringLiteral("CONFLICTS ")
                            : word == QLatin1String("modfigures") ? QStringLiteral("MODFIGURES ")
                            : word == QLatin1String("books")   ? QStringLiteral("BOOKS ")
                                                               : QStringLiteral("OK ") + word,
                            error);
    }
    // The same, an error said as a warning with the device and the command.
    QString ask(const QString& command)
    {
        QString error;
        const QString line = ask(command, &error);
        if (line.isEmpty())
            qWarning().noquote() << name << command << "->" << error;
        return line;
    }
    QJsonValue json(const QString& command, QString* error)
    {
        const QJsonDocument document = QJsonDocument::fromJson(ask(command, error).section(QLatin1Char(' '), 1).toUtf8());
        return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    }

    QString url;
    QString folder;
    QString name;
    // Before the device program's name ("--last-release": a device of the last release).
    QStringList options;
    std::unique_ptr<ConvergeRun::TillProcess> till;
};
