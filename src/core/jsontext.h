#pragma once

#include <QByteArray>
#include <QString>

// JSON written by hand where building QJsonObjects costs more than the data itself (pages
// of hundreds of records pushed or answered at once).
namespace JsonText {

// Appends `text` as a JSON string, quotes included: the quote and the backslash escaped,
// control characters as \u00XX, everything else as its UTF-8.
void appendQuoted(QByteArray& out, const QString& text);

inline QByteArray quoted(const QString& text)
{
    QByteArray out;
    appendQuoted(out, text);
    return out;
}

} // namespace JsonText
