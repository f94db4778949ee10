#pragma once

// The cloud stand-in's Firestore routes as a test reaches them: the way in, ID tokens they
// accept, and documents put straight into their store.

#include "support/cloudstandin.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

// Empties the stand-in's Firestore documents, armed faults and journal, and sends this
// process's Firestore requests to it the way the Firestore emulator is reached.
inline void useFirestoreStandin(CloudStandin& standin)
{
    standin.command(QStringLiteral("firestore.clear"));
    standin.clearFaults();
    standin.clearJournal();
    qputenv("FIRESTORE_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(standin.port()));
}

namespace FirestoreTest {

inline const QString kProject = QStringLiteral("demo-orvane");

// An ID token the stand-in's Firestore accepts (it reads the claims, not a signature).
inline QString idToken(const QString& uid, qint64 expiresInSecs = 3600, const QString& project = kProject)
{
    const QJsonObject claims{{QStringLiteral("aud"), project},
                             {QStringLiteral("sub"), uid},
                             {QStringLiteral("user_id"), uid},
                             {QStringLiteral("exp"), QDateTime::currentSecsSinceEpoch() + expiresInSecs}};
    return QStringLiteral("eyJhbGciOiJub25lIn0.")
           + QString::fromLatin1(QJsonDocument(claims).toJson(QJsonDocument::Compact)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QLatin1Char('.');
}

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
