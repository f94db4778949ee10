#include "cloud/cloudendpoints.h"

#ifndef ORVANE_DEFAULT_API_URL
#define ORVANE_DEFAULT_API_URL "https://api.kestrova.com"
#endif
#ifndef ORVANE_FALLBACK_API_URL
#define ORVANE_FALLBACK_API_URL "https://api2.kestrova.com"
#endif

namespace CloudEndpoints {

QString defaultApiBaseUrl()
{
    return QStringLiteral(ORVANE_DEFAULT_API_URL);
}

QString fallbackApiBaseUrl()
{
    return QStringLiteral(ORVANE_FALLBACK_API_URL);
}

QString apiBaseUrlFromEnvironment()
{
    const QString fromEnv = qEnvironmentVariable("ORVANE_API_BASE_URL").trimmed();
    return fromEnv.isEmpty() ? defaultApiBaseUrl() : fromEnv;
}

QString fallbackApiBaseUrlFromEnvironment()
{
    return qEnvironmentVariable("ORVANE_API_BASE_URL").trimmed().isEmpty() ? fallbackApiBaseUrl() : QString();
}

} // namespace CloudEndpoints
