#pragma once

#include <QString>

// Texts the pages show in place of a value.
namespace DisplayTexts {

// The value is not known or does not apply.
inline const QString kDash = QStringLiteral("\u2014");

} // namespace DisplayTexts
