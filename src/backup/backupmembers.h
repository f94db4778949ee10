#pragma once

#include <QString>

// The names of the members of a backup package. Internal to src/backup.
namespace BackupMembers {

inline const QString kDatabaseMember = QStringLiteral("database.db");
inline const QString kInfoMember = QStringLiteral("backup-info.json");
inline const QString kManifestMember = QStringLiteral("manifest.json");
inline const QString kChecksumMember = QStringLiteral("checksum.json");

// The database version a package of this program states in its description.
inline const QString kDatabaseVersion = QStringLiteral("15");

} // namespace BackupMembers
