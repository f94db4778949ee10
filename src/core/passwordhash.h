#pragma once

#include <QString>
#include <QtGlobal>

// Slow, salted password hashes for secrets kept on the device (offline sign-in, unlock
// codes): libsodium's Argon2id in its self-describing string form ("$argon2id$v=19$...",
// salt and cost included), so every stored hash can be checked whatever limits made it.
namespace PasswordHash {

// A new hash of `secret` with a fresh random salt; empty when hashing failed (out of
// memory).
QString hash(const QString& secret);

// Whether `stored` is a hash of this form.
bool isArgon2(const QString& stored);

// True when `secret` matches the Argon2id hash `stored`; false for any other text.
bool verify(const QString& secret, const QString& stored);

// A hash made with other limits than the current ones: worth storing again after the next
// successful check.
bool needsRehash(const QString& stored);

// Comparison whose time does not depend on where the texts differ.
bool equalConstantTime(const QByteArray& a, const QByteArray& b);

// How many Argon2id derivations (new hashes and checks alike) this process has run. Each
// costs tens of milliseconds and 64 MiB at the interactive limits, so tests hold sign-in
// and other paths to the number they need.
quint64 derivationCount();

// Tests only: the smallest limits libsodium allows instead of its interactive ones, so a
// test can hash many times. The program never calls it.
void setMinimalLimitsForTesting(bool minimal);

} // namespace PasswordHash
