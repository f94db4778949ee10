#include "firestoretokens.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStringList>

namespace Standin {

namespace {

// Clocks of a client and the service may differ a little; a token "issued" slightly
// ahead of this server's clock is still taken, as the service does.
constexpr qint64 kClockSkewSecs = 300;
constexpr int kMaxSubjectLength = 128;

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QJsonObject decodePart(const QByteArray& part, bool* ok)
{
    const auto decoded = QByteArray::fromBase64Encoding(
        part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(decoded.decoded, &error);
    *ok = bool(decoded) && error.error == QJsonParseError::NoError && doc.isObject();
    return doc.object();
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}

} // namespace

IdTokens::IdTokens() : m_key(32, Qt::Uninitialized)
{
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(m_key.data()), m_key.size() / 4);
}

const IdTokens& IdTokens::shared()
{
    static const IdTokens tokens;
    return tokens;
}

QString IdTokens::issuerFor(const QString& project)
{
    return QStringLiteral("https://securetoken.google.com/") + project;
}

QByteArray IdTokens::signature(const QByteArray& signedPart) const
{
    return QMessageAuthenticationCode::hash(signedPart, m_key, QCryptographicHash::Sha256);
}

QString IdTokens::issue(const QString& project, const QString& uid, qint64 lifetimeSecs,
                        const QJsonObject& extraClaims) const
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject claims = extraClaims;
    claims.insert(QStringLiteral("iss"), issuerFor(project));
    claims.insert(QStringLiteral("aud"), project);
    claims.insert(QStringLiteral("sub"), uid);
    claims.insert(QStringLiteral("user_id"), uid);
    claims.insert(QStringLiteral("auth_time"), qMin(now, now + lifetimeSecs - 1));
    claims.insert(QStringLiteral("iat"), qMin(now, now + lifetimeSecs - 1));
    claims.insert(QStringLiteral("exp"), now + lifetimeSecs);
    const QByteArray header = base64Url(QByteArrayLiteral("{\"alg\":\"HS256\",\"typ\":\"JWT\"}"));
    const QByteArray payload = base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    const QByteArray signedPart = header + '.' + payload;
    return QString::fromLatin1(signedPart + '.' + base64Url(signature(signedPart)));
}

QString IdTokens::verify(const QString& token, const QString& project, QString* problem) const
{
    const QString invalid = QStringLiteral("Missing or invalid authentication.");
    const QList<QByteArray> parts = token.toLatin1().split('.');
    if (token.isEmpty() || parts.size() != 3) {
        *problem = invalid;
        return {};
    }
    bool headerOk = false;
    bool claimsOk = false;
    const QJsonObject header = decodePart(parts.at(0), &headerOk);
    const QJsonObject claims = decodePart(parts.at(1), &claimsOk);
    if (!headerOk || !claimsOk) {
        *problem = invalid;
        return {};
    }

    const QString alg = header.value(QStringLiteral("alg")).toString();
    bool signatureOk = false;
    if (alg == QLatin1String("HS256")) {
        const auto sent = QByteArray::fromBase64Encoding(
            parts.at(2), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        signatureOk = bool(sent) && sameBytes(*sent, signature(parts.at(0) + '.' + parts.at(1)));
    }
    if (!signatureOk) {
        *problem = QStringLiteral("Token signature is invalid.");
        return {};
    }

    const QString uid = claims.value(QStringLiteral("sub")).toString();
    if (claims.value(QStringLiteral("iss")).toString() != issuerFor(project)
        || claims.value(QStringLiteral("aud")).toString() != project || uid.isEmpty()
        || uid.size() > kMaxSubjectLength) {
        *problem = invalid;
        return {};
    }
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonValue exp = claims.value(QStringLiteral("exp"));
    const QJsonValue iat = claims.value(QStringLiteral("iat"));
    if (!exp.isDouble() || qint64(exp.toDouble()) <= now) {
        *problem = QStringLiteral("Token expired.");
        return {};
    }
    if (!iat.isDouble() || qint64(iat.toDouble()) > now + kClockSkewSecs) {
        *problem = invalid;
        return {};
    }
    return uid;
}

} // namespace Standin
