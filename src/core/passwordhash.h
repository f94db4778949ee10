#pragma once

#include <QString>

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

// Tests only: the smallest limits libsodium allows instead of its interactive ones, so a
// test can hash many times. The program never calls it.
void setMinimalLimitsForTesting(bool minimal);

} // namespace PasswordHash
