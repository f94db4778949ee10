/*
 * Turns the facts of a release into one fixed text, then signs or checks that text with
 * libsodium's Ed25519 calls. Signing and checking both build the text through the same function,
 * so they agree byte for byte, and a new key pair gets its public half from the same derivation
 * that serves a stored seed. The only state kept between calls is whether libsodium started.
 * Failures come back as false or an empty value, except in the check, where an empty text means
 * success.
 */
#include "core/releasesignature.h"

#include <QRegularExpression>
#include <QUrl>

#include <sodium.h>

namespace ReleaseSignature {

namespace {

// sodium_init() gives 0 on the first start, 1 when already started and -1 on failure, hence the
// test for >= 0. The static runs it once, so a failure stands for the life of the process.
bool sodiumReady()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Bad input gives an empty array, which callers catch by comparing sizes. Without the abort flag
// Qt would skip illegal characters and decode the rest.
QByteArray fromBase64Strict(const QString& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

QByteArray message(const Facts& facts)
{
    // Every byte here is signed, the heading and the last newline included: any change to this
    // layout makes signatures already issued fail.
    QByteArray text("ORVANE release\n");
    text += "version=" + facts.version.toUtf8() + '\n';
    text += "url=" + facts.url.toUtf8() + '\n';
    text += "size=" + QByteArray::number(facts.size) + '\n';
    text += "sha256=" + facts.sha256.toLower().toLatin1() + '\n';
    return text;
}

bool newKeyPair(QByteArray* seed, QByteArray* publicKey)
{
    if (!sodiumReady())
        return false;
    QByteArray s(crypto_sign_SEEDBYTES, Qt::Uninitialized);
    randombytes_buf(s.data(), size_t(s.size()));
    // The outputs are written only once the public half is derived, so a failure leaves both
    // untouched.
    const QByteArray pk = publicKeyOf(s);
    if (pk.isEmpty())
        return false;
    *seed = s;
    *publicKey = pk;
    return true;
}

QByteArray publicKeyOf(const QByteArray& seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES)
        return {};
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    const bool ok = crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                                             reinterpret_cast<unsigned char*>(sk.data()),
                                             reinterpret_cast<const unsigned char*>(seed.constData()))
                    == 0;
    // Wiped whether or not the derivation worked; sodium_memzero is not optimised away as a plain
    // memset on a dying buffer can be.
    sodium_memzero(sk.data(), size_t(sk.size()));
    return ok ? pk : QByteArray();
}

QString sign(const Facts& facts, const QByteArray& seed)
{
    if (!sodiumReady() || seed.size() != crypto_sign_SEEDBYTES)
        return {};
    QByteArray pk(crypto_sign_PUBLICKEYBYTES, Qt::Uninitialized);
    QByteArray sk(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    QByteArray signature(crypto_sign_BYTES, Qt::Uninitialized);
    const QByteArray text = message(facts);
    bool ok = crypto_sign_seed_keypair(reinterpret_cast<unsigned char*>(pk.data()),
                                       reinterpret_cast<unsigned char*>(sk.data()),
                                       reinterpret_cast<const unsigned char*>(seed.constData()))
              == 0;
    // Signs only if the key was derived. The null length pointer is allowed because a detached
    // signature always has crypto_sign_BYTES bytes.
    ok = ok
         && crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 reinterpret_cast<const unsigned char*>(text.constData()),
                                 static_cast<unsigned long long>(text.size()),
                                 reinterpret_cast<const unsigned char*>(sk.constData()))
                == 0;
    sodium_memzero(sk.data(), size_t(sk.size()));
    return ok ? QString::fromLatin1(signature.toBase64()) : QString();
}

QString problem(const Facts& facts, const QString& signatureBase64, const QString& publicKeyBase64)
{
    // Anchored at both ends, so 64 hex digits with anything before or after them do not match.
    static const QRegularExpression hex(QRegularExpression::anchoredPattern(QStringLiteral("[0-9a-fA-F]{64}")));
    const QUrl url(facts.url);
    if (facts.version.isEmpty() || facts.size <= 0 || !hex.match(facts.sha256).hasMatch()
        || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return QStringLiteral("the published release is incomplete (it needs a version, an https link, a size "
                              "and a SHA-256 checksum)");
    const QByteArray key = fromBase64Strict(publicKeyBase64);
    // A key that is missing or fails to decode has the wrong size and ends here, so without a key
    // every release is refused.
    if (!sodiumReady() || key.size() != crypto_sign_PUBLICKEYBYTES)
        return QStringLiteral("no valid publisher key is configured, so no release can be trusted");
    const QByteArray signature = fromBase64Strict(signatureBase64);
    const QByteArray text = message(facts);
    // The size test must come first: the verify call takes no signature length and would read past
    // the end of a shorter one.
    if (signature.size() != crypto_sign_BYTES
        || crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.constData()),
                                       reinterpret_cast<const unsigned char*>(text.constData()),
                                       static_cast<unsigned long long>(text.size()),
                                       reinterpret_cast<const unsigned char*>(key.constData()))
               != 0)
        return QStringLiteral("the published release is not signed by the publisher");
    return {};
}

QJsonObject recordFields(const Facts& facts, const QString& signature, const QJsonObject& extras)
{
    const auto text = [](const QString& value) { return QJsonObject{{QStringLiteral("stringValue"), value}}; };
    // The size travels as decimal text inside its integer field: 5000 becomes {"integerValue":
    // "5000"}.
    QJsonObject fields{{QStringLiteral("version"), text(facts.version)},
                       {QStringLiteral("url"), text(facts.url)},
                       {QStringLiteral("size"), QJsonObject{{QStringLiteral("integerValue"), QString::number(facts.size)}}},
                       {QStringLiteral("sha256"), text(facts.sha256.toLower())},
                       {QStringLiteral("signature"), text(signature)}};
    // An extra that is absent gets no field at all, and names outside this list and "mandatory"
    // are ignored.
    for (const char* key : {"notes", "min_version", "file_type"}) {
        const QString name = QLatin1String(key);
        if (extras.contains(name))
            fields.insert(name, text(extras.value(name).toString()));
    }
    if (extras.contains(QStringLiteral("mandatory")))
        fields.insert(QStringLiteral("mandatory"),
                      QJsonObject{{QStringLiteral("booleanValue"), extras.value(QStringLiteral("mandatory")).toBool()}});
    return fields;
}

} // namespace ReleaseSignature
