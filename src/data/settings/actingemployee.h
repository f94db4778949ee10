#pragma once

#include <QString>

#include <functional>

// The name stamped on money postings and documents as the person who made them. The
// session and roles services sit above the data layer, so they install the answer here
// (see auth/employeeutil.h). Without one the data layer falls back to the session facts
// it knows, and finally to "Admin", so a posting never goes out without a name.
namespace ActingEmployee {

using NameSource = std::function<QString()>;

// An empty function removes the installed source.
void install(NameSource source);
QString name();

} // namespace ActingEmployee
