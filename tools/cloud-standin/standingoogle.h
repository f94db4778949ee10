#pragma once

#include <QString>

namespace Standin {

// The e-mail of the Google account a stand-in access token was issued to; empty when the
// token is unknown (or no longer valid).
QString googleAccountOf(const QString& accessToken);

} // namespace Standin
