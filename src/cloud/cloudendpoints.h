#pragma once

#include <QString>

// Where the business API lives: the deployment's hosts, and the base URL start-up hands to
// ApiClient::configure (ORVANE_API_BASE_URL, trimmed, or the default host).
namespace CloudEndpoints {

QString defaultApiBaseUrl();
QString fallbackApiBaseUrl();
QString apiBaseUrlFromEnvironment();
constexpr int kApiTimeoutMs = 30000;

} // namespace CloudEndpoints
