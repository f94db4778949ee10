#pragma once

#include <QString>

// Refusals that more than one source file of the cloud clients gives. Internal to src/cloud.
namespace CloudMessages {

inline const QString kInvalidBusiness = QStringLiteral("Invalid business ID");
inline const QString kNotConfiguredLong =
    QStringLiteral("Firebase is not configured. Set projectId and apiKey first.");

} // namespace CloudMessages
