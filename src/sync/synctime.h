#pragma once

#include <QDateTime>
#include <QString>

// Times written by this program into its own rows (`updated_at`, `created_at`) come from
// SQLite's datetime('now','localtime'): they carry no zone and mean the machine's local
// clock. Times from the cloud carry their zone ("Z" or an offset). Every comparison of a
// local row with a remote version reads both through here, so a text without a zone is
// always local time and the comparison is made on the instant.
namespace SyncTime {

inline QDateTime parse(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid())
        dt = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return dt;
}

} // namespace SyncTime
