#pragma once

#include <QString>

// The owner's password rule as the sign-in card and the business setup page state and check
// it. The cloud refuses a new account's password below eight characters, and the password
// chosen at setup is the one the owner signs in with from then on: one length everywhere a
// new owner types one, so nothing accepted on one screen is refused on the next.
namespace PasswordRule {

constexpr int kOwnerMinLength = 8;

inline bool ownerPasswordLongEnough(const QString& password)
{
    return password.size() >= kOwnerMinLength;
}

// "At least 8 characters" (the field's hint).
inline QString ownerHint()
{
    return QStringLiteral("At least %1 characters").arg(kOwnerMinLength);
}

// "Password must be at least 8 characters." (the refusal).
inline QString ownerRefusal()
{
    return QStringLiteral("Password must be at least %1 characters.").arg(kOwnerMinLength);
}

} // namespace PasswordRule
