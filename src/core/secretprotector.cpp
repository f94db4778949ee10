/*
 * Turns secret bytes into prefixed Base64 text and back. protect() seals the bytes into a blob and
 * encodes it; unprotect() checks the prefix, decodes and opens the blob. Each platform supplies
 * its own sealBlob and openBlob with the same signatures, so the public functions need no platform
 * branch. Outside Windows both go through loadKey, which reads the key file anew on each call and
 * lets sealing alone create it; the key is held in a stack buffer and wiped after use.
 */
#include "core/secretprotector.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <windows.h>
#include <dpapi.h>
#include <string>
#else
#include "core/sodiumready.h"

#include <sodium.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

const QString kPrefix = QStringLiteral("dpapi:");

bool decodeBlob(const QString& stored, QByteArray* blob)
{
    if (!SecretProtector::isProtectedForm(stored))
        return false;
    // Without the abort option Qt skips characters that are not Base64, and a damaged value would
    // reach openBlob as different bytes. A bare "dpapi:" decodes to nothing and is refused below.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return false;
    *blob = decoded.decoded;
    return true;
}

#ifdef Q_OS_WIN

bool sealBlob(const QByteArray& secret, const QString& description, QByteArray* blob)
{
    // The structure takes a non-const pointer although the input is just read, hence the cast.
    DATA_BLOB in{DWORD(secret.size()), reinterpret_cast<BYTE*>(const_cast<char*>(secret.constData()))};
    DATA_BLOB out{};
    const std::wstring text = description.toStdWString();
    // With UI forbidden the call fails instead of showing a prompt. On success Windows allocates
    // the output, which has to be released with LocalFree once it is copied.
    if (!CryptProtectData(&in, text.c_str(), nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    *blob = QByteArray(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    LocalFree(out.pbData);
    return true;
}

bool openBlob(const QByteArray& sealed, QByteArray* secret)
{
    QByteArray copy = sealed;
    DATA_BLOB in{DWORD(copy.size()), reinterpret_cast<BYTE*>(copy.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return false;
    *secret = QByteArray(reinterpret_cast<const char*>(out.pbData), int(out.cbData));
    // This buffer holds the clear secret, so it is wiped before it goes back to the heap; wiping
    // after LocalFree would touch freed memory.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return true;
}

#else

// The first byte of each blob. openBlob refuses any other value, so a changed layout needs a new
// number to be told apart from this one.
constexpr unsigned char kSecretboxFormat = 1;
constexpr size_t kKeyBytes = crypto_secretbox_KEYBYTES;

// Reads or writes all kKeyBytes of a key, whatever pieces the system call moves at a time.
bool transferKey(int fd, unsigned char* key, bool writing)
{
    size_t done = 0;
    while (done < kKeyBytes) {
        const ssize_t n = writing ? ::write(fd, key + done, kKeyBytes - done) : ::read(fd, key + done, kKeyBytes - done);
        // A signal can interrupt the call before a byte has moved; that is a retry, not a failure.
        // A result of 0 on reading means the file ended early and fails below.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// A key of exactly kKeyBytes from a regular file this user owns. The file is put back to
// 0600 when something widened its mode.
bool readKeyFile(const QByteArray& path, unsigned char* key)
{
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // The checks ask the open descriptor, not the path, so they concern the very file that is read
    // even if the name is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && st.st_size == off_t(kKeyBytes);
    // The mask picks the group and other bits: 0644 leaves 044 and is narrowed, 0600 leaves 0 and
    // is not touched. If narrowing fails, the key is not read.
    if (ok && (st.st_mode & 077) != 0)
        ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ok = ok && transferKey(fd, key, false);
    ::close(fd);
    // A read that broke off midway may have left part of a key in the buffer.
    if (!ok)
        sodium_memzero(key, kKeyBytes);
    return ok;
}

// Writes a fresh key to a private temporary file and links it into place, so a second
// process starting at the same moment either wins the link or reads the winner's key;
// nobody ever sees half a key.
bool createKeyFile(const QString& path, unsigned char* key)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    const QByteArray target = QFile::encodeName(path);
    // The temporary file sits beside the target because a hard link cannot cross file systems.
    // mkstemp replaces the six X's in place.
    QByteArray temp = target + ".XXXXXX";
    const int fd = ::mkstemp(temp.data()); // mode 0600
    if (fd < 0)
        return false;
    randombytes_buf(key, kKeyBytes);
    // Synced before it is linked, so the final name is not given to a file whose bytes have yet to
    // reach the disk.
    const bool ok = transferKey(fd, key, true) && ::fsync(fd) == 0;
    ::close(fd);
    // link() fails when the target exists, where a rename would overwrite the other process's key
    // and make values sealed under it unreadable. errno is read right after, before unlink can
    // change it.
    const bool linked = ok && ::link(temp.constData(), target.constData()) == 0;
    const bool lostRace = ok && !linked && errno == EEXIST;
    ::unlink(temp.constData());
    sodium_memzero(key, kKeyBytes);
    // Winner and loser both take the key from the file, so the loser drops the one it generated
    // and the two seal under the same key.
    if (linked || lostRace)
        return readKeyFile(target, key);
    return false;
}

bool loadKey(bool createWhenMissing, unsigned char* key)
{
    if (!sodiumReady())
        return false;
    const QString path = SecretProtector::keyFilePath();
    if (path.isEmpty())
        return false;
    if (readKeyFile(QFile::encodeName(path), key))
        return true;
    // A file that is there but was refused is left alone, as a new key could not open what the old
    // one sealed. exists() follows links and is false for a dangling one, hence the separate link
    // test.
    if (!createWhenMissing || QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return false;
    return createKeyFile(path, key);
}

bool sealBlob(const QByteArray& secret, const QString& description, QByteArray* sealed)
{
    Q_UNUSED(description)
    unsigned char key[kKeyBytes];
    if (!loadKey(true, key))
        return false;
    // The layout is format byte, nonce, then MAC and ciphertext: 1 + 24 + 16 bytes more than the
    // secret, so 5 bytes become 46.
    QByteArray blob(int(1 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + secret.size(),
                    Qt::Uninitialized);
    auto* out = reinterpret_cast<unsigned char*>(blob.data());
    out[0] = kSecretboxFormat;
    unsigned char* nonce = out + 1;
    // A nonce must not repeat under one key, so each seal draws a new one; sealing the same secret
    // twice gives different texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    const int rc = crypto_secretbox_easy(out + 1 + crypto_secretbox_NONCEBYTES,
                                         reinterpret_cast<const unsigned char*>(secret.constData()),
                                         quint64(secret.size()), nonce, key);
    sodium_memzero(key, kKeyBytes);
    if (rc != 0)
        return false;
    *sealed = blob;
    return true;
}

bool openBlob(const QByteArray& blob, QByteArray* secret)
{
    const int header = int(1 + crypto_secretbox_NONCEBYTES);
    // The shortest blob is 41 bytes, which holds an empty secret. The size test comes first so
    // that at(0) is not read from an empty array.
    if (blob.size() < header + int(crypto_secretbox_MACBYTES) || quint8(blob.at(0)) != kSecretboxFormat)
        return false;
    unsigned char key[kKeyBytes];
    if (!loadKey(false, key))
        return false;
    const auto* in = reinterpret_cast<const unsigned char*>(blob.constData());
    QByteArray clear(blob.size() - header - int(crypto_secretbox_MACBYTES), Qt::Uninitialized);
    // The MAC is verified here, so another key or a changed byte gives a non-zero result and
    // *secret is not written.
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear.data()), in + header,
                                              quint64(blob.size() - header), in + 1, key);
    sodium_memzero(key, kKeyBytes);
    if (rc != 0)
        return false;
    *secret = clear;
    return true;
}

#endif

} // namespace

namespace SecretProtector {

bool isProtectedForm(const QString& stored)
{
    return stored.startsWith(kPrefix, Qt::CaseSensitive);
}

QString keyFilePath()
{
#ifdef Q_OS_WIN
    return QString();
#else
    // Qt builds this folder from the organisation and application names where they are set;
    // changing them moves the path away from an existing key.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString() : QDir(folder).filePath(QStringLiteral("secret-store.key"));
#endif
}

QString protect(const QByteArray& secret, const QString& description)
{
    QByteArray blob;
    if (!sealBlob(secret, description, &blob))
        return QString();
    return kPrefix + QString::fromLatin1(blob.toBase64());
}

bool unprotect(const QString& stored, QByteArray* secret)
{
    // Emptied first, so a failure at either step below leaves no earlier content with the caller.
    secret->clear();
    QByteArray blob;
    return decodeBlob(stored, &blob) && openBlob(blob, secret);
}

} // namespace SecretProtector
