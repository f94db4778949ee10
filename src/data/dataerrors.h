#pragma once

#include <QString>

// How a data operation refuses: the reason goes to the caller's error text (when it asked
// for one) and the operation gives false, so a check reads `return fail(err, ...)`.
// Internal to src/data.
namespace DataErrors {

inline bool fail(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

} // namespace DataErrors
