#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Standin {

// Firebase Authentication ID tokens as the Firestore routes take them. Two issuers are
// trusted: the Authentication emulator, whose tokens are unsigned by design ("alg" "none",
// empty signature), and this server itself, which signs the tokens it hands out with
// HS256 under a key made at start-up and never stored. A token of any other signature
// kind cannot be checked here and is refused. Either way the claims must name the project
// as audience and its secure-token issuer, carry a subject, and be neither expired nor
// issued in the future.
class IdTokens
{
public:
    IdTokens();

    static QString issuerFor(const QString& project);

    // A signed token for uid in project, valid for lifetimeSecs from now (negative: already
    // expired); extra claims (e-mail and the like) are added as given.
    QString issue(const QString& project, const QString& uid, qint64 lifetimeSecs,
                  const QJsonObject& extraClaims = {}) const;

    // The token's uid, or empty with the reason in *problem.
    QString verify(const QString& token, const QString& project, QString* problem) const;

private:
    QByteArray signature(const QByteArray& signedPart) const;

    QByteArray m_key;
};

} // namespace Standin
