#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The publisher's signature of a program release. A release record names a version, the
// address of the installer, its size in bytes and its SHA-256; the publisher signs exactly
// those four facts with an Ed25519 key whose secret half never leaves the publisher, and
// the program checks the signature with the public half before it offers, downloads or
// runs anything the record names. Keys and signatures travel as standard Base64.
namespace ReleaseSignature {

struct Facts
{
    QString version;
    QString url;
    qint64 size = 0;
    QString sha256; // 64 hex digits, any letter case
};

// The bytes that are signed: one line per fact in a fixed order, the hash in lower case.
QByteArray message(const Facts& facts);

// A new key pair: the 32-byte secret seed and the 32-byte public key.
bool newKeyPair(QByteArray* seed, QByteArray* publicKey);
// The public key of a secret seed; empty when the seed is not 32 bytes.
QByteArray publicKeyOf(const QByteArray& seed);

// The detached signature of the facts under the secret seed (Base64), empty on failure.
QString sign(const Facts& facts, const QByteArray& seed);

// Why the facts cannot be trusted under the public key (Base64), or an empty text when the
// signature holds. Also refuses facts that are not complete: a version, an https address,
// a size above zero and a SHA-256 of 64 hex digits.
QString problem(const Facts& facts, const QString& signatureBase64, const QString& publicKeyBase64);

// The release record as the document store keeps it ("app_updates/latest"): the typed
// fields of the facts, the signature and the optional extras (notes, min_version,
// file_type as text, mandatory as a boolean), ready to be written as the document's
// "fields".
QJsonObject recordFields(const Facts& facts, const QString& signature, const QJsonObject& extras = {});

} // namespace ReleaseSignature
