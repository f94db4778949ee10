#pragma once

#include <QString>

// Where the business API lives: the deployment's hosts, and the base URL start-up hands to
// ApiClient::configure (ORVANE_API_BASE_URL, trimmed, or the default host).
namespace CloudEndpoints {

QString defaultApiBaseUrl();
QString fallbackApiBaseUrl();
QString apiBaseUrlFromEnvironment();
// The fallback host start-up configures: the deployment's second host while the program
// uses its own default, none when ORVANE_API_BASE_URL names a server. A server the shop
// named is the only server its calls and its token go to.
QString fallbackApiBaseUrlFromEnvironment();
constexpr int kApiTimeoutMs = 30000;

} // namespace CloudEndpoints
