#pragma once

#include <QString>
#include <QUrl>

// A file the user picked, given as a local path or a "file:" URL: its local path. Internal
// to src/data.
namespace LocalSource {

inline QString path(const QString& pathOrUrl)
{
    const QString text = pathOrUrl.trimmed();
    if (text.startsWith(QLatin1String("file:")))
        return QUrl(text, QUrl::TolerantMode).toLocalFile();
    return text;
}

} // namespace LocalSource
