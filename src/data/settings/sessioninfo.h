#pragma once

#include <QString>

// The facts of the signed-in session that the data layer needs (business, device, user,
// provider). The session service above the data layer writes them whenever the session
// changes; data-layer code only reads them. Empty values mean "nobody signed in".
struct SessionInfo
{
    QString userId;
    QString email;
    QString username;
    QString displayName;
    QString businessId;
    QString businessName; // as the business record names it
    QString deviceId;
    QString provider; // "php_api" for the business API, otherwise the document store
    QString role;
    bool offline = false;

    static SessionInfo& current();
    static void reset();

    bool signedIn() const { return !userId.isEmpty(); }
    bool usesBusinessApi() const { return provider == QLatin1String("php_api"); }
};
