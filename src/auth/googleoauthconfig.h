#pragma once

#include <QString>
#include <QUrl>

// Where and as whom the Google sign-in talks to Google. The client id comes from the
// environment variable ORVANE_GOOGLE_DESKTOP_CLIENT_ID, else from the configured desktop
// client (the one the Drive backup uses; build configuration or setConfiguredClient). The
// secret comes from ORVANE_GOOGLE_DESKTOP_CLIENT_SECRET, else from the configured client.
// Neither is ever a literal of the program. The endpoints are Google's, unless
// ORVANE_GOOGLE_OAUTH_BASE_URL ("http://127.0.0.1:8123") or setEndpointBase() sends all
// three to one local server (the cloud stand-in).
namespace GoogleOAuth {

QString clientId();
QString clientSecret();
void setConfiguredClient(const QString& clientId, const QString& clientSecret);
// The installation's own client, whatever the environment says (the Drive backup's).
QString configuredClientId();
QString configuredClientSecret();

QUrl authorizationEndpoint();
QUrl tokenEndpoint();
QUrl userInfoEndpoint();
// Any other path on one of Google's hosts ("https://www.googleapis.com"), sent to the
// same local server as the three above when one is set.
QUrl googleEndpoint(const QString& googleHost, const QString& path);
// An empty base restores Google's hosts (unless the environment names one).
void setEndpointBase(const QString& base);

// How long the flow waits for the browser to come back (180000 ms unless changed).
int browserWaitMs();
void setBrowserWaitMs(int ms);

} // namespace GoogleOAuth
