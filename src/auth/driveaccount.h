#pragma once

#include <QString>

#include <functional>

// The sign-in needs to know which Google account the Drive backup is connected to, so that
// signing in as somebody else disconnects it. The backup service sits above this layer and
// installs the question here when it starts; without it no Drive account is connected.
namespace DriveAccount {

// Returns the connected Drive account's e-mail, or an empty text when none is connected.
void setConnectedEmailProvider(std::function<QString()> provider);
QString connectedEmail();

} // namespace DriveAccount
