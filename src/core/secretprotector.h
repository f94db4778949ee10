#pragma once

#include <QByteArray>
#include <QString>

// Keeps secrets (session tokens, Drive tokens, device unlock codes) encrypted at rest.
// The stored form is "dpapi:" followed by standard Base64 of an opaque blob, on every
// platform, so stored values never tell where they were made:
//  - Windows: the blob of the Windows data protection API for the current Windows user.
//  - elsewhere: libsodium secretbox (XSalsa20-Poly1305) under a random 32-byte key kept in
//    a per-user file of mode 0600 in the application data folder; the blob is a format
//    byte, the nonce and the sealed box.
// Every failure is closed: protect() returns an empty text rather than anything readable,
// and unprotect() refuses a value that is not in the protected form, was sealed under
// another key, is damaged, or whose key file is missing. Nothing ever falls back to clear
// text; callers that accept old clear values check isProtectedForm() themselves.
namespace SecretProtector {

// Whether `stored` starts with "dpapi:".
bool isProtectedForm(const QString& stored);

// The protected form of `secret`, or an empty text when it cannot be protected.
// `description` is stored in the Windows blob; the libsodium form does not keep it.
QString protect(const QByteArray& secret, const QString& description);

// The clear bytes of a protected value; false (and *secret emptied) on any failure.
bool unprotect(const QString& stored, QByteArray* secret);

// Where the key of the libsodium form lives (empty on Windows). Protect creates the file
// on first use; unprotect never does.
QString keyFilePath();

} // namespace SecretProtector
