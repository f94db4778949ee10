#pragma once

// The cloud stand-in's Firestore routes as a test reaches them: the way in, ID tokens they
// accept, and documents put straight into their store.

#include "support/cloudstandin.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace FirestoreTest {

inline const QString kProject = QStringLiteral("demo-orvane");

// The stand-in that signs this process's ID tokens (idToken below); null when none.
inline CloudStandin*& tokenSigner()
{
    static CloudStandin* standin = nullptr;
    return standin;
}

// ID tokens from now on are signed by this stand-in, as its Authentication routes sign them.
inline void signTokensWith(CloudStandin& standin)
{
    tokenSigner() = &standin;
}

// A token shaped as the Firebase Authentication emulator issues it: unsigned, with the
// project's issuer and audience, issued now and expiring expiresInSecs from now. The
// stand-in refuses such tokens (anybody can write one); the client reads one as any other.
inline QString unsignedIdToken(const QString& uid, qint64 expiresInSecs = 3600, const QString& project = kProject)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const qint64 issued = qMin(now, now + expiresInSecs - 1);
    const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + project},
                             {QStringLiteral("aud"), project},
                             {QStringLiteral("sub"), uid},
                             {QStringLiteral("user_id"), uid},
                             {QStringLiteral("auth_time"), issued},
                             {QStringLiteral("iat"), issued},
                             {QStringLiteral("exp"), now + expiresInSecs}};
    const auto base64Url = [](const QByteArray& bytes) {
        return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    return base64Url(QByteArrayLiteral("{\"alg\":\"none\",\"typ\":\"JWT\"}")) + QLatin1Char('.')
           + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + QLatin1Char('.');
}

// An ID token signed by the stand-in itself, for uid in project.
inline QString signedIdToken(CloudStandin& standin, const QString& uid, qint64 expiresInSecs = 3600,
                             const QString& project = kProject)
{
    return standin.command(QStringLiteral("firestore.token"), {{QStringLiteral("project"), project},
                                                              {QStringLiteral("uid"), uid},
                                                              {QStringLiteral("expires_in"), expiresInSecs}})
        .value(QStringLiteral("token"))
        .toString();
}

// The ID token of uid, issued now and expiring expiresInSecs from now: signed by the
// stand-in of signTokensWith() (or useFirestoreStandin()), else unsigned.
inline QString idToken(const QString& uid, qint64 expiresInSecs = 3600, const QString& project = kProject)
{
    if (CloudStandin* standin = tokenSigner())
        return signedIdToken(*standin, uid, expiresInSecs, project);
    return unsignedIdToken(uid, expiresInSecs, project);
}

} // namespace FirestoreTest

// Empties the stand-in's Firestore documents, armed faults and journal, sends this
// process's Firestore requests to it the way the Firestore emulator is reached, and has it
// sign the ID tokens of FirestoreTest::idToken.
inline void useFirestoreStandin(CloudStandin& standin)
{
    standin.command(QStringLiteral("firestore.clear"));
    standin.clearFaults();
    standin.clearJournal();
    qputenv("FIRESTORE_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(standin.port()));
    FirestoreTest::signTokensWith(standin);
}

namespace FirestoreTest {

// A Firestore string field.
inline QJsonObject text(const QString& value)
{
    return {{QStringLiteral("stringValue"), value}};
}

// Puts the document at `path` (below the project's documents) into the stand-in's store;
// the stand-in's reply.
inline QJsonObject putDocument(CloudStandin& standin, const QString& path, const QJsonObject& fields,
                               const QString& project = kProject)
{
    return standin.command(QStringLiteral("firestore.put"), {{QStringLiteral("project"), project},
                                                             {QStringLiteral("path"), path},
                                                             {QStringLiteral("fields"), fields}});
}

} // namespace FirestoreTest
