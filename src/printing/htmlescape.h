#pragma once

#include <QString>

// Text from records and settings on its way into printed HTML. Besides <, > and & both
// quotes become entities, so a name or an address taken from another device stays text
// whichever quote the attribute around it happens to use.
namespace HtmlEscape {

inline QString text(const QString& s)
{
    QString out = s.toHtmlEscaped();
    out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    return out;
}

} // namespace HtmlEscape
