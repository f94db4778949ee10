#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// Where the Firebase services are reached. Like Firebase's own tools, the environment
// variables FIREBASE_AUTH_EMULATOR_HOST and FIRESTORE_EMULATOR_HOST ("host:port") send
// the requests to a local emulator over plain http instead.
namespace FirebaseEndpoints {

// "http://host:port" for an emulator variable, or empty when it is unset or names no host.
inline QString emulatorBase(const char* variable)
{
    const QString host = qEnvironmentVariable(variable).trimmed();
    if (host.isEmpty())
        return QString();
    const QUrl url(QStringLiteral("http://") + host);
    if (!url.isValid() || url.host().isEmpty() || !url.path().isEmpty())
        return QString();
    return url.toString(QUrl::FullyEncoded);
}

inline QString authBase()
{
    const QString emulator = emulatorBase("FIREBASE_AUTH_EMULATOR_HOST");
    return emulator.isEmpty() ? QStringLiteral("https://identitytoolkit.googleapis.com")
                              : emulator + QStringLiteral("/identitytoolkit.googleapis.com");
}

inline QString tokenBase()
{
    const QString emulator = emulatorBase("FIREBASE_AUTH_EMULATOR_HOST");
    return emulator.isEmpty() ? QStringLiteral("https://securetoken.googleapis.com")
                              : emulator + QStringLiteral("/securetoken.googleapis.com");
}

inline QString firestoreBase()
{
    const QString emulator = emulatorBase("FIRESTORE_EMULATOR_HOST");
    return emulator.isEmpty() ? QStringLiteral("https://firestore.googleapis.com") : emulator;
}

// One path segment, percent-encoded so that it can never add a segment of its own.
inline QByteArray encodedSegment(const QString& segment)
{
    return QUrl::toPercentEncoding(segment, QByteArrayLiteral("!$&'()*+,;=:@"));
}

} // namespace FirebaseEndpoints
