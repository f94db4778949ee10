#pragma once

#include <QString>

// Session tokens at rest, through the shared secret protector. Only the session module
// uses these two.

// The protected form ("dpapi:" + Base64), or an empty text when protection failed.
QString protectApiToken(const QString& token);

// The clear token. A value without the "dpapi:" prefix is an old clear value and comes
// back unchanged; a protected value that cannot be opened (another user or key, damaged
// text) gives an empty text.
QString unprotectApiToken(const QString& stored);
