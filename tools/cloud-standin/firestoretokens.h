#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace Standin {

// Firebase Authentication ID tokens as the Firestore routes take them. Only this server's
// own tokens are trusted: its Authentication routes and the test control sign every token
// they hand out with HS256 under a key made at start-up and never stored. An unsigned token
// ("alg" "none") proves nothing, since anybody can write one naming any account, and a token
// of any other signature kind cannot be checked here; both are refused. The claims must
// name the project as audience and its secure-token issuer, carry a subject, and be neither
// expired nor issued in the future.
class IdTokens
{
public:
    IdTokens();

    // The one key of this server process, shared by every module that issues or checks.
    static const IdTokens& shared();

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
