#include "core/passwordhash.h"

#include "core/sodiumready.h"

#include <sodium.h>

#include <atomic>

namespace {

std::atomic_bool g_minimalLimits{false};
std::atomic<quint64> g_derivations{0};

unsigned long long opsLimit()
{
    return g_minimalLimits ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
}

size_t memLimit()
{
    return g_minimalLimits ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

} // namespace

namespace PasswordHash {

QString hash(const QString& secret)
{
    if (!sodiumReady())
        return QString();
    const QByteArray bytes = secret.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    ++g_derivations;
    if (crypto_pwhash_str_alg(out, bytes.constData(), quint64(bytes.size()), opsLimit(), memLimit(),
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return QString();
    return QString::fromLatin1(out);
}

bool isArgon2(const QString& stored)
{
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool verify(const QString& secret, const QString& stored)
{
    if (!sodiumReady() || !isArgon2(stored) || stored.size() >= int(crypto_pwhash_STRBYTES))
        return false;
    const QByteArray hashText = stored.toLatin1();
    const QByteArray bytes = secret.toUtf8();
    ++g_derivations;
    return crypto_pwhash_str_verify(hashText.constData(), bytes.constData(), quint64(bytes.size())) == 0;
}

bool needsRehash(const QString& stored)
{
    if (!sodiumReady() || !isArgon2(stored))
        return true;
    const QByteArray hashText = stored.toLatin1();
    return crypto_pwhash_str_needs_rehash(hashText.constData(), opsLimit(), memLimit()) != 0;
}

bool equalConstantTime(const QByteArray& a, const QByteArray& b)
{
    if (!sodiumReady() || a.size() != b.size())
        return false;
    return sodium_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

quint64 derivationCount()
{
    return g_derivations.load();
}

void setMinimalLimitsForTesting(bool minimal)
{
    g_minimalLimits = minimal;
}

} // namespace PasswordHash
