#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The one step that makes text about a cloud exchange fit for the log and for an error
// message: server replies (which may echo what the request carried), network error texts
// and URLs. Every cloud client passes such text through it before it is logged or kept
// as lastError().
//
// Masked, each as "[masked]": the values the caller names (its tokens, API key and the
// passwords it sent, also percent-, HTML- or JSON-escaped), query and form values under
// credential names ("key=", "refresh_token=", ...), JSON members under credential names
// ("idToken", "refreshToken", "password", ...), bearer credentials, JSON Web Tokens, and
// any other run of 32 or more token characters.
namespace CloudMask {

QString masked(const QString& text, const QStringList& secrets = {});
QString masked(const QByteArray& text, const QStringList& secrets = {});

} // namespace CloudMask
